#pragma once
// Worker-thread table. Every worker thread starts through VOS_CreateThread, which records it in a
// table of 100 entries whose stop flags let an owner ask a polling thread to end.

#include <atomic>
#include <cstdint>

// The caller's thread-id variable: written by the creator, zeroed by VOS_RemoveThread from the
// ending thread and polled by the owner, so it is atomic.
using VOS_ThreadId = std::atomic<uint32_t>;
using VOS_ThreadRoutine = unsigned (*)(void *);

constexpr int VOS_MAX_THREADS = 100;

// Starts routine(arg) on a new detached thread. The new id (a process-unique counter, never 0)
// is stored in *threadId before the routine runs. Answers 0, or -1 for null arguments or a
// failed start. With all entries in use the thread runs unrecorded and the answer is still 0.
// The entry frees itself when the routine returns.
int VOS_CreateThread(VOS_ThreadId *threadId, VOS_ThreadRoutine routine, void *arg);
// Raises the stop flag of the thread's entry: 0, or -1 for id 0 or an unknown id. Does not wait.
int VOS_DestroyThread(uint32_t threadId);
// The stop flag of the thread's entry (0 or 1); -1 for id 0 or an id not in the table.
int VOS_GetThreadStopFlag(uint32_t threadId);
// Frees every entry holding the id and zeroes the variable; nothing when the variable is 0.
void VOS_RemoveThread(VOS_ThreadId *threadId);
// Empties the table (every query answers -1 until threads are created again).
void VOS_ResetThreadTable();
// Raises the stop flag and waits (50 ms steps on the program clock) until the thread has zeroed
// the variable, at most timeoutMs (negative: no limit). Answers 0 when it ended, -1 otherwise.
int VOS_StopThreadAndWait(VOS_ThreadId *threadId, int timeoutMs = -1);
// Entries in use (for tests and diagnostics).
int VOS_ThreadCount();
