/*
 * Loads the tube layout of an IR board from its flash and hands it to the engine of the board's
 * pool slot. HID_GetFlashIRTubConfigInfo drives the sequence: summary counts, emitter geometry,
 * engine setup, then the stream of receiver records, followed by the position calculations. The
 * order matters because the receiver step takes its limits from the engine and not from the
 * summary. The parse functions work on plain bytes without a device, and the receiver parser
 * checks ids and emitter ranges before it uses them as indexes.
 */
#include "boards/hid/hid_tube_config.h"

#include "boards/hid/hid_protocol.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "platform/clock.h"

#include <cstring>

namespace {

constexpr int kReplyWaitMs = 60;
// One id byte, two 4-byte floats and two 2-byte emitter numbers: 1 + 8 + 4 = 13. After the 7
// header bytes a 64-byte report has room for four records, since 57 / 13 is 4.
constexpr int kRecordLen = 13;
constexpr int kRecordsAt = 7;

int u16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

// Builds the bits byte by byte, so the result depends neither on the alignment of p nor on the
// byte order of the machine. Bytes 00 00 80 3F give 1.0.
float f32(const unsigned char *p)
{
    const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

// Offsets count from the start of the flash data, which is byte 5 of the raw reply. At least 12
// bytes must be readable.
void HID_ParseIRTubSummary(const unsigned char *d, IRTUBFLASHHEAD *h)
{
    h->tbsndnum = u16(d);
    h->rlsndnum = u16(d + 2);
    h->tbrcvnum = u16(d + 4);
    h->rlrcvnum = u16(d + 6);
    h->pcbType = d[9];
    h->startPos = d[10];
    h->scanDir = d[11];
}

// Reads 32 bytes and fills only the geometry; the four tube counts of the summary are left for the
// caller to set.
void HID_ParseIRTubSnder(const unsigned char *d, IRTUBSUMMARY *s)
{
    s->maxX = f32(d);
    s->maxY = f32(d + 4);
    s->offsetX = f32(d + 8);
    s->offsetY = f32(d + 12);
    for (int i = 0; i < 4; ++i)
        s->offsetfirst[i] = f32(d + 16 + 4 * i);
}

// Stores each record at the index given by its own id, so records must have MULTIIR_MAX_RCV
// entries and a repeated id overwrites the earlier one. A bad record returns -1, but those before
// it in the same reply are already stored, so the caller has to discard the array.
int HID_ParseIRTubRcverReply(const unsigned char *r, int len, int total, int sndTotal, IRTUBRCVREC *records,
                             int *lastId)
{
    static const char *fn = "HID_GetFlashIRTubRcverConfigInfo";
    if (len < kRecordsAt || r[0] != 0x02 || r[1] != 0xF3 || r[2] != 0x62 || r[3] != 0x00)
        return -1;
    const int first = r[5], last = r[6];
    *lastId = last;
    if (last < first || last >= total || last >= MULTIIR_MAX_RCV) {
        Pub_LogMessage(LOG_COM, fn, 3, "receiver ids %d..%d outside the %d receivers", first, last, total);
        return -1;
    }
    // Only the records the reply holds.
    const int count = std::min(last - first + 1, (len - kRecordsAt) / kRecordLen);
    for (int k = 0; k < count; ++k) {
        const unsigned char *p = r + kRecordsAt + k * kRecordLen;
        const int id = p[0];
        const int start = u16(p + 9), end = u16(p + 11);
        // The emitter range includes both ends, so it must end below sndTotal: start 10 and end 25
        // make 16 emitters and need at least 26 in total.
        if (id >= total || id >= MULTIIR_MAX_RCV || end < start || end >= sndTotal ||
            end - start + 1 > MULTIIR_MAX_SNDNUM) {
            Pub_LogMessage(LOG_COM, fn, 3, "receiver record refused: id %d, emitters %d..%d of %d", id, start, end,
                           sndTotal);
            return -1;
        }
        IRTUBRCVREC &rec = records[id];
        rec.seq = id;
        rec.x = f32(p + 1);
        rec.y = f32(p + 5);
        rec.sndStart = start;
        rec.sndEnd = end;
        rec.sndNum = end - start + 1;
        Pub_LogMessage(LOG_COM, fn, 7, "index[%d], rcvid[%d], submin[%d], submax[%d], fcurrcvx[%f], fcurrcvy[%f]",
                       first + k, id, start, end, double(rec.x), double(rec.y));
    }
    return count;
}

// The tube counts in the summary are not touched, and null arguments give the same result 1 as a
// failed read.
int HID_GetFlashIRTubSnderConfigInfo(HIDDevice *dev, IRTUBSUMMARY *summary)
{
    static const char *fn = "HID_GetFlashIRTubSnderConfigInfo";
    unsigned char d[HID_FLASH_READ_LEN] = {0};
    if (!dev || !summary || HID_FlashRead(dev, HID_AREA_TUBE2, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get sender config failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get sender(%s)", COM_BytesToHex(d, 32));
    HID_ParseIRTubSnder(d, summary);
    Pub_LogMessage(LOG_COM, fn, 7, "maxX=%f, maxY=%f, offsetX=%f, offsetY=%f, offsetfirst[%f][%f][%f][%f]",
                   double(summary->maxX), double(summary->maxY), double(summary->offsetX), double(summary->offsetY),
                   double(summary->offsetfirst[0]), double(summary->offsetfirst[1]), double(summary->offsetfirst[2]),
                   double(summary->offsetfirst[3]));
    Pub_LogMessage(LOG_COM, fn, 6, "get sender config OK");
    return 0;
}

// The engine of the slot must already hold its totals, as they bound every id and emitter number;
// a receiver total of 0 fails before anything is sent. Returns 0 when complete, -1 for bad
// arguments and 1 for other failures.
int HID_GetFlashIRTubRcverConfigInfo(HIDDevice *dev, int slot, IRTUBRCVREC *records)
{
    static const char *fn = "HID_GetFlashIRTubRcverConfigInfo";
    if (!dev || slot < 0 || slot >= MULTIIR_SLOTS || !records)
        return -1;
    const CBaseInfo &engine = g_cBaseInfo[slot];
    const int total = engine.m_nRcvTotal;
    const int sndTotal = engine.m_nSndTotal;
    if (total <= 0)
        return 1;
    unsigned char req[HID_REPORT_BUF] = {0x02, 0xF2, HID_AREA_TUBE3, 0x00};
    // Writes the request directly because one request brings several replies, while HID_FlashRead
    // takes a single one.
    if (dev->WriteHID(req, HID_REPORT_BUF) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write [%d](%s)", HID_REPORT_BUF, COM_BytesToHex(req, 4));
    // The board streams its receivers; a stream that never completes counts as a failed read
    // after a bounded number of replies or a bounded time.
    const int64_t start = slate::nowMs();
    // Failed reads and replies with a foreign header also use up the reply budget, so the loop
    // ends even when the board stays silent.
    for (int replies = 0; replies < HID_TUBE_RCV_MAX_REPLIES; ++replies) {
        if (slate::elapsedMs(start) > HID_TUBE_RCV_TIME_LIMIT_MS)
            break;
        slate::sleepMs(kReplyWaitMs);
        unsigned char reply[HID_REPORT_BUF] = {0};
        const int n = dev->ReadHID(reply, HID_REPORT_BUF);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "read failed.");
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "read [%d](%s)", n, COM_BytesToHex(reply, n));
        if (reply[0] != 0x02 || reply[1] != 0xF3 || reply[2] != HID_AREA_TUBE3 || reply[3] != 0x00) {
            Pub_LogMessage(LOG_COM, fn, 3, "get data error");
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "startrcvid[%d], endrcvid[%d]", reply[5], reply[6]);
        int lastId = -1;
        if (HID_ParseIRTubRcverReply(reply, n, total, sndTotal, records, &lastId) < 0)
            return 1; // the configuration is refused whole
        Pub_LogMessage(LOG_COM, fn, 6, "currcvid[%d], totalrcvnum[%d]", lastId, total);
        // The stream is complete once a reply announces the highest id: with 32 receivers, the one
        // whose last id is 31.
        if (lastId + 1 >= total) {
            Pub_LogMessage(LOG_COM, fn, 6, "get receiver config OK");
            return 0;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 3, "receiver stream incomplete after %lld ms", (long long)slate::elapsedMs(start));
    return 1;
}

int HID_GetFlashIRTubConfigInfo(HIDDevice *dev, int comNo, int *pcbType)
{
    static const char *fn = "HID_GetFlashIRTubConfigInfo";
    const int slot = g_cPool.GetSeq(comNo);
    if (!dev || slot < 0 || slot >= MULTIIR_SLOTS) {
        Pub_LogMessage(LOG_COM, fn, 3, "GetSeq return (%d).", slot);
        return -1;
    }
    unsigned char d[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(dev, HID_AREA_TUBE1, d, HID_REPORT_BUF) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get irtube summary config failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get tube(%s)", COM_BytesToHex(d, 12));
    IRTUBFLASHHEAD h{};
    HID_ParseIRTubSummary(d, &h);
    Pub_LogMessage(LOG_COM, fn, 7,
                   "irtube summary config: tbsndnum=%d, rlsndnum=%d, tbrcvnum=%d, rlrcvnum=%d, pcbtype=%d, "
                   "startpos=%d, scandir=%d",
                   h.tbsndnum, h.rlsndnum, h.tbrcvnum, h.rlrcvnum, h.pcbType, h.startPos, h.scanDir);
    // Must come before the counts reach the engine and before receivers are stored, as both work
    // within these limits.
    if (!MultiIR_TubeCountsFit(h.tbrcvnum, h.rlrcvnum, h.tbsndnum, h.rlsndnum)) {
        Pub_LogMessage(LOG_COM, fn, 3, "irtube summary refused: more than %d receivers or %d emitters",
                       int(MULTIIR_MAX_RCV), int(MULTIIR_MAX_SND));
        return 1;
    }
    // Without rl receivers the type is reported as 1 whatever flash holds. It is written here
    // already, so the caller can see a value even when a later step fails.
    if (pcbType)
        *pcbType = h.rlrcvnum == 0 ? 1 : h.pcbType;

    IRTUBSUMMARY s{};
    if (HID_GetFlashIRTubSnderConfigInfo(dev, &s) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get irtube sender config failed");
        return 1;
    }
    // The emitter block carries no counts, so they are taken from the summary before the
    // calculations use them.
    s.tbrcvnum = h.tbrcvnum;
    s.rlrcvnum = h.rlrcvnum;
    s.tbsndnum = h.tbsndnum;
    s.rlsndnum = h.rlsndnum;
    HID_CalcIRTubSnderLogicPosNew(slot, h.startPos, h.scanDir, s);
    CBaseInfo &engine = g_cBaseInfo[slot];
    // The receiver read below takes its totals from this same engine, so a refusal stops here,
    // before receivers are requested.
    if (engine.SetTubeNum(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum, s.maxX, s.maxY, s.offsetX, s.offsetY,
                          s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2], s.offsetfirst[3]) != 1)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "get irtube sender config OK");

    // Receivers the board never delivers stay zero.
    static_assert(sizeof(IRTUBRCVREC) * MULTIIR_MAX_RCV < 8192, "receiver records live on the reader's stack");
    // Sized for the largest id the parser accepts, not for the announced count.
    IRTUBRCVREC records[MULTIIR_MAX_RCV];
    std::memset(records, 0, sizeof records);
    if (HID_GetFlashIRTubRcverConfigInfo(dev, slot, records) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get irtube receiver config failed");
        return 1;
    }
    // The controller reader sets the work mode from the pcb type only after this returns: the
    // engine's mode at this moment decides the receiver layout.
    if (engine.m_stParam.workMode == 1)
        HID_CalcIR2TubRcverLogicPos(slot, s, records);
    else
        HID_CalcIRTubRcverLogicPos(slot, h.startPos, h.scanDir, s, records);
    Pub_LogMessage(LOG_COM, fn, 6, "get irtube receiver config OK");
    return 0;
}
