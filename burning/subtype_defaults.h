#pragma once
// The sub-type defaults of the board-information page and the express-key layouts it looks up:
// one table per board family of up to 200 board records, filled with the key layouts of
// g_astKeyBoundInfo from one data file of the program's Config folder ("subtypeinfo.dat", UTF-8,
// INI form), read once at start.
//
// The file: groups [1], [2], ... (consecutive, from 1) each hold one board record with the keys
// of a model's general configuration file ("subtype", "boardtype", "expresskey", the key counts
// and sizes, the screen and hotkey areas, "parmnum", ...), plus "parm" and, for EM+IR boards,
// "emparm": the family parameter bytes as hexadecimal numbers separated by blanks. Groups
// [keys1], [keys2], ... (consecutive, at most 50) each hold one express-key layout: "solution",
// the strip counts "left", "right", "bottom" (0..50 each) and one line per used key slot, "L<n>",
// "R<n>" or "B<n>" (n 0..49): its sequence number in decimal and its three key codes K0 K1 K3 in
// hexadecimal, separated by blanks.
//
// The file is taken whole or not at all: a file that is missing, longer than 1 MiB or holds any
// record or layout that does not read leaves every table empty, so no board gets half a table's
// defaults.

#include "core/pool/boardinfo_records.h"

#include <QByteArray>
#include <QString>

#include <vector>

constexpr int SUBTYPE_FAMILIES = 9;
constexpr int SUBTYPE_MAX_RECORDS = 200;
constexpr const char *SUBTYPE_FILE = "subtypeinfo.dat";
constexpr int SUBTYPE_FILE_MAX_BYTES = 1024 * 1024;

// One family's defaults in file order.
struct SUBTYPETABLE
{
    int nCount = 0;
    std::vector<BOARDINFO> astInfo;
};
// The family tables: 0 IR, 1 EM, 2 AR, 3 CCD, 4 EM+IR, 5 multi-IR, 6 new EM+IR, 7 multi-IR
// controller, 8 CAP.
extern SUBTYPETABLE g_astSubTypeInfo[SUBTYPE_FAMILIES];

// The family table of a boardType code: IR (0), EM (1, 10, 12), AR (2), CCD (3), EM+IR (7),
// multi-IR (8, 16), new EM+IR (11), multi-IR controller (13), CAP (15); null for other codes.
const SUBTYPETABLE *SubTypeTableOf(int boardType);

// The layout of g_astKeyBoundInfo with the solution id (the last one when several have it); null
// when none has it.
const KEYBOUNDINFO *FindKeyBoundLayout(int solutionId);

enum class SubTypeFileState { NotRead, Loaded, Missing, Malformed };
struct SubTypeFileResult
{
    SubTypeFileState state = SubTypeFileState::NotRead;
    QString reason; // what was wrong, for the log
    int records = 0;
    int layouts = 0;
};

// Fills the tables and g_astKeyBoundInfo from the contents of a file (name for the log lines):
// every table empty unless the whole contents read.
SubTypeFileResult ParseSubTypeFile(const QByteArray &contents, const char *name);
// Reads the file at path once per process (later calls answer the first result); missing and
// over-long files leave the tables empty.
SubTypeFileResult LoadSubTypeFileOnce(const QString &path);
// Reads the program's own file (the Config folder of the program folder) once per process: the
// board-information page and the burn tool both take their sub-type data and key layouts from it.
SubTypeFileResult LoadProgramSubTypeFile();
// Reads the file at path now (tests).
SubTypeFileResult LoadSubTypeFile(const QString &path);
// Empties the tables and forgets that the file was read (tests).
void ClearSubTypeTables();
