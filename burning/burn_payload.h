#pragma once
// The burn tool's payloads and file rules: the burn-configuration block built from a model's
// general configuration file, the private configuration rows, the listing of a board record, the
// model folders with their three files and check-code list, and the serial-number rules.

#include "core/pool/boardinfo_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The burn-configuration block: the general configuration as a board record (older protocol),
// its key layout (older protocol's key rows) and the record the newer protocol burns.
struct BURNCONFIG
{
    BOARDINFO stBoardInfo;
    KEYBOUNDINFO stKeyInfo;
    COMMBOARDINFO stCommInfo;
};

constexpr int KEYBOUND_LAYOUTS = 50;
// Key layouts by express-key solution, zero at start; the first record with the wanted solution
// id wins.
extern KEYBOUNDINFO g_astKeyBoundInfo[KEYBOUND_LAYOUTS];

// The whole content of a file; empty for an empty path, an unreadable file, or one that is no
// regular file within BURN_FILE_MAX_BYTES (burning/burn_file.h).
QByteArray ReadFileBytes(const QString &path);
// True when the file is empty or does not exist.
bool IsFileEmpty(const QString &path);

// Private configuration rows: every line holding "=" is a row of 32 bytes, hexadecimal numbers
// after the "=" separated by single blanks. At most 250 rows and 32 bytes a row are kept (the
// excess is logged and reported). All other fields stay zero.
struct PrivateRowsReport
{
    int rows = 0;          // lines holding "=", kept or not
    int firstLongLine = 0; // line number (from 1) of the first row of more than 32 bytes, 0 when none
};
BOARDINFO ParsePrivateRows(const QByteArray &text, PrivateRowsReport *report = nullptr);
BOARDINFO ReadPrivateConfigFile(const QString &path);

// Sets the layout's total key count from the strips the board has (the layout's own counts).
void SetHotkeyTotalNum(KEYBOUNDINFO *layout, const BOARDINFO &board);

// The block of a general configuration file (an empty path gives zero records and a general
// record holding only its marker, length word and checksum). listing, when set, receives the
// board record read from the file; readResult, when set, what the file reader answered
// (GetBoardCommonInfo: 0 when the file was read fully; -1 for an empty path). Fields the reader
// did not reach stay zero.
BURNCONFIG ReadFileContentConfig(const QString &path, const std::function<void(const BOARDINFO &)> &listing = {},
                                 int *readResult = nullptr);
// The same from the contents of a general configuration file already read (name for the log).
BURNCONFIG BuildBurnConfig(const QByteArray &generalFile, const QString &name,
                           const std::function<void(const BOARDINFO &)> &listing = {}, int *readResult = nullptr);

// The lines "key=value" of a board record, top to bottom; hotAreas adds the twelve hot-area lines.
// An extra count above 32 lists the 32 bytes the record holds.
QStringList BoardInfoListing(const BOARDINFO &info, bool hotAreas);

// The three files of a model folder: found when the "*.dat" and "*.bin" filters select exactly
// three entries.
struct ModelFiles
{
    int matched = 0; // entries selected by the filters
    QString app, config, privateFile; // full paths, empty when not found
    bool complete() const { return !app.isEmpty() && !config.isEmpty() && !privateFile.isEmpty(); }
};
ModelFiles ClassifyModelFolder(const QString &modelDir);
// The model names under the model root: its sub-folders, sorted by name.
QStringList ListModelFolders(const QString &root);
// True when name is one of the listed model folders of root (no path, no separator, no "..").
bool IsListedModel(const QString &root, const QString &name);

// MD5 digest as 32 lowercase hexadecimal digits.
QString GetMd5HexText(const QByteArray &bytes);
constexpr const char *MD5_LIST_FILE = "MD5Code.txt";
// True when the model folder's check-code list (trimmed) equals the digest of the firmware bytes
// followed by the private bytes.
bool CheckModelMd5(const QString &modelDir, const QByteArray &app, const QByteArray &privateBytes);
// Writes the check-code list of the two files' bytes: false when the file cannot be written, or
// when the list or the model folder is a link (nothing is written through a link).
bool WriteModelMd5(const QString &modelDir, const QByteArray &app, const QByteArray &privateBytes);

// The serial-number prefix from a general configuration file: the first line holding "serialnum"
// (else the last line), every "serialnum=" removed, the first 8 characters, trimmed.
QString SerialPrefixOfConfigFile(const QString &path);

// The serial-number rule as the operator types.
enum class SerialCheck { Length, PrefixDiffers, HasBlank, Correct };
SerialCheck CheckSerialText(const QString &text, const QString &prefix);
