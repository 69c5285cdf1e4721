// Stand-in for the USB IR board's interrupt library: the same four entry points, answering
// from a script the test sets through the StandIn_ functions.

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {
std::mutex g_lock;
int g_openResult = 0;
int g_writeResult = -1; // -1: answer the length written
std::deque<std::string> g_answers;
std::string g_writes;
int g_opened = 0;
int g_okOpens = -1; // opens that succeed before the open result applies; -1 all of them
} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int UsbInt_Open(void)
{
    std::lock_guard<std::mutex> l(g_lock);
    ++g_opened;
    if (g_okOpens >= 0 && g_opened <= g_okOpens)
        return 0;
    return g_openResult;
}

EXPORT int UsbInt_InterruptRead(char *buf, int len)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (g_answers.empty() || !buf || len <= 0)
        return 0;
    const std::string a = g_answers.front();
    g_answers.pop_front();
    const int n = int(a.size()) < len ? int(a.size()) : len;
    std::memcpy(buf, a.data(), size_t(n));
    return n;
}

EXPORT int UsbInt_InterruptWrite(char *buf, int len)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_writes.append(buf, size_t(len));
    return g_writeResult < 0 ? len : g_writeResult;
}

EXPORT int UsbInt_Close(void)
{
    return 0;
}

EXPORT void StandIn_Reset(int openResult, int writeResult)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_openResult = openResult;
    g_writeResult = writeResult;
    g_answers.clear();
    g_writes.clear();
    g_opened = 0;
    g_okOpens = -1;
}

// The first n opens from now succeed, later ones answer result.
EXPORT void StandIn_FailOpensAfter(int n, int result)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_okOpens = g_opened + n;
    g_openResult = result;
}

EXPORT void StandIn_QueueAnswer(const char *bytes, int len)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_answers.emplace_back(bytes, size_t(len));
}

// Copies what was written so far; answers its length.
EXPORT int StandIn_Writes(char *out, int cap)
{
    std::lock_guard<std::mutex> l(g_lock);
    const int n = int(g_writes.size()) < cap ? int(g_writes.size()) : cap;
    std::memcpy(out, g_writes.data(), size_t(n));
    return n;
}

EXPORT int StandIn_Opened(void)
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_opened;
}
