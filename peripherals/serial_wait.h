#pragma once
// Waits for a count of bytes from a serial port, blocked on the port (through the program clock)
// rather than polling it.

class COMDevice;

// Takes exactly n bytes into buffer once they are there, waiting up to timeoutMs: n, or -1. A stop
// of the calling thread (slate::setThreadStopFlag) ends the wait with -1.
// With skipFrames the port's heartbeat frames and bytes before a frame start are dropped as they
// come (COMDevice::GetData), without them every byte is kept (COMDevice::GetOrgData).
int Peripheral_WaitBytes(COMDevice &dev, unsigned char *buffer, int n, int timeoutMs, bool skipFrames);
