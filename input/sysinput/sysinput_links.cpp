/*
 * Connects system input to the dispatcher's per-pen tables and to the companion application. At
 * start-up one Links object is pointed at the dispatcher's own arrays, so the lookups and writes
 * here act on those tables, not on copies. Slot and pen id combine into one flat index, seq *
 * kPensPerSlot + penID, the same for each table: slot 2, pen 3 is entry 513. Companion actions go
 * to their call-out when one is set and otherwise only log.
 */
#include "input/sysinput/sysinput_links.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "input/pen_tables.h"
#include "platform/clock.h"

#include <QProcess>
#include <new>

namespace slate::sysinput {

namespace {
// The flat index is computed from these constants, so a different table size would reach another
// pen's entry or run past the arrays.
static_assert(kSlots == MAX_POOL_NUM && kPensPerSlot == PEN_IDS, "the dispatcher's table layout");

Links *newLinks()
{
    auto *l = new Links;
    l->mtPenId = g_nMTPenID;
    l->penState = g_nPenState;
    l->penDownFlag = g_nPenDownFlag;
    l->penLastTime = g_nPenLastTime;
    l->workPenId = &g_nWorkPenID;
    return l;
}
bool validIndex(int seq, int penID)
{
    return seq >= 0 && seq < kSlots && penID >= 0 && penID < kPensPerSlot;
}
} // namespace

Links *detail::g_links = newLinks();

void resetLinks()
{
    Links &l = *detail::g_links;
    // The table pointers have no initialiser in Links, so they are saved before the object is
    // rebuilt and put back after. Rebuilding in place keeps the address that links() reads.
    AtomicWord *mt = l.mtPenId, *state = l.penState, *down = l.penDownFlag, *work = l.workPenId;
    std::atomic<int64_t> *last = l.penLastTime;
    l.~Links();
    new (&l) Links;
    l.mtPenId = mt;
    l.penState = state;
    l.penDownFlag = down;
    l.penLastTime = last;
    l.workPenId = work;
    for (int i = 0; i < kSlots * kPensPerSlot; ++i) {
        mt[i] = 0;
        state[i] = 0;
        down[i] = 0;
        last[i].store(0);
    }
    for (int seq = 0; seq < kSlots; ++seq)
        slate::input::lowerPenTimeFloor(seq, 0);
    *work = 0;
}

int mtPenIdOf(int seq, int penID)
{
    return validIndex(seq, penID) ? detail::g_links->mtPenId[seq * kPensPerSlot + penID].load() : 0;
}

int penIdOfMTId(int seq, int mtid)
{
    // 0 marks a pen without an id, so a search for it would match the first such pen.
    if (mtid <= 0 || seq < 0 || seq >= kSlots)
        return -1;
    for (int p = 0; p < kPensPerSlot; ++p)
        if (detail::g_links->mtPenId[seq * kPensPerSlot + p].load() == mtid)
            return p;
    return -1;
}

static int workPenIndex()
{
    // The work pen is known by its multi-touch id, not its index, so its entry is searched across
    // all slots; -1 when no pen holds that id.
    const int id = detail::g_links->workPenId->load();
    if (id <= 0)
        return -1;
    for (int i = 0; i < kSlots * kPensPerSlot; ++i)
        if (detail::g_links->mtPenId[i].load() == id)
            return i;
    return -1;
}

void setWorkPenState(int state)
{
    const int i = workPenIndex();
    if (i >= 0)
        detail::g_links->penState[i].store(state);
}

int workPenDown()
{
    const int i = workPenIndex();
    return i >= 0 ? detail::g_links->penDownFlag[i].load() : 0;
}

int penCountOnBoard(int seq)
{
    if (seq < 0 || seq >= kSlots)
        return 0;
    int n = 0;
    // Adds one per non-zero flag, whatever its value.
    for (int p = 0; p < kPensPerSlot; ++p)
        n += detail::g_links->penDownFlag[seq * kPensPerSlot + p].load() != 0;
    return n;
}

void touchSlotPens(int seq)
{
    if (seq < 0 || seq >= kSlots)
        return;
    // One clock reading for the whole slot gives its pens, down or not, the same time.
    const int64_t now = slate::nowMs();
    for (int p = 0; p < kPensPerSlot; ++p)
        detail::g_links->penLastTime[seq * kPensPerSlot + p].store(now);
}

CompanionCalls &companionCalls()
{
    // Built at the first call. Callers get the table itself, so a call-out assigned through the
    // reference is used from the next action on; no lock guards it.
    static CompanionCalls calls;
    return calls;
}

void postPenNotice(unsigned wParam, int lParam)
{
    if (const auto &f = companionCalls().postPenNotice)
        return f(wParam, lParam);
    Pub_LogMessage(LOG_PUB, "postPenNotice", 7, "0x593(0x%08X, %d): no companion application connected", wParam,
                   lParam);
}

void switchToPenMT(int seq, int id, int x, int y)
{
    if (const auto &f = companionCalls().switchToPenMT)
        return f(seq, id, x, y);
    Pub_LogMessage(LOG_PUB, "WinAPP_SwitchToPen_MT", 7, "(%d, %d, %d, %d): no companion application connected", seq, id,
                   x, y);
}

void startCompanionApp()
{
    if (const auto &f = companionCalls().startCompanionApp)
        return f();
    Pub_LogMessage(LOG_PUB, "APP_Start", 6, "(0, 0, 0): no companion application connected");
}

void emitDoCalibrate(int comNo)
{
    if (const auto &f = companionCalls().emitDoCalibrate)
        return f(comNo);
    Pub_LogMessage(LOG_PUB, "emitDoCalibrate", 6, "DoCalibrate(%d): signal hub not connected", comNo);
}

void emitSignalTriggered()
{
    Pub_LogMessage(LOG_PUB, "emitSignalTriggered", 6, "SignalTriggered: signal hub not connected");
}

void openWebBrowser()
{
    // The system's default web browser, started without a shell.
    if (!QProcess::startDetached(QStringLiteral("x-www-browser"), {}))
        Pub_LogMessage(LOG_PUB, "openWebBrowser", 3, "x-www-browser could not be started");
}

} // namespace slate::sysinput
