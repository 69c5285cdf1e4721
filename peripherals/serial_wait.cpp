#include "peripherals/serial_wait.h"

#include "boards/transport/com_device.h"
#include "platform/clock.h"

int Peripheral_WaitBytes(COMDevice &dev, unsigned char *buffer, int n, int timeoutMs, bool skipFrames)
{
    const int64_t start = slate::nowMs();
    for (;;) {
        // With no time to wait these take what the port holds now, n bytes or none.
        const int got = skipFrames ? dev.GetData(buffer, n, 0x7E, 0) : dev.GetOrgData(buffer, n, 0x7E, 0);
        if (got == n)
            return n;
        const int64_t left = timeoutMs - slate::elapsedMs(start);
        if (left <= 0 || slate::sleepInterrupted())
            return -1;
        if (dev.WaitForData(int(left)) < 0) {
            // A closed or hung-up port: nothing more comes; the time-out still runs its course so
            // that a caller looping on it does not spin.
            slate::sleepMs(int(left));
            return -1;
        }
    }
}
