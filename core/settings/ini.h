#pragma once
// Single-key access to the INI files of the program ("serverconfig.dat", "lang.dat", the board
// data files). Each call opens the file, does its one job and closes it. Keys are
// "GROUP/key" and match without regard to case; a write reuses the spelling already in the file.

#include <QHash>
#include <QSet>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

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

// One INI file in the format QSettings (IniFormat) reads and writes, with keys and groups matched
// without regard to case. The file is read once when the object is made (always from disk: no
// process-wide cache can hand out a stale copy); writes are kept in memory until sync(), which
// rewrites the file atomically, keeping its order, comments and the spelling of its keys.
class IniFile
{
public:
    enum Codec { Utf8, System };
    IniFile(const QString &path, Codec codec);

    // The file's spelling of "group/key", or an empty text when absent.
    QString resolve(const QString &key) const;
    bool contains(const QString &key) const { return !resolve(key).isEmpty(); }
    // The value as text (a list of values is joined with ", "); def when missing.
    QString text(const QString &key, const QString &def = QString()) const;
    // Integer: def when missing, 0 when not a number.
    int integer(const QString &key, int def) const;
    // Sets a value (an int, a double or a text) under the file's spelling of the key.
    void setValue(const QString &key, const QVariant &value);
    // Removes a group with all its keys (its lines, comments among them, go at the next sync).
    void removeGroup(const QString &group);
    // Writes pending changes to disk (creating the file); false when it could not be written.
    bool sync();
    QString fileName() const { return m_path; }
    // One value straight from the file without building the whole object (the single-key reads):
    // def when the key or the file is missing.
    static QString readOne(const QString &path, Codec codec, const QString &key, const QString &def);
    QStringList allKeys() const;

private:
    struct Entry
    {
        QString key;   // as spelled in the file
        QString value; // unescaped
        int line;      // index into m_lines, -1 for a new entry
        bool changed;
    };
    struct Section
    {
        QString name;
        int headerLine; // -1 for a new section
        QVector<Entry> entries;
    };
    Section *section(const QString &group, bool create);
    void buildIndex();

    QString m_path;
    Codec m_kind;
    QTextCodec *m_codec;
    QList<QByteArray> m_lines; // the file as read
    QVector<Section> m_sections;
    QHash<QString, QPair<int, int>> m_index; // lower-case "group/key" -> section, entry
    QSet<int> m_droppedLines; // lines of removed groups, left out at the next sync
    bool m_dirty = false;
    bool m_readFailed = false;
};

// Every value of one INI file, read from disk once when the object is made: text() answers
// exactly what IniFile::readOne answers for that key of the file as it was then. For readers that
// take many keys of one file in one go; such a reader makes a new object for each read, so a later
// read sees a changed file.
class IniValues
{
public:
    IniValues(const QString &path, IniFile::Codec codec);
    // The values of a file's contents already in memory.
    IniValues(const QByteArray &contents, IniFile::Codec codec);
    QString text(const QString &key, const QString &def) const;
    // The same with the key as UTF-8 bytes (an ASCII key is looked up without conversions).
    QString text(const char *utf8Key, const QString &def) const;

private:
    QString found(const QByteArray &lookup, const QString &def) const;
    void buildIndex();

    QTextCodec *m_codec;
    QByteArray m_data;                           // the file as read
    QHash<QByteArray, QPair<int, int>> m_index; // lower-case "group/key" -> offset and length of its value
};

// The board data values of one file, read once (see IniValues): value(), string() and
// doubleValue() answer what GetNoteCfgValue, GetNoteCfgString and GetNoteCfgDoubleValue answer
// for this file.
class NoteCfgFile
{
public:
    explicit NoteCfgFile(const char *szConfigFilePath);
    // The values of the contents of the file at that path, already read.
    NoteCfgFile(const char *szConfigFilePath, const QByteArray &contents);
    int value(const char *config) const;
    QString string(const char *config) const;
    double doubleValue(const char *config) const;

private:
    QByteArray m_path;
    IniValues m_values;
};

// Integer text: base 10 with blanks around the digits allowed; 0 when not a number.
int toIntOr0(const QString &text);

} // namespace slate::settings
