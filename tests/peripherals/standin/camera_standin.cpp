// Stand-in for the document camera's library: the twelve entry points, each call recorded as a
// line "name camera attribute value", with results the test chooses through the StandIn_
// functions. Built a second time without "VEK_ExecuteFunc" (CAMERA_STANDIN_PARTIAL).

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex g_lock;
std::string g_calls;
int g_initResult = 1;
int g_camInfoResult = 1;
int g_setResult = 1;

int record(const char *name, int camera, int attribute, int value, int result)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %d %d\n", name, camera, attribute, value);
    std::lock_guard<std::mutex> l(g_lock);
    g_calls += line;
    return result;
}
} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void StandIn_Reset(int initResult, int camInfoResult, int setResult)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_calls.clear();
    g_initResult = initResult;
    g_camInfoResult = camInfoResult;
    g_setResult = setResult;
}

EXPORT int StandIn_Calls(char *out, int size)
{
    std::lock_guard<std::mutex> l(g_lock);
    const int n = int(g_calls.size()) < size ? int(g_calls.size()) : size;
    std::memcpy(out, g_calls.data(), size_t(n));
    return n;
}

EXPORT int VEK_InitDll()
{
    return record("InitDll", 0, 0, 0, g_initResult);
}
EXPORT int VEK_GetCamInfo(int index, void *info)
{
    // The information must come zeroed; the stand-in writes into it as a library would.
    const bool zeroed = info && static_cast<unsigned char *>(info)[391] == 0;
    if (info)
        std::memset(info, 0x5A, 392);
    return record("GetCamInfo", index, zeroed ? 392 : -1, 0, g_camInfoResult);
}
EXPORT int VEK_SetAttrIntValue(int camera, int attribute, int value)
{
    return record("SetAttrIntValue", camera, attribute, value, g_setResult);
}
EXPORT int VEK_SetAttrAdjustValue(int camera, int attribute, int value)
{
    return record("SetAttrAdjustValue", camera, attribute, value, g_setResult);
}
// Entry points the driver resolves but never calls.
EXPORT int VEK_GetCurConNumber()
{
    return record("GetCurConNumber", 0, 0, 0, 0);
}
EXPORT int VEK_GetAttrList()
{
    return record("GetAttrList", 0, 0, 0, 0);
}
EXPORT int VEK_GetFuncList()
{
    return record("GetFuncList", 0, 0, 0, 0);
}
EXPORT int VEK_GetAttrDetail()
{
    return record("GetAttrDetail", 0, 0, 0, 0);
}
EXPORT int VEK_GetAttrStrValue()
{
    return record("GetAttrStrValue", 0, 0, 0, 0);
}
EXPORT int VEK_GetAttrIntValue()
{
    return record("GetAttrIntValue", 0, 0, 0, 0);
}
EXPORT int VEK_SetAttrStrValue()
{
    return record("SetAttrStrValue", 0, 0, 0, 0);
}
#ifndef CAMERA_STANDIN_PARTIAL
EXPORT int VEK_ExecuteFunc()
{
    return record("ExecuteFunc", 0, 0, 0, 0);
}
#endif
