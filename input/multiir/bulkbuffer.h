#pragma once
// Multi-IR bulk frames: the ring of 64-byte packets between the receive thread (the only
// producer) and the processing thread (the only consumer) of a slot.
//
// The producer checks a whole bulk read (length and first/last markers) and publishes its
// packets at once, so the consumer only ever sees complete frames; when the ring lacks space
// for a whole frame the frame is dropped. Only the consumer moves the read index, and a ring
// reset empties the ring by moving the read index to the write index, so the two threads
// never write the same index.

#include "input/multiir/baseinfo.h"
#include "platform/wake_event.h"

#include <atomic>
#include <cstdint>

enum {
    MULTIIR_RING_PACKS = 3000,   // packets in the ring
    MULTIIR_RING_BEHIND = 500,   // more pending packets than this: the consumer fell behind
    MULTIIR_BASE_TIMEOUT = 6000, // ms a board-baseline mode may last before it is entered anew
};

// Packet types: 1, 2, 3 first, middle, last packet of a full-data frame; 4, 5, 6 of a baseline
// frame; 7, 8, 9 of an increment frame.
struct BULKPACK
{
    int32_t type;
    uint8_t data[64];
};
static_assert(sizeof(BULKPACK) == 68);

class CBulkBuffer
{
public:
    CBulkBuffer();

    // Producer: checks one bulk read and stores its packets.
    void PutOneBulkData(int slot, int length, const unsigned char *bytes);
    // Producer: stores one packet; 0 when its type does not belong to the data mode or the ring
    // is full.
    int PutOneBulkPack(const BULKPACK &pack);
    // Consumer: takes the oldest packet; 0 when the ring is empty.
    int GetOneBulkPack(BULKPACK *out);
    // Any thread: s = switch pending x 3 + data mode. A board-baseline mode older than 6000 ms
    // asks the consumer to enter it anew (see ServiceRequests).
    int GetStatus();
    // Consumer (or set-up before the data threads run): enters a data mode and empties the ring.
    int SetStatus(int mode);
    // Any thread: asks the consumer to enter a data mode (SetStatus on the consumer's thread).
    void RequestStatus(int mode) { m_nRestartRequest.store(mode + 1, std::memory_order_release); Wake(); }
    // Consumer: carries out a mode change that another thread asked for.
    void ServiceRequests();
    // Consumer: blocks until a frame is published, Wake is called or maxMs pass on the program
    // clock.
    void WaitForData(int maxMs);
    // Wakes a consumer blocked in WaitForData (new data, a request, a stop).
    void Wake();
    // Control thread: the board has been told to switch.
    void ClearSwitchPending() { m_nSwitchPending.store(0, std::memory_order_release); }
    // Consumer: packets pending.
    int PendingNum() const;
    // Consumer: drops every pending packet.
    void Empty();

    std::atomic<int> m_nReadPos{0};
    std::atomic<int> m_nWritePos{0};
    std::atomic<int> m_nStatus{0};
    std::atomic<int64_t> m_nBaseStartTime{0}; // monotonic ms when mode 1 was last entered
    std::atomic<int> m_nSwitchPending{1};
    std::atomic<int> m_nRestartRequest{0}; // requested data mode + 1; 0 none
    // No initializer: the only objects are the static g_cBulkBuffer, zero before any constructor
    // runs; value-initializing the ring again would write 1.6 MB at program start.
    BULKPACK m_Packs[MULTIIR_RING_PACKS];
    int seqNo = -1;
    MULTIIRPARAM m_stParam{};
    // Frames dropped because the ring lacked space (diagnostics).
    std::atomic<int> m_nDropped{0};

private:
    bool BaseTimedOut() const;
    slate::WakeEvent m_dataEvent;
};

extern CBulkBuffer g_cBulkBuffer[MULTIIR_SLOTS];

// Markers in bytes 0-5 of the first and last packet of a frame.
extern const uint8_t kMultiIRFullStart[6], kMultiIRFullEnd[6], kMultiIRBaseStart[6], kMultiIRBaseEnd[6];
