// The settings dump: every setting on the log, group by group. Passwords never appear.

#include "core/log.h"
#include "core/settings/cfgvars.h"
#include "core/settings/load.h"
#include "core/settings/schema.h"

#include <initializer_list>

using namespace slate::settings;

namespace {

// One dump group: its header and its lines, each a schema key shown under its own short name,
// or "label=KEY" to show it under another name. "@blank" writes six blanks, "@resolutions" the
// resolution table.
struct DumpGroup
{
    // Printed as it stands and not used for any lookup, since each key in the lines carries its
    // own group.
    const char *header;
    // An initializer_list only refers to its strings. Its backing array lives as long as kDump
    // because the table is initialised in place; a list assigned later from a temporary would be
    // left dangling.
    std::initializer_list<const char *> lines;
};

// The log follows the order of this table. A setting without a line here is not logged, so a new
// schema key needs its own entry.
const DumpGroup kDump[] = {
    {"COMMON",
     {"COMMON/manufacture",
      "COMMON/release",
      "COMMON/debuglevel",
      "COMMON/hotkeytestpage",
      "COMMON/writeflash",
      "COMMON/readflash",
      "COMMON/frequencetimes",
      "COMMON/totalconnect",
      "COMMON/howtostartapp",
      "COMMON/oemboard",
      "COMMON/oemsoftware",
      "COMMON/threshold",
      "COMMON/DUAL",
      "COMMON/simulatehotkey",
      "COMMON/checkboard",
      "COMMON/PHD",
      "COMMON/usesocket",
      "COMMON/filterrate",
      "COMMON/savelangtype",
      "COMMON/multiirtest",
      "COMMON/supportkvlb",
      "COMMON/lineartest",
      "COMMON/multiirbasic",
      "COMMON/multiirdiff",
      "COMMON/multiircompare",
      "COMMON/showTouchMenu",
      "COMMON/remotediagnose",
      "COMMON/config",
      "COMMON/rover",
      "COMMON/hotkeymode",
      "COMMON/portable",
      "COMMON/needconnect",
      "COMMON/needcreateMD5",
      "COMMON/doubleclick",
      "COMMON/rightclick",
      "COMMON/captest",
      "COMMON/slowsmoothLMD",
      "COMMON/supportotherbrd",
      "COMMON/supportMultiStylusPen",
      "COMMON/usemergemode",
      "COMMON/enabletouch",
      "COMMON/showlogdlg",
      "@blank"}},
    {"LightTest", {"LightTest/lighttest", "LightTest/lightdata", "LightTest/minvaluepercent"}},
    {"MT",
     {"MT/configduplicate", "MT/showMTMenu", "MT/enableMT", "MT/mtpenpressure", "mepenwidth=MT/mtpenwidth",
      "MT/mtpenheight"}},
    {"TUIO", {"TUIO/showtuiomenu", "TUIO/enabletuio", "TUIO/IP", "TUIO/port"}},
    {"ScreenResolution", {"ScreenResolution/num", "@resolutions"}},
    {"PATH",
     {"PATH/appPath", "PATH/MervoDriverPath", "PATH/MultiIRImgPath", "PATH/LightImgPath", "PATH/ReridAppPath",
      "PATH/cloudpath"}},
    {"HOTKEYSET",
     {"HOTKEYSET/hotkeyflag", "HOTKEYSET/expresskey", "HOTKEYSET/leftkey", "HOTKEYSET/rightkey", "HOTKEYSET/levelkey",
      "HOTKEYSET/height", "HOTKEYSET/width", "HOTKEYSET/interval"}},
    {"SCANSET",
     {"SCANSET/scantype", "SCANSET/scanCom", "SCANSET/scanUsb", "SCANSET/scanHID", "SCANSET/com12",
      "SCANSET/specialcom", "SCANSET/wireless", "SCANSET/screentype", "SCANSET/integratedMachineType"}},
    {"CONNECTION", {"CONNECTION/boardType", "CONNECTION/conntype", "CONNECTION/port", "CONNECTION/baud"}},
    {"LANGUAGE", {"LANGUAGE/Langtype"}},
    {"IRPARAM", {"IRPARAM/showsetmenu", "IRPARAM/LMD", "IRPARAM/WDD"}},
    {"PSPARAM", {"PSPARAM/threshold"}},
    {"EMPARAM", {"EMPARAM/LMD"}},
    {"EMIRPARAM",
     {"EMIRPARAM/emirtogether", "EMIRPARAM/posrate0", "EMIRPARAM/posrate1", "EMIRPARAM/posrate2", "EMIRPARAM/posrate3",
      "EMIRPARAM/posrate4", "EMIRPARAM/posrate5", "EMIRPARAM/posrate6", "EMIRPARAM/posrate7", "EMIRPARAM/subtype",
      "EMIRPARAM/serialnum", "EMIRPARAM/bomno", "EMIRPARAM/expresskey", "EMIRPARAM/lefthotkeynum",
      "EMIRPARAM/righthotkeynum", "EMIRPARAM/bottomhotkeynum", "EMIRPARAM/hotkeywidth", "EMIRPARAM/hotkeyheight",
      "EMIRPARAM/hotkeyinterval"}},
    {"LAN", {"LAN/enableLan", "LAN/port", "LAN/IP", "LAN/FoundFlag", "LAN/mac"}},
    {"DIAGNOSE", {"DIAGNOSE/email", "DIAGNOSE/sendemail", "DIAGNOSE/mailserver"}},
    {"BoardPositon", {"BoardPosition/LeftSN", "BoardPosition/RightSN"}},
    {"BoardScreen1", {"BoardScreen1/SN", "BoardScreen1/position"}},
    {"BoardScreen2", {"BoardScreen2/SN", "BoardScreen2/position"}},
    {"AP", {"AP/showmenu", "localip=AP/IP", "AP/mac", "SSID=AP/ssid", "AP/apip", "AP/ndef"}},
    {"CAPPARAM", {"CAPPARAM/sensivity", "CAPPARAM/minthreshold", "CAPPARAM/maxthreshold"}},
    {"LED", {"LED/usebulk", "LED/usepcbcfg", "LED/pcbcfgname"}},
    {"NoDriverCalibrate", {"showMenu=NoDriverCalibrate/showmenu", "NoDriverCalibrate/multiplevalue"}},
    {"Projector", {"showMenu=Projector/showmenu"}},
    {"CalibrateParm", {"CalibrateParm/savePos"}},
};

// Writes one table entry. The two "@" forms are handled first because they are not schema keys and
// the lookup further down would drop them.
void dumpLine(const QString &line)
{
    if (line == QLatin1String("@blank")) {
        Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 6, "      ");
        return;
    }
    if (line == QLatin1String("@resolutions")) {
        // The stored count may be larger than the table, so the loop also stops at
        // RESOLUTION_ENTRIES: a count of 12 gives resolution1 to resolution10. Labels count from
        // 1, the array from 0.
        for (int i = 0; i < g_nResolutionNum && i < RESOLUTION_ENTRIES; ++i)
            Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 6, "      resolution%d=%d*%d", i + 1, g_stResolution[i].width,
                         g_stResolution[i].height);
        return;
    }
    // "SSID=AP/ssid" has its "=" at index 4, giving the label "SSID" and the key "AP/ssid".
    // "COMMON/release" has none, so eq is -1 and the whole line is the key.
    const int eq = line.indexOf(QLatin1Char('='));
    const QString key = eq < 0 ? line : line.mid(eq + 1);
    const CfgItem *item = findCfgItem(key);
    // An unknown key is skipped without a message, so a misspelt entry shows only as a missing
    // line. Passwords are recognised by the kind in the schema, not by the key's name, and a
    // password's label is left out too.
    if (!item || item->kind == Kind::Password)
        return;
    // Without a label of its own, the line shows what follows the first "/", so "COMMON/release"
    // appears as "release".
    const QString label = eq < 0 ? key.section(QLatin1Char('/'), 1) : line.left(eq);
    // The temporary byte arrays live until the end of this statement, which keeps both pointers
    // valid during the call. Label and value are passed as arguments, so a "%" in a stored text is
    // not taken as a format.
    Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 6, "      %s:%s", label.toUtf8().constData(),
                 itemText(*item).toUtf8().constData());
}

} // namespace

// Works in two stages, each behind its own log level: the groups at level 6, the calibration
// points at level 7. The levels are asked first so that no text is built for a log that does not
// want it. The variables are read without a lock, so a change made during the dump can show in its
// later lines.
void PutConfigInfoToLog()
{
    if (Pub_LogWanted(LOG_GUI, 6)) {
        Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 6, "%s", "");
        for (const DumpGroup &g : kDump) {
            Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 6, "  %s", g.header);
            // The table holds ASCII text only, which Latin-1 decodes unchanged.
            for (const char *line : g.lines)
                dumpLine(QString::fromLatin1(line));
        }
    }
    if (!Pub_LogWanted(LOG_GUI, 7))
        return;
    // The calibration points have no entries in kDump, so they are written straight from the
    // array, one line for each point: 6 sets of 17 points make 102 lines. That bulk is why they
    // wait for the more detailed level.
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        for (int p = 0; p < CALIBRATE_POINTS; ++p)
            Pub_LogWrite(LOG_GUI, "PutConfigInfoToLog", 7,
                         "MainWindow(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!", s, p,
                         g_pCalibratePoints[s][p].x, s, p, g_pCalibratePoints[s][p].y);
}
