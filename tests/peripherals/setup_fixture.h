#pragma once
// The board set-up windows' environment: a configuration directory with a settings file and a
// lang.dat whose text n reads "T<n>", and the windows' calls into the shell recorded.

#include "boards/families/vek_wireless.h"
#include "core/configdir.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "tests/sim/dongle_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QTextDocument>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace setuptest {

struct SetupEnv
{
    slate::test::TestInstall install;
    int closed = 0;     // one-tool-window flag cleared
    int restarts = 0;   // discovery restarted
    int shownAgain = 0; // binding window shown again

    SetupEnv()
    {
        QVERIFY(install.setUpConfigDir() == 0);
        QByteArray lang;
        for (int n = 1; n < 1000; ++n)
            lang += "[STRID_" + QByteArray::number(n) + "]\nLANG_ENG=T" + QByteArray::number(n) + "\n";
        slate::test::TestInstall::writeFile(file("lang.dat"), lang);
        if (!QFile::exists(file("serverconfig.dat")))
            slate::test::TestInstall::writeFile(file("serverconfig.dat"), "[COMMON]\n");
        g_strLanguage = QStringLiteral("ENG");
        slate::test::resetSettingsVariables();
        slate::peripherals::SetupLinks &l = slate::peripherals::setupLinks();
        l.toolWindowClosed = [this] { ++closed; };
        l.restartScan = [this] { ++restarts; };
        l.showWirelessDialog = [this] { ++shownAgain; };
    }
    ~SetupEnv() { slate::peripherals::setupLinks() = {}; }

    static QString file(const char *name) { return QString::fromUtf8(g_szConfigPath) + "/" + name; }
    // A value of the settings file as stored on disk (empty when missing).
    static QString stored(const char *key)
    {
        return slate::settings::IniFile(file("serverconfig.dat"), slate::settings::IniFile::System)
            .text(QString::fromLatin1(key));
    }
};

// The status text as the user sees it.
inline QString plain(const QString &rich)
{
    QTextDocument d;
    d.setHtml(rich);
    return d.toPlainText();
}

// A dialog's call that blocks on the board code's waits, made on the GUI thread while virtual time
// moves on a helper thread.
template <typename Call>
auto whilePumping(slate::test::ReaderFixture &f, Call call)
{
    std::atomic<int> done{0};
    std::thread pump([&] { f.pumpUntil([&] { return done.load() == 1; }, 60000); });
    struct Join
    {
        std::atomic<int> &done;
        std::thread &pump;
        ~Join()
        {
            done = 1;
            pump.join();
        }
    } join{done, pump};
    return call();
}

// A simulated dongle answering on a pseudo-terminal, its port named for the packet-loss test.
struct DongleOnPty
{
    explicit DongleOnPty(int comNo) : pty(comNo)
    {
        pty.runScript([this](const QByteArray &rx) { return sim.answer(rx); });
        Dongle_SetPortName(pty.comName().constData());
    }
    ~DongleOnPty() { pty.stopScript(); }
    slate::test::PtyBoard pty;
    slate::sim::DongleBoard sim;
};

} // namespace setuptest
