// The Wi-Fi box link against a simulated box on loopback and a fake of the kernel's network
// tables: the adapter and gateway lookup, the get/set/execute frames byte for byte, the change
// detection, the failure paths, the local address rule and the external-adapter mode.

#include "core/log.h"
#include "core/settings/apinfo.h"
#include "core/settings/cfgvars.h"
#include "peripherals/wifi_box.h"
#include "tests/sim/wifi_box_sim.h"
#include "tests/support/quiet_clock.h"
#include "tests/support/net_tables_fixture.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cstring>

using namespace slate::test;
using slate::sim::WifiBoxSim;

namespace {

// Zeroes the whole field, then copies at most cap - 1 characters, so the last byte stays a
// terminator: a 33-byte field takes up to 32. The zeroed tail also matters to tests that compare
// whole records with memcmp.
void setText(char *field, int cap, const char *text)
{
    std::memset(field, 0, size_t(cap));
    std::strncpy(field, text, size_t(cap - 1));
}

// A set request as the box receives it: 7E 27 03 index, the value zero-padded to 36 bytes, 6F.
QByteArray setFrame(int index, const QByteArray &value)
{
    // The second byte counts what follows it: 0x27 is 39, for the 03, the index, 36 value bytes
    // and the closing 6F, so the frame is 41 bytes. "Lab" is followed by 33 zero bytes. The value
    // must not exceed 36 bytes, since nothing here cuts it.
    return QByteArray::fromHex("7E2703") + char(index) + value + QByteArray(36 - int(value.size()), '\0') + char(0x6F);
}

// Joins the frames as hex text, one line each, so a single comparison covers their number, order
// and bytes, and a mismatch prints readably. No frames give an empty array.
QByteArray hexList(const QList<QByteArray> &frames)
{
    QByteArray out;
    for (const QByteArray &f : frames)
        out += f.toHex(' ') + '\n';
    return out;
}

// The box's adapter "enx1" (asix) with gateway 127.0.0.1 and the local address 127.0.0.9.
void boxTables(NetTablesFixture &t, int port, const QString &gateway = QStringLiteral("127.0.0.1"))
{
    t.addInterface(QStringLiteral("eth0"), QStringLiteral("e1000e"));
    t.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
    t.addRoute(QStringLiteral("eth0"), QStringLiteral("127.0.0.254"), 50);
    t.addRoute(QStringLiteral("enx1"), gateway);
    t.addAddress("eth0", "127.0.5.20");
    t.addAddress("enx1", "127.0.0.9");
    t.install(port);
}

// Holds the values that getRecord() expects from the simulated box. The set tests use it both as
// the record in memory and as the start of the wanted one, so only the fields a test changes
// differ. localip, ndef and mac stay zero.
APInfo boxRecord()
{
    APInfo r{};
    setText(r.apip, sizeof r.apip, "127.0.0.1");
    setText(r.ssid, sizeof r.ssid, "ClassroomBox");
    setText(r.pwd, sizeof r.pwd, "box-pass-24");
    setText(r.ssid5G, sizeof r.ssid5G, "ClassroomBox-5G");
    setText(r.pwd5G, sizeof r.pwd5G, "box-pass-5g");
    return r;
}

// A simulated box on a loopback address with the program clock waiting on it, and the kernel's
// tables (the box's adapter with the gateway 127.0.0.1 unless bare).
struct BoxRig
{
    // With bare set the tables stay empty, and the test must fill and install them itself before
    // it calls the link.
    explicit BoxRig(const QByteArray &ip = "127.0.0.1", bool bare = false) : box(ip), clock(box.port()), use(&clock)
    {
        if (!bare)
            boxTables(tables, box.port());
    }
    // The order of these members matters: they are built top to bottom, and clock needs the port
    // of box while use needs the address of clock. Destruction runs the other way, so use is gone
    // before the clock it points to, and the clock before the box.
    WifiBoxSim box;
    QuietClock clock;
    ScopedClock use;
    NetTablesFixture tables;
};

} // namespace

// The tests share the program's globals: the record in g_stAPInfo, the configured adapter name in
// g_szAPAdapter and the debug level. Fixtures are local to each test, so the tables and the box
// last only as long as the test function.
class TestWifiBox : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The empty adapter name makes the lookup go by
    // driver unless a test sets a name, and the zeroed record means that any non-empty wanted item
    // counts as changed.
    void init()
    {
        resetWifiBoxEnvironment();
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        g_szAPAdapter[0] = 0;
    }
    void cleanup()
    {
        resetWifiBoxEnvironment();
        g_szAPAdapter[0] = 0;
    }

    // The adapter, its gateway and its address from the kernel's tables. Nothing is contacted:
    // only the lookup is looked at, whatever the gateway.
    void adapterLookup_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("address");
        QTest::newRow("by the asix driver") << "" << "192.168.1.1" << "192.168.1.23";
        // usb0 has the driver cdc_ether, so a configured name has to win without the asix driver
        // being present on that adapter.
        QTest::newRow("by the configured name") << "usb0" << "10.20.0.1" << "10.20.0.5";
        // A configured name that does not exist gives empty results; there is no falling back to
        // enx1, although its driver would match.
        QTest::newRow("configured name missing") << "usb7" << "" << "";
        // The last part of this path names a real adapter, so the row would return enx1's values
        // if the setting were followed as a path instead of being taken as a plain name.
        QTest::newRow("configured name with a path") << "../enx1" << "" << "";
    }
    void adapterLookup()
    {
        QFETCH(QString, setting);
        QFETCH(QString, gateway);
        QFETCH(QString, address);
        NetTablesFixture t;
        t.addInterface(QStringLiteral("eth0"), QStringLiteral("e1000e"));
        t.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
        t.addInterface(QStringLiteral("lo"), QString());
        t.addInterface(QStringLiteral("usb0"), QStringLiteral("cdc_ether"));
        // This default route has a lower metric than either usable one of enx1, so the gateway has
        // to be chosen within the adapter and not across all routes.
        t.addRoute(QStringLiteral("eth0"), QStringLiteral("10.0.0.1"), 10);
        // enx1: a host route, a default route that is down, then two default routes: the lower
        // metric wins.
        t.addRoute(QStringLiteral("enx1"), QStringLiteral("192.168.1.9"), 5, 0x3, QStringLiteral("192.168.1.0"),
                   QStringLiteral("255.255.255.0"));
        t.addRoute(QStringLiteral("enx1"), QStringLiteral("192.168.1.8"), 1, 0x2);
        t.addRoute(QStringLiteral("enx1"), QStringLiteral("192.168.1.7"), 600);
        t.addRoute(QStringLiteral("enx1"), QStringLiteral("192.168.1.1"), 100);
        t.addRoute(QStringLiteral("usb0"), QStringLiteral("10.20.0.1"), 100);
        t.addAddress("lo", "127.0.0.1");
        t.addAddress("eth0", "10.0.0.33");
        t.addAddress("enx1", "192.168.1.23");
        t.addAddress("usb0", "10.20.0.5");
        // No test that installs port 1 opens a connection, so the number plays no part in the
        // result.
        t.install(1);
        setText(g_szAPAdapter, sizeof g_szAPAdapter, setting.toUtf8().constData());
        QCOMPARE(QString::fromStdString(GetAPGatewayIP()), gateway);
        QCOMPARE(QString::fromStdString(GetAdapterIPv4()), address);
    }

    // Two ways to have no gateway: no adapter with the asix driver at all, and such an adapter
    // without a route.
    void adapterWithoutGatewayOrDriver()
    {
        NetTablesFixture t;
        t.addInterface(QStringLiteral("eth0"), QStringLiteral("e1000e"));
        t.addRoute(QStringLiteral("eth0"), QStringLiteral("10.0.0.1"));
        t.addAddress("eth0", "10.0.0.33");
        t.install(1);
        QCOMPARE(GetAPGatewayIP(), std::string());
        QCOMPARE(GetAdapterIPv4(), std::string());
        // The record starts with an address in apip, so the check below shows that a failed init
        // clears it and does not leave the old gateway behind.
        APInfo r = boxRecord();
        QCOMPARE(APParam_Init(&r), 1);
        QCOMPARE(r.apip[0], '\0');

        // Once installed, these tables are the ones the lookups read, although the first fixture
        // still exists. The adapter's address is found without any route; only the gateway comes
        // out empty.
        NetTablesFixture noRoute;
        noRoute.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
        noRoute.addAddress("enx1", "169.254.3.4");
        noRoute.install(1);
        QCOMPARE(GetAPGatewayIP(), std::string());
        QCOMPARE(GetAdapterIPv4(), std::string("169.254.3.4"));
    }

    // Reading the box: four get requests, the record filled, its NDEF text and MAC kept, and no
    // password in the log.
    void getRecord()
    {
        // The configuration directory has to exist before the link runs, because the log examined
        // at the end is read from this installation's data directory.
        TestInstall install;
        QCOMPARE(install.setUpConfigDir(), 0);
        BoxRig rig;
        WifiBoxSim &box = rig.box;
        QVERIFY(box.ok());
        APInfo r{};
        // The box does not deliver ndef and mac, so they are filled here to show that reading
        // keeps them. The ssid "old" must be replaced.
        setText(r.ndef, sizeof r.ndef, "room-7");
        setText(r.ssid, sizeof r.ssid, "old");
        const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(r.mac, mac, 6);
        // Logging is on only around the call, and the log files are closed before the text is read
        // back below.
        g_nDebugLevel = 7;
        QCOMPARE(GetAPParam_Start(&r), 0);
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();

        // The byte after 02 is the item asked for: 2 SSID, 3 password, 4 and 5 the same for 5 GHz.
        // They are the numbers that setFrame() uses for writing.
        QCOMPARE(hexList(box.frames()), hexList({QByteArray::fromHex("7E0302026F"), QByteArray::fromHex("7E0302036F"),
                                                 QByteArray::fromHex("7E0302046F"), QByteArray::fromHex("7E0302056F")}));
        QCOMPARE(QByteArray(r.apip), QByteArray("127.0.0.1"));
        QCOMPARE(QByteArray(r.localip), QByteArray("127.0.0.9"));
        QCOMPARE(QByteArray(r.ssid), QByteArray("ClassroomBox"));
        QCOMPARE(QByteArray(r.pwd), QByteArray("box-pass-24"));
        QCOMPARE(QByteArray(r.ssid5G), QByteArray("ClassroomBox-5G"));
        QCOMPARE(QByteArray(r.pwd5G), QByteArray("box-pass-5g"));
        QCOMPARE(QByteArray(r.ndef), QByteArray("room-7"));
        QVERIFY(std::memcmp(r.mac, mac, 6) == 0);
        // The box may notice the closed link a little later than the caller, hence the wait when
        // it still counts as connected.
        QVERIFY(!box.clientConnected() || QTest::qWaitFor([&] { return !box.clientConnected(); }));

        const QByteArray log = TestInstall::readFile(install.dataDir() + "/debug_com.txt");
        // The SSID must be in the log as upper-case hex. Without this check the password checks
        // below would also pass on an empty log.
        QVERIFY(log.contains(QByteArray("ClassroomBox").toHex(' ').toUpper()));
        // Each password is looked for both as plain text and in the hex form in which frames are
        // logged.
        for (const QByteArray &secret : {QByteArray("box-pass-24"), QByteArray("box-pass-5g")}) {
            QVERIFY(!log.contains(secret));
            QVERIFY(!log.contains(secret.toHex(' ').toUpper()));
        }
    }

    // Only the items that differ from the record in memory are sent, in the order SSID,
    // password, 5 GHz SSID, 5 GHz password; no password reaches the log.
    void setChanged_data()
    {
        QTest::addColumn<QStringList>("changes"); // field=value
        QTest::addColumn<QList<QByteArray>>("frames");
        // A record without changes sends no frame, yet the link is still opened: setChanged()
        // expects one connection for this row too.
        QTest::newRow("equal record") << QStringList() << QList<QByteArray>();
        QTest::newRow("new 5 GHz password") << QStringList{"pwd5G=fresh-5g"}
                                            << QList<QByteArray>{setFrame(5, "fresh-5g")};
        QTest::newRow("all four") << QStringList{"ssid=Lab", "pwd=lab-pass-1", "ssid5G=Lab-5G", "pwd5G=lab-pass-5"}
                                  << QList<QByteArray>{setFrame(2, "Lab"), setFrame(3, "lab-pass-1"),
                                                       setFrame(4, "Lab-5G"), setFrame(5, "lab-pass-5")};
        // An emptied item is a change like any other and goes out as 36 zero bytes; it is not
        // skipped for being empty.
        QTest::newRow("5 GHz cleared") << QStringList{"ssid5G=", "pwd5G="}
                                       << QList<QByteArray>{setFrame(4, ""), setFrame(5, "")};
    }
    void setChanged()
    {
        QFETCH(QStringList, changes);
        QFETCH(QList<QByteArray>, frames);
        TestInstall install;
        QCOMPARE(install.setUpConfigDir(), 0);
        BoxRig rig;
        WifiBoxSim &box = rig.box;
        QVERIFY(box.ok());
        // SetAPParam_Start() compares against this record in memory, not against values read from
        // the box, so it has to be filled before the call.
        g_stAPInfo = boxRecord();
        APInfo wanted = boxRecord();
        for (const QString &c : changes) {
            // The name ends at the first equals sign and the value is all that follows, so a value
            // may itself contain one. "ssid5G=" gives an empty value.
            const QString field = c.section('=', 0, 0);
            const QByteArray value = c.section('=', 1).toUtf8();
            // A name other than the first three lands on pwd5G, so a new field needs its own case
            // here before a row can use it.
            char *target = field == "ssid" ? wanted.ssid : field == "pwd" ? wanted.pwd
                                                       : field == "ssid5G" ? wanted.ssid5G : wanted.pwd5G;
            // The size is written out because target is a pointer, whose sizeof would not be that
            // of the field. All four fields must hold at least 33 bytes.
            setText(target, 33, value.constData());
        }
        g_nDebugLevel = 7;
        QCOMPARE(SetAPParam_Start(&wanted), 0);
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        QCOMPARE(hexList(box.frames()), hexList(frames));
        QVERIFY(waitReal([&] { return box.connections() == 1; }));
        const QByteArray log = TestInstall::readFile(install.dataDir() + "/debug_com.txt");
        for (const QByteArray &secret : {QByteArray("fresh-5g"), QByteArray("lab-pass-1"), QByteArray("lab-pass-5")}) {
            QVERIFY(!log.contains(secret));
            QVERIFY(!log.contains(secret.toHex(' ').toUpper()));
        }
    }

    // A script is started by a set frame for item 1 with the script's name as its value, so
    // setFrame() can build the expected bytes.
    void runScriptAndCheck()
    {
        BoxRig rig;
        WifiBoxSim &box = rig.box;
        QVERIFY(box.ok());
        QCOMPARE(AP_RunInternetScript("127.0.0.1"), 0);
        // No reply is awaited: the box may take the frame after the link has closed.
        QVERIFY(waitReal([&] { return !box.frames().isEmpty(); }));
        QCOMPARE(hexList(box.frames()), hexList({setFrame(1, "internet.sh")}));
        QCOMPARE(box.scripts(), QList<QByteArray>{"internet.sh"});

        // AP_CheckConnect() is not given an address; the one to try is put in the record in memory
        // first. Its argument only has to be non-null here, and null gives -1.
        setText(g_stAPInfo.apip, sizeof g_stAPInfo.apip, "127.0.0.1");
        int any = 0;
        QCOMPARE(AP_CheckConnect(&any), 0);
        // The script run made the first connection, so the check must bring the count to 2.
        QVERIFY(waitReal([&] { return box.connections() == 2; }));
        box.setFailure(WifiBoxSim::RefuseConnect);
        QCOMPARE(AP_CheckConnect(&any), 1);
        QCOMPARE(AP_CheckConnect(nullptr), -1);
    }

    // Every failure is reported as one, and a failed read leaves the caller's record as it was.
    // Waits for replies that never come pass in virtual time.
    void failures_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<int>("getResult");
        QTest::addColumn<int>("setResult");
        QTest::addColumn<int>("scriptResult");
        // With no gateway all three operations fail, and failures() also checks that the box saw
        // no connection.
        QTest::newRow("no gateway") << int(WifiBoxSim::None) << false << 1 << 1 << 1;
        QTest::newRow("connect refused") << int(WifiBoxSim::RefuseConnect) << true << 1 << 1 << 1;
        // Only reading depends on the value in a reply, so a short one fails the get while the set
        // and the script still succeed.
        QTest::newRow("short reply") << int(WifiBoxSim::ShortReply) << true << 1 << 0 << 0;
        QTest::newRow("missing set reply") << int(WifiBoxSim::NoSetReply) << true << 0 << 1 << 0;
        // A set is confirmed only by a reply that names the item sent; a reply for another item
        // counts as no confirmation.
        QTest::newRow("set reply for another item") << int(WifiBoxSim::OtherItemSetReply) << true << 0 << 1 << 0;
        // A box that answers with an empty SSID counts as a failed read, even though the reply
        // itself arrived.
        QTest::newRow("empty SSID") << int(WifiBoxSim::EmptySsid) << true << 1 << 0 << 0;
        // The script still reports 0, because it waits for no reply: sending the frame is its
        // success.
        QTest::newRow("no reply at all") << int(WifiBoxSim::NoReply) << true << 1 << 1 << 0;
    }
    void failures()
    {
        QFETCH(int, failure);
        QFETCH(bool, gateway);
        QFETCH(int, getResult);
        QFETCH(int, setResult);
        QFETCH(int, scriptResult);
        // The rig starts bare because each row needs its own tables: either the full set with a
        // gateway, or the adapter and its address without a route.
        BoxRig rig("127.0.0.1", true);
        WifiBoxSim &box = rig.box;
        NetTablesFixture &t = rig.tables;
        QVERIFY(box.ok());
        box.setFailure(WifiBoxSim::Failure(failure));
        if (gateway) {
            boxTables(t, box.port());
        } else {
            t.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
            t.addAddress("enx1", "127.0.0.9");
            t.install(box.port());
        }

        APInfo r{};
        setText(r.ssid, sizeof r.ssid, "kept");
        setText(r.ndef, sizeof r.ndef, "room-7");
        // The copy is compared over the whole struct, so a read that fails halfway must not have
        // written even one item into the caller's record.
        const APInfo before = r;
        QCOMPARE(GetAPParam_Start(&r), getResult);
        if (getResult != 0)
            QVERIFY(std::memcmp(&r, &before, sizeof r) == 0);

        // Only the 5 GHz password differs, so a single frame is sent and setResult depends on that
        // one reply.
        g_stAPInfo = boxRecord();
        APInfo wanted = boxRecord();
        setText(wanted.pwd5G, sizeof wanted.pwd5G, "fresh-5g");
        QCOMPARE(SetAPParam_Start(&wanted), setResult);
        QCOMPARE(AP_RunInternetScript("127.0.0.1"), scriptResult);
        // Checked after the get, the set and the script, so none of the three may have reached the
        // box in these rows.
        if (!gateway || failure == WifiBoxSim::RefuseConnect)
            QCOMPARE(box.connections(), 0);
    }

    // Only the adapter's gateway is ever contacted: a box at another loopback address is not.
    void onlyTheGatewayIsContacted()
    {
        BoxRig rig("127.0.0.2");
        WifiBoxSim &other = rig.box;
        QVERIFY(other.ok());
        QCOMPARE(AP_Connect("127.0.0.2"), 1);
        QCOMPARE(AP_RunInternetScript("127.0.0.2"), 1);
        APInfo wanted = boxRecord();
        setText(wanted.apip, sizeof wanted.apip, "127.0.0.2");
        // The SSID differs from the zeroed record in memory, so there is something to send and the
        // refusal is not just a case of nothing to do.
        setText(wanted.ssid, sizeof wanted.ssid, "other");
        QCOMPARE(SetAPParam_Start(&wanted), 1);
        QCOMPARE(other.connections(), 0);
    }

    // The local address is the one on the box's network: it starts with the gateway's first
    // three numbers and a dot. Through the whole read with a box at 127.0.1.1, where an address
    // 127.0.10.5 merely contains "127.0.1".
    void localAddressOnTheBoxNetwork()
    {
        BoxRig rig("127.0.1.1", true);
        WifiBoxSim &box = rig.box;
        NetTablesFixture &t = rig.tables;
        QVERIFY(box.ok());
        t.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
        t.addRoute(QStringLiteral("enx1"), QStringLiteral("127.0.1.1"));
        t.addAddress("eth0", "127.0.10.5");
        t.addAddress("enx1", "127.0.1.9");
        t.install(box.port());
        APInfo r{};
        QCOMPARE(GetAPParam_Start(&r), 0);
        QCOMPARE(QByteArray(r.apip), QByteArray("127.0.1.1"));
        QCOMPARE(QByteArray(r.localip), QByteArray("127.0.1.9"));
    }

    // The local address on the box's network starts with the gateway's first three numbers and
    // a dot; the first such address in the system's order is taken, else 127.0.0.1.
    void localAddressForGateway_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("expected");
        QTest::newRow("192.168.1.1") << "192.168.1.1" << QStringList{"127.0.0.1", "192.168.10.5", "192.168.1.7"}
                                     << "192.168.1.7";
        QTest::newRow("192.168.10.x is not on 192.168.1.1's network")
            << "192.168.1.1" << QStringList{"127.0.0.1", "192.168.10.5", "10.192.168.1"} << "127.0.0.1";
        QTest::newRow("first of several") << "10.0.0.1" << QStringList{"10.0.0.33", "10.0.0.34"} << "10.0.0.33";
        QTest::newRow("no addresses") << "10.0.0.1" << QStringList() << "127.0.0.1";
    }
    void localAddressForGateway()
    {
        QFETCH(QString, gateway);
        QFETCH(QStringList, addresses);
        QFETCH(QString, expected);
        NetTablesFixture t;
        // Every address gets an interface name numbered by how many were added before it (if0, if1
        // and so on), which keeps the order of the row, on which "first of several" relies.
        for (const QString &a : addresses)
            t.addAddress("if" + std::to_string(t.tables().addresses().size()), a.toStdString());
        t.install(1);
        QCOMPARE(QString::fromStdString(GetLocalIPForGateway(gateway.toStdString())), expected);
    }

    void localAddressByPrefix()
    {
        NetTablesFixture t;
        t.addAddress("eth0", "10.0.0.33");
        t.addAddress("lo", "127.0.0.1");
        t.install(1);
        char out[17];
        // The buffer is filled with a non-zero byte so that the comparisons hold only if the
        // function writes its own terminator.
        std::memset(out, 'x', sizeof out);
        QCOMPARE(Pub_GetLocalIPByPrefix(out, "127.0.0.1"), 0);
        QCOMPARE(QByteArray(out), QByteArray("127.0.0.1"));
        QCOMPARE(Pub_GetLocalIPByPrefix(out, "10.0."), 0);
        QCOMPARE(QByteArray(out), QByteArray("10.0.0.33"));
        QCOMPARE(Pub_GetLocalIPByPrefix(out, "0.0."), 0);
        QCOMPARE(QByteArray(out), QByteArray("127.0.0.1"));
        QCOMPARE(Pub_GetLocalIPByPrefix(nullptr, "10."), -1);
    }

    // Mode 2: the adapter's address, else the host name's address; a loop-back address fails.
    void externalAdapter_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<QStringList>("hostAddresses");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("localip");
        QTest::newRow("adapter address") << true << QStringList{"10.1.1.1"} << 0 << "192.168.1.23";
        QTest::newRow("host name address") << false << QStringList{"10.1.1.1"} << 0 << "10.1.1.1";
        QTest::newRow("only 127.0.0.1") << false << QStringList{"127.0.0.1"} << 1 << "kept";
        QTest::newRow("only 127.0.1.1") << false << QStringList{"127.0.1.1"} << 1 << "kept";
        QTest::newRow("none") << false << QStringList() << 1 << "kept";
    }
    void externalAdapter()
    {
        QFETCH(bool, adapter);
        QFETCH(QStringList, hostAddresses);
        QFETCH(int, result);
        QFETCH(QString, localip);
        NetTablesFixture t;
        if (adapter)
            t.addInterface(QStringLiteral("enx1"), QStringLiteral("asix"));
        // The address is present even when the interface is not. In the rows without an adapter it
        // must be ignored, since no adapter leads to it.
        t.addAddress("enx1", "192.168.1.23");
        std::vector<std::string> host;
        for (const QString &a : hostAddresses)
            host.push_back(a.toStdString());
        t.install(1, host);
        setText(g_stAPInfo.localip, sizeof g_stAPInfo.localip, "kept");
        QCOMPARE(GetExternWifiParam_Start(&g_stAPInfo), result);
        // The result is read through APInfo_Copy(), which shows that the shared record itself was
        // updated.
        QCOMPARE(QString::fromLatin1(APInfo_Copy().localip), localip);
        QCOMPARE(GetExternWifiParam_Start(nullptr), -1);
    }

    // The replies are checked for length before their value is copied.
    void replyParsing_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("value");
        const QByteArray value36 = QByteArray("abc") + QByteArray(33, '\0');
        // The third byte is the reply's type and becomes the returned kind. The item follows it,
        // and the 36 value bytes start at offset 4.
        QTest::newRow("get reply") << QByteArray::fromHex("7E2720") + char(2) + value36 + char(0x6F) << 0x20 << value36;
        // The length byte 06 agrees with the six bytes after it, so the frame is consistent in
        // itself; it is refused because its value has 3 bytes instead of 36.
        QTest::newRow("short get reply") << QByteArray::fromHex("7E062002616263") + char(0x6F) << 0 << QByteArray();
        // A set reply is complete with its type, item and end byte, so it is accepted at 5 bytes
        // and yields no value.
        QTest::newRow("set reply") << QByteArray::fromHex("7E0330026F") << 0x30 << QByteArray();
        QTest::newRow("other type") << QByteArray::fromHex("7E0311026F") << 0 << QByteArray();
        QTest::newRow("too short") << QByteArray::fromHex("7E01") << 0 << QByteArray();
    }
    void replyParsing()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, kind);
        QFETCH(QByteArray, value);
        unsigned char out[36];
        // The fill pattern shows whether the output was touched: for a refused frame or a set
        // reply all 36 bytes must still be 0xEE.
        std::memset(out, 0xEE, sizeof out);
        QCOMPARE(APParam_ParseReply(reinterpret_cast<const unsigned char *>(frame.constData()), int(frame.size()), out),
                 kind);
        if (!value.isEmpty())
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 36), value);
        else
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 36), QByteArray(36, char(0xEE)));
    }

    // A null argument gives -1 and a missing connection gives 1. No connection is open here, so
    // the first calls also show that the argument is checked before the connection.
    void missingArguments()
    {
        QCOMPARE(APParam_Set(2, nullptr), -1);
        QCOMPARE(APParam_Execute(nullptr), -1);
        QCOMPARE(APParam_Init(nullptr), -1);
        QCOMPARE(GetAPParam_Start(nullptr), -1);
        QCOMPARE(APParam_SetChanged(nullptr), -1);
        QCOMPARE(SetAPParam_Start(nullptr), -1);
        QCOMPARE(AP_RunInternetScript(nullptr), -1);
        // Without a connection nothing is sent and nothing counts as done.
        QCOMPARE(APParam_Set(2, "x"), 1);
        QCOMPARE(APParam_Execute("internet.sh"), 1);
        // Reading an item returns its text and has no error code, so an empty string is how a
        // failure shows.
        QCOMPARE(APParam_Get(2), std::string());
    }
};

// Runs without a GUI, so no display is needed, but still with an application object for Qt's event
// handling.
QTEST_GUILESS_MAIN(TestWifiBox)
#include "tst_wifi_box.moc"
