/*
 * Holds the state that the calibration and test pages share, hands out the composite map, and runs
 * the opening steps of a page. The -1 defaults stand for no page, slot or board. Readers get the
 * rates only once g_nTransforParamKnown is nonzero, so the coefficients have to be complete before
 * that flag is set.
 */
#include "calibration/calib_state.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"

#include <QWidget>

int gui_WidgetType = -1;
int gui_seqNo = -1;
int g_nIREMSPECIAL = 0;
int g_gui_nCalibrateMode = 0;
int g_gui_nBoardPosition = 0;
int g_gui_bIsSubScreen = 0;
int g_gui_nNoDriverCalibrate = 0;
int g_gui_nClassSetSeq = 0;
int g_nClassSetDlgShowing = 0;
int g_gui_nTestComNo = -1;

double g_dTransforParam[8] = {};
float g_fTransforParam[8] = {};
int g_nTransforParamKnown = 0;
POINTXY g_pEmCalibratePoints[4] = {};
POINTXY g_pIrCalibratePoints[4] = {};

bool ComplexBrd_GetPosRates(float rates[8])
{
    if (g_nTransforParamKnown == 0)
        return false;
    for (int i = 0; i < 8; ++i)
        rates[i] = g_fTransforParam[i];
    return true;
}

namespace slate::calibration {

int ShowBoardInfoPage(QWidget *page, const char *opener, const char *what)
{
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->move(0, 0);
    page->resize(g_nMainScreenX, g_nMainScreenY);
    // Both slots are looked up by name at run time, and the direct connection finishes them before
    // show, so the page is initialised when it appears.
    QMetaObject::invokeMethod(page, "OnInitDialog", Qt::DirectConnection);
    QMetaObject::invokeMethod(page, "StartFlashTimer", Qt::DirectConnection);
    page->show();
    const int comNo = g_cPool.IsUsed(0) ? g_cPool.ConInfo[0].comNo : -1;
    Pub_LogMessage(LOG_GUI, opener, 6, "Start %s: comNo(%d)", what, comNo);
    Pub_StartCalibrate(comNo);
    return comNo;
}

CalibrationLinks &calibrationLinks()
{
    // Filled by the composition root (the flash requests of the board readers among them).
    static CalibrationLinks links;
    return links;
}

} // namespace slate::calibration
