#pragma once
// USB transports: the USB IR board through the run-time interrupt library, and bulk reads from
// multi-IR controller boards.

#include <QLibrary>

struct CONNECTINFO;

// The X and Y counts of the USB IR board from its last accepted detect answer.
extern int g_nIRUSBReadXCount;
extern int g_nIRUSBReadYCount;

// The interrupt library's file in the program folder and its entry points.
extern const char *const kUsbInterruptLibrary;

class USBDevice : public QLibrary
{
public:
    USBDevice();
    ~USBDevice() override;

    int OpenUSB(const char *deviceName);
    int CloseUSB();
    int IsOpenUSB() const { return m_nOpen; }
    int ReadUSB(unsigned char *buffer, int length);
    int WriteUSB(unsigned char *buffer, int length);
    int SendCmd(unsigned char command);
    int CMD_Detect();
    int CMD_GetVer(CONNECTINFO *info);
    int CMD_Start();
    int CMD_Stop();

private:
    using OpenFn = int (*)();
    using TransferFn = int (*)(char *, int);
    using CloseFn = int (*)();
    // Sends the command and reads 8-byte answers for up to 1000 ms until accept() takes one.
    int Exchange(const char *name, unsigned char command, int logLevel, bool (*accept)(const unsigned char *),
                 unsigned char *answer);
    void Unload();

    int m_nOpen = 0;
    OpenFn m_pOpen = nullptr;
    TransferFn m_pRead = nullptr;
    TransferFn m_pWrite = nullptr;
    CloseFn m_pClose = nullptr;
    int m_nDevIndex = -1;
};

class LIBUSBDevice
{
public:
    LIBUSBDevice();
    ~LIBUSBDevice();
    int Open();
    int Read(unsigned char *buffer, int length);
    void Close();
    bool IsOpen() const { return m_hDevice != nullptr; }

private:
    void *m_hDevice = nullptr;
    int m_nInterface = -1;
};
