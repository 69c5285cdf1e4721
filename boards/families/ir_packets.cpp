/*
 * Decodes the touch, key and pen-tray packets of serial and USB IR boards, and builds and checks
 * the commands exchanged with them. A parser checks the header byte 0xFF, picks a branch by the
 * type bits in byte 1, and either computes a position from cell indices and weights or passes the
 * key and tray bytes to decodeKeys. The return value says which outputs were filled. The parsers
 * keep no state but the remembered tray bytes, one per parser, which IR_ResetPacketState clears.
 * The command half is stateless and works from one table that serves both building a request and
 * judging its answer.
 */
#include "boards/families/ir_packets.h"

#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Firmware ids of serial IR boards that send 16-byte packets; every other id sends 8 bytes.
constexpr uint16_t kPacket16Ids[] = {
    0x1202, 0x1206, 0x2202, 0x4165, 0x4201, 0x4202, 0x4205, 0x4206, 0x4207, 0x4210, 0x4211, 0x4216,
    0x4226, 0x4247, 0x4290, 0x4301, 0x4302, 0x4305, 0x4310, 0x4311, 0x4312, 0x4316, 0x4320, 0x4321,
    0x4322, 0x4401, 0x4416, 0x4501, 0x4502, 0x4516, 0x4567, 0x4575, 0x4603, 0x4901, 0x4902, 0x4916,
    0x5101, 0x5142, 0x5155, 0x5201, 0x5202, 0x5205, 0x5206, 0x5207, 0x5208, 0x5209, 0x5210, 0x5211,
    0x5216, 0x5220, 0x5301, 0x5311, 0x5313, 0x5314, 0x5320, 0x5321, 0x5322, 0x5501, 0x5601, 0x5610};
// Adding or removing an id means changing this count too.
static_assert(sizeof kPacket16Ids / sizeof kPacket16Ids[0] == 60);

// The pen-tray byte each parser saw last. Shared by every board the parser reads, as the boards'
// firmware expects a repeated tray byte to be reported once per change.
std::atomic<int> g_tray16{0};
std::atomic<int> g_tray8{0};
std::atomic<int> g_usbTray16{0};
std::atomic<int> g_usbTray8{0};

// Keys first (bits 0, 1, 3, 2 give 1, 2, 3, 4, a later hit overwriting; bit 4 gives 5 at once);
// without a key the tray byte (bits 3, 2, 1, 0 give 10, 11, 12, 13). With compare, the tray byte
// counts only when it differs from the remembered one, which it then replaces; without, it is
// remembered as it stands.
unsigned char decodeKeys(unsigned char key, unsigned char tray, bool compare, std::atomic<int> &remembered)
{
    unsigned char flag = 0;
    // The test order decides between keys pressed together: 0x0C sets 3 and then 4, so 4 is
    // returned.
    if (key & 0x01)
        flag = 1;
    if (key & 0x02)
        flag = 2;
    if (key & 0x08)
        flag = 3;
    if (key & 0x04)
        flag = 4;
    if (key & 0x10)
        return 5;
    // Returning before the tray is looked at leaves the remembered byte alone, so a tray change
    // that arrives together with a key is still reported by a later packet without one.
    if (flag)
        return flag;
    if (compare) {
        // The exchange compares and replaces in one atomic step. Tray byte 0x08 gives 10 the first
        // time and 0 while it repeats; putting the pen back changes the byte, so the next removal
        // counts again.
        if (remembered.exchange(tray) == tray)
            return 0;
    } else {
        remembered.store(tray);
    }
    if (tray & 0x08)
        flag = 10;
    if (tray & 0x04)
        flag = 11;
    if (tray & 0x02)
        flag = 12;
    if (tray & 0x01)
        flag = 13;
    return flag;
}

// Axis values of the 8-byte packets: the cell index and its two fine weights. The half weight is
// computed in single precision, the rest in double, as the boards' reference decoder does.
double fine1(int cell, int w1, int w2)
{
    // half splits what the two weights leave of 256, so the weights used below add up to 256. The
    // result equals cell + 0.5 + (w1 - w2) / 512: cell 10 with weights 200 and 56 gives 10.78125,
    // equal weights give 10.5.
    const float half = (256.0f - float(w1) - float(w2)) / 2.0f;
    return ((w1 + double(half)) * (cell + 1) + (w2 + double(half)) * cell) / 256.0;
}

// Same weighting as fine1 but half a cell higher: cell + 1 + (w1 - w2) / 512, so equal weights on
// cell 10 give 11.
double fine2(int cell, int w1, int w2)
{
    const float half = (256.0f - float(w1) - float(w2)) / 2.0f;
    return ((w2 + double(half)) * (cell + 0.5) + (w1 + double(half)) * (cell + 1.5)) / 256.0;
}

enum AxisKind { PLAIN, FINE1, FINE2 };

struct Cells
{
    int xa, ya;
    int a, b, c, d;
};

// Byte 1 carries the upper parts of both cell indices, bits 2-3 for X and bits 0-1 for Y, in steps
// of 128. With p[1] = 0x05, p[2] = 0x10 and p[5] = 0x20, X is cell 144 and Y is cell 160.
Cells cellsOf(const unsigned char *p)
{
    return {((p[1] >> 2) & 3) * 128 + p[2], (p[1] & 3) * 128 + p[5], p[3], p[4], p[6], p[7]};
}

double axis(AxisKind k, int cell, int w1, int w2)
{
    return k == PLAIN ? double(cell) : k == FINE1 ? fine1(cell, w1, w2) : fine2(cell, w1, w2);
}

// X and Y kinds of the touch types 0x00..0xA0 of the 8-byte packet (by type >> 4).
constexpr AxisKind kXKind[11] = {PLAIN, PLAIN, PLAIN, PLAIN, FINE1, FINE1, FINE1, PLAIN, FINE2, FINE2, FINE2};
constexpr AxisKind kYKind[11] = {PLAIN, FINE1, FINE2, PLAIN, PLAIN, FINE1, FINE2, PLAIN, PLAIN, FINE1, FINE2};

// type must be below 0xB0, since the kind tables have 11 entries; both callers return earlier for
// higher types. Type 0x60, for example, takes X by fine1 and Y by fine2.
void position8(const unsigned char *p, int type, double *x, double *y)
{
    const Cells c = cellsOf(p);
    const int t = type >> 4;
    *x = axis(kXKind[t], c.xa, c.a, c.b);
    *y = axis(kYKind[t], c.ya, c.c, c.d);
}

bool noTouchBytes(const unsigned char *p)
{
    return p[2] == 0x80 && p[5] == 0x80;
}

} // namespace

int IRCOM_PressXYPos16(const unsigned char *p, int length, double *x, double *y, int *aux, unsigned char *flag)
{
    if (!p || length < IR_PACKET16_LEN || !x || !y || !aux || !flag || p[0] != 0xFF)
        return IR_PRESS_NONE;
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i)
        sum += p[i];
    // Subtracting 1 equals adding the header 0xFF modulo 256, so byte 14 is the low byte of the
    // sum of bytes 0 to 13.
    if (((sum - 1) & 0xFF) != p[14])
        return IR_PRESS_BAD_CHECK;
    *aux = 0;
    const unsigned char type = p[1];
    if (type == 0x80)
        return IR_PRESS_NO_TOUCH;
    if (type == 0x7F || type == 0x7A) {
        // The weight in front of one coordinate belongs to the other: p[2] weighs xB, p[5] weighs
        // xA. With xA = 100, wxA = 3, xB = 104 and wxB = 1, x becomes 404 / 4 = 101.
        const int wxB = p[2], wxA = p[5], wyB = p[8], wyA = p[11];
        // Both weights of an axis 0: the position cannot be weighed; no touch rather than a
        // division by zero.
        if (wxA + wxB == 0 || wyA + wyB == 0) {
            Pub_LogMessage(LOG_COM, "IRCOM_PressXYPos16", 3, "zero weights (x %d,%d; y %d,%d), packet dropped", wxB,
                           wxA, wyB, wyA);
            return IR_PRESS_NO_TOUCH;
        }
        const int xA = p[3] * 128 + p[4], xB = p[6] * 128 + p[7];
        const int yA = p[9] * 128 + p[10], yB = p[12] * 128 + p[13];
        *x = double(xA * wxA + xB * wxB) / double(wxA + wxB);
        *y = double(yA * wyA + yB * wyB) / double(wyA + wyB);
        Pub_LogMessage(LOG_COM, "IRCOM_PressXYPos16", 0, "(x=%07d,y=%07d)\n", int(*x * 100), int(*y * 100));
        *flag = type == 0x7F ? 0 : 0x30;
        return type == 0x7F ? IR_PRESS_TOUCH : IR_PRESS_ABSOLUTE;
    }
    // Called without compare, so a tray byte that stays the same yields its code again with each
    // such packet.
    if (type == 0x9F) {
        *flag = decodeKeys(p[12], p[13], false, g_tray16);
        return IR_PRESS_KEYS;
    }
    return IR_PRESS_OTHER;
}

int IRCOM_PressXYPos8(const unsigned char *p, int length, double *x, double *y, int *aux, unsigned char *flag)
{
    if (!p || length < IR_PACKET8_LEN || !x || !y || !aux || !flag || p[0] != 0xFF)
        return IR_PRESS_NONE;
    *aux = 0;
    // Tested before the type, so these two bytes mean no touch even in a key packet. The USB
    // parsers look at the type first.
    if (noTouchBytes(p))
        return IR_PRESS_NO_TOUCH;
    const int type = p[1] & 0xF0;
    if (type == 0xF0) {
        *flag = decodeKeys(p[6], p[7], true, g_tray8);
        return IR_PRESS_KEYS;
    }
    if (type >= 0xB0)
        return IR_PRESS_OTHER;
    position8(p, type, x, y);
    if (type == 0x30)
        return IR_PRESS_ABSOLUTE;
    Pub_LogMessage(LOG_COM, "IRCOM_PressXYPos8", 3, "%02x(x=%07d,y=%07d)", type, int(*x * 100), int(*y * 100));
    return IR_PRESS_TOUCH;
}

int IRUSB_PressXYPos8(const unsigned char *p, int length, double *x, double *y, int *flag, unsigned char *mode)
{
    if (!p || length < IR_PACKET8_LEN || !x || !y || !flag || !mode || p[0] != 0xFF)
        return IR_PRESS_BAD_CHECK;
    const int type = p[1] & 0xF0;
    *mode = static_cast<unsigned char>(type);
    if (type == 0xF0) {
        *flag = decodeKeys(p[6], p[7], true, g_usbTray8);
        return IR_PRESS_KEYS;
    }
    if (type >= 0xB0)
        return IR_PRESS_USB_OTHER;
    // x and y are already overwritten when the checks below report no touch or type 0x70, so
    // callers must go by the return value. Type 0x70 counts as a touch in the serial parser but
    // not here.
    position8(p, type, x, y);
    if (type == 0x70)
        return IR_PRESS_OTHER;
    if (noTouchBytes(p))
        return IR_PRESS_USB_NO_TOUCH;
    return type == 0x30 ? IR_PRESS_ABSOLUTE : IR_PRESS_TOUCH;
}

// Despite the 16 in the name it needs and reads only 8 bytes. The top two bits of byte 1 select
// the mode; in mode 0, bit 5 refines X and bit 4 refines Y, so p[1] = 0x20 gives a weighted X and
// a whole-cell Y.
int IRUSB_PressXYPos16(const unsigned char *p, int length, double *x, double *y, int *flag, unsigned char *mode)
{
    if (!p || length < IR_PACKET8_LEN || !x || !y || !flag || !mode || p[0] != 0xFF)
        return IR_PRESS_BAD_CHECK;
    const int m = p[1] & 0xC0;
    *mode = static_cast<unsigned char>(m);
    const Cells c = cellsOf(p);
    switch (m >> 6) {
    case 1:
        *x = c.xa;
        *y = c.ya;
        return IR_PRESS_ABSOLUTE;
    case 0:
        *x = (p[1] & 0x20) ? fine1(c.xa, c.a, c.b) : double(c.xa);
        *y = (p[1] & 0x10) ? fine1(c.ya, c.c, c.d) : double(c.ya);
        return noTouchBytes(p) ? IR_PRESS_NONE : IR_PRESS_TOUCH;
    case 3:
        *flag = decodeKeys(p[6], p[7], true, g_usbTray16);
        return IR_PRESS_KEYS;
    default:
        return IR_PRESS_OTHER;
    }
}

// With 0 remembered, a tray byte that is still set is reported afresh by the comparing parsers.
void IR_ResetPacketState()
{
    g_tray16 = 0;
    g_tray8 = 0;
    g_usbTray16 = 0;
    g_usbTray8 = 0;
}

bool IR_UsesPacket16(int firmwareId)
{
    return std::find(std::begin(kPacket16Ids), std::end(kPacket16Ids), firmwareId) != std::end(kPacket16Ids);
}

bool IRUSB_UsesParser16(int firmwareId)
{
    return firmwareId == 0x2202;
}

namespace {

struct CommandInfo
{
    unsigned char bytes[4];
    int length;
    unsigned char reply, altReply;
    bool needs20; // byte 2 of the answer must be 0x20
};

// Indexed directly by IRCommand, so the rows must stay in the order of that enum. In these rows
// altReply is reply with 0xC0 added.
constexpr CommandInfo kCommands[] = {
    {{0x10}, 1, 0x10, 0xD0, true},                   // detect
    {{0x15}, 1, 0x15, 0xD5, true},                   // stop
    {{0xFF, 0x17, 0x00, 0x00}, 4, 0x17, 0xD7, false}, // version
    {{0xFF, 0x16, 0x00, 0x00}, 4, 0x16, 0xD6, true},  // start
};

} // namespace

// out needs room for 9 bytes. For connectType 3 the command is framed, and byte 1 counts what
// follows it: the 4-byte version command becomes 7E 07 id 7B FF 17 00 00 CE.
int IRCOM_BuildCommand(IRCommand command, int connectType, int dongleId, unsigned char *out)
{
    const CommandInfo &c = kCommands[command];
    if (connectType != 3) {
        std::memcpy(out, c.bytes, size_t(c.length));
        return c.length;
    }
    out[0] = 0x7E;
    out[1] = static_cast<unsigned char>(c.length + 3);
    out[2] = static_cast<unsigned char>(dongleId);
    out[3] = 0x7B;
    std::memcpy(out + 4, c.bytes, size_t(c.length));
    out[4 + c.length] = 0xCE;
    return c.length + 5;
}

bool IRCOM_AnswerAccepted(IRCommand command, const unsigned char *a)
{
    const CommandInfo &c = kCommands[command];
    return a[0] == 0xFF && (a[1] == c.reply || a[1] == c.altReply) && (!c.needs20 || a[2] == 0x20);
}

void IRCOM_DetectCounts(const unsigned char *a, int *xCount, int *yCount)
{
    *xCount = a[3] * 256 + a[4];
    *yCount = a[5] * 256 + a[6];
}

// Expects an answer that IRCOM_AnswerAccepted has passed for the version command: any reply code
// but 0x17 is read as the binary form, which needs 8 bytes.
void IRCOM_ApplyVersionAnswer(const unsigned char *a, CONNECTINFO *info)
{
    if (a[1] == 0x17) {
        // Four ASCII digits read as hexadecimal digits: "4210" is 0x4210.
        info->subType = a[2] * 4096 + a[3] * 256 + a[4] * 16 + a[5] - 0x33330;
        for (int i = 0; i < 4; ++i)
            info->firmwareVersion[i] = static_cast<uint8_t>(a[2 + i] - 0x30);
        return;
    }
    // Here the id is binary, high byte first. firmwareVersion takes bytes 2 to 7, so it begins
    // with the same id, and firmwareType takes bytes 7 down to 4, reversed.
    info->subType = a[2] * 256 + a[3];
    std::memcpy(info->firmwareVersion, a + 2, 6);
    for (int i = 0; i < 4; ++i)
        info->firmwareType[i] = a[7 - i];
}

// Serial boards accept values from 0, USB boards from 1. Byte 3 is the low byte of command plus
// value: response rate 20 gives 18 14 00 2C. On false, out is left untouched.
bool IR_BuildRateCommand(int kind, unsigned value, bool usb, unsigned char out[4])
{
    const unsigned low = usb ? 1 : 0;
    unsigned char cmd;
    if (kind == IR_RATE_RESPONSE && value >= low && value <= 254)
        cmd = 0x18;
    else if (kind == IR_RATE_EQUABLE && value >= low && value <= 100)
        cmd = 0x19;
    else
        return false;
    out[0] = cmd;
    out[1] = static_cast<unsigned char>(value);
    out[2] = 0x00;
    out[3] = static_cast<unsigned char>((cmd + value) & 0xFF);
    return true;
}

// The answer must echo the value sent, and its code is the command plus 0xC0.
bool IR_RateAnswerAccepted(int kind, unsigned value, const unsigned char *a)
{
    const unsigned char reply = kind == IR_RATE_RESPONSE ? 0xD8 : 0xD9;
    return a[0] == 0xFF && a[1] == reply && a[2] == static_cast<unsigned char>(value);
}
