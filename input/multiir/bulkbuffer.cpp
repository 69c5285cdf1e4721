/*
 * Passes bulk frames from the receive thread to the processing thread through a ring of packets.
 * PutOneBulkData checks a bulk read against the current data mode, cuts it into typed packets and
 * wakes the consumer, which takes them one by one with GetOneBulkPack. The data mode decides which
 * markers and packet types are accepted, so changing it also empties the ring. Other threads leave
 * a mode change as a request, and ServiceRequests carries it out through SetStatus on the
 * consumer's thread.
 */
#include "input/multiir/bulkbuffer.h"

#include "core/log.h"
#include "platform/clock.h"

#include <cstring>

CBulkBuffer g_cBulkBuffer[MULTIIR_SLOTS];

const uint8_t kMultiIRFullStart[6] = {0x01, 0x06, 0x01, 0x03, 0x00, 0x00};
const uint8_t kMultiIRFullEnd[6] = {0x01, 0x06, 0x01, 0x04, 0x00, 0x00};
const uint8_t kMultiIRBaseStart[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x03};
const uint8_t kMultiIRBaseEnd[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x04};

namespace {
const char *const kLogName = "CBulkBuffer";
// Counts the packets from one index forward to the other across the wrap: from 2990 to 10 is (10 -
// 2990 + 3000) % 3000 = 20.
int ringDistance(int from, int to)
{
    return (to - from + MULTIIR_RING_PACKS) % MULTIIR_RING_PACKS;
}
} // namespace

CBulkBuffer::CBulkBuffer() = default;

int CBulkBuffer::PendingNum() const
{
    return ringDistance(m_nReadPos.load(std::memory_order_relaxed), m_nWritePos.load(std::memory_order_acquire));
}

void CBulkBuffer::Empty()
{
    m_nReadPos.store(m_nWritePos.load(std::memory_order_acquire), std::memory_order_release);
}

void CBulkBuffer::PutOneBulkData(int slot, int length, const unsigned char *bytes)
{
    const int status = m_nStatus.load(std::memory_order_acquire);
    if (status == 2 || slot < 0 || slot >= MULTIIR_SLOTS || !bytes)
        return;
    const CBaseInfo &base = g_cBaseInfo[slot];
    if (!base.IsSetOK())
        return;
    const int n = base.GetBulkPackNum();
    if (n < 2 || length != 64 * n) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "Wrong Bulk Len(%d, %d), Abandon!!!!!!!!!\n", length, 64 * n);
        return;
    }
    const uint8_t *startMark = status == 0 ? kMultiIRFullStart : kMultiIRBaseStart;
    const uint8_t *endMark = status == 0 ? kMultiIRFullEnd : kMultiIRBaseEnd;
    if (memcmp(bytes, startMark, 6) != 0) {
        Pub_LogMessage(LOG_PUB, kLogName, 3,
                       "Wrong Bulk StartPack(%02x %02x %02x %02x %02x %02x), Abandon!!!!!!!!!\n", bytes[0], bytes[1],
                       bytes[2], bytes[3], bytes[4], bytes[5]);
        return;
    }
    if (memcmp(bytes + 64 * (n - 1), endMark, 6) != 0) {
        Pub_LogMessage(LOG_PUB, kLogName, 3, "Wrong Bulk EndPack, Abandon!!!!!!!!!\n");
        return;
    }
    // The whole frame or nothing: the consumer only ever sees complete frames.
    const int w = m_nWritePos.load(std::memory_order_relaxed);
    // One place stays unused, because equal indexes mean an empty ring. With the read index at 10
    // and the write index at 5, 2995 packets are pending and 4 places are free.
    const int room = MULTIIR_RING_PACKS - 1 - ringDistance(m_nReadPos.load(std::memory_order_acquire), w);
    if (room < n) {
        m_nDropped.fetch_add(1, std::memory_order_relaxed);
        Pub_LogMessage(LOG_PUB, kLogName, 3, "ring full (%d free, %d needed), frame dropped", room, n);
        return;
    }
    const int base0 = status == 0 ? 1 : 4;
    for (int k = 0; k < n; ++k) {
        BULKPACK &p = m_Packs[(w + k) % MULTIIR_RING_PACKS];
        // Full data gives types 1, 2, 3 and a baseline frame 4, 5, 6; with n = 2 there is a first
        // and a last packet and no middle one.
        p.type = base0 + (k == 0 ? 0 : k == n - 1 ? 2 : 1);
        memcpy(p.data, bytes + 64 * k, 64);
    }
    // The release store follows the copies, so a consumer that reads the new index also sees the
    // packet contents.
    m_nWritePos.store((w + n) % MULTIIR_RING_PACKS, std::memory_order_release);
    Wake();
}

void CBulkBuffer::Wake()
{
    m_dataEvent.signal();
}

void CBulkBuffer::WaitForData(int maxMs)
{
    // Cleared before the look, so a frame published or a request made in between still ends the
    // wait.
    m_dataEvent.clear();
    if (PendingNum() > 0 || m_nRestartRequest.load(std::memory_order_acquire) != 0)
        return;
    m_dataEvent.wait(maxMs);
}

int CBulkBuffer::PutOneBulkPack(const BULKPACK &pack)
{
    const int status = m_nStatus.load(std::memory_order_acquire);
    const int lo = status * 3 + 1;
    if (pack.type < lo || pack.type > lo + 2)
        return 0;
    const int w = m_nWritePos.load(std::memory_order_relaxed);
    if (ringDistance(m_nReadPos.load(std::memory_order_acquire), w) >= MULTIIR_RING_PACKS - 1)
        return 0;
    memcpy(&m_Packs[w], &pack, sizeof(BULKPACK));
    m_nWritePos.store((w + 1) % MULTIIR_RING_PACKS, std::memory_order_release);
    return 1;
}

int CBulkBuffer::GetOneBulkPack(BULKPACK *out)
{
    const int r = m_nReadPos.load(std::memory_order_relaxed);
    if (r == m_nWritePos.load(std::memory_order_acquire))
        return 0;
    memcpy(out, &m_Packs[r], sizeof(BULKPACK));
    // Moved only after the copy, since the producer may overwrite the place once the index has
    // passed it.
    m_nReadPos.store((r + 1) % MULTIIR_RING_PACKS, std::memory_order_release);
    return 1;
}

bool CBulkBuffer::BaseTimedOut() const
{
    return m_nStatus.load(std::memory_order_acquire) == 1 &&
           slate::elapsedMs(m_nBaseStartTime.load(std::memory_order_acquire)) > MULTIIR_BASE_TIMEOUT;
}

// Leaves the switch itself to the consumer, as SetStatus moves the read index. The result is 4 for
// baseline mode with a switch pending and 1 once that is cleared.
int CBulkBuffer::GetStatus()
{
    if (BaseTimedOut())
        m_nRestartRequest.store(1 + 1, std::memory_order_release); // mode 1
    return m_nSwitchPending.load(std::memory_order_acquire) * 3 + m_nStatus.load(std::memory_order_acquire);
}

void CBulkBuffer::ServiceRequests()
{
    // The exchange takes the request and clears it in one step, so it runs once and one made later
    // waits for the next call.
    const int request = m_nRestartRequest.exchange(0, std::memory_order_acq_rel);
    if (request > 0)
        SetStatus(request - 1);
    else if (BaseTimedOut())
        SetStatus(1);
}

int CBulkBuffer::SetStatus(int mode)
{
    m_nStatus.store(mode, std::memory_order_release);
    if (mode == 1)
        m_nBaseStartTime.store(slate::nowMs(), std::memory_order_release);
    Empty();
    m_nSwitchPending.store(1, std::memory_order_release);
    static const char *const texts[3] = {"进入全数据模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d",
                                         "进入基准值模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d",
                                         "进入增量模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d"};
    if (mode >= 0 && mode <= 2)
        Pub_LogMessage(LOG_PUB, kLogName, 6, texts[mode], m_stParam.baseFromHardware, m_stParam.getBaseOK);
    if (mode == 1 && m_stParam.baseFromHardware == 0 && seqNo >= 0 && seqNo < MULTIIR_SLOTS) {
        // The engine builds the baseline from full data: the board keeps (or starts) sending it.
        if (m_stParam.getBaseOK == 1)
            m_nSwitchPending.store(0, std::memory_order_release);
        // Back in mode 0 the producer accepts full-data markers and the baseline timeout does not
        // apply. RefreshBase runs after the getBaseOK test above because it clears that flag.
        m_nStatus.store(0, std::memory_order_release);
        g_cBaseInfo[seqNo].RefreshBase();
    }
    return 1;
}
