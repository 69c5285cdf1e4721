// The pen sample dispatcher: every sample of every board enters the input pipeline here.

#include "core/log.h"
#include "input/entry.h"

void Pub_ProcessCursorData(int comNo, PENPOINTINFO stPoint)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->cursor) {
        tap->cursor(comNo, stPoint);
        return;
    }
    Pub_LogMessage(LOG_PUB, "Pub_ProcessCursorData", 7, "comNo=%d, penID=%d, penType=%d: no pipeline yet", comNo,
                   stPoint.penID, stPoint.penType);
}

void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position)
{
    (void)penWidth;
    (void)penHeight;
    if (const auto *tap = slate::input::entryTap(); tap && tap->penLeft) {
        tap->penLeft(comNo, penID, leftType, position);
        return;
    }
}

void Pub_ProcessPentrayData(int comNo, int penNo, int flag)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->pentray) {
        tap->pentray(comNo, penNo, flag);
        return;
    }
}

void Pub_ProcessButtonData(int comNo, int buttonNo)
{
    if (const auto *tap = slate::input::entryTap(); tap && tap->button) {
        tap->button(comNo, buttonNo);
        return;
    }
}

void Pub_ProcessKeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int offsetLeft, int offsetTop,
                         int keyX, int keyY)
{
    (void)comNo, (void)penID, (void)penType, (void)buttonNo, (void)posFlag, (void)offsetLeft, (void)offsetTop,
        (void)keyX, (void)keyY;
}
