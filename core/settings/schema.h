#pragma once
// The settings schema: one row per key of "serverconfig.dat" with its type, variable, default,
// capacity and rules. The group readers, the savers, the complete default file and the settings
// dump all work from this table.

#include "core/callout_table.h"
#include "core/settings/ini.h"

#include <QString>

#include <functional>
#include <vector>

namespace slate::settings {

enum class Kind {
    Int,        // int variable
    AtomicInt,  // std::atomic<int> variable (the log level)
    Text,       // char field of cap bytes holding UTF-8 text
    Rate,       // float EM-to-IR rate; index in def; 0 or missing reads the built-in rate
    Mac,        // 6 bytes, stored as six hexadecimal parts joined by "-"
    Password,   // char field of cap bytes, stored scrambled (MaskPassword), never logged
    Ieee,       // half def (0 or 1) of g_aucIEEE packed little-endian; written only
    Resolution, // entry def (0-based) of g_stResolution, stored as "width*height"
    Const,      // a value only the default file holds (fileValue); no variable
    Hook,       // an action its group reader runs at this position
};

enum Flag : unsigned {
    kRead = 1u << 0,    // read by its group reader
    kSave = 1u << 1,    // written by the whole-file save
    kClear = 1u << 2,   // text field cleared before it is read
    kAPMode2 = 1u << 3, // read only while "AP/showmenu" is 2
    kFileVar = 1u << 4, // the default file takes the variable's current value
    kNoDump = 1u << 5,  // never in the dump
};

struct CfgItem
{
    int reader = -1; // group number of ReadCfgGroup, -1 when no group reader reads it
    QString key;     // "GROUP/key" as the readers spell it
    Kind kind = Kind::Int;
    void *var = nullptr;
    int def = 0; // integer default; rate, IEEE half or resolution index for those kinds
    int cap = 0; // text capacity, terminator included
    unsigned flags = 0;
    QString fileValue; // value in the complete default file; null when not in that file
    QString saveKey;   // spelling the savers use (empty: key)
    void (*hook)(IniFile &) = nullptr;

    QString group() const { return key.section(QLatin1Char('/'), 0, 0); }
};

// The table, in reading order.
const std::vector<CfgItem> &cfgSchema();
// The row of a key (any case), or nullptr.
const CfgItem *findCfgItem(const QString &key);

// Reads one row from an open file into its variable, by the reading rules.
void readItem(IniFile &f, const CfgItem &item);
// Writes one row's variable into an open file.
void writeItem(IniFile &f, const CfgItem &item);
// The variable of a row as the dump and the tests show it.
QString itemText(const CfgItem &item);

// MAC text: "%02X" bytes joined by "-".
QString macText(const unsigned char *mac);
// Parses MAC text into mac by the settings' rule (stops at a bad part, logging it).
void parseMac(const QString &text, unsigned char *mac);

// Actions of other modules that the group readers trigger; empty until those modules install them.
struct ReaderActions
{
    std::function<int(int, int)> setPSThresholdStart; // SetPSThreshold_Start(threshold, 0)
    std::function<void(const char *, int)> startTuio; // StartTuioServer(ip, port)
    std::function<void()> stopTuio;                   // StopTuioServer()
    std::function<void(const char *)> getXMLInfo;     // GetXMLInfo(path of "UnifiedDevice.xml")
    std::function<void()> freshScreenInfo;            // Pub_FreshScreenInfo()
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kReaderActionEntries =
    std::make_tuple(SLATE_CALLOUT(ReaderActions, setPSThresholdStart), SLATE_CALLOUT(ReaderActions, startTuio),
                    SLATE_CALLOUT(ReaderActions, stopTuio), SLATE_CALLOUT(ReaderActions, getXMLInfo),
                    SLATE_CALLOUT(ReaderActions, freshScreenInfo));
static_assert(slate::listsWholeTable(kReaderActionEntries),
              "kReaderActionEntries must list every member of ReaderActions");
ReaderActions &readerActions();

} // namespace slate::settings

// Group readers (group numbers of ReadCfgGroup in brackets).
void ReadCfgGroup(slate::settings::IniFile &f, int group);
void ReadCommonField(slate::settings::IniFile &f);            // 0
void ReadPathField(slate::settings::IniFile &f);              // 1
void ReadHotkeySetField(slate::settings::IniFile &f);         // 2
void ReadScanSetField(slate::settings::IniFile &f);           // 3
void ReadConnectionField(slate::settings::IniFile &f);        // 4
void ReadIRParamField(slate::settings::IniFile &f);           // 6
void ReadPSParamField(slate::settings::IniFile &f);           // 7
void ReadEMParamField(slate::settings::IniFile &f);           // 8
void ReadEMIRParamField(slate::settings::IniFile &f);         // 9
void ReadLanField(slate::settings::IniFile &f);               // 11
void ReadDiagnoseField(slate::settings::IniFile &f);          // 12
void ReadBoardPositionField(slate::settings::IniFile &f);     // 13
void ReadBoardScreen1Field(slate::settings::IniFile &f);      // 14
void ReadBoardScreen2Field(slate::settings::IniFile &f);      // 15
void ReadAPField(slate::settings::IniFile &f);                // 16
void ReadBoardClassField(slate::settings::IniFile &f);        // 18
void ReadAutoClassField(slate::settings::IniFile &f);         // 19
void ReadCapParamField(slate::settings::IniFile &f);          // 20
void ReadMTField(slate::settings::IniFile &f);                // 21
void ReadScreenResolutionField(slate::settings::IniFile &f);  // 22
void ReadTuioField(slate::settings::IniFile &f);              // 23
void ReadLedField(slate::settings::IniFile &f);               // 24
void ReadLightTestField(slate::settings::IniFile &f);         // 25
void ReadNoDriverCalibrateField(slate::settings::IniFile &f); // 27
void ReadProjectorField(slate::settings::IniFile &f);         // 28
void ReadCalibrateParmField(slate::settings::IniFile &f);     // 29
void ReadUpdateField(slate::settings::IniFile &f);            // 30
void ReadSmartPenField(slate::settings::IniFile &f);          // 31

// The stored form of a password: the password reversed, each character followed by a random
// printable filler character. Masking writes 2n characters (UTF-8) into out of outSize bytes.
QString MaskPassword(const QString &password);
void MaskPassword(const char *password, char *out, int outSize);
// The characters at even positions of the stored text, reversed.
QString UnmaskPassword(const QString &stored);
void UnmaskPassword(const char *stored, char *out, int outSize);
