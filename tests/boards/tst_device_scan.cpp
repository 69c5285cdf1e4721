// The device scan with simulated HID boards, in virtual time: a board is found by the periodic
// scan, handshaken, identified, registered in the pool and handed to the reader its type selects;
// plug, unplug and re-plug; stop and restart; stop while a pass runs; the passes' order and
// conditions; the list rules of the HID connection.

#include "boards/hid/hid_discovery.h"
#include "boards/hid/hid_protocol.h"
#include "boards/scan/device_scan.h"
#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "boards/transport/hid_device.h"
#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "platform/screens.h"
#include "platform/serial.h"
#include "tests/sim/sim_hid_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scan_settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using namespace slate::test;

namespace {

std::mutex g_logLock;
QStringList g_calls; // family calls of a pass, in order
std::vector<CONNECTINFO *> g_readerArgs;
std::vector<int> g_connected;
std::vector<int> g_disconnected;
std::atomic<int> g_lanEntered{0};
std::atomic<int> g_lanRelease{1};

void record(const QString &call)
{
    std::lock_guard<std::mutex> l(g_logLock);
    g_calls << call;
}

int count(const std::vector<int> &v, int comNo)
{
    std::lock_guard<std::mutex> l(g_logLock);
    return int(std::count(v.begin(), v.end(), comNo));
}

// A reader as the families provide it: opens the board, sets its driver mode, reads until the
// board is gone or asked to stop, then releases it.
unsigned testReader(void *arg)
{
    auto *ci = static_cast<CONNECTINFO *>(arg);
    const int comNo = ci->comNo;
    char path[256];
    std::memcpy(path, ci->sDeviceName, sizeof path);
    {
        std::lock_guard<std::mutex> l(g_logLock);
        g_readerArgs.push_back(ci);
    }
    HIDDevice dev;
    if (dev.OpenHID(path, 1) <= 0) {
        ci->nStatus = 0;
        Pub_BoardDisconnected(comNo);
        return 1;
    }
    HID_WB_SetWorkMode(&dev, path, HID_WMODE_DRIVER);
    int32_t idle = 0;
    ci->nStatus.compareExchange(idle, 2); // a stop asked for meanwhile stays asked for
    unsigned char buf[64];
    while (ci->nStatus >= 2)
        if (dev.ReadHID(buf, 32) < 0)
            break;
    dev.CloseHID();
    ci->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    return 0;
}

int emScan(int port, const char *, int connType, int base)
{
    record(QString("EM(%1,%2,%3)").arg(port).arg(connType).arg(base));
    return 1;
}
int irScan(int port, const char *, int connType, int base, int)
{
    record(QString("IR(%1,%2,%3)").arg(port).arg(connType).arg(base));
    return 1;
}
int usbScan(int index)
{
    record(QString("USB(%1)").arg(index));
    return 1;
}
int panelScan(const char *name)
{
    record(QString("PANEL(%1)").arg(name));
    return 1;
}
int lanScan()
{
    record("LAN");
    g_lanEntered = 1;
    while (!g_lanRelease.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// A LAN pass that notes the boards in the pool when it runs, as "LAN[601 602]".
int lanScanNotingPool()
{
    QStringList held;
    for (int s = 0; s < MAX_POOL_NUM; ++s)
        if (g_cPool.IsUsed(s))
            held << QString::number(g_cPool.ConInfo[s].comNo);
    held.sort();
    record(QString("LAN[%1]").arg(held.join(' ')));
    return 1;
}

} // namespace

class TstDeviceScan : public QObject
{
    Q_OBJECT
    FakeClock clock;
    ScopedClock scoped{&clock};
    slate::FixedScreenProvider screens{{QRect(0, 0, 1920, 1080)}};
    QTemporaryDir emptySys;
    std::unique_ptr<FakeHidBus> bus;
    std::vector<std::unique_ptr<SimHidBoard>> boards;

    SimHidBoard &addIRBoard(const char *path, const char *sn)
    {
        SimHidBoardDesc d;
        d.path = path;
        d.boardType = 0;
        d.irSubType = 0x3283;
        boards.push_back(std::make_unique<SimHidBoard>(*bus, d));
        boards.back()->fillNewProtocolFlash("3283 IR", sn);
        return *boards.back();
    }

    void releaseAll()
    {
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            if (g_cPool.IsUsed(s))
                g_cPool.ConInfo[s].nStatus = 1;
        QVERIFY(waitReal([] { return g_cPool.m_nTotalNum == 0; }));
        QVERIFY(waitReal([] { return VOS_ThreadCount() == 0; }));
    }

private slots:
    void initTestCase()
    {
        slate::setScreenProvider(&screens);
        slate::serial::catalog().setSysfsRoot(emptySys.path().toStdString(), emptySys.path().toStdString());
        slate::serial::catalog().setConfigDir("");
        connect(&g_pubComClass, &PUBComClass::BoardConnected, [](int c) {
            std::lock_guard<std::mutex> l(g_logLock);
            g_connected.push_back(c);
        });
        connect(&g_pubComClass, &PUBComClass::BoardDisconnectd, [](int c) {
            std::lock_guard<std::mutex> l(g_logLock);
            g_disconnected.push_back(c);
        });
    }
    void cleanupTestCase() { slate::setScreenProvider(nullptr); }

    void init()
    {
        bus = std::make_unique<FakeHidBus>();
        g_cPool = CConnectPool();
        resetPoolHooks();
        CommDevInit();
        HID_ResetDiscovery();
        DeviceScan_ResetFamilies();
        for (int k = 0; k < HIDREADER_KINDS; ++k)
            HID_RegisterReader(k, &testReader);
        {
            std::lock_guard<std::mutex> l(g_logLock);
            g_calls.clear();
            g_readerArgs.clear();
            g_connected.clear();
            g_disconnected.clear();
        }
        setScanPasses(false, true);
        g_lanEntered = 0;
        g_lanRelease = 1;
    }
    void cleanup()
    {
        DeviceScan_Stop();
        if (g_nOtherBoardType.exchange(0) != 0)
            g_cPool.m_nTotalNum = 0; // the other vendor's board holds a count, not a slot
        releaseAll();
        boards.clear();
        bus.reset();
    }

    void foundByThePeriodicScan()
    {
        addIRBoard(kSimPath32, "SN-0001");
        const int64_t start = clock.nowMs();
        QCOMPARE(DeviceScan_Start(), 1);
        QCOMPARE(DeviceScan_Start(), 0); // already running
        QVERIFY(waitReal([] { return count(g_connected, 601) == 1; }));
        QVERIFY(waitReal([this] { return boards[0]->workMode() == HID_WMODE_DRIVER; }));
        QCOMPARE(DeviceScan_Stop(), 0);
        QCOMPARE(g_nDeviceScanState.load(), int(SCAN_IDLE));
        // Listed at its second sighting, connected by a later pass: at least one period passed.
        QVERIFY(clock.nowMs() - start >= DEVICE_SCAN_PERIOD_MS);

        const int seq = g_cPool.GetSeq(601);
        QVERIFY(seq >= 0);
        const CONNECTINFO &ci = g_cPool.ConInfo[seq];
        QCOMPARE(ci.connectType, 2);
        QCOMPARE(ci.boardType, 0);
        QCOMPARE(ci.subType, 3283);
        QCOMPARE(QByteArray(ci.SN), QByteArray("3283-SN-0001"));
        QCOMPARE(QByteArray(ci.sDeviceName), QByteArray(kSimPath32));
        QCOMPARE(g_cPool.HotInfo[seq].nHasLeftKey, 12);
        {
            std::lock_guard<std::mutex> l(g_logLock);
            QCOMPARE(int(g_readerArgs.size()), 1);
            QCOMPARE(g_readerArgs[0], &g_cPool.ConInfo[seq]);
        }
        QCOMPARE(g_nConnType, 2);
        QCOMPARE(g_nConnPort, 0);
        QCOMPARE(g_nConnBaud, -1);
        QCOMPARE(g_nConnBoardType, 0);
        QVERIFY(HID_GetUsedTimes(kSimPath32) >= 2);
    }

    void twoBoardsRaiseTheAllowedCount()
    {
        addIRBoard(kSimPath32, "SN-A");
        addIRBoard(kSimPath32b, "SN-B");
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] { return count(g_connected, 601) == 1 && count(g_connected, 602) == 1; }));
        DeviceScan_Stop();
        QCOMPARE(g_nTotalConnectNum, 2);
        QCOMPARE(g_nDualMode, 1);
        QCOMPARE(int(g_cPool.m_nTotalNum), 2);
    }

    void unplugAndReplug()
    {
        SimHidBoard &b = addIRBoard(kSimPath32, "SN-0001");
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] { return count(g_connected, 601) == 1; }));
        b.unplug();
        QVERIFY(waitReal([] { return count(g_disconnected, 601) == 1; }));
        QVERIFY(waitReal([] { return g_cPool.m_nTotalNum == 0; }));
        b.plug();
        b.fillNewProtocolFlash("3283 IR", "SN-0001");
        QVERIFY(waitReal([] { return count(g_connected, 601) == 2; }));
        QCOMPARE(int(g_cPool.m_nTotalNum), 1);
    }

    void stopAndRestart()
    {
        addIRBoard(kSimPath32, "SN-0001");
        QCOMPARE(DeviceScan_Stop(), 0); // idle: nothing to stop, and nothing left behind
        QCOMPARE(g_nDeviceScanState.load(), int(SCAN_IDLE));
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] { return count(g_connected, 601) == 1; }));
        QCOMPARE(DeviceScan_Stop(), 0);
        QCOMPARE(g_nDeviceScanState.load(), int(SCAN_IDLE));
        releaseAll();
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] { return count(g_connected, 601) == 2; }));
        QCOMPARE(DeviceScan_Stop(), 0);
    }

    void stopWaitsForTheRunningPass()
    {
        g_stLanInfo.enableLan = 1;
        deviceScanFamilies().LANDEV_Scan = &lanScan;
        g_lanRelease = 0;
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] { return g_lanEntered.load() == 1; }));
        std::atomic<int> stopped{0};
        std::thread stopper([&] {
            DeviceScan_Stop();
            stopped = 1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(stopped.load(), 0); // the pass is still running
        QCOMPARE(g_nDeviceScanState.load(), int(SCAN_STOPPING));
        g_lanRelease = 1;
        stopper.join();
        QCOMPARE(g_nDeviceScanState.load(), int(SCAN_IDLE));
        int lanCalls = 0;
        {
            std::lock_guard<std::mutex> l(g_logLock);
            lanCalls = int(g_calls.count("LAN"));
        }
        QCOMPARE(lanCalls, 1); // no pass after the stop
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([] {
            std::lock_guard<std::mutex> l(g_logLock); // the scan thread appends meanwhile
            return g_calls.count("LAN") >= 2;
        }));
    }

    void passesInOrder_data()
    {
        QTest::addColumn<int>("portable");
        QTest::addColumn<int>("boardsConnected");
        QTest::addColumn<int>("aio");
        QTest::addColumn<QStringList>("calls");
        const QString c5 = "PANEL(\\\\.\\COM5)", c7 = "PANEL(\\\\.\\COM7)";
        QStringList all{"LAN", "EM(3,0,205)", "IR(3,0,205)", c5, c7};
        for (int i = 0; i < 4; ++i)
            all << QString("EM(%1,5,201)").arg(i) << QString("IR(%1,0,201)").arg(i);
        all << "USB(0)"
            << "EM(5,0,0)"
            << "IR(5,0,0)";
        QTest::newRow("every transport") << 0 << 0 << 0 << all;
        QTest::newRow("portable") << 1 << 0 << 0 << QStringList{"LAN"};
        QTest::newRow("limit reached") << 0 << 1 << 0 << QStringList{c5, c7};
        QTest::newRow("limit reached, all-in-one") << 0 << 1 << 1 << QStringList{c5, c7, "EM(5,0,0)", "IR(5,0,0)"};
    }
    void passesInOrder()
    {
        QFETCH(int, portable);
        QFETCH(int, boardsConnected);
        QFETCH(int, aio);
        QFETCH(QStringList, calls);
        DeviceScanFamilies &f = deviceScanFamilies();
        f.EMCOM_Scan = &emScan;
        f.IRCOM_Scan = &irScan;
        f.IRUSB_Scan = &usbScan;
        f.PanelCOM_Scan = &panelScan;
        f.LANDEV_Scan = &lanScan;
        slate::serial::catalog().registerPort(5, "/dev/null", "Silicon Labs CP210x USB to UART Bridge (COM5)");
        slate::serial::catalog().registerPort(7, "/dev/null", "USB-SERIAL CH340 (COM7)");
        g_nScanCom = g_nScanUsb = g_nScanHID = 1;
        g_nScanCom12 = 1;
        g_nScanSpecialCom = 3;
        g_nScreenType = 1;
        g_stLanInfo.enableLan = 1;
        g_nPortable = portable;
        g_nIntegratedMachineType = aio;
        g_cPool.m_nTotalNum = boardsConnected;
        DeviceScan_RunPass();
        g_nPortable = 0;
        g_cPool.m_nTotalNum = 0;
        slate::serial::catalog().unregisterPort(5);
        slate::serial::catalog().unregisterPort(7);
        QCOMPARE(g_calls, calls);
        QCOMPARE(ComIndexTable[0], !portable && (aio || !boardsConnected) ? 5 : -1);
    }

    void aNinthBoardIsRefusedByThePool()
    {
        for (int i = 0; i < MAX_POOL_NUM; ++i) {
            CONNECTINFO ci{};
            ci.comNo = 1 + i;
            QCOMPARE(g_cPool.AddToPool(ci, HOTKEYINFO{}, FREQINFO{}), 0);
        }
        g_nTotalConnectNum = 9;
        addIRBoard(kSimPath32, "SN-0009");
        QCOMPARE(HID_ScanDevToList(), 1);
        QCOMPARE(HID_ScanDevToList(), 1);
        QCOMPARE(HidDevList[0].state.load(), int(HIDLIST_LISTED));
        QCOMPARE(HID_Scan(0), 0); // refused quietly
        QCOMPARE(int(g_cPool.m_nTotalNum), MAX_POOL_NUM);
        QCOMPARE(g_cPool.GetSeq(601), -1);
        std::lock_guard<std::mutex> l(g_logLock);
        QVERIFY(g_readerArgs.empty());
        g_cPool = CConnectPool();
    }

    void aNewBoardConnectsAfterAListedOneVanished()
    {
        SimHidBoard &a = addIRBoard(kSimPath32, "SN-A");
        HID_ScanDevToList();
        HID_ScanDevToList();
        QCOMPARE(HidDevList[0].state.load(), int(HIDLIST_LISTED));
        a.unplug();
        addIRBoard(kSimPath32b, "SN-B");
        QCOMPARE(HIDDEV_Scan(), 0); // B seen once
        QCOMPARE(HidDevList[0].state.load(), int(HIDLIST_UNUSED));
        QCOMPARE(HIDDEV_Scan(), 0); // B listed and connected
        QCOMPARE(count(g_connected, 601), 1);
        const int seq = g_cPool.GetSeq(601);
        QVERIFY(seq >= 0);
        QCOMPARE(QByteArray(g_cPool.ConInfo[seq].sDeviceName), QByteArray(kSimPath32b));
        // A path held by a connected slot is not listed again.
        HID_ScanDevToList();
        int listed = 0;
        for (auto &e : HidDevList)
            listed += e.state.load() == HIDLIST_LISTED;
        QCOMPARE(listed, 0);
    }

    // A stop request during a handshake wait ends the pass at once: the scan thread waits in
    // virtual time that never moves here, so only the stop can end its wait. The board is not
    // reset for a handshake cut short.
    void stopEndsAHandshakeWait()
    {
        SimHidBoard &b = addIRBoard(kSimPath32, "SN-0001");
        b.setSilent(true);
        HID_ScanDevToList();
        HID_ScanDevToList();
        FakeClock frozen(FakeClock::Manual);
        slate::setClock(&frozen);
        QCOMPARE(DeviceScan_Start(), 1);
        QVERIFY(waitReal([&] { return !b.requests().empty(); })); // the handshake was sent
        std::atomic<int> stopResult{-100};
        std::thread stopper([&] { stopResult = DeviceScan_Stop(); });
        const bool returned = waitReal([&] { return stopResult.load() != -100; });
        frozen.releaseAll(); // lets a wait that ignored the stop run out
        stopper.join();
        QVERIFY(waitReal([] { return g_nDeviceScanState.load() == SCAN_IDLE; }));
        slate::setClock(&clock);
        QVERIFY2(returned, "the stop waited for the handshake");
        QCOMPARE(stopResult.load(), 0);
        QCOMPARE(b.resets(), 0);
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
    }

    // The last connection is tried at the start of a pass, before the LAN and every other
    // transport, when the scan switches name its transport alone: a HID board by its list index
    // (index 0 when several are present), a serial or USB board through its family. Other
    // switches or an unknown board type try nothing first.
    void lastConnectionIsTriedFirst_data()
    {
        QTest::addColumn<int>("scanType");
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("connType");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("hidBoards");
        QTest::addColumn<QStringList>("first"); // the calls up to the LAN pass
        QTest::newRow("HID board") << 1 << 0 << 2 << 0 << 1 << QStringList{"LAN[601]"};
        QTest::newRow("HID board 1 of two present") << 1 << 0 << 2 << 1 << 2 << QStringList{"LAN[601]"};
        QTest::newRow("every transport scanned") << 7 << 0 << 2 << 0 << 1 << QStringList{"LAN[]"};
        QTest::newRow("HID only, last on a COM port") << 1 << 0 << 0 << 0 << 1 << QStringList{"LAN[]"};
        QTest::newRow("IR board on COM5") << 4 << 0 << 0 << 5 << 0 << QStringList{"IR(5,0,0)", "LAN[]"};
        QTest::newRow("EM board on COM5") << 4 << 1 << 0 << 5 << 0 << QStringList{"EM(5,0,0)", "LAN[]"};
        // An internal port is no transport bit of its own: tried only without any bit set.
        QTest::newRow("EM board on internal port 2") << 0 << 2 << 5 << 2 << 0 << QStringList{"EM(2,5,201)", "LAN[]"};
        QTest::newRow("internal port, serial bit set") << 4 << 2 << 5 << 2 << 0 << QStringList{"LAN[]"};
        QTest::newRow("board type 3 on COM5") << 4 << 3 << 0 << 5 << 0 << QStringList{"LAN[]"};
        QTest::newRow("USB IR board") << 2 << 0 << 1 << 0 << 0 << QStringList{"USB(0)", "LAN[]"};
        QTest::newRow("serial only, last on USB") << 4 << 0 << 1 << 0 << 0 << QStringList{"LAN[]"};
    }
    void lastConnectionIsTriedFirst()
    {
        QFETCH(int, scanType);
        QFETCH(int, boardType);
        QFETCH(int, connType);
        QFETCH(int, port);
        QFETCH(int, hidBoards);
        QFETCH(QStringList, first);
        DeviceScanFamilies &f = deviceScanFamilies();
        f.EMCOM_Scan = &emScan;
        f.IRCOM_Scan = &irScan;
        f.IRUSB_Scan = &usbScan;
        f.LANDEV_Scan = &lanScanNotingPool;
        g_stLanInfo.enableLan = 1;
        g_nScanType = scanType;
        g_nScanCom = (scanType >> 2) & 1;
        g_nScanUsb = (scanType >> 1) & 1;
        g_nScanHID = scanType & 1;
        g_nTotalConnectNum = 2; // room beside the last board, so that the LAN pass runs
        g_nConnBoardType = boardType;
        g_nConnType = connType;
        g_nConnPort = port;
        if (hidBoards >= 1)
            addIRBoard(kSimPath32, "SN-A");
        if (hidBoards >= 2)
            addIRBoard(kSimPath32b, "SN-B");
        HID_ScanDevToList(); // the boards were seen by an earlier run of the scan
        DeviceScan_RunPass();
        QStringList calls;
        {
            std::lock_guard<std::mutex> l(g_logLock);
            calls = g_calls;
        }
        const int lan = int(calls.indexOf(QRegularExpression("LAN.*")));
        QVERIFY2(lan >= 0, qPrintable(calls.join(", ")));
        QCOMPARE(calls.mid(0, lan + 1), first);
    }

    // The other vendor's board is looked for by a pass of its own, which runs in every pass,
    // also with the limit reached: present, it takes the count of one board without a pool slot
    // or an opened device, and the menu is refreshed once; gone, the count is freed and the menu
    // refreshed again. Without "COMMON/supportotherbrd" it is not looked for.
    void otherVendorBoardInItsOwnPass()
    {
        QSignalSpy menu(&g_pubComClass, &PUBComClass::RefreshMenu);
        const std::string other =
            "\\\\?\\hid#vid_2309&pid_1001&col01#7&2b3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        bus->addDevice(other);
        DeviceScan_RunPass();
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        QCOMPARE(g_nOtherBoardType.load(), 0);
        QCOMPARE(menu.count(), 0);

        g_nSupportOtherBrd = 1;
        for (int pass = 0; pass < 2; ++pass) {
            DeviceScan_RunPass();
            QCOMPARE(int(g_cPool.m_nTotalNum), 1);
            QCOMPARE(g_nOtherBoardType.load(), 1);
            QCOMPARE(menu.count(), 1);
        }
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            QVERIFY(!g_cPool.IsUsed(s));
        QCOMPARE(bus->openHandles(other), 0);
        QVERIFY(bus->writes().empty());

        // One board allowed and counted: the other-vendor pass still runs and sees it go.
        bus->removeDevice(other);
        DeviceScan_RunPass();
        QCOMPARE(int(g_cPool.m_nTotalNum), 0);
        QCOMPARE(g_nOtherBoardType.load(), 0);
        QCOMPARE(menu.count(), 2);
    }

    void readerChosenByBoardType_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("bulk");
        QTest::addColumn<int>("kind");
        QTest::newRow("IR") << 0 << 0 << int(HIDREADER_IR);
        QTest::newRow("EM") << 1 << 0 << int(HIDREADER_EM);
        QTest::newRow("EM+IR") << 7 << 0 << int(HIDREADER_EMIR);
        QTest::newRow("multi-IR") << 8 << 0 << int(HIDREADER_IRMULT);
        QTest::newRow("TKCCD") << 14 << 0 << int(HIDREADER_TKCCD);
        QTest::newRow("CAP") << 15 << 0 << int(HIDREADER_CAP);
        QTest::newRow("multi-IR controller without libusb") << 13 << 0xAA << int(HIDREADER_IRMULT);
    }
    void readerChosenByBoardType()
    {
        QFETCH(int, boardType);
        QFETCH(int, bulk);
        QFETCH(int, kind);
        for (int k = 0; k < HIDREADER_KINDS; ++k)
            HID_RegisterReader(k, k == kind ? &testReader : nullptr);
        g_nLedUseBulk = 1;
        SimHidBoardDesc d;
        d.path = kSimPath64;
        d.reportLength = 64;
        d.boardType = boardType;
        d.bulk = uint8_t(bulk);
        boards.push_back(std::make_unique<SimHidBoard>(*bus, d));
        boards.back()->fillNewProtocolFlash("1 BOARD", "SN-T");
        HID_ScanDevToList();
        HID_ScanDevToList();
        QCOMPARE(HID_Scan(0), 0);
        QVERIFY(waitReal([] {
            std::lock_guard<std::mutex> l(g_logLock);
            return g_readerArgs.size() == 1;
        }));
        const int seq = g_cPool.GetSeq(601);
        QVERIFY(seq >= 0);
        QCOMPARE(g_cPool.ConInfo[seq].boardType, boardType);
        if (boardType == 13)
            QCOMPARE(g_cPool.ConInfo[seq].nBulkMode, 0);
    }
};

QTEST_GUILESS_MAIN(TstDeviceScan)
#include "tst_device_scan.moc"
