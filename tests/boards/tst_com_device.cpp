// Serial transport against a board on a pseudo-terminal: EM frames, heartbeats and garbage,
// the VG circular mode across the ring end, port settings and writes.

#include "boards/transport/com_device.h"
#include "core/log.h"
#include "tests/support/pty_board.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace slate::test;

namespace {
// Checks the serial transport against a pseudo-terminal, where a simulated board writes bytes at
// one end and a COMDevice opened on the other end must return the right frames. A test sends a
// crafted byte string through the board, calls one of the read methods and compares both the
// returned length and the bytes. Other tests go the other way, or check port settings, logging and
// return codes. Each test builds its own board and device, so only the process-wide debug level
// and VG run flag outlive a test. The port has to be opened before a read or write can succeed.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
QByteArray bytes(const unsigned char *b, int n)
{
    return QByteArray(reinterpret_cast<const char *>(b), n);
}
// Patches the id into the third byte of a fixed six-byte frame, so frames sent in a row can be
// told apart: emFrame(3) gives 7E0403FA52CE.
QByteArray emFrame(int id)
{
    return hex("7E0401FA52CE").replace(2, 1, QByteArray(1, char(id)));
}
} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data only supplies the
// rows for the slot it is named after.
class TstComDevice : public QObject
{
    Q_OBJECT
private slots:
    // The second byte counts what follows it up to the CE end byte, so a frame's total is that
    // value plus 2: 04 gives 6 bytes, 05 gives 7.
    void getOnePack_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("speed");
        QTest::newRow("one frame") << hex("7E0401FA52CE") << 6 << hex("7E0401FA52CE") << 0;
        QTest::newRow("garbage before") << hex("0102037E7E0501FA3010CE") << 7 << hex("7E0501FA3010CE") << 0;
        QTest::newRow("wrong end byte") << hex("7E0401FA52CC7E0402FA52CE") << 6 << hex("7E0402FA52CE") << 0;
        // 0x12 is 18, one above the longest length accepted. The search must resume inside the
        // refused frame, because the good one starts at its fourth byte.
        QTest::newRow("length 18 is too long") << hex("7E12017E0403FA52CE") << 6 << hex("7E0403FA52CE") << 0;
        // The upper limit itself: 0x11 is 17, so 1 start byte, 1 length byte, 16 filler bytes and
        // CE make 19.
        QTest::newRow("length 17 fits") << hex("7E11") + QByteArray(16, 1) + hex("CE") << 19
                                        << hex("7E11") + QByteArray(16, 1) + hex("CE") << 0;
        QTest::newRow("incomplete") << hex("7E0401FA52") << -1 << QByteArray() << 0;
        QTest::newRow("0x7E last") << hex("01027E") << -1 << QByteArray() << 0;
        QByteArray ten;
        for (int i = 1; i <= 10; ++i)
            ten += emFrame(i);
        // Ten frames are 60 waiting bytes. The reader then passes over frames 1 and 2, returns
        // frame 3 and reports 3 through the flag, where a lone frame reports 0.
        QTest::newRow("backlog delivers the third") << ten << 6 << emFrame(3) << 3;
        // 57 bytes are waiting and the first 6 form a whole frame, yet the call returns -1 because
        // the bytes after it form no frame to move on to.
        QTest::newRow("backlog with an incomplete follower")
            << emFrame(1) + QByteArray(51, 0x11) << -1 << QByteArray() << 0;
    }
    void getOnePack()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, result);
        QFETCH(QByteArray, frame);
        QFETCH(int, speed);
        PtyBoard board;
        QVERIFY(board.ok());
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), 1);
        QVERIFY(board.send(stream));
        unsigned char buf[32] = {0};
        // Starts at a value no row expects, so a call that returns a frame without setting the
        // flag fails the comparison.
        int flag = -7;
        QCOMPARE(com.GetOnePack(buf, &flag), result);
        if (result > 0) {
            QCOMPARE(bytes(buf, result), frame);
            QCOMPARE(flag, speed);
        }
        com.CloseCom();
    }

    // Sends 6000 bytes without a single 0x7E. Every call must return -1 and leave the end position
    // within the ring, however much garbage has gone by.
    void streamWithoutFrameStartNeverOverflows()
    {
        PtyBoard board;
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), 1);
        unsigned char buf[32];
        for (int round = 0; round < 6; ++round) {
            QVERIFY(board.send(QByteArray(1000, char(0x55))));
            for (int i = 0; i < 3; ++i) {
                int flag = 0;
                QCOMPARE(com.GetOnePack(buf, &flag), -1);
                QVERIFY(com.endPos() <= COM_RING_SIZE);
            }
        }
        // A frame after all that garbage is still found.
        QVERIFY(board.send(emFrame(9)));
        int flag = 0;
        int n = -1;
        // Garbage may still be queued ahead of the frame, so a few calls returning -1 are allowed
        // before it turns up.
        for (int i = 0; i < 10 && n < 0; ++i)
            n = com.GetOnePack(buf, &flag);
        QCOMPARE(bytes(buf, n), emFrame(9));
        com.CloseCom();
    }

    void getDataSkipsHeartbeatsGetOrgDataDoesNot()
    {
        PtyBoard board;
        COMDevice com;
        const QByteArray stream = hex("7E04017A52CE7E0501FA3010CE");
        unsigned char buf[16];
        QCOMPARE(com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), 1);
        QVERIFY(board.send(stream));
        // The stream holds a 6-byte heartbeat and a 7-byte frame. Asking for 7 bytes must give the
        // second one whole, not the first 7 bytes of the stream.
        QCOMPARE(com.GetData(buf, 7, 0x7E, 1), 7);
        QCOMPARE(bytes(buf, 7), hex("7E0501FA3010CE"));

        QCOMPARE(com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), 1);
        QVERIFY(board.send(stream));
        // The unfiltered read returns the heartbeat plus the 7E that opens the next frame, which
        // leaves 13 - 7 = 6 bytes, one short for another read.
        QCOMPARE(com.GetOrgData(buf, 7, 0x7E, 1), 7);
        QCOMPARE(bytes(buf, 7), stream.left(7));
        QCOMPARE(com.GetOrgData(buf, 7, 0x7E, 1), -1); // 6 bytes left, nothing more comes
        com.CloseCom();
    }

    void readComSkipsHeartbeatOnlyWithNewBytes()
    {
        PtyBoard board;
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        unsigned char buf[32];
        QCOMPARE(com.ReadCom(buf, 15), -1);
        // The first call reads 15 bytes, drops the heartbeat at their head and lacks 6.
        QVERIFY(board.send(hex("7E0401FA52CE") + QByteArray(15, 0x22)));
        QCOMPARE(com.ReadCom(buf, 15), -1);
        // The 9 bytes kept from the first call and the 6 still waiting in the port make up the 15.
        QCOMPARE(com.ReadCom(buf, 15), 15);
        QCOMPARE(bytes(buf, 15), QByteArray(15, 0x22));

        // The heartbeat is already buffered when the call reads nothing new: it stays.
        QVERIFY(board.send(hex("7E0409FA52CE") + hex("7E0401FA52CE") + QByteArray(14, 0x33)));
        int flag = -1;
        // Taking one frame pulls all 26 bytes into the buffer and leaves 20. That already covers
        // the 15 asked for next, so ReadCom has no need to read the port.
        QCOMPARE(com.GetOnePack(buf, &flag), 6);
        QCOMPARE(com.buffered(), 20);
        QCOMPARE(com.ReadCom(buf, 15), 15);
        QCOMPARE(bytes(buf, 6), hex("7E0401FA52CE"));
        com.CloseCom();
    }

    // A board unplugged under the reader: the log tells the port's real error, not "errno 0".
    void unplugLogsTheRealError()
    {
        TestInstall t;
        QCOMPARE(t.setUpConfigDir(), 0);
        g_nDebugLevel = 3;
        PtyBoard board;
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        board.unplug();
        unsigned char buf[32];
        QCOMPARE(com.ReadCom(buf, 15), -1);
        com.CloseCom();
        g_nDebugLevel = 0;
        // The log is closed before it is read back, and the level goes back to 0 first because it
        // is global and later tests share it.
        Pub_CloseLogFiles();
        const QByteArray log = TestInstall::readFile(t.dataDir() + "/debug_com.txt");
        // Built from EIO and strerror, so the expected text follows the platform's own number and
        // wording.
        const QByteArray expected =
            QByteArray("ClearCommError failed(") + QByteArray::number(EIO) + ", " + QByteArray(std::strerror(EIO)) + ")";
        QVERIFY2(log.contains(expected), log.constData());
    }

    void portSettingsAndReopen()
    {
        PtyBoard board;
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), 1);
        QCOMPARE(board.baudRate(), 115200);
        // While the port is open, parity 'N' is held as the number 0. After CloseCom the device
        // reports its defaults again, 57600 and the letter 'N'.
        QCOMPARE(com.parity(), char(0));
        // Exclusive while open.
        COMDevice second;
        if (geteuid() != 0) // the exclusive flag does not bind root
            QCOMPARE(second.OpenCom(board.comName().constData(), 115200, 8, '1', 'N'), -1);
        QCOMPARE(com.CloseCom(), 1);
        QCOMPARE(com.baudRate(), 57600);
        QCOMPARE(com.parity(), 'N');
        // Reopen after close, on the same port, at another speed.
        QCOMPARE(com.OpenCom(board.comName().constData(), 19200, 8, '1', 'N'), 1);
        QCOMPARE(board.baudRate(), 19200);
        com.CloseCom();
        // Opens by the pseudo-terminal's slave name instead of the COM-style name used above, with
        // two stop bits.
        QCOMPARE(com.OpenVGCom(board.slaveName().toLocal8Bit().constData(), 57600, 8, '2', 'O'), 1);
        QCOMPARE(board.baudRate(), 57600);
        QVERIFY(board.twoStopBits()); // (a pseudo-terminal keeps no parity setting to check)
        com.CloseCom();
        QCOMPARE(com.OpenCom("\\\\.\\COM98", 115200, 8, '1', 'N'), -1);
        QCOMPARE(com.OpenCom(nullptr, 115200, 8, '1', 'N'), -1);
    }

    void writes()
    {
        PtyBoard board;
        COMDevice com;
        const unsigned char cmd[4] = {0x10, 0xFF, 0xFF, 0x0E};
        // Writes return 1 or 0 as a success flag, not a byte count. A closed port, a null buffer
        // and a zero length all give 0.
        QCOMPARE(com.WriteCom(cmd, 4), 0); // not open
        QCOMPARE(com.OpenCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        QCOMPARE(com.WriteCom(cmd, 4), 1);
        QCOMPARE(com.WriteComBytewise(cmd, 4), 1);
        QCOMPARE(com.WriteCom(nullptr, 4), 0);
        QCOMPARE(com.WriteComBytewise(cmd, 0), 0);
        // Exactly two copies of the command arrive, one from each successful write, so the
        // bytewise path puts the same bytes on the line as the block write.
        QCOMPARE(board.received(8), hex("10FFFF0E10FFFF0E"));
        com.CloseCom();
    }

    void getIRDataAnswersAScriptedBoard()
    {
        PtyBoard board;
        board.runScript(
            [](const QByteArray &in) { return in.startsWith('\x10') ? hex("FF10000100020000") : QByteArray(); });
        COMDevice com;
        QCOMPARE(com.OpenCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        const unsigned char detect = 0x10;
        QCOMPARE(com.WriteCom(&detect, 1), 1);
        unsigned char buf[8];
        QCOMPARE(com.GetIRData(buf, 8, 2000), 8);
        QCOMPARE(bytes(buf, 8), hex("FF10000100020000"));
        // The script answers only when a request comes in and its 8 bytes are already taken, so
        // this read must give up with -1.
        QCOMPARE(com.GetIRData(buf, 8, 100), -1);
        board.stopScript();
        com.CloseCom();
    }

    void vgFramesAcrossTheRingEnd()
    {
        PtyBoard board;
        COMDevice com;
        QCOMPARE(com.OpenVGCom(board.comName().constData(), 57600, 8, '1', 'N'), 1);
        QCOMPARE(g_nVGReadRun.load(), 1);
        unsigned char buf[8];
        // 599 five-byte frames and one stray byte bring the read position to 4 bytes before the end.
        QByteArray frames;
        for (int i = 0; i < 599; ++i)
            frames += hex("5701020304");
        int taken = 0;
        // 500 is a multiple of 5, so no frame is split between sends. The 2995 bytes go out as
        // five chunks of 100 frames and one of 99, each drained before the next.
        for (int sent = 0; sent < frames.size(); sent += 500) {
            QVERIFY(board.send(frames.mid(sent, 500), 0));
            const int expect = int(frames.mid(sent, 500).size()) / 5;
            for (int k = 0; k < expect; ++k) {
                int n = -1;
                for (int tries = 0; tries < 100 && n < 0; ++tries)
                    n = com.ReadVGCom(buf, 6);
                QCOMPARE(n, 5);
                ++taken;
            }
        }
        QCOMPARE(taken, 599);
        // A refused frame start (another start in its sixth byte) is skipped byte by byte.
        QVERIFY(board.send(hex("00") + hex("F2A1A2A3A4A5"), 0));
        int n = -1;
        for (int tries = 0; tries < 100 && n < 0; ++tries)
            n = com.ReadVGCom(buf, 6);
        QCOMPARE(n, 6);
        QCOMPARE(bytes(buf, 6), hex("F2A1A2A3A4A5"));
        // The frames fill positions 0 to 2994 and the stray byte 2995. The six-byte frame then
        // takes 2996 to 2999 and wraps into 0 and 1, so the next read starts at 2.
        QCOMPARE(com.startPos(), 2);
        QCOMPARE(com.unreadCount(), 0);

        // A 0xF1 frame whose answer text begins in its fourth byte is refused at its first byte.
        QVERIFY(board.send(hex("F18100576126") + hex("6C01"), 0));
        n = -1;
        for (int tries = 0; tries < 100 && n < 0; ++tries)
            n = com.ReadVGCom(buf, 6);
        // F1, 81 and 00 are dropped one at a time, and the frame starting at 57 uses up the
        // remaining 5 of the 8 bytes.
        QCOMPARE(n, 5);
        QCOMPARE(bytes(buf, 5), hex("5761266C01"));
        com.CloseCom();
        // Opening in VG mode sets this global flag to 1 and CloseCom clears it. A read after that
        // returns -1.
        QCOMPARE(g_nVGReadRun.load(), 0);
        QCOMPARE(com.ReadVGCom(buf, 6), -1);
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TstComDevice)
#include "tst_com_device.moc"
