#include "calibration/calib_state.h"

#include "boards/families/flash_requests.h"
#include "core/pool/pool.h"

int gui_WidgetType = -1;
int gui_seqNo = -1;
int g_nIREMSPECIAL = 0;
int g_gui_nCalibrateMode = 0;
int g_gui_nBoardPosition = 0;
int g_gui_bIsSubScreen = 0;
int g_gui_nNoDriverCalibrate = 0;
int g_gui_nClassSetSeq = 0;
int g_nClassSetDlgShowing = 0;

double g_dTransforParam[8] = {};
float g_fTransforParam[8] = {};
POINTXY g_pEmCalibratePoints[4] = {};
POINTXY g_pIrCalibratePoints[4] = {};

namespace slate::calibration {

CalibrationLinks &calibrationLinks()
{
    // The flash requests are served by the HID board readers (boards/families/flash_requests.h).
    static CalibrationLinks links = [] {
        CalibrationLinks l;
        l.saveHidCalToFlashStart = SaveHIDCalibrateInfoToFlash_Start;
        l.saveHidCalToFlashStatus = SaveHIDCalibrateInfoToFlash_Status;
        l.saveAutoCalToFlashStart = [](const POINTXY *points, int *result) {
            SaveAutoCaliInfoToFlash_Start(points, result);
            return 0;
        };
        l.saveAutoCalToFlashStatus = SaveAutoCaliInfoToFlash_Status;
        return l;
    }();
    return links;
}

} // namespace slate::calibration
