// The online update against a loopback HTTP server: the description check, the version
// comparison, the question, the package download with its checksum, redirects, cancel and the
// failure boxes; then the installation of packages into a temporary program folder.

#include "core/configdir.h"
#include "platform/system.h"
#include "shell/gui_state.h"
#include "shell/shell_links.h"
#include "shell/tool_windows.h"
#include "shell/update/update_install.h"
#include "shell/update/update_windows.h"
#include "shell/update/vekupdate.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/http_stub.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/zip_writer.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace slate::test;
using namespace slate::update;

namespace {

// Gives the digest as 32 lowercase hex digits, the form the tests put into the md5 field of the
// served description.
QByteArray md5Hex(const QByteArray &d)
{
    return QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex();
}

// Builds the installed side's description. Its default version 16.12.07 is the baseline for the
// flow tests, so 16.12.08 there counts as newer. The address goes in unescaped and must hold no
// character that is special in XML.
QByteArray clientXml(const QString &url, const QByteArray &version = "16.12.07")
{
    return "<?xml version=\"1.0\"?>\n<AutoUpdater><WinOs><OsVersion>Linux</OsVersion></WinOs><Updater><UpdateConfigUrl>" +
           url.toUtf8() + "</UpdateConfigUrl><Version>" + version +
           "</Version><LastUpdateTime>2016-12-07</LastUpdateTime></Updater></AutoUpdater>\n";
}

// Builds the server's side of the comparison. The url is a folder and the name is added to it:
// with base/pkg and p.zip the package is requested at /pkg/p.zip. Values go in as they stand, so a
// row can put an odd name in front of the name check.
QByteArray serverXml(const QByteArray &version, const QByteArray &md5, const QByteArray &url, const QByteArray &name)
{
    return "<?xml version=\"1.0\"?>\n<AutoUpdater><Linux><Version>" + version + "</Version><md5>" + md5 +
           "</md5><url>" + url + "</url><name>" + name +
           "</name><LastUpdateTime>2026-12-01</LastUpdateTime></Linux></AutoUpdater>\n";
}

// Thrown by the tests' stand-in for execv: the process would have been replaced there.
struct ExecReplaced
{
};

// The mask drops the file type bits and keeps permissions plus set-id and sticky bits, so a result
// compares directly with 0600 or 0755. A file that cannot be read gives -1, which equals no mode.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Keeps the order in which the boxes were shown, so one comparison checks number, text and
// sequence together.
QStringList texts(RecordingPrompts &p)
{
    QStringList out;
    for (const RecordedPrompt &b : p.boxes())
        out << b.text;
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so a row starts with a fresh install
// folder and prompt recorder. The code under test also reads process-wide settings (installer,
// timeouts, limits, links, globals); a test that changes one relies on init() or cleanup() to set
// it back. The first tests check single rules, the middle ones drive VekUpdate over HTTP with a
// recording installer, and the last ones call ReplaceFile_Window with real archives.
class TstUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Sets the defaults for a flow that runs through: questions are answered Yes and the installer
    // merely records. Tests that need another answer, limit or timeout change it before they build
    // VekUpdate, which starts its check by itself.
    void init()
    {
        m_env = std::make_unique<shelltest::ShellEnv>();
        m_prompts = std::make_unique<RecordingPrompts>();
        m_prompts->answer = QMessageBox::Yes;
        slate::setPrompts(m_prompts.get());
        m_installed.clear();
        // The file name is read when the installer is called, not here, because the flow sets
        // g_szUpdateZipName on the way. A run offering p.zip is recorded as folder/p.zip.
        updateInstaller() = [this](const QString &folder) {
            m_installed << QString(folder + QLatin1Char('/') + g_szUpdateZipName);
        };
        updateTimeouts() = UpdateTimeouts{10000, 20000};
        // Starts at 1 so that a 0 at the end of a test proves the flow cleared it, rather than
        // that it was never set.
        g_nDialogShowing = 1;
    }
    // Undoes the process-wide changes even after a failed check, since Qt Test still calls it
    // then. The prompt pointer is taken back before the recorder is destroyed; the other way round
    // it would dangle.
    void cleanup()
    {
        resetUpdateInstaller();
        updateTimeouts() = UpdateTimeouts{};
        updateLimits() = UpdateLimits{};
        resetInstallLinks();
        slate::shell::resetShellLinks();
        slate::setPrompts(nullptr);
        m_prompts.reset();
        m_env.reset();
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<int>("result");
        QTest::newRow("same") << "16.12.07" << "16.12.07" << 0;
        QTest::newRow("newer") << "16.12.08" << "16.12.07" << 1;
        QTest::newRow("fewer parts") << "17.01" << "16.12.07" << -1;
        QTest::newRow("more parts") << "1.0.0.1" << "9.9.9" << 1;
        QTest::newRow("double dot") << "1.2" << "1..2" << 0;
        QTest::newRow("older") << "1.2.3" << "1.3.0" << -1;
        QTest::newRow("no parts") << "." << "..." << -1;
        QTest::newRow("letters as 0") << "1.a" << "1.0" << 0;
    }
    // The offered version is the first argument, so 1 means there is something newer to fetch. The
    // flow rows for an equal version and for fewer parts show that 0 and -1 both end without a
    // download.
    void versionComparison()
    {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(int, result);
        QCOMPARE(CompareVersionTexts(offered, installed), result);
    }

    // The digest is the well-known MD5 of "abc". Zero means a match; blanks around the text and
    // upper case are tolerated, as the description may carry either. One changed last digit or a
    // missing file must give a non-zero result.
    void checksumText()
    {
        TestInstall::writeFile(m_env->install.root() + "/f", "abc");
        const QString f = m_env->install.root() + "/f";
        QCOMPARE(VekUpdate::verifyFileMd5(f, "900150983cd24fb0d6963f7d28e17f72"), 0);
        QCOMPARE(VekUpdate::verifyFileMd5(f, " 900150983CD24FB0D6963F7D28E17F72\n"), 0);
        QVERIFY(VekUpdate::verifyFileMd5(f, "900150983cd24fb0d6963f7d28e17f73") != 0);
        QVERIFY(VekUpdate::verifyFileMd5(f + "x", "900150983cd24fb0d6963f7d28e17f72") != 0);
    }

    // A package over 2 GiB (a sparse file of zeros here) is hashed whole, not refused.
    void checksumOfLargePackage()
    {
        const QString f = m_env->install.root() + "/big";
        QFile big(f);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // The size is 2147483649 bytes, two more than a signed 32-bit integer can hold, so a
        // length kept in an int would overflow. The cast comes before the shift because 1 << 31
        // does not fit an int either.
        QVERIFY(big.resize((qint64(1) << 31) + 1));
        big.close();
        QCOMPARE(VekUpdate::verifyFileMd5(f, "97cdd4bb45c3d5d652c0079901fb4eec"), 0);
        QFile::remove(f);
    }

    // The scheme and the host count together: https may go to a remote host, plain http is limited
    // to the loopback host, and another scheme is refused even for 127.0.0.1. The loopback
    // exception is what lets the other tests use HttpStub without certificates.
    void addressRules_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.org/a.xml" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/a.xml" << true;
        QTest::newRow("http localhost") << "http://localhost/a.xml" << true;
        QTest::newRow("http remote") << "http://updates.example.org/a.xml" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.xml" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }
    void addressRules()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateUrlAllowed(QUrl(address)), allowed);
    }

    // The name comes from the server's description and becomes a file name in the download folder.
    // Separators could lead out of that folder, and a leading dash could be taken for a command
    // line option. The row with a line feed catches a pattern whose end anchor also matches just
    // before a final line feed.
    void packageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("zip") << "slate_16.12.08-x.zip" << true;
        QTest::newRow("path") << "../p.zip" << false;
        QTest::newRow("subfolder") << "a/p.zip" << false;
        QTest::newRow("option") << "-oevil" << false;
        QTest::newRow("hidden") << ".p.zip" << false;
        QTest::newRow("blank") << "p q.zip" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing line feed") << "p.zip\n" << false;
    }
    void packageNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(IsPlainFileName(name), plain);
    }

    // The whole check against the loopback server; the installer is a recorder here.
    void flow_data()
    {
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("badMd5");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("packageRequests");
        QTest::addColumn<bool>("installed");
        // The default answer Yes accepts the question, whose text is T401, the offered version, a
        // line feed and T402. One request for the package follows, and the installer is called
        // without a further box.
        QTest::newRow("newer installed") << QByteArray("16.12.08") << QByteArray("p.zip") << false
                                         << QStringList{"T40116.12.08\nT402"} << 1 << true;
        QTest::newRow("same version") << QByteArray("16.12.07") << QByteArray("p.zip") << false
                                      << QStringList{"T412"} << 0 << false;
        QTest::newRow("fewer parts") << QByteArray("17.01") << QByteArray("p.zip") << false << QStringList{"T412"}
                                     << 0 << false;
        // The description carries the digest of other bytes, so no download can match. The package
        // is fetched three times: the first two failures show T411, the third shows T410 and ends
        // the flow.
        QTest::newRow("checksum mismatch") << QByteArray("16.12.08") << QByteArray("p.zip") << true
                                           << QStringList{"T40116.12.08\nT402", "T411", "T411", "T410"} << 3
                                           << false;
        // The version is newer, so the question still comes first; the name is refused after the
        // Yes and before a request goes out, hence 0 package requests.
        QTest::newRow("hostile name") << QByteArray("16.12.08") << QByteArray("..%2Fp.zip") << false
                                      << QStringList{"T40116.12.08\nT402", "T403\nT404"} << 0 << false;
    }
    void flow()
    {
        QFETCH(QByteArray, offered);
        QFETCH(QByteArray, name);
        QFETCH(bool, badMd5);
        QFETCH(QStringList, boxes);
        QFETCH(int, packageRequests);
        QFETCH(bool, installed);

        HttpStub http;
        const QByteArray package = "PK-package-bytes";
        // Turns ..%2Fp.zip into ../p.zip, while p.zip stays as it is. The description therefore
        // carries the real slash, and the row's data stays readable.
        const QByteArray realName = QByteArray::fromPercentEncoding(name);
        // The description must be routed before VekUpdate is built, but after HttpStub has its
        // port, because the package folder in it contains the server's address.
        http.route("/UpdateConfig.xml",
                   {200, serverXml(offered, badMd5 ? md5Hex("other") : md5Hex(package),
                                   http.base().toUtf8() + "/pkg", realName)});
        http.route("/pkg/p.zip", {200, package});
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));

        // Construction starts the check, so the routes and ClientUpdate.xml must be in place by
        // now.
        VekUpdate u;
        // The spy is connected after the check has started. That works because the answers arrive
        // through the event loop, which first turns in the wait below; a flow that ends inside the
        // constructor has to be checked with finishedFlow() instead, as missingClientValues()
        // does.
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(texts(*m_prompts), boxes);
        QCOMPARE(http.count("/pkg/p.zip"), packageRequests);
        QCOMPARE(m_installed.size(), installed ? 1 : 0);
        if (installed) {
            // Reads the file at the path the installer was given, which proves that the checked
            // package still lies there at the moment of handing over.
            QCOMPARE(TestInstall::readFile(m_installed.first()), package);
            QCOMPARE(g_szUpdateZipName, QString("p.zip"));
        }
        QCOMPARE(g_nDialogShowing, 0);
    }

    // A description or package larger than its limit is stopped while it downloads, not kept,
    // not installed and not fetched again.
    void tooLarge_data()
    {
        QTest::addColumn<bool>("package");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("description") << false << QStringList{"T408"};
        QTest::newRow("package") << true << QStringList{"T40116.12.08\nT402", "T408"};
    }
    // One body of the two exceeds the limit of 10000 bytes: in the package row the description
    // stays small and the package has 20000 bytes, in the other row the description itself is
    // padded.
    void tooLarge()
    {
        QFETCH(bool, package);
        QFETCH(QStringList, boxes);
        HttpStub http;
        const QByteArray bytes(20000, 'p');
        QByteArray description = serverXml("16.12.08", md5Hex(bytes), http.base().toUtf8() + "/pkg", "p.zip");
        // Blanks after the root element leave the XML valid, so size is the one reason left to
        // refuse it.
        if (!package)
            description += QByteArray(20000, ' ');
        http.route("/UpdateConfig.xml", {200, description});
        http.route("/pkg/p.zip", {200, bytes});
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        updateLimits() = UpdateLimits{10000, 10000, 10000};
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(texts(*m_prompts), boxes);
        // The recorder would answer Yes to a retry, so a count of 1 shows that an oversized
        // package is final, unlike a wrong checksum, which is fetched three times.
        QCOMPARE(http.count("/pkg/p.zip"), package ? 1 : 0);
        QVERIFY(m_installed.isEmpty());
        const QString folder = QString::fromUtf8(g_gui_szDownloadTemp);
        QVERIFY(!QFile::exists(folder + (package ? "/p.zip" : "/UpdateConfig.xml")));
        QCOMPARE(g_nDialogShowing, 0);
    }

    // The question's text carries the offered version from the server: the box shows it as it
    // stands, never as markup.
    void questionShowsPlainText()
    {
        const QString text = "T401<img src=\"x\"><b>16.12.08</b>\nT402";
        const std::unique_ptr<QMessageBox> box =
            slate::makePromptBox(QMessageBox::Question, "T400", text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // This is the object name Qt gives the label inside a message box. Checking the label as
        // well as the box proves that the format reached the widget that draws the text.
        QLabel *label = box->findChild<QLabel *>("qt_msgbox_label");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    // Compares the whole request list, not just the package count, so a request to some other
    // address after the No would fail the test too.
    void answeredNo()
    {
        HttpStub http;
        http.route("/UpdateConfig.xml", {200, serverXml("16.12.08", md5Hex("x"), http.base().toUtf8(), "p.zip")});
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        m_prompts->answer = QMessageBox::No;
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(http.requests(), QList<QByteArray>{"/UpdateConfig.xml"});
        QCOMPARE(g_nDialogShowing, 0);
    }

    void missingClientValues_data()
    {
        QTest::addColumn<QByteArray>("client");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("other root") << QByteArray("<Other><WinOs><OsVersion>Linux</OsVersion></WinOs></Other>");
        QTest::newRow("no address") << QByteArray("<AutoUpdater><WinOs><OsVersion>Linux</OsVersion></WinOs></AutoUpdater>");
    }
    // These flows end inside the constructor, before a spy could be connected and without a turn
    // of the event loop, so the state is checked right after construction. A download count of 0
    // shows that the flow stopped before the network.
    void missingClientValues()
    {
        QFETCH(QByteArray, client);
        if (!client.isEmpty())
            TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml", client);
        VekUpdate u;
        QVERIFY(u.finishedFlow());
        QCOMPARE(texts(*m_prompts), QStringList{"T403\nT404"});
        QCOMPARE(u.downloadCount(), 0);
        QCOMPARE(g_nDialogShowing, 0);
    }

    // A redirect on the same host is shown with its target as a question (T409), then followed;
    // the version found there equals the installed one, hence T412. The %1 stands for the server's
    // address, which is known only once the stub runs.
    void redirects_data()
    {
        QTest::addColumn<bool>("sameHost");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("same host followed") << true << QStringList{"T409%1/real.xml?", "T412"};
        QTest::newRow("other host refused") << false << QStringList{"T408"};
    }
    void redirects()
    {
        QFETCH(bool, sameHost);
        QFETCH(QStringList, boxes);
        HttpStub http;
        const QByteArray target = sameHost ? http.base().toUtf8() + "/real.xml"
                                           : "http://127.0.0.2:" + QByteArray::number(http.port()) + "/real.xml";
        http.route("/UpdateConfig.xml", {302, QByteArray(), target});
        http.route("/real.xml", {200, serverXml("16.12.07", md5Hex("x"), http.base().toUtf8(), "p.zip")});
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        if (sameHost)
            boxes[0] = boxes[0].arg(http.base());
        QCOMPARE(texts(*m_prompts), boxes);
        QCOMPARE(http.count("/real.xml"), sameHost ? 1 : 0);
    }

    void cancelMidTransfer()
    {
        HttpStub http;
        const QByteArray package(4096, 'p');
        http.route("/UpdateConfig.xml",
                   {200, serverXml("16.12.08", md5Hex(package), http.base().toUtf8() + "/pkg", "p.zip")});
        HttpRoute stalled{200, package};
        // The server sends 1000 of 4096 bytes and then stops. Progress becomes visible but the
        // transfer cannot finish, so the cancel always meets a download that is under way.
        stalled.stallAfter = 1000;
        http.route("/pkg/p.zip", stalled);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        // Waits for data to arrive; an earlier click would test a cancel before the transfer, not
        // during it.
        QTRY_VERIFY_WITH_TIMEOUT(u.progressDialog()->value() > 0, 30000);
        QPushButton *cancel = u.progressDialog()->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(texts(*m_prompts), (QStringList{"T40116.12.08\nT402", "T411"}));
        QVERIFY(m_installed.isEmpty());
        // The partial file must be gone, otherwise a later step could take 1000 bytes for the
        // package.
        QVERIFY(!QFile::exists(QString::fromUtf8(g_gui_szDownloadTemp) + "/p.zip"));
    }

    void serverDownReportedOnce()
    {
        quint16 port;
        {
            // Listening on port 0 lets the system pick a free port. The server closes at the end
            // of this block, so the flow then gets a refused connection on a port that was free a
            // moment ago.
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost, 0));
            port = s.serverPort();
        }
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(QString("http://127.0.0.1:%1/UpdateConfig.xml").arg(port)));
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        // Gives a second report of the same failure time to show up; checked at once, a duplicate
        // box that comes from a later event would be missed.
        QTest::qWait(50);
        QCOMPARE(texts(*m_prompts), QStringList{"T407"});
    }

    void timeouts_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("box");
        QTest::newRow("no data") << true << "T416";
        QTest::newRow("stalled transfer") << false << "T415";
    }
    void timeouts()
    {
        QFETCH(bool, silent);
        QFETCH(QString, box);
        HttpStub http;
        // With silent set nothing is to arrive at all; otherwise 100 of 5000 bytes arrive and the
        // transfer stalls. The two cases end in different boxes, T416 and T415.
        HttpRoute r{200, QByteArray(5000, 'x')};
        r.silent = silent;
        r.stallAfter = 100;
        http.route("/UpdateConfig.xml", r);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        // The first value limits the wait for data to begin, the second a transfer that has
        // stalled. In the stalled row the first is raised to 60000, beyond the 30000 the test
        // waits, so the second alone can end it.
        updateTimeouts() = UpdateTimeouts{silent ? 200 : 60000, 200};
        VekUpdate u;
        QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->boxes().isEmpty(), 30000);
        QCOMPARE(texts(*m_prompts).first(), box);
        QCOMPARE(g_nDialogShowing, 0);
    }

    // The tray's update entry builds a check; one that ends at once leaves no window behind.
    void trayEntry()
    {
        // Empties the registry first so that the entries found below come from the install call,
        // and again at the end so that later tests do not inherit them.
        ResetToolWindows();
        InstallUpdateAndDiagnoseWindows();
        QVERIFY(ToolWindowAvailable(ToolWindow::Update));
        QVERIFY(ToolWindowAvailable(ToolWindow::RemoteDiagnose));
        g_nDialogShowing = 0;
        // This install has no ClientUpdate.xml, so the check ends during construction with the
        // same box as in missingClientValues(), and the factory answers null instead of a window.
        QVERIFY(!ToolWindowFactoryFor(ToolWindow::Update)(nullptr));
        QCOMPARE(texts(*m_prompts), QStringList{"T403\nT404"});
        QCOMPARE(g_nDialogShowing, 0);
        ResetToolWindows();
    }

    // ---- installation ----------------------------------------------------------------------

    void installReplacesAndRestarts_data();
    void installReplacesAndRestarts();
    void unpackingKeepsWindowsResponsive();
    void installRefusedOrFailedKeepsOld_data();
    void installRefusedOrFailedKeepsOld();
    void newProgramNotStartable();
    void afterRestart_data();
    void afterRestart();
    void listingChecks_data();
    void listingChecks();

private:
    QString prepareInstall(const QList<ZipEntry> &entries);
    void checkOldIntact();
    // Runs the installation with execv replaced by run(program), after which the process counts as
    // replaced; answers whether it got there. With exec given, that is execv instead.
    bool installUntilExec(const QString &folder, const std::function<void(const QString &)> &run = {},
                          const std::function<void(const QString &, const QString &)> &exec = {});

    QStringList m_helpers; // programs started detached, with their arguments

    std::unique_ptr<shelltest::ShellEnv> m_env;
    std::unique_ptr<RecordingPrompts> m_prompts;
    // Package paths recorded by the installer from init(); an empty list means the flow never got
    // as far as installing.
    QStringList m_installed;
};

namespace {

// The program is a shell script that writes the marker, so a test can tell whether it really ran;
// the marker's path must hold no single quote. The data files are packed as 0666, so finding 0600
// later proves that the installer sets the mode itself. The order matters: the fault rows change
// entries by index, 1 for UnifiedDevice.xml and 2 for lang.dat.
QList<ZipEntry> goodPackage(const QString &marker)
{
    return {{"slate_daemon", "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n"},
            {"UnifiedDevice.xml", "<new-solution/>", 0100666},
            {"lang.dat", "new-lang", 0100666},
            {"extra/ignored.txt", "not taken"}};
}

// The same files as a tar archive, made by the archiver from a folder (a link entry as a link).
QByteArray makeTar(const QList<ZipEntry> &entries, const QString &work)
{
    // The archiver's add command extends an existing archive, so leftovers of an earlier call must
    // go first.
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/files/extra");
    QStringList names;
    for (const ZipEntry &e : entries) {
        const QString path = work + "/files/" + e.name;
        // Masks out the file type: 0120777 & 0170000 is 0120000, a symbolic link, whose data is
        // the link's target. 0100666 gives 0100000, a regular file.
        if ((e.mode & 0170000) == 0120000) {
            QFile::link(QString::fromUtf8(e.data), path);
        } else {
            TestInstall::writeFile(path, e.data);
            QFile::setPermissions(path, QFileDevice::Permissions(e.mode & 0777) | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
        }
        names << QString::fromUtf8(e.name);
    }
    QProcess tar;
    tar.setWorkingDirectory(work + "/files");
    // The -snl switch stores links as links instead of the files they point to, without which the
    // link test would pack ordinary content. The -- ends the options, so no entry name can be read
    // as one.
    tar.start("/usr/bin/7z", QStringList{"a", "-ttar", "-snl", "../p.tar", "--"} + names);
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        return QByteArray();
    const QByteArray bytes = TestInstall::readFile(work + "/p.tar");
    QDir(work).removeRecursively();
    return bytes;
}

} // namespace

// Puts the install folder into the state a finished download leaves: package and description in
// the download folder, the old program, settings and version 16.12.07 in place. Going straight to
// ReplaceFile_Window needs no server, and the digest and address in the description are
// placeholders here.
QString TstUpdate::prepareInstall(const QList<ZipEntry> &entries)
{
    const QString folder = m_env->install.root() + "/download";
    QDir().mkpath(folder);
    // qstrncpy cuts off a path that is too long and still ends it with a null. The sizeof is the
    // buffer's size because the global is an array; with a pointer it would be wrong.
    qstrncpy(g_gui_szDownloadTemp, folder.toUtf8().constData(), sizeof g_gui_szDownloadTemp);
    g_szOsVersion = "Linux";
    g_szUpdateZipName = "p.zip";
    TestInstall::writeFile(folder + "/p.zip", makeZip(entries));
    TestInstall::writeFile(folder + "/UpdateConfig.xml", serverXml("16.12.08", "x", "u", "p.zip"));
    const QString app = QString::fromUtf8(g_szAppDir);
    TestInstall::writeFile(app + "/slate_daemon", "old-program");
    ::chmod(QFile::encodeName(app + "/slate_daemon").constData(), 0755);
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", "old-lang");
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/UnifiedDevice.xml", "<old-solution/>");
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml", clientXml("u"));
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/version.dat", "[COMMON]\nversion=16.12.07\n");
    return folder;
}

// The counterpart of prepareInstall(): contents written there must be found again byte for byte,
// so a text changed in one has to change in the other. A failed check leaves just this helper, and
// the calling test goes on.
void TstUpdate::checkOldIntact()
{
    const QString cfg = QString::fromUtf8(g_szConfigPath);
    QCOMPARE(TestInstall::readFile(QString::fromUtf8(g_szAppDir) + "/slate_daemon"), QByteArray("old-program"));
    QCOMPARE(TestInstall::readFile(cfg + "/lang.dat"), QByteArray("old-lang"));
    QCOMPARE(TestInstall::readFile(cfg + "/UnifiedDevice.xml"), QByteArray("<old-solution/>"));
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("<Version>16.12.07</Version>"));
    QCOMPARE(TestInstall::readFile(cfg + "/version.dat"), QByteArray("[COMMON]\nversion=16.12.07\n"));
    // The staging names begin with a dot, as in .lang.dat.update, so without QDir::Hidden
    // leftovers would not be listed and the check would pass for nothing.
    const QStringList left = QDir(cfg).entryList({"*.update", "*.old", "*.restore"}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
    QVERIFY(!QFileInfo::exists(updatePendingDir()));
}

// True means the installation reached the exec step; false means ReplaceFile_Window returned,
// because it refused, failed or could not start the new program. Detached programs are recorded in
// m_helpers rather than started.
bool TstUpdate::installUntilExec(const QString &folder, const std::function<void(const QString &)> &run,
                                 const std::function<void(const QString &, const QString &)> &exec)
{
    m_helpers.clear();
    slate::shell::shellLinks().startProgram = [this](const QString &program, const QStringList &args,
                                                      const QString &) {
        m_helpers << (QStringList{program} + args).join(' ');
        return true;
    };
    // The lambda holds references to this call's arguments and stays in the link table after the
    // return. It must be replaced or reset before another exec is tried, as afterRestart() and
    // cleanup() do.
    slate::shell::shellLinks().execProgram = [&](const QString &program, const QString &) {
        if (run)
            run(program);
        // A successful execv does not return. Returning here would tell the installer that the
        // start failed and send it into its way back, so an exception leaves ReplaceFile_Window
        // instead.
        throw ExecReplaced{};
    };
    if (exec)
        slate::shell::shellLinks().execProgram = exec;
    try {
        ReplaceFile_Window(folder);
    } catch (const ExecReplaced &) {
        return true;
    }
    return false;
}

void TstUpdate::installReplacesAndRestarts_data()
{
    QTest::addColumn<bool>("tar");
    QTest::newRow("zip") << false;
    QTest::newRow("tar") << true;
}

void TstUpdate::installReplacesAndRestarts()
{
    QFETCH(bool, tar);
    const QString marker = m_env->install.root() + "/started";
    const QString folder = prepareInstall(goodPackage(marker));
    // The tar keeps the name p.zip, so the installation has to cope with an archive whose type
    // differs from its extension.
    if (tar)
        TestInstall::writeFile(folder + "/p.zip", makeTar(goodPackage(marker), m_env->install.root() + "/tar"));
    int prepared = 0;
    QString started;
    QStringList leftAtExec;
    installLinks().prepareRestart = [&] { ++prepared; };
    // The callback runs at the exec point. What must hold before the new program starts is
    // captured there; what the installation leaves behind is checked after the call.
    const bool replaced = installUntilExec(folder, [&](const QString &program) {
        QCOMPARE(prepared, 1); // stopped and saved before the new program runs
        started = program;
        leftAtExec = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Really runs the installed file and waits for it to end, so the marker checked below
        // proves that the program in place is executable and is the new one.
        QProcess::execute(program, {});
    });
    QVERIFY(replaced);
    const QString app = QString::fromUtf8(g_szAppDir);
    const QString cfg = QString::fromUtf8(g_szConfigPath);
    QCOMPARE(started, app + "/slate_daemon");
    QCOMPARE(leftAtExec, QStringList()); // nothing of the update is left in the download folder
    QCOMPARE(TestInstall::readFile(marker), QByteArray("started\n"));
    QCOMPARE(TestInstall::readFile(app + "/old_slate_daemon"), QByteArray("old-program"));
    QCOMPARE(TestInstall::readFile(cfg + "/lang.dat"), QByteArray("new-lang"));
    QCOMPARE(TestInstall::readFile(cfg + "/UnifiedDevice.xml"), QByteArray("<new-solution/>"));
    QCOMPARE(fileMode(cfg + "/lang.dat"), 0600);
    QCOMPARE(fileMode(cfg + "/UnifiedDevice.xml"), 0600);
    QCOMPARE(fileMode(app + "/slate_daemon"), 0755);
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("<Version>16.12.08</Version>"));
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("2026-12-01"));
    QVERIFY(TestInstall::readFile(cfg + "/version.dat").contains("16.12.08"));
    QVERIFY(!QFile::exists(app + "/extra/ignored.txt") && !QFile::exists(cfg + "/extra/ignored.txt"));
    // The helper waits, from the old program's copy, for the new program (this process) to
    // confirm its start.
    QCOMPARE(m_helpers, QStringList{updatePendingDir() + "/0-slate_daemon --watch-update " + updatePendingDir() +
                                    " " + QString::number(QCoreApplication::applicationPid())});
    QCOMPARE(TestInstall::readFile(updatePendingDir() + "/0-slate_daemon"), QByteArray("old-program"));
    QVERIFY(QFile::exists(updatePendingMarker()));
}

// The archiver runs while the event loop turns: the busy window shows and other events are
// served. The archiver waits for a line that only such an event sends.
void TstUpdate::unpackingKeepsWindowsResponsive()
{
    const QString root = m_env->install.root();
    const QString folder = prepareInstall(goodPackage(root + "/started"));
    const QString gate = root + "/gate";
    // Opening a named pipe for reading blocks until a writer comes, which is how the script is
    // held back.
    QVERIFY(::mkfifo(QFile::encodeName(gate).constData(), 0600) == 0);
    const QString archiver = root + "/7z-gated";
    // Holds back the extract command (x) alone; other calls, such as a listing, pass straight to
    // 7z. The exec hands over all arguments and the exit code, so the installer sees an ordinary
    // archiver.
    TestInstall::writeFile(archiver, "#!/bin/sh\nif [ \"$1\" = x ]; then read line < '" + gate.toUtf8() +
                                         "'; fi\nexec /usr/bin/7z \"$@\"\n");
    QFile::setPermissions(archiver, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    installLinks().archiver = archiver;
    installLinks().archiverWaitMs = 10000;
    int gateFd = -1;
    bool busyShown = false;
    // A zero timer fires as soon as an event loop turns. This test runs none itself, so it can
    // fire only from within ReplaceFile_Window; if the installer blocked there, the script would
    // never get its line.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            busyShown |= qobject_cast<QProgressDialog *>(w) && w->isVisible();
        // Opened for writing alone and non-blocking, a pipe without a reader gives an error.
        // Opened for both on Linux it succeeds at once, and the line waits in the pipe even if the
        // script opens its end later.
        gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(gateFd >= 0 && ::write(gateFd, "go\n", 3) == 3);
    });
    const bool replaced = installUntilExec(folder);
    // Closed only after the installation: if the last descriptor went away before the script
    // opened the pipe, the written line would be lost.
    if (gateFd >= 0)
        ::close(gateFd);
    QVERIFY(busyShown);
    QVERIFY(replaced);
}

// Each row breaks one step, from finding the archiver through the listing and unpacking to moving
// the old program aside. The outcome is the same for them all: nothing started, the old files
// unchanged.
void TstUpdate::installRefusedOrFailedKeepsOld_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("archiver missing") << "archiver";
    QTest::newRow("parent path") << "dotdot";
    QTest::newRow("absolute path") << "absolute";
    QTest::newRow("link") << "link";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not an archive") << "garbage";
    QTest::newRow("staging fails") << "staging";
    QTest::newRow("old program not removable") << "oldlocked";
    QTest::newRow("unpacks too large") << "large";
    QTest::newRow("tar with a link") << "tarlink";
}

// Faults inside the package change the entries before prepareInstall() packs them; faults in the
// surroundings are added after it, because it would overwrite them.
void TstUpdate::installRefusedOrFailedKeepsOld()
{
    QFETCH(QString, fault);
    const QString marker = m_env->install.root() + "/started";
    QList<ZipEntry> entries = goodPackage(marker);
    if (fault == "dotdot")
        entries.append(ZipEntry{"../escaped.txt", "x"});
    else if (fault == "absolute")
        entries.append(ZipEntry{"/tmp/abs-slate-test.txt", "x"});
    else if (fault == "link")
        entries[2] = {"lang.dat", "/etc/passwd", 0120777};
    else if (fault == "missing")
        entries.removeAt(1);
    else if (fault == "large")
        entries[2].data = QByteArray(300, 'l');
    const QString folder = prepareInstall(entries);
    // The 300 bytes of lang.dat alone exceed 256, so the row does not depend on the size of the
    // other entries.
    if (fault == "large")
        updateLimits().unpackedBytes = 256;
    if (fault == "tarlink") {
        entries[2] = {"lang.dat", "/etc/passwd", 0120777};
        TestInstall::writeFile(folder + "/p.zip", makeTar(entries, m_env->install.root() + "/tar"));
    }
    if (fault == "archiver")
        installLinks().archiver = m_env->install.root() + "/no-7z";
    if (fault == "garbage")
        TestInstall::writeFile(folder + "/p.zip", "not a zip at all");
    const QString app = QString::fromUtf8(g_szAppDir);
    // Writing a file below this name makes it a folder, so the staged copy of lang.dat cannot be
    // created there.
    if (fault == "staging")
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/.lang.dat.update/blocker", "x");
    // A folder that is not empty can neither be unlinked nor replaced by renaming a file onto it,
    // so the old program cannot be moved to this name.
    if (fault == "oldlocked")
        TestInstall::writeFile(app + "/old_slate_daemon/blocker", "x");
    g_nDialogShowing = 1;
    QVERIFY(!installUntilExec(folder));
    QVERIFY(m_helpers.isEmpty());
    QCOMPARE(g_nDialogShowing, 0);
    if (fault == "staging")
        QDir(QString::fromUtf8(g_szConfigPath) + "/.lang.dat.update").removeRecursively();
    checkOldIntact();
    // The entry ../escaped.txt, unpacked in the download folder, would land here, one level up.
    QVERIFY(!QFile::exists(m_env->install.root() + "/escaped.txt"));
    QVERIFY(!QFile::exists(marker));
}

// A new program that cannot be started: the old program, settings and versions are back at once
// and the device discovery runs again.
void TstUpdate::newProgramNotStartable()
{
    QList<ZipEntry> entries = goodPackage(m_env->install.root() + "/started");
    // The bytes are neither an ELF header nor a #! line, so the real execv refuses the file
    // although it exists and may be executed.
    entries[0].data = QByteArray("\x01\x02 neither a program nor a script\n");
    const QString folder = prepareInstall(entries);
    int prepared = 0, resumed = 0;
    installLinks().prepareRestart = [&] { ++prepared; };
    installLinks().resumeAfterFailedRestart = [&] { ++resumed; };
    // Copied before installUntilExec() puts its own function into the link; read afterwards, it
    // would be the replacement, not the real call.
    const auto realExec = slate::shell::shellLinks().execProgram;
    QVERIFY(!installUntilExec(folder, {}, realExec)); // execv fails: the program cannot be run
    QCOMPARE(prepared, 1);
    // Pairs with the count above: what prepareRestart stopped must be resumed exactly once when
    // the old program carries on.
    QCOMPARE(resumed, 1);
    QCOMPARE(g_nDialogShowing, 0);
    checkOldIntact();
    QCOMPARE(fileMode(QString::fromUtf8(g_szAppDir) + "/slate_daemon"), 0755);
    QVERIFY(!QFile::exists(QString::fromUtf8(g_szAppDir) + "/old_slate_daemon"));
}

// After the new program has replaced the installer: it confirms its start, or it never does
// (it ended at once with exit code 1, or a later start finds the marker of another process), and
// then the old program, settings and versions come back and the old program is started.
void TstUpdate::afterRestart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("fallsBack");
    QTest::newRow("confirmed") << "confirm" << false;
    QTest::newRow("new program exits 1") << "exit1" << true;
    QTest::newRow("later start without confirmation") << "nextstart" << true;
}

void TstUpdate::afterRestart()
{
    QFETCH(QString, how);
    QFETCH(bool, fallsBack);
    QList<ZipEntry> entries = goodPackage(m_env->install.root() + "/started");
    if (how == "exit1")
        entries[0].data = "#!/bin/sh\nexit 1\n";
    const QString folder = prepareInstall(entries);
    qint64 newPid = 0;
    int exitCode = -1;
    QVERIFY(installUntilExec(folder, [&](const QString &program) {
        QProcess p;
        p.start(program, QStringList{});
        QVERIFY(p.waitForStarted(10000));
        // Read while the program counts as running, because QProcess gives 0 as the id once it has
        // noticed the end.
        newPid = p.processId();
        QVERIFY(p.waitForFinished(10000));
        exitCode = p.exitCode();
    }));
    const QString app = QString::fromUtf8(g_szAppDir);
    const QString self = slate::sys::processIdentity();
    // This process is the new program's first start: nothing to fall back from.
    QVERIFY(!FallBackFromUnconfirmedUpdate(self));
    QVERIFY(QFile::exists(updatePendingMarker()));
    // The installation has already recorded its watcher here; clearing it means that whatever is
    // found below was started by the way back.
    m_helpers.clear();
    QStringList execs;
    slate::shell::shellLinks().execProgram = [&](const QString &program, const QString &) { execs << program; };
    if (how == "confirm") {
        int rc = -1;
        // The watcher waits for the confirmation, so it needs a thread of its own while this one
        // confirms. Its result is read after join(), which makes the access to rc free of a race.
        std::thread watcher([&] { rc = WatchUpdatedStart(updatePendingDir(), QCoreApplication::applicationPid()); });
        ConfirmUpdatedStart(self);
        watcher.join();
        QCOMPARE(rc, 0);
    } else if (how == "exit1") {
        QCOMPARE(exitCode, 1);
        // The watched process has already ended without confirming, so the watcher brings the old
        // files back itself. Here 0 means that it did its work, not that the update held.
        QCOMPARE(WatchUpdatedStart(updatePendingDir(), newPid), 0);
    } else {
        QVERIFY(FallBackFromUnconfirmedUpdate(self + "-other")); // the recorder returns: "could not start"
    }
    if (fallsBack) {
        checkOldIntact();
        const QString program = app + "/slate_daemon";
        // The two ways back start the old program differently: the watcher is a separate process
        // and starts it detached, while a later start replaces itself through exec.
        QCOMPARE(how == "exit1" ? m_helpers : execs, QStringList{program});
        QCOMPARE(fileMode(program), 0755);
    } else {
        QVERIFY(m_helpers.isEmpty() && execs.isEmpty());
        QCOMPARE(TestInstall::readFile(app + "/slate_daemon"), entries[0].data);
        QVERIFY(TestInstall::readFile(QString::fromUtf8(g_szConfigPath) + "/version.dat").contains("16.12.08"));
        // Confirming also removes the saved old copies; while the folder with its marker exists, a
        // later start by another process would fall back.
        QVERIFY(!QFileInfo::exists(updatePendingDir()));
    }
}

void TstUpdate::listingChecks_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("entries");
    // The archive's own properties, which also include a Path line, stand before the dashes. Only
    // what follows them counts as entries, so p.zip must not appear in the result.
    const QByteArray head = "Path = p.zip\nType = zip\n\n----------\n";
    const QByteArray tarHead = "Path = p.tar\nType = tar\n\n----------\n";
    // Writes the link fields even when they are empty, so the tar rows can tell an empty field,
    // which is no link, from a filled one.
    auto tarEntry = [](const QByteArray &path, const QByteArray &mode, const QByteArray &sym, const QByteArray &hard) {
        return "Path = " + path + "\nFolder = -\nSize = 3\nPacked Size = 512\nMode = " + mode +
               "\nSymbolic Link = " + sym + "\nHard Link = " + hard + "\nComment = \n\n";
    };
    // An entry without a Size line gets the size -1, which is why b/c is expected as b/c=-1;
    // attributes that hold no Unix mode are accepted.
    QTest::newRow("plain") << head + "Path = a\nSize = 12\nAttributes =  -rw-r--r--\n\nPath = b/c\nAttributes = A_\n"
                           << true << QStringList{"a=12", "b/c=-1"};
    QTest::newRow("dotdot inside") << head + "Path = a/../../b\n" << false << QStringList();
    QTest::newRow("absolute") << head + "Path = /etc/x\n" << false << QStringList();
    QTest::newRow("backslash") << head + "Path = ..\\x\n" << false << QStringList();
    QTest::newRow("link mode") << head + "Path = a\nAttributes =  lrwxrwxrwx\n" << false << QStringList();
    QTest::newRow("link field") << head + "Path = a\nSymbolic Link = /etc\n" << false << QStringList();
    // Without the line of dashes the listing is refused as a whole, rather than read as empty or
    // as all entries.
    QTest::newRow("no separator") << QByteArray("Path = a\n") << false << QStringList();
    // Two dots are refused as a whole path part, not as a piece of a name.
    QTest::newRow("dots in name") << head + "Path = a..b\n" << true << QStringList{"a..b=-1"};
    QTest::newRow("tar, empty link fields") << tarHead + tarEntry("a", "-rw-r--r--", "", "") +
                                                   tarEntry("b", "-rwxr-xr-x", "", "")
                                            << true << QStringList{"a=3", "b=3"};
    QTest::newRow("tar symbolic link") << tarHead + tarEntry("a", "lrwxrwxrwx", "/etc/passwd", "") << false
                                       << QStringList();
    // A hard link shows the mode of a regular file, so just the filled link field gives it away.
    // In the pipe row it is the other way round: the fields are empty and the first letter of the
    // mode decides.
    QTest::newRow("tar hard link") << tarHead + tarEntry("a", "-rw-r--r--", "", "b") << false << QStringList();
    QTest::newRow("tar pipe") << tarHead + tarEntry("a", "prw-r--r--", "", "") << false << QStringList();
}

// Accepted entries are compared as path=size, so order and sizes count too. A refusal must also
// give a reason.
void TstUpdate::listingChecks()
{
    QFETCH(QByteArray, listing);
    QFETCH(bool, ok);
    QFETCH(QStringList, entries);
    QList<ArchiveEntry> got;
    QString why;
    QCOMPARE(CheckArchiveListing(listing, &got, &why), ok);
    if (ok) {
        QStringList seen;
        for (const ArchiveEntry &e : got)
            seen << e.path + "=" + QString::number(e.size);
        QCOMPARE(seen, entries);
    } else {
        QVERIFY(!why.isEmpty());
    }
}

QTEST_MAIN(TstUpdate)
#include "tst_update.moc"
