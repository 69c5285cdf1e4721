// The online update against a loopback HTTP server: the description check, the version
// comparison, the question, the package download with its checksum, redirects, cancel and the
// failure boxes; then the installation of packages into a temporary program folder.

#include "core/configdir.h"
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
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace slate::test;
using namespace slate::update;

namespace {

QByteArray md5Hex(const QByteArray &d)
{
    return QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex();
}

QByteArray clientXml(const QString &url, const QByteArray &version = "16.12.07")
{
    return "<?xml version=\"1.0\"?>\n<AutoUpdater><WinOs><OsVersion>Linux</OsVersion></WinOs><Updater><UpdateConfigUrl>" +
           url.toUtf8() + "</UpdateConfigUrl><Version>" + version +
           "</Version><LastUpdateTime>2016-12-07</LastUpdateTime></Updater></AutoUpdater>\n";
}

QByteArray serverXml(const QByteArray &version, const QByteArray &md5, const QByteArray &url, const QByteArray &name)
{
    return "<?xml version=\"1.0\"?>\n<AutoUpdater><Linux><Version>" + version + "</Version><md5>" + md5 +
           "</md5><url>" + url + "</url><name>" + name +
           "</name><LastUpdateTime>2026-12-01</LastUpdateTime></Linux></AutoUpdater>\n";
}

QStringList texts(RecordingPrompts &p)
{
    QStringList out;
    for (const RecordedPrompt &b : p.boxes())
        out << b.text;
    return out;
}

} // namespace

class TstUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<shelltest::ShellEnv>();
        m_prompts = std::make_unique<RecordingPrompts>();
        m_prompts->answer = QMessageBox::Yes;
        slate::setPrompts(m_prompts.get());
        m_installed.clear();
        updateInstaller() = [this](const QString &folder) {
            m_installed << QString(folder + QLatin1Char('/') + g_szUpdateZipName);
        };
        updateTimeouts() = UpdateTimeouts{10000, 20000};
        g_nDialogShowing = 1;
    }
    void cleanup()
    {
        resetUpdateInstaller();
        updateTimeouts() = UpdateTimeouts{};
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
    void versionComparison()
    {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(int, result);
        QCOMPARE(CompareVersionTexts(offered, installed), result);
    }

    void checksumText()
    {
        TestInstall::writeFile(m_env->install.root() + "/f", "abc");
        const QString f = m_env->install.root() + "/f";
        QCOMPARE(VekUpdate::verifyFileMd5(f, "900150983cd24fb0d6963f7d28e17f72"), 0);
        QCOMPARE(VekUpdate::verifyFileMd5(f, " 900150983CD24FB0D6963F7D28E17F72\n"), 0);
        QVERIFY(VekUpdate::verifyFileMd5(f, "900150983cd24fb0d6963f7d28e17f73") != 0);
        QVERIFY(VekUpdate::verifyFileMd5(f + "x", "900150983cd24fb0d6963f7d28e17f72") != 0);
    }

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
        QTest::newRow("newer installed") << QByteArray("16.12.08") << QByteArray("p.zip") << false
                                         << QStringList{"T40116.12.08\nT402"} << 1 << true;
        QTest::newRow("same version") << QByteArray("16.12.07") << QByteArray("p.zip") << false
                                      << QStringList{"T412"} << 0 << false;
        QTest::newRow("fewer parts") << QByteArray("17.01") << QByteArray("p.zip") << false << QStringList{"T412"}
                                     << 0 << false;
        QTest::newRow("checksum mismatch") << QByteArray("16.12.08") << QByteArray("p.zip") << true
                                           << QStringList{"T40116.12.08\nT402", "T411", "T411", "T410"} << 3
                                           << false;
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
        const QByteArray realName = QByteArray::fromPercentEncoding(name);
        http.route("/UpdateConfig.xml",
                   {200, serverXml(offered, badMd5 ? md5Hex("other") : md5Hex(package),
                                   http.base().toUtf8() + "/pkg", realName)});
        http.route("/pkg/p.zip", {200, package});
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));

        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(texts(*m_prompts), boxes);
        QCOMPARE(http.count("/pkg/p.zip"), packageRequests);
        QCOMPARE(m_installed.size(), installed ? 1 : 0);
        if (installed) {
            QCOMPARE(TestInstall::readFile(m_installed.first()), package);
            QCOMPARE(g_szUpdateZipName, QString("p.zip"));
        }
        QCOMPARE(g_nDialogShowing, 0);
    }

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
        stalled.stallAfter = 1000;
        http.route("/pkg/p.zip", stalled);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(u.progressDialog()->value() > 0, 30000);
        QPushButton *cancel = u.progressDialog()->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
        QCOMPARE(texts(*m_prompts), (QStringList{"T40116.12.08\nT402", "T411"}));
        QVERIFY(m_installed.isEmpty());
        QVERIFY(!QFile::exists(QString::fromUtf8(g_gui_szDownloadTemp) + "/p.zip"));
    }

    void serverDownReportedOnce()
    {
        quint16 port;
        {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost, 0));
            port = s.serverPort();
        }
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(QString("http://127.0.0.1:%1/UpdateConfig.xml").arg(port)));
        VekUpdate u;
        QSignalSpy ended(&u, &VekUpdate::updateEnded);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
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
        HttpRoute r{200, QByteArray(5000, 'x')};
        r.silent = silent;
        r.stallAfter = 100;
        http.route("/UpdateConfig.xml", r);
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml",
                               clientXml(http.base() + "/UpdateConfig.xml"));
        updateTimeouts() = UpdateTimeouts{silent ? 200 : 60000, 200};
        VekUpdate u;
        QTRY_VERIFY_WITH_TIMEOUT(!m_prompts->boxes().isEmpty(), 30000);
        QCOMPARE(texts(*m_prompts).first(), box);
        QCOMPARE(g_nDialogShowing, 0);
    }

    // The tray's update entry builds a check; one that ends at once leaves no window behind.
    void trayEntry()
    {
        ResetToolWindows();
        InstallUpdateAndDiagnoseWindows();
        QVERIFY(ToolWindowAvailable(ToolWindow::Update));
        QVERIFY(ToolWindowAvailable(ToolWindow::RemoteDiagnose));
        g_nDialogShowing = 0;
        QVERIFY(!ToolWindowFactoryFor(ToolWindow::Update)(nullptr));
        QCOMPARE(texts(*m_prompts), QStringList{"T403\nT404"});
        QCOMPARE(g_nDialogShowing, 0);
        ResetToolWindows();
    }

    // ---- installation ----------------------------------------------------------------------

    void installReplacesAndRestarts();
    void installRefusedOrFailedKeepsOld_data();
    void installRefusedOrFailedKeepsOld();
    void listingChecks_data();
    void listingChecks();

private:
    QString prepareInstall(const QList<ZipEntry> &entries);
    void checkOldIntact();

    std::unique_ptr<shelltest::ShellEnv> m_env;
    std::unique_ptr<RecordingPrompts> m_prompts;
    QStringList m_installed;
};

namespace {

QList<ZipEntry> goodPackage(const QString &marker)
{
    return {{"slate_daemon", "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n"},
            {"UnifiedDevice.xml", "<new-solution/>"},
            {"lang.dat", "new-lang"},
            {"extra/ignored.txt", "not taken"}};
}

} // namespace

QString TstUpdate::prepareInstall(const QList<ZipEntry> &entries)
{
    const QString folder = m_env->install.root() + "/download";
    QDir().mkpath(folder);
    qstrncpy(g_gui_szDownloadTemp, folder.toUtf8().constData(), sizeof g_gui_szDownloadTemp);
    g_szOsVersion = "Linux";
    g_szUpdateZipName = "p.zip";
    TestInstall::writeFile(folder + "/p.zip", makeZip(entries));
    TestInstall::writeFile(folder + "/UpdateConfig.xml", serverXml("16.12.08", "x", "u", "p.zip"));
    const QString app = QString::fromUtf8(g_szAppDir);
    TestInstall::writeFile(app + "/slate_daemon", "old-program");
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", "old-lang");
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/UnifiedDevice.xml", "<old-solution/>");
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/ClientUpdate.xml", clientXml("u"));
    TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/version.dat", "[COMMON]\nversion=16.12.07\n");
    return folder;
}

void TstUpdate::checkOldIntact()
{
    const QString cfg = QString::fromUtf8(g_szConfigPath);
    QCOMPARE(TestInstall::readFile(QString::fromUtf8(g_szAppDir) + "/slate_daemon"), QByteArray("old-program"));
    QCOMPARE(TestInstall::readFile(cfg + "/lang.dat"), QByteArray("old-lang"));
    QCOMPARE(TestInstall::readFile(cfg + "/UnifiedDevice.xml"), QByteArray("<old-solution/>"));
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("16.12.07"));
    const QStringList left = QDir(cfg).entryList({"*.update", "*.old"}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
}

void TstUpdate::installReplacesAndRestarts()
{
    const QString marker = m_env->install.root() + "/started";
    const QString folder = prepareInstall(goodPackage(marker));
    int prepared = 0;
    QString started;
    installLinks().prepareRestart = [&] { ++prepared; };
    slate::shell::shellLinks().execProgram = [&](const QString &program, const QString &dir) {
        QCOMPARE(prepared, 1); // stopped and saved before the new program runs
        started = program;
        QProcess::execute(program, {});
        Q_UNUSED(dir);
    };
    ReplaceFile_Window(folder);
    const QString app = QString::fromUtf8(g_szAppDir);
    const QString cfg = QString::fromUtf8(g_szConfigPath);
    QCOMPARE(started, app + "/slate_daemon");
    QCOMPARE(TestInstall::readFile(marker), QByteArray("started\n"));
    QCOMPARE(TestInstall::readFile(app + "/old_slate_daemon"), QByteArray("old-program"));
    QCOMPARE(TestInstall::readFile(cfg + "/lang.dat"), QByteArray("new-lang"));
    QCOMPARE(TestInstall::readFile(cfg + "/UnifiedDevice.xml"), QByteArray("<new-solution/>"));
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("<Version>16.12.08</Version>"));
    QVERIFY(TestInstall::readFile(cfg + "/ClientUpdate.xml").contains("2026-12-01"));
    QVERIFY(TestInstall::readFile(cfg + "/version.dat").contains("16.12.08"));
    QVERIFY(!QFile::exists(folder + "/p.zip"));
    QVERIFY(!QFile::exists(app + "/extra/ignored.txt") && !QFile::exists(cfg + "/extra/ignored.txt"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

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
}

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
    const QString folder = prepareInstall(entries);
    if (fault == "archiver")
        installLinks().archiver = m_env->install.root() + "/no-7z";
    if (fault == "garbage")
        TestInstall::writeFile(folder + "/p.zip", "not a zip at all");
    const QString app = QString::fromUtf8(g_szAppDir);
    if (fault == "staging")
        TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/.lang.dat.update/blocker", "x");
    if (fault == "oldlocked")
        TestInstall::writeFile(app + "/old_slate_daemon/blocker", "x");
    bool started = false;
    slate::shell::shellLinks().execProgram = [&](const QString &, const QString &) { started = true; };
    g_nDialogShowing = 1;
    ReplaceFile_Window(folder);
    QVERIFY(!started);
    QCOMPARE(g_nDialogShowing, 0);
    if (fault == "staging")
        QDir(QString::fromUtf8(g_szConfigPath) + "/.lang.dat.update").removeRecursively();
    checkOldIntact();
    QVERIFY(!QFile::exists(m_env->install.root() + "/escaped.txt"));
    QVERIFY(!QFile::exists(marker));
}

void TstUpdate::listingChecks_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("paths");
    const QByteArray head = "Path = p.zip\nType = zip\n\n----------\n";
    QTest::newRow("plain") << head + "Path = a\nAttributes =  -rw-r--r--\n\nPath = b/c\nAttributes = A_\n"
                           << true << QStringList{"a", "b/c"};
    QTest::newRow("dotdot inside") << head + "Path = a/../../b\n" << false << QStringList();
    QTest::newRow("absolute") << head + "Path = /etc/x\n" << false << QStringList();
    QTest::newRow("backslash") << head + "Path = ..\\x\n" << false << QStringList();
    QTest::newRow("link mode") << head + "Path = a\nAttributes =  lrwxrwxrwx\n" << false << QStringList();
    QTest::newRow("link field") << head + "Path = a\nSymbolic Link = /etc\n" << false << QStringList();
    QTest::newRow("no separator") << QByteArray("Path = a\n") << false << QStringList();
    QTest::newRow("dots in name") << head + "Path = a..b\n" << true << QStringList{"a..b"};
}

void TstUpdate::listingChecks()
{
    QFETCH(QByteArray, listing);
    QFETCH(bool, ok);
    QFETCH(QStringList, paths);
    QStringList got;
    QString why;
    QCOMPARE(CheckArchiveListing(listing, &got, &why), ok);
    if (ok)
        QCOMPARE(got, paths);
    else
        QVERIFY(!why.isEmpty());
}

QTEST_MAIN(TstUpdate)
#include "tst_update.moc"
