/*
 * Gives shell tests a known starting point: constructing ShellEnv sets up the configuration
 * directory, writes its two files, chooses the language, resets the settings variables and empties
 * the pool, and destroying it empties the pool again. The variables and the pool are globals, so
 * one ShellEnv should live at a time. Boards are added after construction, which would otherwise
 * remove them, and before the code that looks at them.
 */
#pragma once
// A configuration directory with a lang.dat whose text n reads "T<n>", the settings variables
// the shell reads reset, and helpers to put boards into the pool.

#include "core/configdir.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "peripherals/peripheral_services.h"
#include "shell/gui_state.h"
#include "shell/mainwindow.h"
#include "tests/support/test_env.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

namespace shelltest {

inline QByteArray langFile()
{
    QByteArray out;
    // Covers texts 1 to 999; other numbers are missing from the file.
    for (int n = 1; n < 1000; ++n)
        out += "[STRID_" + QByteArray::number(n) + "]\nLANG_ENG=T" + QByteArray::number(n) + "\n";
    return out;
}

struct ShellEnv
{
    slate::test::TestInstall install;

    ShellEnv()
    {
        // Has to come first, because the files below are written under g_szConfigPath. On failure
        // QVERIFY leaves the constructor and skips the remaining setup.
        QVERIFY(install.setUpConfigDir() == 0);
        slate::test::TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/lang.dat", langFile());
        slate::test::TestInstall::writeFile(QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat",
                                            "[COMMON]\ncheckboard=2\n");
        g_strLanguage = QStringLiteral("ENG");
        resetVariables();
        clearPool();
    }
    ~ShellEnv() { clearPool(); }

    static void resetVariables()
    {
        g_nWriteFlash = g_nDualMode = g_nNoDriverCaliShowMenu = g_nHotkeyTestPage = g_nEnableUpdate = 0;
        g_nSimulateHotkey = g_nMultiIRTest = g_nLinearTest = g_nLightTest = g_nRemoteDiagnose = g_nConfig = 0;
        g_nIsAPNFC = g_nCapSensivity = g_nProjectorShowMenu = g_nManufacture = g_nSupportOtherBrd = 0;
        g_nEnableTouch = 1;
        g_nEnableMT = 1;
        g_nCheckBoardFlag = 0;
        otherboardtype = 0;
        devtype = 0;
        g_nDialogShowing = 0;
        g_gui_nBurnMode = 0;
        g_gui_nRemoteDiagnosing = 0;
        gui_WidgetType = -1;
        gui_seqNo = -1;
    }

    static void clearPool()
    {
        for (int s = 0; s < MAX_POOL_NUM; ++s)
            if (g_cPool.IsUsed(s))
                g_cPool.RemoveFromPool(g_cPool.ConInfo[s].comNo);
    }

    // Adds a board; answers its slot.
    static int addBoard(int comNo, int boardType, bool calibrated = true, const char *sn = "")
    {
        CONNECTINFO ci{};
        ci.comNo = comNo;
        ci.boardType = boardType;
        qstrncpy(ci.SN, sn, sizeof ci.SN);
        HOTKEYINFO hi{};
        FREQINFO fi{};
        // A refused board gives -1, so callers can tell it from slot 0.
        if (g_cPool.AddToPool(ci, hi, fi) != 0)
            return -1;
        const int seq = g_cPool.GetSeq(comNo);
        // Calibration is kept per slot, so it can be set only once the pool has assigned one.
        g_cPool.CalInfo[seq].IsCalibrateOK = calibrated ? 1 : 0;
        return seq;
    }
};

// The menu as text: entries by their text, "-" for a separator, "(x)" after a disabled entry.
inline QStringList menuEntries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else
            out << a->text() + (a->isEnabled() ? QString() : QStringLiteral("(x)"));
    }
    return out;
}

} // namespace shelltest
