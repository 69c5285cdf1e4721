/*
 * Finds EM boards on serial ports and reads them. A scan opens a port, runs the handshake, closes
 * the port again, passes the filled record to the pool and has a reader thread started, which
 * opens the same port by name for itself. The handshake chooses the old or the new exchange from
 * the firmware type, and it can also end with the port given to the NFC peripherals, which the
 * scan sees as a failure. The reader turns frames into presses, answers heartbeats, times the pen
 * release and ends when the record's status drops below 2 or the board stays silent.
 */
#include "boards/families/em_serial.h"

#include "boards/families/board_connect.h"
#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/family_hooks.h"
#include "boards/families/reader_state.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

VOS_ThreadId g_EMCOMThreadId[MAX_POOL_NUM];
VOS_ThreadId g_NFCThreadId;

namespace {

// Sends a firmware query up to two times and checks each answer.
bool firmwareQuery(COMDevice *dev, bool major, CONNECTINFO *info)
{
    unsigned char cmd[EM_FIRMWARE_QUERY_LEN];
    const int n = EMCOM_BuildFirmwareQuery(major, cmd);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared for each attempt, so that bytes of a short first answer cannot pass for part of
        // the second.
        unsigned char ans[EM_FIRMWARE_ANSWER_LEN] = {};
        dev->WriteCom(cmd, n);
        if (dev->GetData(ans, EM_FIRMWARE_ANSWER_LEN, EM_FRAME_START, 1) == EM_FIRMWARE_ANSWER_LEN &&
            EMCOM_ParseFirmwareAnswer(major, ans, EM_FIRMWARE_ANSWER_LEN, info) == 0)
            return true;
        // The pause follows the second failure too, so a query without a good answer adds 500 ms
        // to the time spent waiting for data.
        slate::sleepMs(250);
    }
    return false;
}

} // namespace

// Both queries must succeed. When the major one fails the minor one is not sent, and a failure can
// leave the record partly filled, so its firmware fields count only after a 0.
int EMCOM_GetHardwareInfo(COMDevice *dev, CONNECTINFO *info)
{
    if (!dev || !info)
        return 1;
    memset(info->firmwareVersion, 0, sizeof info->firmwareVersion);
    if (!firmwareQuery(dev, true, info) || !firmwareQuery(dev, false, info))
        return 1;
    return 0;
}

// Returns 0 when the parser accepts the answer as a board. A 1 covers a short answer, a failed
// check and a port that belongs to the peripherals. While devtype is nonzero it returns before
// anything is written, so after the peripherals are found further ports fail here at once.
int EMCOM_GetSubTypeNew(COMDevice *dev, const char *portName, CONNECTINFO *info, unsigned char key)
{
    constexpr const char *fn = "EMCOM_GetSubTypeNew";
    if (!dev || !info || devtype != 0)
        return 1;
    unsigned char cmd[EM_NEW_HANDSHAKE_LEN];
    EMCOM_BuildNewHandshake(key, cmd);
    dev->WriteCom(cmd, EM_NEW_HANDSHAKE_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "Send new handshake protocol(12 Bytes)(%s)", COM_BytesToHex(cmd, 12));
    unsigned char ans[EM_NEW_HANDSHAKE_ANSWER_LEN] = {};
    if (dev->GetData(ans, EM_NEW_HANDSHAKE_ANSWER_LEN, EM_FRAME_START, 3) != EM_NEW_HANDSHAKE_ANSWER_LEN)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "return(%s)", COM_BytesToHex(ans, EM_NEW_HANDSHAKE_ANSWER_LEN));
    const EMNewAnswer r = EMCOM_ParseNewHandshakeAnswer(ans, EM_NEW_HANDSHAKE_ANSWER_LEN, key, info);
    if (r == EM_ANSWER_BOARD)
        return 0;
    if (r == EM_ANSWER_FAILED)
        return 1;
    // An NFC module or NFC-and-projector control board: the port belongs to the peripherals.
    int expected = 0;
    // The exchange from 0 lets one caller win: if two scans get such an answer together, the
    // second finds devtype already set and leaves without starting the peripherals again. The
    // value becomes 1 for the module alone and 2 for the module with projector.
    if (!devtype.compare_exchange_strong(expected, r == EM_ANSWER_NFC ? 1 : 2))
        return 1;
    if (r == EM_ANSWER_NFC) {
        Pub_LogMessage(LOG_COM, fn, 6, "  devtype:nfc");
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "  devtype:nfc+projector");
        g_pubComClass.EmitRefreshMenu();
    }
    // The hook gets the port's name and not the open device, so the port is released here before
    // the hook runs.
    dev->CloseCom();
    // The peripherals take the port over: they start the NFC thread and their service threads.
    if (const auto &found = familyHooks().nfcModuleFound)
        found(portName ? portName : "");
    slate::sleepMs(20);
    // A failure by design although a device answered: it keeps EMCOM_Scan from entering this port
    // in the pool as an EM board.
    return 1;
}

// The key given to the builder must be the one given to the parser, which checks the answer with
// it. The name the parser writes is dropped, and its nonzero result is handed on as the failure.
int EMCOM_GetSubTypeOld(COMDevice *dev, CONNECTINFO *info, unsigned char key)
{
    constexpr const char *fn = "EMCOM_GetSubTypeOld";
    if (!dev || !info)
        return 1;
    unsigned char cmd[EM_OLD_HANDSHAKE_LEN];
    EMCOM_BuildOldHandshake(key, cmd);
    dev->WriteCom(cmd, EM_OLD_HANDSHAKE_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "Send old handshake protocol(11 Bytes)");
    unsigned char ans[EM_OLD_HANDSHAKE_ANSWER_LEN] = {};
    if (dev->GetData(ans, EM_OLD_HANDSHAKE_ANSWER_LEN, EM_FRAME_START, 3) != EM_OLD_HANDSHAKE_ANSWER_LEN)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "return(%s)", COM_BytesToHex(ans, EM_OLD_HANDSHAKE_ANSWER_LEN));
    char name[6];
    return EMCOM_ParseOldHandshakeAnswer(ans, EM_OLD_HANDSHAKE_ANSWER_LEN, key, info, name);
}

// Fills the record for one open port. The caller keeps ownership of the device and closes it after
// success and failure alike. On success the calibration defaults are set and g_nConnBoardType
// holds the type of this latest board.
int EMCOM_HandShake(COMDevice *dev, const char *portName, CONNECTINFO *info)
{
    constexpr const char *fn = "EMCOM_HandShake";
    if (!dev || !info)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "Begin.");
    slate::sleepMs(250);
    const unsigned char key = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    // All-in-one machines skip the firmware query. The fixed value 0x21 is exactly the limit
    // tested below, so they go to the new handshake, the one that can recognise the NFC
    // peripherals.
    if (g_nIntegratedMachineType) {
        info->firmwareType[1] = 0x21;
    } else if (const int r = EMCOM_GetHardwareInfo(dev, info)) {
        Pub_LogMessage(LOG_COM, fn, 3, "EMCOM_GetHardwareInfo failed, return (%u).", static_cast<unsigned>(r));
        return 1;
    }
    // Firmware type 0x20 takes the old exchange, 0x21 and above the new one. The old exchange is
    // given board type 1 here; on the new path the type is not set in this function, so it has to
    // come from the parsed answer.
    if (info->firmwareType[1] < 0x21) {
        if (EMCOM_GetSubTypeOld(dev, info, key)) {
            Pub_LogMessage(LOG_COM, fn, 3, "EMCOM_GetSubTypeOld failed.");
            return 1;
        }
        info->boardType = 1;
    } else if (EMCOM_GetSubTypeNew(dev, portName, info, key)) {
        Pub_LogMessage(LOG_COM, fn, 3, "[EMCOM_HandShake]EMCOM_GetSubTypeNew failed.");
        Pub_LogMessage(LOG_COM, fn, 3, "   nIntegratedMachineType:%d, devtype:%d", g_nIntegratedMachineType,
                       devtype.load());
        // The warning goes through the signal hub: the main window shows it on the GUI thread.
        if (g_nIntegratedMachineType && devtype == 0 && g_cPool.m_nTotalNum >= 1) {
            Pub_LogMessage(LOG_COM, fn, 3, "NFC is not working, will post message widget");
            g_pubComClass.EmitSignalMessageWidget(QStringLiteral("Warning"), QStringLiteral("NFC Is Not Working!"));
        }
        return 1;
    }
    info->connectType = 0;
    info->calibrateFlag = 1;
    if (info->boardType == 2) {
        info->nHwParam = 0;
        info->CalibratePoints = 60;
        info->CalibrateOffset = 10;
        info->CalibrateJump = 100;
        // The threshold is sent while the handshake still has the port open. A failed write is
        // logged inside and does not fail the handshake.
        PS_SetThreshold(dev, g_nPSParamThreshold);
    } else {
        info->nHwParam = 1024;
        info->CalibratePoints = 50;
        info->CalibrateOffset = 50;
        info->CalibrateJump = 500;
    }
    g_nConnBoardType = info->boardType;
    Pub_LogMessage(LOG_COM, fn, 6, "EMCOM_HandShake OK!!(firmver:%d, boardType:%d, subType:%d, sn[%s])",
                   info->firmwareType[1], info->boardType, info->subType, info->SN);
    return 0;
}

// The id is the one the board sent in its heartbeat frame (byte 2 in the reader), so the reply
// matches that heartbeat. A failed write is only logged, and the reader goes on.
void EMCOM_SendReplyHB(COMDevice *dev, int comNo, int id)
{
    if (!dev || comNo < 0 || id < 0)
        return;
    unsigned char cmd[EM_REPLY_HB_LEN];
    EMCOM_BuildReplyHB(id, cmd);
    if (dev->WriteCom(cmd, EM_REPLY_HB_LEN))
        Pub_LogMessage(LOG_COM, "EMCOM_SendReplyHB", 7, "[%d]SendBackIdle (%s)", comNo,
                       COM_BytesToHex(cmd, EM_REPLY_HB_LEN));
    else
        Pub_LogMessage(LOG_COM, "EMCOM_SendReplyHB", 3, "wirte (%s) failed", COM_BytesToHex(cmd, EM_REPLY_HB_LEN));
}

// The builder decides whether the threshold is in range; when it refuses, nothing is written to
// the board. Callers get no result, so a failure shows in the log alone.
void PS_SetThreshold(COMDevice *dev, int threshold)
{
    unsigned char cmd[EM_PS_THRESHOLD_LEN];
    if (!dev || !EMCOM_BuildPSThreshold(threshold, cmd)) {
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 3, "invalid parameter (%d)", threshold);
        return;
    }
    if (dev->WriteCom(cmd, EM_PS_THRESHOLD_LEN))
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 6, "Set ps threshold[%d](%x %x) OK.", threshold, cmd[5], cmd[6]);
    else
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 3, "set ps threshold failed!");
}

// ---- Discovery and reader thread ----------------------------------------------------------------

namespace {

constexpr int kEmBaud = 115200;
constexpr int kReleaseMs = 75;
constexpr int kReleaseDongleMs = 100;
constexpr int kSilenceEndMs = 8000;
constexpr int kSettleMs = 250;
constexpr int kReadWaitMs = 50; // the serial read interval

// Replaces the running program with a fresh start of itself, by its absolute path. Only returns
// when the exec failed.
int restartProgram()
{
    const char *fn = "EMCOM_Scan";
    Pub_LogMessage(LOG_COM, fn, 3, "  will restart slate_daemon");
    // applicationDirPath needs a live application object. Without one the directory saved in
    // g_szAppDir is used.
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(g_szAppDir);
    QDir::setCurrent(dir);
    Pub_LogMessage(LOG_COM, fn, 3, "current applicationDirPath:%s", dir.toLocal8Bit().constData());
    const QByteArray exe = (dir + QLatin1Char('/') + QLatin1String(kProgramName)).toLocal8Bit();
    char arg0[] = "_execl";
    char arg1[] = "two";
    // execv needs a null-terminated list of writable strings, hence the local arrays. The new
    // process image sees these two arguments and not its own path as argv[0].
    char *argv[] = {arg0, arg1, nullptr};
    const int r = ::execv(exe.constData(), argv);
    // errno is read here first, before another call can overwrite it.
    Pub_LogMessage(LOG_COM, fn, 3, "_execl function with parms errno:%d", errno);
    Pub_LogMessage(LOG_COM, fn, 3, "after execl: nRet == %d", r);
    return 1;
}

} // namespace

int EMCOM_Scan(int portIndex, const char *portName, int connectType, int comNoBase)
{
    constexpr const char *fn = "EMCOM_Scan";
    if (!portName || !portName[0]) {
        Pub_LogMessage(LOG_COM, fn, 3, "get device name null.");
        return 1;
    }
    // On all-in-one installations the scan goes on so that the NFC module is found.
    if (g_cPool.m_nTotalNum >= MAX_POOL_NUM && !g_nIntegratedMachineType) {
        Pub_LogMessage(LOG_COM, fn, 6, "reach max connect num [%d]", int(g_cPool.m_nTotalNum));
        return 1;
    }
    COMDevice com;
    if (com.OpenCom(portName, kEmBaud, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "Open COM (%s) failled (%d)(%s)!", portName, errno, std::strerror(errno));
        com.CloseCom();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "Open COM OK %s, baud=115200", portName);
    CONNECTINFO info{};
    if (EMCOM_HandShake(&com, portName, &info) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "EMCOM_HandShake failed.");
        com.CloseCom();
        return 1;
    }
    // The port must be free before the reader starts, since the reader opens it again by name.
    com.CloseCom();
    Pub_LogMessage(LOG_COM, fn, 6, "EMCOM_HandShake OK");

    // Port indexes count from 0 and board numbers from 1: index 2 with a base of 10 gives 13.
    info.comNo = portIndex + 1 + comNoBase;
    info.baudrate = kEmBaud;
    std::snprintf(info.sDeviceName, sizeof info.sDeviceName, "%s", portName);
    // Replaces the 0 that the handshake wrote, so this line has to stay after it. The reader picks
    // its release time from this value.
    info.connectType = connectType;
    info.hDevice = 1;
    info.nStatus = 0;
    info.FlashUsedTimes = -1;
    HOTKEYINFO hot{};
    FREQINFO freq{};
    EMCOM_SetFREQInfo(&info, &freq);
    EMCOM_SetHotkeyInfo(&info, &hot);
    EMCOM_SetSnInfo(&info);
    const BoardConnectTexts texts{nullptr, "connect pool return invalid number(%d)", "EMCOM_ThreadFn create failed.",
                                  nullptr};
    const BoardConnectResult r =
        Board_ConnectAndStartReader(fn, info, hot, freq, comNoBase, g_EMCOMThreadId, true, EMCOM_ThreadFn, texts);
    // When the reader thread cannot be created the whole program is restarted. The 1 from
    // restartProgram reaches the caller only if that restart failed as well.
    if (r == BOARD_THREAD_FAILED)
        return restartProgram();
    return r == BOARD_CONNECT_FAILED ? 1 : 0;
}

// The record belongs to the pool and is not freed here. Its nStatus is the stop switch: the reader
// raises it to 2 once the port is open, and lowering it from outside ends the loop at the next
// pass.
unsigned EMCOM_ThreadFn(void *arg)
{
    constexpr const char *fn = "EMCOM_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, fn, 0, "invalid input parameter.");
        return 1;
    }
    const int comNo = info->comNo;
    const int subType = info->subType;
    const int boardType = info->boardType;
    const int releaseMs = info->connectType == 3 ? kReleaseDongleMs : kReleaseMs;
    const int seq = g_cPool.GetSeq(comNo);
    FREQINFO windows{};
    // A private copy of the windows, so later changes in the pool do not reach this reader.
    // Without a valid slot they stay zeroed.
    if (seq >= 0 && seq < MAX_POOL_NUM)
        windows = g_cPool.FreqInfo[seq];
    char port[sizeof info->sDeviceName];
    std::memcpy(port, info->sDeviceName, sizeof port);
    port[sizeof port - 1] = 0;

    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    slate::sleepMs(kSettleMs);
    COMDevice com;
    if (com.OpenCom(port, kEmBaud, 8, '1', 'N') != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]open (%s) failed", comNo, port);
        com.CloseCom();
        info->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]OpenCom(%s) OK, subType(%04x).", comNo, port, subType);
    info->nStatus = 2;
    int64_t lastFrame = slate::nowMs();
    // Starts as released, so that no pen-left is sent before a first frame has arrived.
    bool released = true;
    unsigned char frame[256];
    LogRun badFrames(LOG_COM, fn, 3, "Data type error");
    while (info->nStatus >= 2) {
        if (g_nPSThresholdRequest.load() == 1) {
            PS_SetThreshold(&com, g_nPSParamThreshold);
            g_nPSThresholdRequest = 0;
        }
        const int len = com.GetOnePack(frame, nullptr);
        if (len <= 0) {
            // Sends one pen-left per contact. It also restarts lastFrame, so the silence limit
            // counts from the release: with a last frame at 0 ms and a 75 ms release time, the
            // reader ends at about 8075 ms.
            if (!released && slate::elapsedMs(lastFrame) >= releaseMs) {
                Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, preTime:%lld", static_cast<long long>(lastFrame));
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                lastFrame = slate::nowMs();
                released = true;
            }
            const int64_t silent = slate::elapsedMs(lastFrame);
            if (silent >= kSilenceEndMs) {
                Pub_LogMessage(LOG_COM, fn, 3, "[%d] End(%04x), long time no receive!!", comNo, subType);
                break;
            }
            // Blocks on the port until the next bytes come: a frame is handled as soon as it
            // arrives. The wait ends in time for the pen release and at least once per read
            // interval, where the stop request and the threshold request are looked at.
            int64_t waitMs = kReadWaitMs;
            // With a 75 ms release time and 40 ms of silence the wait is 35 ms; with 10 ms of
            // silence 65 would remain, so the 50 ms interval stands. Time can pass between the two
            // clock readings, so the remainder may be 0 or less, and the call below raises it to
            // 1.
            if (!released && releaseMs - silent < waitMs)
                waitMs = releaseMs - silent;
            if (com.WaitForData(int(waitMs > 1 ? waitMs : 1)) < 0)
                slate::sleepMs(1); // a hung-up or failing port must not spin
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 7, "[%d] Get data(%d):%02X %02X", comNo, len, frame[3], frame[4]);
        // Dropped frames leave lastFrame alone, so they put off neither the pen release nor the
        // silence limit, both of which are looked at when no frame is ready.
        if (len < 5 || frame[3] != EM_DIR_FROM_BOARD) {
            badFrames.hit("[%d]Data type error(%02X:%02X)", comNo, len > 3 ? frame[3] : 0, len > 4 ? frame[4] : 0);
            continue;
        }
        badFrames.end();
        const int code = EMCOM_PressXYPos(comNo, frame, len, &windows, boardType);
        Pub_LogMessage(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, code);
        // A guarded press does not restart the times but still clears released below, so a
        // pen-left can follow it. A heartbeat restarts the time and leaves released as it was.
        if (code != EM_PRESS_GUARDED)
            lastFrame = slate::nowMs();
        if (code == EM_PRESS_HEARTBEAT)
            EMCOM_SendReplyHB(&com, comNo, frame[2]);
        else
            released = false;
        Pub_LogMessage(LOG_COM, fn, 8, "[%d]end one data process circle.", comNo);
    }
    // After the silence limit the status is still 2, so this message marks a stop from outside.
    if (info->nStatus < 2)
        Pub_LogMessage(LOG_COM, fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, subType);
    slate::sleepMs(kSettleMs);
    // The port is closed and the status is 0 before the disconnect is announced, so whoever reacts
    // to it finds the port free.
    com.CloseCom();
    info->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]End(%04x)", comNo, subType);
    return 0;
}

// The scan reaches serial EM boards through this entry, so it has to be set before scanning
// begins.
void EMCOM_Init()
{
    deviceScanFamilies().EMCOM_Scan = EMCOM_Scan;
}
