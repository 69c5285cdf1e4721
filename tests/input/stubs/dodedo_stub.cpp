// Stand-in virtual driver libraries for the loader tests, one variant per compile definition:
// STUB_MISSING_ENTRY leaves out MiddleClick, STUB_INIT_RESULT is what Init answers and
// STUB_DEVICE_COUNT what GetDriverDeviceCount answers.

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef STUB_INIT_RESULT
#define STUB_INIT_RESULT 1
#endif
#ifndef STUB_DEVICE_COUNT
#define STUB_DEVICE_COUNT 3
#endif

STUB_EXPORT int Init(int)
{
    return STUB_INIT_RESULT;
}
STUB_EXPORT int End()
{
    return 1;
}
STUB_EXPORT int LeftDown(int)
{
    return 1;
}
STUB_EXPORT int LeftUp(int)
{
    return 1;
}
STUB_EXPORT int RightDown(int)
{
    return 1;
}
STUB_EXPORT int RightUp(int)
{
    return 1;
}
STUB_EXPORT int LeftDoubleClick()
{
    return 1;
}
STUB_EXPORT int MoveTo_Ex(int, int)
{
    return 1;
}
STUB_EXPORT int Mt_Contact(int, int, int, int, int, int)
{
    return 1;
}
STUB_EXPORT int Mt_Liftoff(int)
{
    return 1;
}
STUB_EXPORT int GetDriverDeviceCount()
{
    return STUB_DEVICE_COUNT;
}
STUB_EXPORT int MouseWheel(int)
{
    return 1;
}
#ifndef STUB_MISSING_ENTRY
STUB_EXPORT int MiddleClick(int)
{
    return 1;
}
#endif
