// Older-protocol flash access of a connected board: flash marker, multi-IR firmware name, the
// calibration packages and single private bytes, each one complete exchange on the caller's
// device.

#include "burning/fw_protocol.h"

#include "core/hex_text.h"
#include "core/log.h"
#include "platform/clock.h"

#include <cstring>

namespace {

// Passes on the three results of FW_HID_DataRead: 0 with data, -2 for an empty package, 1 for
// failure. Callers must tell them apart themselves. The array behind d needs room for 50 data
// bytes, although the length passed is that of the report.
int readPkg(HIDDevice *dev, int type, int pkg, unsigned char *d, int pauseMs = 2)
{
    return FW_HID_DataRead(dev, FW_CMD_READ, pkg, type, d, BURN_REPORT_LEN, pauseMs);
}

// Closes a write sequence after the last package. A failure of the command becomes
// BURN_WRITE_FLASH_FAILED, logged under the caller's name, so callers can return the result
// unchanged.
int commit(HIDDevice *dev, const char *fn)
{
    if (FW_FlashWriteCmd(dev, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Flash Write command failed");
        return BURN_WRITE_FLASH_FAILED;
    }
    return 0;
}

} // namespace

// Returns 1 when the package can't be read, 4 when it holds data without the marker and 7 when the
// marker is there. An empty package (-2) also gives 1, because the test accepts only 0.
int FW_GetFlashState(HIDDevice *device)
{
    static const char *fn = "FW_GetFlashState";
    unsigned char d[FW_CFG_PKG_LEN];
    if (!device || readPkg(device, FW_TYPE_GENERAL, FW_FLASH_INIT_PKG, d) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "read FLASH INIT failed.");
        return 1;
    }
    if (std::memcmp(d, "VEKHID", 6) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "can't find (VEKHID) flag.");
        return 4;
    }
    return 7;
}

int FW_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo)
{
    static const char *fn = "FW_IRMULT_GetFirmwareName";
    if (!device || !conInfo) {
        Pub_LogMessage(LOG_COM, fn, 3, "read firmwarename failed.");
        return 1;
    }
    unsigned char d[FW_CFG_PKG_LEN];
    const int r = readPkg(device, FW_TYPE_PRIVATE, 0, d);
    if (r == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "read firmwarename failed.");
        return 1;
    }
    // An empty package (-2) skips this block: the function still returns 0 and firmwareName keeps
    // its previous content. The copy starts at byte 23 of 50, so at most 27 bytes may be taken
    // before it would run past d.
    if (r == 0) {
        // The name is read as text: its last byte stays the terminator.
        std::memcpy(conInfo->firmwareName, d + 23, sizeof conInfo->firmwareName - 1);
        conInfo->firmwareName[sizeof conInfo->firmwareName - 1] = '\0';
        Pub_LogMessage(LOG_COM, fn, 6, "read firmwarename(%.20s) OK.", conInfo->firmwareName);
    }
    return 0;
}

// Reads the calibration from flash into points, which needs room for 17 entries: 12 from the first
// package and 5 from the second.
int FW_SetConnCaliInfo(HIDDevice *device, CONNECTINFO *conInfo, POINTXY *points)
{
    static const char *fn = "FW_SetConnCaliInfo";
    if (!device || !conInfo || !points)
        return 1;
    unsigned char d[FW_CFG_PKG_LEN];
    int r = readPkg(device, FW_TYPE_GENERAL, FW_CAL1_PKG, d);
    if (r == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Read Calibrate info from Flash failed, pkgIndex:%d, FW_CAL1_PKG", FW_CAL1_PKG);
        return 1;
    }
    if (r == -2) {
        Pub_LogMessage(LOG_COM, fn, 3, "   read calibrate info OK but return all 0xFF");
        return -2;
    }
    // Each point takes four bytes, x then y, low byte first: 0x2C 0x01 gives 300. Twelve points
    // use 48 of the 50 bytes, so the rest need a second package.
    for (int i = 0; i < 12; ++i) {
        points[i].x = d[4 * i] | d[4 * i + 1] << 8;
        points[i].y = d[4 * i + 2] | d[4 * i + 3] << 8;
    }
    // From here on points 0 to 11 are already overwritten, so after a nonzero return the array may
    // hold a mix of new and old points.
    r = readPkg(device, FW_TYPE_GENERAL, FW_CAL2_PKG, d);
    if (r == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Read Calibrate info from Flash failed, pkgIndex:%d, FW_CAL2_PKG", FW_CAL2_PKG);
        return 1;
    }
    if (r == -2) {
        Pub_LogMessage(LOG_COM, fn, 3, "   read calibrate info OK but return all 0xFF");
        return -2;
    }
    for (int i = 0; i < 5; ++i) {
        points[12 + i].x = d[4 * i] | d[4 * i + 1] << 8;
        points[12 + i].y = d[4 * i + 2] | d[4 * i + 3] << 8;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "   Read Calibrate info from Flash success");
    return 0;
}

// Writes the layout that FW_SetConnCaliInfo reads back. The order is announce, two packages,
// commit; a failure at any step returns at once, so the commit is sent only after both packages
// were accepted.
int FW_SetFlashCalibrateInfo(HIDDevice *device, const POINTXY *points)
{
    static const char *fn = "FW_SetFlashCalibrateInfo";
    if (!device || !points)
        return BURN_INVALID_PARAMS;
    for (int i = 0; i < CAL_POINT_NUM; ++i)
        Pub_LogMessage(LOG_COM, fn, 6, "  Point[%2d], (x=%5d, y=%5d)", i, points[i].x, points[i].y);
    // The announced count of 2 must match the number of packages the loop below sends.
    if (FW_Write_UpgradeCmd(device, FW_TYPE_GENERAL, 2, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  upgrade cmd failed");
        return BURN_UPGRADE_COMMAND_FAILED;
    }
    unsigned char payload[FW_PAYLOAD_LEN];
    const int pkgs[2] = {FW_CAL1_PKG, FW_CAL2_PKG};
    for (int p = 0; p < 2; ++p) {
        // Clearing for each package keeps points of the first out of the unused tail of the
        // second, and leaves the high index byte at payload[2] zero.
        std::memset(payload, 0, sizeof payload);
        payload[0] = FW_TYPE_GENERAL;
        payload[1] = uint8_t(pkgs[p]);
        const int first = p == 0 ? 0 : 12;
        const int count = p == 0 ? 12 : 5;
        for (int i = 0; i < count; ++i) {
            // Data starts after the three header bytes. For the second package, i = 4 puts point
            // 16 at payload bytes 19 to 22.
            unsigned char *q = payload + 3 + 4 * i;
            q[0] = uint8_t(points[first + i].x & 0xFF);
            q[1] = uint8_t((points[first + i].x >> 8) & 0xFF);
            q[2] = uint8_t(points[first + i].y & 0xFF);
            q[3] = uint8_t((points[first + i].y >> 8) & 0xFF);
        }
        if (FW_HID_DataEasyWrite(device, FW_CMD_WRITE, payload, BURN_REPORT_LEN, 2) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, "   FW_HID_DataWrite calibrate info failure, PkgIndex:%d", pkgs[p]);
            return BURN_DATA_PACKAGE_WRITE_FAILED;
        }
    }
    if (const int r = commit(device, fn))
        return r;
    Pub_LogMessage(LOG_COM, fn, 6, "  Set Calibrate Info to Flash OK");
    return 0;
}

int FW_OrganizeConfigDataByByteIndexOfPkg(HIDDevice *device, int configType, int pkgIndex, int byteIndex, int value,
                                          unsigned char *buffer)
{
    static const char *fn = "FW_OrganizeConfigDataByByteIndexOfPkg";
    if (!device || !buffer)
        return 1;
    // buffer: the 60-byte payload of the package write (ConfigType, index, 50 data bytes).
    std::memset(buffer, 0, 4);
    // Zeroed because the data is logged before the read result is checked.
    unsigned char d[FW_CFG_PKG_LEN] = {0};
    const int r = readPkg(device, configType, pkgIndex, d, 1);
    Pub_LogMessage(LOG_COM, fn, 6, "  ConfigType:%d, PkgIndex:%d, data(%s)", configType, pkgIndex,
                   COM_BytesToHex(d, FW_CFG_PKG_LEN));
    if (r == -2) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Config data area empty");
        return -2;
    }
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Get Config Data error, PkgIndex:%d", pkgIndex);
        return BURN_READ_CONFIG_FAILED;
    }
    if (byteIndex < 0 || byteIndex >= FW_CFG_PKG_LEN)
        return 1;
    // Only the low 8 bits are stored: 300 becomes 44.
    d[byteIndex] = uint8_t(value);
    // The buffer is filled only on this success path. After an earlier error return at most its
    // first four bytes were cleared, so it must not be sent.
    std::memset(buffer, 0, FW_PAYLOAD_LEN);
    buffer[0] = uint8_t(configType);
    buffer[1] = uint8_t(pkgIndex & 0xFF);
    buffer[2] = uint8_t((pkgIndex >> 8) & 0xFF);
    std::memcpy(buffer + 3, d, FW_CFG_PKG_LEN);
    return 0;
}

namespace {

// Rewrites one byte of private package 0: read, change, announce, write, commit.
int writePrivateByte(HIDDevice *device, const char *fn, int byteIndex, int value, const char *okText)
{
    // A package is written whole, so its other 49 bytes are read first and sent back unchanged. An
    // empty package counts as an error here, and nothing is written.
    unsigned char payload[FW_PAYLOAD_LEN];
    if (FW_OrganizeConfigDataByByteIndexOfPkg(device, FW_TYPE_PRIVATE, 0, byteIndex, value, payload) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, " Organize Config data by byte index and byte data error");
        return 1;
    }
    if (FW_Write_UpgradeCmd(device, FW_TYPE_PRIVATE, 1, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  upgrade cmd failed");
        return BURN_UPGRADE_COMMAND_FAILED;
    }
    if (FW_HID_DataEasyWrite(device, FW_CMD_WRITE, payload, BURN_REPORT_LEN, 2) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure");
        return BURN_DATA_PACKAGE_WRITE_FAILED;
    }
    if (const int r = commit(device, fn))
        return r;
    // okText is a format string and must contain exactly one integer conversion for value.
    Pub_LogMessage(LOG_COM, fn, 6, okText, value);
    return 0;
}

} // namespace

int FW_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value)
{
    static const char *fn = "FW_WriteFlashCapLMD";
    if (!device || seq < 0)
        return -1;
    if (status == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    // Set before the flash write, so the global holds the new value even if that write then fails.
    g_nCapLMD = value;
    return writePrivateByte(device, fn, 1, value, "save cap lmd info(%d) OK");
}

int FW_WriteFlashIRGain(HIDDevice *device, int seq, int gain)
{
    if (!device || seq < 0)
        return -1;
    // Byte 44 of the data lands at payload byte 47, behind the three header bytes.
    return writePrivateByte(device, "FW_WriteFlashIRGain", 44, gain, "save ir gain info(%d) OK");
}
