/*
 * Gives the board protocols their shared arithmetic, COM port names and clock readings, and runs
 * the whiteboard handshake. The helpers keep no state of their own: positions are mapped with the
 * global rates, screen sizes come from the calibration in the pool, and port numbers from
 * ComIndexTable. Only the handshake talks to a device, and it leaves what it learns in WbHskInfo.
 */
#include "boards/transport/com_utils.h"

#include "boards/transport/hid_device.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int ComIndexTable[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

namespace {
constexpr int kHandshakeTries = 5;
constexpr int kHandshakePauseMs = 60;
} // namespace

// name must have room for 256 bytes, the limit handed to snprintf. COM number 0 is no error: it
// gives an empty name and 0.
int COM_GetComName(int comNo, char *name)
{
    if (comNo < 0 || !name)
        return -1;
    name[0] = 0;
    if (comNo > 0)
        std::snprintf(name, 256, "\\\\.\\%s%d", "COM", comNo);
    return 0;
}

// An entry below 1 is returned as it is, with an empty name.
int COM_GetComNameByIndex(int index, char *name)
{
    if (index < 0 || index > 7 || !name)
        return -1;
    const int comNo = ComIndexTable[index];
    name[0] = 0;
    if (comNo >= 1)
        COM_GetComName(comNo, name);
    return comNo;
}

int64_t COM_NowMs()
{
    return slate::nowMs();
}

int64_t COM_ElapsedMs(int64_t start)
{
    if (start < 0)
        return 0;
    return std::llabs(slate::nowMs() - start);
}

// The product term lets the scale along one axis change with the other. With r[0] = 0.5, r[3] = 3,
// the two rates between them 0 and x = 9, the sum is 7.5 and out[0] becomes 7.
void COM_MapXY(int x, int y, int *out)
{
    if (!out)
        return;
    const float *r = g_afEM2IRPosRate;
    const float fx = float(x), fy = float(y);
    out[0] = int(r[0] * fx + r[1] * fy + r[2] * fx * fy + r[3]);
    out[1] = int(r[4] * fx + r[5] * fy + r[6] * fx * fy + r[7]);
}

// Multiplies before it divides and drops the fraction: value 3, divisor 8 and factor 100 give 37.
// A zero divisor gives 0.
int COM_ScaleValue(float value, float divisor, int factor)
{
    if (divisor == 0.0f)
        return 0;
    return int(float(factor) * value / divisor);
}

float COM_GetFloat(const float *value)
{
    return value ? *value : 0.0f;
}

int COM_IRGetRealScreenXY(int comNo, int *width, int *height)
{
    if (!width || !height) {
        Pub_LogMessage(LOG_COM, "COM_IRGetRealScreenXY", 3, "get invalid input parameter.");
        return -1;
    }
    const int seq = g_cPool.GetSeq(comNo);
    if (seq < 0) {
        Pub_LogMessage(LOG_COM, "COM_IRGetRealScreenXY", 3, "GetSeq return (%d).", seq);
        return -1;
    }
    // Points 1 and 3 span the width, points 1 and 7 the height. The absolute value makes their
    // order irrelevant: x of 1100 and 100 gives 1000 either way.
    const POINTXY *s = g_cPool.CalInfo[seq].StandardPoints;
    *width = std::abs(s[1].x - s[3].x);
    *height = std::abs(s[1].y - s[7].y);
    return 0;
}

// Sends the command once and then reads up to five times. Only a reply with the wrong content
// leads to another read; a failed or empty read ends the handshake.
int COM_WB_HandShake(HIDDevice *device, int reportLength, unsigned char *reply)
{
    if (!device || !reply)
        return 1;
    unsigned char cmd[64] = {0x02, 0x01, 0x00};
    const int len = reportLength > 0 && reportLength <= 64 ? reportLength : 64;
    if (device->WriteHID(cmd, len) <= 0) {
        Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 3, "write failed.");
        return 1;
    }
    for (int attempt = 0; attempt < kHandshakeTries && !slate::sleepInterrupted(); ++attempt) {
        slate::sleepMs(kHandshakePauseMs);
        unsigned char buf[64] = {0};
        const int n = device->ReadHID(buf, 64);
        if (n <= 0) {
            Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 3, "[HID_WB_HandShake]read failed.");
            return 1;
        }
        Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 6, "return (%d)-(%s).", n, COM_BytesToHex(buf, n < 64 ? n : 64));
        // buf is cleared before each read, so byte 12 also counts as 0 when the reply was shorter
        // than that.
        if (buf[0] == 0x02 && buf[1] == 0x01 && buf[12] == 0x00) {
            std::memcpy(reply, buf, 64);
            std::memcpy(&WbHskInfo.dwInfo1, buf + 18, 4);
            std::memcpy(&WbHskInfo.dwInfo2, buf + 22, 4);
            std::memcpy(&WbHskInfo.dwInfo3, buf + 26, 4);
            WbHskInfo.deviceType = buf[32];
            WbHskInfo.supportMode = buf[33];
            Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 6, "  WbHskInfo:");
            Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 6, "      deviceType:%d", WbHskInfo.deviceType);
            Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 6, "      supportMode:%d", WbHskInfo.supportMode);
            return 0;
        }
        Pub_LogMessage(LOG_COM, "COM_WB_HandShake", 3, "get data wrong.");
    }
    return 1;
}
