#pragma once
// The Wi-Fi record g_stAPInfo is changed by the settings load, the settings window and the
// access-point dialog while the NFC module link may be writing it into the module. Every change
// and every copy taken to write elsewhere is made under this one lock, which is held only for the
// change or the copy (never while a port or a socket is used). Its fields are filled with
// copyText (core/settings/ini.h): at most width - 1 bytes, cut at a UTF-8 character boundary,
// zero-padded.

#include "core/settings/cfgvars.h"

#include <mutex>

// The record lock of the Wi-Fi record (also guards the NFC link's pending projector record).
std::mutex &APInfo_RecordLock();
// A copy of g_stAPInfo taken under the record lock.
APInfo APInfo_Copy();
