#pragma once
// Shared by the fuzz targets that read files: a private scratch folder used as the configuration
// directory, boxes that answer at once without output, and a helper that writes one input file.

#include "core/configdir.h"
#include "core/settings/ini.h"
#include "platform/prompts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace slate::fuzz {

class SilentPrompts : public Prompts
{
public:
    QMessageBox::StandardButton show(QMessageBox::Icon, const QString &, const QString &,
                                     QMessageBox::StandardButtons, QMessageBox::StandardButton def) override
    {
        return def;
    }
};

// Where the scratch folder goes: a memory file system when there is one, because a settings
// save syncs its file to disk and on a disk that sync would bound the rate of inputs.
inline QString scratchBase()
{
    const QString shm = QStringLiteral("/dev/shm");
    return ::access("/dev/shm", W_OK | X_OK) == 0 ? shm : QDir::tempPath();
}

// Makes a scratch folder for this process, installs it as the configuration directory and
// silences boxes. Returns the folder.
inline const QString &scratchDir()
{
    static const QString dir = [] {
        const QString d = scratchBase() + QStringLiteral("/slate-fuzz-%1").arg(::getpid());
        QDir().mkpath(d);
        std::strncpy(g_szConfigPath, QFile::encodeName(d).constData(), sizeof g_szConfigPath - 1);
        static SilentPrompts prompts;
        setPrompts(&prompts);
        std::atexit([] { QDir(scratchBase() + QStringLiteral("/slate-fuzz-%1").arg(::getpid())).removeRecursively(); });
        return d;
    }();
    return dir;
}

// Writes the bytes as the file name in the scratch folder and answers its path.
inline QByteArray writeInput(const char *name, const uint8_t *data, size_t size)
{
    const QString path = scratchDir() + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return QFile::encodeName(path);
}

} // namespace slate::fuzz
