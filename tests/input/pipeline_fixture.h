/*
 * Tests feed pen samples in through send and read back what the input pipeline did with them
 * through take, so a whole gesture can be checked as a list of strings. The links installed by the
 * constructor turn outgoing calls into text in call order, and take empties that list, so each
 * step of a test sees only its own calls. Pool, settings and links are global: keep one fixture
 * alive at a time, and change settings or calibration after building it.
 */
#pragma once
// A board in pool slot 0 with a plain calibration (board units 0..4000 on both axes, growing right
// and down), the pipeline reset, and every outside call of the pipeline recorded as text.

#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "input/composite.h"
#include "input/entry.h"
#include "input/keys.h"
#include "input/pen_tables.h"
#include "input/pipeline_links.h"
#include "tests/support/fake_clock.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace slate::test {

constexpr int kBoardCom = 21;
constexpr int kBoardSpan = 4000;

// A board position at a fraction of the board's axis.
inline int boardAt(double fraction)
{
    // The cast drops the fraction: 0.25 gives 1000, and a third gives 1333.
    return int(fraction * kBoardSpan);
}

inline CALINFO plainCalibration(int span = kBoardSpan, bool rightward = true, bool downward = true)
{
    // Zeroed slopes R1 to R6 make the dividing lines run exactly along the axes. Standard points 9
    // and up also stay zero, so the upper bands of board type 3, which use points 9 to 12, need a
    // set passed through SetCalInfo instead.
    CALINFO c{};
    c.IsCalibrateOK = 1;
    c.nRLFlag = rightward ? 1 : 0;
    c.nUDFlag = downward ? 1 : 0;
    const int h = span / 2;
    // X and Y take screen-side positions and mirror them when an axis runs the other way: with
    // span 4000 and rightward false, the left edge X(0) is board unit 4000.
    auto X = [&](int v) { return rightward ? v : span - v; };
    auto Y = [&](int v) { return downward ? v : span - v; };
    // The order is fixed, because the map picks points by index: centre first, then clockwise from
    // the top left corner to the left middle.
    const POINTXY s[9] = {{X(h), Y(h)},       {X(0), Y(0)},    {X(h), Y(0)},    {X(span), Y(0)}, {X(span), Y(h)},
                          {X(span), Y(span)}, {X(h), Y(span)}, {X(0), Y(span)}, {X(0), Y(h)}};
    for (int i = 0; i < 9; ++i)
        c.StandardPoints[i] = s[i];
    return c;
}

class PipelineFixture
{
public:
    explicit PipelineFixture(int boardType = 0, FakeClock::Mode mode = FakeClock::AutoAdvance)
        : clock(mode), scoped(&clock)
    {
        // A board left under this number by an earlier test would otherwise carry its state into
        // this one.
        g_cPool.RemoveFromPool(kBoardCom);
        CONNECTINFO con{};
        con.comNo = kBoardCom;
        con.boardType = boardType;
        con.ActScreenX = 1920;
        con.ActScreenY = 1080;
        HOTKEYINFO hk{};
        FREQINFO fq{};
        g_cPool.AddToPool(con, hk, fq);
        // Calibration is indexed by slot, not by com number, so the slot is looked up once the
        // board is in the pool.
        seq = g_cPool.GetSeq(kBoardCom);
        g_cPool.CalInfo[seq] = plainCalibration();
        slate::input::resetPipelineAll();
        Pub_ResetKeyState();
        Pub_ResetCompositeAll();
        // The destructor does not restore these globals; the next fixture sets them again.
        g_nEnableTouch = 1;
        g_nRightClick = 1;
        g_nDoubleClick = 1;
        g_nRover = 1;
        g_nFilterRate = 0;
        g_nSlowSmoothLMD = 0;
        g_nHotKeyFlag = 0;
        g_nEMIRTogether = 0;
        g_nHowToStartApp = 0;
        record();
        clock.advance(2001); // past the settling time after connecting
    }
    ~PipelineFixture()
    {
        // The links hold this pointer, so they must be replaced before the members they write to
        // are destroyed.
        slate::input::resetPipelineLinks();
        g_cPool.RemoveFromPool(kBoardCom);
    }

    PENPOINTINFO sample(int penID, int penType, int x, int y, int parm2 = 0)
    {
        PENPOINTINFO p{};
        p.penID = penID;
        p.penType = penType;
        p.Xpos = x;
        p.Ypos = y;
        p.parm2 = parm2;
        return p;
    }
    void send(int penID, int penType, int x, int y, int parm2 = 0)
    {
        Pub_ProcessCursorData(kBoardCom, sample(penID, penType, x, y, parm2));
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> l(lock);
        QStringList out = calls;
        calls.clear();
        return out;
    }
    // Only the calls whose text starts with one of the prefixes.
    QStringList take(const QStringList &prefixes)
    {
        // Calls that match no prefix are discarded too, since take() has already emptied the list.
        // The lock must not be held here: take() locks the same non-recursive mutex.
        QStringList out;
        for (const QString &c : take())
            for (const QString &p : prefixes)
                if (c.startsWith(p)) {
                    out << c;
                    // Without the break, a call matching two prefixes, such as "mid" and "middle",
                    // would be listed twice.
                    break;
                }
        return out;
    }

    // The clock must stay declared before scoped, which receives its address: members are built in
    // this order and destroyed in reverse.
    FakeClock clock;
    ScopedClock scoped;
    int seq = -1;
    bool appRunning = false;

private:
    void add(const QString &s)
    {
        std::lock_guard<std::mutex> l(lock);
        calls << s;
    }
    void record()
    {
        auto &L = slate::input::pipelineLinks();
        // The lambdas that use a4 copy it, because they outlive this function.
        auto a4 = [](const char *n, int a, int b, int c) {
            return QStringLiteral("%1(%2,%3,%4)").arg(n).arg(a).arg(b).arg(c);
        };
        L.mouseDown = [=, this](int, int, int a, int b) { add(QStringLiteral("down(%1,%2)").arg(a).arg(b)); };
        L.mouseMove = [=, this](int, int a, int b) { add(QStringLiteral("move(%1,%2)").arg(a).arg(b)); };
        L.mouseUp = [=, this](int, int, int a, int b) { add(QStringLiteral("up(%1,%2)").arg(a).arg(b)); };
        L.mouseRight = [=, this](int, int, int a, int b) { add(QStringLiteral("right(%1,%2)").arg(a).arg(b)); };
        L.mouseDClick = [=, this](int, int, int a, int b) { add(QStringLiteral("dclick(%1,%2)").arg(a).arg(b)); };
        L.mouseWheel = [=, this](int d) { add(QStringLiteral("wheel(%1)").arg(d)); };
        L.middleClick = [=, this](int) { add(QStringLiteral("middledown")); };
        L.middleUp = [=, this](int) { add(QStringLiteral("middleup")); };
        L.functionKey = [=, this](int, int f) { add(QStringLiteral("key(%1)").arg(f)); };
        // The pause is only noted; no time passes on the clock here.
        L.pause = [=, this](int ms) { add(QStringLiteral("pause(%1)").arg(ms)); };
        L.getCalibratePoint = [=, this](int t, int x, int y) { add(a4("calpoint", t, x, y)); };
        L.getOriginData = [=, this](int t, int x, int y) { add(a4("origin", t, x, y)); };
        L.getTestPoint = [=, this](int, int t, const TESTPOINTINFO &i) {
            add(QStringLiteral("testpoint(%1,%2,%3,%4)").arg(t).arg(i.penID).arg(i.penType).arg(i.inHotkey));
        };
        L.getTestButton = [=, this](int, const TESTBUTTONINFO &i) {
            add(QStringLiteral("testbutton(%1,%2)").arg(i.buttonNo).arg(i.posFlag));
        };
        L.quitCalibrate = [=, this](int) { add(QStringLiteral("quitcal")); };
        L.penLeftBoard = [=, this](int) { add(QStringLiteral("hubpenleft")); };
        L.refreshMenu = [=, this] { add(QStringLiteral("refreshmenu")); };
        // Answers with the member's value at the moment of the call, so a test can flip appRunning
        // midway; the query itself is not recorded.
        L.appRunning = [=, this] { return appRunning; };
        L.sendPenSignal = [=, this](int, int penID, int penType, int, int, int, int, int x, int y, int, int, int, int) {
            add(QStringLiteral("pen(%1,%2,%3,%4)").arg(penID).arg(penType).arg(x).arg(y));
        };
        L.enterSpecialStatus = [=, this](int, int st, int v) { add(QStringLiteral("status(%1,%2)").arg(st).arg(v)); };
        // Deliberately silent: a switch to the pen leaves no entry in the list.
        L.switchToPen = [=, this](int, int, int) {};
        L.startApp = [=, this](int, int s, int k) { add(QStringLiteral("start(%1,%2)").arg(s).arg(k)); };
        L.sendButtonToApp = [=, this](int, int, int type, int sol, int key, int, int, int) {
            add(QStringLiteral("button(%1,%2,%3)").arg(type).arg(sol).arg(key));
        };
    }

    std::mutex lock;
    QStringList calls;
};

} // namespace slate::test
