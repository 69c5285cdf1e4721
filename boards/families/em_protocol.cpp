/*
 * Builds the frames a host sends to an EM board, decodes the board's answers into a CONNECTINFO,
 * and derives the board's settings from that record. A handshake answer supplies the subType, and
 * the new form also the board type and firmware. EMCOM_SetFREQInfo, EMCOM_SetHotkeyInfo and
 * EMCOM_SetSnInfo then look those fields up, so they must run after the record is filled. The
 * subType also depends on the global settings g_nManufacture and g_nDualMode, so the same board
 * can get a different model under another configuration.
 */
#include "boards/families/em_protocol.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Set by the EM handshake, read by the device scan and the peripherals, which keep it while they
// hold an NFC module.
std::atomic<int> devtype{0};

// ---- Host commands ------------------------------------------------------------------------------

int EMCOM_BuildFirmwareQuery(bool major, unsigned char *out)
{
    // Byte 1 is the frame length minus 2, here 9 - 2 = 7, as in the other commands built below.
    // Byte 6 selects which firmware answer is wanted.
    const unsigned char cmd[EM_FIRMWARE_QUERY_LEN] = {EM_FRAME_START,
                                                      0x07,
                                                      0x00,
                                                      EM_DIR_TO_BOARD,
                                                      EM_CMD_HWINFO,
                                                      0x03,
                                                      static_cast<unsigned char>(major ? 0x03 : 0x02),
                                                      0x0A,
                                                      EM_FRAME_END};
    memcpy(out, cmd, sizeof cmd);
    return EM_FIRMWARE_QUERY_LEN;
}

namespace {

// 7E L 00 7A cmd key, the tag bytes XORed with the key, CE.
int buildHandshake(unsigned char cmd, unsigned char key, const unsigned char *tag, int tagLen, unsigned char *out)
{
    out[0] = EM_FRAME_START;
    // For the five-byte tag this is 10 in a frame of 12 bytes, with the end byte at index 11; for
    // the four-byte tag it is 9 in a frame of 11.
    out[1] = static_cast<unsigned char>(tagLen + 5);
    out[2] = 0x00;
    out[3] = EM_DIR_TO_BOARD;
    out[4] = cmd;
    // The key itself goes out unchanged ahead of the tag, so the receiver can undo the XOR.
    out[5] = key;
    for (int i = 0; i < tagLen; ++i)
        out[6 + i] = tag[i] ^ key;
    out[6 + tagLen] = EM_FRAME_END;
    return tagLen + 7;
}

} // namespace

int EMCOM_BuildNewHandshake(unsigned char key, unsigned char *out)
{
    return buildHandshake(EM_CMD_NEW_HANDSHAKE, key, EM_NEW_HANDSHAKE_TAG, 5, out);
}

int EMCOM_BuildOldHandshake(unsigned char key, unsigned char *out)
{
    return buildHandshake(EM_CMD_OLD_HANDSHAKE, key, EM_OLD_HANDSHAKE_TAG, 4, out);
}

int EMCOM_BuildPSThreshold(int threshold, unsigned char *out)
{
    if (threshold < EM_PS_THRESHOLD_MIN || threshold > EM_PS_THRESHOLD_MAX)
        return 0;
    // Clearing first matters because byte 2 and bytes 7 to 12 are not assigned afterwards.
    memset(out, 0, EM_PS_THRESHOLD_LEN);
    out[0] = EM_FRAME_START;
    out[1] = 0x0C;
    out[3] = EM_DIR_TO_BOARD;
    out[4] = EM_CMD_PS_THRESHOLD;
    // Low byte first: 3000 is 0x0BB8, so 0xB8 goes into byte 5 and 0x0B into byte 6.
    out[5] = static_cast<unsigned char>(threshold & 0xFF);
    out[6] = static_cast<unsigned char>((threshold >> 8) & 0xFF);
    out[13] = EM_FRAME_END;
    return EM_PS_THRESHOLD_LEN;
}

int EMCOM_BuildReplyHB(int id, unsigned char *out)
{
    // Only the low 8 bits of id fit the frame; 0x101 would go out as 0x01.
    const unsigned char cmd[EM_REPLY_HB_LEN] = {
        EM_FRAME_START, 0x04, static_cast<unsigned char>(id), EM_DIR_TO_BOARD, EM_CMD_HEARTBEAT, EM_FRAME_END};
    memcpy(out, cmd, sizeof cmd);
    return EM_REPLY_HB_LEN;
}

// ---- Answers ------------------------------------------------------------------------------------

int EMCOM_ParseFirmwareAnswer(bool major, const unsigned char *ans, int len, CONNECTINFO *info)
{
    // All checks come before the first store, so a result of 1 leaves the record untouched.
    if (!ans || !info || len < EM_FIRMWARE_ANSWER_LEN)
        return 1;
    if (ans[0] != EM_FRAME_START || ans[3] != EM_DIR_FROM_BOARD || ans[5] != 0x03 || ans[9] != 0x0C ||
        ans[10] != EM_FRAME_END)
        return 1;
    // The major answer is recognized by its command byte, the minor one by the selector 0x02 in
    // byte 6. Byte 7 of the major answer is only logged.
    if (major) {
        if (ans[4] != EM_CMD_HWINFO)
            return 1;
        info->firmwareType[1] = ans[8];
        Pub_LogMessage(LOG_COM, "EMCOM_GetHardwareInfo", 6, "firmwareversion(%d, %d)", ans[7], ans[8]);
        return 0;
    }
    if (ans[6] != 0x02)
        return 1;
    info->firmwareVersion[2] = ans[7];
    info->firmwareVersion[3] = ans[8];
    return 0;
}

EMNewAnswer EMCOM_ParseNewHandshakeAnswer(const unsigned char *ans, int len, unsigned char key, CONNECTINFO *info)
{
    if (!ans || !info || len < 12 || ans[0] != EM_FRAME_START || ans[1] < 2)
        return EM_ANSWER_FAILED;
    if (ans[3] != EM_DIR_FROM_BOARD || ans[4] != EM_CMD_NEW_HANDSHAKE)
        return EM_ANSWER_FAILED;
    // The checksum is the low byte of the sum of bytes 5 to 10 as received, so it must be tested
    // before the key is removed. Six bytes of 0x40 add up to 0x180 and need 0x80 in byte 11.
    unsigned sum = 0;
    for (int i = 5; i <= 10; ++i)
        sum += ans[i];
    if (ans[11] != (sum & 0xFF)) {
        Pub_LogMessage(LOG_COM, "EMCOM_GetSubTypeNew", 3, "Failed, check sum error(%02X:%02X)!!", ans[11], sum & 0xFF);
        return EM_ANSWER_FAILED;
    }
    unsigned char d[6];
    for (int i = 0; i < 6; ++i)
        d[i] = ans[5 + i] ^ key;
    // The NFC kinds return before anything is stored, so the caller's record keeps its earlier
    // contents.
    if (d[0] == EM_DEVKIND_NFC)
        return EM_ANSWER_NFC;
    if (d[0] == EM_DEVKIND_NFC_PROJECTOR)
        return EM_ANSWER_NFC_PROJECTOR;
    // The board type has to be stored before EMCOM_SubTypeFromKind runs, because that reads it:
    // kind 1 becomes 0x215 on board type 2 but 0x125 on type 1 with the normal settings.
    info->boardType = d[0];
    // This is the firmware major by which EMCOM_SetFREQInfo picks the frequency windows.
    info->firmwareType[1] = d[1];
    info->firmwareVersion[1] = d[1];
    info->firmwareVersion[2] = d[3];
    info->firmwareVersion[3] = d[4];
    Pub_LogMessage(LOG_COM, "EMCOM_GetSubTypeNew", 6, "from hardware subType is [%02x].", d[2]);
    // With g_nManufacture 2 the subType stays 0, whatever kind the hardware reports.
    info->subType = 0;
    if (g_nManufacture != 2)
        EMCOM_SubTypeFromKind(info, d[2]);
    return EM_ANSWER_BOARD;
}

int EMCOM_ParseOldHandshakeAnswer(const unsigned char *ans, int len, unsigned char key, CONNECTINFO *info, char *name)
{
    if (!ans || !info || !name || len < 10 || ans[0] != EM_FRAME_START || ans[1] < 2)
        return 1;
    for (int i = 0; i < 5; ++i) {
        const unsigned char c = ans[5 + i] ^ key;
        // A byte equal to the key decodes to zero, which would end the string early; the question
        // mark keeps all five places visible in the log.
        name[i] = c ? static_cast<char>(c) : '?';
    }
    name[5] = 0;
    Pub_LogMessage(LOG_COM, "EMCOM_GetSubTypeOld", 6, "board name (%s)", name);
    // Only the subType is stored here; the board type and firmware fields keep their earlier
    // values.
    info->subType = EMCOM_SubTypeFromModelName(name);
    return 0;
}

// ---- Model tables -------------------------------------------------------------------------------

namespace {

// subType of each hardware kind: normal, "COMMON/manufacture" 5, manufacture 10.
struct KindRow
{
    int normal;
    int manufacture5;
    int manufacture10;
};
// The row index is the hardware kind and also the index into EM_MODEL_NAMES, so both tables must
// keep the same order. Kind 4, for example, is EMB65 and normally gives 0x315.
constexpr KindRow kKindRows[EM_MODEL_KINDS] = {
    {0x115, 0x323, 0x13},  {0x125, 0x323, 0x125}, {0, 0, 0},
    {0x312, 0x323, 0x312}, {0x315, 0x315, 0x315}, {0x116, 0x116, 0x116},
    {0x216, 0x216, 0x216}, {0x325, 0x325, 0x325},
};

int kindOfModelName(const char *name)
{
    // The comparison is exact and case-sensitive.
    for (int k = 0; k < EM_MODEL_KINDS; ++k)
        if (strcmp(name, EM_MODEL_NAMES[k]) == 0)
            return k;
    return -1;
}

} // namespace

void EMCOM_SubTypeFromKind(CONNECTINFO *info, int kind)
{
    if (!info)
        return;
    // The kind can come straight from a decoded answer byte, 0 to 255, so it must be limited
    // before it indexes the eight rows.
    if (kind < 0 || kind >= EM_MODEL_KINDS) {
        info->subType = 0;
        return;
    }
    const KindRow &r = kKindRows[kind];
    // The manufacture settings come before the board-type case: with setting 5, kind 1 on board
    // type 2 gives 0x323 rather than 0x215.
    if (g_nManufacture == 5)
        info->subType = r.manufacture5;
    else if (g_nManufacture == 10)
        info->subType = r.manufacture10;
    else if (kind == 1 && info->boardType == 2)
        info->subType = 0x215;
    else
        info->subType = r.normal;
}

int EMCOM_SubTypeFromModelName(const char *name)
{
    const int kind = name ? kindOfModelName(name) : -1;
    if (kind < 0)
        return 0;
    const int m = g_nManufacture;
    // Dual mode is decided first and overrides the manufacture rules below. In mode 1 only kinds 5
    // and 6 have a subType, so EMD60 gives 0x112 and EMB60 gives 0.
    if (g_nDualMode == 1)
        return kind == 5 ? 0x112 : kind == 6 ? 0x212 : 0;
    if (g_nDualMode == 2) {
        if (m == 3 || m == 7)
            return kind == 2 ? 0x125 : kind == 0 ? 0x225 : 0;
        if (m == 1 || m == 4 || m == 6 || m == 8 || m == 9)
            return kind == 5 ? 0x116 : kind == 6 ? 0x216 : 0;
        return 0;
    }
    // These rules differ from the columns of kKindRows and can't be replaced by them: with setting
    // 10, kind 4 gives 0x13 here but 0x315 through EMCOM_SubTypeFromKind.
    if (m == 5)
        return (kind == 3 || kind == 0 || kind == 1 || kind == 4) ? 0x323 : 0;
    if (m == 10)
        return (kind == 0 || kind == 4) ? 0x13 : 0;
    if (m == 2)
        return 0;
    return kKindRows[kind].normal;
}

namespace {

constexpr int KEEP = -1; // window left as it is
constexpr int FREQ_WORDS = 24;

// One set of frequency windows, shared by up to three firmware majors.
struct FreqRow
{
    int majors[3]; // firmware majors of the row (0 unused)
    int windows[FREQ_WORDS];
    int freqBase;
};

// Windows in FREQINFO order: PENUP, PENDOWN, PENRIGHT, RESERVED, ERASER, PAIBIL, PAIBIH, PAIBIUP,
// PENUP2, PENDOWN2, PENRIGHT2, RESERVED2 (min, max each).
#define KEEP4 KEEP, KEEP, KEEP, KEEP
// Windows within a row may overlap, as PENDOWN and PAIBIL do for major 17, so the frame processor
// has to choose by context which of them to test.
constexpr FreqRow kFreqRows[] = {
    {{3, 4, 0},
     {7229, 7705, 6404, 7224, 7936, 8547, 8580, 10101, 5500, 6299, KEEP4, KEEP, KEEP, KEEP4, KEEP4},
     1111111},
    {{17, 0, 0},
     {12296, 13106, 10893, 12288, 13500, 14538, 14594, 17181, 9355, 10716, 11117, 12193,
      5906,  6562,  12272, 12945, 6875,  7105,  6096,  6872,  7159, 7382,  7440,  7682},
     1890000},
    // The board's PENUP and PENDOWN windows are stored with their bounds reversed; they are used
    // here in ascending order so that they can match.
    {{33, 0, 0},
     {21176, 21556, 21569, 25352, 26865, 27272, 28571, 29508, 17820, 20411, KEEP4, KEEP, KEEP, KEEP4, KEEP4},
     3600000},
    {{35, 36, 38},
     {23422, 24965, 20749, 23407, 25714, 27692, 27799, 32727, 17820, 20411, KEEP4, KEEP, KEEP, KEEP4, KEEP4},
     3600000},
    {{40, 0, 0},
     {23422, 24965, 20749, 23407, 25714, 27692, 27799, 32727, 17820, 20411, KEEP4,
      KEEP,  KEEP,  23422, 24965, 20749, 23407, 25714, 27692, 27799, 32727},
     3600000},
    {{37, 39, 41},
     {23422, 24965, 20749, 23407, 25714, 27692, 27799, 32727, 17820, 20411, 21176, 23225,
      11250, 12500, 23376, 24657, 13095, 13533, 11612, 13090, 13636, 14062, 14173, 14634},
     3600000},
};
#undef KEEP4

struct HotkeyRow
{
    int subType;
    int expressKey, keyNum, left, right, level, height, width, interval; // keyNum KEEP: unchanged
};
// Layouts by subType; boards of type 2 (AR) use the second table where it has a row.
constexpr HotkeyRow kHotkeyRows[] = {
    {0x13, 9, 13, 0, 0, 13, 100, 100, 10},   {0x112, 1, KEEP, 12, 0, 0, 100, 100, 10},
    {0x115, 6, 15, 15, 0, 0, 100, 100, 10},  {0x116, 8, 16, 16, 0, 0, 100, 100, 10},
    {0x125, 3, 25, 25, 0, 0, 100, 100, 10},  {0x215, 6, 15, 0, 15, 0, 100, 100, 10},
    {0x216, 8, 16, 0, 16, 0, 100, 100, 10},  {0x312, 2, 12, 12, 12, 0, 100, 120, 10},
    {0x315, 6, 15, 15, 15, 0, 100, 100, 10}, {0x323, 4, 23, 23, 23, 0, 100, 100, 10},
    {0x325, 3, 25, 25, 25, 0, 160, 200, 35},
};
// A row here replaces the general one completely. Board type 2 with subType 0x312 gets level 11
// from this table, while 0x315 has no row here and falls back to the general layout.
constexpr HotkeyRow kHotkeyRowsAR[] = {
    {0x312, 104, 12, 13, 13, 11, 100, 120, 10},
    {0x323, 4, 23, 23, 23, 0, 160, 180, 35},
    {0x325, 3, 25, 25, 25, 0, 160, 180, 35},
};

template <size_t N>
const HotkeyRow *findHotkeyRow(const HotkeyRow (&rows)[N], int subType)
{
    for (const HotkeyRow &r : rows)
        if (r.subType == subType)
            return &r;
    return nullptr;
}

} // namespace

int EMCOM_SetFREQInfo(CONNECTINFO *info, FREQINFO *freq)
{
    if (!info || !freq)
        return 0;
    const int major = info->firmwareType[1];
    for (const FreqRow &row : kFreqRows) {
        // Unused places in majors hold 0, so an unset major of 0 would match the first row without
        // this test.
        if (major == 0 || (row.majors[0] != major && row.majors[1] != major && row.majors[2] != major))
            continue;
        int32_t words[FREQ_WORDS];
        // The current windows are read first and written back after the overlay, which is how KEEP
        // entries retain the caller's values. A major without a row changes neither the windows
        // nor nFreqBase, and the answer is still 1.
        memcpy(words, freq, sizeof words);
        for (int i = 0; i < FREQ_WORDS; ++i)
            if (row.windows[i] != KEEP)
                words[i] = row.windows[i];
        memcpy(freq, words, sizeof words);
        info->nFreqBase = row.freqBase;
        break;
    }
    return 1;
}
// The copies above treat FREQINFO as 24 consecutive words. This checks the size only; the order of
// its fields must also match the order of the table.
static_assert(sizeof(FREQINFO) == FREQ_WORDS * sizeof(int32_t));

void EMCOM_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot)
{
    if (!info || !hot)
        return;
    // Saved before the record is cleared, because the row for 0x112 keeps the caller's key count.
    // Without a matching row the whole record stays cleared, this count included.
    const int keyNum = hot->nKeyNum;
    const HOTKEYINFO cleared{};
    memcpy(hot, &cleared, sizeof cleared);
    const HotkeyRow *r = info->boardType == 2 ? findHotkeyRow(kHotkeyRowsAR, info->subType) : nullptr;
    if (!r)
        r = findHotkeyRow(kHotkeyRows, info->subType);
    if (!r)
        return;
    hot->expressKey = r->expressKey;
    hot->CheckKey = 1;
    hot->nKeyType = 0;
    hot->nKeyNum = r->keyNum == KEEP ? keyNum : r->keyNum;
    hot->nHasLeftKey = r->left;
    hot->nHasRightKey = r->right;
    hot->nHasLevelKey = r->level;
    hot->nHeight = r->height;
    hot->nWidth = r->width;
    hot->nInterval = r->interval;
}

void EMCOM_SetSnInfo(CONNECTINFO *info)
{
    // Also keeps boardType - 1 within the two board prefixes.
    if (!info || (info->boardType != 1 && info->boardType != 2))
        return;
    // SubType 0x215 is 533, and 533 / 256 gives model 2, so the number consists of the board
    // prefix, EMS200 and V215. A model above 3 gets no model prefix.
    const int model = info->subType < 256 ? 0 : info->subType / 256;
    const char *modelPrefix = model >= 0 && model <= 3 ? EM_SN_MODEL_PREFIX[model] : "";
    char sn[30];
    snprintf(sn, sizeof sn, "%s%sV%x", EM_SN_BOARD_PREFIX[info->boardType - 1], modelPrefix,
             static_cast<unsigned>(info->subType));
    memset(info->SN, 0, sizeof info->SN);
    // Copying at most one byte less than the field holds, after clearing it, leaves a terminating
    // zero even when the text is cut.
    memcpy(info->SN, sn, strnlen(sn, sizeof info->SN - 1));
    Pub_LogMessage(LOG_COM, "EMCOM_SetSnInfo", 6, "set sn[%s]", info->SN);
}

// Angles start at 0 for +y and pass 90 at -x, 180 at -y and 270 at +x. A zero vector gives 0.
int IR_GetAngle(float dx, float dy)
{
    if (dx == 0)
        return dy >= 0 ? 0 : 180;
    if (dy == 0)
        return dx > 0 ? 270 : 90;
    // Each quadrant below passes a positive ratio, so the arctangent is an offset from the axis
    // where that quadrant begins. The cast drops the fraction: (-100,-100) gives 45 + 90 = 135,
    // and (100,80) gives 38 + 270 = 308.
    auto deg = [](double v) { return static_cast<int>(std::atan(v) / 3.1415 * 180); };
    if (dx < 0 && dy > 0)
        return deg(-dx / dy);
    if (dx < 0 && dy < 0)
        return deg(dy / dx) + 90;
    if (dx > 0 && dy < 0)
        return deg(-dx / dy) + 180;
    return deg(dy / dx) + 270;
}
