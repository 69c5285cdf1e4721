/*
 * Points environment variables, the program folder override and the configuration globals at a
 * temporary folder for one test. That state is process-wide, so two live instances would overwrite
 * each other's setup. The constructor empties g_szConfigPath and installShippedLang writes under
 * it, so setUpConfigDir comes between them.
 */
#include "tests/support/test_env.h"

#include "core/configdir.h"
#include "core/log.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace slate::test {

TestInstall::TestInstall()
{
    // Null here means the variable was unset, which the destructor tells apart from set but empty.
    m_oldData = qgetenv("SLATE_DATA_DIR");
    QDir().mkpath(configDir());
    qputenv("SLATE_DATA_DIR", dataDir().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (m_root.path() + QStringLiteral("/run")).toLocal8Bit());
    QDir().mkpath(m_root.path() + QStringLiteral("/run"));
    paths::setProgramDirOverride(programDir());
    // A test before this one may have quit, which ends the log files for the rest of its run.
    Pub_CloseLogFiles();
    Pub_ReopenLogFiles();
    g_szConfigPath[0] = 0;
    g_nPortable = 0;
    g_nCfgDirSource = 0;
    InitAppDirPath();
}

TestInstall::~TestInstall()
{
    // m_root deletes its folder after this body ends, so the logs close while it still exists.
    Pub_CloseLogFiles();
    paths::setProgramDirOverride(QString());
    g_szConfigPath[0] = 0;
    g_nPortable = 0;
    if (m_oldData.isNull())
        qunsetenv("SLATE_DATA_DIR");
    else
        qputenv("SLATE_DATA_DIR", m_oldData);
}

void TestInstall::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray TestInstall::readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestInstall::installShippedLang()
{
    writeFile(QString::fromUtf8(g_szConfigPath) + QStringLiteral("/lang.dat"),
              readFile(qEnvironmentVariable("SLATE_SOURCE_DIR") + QStringLiteral("/resources/Config/lang.dat")));
}

int TestInstall::setUpConfigDir()
{
    CheckDefaultServerConfig();
    return SetConfigDirPath();
}

} // namespace slate::test
