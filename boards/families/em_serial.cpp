#include "boards/families/em_serial.h"

#include "boards/families/em_protocol.h"
#include "boards/transport/com_device.h"
#include "boards/transport/com_utils.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <cstring>

namespace {

// Sends a firmware query up to two times and checks each answer.
bool firmwareQuery(COMDevice *dev, bool major, CONNECTINFO *info)
{
    unsigned char cmd[EM_FIRMWARE_QUERY_LEN];
    const int n = EMCOM_BuildFirmwareQuery(major, cmd);
    for (int attempt = 0; attempt < 2; ++attempt) {
        unsigned char ans[EM_FIRMWARE_ANSWER_LEN] = {};
        dev->WriteCom(cmd, n);
        if (dev->GetData(ans, EM_FIRMWARE_ANSWER_LEN, EM_FRAME_START, 1) == EM_FIRMWARE_ANSWER_LEN &&
            EMCOM_ParseFirmwareAnswer(major, ans, EM_FIRMWARE_ANSWER_LEN, info) == 0)
            return true;
        slate::sleepMs(250);
    }
    return false;
}

} // namespace

int EMCOM_GetHardwareInfo(COMDevice *dev, CONNECTINFO *info)
{
    if (!dev || !info)
        return 1;
    memset(info->firmwareVersion, 0, sizeof info->firmwareVersion);
    if (!firmwareQuery(dev, true, info) || !firmwareQuery(dev, false, info))
        return 1;
    return 0;
}

int EMCOM_GetSubTypeNew(COMDevice *dev, const char *portName, CONNECTINFO *info, unsigned char key)
{
    constexpr const char *fn = "EMCOM_GetSubTypeNew";
    if (!dev || !info || devtype != 0)
        return 1;
    unsigned char cmd[EM_NEW_HANDSHAKE_LEN];
    EMCOM_BuildNewHandshake(key, cmd);
    dev->WriteCom(cmd, EM_NEW_HANDSHAKE_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "Send new handshake protocol(12 Bytes)(%s)", COM_BytesToHex(cmd, 12));
    unsigned char ans[EM_NEW_HANDSHAKE_ANSWER_LEN] = {};
    if (dev->GetData(ans, EM_NEW_HANDSHAKE_ANSWER_LEN, EM_FRAME_START, 3) != EM_NEW_HANDSHAKE_ANSWER_LEN)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "return(%s)", COM_BytesToHex(ans, EM_NEW_HANDSHAKE_ANSWER_LEN));
    const EMNewAnswer r = EMCOM_ParseNewHandshakeAnswer(ans, EM_NEW_HANDSHAKE_ANSWER_LEN, key, info);
    if (r == EM_ANSWER_BOARD)
        return 0;
    if (r == EM_ANSWER_FAILED)
        return 1;
    // An NFC module or NFC-and-projector control board: the port belongs to the peripherals. Their
    // services are started by the peripherals module, which watches devtype.
    int expected = 0;
    if (!devtype.compare_exchange_strong(expected, r == EM_ANSWER_NFC ? 1 : 2))
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, r == EM_ANSWER_NFC ? "  devtype:nfc" : "  devtype:nfc+projector");
    dev->CloseCom();
    (void)portName;
    return 1;
}

int EMCOM_GetSubTypeOld(COMDevice *dev, CONNECTINFO *info, unsigned char key)
{
    constexpr const char *fn = "EMCOM_GetSubTypeOld";
    if (!dev || !info)
        return 1;
    unsigned char cmd[EM_OLD_HANDSHAKE_LEN];
    EMCOM_BuildOldHandshake(key, cmd);
    dev->WriteCom(cmd, EM_OLD_HANDSHAKE_LEN);
    Pub_LogMessage(LOG_COM, fn, 6, "Send old handshake protocol(11 Bytes)");
    unsigned char ans[EM_OLD_HANDSHAKE_ANSWER_LEN] = {};
    if (dev->GetData(ans, EM_OLD_HANDSHAKE_ANSWER_LEN, EM_FRAME_START, 3) != EM_OLD_HANDSHAKE_ANSWER_LEN)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "return(%s)", COM_BytesToHex(ans, EM_OLD_HANDSHAKE_ANSWER_LEN));
    char name[6];
    return EMCOM_ParseOldHandshakeAnswer(ans, EM_OLD_HANDSHAKE_ANSWER_LEN, key, info, name);
}

int EMCOM_HandShake(COMDevice *dev, const char *portName, CONNECTINFO *info)
{
    constexpr const char *fn = "EMCOM_HandShake";
    if (!dev || !info)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "Begin.");
    slate::sleepMs(250);
    const unsigned char key = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    if (g_nIntegratedMachineType) {
        info->firmwareType[1] = 0x21;
    } else if (const int r = EMCOM_GetHardwareInfo(dev, info)) {
        Pub_LogMessage(LOG_COM, fn, 3, "EMCOM_GetHardwareInfo failed, return (%u).", static_cast<unsigned>(r));
        return 1;
    }
    if (info->firmwareType[1] < 0x21) {
        if (EMCOM_GetSubTypeOld(dev, info, key)) {
            Pub_LogMessage(LOG_COM, fn, 3, "EMCOM_GetSubTypeOld failed.");
            return 1;
        }
        info->boardType = 1;
    } else if (EMCOM_GetSubTypeNew(dev, portName, info, key)) {
        Pub_LogMessage(LOG_COM, fn, 3, "[EMCOM_HandShake]EMCOM_GetSubTypeNew failed.");
        Pub_LogMessage(LOG_COM, fn, 3, "   nIntegratedMachineType:%d, devtype:%d", g_nIntegratedMachineType,
                       devtype.load());
        return 1;
    }
    info->connectType = 0;
    info->calibrateFlag = 1;
    if (info->boardType == 2) {
        info->nHwParam = 0;
        info->CalibratePoints = 60;
        info->CalibrateOffset = 10;
        info->CalibrateJump = 100;
        PS_SetThreshold(dev, g_nPSParamThreshold);
    } else {
        info->nHwParam = 1024;
        info->CalibratePoints = 50;
        info->CalibrateOffset = 50;
        info->CalibrateJump = 500;
    }
    g_nConnBoardType = info->boardType;
    Pub_LogMessage(LOG_COM, fn, 6, "EMCOM_HandShake OK!!(firmver:%d, boardType:%d, subType:%d, sn[%s])",
                   info->firmwareType[1], info->boardType, info->subType, info->SN);
    return 0;
}

void EMCOM_SendReplyHB(COMDevice *dev, int comNo, int id)
{
    if (!dev || comNo < 0 || id < 0)
        return;
    unsigned char cmd[EM_REPLY_HB_LEN];
    EMCOM_BuildReplyHB(id, cmd);
    if (dev->WriteCom(cmd, EM_REPLY_HB_LEN))
        Pub_LogMessage(LOG_COM, "EMCOM_SendReplyHB", 7, "[%d]SendBackIdle (%s)", comNo,
                       COM_BytesToHex(cmd, EM_REPLY_HB_LEN));
    else
        Pub_LogMessage(LOG_COM, "EMCOM_SendReplyHB", 3, "wirte (%s) failed", COM_BytesToHex(cmd, EM_REPLY_HB_LEN));
}

void PS_SetThreshold(COMDevice *dev, int threshold)
{
    unsigned char cmd[EM_PS_THRESHOLD_LEN];
    if (!dev || !EMCOM_BuildPSThreshold(threshold, cmd)) {
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 3, "invalid parameter (%d)", threshold);
        return;
    }
    if (dev->WriteCom(cmd, EM_PS_THRESHOLD_LEN))
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 6, "Set ps threshold[%d](%x %x) OK.", threshold, cmd[5], cmd[6]);
    else
        Pub_LogMessage(LOG_COM, "PS_SetThreshold", 3, "set ps threshold failed!");
}
