// Remote diagnosis: the window's recording with the user's log level given back, the log package,
// and the mail helper against a loopback ESMTP stub (STARTTLS with a throw-away certificate)
// scripted to fail at each stage, each failure mapped to its exit code and status text.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "shell/diagnose/remotediagnose.h"
#include "shell/mail/smtp_client.h"
#include "shell/mail/smtp_reply.h"
#include "tests/shell/shell_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace slate::test;

namespace {

// Keeps the raw descriptor of an incoming connection instead of letting QTcpServer wrap it in a
// plain QTcpSocket. The stub gives it to a QSslSocket, which can start in clear text and switch to
// TLS on the same connection.
class DescriptorServer : public QTcpServer
{
public:
    qintptr descriptor = -1;

protected:
    void incomingConnection(qintptr d) override { descriptor = d; }
};

// A blocking ESMTP server on its own thread (the diagnosis waits for the helper synchronously).
class EsmtpStub : public QThread
{
public:
    // Empty means no stage fails. This and the next two settings must be in place before
    // startAndWait(), because the thread reads them without a lock.
    QString failAt;          // greeting, ehlo, starttls, auth, mail, rcpt, data, body
    // When false, the clear-text EHLO reply offers AUTH PLAIN without STARTTLS, which tempts the
    // helper to log in unencrypted.
    bool offerStartTls = true;
    QString certFile, keyFile;
    // Recorded by the thread, read after it ended.
    QByteArray authToken;
    // The lines after DATA as they were received, line ends included, without the closing dot
    // line.
    QByteArray message;
    // Set once the handshake has succeeded, so it stays false for a failure before or during
    // STARTTLS.
    bool encrypted = false;

    // Starts the thread and returns the port once the server has tried to listen. Without the
    // semaphore the caller could read port 0 or connect too early.
    quint16 startAndWait()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

protected:
    void run() override
    {
        // Server and socket are created inside run() so that they belong to this thread, where the
        // blocking waits are made.
        DescriptorServer server;
        // Port 0 lets the system choose a free one, so parallel test runs don't collide.
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        // A helper that never connects ends the thread after 30 seconds rather than blocking the
        // test's wait for good.
        if (!server.waitForNewConnection(30000) || server.descriptor < 0)
            return;
        QSslSocket s;
        s.setSocketDescriptor(server.descriptor);
        // This thread has no event loop, so write() alone would leave the bytes in the buffer; the
        // wait pushes them out.
        auto say = [&](const QByteArray &b) {
            s.write(b);
            s.waitForBytesWritten(10000);
        };
        // Returns one line with its line end, or an empty array on timeout or disconnect. A blank
        // line sent by the client is "\r\n" and so is not mistaken for the end.
        auto line = [&]() -> QByteArray {
            while (!s.canReadLine()) {
                if (!s.waitForReadyRead(10000))
                    return QByteArray();
            }
            return s.readLine();
        };
        // Refuses before any command is read. Returning destroys the socket, which closes the
        // connection.
        if (failAt == "greeting") {
            say("554 go away\r\n");
            return;
        }
        say("220 stub ESMTP\r\n");
        for (;;) {
            const QByteArray l = line();
            if (l.isEmpty())
                return;
            // Upper case is for matching commands only. Base64 is case-sensitive, so the login
            // below is taken from the untouched line.
            const QByteArray cmd = l.trimmed().toUpper();
            // EHLO comes twice in a good run: in clear, where STARTTLS is offered, and again after
            // the handshake, where AUTH PLAIN is offered.
            if (cmd.startsWith("EHLO")) {
                if (failAt == "ehlo")
                    say("554 no\r\n");
                else if (!s.isEncrypted() && offerStartTls)
                    say("250-stub\r\n250-STARTTLS\r\n250 SIZE 100000\r\n");
                else
                    say("250-stub\r\n250 AUTH PLAIN\r\n");
            } else if (cmd == "STARTTLS") {
                if (failAt == "starttls") {
                    say("454 not now\r\n");
                    // The connection stays open after the refusal, so a helper that went on to log
                    // in without TLS would be recorded.
                    continue;
                }
                // Has to go out before the handshake starts: the client waits for this clear-text
                // line before it sends its first TLS bytes.
                say("220 go ahead\r\n");
                QFile c(certFile), k(keyFile);
                c.open(QIODevice::ReadOnly);
                k.open(QIODevice::ReadOnly);
                s.setLocalCertificate(QSslCertificate(c.readAll()));
                s.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
                s.startServerEncryption();
                if (!s.waitForEncrypted(10000))
                    return;
                encrypted = true;
            } else if (cmd.startsWith("AUTH PLAIN")) {
                // "AUTH PLAIN " is 11 characters long; what follows is the base64 login.
                authToken = QByteArray::fromBase64(l.trimmed().mid(11));
                say(failAt == "auth" ? "535 bad\r\n" : "235 ok\r\n");
            } else if (cmd.startsWith("MAIL FROM")) {
                say(failAt == "mail" ? "554 no\r\n" : "250 ok\r\n");
            } else if (cmd.startsWith("RCPT TO")) {
                say(failAt == "rcpt" ? "554 no\r\n" : "250 ok\r\n");
            } else if (cmd == "DATA") {
                if (failAt == "data") {
                    say("554 no\r\n");
                    continue;
                }
                say("354 go\r\n");
                // After the 354 reply, lines are message text and not commands until a line with a
                // single dot.
                for (;;) {
                    const QByteArray d = line();
                    if (d.isEmpty())
                        return;
                    if (d == ".\r\n")
                        break;
                    message += d;
                }
                // The verdict on the message itself comes after the dot, a separate stage from the
                // refusal of DATA above.
                say(failAt == "body" ? "554 no\r\n" : "250 queued\r\n");
            } else if (cmd == "QUIT") {
                say("221 bye\r\n");
                return;
            } else {
                say("500 what\r\n");
            }
        }
    }

private:
    QSemaphore m_ready;
    // Written by the server thread before it releases the semaphore and read by the caller after
    // acquiring it.
    std::atomic<quint16> m_port{0};
};

// Cuts the base64 part named debug.zip out of a mail and decodes it; empty if there is no such
// part.
QByteArray attachmentOf(const QByteArray &message)
{
    const QByteArray marker = "filename=\"debug.zip\"\r\n\r\n";
    const int from = message.indexOf(marker);
    if (from < 0)
        return QByteArray();
    const int start = from + marker.size();
    // The base64 alphabet has no '-', so the first line starting with "--" is the MIME boundary
    // after the attachment.
    const int end = message.indexOf("\r\n--", start);
    QByteArray b64 = message.mid(start, end - start);
    b64.replace("\r\n", "");
    return QByteArray::fromBase64(b64);
}

} // namespace

// Tests the parts alone (reply parser, header encoding, status texts), then the real helper
// against the stub, then the window with a shell script in the helper's place. init() and
// cleanup() surround every data row, so each row starts from fresh links and a fresh environment.
class TstRemoteDiagnose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without openssl m_cert stays empty, which makes mailStages skip; the other tests need no
        // certificate.
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            return;
        const QString dir = m_certDir.path();
        m_cert = dir + "/cert.pem";
        m_key = dir + "/key.pem";
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key,
                                                    "-out", m_cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                                    "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            m_cert.clear();
        // The helper is a separate process, so the certificate's path goes to it through the
        // environment it inherits.
        qputenv("SLATE_MAILTO_CAFILE", m_cert.toUtf8());
    }

    void init()
    {
        m_env = std::make_unique<shelltest::ShellEnv>();
        // The helper built with the project is the default; a test that wants another one sets the
        // link again after init().
        slate::diagnose::diagnoseLinks().mailHelper = qEnvironmentVariable("SLATE_BIN_DIR") + "/mailto";
        qstrncpy(g_stDiagnose.email, "support@example.org", 300);
        qstrncpy(g_stDiagnose.sendemail, "school@example.org", 300);
        qstrncpy(g_stDiagnose.sendpwd, "s3cret pass", 300);
        // Just a placeholder: mailStages replaces it with the stub's port.
        qstrncpy(g_stDiagnose.mailserver, "127.0.0.1:1", 300);
    }
    void cleanup()
    {
        // The links can hold lambdas that capture locals of the finished test, so they must be
        // dropped before anything could call them.
        slate::diagnose::resetDiagnoseLinks();
        m_env.reset();
    }

    // In the code column -1 stands for malformed input and 0 for an incomplete reply; other values
    // are the expected reply code.
    void replyParser_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("single") << QByteArray("220 ready\r\n") << 220 << false;
        QTest::newRow("multi") << QByteArray("250-host\r\n250-STARTTLS\r\n250 SIZE 1\r\n") << 250 << true;
        QTest::newRow("bare code") << QByteArray("354\r\n") << 354 << false;
        // The lines of one reply must carry the same code: 250 followed by 251 is rejected.
        QTest::newRow("mixed codes") << QByteArray("250-a\r\n251 b\r\n") << -1 << false;
        QTest::newRow("letters") << QByteArray("2x0 a\r\n") << -1 << false;
        QTest::newRow("bad separator") << QByteArray("250+a\r\n") << -1 << false;
        QTest::newRow("short") << QByteArray("25\r\n") << -1 << false;
        // The last line has no line end yet, so more input is awaited although "250 " already
        // marks a final line.
        QTest::newRow("incomplete") << QByteArray("250-a\r\n250 b") << 0 << false;
        // 5004 bytes without a line end count as malformed, not as incomplete, so a server can't
        // make the parser buffer without limit.
        QTest::newRow("overlong") << QByteArray("250 ") + QByteArray(5000, 'a') << -1 << false;
    }
    void replyParser()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(bool, startTls);
        slate::mail::SmtpReplyParser p;
        p.feed(input);
        slate::mail::SmtpReply r;
        const auto s = p.next(&r);
        if (code < 0) {
            QCOMPARE(s, slate::mail::SmtpReplyParser::Status::Malformed);
        } else if (code == 0) {
            QCOMPARE(s, slate::mail::SmtpReplyParser::Status::NeedMore);
        } else {
            QCOMPARE(s, slate::mail::SmtpReplyParser::Status::Complete);
            QCOMPARE(r.code, code);
            // Asked for in lower case while the input has capitals: keywords match regardless of
            // case.
            QCOMPARE(r.hasKeyword("starttls"), startTls);
        }
    }

    void headerValues()
    {
        // CR and LF each become a blank, hence two of them. The text stays on one header line and
        // can't add a Bcc header.
        QCOMPARE(slate::mail::EncodeHeaderValue("a\r\nBcc: x@y"), QByteArray("a  Bcc: x@y"));
        // Text outside ASCII is sent as a MIME encoded word: UTF-8 bytes in base64.
        QCOMPARE(slate::mail::EncodeHeaderValue(QString::fromUtf8("Schule \xc3\xa4")),
                 "=?UTF-8?B?" + QByteArray("Schule \xc3\xa4").toBase64() + "?=");
    }

    void resultTexts()
    {
        // Negative codes are for a helper process that didn't start or finish; the positive ones
        // are its exit codes.
        QCOMPARE(slate::diagnose::MailResultText(-1), QString("mailtoProc wait for start error"));
        QCOMPARE(slate::diagnose::MailResultText(-2), QString("mailtoProc wait for finish error"));
        QCOMPARE(slate::diagnose::MailResultText(7), slate::diagnose::MailResultText(4));
        QCOMPARE(slate::diagnose::MailResultText(12),
                 QString("554 possibly trying to use AUTH without ESMTP server, ERROR!"));
        QCOMPARE(slate::diagnose::MailResultText(21), QString("554 DATA, server response error (actual send) Recv"));
        // A code without a text gives an empty string, as does 0 for success.
        QCOMPARE(slate::diagnose::MailResultText(22), QString());
        QCOMPARE(slate::diagnose::MailResultText(0), QString());
    }

    void mailStages_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("offerStartTls");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("sent") << "" << true << 0;
        QTest::newRow("greeting") << "greeting" << true << 9;
        QTest::newRow("ehlo") << "ehlo" << true << 11;
        // This row and the next two share exit code 12: not offering TLS, refusing it and refusing
        // the login are one stage to the helper.
        QTest::newRow("no starttls offered") << "" << false << 12;
        QTest::newRow("starttls refused") << "starttls" << true << 12;
        QTest::newRow("login refused") << "auth" << true << 12;
        QTest::newRow("mail from") << "mail" << true << 16;
        QTest::newRow("rcpt to") << "rcpt" << true << 17;
        QTest::newRow("data") << "data" << true << 19;
        QTest::newRow("message") << "body" << true << 21;
    }
    void mailStages()
    {
        QFETCH(QString, failAt);
        QFETCH(bool, offerStartTls);
        QFETCH(int, exitCode);
        if (m_cert.isEmpty())
            QSKIP("openssl cannot make a test certificate here");
        if (!QSslSocket::supportsSsl())
            QSKIP("TLS is not available to Qt here");
        EsmtpStub stub;
        stub.failAt = failAt;
        stub.offerStartTls = offerStartTls;
        stub.certFile = m_cert;
        stub.keyFile = m_key;
        // The port is known only once the stub is listening, so the server address is written
        // after this call.
        const quint16 port = stub.startAndWait();
        qstrncpy(g_stDiagnose.mailserver, QByteArray("127.0.0.1:" + QByteArray::number(port)).constData(), 300);
        const QString attachment = m_env->install.root() + "/debug.zip";
        // The length is given because the data holds a zero byte, where a plain C string would
        // end. It checks that the attachment travels as binary.
        TestInstall::writeFile(attachment, QByteArray("PK\x03\x04 packed logs \x00\xff", 18));
        RemoteDiagnose d;
        // MailTo blocks until the helper has ended, which is why the stub needs its own thread.
        // The umlaut in the subject forces the encoded form checked below.
        QCOMPARE(d.MailTo(QString::fromUtf8("Schule \xc3\xa4_Ann_3.26.12.17"), "the board\nloses touches", attachment),
                 exitCode);
        // The stub's fields are plain members, so they may be read only after its thread has
        // finished.
        QVERIFY(stub.wait(30000));
        // No login before TLS, never.
        if (!stub.encrypted)
            QVERIFY(stub.authToken.isEmpty());
        if (exitCode == 0) {
            QVERIFY(stub.encrypted);
            // The PLAIN login is an empty identity, the user and the password, separated by zero
            // bytes: 1 + 18 + 1 + 11 = 31 bytes.
            QCOMPARE(stub.authToken, QByteArray("\0school@example.org\0s3cret pass", 31));
            QVERIFY(stub.message.contains("Subject: =?UTF-8?B?"));
            QCOMPARE(attachmentOf(stub.message), TestInstall::readFile(attachment));
            QVERIFY(!stub.message.contains("s3cret"));
        }
    }

    // A stand-in helper shows what the window passes: seven arguments, the password on stdin.
    void helperArgumentsAndExitCodes_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::newRow("sent") << 0 << "T600";
        QTest::newRow("code 4") << 4 << "451 Requested action aborted: No MX records ascertained";
        QTest::newRow("code 7") << 7 << "451 Requested action aborted: No MX records ascertained";
        QTest::newRow("code 17") << 17 << "554 Transaction failed";
        // A negative code selects a path that doesn't exist, so starting the helper fails.
        QTest::newRow("missing helper") << -1 << "mailtoProc wait for start error";
    }
    void helperArgumentsAndExitCodes()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        const QString root = m_env->install.root();
        const QString helper = root + "/fake_mailto";
        // The script writes its arguments to one file, each ended by a zero byte so that line
        // breaks inside them survive, copies stdin to another and exits with the wanted code.
        TestInstall::writeFile(helper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                           root.toUtf8() + "/args'\ncat > '" + root.toUtf8() + "/stdin'\nexit " +
                                           QByteArray::number(exitCode) + "\n");
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        slate::diagnose::diagnoseLinks().mailHelper = exitCode < 0 ? root + "/no_such_helper" : helper;
        // Cuts the recording to 50 ms so that each row runs quickly.
        slate::diagnose::diagnoseLinks().durationMs = 50;
        int levelDuringRecording = -1;
        // Runs while the recording is on: it notes the log level in force and writes a line, so
        // the GUI log has something to pack.
        slate::diagnose::diagnoseLinks().restartBoards = [&] {
            levelDuringRecording = g_nDebugLevel.load();
            Pub_LogMessage(LOG_GUI, "test", 7, "recorded line");
        };
        g_nDebugLevel = 3;
        RemoteDiagnose d;
        QSignalSpy done(&d, &RemoteDiagnose::diagnoseDone);
        d.show();
        d.field(0)->setText("School");
        d.startButton()->click();
        // With only the first field filled, the click gives a red message and starts nothing.
        QVERIFY(d.statusLabel()->text().contains("T595T599"));
        QVERIFY(d.statusLabel()->text().contains("red"));
        QVERIFY(done.isEmpty());
        d.field(1)->setText("Ann");
        d.field(2)->setText(QString(300, 'x') + "more");
        // 304 characters were set; the field keeps the first 300.
        QCOMPARE(d.field(2)->text().size(), 300);
        d.startButton()->click();
        QVERIFY(!d.startButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 60000);
        QCOMPARE(done.first().first().toInt(), exitCode);
        QCOMPARE(levelDuringRecording, 7);
        // The recording raised the level to 7; the user's 3 must be back whether or not the mail
        // was sent.
        QCOMPARE(g_nDebugLevel.load(), 3);
        QVERIFY(d.statusLabel()->text().contains(status));
        QVERIFY(d.lastSubject().startsWith("School_Ann_3."));
        const QString zip = QString::fromUtf8(g_szLogPackageDir) + "/debug.zip";
        // The package is built even when the helper can't start, so this also holds for the
        // missing helper.
        QVERIFY(d.lastBody().contains(zip + "   exists"));
        QByteArray listing;
        {
            QProcess p;
            p.start("/usr/bin/7z", {"l", "--", zip});
            QVERIFY(p.waitForFinished(30000));
            listing = p.readAllStandardOutput();
        }
        QVERIFY(listing.contains("debug_gui.txt"));
        // The package holds the logs: private to the owner, as they are.
        QCOMPARE(QFileInfo(zip).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        d.grab().save(QStringLiteral("remote_diagnose.png"));
        // No script ran in this row, so there are no argument or stdin files to read.
        if (exitCode < 0)
            return;
        const QList<QByteArray> args = TestInstall::readFile(root + "/args").split('\0');
        // Recipient first, then the sender, whose address comes again as the last argument.
        // value() gives an empty array for a missing entry, so a short list fails the comparison
        // instead of crashing.
        QCOMPARE(args.value(0), QByteArray("support@example.org"));
        QCOMPARE(args.value(1), QByteArray("school@example.org"));
        QCOMPARE(args.value(6), QByteArray("school@example.org"));
        // Command lines can be read by other processes, so the password must not be among the
        // arguments.
        QVERIFY(!TestInstall::readFile(root + "/args").contains("s3cret"));
        QCOMPARE(TestInstall::readFile(root + "/stdin"), QByteArray("s3cret pass\n"));
    }

    // Escape during the recording must restore the log level and clear the shared flags at once,
    // and no result may follow.
    void closedEarlyRestoresLevel()
    {
        slate::diagnose::diagnoseLinks().restartBoards = [] {};
        g_nDebugLevel = 2;
        // Set by hand because the window is created directly here; closing it has to clear both.
        g_gui_nRemoteDiagnosing = 1;
        g_nDialogShowing = 1;
        RemoteDiagnose d;
        QSignalSpy done(&d, &RemoteDiagnose::diagnoseDone);
        d.show();
        for (int i = 0; i < 3; ++i)
            d.field(i)->setText("x");
        d.startButton()->click();
        // Waits until the recording has really begun; an earlier Escape would find the level still
        // at 2 and prove nothing.
        QTRY_COMPARE(g_nDebugLevel.load(), 7);
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(g_nDebugLevel.load(), 2);
        QCOMPARE(g_gui_nRemoteDiagnosing, 0);
        QCOMPARE(g_nDialogShowing, 0);
        // Gives a late timer or queued signal time to arrive before the check that no result was
        // reported.
        QTest::qWait(100);
        QVERIFY(done.isEmpty());
    }

private:
    // Made anew for every data row by init() and destroyed by cleanup().
    std::unique_ptr<shelltest::ShellEnv> m_env;
    // Lives as long as the test object, so the one certificate serves all rows; the directory is
    // removed with it.
    QTemporaryDir m_certDir;
    QString m_cert, m_key;
};

QTEST_MAIN(TstRemoteDiagnose)
#include "tst_remote_diagnose.moc"
