/*
 * Finds boards on a serial port and turns their reports into pen movement. The scan opens the
 * port, sends a handshake with a freshly drawn XOR key and recognises the model from the decoded
 * answer, then closes the port and hands the record to the pool together with a reader thread. The
 * reader opens the port again by name and decodes each report with the key kept in the record, so
 * handshake and reader must agree on it. It also decides when the pen has left, from the kind of
 * the reports and from silence.
 */
#include "boards/families/kvlb.h"

#include "boards/families/board_connect.h"
#include "boards/families/em_protocol.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

VOS_ThreadId g_KvlbThreadId[MAX_POOL_NUM];

namespace {

constexpr int kSettleMs = 250;
constexpr int kAnswerWaitSeconds = 1;
constexpr int kReleaseAfterPenMs = 40;
// Counted from the last pen sample, once another kind of report in the pen range has followed it.
constexpr int kReleaseSilentMs = 80;
// Counted from the last complete report of any content, so heartbeats keep an idle board
// connected.
constexpr int kSilenceEndMs = 8000;
constexpr int kReportWaitMs = 100;
const unsigned char kHeartbeat[KVLB_REPORT_LEN] = {'I', 'D', 'L', 'E', ' '};

// Works in place. XOR undoes itself, so applying the key to received bytes restores the plain
// text.
void xorWith(unsigned char *bytes, int n, unsigned char key)
{
    for (int i = 0; i < n; ++i)
        bytes[i] ^= key;
}

// The bytes as text for the log: printable characters, '.' for the rest.
void asText(const unsigned char *bytes, int n, char *out)
{
    for (int i = 0; i < n; ++i)
        out[i] = bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    // The buffer needs n + 1 bytes because of this terminator.
    out[n] = 0;
}

} // namespace

// Rejects a key that would turn a tag byte into 0x00 or 0xFF, the values that close and open the
// handshake. A tag byte of 0x41, for example, rules out the keys 0x41 and 0xBE.
bool KVLB_KeyExcluded(unsigned char key)
{
    for (unsigned char tag : KVLB_TAG)
        if ((tag ^ key) == 0x00 || (tag ^ key) == 0xFF)
            return true;
    return false;
}

unsigned char KVLB_DrawKey()
{
    // Pub_GetRandom seeds the generator with the time; further draws continue its sequence
    // instead of seeding again with the same millisecond.
    unsigned char key = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    // Each tag byte rules out just two of the 256 keys, so a few draws are enough in practice.
    while (KVLB_KeyExcluded(key))
        key = static_cast<unsigned char>(std::rand() & 0xFF);
    return key;
}

// Writes seven bytes: 0xFF, the key in clear, four tag bytes XORed with the key, and 0x00. With
// key 0x10 a tag byte 0x41 is sent as 0x51.
void KVLB_BuildHandshake(unsigned char key, unsigned char *out)
{
    out[0] = 0xFF;
    out[1] = key;
    for (int i = 0; i < 4; ++i)
        out[2 + i] = KVLB_TAG[i] ^ key;
    out[6] = 0x00;
}

// Expects the answer already decoded and compares its full length, so no terminator is needed. -1
// means an unknown model, which the handshake treats as failure.
int KVLB_ModelSubType(const unsigned char *plain)
{
    for (const KvlbModel &m : KVLB_MODELS)
        if (std::memcmp(plain, m.name, KVLB_ANSWER_LEN) == 0)
            return m.subType;
    return -1;
}

// A heartbeat starts with 0x49, outside the pen range 0x80 to 0x90, so the reader cannot take one
// for the other.
bool KVLB_IsHeartbeat(const unsigned char *plain)
{
    return std::memcmp(plain, kHeartbeat, KVLB_REPORT_LEN) == 0;
}

// Returns 0 for a known model, 1 when the exchange fails and -1 for a null argument. The record is
// filled only after the model is recognised, so a failure leaves it as it was.
int EMCOM_KvlbHandShake(COMDevice *dev, CONNECTINFO *info)
{
    constexpr const char *fn = "EMCOM_KvlbHandShake";
    if (!dev || !info)
        return -1;
    const unsigned char key = KVLB_DrawKey();
    unsigned char cmd[KVLB_HANDSHAKE_LEN];
    KVLB_BuildHandshake(key, cmd);
    if (!dev->WriteCom(cmd, KVLB_HANDSHAKE_LEN)) {
        Pub_LogMessage(LOG_COM, fn, 3, "write (%s) failed", COM_BytesToHex(cmd, KVLB_HANDSHAKE_LEN));
        return 1;
    }
    // The board answers within a few milliseconds; the answer is waited for rather than taken
    // only when it happens to be there already.
    unsigned char ans[KVLB_ANSWER_LEN] = {};
    // A shorter answer counts as a failure, since the model name is compared over its full length.
    if (dev->GetOrgData(ans, KVLB_ANSWER_LEN, 0, kAnswerWaitSeconds) != KVLB_ANSWER_LEN) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    xorWith(ans, KVLB_ANSWER_LEN, key);
    char text[KVLB_ANSWER_LEN + 1];
    asText(ans, KVLB_ANSWER_LEN, text);
    Pub_LogMessage(LOG_COM, fn, 6, "get (%s)", text);
    const int subType = KVLB_ModelSubType(ans);
    if (subType < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "kvlb handshake failed");
        return 1;
    }
    info->baudrate = KVLB_BAUD;
    info->boardType = 1;
    info->connectType = 0;
    info->subType = subType;
    info->calibrateFlag = 1;
    info->nHwParam = 1024;
    info->firmwareType[1] = 0;
    info->CalibratePoints = 50;
    info->CalibrateOffset = 50;
    info->CalibrateJump = 500;
    // The reader fetches its key from the record; with a different one no report would decode.
    info->nPara1 = key;
    return 0;
}

// Returns the pen type it passed on, or -1 when the report is rejected and no point is sent. The
// reader uses this code to time the pen's release.
int EMCOM_KvlbPressXYPos(int comNo, const unsigned char *report)
{
    if (comNo < 0 || !report)
        return -1;
    // The bytes after the first carry seven bits each, so a set top bit marks the report as
    // damaged.
    for (int i = 1; i < KVLB_REPORT_LEN; ++i)
        if (report[i] & 0x80)
            return -1;
    int penType = 0;
    switch (report[0]) {
    case 0x81:
        penType = 3;
        break;
    case 0x83:
        penType = 1;
        break;
    case 0x85:
        penType = 4;
        break;
    case 0x87:
        penType = 5;
        break;
    // Other first bytes keep pen type 0, and their point is still passed on.
    default:
        break;
    }
    PENPOINTINFO pt{};
    pt.penID = 1;
    pt.penType = penType;
    // Low seven bits first: bytes 5 and 2 give 5 + 2 * 128 = 261, and the highest possible value
    // is 16383.
    pt.Xpos = report[1] + report[2] * 128;
    pt.Ypos = report[3] + report[4] * 128;
    Pub_ProcessCursorData(comNo, pt);
    Pub_LogMessage(LOG_COM, "EMCOM_KvlbPressXYPos", 7, "pentype[%d], x[%d], y[%d]", penType, pt.Xpos, pt.Ypos);
    return penType;
}

// Returns 0 once the reader is started, 1 if no board was connected and -1 for invalid parameters.
int EMCOM_KvlbScan(int portIndex, const char *portName, int comNoBase)
{
    constexpr const char *fn = "EMCOM_KvlbScan";
    if (portIndex < 0 || comNoBase < 0 || !portName) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid input parameters");
        return -1;
    }
    if (g_cPool.m_nTotalNum >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 6, "reach max connect num [%d]", int(g_cPool.m_nTotalNum));
        return 1;
    }
    // Numbers start one above the base: port index 0 with base 10 becomes 11.
    const int comNo = portIndex + comNoBase + 1;
    // Another family's reader may own the port already (the probes of one port run in turn).
    if (g_cPool.GetSeq(comNo) >= 0) {
        Pub_LogMessage(LOG_COM, fn, 7, "[%d] already connected", comNo);
        return 1;
    }
    COMDevice com;
    if (com.OpenCom(portName, KVLB_BAUD, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "Open COM %s failled (%d)(%s)!", portName, errno, std::strerror(errno));
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Open COM (%s) OK, baud=%d", portName, KVLB_BAUD);
    CONNECTINFO info{};
    if (EMCOM_KvlbHandShake(&com, &info) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "handshake failed.");
        com.CloseCom();
        return 1;
    }
    // The handshake's handle is closed here because the reader thread opens the same port for
    // itself.
    com.CloseCom();
    Pub_LogMessage(LOG_COM, fn, 6, "handshake OK");
    info.comNo = comNo;
    std::snprintf(info.sDeviceName, sizeof info.sDeviceName, "%s", portName);
    info.hDevice = 1;
    info.nStatus = 0;
    HOTKEYINFO hot{};
    FREQINFO freq{};
    EMCOM_SetFREQInfo(&info, &freq);
    EMCOM_SetHotkeyInfo(&info, &hot);
    EMCOM_SetSnInfo(&info);
    const BoardConnectTexts texts{"put to connect pool failed", "connect pool return invalid number(%d)",
                                  "thread create failed.", "create thread success"};
    return Board_ConnectAndStartReader(fn, info, hot, freq, comNoBase, g_KvlbThreadId, true, EMCOM_KvlbThreadFn,
                                       texts) == BOARD_READER_STARTED
               ? 0
               : 1;
}

unsigned EMCOM_KvlbThreadFn(void *arg)
{
    constexpr const char *fn = "EMCOM_KvlbThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info)
        return 1;
    const int comNo = info->comNo;
    const int subType = info->subType;
    const unsigned char key = static_cast<unsigned char>(KVLB_KeyOf(*info));
    char port[sizeof info->sDeviceName];
    std::memcpy(port, info->sDeviceName, sizeof port);
    // Forces a terminator in case the record's name fills the whole field.
    port[sizeof port - 1] = 0;

    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    slate::sleepMs(kSettleMs);
    COMDevice com;
    if (com.OpenCom(port, KVLB_BAUD, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "open com (%s) failed", port);
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]OpenCom(%s) OK, subType(%04x).", comNo, port, subType);
    // Has to be set before the loop, which runs only while the status is 2 or more.
    info->nStatus = 2;
    int64_t lastData = slate::nowMs();
    int64_t lastPen = lastData;
    // released: no pen is held. armed: a report other than a pen sample came after the last pen
    // sample, so the pen is let go 40 ms after that sample even while heartbeats keep coming.
    bool released = true;
    bool armed = false;
    unsigned char report[KVLB_REPORT_LEN];
    LogRun badReports(LOG_COM, fn, 3, "Data type error");
    while (info->nStatus >= 2) {
        // Checked once per pass, before the read that may block, so the release can come later
        // than 40 ms. With the last sample at 1000 and a report of type 5 at 1010, the first pass
        // from 1040 on lets the pen go.
        if (!released && armed && slate::elapsedMs(lastPen) >= kReleaseAfterPenMs) {
            Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, lastpendownTime:%lld", static_cast<long long>(lastPen));
            Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
            lastPen = slate::nowMs();
            released = true;
            armed = false;
        }
        // Blocks on the port until a whole report is there or the wait ends.
        if (com.GetIRData(report, KVLB_REPORT_LEN, kReportWaitMs) != KVLB_REPORT_LEN) {
            // Covers a board that falls silent with the pen down, when no later report arms the
            // release above. A read that timed out after 100 ms is already past the 80 ms limit.
            if (!released && slate::elapsedMs(lastData) >= kReleaseSilentMs) {
                Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, preTime:%lld, curTime:%lld",
                               static_cast<long long>(lastData), static_cast<long long>(slate::nowMs()));
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                released = true;
                armed = false;
            }
            if (slate::elapsedMs(lastData) >= kSilenceEndMs) {
                Pub_LogMessage(LOG_COM, fn, 3, "[%d] End(%04x), long time no receive!!", comNo, subType);
                break;
            }
            slate::sleepMs(1);
            continue;
        }
        // Decoded before any test, since the heartbeat text and the type byte exist only in plain
        // form.
        xorWith(report, KVLB_REPORT_LEN, key);
        if (Pub_LogWanted(LOG_COM, 7)) {
            char text[KVLB_REPORT_LEN + 1];
            asText(report, KVLB_REPORT_LEN, text);
            Pub_LogMessage(LOG_COM, fn, 7, "[%d] return (%d), get (%s)", comNo, KVLB_REPORT_LEN, text);
        }
        lastData = slate::nowMs();
        // A valid report closes the current run of bad ones, so later errors start a new run in
        // the log.
        if (KVLB_IsHeartbeat(report) || (report[0] >= 0x80 && report[0] <= 0x90))
            badReports.end();
        if (KVLB_IsHeartbeat(report)) {
            slate::sleepMs(1);
            Pub_LogMessage(LOG_COM, fn, 7, "get heart beat");
        } else if (report[0] >= 0x80 && report[0] <= 0x90) {
            const int code = EMCOM_KvlbPressXYPos(comNo, report);
            Pub_LogMessage(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, code);
            // Any report in the pen range counts as a held pen, even one whose coordinates were
            // rejected; that one arms the release instead of renewing the sample time.
            released = false;
            if (code == 1 || code == 3 || code == 4) {
                lastPen = lastData;
                armed = false;
            } else {
                armed = true;
            }
        } else {
            badReports.hit("[%d]Data type error(%02X)", comNo, report[0]);
        }
    }
    // Reached both after long silence and after a status change, so the port is closed in one
    // place through the callback.
    Board_EndReader(fn, info, comNo, subType, kSettleMs, "[%d] Status changed, thread exit( %04x )",
                    [&] { com.CloseCom(); });
    return 0;
}

void KVLB_Init()
{
    deviceScanFamilies().EMCOM_KvlbScan = EMCOM_KvlbScan;
}
