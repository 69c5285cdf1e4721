#pragma once
// The document camera, driven through its run-time library "Videocontrol/libVazedudIdi.so" in the
// program folder. The library must offer all twelve entry points; four are called. One global
// instance; its calls are made one at a time.

#include <QLibrary>
#include <atomic>
#include <mutex>

class DspControl : public QLibrary
{
public:
    DspControl();
    ~DspControl() override;

    // Loads the library and looks for a camera: 0 when a camera is ready, 1 otherwise.
    int Init();
    // Loads the library and resolves its entry points: 0, or -1 (the library is unloaded again
    // when one is missing).
    int LoadDll();

    // Camera operations: 0 when the library returned 1; 1 when no camera is ready (nothing is
    // called) or the library returned another value; -1 when the entry point is missing.
    int Rotate();
    int SwitchToImage();
    int SwitchToText();
    int ZoomInPressed();
    int ZoomOutPressed();
    int ZoomReleased();
    int ZoomIn();
    int ZoomOut();

    bool IsReady() const { return m_bReady.load(); }
    // The library's path: "Videocontrol/libVazedudIdi.so" in the program folder.
    static QString LibraryPath();

private:
    using InitFn = int (*)();
    using CamInfoFn = int (*)(int, void *);
    using AttrFn = int (*)(int, int, int);

    int setAttr(AttrFn fn, int attribute, int value, const char *func, const char *failText);
    void clearEntryPoints();

    std::mutex m_lock;
    std::atomic<bool> m_bReady{false};
    unsigned char m_acCamInfo[392] = {};
    InitFn m_pfnInitDll = nullptr;
    CamInfoFn m_pfnGetCamInfo = nullptr;
    AttrFn m_pfnSetAttrIntValue = nullptr;
    AttrFn m_pfnSetAttrAdjustValue = nullptr;
};

extern DspControl g_dspControl;
