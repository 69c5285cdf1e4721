#pragma once
// The board set-up windows' environment: a configuration directory with a settings file and a
// lang.dat whose text n reads "T<n>", and the windows' calls into the shell recorded.

#include "core/configdir.h"
#include "core/pool/hub.h"
#include "core/settings/cfgvars.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"
#include "peripherals/setup/setup_links.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QTextDocument>
#include <QtTest>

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

} // namespace setuptest
