/*
 * Loads default board records and express-key layouts from one INI file into global tables and
 * looks them up by board type or solution id. LoadSubTypeFile reads the bytes; ParseSubTypeFile
 * empties the tables, then reads the numbered record groups and after them the layout groups. A
 * failure on the way goes through refuse, which empties the tables again, so no partly read file
 * stays behind. LoadSubTypeFileOnce keeps the first result in g_loaded and answers later calls
 * from it.
 */
#include "burning/subtype_defaults.h"

#include "burning/boardinfo_file.h"
#include "burning/burn_file.h"
#include "burning/burn_payload.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/ini.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <optional>

using slate::settings::IniFile;
using slate::settings::IniValues;

SUBTYPETABLE g_astSubTypeInfo[SUBTYPE_FAMILIES];

namespace {

// Guards the single read of LoadSubTypeFileOnce. A direct call of LoadSubTypeFile or
// ParseSubTypeFile changes the tables without touching it.
SubTypeFileResult g_loaded;

// Several board types can share a family, such as 8 and 16. A result other than -1 indexes
// g_astSubTypeInfo without a further check, so it must stay below SUBTYPE_FAMILIES.
int familyOf(int boardType)
{
    switch (boardType) {
    case 0:
        return 0;
    case 1:
    case 10:
    case 12:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    case 7:
        return 4;
    case 8:
    case 16:
        return 5;
    case 11:
        return 6;
    case 13:
        return 7;
    case 15:
        return 8;
    default:
        return -1;
    }
}

// Passed as the default text so that value() can tell an absent key from one that is present but
// empty.
const QString kMissing = QStringLiteral("\x01missing\x01");

std::optional<QString> value(const IniValues &file, const QString &group, const char *key)
{
    const QString v = file.text(group + QLatin1Char('/') + QLatin1String(key), kMissing);
    if (v == kMissing)
        return std::nullopt;
    return v.trimmed();
}

// Blank-separated numbers of one base; nullopt when one does not read or a number exceeds max.
std::optional<std::vector<int>> numbers(const QString &text, int base, int max)
{
    // In base 16 with max 255, "0A ff" gives 10 and 255, while "100" is 256 and fails the whole
    // list. Empty text gives an empty list, not nullopt, so callers that need entries must check
    // the size.
    std::vector<int> out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &part : text.split(blanks, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.toInt(&ok, base);
        if (!ok || v < 0 || v > max)
            return std::nullopt;
        out.push_back(v);
    }
    return out;
}

// Parameter bytes ("parm", "emparm") into at most 32 bytes; a missing key leaves zeros.
bool paramBytes(const IniValues &file, const QString &group, const char *key, uint8_t *out, QString *why)
{
    const auto text = value(file, group, key);
    if (!text)
        return true;
    const auto bytes = numbers(*text, 16, 0xFF);
    if (!bytes || bytes->size() > 32) {
        *why = QStringLiteral("[%1] %2: at most 32 hexadecimal bytes").arg(group, QLatin1String(key));
        return false;
    }
    for (size_t i = 0; i < bytes->size(); ++i)
        out[i] = uint8_t((*bytes)[i]);
    return true;
}

bool readRecord(const IniValues &file, int group, const char *name, BOARDINFO *b, QString *why)
{
    const QString g = QString::number(group);
    // ParseSubTypeFile passes the same record for each group, and paramBytes writes only the bytes
    // it finds, so without this the previous group's values could remain.
    std::memset(b, 0, sizeof *b);
    const auto subtype = value(file, g, "subtype");
    if (!subtype || subtype->isEmpty()) {
        *why = QStringLiteral("[%1] has no sub-type text").arg(g);
        return false;
    }
    if (GetBoardCommonInfo(file, group, b, name, false) != 0) {
        *why = QStringLiteral("[%1] lacks a key of the board record").arg(g);
        return false;
    }
    if (b->nParmNum < 0 || b->nParmNum > 32 || b->nParmNum2 < 0 || b->nParmNum2 > 32) {
        *why = QStringLiteral("[%1] parameter counts must lie in 0..32").arg(g);
        return false;
    }
    return paramBytes(file, g, "parm", b->acParm, why) && paramBytes(file, g, "emparm", b->acEMParm, why);
}

bool readLayout(const IniValues &file, int n, KEYBOUNDINFO *k, QString *why)
{
    const QString g = QStringLiteral("keys%1").arg(n);
    std::memset(k, 0, sizeof *k);
    const auto solution = value(file, g, "solution");
    bool ok = false;
    k->nSolutionId = solution ? solution->toInt(&ok) : 0;
    if (!ok) {
        *why = QStringLiteral("[%1] has no solution number").arg(g);
        return false;
    }
    struct Strip
    {
        const char *count;
        char letter;
        int32_t *field;
        int first;
    };
    // Each strip has 50 slots: L0 goes to slot 0, R0 to 50 and B0 to 100. SetHotkeyBoundInfo
    // splits the slots at the same limits, so both must change together.
    const Strip strips[3] = {
        {"left", 'L', &k->nLeftNum, 0}, {"right", 'R', &k->nRightNum, 50}, {"bottom", 'B', &k->nBottomNum, 100}};
    for (const Strip &s : strips) {
        const auto c = value(file, g, s.count);
        const int count = c ? c->toInt(&ok) : 0;
        if (c && (!ok || count < 0 || count > 50)) {
            *why = QStringLiteral("[%1] %2 must lie in 0..50").arg(g, QLatin1String(s.count));
            return false;
        }
        *s.field = count;
        // All 50 keys are tried whatever the count says, so a strip may have gaps. Slots without a
        // line keep sequence number 0, which SetHotkeyBoundInfo skips.
        for (int i = 0; i < 50; ++i) {
            const QByteArray key = QByteArray(1, s.letter) + QByteArray::number(i);
            const auto line = value(file, g, key.constData());
            if (!line)
                continue;
            static const QRegularExpression firstBlank(QStringLiteral("\\s"));
            // The line is cut at its first blank because the two parts use different bases. A B2
            // of "12 1A 00 3F" gives sequence number 12 and codes 26, 0 and 63 in slot 102.
            // Without a blank the code list is empty and fails the size test.
            const int cut = line->indexOf(firstBlank);
            const auto seq = numbers(cut < 0 ? *line : line->left(cut), 10, 0xFFFF);
            const auto codes = numbers(cut < 0 ? QString() : line->mid(cut), 16, 0xFF);
            if (!seq || seq->size() != 1 || !codes || codes->size() != 3) {
                *why = QStringLiteral("[%1] %2: a sequence number and three hexadecimal key codes")
                           .arg(g, QString::fromLatin1(key));
                return false;
            }
            const int slot = s.first + i;
            k->nSeqNo[slot] = (*seq)[0];
            k->K0[slot] = uint8_t((*codes)[0]);
            k->K1[slot] = uint8_t((*codes)[1]);
            k->K3[slot] = uint8_t((*codes)[2]);
        }
    }
    k->nTotalNum = k->nLeftNum + k->nRightNum + k->nBottomNum;
    return true;
}

// Pointers that callers took into astInfo are invalid afterwards. g_loaded is left alone here;
// ClearSubTypeTables resets it as well.
void clearTables()
{
    for (SUBTYPETABLE &t : g_astSubTypeInfo)
        t = SUBTYPETABLE();
    std::memset(g_astKeyBoundInfo, 0, sizeof g_astKeyBoundInfo);
}

SubTypeFileResult refuse(SubTypeFileState state, const QString &reason, const char *name)
{
    clearTables();
    Pub_LogMessage(LOG_GUI, "ParseSubTypeFile", 3, "%s: %s; no sub-type defaults", name, reason.toUtf8().constData());
    // A fresh result, so records and layouts counted before the failure are reported as 0.
    SubTypeFileResult r;
    r.state = state;
    r.reason = reason;
    return r;
}

} // namespace

const SUBTYPETABLE *SubTypeTableOf(int boardType)
{
    const int f = familyOf(boardType);
    return f < 0 ? nullptr : &g_astSubTypeInfo[f];
}

const KEYBOUNDINFO *FindKeyBoundLayout(int solutionId)
{
    const KEYBOUNDINFO *found = nullptr;
    for (const KEYBOUNDINFO &k : g_astKeyBoundInfo)
        if (k.nSolutionId == solutionId)
            found = &k;
    return found;
}

SubTypeFileResult ParseSubTypeFile(const QByteArray &contents, const char *name)
{
    if (contents.size() > SUBTYPE_FILE_MAX_BYTES)
        return refuse(SubTypeFileState::Malformed, QStringLiteral("longer than 1 MiB"), name);
    // Records are appended below, so without this a second parse would add to the first one's.
    clearTables();
    const IniValues file(contents, IniFile::Utf8);
    SubTypeFileResult r;
    QString why;
    BOARDINFO b;
    constexpr int kMaxGroups = SUBTYPE_FAMILIES * SUBTYPE_MAX_RECORDS;
    for (int group = 1;; ++group) {
        // Either key shows that the group exists, so a group with only a boardtype reaches
        // readRecord and is refused there. A group with neither ends the list, and higher numbers
        // are not read.
        if (!value(file, QString::number(group), "subtype") && !value(file, QString::number(group), "boardtype"))
            break;
        if (group > kMaxGroups)
            return refuse(SubTypeFileState::Malformed, QStringLiteral("more than %1 records").arg(kMaxGroups), name);
        if (!readRecord(file, group, name, &b, &why))
            return refuse(SubTypeFileState::Malformed, why, name);
        const int f = familyOf(b.nBoardType);
        if (f < 0)
            return refuse(SubTypeFileState::Malformed,
                          QStringLiteral("[%1] board type %2 has no family").arg(group).arg(b.nBoardType), name);
        SUBTYPETABLE &t = g_astSubTypeInfo[f];
        if (t.nCount >= SUBTYPE_MAX_RECORDS)
            return refuse(SubTypeFileState::Malformed,
                          QStringLiteral("[%1] more than %2 records of one family").arg(group).arg(SUBTYPE_MAX_RECORDS),
                          name);
        t.astInfo.push_back(b);
        t.nCount = int(t.astInfo.size());
        ++r.records;
    }
    // Goes one past the last layout so that a surplus group is noticed; the test on n comes before
    // n - 1 indexes the table.
    for (int n = 1; n <= KEYBOUND_LAYOUTS + 1; ++n) {
        if (!value(file, QStringLiteral("keys%1").arg(n), "solution"))
            break;
        if (n > KEYBOUND_LAYOUTS)
            return refuse(SubTypeFileState::Malformed, QStringLiteral("more than %1 key layouts").arg(KEYBOUND_LAYOUTS),
                          name);
        if (!readLayout(file, n, &g_astKeyBoundInfo[n - 1], &why))
            return refuse(SubTypeFileState::Malformed, why, name);
        ++r.layouts;
    }
    // Also catches empty contents, and contents that hold layouts but no record.
    if (r.records == 0)
        return refuse(SubTypeFileState::Malformed, QStringLiteral("no sub-type record ([1] missing)"), name);
    r.state = SubTypeFileState::Loaded;
    Pub_LogMessage(LOG_GUI, "ParseSubTypeFile", 6, "%s: %d sub types, %d key layouts", name, r.records, r.layouts);
    return r;
}

SubTypeFileResult LoadSubTypeFile(const QString &path)
{
    const QByteArray name = path.toUtf8();
    // Read as the burn tool's other input files: a regular file within the bound, so a FIFO or a
    // device in its place never blocks the window that loads it.
    QByteArray contents;
    switch (ReadBurnFile(path, &contents, SUBTYPE_FILE_MAX_BYTES)) {
    case BurnFileState::Ok:
        return ParseSubTypeFile(contents, name.constData());
    case BurnFileState::TooLarge:
        return refuse(SubTypeFileState::Malformed, QStringLiteral("longer than 1 MiB"), name.constData());
    case BurnFileState::NotRegular:
        return refuse(SubTypeFileState::Missing, QStringLiteral("is not a regular file"), name.constData());
    default:
        return refuse(SubTypeFileState::Missing, QStringLiteral("cannot be read"), name.constData());
    }
}

SubTypeFileResult LoadSubTypeFileOnce(const QString &path)
{
    // LoadSubTypeFile answers a state other than NotRead even when it fails, so a failed read is
    // not tried again, and path matters only on the call that reads.
    if (g_loaded.state == SubTypeFileState::NotRead)
        g_loaded = LoadSubTypeFile(path);
    return g_loaded;
}

SubTypeFileResult LoadProgramSubTypeFile()
{
    // Shares the single read with LoadSubTypeFileOnce: if another path was read first, that result
    // comes back. g_szAppDir must be set before the first call.
    return LoadSubTypeFileOnce(QString::fromUtf8(g_szAppDir) + QStringLiteral("/Config/") + QLatin1String(SUBTYPE_FILE));
}

void ClearSubTypeTables()
{
    clearTables();
    g_loaded = SubTypeFileResult();
}
