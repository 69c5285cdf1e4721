/*
 * Holds the one table of outside calls and the thin functions through which the pipeline reaches
 * them. A call enters a function in slate::input::out, which looks up its member in the shared
 * table at that moment and runs it, so replacing a link takes effect on the next call. Void calls
 * with an empty link end in a log line, while the queries fall back to false or 0. Left button
 * down and up also record the work pen's state in the pen tables before they are forwarded.
 */
#include "input/pipeline_links.h"

#include "core/log.h"
#include "input/pen_tables.h"

namespace slate::input {

// Filled during static initialisation, before main. The hub lambdas only name g_pubComClass and do
// not touch it until they are called, so building them does not depend on the hub being
// constructed first.
PipelineLinks detail::g_pipelineLinks = defaultPipelineLinks();

// Replaces the whole table, so every link a test plugged in is dropped. The assignment takes no
// lock: no other thread may be calling through the links meanwhile.
void resetPipelineLinks()
{
    detail::g_pipelineLinks = defaultPipelineLinks();
}

} // namespace slate::input

namespace slate::input::out {

// The member name serves twice, as the link to call and, through #name, as the text to log. The
// do/while makes the if/else one statement, so a call followed by a semicolon fits anywhere. It
// yields no value, which is why the queries below test their links themselves.
#define SLATE_FORWARD(name, ...)                                                                                       \
    do {                                                                                                               \
        if (const auto &f = s_links.name)                                                                              \
            f(__VA_ARGS__);                                                                                            \
        else                                                                                                           \
            missing(#name);                                                                                            \
    } while (0)

using slate::input::pipelineLinks;
namespace {
// A reference and not a copy, so links assigned later or restored by resetPipelineLinks are seen
// here.
PipelineLinks &s_links = slate::input::detail::g_pipelineLinks;
void missing(const char *what)
{
    Pub_LogMessage(LOG_PUB, "PipelineLinks", 7, "%s: nothing connected", what);
}
} // namespace

namespace {
// The left button state of the work pen, kept with its pen tables: 1 held, 3 idle.
void setWorkPenState(int state)
{
    // Read once, so the whole search compares against the same id. The check for 0 or less keeps a
    // missing work pen from matching a table place that holds 0.
    const int id = g_nWorkPenID;
    if (id <= 0)
        return;
    // Only the first matching place is changed; a pen that is not in the table changes nothing.
    for (int i = 0; i < PEN_TABLE; ++i)
        if (g_nMTPenID[i] == id) {
            g_nPenState[i] = state;
            return;
        }
}
} // namespace

void mouseDown(int flag, int comNo, int a, int b)
{
    // Recorded before forwarding, so the pen counts as held even when the link is empty or a
    // test's recorder.
    setWorkPenState(1);
    SLATE_FORWARD(mouseDown, flag, comNo, a, b);
}
void mouseMove(int comNo, int a, int b)
{
    SLATE_FORWARD(mouseMove, comNo, a, b);
}
void mouseUp(int flag, int comNo, int a, int b)
{
    setWorkPenState(3);
    SLATE_FORWARD(mouseUp, flag, comNo, a, b);
}
void mouseRight(int flag, int comNo, int a, int b)
{
    SLATE_FORWARD(mouseRight, flag, comNo, a, b);
}
void mouseDClick(int flag, int comNo, int a, int b)
{
    SLATE_FORWARD(mouseDClick, flag, comNo, a, b);
}
void mouseWheel(int delta)
{
    SLATE_FORWARD(mouseWheel, delta);
}
void middleClick(int data)
{
    SLATE_FORWARD(middleClick, data);
}
void middleUp(int data)
{
    SLATE_FORWARD(middleUp, data);
}
void functionKey(int comNo, int function)
{
    SLATE_FORWARD(functionKey, comNo, function);
}
void pause(int ms)
{
    SLATE_FORWARD(pause, ms);
}
void getCalibratePoint(int boardType, int x, int y)
{
    SLATE_FORWARD(getCalibratePoint, boardType, x, y);
}
void getOriginData(int boardType, int x, int y)
{
    SLATE_FORWARD(getOriginData, boardType, x, y);
}
void getTestPoint(int comNo, int boardType, const TESTPOINTINFO &info)
{
    SLATE_FORWARD(getTestPoint, comNo, boardType, info);
}
void getTestButton(int comNo, const TESTBUTTONINFO &info)
{
    SLATE_FORWARD(getTestButton, comNo, info);
}
void quitCalibrate(int comNo)
{
    SLATE_FORWARD(quitCalibrate, comNo);
}
void penLeftBoard(int comNo)
{
    SLATE_FORWARD(penLeftBoard, comNo);
}
void refreshMenu()
{
    SLATE_FORWARD(refreshMenu);
}
bool appRunning()
{
    // An empty link means not running, and unlike the void calls it leaves no log line.
    return s_links.appRunning ? s_links.appRunning() : false;
}
void sendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int penKind, int frameFlag, int x,
                   int y, int parm1, int parm2, int r0, int r1)
{
    SLATE_FORWARD(sendPenSignal, comNo, penID, penType, penWidth, penHeight, penKind, frameFlag, x, y, parm1, parm2, r0,
                  r1);
}
void enterSpecialStatus(int seq, int status, int value)
{
    SLATE_FORWARD(enterSpecialStatus, seq, status, value);
}
void switchToPen(int seq, int x, int y)
{
    SLATE_FORWARD(switchToPen, seq, x, y);
}
void startApp(int a, int solution, int key)
{
    SLATE_FORWARD(startApp, a, solution, key);
}
void sendButtonToApp(int comNo, int mtPenID, int type, int solution, int key, int posFlag, int x, int y)
{
    SLATE_FORWARD(sendButtonToApp, comNo, mtPenID, type, solution, key, posFlag, x, y);
}
void stylusFrame(int penID, int x, int y, int code, int kind)
{
    SLATE_FORWARD(stylusFrame, penID, x, y, code, kind);
}
bool mervoRecordExists()
{
    return s_links.mervoRecordExists ? s_links.mervoRecordExists() : false;
}
int mervoMainPen()
{
    // A result of 0 may come from the link or from its absence; call mervoRecordExists first where
    // the difference matters.
    return s_links.mervoMainPen ? s_links.mervoMainPen() : 0;
}
void mervoSetMainPen(int pen)
{
    SLATE_FORWARD(mervoSetMainPen, pen);
}
void mervoSendMsg(unsigned msg, int wParam, int lParam)
{
    SLATE_FORWARD(mervoSendMsg, msg, wParam, lParam);
}
void mervoSetPenNoSignal(int seq, int penID, int leftFlag, int penType, int x, int y)
{
    SLATE_FORWARD(mervoSetPenNoSignal, seq, penID, leftFlag, penType, x, y);
}

} // namespace slate::input::out
