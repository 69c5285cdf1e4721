// The document camera over its run-time library: each operation's call (function, camera,
// attribute, value) as the stand-in library records it, a failed call, a library that is
// missing, one that lacks an entry point and one that finds no camera.

#include "peripherals/dsp_control.h"
#include "tests/peripherals/camera_standin.h"

#include <QtTest>

using slate::test::CameraStandIn;

namespace {

using Op = int (DspControl::*)();

// Adds 1 for each operation that returns 1 and 100 for any other result. A sum of 8 therefore
// means that all eight failed, while a single success gives 7 + 100 = 107, so it cannot hide in
// the total.
int runAll(DspControl &d)
{
    int sum = 0;
    for (Op op : {&DspControl::Rotate, &DspControl::SwitchToImage, &DspControl::SwitchToText,
                  &DspControl::ZoomInPressed, &DspControl::ZoomOutPressed, &DspControl::ZoomReleased,
                  &DspControl::ZoomIn, &DspControl::ZoomOut})
        sum += (d.*op)() == 1 ? 1 : 100;
    return sum;
}

} // namespace

// Lets QtTest carry the member function pointer through addColumn and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace that holds Op.
Q_DECLARE_METATYPE(Op)

class TestDspControl : public QObject
{
    Q_OBJECT

private slots:
    void initFindsCamera()
    {
        CameraStandIn lib("full");
        QVERIFY(lib.ok());
        lib.reset();
        DspControl d;
        QCOMPARE(d.Init(), 0);
        QVERIFY(d.IsReady());
        // The camera information is handed over zeroed, the first camera asked for.
        QCOMPARE(lib.calls(), QStringList({"InitDll 0 0 0", "GetCamInfo 1 392 0"}));
    }

    void commands_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("call");
        QTest::newRow("rotate") << Op(&DspControl::Rotate) << "SetAttrIntValue 0 10 1";
        QTest::newRow("picture mode") << Op(&DspControl::SwitchToImage) << "SetAttrIntValue 0 17 0";
        QTest::newRow("text mode") << Op(&DspControl::SwitchToText) << "SetAttrIntValue 0 17 1";
        // The pressed and the plain zoom calls are expected to be identical: 5 for in, 4 for out.
        // Only the release sends 6.
        QTest::newRow("zoom in pressed") << Op(&DspControl::ZoomInPressed) << "SetAttrAdjustValue 0 7 5";
        QTest::newRow("zoom out pressed") << Op(&DspControl::ZoomOutPressed) << "SetAttrAdjustValue 0 7 4";
        QTest::newRow("zoom stop") << Op(&DspControl::ZoomReleased) << "SetAttrAdjustValue 0 7 6";
        QTest::newRow("zoom in") << Op(&DspControl::ZoomIn) << "SetAttrAdjustValue 0 7 5";
        QTest::newRow("zoom out") << Op(&DspControl::ZoomOut) << "SetAttrAdjustValue 0 7 4";
    }
    void commands()
    {
        QFETCH(Op, op);
        QFETCH(QString, call);
        CameraStandIn lib("full");
        QVERIFY(lib.ok());
        lib.reset();
        DspControl d;
        QCOMPARE(d.Init(), 0);
        // Drops the calls recorded during Init, so the list compared below holds the operation's
        // own call alone.
        lib.reset();
        QCOMPARE((d.*op)(), 0);
        QCOMPARE(lib.calls(), QStringList{call});
        // A library answer other than 1 is a failure.
        lib.reset(1, 1, 0);
        // Init is not run again, so the camera still counts as found and the call still reaches
        // the library; only its answer differs. Here 0 comes back as 1, where the answer 1 above
        // came back as 0.
        QCOMPARE((d.*op)(), 1);
        QCOMPARE(lib.calls(), QStringList{call});
    }

    void libraryMissing()
    {
        QTemporaryDir empty;
        // Points the library lookup at an empty directory, so loading has nothing to find.
        slate::paths::setProgramDirOverride(empty.path());
        DspControl d;
        QCOMPARE(d.Init(), 1);
        QVERIFY(!d.isLoaded());
        QCOMPARE(runAll(d), 8);
        slate::paths::setProgramDirOverride(QString());
    }

    void entryPointMissing()
    {
        CameraStandIn lib("partial");
        QVERIFY(lib.ok());
        lib.reset();
        DspControl d;
        // LoadDll tells this failure by -1, while Init folds it into the same 1 it returns for a
        // missing library.
        QCOMPARE(d.LoadDll(), -1);
        QCOMPARE(d.Init(), 1);
        QVERIFY(!d.IsReady());
        QCOMPARE(runAll(d), 8);
        QVERIFY(lib.calls().isEmpty()); // not even the library's own start
    }

    void noCameraOrFailedStart_data()
    {
        QTest::addColumn<int>("initResult");
        QTest::addColumn<int>("camInfoResult");
        // For both answers 1 means success: this row starts the library but gets no camera
        // information, the next one already fails at the start.
        QTest::newRow("no camera") << 1 << 0;
        QTest::newRow("library not ready") << 0 << 1;
    }
    void noCameraOrFailedStart()
    {
        QFETCH(int, initResult);
        QFETCH(int, camInfoResult);
        CameraStandIn lib("full");
        QVERIFY(lib.ok());
        lib.reset(initResult, camInfoResult);
        DspControl d;
        QCOMPARE(d.Init(), 1);
        QVERIFY(!d.IsReady());
        // Counted after Init, whose own calls are recorded too; an unchanged count then shows that
        // the eight operations stopped before the library.
        const int before = int(lib.calls().size());
        QCOMPARE(runAll(d), 8);
        QCOMPARE(int(lib.calls().size()), before); // no camera call was made
    }
};

QTEST_GUILESS_MAIN(TestDspControl)
#include "tst_dsp_control.moc"
