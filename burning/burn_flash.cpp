/*
 * Turns a board's general configuration record into the connection and hotkey records filled while
 * a board connects, writes such a record to the log field by field, and copies byte arrays into
 * plain buffers. The functions keep no state between calls and do not call one another. Both
 * functions that handle the record first copy its text fields into zeroed local arrays one byte
 * longer than the field, so string functions find a terminator even when a field is completely
 * full.
 */
#include "burning/burn_flash.h"

#include "core/log.h"

#include <cstdlib>
#include <cstring>

void FU_SetDevInfoFromCommBoardInfo(const COMMBOARDINFO *info, CONNECTINFO *ci, HOTKEYINFO *hot)
{
    if (!info || !ci || !hot)
        return;
    // CheckKey is only raised here. With all three counts at zero it keeps the value it came with,
    // so a reused record has to be reset before the call.
    if (info->LeftHotkeyNum != 0 || info->RightHotkeyNum != 0 || info->BottomHotkeyNum != 0)
        hot->CheckKey = 1;
    hot->expressKey = info->ExpressKey;
    hot->nHasLeftKey = info->LeftHotkeyNum;
    hot->nHasRightKey = info->RightHotkeyNum;
    hot->nHasLevelKey = info->BottomHotkeyNum;
    hot->nWidth = info->HotkeyWidth;
    hot->nHeight = info->HotkeyHeight;
    hot->nInterval = info->HotkeyInterval;

    // The flash fields need not be terminated: work on bounded copies.
    char subType[sizeof info->SubType + 1] = {};
    std::memcpy(subType, info->SubType, sizeof info->SubType);
    char sn[sizeof info->SN + 1] = {};
    std::memcpy(sn, info->SN, sizeof info->SN);
    // atoi takes the leading digits and ignores the rest: "65 AB" gives 65, and text that does not
    // start with a number gives 0.
    ci->subType = std::atoi(subType);
    // Serial text: the sub-type up to its first blank, "-", then as much of SN as fits in 30.
    const size_t head = std::strcspn(subType, " ");
    // With sub-type "65 AB" and SN "1234", head is 2 and the text becomes "65-1234". A sub-type
    // without a blank is taken whole.
    char text[sizeof ci->SN + 1] = {};
    std::memcpy(text, subType, std::min(head, sizeof ci->SN));
    size_t used = std::strlen(text);
    // When the sub-type alone fills the field there is no place for the dash. used then equals the
    // field size, room becomes 0 and the copy of SN adds nothing.
    if (used < sizeof ci->SN)
        text[used++] = '-';
    const size_t room = sizeof ci->SN - used;
    std::memcpy(text + used, sn, std::min(std::strlen(sn), room));
    // The zero padding is copied too, so nothing of an earlier serial stays behind. A text that
    // fills the field leaves no terminator in it, so its length has to be bounded by the field
    // size.
    std::memcpy(ci->SN, text, sizeof ci->SN);
    std::memcpy(ci->SN2, info->BomNo, sizeof ci->SN2);
}

void FU_PutCommboardInfoToLog(COMMBOARDINFO c)
{
    const char *fn = "FU_PutCommboardInfoToLog";
    // Asked before the copies and the many log calls below, so a disabled level costs only this
    // test.
    if (!Pub_LogWanted(LOG_COM, 6))
        return;
    // Each array is one byte longer than the length copied into it. The lengths 20, 32 and 16 have
    // to follow the field sizes of COMMBOARDINFO if those change.
    char subType[21] = {}, sn[33] = {}, bom[17] = {};
    std::memcpy(subType, c.SubType, 20);
    std::memcpy(sn, c.SN, 32);
    std::memcpy(bom, c.BomNo, 16);
#define LOGF(fmt, ...) Pub_LogMessage(LOG_COM, fn, 6, fmt, __VA_ARGS__)
    // Called directly because LOGF needs at least one value after the format text.
    Pub_LogMessage(LOG_COM, fn, 6, "  COMMBOARDINFO");
    LOGF("      BoardType:%d", c.BoardType);
    LOGF("      SubType:%s", subType);
    LOGF("      SN:%s", sn);
    LOGF("      BomNo:%s", bom);
    LOGF("      ExpressKey:%d", c.ExpressKey);
    LOGF("      LeftHotkeyNum:%d", c.LeftHotkeyNum);
    LOGF("      RightHotkeyNum:%d", c.RightHotkeyNum);
    LOGF("      BottomHotkeyNum:%d", c.BottomHotkeyNum);
    LOGF("      HotkeyWidth:%d", c.HotkeyWidth);
    LOGF("      HotkeyHeight:%d", c.HotkeyHeight);
    LOGF("      HotkeyInterval:%d", c.HotkeyInterval);
    LOGF("      HardkeyNum:%d", c.HardkeyNum);
    LOGF("      KeyType:%d", c.KeyType);
    LOGF("      TouchSopportWidth:%d", c.TouchSopportWidth);
    LOGF("      DeviceType:%d", c.DeviceType);
    LOGF("      uartmsgsupport:%d", c.uartmsgsupport);
    LOGF("      screenleft:%d", c.screenleft);
    LOGF("      screenright:%d", c.screenright);
    LOGF("      screentop:%d", c.screentop);
    LOGF("      screenbottom:%d", c.screenbottom);
    LOGF("      x10distance:%d", c.x10distance);
    LOGF("      y10distance:%d", c.y10distance);
    LOGF("      uartrcvport:%u", c.uartrcvport);
    LOGF("      uartrcvpin:%u", c.uartrcvpin);
    LOGF("      uartsndport:%u", c.uartsndport);
    LOGF("      uartsndpin:%u", c.uartsndpin);
    LOGF("      xPixelRatio:%d", c.xPixelRatio);
    LOGF("      yPixelRatio:%d", c.yPixelRatio);
    const char *areaNames[12] = {"LX0", "LY0", "LX1", "LY1", "RX0", "RY0", "RX1", "RY1", "BX0", "BY0", "BX1", "BY1"};
    // Paired by index with areaNames: index 4 prints c.RX0 under "RX0". Both lists have to be
    // changed together and in the same order.
    const int32_t areas[12] = {c.LX0, c.LY0, c.LX1, c.LY1, c.RX0, c.RY0, c.RX1, c.RY1, c.BX0, c.BY0, c.BX1, c.BY1};
    for (int i = 0; i < 12; ++i)
        LOGF("      %s:%d", areaNames[i], areas[i]);
    for (int i = 0; i < 4; ++i)
        LOGF("      penTray[%d] = %d", i, c.penTray[i]);
    LOGF("      MaxPoints:%d", c.MaxPoints);
    LOGF("      Mirroring:%d", c.Mirroring);
    for (int i = 0; i < 6; ++i) {
        const MIXHOTKEYINFO &k = c.stMixHotkey[i];
        LOGF("      stMixHotkey[%d]", i);
        for (int e = 0; e < 2; ++e)
            LOGF("          Edge[%d], x(%5d), y(%5d)", e, k.Edge[e].x, k.Edge[e].y);
        for (int j = 0; j < 4; ++j)
            LOGF("          key[%d]=(%d)", i, k.key[j]);
        LOGF("          C0:%d", k.C0);
    }
    LOGF("      kx:%d,ky:%d,xoff:%d,yoff:%d", c.kx, c.ky, c.xoff, c.yoff);
    LOGF("      SumLen:%d", c.SumLen);
    LOGF("      CheckSum:%d", int(c.CheckSum));
    for (int i = 0; i < 17; ++i)
        LOGF("  point index=%d, x[%d],y[%d]", i, c.CalibratePoints[i].x, c.CalibratePoints[i].y);
    LOGF("      RLFlag(%d), UDFlag(%d)", c.RLFlag, c.UDFlag);
    for (int i = 0; i < 9; ++i)
        LOGF("      short AdjCalibrate[%d], x[%5d], y[%5d]", i, c.AdjCalibrate[i].x, c.AdjCalibrate[i].y);
    for (int i = 0; i < 9; ++i)
        LOGF("      int anAdjCalibrate[%d], x[%5d], y[%5d]", i, c.anAdjCalibrate[i].x, c.anAdjCalibrate[i].y);
    for (int i = 0; i < 4; ++i)
        LOGF("      fRate[%d]=%f", i, double(c.fRate[i]));
#undef LOGF
}

void ByteArrayToCharList(const QByteArray &bytes, char *dest, int size)
{
    if (!dest || size <= 0)
        return;
    // The shorter length wins: 10 bytes into a buffer of 4 copy 4, and 3 bytes into a buffer of 8
    // leave the last 5 untouched. No terminator is added.
    std::memcpy(dest, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), size)));
}
