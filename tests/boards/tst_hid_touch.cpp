// HID touch report decoders: recorded reports in, pen samples, pen-tray events, remote-control
// commands and express keys out.

#include "boards/families/family_hooks.h"
#include "boards/families/hid_touch.h"
#include "boards/hid/hid_protocol.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "tests/sim/std_module_report.h"
#include "tests/support/entry_recorder.h"

#include <QtTest>

#include <thread>

using slate::test::EntryRecorder;
using slate::test::hexBytes;
using slate::test::stdModuleReport;

namespace {

// Fields are plain ints so a test can write 0x87 or 255 without casts; irReport keeps one byte of
// status and id and two bytes of each coordinate.
struct Rec
{
    int status;
    int id;
    int x;
    int y;
};

// A touch report: byte 0 = 1, then 6-byte records, padded to length.
QByteArray irReport(std::initializer_list<Rec> recs, int length = 15)
{
    // Byte 0 = 1 marks a touch report; coordinates follow low byte first, so x = 300 is stored as
    // 2C 01.
    QByteArray r(1, char(1));
    for (const Rec &c : recs)
        r.append(char(c.status))
            .append(char(c.id))
            .append(char(c.x & 0xFF))
            .append(char(c.x >> 8))
            .append(char(c.y & 0xFF))
            .append(char(c.y >> 8));
    // qMax keeps the padding count from going negative when the records already exceed the length.
    // The default 15 holds the type byte, two records of 6 bytes and two zero bytes; one record
    // padded to 64 gets 57 zeros, which decode as untouched records.
    r.append(QByteArray(qMax(0, length - r.size()), 0));
    return r;
}

// The pointer refers to the array's own storage. A temporary passed here lives until the end of
// the full expression, so it may be used inside a decoder call but must not be stored.
const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// Feeds the IR decoder as com number 3, which is the number the recorded lines start with. The
// position outputs are only supplied because the decoder refuses null ones; samples are checked
// through the recorder. Pass rover to see the byte the decoder writes there, otherwise a scratch
// byte takes it.
int irhid(const QByteArray &r, unsigned char *rover = nullptr)
{
    double x = 0, y = 0;
    int reserved = 0;
    unsigned char rv = 0;
    return IRHID_PressXYPos(3, u(r), r.size(), &x, &y, &reserved, rover ? rover : &rv);
}

// Com number 4, pool slot 0. The length passed is the array's real size, so a test exercises the
// length checks just by building a shorter array.
int common(const QByteArray &r, int boardType = 8)
{
    return IRMULTHID_PressXYPos(4, 0, u(r), r.size(), boardType);
}

// Com number 5 on the same pool slot 0, so the limits and status a test sets in ConInfo[0] apply
// to this decoder too.
int stdModule(const QByteArray &r)
{
    return IRStdModuleHID_PressXYPos(5, 0, u(r), r.size());
}

} // namespace

// Each test pushes report bytes into a decoder and checks two things: the result code and the
// lines EntryRecorder collected. take() also empties the recorder, so every comparison covers only
// the reports since the previous take. In the touch tests result 1 goes with touching pens, 3 with
// lifts and -1 with a refused report. The decoders keep state between calls, so the order of the
// reports inside a test matters.
class TestHidTouch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. Resetting the hooks matters
    // because tests install lambdas that capture their own locals by reference, which are gone
    // once the test returns. Resetting the slot and g_nEnableTuio undoes what a test such as
    // commonTuio leaves set.
    void init()
    {
        HIDTouch_ResetState();
        resetFamilyHooks();
        g_cPool.ConInfo[0] = CONNECTINFO{};
        g_cPool.ConInfo[0].nMaxPoints = 10;
        g_nEnableTuio = 0;
        g_nUseSocketWithAPP = 0;
    }

    // Pen ids are the contact id plus one: contact 0 is recorded as id=1, contact 1 as id=2.
    void irHidExchange()
    {
        EntryRecorder rec;
        QCOMPARE(irhid(irReport({{7, 0, 100, 200}, {7, 1, 300, 400}})), 1);
        QCOMPARE(rec.take(), (QStringList{"cursor 3 id=1 type=1 x=100 y=200", "cursor 3 id=2 type=1 x=300 y=400"}));
        // The second record is zeroed although contact 1 was touching a report earlier. That alone
        // sends no lift for pen 2.
        QCOMPARE(irhid(irReport({{7, 0, 110, 210}, {0, 0, 0, 0}})), 1);
        QCOMPARE(rec.take(), QStringList{"cursor 3 id=1 type=1 x=110 y=210"});
        QCOMPARE(irhid(irReport({{4, 0, 111, 211}, {0, 0, 0, 0}})), 3);
        QCOMPARE(rec.take(), QStringList{"cursor 3 id=1 type=3 x=111 y=211"});
        // The second record alone becomes the main pen.
        QCOMPARE(irhid(irReport({{0, 0, 0, 0}, {7, 1, 500, 600}})), 1);
        // Status 2 counts as a lift for this decoder just as 4 does. The common decoder ignores
        // status 2, see the "status 2" row of commonRecordRules.
        QCOMPARE(irhid(irReport({{0, 0, 0, 0}, {2, 1, 501, 601}})), 3);
        QCOMPARE(rec.take(), (QStringList{"cursor 3 id=2 type=1 x=500 y=600", "cursor 3 id=2 type=3 x=501 y=601"}));
        // A record whose contact id is not the expected one sends nothing.
        QCOMPARE(irhid(irReport({{4, 1, 1, 1}, {0, 0, 0, 0}})), 0);
        QCOMPARE(rec.take(), QStringList{});
    }

    // When both records lift in one report, each pen gets its own type=3 sample and the report
    // still returns a single 3. The touch samples are taken and dropped first so that only the
    // lifts are compared.
    void irHidTwoPenLift()
    {
        EntryRecorder rec;
        QCOMPARE(irhid(irReport({{7, 0, 100, 200}, {7, 1, 300, 400}})), 1);
        rec.take();
        QCOMPARE(irhid(irReport({{4, 0, 101, 201}, {4, 1, 301, 401}})), 3);
        QCOMPARE(rec.take(), (QStringList{"cursor 3 id=1 type=3 x=101 y=201", "cursor 3 id=2 type=3 x=301 y=401"}));
    }

    // The third byte of a 02 03 heartbeat selects the result: 1 gives 11 and 0 gives 10. The
    // common decoder returns 10 even for 02 03 01.
    void irHidOtherReports()
    {
        EntryRecorder rec;
        QCOMPARE(irhid(hexBytes("02 03 01 00 00 00 00 00 00 00 00 00 00 00 00")), 11);
        QCOMPARE(irhid(hexBytes("02 03 00 00 00 00 00 00 00 00 00 00 00 00 00")), 10);
        // 14 bytes is one short of the smallest report this decoder accepts, even though the one
        // real record would fit.
        QCOMPARE(irhid(irReport({{7, 0, 1, 1}}, 14)), -1);
        double x, y;
        int r;
        unsigned char rv;
        const QByteArray ok = irReport({{7, 0, 1, 1}});
        // A null output pointer is refused before anything is sent, although the report itself is
        // valid; the recorder later shows no sample from these calls.
        QCOMPARE(IRHID_PressXYPos(3, u(ok), 15, &x, &y, nullptr, &rv), -1);
        QCOMPARE(IRHID_PressXYPos(3, u(ok), 15, &x, nullptr, &r, &rv), -1);

        unsigned char rover = 0;
        // 03 09 01 switches a mode that outlives the report: the rover byte becomes 0x30 and the
        // following touch is recorded as type=8 with result 8. 03 09 02 ends it, sets the byte to
        // 0 and the next touch returns 1 again.
        QCOMPARE(irhid(hexBytes("03 09 01 00 00 00 00 00 00 00 00 00 00 00 00"), &rover), 8);
        QCOMPARE(rover, 0x30);
        QCOMPARE(irhid(irReport({{7, 0, 5, 6}})), 8);
        QCOMPARE(rec.take(), QStringList{"cursor 3 id=1 type=8 x=5 y=6"});
        QCOMPARE(irhid(hexBytes("03 09 02 00 00 00 00 00 00 00 00 00 00 00 00"), &rover), 8);
        QCOMPARE(rover, 0);
        QCOMPARE(irhid(irReport({{7, 0, 5, 6}})), 1);

        int trayCode = -1;
        // The IR decoder passes tray reports to this hook with byte 2 unchanged, so 02 arrives as
        // code 2. The common decoder instead converts the byte and reports a pen and a flag.
        familyHooks().irPentray = [&](int comNo, int code) { trayCode = code; };
        QCOMPARE(irhid(hexBytes("03 0E 02 00 00 00 00 00 00 00 00 00 00 00 00")), 8);
        QCOMPARE(trayCode, 2);
        // An unknown report type is ignored with 0 here, whereas the common decoder answers -1 to
        // a first byte of 4.
        QCOMPARE(irhid(hexBytes("04 0E 02 00 00 00 00 00 00 00 00 00 00 00 00")), 0);
    }

    // The same three records go to both board types. Type 9 drops contact 5 and keeps only contact
    // 1 as pen 2; type 8 takes contacts 5 and 1 as pens 6 and 2.
    void commonRecords_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("type 9 looks at two records") << 9 << QStringList{"cursor 4 id=2 type=1 x=20 y=21"};
        QTest::newRow("type 8 takes contact id 5")
            << 8 << QStringList{"cursor 4 id=6 type=1 x=10 y=11", "cursor 4 id=2 type=1 x=20 y=21"};
    }
    void commonRecords()
    {
        QFETCH(int, boardType);
        QFETCH(QStringList, out);
        EntryRecorder rec;
        // Record 3 (index 2) belongs to contact 0: index larger than id + 1, skipped.
        QCOMPARE(common(irReport({{7, 5, 10, 11}, {7, 1, 20, 21}, {7, 0, 30, 31}}, 64), boardType), 1);
        QCOMPARE(rec.take(), out);
    }

    // One record at index `at` (zeroed records before it): which records the common decoder takes.
    void commonRecordRules_data()
    {
        // The columns appear in the rows in this order: board type, record index, status, contact
        // id, result, expected lines. A row with no lines still returns 1, so the result alone
        // does not show that a sample was sent.
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("out");
        const QStringList none;
        // Ids 0 to 9 are valid on type 8, so id 9 becomes pen 10 and the rows with id 10 and id
        // 255 send nothing. A refused lift does not return 3 either, as the id 255 row shows.
        QTest::newRow("touching, last id") << 8 << 0 << 7 << 9 << 1 << QStringList{"cursor 4 id=10 type=1 x=30 y=31"};
        QTest::newRow("lifted, last id") << 8 << 0 << 4 << 9 << 3 << QStringList{"cursor 4 id=10 type=3 x=30 y=31"};
        QTest::newRow("id of ten records") << 8 << 0 << 7 << 10 << 1 << none;
        QTest::newRow("id 255") << 8 << 0 << 4 << 255 << 1 << none;
        QTest::newRow("type 9, second record") << 9 << 1 << 7 << 1 << 1 << QStringList{"cursor 4 id=2 type=1 x=30 y=31"};
        QTest::newRow("type 9, id 2") << 9 << 0 << 7 << 2 << 1 << none;
        // A record may sit at most one place beyond its contact id: id 4 is accepted at index 5
        // and skipped at index 6.
        QTest::newRow("index id + 1") << 8 << 5 << 7 << 4 << 1 << QStringList{"cursor 4 id=5 type=1 x=30 y=31"};
        QTest::newRow("index id + 2") << 8 << 6 << 7 << 4 << 1 << none;
        QTest::newRow("last record lifted") << 8 << 9 << 4 << 9 << 3 << QStringList{"cursor 4 id=10 type=3 x=30 y=31"};
        // The status byte must be exactly 7 or 4. Extra high bits are not masked away, so 0x17 and
        // 0x14, which the standard module decoder accepts, send nothing here.
        QTest::newRow("status 2") << 8 << 0 << 2 << 0 << 1 << none;
        QTest::newRow("status 0") << 8 << 0 << 0 << 0 << 1 << none;
        QTest::newRow("status 0x17") << 8 << 0 << 0x17 << 0 << 1 << none;
        QTest::newRow("status 0x14") << 8 << 0 << 0x14 << 0 << 1 << none;
        QTest::newRow("status 0x87") << 8 << 0 << 0x87 << 0 << 1 << none;
        QTest::newRow("status 0xFF") << 8 << 0 << 0xFF << 0 << 1 << none;
    }
    void commonRecordRules()
    {
        QFETCH(int, boardType);
        QFETCH(int, at);
        QFETCH(int, status);
        QFETCH(int, id);
        QFETCH(int, result);
        QFETCH(QStringList, out);
        EntryRecorder rec;
        QByteArray r(64, 0);
        r[0] = 1;
        // Records start after the type byte and take 6 bytes each. Index 9 starts at 1 + 6 * 9 =
        // 55 and ends at byte 60, so ten records need 61 bytes. The high coordinate bytes stay 0,
        // leaving x = 30 and y = 31.
        const int off = 1 + 6 * at;
        r[off] = char(status);
        r[off + 1] = char(id);
        r[off + 2] = 30;
        r[off + 4] = 31;
        QCOMPARE(common(r, boardType), result);
        QCOMPARE(rec.take(), out);
    }

    void commonOtherReports()
    {
        EntryRecorder rec;
        // Two lifts beside one touch give 3, and all three samples are sent.
        QCOMPARE(common(irReport({{7, 0, 1, 2}, {4, 1, 3, 4}, {4, 2, 5, 6}}, 64)), 3);
        QCOMPARE(rec.take().size(), 3);
        // 60 bytes is one less than the 61 that ten records need. The heartbeats and commands
        // below are only 3 bytes long, so this minimum applies to touch reports and not to them.
        QCOMPARE(common(irReport({{7, 0, 1, 2}}, 60)), -1); // shorter than ten records
        QCOMPARE(common(hexBytes("02 03 01")), 10);
        QCOMPARE(common(hexBytes("02 04 01")), 0);
        QCOMPARE(common(hexBytes("04 03 01")), -1);
        QCOMPARE(IRMULTHID_PressXYPos(-1, 0, u(hexBytes("02 03 01")), 3, 8), -1);
        // Byte 2 = 04 has bit 2 set, which pentrayColours maps to pen 2 and colour 11; these are
        // the values in the recorded line.
        QCOMPARE(common(hexBytes("03 0E 04")), 0);
        QCOMPARE(rec.take(), QStringList{"pentray 4 pen=2 flag=11"});
        QCOMPARE(common(hexBytes("03 09 01")), 0);
        // After 03 09 01 a lift and a touch are both recorded as type=8, but the results stay 3
        // and 1. The IR decoder returns 8 in the same mode.
        QCOMPARE(common(irReport({{4, 0, 7, 8}}, 64)), 3);
        QCOMPARE(common(irReport({{7, 0, 7, 8}}, 64)), 1);
        QCOMPARE(rec.take(), (QStringList{"cursor 4 id=1 type=8 x=7 y=8", "cursor 4 id=1 type=8 x=7 y=8"}));
        QCOMPARE(common(hexBytes("03 09 02")), 0);
    }

    void commonTuio()
    {
        EntryRecorder rec;
        g_nEnableTuio = 1;
        QList<TUIOCURSORINFO> sent;
        // Multiplying by ten makes it visible that the cursor positions come from the mapped
        // coordinates: 6553 becomes 65530, just below the full scale of 65535.
        familyHooks().mapToCalibrated = [](int, int x, int y, int out[2]) {
            out[0] = x * 10;
            out[1] = y * 10;
        };
        // The records are copied during the call, and the list is cleared first so that it holds
        // only the latest update.
        familyHooks().tuioUpdateCursors = [&](const TUIOCURSORINFO *r, int n) {
            sent.clear();
            for (int i = 0; i < n; ++i)
                sent << r[i];
        };
        // With TUIO on, the samples go to the hook instead of the entry points. The lifted contact
        // 1 is left out of the update, so two cursors arrive, with pen ids 1 and 3, and their
        // positions are scaled to 0..1 by dividing by 65535.
        QCOMPARE(common(irReport({{7, 0, 6553, 0}, {4, 1, 1, 1}, {7, 2, 0, 6553}}, 64)), 1);
        QCOMPARE(rec.take(), QStringList{});
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].penID, 1);
        QCOMPARE(sent[0].x, float(65530 / 65535.0));
        QCOMPARE(sent[1].penID, 3);
        QCOMPARE(sent[1].y, float(65530 / 65535.0));
        // Not in normal input: samples as usual.
        g_cPool.ConInfo[0].comStatus = COMSTATUS_CALIBRATE;
        common(irReport({{7, 0, 1, 2}}, 64));
        QCOMPARE(rec.take(), QStringList{"cursor 4 id=1 type=1 x=1 y=2"});
    }

    // Unlike the other decoders, this one hands out pen numbers in order of arrival: contact 7
    // gets pen 1 and contact 3 gets pen 2. The high half of the status, 1 or 2, shows up as k and
    // as the first value of r.
    void stdModulePenNumbers()
    {
        EntryRecorder rec;
        QCOMPARE(stdModule(stdModuleReport({{0x07, 7, 100, 101, 5, 6}, {0x17, 3, 200, 201}}, 2)), 1);
        QCOMPARE(rec.take(),
                 (QStringList{"cursor 5 id=1 type=1 x=100 y=101 w=5 h=6", "cursor 5 id=2 type=1 x=200 y=201 k=1 r=1,0"}));
        // Contact 7 lifts and frees pen 1 while contact 3 keeps pen 2. One lift beside one touch
        // returns 1, not 3.
        QCOMPARE(stdModule(stdModuleReport({{0x04, 7, 100, 101}, {0x27, 3, 202, 203}}, 2)), 1);
        QCOMPARE(rec.take(),
                 (QStringList{"cursor 5 id=1 type=3 x=100 y=101", "cursor 5 id=2 type=1 x=202 y=203 k=2 r=2,0"}));
        // A new contact takes the freed pen number 1.
        QCOMPARE(stdModule(stdModuleReport({{0x07, 9, 300, 301}, {0x07, 3, 204, 205}}, 2)), 1);
        QCOMPARE(rec.take(), (QStringList{"cursor 5 id=1 type=1 x=300 y=301", "cursor 5 id=2 type=1 x=204 y=205"}));
        // A contact lifted that was never seen, an invalid id and an unknown status send nothing.
        QCOMPARE(stdModule(stdModuleReport({{0x14, 40, 1, 1}, {0x07, 0xFF, 1, 1}, {0x09, 9, 1, 1}}, 3)), 3);
        // The report returned 3 without sending a sample, so a 3 does not prove that a pen was
        // ended.
        QCOMPARE(rec.take(), QStringList{});
        // After the tables are emptied numbering starts again at 1.
        IRStdModuleHID_ClearPenTables();
        // Contact 3 held pen 2 until the tables were emptied; now it is new and gets pen 1.
        QCOMPARE(stdModule(stdModuleReport({{0x07, 3, 1, 2}}, 1)), 1);
        QCOMPARE(rec.take(), QStringList{"cursor 5 id=1 type=1 x=1 y=2"});
    }

    // After contact 1 touched as pen 1, a report with contact 1 in the given status.
    void stdModuleStatuses_data()
    {
        // Accepted statuses end in 7 for touching or 4 for lifted, with a high half of 0, 1 or 2.
        // The other rows send nothing and return 1, including 0x34 and 0x84, which end in 4.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("out");
        const QStringList none;
        QTest::newRow("0x07") << 0x07 << 1 << QStringList{"cursor 5 id=1 type=1 x=20 y=21"};
        QTest::newRow("0x17") << 0x17 << 1 << QStringList{"cursor 5 id=1 type=1 x=20 y=21 k=1 r=1,0"};
        QTest::newRow("0x27") << 0x27 << 1 << QStringList{"cursor 5 id=1 type=1 x=20 y=21 k=2 r=2,0"};
        QTest::newRow("0x04") << 0x04 << 3 << QStringList{"cursor 5 id=1 type=3 x=20 y=21"};
        QTest::newRow("0x14") << 0x14 << 3 << QStringList{"cursor 5 id=1 type=3 x=20 y=21 k=1 r=1,0"};
        QTest::newRow("0x24") << 0x24 << 3 << QStringList{"cursor 5 id=1 type=3 x=20 y=21 k=2 r=2,0"};
        QTest::newRow("0x37") << 0x37 << 1 << none;
        QTest::newRow("0x34") << 0x34 << 1 << none;
        QTest::newRow("0x47") << 0x47 << 1 << none;
        QTest::newRow("0x84") << 0x84 << 1 << none;
        QTest::newRow("0x02") << 0x02 << 1 << none;
        QTest::newRow("0x00") << 0x00 << 1 << none;
    }
    void stdModuleStatuses()
    {
        QFETCH(int, status);
        QFETCH(int, result);
        QFETCH(QStringList, out);
        EntryRecorder rec;
        // The contact has to touch first, because lifting one that holds no pen sends nothing and
        // the lift rows would then have no line to check.
        QCOMPARE(stdModule(stdModuleReport({{0x07, 1, 10, 11}}, 1)), 1);
        QCOMPARE(rec.take(), QStringList{"cursor 5 id=1 type=1 x=10 y=11"});
        QCOMPARE(stdModule(stdModuleReport({{status, 1, 20, 21}}, 1)), result);
        QCOMPARE(rec.take(), out);
    }

    // A new contact takes the smallest free pen number, else the number after the last one given;
    // emptied tables free nothing that was free before.
    void stdModuleFreePens()
    {
        EntryRecorder rec;
        stdModule(stdModuleReport({{7, 10, 1, 1}, {7, 11, 2, 2}, {7, 12, 3, 3}}, 3));
        QCOMPARE(rec.take().size(), 3);
        // Lifts are sent in record order, so pen 3 ends before pen 2. Contact 10 stays on pen 1.
        QCOMPARE(stdModule(stdModuleReport({{4, 12, 3, 3}, {4, 11, 2, 2}, {7, 10, 1, 1}}, 3)), 3);
        QCOMPARE(rec.take(), (QStringList{"cursor 5 id=3 type=3 x=3 y=3", "cursor 5 id=2 type=3 x=2 y=2",
                                          "cursor 5 id=1 type=1 x=1 y=1"}));
        // Contacts 20 and 21 take the freed pens 2 and 3, smallest first. Nothing is free for
        // contact 22, so it gets 3 + 1 = 4. Contact 10 is absent from this report but still holds
        // pen 1: only a lift or emptied tables release a number.
        stdModule(stdModuleReport({{7, 20, 4, 4}, {7, 21, 5, 5}, {7, 22, 6, 6}}, 3));
        QCOMPARE(rec.take(), (QStringList{"cursor 5 id=2 type=1 x=4 y=4", "cursor 5 id=3 type=1 x=5 y=5",
                                          "cursor 5 id=4 type=1 x=6 y=6"}));
        // Pen 3 is free when the tables are emptied. If it stayed free afterwards, contact 30
        // would receive 3 instead of 1.
        stdModule(stdModuleReport({{4, 21, 5, 5}}, 1));
        QCOMPARE(rec.take(), QStringList{"cursor 5 id=3 type=3 x=5 y=5"});
        IRStdModuleHID_ClearPenTables();
        stdModule(stdModuleReport({{7, 30, 7, 7}, {7, 31, 8, 8}}, 2));
        QCOMPARE(rec.take(), (QStringList{"cursor 5 id=1 type=1 x=7 y=7", "cursor 5 id=2 type=1 x=8 y=8"}));
    }

    // Two boards of the module read at once share the pen tables: with one contact each, touching
    // and lifting in turn, no pen number above 2 is ever given and each lift ends its own pen.
    void stdModuleTwoBoardsAtOnce()
    {
        EntryRecorder rec;
        auto board = [](int comNo, int id) {
            // Each thread builds its own reports, so the decoder's tables are what the two share.
            // The contact ids differ, 1 and 2, which keeps one board's lift from ending the
            // other's contact.
            const QByteArray touch = stdModuleReport({{7, id, 1, 1}}, 1), lift = stdModuleReport({{4, id, 1, 1}}, 1);
            for (int i = 0; i < 5000; ++i) {
                IRStdModuleHID_PressXYPos(comNo, 0, u(touch), 64);
                IRStdModuleHID_PressXYPos(comNo, 0, u(lift), 64);
            }
        };
        std::thread first(board, 5, 1), second(board, 6, 2);
        // Both threads must finish before the lines are taken. Each sends 5000 touches and 5000
        // lifts, 20000 lines together.
        first.join();
        second.join();
        const QStringList lines = rec.take();
        QCOMPARE(lines.size(), 20000);
        QHash<int, QString> down; // board to the pen of its touching contact
        for (const QString &line : lines) {
            // A line such as "cursor 5 id=1 type=1 x=1 y=1" splits into the com number at 1, the
            // pen at 2 and the type at 3. Lines of the two boards may interleave, so the last pen
            // is remembered per board.
            const QStringList f = line.split(' ');
            const int comNo = f[1].toInt();
            const QString pen = f[2];
            QVERIFY2(pen == "id=1" || pen == "id=2", qPrintable(line));
            if (f[3] == "type=1")
                down[comNo] = pen;
            else
                QCOMPARE(pen, down.value(comNo));
        }
    }

    void stdModuleFrameOfEight()
    {
        EntryRecorder rec;
        // A report carries at most six records, so a frame of eight needs two reports: six
        // records, then 8 - 6 = 2. The decoder remembers how far it is between calls.
        QCOMPARE(stdModule(stdModuleReport(
                     {{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}, {7, 3, 4, 4}, {7, 4, 5, 5}, {7, 5, 6, 6}}, 8)),
                 1);
        QCOMPARE(rec.take().size(), 6);
        // The second report decodes two records; stale records behind them are ignored.
        QCOMPARE(stdModule(stdModuleReport({{7, 6, 7, 7}, {7, 7, 8, 8}, {7, 20, 9, 9}}, 0)), 1);
        QCOMPARE(rec.take(), (QStringList{"cursor 5 id=7 type=1 x=7 y=7", "cursor 5 id=8 type=1 x=8 y=8"}));
        // The next frame starts with six records again.
        QCOMPARE(stdModule(stdModuleReport(
                     {{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}, {7, 3, 4, 4}, {7, 4, 5, 5}, {7, 5, 6, 6}}, 0)),
                 1);
        QCOMPARE(rec.take().size(), 6);
        // The second report of that frame of eight (count 0: the same as before) decodes two.
        stdModule(stdModuleReport({{7, 6, 7, 7}, {7, 7, 8, 8}, {7, 20, 9, 9}}, 0));
        QCOMPARE(rec.take().size(), 2);
        // A frame of three: one report of three records, then again and again.
        const QByteArray four = stdModuleReport({{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}, {7, 3, 4, 4}}, 3);
        stdModule(four);
        QCOMPARE(rec.take().size(), 3);
        // A count of 0 keeps the previous count of three, so the fourth record is ignored again.
        stdModule(stdModuleReport({{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}, {7, 3, 4, 4}}, 0));
        QCOMPARE(rec.take().size(), 3);
        // Back to eight: six records, then two.
        stdModule(stdModuleReport({{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}, {7, 3, 4, 4}, {7, 4, 5, 5}, {7, 5, 6, 6}}, 8));
        QCOMPARE(rec.take().size(), 6);
        // The second report repeats the count 8 instead of sending 0. It still continues the frame
        // and decodes two records rather than starting over with six.
        stdModule(stdModuleReport({{7, 6, 7, 7}, {7, 7, 8, 8}, {7, 20, 9, 9}}, 8));
        QCOMPARE(rec.take().size(), 2);
    }

    void stdModuleMaxPointsAndShortReports()
    {
        EntryRecorder rec;
        // The slot's nMaxPoints caps the samples: of three touching records only two are sent.
        g_cPool.ConInfo[0].nMaxPoints = 2;
        QCOMPARE(stdModule(stdModuleReport({{7, 0, 1, 1}, {7, 1, 2, 2}, {7, 2, 3, 3}}, 3)), 1);
        QCOMPARE(rec.take().size(), 2);
        // Touch reports need the full 64 bytes; 63 are refused. The next call is refused for its
        // slot index 8, although its report has the right length.
        QCOMPARE(stdModule(stdModuleReport({{7, 0, 1, 1}}, 1).left(63)), -1);
        QCOMPARE(IRStdModuleHID_PressXYPos(5, 8, u(stdModuleReport({}, 1)), 64), -1);
        QCOMPARE(stdModule(hexBytes("04 00 00")), -1);
        QCOMPARE(stdModule(hexBytes("02 03 01")), 11);
        QCOMPARE(stdModule(hexBytes("02 03 00")), 10);
    }

    // The same touch is sent three times under different settings, and each time exactly one of
    // the three outputs receives it: the special-mode hook, the capacitive socket hook, then the
    // entry points once the socket is off.
    void stdModuleSocketPaths()
    {
        EntryRecorder rec;
        int special = 0, cap = 0;
        familyHooks().specialModeStylus = [&](int, int, const PENPOINTINFO &) { ++special; };
        familyHooks().capSocket = [&](int, int, const PENPOINTINFO &) { ++cap; };
        WbHskInfo.supportMode = 2;
        g_nWorkMode = HID_WMODE_SPECIAL;
        g_nUseSocketWithAPP = 1;
        g_cPool.ConInfo[0].boardType = 15;
        stdModule(stdModuleReport({{7, 0, 1, 1}}, 1));
        g_nWorkMode = HID_WMODE_MERGE;
        stdModule(stdModuleReport({{7, 0, 1, 1}}, 1));
        g_nUseSocketWithAPP = 0;
        stdModule(stdModuleReport({{7, 0, 1, 1}}, 1));
        QCOMPARE(special, 1);
        QCOMPARE(cap, 1);
        QCOMPARE(rec.take().size(), 1);
        // init does not reset these two globals, so they are put back here for the tests that
        // follow.
        WbHskInfo = WBHSKINFO{};
        g_nWorkMode = 0;
    }

    void expressKey()
    {
        EntryRecorder rec;
        int marked = 0;
        familyHooks().markPenDown = [&](int slot, int penID) { marked = penID; };
        // Numbers are stored low byte first: 0A 00 and 14 00 are the offsets 10 and 20. The
        // position is doubled on the way out, E8 03 = 1000 to 2000 and D0 07 = 2000 to 4000. The
        // second report, with status 04, produces the penleft line.
        QCOMPARE(stdModule(hexBytes("05 01 03 07 0A 00 14 00 E8 03 D0 07")), 0);
        QCOMPARE(stdModule(hexBytes("05 01 03 04 0A 00 14 00 E8 03 D0 07")), 0);
        QCOMPARE(rec.take(),
                 (QStringList{"key 5 id=1 type=1 no=3 flag=1 off=10,20 at=2000,4000", "penleft 5 id=1 type=0 pos=0"}));
        QCOMPARE(marked, 1);
        // One byte short of the 12 an express key report needs, so it is refused.
        QCOMPARE(stdModule(hexBytes("05 01 03 07 0A 00 14 00 E8 03 D0")), -1);
    }

    // The lowest set bit of the low four decides: bit n gives pen 4 - n and colour 13 - n. 0x0E
    // has bits 1, 2 and 3 set, so bit 1 wins with pen 3 and colour 12. The high four bits are
    // ignored, so 0xF0 gives 0 and 0.
    void pentrayColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("pen");
        QTest::addColumn<int>("colour");
        QTest::newRow("bit 0") << 0x0F << 4 << 13;
        QTest::newRow("bit 1") << 0x0E << 3 << 12;
        QTest::newRow("bit 2") << 0x04 << 2 << 11;
        QTest::newRow("bit 3") << 0x08 << 1 << 10;
        QTest::newRow("none") << 0xF0 << 0 << 0;
    }
    void pentrayColours()
    {
        QFETCH(int, bits);
        QFETCH(int, pen);
        QFETCH(int, colour);
        const unsigned char r[3] = {3, 0x0E, static_cast<unsigned char>(bits)};
        // Starting from -1 shows that the zeros of the "none" row are really written by the
        // function.
        int p = -1, c = -1;
        PENTRAY_GetPenColor(r, &p, &c);
        QCOMPARE(p, pen);
        QCOMPARE(c, colour);
    }

    void remoteControl()
    {
        QList<int> keys;
        int started = 0;
        familyHooks().appSendButton = [&](int comNo, int penID, int penType, int solution, int key, int posFlag, int,
                                          int) { keys << key; };
        familyHooks().appStart = [&] { ++started; };
        // The last byte selects the command. 04 alternates between two keys, so the same report
        // sends 6 the first time and 8 the second.
        const QByteArray pen = hexBytes("03 0A 30 00 00 00 04");
        QCOMPARE(ScreenRemoteControlProcess(u(pen), 1), 0);
        QCOMPARE(ScreenRemoteControlProcess(u(pen), 1), 0);
        QCOMPARE(keys, (QList<int>{6, 8}));
        // With 31 instead of 30 in byte 2 the command is ignored, yet the result is still 0; only
        // a null report or a negative second argument gives -1.
        QCOMPARE(ScreenRemoteControlProcess(u(hexBytes("03 0A 31 00 00 00 04")), 1), 0);
        QCOMPARE(keys.size(), 2);
        QCOMPARE(ScreenRemoteControlProcess(u(hexBytes("03 0A 30 00 00 00 02")), 1), 0);
        QCOMPARE(started, 1);
        // The flag is read first because init does not set it; the command flips it between 0 and
        // 1 from whatever it was.
        const int nfc = g_nIsAPNFC;
        ScreenRemoteControlProcess(u(hexBytes("03 0A 30 00 00 00 03")), 1);
        QCOMPARE(g_nIsAPNFC, (nfc + 1) % 2);
        QCOMPARE(ScreenRemoteControlProcess(nullptr, 1), -1);
        QCOMPARE(ScreenRemoteControlProcess(u(pen), -1), -1);
    }

    // Each step shows a tip naming the chosen size, which is how the test sees the choice. The
    // hook fixes the current screen at 1280*720, the middle entry of the list.
    void remoteResolution()
    {
        QStringList tips;
        familyHooks().tipsWidget = [&](const QString &t, int) { tips << t; };
        familyHooks().mainScreenSize = [](int *w, int *h) { *w = 1280, *h = 720; };
        g_nResolutionNum = 0;
        const QByteArray cmd = hexBytes("03 0A 30 00 00 00 01");
        ScreenRemoteControlProcess(u(cmd), 1); // empty list: nothing
        QCOMPARE(tips.size(), 0);
        g_nResolutionNum = 3;
        g_stResolution[0] = {1024, 768};
        g_stResolution[1] = {1280, 720};
        g_stResolution[2] = {1920, 1080};
        HIDTouch_ResetState();
        ScreenRemoteControlProcess(u(cmd), 1); // after the current size
        // The hook still reports 1280*720, so this step has to continue from the remembered
        // position: looking the size up again would give 1920*1080 twice. From the last entry it
        // wraps round to 1024*768.
        ScreenRemoteControlProcess(u(cmd), 1); // then round the list
        QCOMPARE(tips.size(), 2);
        QVERIFY(tips[0].contains(QStringLiteral("1920*1080")));
        QVERIFY(tips[1].contains(QStringLiteral("1024*768")));
    }

    void hardwareInfo()
    {
        unsigned char reply[64] = {0x02, 0x01, 0x01, 0x12, 0x83, 0x32, 0x43, 9, 10, 11};
        CONNECTINFO c{};
        IRHID_GetHardwareInfo(reply, &c);
        QCOMPARE(c.subType, 0x3232);
        QCOMPARE(c.firmwareType[1], 0x83);
        QCOMPARE(c.firmwareVersion[0], 0x12);
        QCOMPARE(c.firmwareVersion[4], 9);
        // The subtype is set by hand to check the settings derived from it. 0x3283 gives flag 1
        // and parameter 256; 0x3286 on the same structure must bring both back to 0, not just
        // leave them alone.
        c.subType = 0x3283;
        IRHID_SetHardwareInfo(&c);
        QCOMPARE(c.calibrateFlag, 1);
        QCOMPARE(c.nHwParam, 256);
        c.subType = 0x3286;
        IRHID_SetHardwareInfo(&c);
        QCOMPARE(c.calibrateFlag, 0);
        QCOMPARE(c.nHwParam, 0);

        // The EM decoder reads the same reply buffer, with byte 14 now 5 and the manufacturer
        // global set to 0 so that an earlier value cannot affect the subtype.
        g_nManufacture = 0;
        reply[14] = 5;
        EMHID_GetHardwareInfo(reply, &c);
        QCOMPARE(c.subType, 0x116);
        c.firmwareType[1] = 37;
        FREQINFO f{};
        EMHID_SetFREQInfo(&c, &f);
        QCOMPARE(f.nFREQ_PAIBIL_MIN, 21176);
    }
};

// Runs the tests without a GUI application. The class with Q_OBJECT is defined in this source
// file, so its generated moc code has to be included below the definition.
QTEST_GUILESS_MAIN(TestHidTouch)
#include "tst_hid_touch.moc"
