#pragma once
// The entry points of the virtual mouse and multi-touch driver library "libDodEdo.so", shared by
// the library and the program that loads it.

// The value the program passes to Init; the library answers Init with 0 or less for any other.
constexpr int kDodEdoCallerKey = 0x5D0DED01;

// File name of the library in the program folder.
constexpr const char *kDodEdoLibraryName = "libDodEdo.so";

extern "C" {
using DodEdo_Init = int (*)(int key);
using DodEdo_End = int (*)();
using DodEdo_Button = int (*)(int data); // LeftDown, LeftUp, RightDown, RightUp, MiddleClick
using DodEdo_LeftDoubleClick = int (*)();
using DodEdo_MoveTo_Ex = int (*)(int x, int y);
using DodEdo_Mt_Contact = int (*)(int id, int x, int y, int pressure, int width, int height);
using DodEdo_Mt_Liftoff = int (*)(int id);
using DodEdo_GetDriverDeviceCount = int (*)();
using DodEdo_MouseWheel = int (*)(int delta);
// Optional: the desktop size in pixels that pointer and touch positions refer to; call before Init.
using DodEdo_SetDesktopSize = int (*)(int width, int height);
}
