#pragma once
// Single-key access to the INI files of the program ("serverconfig.dat", "lang.dat", the board
// data files). Each call opens the file, does its one job and closes it. Keys are
// "GROUP/key" and match without regard to case; a write reuses the spelling already in the file.

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

class QMutex;
class QTextCodec;

// Integer value (codec UTF-8): -100 when the key (or the file) is missing, 0 when the value is
// not a number, -1 for a null key or path.
int GetConfigValue(const char *config, const char *szConfigFilePath);
// Text value (codec System): empty when missing.
QString GetConfigString(const char *config, const char *szConfigFilePath);
// Writes one value into an existing file (never creates the file).
void ChangeConfigInfo(const char *config, const QVariant &value, const char *szConfigFilePath);
// Writes the six default calibration sets (g_pCalibratePoints) into the file.
void ChangeCalibrateInfo(const char *szConfigFilePath);

// Board data file values; a value may carry a comment after its first "/".
// Integer: -100 missing, -99 empty, 0 not a number, -1 null argument.
int GetNoteCfgValue(const char *config, const char *szConfigFilePath);
// Text before the comment, trimmed; empty when missing.
QString GetNoteCfgString(const char *config, const char *szConfigFilePath);
// Decimal number (C locale): 0.0 missing, -99.0 empty, 0.0 not a number, -1.0 null argument.
double GetNoteCfgDoubleValue(const char *config, const char *szConfigFilePath);

namespace slate::settings {

// The codec called "System": the locale's 8-bit codec, which is UTF-8 on Linux.
QTextCodec *systemCodec();

// Held by every writer of an INI file from opening to flushing, so that concurrent writers in
// this process never interleave their read-modify-write of one file.
QMutex &iniWriteLock();

// Copies UTF-8 text into a fixed field of cap bytes (terminator included): the whole field is
// cleared first, a longer text is cut at a character boundary.
void copyText(char *dst, int cap, const QByteArray &utf8);
inline void copyText(char *dst, int cap, const QString &text)
{
    copyText(dst, cap, text.toUtf8());
}

// One open INI file with keys and groups matched without regard to case. Writes go to the file's
// own spelling of a key when it has one.
class IniFile
{
public:
    enum Codec { Utf8, System };
    IniFile(const QString &path, Codec codec);

    // The file's spelling of "group/key", or an empty text when absent.
    QString resolve(const QString &key);
    bool contains(const QString &key) { return !resolve(key).isEmpty(); }
    // The value as text (a value that Qt splits at commas is joined again); def when missing.
    QString text(const QString &key, const QString &def = QString());
    // Integer: def when missing, 0 when not a number.
    int integer(const QString &key, int def);
    void setValue(const QString &key, const QVariant &value);
    // Flushes to disk; false when the file could not be written.
    bool sync();
    QSettings &settings() { return m_s; }

private:
    QSettings m_s;
    QHash<QString, QString> m_lower; // lower-case key -> file spelling
    bool m_indexed = false;
};

// Integer text: base 10 with blanks around the digits allowed; 0 when not a number.
int toIntOr0(const QString &text);

} // namespace slate::settings
