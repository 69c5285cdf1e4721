/*
 * Turns one raw frame from an EM board into pen samples, pen-tray events or button events for the
 * input pipeline. EMCOM_PressXYPos checks the framing and the length first, so the decoders behind
 * it can index the frame without tests of their own, then applies the brush guard and hands the
 * frame to the decoder of its command. The decoders classify a pen by looking its frequency up in
 * the board's FREQINFO windows, or by touch flags for command 0x41. Two-point frames also depend
 * on what came before: the shared pen state, brush centre, angle and time decide whether two close
 * tips are a brush or two pens.
 */
#include "boards/families/em_press.h"

#include "boards/families/em_protocol.h"
#include "boards/families/family_hooks.h"
#include "core/log.h"
#include "input/entry.h"
#include "platform/clock.h"

#include <cstdlib>
#include <cstddef>
#include <cstdint>

// singlePen and twoPens leave this value alone, so a 1, 4 or 5 set by a second-pen sample outlasts
// their frames and still influences how twoPoints reads its next frame.
std::atomic<int> g_nEMPenState{0};
std::atomic<int> g_nEMBrushCenterX{0};
std::atomic<int> g_nEMBrushCenterY{0};
std::atomic<int> g_nEMBrushAngle{0};
std::atomic<int64_t> g_nEMBrushTime{0};
std::atomic<int> g_nEMPenPreFlag[2] = {0, 0};

// A leftover state 11 with a recent brush time would make the guard drop the next frames, and a
// leftover touch flag of 7 would let an unrelated flag count as a down.
void EMCOM_ResetPenState()
{
    g_nEMPenState = 0;
    g_nEMBrushCenterX = 0;
    g_nEMBrushCenterY = 0;
    g_nEMBrushAngle = 0;
    g_nEMBrushTime = 0;
    g_nEMPenPreFlag[0] = 0;
    g_nEMPenPreFlag[1] = 0;
}

namespace {

constexpr const char *kFn = "EMCOM_PressXYPos";
// The limit is inclusive: a frame arriving exactly 1000 ms after the last brush sample is still
// guarded.
constexpr int kBrushGuardMs = 1000;

inline int u16(const unsigned char *p)
{
    // Low byte first: 0x34 followed by 0x12 gives 0x1234, or 4660. The result lies in 0..65535.
    return p[0] | (p[1] << 8);
}

inline bool inWindow(int f, int32_t min, int32_t max)
{
    // Both bounds belong to the window; one whose min exceeds its max matches nothing.
    return min <= f && f <= max;
}

// A frequency window of the board record and the penType it stands for.
struct Window
{
    // Member pointers keep the tables free of frequencies, so the same tables work with whichever
    // board record is passed in.
    int32_t FREQINFO::*min;
    int32_t FREQINFO::*max;
    int penType;
};

// The penType of the first window of the board record that holds the frequency; 0 when none does.
template <size_t N>
int firstWindow(int f, const FREQINFO &w, const Window (&windows)[N])
{
    // Order matters when windows overlap, because the earlier entry wins.
    for (const Window &win : windows)
        if (inWindow(f, w.*win.min, w.*win.max))
            return win.penType;
    return 0;
}

// Pen 1 of a one-point frame; pen 2 of a one-point frame or of a two-point frame; pen 1 of a
// two-point frame when it is not a down.
constexpr Window kPenOneWindows[] = {{&FREQINFO::nFREQ_PENUP_MIN, &FREQINFO::nFREQ_PENUP_MAX, 3},
                                     {&FREQINFO::nFREQ_PENDOWN_MIN, &FREQINFO::nFREQ_PENDOWN_MAX, 1},
                                     {&FREQINFO::nFREQ_PENRIGHT_MIN, &FREQINFO::nFREQ_PENRIGHT_MAX, 4},
                                     {&FREQINFO::nFREQ_RESERVED_MIN, &FREQINFO::nFREQ_RESERVED_MAX, 5},
                                     {&FREQINFO::nFREQ_ERASER_MIN, &FREQINFO::nFREQ_ERASER_MAX, 6}};
constexpr Window kPenTwoWindows[] = {{&FREQINFO::nFREQ_PENUP_MIN2, &FREQINFO::nFREQ_PENUP_MAX2, 3},
                                     {&FREQINFO::nFREQ_PENDOWN_MIN2, &FREQINFO::nFREQ_PENDOWN_MAX2, 1},
                                     {&FREQINFO::nFREQ_PENRIGHT_MIN2, &FREQINFO::nFREQ_PENRIGHT_MAX2, 4},
                                     {&FREQINFO::nFREQ_RESERVED_MIN2, &FREQINFO::nFREQ_RESERVED_MAX2, 5}};
constexpr Window kPenOneNotDownWindows[] = {{&FREQINFO::nFREQ_PENUP_MIN, &FREQINFO::nFREQ_PENUP_MAX, 3},
                                            {&FREQINFO::nFREQ_PENRIGHT_MIN, &FREQINFO::nFREQ_PENRIGHT_MAX, 4},
                                            {&FREQINFO::nFREQ_RESERVED_MIN, &FREQINFO::nFREQ_RESERVED_MAX, 5},
                                            {&FREQINFO::nFREQ_ERASER_MIN, &FREQINFO::nFREQ_ERASER_MAX, 6}};

// Shortest complete frame (up to its end byte) of a command; 0 for commands without fields.
int minFrameLength(unsigned char cmd)
{
    // Each length covers the highest byte its decoder reads plus the end byte: singlePen reads up
    // to index 10, hence 12, and twoPoints up to 16, hence 18. A decoder that reads further needs
    // a larger value here.
    switch (cmd) {
    case EM_CMD_BUTTON:
        return 7;
    case 0x11:
    case 0x31:
    case 0x91:
    case 0x32:
    case EM_CMD_POSITION:
        return 12;
    case 0x33:
    case 0x92:
        return 18;
    case EM_CMD_TWO_PENS:
        return 17;
    default:
        return 5;
    }
}

// One-point pens pass their frequency and 1 in parm1 and parm2. Brush samples pass the angle and
// 1, with both raw frequencies in r1 and r2 when the frame supplied them.
void send(int comNo, int penID, int penType, int x, int y, int parm1 = 0, int parm2 = 0, int r1 = 0, int r2 = 0)
{
    // The sample is made in the call's own argument, not built aside and copied there.
    Pub_ProcessCursorData(comNo, PENPOINTINFO{penID, penType, 0, 0, 0, 0, x, y, parm1, parm2, r1, r2});
}

// Composite boards report EM positions that are mapped onto the IR half, unless the board runs as
// two boards or its information is being burnt.
void mapPoint(int boardType, int x, int y, int &mx, int &my)
{
    mx = x;
    my = y;
    if (boardType != 11 && boardType != 12)
        return;
    const FamilyHooks &h = familyHooks();
    if (h.emirMapSuspended && h.emirMapSuspended())
        return;
    // A missing hook leaves the raw coordinates in place; out starts with them too.
    if (h.mapEmToIr) {
        int out[2] = {x, y};
        h.mapEmToIr(x, y, out);
        mx = out[0];
        my = out[1];
    }
}

// The tray byte's tool: bit 0 pen 4, bit 1 pen 3, bit 2 pen 2, bit 3 pen 1; 0 none.
int trayPen(unsigned char tray)
{
    // The lowest set bit wins when several are set: 0x05 gives pen 4, not pen 2.
    if (tray & 0x01)
        return 4;
    if (tray & 0x02)
        return 3;
    if (tray & 0x04)
        return 2;
    if (tray & 0x08)
        return 1;
    return 0;
}

int singlePen(int comNo, const unsigned char *f, int boardType, int penID, const FREQINFO &w)
{
    const int freq = u16(f + 9);
    int x, y;
    mapPoint(boardType, u16(f + 5), u16(f + 7), x, y);
    const int penType = penID == 1 ? firstWindow(freq, w, kPenOneWindows) : firstWindow(freq, w, kPenTwoWindows);
    if (penType)
        send(comNo, penID, penType, x, y, freq, 1);
    return penType;
}

// A frame with two points: a pen with a second tip (pen 2 beside pen 1), or the broad brush whose
// two tips lie close together.
int twoPoints(int comNo, const unsigned char *f, int boardType, const FREQINFO &w)
{
    // The limit applies to each axis on raw coordinates here, and later to the sum of both
    // distances after mapping.
    const int limit = (boardType == 11 || boardType == 12) ? 460 : 260;
    const int rx1 = u16(f + 5), ry1 = u16(f + 7), f1 = u16(f + 9);
    const int rx2 = u16(f + 11), ry2 = u16(f + 13), f2 = u16(f + 15);
    const bool close = std::abs(rx1 - rx2) <= limit && std::abs(ry1 - ry2) <= limit;
    const int state = g_nEMPenState;
    // Frequency alone can't separate the two cases: for firmware major 17, 11500 lies in both the
    // PENDOWN and the PAIBIL window. Close tips therefore count as a brush unless a second pen was
    // last seen in state 1, 4 or 5, and a running brush stays one even when its tips read far
    // apart.
    const bool brush = (close && state != 1 && state != 4 && state != 5) || (!close && state == 11);

    int x1, y1;
    mapPoint(boardType, rx1, ry1, x1, y1);
    Pub_LogMessage(LOG_COM, kFn, 7, "dx[%d], dy[%d], freq[%d], min[%d], max[%d]", x1, y1, f1, w.nFREQ_PAIBIL_MIN,
                   w.nFREQ_PAIBIL_MAX);
    int result = 0;
    bool sent = false;
    if (!brush) {
        // A down of pen 1 is left out here because it is sent only together with a recognized pen
        // 2 further below.
        const int t = firstWindow(f1, w, kPenOneNotDownWindows);
        if (t)
            send(comNo, 1, t, x1, y1);
    } else if (inWindow(f1, w.nFREQ_PAIBIUP_MIN, w.nFREQ_PAIBIUP_MAX) && state == 11) {
        // This runs before the angle is recomputed, so the lift carries the angle of the preceding
        // two-point frame. The brush time isn't refreshed, so the guard after a lift still counts
        // from the last brush sample.
        g_nEMPenState = 13;
        send(comNo, 1, 13, x1, y1, g_nEMBrushAngle, 1, f1, f2);
        result = EM_PRESS_BRUSH_UP;
    }

    int x2, y2;
    mapPoint(boardType, rx2, ry2, x2, y2);
    Pub_LogMessage(LOG_COM, kFn, 7, "dxx[%d], dyy[%d], freq[%d], min[%d], max[%d]", x2, y2, f2, w.nFREQ_PAIBIH_MIN,
                   w.nFREQ_PAIBIH_MAX);
    const int relx = x2 - x1, rely = y2 - y1;
    const int sumxy = std::abs(relx) + std::abs(rely);
    g_nEMBrushAngle = IR_GetAngle(static_cast<float>(relx), static_cast<float>(rely));
    Pub_LogMessage(LOG_COM, kFn, 7, "relx[%f], rely[%f], rate[%d], sumxy[%d]", static_cast<double>(relx),
                   static_cast<double>(rely), static_cast<int>(g_nEMBrushAngle), sumxy);

    if (!brush) {
        const int t2 = firstWindow(f2, w, kPenTwoWindows);
        if (t2) {
            if (inWindow(f1, w.nFREQ_PENDOWN_MIN, w.nFREQ_PENDOWN_MAX))
                send(comNo, 1, 1, x1, y1);
            send(comNo, 2, t2, x2, y2);
            g_nEMPenState = t2;
            result = t2;
            sent = true;
        }
    } else if (inWindow(f1, w.nFREQ_PAIBIL_MIN, w.nFREQ_PAIBIL_MAX) &&
               inWindow(f2, w.nFREQ_PAIBIH_MIN, w.nFREQ_PAIBIH_MAX) && sumxy < limit) {
        g_nEMPenState = 11;
        // Tips at (1000,1000) and (1100,1080) have a distance sum of 180, below 260, and give the
        // centre (1050,1040) and angle 308.
        g_nEMBrushCenterX = (x1 + x2) / 2;
        g_nEMBrushCenterY = (y1 + y2) / 2;
        send(comNo, 1, 11, g_nEMBrushCenterX, g_nEMBrushCenterY, g_nEMBrushAngle, 1, f1, f2);
        g_nEMBrushTime = slate::nowMs();
        result = EM_PRESS_BRUSH_DOWN;
        sent = true;
    }
    if (!sent && result != EM_PRESS_BRUSH_UP) {
        // A running brush whose frame fits no brush window is held at its last centre, with the
        // new angle and a renewed guard. Command 0x92 doesn't hold it.
        if (g_nEMPenState == 11 && f[4] == 0x33) {
            send(comNo, 1, 11, g_nEMBrushCenterX, g_nEMBrushCenterY, g_nEMBrushAngle, 1);
            g_nEMBrushTime = slate::nowMs();
            return EM_PRESS_BRUSH_DOWN;
        }
        return 0;
    }
    return result;
}

int twoPens(int comNo, const unsigned char *f)
{
    const unsigned char tray = f[15];
    // With both touch flags zero the frame is a tray report, and the stored flags stay as they
    // were.
    if (f[9] == 0 && f[14] == 0) {
        const int pen = trayPen(tray);
        if (pen)
            Pub_ProcessPentrayData(comNo, pen, tray);
        return 0;
    }
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        const unsigned char *p = f + 5 + 5 * i;
        const int cur = p[4];
        const int pre = g_nEMPenPreFlag[i];
        int penType;
        // Flag 7 is a down and 2 an up. Another value straight after 7 yields one more down and is
        // then stored, so the flags 7, 5, 5, 2 give down, down, nothing, up.
        if (cur == 7)
            penType = 1;
        else if (cur == 2)
            penType = 3;
        else if (pre == 7)
            penType = 1;
        else
            continue;
        const int x = u16(p), y = u16(p + 2);
        send(comNo, i + 1, penType, x, y);
        Pub_LogMessage(LOG_COM, kFn, 7, "[%d]pen id[%d]type[%d]x[%d]y[%d]preflag[%d]curflag[%d]", comNo, i + 1, penType,
                       x, y, pre, cur);
        g_nEMPenPreFlag[i] = cur;
        result = penType;
    }
    return result;
}

} // namespace

int EMCOM_PressXYPos(int comNo, const unsigned char *frame, int length, const FREQINFO *windows, int boardType)
{
    if (!frame || !windows || length < 1)
        return 0;
    const unsigned char start = (comNo >= 601 && comNo <= 799) ? EM_FRAME_START_HID : EM_FRAME_START;
    if ((frame[0] != start && frame[0] != EM_FRAME_START_ANY) || length < 5 || frame[3] != EM_DIR_FROM_BOARD)
        return 0;
    bool ended = frame[length - 1] == EM_FRAME_END;
    // The end byte may also sit at one of these fixed places, which admits a frame followed by
    // extra bytes, such as a 20-byte buffer with 0xCE at index 12.
    for (int pos : {16, 5, 12, 18})
        ended = ended || (pos < length && frame[pos] == EM_FRAME_END);
    if (!ended)
        return 0;
    const unsigned char cmd = frame[4];
    if (length < minFrameLength(cmd)) {
        Pub_LogMessage(LOG_COM, kFn, 3, "[%d]frame of command %02X too short (%d bytes), dropped", comNo, cmd, length);
        return 0;
    }
    if (Pub_LogWanted(LOG_COM, 7))
        Pub_LogBytes(LOG_COM, kFn, 7, "", frame, length);

    // Buttons are handled ahead of the brush guard, so they get through while a brush is down.
    if (cmd == EM_CMD_BUTTON && frame[1] == 5)
        Pub_ProcessButtonData(comNo, frame[5]);

    const int state = g_nEMPenState;
    if (state == 11 || state == 13) {
        const bool inGuard = slate::nowMs() - g_nEMBrushTime <= kBrushGuardMs;
        // While the brush is down only 0x33 and the heartbeat pass; after a lift only 0x33 and
        // 0x51 do. This keeps one-point frames from mixing pen samples into a brush stroke.
        if (state == 11 && inGuard && cmd != 0x33 && cmd != EM_CMD_HEARTBEAT) {
            Pub_LogMessage(LOG_COM, kFn, 6, "invalid data in 2 seconds, abandon...");
            return EM_PRESS_GUARDED;
        }
        if (state == 13 && inGuard && cmd != 0x33 && cmd != EM_CMD_OLD_HANDSHAKE) {
            Pub_LogMessage(LOG_COM, kFn, 6, "maybe invalid data in 2 seconds, abandon....");
            return EM_PRESS_GUARDED;
        }
    }

    switch (cmd) {
    case 0x11:
    case 0x31:
        return singlePen(comNo, frame, boardType, 1, *windows);
    case 0x91:
    case 0x32:
        return singlePen(comNo, frame, boardType, 2, *windows);
    case 0x33:
    case 0x92:
        return twoPoints(comNo, frame, boardType, *windows);
    case EM_CMD_POSITION: {
        const int x = u16(frame + 5), y = u16(frame + 7);
        // The point (0,0) marks a tray report. Unlike twoPens, this path also forwards tool 0,
        // when none of the four tray bits is set.
        if (x == 0 && y == 0) {
            Pub_ProcessPentrayData(comNo, trayPen(frame[9]), frame[9]);
            return 0;
        }
        send(comNo, 1, 1, x, y, frame[10]);
        return 6;
    }
    case EM_CMD_TWO_PENS:
        return twoPens(comNo, frame);
    case EM_CMD_HEARTBEAT:
        return EM_PRESS_HEARTBEAT;
    default:
        return 0;
    }
}
