#include "core/log.h"

#include "build_date.h"
#include "core/configdir.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/paths.h"
#include "platform/screens.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

std::atomic<int> g_nDebugLevel{0};
int g_nDriverVersion = 0;
QString g_strOSVersion;
int g_nMTSupport = 0;
std::atomic<int> g_nIsMTOK{0};
int g_nWin8Family = 0;
int g_nIsWin8OrLater = 0;
int g_nMaxScreenWidth = 0;
int g_nMaxScreenHeight = 0;

namespace {

const char *const kLogFiles[4] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt", "debug_key.txt"};

// The size at which a log file moves to "<name>.1" (replacing an older one) and a new file starts.
std::atomic<int64_t> g_fileLimit{Pub_kLogFileLimit};

// Identical lines of one source (the same name and text) are written at most kRepeatBurst times in
// kRepeatWindowMs; the further copies are counted and summed up in one line when the window has
// passed (at the next line of the channel), when the entry is reused, or when the files close.
constexpr int kRepeatBurst = 10;
constexpr int kRepeatWindowMs = 10000;
constexpr int kRepeatEntries = 16;   // lines remembered per channel
constexpr int kRepeatTextBytes = 160; // text kept for the summary line (longer texts are cut)

struct Repeat
{
    uint64_t key = 0; // hash of name and text; 0 = free
    uint64_t lastUse = 0;
    int64_t windowStart = 0;
    int written = 0;         // copies written in this window
    long long suppressed = 0; // copies not written since
    char name[64] = {};
    char text[kRepeatTextBytes] = {};
};

struct Channel
{
    std::mutex lock;
    FILE *file = nullptr;
    int64_t size = 0; // bytes in the open file
    Repeat repeats[kRepeatEntries];
    uint64_t uses = 0;
};
Channel g_channels[4];

// Set at the program's end (Pub_EndLogFiles): from then on a line goes nowhere.
std::atomic<bool> g_logsEnded{false};

} // namespace

QString Pub_LogDir()
{
    char cfg[400] = {0};
    if (Pub_GetUserDataPath(cfg, sizeof cfg) == 3)
        return QString::fromLocal8Bit(g_szAppDir) + QStringLiteral("/log");
    return QString::fromLocal8Bit(cfg);
}

namespace {

QByteArray channelPath(const QString &dir, int channel)
{
    return QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(kLogFiles[channel]));
}

// Opens a channel's file. A run's first open of a truncating channel starts the file empty and
// removes the ".1" an earlier run left, so a run's logs never mix with older ones; "debug_key.txt"
// is appended to. After a rotation (fresh) every channel starts a new empty file. *size: the
// bytes the file holds.
FILE *openChannel(int channel, bool fresh, int64_t *size)
{
    const QString dir = Pub_LogDir();
    if (dir.isEmpty())
        return nullptr;
    slate::paths::makePrivateDirIfSafe(dir);
    // No log goes into a folder someone else controls (a link to a system folder included).
    if (!slate::paths::unsafeFolderReason(dir).isEmpty())
        return nullptr;
    const QByteArray path = channelPath(dir, channel);
    const bool append = channel == LOG_KEY && !fresh;
    if (channel != LOG_KEY && !fresh)
        ::unlink((path + ".1").constData());
    // Never follow a link planted where a log file should be.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= append ? O_APPEND : O_TRUNC;
    const int fd = ::open(path.constData(), flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    *size = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    FILE *f = ::fdopen(fd, append ? "a" : "w");
    if (!f)
        ::close(fd);
    return f;
}

// Writes bytes to the channel's file (under its lock), opening it when needed. A file that would
// grow beyond the limit moves to "<name>.1" first and a new file takes the bytes.
void writeOut(Channel &ch, int channel, const char *data, size_t len)
{
    if (!ch.file)
        ch.file = openChannel(channel, false, &ch.size);
    if (!ch.file)
        return;
    if (ch.size > 0 && ch.size + int64_t(len) > g_fileLimit.load(std::memory_order_relaxed)) {
        std::fclose(ch.file);
        ch.file = nullptr;
        const QString dir = Pub_LogDir();
        if (!dir.isEmpty()) {
            const QByteArray path = channelPath(dir, channel);
            ::rename(path.constData(), (path + ".1").constData());
        }
        ch.file = openChannel(channel, true, &ch.size);
        if (!ch.file)
            return;
    }
    std::fwrite(data, 1, len, ch.file);
    std::fflush(ch.file);
    ch.size += int64_t(len);
}

// The header of a line written now.
int headerNow(char *out, size_t size, const char *name)
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm lt;
    ::localtime_r(&tv.tv_sec, &lt);
    return Pub_FormatLogHeader(out, size, lt, int(tv.tv_usec / 1000), name);
}

// The copies of a repeated line that were counted and not written, in one line.
void writeSummary(Channel &ch, int channel, Repeat &r)
{
    char buf[512];
    int n = headerNow(buf, sizeof buf, r.name);
    if (n < 0)
        return;
    size_t used = size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1;
    const bool cut = std::strlen(r.text) == sizeof r.text - 1;
    const int m = std::snprintf(buf + used, sizeof buf - used, "repeated %lld more times: %s%s\n", r.suppressed,
                                r.text, cut ? "..." : "");
    if (m < 0)
        return;
    used += std::min(size_t(m), sizeof buf - used - 1);
    writeOut(ch, channel, buf, used);
    r.suppressed = 0;
}

uint64_t lineKey(const char *name, const char *text, size_t textLen)
{
    uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (const char *c = name; *c; ++c)
        h = (h ^ uint8_t(*c)) * 1099511628211ULL;
    h = (h ^ 0xFFu) * 1099511628211ULL;
    for (size_t i = 0; i < textLen; ++i)
        h = (h ^ uint8_t(text[i])) * 1099511628211ULL;
    return h ? h : 1;
}

// Under the channel's lock: whether a line of this source and text is written (true) or counted
// as one more repeat (false). Writes the summaries whose window has passed.
bool admitLine(Channel &ch, int channel, const char *name, const char *text, size_t textLen)
{
    const int64_t now = slate::nowMs();
    const uint64_t key = lineKey(name, text, textLen);
    Repeat *hit = nullptr;
    Repeat *spare = nullptr;
    for (Repeat &r : ch.repeats) {
        if (r.key != 0 && now - r.windowStart >= kRepeatWindowMs) {
            if (r.suppressed > 0)
                writeSummary(ch, channel, r);
            r.key = 0;
        }
        if (r.key == key)
            hit = &r;
        else if (!spare || (spare->key != 0 && (r.key == 0 || r.lastUse < spare->lastUse)))
            spare = &r;
    }
    if (hit) {
        hit->lastUse = ++ch.uses;
        if (hit->written >= kRepeatBurst) {
            ++hit->suppressed;
            return false;
        }
        ++hit->written;
        return true;
    }
    if (spare->key != 0 && spare->suppressed > 0)
        writeSummary(ch, channel, *spare);
    Repeat &r = *spare;
    r.key = key;
    r.lastUse = ++ch.uses;
    r.windowStart = now;
    r.written = 1;
    r.suppressed = 0;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    const size_t keep = std::min(textLen, sizeof r.text - 1);
    std::memcpy(r.text, text, keep);
    r.text[keep] = 0;
    return true;
}

// The platform layer's own lines (message bus) go to the PUB channel.
const bool g_platformLogSinkInstalled = [] {
    slate::platform::setLogSink({[](int level) { return Pub_LogWanted(LOG_PUB, level); },
                                 [](const char *name, int level, const char *format, va_list args) {
                                     Pub_LogWriteV(LOG_PUB, name, level, format, args);
                                 }});
    return true;
}();

} // namespace

void Pub_LogWrite(int channel, const char *name, int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Pub_LogWriteV(channel, name, level, format, ap);
    va_end(ap);
}

int Pub_FormatLogHeader(char *out, size_t size, const struct tm &lt, int ms, const char *name)
{
    const int counter =
        ((lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) * 1000 + ms) + (lt.tm_mday % 10) * 86400000;
    return std::snprintf(out, size, "[%02d-%02d-%02d %02d:%02d:%02d %7d][%s()]", lt.tm_year + 1900, lt.tm_mon + 1,
                         lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, counter, name);
}

void Pub_LogWriteV(int channel, const char *name, int level, const char *format, va_list args)
{
    if (!name || !format || channel < 0 || channel > 3)
        return;
    if (!Pub_LogWanted(channel, level) || g_logsEnded.load(std::memory_order_relaxed))
        return;

    char stackBuf[1024];
    int n = headerNow(stackBuf, sizeof stackBuf, name);
    if (n < 0)
        return;
    std::string line;
    char *text = stackBuf;
    size_t used = size_t(n) < sizeof stackBuf ? size_t(n) : sizeof stackBuf - 1;
    const size_t headerLen = used;
    va_list ap;
    va_copy(ap, args);
    va_list ap2;
    va_copy(ap2, args);
    const int m = std::vsnprintf(stackBuf + used, sizeof stackBuf - used, format, ap);
    va_end(ap);
    if (m < 0) {
        va_end(ap2);
        return;
    }
    if (used + size_t(m) + 1 >= sizeof stackBuf) {
        // Long line: format again into a buffer that fits.
        line.assign(stackBuf, used);
        line.resize(used + size_t(m) + 1);
        std::vsnprintf(line.data() + used, size_t(m) + 1, format, ap2);
        line.resize(used + size_t(m));
        line.push_back('\n');
    } else {
        used += size_t(m);
        stackBuf[used++] = '\n';
    }
    va_end(ap2);
    const char *out = line.empty() ? text : line.data();
    const size_t outLen = line.empty() ? used : line.size();

    Channel &ch = g_channels[channel];
    std::lock_guard<std::mutex> g(ch.lock);
    // Looked at again under the lock: a line that lost the race with the end does not open a file.
    if (g_logsEnded.load())
        return;
    if (!admitLine(ch, channel, name, out + headerLen, outLen - headerLen - 1))
        return;
    writeOut(ch, channel, out, outLen);
}

void Pub_LogBytes(int channel, const char *name, int level, const char *prefix, const unsigned char *data, int len)
{
    if (!Pub_LogWanted(channel, level) || !data || len < 0)
        return;
    std::string hex;
    hex.reserve(size_t(len) * 3);
    char b[4];
    for (int i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02X ", data[i]);
        hex += b;
    }
    Pub_LogWrite(channel, name, level, "%s%s", prefix ? prefix : "", hex.c_str());
}

void Pub_CloseLogFiles()
{
    for (int c = 0; c < 4; ++c) {
        Channel &ch = g_channels[c];
        std::lock_guard<std::mutex> g(ch.lock);
        // Repeats still counted are summed up before the file closes (the diagnosis packs it).
        for (Repeat &r : ch.repeats) {
            if (r.key != 0 && r.suppressed > 0 && ch.file)
                writeSummary(ch, c, r);
            r = Repeat();
        }
        if (ch.file) {
            std::fclose(ch.file);
            ch.file = nullptr;
        }
        ch.size = 0;
    }
}

void Pub_EndLogFiles()
{
    g_logsEnded = true;
    Pub_CloseLogFiles();
}

void Pub_ReopenLogFiles()
{
    g_logsEnded = false;
}

void Pub_SetLogFileLimit(int64_t bytes)
{
    g_fileLimit = bytes > 0 ? bytes : Pub_kLogFileLimit;
}

int Pub_DayTimeMsAt(const QDateTime &local)
{
    const QTime t = local.time();
    return t.msecsSinceStartOfDay() + (local.date().day() % 10) * 86400000;
}

int Pub_GetDayTimeMs()
{
    return Pub_DayTimeMsAt(QDateTime::currentDateTime());
}

int Pub_GetRandom()
{
    std::srand(unsigned(Pub_GetDayTimeMs()));
    return std::rand() % 32768;
}

void Pub_TrimString(char *text)
{
    if (!text)
        return;
    size_t len = std::strlen(text);
    size_t start = 0;
    while (start < len && static_cast<unsigned char>(text[start]) <= 32)
        ++start;
    while (len > start && static_cast<unsigned char>(text[len - 1]) <= 32)
        --len;
    if (start > 0)
        std::memmove(text, text + start, len - start);
    text[len - start] = 0;
}

int Pub_ParseBuildDate(const char *date, int *year, int *month, int *day)
{
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!date || !year || !month || !day)
        return 0;
    const size_t len = std::strlen(date);
    if (len < 4) {
        *year = -2000;
        *day = 0;
        return 0;
    }
    *year = std::atoi(date + len - 4) - 2000;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, months[i], 3) == 0)
            *month = i + 1;
    // The day lies between the month name and the year.
    char mid[16] = {0};
    if (len > 7) {
        const size_t n = std::min(sizeof mid - 1, len - 4 - 3);
        std::memcpy(mid, date + 3, n);
    }
    Pub_TrimString(mid);
    *day = std::atoi(mid);
    return *day;
}

const char *Pub_BuildDateText()
{
    return SLATE_BUILD_DATE;
}

void Pub_GetDriverVersion(char *version)
{
    int y = 0, m = 0, d = 0;
    Pub_ParseBuildDate(SLATE_BUILD_DATE, &y, &m, &d);
    if (version)
        std::snprintf(version, 16, "%02d.%02d.%02d", y, m, d);
    g_nDriverVersion = y * 65536 + m * 256 + d;
}

int GetOSVersion()
{
    // Linux is not in the Windows edition table: its "any other value" row applies (multi-touch
    // supported), with the system's own name as the text.
    g_strOSVersion.clear();
    g_nMTSupport = 1;
    Pub_LogMessage(LOG_GUI, "GetOSVersion", 3, "unkown os (0x%x)", 0u);
    QString name;
    if (!slate::sys::osReleaseName(&name)) {
        Pub_LogMessage(LOG_GUI, "GetOSVersion", 3, "   GetVersionEx error! Windows7 Version");
        return -1;
    }
    g_strOSVersion = name;
    Pub_LogMessage(LOG_GUI, "GetOSVersion", 6, "%s", g_strOSVersion.toLocal8Bit().constData());
    return 0;
}

int GetDisplayMonitorMode()
{
    const QList<int> adapters = slate::screenProvider().monitorsPerAdapter();
    for (int a = 0; a < adapters.size(); ++a) {
        int count = 0;
        for (int m = 0; m < adapters[a]; ++m) {
            Pub_LogMessage(LOG_GUI, "GetDisplayMonitorMode", 6, "display[%d] monitor[%d]", a, m);
            if (m <= 1 && ++count >= 2)
                return 2;
        }
    }
    return 0;
}

void Pub_GetMaxResolution(int *width, int *height)
{
    int bw = 0, bh = 0;
    for (const QSize &s : slate::screenProvider().modes()) {
        if (s.width() >= bw && s.height() >= bh) {
            bw = s.width();
            bh = s.height();
        }
    }
    if (width)
        *width = bw;
    if (height)
        *height = bh;
}

int Pub_SetDisplayResolution(int width, int height)
{
    return slate::screenProvider().setMode(width, height);
}
