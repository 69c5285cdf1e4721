/*
 * Guards the shared Wi-Fi record, so copies never mix two changes.
 */
#include "core/settings/apinfo.h"

std::mutex &APInfo_RecordLock()
{
    static std::mutex lock;
    return lock;
}

APInfo APInfo_Copy()
{
    std::lock_guard<std::mutex> l(APInfo_RecordLock());
    return g_stAPInfo;
}
