#include "core/settings/defaults.h"

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/schema.h"

#include <QFile>
#include <QMutex>

#include <cstring>

using namespace slate::settings;

int WriteDefaultServerConfig(const char *path)
{
    if (!path)
        return -1;
    // The file carries the driver version; compute it here so that no start order can write a
    // default file with an empty version.
    Pub_InitDriverVersion();
    std::memset(g_pCalibratePoints, 0, sizeof g_pCalibratePoints);
    std::memset(g_aucIEEE, 0, sizeof g_aucIEEE);

    QMutexLocker lock(&iniWriteLock());
    IniFile f(QFile::decodeName(path), IniFile::Utf8);
    for (const CfgItem &item : cfgSchema()) {
        if (item.flags & kFileVar)
            writeItem(f, item);
        else if (!item.fileValue.isNull())
            f.setValue(item.key, item.fileValue);
    }
    if (!f.sync()) {
        Pub_LogMessage(LOG_GUI, "WriteDefaultServerConfig", 3, "write %s failed", path);
        return -1;
    }
    return 0;
}
