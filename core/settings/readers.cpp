// Reading and writing single schema rows, the group readers and their side actions, and the
// stored password form.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/apinfo.h"
#include "core/settings/schema.h"

#include <QLocale>
#include <QRandomGenerator>

#include <atomic>
#include <mutex>
#include <cstring>

namespace slate::settings {

// The static is built on the first call, so it is ready however early a module asks for it. The
// reference lets modules install their actions in place; that assignment has no lock here.
ReaderActions &readerActions()
{
    static ReaderActions actions;
    return actions;
}

namespace {

// strnlen stops at cap, so a field filled to its last byte without a terminator is still read
// within its bounds.
QString fieldText(const CfgItem &item)
{
    const char *p = static_cast<const char *>(item.var);
    return QString::fromUtf8(p, int(strnlen(p, size_t(item.cap))));
}

// def picks the half: 0 takes bytes 0 to 3, 1 takes bytes 4 to 7, lowest byte first. Bytes 01 02
// 00 00 give 1 + 2 * 256 = 513. The shifts are done unsigned because a top byte of 80 or more
// would not fit a signed int.
int ieeeHalf(const CfgItem &item)
{
    const unsigned char *b = static_cast<const unsigned char *>(item.var) + 4 * item.def;
    return int(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void readRate(IniFile &f, const CfgItem &item)
{
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the system language. Missing, zero and
    // unreadable values all end up at the built-in rate with index def.
    const float v = float(QLocale::c().toDouble(f.text(item.key, QStringLiteral("0")).trimmed(), &ok));
    *static_cast<float *>(item.var) = (ok && v != 0.0f) ? v : g_afDefaultEM2IRPosRate[item.def];
}

void readResolution(IniFile &f, const CfgItem &item)
{
    // Rows beyond the count leave their entry untouched: with a count of 3, only entries 0 to 2
    // are read. The count must therefore be read and clamped before these rows.
    if (item.def >= g_nResolutionNum)
        return;
    // "width*height"; a value without "*" gives an empty entry.
    const QString v = f.text(item.key);
    // For "1920*1080" star is 4, so the width comes from the first 4 characters and the height
    // from position 5 on.
    const int star = v.indexOf(QLatin1Char('*'));
    auto *r = static_cast<RESOLUTIONINFO *>(item.var);
    r->width = star < 0 ? 0 : toIntOr0(v.left(star));
    r->height = star < 0 ? 0 : toIntOr0(v.mid(star + 1));
}

} // namespace

void readItem(IniFile &f, const CfgItem &item)
{
    // A skipped row keeps its variable as it was, not its default. The row that fills g_nIsAPNFC
    // has to come earlier in the table, or the test uses the value of a previous load.
    if ((item.flags & kAPMode2) && g_nIsAPNFC != 2)
        return;
    switch (item.kind) {
    case Kind::Hook:
        // Runs between the rows around it, so it sees the rows before it freshly read and those
        // after it still with old values.
        item.hook(f);
        break;
    case Kind::Int:
        *static_cast<int *>(item.var) = f.integer(item.key, item.def);
        break;
    case Kind::AtomicInt:
        static_cast<std::atomic<int> *>(item.var)->store(f.integer(item.key, item.def));
        break;
    case Kind::Text: {
        char *field = static_cast<char *>(item.var);
        // Decides what a missing or empty text does: with kClear the field ends up empty, without
        // it the old text stays.
        if (item.flags & kClear)
            std::memset(field, 0, size_t(item.cap));
        const QString v = f.text(item.key);
        if (!v.isEmpty())
            copyText(field, item.cap, v);
        break;
    }
    case Kind::Password:
        // The whole stored text turns back into the password; a missing one empties the field.
        copyText(static_cast<char *>(item.var), item.cap, UnmaskPassword(f.text(item.key)));
        break;
    case Kind::Rate:
        readRate(f, item);
        break;
    case Kind::Mac: {
        const QString v = f.text(item.key);
        // An empty value leaves all six bytes as they are.
        if (!v.isEmpty())
            parseMac(v, static_cast<unsigned char *>(item.var));
        break;
    }
    case Kind::Resolution:
        readResolution(f, item);
        break;
    case Kind::Ieee:
    case Kind::Const:
        break;
    }
}

void writeItem(IniFile &f, const CfgItem &item)
{
    // Rows whose saved spelling differs from the reading one carry it in saveKey. A changed
    // spelling must still be found by readItem, which looks up key.
    const QString key = item.saveKey.isEmpty() ? item.key : item.saveKey;
    switch (item.kind) {
    case Kind::Int:
        f.setValue(key, *static_cast<const int *>(item.var));
        break;
    case Kind::AtomicInt:
        f.setValue(key, static_cast<const std::atomic<int> *>(item.var)->load());
        break;
    case Kind::Text:
        f.setValue(key, fieldText(item));
        break;
    case Kind::Password:
        // The filler is random, so saving the same password twice gives different stored texts.
        f.setValue(key, MaskPassword(fieldText(item)));
        break;
    case Kind::Rate: {
        const float r = *static_cast<const float *>(item.var);
        Pub_LogMessage(LOG_GUI, "SaveEMIRParamField", 6, "g_afEM2IRPosRate[%d] == %f", item.def, double(r));
        f.setValue(key, double(r));
        break;
    }
    case Kind::Mac:
        f.setValue(key, macText(static_cast<const unsigned char *>(item.var)));
        break;
    case Kind::Ieee:
        f.setValue(key, ieeeHalf(item));
        break;
    case Kind::Resolution: {
        const auto *r = static_cast<const RESOLUTIONINFO *>(item.var);
        f.setValue(key, QStringLiteral("%1*%2").arg(r->width).arg(r->height));
        break;
    }
    case Kind::Const:
        f.setValue(key, item.fileValue);
        break;
    case Kind::Hook:
        break;
    }
}

QString itemText(const CfgItem &item)
{
    switch (item.kind) {
    case Kind::Int:
        return QString::number(*static_cast<const int *>(item.var));
    case Kind::AtomicInt:
        return QString::number(static_cast<const std::atomic<int> *>(item.var)->load());
    case Kind::Text:
        return fieldText(item);
    case Kind::Rate:
        // Six decimals are shown, so 0.1234567 appears as "0.123457"; the saved value is not
        // rounded this way.
        return QString::asprintf("%f", double(*static_cast<const float *>(item.var)));
    case Kind::Mac:
        return macText(static_cast<const unsigned char *>(item.var));
    case Kind::Ieee:
        return QString::number(ieeeHalf(item));
    case Kind::Resolution: {
        const auto *r = static_cast<const RESOLUTIONINFO *>(item.var);
        return QStringLiteral("%1*%2").arg(r->width).arg(r->height);
    }
    case Kind::Const:
        return item.fileValue;
    case Kind::Password: // never shown
    case Kind::Hook:
        break;
    }
    // Passwords and hooks give a null string, so a caller can print any row without showing a
    // password.
    return QString();
}

// Reads exactly six bytes from mac. The hyphen and hexadecimal form is the one parseMac takes
// apart again.
QString macText(const unsigned char *mac)
{
    return QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Bytes are stored one by one, so a bad part leaves a partly changed address. "00-1A-zz-44" stores
// 00 and 1A, sets the third byte to 0 and leaves the last three as they were. Fewer than six parts
// also leave the rest unchanged, and parts after the sixth are ignored.
void parseMac(const QString &text, unsigned char *mac)
{
    // Empty parts are kept so that positions do not shift: in "00--22" the empty second part stops
    // the parse instead of letting 22 become the second byte.
    const QStringList parts = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    for (int i = 0; i < parts.size() && i < 6; ++i) {
        bool ok = false;
        const uint v = parts.at(i).trimmed().toUInt(&ok, 16);
        if (!ok) {
            mac[i] = 0;
            Pub_LogMessage(LOG_GUI, "parseMac", 3, "  strMacList.at(%d).toShort Error!!", i);
            return;
        }
        // Only the low eight bits count, so "1FF" is stored as FF.
        mac[i] = uchar(v & 0xFF);
    }
}

// ---- Side actions of the group readers ------------------------------------------------------

void hookScreenInfo(IniFile &)
{
    GetScreenInfo();
}

// Sets the flag on each read of its group; no value in the file can turn it off here.
void hookNeedConnect(IniFile &)
{
    g_nNeedConnect = 1;
}

// Splits the bit mask into three flags, so g_nScanType must be read first. A value of 5 (binary
// 101) sets g_nScanCom and g_nScanHID to 1 and g_nScanUsb to 0.
void hookScanBits(IniFile &)
{
    g_nScanCom = (g_nScanType >> 2) & 1;
    g_nScanUsb = (g_nScanType >> 1) & 1;
    g_nScanHID = g_nScanType & 1;
}

// Takes the two low bits of a mask read earlier: 2 gives screen type 1 and machine type 0, 3 gives
// 1 for both.
void hookCentralBits(IniFile &)
{
    g_nScreenType = (g_nCentralCtrlType >> 1) & 1;
    g_nIntegratedMachineType = g_nCentralCtrlType & 1;
}

// Hands on the value g_nPSParamThreshold holds at this point, so its row must come first. Without
// an installed action the value stays in the variable and the miss is logged.
void hookPSThreshold(IniFile &)
{
    if (!readerActions().setPSThresholdStart) {
        Pub_LogMessage(LOG_GUI, "ReadPSParamField", 3, " SetPSThreshold_Start not available");
        return;
    }
    Pub_LogMessage(LOG_GUI, "ReadPSParamField", 6, " Call SetPSThreshold_Start(%d, 0) to set PSThreshold",
                   g_nPSParamThreshold);
    readerActions().setPSThresholdStart(g_nPSParamThreshold, 0);
}

void hookLanFound(IniFile &)
{
    g_stLanInfo.FoundFlag = 0;
}

// Wipes the whole array, so it has to run before any row that fills it; afterwards the first two
// entries hold positions 1 and 2.
void hookBoardPosClear(IniFile &)
{
    std::memset(g_stBoardPos, 0, sizeof g_stBoardPos);
    g_stBoardPos[0].position = 1;
    g_stBoardPos[1].position = 2;
}

namespace {
// nameLine is used as a format with one string argument, so it must hold exactly one "%s". sets
// must have BOARDCAL_ENTRIES entries.
void logCalibrationSets(const char *name, const char *table, const char *nameLine, const BOARDCALINFO *sets)
{
    // One test up front spares the nested loops, which write two lines for each point of each set.
    if (!Pub_LogWanted(LOG_GUI, 8))
        return;
    for (int n = 0; n < BOARDCAL_ENTRIES; ++n)
        Pub_LogWrite(LOG_GUI, name, 8, nameLine, sets[n].SN);
    for (int n = 0; n < BOARDCAL_ENTRIES; ++n) {
        Pub_LogWrite(LOG_GUI, name, 8, "%s[%d].SN == %s", table, n, sets[n].SN);
        for (int p = 0; p < CALIBRATE_POINTS; ++p) {
            Pub_LogWrite(LOG_GUI, name, 8, "%s[%d].points[%d].x == %d", table, n, p, sets[n].points[p].x);
            Pub_LogWrite(LOG_GUI, name, 8, "%s[%d].points[%d].y == %d", table, n, p, sets[n].points[p].y);
        }
    }
}
} // namespace

void hookClassLog(IniFile &)
{
    logCalibrationSets("ReadBoardClassField", "g_stBoardCalInfo", "classname == %s", g_stBoardCalInfo);
}

void hookAutoLog(IniFile &)
{
    logCalibrationSets("ReadAutoClassField", "g_stAutoCalInfo", "autoCal classname == %s", g_stAutoCalInfo);
}

// Must run after the count is read and before the resolution rows, which compare their index with
// it. A stored 12 becomes 10 and -3 becomes 0.
void hookResolutionNum(IniFile &)
{
    // The table has 10 entries; a larger count reads (and reports) only those.
    g_nResolutionNum = std::clamp(g_nResolutionNum, 0, int(RESOLUTION_ENTRIES));
}

void hookTuio(IniFile &)
{
    // Values other than 0 and 1 neither start nor stop the server. The address and port are taken
    // from the variables, so their rows have to precede this hook.
    if (g_nEnableTuio == 0 && readerActions().stopTuio)
        readerActions().stopTuio();
    else if (g_nEnableTuio == 1 && readerActions().startTuio)
        readerActions().startTuio(g_szTuioIP, g_nTuioPort);
}

} // namespace slate::settings

using namespace slate::settings;

void ReadCfgGroup(IniFile &f, int group)
{
    // The Wi-Fi record (AP) changes under its record lock: the NFC module link may copy it meanwhile.
    constexpr int kAPGroup = 16;
    // Built unlocked, so other groups never take this mutex. For the AP group it is held until the
    // return, hooks included; as std::mutex is not recursive, neither the caller nor a hook of
    // that group may lock it too.
    std::unique_lock<std::mutex> recordLock(APInfo_RecordLock(), std::defer_lock);
    if (group == kAPGroup)
        recordLock.lock();
    // Scans the whole table for each group and keeps the table order within it, on which the hooks
    // depend. A group number without matching rows reads nothing and reports no error.
    for (const CfgItem &item : cfgSchema())
        if (item.reader == group && (item.flags & kRead))
            readItem(f, item);
}

// The named readers only fix the group number, which must match the reader column of the schema.
// Groups 10, 26 and 32 have no named form and are reached through ReadCfgGroup.
void ReadCommonField(IniFile &f)
{
    ReadCfgGroup(f, 0);
}
void ReadPathField(IniFile &f)
{
    ReadCfgGroup(f, 1);
}
void ReadHotkeySetField(IniFile &f)
{
    ReadCfgGroup(f, 2);
}
void ReadScanSetField(IniFile &f)
{
    ReadCfgGroup(f, 3);
}
void ReadConnectionField(IniFile &f)
{
    ReadCfgGroup(f, 4);
}
void ReadIRParamField(IniFile &f)
{
    ReadCfgGroup(f, 6);
}
void ReadPSParamField(IniFile &f)
{
    ReadCfgGroup(f, 7);
}
void ReadEMParamField(IniFile &f)
{
    ReadCfgGroup(f, 8);
}
void ReadEMIRParamField(IniFile &f)
{
    ReadCfgGroup(f, 9);
}
void ReadLanField(IniFile &f)
{
    ReadCfgGroup(f, 11);
}
void ReadDiagnoseField(IniFile &f)
{
    ReadCfgGroup(f, 12);
}
void ReadBoardPositionField(IniFile &f)
{
    ReadCfgGroup(f, 13);
}
void ReadBoardScreen1Field(IniFile &f)
{
    ReadCfgGroup(f, 14);
}
void ReadBoardScreen2Field(IniFile &f)
{
    ReadCfgGroup(f, 15);
}
// Takes the record lock inside ReadCfgGroup, so it must not be called with that lock held.
void ReadAPField(IniFile &f)
{
    ReadCfgGroup(f, 16);
}
void ReadBoardClassField(IniFile &f)
{
    ReadCfgGroup(f, 18);
}
// SaveAutoCalInfo picks its rows by this same number 19; changing it here alone would separate
// reading from saving.
void ReadAutoClassField(IniFile &f)
{
    ReadCfgGroup(f, 19);
}
void ReadCapParamField(IniFile &f)
{
    ReadCfgGroup(f, 20);
}
void ReadMTField(IniFile &f)
{
    ReadCfgGroup(f, 21);
}
void ReadScreenResolutionField(IniFile &f)
{
    ReadCfgGroup(f, 22);
}
void ReadTuioField(IniFile &f)
{
    ReadCfgGroup(f, 23);
}
void ReadLedField(IniFile &f)
{
    ReadCfgGroup(f, 24);
}
void ReadLightTestField(IniFile &f)
{
    ReadCfgGroup(f, 25);
}
void ReadNoDriverCalibrateField(IniFile &f)
{
    ReadCfgGroup(f, 27);
}
void ReadProjectorField(IniFile &f)
{
    ReadCfgGroup(f, 28);
}
void ReadCalibrateParmField(IniFile &f)
{
    ReadCfgGroup(f, 29);
}
void ReadUpdateField(IniFile &f)
{
    ReadCfgGroup(f, 30);
}
void ReadSmartPenField(IniFile &f)
{
    ReadCfgGroup(f, 31);
}

// ---- Stored password form -----------------------------------------------------------------

QString MaskPassword(const QString &password)
{
    static const char kFiller[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Works on whole code points, so reversing cannot tear apart the two halves of a character
    // outside the 16-bit range.
    const QVector<uint> chars = password.toUcs4();
    QVector<uint> out;
    out.reserve(chars.size() * 2);
    // Walks from the last character to the first: "abc" becomes c, filler, b, filler, a, filler.
    for (int i = int(chars.size()) - 1; i >= 0; --i) {
        out.append(chars.at(i));
        // The array size less one leaves out the terminator, so the index runs from 0 to 61. A
        // zero character as filler would cut the text short in a char field.
        out.append(uint(uchar(kFiller[QRandomGenerator::global()->bounded(int(sizeof kFiller) - 1)])));
    }
    return QString::fromUcs4(out.constData(), int(out.size()));
}

// A null pointer leaves out untouched. An ASCII password of n characters needs 2n + 1 bytes.
void MaskPassword(const char *password, char *out, int outSize)
{
    if (password && out)
        copyText(out, outSize, MaskPassword(QString::fromUtf8(password)));
}

QString UnmaskPassword(const QString &stored)
{
    const QVector<uint> chars = stored.toUcs4();
    QVector<uint> out;
    // Taking every second character skips the fillers, and prepending undoes the reversal:
    // "cXbYaZ" adds c, b, a and gives "abc". In a text of odd length the unpaired last character
    // still counts.
    for (int i = 0; i < chars.size(); i += 2)
        out.prepend(chars.at(i));
    return QString::fromUcs4(out.constData(), int(out.size()));
}

// The plain text is built in full before the copy starts, so stored and out may be the same
// buffer.
void UnmaskPassword(const char *stored, char *out, int outSize)
{
    if (stored && out)
        copyText(out, outSize, UnmaskPassword(QString::fromUtf8(stored)));
}
