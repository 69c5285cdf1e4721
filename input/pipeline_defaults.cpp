// The pipeline's outside calls as the program makes them: system input, the signal hub and the
// companion application.

#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "input/companion/companion.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/sysinput_links.h"
#include "input/sysinput/system_input.h"

namespace slate::input {

// System input keeps its own view of the board's slot (it shares the pen tables): bring it up to
// date with the pool before each call.
void syncSystemInput(int comNo)
{
    auto &L = slate::sysinput::links();
    for (int s = 0; s < MAX_POOL_NUM; ++s)
        if (!g_cPool.IsUsed(s))
            L.slotComNo[s] = 0;
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0)
        return;
    const CONNECTINFO &con = g_cPool.ConInfo[seq];
    L.slotComNo[seq] = comNo;
    L.slot[seq] = slate::sysinput::SlotView{
        seq, con.boardType, con.ActScreenX, con.ActScreenY, con.ActScreenStartX, con.ActScreenStartY};
}

PipelineLinks defaultPipelineLinks()
{
    PipelineLinks l;
    l.mouseDown = [](int flag, int comNo, int a, int b) {
        syncSystemInput(comNo);
        SimulateMouseDown(flag, comNo, a, b);
    };
    l.mouseMove = [](int comNo, int a, int b) {
        syncSystemInput(comNo);
        SimulateMouseMove(comNo, a, b);
    };
    l.mouseUp = [](int flag, int comNo, int a, int b) {
        syncSystemInput(comNo);
        SimulateMouseUp(flag, comNo, a, b);
    };
    l.mouseRight = [](int flag, int comNo, int a, int b) {
        syncSystemInput(comNo);
        SimulateMouseRight(flag, comNo, a, b);
    };
    l.mouseDClick = [](int flag, int comNo, int a, int b) {
        syncSystemInput(comNo);
        SimulateMouseDClick(flag, comNo, a, b);
    };
    l.mouseWheel = [](int delta) { SimulateMouseWheel(delta); };
    l.middleClick = [](int data) { SimulateMiddleClick(data); };
    l.middleUp = [](int data) { SimulateMiddleUp(data); };
    l.functionKey = [](int comNo, int function) { SimulateFunctionKey(comNo, function); };
    l.pause = [](int ms) { slate::input::pause(ms); };

    l.getCalibratePoint = [](int t, int x, int y) { g_pubComClass.EmitGetCalibratePoint(t, x, y); };
    l.getOriginData = [](int t, int x, int y) { g_pubComClass.EmitGetOriginData(t, x, y); };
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
    slate::companion::fillPipelineLinks(l);
    return l;
}

} // namespace slate::input
