#pragma once
// Single-key access to the INI files of the program ("serverconfig.dat", "lang.dat", the board
// data files). Each call opens the file, does its one job and closes it. Keys are
// "GROUP/key" and match without regard to case; a write reuses the spelling already in the file.

#include <QString>
#include <QVariant>

// Integer value (codec UTF-8): -100 when the key (or the file) is missing, 0 when the value is
// not a number, -1 for a null key or path.
int GetConfigValue(const char *config, const char *szConfigFilePath);
// Text value (codec System): empty when missing.
QString GetConfigString(const char *config, const char *szConfigFilePath);
// Writes one value into an existing file (never creates the file).
void ChangeConfigInfo(const char *config, const QVariant &value, const char *szConfigFilePath);
