/*
 * Drives the document camera through a library loaded at run time. Init loads the library,
 * resolves its functions, initialises it and asks for a camera; only when one is reported does it
 * set m_bReady. Every camera operation then ends in setAttr, which turns the call away until that
 * flag is set and translates the library's result into the class's own. Init and the operations
 * share m_lock, so one never runs during another.
 */
#include "peripherals/dsp_control.h"

#include "core/log.h"
#include "platform/paths.h"

#include <QDebug>
#include <cstring>

DspControl g_dspControl;

namespace {

constexpr const char *kEntryPoints[12] = {
    "VEK_InitDll",         "VEK_GetCurConNumber", "VEK_GetCamInfo",         "VEK_GetAttrList",
    "VEK_GetFuncList",     "VEK_GetAttrDetail",   "VEK_GetAttrStrValue",    "VEK_GetAttrIntValue",
    "VEK_SetAttrStrValue", "VEK_SetAttrIntValue", "VEK_SetAttrAdjustValue", "VEK_ExecuteFunc"};

// Attributes and values of the camera operations.
constexpr int kAttrRotate = 10, kAttrMode = 17, kAttrZoom = 7;
constexpr int kZoomIn = 5, kZoomOut = 4, kZoomStop = 6;

} // namespace

DspControl::DspControl() = default;

DspControl::~DspControl()
{
    // QLibrary's destructor does not unload, so the library stays mapped until the program ends
    // unless unload() was called.
    m_bReady = false;
}

QString DspControl::LibraryPath()
{
    return slate::paths::programDir() + QStringLiteral("/Videocontrol/libVazedudIdi.so");
}

void DspControl::clearEntryPoints()
{
    m_pfnInitDll = nullptr;
    m_pfnGetCamInfo = nullptr;
    m_pfnSetAttrIntValue = nullptr;
    m_pfnSetAttrAdjustValue = nullptr;
}

// Takes no lock itself: Init calls it with m_lock held, and a std::mutex cannot be locked twice by
// one thread.
int DspControl::LoadDll()
{
    const QString path = LibraryPath();
    setFileName(path);
    if (!load()) {
        qDebug("load (%s) failed", qPrintable(path));
        return -1;
    }
    qDebug("load (%s) success", qPrintable(path));
    // All names are tried before a pointer is stored, so a library lacking even a function that is
    // not called here is refused whole.
    for (const char *name : kEntryPoints) {
        if (!resolve(name)) {
            qDebug("get function api failed");
            // Cleared before the unload, so that no pointer from an earlier load is left aiming
            // into unmapped code.
            clearEntryPoints();
            unload();
            return -1;
        }
    }
    m_pfnInitDll = reinterpret_cast<InitFn>(resolve("VEK_InitDll"));
    m_pfnGetCamInfo = reinterpret_cast<CamInfoFn>(resolve("VEK_GetCamInfo"));
    m_pfnSetAttrIntValue = reinterpret_cast<AttrFn>(resolve("VEK_SetAttrIntValue"));
    m_pfnSetAttrAdjustValue = reinterpret_cast<AttrFn>(resolve("VEK_SetAttrAdjustValue"));
    qDebug("load dll OK");
    return 0;
}

int DspControl::Init()
{
    constexpr const char *fn = "DspControl::Init";
    std::lock_guard<std::mutex> l(m_lock);
    if (LoadDll() != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "dll load failed");
        return 1;
    }
    const int r = m_pfnInitDll();
    if (r != 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "init dll failed, return:%d", r);
        return 1;
    }
    std::memset(m_acCamInfo, 0, sizeof m_acCamInfo);
    // A zero or negative result counts as no camera and leaves m_bReady as it was.
    if (m_pfnGetCamInfo(1, m_acCamInfo) > 0) {
        m_bReady = true;
        return 0;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "Device not found!");
    return 1;
}

// The caller holds m_lock. failText is a log format that may show the library's result: a rotate
// answered with 0 logs "dsp rotate failed(0)" and returns 1.
int DspControl::setAttr(AttrFn fn, int attribute, int value, const char *func, const char *failText)
{
    if (!m_bReady.load())
        return 1;
    if (!fn) {
        Pub_LogMessage(LOG_COM, func, 3, "dsp dll uninit");
        return -1;
    }
    const int r = fn(0, attribute, value);
    if (r == 1)
        return 0;
    Pub_LogMessage(LOG_COM, func, 3, failText, r);
    return 1;
}

int DspControl::Rotate()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrIntValue, kAttrRotate, 1, "DspControl::Rotate", "dsp rotate failed(%d)");
}

int DspControl::SwitchToImage()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrIntValue, kAttrMode, 0, "DspControl::SwitchToImage", "dsp image failed(%d)");
}

int DspControl::SwitchToText()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrIntValue, kAttrMode, 1, "DspControl::SwitchToText", "dsp text failed(%d)");
}

int DspControl::ZoomInPressed()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrAdjustValue, kAttrZoom, kZoomIn, "DspControl::ZoomInPressed", "Camera zoom in failed!");
}

int DspControl::ZoomOutPressed()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrAdjustValue, kAttrZoom, kZoomOut, "DspControl::ZoomOutPressed",
                   "Camera zoom out failed!");
}

// Writes the stop value to the same attribute the two pressed calls write, so one release serves
// both directions.
int DspControl::ZoomReleased()
{
    std::lock_guard<std::mutex> l(m_lock);
    return setAttr(m_pfnSetAttrAdjustValue, kAttrZoom, kZoomStop, "DspControl::ZoomReleased",
                   "Stopping camera zoom failed!");
}

// Sends the press only; ending the zoom is left to a ZoomReleased call. It must not take m_lock,
// because ZoomInPressed does. The early look at m_bReady keeps the failure line out of the log
// when there is no camera.
int DspControl::ZoomIn()
{
    if (!m_bReady.load())
        return 1;
    const int r = ZoomInPressed();
    if (r != 0)
        Pub_LogMessage(LOG_COM, "DspControl::ZoomIn", 3, "zoom in pressed failed");
    return r;
}

int DspControl::ZoomOut()
{
    if (!m_bReady.load())
        return 1;
    const int r = ZoomOutPressed();
    if (r != 0)
        Pub_LogMessage(LOG_COM, "DspControl::ZoomOut", 3, "zoom out pressed failed");
    return r;
}
