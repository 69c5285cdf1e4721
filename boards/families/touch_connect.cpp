/*
 * Connects HID touch boards that the scan has opened: the configuration is read from the board's
 * flash into a copy of the connection record, the device is closed, the board is entered in the
 * pool and a reader thread is started on its slot. HID_ConnectTouch uses the FW_ reads,
 * HID_ConnectTouchNew the FU_ reads with a repair from the backup file, and both finish in
 * registerAndStart. g_commBoardInfoLock guards the records in memory and g_backupLock the backup
 * file; no function here holds both at once. TouchConnect_Init has to run before the scan can
 * reach either connect function.
 */
#include "boards/families/touch_connect.h"

#include "boards/families/hid_readers.h"
#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_identify.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/hid_device.h"
#include "burning/burn_flash.h"
#include "burning/burn_state.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <string>

COMMBOARDINFO g_stCommBoardInfo{};
COMMBOARDINFO g_stSlotCommBoardInfo[MAX_POOL_NUM]{};
BurnBoardIds g_stSlotBoardIds[MAX_POOL_NUM]{};
std::mutex g_commBoardInfoLock;

namespace {

// One id per pool slot, at the same index as g_cPool.ConInfo; registerAndStart copies the started
// thread's id into the slot's hThread.
VOS_ThreadId g_touchThreadId[MAX_POOL_NUM];
// The backup file is written by the scan's connect and by reader threads.
std::mutex g_backupLock;

// Ends a failed connection in one expression: a caller returns the result directly, and the device
// is closed on that path. Sending the text through "%s" keeps a percent sign in it from being read
// as a format.
int closeFail(HIDDevice *dev, const char *fn, const char *text, int level = 3)
{
    dev->CloseHID();
    Pub_LogMessage(LOG_COM, fn, level, "%s", text);
    return 1;
}

void bulkCheck(CONNECTINFO &ci, const char *fn)
{
    // A LibUsb_CanOpen hook that is not set counts as a failed open. The mode then becomes 0, the
    // same value registerAndStart gives a slot when bulk is switched off.
    if (ci.boardType == 13 && g_nLedUseBulk == 1 && ci.nBulkMode == HID_WMODE_RAWDATA) {
        const DeviceScanFamilies &fam = deviceScanFamilies();
        if (!fam.LibUsb_CanOpen || fam.LibUsb_CanOpen() <= 0) {
            ci.nBulkMode = 0;
            Pub_LogMessage(LOG_COM, fn, 6, "open libusb failed, switch to non-bulk mode");
        }
    }
}

// Registers the board, applies the calibration and starts its reader.
int registerAndStart(const char *fn, CONNECTINFO &ci, const HOTKEYINFO &hot, const POINTXY *points, bool applyCal,
                     const COMMBOARDINFO *record, const BurnBoardIds &ids = BurnBoardIds{})
{
    FREQINFO freq{};
    // A refusal by the pool returns 0 just like a success, so the caller does not treat it as a
    // failed connection; no slot data has been stored and no thread started by then.
    if (Pub_BoardConnected(ci, hot, freq) != 0)
        return 0;
    const int s = g_cPool.GetSeq(ci.comNo);
    // The sequence number indexes the per-slot arrays below, so one outside 0..MAX_POOL_NUM-1
    // takes the registration back before anything is written.
    if (s < 0 || s >= MAX_POOL_NUM) {
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "getseq from pool is [%d]", s);
        return 1;
    }
    // Stored before the thread is created, so the reader finds its record and identifiers from its
    // first step. HID_ConnectTouch passes no record, and the slot's entries then stay as they
    // were.
    if (record) {
        std::lock_guard<std::mutex> l(g_commBoardInfoLock);
        g_stSlotCommBoardInfo[s] = *record;
        g_stSlotBoardIds[s] = ids;
    }
    if (applyCal)
        g_cPool.SetCalInfo(s, CAL_POINT_NUM, points);
    // Refers to the pool's own entry, not to the local ci: the reader gets this address as its
    // argument and goes on using it after this function has returned.
    CONNECTINFO &slot = g_cPool.ConInfo[s];
    // Only a number above 600 gets a reader thread here; at 600 or below the board stays
    // registered and counts as connected.
    if (slot.comNo <= 600)
        return 0;
    if (g_nLedUseBulk == 0)
        slot.nBulkMode = 0;
    // A multi-IR frame sending bulk frames gets the control reader that sets it up from its
    // frame design; every other board the new-touch reader.
    VOS_ThreadRoutine reader = NEWTOUCHHID_ThreadFn;
    if (slot.nBulkMode == HID_WMODE_RAWDATA && slot.boardType == 13 && HID_GetReader(HIDREADER_IRMCTRLBULK))
        reader = HID_GetReader(HIDREADER_IRMCTRLBULK);
    // A board without a reader must not stay in the pool, so a failed creation undoes the
    // registration made above.
    if (VOS_CreateThread(&g_touchThreadId[s], reader, &slot) != 0) {
        Pub_BoardDisconnected(ci.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    slot.hThread = g_touchThreadId[s].load();
    Pub_LogMessage(LOG_COM, fn, 6, "thread create success.");
    return 0;
}

// Takes the four bytes low byte first: 01 02 00 00 gives 0x00000201. Each byte is widened to 32
// bits before its shift, so a top byte of 0x80 or more does not run into the sign bit of an int.
uint32_t firmwareWord(const CONNECTINFO &ci)
{
    return uint32_t(ci.firmwareVersion[4]) | uint32_t(ci.firmwareVersion[5]) << 8 |
           uint32_t(ci.firmwareVersion[6]) << 16 | uint32_t(ci.firmwareVersion[7]) << 24;
}

// Writes the record as the backup file (788 bytes, replaced whole). Call with g_backupLock held.
void writeBackup(const std::string &path, const COMMBOARDINFO &rec, const char *fn)
{
    // QSaveFile writes to a temporary file that takes the target's place only at commit(), so a
    // failed open, a short write or a failed commit leaves the earlier backup as it was. Failure
    // is only logged: a connection does not fail for want of a backup.
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(&rec), sizeof rec) != qint64(sizeof rec) || !out.commit())
        Pub_LogMessage(LOG_COM, fn, 3, "  backup file %s not written", path.c_str());
}

// The backup file's record when the file is exactly one record whose length word and checksum
// are right.
bool loadBackup(const char *path, COMMBOARDINFO *out, const char *fn)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Asking for one byte more than a record exposes a file that is too long: one of 800 bytes
    // comes back as 789 and is refused, while reading exactly 788 would let it pass.
    const QByteArray bytes = f.read(COMMBOARDINFO_SIZE + 1);
    if (bytes.size() != COMMBOARDINFO_SIZE) {
        Pub_LogMessage(LOG_COM, fn, 3, "  backup file %s is %d bytes, not %d: not used", path, int(bytes.size()),
                       COMMBOARDINFO_SIZE);
        return false;
    }
    // The bytes go through a local record and reach the caller only after both tests, so a refused
    // file leaves *out untouched.
    COMMBOARDINFO c;
    std::memcpy(&c, bytes.constData(), sizeof c);
    if (c.SumLen != COMMBOARDINFO_SUMLEN || !FU_CommBoardInfoChecksumOK(c)) {
        Pub_LogMessage(LOG_COM, fn, 3, "  backup file %s: length word or checksum wrong, not used", path);
        return false;
    }
    *out = c;
    return true;
}

} // namespace

std::string TouchConnect_BackupPath()
{
    return std::string(g_szConfigPath) + "/flashComm.dat";
}

bool TouchConnect_CommBoardInfoValid(const COMMBOARDINFO &info, const CONNECTINFO &ci)
{
    // Tested before the checksum, so a type out of range is refused even for firmware whose
    // checksum is not looked at.
    if (info.BoardType < 1 || info.BoardType > 254)
        return false;
    return FU_CommBoardInfoChecksumAccepted(info, firmwareWord(ci));
}

bool TouchConnect_SameSerial(const COMMBOARDINFO &a, const COMMBOARDINFO &b)
{
    // The serial number is the first 30 bytes of the field, terminated within them or not.
    constexpr size_t kSerial = 30;
    // strnlen stops at 30, so a serial that fills the field without a terminator counts as 30
    // characters instead of being read beyond its end.
    const size_t n = strnlen(a.SN, kSerial);
    // An empty serial, or one starting with 0xFF as erased flash reads, identifies no board.
    // Without this test two blank records would count as the same board.
    if (n == 0 || uint8_t(a.SN[0]) == 0xFF)
        return false;
    // The lengths have to agree as well: AB12 and AB123 share their first four bytes and are still
    // different boards.
    return n == strnlen(b.SN, kSerial) && std::memcmp(a.SN, b.SN, n) == 0;
}

bool TouchConnect_ReadBackup(const char *path, int boardType, const COMMBOARDINFO &onBoard, COMMBOARDINFO *out)
{
    static const char *fn = "HID_ConnectTouchNew";
    COMMBOARDINFO c;
    if (!path || !out || !loadBackup(path, &c, fn))
        return false;
    // Runs after loadBackup, so the type compared here comes from a record whose checksum already
    // holds.
    if (c.BoardType != boardType) {
        Pub_LogMessage(LOG_COM, fn, 3, "  backup file %s is of board type %d, the board is of type %d: not used", path,
                       c.BoardType, boardType);
        return false;
    }
    // Another board's record would give this board that board's serial number, calibration and
    // keys: only a backup made from this board is burnt.
    if (!TouchConnect_SameSerial(onBoard, c)) {
        Pub_LogMessage(LOG_COM, fn, 3, "  backup file %s was not made from this board (serial number), not used", path);
        return false;
    }
    *out = c;
    return true;
}

void TouchConnect_UpdateBackup(const COMMBOARDINFO &rec)
{
    static const char *fn = "TouchConnect_UpdateBackup";
    // Length word and checksum are renewed on a copy, so a record changed at run time passes
    // loadBackup later on while the caller's own record stays as it is.
    COMMBOARDINFO written = rec;
    written.SumLen = COMMBOARDINFO_SUMLEN;
    written.CheckSum = Pub_CheckSumOfCommBoardInfo(written);
    const std::string path = TouchConnect_BackupPath();
    // Held over both the look at the present file and the write, so a connect cannot put another
    // board's record there in between.
    std::lock_guard<std::mutex> l(g_backupLock);
    COMMBOARDINFO current;
    // A missing or unusable file does not stop the write, only a readable record of another board
    // does. A new record without a serial number matches nothing, so it never replaces a readable
    // backup.
    if (loadBackup(path.c_str(), &current, fn) && !TouchConnect_SameSerial(written, current)) {
        Pub_LogMessage(LOG_COM, fn, 6, "  backup file holds another board's configuration, kept");
        return;
    }
    writeBackup(path, written, fn);
}

int HID_ConnectTouch(HIDDevice *dev, CONNECTINFO *info, int hidIndex)
{
    static const char *fn = "HID_ConnectTouch";
    if (!dev || !info)
        return 1;
    // All changes go into this copy; the caller's record stays as it was, and the pool is given
    // the copy.
    CONNECTINFO ci = *info;
    HID_InitConnInfo(&ci, hidIndex);
    if (FW_GetFlashState(dev) == 1)
        return closeFail(dev, fn, "FW_GetFlashState failed.");
    Pub_LogMessage(LOG_COM, fn, 5, "FW_GetFlashInfo get new burn protocol.");
    BOARDINFO board{};
    board.nBoardType = ci.boardType;
    if (FW_GetFlashInfo(dev, &board) != 0)
        return closeFail(dev, fn, "FW_GetFlashInfo failed.");
    ci.nMaxPoints = board.nMaxPoints;
    if (ci.boardType == 13 && FW_IRMULT_GetFirmwareName(dev, &ci) != 0)
        return closeFail(dev, fn, "FW_IRMULT_GetFirmwareName failed.");
    Pub_LogMessage(LOG_COM, fn, 5, "FW_GetFlashInfo OK");
    HOTKEYINFO hot{};
    OEM_ConvertBoardInfo(&board, &ci, &hot);
    POINTXY points[CAL_POINT_NUM] = {};
    // Missing calibration does not end the connection. FlashUsedTimes of -1 marks it, and
    // registerAndStart is then told to leave the pool's calibration alone.
    if (FW_SetConnCaliInfo(dev, &ci, points) == 1) {
        ci.FlashUsedTimes = -1;
        Pub_LogMessage(LOG_COM, fn, 3, "set calibrate info to pool failed");
    } else {
        ci.FlashUsedTimes = 1;
    }
    // The scan's handle is given up before the libusb test and before a reader starts, so neither
    // runs while it is open.
    dev->CloseHID();
    bulkCheck(ci, fn);
    return registerAndStart(fn, ci, hot, points, ci.FlashUsedTimes != -1, nullptr);
}

int HID_ConnectTouchNew(HIDDevice *dev, CONNECTINFO *info, int hidIndex)
{
    static const char *fn = "HID_ConnectTouchNew";
    if (!dev || !info)
        return 1;
    CONNECTINFO ci = *info;
    HID_InitConnInfo(&ci, hidIndex);
    const std::string backup = TouchConnect_BackupPath();
    Pub_LogMessage(LOG_COM, fn, 6, "  FlashCommFileName:%s", backup.c_str());
    Pub_LogMessage(LOG_COM, fn, 5, "get latest burn protocol,2015");
    // The handshake's flash identifiers are those of this board; the scan's device forgets them
    // on every way out, the board's reader gets them with its slot.
    BurnIdsScope forgetIds(dev);
    unsigned char mode = 0;
    if (FW_WB_HandShake(dev, &mode, nullptr, HID_REPORT_BUF) != 0)
        return closeFail(dev, fn, "FW_WB_HandShake failed.");
    // Has to follow the handshake, which supplies the identifiers, and copies them by value,
    // because forgetIds drops the device's entry when this function returns.
    const BurnBoardIds ids = Burn_IdsOf(dev);
    // Validity is decided on a clean read only: a package the board refused fails this pass (the
    // next scan pass reads again) instead of reading as zeros that look like an empty flash.
    COMMBOARDINFO rec{};
    if (FU_GetCommCfgInfoStrict(dev, &rec) != 0)
        return closeFail(dev, fn, "FU_GetCommCfgInfoFromFlash failed.");
    FU_PutCommboardInfoToLog(rec);
    Pub_LogMessage(LOG_COM, fn, 6, "  CheckSum cal:%u", Pub_CheckSumOfCommBoardInfo(rec));
    if (TouchConnect_CommBoardInfoValid(rec, ci)) {
        Pub_LogMessage(LOG_COM, fn, 6, "  Read General config info from flash OK");
    } else {
        Pub_LogMessage(LOG_COM, fn, 3, "uninit flash, need to burn");
        Pub_LogMessage(LOG_KEY, fn, 3, "uninit flash, need to burn");
        // With no file there is nothing to burn, so the connection ends with the flash untouched.
        if (!QFile::exists(QString::fromStdString(backup)))
            return closeFail(dev, fn, "   but no backup file flashComm.dat, fatal error");
        Pub_LogMessage(LOG_COM, fn, 3, "  Burn with backup file flashComm.dat");
        Pub_LogMessage(LOG_KEY, fn, 3, "  Burn with backup file flashComm.dat");
        // Keeps what the flash held, above all its serial number, apart from rec, which the next
        // call overwrites with the backup's record.
        const COMMBOARDINFO onBoard = rec;
        if (!TouchConnect_ReadBackup(backup.c_str(), ci.boardType, onBoard, &rec))
            return closeFail(dev, fn, "   backup file flashComm.dat not usable for this board, not burnt");
        Pub_LogMessage(LOG_COM, fn, 6, "  CommBrdInfo from flashComm.dat");
        FU_PutCommboardInfoToLog(rec);
        // Starts as failed so that the loop is entered; the first successful write ends it, and
        // three failures leave r nonzero for the test below.
        int r = 1;
        for (int attempt = 1; attempt <= 3 && r != 0; ++attempt) {
            r = FU_WriteGeneralConfigToDevice(dev, rec);
            if (r != 0)
                Pub_LogMessage(LOG_COM, fn, 3, "  FU_WriteGeneralConfigToDevice failed, retrytimes:%d", attempt);
        }
        if (r != 0)
            return closeFail(dev, fn, "   Write General config to Flash falied");
        Pub_LogMessage(LOG_COM, fn, 6, "  Write General config to Flash OK");
        // From here on rec itself stands for the flash contents and goes to the shared record, the
        // backup and the slot without being read back, so its length word and checksum are set to
        // match it.
        rec.SumLen = COMMBOARDINFO_SUMLEN;
        rec.CheckSum = Pub_CheckSumOfCommBoardInfo(rec);
        HID_ResetFirmware(dev);
    }
    {
        std::lock_guard<std::mutex> l(g_commBoardInfoLock);
        g_stCommBoardInfo = rec;
    }
    // Only a configuration that passed the test is kept as the backup.
    {
        // Unlike TouchConnect_UpdateBackup, this replaces the file whichever board it came from,
        // so the backup follows the board connected last.
        std::lock_guard<std::mutex> l(g_backupLock);
        writeBackup(backup, rec, fn);
    }
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        Pub_LogMessage(LOG_COM, fn, 6, "  point index=%d, x[%d],y[%d]", i, rec.CalibratePoints[i].x,
                       rec.CalibratePoints[i].y);
    Pub_LogMessage(LOG_COM, fn, 6, "kx[%d], ky[%d], xoffset[%d], yoffset[%d]", rec.kx, rec.ky, rec.xoff, rec.yoff);
    Pub_LogMessage(LOG_COM, fn, 6, "      MaxPoints:%d", rec.MaxPoints);
    Pub_LogMessage(LOG_COM, fn, 6, "      Mirroring:%d", rec.Mirroring);
    Pub_LogMessage(LOG_COM, fn, 6, "      MagicNum:%d", int(rec.MagicNum));
    ci.nMaxPoints = rec.MaxPoints;
    if (ci.boardType == 13) {
        if (FU_IRMULT_GetFirmwareName(dev, &ci) != 0)
            return closeFail(dev, fn, "FU_IRMULT_GetFirmwareName failed.");
        Pub_LogMessage(LOG_COM, fn, 6, "FU_GetCommCfgInfoFromFlash OK");
        // Read into a local array first, so a failed read leaves g_nSideGain with its earlier
        // values.
        int gains[4];
        if (FU_IRMULT_GetSideGain(dev, gains) != 0)
            return closeFail(dev, fn, "FU_IRMULT_GetSideGain failed.");
        for (int i = 0; i < 4; ++i)
            g_nSideGain[i] = gains[i];
        Pub_LogMessage(LOG_COM, fn, 6, "FU_IRMULT_GetSideGain (%d, %d, %d, %d)OK.", gains[0], gains[1], gains[2],
                       gains[3]);
    }
    if (ci.boardType == 15) {
        // As with the gains, the shared values change only after all five have been read. A
        // failure here is logged at level 6 instead of closeFail's usual 3.
        int v[5];
        if (FU_CAP_GetPrivateParms(dev, &v[0], &v[1], &v[2], &v[3], &v[4]) != 0)
            return closeFail(dev, fn, "FU_CAP_GetPrivateParms failed.", 6);
        g_nBoardCapLMD = v[0];
        // The board's values now, and the defaults the sensitivity window restores.
        g_nCapLMD = g_nCapDefLMD = v[0];
        g_nCapBlackBrdCover = g_nCapDefBlackBrdCover = v[1];
        g_nCapRealtimeThreshold = g_nCapDefRealtimeThreshold = v[2];
        g_nCapEdgeSensitivity = g_nCapDefEdgeSensitivity = v[3];
        g_nCapStylusAndEraserOn = g_nCapDefStylusAndEraserOn = v[4];
    }
    HOTKEYINFO hot{};
    FU_SetDevInfoFromCommBoardInfo(&rec, &ci, &hot);
    // Set without a condition, unlike in HID_ConnectTouch: the calibration points are part of the
    // record just accepted, so registerAndStart is always told to apply them.
    ci.FlashUsedTimes = 1;
    POINTXY points[CAL_POINT_NUM];
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        points[i] = {rec.CalibratePoints[i].x, rec.CalibratePoints[i].y};
    dev->CloseHID();
    bulkCheck(ci, fn);
    return registerAndStart(fn, ci, hot, points, true, &rec, ids);
}

void TouchConnect_Init()
{
    // Fills the same table from which bulkCheck takes its LibUsb_CanOpen hook.
    deviceScanFamilies().HID_ConnectTouch = HID_ConnectTouch;
    deviceScanFamilies().HID_ConnectTouchNew = HID_ConnectTouchNew;
}
