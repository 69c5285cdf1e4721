#include "boards/families/hid_touch.h"

#include "boards/families/em_protocol.h"
#include "boards/families/family_hooks.h"
#include "boards/hid/hid_protocol.h"
#include "core/log.h"
#include "core/log_run.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "input/entry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

inline int u16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

void sendSample(int comNo, int penID, int penType, int x, int y)
{
    PENPOINTINFO pt{};
    pt.penID = penID;
    pt.penType = penType;
    pt.Xpos = x;
    pt.Ypos = y;
    Pub_ProcessCursorData(comNo, pt);
}

// ---- IR HID state -------------------------------------------------------------------------------
std::atomic<int> g_irMainPen{0}; // 0 none, 1 first record, 2 second record
std::atomic<int> g_irTwoPens{0}; // 0 not yet set, 1 single, 2 dual
std::atomic<int> g_irRover{0};   // IRHID_ROVER_ON while rover mode is on
std::atomic<int> g_commonRover{0};

// ---- Remote-control state -----------------------------------------------------------------------
std::atomic<int> g_remoteResIndex{0};
std::atomic<int> g_remoteCount{0};
std::atomic<int> g_remotePenToggle{0};

// ---- Standard-module state ----------------------------------------------------------------------
// Pen table: board contact id + 1 (1..255) to the pen number given (0: no entry). Pen-number table:
// pen number to 1 in use, 0 free, -1 no entry; the free pen numbers are also kept as bits, so the
// smallest one is found without a scan. Guarded by one lock: two boards of the module may be read
// at once.
constexpr int kStdKeys = 256;
constexpr int kStdPens = 258;
constexpr int kStdFreeWords = (kStdPens + 63) / 64;
struct StdModuleState
{
    int lastCount = 0;
    int lastReports = 0; // reports of a frame of lastCount contacts
    int lastRest = 0;    // contacts in the last of them when not six
    int reportIndex = -1;
    int penOfKey[kStdKeys] = {};
    int penState[kStdPens];
    uint64_t freePens[kStdFreeWords] = {};
    int penEntries = 0;
    StdModuleState() { clearPens(); }
    void clearPens()
    {
        memset(penOfKey, 0, sizeof penOfKey);
        for (int &s : penState)
            s = -1;
        memset(freePens, 0, sizeof freePens);
        penEntries = 0;
    }
    void setPenState(int pen, int state)
    {
        if (penState[pen] < 0)
            ++penEntries;
        penState[pen] = state;
        const uint64_t bit = uint64_t(1) << (pen % 64);
        if (state == 0)
            freePens[pen / 64] |= bit;
        else
            freePens[pen / 64] &= ~bit;
    }
    // The smallest pen number marked free, or 0.
    int smallestFreePen() const
    {
        for (int w = 0; w < kStdFreeWords; ++w)
            if (freePens[w])
                return w * 64 + __builtin_ctzll(freePens[w]);
        return 0;
    }
};
// The lock of the standard module's tables.
std::mutex g_stdLock;
StdModuleState g_std;

struct IRRecord
{
    int status;
    int id;
    int x;
    int y;
};

IRRecord irRecord(const unsigned char *p)
{
    return {p[0], p[1], u16(p + 2), u16(p + 4)};
}

inline bool irLifted(int status)
{
    return status == 2 || status == 4;
}

// One pen of an IR HID report.
int irSingle(int comNo, const IRRecord &r1, const IRRecord &r2, double *x, double *y)
{
    const int main = g_irMainPen;
    const bool second = main == 2;
    const IRRecord &r = second ? r2 : r1;
    const int pen = second ? 2 : 1;
    if (r.id != (second ? 1 : 0))
        return HID_PRESS_OTHER;
    const bool rover = g_irRover == IRHID_ROVER_ON;
    int penType;
    if (r.status == 7)
        penType = HID_PRESS_DOWN;
    else if (irLifted(r.status))
        penType = HID_PRESS_UP;
    else
        return HID_PRESS_BAD;
    sendSample(comNo, pen, rover ? HID_PRESS_ROVER : penType, r.x, r.y);
    *x = r.x;
    *y = r.y;
    if (penType == HID_PRESS_UP)
        g_irMainPen = 0;
    return rover ? HID_PRESS_ROVER : penType;
}

// Both pens of an IR HID report; lifted contacts are left to the silence release.
int irDual(int comNo, const IRRecord &r1, const IRRecord &r2, double *x, double *y)
{
    if (r1.status != 7 || r1.id != 0)
        return HID_PRESS_BAD;
    const int penType = g_irRover == IRHID_ROVER_ON ? HID_PRESS_ROVER : HID_PRESS_DOWN;
    sendSample(comNo, 1, penType, r1.x, r1.y);
    *x = r1.x;
    *y = r1.y;
    if (r2.status == 7 && r2.id == 1)
        sendSample(comNo, 2, penType, r2.x, r2.y);
    return penType;
}

// After two pens touched, a report in which both are lifted ends both.
int irDualLift(int comNo, const IRRecord &r1, const IRRecord &r2, double *x, double *y)
{
    const bool rover = g_irRover == IRHID_ROVER_ON;
    const int penType = rover ? HID_PRESS_ROVER : HID_PRESS_UP;
    bool sent = false;
    if (irLifted(r1.status) && r1.id == 0) {
        sendSample(comNo, 1, penType, r1.x, r1.y);
        *x = r1.x;
        *y = r1.y;
        sent = true;
    }
    if (irLifted(r2.status) && r2.id == 1) {
        sendSample(comNo, 2, penType, r2.x, r2.y);
        if (!sent) {
            *x = r2.x;
            *y = r2.y;
        }
        sent = true;
    }
    if (!sent)
        return irDual(comNo, r1, r2, x, y);
    g_irMainPen = 0;
    g_irTwoPens = 1;
    return penType;
}

int irTouch(int comNo, const unsigned char *report, double *x, double *y)
{
    const IRRecord r1 = irRecord(report + 1), r2 = irRecord(report + 7);
    const bool t1 = r1.status == 7 && r1.id == 0;
    const bool t2 = r2.status == 7 && r2.id == 1;
    bool dual;
    if (t1) {
        g_irMainPen = 1;
        g_irTwoPens = t2 ? 2 : 1;
        dual = t2;
    } else if (t2) {
        g_irMainPen = 2;
        g_irTwoPens = 1;
        dual = false;
    } else {
        dual = g_irTwoPens == 2;
    }
    Pub_LogMessage(LOG_COM, "IRHID_PressXYPos", 6, "[%d] enter mainPenNo[%d], DoublePen[%d].", comNo,
                   static_cast<int>(g_irMainPen), static_cast<int>(g_irTwoPens));
    if (dual && !t1 && !t2)
        return irDualLift(comNo, r1, r2, x, y);
    return dual ? irDual(comNo, r1, r2, x, y) : irSingle(comNo, r1, r2, x, y);
}

// Board values of a pool slot that the decoders need.
struct SlotView
{
    int comStatus;
    int maxPoints;
    int boardType;
};

bool slotView(int slot, SlotView &v)
{
    if (slot < 0 || slot >= MAX_POOL_NUM)
        return false;
    const CONNECTINFO &c = g_cPool.ConInfo[slot];
    v = {c.comStatus.load(), c.nMaxPoints, c.boardType};
    return true;
}

bool tuioWanted(const SlotView &v)
{
    return g_nEnableTuio == 1 && v.comStatus == COMSTATUS_NORMAL;
}

TUIOCURSORINFO tuioCursor(int comNo, int penID, int penType, int x, int y)
{
    int out[2] = {0, 0};
    if (const auto &map = familyHooks().mapToCalibrated)
        map(comNo, x, y, out);
    return {penID, penType, 0, 0, static_cast<float>(out[0] / 65535.0), static_cast<float>(out[1] / 65535.0)};
}

void tuioSend(const TUIOCURSORINFO *records, int count)
{
    if (const auto &update = familyHooks().tuioUpdateCursors)
        update(records, count);
}

// 03 0E pen tray and 03 0A remote control, shared by the common and standard-module decoders.
void trayOrRemote(const char *fn, int comNo, const unsigned char *report, int length)
{
    if (report[1] == 0x0E) {
        int pen = 0, colour = 0;
        PENTRAY_GetPenColor(report, &pen, &colour);
        Pub_ProcessPentrayData(comNo, pen, colour);
        Pub_LogMessage(LOG_COM, fn, 6, "select pen[%d], color[%d]", pen, colour);
    } else if (report[1] == 0x0A) {
        Pub_LogMessage(LOG_COM, fn, 6, "  receive remote control command");
        if (length >= 7)
            ScreenRemoteControlProcess(report, comNo);
        else
            Pub_LogMessage(LOG_COM, fn, 3, "remote control report too short (%d bytes)", length);
    }
}

bool reportTooShort(const char *fn, int comNo, int length, int needed)
{
    // A board sending nothing but short reports is logged once per run, with a count, per reader.
    thread_local LogRun shortReports(LOG_COM, "HID report", 3, "reports too short");
    if (length >= needed) {
        if (shortReports.inRun())
            shortReports.end();
        return false;
    }
    shortReports.hit("[%d]%s: report of %d bytes too short, %d needed", comNo, fn, length, needed);
    return true;
}

} // namespace

// ---- IR HID -------------------------------------------------------------------------------------

int IRHID_PressXYPos(int comNo, const unsigned char *report, int length, double *x, double *y, int *reserved,
                     unsigned char *rover)
{
    if (!report || !x || !y || !reserved || !rover || length < IRHID_MIN_REPORT)
        return HID_PRESS_BAD;
    switch (report[0]) {
    case 1:
        return irTouch(comNo, report, x, y);
    case 2:
        if (report[1] == 0x03)
            return report[2] == 1 ? HID_PRESS_HEARTBEAT_ASK : HID_PRESS_HEARTBEAT;
        return HID_PRESS_OTHER;
    case 3:
        if (report[1] == 0x09) {
            if (report[2] == 1) {
                g_irRover = IRHID_ROVER_ON;
                Pub_LogMessage(LOG_COM, "IRHID_PressXYPos", 6, "rover begin.");
            } else if (report[2] == 2) {
                g_irRover = 0;
                Pub_LogMessage(LOG_COM, "IRHID_PressXYPos", 6, "rover end");
            }
            *rover = static_cast<unsigned char>(g_irRover.load());
            return HID_PRESS_ROVER;
        }
        if (report[1] == 0x0E) {
            if (const auto &tray = familyHooks().irPentray)
                tray(comNo, report[2]);
            return HID_PRESS_ROVER;
        }
        return HID_PRESS_OTHER;
    default:
        return HID_PRESS_OTHER;
    }
}

// ---- Common layout ------------------------------------------------------------------------------

namespace {

// What a contact record's status byte says: the sample's pen type (0: no contact), its share of
// the contact count, the tool kind, and a mask that lets every contact id pass (0xFF) or none (0).
struct RecordStatus
{
    signed char penType;
    signed char count;
    signed char kind;
    unsigned char idMask;
};

// The common layout: 7 touching (a down sample, one more contact), 4 lifted (an up sample, one
// less); every other value is no contact.
constexpr auto kContactStatus = [] {
    std::array<RecordStatus, 256> t{};
    t[7] = {HID_PRESS_DOWN, 1, 0, 0xFF};
    t[4] = {HID_PRESS_UP, -1, 0, 0xFF};
    return t;
}();

// Record i of `records` is a contact the decoder takes: a touching or lifted status, a contact id
// below `records` and i at most id + 1. The id window i - 1 <= id < records is one unsigned
// comparison; a status that is no contact masks its bound to 0, which no id passes.
inline bool takenRecord(const RecordStatus &c, int id, int i, int records)
{
    return unsigned(id + 1 - i) < (unsigned(records + 1 - i) & c.idMask);
}

// The samples of a common touch report, in one pass over its records; the status byte picks the
// sample's pen type, its share of the contact count and whether the record is a contact at all
// from a table. The record count is a constant, so the pass unrolls.
template <int Records>
int commonSamples(int comNo, const unsigned char *report)
{
    int count = 0;
    slate::input::withCursorSink([&](const auto &send) {
        PENPOINTINFO pt{};
#pragma GCC unroll 10
        for (int i = 0; i < Records; ++i) {
            const unsigned char *p = report + 1 + 6 * i;
            const RecordStatus c = kContactStatus[p[0]];
            const int id = p[1];
            if (!takenRecord(c, id, i, Records))
                continue;
            count += c.count;
            pt.penID = id + 1;
            pt.penType = c.penType;
            pt.Xpos = u16(p + 2);
            pt.Ypos = u16(p + 4);
            send(comNo, pt);
        }
    });
    return count < 0 ? HID_PRESS_UP : HID_PRESS_DOWN;
}

// The same records as TUIO cursors, sent in one update.
__attribute__((noinline)) int commonTuio(int comNo, const unsigned char *report, int records)
{
    TUIOCURSORINFO cursors[TUIO_CURSOR_RECORDS];
    int cursorCount = 0;
    int count = 0;
    for (int i = 0; i < records; ++i) {
        const IRRecord r = irRecord(report + 1 + 6 * i);
        const RecordStatus c = kContactStatus[r.status];
        if (!takenRecord(c, r.id, i, records))
            continue;
        count += c.count;
        if (c.penType == HID_PRESS_DOWN && cursorCount < TUIO_CURSOR_RECORDS)
            cursors[cursorCount++] = tuioCursor(comNo, r.id + 1, c.penType, r.x, r.y);
    }
    tuioSend(cursors, cursorCount);
    return count < 0 ? HID_PRESS_UP : HID_PRESS_DOWN;
}

} // namespace

int IRMULTHID_PressXYPos(int comNo, int slot, const unsigned char *report, int length, int boardType)
{
    constexpr const char *fn = "IRMULTHID_PressXYPos";
    if (!report || comNo < 0 || boardType < 0 || length < 1 || report[0] < 1 || report[0] > 3)
        return HID_PRESS_BAD;
    if (report[0] == 2)
        return length >= 2 && report[1] == 0x03 ? HID_PRESS_HEARTBEAT : HID_PRESS_OTHER;
    if (report[0] == 3) {
        if (reportTooShort(fn, comNo, length, 3))
            return HID_PRESS_BAD;
        if (report[1] == 0x09 && report[2] == 1) {
            g_commonRover = IRHID_ROVER_ON;
            Pub_LogMessage(LOG_COM, fn, 6, "rover begin");
        } else if (report[1] == 0x09 && report[2] == 2) {
            g_commonRover = 0;
            Pub_LogMessage(LOG_COM, fn, 6, "rover end");
        } else {
            trayOrRemote(fn, comNo, report, length);
        }
        return HID_PRESS_OTHER;
    }

    const int records = boardType == 9 ? 2 : 10;
    if (reportTooShort(fn, comNo, length, 1 + 6 * records))
        return HID_PRESS_BAD;
    if (g_commonRover == IRHID_ROVER_ON) {
        sendSample(comNo, 1, HID_PRESS_ROVER, u16(report + 3), u16(report + 5));
        return report[1] == 4 ? HID_PRESS_UP : HID_PRESS_DOWN;
    }
    SlotView view{};
    if (g_nEnableTuio == 1 && slotView(slot, view) && tuioWanted(view))
        return commonTuio(comNo, report, records);
    return records == 2 ? commonSamples<2>(comNo, report) : commonSamples<10>(comNo, report);
}

// ---- Standard module ----------------------------------------------------------------------------

namespace {

int stdExpressKey(int comNo, int slot, const unsigned char *report)
{
    const int flag = report[1], key = report[2], state = report[3];
    const int offX = u16(report + 4), offY = u16(report + 6);
    const int pointX = u16(report + 8), pointY = u16(report + 10);
    if (state == 4) {
        Pub_PenLeftBoard(comNo, 1, 0, 0, 0, 0);
    } else if (state == 7) {
        const int absX = pointX * 2, absY = pointY * 2;
        if (const auto &mark = familyHooks().markPenDown)
            mark(slot, 1);
        Pub_LogMessage(LOG_COM, "IRStdModuleHID_PressXYPos", 6,
                       "  hotkey, keyNo:%d, keyFlag:%d, offsetX:%d, offsetY:%d, pointX:%d, pointY:%d, absX:%d, "
                       "absY:%d",
                       key, flag, offX, offY, pointX, pointY, absX, absY);
        Pub_ProcessKeyPress(comNo, 1, 1, key, flag, offX, offY, absX, absY);
    }
    return HID_PRESS_OTHER;
}

// The pen number of a touching contact that has none yet; the lock is held.
int stdNewPen(const StdModuleState &s)
{
    if (s.penEntries == 0)
        return 1;
    if (const int pen = s.smallestFreePen())
        return pen;
    return s.penEntries + 1;
}

// The standard module: 0x07, 0x17, 0x27 touching (a down sample, one more contact), 0x04, 0x14,
// 0x24 lifted (an up sample, one less), bits 4 and 5 the tool kind; every other value is no
// contact.
constexpr auto kStdStatus = [] {
    std::array<RecordStatus, 256> t{};
    for (int kind = 0; kind < 3; ++kind) {
        t[0x07 | kind << 4] = {HID_PRESS_DOWN, 1, static_cast<signed char>(kind), 0xFF};
        t[0x04 | kind << 4] = {HID_PRESS_UP, -1, static_cast<signed char>(kind), 0xFF};
    }
    return t;
}();

// A contact of a standard-module report with its pen number.
struct StdContact
{
    const unsigned char *record;
    int pen;
    RecordStatus status;
};

// The contacts of a touch report, in one pass over its records under the lock: the frame's record
// count, then per record the status entry from the table and the pen number from the pen tables.
// Returns the number of contacts; `count` receives the touching minus the lifted records.
int stdContacts(const unsigned char *report, StdContact *contacts, int &count)
{
    std::lock_guard<std::mutex> lock(g_stdLock);
    StdModuleState &s = g_std;
    const int frameCount = report[63];
    if (frameCount && frameCount != s.lastCount) {
        s.lastCount = frameCount;
        s.lastReports = (frameCount + 5) / 6;
        s.lastRest = frameCount % 6;
    }
    int records = 6;
    if (++s.reportIndex >= s.lastReports - 1) {
        // The last report of a frame carries the rest of the contacts.
        if (s.lastRest)
            records = s.lastRest;
        s.reportIndex = -1;
    }
    int n = 0;
    count = 0;
    for (int i = 0; i < records; ++i) {
        const unsigned char *r = report + 1 + 10 * i;
        const RecordStatus c = kStdStatus[r[0]];
        const int id = r[1];
        if (id == 0xFF) {
            Pub_LogMessage(LOG_COM, "IRStdModuleHID_PressXYPos", 6, "   Original penID:%d, too large, max allowed:%d",
                           255, 255);
            continue;
        }
        if (c.penType == 0)
            continue;
        count += c.count;
        // A touching contact already in the pen table keeps its pen number, which stays marked in
        // use until the contact lifts or the tables are emptied.
        const int k = id + 1;
        int pen = s.penOfKey[k];
        if (c.penType == HID_PRESS_UP) {
            if (!pen)
                continue;
            s.penOfKey[k] = 0;
            s.setPenState(pen, 0);
        } else if (!pen) {
            pen = stdNewPen(s);
            if (pen >= kStdPens)
                continue;
            s.penOfKey[k] = pen;
            s.setPenState(pen, 1);
        }
        StdContact &out = contacts[n++];
        out.record = r;
        out.pen = pen;
        out.status = c;
    }
    return n;
}

// The TUIO cursors of the touching contacts with pen numbers 1 to 10, sent in one update.
void stdTuio(int comNo, const StdContact *contacts, int n)
{
    TUIOCURSORINFO cursors[TUIO_CURSOR_RECORDS];
    int cursorCount = 0;
    for (int i = 0; i < n; ++i) {
        const StdContact &c = contacts[i];
        if (c.pen >= 1 && c.pen <= TUIO_CURSOR_RECORDS && c.status.penType == HID_PRESS_DOWN)
            cursors[cursorCount++] = tuioCursor(comNo, c.pen, c.status.penType, u16(c.record + 2), u16(c.record + 4));
    }
    tuioSend(cursors, cursorCount);
}

// The samples of a report's contacts, each handed to `send`; a pen number above the board's
// maximum is dropped.
template <class Send>
void stdSamples(const SlotView &view, const StdContact *contacts, int n, const Send &send)
{
    PENPOINTINFO pt{};
    for (int i = 0; i < n; ++i) {
        const StdContact &c = contacts[i];
        if (c.pen > view.maxPoints) {
            Pub_LogMessage(LOG_COM, "IRStdModuleHID_PressXYPos", 6, "   givenPenID:%d, too large, max points num burn:%d",
                           c.pen, view.maxPoints);
            continue;
        }
        const unsigned char *r = c.record;
        pt.penID = c.pen;
        pt.penType = c.status.penType;
        pt.penWidth = u16(r + 6);
        pt.penHeight = u16(r + 8);
        // The tool kind (0 finger, 1 stylus, 2 eraser) rides in the first reserved word and, for
        // the stylus logic of the special work mode, in penKind.
        pt.penKind = c.status.kind;
        pt.reserved1 = c.status.kind;
        pt.Xpos = u16(r + 2);
        pt.Ypos = u16(r + 4);
        send(pt);
    }
}

// Hands the samples of one report on: to the special-mode stylus handler when the board supports
// mode 2, the last work mode confirmed is 7 and the socket to the application is on; else to the
// CAP socket handler for a board of type 15 with the socket on; else to the input pipeline. The
// settings are read once per report.
void stdDeliver(int comNo, int slot, const SlotView &view, const StdContact *contacts, int n)
{
    const FamilyHooks &h = familyHooks();
    const bool socket = g_nUseSocketWithAPP != 0;
    const std::function<void(int, int, const PENPOINTINFO &)> *handler = nullptr;
    if (socket && h.specialModeStylus && HID_SpecialWorkMode())
        handler = &h.specialModeStylus;
    else if (socket && view.boardType == 15 && h.capSocket)
        handler = &h.capSocket;
    if (handler) {
        stdSamples(view, contacts, n, [&](const PENPOINTINFO &pt) { (*handler)(comNo, slot, pt); });
    } else {
        slate::input::withCursorSink([&](const auto &send) {
            stdSamples(view, contacts, n, [&](const PENPOINTINFO &pt) { send(comNo, pt); });
        });
    }
}

} // namespace

int IRStdModuleHID_PressXYPos(int comNo, int slot, const unsigned char *report, int length)
{
    constexpr const char *fn = "IRStdModuleHID_PressXYPos";
    if (!report || comNo < 0 || length < 1)
        return HID_PRESS_BAD;
    switch (report[0]) {
    case 1:
        break;
    case 2:
        if (length >= 3 && report[1] == 0x03)
            return report[2] == 1 ? HID_PRESS_HEARTBEAT_ASK : HID_PRESS_HEARTBEAT;
        return HID_PRESS_OTHER;
    case 3:
        if (reportTooShort(fn, comNo, length, 3))
            return HID_PRESS_BAD;
        trayOrRemote(fn, comNo, report, length);
        return HID_PRESS_OTHER;
    case 5:
        if (reportTooShort(fn, comNo, length, 12))
            return HID_PRESS_BAD;
        return stdExpressKey(comNo, slot, report);
    default:
        return HID_PRESS_BAD;
    }
    if (reportTooShort(fn, comNo, length, STDMODULE_REPORT_LEN))
        return HID_PRESS_BAD;
    SlotView view{};
    if (!slotView(slot, view)) {
        Pub_LogMessage(LOG_COM, fn, 3, "[%d]slot %d out of range", comNo, slot);
        return HID_PRESS_BAD;
    }
    StdContact contacts[6];
    int count = 0;
    const int n = stdContacts(report, contacts, count);
    if (tuioWanted(view))
        stdTuio(comNo, contacts, n);
    else if (n)
        stdDeliver(comNo, slot, view, contacts, n);
    return count < 0 ? HID_PRESS_UP : HID_PRESS_DOWN;
}

void IRStdModuleHID_ClearPenTables()
{
    std::lock_guard<std::mutex> lock(g_stdLock);
    g_std.clearPens();
}

// ---- Pen tray and remote control ----------------------------------------------------------------

void PENTRAY_GetPenColor(const unsigned char *report, int *pen, int *colour)
{
    int p = 0, c = 0;
    if (report) {
        const unsigned char b = report[2];
        if (b & 0x01)
            p = 4, c = 13;
        else if (b & 0x02)
            p = 3, c = 12;
        else if (b & 0x04)
            p = 2, c = 11;
        else if (b & 0x08)
            p = 1, c = 10;
    }
    if (pen)
        *pen = p;
    if (colour)
        *colour = c;
}

namespace {

const char *dispChangeName(int r)
{
    switch (r) {
    case 0:
        return "  DISP_CHANGE_SUCCESSFUL";
    case 1:
        return "   DISP_CHANGE_RESTART";
    case -4:
        return "   DISP_CHANGE_BADFLAGS";
    case -3:
        return "   DISP_CHANGE_NOTUPDATED";
    case -5:
        return "   DISP_CHANGE_BADPARAM";
    case -1:
        return "   DISP_CHANGE_FAILED";
    case -2:
        return "   DISP_CHANGE_BADMODE";
    case -6:
        return "   DISP_CHANGE_BADDUALVIEW";
    default:
        return "   Unkown error,DISP_CHANGE";
    }
}

void nextResolution()
{
    constexpr const char *fn = "ScreenRemoteControlProcess";
    const int num = g_nResolutionNum;
    int index = -1;
    if (num > 0) {
        int prev = g_remoteResIndex;
        if (g_remoteCount.fetch_add(1) == 0) {
            int w = 0, h = 0;
            if (const auto &size = familyHooks().mainScreenSize)
                size(&w, &h);
            for (int i = 0; i < num && i < RESOLUTION_ENTRIES; ++i)
                if (g_stResolution[i].width == w && g_stResolution[i].height == h)
                    prev = i;
        }
        index = (prev + 1) % num;
    }
    if (num <= 0 || index < 0 || index >= RESOLUTION_ENTRIES) {
        Pub_LogMessage(LOG_COM, fn, 3, "   Resolution Index(%d) error, max resolution num allowed:%d", index,
                       RESOLUTION_ENTRIES);
        return;
    }
    g_remoteResIndex = index;
    const int width = g_stResolution[index].width, height = g_stResolution[index].height;
    Pub_LogMessage(LOG_COM, fn, 6, "  Set screen resolution to %d*%d, Index:%d", width, height, index);
    const int r = Pub_SetDisplayResolution(width, height);
    const int level = r == 0 ? 6 : 3;
    Pub_LogMessage(LOG_COM, fn, level, "      ChangeDesktopResolution return :%d", r);
    Pub_LogMessage(LOG_COM, fn, level, "%s", dispChangeName(r));
    const QString text = GetLangStr(503) + QString::number(width) + QStringLiteral("*") + QString::number(height) +
                         GetLangStr(r == 0 ? 591 : 611);
    if (const auto &tips = familyHooks().tipsWidget)
        tips(text, 3);
}

} // namespace

int ScreenRemoteControlProcess(const unsigned char *report, int comNo)
{
    constexpr const char *fn = "ScreenRemoteControlProcess";
    if (!report || comNo < 0)
        return -1;
    if (report[2] != 0x30 || report[3] != 0x00)
        return 0;
    const FamilyHooks &h = familyHooks();
    switch (report[6]) {
    case 1:
        nextResolution();
        break;
    case 2:
        if (h.appStart) {
            h.appStart();
            Pub_LogMessage(LOG_COM, fn, 6, "  APP_Start(0)");
        } else {
            Pub_LogMessage(LOG_COM, fn, 3, "  APP_Start not available");
        }
        break;
    case 3:
        g_nIsAPNFC = (g_nIsAPNFC + 1) % 2;
        Pub_LogMessage(LOG_COM, fn, 6, "  wifi switch g_nIsAPNFC:%d", g_nIsAPNFC);
        break;
    case 4: {
        Pub_LogMessage(LOG_COM, fn, 6, "get pen ....");
        const int key = g_remotePenToggle.fetch_xor(1) == 0 ? 6 : 8;
        if (h.appSendButton)
            h.appSendButton(comNo, h.workPenId ? h.workPenId() : 0, 1, 6, key, 1, 0, 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

// ---- Handshake support --------------------------------------------------------------------------

namespace {

// The firmware fields every HID family takes from the whiteboard handshake reply.
void copyFirmware(const unsigned char *reply, CONNECTINFO *info)
{
    info->firmwareVersion[0] = reply[3];
    info->firmwareVersion[1] = reply[4];
    memcpy(info->firmwareVersion + 2, reply + 5, 6);
    info->firmwareType[1] = reply[4];
}

} // namespace

void IRHID_GetHardwareInfo(const unsigned char *reply, CONNECTINFO *info)
{
    if (!reply || !info)
        return;
    info->subType = ((reply[6] & 0x0F) << 12) | ((reply[5] & 0x0F) << 8) | ((reply[4] & 0x0F) << 4) | (reply[3] & 0x0F);
    Pub_LogMessage(LOG_COM, "IRHID_GetHardwareInfo", 6, "get subType is [0x%x]", static_cast<unsigned>(info->subType));
    copyFirmware(reply, info);
}

void IRHID_SetHardwareInfo(CONNECTINFO *info)
{
    if (!info)
        return;
    const int s = info->subType;
    Pub_LogMessage(LOG_COM, "IRHID_SetHardwareInfo", 6, "subType[0x%x]", static_cast<unsigned>(s));
    const bool flash = s == 0x3175 || (s >= 0x3282 && s <= 0x3285) || (s >= 0x3296 && s <= 0x3299);
    info->calibrateFlag = flash ? 1 : 0;
    // The word after firmwareVersion in the record.
    info->nHwParam = flash ? 256 : 0;
}

void EMHID_GetHardwareInfo(const unsigned char *reply, CONNECTINFO *info)
{
    if (!reply || !info)
        return;
    EMCOM_SubTypeFromKind(info, reply[14]);
    copyFirmware(reply, info);
}

void EMHID_SetFREQInfo(CONNECTINFO *info, FREQINFO *freq)
{
    if (!info || !freq)
        return;
    EMCOM_SetFREQInfo(info, freq);
    Pub_LogMessage(LOG_COM, "EMHID_SetFREQInfo", 7,
                   "paibi lmin[%d], lmax[%d], hmin[%d], hmax[%d], upmin[%d], upmax[%d]", freq->nFREQ_PAIBIL_MIN,
                   freq->nFREQ_PAIBIL_MAX, freq->nFREQ_PAIBIH_MIN, freq->nFREQ_PAIBIH_MAX, freq->nFREQ_PAIBIUP_MIN,
                   freq->nFREQ_PAIBIUP_MAX);
}

void HIDTouch_ResetState()
{
    g_irMainPen = 0;
    g_irTwoPens = 0;
    g_irRover = 0;
    g_commonRover = 0;
    g_remoteResIndex = 0;
    g_remoteCount = 0;
    g_remotePenToggle = 0;
    std::lock_guard<std::mutex> lock(g_stdLock);
    g_std = StdModuleState();
}
