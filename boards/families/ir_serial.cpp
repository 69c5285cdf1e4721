/*
 * Finds an IR board on one serial port, takes it through a handshake and then reads its touches on
 * a thread. IRCOM_Scan opens the port, runs stop, version, detect and start through exchange(),
 * closes the port and passes the filled CONNECTINFO on with IRCOM_ThreadFn as its reader. The
 * reader opens the port again and relies on what the handshake left: subType picks the packet
 * size, nPara1 and nPara2 scale absolute touches. It turns packets into cursor, pen-leave and
 * pen-tray calls until nStatus drops below 2 or too many reads fail in a row. Rate changes reach
 * it through shared globals.
 */
#include "boards/families/ir_serial.h"

#include "boards/families/board_connect.h"
#include "boards/families/ir_common.h"
#include "boards/families/ir_packets.h"
#include "boards/families/reader_state.h"
#include "boards/scan/device_scan.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

VOS_ThreadId g_IRCOMThreadId[MAX_POOL_NUM];

namespace {

// Serves both as the pause between command bytes and as the wait before each read of an answer, so
// a 100 ms answer window holds at most four reads.
constexpr int kByteGapMs = 25;
constexpr int kAnswerWindowMs = 100;
constexpr int kStartWindowMs = 2000;
constexpr int kDirectBaud = 57600;
constexpr int kDongleBaud = 115200;
constexpr int kDetectAttempts = 11;
constexpr int kReadWindowMs = 100;
// Both release times must stay within kReadWindowMs: the reader shortens its wait for a held pen
// only when the release falls inside that window, and a longer one would count its timeouts as
// errors.
constexpr int kReleaseMs = 40;
constexpr int kReleaseDongleMs = 100;
// Counts errors in a row. On a silent port each miss takes about 110 ms (the 100 ms window and a
// 10 ms sleep), so the sixteenth ends the reader after roughly 1.8 s.
constexpr int kErrorLimit = 15;
constexpr int kRateAnswerLen = 8;

// Sends one handshake command and waits for an accepted answer within the window. Behind the
// dongle the answer sits in a dongle frame, 5 bytes longer, from its fifth byte on.
int exchange(const char *fn, COMDevice *dev, IRCommand command, int replyLength, int connectType, int dongleId,
             int windowMs, unsigned char *answer)
{
    // At least 8 bytes, because IR_ANSWER_LEN bytes are copied out; at most 32, which with the 5
    // dongle bytes makes 37 and fits the 64-byte buffer.
    if (!dev || replyLength < IR_ANSWER_LEN || replyLength > 32)
        return 1;
    unsigned char cmd[16];
    const int n = IRCOM_BuildCommand(command, connectType, dongleId, cmd);
    if (IRCOM_SendCmd(dev, cmd, n) != 0)
        return 1;
    const bool dongle = connectType == 3;
    // A 16-byte reply behind the dongle is read as 21 bytes, with the board's own bytes starting
    // at index 4.
    const int readLen = replyLength + (dongle ? IR_DONGLE_EXTRA : 0);
    // Taken after the send, so the slow byte-by-byte write does not use up the answer window.
    const int64_t start = slate::nowMs();
    while (slate::elapsedMs(start) < windowMs) {
        slate::sleepMs(kByteGapMs);
        // Cleared for every read: ReadCom's result is not looked at, so after a short or empty
        // read IRCOM_AnswerAccepted must see zeros and not bytes of an earlier round.
        unsigned char buf[64] = {0};
        dev->ReadCom(buf, readLen);
        Pub_LogMessage(LOG_COM, fn, 7, "get (%s)", COM_BytesToHex(buf, readLen));
        const unsigned char *a = buf + (dongle ? IR_DONGLE_OFFSET : 0);
        // Bytes that are not the expected answer are dropped and the loop reads on until the
        // window ends; answer is written only on success.
        if (IRCOM_AnswerAccepted(command, a)) {
            std::memcpy(answer, a, IR_ANSWER_LEN);
            return 0;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 3, "waiting too long, give in to it.");
    return 1;
}

// The handshake goes on only while the scan is not stopping and the pool has room.
bool mayGoOn(const char *fn)
{
    // Unlike fail(), this leaves the port open when it refuses. IRCOM_HandShake then just returns
    // 1 and its caller has to close the port, as IRCOM_Scan does.
    if (DeviceScan_Stopping() || !DeviceScan_BelowLimit()) {
        Pub_LogMessage(LOG_COM, fn, 3, "get noticed to quit.");
        return false;
    }
    return true;
}

// Returns 1 so that a handshake step can log, close and leave in one statement. IRCOM_Scan calls
// CloseCom again after it.
int fail(COMDevice *dev, const char *fn, const char *text)
{
    Pub_LogMessage(LOG_COM, fn, 3, "%s", text);
    dev->CloseCom();
    return 1;
}

} // namespace

// The time grows with the length: one pause before the first byte and one after each, so 4 bytes
// take at least 125 ms. When a write fails, the bytes before it have already gone out.
int IRCOM_SendCmd(COMDevice *dev, const unsigned char *bytes, int length)
{
    constexpr const char *fn = "IRCOM_SendCmd";
    if (!dev || !bytes || length < 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "get invalid input parameter.");
        return 1;
    }
    // The board firmware takes commands one byte at a time with a pause between the bytes.
    slate::sleepMs(kByteGapMs);
    for (int i = 0; i < length; ++i) {
        if (!dev->WriteCom(bytes + i, 1)) {
            Pub_LogMessage(LOG_COM, fn, 3, "write byte %d failed.", i);
            return 1;
        }
        slate::sleepMs(kByteGapMs);
    }
    Pub_LogMessage(LOG_COM, fn, 7, "send cmd OK.");
    return 0;
}

// info may be null, in which case the counts are only logged. A failed exchange leaves info as it
// was. The counts kept here are the divisors for absolute touches in IRCOM_ThreadFn.
int IRCOM_Detect(COMDevice *dev, int replyLength, int connectType, int dongleId, CONNECTINFO *info)
{
    unsigned char a[IR_ANSWER_LEN];
    if (exchange("IRCOM_Detect", dev, IRCMD_DETECT, replyLength, connectType, dongleId, kAnswerWindowMs, a) != 0)
        return 1;
    int x = 0, y = 0;
    IRCOM_DetectCounts(a, &x, &y);
    if (info) {
        info->nPara1 = x;
        info->nPara2 = y;
    }
    Pub_LogMessage(LOG_COM, "IRCOM_Detect", 6, "x count[%d], y count[%d]", x, y);
    return 0;
}

int IRCOM_Stop(COMDevice *dev, int replyLength, int connectType, int dongleId)
{
    unsigned char a[IR_ANSWER_LEN];
    return exchange("IRCOM_Stop", dev, IRCMD_STOP, replyLength, connectType, dongleId, kAnswerWindowMs, a);
}

// Needs info, unlike the detect step: the subType set from this answer later decides between
// 16-byte and 8-byte packets in the reader.
int IRCOM_GetVer(COMDevice *dev, CONNECTINFO *info, int replyLength, int connectType, int dongleId)
{
    unsigned char a[IR_ANSWER_LEN];
    if (!info || exchange("IRCOM_GetVer", dev, IRCMD_GETVER, replyLength, connectType, dongleId, kAnswerWindowMs, a))
        return 1;
    IRCOM_ApplyVersionAnswer(a, info);
    Pub_LogMessage(LOG_COM, "IRCOM_GetVer", 6, "firmware id[%04x]", info->subType);
    return 0;
}

// Waits up to 2 s for its answer instead of the 100 ms of the other commands; the record is not
// used.
int IRCOM_Start(COMDevice *dev, CONNECTINFO *, int replyLength, int connectType, int dongleId)
{
    unsigned char a[IR_ANSWER_LEN];
    return exchange("IRCOM_Start", dev, IRCMD_START, replyLength, connectType, dongleId, kStartWindowMs, a);
}

// Stop goes first and start last, so the version and detect answers are asked for while the board
// has been told to stop. The scan may be called off before each of the four stages, but not
// between the retries within one.
int IRCOM_HandShake(COMDevice *dev, CONNECTINFO *info, int replyLength, int connectType, int dongleId)
{
    constexpr const char *fn = "IRCOM_HandShake";
    if (!dev || !info)
        return 1;
    if (!mayGoOn(fn))
        return 1;
    slate::sleepMs(kByteGapMs);
    if (IRCOM_Stop(dev, replyLength, connectType, dongleId) != 0) {
        slate::sleepMs(kByteGapMs);
        if (IRCOM_Stop(dev, replyLength, connectType, dongleId) != 0)
            return fail(dev, fn, "stop Error!");
    }
    Pub_LogMessage(LOG_COM, fn, 6, "stop OK.");

    if (!mayGoOn(fn))
        return 1;
    slate::sleepMs(kByteGapMs);
    if (IRCOM_GetVer(dev, info, replyLength, connectType, dongleId) != 0) {
        slate::sleepMs(kByteGapMs);
        if (IRCOM_GetVer(dev, info, replyLength, connectType, dongleId) != 0)
            return fail(dev, fn, "get version Error!");
    }
    Pub_LogMessage(LOG_COM, fn, 6, "get version OK.");

    if (!mayGoOn(fn))
        return 1;
    bool detected = false;
    // Ends at the first accepted answer. Each failed try costs at least 50 ms of pause and a 100
    // ms window, so eleven take 1.65 s or more, plus the sending time.
    for (int i = 0; i < kDetectAttempts && !detected; ++i) {
        slate::sleepMs(50);
        detected = IRCOM_Detect(dev, replyLength, connectType, dongleId, info) == 0;
    }
    if (!detected)
        return fail(dev, fn, "detect Error!");
    Pub_LogMessage(LOG_COM, fn, 6, "detect OK.");

    if (!mayGoOn(fn))
        return 1;
    slate::sleepMs(kByteGapMs);
    // The second start is sent only when the first failed, and without an extra pause. With both
    // unanswered this waits about 4 s.
    if (IRCOM_Start(dev, info, replyLength, connectType, dongleId) != 0 &&
        IRCOM_Start(dev, info, replyLength, connectType, dongleId) != 0)
        return fail(dev, fn, "start Error!");
    Pub_LogMessage(LOG_COM, fn, 6, "start OK.");
    Pub_LogMessage(LOG_COM, fn, 6, "handshake OK.");
    return 0;
}

int IRCOM_SetParamRate(COMDevice *dev, int kind, unsigned value)
{
    if (!dev)
        return 1;
    // The lambdas lend this port's write and read to the sender shared with the USB boards; false
    // stands where IRUSB_SetParamRate passes true.
    return IR_SendRate(
        "IRCOM_SetParamRate", kind, value, false, [&](unsigned char *b, int n) { return dev->WriteCom(b, n); },
        [&](unsigned char *b, int n) { return dev->ReadCom(b, n); });
}

int IRCOM_Scan(int portIndex, const char *portName, int connectType, int comNoBase, int dongleId)
{
    constexpr const char *fn = "IRCOM_Scan";
    if (!portName || !portName[0]) {
        Pub_LogMessage(LOG_COM, fn, 3, "get device name null.");
        return 1;
    }
    // Checked before the port is opened, so a full pool costs no handshake.
    if (g_cPool.m_nTotalNum >= MAX_POOL_NUM) {
        Pub_LogMessage(LOG_COM, fn, 6, "reach max connect num [%d]", int(g_cPool.m_nTotalNum));
        return 1;
    }
    const int baud = connectType == 3 ? kDongleBaud : kDirectBaud;
    COMDevice com;
    if (com.OpenCom(portName, baud, 8, '1', 'N') != 1) {
        // Logged before CloseCom, which could change errno.
        Pub_LogMessage(LOG_COM, fn, 3, "Open COM (%s) failled with errno(%d), error(%s)!", portName, errno,
                       std::strerror(errno));
        com.CloseCom();
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "OpenCom(%s) OK, baud=%d", portName, baud);
    // Starts zeroed and is filled in two stages: the handshake sets the version fields and counts,
    // then IR_FillConnectInfo adds the connection's data. Clearing it in between would lose what
    // the reader needs.
    CONNECTINFO info{};
    // The baud rate stands in for the connection type here: 115200 means dongle and a 16-byte
    // reply, to which exchange() adds the frame bytes.
    if (IRCOM_HandShake(&com, &info, baud == kDongleBaud ? 16 : 8, connectType, dongleId) != 0) {
        com.CloseCom();
        Pub_LogMessage(LOG_COM, fn, 3, "IRCOM_HandShake failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "IRCOM_HandShake OK");
    com.CloseCom(); // the reader opens the port again

    // The board number is one-based above the base: portIndex 2 with a comNoBase of 100 gives 103.
    IR_FillConnectInfo(&info, connectType, portIndex + 1 + comNoBase, baud, 1200, portName);
    HOTKEYINFO hot{};
    IR_SetHotkeyInfo(&info, &hot);
    IR_SetSnInfo(&info, &hot);
    const BoardConnectTexts texts{nullptr, "connect pool return invalid number(%d)", "IRCOM_ThreadFn create failed.",
                                  nullptr};
    const BoardConnectResult r =
        Board_ConnectAndStartReader(fn, info, hot, FREQINFO{}, comNoBase, g_IRCOMThreadId, true, IRCOM_ThreadFn, texts);
    // Only these two results are failures; any other, a refusal by the pool included, answers 0.
    return (r == BOARD_CONNECT_FAILED || r == BOARD_THREAD_FAILED) ? 1 : 0;
}

namespace {

// Passes x and y on unscaled, so the caller picks the unit: hundredths of board units for type 1,
// screen positions for type 8. The pen id is fixed at 1, one contact at a time.
void sendSample(int comNo, int penType, int x, int y)
{
    PENPOINTINFO pt{};
    pt.penID = 1;
    pt.penType = penType;
    pt.Xpos = x;
    pt.Ypos = y;
    Pub_ProcessCursorData(comNo, pt);
}

} // namespace

unsigned IRCOM_ThreadFn(void *arg)
{
    constexpr const char *fn = "IRCOM_ThreadFn";
    ReaderRunning running;
    auto *info = static_cast<CONNECTINFO *>(arg);
    if (!info) {
        Pub_LogMessage(LOG_COM, fn, 0, "invalid input parameter.");
        return 1;
    }
    // Read once, before the loop; while reading, only nStatus is looked up in the record again.
    const int comNo = info->comNo;
    const int subType = info->subType;
    const int connectType = info->connectType;
    const bool dongle = connectType == 3;
    const bool big = IR_UsesPacket16(subType);
    const int packetLen = big ? IR_PACKET16_LEN : IR_PACKET8_LEN;
    // Gives 16 or 8 bytes directly and 21 or 13 behind the dongle; buf below must hold the
    // largest.
    const int readLen = packetLen + (dongle ? IR_DONGLE_EXTRA : 0);
    const int offset = dongle ? IR_DONGLE_OFFSET : 0;
    const int releaseMs = dongle ? kReleaseDongleMs : kReleaseMs;
    const int xCount = info->nPara1;
    const int yCount = info->nPara2;
    char port[sizeof info->sDeviceName];
    std::memcpy(port, info->sDeviceName, sizeof port);
    // Ends the copy even if the name fills the whole field.
    port[sizeof port - 1] = 0;

    Pub_LogMessage(LOG_COM, fn, 6, "Begin");
    slate::sleepMs(kByteGapMs);
    COMDevice com;
    bool errorEnd = false;
    if (com.OpenCom(port, info->baudrate, 8, '1', 'N') == 1) {
        Pub_LogMessage(LOG_COM, fn, 6, "m_Com_OpenCom OK( %04x )", subType);
        // Keeps the loop alive: setting nStatus below 2 from elsewhere ends it at the next turn.
        info->nStatus = 2;
        // True while no pen is down, so no pen-leave is sent before the first touch.
        bool released = true;
        bool ratesSent = false;
        int errors = 0;
        int trayPen = 0;
        int width = 0, height = 0;
        int64_t last = slate::nowMs();
        unsigned char buf[32];
        while (info->nStatus >= 2) {
            // The pen is lifted first so that no stroke stays open, and errorEnd skips the stop
            // commands after the loop.
            if (errors > kErrorLimit) {
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                Pub_LogMessage(LOG_COM, fn, 3, "[%d]have no patient on so much error data.", comNo);
                errorEnd = true;
                break;
            }
            // Lifting is judged by time alone, as no-touch packets have no branch below. A touch
            // at 1000 ms on a direct board is released from 1040 ms on unless another touch moves
            // last forward.
            if (!released && COM_ElapsedMs(last) >= releaseMs) {
                Pub_LogMessage(LOG_COM, fn, 6, "Pub_PenLeftBoard, lastpendownTime:%lld", static_cast<long long>(last));
                Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0);
                last = slate::nowMs();
                released = true;
            }
            // Stored rates go out once per reader, and only if at least one is not 0; then both
            // are sent.
            if (g_nIRShowSetMenu == 1 && (g_nIRLMD != 0 || g_nIRWDD != 0) && !ratesSent) {
                IRCOM_SetParamRate(&com, IR_RATE_RESPONSE, unsigned(g_nIRLMD));
                IRCOM_SetParamRate(&com, IR_RATE_EQUABLE, unsigned(g_nIRWDD));
                ratesSent = true;
            }
            // The exchange reads and clears the request in one step, so it is sent once and a
            // value stored meanwhile is not overwritten unseen. -1 means no request.
            if (const int v = g_nIRResponseRate.exchange(-1); v != -1)
                IRCOM_SetParamRate(&com, IR_RATE_RESPONSE, unsigned(v));
            if (const int v = g_nIREquableRate.exchange(-1); v != -1)
                IRCOM_SetParamRate(&com, IR_RATE_EQUABLE, unsigned(v));

            // While a pen is held the wait ends when its release is due, so the release follows
            // the last sample by the release time rather than by a whole read window.
            int window = kReadWindowMs;
            bool releaseDue = false;
            if (!released) {
                // A touch 15 ms ago on a direct board leaves 25 ms to wait; once the time has
                // passed the window is 0 and the next turn releases the pen.
                const int64_t due = releaseMs - COM_ElapsedMs(last);
                if (due <= kReadWindowMs) {
                    releaseDue = true;
                    window = int(due > 0 ? due : 0);
                }
            }
            // Only a complete packet counts; fewer bytes are treated as a miss.
            if (com.GetIRData(buf, readLen, window) != readLen) {
                if (releaseDue)
                    continue; // the release is due: not an error of the board
                ++errors;
                slate::sleepMs(10);
                Pub_LogMessage(LOG_COM, fn, 6, "IRCOM_Data Error (%03d)", errors);
                continue;
            }
            double x = 0, y = 0;
            int aux = 0;
            unsigned char flag = 0;
            const unsigned char *packet = buf + offset;
            const int code = big ? IRCOM_PressXYPos16(packet, packetLen, &x, &y, &aux, &flag)
                                 : IRCOM_PressXYPos8(packet, packetLen, &x, &y, &aux, &flag);
            Pub_LogMessage(LOG_COM, fn, 7, "[%d]get len[%d], penstatus[%d](%s)", comNo, readLen, code,
                           COM_BytesToHex(buf, readLen));
            if (code == IR_PRESS_BAD_CHECK) {
                // last stays unchanged, so damaged packets cannot hold the pen down.
                ++errors;
                continue;
            }
            errors = 0;
            if (code == IR_PRESS_TOUCH) {
                // Two decimals survive as an integer: 12.5 becomes 1250.
                sendSample(comNo, 1, int(x * 100), int(y * 100));
                last = slate::nowMs();
                released = false;
                Pub_LogMessage(LOG_COM, fn, 7, "[%d]IRCOM_Data PenDown (dx=%05d,dy=%05d)", comNo, int(x * 100),
                               int(y * 100));
            } else if (code == IR_PRESS_ABSOLUTE) {
                // Asked for with each absolute touch, so a changed screen size applies from the
                // next one.
                if (COM_IRGetRealScreenXY(comNo, &width, &height) != 0)
                    Pub_LogMessage(LOG_COM, fn, 3, "[%d]COM_IRGetRealScreenXY failed.", comNo);
                // The counts divide: a board that reported none gets no absolute touches.
                if (xCount <= 0 || yCount <= 0) {
                    Pub_LogMessage(LOG_COM, fn, 3, "[%d]absolute sample without X/Y counts (%d, %d) dropped", comNo,
                                   xCount, yCount);
                } else {
                    // x is a double, so nothing is cut before the final cast: width 1920, x 50 and
                    // a count of 200 give 480.
                    sendSample(comNo, 8, int(width * x / xCount), int(height * y / yCount));
                    released = false;
                    last = slate::nowMs();
                }
            } else if (code == IR_PRESS_KEYS) {
                Pub_LogMessage(LOG_COM, fn, 7, "[%d]IRCOM_Data heart-beat (%s)", comNo, COM_BytesToHex(packet, 3));
                Pub_LogMessage(LOG_COM, fn, 7, "pen[%d], flag[%d]", trayPen, flag);
                if (flag == 0)
                    continue;
                // A tray code only selects the pen, 12 giving 3, and sends nothing. The pen is
                // kept for the key codes that follow, until another tray code comes.
                if (flag >= IR_TRAY_FIRST && flag <= IR_TRAY_FIRST + 3)
                    trayPen = flag - IR_TRAY_FIRST + 1;
                else
                    Pub_ProcessPentrayData(comNo, trayPen, flag);
            }
            Pub_LogMessage(LOG_COM, fn, 8, "[%d]end one data process circle.", comNo);
            Pub_LogMessage(LOG_COM, fn, 8, "[%d] Status nStatus[%d],nErr[%04d]", comNo, int(info->nStatus), errors);
        }
    } else {
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]open (%s) failed", comNo, port);
    }
    if (!errorEnd) {
        const int reply = (subType == 0x4210 || subType == 0x4302) ? 16 : 8;
        for (int i = 0; i < 2; ++i) {
            // Sent twice whatever the first try answers; the results are ignored because the
            // reader ends anyway.
            IRCOM_Stop(&com, reply, connectType, 0xFF);
            slate::sleepMs(200);
        }
    }
    com.CloseCom();
    // The port is closed before the record shows 0 and the disconnect is announced. After that
    // only local copies are used, not info.
    info->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    return 0;
}
