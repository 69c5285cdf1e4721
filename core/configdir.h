#pragma once
// The program folder, the configuration directory, single instance and autostart.

#include <QFileDevice>
#include <QString>
#include <QStringList>

extern char g_szAppDir[400];     // the program folder, forward slashes
extern char g_szConfigPath[300]; // the configuration directory, empty until resolved
extern int g_nCfgDirSource;      // 1 configpos.dat, 2 common data folder, 3 program's own Config
extern int g_nPortable;          // "COMMON/portable" of the program's default settings

void InitAppDirPath();
// Writes a complete default "Config/serverconfig.dat" under the program folder when missing.
void CheckDefaultServerConfig();
// Resolves the configuration directory into path (size bytes): 1, 2 or 3 as g_nCfgDirSource.
// Lines of configpos.dat that are refused (not an absolute path) are added to *refused with the
// reason, when given; nothing is logged here (the log itself resolves its folder through this).
int Pub_GetUserDataPath(char *path, int size = 400, QStringList *refused = nullptr);
// Resolves, seeds and records the configuration directory: 0, or -1. What it refuses on the way
// (configpos.dat lines) is said on stderr at once and kept for LogConfigDirNotes.
int SetConfigDirPath();
// Writes what SetConfigDirPath refused into the log, once the log level is known.
void LogConfigDirNotes();
// Makes every entry of the directory private to its owner (files 0600, folders 0700).
int SetFilesPermission(const char *dir);
// The permissions of a settings file in dir: the owner's only, and the group's as well in a folder
// its group may write (several accounts sharing the settings).
QFileDevice::Permissions ConfigFilePermissions(const QString &dir);
// Copies a folder tree; new folders are private (0700), copied files get filePermissions.
bool copyDirFiles(const QString &fromDir, const QString &toDir, bool coverFileIfExist,
                  QFileDevice::Permissions filePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
// Copies the files of userDir that a copy of defaultsDir would replace into
// "<userDir>/backup/<tag>-<date and time>" (private to the owner). Answers the backup folder, or
// an empty text when there was nothing to keep or the copy failed. With files given (paths
// relative to userDir, starting with "/"), only those are kept.
QString BackupUserConfig(const QString &defaultsDir, const QString &userDir, const QString &tag,
                         QStringList files = {});
signed char CopyFileW(const char *targetDir, const char *sourceDir, const char *fileName);
void SetCfgFileAttributes(const char *path, int mode);
// 0 when this is the only instance; 1 otherwise (after the warning box).
int check_app_run();
int Pub_ConfigAppAutoStart(bool enable);
void AboutDatToLog();
QString GetAboutData();
// The program's name text: single-instance lock name.
constexpr const char *kProgramName = "slate_daemon";
