#pragma once
// A configuration directory whose lang.dat text n reads "T<n>", the settings variables reset, an
// empty pool, a fixed primary screen, and the settings window's outside calls recorded.

#include "core/configdir.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "settingswindow/setconfig_links.h"
#include "settingswindow/setconfigdetail.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

#include <QStringList>
#include <QtTest>

namespace setconfigtest {

// lang.dat with the text "T<n>" for every number except the ones left out.
inline QByteArray langFile(const QList<int> &leftOut = {})
{
    QByteArray out;
    for (int n = 1; n < 1000; ++n)
        if (!leftOut.contains(n))
            out += "[STRID_" + QByteArray::number(n) + "]\nLANG_ENG=T" + QByteArray::number(n) + "\n";
    return out;
}

struct Env
{
    slate::test::TestInstall install;
    QStringList calls; // the window's outside calls, in order
    bool closedFlag = false;

    explicit Env(const QList<int> &leftOut = {})
    {
        QVERIFY(install.setUpConfigDir() == 0);
        slate::test::TestInstall::writeFile(configFile("lang.dat"), langFile(leftOut));
        g_strLanguage = QStringLiteral("ENG");
        slate::test::resetSettingsVariables();
        g_nMainScreenX = 1920;
        g_nMainScreenY = 1080;
        clearPool();
        using namespace slate::settingswindow;
        resetSetConfigLinks();
        SetConfigLinks &l = setConfigLinks();
        l.windowClosed = [this] { closedFlag = true; };
        l.updateMenu = [this] { calls << QStringLiteral("updateMenu"); };
    }
    ~Env()
    {
        clearPool();
        slate::settingswindow::resetSetConfigLinks();
    }

    QString configFile(const char *name) const { return QString::fromUtf8(g_szConfigPath) + "/" + name; }

    static void clearPool()
    {
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            if (g_cPool.IsUsed(s))
                g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
    }

    // Adds a board of the type; answers its slot.
    static int addBoard(int comNo, int boardType)
    {
        CONNECTINFO ci{};
        ci.comNo = comNo;
        ci.boardType = boardType;
        HOTKEYINFO hi{};
        FREQINFO fi{};
        if (g_cPool.AddToPool(ci, hi, fi) != 0)
            return -1;
        return g_cPool.GetSeq(comNo);
    }
};

// Fails the test on a message about an automatic connection that found no signal.
class SlotsByNameGuard
{
public:
    SlotsByNameGuard() { s_old = qInstallMessageHandler(&SlotsByNameGuard::handler); }
    ~SlotsByNameGuard() { qInstallMessageHandler(s_old); }
    static QStringList &messages()
    {
        static QStringList m;
        return m;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        if (msg.contains(QLatin1String("connectSlotsByName")))
            messages() << msg;
        if (s_old)
            s_old(type, ctx, msg);
    }
    static inline QtMessageHandler s_old = nullptr;
};

} // namespace setconfigtest
