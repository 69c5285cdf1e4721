#pragma once
// Entry points of the input pipeline called by the board readers, on the readers' own threads.

#include "core/pool/pool_records.h"
#include "input/multiir/tube_config.h" // multi-IR engine set-up of a slot (tube configuration)
#include "input/multiir/multiir_entry.h"

#include <functional>

// One pen or touch sample of the board comNo.
void Pub_ProcessCursorData(int comNo, PENPOINTINFO stPoint);
// Ends a pen (penID 0: every pen of the board). position names the caller in the log.
void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position);
// A pen-tray event: the tool taken (penNo) and the tray code (flag).
void Pub_ProcessPentrayData(int comNo, int penNo, int flag);
// A physical button of the board.
void Pub_ProcessButtonData(int comNo, int buttonNo);
// A key of an express-key strip (posFlag 0 left, 1 right, 2 bottom) or a physical button (3).
void Pub_ProcessKeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int offsetLeft, int offsetTop,
                         int keyX, int keyY);

namespace slate::input {

// Observes what enters the pipeline (tests and recorded-exchange checks). While a tap is set,
// the entry points above hand their arguments to it instead of processing them.
struct EntryTap
{
    std::function<void(int comNo, const PENPOINTINFO &pt)> cursor;
    std::function<void(int comNo, int penID, int leftType, int position)> penLeft;
    std::function<void(int comNo, int penNo, int flag)> pentray;
    std::function<void(int comNo, int buttonNo)> button;
    std::function<void(int comNo, int penID, int penType, int buttonNo, int posFlag, int offsetLeft, int offsetTop,
                       int keyX, int keyY)>
        keyPress;
};
// Installs a tap (nullptr removes it). Call while no reader runs.
void setEntryTap(const EntryTap *tap);
const EntryTap *entryTap();

// Where the cursor samples of one report go, looked up once by a decoder that sends several: the
// tap's cursor function while a tap with one is set (the one Pub_ProcessCursorData would call),
// else Pub_ProcessCursorData. A tap changes only while no reader runs, so one look-up per report
// sends each sample where a look-up per sample would.
class CursorOut
{
public:
    CursorOut()
    {
        const EntryTap *tap = entryTap();
        m_tap = tap && tap->cursor ? &tap->cursor : nullptr;
    }
    void operator()(int comNo, const PENPOINTINFO &pt) const
    {
        if (m_tap)
            (*m_tap)(comNo, pt);
        else
            Pub_ProcessCursorData(comNo, pt);
    }

private:
    const std::function<void(int, const PENPOINTINFO &)> *m_tap;
};

} // namespace slate::input
