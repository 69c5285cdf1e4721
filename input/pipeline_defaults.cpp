// The pipeline's outside calls as the program makes them: system input, the signal hub and the
// companion application.

#include "core/pool/hub.h"
#include "input/companion/companion.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/system_input.h"

namespace slate::input {

// Returns a complete table by value. A member neither assigned here nor set by fillPipelineLinks
// stays empty, and the callers in slate::input::out then log it or answer with a default.
PipelineLinks defaultPipelineLinks()
{
    PipelineLinks l;
    l.mouseDown = SimulateMouseDown;
    l.mouseMove = SimulateMouseMove;
    l.mouseUp = SimulateMouseUp;
    l.mouseRight = SimulateMouseRight;
    l.mouseDClick = SimulateMouseDClick;
    l.mouseWheel = SimulateMouseWheel;
    l.middleClick = SimulateMiddleClick;
    l.middleUp = SimulateMiddleUp;
    l.functionKey = SimulateFunctionKey;
    // Must reach slate::input::pause and not out::pause: that one calls this very link, so it
    // would recurse without end.
    l.pause = [](int ms) { slate::input::pause(ms); };

    l.getCalibratePoint = [](int t, int x, int y) { g_pubComClass.EmitGetCalibratePoint(t, x, y); };
    l.getOriginData = [](int t, int x, int y) { g_pubComClass.EmitGetOriginData(t, x, y); };
    // The record is read during the call and passed on field by field, so the link keeps no
    // reference to the caller's info.
    l.getTestPoint = [](int comNo, int t, const TESTPOINTINFO &i) {
        g_pubComClass.EmitGetTestPoint(comNo, t, i.penID, i.MTPenID, i.OrgX, i.OrgY, i.pixX, i.pixY, i.penType,
                                       i.inHotkey, i.reserved[0], i.reserved[1], i.reserved[2], i.reserved[3]);
    };
    l.getTestButton = [](int comNo, const TESTBUTTONINFO &i) {
        g_pubComClass.EmitGetTestButton(comNo, i.buttonNo, i.posFlag, i.offX, i.offY, i.parm1, i.parm2);
    };
    l.quitCalibrate = [](int comNo) { g_pubComClass.EmitQuitCalibrate(comNo); };
    l.penLeftBoard = [](int comNo) { g_pubComClass.EmitPenLeftBoard(comNo); };
    l.refreshMenu = [] { g_pubComClass.EmitRefreshMenu(); };
    // Runs last, so what the companion sets takes precedence over the assignments above.
    slate::companion::fillPipelineLinks(l);
    return l;
}

} // namespace slate::input
