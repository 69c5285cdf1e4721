/*
 * Converts board settings between the in-memory records and the fixed flash layout.
 * CommBoardInfoFromBoardInfo is the main path: it starts from a zeroed record, copies the settings
 * over, has CommBoardInfoSetMixHotkeys pack the used key slots, and takes the checksum once
 * everything else is in place. The key table converters and the two small readers work on records
 * the caller owns. Apart from the two global instances defined here, which these functions never
 * touch themselves, no state is kept between calls.
 */
#include "core/pool/boardinfo_records.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

BOARDINFO g_stBoardInfo{};
KEYBOUNDINFO g_stKeyInfo{};

// The copy sizes come from the destination arrays, which is sound because both records dimension
// them with KEYINFO_MAX_KEYS. Slot numbers therefore survive the conversion, unused slots
// included.
void KeyBoundFromKeyTable(KEYBOUNDINFO *layout, const KEYINFO &table)
{
    layout->nTotalNum = table.keynum;
    std::memcpy(layout->nSeqNo, table.nSeqNo, sizeof layout->nSeqNo);
    std::memcpy(layout->X0, table.X0, sizeof layout->X0);
    std::memcpy(layout->X1, table.X1, sizeof layout->X1);
    std::memcpy(layout->Y0, table.Y0, sizeof layout->Y0);
    std::memcpy(layout->Y1, table.Y1, sizeof layout->Y1);
    std::memcpy(layout->K0, table.K0, sizeof layout->K0);
    std::memcpy(layout->K1, table.K1, sizeof layout->K1);
    std::memcpy(layout->K3, table.K3, sizeof layout->K3);
}

void KeyTableFromKeyBound(KEYINFO *table, const KEYBOUNDINFO &layout)
{
    table->keynum = layout.nTotalNum;
    std::memcpy(table->nSeqNo, layout.nSeqNo, sizeof table->nSeqNo);
    std::memcpy(table->X0, layout.X0, sizeof table->X0);
    std::memcpy(table->X1, layout.X1, sizeof table->X1);
    std::memcpy(table->Y0, layout.Y0, sizeof table->Y0);
    std::memcpy(table->Y1, layout.Y1, sizeof table->Y1);
    std::memcpy(table->K0, layout.K0, sizeof table->K0);
    std::memcpy(table->K1, layout.K1, sizeof table->K1);
    std::memcpy(table->K3, layout.K3, sizeof table->K3);
}

uint32_t Pub_CheckSumOfCommBoardInfo(COMMBOARDINFO info)
{
    // The length word at byte 780 and the checksum at 784 lie outside the summed range, so filling
    // them in does not change the result. The sum cannot overflow: 780 bytes of 255 give 198900.
    unsigned char bytes[COMMBOARDINFO_SIZE];
    std::memcpy(bytes, &info, sizeof bytes);
    Pub_LogMessage(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  SumLen:%d", COMMBOARDINFO_SUMLEN);
    uint32_t sum = 0;
    for (int i = 0; i < COMMBOARDINFO_SUMLEN; ++i)
        sum += bytes[i];
    // This logs the checksum the record arrived with, not the sum just computed. For a record
    // being built it is still 0.
    Pub_LogMessage(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  CheckSum:%u", info.CheckSum);
    return sum;
}

void BoardInfoSetDefaultParams(BOARDINFO *b, const unsigned char *d)
{
    b->nExpressKey = d[0];
    b->nLeftHotkeyNum = d[1];
    b->nRightHotkeyNum = d[2];
    b->nBottomHotkeyNum = d[3];
    b->nHardkeyNum = d[4];
    b->nHotkeyWidth = d[5];
    b->nHotkeyHeight = d[6];
    b->nHotkeyInterval = d[7];
    b->nKeyType = d[8];
}

void BurnCopyText(char *dest, int size, const char *src, int srcSize)
{
    if (!dest || size <= 0)
        return;
    std::memset(dest, 0, size_t(size));
    if (!src || srcSize <= 0)
        return;
    int n = 0;
    // Stops at the source's end, at its terminator or one byte before the end of dest, whichever
    // comes first. With size 4 and the source ABCDEF, n ends at 3 and dest holds ABC plus the zero
    // left by the memset.
    while (n < srcSize && n < size - 1 && src[n] != '\0')
        ++n;
    std::memcpy(dest, src, size_t(n));
}

int CommBoardInfoSetMixHotkeys(COMMBOARDINFO *info, const KEYBOUNDINFO &keys, int boardType)
{
    if (!info || (keys.nTotalNum == 0 && boardType < 8))
        return 0;
    int used = 0;
    for (int i = 0; i < KEYINFO_MAX_KEYS; ++i) {
        if (keys.nSeqNo[i] == 0)
            continue;
        // Skips on instead of leaving the loop, so each used slot that finds no room gets its own
        // log line.
        if (used >= COMMBOARDINFO_MAX_KEYS) {
            Pub_LogMessage(LOG_PUB, "CommBoardInfoSetMixHotkeys", 3, "key slot %d does not fit, only %d keys are kept",
                           i, COMMBOARDINFO_MAX_KEYS);
            continue;
        }
        MIXHOTKEYINFO &k = info->stMixHotkey[used];
        k.index = used;
        // The corners may be stored in either order, as axes can run both ways. X0=500 and X1=300
        // give Edge[0].x=300 and Edge[1].x=500.
        k.Edge[0].x = std::min(keys.X0[i], keys.X1[i]);
        k.Edge[0].y = std::min(keys.Y0[i], keys.Y1[i]);
        k.Edge[1].x = std::max(keys.X0[i], keys.X1[i]);
        k.Edge[1].y = std::max(keys.Y0[i], keys.Y1[i]);
        k.key[0] = int8_t(keys.K0[i]);
        k.key[1] = int8_t(keys.K1[i]);
        k.key[2] = int8_t(keys.K3[i]);
        k.key[3] = 0;
        // This is the layout's own total, repeated in each entry. It can exceed the number of
        // entries filled, for instance 10 when only six were kept.
        k.C0 = keys.nTotalNum;
        ++used;
    }
    return used;
}

COMMBOARDINFO CommBoardInfoFromBoardInfo(const BOARDINFO &bi, const KEYBOUNDINFO &keys)
{
    // Zeroing matters beyond the fields without a source: CommBoardInfoSetMixHotkeys leaves the
    // entries it does not fill untouched, and the checksum covers those bytes too.
    COMMBOARDINFO c{};
    c.BoardType = bi.nBoardType;
    std::memcpy(c.SubType, bi.acSubType, sizeof c.SubType);
    std::memcpy(c.SN, bi.acSerialNum, sizeof bi.acSerialNum); // bytes 54-55 stay zero
    // The source field has 18 bytes and the flash field 16, so the last two are dropped and the
    // text may end without a terminator.
    std::memcpy(c.BomNo, bi.acBomNo, sizeof c.BomNo);
    c.ExpressKey = bi.nExpressKey;
    c.LeftHotkeyNum = bi.nLeftHotkeyNum;
    c.RightHotkeyNum = bi.nRightHotkeyNum;
    c.BottomHotkeyNum = bi.nBottomHotkeyNum;
    c.HotkeyWidth = bi.nHotkeyWidth;
    c.HotkeyHeight = bi.nHotkeyHeight;
    c.HotkeyInterval = bi.nHotkeyInterval;
    c.HardkeyNum = bi.nHardkeyNum;
    c.KeyType = bi.nKeyType;
    c.TouchSopportWidth = int8_t(bi.touchwidthsupport);
    c.DeviceType = int8_t(bi.devicetype);
    c.uartmsgsupport = int8_t(bi.uartmsgsupport);
    c.screenleft = bi.screenleft;
    c.screenright = bi.screenright;
    c.screentop = bi.screentop;
    c.screenbottom = bi.screenbottom;
    c.x10distance = bi.x10mmdistance;
    c.y10distance = bi.y10mmdistance;
    c.LX0 = bi.hotLX0, c.LY0 = bi.hotLY0, c.LX1 = bi.hotLX1, c.LY1 = bi.hotLY1;
    c.RX0 = bi.hotRX0, c.RY0 = bi.hotRY0, c.RX1 = bi.hotRX1, c.RY1 = bi.hotRY1;
    c.BX0 = bi.hotBX0, c.BY0 = bi.hotBY0, c.BX1 = bi.hotBX1, c.BY1 = bi.hotBY1;
    c.MaxPoints = bi.nMaxPoints;
    c.Mirroring = bi.nMirroring;
    CommBoardInfoSetMixHotkeys(&c, keys, bi.nBoardType);
    c.kx = bi.nkx, c.ky = bi.nky, c.xoff = bi.xoffset, c.yoff = bi.yoffset;
    c.nlport = bi.nlport, c.nlpin = bi.nlpin, c.i2ctype = bi.i2ctype;
    c.sclport = bi.sclport, c.sclpin = bi.sclpin, c.sdaport = bi.sdaport, c.sdapin = bi.sdapin;
    c.supportges = bi.ucSupportGes;
    c.gesstart = bi.nGesStartYCopy;
    c.gesend = bi.nGesEndYCopy;
    c.sinport = bi.sinport, c.sinpin = bi.sinpin, c.ackport = bi.ackport, c.ackpin = bi.ackpin;
    c.ledport = bi.ledport, c.ledpin = bi.ledpin, c.supportpen = bi.supportpen, c.penreserve = bi.penreserve;
    c.MagicNum = COMMBOARDINFO_MAGIC;
    c.uartrcvport = bi.uartrcvport, c.uartrcvpin = bi.uartrcvpin;
    c.uartsndport = bi.uartsndport, c.uartsndpin = bi.uartsndpin;
    c.xPixelRatio = bi.xPixelRatio;
    c.yPixelRatio = bi.yPixelRatio;
    c.SumLen = COMMBOARDINFO_SUMLEN;
    // Must stay after the last assignment to bytes 0 to 779, or the stored sum would not match the
    // record.
    c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
    return c;
}
