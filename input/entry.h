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

// Runs body(send) once, with send(comNo, pt) handing a cursor sample to where
// Pub_ProcessCursorData would: the tap's cursor function while a tap with one is set, else the
// pipeline. A decoder that sends several samples a report looks the tap up once this way and tests
// nothing per sample; a tap changes only while no reader runs, so every sample goes where a
// look-up per sample would send it.
template <class Body>
void withCursorSink(Body &&body)
{
    const EntryTap *tap = entryTap();
    if (tap && tap->cursor) {
        const auto &cursor = tap->cursor;
        body([&cursor](int comNo, const PENPOINTINFO &pt) { cursor(comNo, pt); });
    } else {
        body([](int comNo, const PENPOINTINFO &pt) { Pub_ProcessCursorData(comNo, pt); });
    }
}

} // namespace slate::input
