#pragma once
// What the input pipeline calls outside itself: the system input (pointer, buttons, wheel, keys),
// the signal hub and the companion application. Each call goes through one function object, so
// tests record them and the modules that provide the calls plug in at start. An empty function
// object is skipped: until its module is connected the call only logs that nothing is connected.

#include "core/callout_table.h"
#include "core/pool/pool_records.h"

#include <functional>

namespace slate::input {

struct PipelineLinks
{
    // System input. a, b are calibrated positions 0..65535 of the board's active screen.
    std::function<void(int flag, int comNo, int a, int b)> mouseDown;
    std::function<void(int comNo, int a, int b)> mouseMove;
    std::function<void(int flag, int comNo, int a, int b)> mouseUp;
    std::function<void(int flag, int comNo, int a, int b)> mouseRight;
    std::function<void(int flag, int comNo, int a, int b)> mouseDClick;
    std::function<void(int delta)> mouseWheel;
    std::function<void(int data)> middleClick;
    std::function<void(int data)> middleUp;
    std::function<void(int comNo, int function)> functionKey;
    // A pause between two output calls. It delays the calls posted after it by ms without
    // blocking the caller, so the sample path never sleeps while it holds the sample lock.
    std::function<void(int ms)> pause;

    // Board communication: whether the slot's HID board runs the special (stylus) work mode with a
    // handshake that supports it.
    std::function<bool(int seq)> stylusSpecialMode;

    // Signal hub.
    std::function<void(int boardType, int x, int y)> getCalibratePoint;
    std::function<void(int boardType, int x, int y)> getOriginData;
    std::function<void(int comNo, int boardType, const TESTPOINTINFO &info)> getTestPoint;
    std::function<void(int comNo, const TESTBUTTONINFO &info)> getTestButton;
    std::function<void(int comNo)> quitCalibrate;
    std::function<void(int comNo)> penLeftBoard;
    std::function<void()> refreshMenu;

    // Companion application.
    std::function<bool()> appRunning;
    std::function<void(int comNo, int penID, int penType, int penWidth, int penHeight, int penKind, int frameFlag,
                       int x, int y, int parm1, int parm2, int r0, int r1)>
        sendPenSignal;
    std::function<void(int seq, int status, int value)> enterSpecialStatus;
    std::function<void(int seq, int x, int y)> switchToPen;
    std::function<void(int a, int solution, int key)> startApp;
    std::function<void(int comNo, int mtPenID, int type, int solution, int key, int posFlag, int x, int y)>
        sendButtonToApp;
    // Stylus frame: pen id, screen position, code (33, 32, 40, 36, 0) and kind (1 stylus, 2 eraser).
    std::function<void(int penID, int x, int y, int code, int kind)> stylusFrame;
    // The pen-state record shared with the other driver family's application: whether it exists,
    // its main pen, and the calls that tell that application.
    std::function<bool()> mervoRecordExists;
    std::function<int()> mervoMainPen;
    std::function<void(int pen)> mervoSetMainPen;
    std::function<void(unsigned msg, int wParam, int lParam)> mervoSendMsg;
    std::function<void(int seq, int penID, int leftFlag, int penType, int x, int y)> mervoSetPenNoSignal;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kPipelineLinkEntries =
    std::make_tuple(SLATE_CALLOUT(PipelineLinks, mouseDown), SLATE_CALLOUT(PipelineLinks, mouseMove),
                    SLATE_CALLOUT(PipelineLinks, mouseUp), SLATE_CALLOUT(PipelineLinks, mouseRight),
                    SLATE_CALLOUT(PipelineLinks, mouseDClick), SLATE_CALLOUT(PipelineLinks, mouseWheel),
                    SLATE_CALLOUT(PipelineLinks, middleClick), SLATE_CALLOUT(PipelineLinks, middleUp),
                    SLATE_CALLOUT(PipelineLinks, functionKey), SLATE_CALLOUT(PipelineLinks, pause),
                    SLATE_CALLOUT(PipelineLinks, stylusSpecialMode), SLATE_CALLOUT(PipelineLinks, getCalibratePoint),
                    SLATE_CALLOUT(PipelineLinks, getOriginData), SLATE_CALLOUT(PipelineLinks, getTestPoint),
                    SLATE_CALLOUT(PipelineLinks, getTestButton), SLATE_CALLOUT(PipelineLinks, quitCalibrate),
                    SLATE_CALLOUT(PipelineLinks, penLeftBoard), SLATE_CALLOUT(PipelineLinks, refreshMenu),
                    SLATE_CALLOUT(PipelineLinks, appRunning), SLATE_CALLOUT(PipelineLinks, sendPenSignal),
                    SLATE_CALLOUT(PipelineLinks, enterSpecialStatus), SLATE_CALLOUT(PipelineLinks, switchToPen),
                    SLATE_CALLOUT(PipelineLinks, startApp), SLATE_CALLOUT(PipelineLinks, sendButtonToApp),
                    SLATE_CALLOUT(PipelineLinks, stylusFrame), SLATE_CALLOUT(PipelineLinks, mervoRecordExists),
                    SLATE_CALLOUT(PipelineLinks, mervoMainPen), SLATE_CALLOUT(PipelineLinks, mervoSetMainPen),
                    SLATE_CALLOUT(PipelineLinks, mervoSendMsg), SLATE_CALLOUT(PipelineLinks, mervoSetPenNoSignal));
static_assert(slate::listsWholeTable(kPipelineLinkEntries),
              "kPipelineLinkEntries must list every member of PipelineLinks");

namespace detail {
extern PipelineLinks g_pipelineLinks;
} // namespace detail
// Inline: the sample path asks it.
inline PipelineLinks &pipelineLinks()
{
    return detail::g_pipelineLinks;
}
// The program's links: system input, the signal hub and the companion application.
PipelineLinks defaultPipelineLinks();
// Restores the program's links (tests).
void resetPipelineLinks();

} // namespace slate::input

// Thin callers: each forwards to its link or logs at level 7 that nothing is connected.
namespace slate::input::out {
void mouseDown(int flag, int comNo, int a, int b);
void mouseMove(int comNo, int a, int b);
void mouseUp(int flag, int comNo, int a, int b);
void mouseRight(int flag, int comNo, int a, int b);
void mouseDClick(int flag, int comNo, int a, int b);
void mouseWheel(int delta);
void middleClick(int data);
void middleUp(int data);
void functionKey(int comNo, int function);
void pause(int ms);
void getCalibratePoint(int boardType, int x, int y);
void getOriginData(int boardType, int x, int y);
void getTestPoint(int comNo, int boardType, const TESTPOINTINFO &info);
void getTestButton(int comNo, const TESTBUTTONINFO &info);
void quitCalibrate(int comNo);
void penLeftBoard(int comNo);
void refreshMenu();
bool appRunning();
void sendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int penKind, int frameFlag, int x,
                   int y, int parm1, int parm2, int r0, int r1);
void enterSpecialStatus(int seq, int status, int value);
void switchToPen(int seq, int x, int y);
void startApp(int a, int solution, int key);
void sendButtonToApp(int comNo, int mtPenID, int type, int solution, int key, int posFlag, int x, int y);
void stylusFrame(int penID, int x, int y, int code, int kind);
bool mervoRecordExists();
int mervoMainPen();
void mervoSetMainPen(int pen);
void mervoSendMsg(unsigned msg, int wParam, int lParam);
void mervoSetPenNoSignal(int seq, int penID, int leftFlag, int penType, int x, int y);
} // namespace slate::input::out
