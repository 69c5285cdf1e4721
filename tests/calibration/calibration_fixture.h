#pragma once
// A configuration directory with lang.dat texts "T<n>", the screen set to 1920 x 1080, and
// boards in the pool with the thresholds, strips and type a test gives.

#include "calibration/calib_state.h"
#include "calibration/calibrate.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "tests/shell/shell_fixture.h"

#include <QDir>
#include <QImage>

namespace caltest {

struct CalEnv : shelltest::ShellEnv
{
    CalEnv()
    {
        g_nMainScreenX = 1920;
        g_nMainScreenY = 1080;
        g_nSubScreenX = g_nSubScreenY = g_nSubStartX = g_nSubStartY = 0;
        g_gui_bIsSubScreen = 0;
        g_gui_nBoardPosition = 0;
        g_gui_nCalibrateMode = 0;
        g_gui_nNoDriverCalibrate = 0;
        g_nHotKeyFlag = 1;
        g_nFrequenceTimes = 1;
        g_nManufacture = 0;
        g_nDualMode = 0;
        g_nCurrentSeqNo = -1;
        Calibrate::ResetBlinkCounter();
    }
};

struct BoardSpec
{
    int boardType = 2;
    int connectType = 0;
    int expressKey = 2;
    int left = 0, right = 0, bottom = 0;
    int points = 0, offset = 500, jump = 0;
    const char *sn = "SN-A";
};

// Adds a board; answers its slot.
inline int addCalBoard(int comNo, const BoardSpec &b)
{
    CONNECTINFO ci{};
    ci.comNo = comNo;
    ci.boardType = b.boardType;
    ci.connectType = b.connectType;
    ci.CalibratePoints = b.points;
    ci.CalibrateOffset = b.offset;
    ci.CalibrateJump = b.jump;
    qstrncpy(ci.SN, b.sn, sizeof ci.SN);
    HOTKEYINFO hi{};
    hi.expressKey = b.expressKey;
    hi.CheckKey = 1;
    hi.nHasLeftKey = b.left;
    hi.nHasRightKey = b.right;
    hi.nHasLevelKey = b.bottom;
    FREQINFO fi{};
    if (g_cPool.AddToPool(ci, hi, fi) != 0)
        return -1;
    return g_cPool.GetSeq(comNo);
}

// A page over the whole 1920 x 1080 main screen for the slot, initialised but without timers
// running (tests paint it with grab()).
inline Calibrate *openPage(int seq, int mode)
{
    gui_seqNo = seq;
    g_gui_nCalibrateMode = mode;
    auto *page = new Calibrate;
    page->setAttribute(Qt::WA_DeleteOnClose, false);
    page->resize(1920, 1080);
    page->OnInitDialog();
    return page;
}

inline void savePng(const QImage &img, const QString &name)
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    img.save(dir + QLatin1Char('/') + name, "PNG");
}

} // namespace caltest
