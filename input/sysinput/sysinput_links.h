#pragma once
// What system input reads and calls in the dispatcher's per-pen tables, the connection pool and
// the companion application. The per-pen tables, the work pen and the pool slots are the
// dispatcher's and the pool's own, read and written in place.

#include "core/callout_table.h"
#include "core/pool/atomic_word.h"
#include "core/pool/pool.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace slate::sysinput {

constexpr int kSlots = 8;
constexpr int kPensPerSlot = 255;

// A pool slot as system input sees it.
struct SlotView
{
    int seq = -1;
    int boardType = 0;
    int actScreenX = 0, actScreenY = 0, actScreenStartX = 0, actScreenStartY = 0;
};

struct Links
{
    // Dispatcher: multi-touch id, pen state, down flag and last-sample time per slot x pen id, and
    // the multi-touch id of the work pen (the dispatcher's tables).
    AtomicWord *mtPenId;
    AtomicWord *penState;
    AtomicWord *penDownFlag;
    std::atomic<int64_t> *penLastTime;
    AtomicWord *workPenId;

    // Screens.
    std::atomic<int> twoMonitors{0};
    std::atomic<int> mainScreenX{1920};
    std::atomic<int> mainScreenY{1080};
    double maxResAspect = 16.0 / 9.0;
    double mainScreenAspect = 16.0 / 9.0;

    // Companion application and shell.
    std::atomic<int> penNotice{0};
    std::atomic<int> appRunning{0};
    std::atomic<int> appWindowRegistered{0};
    std::atomic<int> dialogShowing{0};
    std::atomic<int> ownMainWindowActive{0};
};

namespace detail {
extern Links *g_links;
} // namespace detail
// Inline: the sample path reads the links a few times per sample.
inline Links &links()
{
    return *detail::g_links;
}
// Clears every value back to its start, the dispatcher's per-pen tables included (tests).
void resetLinks();

// A used pool slot (seq 0..kSlots-1).
inline SlotView slotView(int seq)
{
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    return SlotView{seq, con.boardType, con.ActScreenX, con.ActScreenY, con.ActScreenStartX, con.ActScreenStartY};
}
// The used pool slot of a comNo; false when no slot has it. Inline: a moved pen asks it every
// sample and reads only the fields it needs.
inline bool slotOfComNo(int comNo, SlotView *out)
{
    const int seq = comNo != 0 ? g_cPool.GetSeq(comNo) : -1;
    if (seq < 0)
        return false;
    *out = slotView(seq);
    return true;
}
// Multi-touch id of a pen; 0 when it has none or the index is out of range.
int mtPenIdOf(int seq, int penID);
// Pen id in a slot whose multi-touch id is mtid; -1 when none.
int penIdOfMTId(int seq, int mtid);
// The pen driving the pointer: its pen state, and whether it is down (0 without a work pen).
void setWorkPenState(int state);
int workPenDown();
// Pens of a slot that are down.
int penCountOnBoard(int seq);
// Sets the last-sample time of every pen of the slot to now.
void touchSlotPens(int seq);

// Companion application and shell actions: each goes to its call below when one is set, else
// logs that nothing is connected.
struct CompanionCalls
{
    std::function<void(unsigned wParam, int lParam)> postPenNotice;
    std::function<void(int seq, int id, int x, int y)> switchToPenMT;
    std::function<void()> startCompanionApp;
    std::function<void(int comNo)> emitDoCalibrate;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kCompanionCallEntries =
    std::make_tuple(SLATE_CALLOUT(CompanionCalls, postPenNotice), SLATE_CALLOUT(CompanionCalls, switchToPenMT),
                    SLATE_CALLOUT(CompanionCalls, startCompanionApp), SLATE_CALLOUT(CompanionCalls, emitDoCalibrate));
static_assert(slate::listsWholeTable(kCompanionCallEntries),
              "kCompanionCallEntries must list every member of CompanionCalls");
CompanionCalls &companionCalls();
void postPenNotice(unsigned wParam, int lParam);
void switchToPenMT(int seq, int id, int x, int y);
void startCompanionApp();
void emitDoCalibrate(int comNo);
void emitSignalTriggered();
void openWebBrowser();

} // namespace slate::sysinput
