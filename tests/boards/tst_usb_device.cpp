// USB transports: the interrupt transport's commands and answer acceptance through the stand-in
// library, and the bulk transport over a fake bulk source.

#include "boards/transport/usb_device.h"
#include "core/pool/pool_records.h"
#include "platform/paths.h"
#include "tests/support/fake_bulk_source.h"
#include "tests/support/fake_clock.h"

#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

using namespace slate;
using namespace slate::test;

namespace {
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
} // namespace

class TstUsbDevice : public QObject
{
    Q_OBJECT
    QLibrary m_standIn{QStringLiteral(SLATE_STANDIN_DIR "/libUsbInterrupt.so")};
    // The first argument is what usb_open answers, 0 for success. The second is -1 for normal
    // writes and 0 to make a write fail.
    void (*m_reset)(int, int) = nullptr;
    void (*m_queue)(const char *, int) = nullptr;
    int (*m_writes)(char *, int) = nullptr;
    FakeClock m_clock;

    void queue(const QByteArray &answer) { m_queue(answer.constData(), answer.size()); }
    QByteArray writes()
    {
        // Only the returned count of bytes is copied, so the rest of buf may stay uninitialised.
        char buf[256];
        return QByteArray(buf, m_writes(buf, sizeof buf));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.load(), qPrintable(m_standIn.errorString()));
        m_reset = reinterpret_cast<void (*)(int, int)>(m_standIn.resolve("StandIn_Reset"));
        m_queue = reinterpret_cast<void (*)(const char *, int)>(m_standIn.resolve("StandIn_QueueAnswer"));
        m_writes = reinterpret_cast<int (*)(char *, int)>(m_standIn.resolve("StandIn_Writes"));
        QVERIFY(m_reset && m_queue && m_writes);
        // The transport looks for its library in the program folder, so the override has to be in
        // place before a test calls OpenUSB.
        paths::setProgramDirOverride(QStringLiteral(SLATE_STANDIN_DIR));
        setClock(&m_clock);
    }
    void cleanupTestCase()
    {
        // The clock is a member of this object, so the global pointer is withdrawn before the
        // object goes away.
        setClock(nullptr);
        paths::setProgramDirOverride(QString());
    }
    // Qt Test calls this before each test function and each data row, so a failing open or write
    // set by one test does not reach the next. The clock is not reset here.
    void init() { m_reset(0, -1); }

    void openAndClose()
    {
        USBDevice usb;
        // The two calls count differently: SendCmd answers 0 for success and 1 for failure, while
        // OpenUSB answers 1 for success.
        QCOMPARE(usb.SendCmd(0x10), 1); // not open
        QCOMPARE(usb.OpenUSB(""), 1);
        QVERIFY(usb.IsOpenUSB());
        QCOMPARE(usb.CloseUSB(), 1);
        QVERIFY(!usb.IsOpenUSB());
        m_reset(5, -1); // usb_open answers non-zero
        QCOMPARE(usb.OpenUSB(""), 0);
        QVERIFY(!usb.IsOpenUSB());

        // A folder without the library gives -1, distinct from the 0 for a library that loads but
        // refuses to open the device.
        QTemporaryDir empty;
        paths::setProgramDirOverride(empty.path());
        QCOMPARE(usb.OpenUSB(""), -1);
        paths::setProgramDirOverride(QStringLiteral(SLATE_STANDIN_DIR));
    }

    // The scan opens and closes the device on every pass: the library is mapped once and stays.
    void libraryStaysLoaded()
    {
        QTemporaryDir dir;
        // The fixture keeps the original mapped for the whole run, so the original would always be
        // found. A copy under its own path shows what USBDevice alone keeps loaded.
        const QString copy = dir.path() + QStringLiteral("/libUsbInterrupt.so");
        QVERIFY(QFile::copy(QStringLiteral(SLATE_STANDIN_DIR "/libUsbInterrupt.so"), copy));
        paths::setProgramDirOverride(dir.path());
        const auto mapped = [&] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(copy.toLocal8Bit());
        };
        for (int pass = 0; pass < 2; ++pass) {
            USBDevice usb;
            // The copy is a separate mapping that m_reset does not reach, so any result that
            // proves it loaded will do; only -1 fails.
            QVERIFY(usb.OpenUSB("") >= 0);
            usb.CloseUSB();
            QVERIFY2(mapped(), "the library was unloaded after the device closed");
        }
        paths::setProgramDirOverride(QStringLiteral(SLATE_STANDIN_DIR));
    }

    void commandBytes_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("report");
        // The last byte is the low byte of the sum of the first three: 0x10 + 0xFF + 0xFF = 0x20E,
        // which gives 0E.
        QTest::newRow("detect") << 0x10 << hex("10FFFF0E");
        QTest::newRow("stop") << 0x15 << hex("15FFFF13");
        QTest::newRow("start") << 0x16 << hex("16FFFF14");
        QTest::newRow("version") << 0x17 << hex("17FFFF15");
        // An empty report stands for a refused command: SendCmd must answer 1 and write nothing.
        QTest::newRow("unknown") << 0x11 << QByteArray();
    }
    void commandBytes()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, report);
        USBDevice usb;
        QCOMPARE(usb.OpenUSB(""), 1);
        QCOMPARE(usb.SendCmd(uchar(command)), report.isEmpty() ? 1 : 0);
        QCOMPARE(writes(), report);
        m_reset(0, 0); // the library reports a failed write
        QCOMPARE(usb.SendCmd(0x10), 1);
    }

    // Answers in order; the exchange takes the first it accepts.
    void answerAcceptance_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("result");
        QTest::newRow("detect") << "detect" << QList<QByteArray>{hex("FF10000280019000")} << 0;
        // Byte 0 is not 0xFF here; the 0x20 in byte 2 is enough to accept the answer.
        QTest::newRow("detect by byte 2") << "detect" << QList<QByteArray>{hex("0000200100020000")} << 0;
        QTest::newRow("detect wrong") << "detect" << QList<QByteArray>{hex("FF11000280019000")} << 1;
        // The two high bits of the command byte do not count: 0x96 here and 0xD6 below both pass
        // for 0x16.
        QTest::newRow("start") << "start" << QList<QByteArray>{hex("FF96200000000000")} << 0;
        QTest::newRow("start needs 0x20") << "start" << QList<QByteArray>{hex("FF16000000000000")} << 1;
        QTest::newRow("start after a refused one")
            << "start" << QList<QByteArray>{hex("FF16000000000000"), hex("FFD6200000000000")} << 0;
        QTest::newRow("stop") << "stop" << QList<QByteArray>{hex("FF15200000000000")} << 0;
        QTest::newRow("stop wrong command") << "stop" << QList<QByteArray>{hex("FF16200000000000")} << 1;
        QTest::newRow("version") << "version" << QList<QByteArray>{hex("FF97010203040506")} << 0;
        QTest::newRow("version wrong") << "version" << QList<QByteArray>{hex("FE17010203040506")} << 1;
        QTest::newRow("silence") << "detect" << QList<QByteArray>{} << 1;
    }
    void answerAcceptance()
    {
        QFETCH(QString, exchange);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, result);
        USBDevice usb;
        QCOMPARE(usb.OpenUSB(""), 1);
        for (const QByteArray &a : answers)
            queue(a);
        // The clock runs on from earlier rows, so only the difference from this point means
        // anything.
        const int64_t t0 = m_clock.nowMs();
        CONNECTINFO info{};
        int r = -1;
        if (exchange == "detect")
            r = usb.CMD_Detect();
        else if (exchange == "start")
            r = usb.CMD_Start();
        else if (exchange == "stop")
            r = usb.CMD_Stop();
        else
            r = usb.CMD_GetVer(&info);
        QCOMPARE(r, result);
        if (result != 0)
            QVERIFY(m_clock.nowMs() - t0 >= 1000); // kept reading until the second was over
        // The row accepted by byte 2 starts with 00 and is left out of the count check. In
        // FF10000280019000 the counts are bytes 3-4 and 5-6, high byte first: 0x0280 and 0x0190.
        if (result == 0 && exchange == "detect" && answers[0][0] == char(0xFF)) {
            QCOMPARE(g_nIRUSBReadXCount, 0x0280);
            QCOMPARE(g_nIRUSBReadYCount, 0x0190);
        }
        if (result == 0 && exchange == "version") {
            // The subtype and the version overlap: 01 02 are both the subtype and the first two of
            // the six version bytes.
            QCOMPARE(info.subType, 0x0102);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(info.firmwareVersion), 6), hex("010203040506"));
        }
    }

    void getVerNeedsARecord()
    {
        USBDevice usb;
        QCOMPARE(usb.OpenUSB(""), 1);
        QCOMPARE(usb.CMD_GetVer(nullptr), 1);
        // The null record is refused before the command goes out, so the device never sees a
        // request whose answer has no place to go.
        QVERIFY(writes().isEmpty());
    }

    void bulkOpen_data()
    {
        QTest::addColumn<QList<int>>("devices"); // vid << 16 | pid, bus order
        QTest::addColumn<int>("fail");           // 0 none, 1 open, 2 configuration, 3 claim
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("opened");
        // Index 0 is not supported and indexes 1 and 2 both are, so opening index 1 shows that the
        // bus order decides.
        QTest::newRow("first supported in bus order") << QList<int>{0x046DC31C, 0x27570100, 0x4623011A} << 0 << 1 << 1;
        QTest::newRow("none") << QList<int>{0x046DC31C, 0x27570101} << 0 << -6 << -1;
        QTest::newRow("open fails") << QList<int>{0x4623011A} << 1 << -3 << -1;
        QTest::newRow("configuration fails") << QList<int>{0x4623011A} << 2 << -4 << 0;
        QTest::newRow("claim fails") << QList<int>{0x4623011A} << 3 << -5 << 0;
    }
    void bulkOpen()
    {
        QFETCH(QList<int>, devices);
        QFETCH(int, fail);
        QFETCH(int, result);
        QFETCH(int, opened);
        FakeBulkSource bus;
        for (int d : devices)
            bus.addDevice(uint16_t(uint32_t(d) >> 16), uint16_t(d & 0xFFFF));
        bus.failOpen(fail == 1);
        bus.failConfiguration(fail == 2);
        bus.failClaim(fail == 3);
        LIBUSBDevice dev;
        QCOMPARE(dev.Open(), result);
        QCOMPARE(bus.openedIndex(), opened);
        QCOMPARE(dev.IsOpen(), result == 1);
        // A handle that was opened must be closed again when configuration or claim fails. When
        // the open itself fails there is nothing to close, and on success dev still holds the
        // device here.
        QCOMPARE(bus.closes(), fail >= 2 ? 1 : 0);
    }

    void bulkReads()
    {
        FakeBulkSource bus;
        bus.addDevice(0x2757, 0x0100);
        LIBUSBDevice dev;
        unsigned char buf[512];
        QCOMPARE(dev.Read(buf, 64), -1);
        QCOMPARE(dev.Open(), 1);
        QCOMPARE(dev.Read(buf, 0), -1);
        // The frame is shorter than the buffer: Read returns the 128 bytes that came and does not
        // wait to fill 512.
        bus.queueFrame(QByteArray(128, 0x42));
        QCOMPARE(dev.Read(buf, 512), 128);
        QCOMPARE(bus.lastEndpoint(), 0x83);
        QCOMPARE(bus.lastTimeout(), 1000);
        // The only frame is used up, so this read has to report an error rather than 0 bytes.
        QVERIFY(dev.Read(buf, 512) < 0);
        dev.Close();
        QCOMPARE(bus.released(), std::vector<int>{2});
        QCOMPARE(bus.closes(), 1);
        // A second Close does nothing; the count of closes stays at 1.
        dev.Close();
        QCOMPARE(bus.closes(), 1);
    }
};

QTEST_GUILESS_MAIN(TstUsbDevice)
#include "tst_usb_device.moc"
