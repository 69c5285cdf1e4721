/*
 * Starts detached worker threads and keeps their ids and stop flags in a fixed table, so that an
 * owner can ask a thread to end without holding a handle. The owner raises the flag, the thread
 * polls it by id, and the thread's call of VOS_RemoveThread zeroes the id variable that
 * VOS_StopThreadAndWait watches. Taking, freeing and flagging entries happens under the lock,
 * while the queries read the atomics without it.
 */
#include "core/vos_thread.h"

#include "core/log.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Entry
{
    std::atomic<uint32_t> id{0};
    std::atomic<int> stop{0};
};

Entry g_table[VOS_MAX_THREADS];
std::mutex g_tableLock; // guards taking and freeing entries
std::atomic<uint32_t> g_nextId{0};

uint32_t newId()
{
    uint32_t id;
    // The counter wraps to 0 after 4294967295, and 0 marks a free entry, so that value is skipped.
    do {
        id = g_nextId.fetch_add(1) + 1;
    } while (id == 0);
    return id;
}

void freeEntries(uint32_t id)
{
    std::lock_guard<std::mutex> g(g_tableLock);
    for (Entry &e : g_table) {
        if (e.id.load() == id) {
            e.stop.store(0);
            e.id.store(0);
        }
    }
}

Entry *findEntry(uint32_t id)
{
    for (Entry &e : g_table)
        if (e.id.load() == id)
            return &e;
    return nullptr;
}

} // namespace

int VOS_CreateThread(VOS_ThreadId *threadId, VOS_ThreadRoutine routine, void *arg)
{
    if (!threadId || !routine) {
        Pub_LogMessage(LOG_PUB, "VOS_CreateThread", 3, "Input invalid");
        return -1;
    }
    const uint32_t id = newId();
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        for (Entry &e : g_table) {
            if (e.id.load() == 0) {
                // The flag is cleared before the id is published, so a query that finds the new id
                // does not see a stop request meant for the entry's former thread.
                e.stop.store(0);
                e.id.store(id);
                break;
            }
        }
    }
    threadId->store(id);
    try {
        std::thread t([routine, arg, id] {
            routine(arg);
            // Does nothing if the routine has already called VOS_RemoveThread. The caller's
            // variable is not zeroed here, so the routine must do that itself for a waiting owner
            // to see the end.
            freeEntries(id);
        });
        t.detach();
    } catch (const std::system_error &e) {
        freeEntries(id);
        Pub_LogMessage(LOG_PUB, "VOS_CreateThread", 6, "_beginthreadex return null");
        Pub_LogMessage(LOG_PUB, "VOS_CreateThread", 3, "_beginthreadex Failed::(%d, %s)", e.code().value(),
                       std::strerror(e.code().value()));
        return -1;
    }
    return 0;
}

int VOS_DestroyThread(uint32_t threadId)
{
    if (threadId == 0)
        return -1;
    std::lock_guard<std::mutex> g(g_tableLock);
    Entry *e = findEntry(threadId);
    if (!e)
        return -1;
    e->stop.store(1);
    Pub_LogMessage(LOG_PUB, "VOS_DestroyThread", 6, "VOS_DestroyThread(%d) OK!!!", int(threadId));
    return 0;
}

int VOS_GetThreadStopFlag(uint32_t threadId)
{
    if (threadId == 0)
        return -1;
    for (Entry &e : g_table) {
        if (e.id.load() == threadId)
            return e.stop.load();
    }
    return -1;
}

void VOS_RemoveThread(VOS_ThreadId *threadId)
{
    if (!threadId)
        return;
    const uint32_t id = threadId->load();
    if (id == 0)
        return;
    freeEntries(id);
    threadId->store(0);
}

void VOS_ResetThreadTable()
{
    std::lock_guard<std::mutex> g(g_tableLock);
    for (Entry &e : g_table) {
        e.stop.store(0);
        e.id.store(0);
    }
}

int VOS_StopThreadAndWait(VOS_ThreadId *threadId, int timeoutMs)
{
    if (!threadId)
        return -1;
    const uint32_t id = threadId->load();
    if (id == 0)
        return 0;
    // The answer is not needed: a thread without an entry has no flag to raise but can still end
    // and zero the variable.
    VOS_DestroyThread(id);
    const int64_t start = slate::nowMs();
    while (threadId->load() != 0) {
        if (timeoutMs >= 0 && slate::nowMs() - start >= timeoutMs)
            return -1;
        slate::sleepMs(50);
    }
    return 0;
}

int VOS_ThreadCount()
{
    int n = 0;
    for (Entry &e : g_table)
        if (e.id.load() != 0)
            ++n;
    return n;
}
