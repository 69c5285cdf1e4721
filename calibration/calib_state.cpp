#include "calibration/calib_state.h"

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
    static CalibrationLinks links = [] {
        CalibrationLinks l;
        // The HID board readers serve the calibration write through the slot's request word:
        // 1 asks for it, the reader answers 0 (written) or -1 (failed).
        l.saveHidCalToFlashStart = [](int seq) {
            if (!g_cPool.IsUsed(seq))
                return -1;
            g_cPool.ConInfo[seq].calSaveStatus = 1;
            return 0;
        };
        l.saveHidCalToFlashStatus = [](int seq) {
            return g_cPool.IsUsed(seq) ? int(g_cPool.ConInfo[seq].calSaveStatus) : -1;
        };
        return l;
    }();
    return links;
}

} // namespace slate::calibration
