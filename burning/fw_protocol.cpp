/*
 * Speaks the command-based HID protocol used to connect to a board, switch it into its bootloader,
 * and burn or read its application and configuration packages. All traffic goes through
 * exchange(), which frames a payload, writes it and polls until FW_CheckReply accepts a report. A
 * burn announces an area with FW_Write_UpgradeCmd, sends numbered packages, commits configuration
 * data with FW_FlashWriteCmd and then leaves the bootloader with FW_BootloaderDisconnect. Reads
 * have three results that callers must keep apart: 0 for data, 1 for failure and -2 for a package
 * the board reports as empty. Results, connection state and progress are published in shared
 * globals that hold -1 while a job runs.
 */
#include "burning/fw_protocol.h"

#include "burning/burn_links.h"
#include "core/hex_text.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace {

// Counted from the end of the optional delay after the write, and not restarted by reports that do
// not match.
constexpr int kReplyWindowMs = 10000;

// How long exchange() sleeps before each read: 2 ms for Easy, 80 ms for Write, and the caller's
// own pause for Read.
enum class Pace { Easy, Write, Read };

// Builds the request, writes it and waits for the accepted reply.
int exchange(HIDDevice *dev, const char *fn, Pace pace, unsigned char cmd, const unsigned char *payload, int len,
             int delayMs, int pauseMs, unsigned char *readData)
{
    // len is the number of report bytes to write, header included. It does not describe the
    // payload, which must hold FW_PAYLOAD_LEN bytes whatever len is, because all of them are
    // copied below.
    if (!dev || !payload || len <= 0)
        return 1;
    // The four header bytes come first and the payload starts at byte 4. FW_CheckReply later
    // compares bytes of this request with the reply, so it is kept unchanged until the exchange
    // ends.
    unsigned char req[BURN_REPORT_LEN] = {0x02, cmd, 0x01, 0x00};
    std::memcpy(req + 4, payload, FW_PAYLOAD_LEN);
    const int n = len < BURN_REPORT_LEN ? len : BURN_REPORT_LEN;
    if (BurnDev_Write(dev, req, n) <= 0) {
        Pub_LogMessage(LOG_COM, fn, 3, pace == Pace::Read ? "write failed" : "   write failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, pace == Pace::Read ? "write [%d](%s)" : "write[%d](%s)", n, COM_BytesToHex(req, n));
    // This delay lies before the start time is taken, so the two seconds of an upgrade command do
    // not shorten the ten-second window.
    if (delayMs > 0)
        slate::sleepMs(delayMs);
    const int between = pace == Pace::Easy ? 2 : pace == Pace::Write ? 80 : pauseMs;
    const int64_t start = slate::nowMs();
    unsigned char reply[BURN_REPORT_LEN];
    while (slate::elapsedMs(start) <= kReplyWindowMs) {
        slate::sleepMs(between);
        // The log prints a full report even for a short read, so bytes of the previous one must be
        // gone.
        std::memset(reply, 0, sizeof reply);
        const int got = BurnDev_Read(dev, reply, BURN_REPORT_LEN);
        // Nothing yet (a ring read answers -1 for that too): wait on within the window.
        if (got <= 0) {
            // Without an open device no answer can come, so the wait ends early.
            if (!BurnDev_IsOpen(dev))
                return 1;
            slate::sleepMs(1);
            continue;
        }
        Pub_LogMessage(LOG_COM, fn, 6, "return [%d](%s)", got, COM_BytesToHex(reply, BURN_REPORT_LEN));
        const int r = FW_CheckReply(req, reply, got, readData);
        // An empty package is a real answer: it ends the wait, but stays distinct from both data
        // and failure.
        if (r == -2) {
            Pub_LogMessage(LOG_COM, fn, 6, " read empty data (PkgIndex:FF FF)");
            return -2;
        }
        // Other results mean a report that does not answer this request; the loop reads on until
        // the window closes.
        if (r == 0)
            return 0;
    }
    return 1;
}

// Stores the low 16 bits, low byte first: 1000 (0x03E8) becomes E8 03. Higher bits are dropped.
void put16(unsigned char *b, int v)
{
    b[0] = uint8_t(v & 0xFF);
    b[1] = uint8_t((v >> 8) & 0xFF);
}
// Reads back what put16 stored, always as a value from 0 to 65535, so a negative number does not
// survive the round trip.
int get16(const unsigned char *b)
{
    return b[0] | b[1] << 8;
}

// The 60-byte payload of a package write: ConfigType, index, then the data.
void packageWrite(unsigned char *payload, int configType, int pkgIndex, const unsigned char *data, int dataLen)
{
    // Clearing first means that data shorter than the room left is followed by zeros. Package 300
    // (0x012C) of type t starts with t, 2C, 01.
    std::memset(payload, 0, FW_PAYLOAD_LEN);
    payload[0] = uint8_t(configType);
    put16(payload + 1, pkgIndex);
    // Three payload bytes are taken by type and index, so longer data is cut to what is left.
    std::memcpy(payload + 3, data, size_t(std::min(dataLen, FW_PAYLOAD_LEN - 3)));
}

// Sends one numbered package. A board expects FW_Write_UpgradeCmd for the area first, as the burns
// here do it.
int sendPackage(HIDDevice *dev, const char *fn, int configType, int pkgIndex, const unsigned char *data, int dataLen)
{
    unsigned char payload[FW_PAYLOAD_LEN];
    packageWrite(payload, configType, pkgIndex, data, dataLen);
    (void)fn;
    return FW_HID_DataEasyWrite(dev, FW_CMD_WRITE, payload, BURN_REPORT_LEN, 2) == 0 ? 0 : 1;
}

} // namespace

// Decides whether a report answers req, and for a read also hands out its data. 1 means keep
// waiting, 0 accepted and -2 an accepted reply for an empty package.
int FW_CheckReply(const unsigned char *req, const unsigned char *reply, int replyLen, unsigned char *data)
{
    if (!req || !reply || replyLen < 5)
        return 1;
    // Bytes 0, 1 and 3 repeat the request, while byte 2 is 0x08 instead of the request's 0x01 and
    // byte 4 must be 0. A reply with anything else in byte 4 is treated as no answer, so the
    // sender runs into its timeout.
    if (reply[0] != req[0] || reply[1] != req[1] || reply[2] != 0x08 || reply[3] != req[3] || reply[4] != 0x00)
        return 1;
    if (req[1] != FW_CMD_READ)
        return 0;
    // A read reply must carry a complete package and repeat the config type, which is the first
    // payload byte (req[4]). This is tested before the empty mark, so an empty reply has to pass
    // it too.
    if (replyLen < 8 + FW_CFG_PKG_LEN || reply[5] != req[4])
        return 1;
    if (reply[6] == 0xFF && reply[7] == 0xFF)
        return -2;
    if (data)
        std::memcpy(data, reply + 8, FW_CFG_PKG_LEN);
    return 0;
}

// For commands that are polled quickly; delayMs is waited once between the write and the first
// read. The result is reduced to 0 or 1.
int FW_HID_DataEasyWrite(HIDDevice *device, unsigned char cmd, const unsigned char *payload, int len, int delayMs)
{
    const int r = exchange(device, "FW_HID_DataEasyWrite", Pace::Easy, cmd, payload, len, delayMs, 0, nullptr);
    return r == 0 ? 0 : 1;
}

// The same exchange at the slower 80 ms pace and without a first delay, used for mode changes and
// the flash commit.
int FW_HID_DataWrite(HIDDevice *device, unsigned char cmd, const unsigned char *payload, int len)
{
    const int r = exchange(device, "FW_HID_DataWrite", Pace::Write, cmd, payload, len, 0, 0, nullptr);
    return r == 0 ? 0 : 1;
}

// dest must hold FW_CFG_PKG_LEN bytes; len is the length of the request report, not the size of
// dest. The result is passed on unchanged, so callers can tell an empty package (-2) from a failed
// read (1).
int FW_HID_DataRead(HIDDevice *device, unsigned char cmd, int pkgIndex, int configType, unsigned char *dest, int len,
                    int pauseMs)
{
    if (!dest)
        return 1;
    unsigned char payload[FW_PAYLOAD_LEN] = {uint8_t(configType)};
    put16(payload + 1, pkgIndex);
    // Data lands in a local buffer first, so dest keeps its content unless the read succeeded.
    unsigned char data[FW_CFG_PKG_LEN];
    const int r = exchange(device, "FW_HID_DataRead", Pace::Read, cmd, payload, len, 0, pauseMs, data);
    if (r == 0)
        std::memcpy(dest, data, sizeof data);
    return r;
}

// Announces how many packages of which type will follow, and must come before them. The count is
// sent in 16 bits.
int FW_Write_UpgradeCmd(HIDDevice *device, int configType, int pkgCount, int len)
{
    if (configType <= 0 || pkgCount <= 0 || len <= 0)
        return 1;
    unsigned char payload[FW_PAYLOAD_LEN] = {uint8_t(configType)};
    put16(payload + 1, pkgCount);
    // Waits two seconds after the write before the first look for a reply.
    if (FW_HID_DataEasyWrite(device, FW_CMD_UPGRADE, payload, len, 2000) != 0) {
        Pub_LogMessage(LOG_COM, "FW_Write_UpgradeCmd", 3, "   write upgrade cmd failed");
        return 1;
    }
    Pub_LogMessage(LOG_COM, "FW_Write_UpgradeCmd", 6, "   write upgrade cmd OK");
    return 0;
}

// Asks the board to commit the configuration packages sent before it. Any failure of the exchange
// becomes BURN_WRITE_FLASH_FAILED.
int FW_FlashWriteCmd(HIDDevice *device, int len)
{
    if (!device)
        return BURN_INVALID_PARAMS;
    const unsigned char zeros[FW_PAYLOAD_LEN] = {0};
    return FW_HID_DataWrite(device, FW_CMD_COMMIT, zeros, len) == 0 ? 0 : BURN_WRITE_FLASH_FAILED;
}

// Reads the first count packages of one type and logs them; the bytes are not kept. It serves as a
// check that the area can be read, so an empty package is skipped while a failed one ends the
// connect.
int FW_CfgDataRequest(int configType, int count)
{
    static const char *fn = "FW_CfgDataRequest";
    unsigned char data[FW_CFG_PKG_LEN];
    for (int i = 0; i < count; ++i) {
        const int r = FW_HID_DataRead(BurnDev_Tool(), FW_CMD_READ, i, configType, data, BURN_REPORT_LEN, 1);
        if (r == -2) {
            Pub_LogMessage(LOG_COM, fn, 6, "   Config data area empty, read next pkg");
            continue;
        }
        if (r != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   Get Config Data error, PkgIndex:%d", i);
            return Burn_Fail(g_nConnectResult, BURN_READ_CONFIG_FAILED);
        }
        Pub_LogMessage(LOG_COM, fn, 6, "  ConfigType:%d, PkgIndex:%d, data(%s)", configType, i,
                       COM_BytesToHex(data, FW_CFG_PKG_LEN));
    }
    return 0;
}

// ---- Connect and disconnect ---------------------------------------------------------------------

namespace {

// Restarts the connected board into its bootloader and greets it there: 0, or the code of the
// failed step (also in g_nConnectResult).
int enterBootloader(const char *fn, char *version)
{
    const unsigned char zeros[FW_PAYLOAD_LEN] = {0};
    if (FW_HID_DataWrite(BurnDev_Tool(), FW_CMD_BOOTLOADER, zeros, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Bootloader connect failure");
        return Burn_Fail(g_nConnectResult, BURN_BOOTLOADER_CONNECT_FAILED);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "   Bootloader connect OK");
    // The board restarts after the command, so the old handle is given up before the search for
    // the board begins.
    BurnDev_Close(BurnDev_Tool());
    if (const int r = Burn_RedetectAfterRestart(BurnDev_Tool(), fn))
        return r;
    unsigned char mode = 0;
    // The version text is written again here, so the caller ends up with what the board reports
    // after its restart.
    if (FW_WB_HandShake(BurnDev_Tool(), &mode, version, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, " FW_WB_HandShake failed");
        return Burn_Fail(g_nConnectResult, BURN_WB_HANDSHAKE_FAILED);
    }
    // Mode 0xFF is the bootloader. A board that answers the handshake with another mode came back
    // without switching, which counts as a failure even though it can be talked to.
    if (mode != 0xFF) {
        Pub_LogMessage(LOG_COM, fn, 3, " Switch to Bootloader mode failed");
        return Burn_Fail(g_nConnectResult, BURN_SWITCH_TO_BOOTLOADER_FAILED);
    }
    Pub_LogMessage(LOG_COM, fn, 6, " FW_WB_HandShake OK, Bootloader mode now");
    // Only a board known to be in its bootloader gets this second handshake; the connect is
    // complete once it has answered.
    if (FW_HID_DataWrite(BurnDev_Tool(), FW_CMD_BOOT_HANDSHAKE, zeros, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Bootloader handshake failure");
        return Burn_Fail(g_nConnectResult, BURN_BOOTLOADER_HANDSHAKE_FAILED);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "   Bootloader handshake OK");
    return 0;
}

// The connect steps without publishing success: 0 with the board connected (g_nFwConnected 1),
// or the code of the failed step (also in g_nConnectResult, which reads -1 until then).
int connectSteps(const char *fn, char *version, int switchToBootloader)
{
    g_nConnectResult = -1;
    unsigned char mode = 0;
    if (const int r = Burn_ConnectApp(fn, version, &mode))
        return r;
    // Three cases: a board already in its bootloader stays there whatever was asked for, one that
    // need not switch stays in its application, and the rest are restarted. The last case returns
    // before the connected flag is set if a step fails.
    if (mode == 0xFF)
        Pub_LogMessage(LOG_COM, fn, 6, " Bootloader mode already");
    else if (!switchToBootloader)
        Pub_LogMessage(LOG_COM, fn, 6, "No need to switch to bootloader mode, App is not slected to burn");
    else if (const int r = enterBootloader(fn, version))
        return r;
    g_nFwConnected = 1;
    return 0;
}

} // namespace

// Connects the burn tool's board and publishes the result. With switchToBootloader 0 a board
// running its application is left in it, which the burns use to check the board first.
int FW_ConnectDev(char *version, int switchToBootloader)
{
    static const char *fn = "FW_ConnectDev";
    if (!version) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid params");
        return Burn_Fail(g_nConnectResult, BURN_INVALID_PARAMS);
    }
    if (const int r = connectSteps(fn, version, switchToBootloader))
        return r;
    g_nConnectResult = 0;
    return 0;
}

int FW_ConnectDevice(char *version, BOARDINFO *info)
{
    static const char *fn = "FW_ConnectDevice";
    if (!version || !info) {
        Pub_LogMessage(LOG_COM, fn, 3, "   invalid params");
        g_nConnectResult = BURN_INVALID_PARAMS;
        return BURN_INVALID_PARAMS;
    }
    version[0] = '\0';
    // The window lists the record once the connect result is known: the result is stored only
    // when the whole job, the reads included, has ended.
    const int r = connectSteps("FW_ConnectDev", version, 1);
    Pub_LogMessage(LOG_COM, fn, 6, "Firmwareversion:%s", version);
    if (r != 0)
        return r;
    // A failed read returns 1 here while the detailed code goes to g_nConnectResult, so the two
    // differ.
    if (FW_CfgDataRequest(FW_TYPE_GENERAL, FW_GENERAL_PKG_NUM) != 0 || FW_CfgDataRequest(FW_TYPE_PRIVATE, 3) != 0) {
        g_nConnectResult = BURN_READ_CONFIG_FAILED;
        return 1;
    }
    // FW_GetFlashInfo leaves the fields of empty packages alone; clearing first makes them read as
    // zero instead of leftovers from an earlier board.
    std::memset(info, 0, sizeof *info);
    if (FW_GetFlashInfo(BurnDev_Tool(), info) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Get Config info from Flash failed");
        g_nConnectResult = BURN_READ_CONFIG_FAILED;
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  Config read from flash:");
    Pub_LogMessage(LOG_COM, fn, 6, "      subtype:%s", info->acSubType);
    Pub_LogMessage(LOG_COM, fn, 6, "      SN:%s", info->acSerialNum);
    Pub_LogMessage(LOG_COM, fn, 6, "      bomno:%s", info->acBomNo);
    Pub_LogMessage(LOG_COM, fn, 6, "      expresskey:%d", info->nExpressKey);
    Pub_LogMessage(LOG_COM, fn, 6, "      leftHotkeyNum:%d", info->nLeftHotkeyNum);
    Pub_LogMessage(LOG_COM, fn, 6, "      rightHotkeyNum:%d", info->nRightHotkeyNum);
    Pub_LogMessage(LOG_COM, fn, 6, "      bottomHotkeyNum:%d", info->nBottomHotkeyNum);
    Pub_LogMessage(LOG_COM, fn, 6, "      hotkeywidth:%d", info->nHotkeyWidth);
    Pub_LogMessage(LOG_COM, fn, 6, "      hotkeyheight:%d", info->nHotkeyHeight);
    Pub_LogMessage(LOG_COM, fn, 6, "      hotkeyinterval:%d", info->nHotkeyInterval);
    g_nConnectResult = 0;
    return 0;
}

// flag travels as the first payload byte: FW_DisConnectDevice passes 0, and the end of a burn or a
// refusal passes 1. If the board does not answer, neither the device nor g_nFwConnected is
// touched, so a caller that gives up has to clear the flag itself.
int FW_BootloaderDisconnect(int flag)
{
    g_nDisconnectResult = -1;
    unsigned char payload[FW_PAYLOAD_LEN] = {uint8_t(flag)};
    if (FW_HID_DataWrite(BurnDev_Tool(), FW_CMD_LEAVE_BOOTLOADER, payload, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, "FW_BootloaderDisconnect", 3, "   Bootloader disconnect failure");
        return Burn_Fail(g_nDisconnectResult, BURN_BOOTLOADER_DISCONNECT_FAILED);
    }
    if (BurnDev_IsOpen(BurnDev_Tool()))
        BurnDev_Close(BurnDev_Tool());
    g_nFwConnected = 0;
    g_nDisconnectResult = 0;
    return 0;
}

int FW_DisConnectDevice()
{
    return FW_BootloaderDisconnect(0);
}

// ---- Burn ---------------------------------------------------------------------------------------

void FW_GetTotalPkgNum(int burnType, const QByteArray &app, const BOARDINFO &privateRows)
{
    Burn_CountPackages("FW_GetTotalPkgNum", burnType, app.size(), FW_APP_PKG_LEN, FW_GENERAL_PKG_NUM, privateRows.nPrivateRowNum);
}

// Sends the image as numbered packages of equal length. Error codes are only returned here;
// FW_BurnToDevice stores them through its stop().
int FW_WriteAppToDevice(const QByteArray &app)
{
    static const char *fn = "FW_WriteAppToDevice";
    // Rounds up: an image one byte longer than a package gives 2, and the second package carries
    // that byte followed by zeros.
    const int total = int((app.size() + FW_APP_PKG_LEN - 1) / FW_APP_PKG_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "AppData size:%d, totalPkgNum:%d", int(app.size()), total);
    if (FW_Write_UpgradeCmd(BurnDev_Tool(), FW_TYPE_APP, total, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  upgrade cmd failed");
        return BURN_UPGRADE_COMMAND_FAILED;
    }
    for (int i = 0; i < total; ++i) {
        unsigned char chunk[FW_APP_PKG_LEN] = {0};
        const int at = i * FW_APP_PKG_LEN;
        std::memcpy(chunk, app.constData() + at, size_t(std::min<qsizetype>(FW_APP_PKG_LEN, app.size() - at)));
        if (sendPackage(BurnDev_Tool(), fn, FW_TYPE_APP, i, chunk, FW_APP_PKG_LEN) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   FW_HID_DataEasyWrite app info failure, PkgIndex:%d", i);
            return BURN_DATA_PACKAGE_WRITE_FAILED;
        }
        // Set rather than added: the application is the first area of a burn, so its own count is
        // also the overall one.
        g_nSentPkgNum = i + 1;
    }
    return 0;
}

// Packs hotkeys into package 14 or 15 as records of 13 bytes, three to a package. Exactly one
// package is appended to *out even if there is no key to pack, in which case it is all zeros.
int FW_SetHotkeyInfo(int pkgIndex, QByteArray *out, BOARDINFO info, KEYBOUNDINFO keys)
{
    static const char *fn = "FW_SetHotkeyInfo";
    if (!out)
        return 1;
    unsigned char data[FW_CFG_PKG_LEN] = {0};
    if (keys.nTotalNum != 0 || info.nBoardType >= 8) {
        // Package 15 carries on where 14 stopped by skipping the first three used keys. With
        // entries 0, 2, 5 and 7 in use, package 14 holds 0, 2 and 5, and package 15 holds 7.
        int skip = pkgIndex == 15 ? 3 : 0;
        int packed = 0;
        for (int i = 0; i < KEYINFO_MAX_KEYS && packed < 3; ++i) {
            // A zero sequence number marks an unused entry. It is passed over before skip is
            // counted down, so both packages count the same keys.
            if (keys.nSeqNo[i] == 0)
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            unsigned char *r = data + 13 * packed;
            // The record number starts at 0 again in each package.
            r[0] = uint8_t(packed);
            // The corners may be given in either order; the smaller coordinates are stored first.
            // X0 = 500 and X1 = 300 go out as 300 and 500.
            put16(r + 1, std::min(keys.X0[i], keys.X1[i]));
            put16(r + 3, std::min(keys.Y0[i], keys.Y1[i]));
            put16(r + 5, std::max(keys.X0[i], keys.X1[i]));
            put16(r + 7, std::max(keys.Y0[i], keys.Y1[i]));
            r[9] = keys.K0[i];
            r[10] = keys.K1[i];
            r[11] = keys.K3[i];
            r[12] = uint8_t(keys.nTotalNum);
            ++packed;
            Pub_LogMessage(LOG_COM, fn, 7,
                           "PkgIndex(%d), ulIndex(%d), X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d], "
                           "keysendednum[%d]",
                           pkgIndex, i, keys.X0[i], keys.Y0[i], keys.X1[i], keys.Y1[i], keys.K0[i], keys.K1[i],
                           keys.K3[i], keys.nTotalNum, packed);
        }
    }
    out->append(reinterpret_cast<const char *>(data), FW_CFG_PKG_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "set key info OK.");
    return 0;
}

// Builds one configuration package from the records and sends it. For the general type the package
// number selects the fields, and numbers without a case return 0 unsent, so the caller can simply
// loop over the whole range.
int FW_WriteConfigByPkg(HIDDevice *device, int pkgIndex, int configType, BOARDINFO info, KEYBOUNDINFO keys)
{
    static const char *fn = "FW_WriteConfigByPkg";
    if (!device)
        return BURN_INVALID_PARAMS;
    Pub_LogMessage(LOG_COM, fn, 6, "  PkgIndex:%d, nType:%d", pkgIndex, configType);
    // Bytes that a case below does not fill are sent as zeros.
    unsigned char d[FW_CFG_PKG_LEN] = {0};
    if (configType == FW_TYPE_GENERAL) {
        switch (pkgIndex) {
        case 3:
            // Six characters without a terminator; the next byte is zero from the initialisation.
            std::memcpy(d, "VEKHID", 6);
            break;
        case 4:
            // fwSubTypeRefused compares these same 12 bytes and FW_GetFlashInfo reads them back,
            // so the three lengths have to change together.
            std::memcpy(d, info.acSubType, 12);
            break;
        case 5:
            std::memcpy(d, info.acBomNo, 15);
            break;
        case 6: {
            // The length is taken within the field, as the text may fill it without a terminator.
            // A length other than 14 leaves this package unsent and lets the burn continue with
            // the next one.
            const size_t n = strnlen(info.acSerialNum, sizeof info.acSerialNum);
            if (n != 14) {
                Pub_LogMessage(LOG_COM, fn, 6, "  SN(%.30s) lenth(%d) incorrect", info.acSerialNum, int(n));
                return 0;
            }
            std::memcpy(d, info.acSerialNum, 14);
            break;
        }
        case 7: {
            // The order is the layout in flash, and FW_GetFlashInfo reads the first nine back by
            // position. One byte is kept of each value, so 300 would be stored as 44.
            const int32_t v[10] = {info.nExpressKey,  info.nLeftHotkeyNum, info.nRightHotkeyNum, info.nBottomHotkeyNum,
                                   info.nHardkeyNum,  info.nHotkeyWidth,   info.nHotkeyHeight,   info.nHotkeyInterval,
                                   info.nMaxPoints,   info.nMirroring};
            for (int i = 0; i < 10; ++i)
                d[i] = uint8_t(v[i] & 0xFF);
            break;
        }
        case 8:
            // Four 16-bit values at offsets 0, 2, 4 and 6, the same places FW_GetFlashInfo reads
            // them from.
            put16(d, info.SCRX0);
            put16(d + 2, info.SCRY0);
            put16(d + 4, info.SCRX1);
            put16(d + 6, info.SCRY1);
            break;
        case 12:
            d[0] = uint8_t(info.nSupportGes);
            put16(d + 1, info.nGesStartY);
            put16(d + 3, info.nGesEndY);
            break;
        case 14:
        case 15: {
            // A fresh array, because FW_SetHotkeyInfo appends: its package then starts at byte 0.
            QByteArray keyBytes;
            FW_SetHotkeyInfo(pkgIndex, &keyBytes, info, keys);
            std::memcpy(d, keyBytes.constData(), FW_CFG_PKG_LEN);
            break;
        }
        case 16: {
            // The clamp keeps the copy inside acExtra and turns a negative count into an empty
            // package.
            const int n = std::clamp(info.nExtraNum, 0, BOARDINFO_MAX_EXTRA);
            if (info.nExtraNum > BOARDINFO_MAX_EXTRA)
                Pub_LogMessage(LOG_COM, fn, 3, "  extra count %d above %d, only %d bytes written", info.nExtraNum,
                               BOARDINFO_MAX_EXTRA, BOARDINFO_MAX_EXTRA);
            std::memcpy(d, info.acExtra, size_t(n));
            break;
        }
        default:
            return 0; // packages the program never writes
        }
        Pub_LogMessage(LOG_COM, fn, 6, "  Start write config pkg:%d", pkgIndex);
    } else {
        // The private rows as a flat stream; zero past the last row and past the 8000 bytes.
        const int at = pkgIndex * FW_CFG_PKG_LEN;
        // Packages cut this stream without regard to row borders. The row count is clamped so that
        // at and the copy length stay inside acPrivateRows; a package that starts behind the
        // stream is sent as zeros.
        const int stream = std::clamp(info.nPrivateRowNum, 0, BOARDINFO_MAX_PRIVATE_ROWS) * BOARDINFO_PRIVATE_ROW_LEN;
        if (at < stream)
            std::memcpy(d, info.acPrivateRows + at, size_t(std::min(FW_CFG_PKG_LEN, stream - at)));
    }
    if (sendPackage(device, fn, configType, pkgIndex, d, FW_CFG_PKG_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure, PkgIndex:%d", pkgIndex);
        return Burn_Fail(g_nBurnResult, BURN_DATA_PACKAGE_WRITE_FAILED);
    }
    return 0;
}

// Burns one configuration area into the tool's board: the announcement first, then packages 0 to
// pkgCount - 1. The data is not committed here, which allows one FW_FlashWriteCmd to cover both
// configuration areas.
int FW_WriteConfigToDevice(int configType, int pkgCount, BOARDINFO info, KEYBOUNDINFO keys)
{
    static const char *fn = "FW_WriteConfigToDevice";
    if (FW_Write_UpgradeCmd(BurnDev_Tool(), configType, pkgCount, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  upgrade cmd failed");
        return Burn_Fail(g_nBurnResult, BURN_UPGRADE_COMMAND_FAILED);
    }
    // Progress counts across the whole burn, so each area starts behind the earlier ones. With 100
    // application and 20 general packages, the first private package sets g_nSentPkgNum to 121.
    const int base = configType == FW_TYPE_GENERAL ? nAppTotalPkgNum.load()
                                                   : nAppTotalPkgNum.load() + nGenCfgTotalPkgNum.load();
    for (int i = 0; i < pkgCount; ++i) {
        if (FW_WriteConfigByPkg(BurnDev_Tool(), i, configType, info, keys) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   FW_WriteConfigByPkg config info failure, PkgIndex:%d", i);
            return Burn_Fail(g_nBurnResult, BURN_DATA_PACKAGE_WRITE_FAILED);
        }
        // Packages that FW_WriteConfigByPkg passes over are counted too, so the progress still
        // reaches the announced total.
        g_nSentPkgNum = base + i + 1;
    }
    return 0;
}

namespace {

// Whether the board's flash holds a sub type other than the model's (the general configuration's
// package 4 keeps its first 12 bytes, all a burn writes of it). A package that cannot be read or
// is empty counts as no sub type.
bool fwSubTypeRefused(const char *fn, const char *modelSubType)
{
    unsigned char d[FW_CFG_PKG_LEN] = {0};
    // Both 1 and -2 end up here: a failed read and an empty package let the burn go on.
    if (FW_HID_DataRead(BurnDev_Tool(), FW_CMD_READ, 4, FW_TYPE_GENERAL, d, BURN_REPORT_LEN, 2) != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "   the board reports no sub type");
        return false;
    }
    return Burn_SubTypeMismatch(fn, reinterpret_cast<const char *>(d), 12, modelSubType, 12);
}

// Why a configuration burn must not go into the connected board: 0, or the refusal's code.
int refusal(const char *fn, int burnType, const BOARDINFO &general)
{
    // The type and sub type belong to the general configuration, so burns of the application or
    // the private rows alone are not checked.
    if (!(burnType & BURN_GENERAL))
        return 0;
    if (const int r = Burn_CheckTargetType(fn, general.nBoardType))
        return r;
    return fwSubTypeRefused(fn, general.acSubType) ? BURN_SUBTYPE_MISMATCH : 0;
}

// A refused board is sent back to its application (0xE1, the device closed): left in its
// bootloader it would answer every later connect without its type, and every later burn would be
// refused too.
void leaveAfterRefusal(const char *fn)
{
    // A failure is only logged, because the refusal's own code is what the caller reports.
    if (FW_BootloaderDisconnect(1) != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_BootloaderDisconnect failed");
}

} // namespace

int FW_BurnToDevice(int burnType, const QByteArray &app, BOARDINFO general, BOARDINFO privateRows, KEYBOUNDINFO keys)
{
    static const char *fn = "FW_BurnToDevice";
    g_nBurnResult = -1;
    g_nSentPkgNum = 0;
    char version[32] = {0};
    // The board is connected in its application and checked there; a firmware burn switches it
    // to its bootloader only after that.
    if (!g_nFwConnected) {
        Pub_LogMessage(LOG_COM, fn, 6, "  Click Burn but not connect, will connect first");
        // The 0 keeps a board in its application, where its type can still be checked.
        const int r = FW_ConnectDev(version, 0);
        if (r != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "FW_ConnectDev failed");
            return Burn_Fail(g_nBurnResult, r);
        }
    }
    // Every later exit, success included, goes through here and clears the connected flag, so the
    // next burn connects anew.
    auto stop = [](int code) {
        g_nFwConnected = 0;
        g_nBurnResult = code;
        return code;
    };
    // Comes before the bootloader switch and before the first package, so nothing of a refused
    // burn reaches the flash.
    if (const int r = refusal(fn, burnType, general)) {
        leaveAfterRefusal(fn);
        return stop(r);
    }
    // Only an application burn needs the switch, and a board that is already in its bootloader is
    // not restarted again.
    if ((burnType & BURN_APP) && !Burn_IdsOf(BurnDev_Tool()).bootloader) {
        if (const int r = enterBootloader(fn, version)) {
            Pub_LogMessage(LOG_COM, fn, 3, "FW_ConnectDev failed");
            return stop(r);
        }
    }
    if ((burnType & BURN_PRIVATE) && privateRows.nPrivateRowNum > BOARDINFO_MAX_PRIVATE_ROWS)
        Pub_LogMessage(LOG_COM, fn, 3, "  %d private rows, only %d fit", privateRows.nPrivateRowNum,
                       BOARDINFO_MAX_PRIVATE_ROWS);
    // Sets the package counts that the signal, the private step and the progress base in
    // FW_WriteConfigToDevice depend on, so it has to run before them.
    FW_GetTotalPkgNum(burnType, app, privateRows);
    g_pubComClass.EmitSignalFwStartWritePkg(g_nTotalPkgNum);
    if (burnType & BURN_APP) {
        const int r = FW_WriteAppToDevice(app);
        Pub_LogMessage(LOG_COM, fn, 3, r == 0 ? "   Burn AppData to Device success" : "   Burn AppData to Device failure");
        if (r != 0)
            return stop(r);
    }
    if (burnType & BURN_GENERAL) {
        const int r = FW_WriteConfigToDevice(FW_TYPE_GENERAL, FW_GENERAL_PKG_NUM, general, keys);
        Pub_LogMessage(LOG_COM, fn, 3,
                       r == 0 ? "   Burn GeneralConfigData to Device success" : "   Burn GeneralConfigData to Device failure");
        if (r != 0)
            return stop(r);
    }
    if (burnType & BURN_PRIVATE) {
        const int r = FW_WriteConfigToDevice(FW_TYPE_PRIVATE, nSpecCfgTotalPkgNum, privateRows, keys);
        Pub_LogMessage(LOG_COM, fn, 3,
                       r == 0 ? "   Burn SpecialConfigData to Device success" : "   Burn SpecialConfigData to Device failure");
        if (r != 0)
            return stop(r);
    }
    // One commit covers both configuration areas and has to follow the last package; a burn of the
    // application alone has none.
    if (burnType & (BURN_GENERAL | BURN_PRIVATE)) {
        if (FW_FlashWriteCmd(BurnDev_Tool(), BURN_REPORT_LEN) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   Flash write command failed");
            return stop(BURN_WRITE_FLASH_FAILED);
        }
    }
    // The burn counts as successful only if the board also confirms leaving its bootloader.
    if (FW_BootloaderDisconnect(1) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_BootloaderDisconnect failed");
        return stop(BURN_BOOTLOADER_DISCONNECT_FAILED);
    }
    Pub_LogMessage(LOG_COM, fn, 6, "   FW_BootloaderDisconnect OK");
    return stop(0);
}

// Writes just the serial number package, without reading or rewriting the rest of the
// configuration. It connects anew each time and leaves the board in its application for the sub
// type check. Without modelSubType that check is dropped.
int FW_BurnSNToDevice(const char *sn, const char *modelSubType)
{
    static const char *fn = "FW_BurnSNToDevice";
    if (!sn) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid params");
        return Burn_Fail(g_nBurnResult, BURN_INVALID_PARAMS);
    }
    g_nBurnResult = -1;
    Pub_LogMessage(LOG_COM, fn, 6, "  connect first");
    char version[32] = {0};
    int r = FW_ConnectDev(version, 0);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "FW_ConnectDev failed");
        return Burn_Fail(g_nBurnResult, r);
    }
    if (modelSubType && fwSubTypeRefused(fn, modelSubType)) {
        leaveAfterRefusal(fn);
        return Burn_Fail(g_nBurnResult, BURN_SUBTYPE_MISMATCH);
    }
    // Announces a single package, since package 6 is the only one that follows.
    if (FW_Write_UpgradeCmd(BurnDev_Tool(), FW_TYPE_GENERAL, 1, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  upgrade cmd failed");
        return Burn_Fail(g_nBurnResult, BURN_UPGRADE_COMMAND_FAILED);
    }
    const size_t n = std::strlen(sn);
    if (n != 14) {
        Pub_LogMessage(LOG_COM, fn, 3, "  SN(%s) lenth(%d) incorrect", sn, int(n));
        return Burn_Fail(g_nBurnResult, 1);
    }
    unsigned char d[FW_CFG_PKG_LEN] = {0};
    // The same place and layout as case 6 of FW_WriteConfigByPkg: 14 characters, then zeros.
    std::memcpy(d, sn, 14);
    if (sendPackage(BurnDev_Tool(), fn, FW_TYPE_GENERAL, 6, d, FW_CFG_PKG_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure");
        return Burn_Fail(g_nBurnResult, BURN_DATA_PACKAGE_WRITE_FAILED);
    }
    if (FW_FlashWriteCmd(BurnDev_Tool(), BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Flash Write command failed");
        return Burn_Fail(g_nBurnResult, BURN_WRITE_FLASH_FAILED);
    }
    // The serial number has been committed by now, so a board that does not confirm the disconnect
    // does not fail the burn. The flag is cleared here because FW_BootloaderDisconnect clears it
    // only on success.
    if (FW_BootloaderDisconnect(1) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_BootloaderDisconnect failed");
        g_nFwConnected = 0;
    } else {
        Pub_LogMessage(LOG_COM, fn, 6, "   FW_BootloaderDisconnect OK");
    }
    g_nBurnResult = 0;
    return 0;
}

// ---- Reads of a connected board -----------------------------------------------------------------

int FW_GetSideGainFromFlash(HIDDevice *device, int gains[4])
{
    static const char *fn = "FW_GetSideGainFromFlash";
    unsigned char d[FW_CFG_PKG_LEN];
    const int r = FW_HID_DataRead(device, FW_CMD_READ, FW_GAIN_PKG, FW_TYPE_GENERAL, d, BURN_REPORT_LEN, 2);
    // The read's own result is passed on, so -2 for an empty package stays distinguishable from a
    // failure; a missing gains array counts as a failure.
    if (r != 0 || !gains) {
        Pub_LogMessage(LOG_COM, fn, 3, "read gain params failed.");
        return r != 0 ? r : 1;
    }
    // Gains are stored as their distance from 7: a stored 2 reads as 5 and a stored 7 as 0.
    for (int i = 0; i < 4; ++i)
        gains[i] = 7 - d[i];
    Pub_LogMessage(LOG_COM, fn, 6, "  read gain params OK, (%d, %d, %d, %d)", gains[0], gains[1], gains[2], gains[3]);
    return 0;
}

// Fills the record from the general configuration, one package per group of fields. An empty
// package leaves its fields as they were, and a failed read returns 1 with the earlier groups
// already filled in, so the caller should clear the record beforehand.
int FW_GetFlashInfo(HIDDevice *device, BOARDINFO *info)
{
    static const char *fn = "FW_GetFlashInfo";
    if (!device || !info)
        return 1;
    unsigned char d[FW_CFG_PKG_LEN];
    // Every read goes into the same buffer d, so a package has to be decoded before the next one
    // is read. Only a result of 1 is logged as a failure; -2 passes through quietly.
    auto read = [&](int pkg, const char *failure) {
        const int r = FW_HID_DataRead(device, FW_CMD_READ, pkg, FW_TYPE_GENERAL, d, BURN_REPORT_LEN, 2);
        if (r == 1)
            Pub_LogMessage(LOG_COM, fn, 3, "%s", failure);
        return r;
    };
    int r = read(4, "read subtype failed.");
    if (r == 1)
        return 1;
    if (r == 0) {
        std::memcpy(info->acSubType, d, 12);
        info->acSubType[19] = '\0';
        Pub_LogMessage(LOG_COM, fn, 6, "read subtype(%.20s) OK.", info->acSubType);
    }
    if ((r = read(5, "read bomno failed.")) == 1)
        return 1;
    if (r == 0) {
        std::memcpy(info->acBomNo, d, 15);
        info->acBomNo[15] = '\0';
        Pub_LogMessage(LOG_COM, fn, 6, "read bomno(%s) OK.", info->acBomNo);
    }
    if ((r = read(6, "read sn failed.")) == 1)
        return 1;
    if (r == 0) {
        int n = 0;
        // Erased flash reads as 0xFF, so the text ends at the first such byte or after 30 bytes. A
        // number burned here is followed by zeros: n becomes 30, the terminator goes to index 29,
        // and the string still ends after its 14 characters.
        while (n < 30 && d[n] != 0xFF)
            ++n;
        if (n > 0) {
            std::memcpy(info->acSerialNum, d, size_t(n));
            info->acSerialNum[n - 1] = '\0';
            Pub_LogMessage(LOG_COM, fn, 6, "read sn(%.30s) OK.", info->acSerialNum);
        }
    }
    if ((r = read(7, "read default parameters failed.")) == 1)
        return 1;
    if (r == 0) {
        // Must keep the order in which FW_WriteConfigByPkg fills package 7.
        int32_t *f[9] = {&info->nExpressKey,  &info->nLeftHotkeyNum, &info->nRightHotkeyNum,
                         &info->nBottomHotkeyNum, &info->nHardkeyNum, &info->nHotkeyWidth,
                         &info->nHotkeyHeight, &info->nHotkeyInterval, &info->nMaxPoints};
        for (int i = 0; i < 9; ++i)
            *f[i] = d[i];
        Pub_LogMessage(LOG_COM, fn, 6, "read default parameters OK.");
    }
    if ((r = read(8, "read display params failed.")) == 1)
        return 1;
    if (r == 0) {
        info->SCRX0 = get16(d);
        info->SCRY0 = get16(d + 2);
        info->SCRX1 = get16(d + 4);
        info->SCRY1 = get16(d + 6);
        Pub_LogMessage(LOG_COM, fn, 3, "read display params OK.");
    }
    if ((r = read(12, "read gesture params failed.")) == 1)
        return 1;
    if (r == 0) {
        info->nSupportGes = d[0];
        info->nGesStartY = get16(d + 1);
        info->nGesEndY = get16(d + 3);
        Pub_LogMessage(LOG_COM, fn, 6, "read gesture params OK, supportGesture(%d), GestureStartY(%d), GestureEndY(%d)",
                       info->nSupportGes, info->nGesStartY, info->nGesEndY);
    }
    int gains[4];
    r = FW_GetSideGainFromFlash(device, gains);
    if (r == 1) {
        Pub_LogMessage(LOG_COM, fn, 6, "read side gain failed.");
        return 1;
    }
    // The gains have no field in the record; they are handed to an optional hook, and an empty
    // package leaves the hook uncalled.
    if (r == 0 && burnLinks().setSideGains)
        burnLinks().setSideGains(gains);
    // The board type is taken from the record as the caller passed it, since none of the reads
    // above sets it. Types 15 and 13 keep one more value in the first private package.
    if (info->nBoardType == 15 || info->nBoardType == 13) {
        const int pr = FW_HID_DataRead(device, FW_CMD_READ, 0, FW_TYPE_PRIVATE, d, BURN_REPORT_LEN, 2);
        if (pr == 1) {
            Pub_LogMessage(LOG_COM, fn, 3,
                           info->nBoardType == 15 ? "read cap special config PKGIndex 0 failed."
                                                  : "read IR special config PKGIndex 0 failed.");
            return 1;
        }
        if (pr == 0 && info->nBoardType == 15) {
            // The value read becomes both the current and the default setting.
            g_nCapLMD = d[1];
            g_nCapDefLMD = d[1];
            Pub_LogMessage(LOG_COM, fn, 6, "read cap sensitive param(%d) OK", d[1]);
        } else if (pr == 0) {
            g_nIRGain = d[44];
            Pub_LogMessage(LOG_COM, fn, 6, "read IR gain param(%d) OK", d[44]);
        }
    }
    return 0;
}
