/*
 * Writes the settings variables into the user's existing "serverconfig.dat", with the schema table
 * deciding which rows go out. Both public saves pass a callback to writeUserFile, which holds the
 * write lock, switches the file attributes, runs the callback and flushes. SaveConfigToFile picks
 * rows by group name and save flag, SaveAutoCalInfo by reader number.
 */
#include "core/settings/save.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

using namespace slate::settings;

namespace {

// The name must match the key's part before "/" exactly, letter case included. A misspelled group
// writes nothing and gives no error.
void saveGroup(IniFile &f, const char *group)
{
    const QLatin1String name(group);
    for (const CfgItem &item : cfgSchema())
        if ((item.flags & kSave) && item.group() == name)
            writeItem(f, item);
}

QString userFile()
{
    return QFile::decodeName(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
}

// Opens the user file, runs write on it and flushes: 0, -1 missing file, -2 failed write.
template <typename Fn>
int writeUserFile(const char *name, Fn write)
{
    const QString path = userFile();
    const QByteArray p = QFile::encodeName(path);
    // The save never creates the file: without it nothing is locked or written.
    if (!QFileInfo::exists(path)) {
        Pub_LogMessage(LOG_GUI, name, 3, "%s not exits", p.constData());
        return -1;
    }
    // Declared before f, so it is released after f is destroyed and covers the file object's whole
    // life.
    QMutexLocker lock(&iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile f(path, IniFile::System);
    write(f);
    // Flushes while the attributes are still switched with 0. The result is kept until they are
    // switched back, so a failed write restores them too.
    const bool ok = f.sync();
    SetCfgFileAttributes(g_szConfigPath, 1);
    if (!ok) {
        Pub_LogMessage(LOG_GUI, name, 3, "write %s failed", p.constData());
        return -2;
    }
    return 0;
}

} // namespace

// The group writers change only the open file object; the data is flushed by the sync in
// writeUserFile, so a caller using them alone must flush itself.
void SaveCommonField(IniFile &f)
{
    saveGroup(f, "COMMON");
}
void SavePathField(IniFile &f)
{
    saveGroup(f, "PATH");
}
void SaveHotkeySetField(IniFile &f)
{
    saveGroup(f, "HOTKEYSET");
}
void SaveScanSetField(IniFile &f)
{
    saveGroup(f, "SCANSET");
}
void SaveLanguageField(IniFile &f)
{
    saveGroup(f, "LANGUAGE");
}
void SaveIRParamField(IniFile &f)
{
    saveGroup(f, "IRPARAM");
}
void SavePSParamField(IniFile &f)
{
    saveGroup(f, "PSPARAM");
}
void SaveEMParamField(IniFile &f)
{
    saveGroup(f, "EMPARAM");
}
void SaveEMIRParamField(IniFile &f)
{
    saveGroup(f, "EMIRPARAM");
}
void SaveCapParamField(IniFile &f)
{
    saveGroup(f, "CAPPARAM");
}
void SaveAPField(IniFile &f)
{
    saveGroup(f, "AP");
}
void SaveLanField(IniFile &f)
{
    saveGroup(f, "LAN");
}
void SaveMTField(IniFile &f)
{
    saveGroup(f, "MT");
}
void SaveTuioField(IniFile &f)
{
    saveGroup(f, "TUIO");
}
void SaveLedField(IniFile &f)
{
    saveGroup(f, "LED");
}
// From here some group names are in mixed case, as spelled in the schema keys; upper case would
// match no row.
void SaveLightTestField(IniFile &f)
{
    saveGroup(f, "LightTest");
}
void SaveNoDriverCalibrateField(IniFile &f)
{
    saveGroup(f, "NoDriverCalibrate");
}
void SaveProjectorField(IniFile &f)
{
    saveGroup(f, "Projector");
}
void SaveCalibrateParmField(IniFile &f)
{
    saveGroup(f, "CalibrateParm");
}
void SaveUpdateField(IniFile &f)
{
    saveGroup(f, "UPDATE");
}
void SaveSmartPenField(IniFile &f)
{
    saveGroup(f, "SMARTPEN");
}

// All groups share one lock and one flush, so a failure is reported once for the whole save and
// not by group.
int SaveConfigToFile()
{
    return writeUserFile("SaveConfigToFile", [](IniFile &f) {
        SaveCommonField(f);
        SavePathField(f);
        SaveHotkeySetField(f);
        SaveScanSetField(f);
        SaveLanguageField(f);
        SaveIRParamField(f);
        SavePSParamField(f);
        SaveEMParamField(f);
        SaveEMIRParamField(f);
        SaveCapParamField(f);
        SaveAPField(f);
        SaveLanField(f);
        SaveMTField(f);
        SaveTuioField(f);
        SaveLedField(f);
        SaveLightTestField(f);
        SaveNoDriverCalibrateField(f);
        SaveProjectorField(f);
        SaveCalibrateParmField(f);
        SaveUpdateField(f);
        SaveSmartPenField(f);
    });
}

int SaveAutoCalInfo()
{
    return writeUserFile("SaveAutoCalInfo", [](IniFile &f) {
        Pub_LogMessage(LOG_GUI, "SaveAutoCalInfo", 6, "SaveAutoCalInfo!!!!");
        // Rows are chosen by reader 19 and the kSave flag is not looked at, so calibration rows
        // need no flag to be written here.
        for (const CfgItem &item : cfgSchema())
            if (item.reader == 19 && item.kind != Kind::Hook)
                writeItem(f, item);
    });
}
