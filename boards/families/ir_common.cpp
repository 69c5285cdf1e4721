/*
 * Fills the connection record of an IR board, copies its express-key layout from a table, builds
 * its serial number and turns pen-tray codes into pen and colour events. The steps build on one
 * another: IR_SetHotkeyInfo looks up the record's subType, and IR_SetSnInfo combines that subType
 * and the connectType with the key counts the lookup left in the HOTKEYINFO. So the record is
 * filled first, the layout second and the serial number last. IR_Init stands apart and hands the
 * two discovery functions to the device scan.
 */
#include "boards/families/ir_common.h"

#include "boards/families/ir_serial.h"
#include "boards/families/ir_usb.h"
#include "boards/scan/scan_registry.h"
#include "core/log.h"
#include "core/pool/boarddata.h"
#include "input/entry.h"

#include <cstdio>
#include <cstring>

void IR_InitConnectInfo(CONNECTINFO *info, int connectType)
{
    if (!info || connectType < 0)
        return;
    info->boardType = 0;
    info->connectType = connectType;
    info->calibrateFlag = 1;
    info->nHwParam = 256;
}

// info must not be null: IR_InitConnectInfo returns quietly on null, but the assignments after it
// write through the pointer unchecked.
void IR_FillConnectInfo(CONNECTINFO *info, int connectType, int comNo, int baud, int calibrateOffset,
                        const char *deviceName)
{
    IR_InitConnectInfo(info, connectType);
    info->comNo = comNo;
    info->baudrate = baud;
    info->CalibratePoints = 50;
    info->CalibrateOffset = calibrateOffset;
    info->CalibrateJump = 3200;
    info->hDevice = 1;
    info->nStatus = 0;
    info->FlashUsedTimes = -1;
    std::snprintf(info->sDeviceName, sizeof info->sDeviceName, "%s", deviceName);
}

void IR_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot)
{
    if (!info || !hot)
        return;
    // The memset below clears from nLeftL to the end of the struct, so it must come before the
    // layout fields are assigned.
    hot->CheckKey = 0;
    hot->nKeyType = 0;
    // The strip geometry is derived again when the board is calibrated.
    std::memset(&hot->nLeftL, 0, sizeof *hot - offsetof(HOTKEYINFO, nLeftL));
    const IRUSBHOTKEY *found = nullptr;
    for (const IRUSBHOTKEY &r : g_astIRUSBHotkey)
        if (r.type == info->subType) {
            found = &r;
            break;
        }
    // A subType without a table entry gets an all-zero layout and keeps CheckKey 0.
    if (!found) {
        hot->expressKey = hot->nHasLeftKey = hot->nHasRightKey = hot->nHasLevelKey = 0;
        hot->nHeight = hot->nWidth = hot->nInterval = 0;
        return;
    }
    const HOTKEYINFO &r = found->hotkey;
    hot->expressKey = r.expressKey;
    hot->nHasLeftKey = r.nHasLeftKey;
    hot->nHasRightKey = r.nHasRightKey;
    hot->nHasLevelKey = r.nHasLevelKey;
    hot->nHeight = r.nHeight;
    hot->nWidth = r.nWidth;
    hot->nInterval = r.nInterval;
    if (r.nHasLeftKey > 0 || r.nHasRightKey > 0 || r.nHasLevelKey > 0)
        hot->CheckKey = 1;
}

void IR_SetSnInfo(CONNECTINFO *info, const HOTKEYINFO *hot)
{
    if (!info || !hot || info->boardType != 0)
        return;
    // Boards behind the dongle get the transport letter X: their serial number tells them apart
    // from the same board on a cable.
    const char transport = info->connectType == 1 ? 'U' : info->connectType == 0 ? 'C' : 'X';
    // Ten bytes hold the letter, up to eight hex digits and the terminator.
    char kind[10];
    std::snprintf(kind, sizeof kind, "%c%x", transport, static_cast<unsigned>(info->subType));
    const int l = hot->nHasLeftKey, r = hot->nHasRightKey, v = hot->nHasLevelKey;
    // The digit after V names the combination of strips, the number after it a key count. With
    // left and right strips only the left count is used: USB, subType 0x2202 and 5 keys on both
    // sides give "VKI-U2202-V35". No strips, or a level strip with just one side strip, end in
    // "-V5xx".
    char layout[10];
    if (l && !r && !v)
        std::snprintf(layout, sizeof layout, "-V1%d", l);
    else if (!l && r && !v)
        std::snprintf(layout, sizeof layout, "-V2%d", r);
    else if (!l && !r && v)
        std::snprintf(layout, sizeof layout, "-V0%d", v);
    else if (l && r && !v)
        std::snprintf(layout, sizeof layout, "-V3%d", l);
    else if (l && r && v)
        std::snprintf(layout, sizeof layout, "-V4%d", l);
    else
        std::snprintf(layout, sizeof layout, "-V5xx");
    char sn[30];
    std::snprintf(sn, sizeof sn, "%s%s%s", IR_SN_PREFIX, kind, layout);
    std::memset(info->SN, 0, sizeof info->SN);
    // Copying at most size - 1 bytes into the cleared field keeps it zero-terminated when the text
    // is too long.
    std::memcpy(info->SN, sn, strnlen(sn, sizeof info->SN - 1));
    Pub_LogMessage(LOG_COM, "IR_SetSnInfo", 6, "set sn[%s]", info->SN);
}

// Only the low byte of code counts; values outside 1 to 4 are ignored.
void IR_ProcessPentray(int comNo, int code)
{
    // Code 1 is the fourth pen, 4 the first: the tray's slots are numbered from the other end.
    switch (code & 0xFF) {
    case 1:
        Pub_ProcessPentrayData(comNo, 4, 13);
        break;
    case 2:
        Pub_ProcessPentrayData(comNo, 3, 12);
        break;
    case 3:
        Pub_ProcessPentrayData(comNo, 2, 11);
        break;
    case 4:
        Pub_ProcessPentrayData(comNo, 1, 10);
        break;
    default:
        break;
    }
}

void IR_Init()
{
    DeviceScanFamilies &fam = deviceScanFamilies();
    fam.IRCOM_Scan = IRCOM_Scan;
    fam.IRUSB_Scan = IRUSB_Scan;
}
