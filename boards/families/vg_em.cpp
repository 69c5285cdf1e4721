/*
 * Finds VG EM boards on serial ports and turns their reports into cursor events. VGEMCOM_Scan
 * probes a port with handshake, version query and pen type query, in that order, closes it and
 * passes a filled connection record to the shared connect step. That step starts VGEMCOM_ThreadFn,
 * which opens the same port again in circular mode, so the probe has to let go of it first. The
 * reader alternates the host's heartbeat with reads, passes what arrives to VGEMCOM_PressXYPos and
 * watches the time since the last data, both to release the pen and to give up on a silent board.
 */
#include "boards/families/vg_em.h"

#include "boards/families/board_connect.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstring>

VOS_ThreadId g_VGEMThreadId[MAX_POOL_NUM];

namespace {

constexpr int kAnswerWaitSeconds = 1;
// No pen-up report is decoded here, so 80 ms without data stands for the pen leaving the board.
constexpr int kReleaseSilentMs = 80;
// The board's heartbeat counts as data, so an idle board that keeps sending it stays connected; 8
// s without a single byte ends the reader.
constexpr int kSilenceEndMs = 8000;
constexpr int kEndSettleMs = 200;
// Exactly five bytes without a closing zero: compare it by length, not as a string.
const unsigned char kBoardHeartbeat[VGEM_HEARTBEAT_LEN] = {'W', 'a', '&', 'l', '$'};

// Writes a 32-byte command; false (logged) when the write fails.
bool sendCommand(COMDevice *dev, const char *fn, const char *text)
{
    unsigned char cmd[VGEM_COMMAND_LEN];
    VGEM_BuildCommand(text, cmd);
    if (dev->WriteCom(cmd, VGEM_COMMAND_LEN))
        return true;
    // Seven bytes cover the longest command used here, the handshake text with its line end; the
    // rest of the 32 is padding.
    Pub_LogMessage(LOG_COM, fn, 3, "write (%s) failed.", COM_BytesToHex(cmd, 7));
    return false;
}

// Sends a one-letter query and reads its 2-byte answer.
int query(COMDevice *dev, const char *fn, const char *text, unsigned char answer[2])
{
    // The null checks for VGEMCOM_GetVer and VGEMCOM_GetPenType are made here, which is why those
    // two pass their arguments on unchecked.
    if (!dev || !answer) {
        Pub_LogMessage(LOG_COM, fn, 3, "input parameters invalid.");
        return 1;
    }
    if (!sendCommand(dev, fn, text))
        return 1;
    // One byte is as much a failure as none, because the callers judge both bytes.
    if (dev->GetOrgData(answer, 2, 0, kAnswerWaitSeconds) != 2) {
        Pub_LogMessage(LOG_COM, fn, 3, "read com failed");
        return 1;
    }
    return 0;
}

} // namespace

void VGEM_BuildCommand(const char *text, unsigned char *out)
{
    // Clearing the whole buffer first provides the padding: "V" goes out as one letter followed by
    // 31 zero bytes.
    std::memset(out, 0, VGEM_COMMAND_LEN);
    const size_t n = std::strlen(text);
    // A text of 32 characters or more is cut at 32 and then carries no closing zero.
    std::memcpy(out, text, n < size_t(VGEM_COMMAND_LEN) ? n : size_t(VGEM_COMMAND_LEN));
}

int VGEMCOM_HandShake(COMDevice *dev, CONNECTINFO *info)
{
    constexpr const char *fn = "VGEMCOM_HandShake";
    if (!dev || !info) {
        Pub_LogMessage(LOG_COM, fn, 3, "input parameters invalid.");
        return 1;
    }
    if (!sendCommand(dev, fn, "ATRFH\r\n"))
        return 1;
    unsigned char ans[VGEM_ANSWER_LEN] = {};
    if (dev->GetOrgData(ans, VGEM_ANSWER_LEN, 0, kAnswerWaitSeconds) != VGEM_ANSWER_LEN) {
        Pub_LogMessage(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    // Five characters are compared; the closing zero of the constant is not part of the answer.
    if (std::memcmp(ans, VGEM_HANDSHAKE_ANSWER, VGEM_ANSWER_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get data error(%s)", COM_BytesToHex(ans, VGEM_ANSWER_LEN));
        return 1;
    }
    return 0;
}

int VGEMCOM_GetVer(COMDevice *dev, unsigned char answer[2])
{
    return query(dev, "VGEMCOM_GetVer", "V", answer);
}

int VGEMCOM_GetPenType(COMDevice *dev, unsigned char answer[2])
{
    return query(dev, "VGEMCOM_GetPenType", "M", answer);
}

// Only writes. A result of 0 says that the write worked, not that the board is alive; the reader
// judges that by incoming data.
int VGEMCOM_SendActiveHB(COMDevice *dev)
{
    constexpr const char *fn = "VGEMCOM_SendActiveHB";
    if (!dev) {
        Pub_LogMessage(LOG_COM, fn, 3, "input parameters invalid.");
        return 1;
    }
    return sendCommand(dev, fn, "C") ? 0 : 1;
}

int VGEMCOM_PressXYPos(int comNo, const unsigned char *report, int length, const FREQINFO *windows)
{
    if (comNo < 0 || !report || !windows || length < VGEM_HEARTBEAT_LEN)
        return 0;
    // Tested before the six-byte check because the heartbeat has only five bytes and would be
    // turned away there.
    if (std::memcmp(report, kBoardHeartbeat, VGEM_HEARTBEAT_LEN) == 0)
        return VGEM_PRESS_HEARTBEAT;
    if (length < VGEM_REPORT_LEN || (report[0] != 0xF1 && report[0] != 0xF2))
        return 0;
    int penType = 0;
    switch (report[1]) {
    case 0x81:
        penType = 3;
        break;
    case 0x83:
        penType = 1;
        break;
    case 0x85:
        penType = 4;
        break;
    default:
        return 0;
    }
    PENPOINTINFO pt{};
    pt.penID = report[0] == 0xF1 ? 1 : 2;
    pt.penType = penType;
    // The low part comes first and the second byte counts 128 each: bytes 0x10 and 0x02 give 16 +
    // 2 * 128 = 272.
    pt.Xpos = report[2] + report[3] * 128;
    pt.Ypos = report[4] + report[5] * 128;
    Pub_ProcessCursorData(comNo, pt);
    return penType;
}

int VGEMCOM_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot)
{
    if (!info || !hot)
        return 1;
    *hot = HOTKEYINFO{};
    hot->expressKey = 9;
    hot->CheckKey = 1;
    hot->nKeyType = 0;
    hot->nKeyNum = 13;
    hot->nHasLeftKey = 0;
    hot->nHasRightKey = 0;
    hot->nHasLevelKey = 13;
    hot->nHeight = 250;
    hot->nWidth = 400;
    hot->nInterval = 100;
    return 0;
}

int VGEMCOM_Scan(int portIndex, const char *portName, int comNoBase, int baud)
{
    constexpr const char *fn = "VGEMCOM_Scan";
    if (!portName) {
        Pub_LogMessage(LOG_COM, fn, 3, "input device name null");
        return 1;
    }
    if (g_cPool.m_nTotalNum >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 6, "reach max connect num [%d]", int(g_cPool.m_nTotalNum));
        return 1;
    }
    if (baud != 57600 && baud != 19200) {
        Pub_LogMessage(LOG_COM, fn, 3, "input baudrate invalid (%d)", baud);
        return 1;
    }
    // Number under which the pool knows the board: port index 2 with a base of 0 gives 3. The
    // reader looks its slot up by the same number.
    const int comNo = portIndex + 1 + comNoBase;
    // The board answered at the other rate already: its reader owns the port.
    if (g_cPool.GetSeq(comNo) >= 0) {
        Pub_LogMessage(LOG_COM, fn, 7, "[%d] already connected", comNo);
        return 1;
    }
    COMDevice com;
    // OpenCom reports success as 1, while the VGEMCOM functions here report it as 0.
    if (com.OpenCom(portName, baud, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "open com(%s), baudrate(%d) failed", portName, baud);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open com(%s), baudrate(%d) success.", portName, baud);
    CONNECTINFO info{};
    if (VGEMCOM_HandShake(&com, &info) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "handshake failed");
        return 1;
    }
    // Zeroed so that the log line after a failed query prints defined bytes.
    unsigned char ans[2] = {};
    if (VGEMCOM_GetVer(&com, ans) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get version failed (%s)", COM_BytesToHex(ans, 2));
        return 1;
    }
    // Both known versions continue with the same settings and differ only in the log; any other
    // pair rejects the board.
    if (ans[0] == '0' && ans[1] == 0x01) {
        Pub_LogMessage(LOG_COM, fn, 6, "new board version");
    } else if (ans[0] == 'Y' && ans[1] == 0x02) {
        Pub_LogMessage(LOG_COM, fn, 6, "old board version");
    } else {
        Pub_LogMessage(LOG_COM, fn, 3, "unknown version(%s)", COM_BytesToHex(ans, 2));
        return 1;
    }
    if (VGEMCOM_GetPenType(&com, ans) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "get pen type failed.");
        return 1;
    }
    if (ans[0] != 'D' && ans[0] != 'B') {
        Pub_LogMessage(LOG_COM, fn, 3, "unknown pen type(%s)", COM_BytesToHex(ans, 2));
        return 1;
    }
    // The second letter is only logged. Unlike the first one, an unknown value here does not
    // reject the board.
    if (ans[1] == 'U' || ans[1] == 'Q')
        Pub_LogMessage(LOG_COM, fn, 6, "double pen");
    else if (ans[1] == 'f' || ans[1] == 'b')
        Pub_LogMessage(LOG_COM, fn, 6, "single pen");
    else
        Pub_LogMessage(LOG_COM, fn, 3, "unknown pen");
    // The reader started below opens this port again by name, so the probe must have closed it by
    // then.
    com.CloseCom();
    Pub_LogMessage(LOG_COM, fn, 6, "handshake success");

    info.comNo = comNo;
    info.baudrate = baud;
    info.boardType = 1;
    info.connectType = 0;
    info.subType = VGEM_SUBTYPE;
    info.calibrateFlag = 0;
    info.nHwParam = 0;
    info.CalibratePoints = 50;
    info.CalibrateOffset = 500;
    info.CalibrateJump = 1200;
    std::snprintf(info.sDeviceName, sizeof info.sDeviceName, "%s", portName);
    info.hDevice = 0;
    info.nStatus = 0;
    HOTKEYINFO hot{};
    VGEMCOM_SetHotkeyInfo(&info, &hot);
    const BoardConnectTexts texts{nullptr, "connect pool return invalid number(%d)", "create work thread failed",
                                  nullptr};
    // Only these two results count as failure. Any other one, such as a refusal by the pool, gives
    // 0.
    const BoardConnectResult r = Board_ConnectAndStartReader(fn, info, hot, FREQINFO{}, comNoBase, g_VGEMThreadId,
                                                             true, VGEMCOM_ThreadFn, texts);
    return (r == BOARD_CONNECT_FAILED || r == BOARD_THREAD_FAILED) ? 1 : 0;
}

unsigned VGEMCOM_ThreadFn(void *arg)
{
    constexpr const char *fn = "VGEMCOM_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info)
        return 1;
    const int comNo = info->comNo;
    // The record must already be in the pool when the thread starts; without a slot the reader
    // ends before it touches the port.
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM)
        return 1;
    const int subType = info->subType;
    const FREQINFO windows = g_cPool.FreqInfo[seq];
    // A private copy, closed with a zero by force, so that opening and logging do not depend on
    // the name in the pool record.
    char port[sizeof info->sDeviceName];
    std::memcpy(port, info->sDeviceName, sizeof port);
    port[sizeof port - 1] = 0;

    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    COMDevice com;
    // The circular mode opened here is what ReadVGCom below reads from; the plain OpenCom of the
    // probe does not set it up.
    if (com.OpenVGCom(port, info->baudrate, 8, '1', 'N') != 1) {
        com.CloseCom();
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "open com(%s) failed", port);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]OpenVGCom(%s) OK, subType(%04x).", comNo, port, subType);
    // 2 keeps the loop going. Another thread ends the reader by lowering the status, which is
    // noticed at the start of the next pass.
    info->nStatus = 2;
    // Both clocks start at the open: the first host heartbeat follows after more than 1500 ms, and
    // the board has 8 s to send its first byte.
    int64_t lastData = slate::nowMs();
    int64_t lastHeartbeat = lastData;
    bool released = true;
    unsigned char report[VGEM_REPORT_LEN];
    while (info->nStatus >= 2) {
        // Checked once per pass, so the real spacing is 1500 ms plus the time the read before it
        // took.
        if (slate::elapsedMs(lastHeartbeat) > VGEM_ACTIVE_HB_MS) {
            if (VGEMCOM_SendActiveHB(&com) != 0) {
                Pub_LogMessage(LOG_COM, fn, 3, "send active heartbeat failed");
                break;
            }
            Pub_LogMessage(LOG_COM, fn, 7, "send active heartbeat success");
            lastHeartbeat = slate::nowMs();
        }
        const int len = com.ReadVGCom(report, VGEM_REPORT_LEN);
        if (len > 0) {
            Pub_LogMessage(LOG_COM, fn, 7, "[%d] Get datalen(%d)(%s)", comNo, len, COM_BytesToHex(report, len));
            lastData = slate::nowMs();
            const int code = VGEMCOM_PressXYPos(comNo, report, len, &windows);
            // After a read of fewer than six bytes the rest of the buffer still holds older data,
            // so the coordinates are logged as 0.
            Pub_LogMessage(LOG_COM, fn, 7, "[%d]VGEMCOM_PressXYPos return(%d)X[%d]Y[%d]", comNo, code,
                           len >= VGEM_REPORT_LEN ? report[2] + report[3] * 128 : 0,
                           len >= VGEM_REPORT_LEN ? report[4] + report[5] * 128 : 0);
            // Every report but the heartbeat may hold a pen; silence releases it.
            if (code != VGEM_PRESS_HEARTBEAT)
                released = false;
            Pub_LogMessage(LOG_COM, fn, 8, "[%d]end one data process circle.", comNo);
        } else {
            // The flag makes the release happen once per silence. With the last data at 0 ms, the
            // first empty read from 80 ms on releases the pen, and one from 8000 ms on ends the
            // loop.
            if (!released && slate::elapsedMs(lastData) >= kReleaseSilentMs) {
                Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, preTime:%lld", static_cast<long long>(lastData));
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                released = true;
            }
            if (slate::elapsedMs(lastData) >= kSilenceEndMs) {
                Pub_LogMessage(LOG_COM, fn, 3, "[%d] End(%04x), long time no receive!!", comNo, subType);
                break;
            }
        }
    }
    // Reached from a failed heartbeat, a long silence and a lowered status alike. The port is
    // closed through the callback, at the point the shared ending chooses.
    Board_EndReader(fn, info, comNo, subType, kEndSettleMs, "[%d] status changed, thread exit(%04x)",
                    [&] { com.CloseCom(); });
    return 0;
}

// Needed before the device scan can reach VG boards, since the scan calls this family through the
// registry entry.
void VGEM_Init()
{
    deviceScanFamilies().VGEMCOM_Scan = VGEMCOM_Scan;
}
