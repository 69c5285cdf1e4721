// The NFC module link against a simulated module on a pseudo-terminal, in virtual time: the
// byte-exact AP-info and projector sets, a refused item, the 45-byte pieces of module output, a
// control exchange, the request states, the heartbeat, the end of the link when the last board
// leaves and a port that does not open.

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "boards/families/em_serial.h"
#include "peripherals/peripheral_services.h"
#include "tests/peripherals/nfc_rig.h"
#include "tests/sim/nfc_module.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/udp_receiver.h"

#include <QtTest>
#include <cstring>
#include <mutex>

using namespace slate::test;
using slate::sim::NfcModule;

namespace {

void setText(char *field, int cap, const char *text)
{
    std::memset(field, 0, size_t(cap));
    std::strncpy(field, text, size_t(cap - 1));
}

} // namespace

class TestNfcLink : public QObject
{
    Q_OBJECT

    QList<QByteArray> m_ids;
    std::mutex m_idLock;

private slots:
    void init()
    {
        peripheralLinks() = PeripheralLinks();
        peripheralLinks().nfcCardId = [this](const QByteArray &id) {
            std::lock_guard<std::mutex> l(m_idLock);
            m_ids << id;
        };
        m_ids.clear();
        devtype = 0;
        g_nIsAPNFC = 0;
        g_nNfcModuleType = 0;
        g_com_nSaveAPInfoStatus = -1;
        g_com_nSavePjtInfoStatus = -1;
        std::memset(&g_stAPInfo, 0, sizeof g_stAPInfo);
        g_szHeartbeatGroup[0] = 0;
        g_nHeartbeatPort = 8999;
    }
    void cleanup()
    {
        peripheralLinks() = PeripheralLinks();
        StopControlServices();
        controlServiceLinks() = ControlServiceLinks();
    }

    // Items 104 and 105 go each with its own text: the 5 GHz SSID and password are looked at one
    // by one.
    void apInfoSet_data()
    {
        QTest::addColumn<bool>("ssid5G");
        QTest::addColumn<bool>("pwd5G");
        QTest::newRow("2.4 GHz only") << false << false;
        QTest::newRow("with 5 GHz") << true << true;
        QTest::newRow("5 GHz SSID only") << true << false;
        QTest::newRow("5 GHz password only") << false << true;
    }
    void apInfoSet()
    {
        QFETCH(bool, ssid5G);
        QFETCH(bool, pwd5G);
        TestInstall install;
        QCOMPARE(install.setUpConfigDir(), 0);
        g_nDebugLevel = 7;
        {
            ReaderFixture f;
            LinkRig rig(f);
            setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "Classroom-7");
            setText(g_stAPInfo.pwd, sizeof g_stAPInfo.pwd, "secret-77");
            setText(g_stAPInfo.localip, sizeof g_stAPInfo.localip, "192.168.8.2");
            setText(g_stAPInfo.ndef, sizeof g_stAPInfo.ndef, "room7");
            if (ssid5G)
                setText(g_stAPInfo.ssid5G, sizeof g_stAPInfo.ssid5G, "Classroom-7-5G");
            if (pwd5G)
                setText(g_stAPInfo.pwd5G, sizeof g_stAPInfo.pwd5G, "fivegig-55");
            QCOMPARE(SetAPInfoToNFC_Start(), 0);
            QCOMPARE(SetAPInfoToNFC_Status(), 1);
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);

            QByteArray expected = hostFrame(0x65, "0:" + padded("Classroom-7", 32)) +
                                  hostFrame(0x66, "1:" + padded("secret-77", 32)) +
                                  hostFrame(0x67, "2:" + padded("192.168.8.2room7", 42));
            if (ssid5G)
                expected += hostFrame(0x68, "7:" + padded("Classroom-7-5G", 32));
            if (pwd5G)
                expected += hostFrame(0x69, "8:" + padded("fivegig-55", 32));
            expected += QByteArray::fromHex("7E04007A6FCE");
            QCOMPARE(rig.module.frames().toHex(' '), expected.toHex(' '));
        }
        g_nDebugLevel = 0;
        Pub_CloseLogFiles();
        // No password in the log: the data of the password items is masked.
        const QByteArray log = TestInstall::readFile(install.dataDir() + "/debug_com.txt");
        QVERIFY(log.contains("write (7E 26 00 7A 66 ** "));
        QVERIFY(!log.contains(QByteArray("secret-77").toHex(' ').toUpper()));
        QVERIFY(!log.contains(QByteArray("fivegig-55").toHex(' ').toUpper()));
        QVERIFY(log.contains(QByteArray("Classroom-7").toHex(' ').toUpper()));
    }

    // Local address and NDEF text together longer than the item's 42 bytes are cut to them.
    void ipAndNdefCut()
    {
        APInfo r{};
        setText(r.localip, sizeof r.localip, "192.168.100.200");
        setText(r.ndef, sizeof r.ndef, "an NDEF text thirty-two bytes 32");
        unsigned char out[64];
        bool cut = false;
        QCOMPARE(NFC_APItemData(r, 0x67, out, &cut), 44);
        QVERIFY(cut);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 44), QByteArray("2:192.168.100.200an NDEF text thirty-two byt"));
    }

    void projectorSet()
    {
        ReaderFixture f;
        LinkRig rig(f, 2);
        ProjectorInfo p;
        // Odd parity (CheckBit 0x80), LenBit 0, StopBit 0, 9600 baud (0x002580, low byte first).
        const unsigned char serial[6] = {0x80, 0x00, 0x00, 0x80, 0x25, 0x00};
        p.stSerialParam.nLen = 6;
        std::memcpy(p.stSerialParam.aData, serial, 6);
        ProjectorCmd *fields[8] = {&p.stPowerOn,       &p.stPowerOff,      &p.stRGBInput,  &p.stHDMInput,
                                   &p.stStandbyNormal, &p.stStandbySaving, &p.stECONormal, &p.stECOECO};
        for (int i = 0; i < 8; ++i) {
            fields[i]->nLen = uint8_t(i + 1);
            for (int j = 0; j <= i; ++j)
                fields[i]->aData[j] = uint8_t(0x10 * (i + 1) + j);
        }
        QCOMPARE(SetProjectorParamToNFC_Start(p), 0);
        QCOMPARE(rig.serve(SetProjectorParamToNFC_Status), 0);
        QByteArray expected = QByteArray::fromHex("7E0A007A91800000802500CE");
        for (int i = 0; i < 8; ++i) {
            QByteArray data;
            for (int j = 0; j <= i; ++j)
                data.append(char(0x10 * (i + 1) + j));
            expected += hostFrame(0x92 + i, data); // 146 power on, 147 power off, ... 153 ECO ECO
        }
        expected += QByteArray::fromHex("7E04007A6FCE");
        QCOMPARE(rig.module.frames().toHex(' '), expected.toHex(' '));

        // A command longer than its field is not sent.
        rig.module.clear();
        p.stECOECO.nLen = 32;
        QCOMPARE(SetProjectorParamToNFC_Start(p), 0);
        QCOMPARE(rig.serve(SetProjectorParamToNFC_Status), 2);
        QCOMPARE(rig.module.items().size(), 8);
    }

    void refusedItemFailsTheSet()
    {
        ReaderFixture f;
        LinkRig rig(f);
        rig.module.setRefused({0x66});
        setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "net");
        QCOMPARE(SetAPInfoToNFC_Start(), 0);
        QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 2);
        QList<int> items;
        for (const auto &i : rig.module.items())
            items << i.item;
        QCOMPARE(items, QList<int>({0x65, 0x66, 0x66})); // two attempts, then the set stops
        // A silent module fails the item too.
        rig.module.clear();
        rig.module.setRefused({});
        rig.module.silent = true;
        QCOMPARE(SetAPInfoToNFC_Start(), 0);
        QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 2);
        QCOMPARE(rig.module.items().size(), 2);
    }

    // A write asked for while the link is still writing an earlier one is not lost: the earlier
    // write's end does not answer for it, the link writes the newer record next. The module is
    // silent while the first item waits for its answer, so the second request lands mid-write.
    void requestDuringAWrite()
    {
        ReaderFixture f;
        LinkRig rig(f, 2);
        auto lastOf = [&](int item) {
            QByteArray data;
            for (const NfcModule::Item &i : rig.module.items())
                if (i.item == item)
                    data = i.data;
            return data;
        };
        setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "OldNet");
        rig.module.silent = true;
        QCOMPARE(SetAPInfoToNFC_Start(), 0);
        QVERIFY(f.pumpUntil([&] { return !rig.module.items().isEmpty(); }, 3000));
        QCOMPARE(SetAPInfoToNFC_Status(), 1);
        setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "NewNet");
        QCOMPARE(SetAPInfoToNFC_Start(), 0);
        rig.module.silent = false;
        QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
        QCOMPARE(lastOf(0x65), "0:" + padded("NewNet", 32));

        rig.module.clear();
        ProjectorInfo p;
        p.stPowerOn.nLen = 1;
        p.stPowerOn.aData[0] = 0x11;
        rig.module.silent = true;
        QCOMPARE(SetProjectorParamToNFC_Start(p), 0);
        QVERIFY(f.pumpUntil([&] { return !rig.module.items().isEmpty(); }, 3000));
        QCOMPARE(SetProjectorParamToNFC_Status(), 1);
        p.stPowerOn.aData[0] = 0x22;
        QCOMPARE(SetProjectorParamToNFC_Start(p), 0);
        rig.module.silent = false;
        // Ten items of 100 ms each, twice, with the link's wait for module output between.
        QVERIFY(f.pumpUntil([] { return SetProjectorParamToNFC_Status() != 1; }, 6000));
        QCOMPARE(SetProjectorParamToNFC_Status(), 0);
        QCOMPARE(lastOf(0x92), QByteArray("\x22", 1));
    }

    void pieces_data()
    {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::addColumn<int>("moduleType");
        const QByteArray tail = NfcModule::deviceTypeReport(0);
        QTest::newRow("type 1 hands no id on") << NfcModule::piece(1, "04A1B2C3") << QList<QByteArray>{} << 1;
        QTest::newRow("type 0 hands the id on") << NfcModule::piece(0, "04A1B2C3") << QList<QByteArray>{"04A1B2C3"}
                                                << 0;
        QTest::newRow("starts with a card report") << NfcModule::cardReport("CARD-9") + tail
                                                   << QList<QByteArray>{"CARD-9"} << 0;
        QTest::newRow("31 characters") << NfcModule::piece(0, QByteArray(31, 'k')) << QList<QByteArray>{QByteArray(31, 'k')}
                                       << 0;
        QTest::newRow("32 characters refused") << NfcModule::piece(0, QByteArray(32, 'k')) << QList<QByteArray>{} << 0;
        QTest::newRow("blank refused") << NfcModule::piece(0, "ab cd") << QList<QByteArray>{} << 0;
        QTest::newRow("quote refused") << NfcModule::piece(0, "ab\"cd") << QList<QByteArray>{} << 0;
        QTest::newRow("control byte refused") << NfcModule::piece(0, "ab\x01") << QList<QByteArray>{} << 0;
        // The companion application would take it for an option.
        QTest::newRow("leading dash refused") << NfcModule::piece(0, "-help") << QList<QByteArray>{} << 0;
        QTest::newRow("dash inside taken") << NfcModule::piece(0, "04-A1") << QList<QByteArray>{"04-A1"} << 0;
        QTest::newRow("no report") << QByteArray(45, '\x11') << QList<QByteArray>{} << 0;
    }
    void pieces()
    {
        QFETCH(QByteArray, piece);
        QFETCH(QList<QByteArray>, ids);
        QFETCH(int, moduleType);
        QCOMPARE(piece.size(), 45);
        QCOMPARE(NFCCOM_ProcessData(nullptr, reinterpret_cast<const unsigned char *>(piece.constData()), 45), 1);
        QCOMPARE(m_ids, ids);
        QCOMPARE(g_nNfcModuleType.load(), moduleType);
        QCOMPARE(NFCCOM_ProcessData(nullptr, nullptr, 45), -1);
        QCOMPARE(NFCCOM_ProcessData(nullptr, reinterpret_cast<const unsigned char *>(piece.constData()), 4), -1);
    }

    // The link reads the module's output in 45-byte pieces and hands each card id on once.
    void cardThroughTheLink()
    {
        ReaderFixture f;
        LinkRig rig(f);
        QVERIFY(rig.board.send(NfcModule::piece(0, "04A1B2C3")));
        QVERIFY(f.pumpUntil([&] { return !m_ids.isEmpty(); }, 1500));
        QVERIFY(rig.board.send(NfcModule::piece(1, "04FFFFFF") + NfcModule::piece(0, "0455")));
        QVERIFY(f.pumpUntil([&] { return m_ids.size() == 2; }, 2500));
        f.pump(1100);
        QCOMPARE(m_ids, QList<QByteArray>({"04A1B2C3", "0455"}));
        QCOMPARE(QByteArray(g_szNfcCardId), QByteArray("0455"));
    }

    void controlExchange()
    {
        ReaderFixture f;
        LinkRig rig(f);
        const unsigned char frame[7] = {0x7E, 0x05, 0x00, 0x7A, 0xA1, 0x05, 0xCE};
        unsigned char answer[7] = {};
        QCOMPARE(f.runWhilePumping([&] { return SendCtrlCmdToNFC_Start(frame, answer); }), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(answer), 7), QByteArray::fromHex("7E0500FAA100CE"));
        QCOMPARE(rig.module.frames(), QByteArray(reinterpret_cast<const char *>(frame), 7));
        rig.module.silent = true;
        QCOMPARE(f.runWhilePumping([&] { return SendCtrlCmdToNFC_Start(frame, answer); }), 1);
        QCOMPARE(rig.module.items().size(), 3); // two attempts
        QCOMPARE(SendCtrlCmdToNFC_Start(nullptr, answer), -1);
    }

    // A control exchange of another thread holds the port while the link waits for module output:
    // a card report that comes right behind the exchange's answer is the link's, whole, and the
    // answer is the exchange's, at its first attempt.
    void controlExchangeWhileTheLinkReads()
    {
        ReaderFixture f;
        LinkRig rig(f);
        rig.module.sendAfterNextControlAnswer(NfcModule::piece(0, "04C0FFEE"));
        const unsigned char frame[7] = {0x7E, 0x05, 0x00, 0x7A, 0xA2, 0x01, 0xCE};
        unsigned char answer[7] = {};
        QCOMPARE(f.runWhilePumping([&] { return SendCtrlCmdToNFC_Start(frame, answer); }), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(answer), 7), QByteArray::fromHex("7E0500FAA200CE"));
        QCOMPARE(rig.module.items().size(), 1);
        QVERIFY(f.pumpUntil([&] { return !m_ids.isEmpty(); }, 1500));
        QCOMPARE(m_ids, QList<QByteArray>{"04C0FFEE"});
    }

    // A module unplugged while a board stays connected: the link ends, so that the device scan can
    // find the module again (it looks for one while none is known), and a new link takes it over.
    void hangUpEndsTheLink()
    {
        ReaderFixture f;
        {
            LinkRig rig(f);
            rig.board.unplug();
            QVERIFY(f.pumpUntil([] { return devtype.load() == 0; }, 3000));
            QCOMPARE(g_cPool.m_nTotalNum.load(), 1);
        }
        LinkRig again(f, 1, {}, 32);
        setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "net");
        QCOMPARE(SetAPInfoToNFC_Start(), 0);
        QCOMPARE(again.serve(SetAPInfoToNFC_Status), 0);
        QCOMPARE(again.module.items().first().item, 0x65);
    }

    void requestsWithoutModule()
    {
        devtype = 0;
        QCOMPARE(SetAPInfoToNFC_Start(), 1);
        QCOMPARE(SetAPInfoToNFC_Status(), 2);
        QCOMPARE(SetProjectorParamToNFC_Start(ProjectorInfo()), 1);
        QCOMPARE(SetProjectorParamToNFC_Status(), 2);
        // With no link running there is no port to send a control frame to.
        const unsigned char frame[7] = {0x7E, 0x05, 0x00, 0x7A, 0xA2, 0x00, 0xCE};
        unsigned char answer[7];
        QCOMPARE(SendCtrlCmdToNFC_Start(frame, answer), 1);
    }

    void heartbeat_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("flag");
        QTest::newRow("NFC module") << 1 << 1;
        QTest::newRow("with projector control") << 2 << 0;
    }
    void heartbeat()
    {
        QFETCH(int, kind);
        QFETCH(int, flag);
        HeartbeatReceiver rx;
        QVERIFY(rx.port() > 0);
        peripheralLinks().controlServicesBeyondLoopback = [] { return true; };
        // What the heartbeat announces: a control service listening.
        controlServiceLinks().appPort = 0;
        StartServiceThread();
        QVERIFY(QTest::qWaitFor([] { return ControlService_ListenPort(false) != 0; }, 10000));
        ReaderFixture f;
        const int64_t started = f.now();
        LinkRig rig(f, kind);
        QByteArray d;
        QVERIFY(f.pumpUntil([&] { return !(d = rx.take()).isEmpty(); }, 3500));
        const int64_t first = f.now() - started;
        QVERIFY2(first >= 2000 && first <= 2010, qPrintable(QString::number(first)));
        QCOMPARE(d.size(), 64);
        QCOMPARE(d.left(10), QByteArray("tolvdevice"));
        QCOMPARE(d.mid(20, 4), QByteArray(1, char(flag)) + QByteArray(3, '\0'));
        QCOMPARE(d.mid(24, 10), QByteArray("AIO-rv27") + QByteArray(2, '\0'));
        QCOMPARE(d.mid(60, 4), QByteArray::fromHex("27210000")); // 8487
        QVERIFY(f.pumpUntil([&] { return !rx.take().isEmpty(); }, 2500));
        const int64_t second = f.now() - started;
        QVERIFY2(second - first >= 2000 && second - first <= 2010, qPrintable(QString::number(second - first)));
    }

    void endsWhenTheLastBoardLeaves()
    {
        ReaderFixture f;
        {
            LinkRig rig(f, 2);
            setText(g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, "net");
            QCOMPARE(SetAPInfoToNFC_Start(), 0);
            QCOMPARE(rig.serve(SetAPInfoToNFC_Status), 0);
            QCOMPARE(devtype.load(), 2);
            g_cPool.RemoveFromPool(kOtherBoard);
            QVERIFY(f.pumpUntil([] { return devtype.load() == 0; }, 3000));
        }
        QCOMPARE(VOS_ThreadCount(), 0);
        QCOMPARE(devtype.load(), 0);
        QCOMPARE(SetAPInfoToNFC_Status(), -1);
        QCOMPARE(SetProjectorParamToNFC_Status(), -1);
    }

    void portDoesNotOpen()
    {
        ReaderFixture f;
        std::strcpy(g_szNfcComPath, "\\\\.\\COM96");
        devtype = 1;
        g_com_nSaveAPInfoStatus = 1;
        g_com_nSavePjtInfoStatus = -1;
        QCOMPARE(NFCCOM_ProcThread(nullptr), 1u);
        QCOMPARE(devtype.load(), 0);
        QCOMPARE(SetAPInfoToNFC_Status(), 2);
        QCOMPARE(SetProjectorParamToNFC_Status(), 2);
    }
};

QTEST_GUILESS_MAIN(TestNfcLink)
#include "tst_nfc_link.moc"
