/*
 * Fills the global settings variables from "serverconfig.dat", from the user's Config folder or
 * from the program's own. GuiInit first stamps the driver version into "ClientUpdate.xml" and
 * reads just the language and log level. ReadCfgValue then compares the version texts of both
 * folders with g_szDriverVersion, replaces the user's folder when its version differs, and passes
 * the open file to ReadCfgGroups, which walks the schema groups. ReadDefaultCfgValue fills the
 * same variables from the program's file without any version test. Results are global state, so a
 * later load overwrites what an earlier one stored.
 */
#include "core/settings/load.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/schema.h"
#include "core/settings/xmlfiles.h"
#include "platform/prompts.h"

#include <QFile>
#include <QFileInfo>

using namespace slate::settings;

// Within this code it points to an object only while SetDriverVerisonInClientXml runs and is null
// otherwise, so test it before use.
XmlFiles *g_updateConfigXml = nullptr;

namespace {

// The folder global is read at each call, so a changed g_szConfigPath takes effect at once.
QString inConfig(const char *name)
{
    return QFile::decodeName(g_szConfigPath) + QLatin1Char('/') + QLatin1String(name);
}
QString inDefaults(const char *name)
{
    return QFile::decodeName(g_szAppDir) + QStringLiteral("/Config/") + QLatin1String(name);
}
// Returns a temporary: constData() on it is valid only until the end of the full statement, which
// is enough for a log call but not for a stored pointer.
QByteArray b(const QString &s)
{
    return QFile::encodeName(s);
}

// Start-up reads single keys of the settings files: each is read straight from the file, without
// building the whole file's object (the whole settings are read once, by ReadCfgGroups).

// "COMMON/version" of a settings file, else of the "version.dat" beside it.
QString versionOf(const QString &settings, const QString &versionDat, bool *fromSettings)
{
    const QString key = QStringLiteral("COMMON/version");
    const QString v = IniFile::readOne(settings, IniFile::System, key, QString());
    *fromSettings = !v.isEmpty();
    // An empty version counts as missing, so the "version.dat" beside the file decides.
    // fromSettings must not be null; the callers use it only to word the log.
    if (*fromSettings)
        return v;
    return IniFile::readOne(versionDat, IniFile::System, key, QString());
}

// An integer of a UTF-8 settings file: def when missing, 0 when not a number.
int integerOf(const QString &file, const QString &key, int def)
{
    // The null default marks a missing key. Any other text goes to toIntOr0, so with def 1 a
    // missing key gives 1 while "abc" gives 0.
    const QString v = IniFile::readOne(file, IniFile::Utf8, key, QString());
    return v.isNull() ? def : slate::settings::toIntOr0(v);
}

int debugLevelOf(const QString &file)
{
    return integerOf(file, QStringLiteral("COMMON/debuglevel"), 0);
}

void readLanguageAndLevel(const QString &file)
{
    // A missing key gives language 1, but a stored 0 or a text that is no number gives 0 and so
    // calls SetLanguage below.
    g_nLanguage = integerOf(file, QStringLiteral("LANGUAGE/Langtype"), 1);
    g_nDebugLevel = debugLevelOf(file);
    if (g_nLanguage == 0)
        SetLanguage();
}

} // namespace

void ReadCfgGroups(IniFile &f)
{
    // The sequence is not numeric: 12 comes right after 1, for example, and 5 and 17 are not in
    // it. Hooks run during the walk, so a hook sees the values of groups read so far and old
    // values of later ones.
    static const int kOrder[] = {0,  1,  12, 2,  6,  7,  8,  9,  10, 11, 3,  4,  18, 19, 13, 14,
                                 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    for (int g : kOrder)
        ReadCfgGroup(f, g);
}

int ReadCfgValue()
{
    const QString user = inConfig("serverconfig.dat");
    const QString xml = inConfig("UnifiedDevice.xml");
    const QString userVersion = inConfig("version.dat");
    // The action is an empty std::function until its module installs it, and calling an empty one
    // throws.
    if (readerActions().getXMLInfo)
        readerActions().getXMLInfo(b(xml).constData());
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "acServerConfigPath == %s", b(user).constData());
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "acXmlFileFullPath == %s", b(xml).constData());
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "acVersionPath == %s", b(userVersion).constData());
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "g_szConfigPath == %s", g_szConfigPath);

    bool inSettings = false;
    const QByteArray defVersion =
        versionOf(inDefaults("serverconfig.dat"), inDefaults("version.dat"), &inSettings).toUtf8();
    if (inSettings)
        Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "  VersionNum save in serverconfig.dat, default Config Version:%s",
                       defVersion.constData());
    else
        Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "  VersionNum save in version.dat, default Config Version:%s",
                       defVersion.constData());
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "  DriverVersion:%s", g_szDriverVersion);
    // The test is for equal bytes, not for older or newer: "1.2" and "1.2.0" differ. A version
    // missing from both default files gives an empty text, which differs from any non-empty driver
    // version.
    if (defVersion != QByteArray(g_szDriverVersion)) {
        Pub_LogMessage(LOG_GUI, "ReadCfgValue", 3,
                       "  Fatal Error, default Config Version is different from DriverVersion");
        slate::prompts().show(
            QMessageBox::Warning, GetLangStr(671),
            QStringLiteral("Fatal Error!Default config file version is different from DriverVersion"));
        // Leaves before the user's folder is touched and before any group is read, so the
        // variables keep their earlier values.
        return -1;
    }

    const QByteArray version = versionOf(user, userVersion, &inSettings).toUtf8();
    Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6,
                   inSettings ? "  VersionNum save in serverconfig.dat" : "  VersionNum save in version.dat");
    // A user folder newer than the driver is replaced just like an older one, and so is one
    // without any version.
    if (version != QByteArray(g_szDriverVersion)) {
        Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "  Disk C Config Version:%s", version.constData());
        Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6,
                       "  Config Verision in Disk C is different from DriverVersion, will Copy the Default Config to "
                       "Disk C");
        // The user's own files are kept aside before the defaults replace them, so an update
        // never loses a user's settings or calibrations.
        const QString backup = BackupUserConfig(QFile::decodeName(g_szAppDir) + QStringLiteral("/Config"),
                                                QFile::decodeName(g_szConfigPath), QString::fromUtf8(version));
        if (!backup.isEmpty())
            Pub_LogMessage(LOG_GUI, "ReadCfgValue", 6, "  previous Config kept in %s", b(backup).constData());
        copyDirFiles(QFile::decodeName(g_szAppDir) + QStringLiteral("/Config"), QFile::decodeName(g_szConfigPath),
                     true, ConfigFilePermissions(QFile::decodeName(g_szConfigPath)));
        // The copy may have replaced the file the level came from, so the level is read again
        // before the full load.
        g_nDebugLevel = debugLevelOf(user);
    }

    SetCfgFileAttributes(g_szConfigPath, 0);
    {
        // The inner block ends the life of f before the attributes are switched back with 1.
        IniFile f(user, IniFile::System);
        ReadCfgGroups(f);
    }
    SetCfgFileAttributes(g_szConfigPath, 1);
    PutConfigInfoToLog();
    return 0;
}

int ReadDefaultCfgValue()
{
    const QString file = inDefaults("serverconfig.dat");
    const QByteArray p = b(file);
    Pub_LogMessage(LOG_GUI, "ReadDefaultCfgValue", 6, "  default serverconfig.dat full path:%s", p.constData());
    // Without this test, integer rows of a missing file would take their schema defaults over the
    // current values. Returning here leaves language, level and settings as they were.
    if (!QFileInfo::exists(file)) {
        Pub_LogMessage(LOG_GUI, "ReadDefaultCfgValue", 3, "  file:%s not exists", p.constData());
        return -1;
    }
    readLanguageAndLevel(file);
    SetCfgFileAttributes(g_szConfigPath, 0);
    {
        IniFile f(file, IniFile::System);
        // Every group but ScreenResolution, in this order.
        static const int kOrder[] = {0,  1,  12, 2,  6,  7,  8,  9,  11, 3,  4,  18, 19, 13,
                                     14, 15, 16, 20, 21, 23, 24, 25, 27, 28, 29, 30, 31, 32};
        for (int g : kOrder)
            ReadCfgGroup(f, g);
    }
    SetCfgFileAttributes(g_szConfigPath, 1);
    PutConfigInfoToLog();
    return 0;
}

void SetDriverVerisonInClientXml()
{
    const QString path = inConfig("ClientUpdate.xml");
    g_updateConfigXml = new XmlFiles(path);
    QFile file(path);
    // A null root element means there is no usable document, so the version is then not written.
    if (!g_updateConfigXml->documentElement().isNull())
        g_updateConfigXml->SetValue(QStringLiteral("Version"), QString::fromUtf8(g_szDriverVersion), file);
    delete g_updateConfigXml;
    g_updateConfigXml = nullptr;
}

void GuiInit()
{
    SetDriverVerisonInClientXml();
    readLanguageAndLevel(inConfig("serverconfig.dat"));
    if (readerActions().freshScreenInfo)
        readerActions().freshScreenInfo();

    const QString old = QFile::decodeName(g_szAppDir) + QStringLiteral("/old_slate_daemon");
    const QByteArray o = b(old);
    if (QFileInfo::exists(old)) {
        Pub_LogMessage(LOG_GUI, "GuiInit", 6, "file:%s exists, will be deleted", o.constData());
        // A failed removal is only logged; start-up goes on either way.
        if (QFile::remove(old))
            Pub_LogMessage(LOG_GUI, "GuiInit", 6, "remove file:%s OK!!", o.constData());
        else
            Pub_LogMessage(LOG_GUI, "GuiInit", 3, "remove file:%s ERR!!", o.constData());
    } else {
        Pub_LogMessage(LOG_GUI, "GuiInit", 6, "file: %s not exists!!It's OK!! Go on!", o.constData());
    }
}
