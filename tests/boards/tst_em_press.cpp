// The EM frame processor: recorded board frames in, pen samples, pen-tray events and buttons out.

#include "boards/families/em_press.h"
#include "boards/families/em_protocol.h"
#include "boards/families/family_hooks.h"
#include "tests/support/entry_recorder.h"
#include "tests/support/fake_clock.h"

#include <QtTest>

using slate::test::EntryRecorder;
using slate::test::FakeClock;
using slate::test::hexBytes;

namespace {

// Windows of a firmware-17 board: every window apart from the others.
FREQINFO firmware17()
{
    // Everything but firmwareType[1] stays zero, so the windows EMCOM_SetFREQInfo fills in depend
    // on no leftover bytes.
    CONNECTINFO c{};
    c.firmwareType[1] = 17;
    FREQINFO f{};
    EMCOM_SetFREQInfo(&c, &f);
    return f;
}

// Low byte first, as the frames carry numbers: 11000 is 0x2AF8 and becomes F8 2A. Bits above the
// lowest 16 are dropped.
QByteArray le16(int v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return b;
}

// 7E L 00 FA cmd data CE with L counted.
QByteArray frame(int cmd, const QByteArray &data, unsigned char start = 0x7E)
{
    QByteArray f;
    // The length byte counts the 00, FA, cmd and CE besides the data, hence the 4. Six data bytes
    // give L = 0x0A and a frame of 12 bytes, which is L + 2.
    f.append(char(start)).append(char(data.size() + 4)).append(char(0)).append(char(0xFA)).append(char(cmd));
    f.append(data).append(char(0xCE));
    return f;
}

QByteArray pen(int cmd, int x, int y, int freq, unsigned char start = 0x7E)
{
    return frame(cmd, le16(x) + le16(y) + le16(freq), start);
}

// Twelve data bytes, x, y and frequency for each of two points, so L is 16. The processor decides
// from distance, state and frequencies whether the points are one brush or two pens.
QByteArray twoPoints(int x1, int y1, int f1, int x2, int y2, int f2, int cmd = 0x33)
{
    return frame(cmd, le16(x1) + le16(y1) + le16(f1) + le16(x2) + le16(y2) + le16(f2));
}

// Passes the frame's own size as the length. Board type 1 is the plain case; 11 and 12 are the
// composite boards, with a wider brush limit and mapped positions.
int press(int comNo, const QByteArray &f, const FREQINFO &w, int boardType = 1)
{
    return EMCOM_PressXYPos(comNo, reinterpret_cast<const unsigned char *>(f.constData()), f.size(), &w, boardType);
}

} // namespace

// Feeds hand-built frames to EMCOM_PressXYPos and checks both its return code and what
// EntryRecorder caught, since a frame can return 0 and still emit a tray or button event. The
// processor keeps its pen state between calls, so the order of frames within a test matters, and
// init() resets that state before each test and data row.
class TestEmPress : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        EMCOM_ResetPenState();
        // Drops hooks a previous test installed; the mapping test's lambdas refer to a local
        // variable of that test.
        resetFamilyHooks();
    }

    // The main recorded exchange of a serial EM board.
    void recordedExchange()
    {
        EntryRecorder rec;
        const FREQINFO w = firmware17();
        struct Step
        {
            QByteArray frame;
            int code;
            QStringList out;
        };
        // The steps share one pen state and must stay in order. For pen samples the code is
        // usually the type of the last pen reported, but the 0x13 frame with a position returns 6
        // for a type 1 sample. In the 0x41 frames the byte after each x, y pair is that pen's
        // state: 07 and 00 report pen 1 alone, 05 and 02 report both, and 05 and 05 report
        // nothing.
        const Step steps[] = {
            {pen(0x11, 256, 512, 11000), 1, {"cursor 1 id=1 type=1 x=256 y=512 p1=11000 p2=1"}},
            {pen(0x31, 260, 515, 12500), 3, {"cursor 1 id=1 type=3 x=260 y=515 p1=12500 p2=1"}},
            {pen(0x11, 1, 2, 14000), 4, {"cursor 1 id=1 type=4 x=1 y=2 p1=14000 p2=1"}},
            {pen(0x11, 1, 2, 15000), 5, {"cursor 1 id=1 type=5 x=1 y=2 p1=15000 p2=1"}},
            {pen(0x11, 1, 2, 10000), 6, {"cursor 1 id=1 type=6 x=1 y=2 p1=10000 p2=1"}},
            {pen(0x11, 1, 2, 20000), 0, {}},
            {pen(0x91, 7, 8, 7000), 3, {"cursor 1 id=2 type=3 x=7 y=8 p1=7000 p2=1"}},
            {pen(0x32, 7, 8, 6500), 1, {"cursor 1 id=2 type=1 x=7 y=8 p1=6500 p2=1"}},
            {pen(0x32, 7, 8, 11000), 0, {}}, // the pen-1 windows do not count for pen 2
            {hexBytes("7E 04 05 FA 52 CE"), 10, {}},
            {hexBytes("7E 05 00 FA 15 03 CE"), 0, {"button 1 no=3"}},
            {hexBytes("7E 0A 00 FA 13 00 00 00 00 02 00 CE"), 0, {"pentray 1 pen=3 flag=2"}},
            {hexBytes("7E 0A 00 FA 13 00 00 00 00 00 00 CE"), 0, {"pentray 1 pen=0 flag=0"}},
            {hexBytes("7E 0A 00 FA 13 64 00 C8 00 00 09 CE"), 6, {"cursor 1 id=1 type=1 x=100 y=200 p1=9 p2=0"}},
            // Two pens with touch states: tray only while both are off the board.
            {hexBytes("7E 0F 00 FA 41 00 00 00 00 00 00 00 00 00 00 08 CE"), 0, {"pentray 1 pen=1 flag=8"}},
            {hexBytes("7E 0F 00 FA 41 10 00 20 00 07 30 00 40 00 00 00 CE"), 1, {"cursor 1 id=1 type=1 x=16 y=32"}},
            {hexBytes("7E 0F 00 FA 41 11 00 21 00 05 30 00 40 00 02 00 CE"),
             3,
             {"cursor 1 id=1 type=1 x=17 y=33", "cursor 1 id=2 type=3 x=48 y=64"}},
            {hexBytes("7E 0F 00 FA 41 11 00 21 00 05 30 00 40 00 05 00 CE"), 0, {}},
            {hexBytes("7E 04 00 FA 60 CE"), 0, {}},
        };
        int i = 0;
        for (const Step &s : steps) {
            QCOMPARE(press(1, s.frame, w), s.code);
            // take() also empties the recorder, so a stray event shows up at the step that caused
            // it.
            QCOMPARE(rec.take(), s.out);
            ++i;
        }
    }

    void framesRejected_data()
    {
        QTest::addColumn<int>("comNo");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("code");
        const QByteArray down = pen(0x11, 1, 2, 11000);
        // The accepted start bytes depend on the port number: COM 1 takes 0x7E and 0xFE, while the
        // hid numbers take 0x80 and 0xFE. The same pen frame is used throughout, so only the start
        // byte differs.
        QTest::newRow("serial 0x7E") << 1 << down << 1;
        QTest::newRow("serial 0xFE") << 1 << pen(0x11, 1, 2, 11000, 0xFE) << 1;
        QTest::newRow("serial 0x80") << 1 << pen(0x11, 1, 2, 11000, 0x80) << 0;
        QTest::newRow("hid 0x7E") << 601 << down << 0;
        QTest::newRow("hid 0x80") << 601 << pen(0x11, 1, 2, 11000, 0x80) << 1;
        QTest::newRow("hid 0xFE") << 799 << pen(0x11, 1, 2, 11000, 0xFE) << 1;
        QByteArray toBoard = down;
        // Offset 3 holds the 0xFA of a frame; everything else stays valid, so this byte alone
        // causes the rejection.
        toBoard[3] = char(0x7A);
        QTest::newRow("direction") << 1 << toBoard << 0;
        // The pen frame is 12 bytes long, so 11 cut off just the CE.
        QTest::newRow("no end byte") << 1 << down.left(11) << 0;
        // Length and end byte agree here, 6 + 2 = 8 bytes, but two data bytes cannot hold x, y and
        // frequency. The next two rows do the same for the longer layouts.
        QTest::newRow("short pen frame") << 1 << hexBytes("7E 06 00 FA 11 01 00 CE") << 0;
        QTest::newRow("short two-point") << 1 << frame(0x33, le16(1) + le16(2) + le16(3)) << 0;
        QTest::newRow("short two-pen") << 1 << hexBytes("7E 06 00 FA 41 07 00 CE") << 0;
        QTest::newRow("one byte") << 1 << QByteArray("\x7E", 1) << 0;
    }
    void framesRejected()
    {
        QFETCH(int, comNo);
        // The fetched variable hides the frame() helper within this function.
        QFETCH(QByteArray, frame);
        QFETCH(int, code);
        EntryRecorder rec;
        QCOMPARE(press(comNo, frame, firmware17()), code);
        // Each accepted row is a single-pen frame, so it emits exactly one entry.
        QCOMPARE(rec.take().size(), code ? 1 : 0);
    }

    // A frame cut short is dropped even when the bytes behind it in the buffer would complete it:
    // the x value's low byte is the end byte at offset 5, so only the length tells it is short.
    void shortFrameInsideLongerBuffer()
    {
        const QByteArray whole = pen(0x11, 0xCE, 2, 11000);
        const auto *bytes = reinterpret_cast<const unsigned char *>(whole.constData());
        const FREQINFO w = firmware17();
        EntryRecorder rec;
        // The length byte still says 10, so 12 bytes are needed and only 6 are offered, though the
        // sixth is 0xCE.
        QCOMPARE(EMCOM_PressXYPos(1, bytes, 6, &w, 1), 0);
        QCOMPARE(rec.take().size(), 0);
        // The same buffer at full length is accepted, which shows that the length alone caused the
        // rejection above.
        QCOMPARE(EMCOM_PressXYPos(1, bytes, whole.size(), &w, 1), 1);
        QCOMPARE(rec.take().size(), 1);
    }

    // The windows overlap on purpose, so each row shows which one is tried first. 160 lies in
    // PENUP, PENDOWN and ERASER, and PENUP wins with type 3; 450 lies in ERASER alone and gives 6.
    void windowOrder_data()
    {
        QTest::addColumn<int>("freq");
        QTest::addColumn<int>("penType");
        // PENUP 100..200, PENDOWN 150..250, PENRIGHT 240..300, RESERVED 290..400, ERASER 0..500
        QTest::newRow("up before down") << 160 << 3;
        QTest::newRow("down before right") << 245 << 1;
        QTest::newRow("right before reserved") << 295 << 4;
        QTest::newRow("reserved before eraser") << 350 << 5;
        QTest::newRow("eraser") << 450 << 6;
        QTest::newRow("upper bound inclusive") << 500 << 6;
        QTest::newRow("outside") << 501 << 0;
    }
    void windowOrder()
    {
        QFETCH(int, freq);
        QFETCH(int, penType);
        FREQINFO w{};
        w.nFREQ_PENUP_MIN = 100, w.nFREQ_PENUP_MAX = 200;
        w.nFREQ_PENDOWN_MIN = 150, w.nFREQ_PENDOWN_MAX = 250;
        w.nFREQ_PENRIGHT_MIN = 240, w.nFREQ_PENRIGHT_MAX = 300;
        w.nFREQ_RESERVED_MIN = 290, w.nFREQ_RESERVED_MAX = 400;
        w.nFREQ_ERASER_MIN = 0, w.nFREQ_ERASER_MAX = 500;
        EntryRecorder rec;
        QCOMPARE(press(1, pen(0x11, 5, 5, freq), w), penType);
    }

    // The broad brush: down, the guard against stray frames, lift, and the guard after the lift.
    void brushAndGuard()
    {
        // Time moves only through advance(), so the edges of the guard can be hit exactly.
        FakeClock clock(FakeClock::Manual);
        slate::test::ScopedClock scoped(&clock);
        EntryRecorder rec;
        const FREQINFO w = firmware17();
        QCOMPARE(press(1, twoPoints(1000, 1000, 11500, 1100, 1000, 6000), w), EM_PRESS_BRUSH_DOWN);
        // The tips are 100 apart, within the limit of 260. The sample sits at their centre, (1000
        // + 1100) / 2 = 1050, with the angle in p1.
        QCOMPARE(rec.take(), QStringList{"cursor 1 id=1 type=11 x=1050 y=1000 p1=270 p2=1 r=11500,6000"});
        QCOMPARE(g_nEMPenState.load(), 11);

        // Exactly 1000 after the brush frame a pen is still guarded; 1001 after the latest one it
        // passes. Heartbeats keep their own code meanwhile.
        clock.advance(1000);
        QCOMPARE(press(1, pen(0x11, 1, 2, 11000), w), EM_PRESS_GUARDED);
        QCOMPARE(press(1, hexBytes("7E 04 05 FA 52 CE"), w), EM_PRESS_HEARTBEAT);
        // A brush frame out of the windows keeps the brush at its centre.
        QCOMPARE(press(1, twoPoints(1000, 1000, 1, 1000, 1100, 1), w), EM_PRESS_BRUSH_DOWN);
        // These tips have their own centre at (1000, 1050), yet the entry repeats the old (1050,
        // 1000); only the angle is new. It is also the sole entry, so the guarded pen and the
        // heartbeat emitted nothing.
        QCOMPARE(rec.take(), QStringList{"cursor 1 id=1 type=11 x=1050 y=1000 p1=0 p2=1"});
        clock.advance(1001);
        QCOMPARE(press(1, pen(0x11, 1, 2, 11000), w), 1);
        rec.take();

        // Lift (the first tip in the lifted window) right after a brush sample.
        QCOMPARE(press(1, twoPoints(1000, 1000, 11500, 1000, 1100, 6000), w), EM_PRESS_BRUSH_DOWN);
        rec.take();
        QCOMPARE(press(1, twoPoints(1000, 1000, 12500, 1000, 900, 6000), w), EM_PRESS_BRUSH_UP);
        // The lift is reported at the first tip, y=1000, not at the centre of the two tips, 950.
        QCOMPARE(rec.take(), QStringList{"cursor 1 id=1 type=13 x=1000 y=1000 p1=0 p2=1 r=12500,6000"});
        QCOMPARE(g_nEMPenState.load(), 13);
        QCOMPARE(g_nEMBrushAngle.load(), 180);
        QCOMPARE(press(1, pen(0x11, 1, 2, 11000), w), EM_PRESS_GUARDED);
        // A 0x51 frame inside the guard time returns 0 rather than EM_PRESS_GUARDED.
        QCOMPARE(press(1, hexBytes("7E 04 00 FA 51 CE"), w), 0);
        clock.advance(1001);
        QCOMPARE(press(1, pen(0x11, 1, 2, 11000), w), 1);
    }

    // Points 300 apart: a brush on composite boards (limit 460), two pens elsewhere (limit 260).
    void closeLimit_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("code");
        // The cast makes the cell an int, as the types in a row have to match the columns.
        QTest::newRow("type 11") << 11 << int(EM_PRESS_BRUSH_DOWN);
        QTest::newRow("type 12") << 12 << int(EM_PRESS_BRUSH_DOWN);
        QTest::newRow("type 1") << 1 << 0;
    }
    void closeLimit()
    {
        QFETCH(int, boardType);
        QFETCH(int, code);
        EntryRecorder rec;
        // Relies on init() having reset the state before each row: in state 1 close points count
        // as two pens.
        QCOMPARE(press(1, twoPoints(1000, 1000, 11500, 1300, 1000, 6000), firmware17(), boardType), code);
    }

    void secondPenOfTwoPointFrame()
    {
        EntryRecorder rec;
        const FREQINFO w = firmware17();
        QCOMPARE(press(1, twoPoints(1000, 1000, 11000, 3000, 3000, 6500), w), 1);
        // The extra parentheses keep the QCOMPARE macro from splitting the list at its comma.
        QCOMPARE(rec.take(), (QStringList{"cursor 1 id=1 type=1 x=1000 y=1000", "cursor 1 id=2 type=1 x=3000 y=3000"}));
        QCOMPARE(g_nEMPenState.load(), 1);
        // In state 1 close points are two pens, not a brush.
        QCOMPARE(press(1, twoPoints(1000, 1000, 11000, 1010, 1000, 7000, 0x92), w), 3);
        QCOMPARE(rec.take(), (QStringList{"cursor 1 id=1 type=1 x=1000 y=1000", "cursor 1 id=2 type=3 x=1010 y=1000"}));
        // Return code and state both follow the second pen, type 3, although the first is still
        // down.
        QCOMPARE(g_nEMPenState.load(), 3);
    }

    void compositeBoardsMapPositions()
    {
        EntryRecorder rec;
        bool suspended = false;
        // Each axis gets a different formula, so (10, 20) becomes (20, 21) and swapped axes would
        // show.
        familyHooks().mapEmToIr = [](int x, int y, int out[2]) {
            out[0] = x * 2;
            out[1] = y + 1;
        };
        // Captured by reference, so setting suspended later takes effect without installing the
        // hook again.
        familyHooks().emirMapSuspended = [&] { return suspended; };
        const FREQINFO w = firmware17();
        press(1, pen(0x11, 10, 20, 11000), w, 11);
        press(1, pen(0x11, 10, 20, 11000), w, 1);
        suspended = true;
        press(1, pen(0x11, 10, 20, 11000), w, 12);
        // Board type 11 is mapped, type 1 is not, and type 12 keeps its raw position while mapping
        // is suspended.
        QCOMPARE(rec.take(), (QStringList{"cursor 1 id=1 type=1 x=20 y=21 p1=11000 p2=1",
                                          "cursor 1 id=1 type=1 x=10 y=20 p1=11000 p2=1",
                                          "cursor 1 id=1 type=1 x=10 y=20 p1=11000 p2=1"}));
    }
};

QTEST_GUILESS_MAIN(TestEmPress)
#include "tst_em_press.moc"
