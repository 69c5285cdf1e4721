/*
 * Speaks the area-based HID flash protocol: it builds fixed-length request reports, sends each one
 * and waits for the report that echoes it. Every request goes through exchange(), which uses
 * FU_CheckReply to pick the answer out of other reports; its result says whether an answer came,
 * and the board's own return code comes back separately. FU_BurnData strings the requests into one
 * transfer of start, 32-byte packages and end, and the write functions prepare the bytes and area
 * identifier for it. Those identifiers come from the handshake, so a device has to be connected
 * before it is written or read by area. Progress and results are shared through globals such as
 * g_nBurnResult, g_nConnectResult and g_nSentPkgNum, with -1 standing for a job still running.
 */
#include "burning/fu_protocol.h"

#include "burning/burn_flash.h"
#include "burning/burn_links.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bounds the whole wait for one answer, not a single read: reports that answer something else do
// not extend it.
constexpr int kReplyWindowMs = 10000;

// Stores v lowest byte first whatever the host's byte order: 7808 (0x1E80) becomes 80 1E 00 00.
void put32(unsigned char *b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

// Writes the request and waits up to 10 s for the reply that answers it.
int exchange(HIDDevice *dev, const char *fn, const unsigned char *req, bool quick, int *retCode, unsigned char *dest,
             int offset, int dataLen)
{
    // The write has to succeed before the window opens. From here on, a result of 1 means that no
    // matching answer was seen, and *retCode is left as the caller set it.
    if (BurnDev_Write(dev, req, BURN_REPORT_LEN) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "write[%d](%s)", BURN_REPORT_LEN, COM_BytesToHex(req, BURN_REPORT_LEN));
    const int64_t start = slate::nowMs();
    unsigned char reply[BURN_REPORT_LEN];
    while (slate::elapsedMs(start) <= kReplyWindowMs) {
        // The log below prints the full report length even when fewer bytes arrived, so leftovers
        // of the previous report must not show up in it.
        std::memset(reply, 0, sizeof reply);
        const int got = quick ? BurnDev_QuickRead(dev, reply, BURN_REPORT_LEN) : BurnDev_Read(dev, reply, BURN_REPORT_LEN);
        // Nothing yet (a ring read answers -1 for that too): wait on within the window.
        if (got <= 0) {
            // A closed device cannot answer any more, so the rest of the ten seconds is not waited
            // out.
            if (!BurnDev_IsOpen(dev))
                return 1;
            slate::sleepMs(1);
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return [%d](%s)", got, COM_BytesToHex(reply, BURN_REPORT_LEN));
        int rc = 0;
        // A report that does not echo this request is dropped and the next one is read at once;
        // the start time stays, so a stream of foreign reports still ends with the window.
        if (FU_CheckReply(req, reply, got, &rc) != 0)
            continue;
        if (retCode)
            *retCode = rc;
        // Data is copied only with return code 0, so a refused read leaves dest untouched. For a
        // read, FU_CheckReply has already made sure that the reply reaches offset + dataLen.
        if (dest && rc == 0)
            std::memcpy(dest, reply + offset, size_t(dataLen));
        // 0 means answered, not accepted: callers have to look at the return code as well.
        return 0;
    }
    return 1;
}

// Start and end share one layout: command in byte 2, type in 3, package size in 4, area in 5-8 and
// total in 9-12. These are exactly the 13 bytes FU_CheckReply compares, so a reply for another
// area or size is not taken. A total of 0 is refused here, before anything is sent.
int startOrEnd(HIDDevice *dev, const char *fn, unsigned char cmd, int type, int pkgSize, unsigned areaId, int total,
               int *retCode)
{
    if (!dev || !retCode || pkgSize <= 0 || total <= 0)
        return 1;
    unsigned char req[BURN_REPORT_LEN] = {0x80, 0xFF, cmd, uint8_t(type), uint8_t(pkgSize)};
    put32(req + 5, areaId);
    put32(req + 9, uint32_t(total));
    return exchange(dev, fn, req, false, retCode, nullptr, 0, 0);
}

// What an area is for, kept apart from its identifier, so that FU_BurnData can find the same area
// again after a restart has brought a new set of identifiers.
enum class Area { App, General, Private, Other };

// The first match wins, in the order application, general, private; an identifier that matches
// none of the three becomes Other.
Area roleOf(const BurnBoardIds &ids, unsigned areaId)
{
    if (areaId == ids.appArea)
        return Area::App;
    if (areaId == ids.genArea)
        return Area::General;
    if (areaId == ids.specArea)
        return Area::Private;
    return Area::Other;
}

// The way back from roleOf, usually with the identifiers of a later handshake. Other has no entry
// to look up, so the identifier the caller already had is kept.
unsigned areaOf(const BurnBoardIds &ids, Area role, unsigned fallback)
{
    switch (role) {
    case Area::App:
        return ids.appArea;
    case Area::General:
        return ids.genArea;
    case Area::Private:
        return ids.specArea;
    default:
        return fallback;
    }
}

// The check is an optional hook: without one no device is refused, and with one only the answer -1
// refuses. The signal is sent from here, so callers merely have to stop.
int driverVersionRefused(HIDDevice *dev)
{
    if (burnLinks().driverVersion && burnLinks().driverVersion(dev) == -1) {
        g_pubComClass.EmitSignalDriverVersionIncorrect();
        return 1;
    }
    return 0;
}

// The board restarts into its bootloader: find it again and repeat the handshakes.
int reconnectAfterRestart(HIDDevice *dev, const char *fn)
{
    // The old handle is closed and the connected flag dropped before the search, so a failure
    // further down leaves the state at not connected.
    BurnDev_Close(dev);
    g_nFwConnected = 0;
    if (const int r = Burn_RedetectAfterRestart(dev, fn))
        return r;
    unsigned char mode = 0;
    char version[32] = {0};
    // The search only reopens a device. The handshake has to follow before the caller asks for
    // area identifiers again.
    if (FW_WB_HandShake(dev, &mode, version, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, " FW_WB_HandShake failed");
        g_nConnectResult = BURN_WB_HANDSHAKE_FAILED;
        return BURN_WB_HANDSHAKE_FAILED;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  FW_WB_HandShake OK");
    g_nFwConnected = 1;
    return 0;
}

} // namespace

// Tells the answer to a request from other reports by its echoed leading bytes. A non-zero return
// code still gives 0 here, because the board did answer; judging that code is left to the caller.
int FU_CheckReply(const unsigned char *req, const unsigned char *reply, int replyLen, int *retCode)
{
    if (!req || !reply)
        return 1;
    // The return code sits directly behind the echo. A data reply repeats bytes 0-8 and has its
    // code in byte 9, so it needs 10 bytes; the others repeat 0-12 and need 14.
    const int echo = req[2] == FU_CMD_DATA ? 9 : 13;
    if (replyLen < echo + 1 || std::memcmp(req, reply, size_t(echo)) != 0)
        return 1;
    // A read reply must reach past the data it was asked for: a short one is not read as zeros.
    if (req[2] == FU_CMD_READ && replyLen < int(req[11]) + int(req[12]))
        return 1;
    if (retCode)
        *retCode = reply[echo];
    return 0;
}

// The package index selects the place in flash, while offset is where the data lies inside the
// reply report: offset 32 with length 32 takes reply bytes 32 to 63. Both are also sent, in bytes
// 11 and 12, and their sum may not pass the end of a report.
int FU_ReadFlash_Std(HIDDevice *device, unsigned areaId, int pkgIndex, int offset, int dataLen, unsigned char *dest,
                     int *retCode)
{
    if (!device || !dest || !retCode || offset < 0 || dataLen <= 0 || offset + dataLen > BURN_REPORT_LEN)
        return 1;
    unsigned char req[BURN_REPORT_LEN] = {0x80, 0xFF, FU_CMD_READ};
    put32(req + 3, areaId);
    put32(req + 7, uint32_t(pkgIndex));
    req[11] = uint8_t(offset);
    req[12] = uint8_t(dataLen);
    return exchange(device, "FU_ReadFlash_Std", req, false, retCode, dest, offset, dataLen);
}

int FU_BurnStart(HIDDevice *device, int type, int pkgSize, unsigned areaId, int total, int *retCode)
{
    return startOrEnd(device, "FU_BurnStart", FU_CMD_START, type, pkgSize, areaId, total, retCode);
}

int FU_BurnEnd(HIDDevice *device, int type, int pkgSize, unsigned areaId, int total, int *retCode)
{
    return startOrEnd(device, "FU_BurnEnd", FU_CMD_END, type, pkgSize, areaId, total, retCode);
}

// Sends one package of the transfer that FU_BurnStart opened; the request names no area, only the
// package index. Offset and length are parameters because they travel in the request, but the copy
// below is fixed at byte 32 and 32 bytes, so other values are refused.
int FU_Burn(HIDDevice *device, int pkgIndex, int offset, int dataLen, const unsigned char *data, int *retCode)
{
    if (!device || !data || !retCode || dataLen != FU_PKG_LEN || offset != 32)
        return 1;
    unsigned char req[BURN_REPORT_LEN] = {0x80, 0xFF, FU_CMD_DATA};
    put32(req + 3, uint32_t(pkgIndex));
    req[7] = uint8_t(offset);
    req[8] = uint8_t(dataLen);
    std::memcpy(req + 32, data, FU_PKG_LEN);
    // Data packages use the quick read, unlike the start, end and read requests.
    return exchange(device, "FU_Burn", req, true, retCode, nullptr, 0, 0);
}

// data must hold pkgCount whole packages, while total is the byte size announced to the board and
// may be smaller: 100 bytes travel as 4 packages (128 bytes) with total 100. Failures are also
// stored in g_nBurnResult.
int FU_BurnData(HIDDevice *device, const unsigned char *data, unsigned areaId, int total, int pkgCount)
{
    static const char *fn = "FU_BurnData";
    if (!device || !data)
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    if (driverVersionRefused(device))
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    int rc = 0;
    if (FU_BurnStart(device, 1, FU_PKG_LEN, areaId, total, &rc) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnStart failed");
        return Burn_Fail(g_nBurnResult, BURN_START_FAILED);
    }
    if (rc == 1 && device != BurnDev_Tool()) {
        // A board in use is not restarted from under its reader: only the burn tool finds a
        // board again after its bootloader restart.
        Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnStart asks for the bootloader, not restarted while the board is in use");
        return Burn_Fail(g_nBurnResult, BURN_START_RETCODE_ERR);
    }
    if (rc == 1) {
        // The role has to be taken before the reconnect, because the handshake there renews the
        // identifiers it is looked up in.
        const Area role = roleOf(Burn_IdsOf(device), areaId);
        if (const int r = reconnectAfterRestart(device, fn))
            return Burn_Fail(g_nBurnResult, r);
        // From here on the identifier belongs to the restarted board; the second start and the end
        // command both use it.
        areaId = areaOf(Burn_IdsOf(device), role, areaId);
        if (driverVersionRefused(device))
            return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
        if (FU_BurnStart(device, 1, FU_PKG_LEN, areaId, total, &rc) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnStart failed");
            return Burn_Fail(g_nBurnResult, BURN_START_FAILED);
        }
        // One restart is the limit: a board that asks again from its bootloader fails the burn
        // instead of being restarted in a loop.
        if (rc == 1)
            return Burn_Fail(g_nBurnResult, BURN_START_RETCODE_ERR);
    }
    if (rc != 0) {
        // A start the board refused: sending data after it would only be ignored or misread.
        Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnStart OK but retuncode error, nRetCode:%d", rc);
        return Burn_Fail(g_nBurnResult, BURN_START_RETCODE_ERR);
    }
    for (int i = 0; i < pkgCount; ++i) {
        int nRet = 1;
        // A missing answer and a non-zero return code are both retried with the same package, up
        // to five times. Since one unanswered try can last ten seconds, a silent but open board
        // can hold a package for about fifty.
        for (int attempt = 1; attempt <= FU_TRIES_PER_PKG; ++attempt) {
            rc = 0;
            nRet = FU_Burn(device, i, 32, FU_PKG_LEN, data + size_t(i) * FU_PKG_LEN, &rc);
            if (nRet != 0)
                Pub_LogMessage(LOG_COM, fn, 3, "   FU_Burn error, PkgIndex:%d error, nRet:%d", i, nRet);
            else if (rc != 0)
                Pub_LogMessage(LOG_COM, fn, 3, "   FU_Burn OK but retuncode error, PkgIndex:%d error, nRetCode:%d", i,
                               rc);
            else
                break;
            if (!BurnDev_IsOpen(device))
                break;
        }
        // The last try decides the code: no answer gives BURN_FAILED, an answer with a non-zero
        // return code gives BURN_RETCODE_ERR.
        if (nRet != 0)
            return Burn_Fail(g_nBurnResult, BURN_FAILED);
        if (rc != 0)
            return Burn_Fail(g_nBurnResult, BURN_RETCODE_ERR);
        // Counted once per package, not per try, and added to the running value so that progress
        // continues from one area to the next.
        g_nSentPkgNum.fetch_add(1);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "   will send burn end command");
    int nRet = FU_BurnEnd(device, 1, FU_PKG_LEN, areaId, total, &rc);
    if (nRet != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnEnd error, nRet:%d", nRet);
        return Burn_Fail(g_nBurnResult, BURN_END_FAILED);
    }
    if (rc != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FU_BurnEnd OK but retuncode error, nRetCode:%d", rc);
        return Burn_Fail(g_nBurnResult, BURN_END_RETCODE_ERR);
    }
    return 0;
}

// ---- Connect ------------------------------------------------------------------------------------

int FU_ConnectDev(char *version)
{
    static const char *fn = "FU_ConnectDev";
    if (!version) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid params");
        return Burn_Fail(g_nConnectResult, BURN_INVALID_PARAMS);
    }
    // Marks the connect as running; a failure below replaces it with a code, and 0 is stored last.
    g_nConnectResult = -1;
    unsigned char mode = 0;
    if (const int r = Burn_ConnectApp(fn, version, &mode))
        return r;
    if (driverVersionRefused(BurnDev_Tool()))
        return Burn_Fail(g_nConnectResult, BURN_INVALID_PARAMS);
    g_nFwConnected = 1;
    g_nConnectResult = 0;
    return 0;
}

int FU_ConnectDevice(char *version, BOARDINFO *info)
{
    static const char *fn = "FU_ConnectDevice";
    if (!version || !info) {
        Pub_LogMessage(LOG_COM, fn, 3, "   invalid params");
        return Burn_Fail(g_nConnectResult, BURN_INVALID_PARAMS);
    }
    // The version is logged even after a failed connect, so it has to be a valid string by then.
    version[0] = '\0';
    const int r = FU_ConnectDev(version);
    Pub_LogMessage(LOG_COM, fn, 6, "Firmwareversion:%s", version);
    if (r != 0)
        return r;
    g_nFwConnected = 1;
    g_nConnectResult = 0;
    return 0;
}

// ---- Burns --------------------------------------------------------------------------------------

void FU_GetTotalPkgNum(int burnType, const QByteArray &app, const BOARDINFO &privateRows)
{
    Burn_CountPackages("FU_GetTotalPkgNum", burnType, app.size(), FU_PKG_LEN, FU_GENERAL_PKG_NUM, privateRows.nPrivateRowNum);
}

int FU_WriteAppToDevice(const QByteArray &app)
{
    static const char *fn = "FU_WriteAppToDevice";
    // Rounds up: 100 bytes give (100 + 31) / 32 = 4 packages, and the 28 bytes behind the image
    // stay zero. The size passed on below is the unpadded 100.
    const int total = int((app.size() + FU_PKG_LEN - 1) / FU_PKG_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "AppData size:%d, totalPkgNum:%d", int(app.size()), total);
    std::vector<unsigned char> buf(size_t(total) * FU_PKG_LEN, 0);
    if (!app.isEmpty())
        std::memcpy(buf.data(), app.constData(), size_t(app.size()));
    BurnBoardIds ids;
    if (!FU_BoardIds(BurnDev_Tool(), fn, &ids))
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    return FU_BurnData(BurnDev_Tool(), buf.data(), ids.appArea, int(app.size()), total);
}

// *ids is overwritten in both cases; it may be used only after a true result.
bool FU_BoardIds(HIDDevice *device, const char *fn, BurnBoardIds *ids)
{
    *ids = Burn_IdsOf(device);
    if (ids->known)
        return true;
    Pub_LogMessage(LOG_COM, fn, 3, "   flash areas of the board unknown (no whiteboard handshake)");
    return false;
}

bool FU_CommBoardInfoChecksumOK(const COMMBOARDINFO &info)
{
    return info.CheckSum == Pub_CheckSumOfCommBoardInfo(info);
}

bool FU_CommBoardInfoChecksumAccepted(const COMMBOARDINFO &info, uint32_t firmwareWord)
{
    // The length word is tested first, so a record read back as all zeros is refused even for the
    // firmware that stores no checksum.
    return info.SumLen != 0 && (FU_CommBoardInfoChecksumOK(info) || firmwareWord == FU_NO_CHECKSUM_FIRMWARE);
}

int FU_WriteGeneralConfigToDevice(HIDDevice *device, COMMBOARDINFO info)
{
    static const char *fn = "FU_WriteGeneralConfigToDevice";
    if (!device)
        return BURN_INVALID_PARAMS;
    Pub_LogMessage(LOG_KEY, fn, 6, "  Write General Config to Device");
    Pub_LogMessage(LOG_COM, fn, 6, "  COMMBOARDINFO to Burn");
    FU_PutCommboardInfoToLog(info);
    // Length and checksum are always set anew, so a caller may change fields and pass the record
    // on without updating them. info is a copy; the caller's record keeps its old values.
    info.SumLen = COMMBOARDINFO_SUMLEN;
    info.CheckSum = Pub_CheckSumOfCommBoardInfo(info);
    Pub_LogMessage(LOG_COM, fn, 6, "      sumLen:%d, checkSum:%d", info.SumLen, int(info.CheckSum));
    Pub_LogMessage(LOG_COM, fn, 6, "  GeneralConfig TotalPkgNum:%d", FU_GENERAL_PKG_NUM);
    BurnBoardIds ids;
    if (!FU_BoardIds(device, fn, &ids))
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    // The whole area is rewritten, so the bytes behind the record go to the board as zeros.
    unsigned char area[COMMBOARDINFO_AREA_SIZE] = {0};
    std::memcpy(area, &info, sizeof info);
    const int r = FU_BurnData(device, area, ids.genArea, COMMBOARDINFO_AREA_SIZE, FU_GENERAL_PKG_NUM);
    if (r != 0)
        g_nBurnResult = r;
    return r;
}

int FU_WritePrivateConfigToDevice(BOARDINFO privateRows)
{
    static const char *fn = "FU_WritePrivateConfigToDevice";
    int rows = privateRows.nPrivateRowNum;
    // Too many rows are cut with a log line rather than refused; a negative count becomes 0 below.
    if (rows > BOARDINFO_MAX_PRIVATE_ROWS) {
        Pub_LogMessage(LOG_COM, fn, 3, "  %d private rows, only %d fit", rows, BOARDINFO_MAX_PRIVATE_ROWS);
        rows = BOARDINFO_MAX_PRIVATE_ROWS;
    }
    rows = std::max(rows, 0);
    BurnBoardIds ids;
    if (!FU_BoardIds(BurnDev_Tool(), fn, &ids))
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    // A transfer of no rows is refused by FU_BurnStart (total size 0) and ends as a failed start.
    const int r = FU_BurnData(BurnDev_Tool(), privateRows.acPrivateRows, ids.specArea,
                              rows * BOARDINFO_PRIVATE_ROW_LEN, rows);
    if (r != 0)
        g_nBurnResult = r;
    return r;
}

// burnType is a bit set: 1 application, 2 general, 4 private configuration. A value of 5 therefore
// burns the application and the private rows, and skips the board checks that belong to the
// general record.
int FU_BurnToDevice(int burnType, const QByteArray &app, COMMBOARDINFO general, BOARDINFO privateRows)
{
    static const char *fn = "FU_BurnToDevice";
    g_nBurnResult = -1;
    g_nSentPkgNum = 0;
    if (!g_nFwConnected) {
        Pub_LogMessage(LOG_COM, fn, 6, "  Click Burn but not connect, will connect first");
        char version[32] = {0};
        const int r = FU_ConnectDev(version);
        if (r != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "FU_ConnectDev failed");
            return Burn_Fail(g_nBurnResult, r);
        }
    }
    // Every exit after this point, success included, clears the connected flag, so the next burn
    // connects again.
    auto stop = [](int code) {
        g_nFwConnected = 0;
        g_nBurnResult = code;
        return code;
    };
    if (burnType & 2) {
        if (const int refused = Burn_CheckTargetType(fn, general.BoardType))
            return stop(refused);
        // The sub type of the record in the board's flash against the model's; a record that
        // cannot be read counts as no sub type.
        COMMBOARDINFO onBoard{};
        // The lenient read is enough because this record is only compared, not written back. If
        // the read fails, the comparison is skipped and the burn goes on.
        if (FU_GetCommCfgInfoFromFlash(BurnDev_Tool(), &onBoard) == 0 &&
            Burn_SubTypeMismatch(fn, onBoard.SubType, sizeof onBoard.SubType, general.SubType, sizeof general.SubType))
            return stop(BURN_SUBTYPE_MISMATCH);
    }
    // The count has to be made before the signal below, which passes the total on.
    FU_GetTotalPkgNum(burnType, app, privateRows);
    g_pubComClass.EmitSignalFwStartWritePkg(g_nTotalPkgNum);
    struct Step
    {
        int bit;
        const char *ok;
        const char *bad;
    };
    const Step steps[3] = {{1, "   Burn AppData to Device success", "   Burn AppData to Device failure"},
                           {2, "   Burn GeneralConfigData to Device success", "   Burn GeneralConfigData to Device failure"},
                           {4, "   Burn SpecialConfigData to Device success", "   Burn SpecialConfigData to Device failure"}};
    // Areas are written in table order and the first failure ends the burn: later areas are not
    // touched, while those already written stay written.
    for (const Step &s : steps) {
        if (!(burnType & s.bit))
            continue;
        const int r = s.bit == 1   ? FU_WriteAppToDevice(app)
                      : s.bit == 2 ? FU_WriteGeneralConfigToDevice(BurnDev_Tool(), general)
                                   : FU_WritePrivateConfigToDevice(privateRows);
        Pub_LogMessage(LOG_COM, fn, 3, "%s", r == 0 ? s.ok : s.bad);
        if (r != 0)
            return stop(r);
    }
    // The board is restarted once, after the last area; a failed step returns before this.
    BurnDev_ResetFirmware(BurnDev_Tool());
    return stop(0);
}

namespace {

// Reads the general area package by package. With strict, a non-zero return code ends the read;
// without it, the 32 bytes of that package become zeros and the read goes on. A request without an
// answer fails in both modes.
int readGeneral(HIDDevice *device, COMMBOARDINFO *info, bool strict)
{
    static const char *fn = "FU_GetCommCfgInfoFromFlash";
    BurnBoardIds ids;
    if (!device || !info || !FU_BoardIds(device, fn, &ids))
        return 1;
    unsigned char area[COMMBOARDINFO_AREA_SIZE] = {0};
    for (int i = 0; i < FU_GENERAL_PKG_NUM; ++i) {
        int rc = 0;
        unsigned char *dest = area + i * FU_PKG_LEN;
        const int r = FU_ReadFlash_Std(device, ids.genArea, i, 32, FU_PKG_LEN, dest, &rc);
        if (r != 0)
            return r;
        if (rc != 0) {
            std::memset(dest, 0, FU_PKG_LEN);
            if (strict) {
                Pub_LogMessage(LOG_COM, fn, 3, "  PkgIndex:%d answered with return code %d", i, rc);
                return 1;
            }
        }
        Pub_LogMessage(LOG_COM, fn, 7, "FU_ReadFlash_Std OK , PkgIndex:%d, read[%d][%s]", i, FU_PKG_LEN,
                       COM_BytesToHex(dest, FU_PKG_LEN));
    }
    // The record is copied out only after the last package, so *info keeps its old content when
    // the read fails.
    std::memcpy(info, area, sizeof *info);
    Pub_LogMessage(LOG_COM, fn, 6, "  Covert data from flash to COMMBOARDINFO ok");
    Pub_LogMessage(LOG_COM, fn, 6, "  free memory ok");
    return 0;
}

} // namespace

int FU_GetCommCfgInfoFromFlash(HIDDevice *device, COMMBOARDINFO *info)
{
    return readGeneral(device, info, false);
}

int FU_GetCommCfgInfoStrict(HIDDevice *device, COMMBOARDINFO *info)
{
    return readGeneral(device, info, true);
}

// Changes one field by reading the whole record, replacing the serial number and writing the
// record back. Every check comes before the write, so a refusal leaves the flash as it was.
int FU_BurnSNToDevice(const char *sn, const char *modelSubType)
{
    static const char *fn = "FU_BurnSNToDevice";
    if (!sn) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid params");
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    }
    g_nBurnResult = -1;
    Pub_LogMessage(LOG_COM, fn, 6, "  connect first");
    char version[32] = {0};
    int r = FU_ConnectDev(version);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "FU_ConnectDev failed");
        return Burn_Fail(g_nBurnResult, r);
    }
    COMMBOARDINFO info{};
    // The strict read matters here: zeros put in place of a refused package would be written back
    // over good data.
    r = FU_GetCommCfgInfoStrict(BurnDev_Tool(), &info);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "FU_GetCommCfgInfoFromFlash failed");
        return Burn_Fail(g_nBurnResult, BURN_READ_CONFIG_FAILED);
    }
    // The record goes back to the board whole: one that does not verify is not rewritten (a
    // firmware that stores no checksum is taken at its word).
    if (!FU_CommBoardInfoChecksumAccepted(info, Burn_IdsOf(BurnDev_Tool()).firmwareWord)) {
        Pub_LogMessage(LOG_COM, fn, 3, "  general configuration checksum wrong, not rewritten");
        return Burn_Fail(g_nBurnResult, BURN_READ_CONFIG_FAILED);
    }
    if (modelSubType &&
        Burn_SubTypeMismatch(fn, info.SubType, sizeof info.SubType, modelSubType, std::strlen(modelSubType)))
        return Burn_Fail(g_nBurnResult, BURN_SUBTYPE_MISMATCH);
    const size_t n = std::strlen(sn);
    if (n != 14) {
        Pub_LogMessage(LOG_COM, fn, 3, "  SN(%s) lenth(%d) incorrect", sn, int(n));
        return Burn_Fail(g_nBurnResult, 1);
    }
    // Copies the 14 characters and the terminating zero.
    std::memcpy(info.SN, sn, 15);
    r = FU_WriteGeneralConfigToDevice(BurnDev_Tool(), info);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device failure");
        return Burn_Fail(g_nBurnResult, r);
    }
    Pub_LogMessage(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device success");
    // The restart closes the device: the next job connects again.
    BurnDev_ResetFirmware(BurnDev_Tool());
    g_nBurnResult = 0;
    return 0;
}
