// The rows of the settings schema, group by group in the order the group readers read them.
//
// Columns: reader (group number), key, variable, default, flags, value in the complete default
// file (nullptr: not in that file). Flags: R read by the group reader, S written by the whole-file
// save, C cleared before reading, A2 read only in AP mode 2, FV the default file takes the
// variable's current value.

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/boardinfo_records.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "core/settings/schema.h"

#include <QHash>

namespace slate::settings {
// Each of these functions is stored by address in one Hook row below. They are declared in the
// named namespace because a declaration inside the unnamed one would name a different function
// with internal linkage, and the link would fail.
void hookScreenInfo(IniFile &);
void hookNeedConnect(IniFile &);
void hookScanBits(IniFile &);
void hookCentralBits(IniFile &);
void hookPSThreshold(IniFile &);
void hookLanFound(IniFile &);
void hookBoardPosClear(IniFile &);
void hookClassLog(IniFile &);
void hookAutoLog(IniFile &);
void hookResolutionNum(IniFile &);
void hookTuio(IniFile &);
} // namespace slate::settings

namespace {

using namespace slate::settings;

constexpr unsigned R = kRead, S = kSave, C = kClear, A2 = kAPMode2, FV = kFileVar;

// A null pointer gives a null QString and any other pointer a non-null one, even for a text of no
// length. That keeps a row absent from the default file (PATH/cloudpath) apart from one that
// stands there with no text (PATH/appPath).
QString fv(const char *v)
{
    return v ? QString::fromUtf8(v) : QString();
}

// The base of the other row makers: T, K, Const and Hook start from this row and overwrite what
// differs, and Pwd does so through T. A reader of -1 goes with the rows that lack R: no group
// reads them.
CfgItem I(int reader, const char *key, int *var, int def, unsigned flags, const char *file = nullptr)
{
    CfgItem c;
    c.reader = reader;
    c.key = QString::fromLatin1(key);
    c.kind = Kind::Int;
    c.var = var;
    c.def = def;
    c.flags = flags;
    c.fileValue = fv(file);
    return c;
}

// cap is the size in bytes of the array behind var. The row keeps only a pointer, from which the
// size cannot be found again, so cap must not exceed the real array; a literal such as 300 or 32
// has to change together with the declaration.
CfgItem T(int reader, const char *key, char *var, int cap, unsigned flags, const char *file = nullptr)
{
    CfgItem c = I(reader, key, nullptr, 0, flags, file);
    c.kind = Kind::Text;
    c.var = var;
    c.cap = cap;
    return c;
}

// var is untyped, so the compiler cannot check that it fits the kind. def is not always a default:
// the two Ieee rows share g_aucIEEE and pass 0 and 1, and the Rate rows pass their array index, so
// EMIRPARAM/posrate3 passes 3 with element [3].
CfgItem K(Kind kind, int reader, const char *key, void *var, int def, unsigned flags, const char *file = nullptr)
{
    CfgItem c = I(reader, key, nullptr, def, flags, file);
    c.kind = kind;
    c.var = var;
    return c;
}

// A password field of cap bytes, stored scrambled.
CfgItem Pwd(int reader, const char *key, char *var, int cap, unsigned flags)
{
    // kNoDump is added here rather than in the rows, so a password row cannot be declared without
    // it. var and cap keep the meaning they have in T.
    CfgItem c = T(reader, key, var, cap, flags | kNoDump);
    c.kind = Kind::Password;
    return c;
}

// A value that only the default file holds.
CfgItem Const(const char *key, const char *file)
{
    // No variable stands behind such a row and var stays null, so code that walks the table must
    // look at the kind before it follows var.
    CfgItem c = I(-1, key, nullptr, 0, kNoDump, file);
    c.kind = Kind::Const;
    return c;
}

// name is a label and no ini key, so labels such as "num" or "clear" need not be unique. What
// counts is the row's place, because the hook runs between the rows before and after it in its
// group. The fixed flags make it part of the read and keep it out of the dump.
CfgItem Hook(int reader, const char *name, void (*fn)(IniFile &))
{
    CfgItem c = I(reader, name, nullptr, 0, kRead | kNoDump);
    c.kind = Kind::Hook;
    c.hook = fn;
    return c;
}

// Spelling of the savers where it differs from the readers'.
CfgItem SaveAs(CfgItem c, const char *saveKey)
{
    // Changes a copy of the row, so the call can wrap a row in place. key keeps the spelling for
    // reading and lookup; as the lookup ignores case, Projector/showMenu still finds the row of
    // Projector/showmenu.
    c.saveKey = QString::fromLatin1(saveKey);
    return c;
}

// The 17 points of a calibration table as "<group>/px%d", "<group>/py%d", x before y.
void points(std::vector<CfgItem> &t, int reader, const QString &group, CALPOINT *pts, unsigned flags, const char *file)
{
    // The rows differ only in key and variable: one row is made and copied, and each key is
    // built in place (there are some 800 of them).
    const CfgItem row = I(reader, "", nullptr, 0, flags, file);
    const auto key = [&group](char axis, int p) {
        const QString number = QString::number(p);
        QString k;
        // The 3 stands for the two characters of "/p" and the axis letter. Group "Class1" and
        // point 12 give 6 + 3 + 2 = 11 characters, the length of "Class1/px12", so the string is
        // allocated once.
        k.reserve(group.size() + 3 + number.size());
        k += group;
        k += QLatin1String("/p");
        k += QLatin1Char(axis);
        k += number;
        return k;
    };
    for (int p = 0; p < CALIBRATE_POINTS; ++p) {
        CfgItem x = row;
        // The row stores the address of the coordinate, so pts must outlive the table; the callers
        // pass global arrays. The copied kind is Int, so x and y have to be plain int fields.
        x.var = &pts[p].x;
        x.key = key('x', p);
        t.push_back(std::move(x));
        CfgItem y = row;
        y.var = &pts[p].y;
        y.key = key('y', p);
        t.push_back(std::move(y));
    }
}

// Sets are numbered from 1 in the file and from 0 in memory: "Class1" is sets[0]. A set adds its
// name row and then its points, 35 rows with 17 points.
void calibrationSets(std::vector<CfgItem> &t, int reader, const char *family, BOARDCALINFO *sets,
                     void (*logHook)(IniFile &))
{
    for (int n = 1; n <= BOARDCAL_ENTRIES; ++n) {
        const QString group = QStringLiteral("%1%2").arg(QLatin1String(family)).arg(n);
        // T takes the key as a C string, while this one is built at run time, so it is filled in
        // on the next line. sizeof gives the full size because SN is an array member, although
        // sets itself is only a pointer.
        CfgItem name = T(reader, "", sets[n - 1].SN, sizeof sets[n - 1].SN, R, "");
        name.key = group + QStringLiteral("/name");
        t.push_back(name);
        points(t, reader, group, sets[n - 1].points, R, "0");
    }
    // One hook for the whole family, placed after the loop so that it runs when the names and
    // points of all sets have been read.
    t.push_back(Hook(reader, family, logHook));
}

// The order of the rows is more than layout: moving a row past a hook of the same group changes
// what that hook finds. The rows hold addresses of variables and no copies of their values, so the
// table can be built before the settings are loaded.
std::vector<CfgItem> buildSchema()
{
    std::vector<CfgItem> t;
    // Only saves regrowth; a larger table would still work, since no pointer to a row is handed
    // out before the table is complete.
    t.reserve(1000);
    BOARDINFO &emir = g_stEMIRBoardInfo;
    auto add = [&t](std::initializer_list<CfgItem> rows) { t.insert(t.end(), rows); };

    // COMMON (0); the PointInfo sets are read between "threshold" and "manufacture".
    add({
        T(-1, "COMMON/version", g_szDriverVersion, sizeof g_szDriverVersion, FV | kNoDump),
        Const("COMMON/app_pid", "-1"),
        K(Kind::AtomicInt, -1, "COMMON/debuglevel", &g_nDebugLevel, 0, S, "0"),
        I(0, "COMMON/release", &g_nRelease, 0, R | S),
        I(0, "COMMON/hotkeytestpage", &g_nHotkeyTestPage, 0, R | S, "0"),
        I(0, "COMMON/writeflash", &g_nWriteFlash, 0, R | S, "0"),
        I(0, "COMMON/readflash", &g_nReadFlash, 0, R | S, "0"),
        I(0, "COMMON/threshold", &g_nThreshold, 0, R | S | FV),
        Hook(0, "GetScreenInfo", hookScreenInfo),
    });
    // These sets are numbered from 0, unlike the Class and Auto families. Without S the whole-file
    // save does not write them.
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        points(t, 0, QStringLiteral("PointInfo%1").arg(s), g_pCalibratePoints[s], R | FV, nullptr);
    // The default and the default-file column are independent: COMMON/PHD has the default 3 but 4
    // in the file, and IRPARAM/LMD has 100 against 0. SCANSET/scantype is read before its hook
    // runs, and the derived scanCom, scanUsb and scanHID rows carry no flags, so they are neither
    // read nor saved. LANGUAGE/Total has to match the number of language rows, 13 for the keys 1
    // to 13.
    add({
        I(0, "COMMON/manufacture", &g_nManufacture, 1, R | S, "1"),
        I(0, "COMMON/DUAL", &g_nDualMode, 0, R | S, "0"),
        I(0, "COMMON/frequencetimes", &g_nFrequenceTimes, 1, R | S, "1"),
        I(0, "COMMON/howtostartapp", &g_nHowToStartApp, 1, R | S, "1"),
        I(0, "COMMON/oemboard", &g_nSupportOEMBoard, 0, R | S, "0"),
        I(0, "COMMON/oemsoftware", &g_nSupportOEMSoftware, 0, R | S, "0"),
        I(0, "COMMON/totalconnect", &g_nTotalConnectNum, 1, R | S, "1"),
        I(0, "COMMON/simulatehotkey", &g_nSimulateHotkey, 0, R | S, "0"),
        I(0, "COMMON/checkboard", &g_nCheckBoardFlag, 0, R | S, "0"),
        I(0, "COMMON/PHD", &g_nPHDLevel, 3, R | S, "4"),
        I(0, "COMMON/usesocket", &g_nUseSocketWithAPP, 0, R | S, "0"),
        I(0, "COMMON/filterrate", &g_nFilterRate, 0, R | S, "0"),
        I(0, "COMMON/savelangtype", &g_nSaveLangType, 1, R | S, "1"),
        I(0, "COMMON/multiirtest", &g_nMultiIRTest, 0, R | S, "0"),
        I(0, "COMMON/supportkvlb", &g_nSupportKvlb, 0, R | S, "0"),
        I(0, "COMMON/lineartest", &g_nLinearTest, 0, R | S, "0"),
        I(0, "COMMON/multiirbasic", &g_nMultiIRBasic, 500, R),
        I(0, "COMMON/multiirdiff", &g_nMultiIRDiff, 15, R),
        I(0, "COMMON/multiircompare", &g_nMultiIRCompare, 33, R),
        I(0, "COMMON/showTouchMenu", &g_nShowTouchMenu, 0, R),
        I(0, "COMMON/remotediagnose", &g_nRemoteDiagnose, 1, R | S),
        I(0, "COMMON/config", &g_nConfig, 1, R | S),
        I(0, "COMMON/rover", &g_nRover, 1, R | S),
        I(0, "COMMON/hotkeymode", &g_nHotkeyMode, 0, R | S),
        I(0, "COMMON/portable", &g_nPortable, 0, R | S),
        I(0, "COMMON/needconnect", &g_nNeedConnect, 1, R | S),
        Hook(0, "needconnect", hookNeedConnect),
        I(0, "COMMON/needcreateMD5", &g_nNeedCreateMD5, 1, R | S),
        I(0, "COMMON/doubleclick", &g_nDoubleClick, 1, R | S),
        I(0, "COMMON/rightclick", &g_nRightClick, 1, R | S),
        I(0, "COMMON/captest", &g_nCapTest, 0, R | S),
        I(0, "COMMON/slowsmoothLMD", &g_nSlowSmoothLMD, 10, R | S),
        I(0, "COMMON/supportotherbrd", &g_nSupportOtherBrd, 0, R),
        I(0, "COMMON/supportMultiStylusPen", &g_nSupportMultiStylusPen, 0, R | S),
        I(0, "COMMON/usemergemode", &g_nUseMergeMode, 0, R | S),
        I(0, "COMMON/enabletouch", &g_nEnableTouch, 1, R | S),
        I(0, "COMMON/showlogdlg", &g_nShowLogDlg, 1, R),
        K(Kind::Ieee, -1, "COMMON/IEEE1", g_aucIEEE, 0, S | FV | kNoDump),
        K(Kind::Ieee, -1, "COMMON/IEEE2", g_aucIEEE, 1, S | FV | kNoDump),
        Const("COMMON/showMTMenu", "0"),
        Const("COMMON/enableMT", "0"),

        // PATH (1)
        T(1, "PATH/appPath", g_szAppPath, 300, R | C | S, ""),
        T(1, "PATH/MervoDriverPath", g_szMervoDriverPath, 300, R | C | S, ""),
        T(1, "PATH/MultiIRImgPath", g_gui_szMultiIRImgPath, 300, R | C),
        T(1, "PATH/LightImgPath", g_gui_szLightImgPath, 300, R | C),
        T(1, "PATH/ReridAppPath", g_acHotkeyCustomedAppFullPath, 256, R | C | S),
        T(1, "PATH/cloudpath", g_szCloudPath, 300, R | C | S),
        T(1, "PATH/privateParmPath", g_szPrivateParmPath, 300, R | C),

        // DIAGNOSE (12)
        T(12, "DIAGNOSE/email", g_stDiagnose.email, 300, R | C),
        T(12, "DIAGNOSE/sendemail", g_stDiagnose.sendemail, 300, R | C),
        Pwd(12, "DIAGNOSE/sendpwd", g_stDiagnose.sendpwd, sizeof g_stDiagnose.sendpwd, R | C),
        T(12, "DIAGNOSE/mailserver", g_stDiagnose.mailserver, 300, R | C),

        // HOTKEYSET (2)
        I(2, "HOTKEYSET/hotkeyflag", &g_strForceKey.hotkeyFlag, 1, R | S, "1"),
        I(2, "HOTKEYSET/expresskey", &g_strForceKey.expressKey, 0, R | S, "0"),
        I(2, "HOTKEYSET/leftkey", &g_strForceKey.leftKey, 0, R | S, "0"),
        I(2, "HOTKEYSET/rightkey", &g_strForceKey.rightKey, 0, R | S, "0"),
        I(2, "HOTKEYSET/levelkey", &g_strForceKey.levelKey, 0, R | S, "0"),
        I(2, "HOTKEYSET/height", &g_strForceKey.height, 0, R | S, "0"),
        I(2, "HOTKEYSET/width", &g_strForceKey.width, 0, R | S, "0"),
        I(2, "HOTKEYSET/interval", &g_strForceKey.interval, 0, R | S, "0"),

        // SCANSET (3); the bit variables are derived, shown by the dump only
        I(3, "SCANSET/scantype", &g_nScanType, 7, R | S, "7"),
        Hook(3, "scantype", hookScanBits),
        I(-1, "SCANSET/scanCom", &g_nScanCom, 1, 0),
        I(-1, "SCANSET/scanUsb", &g_nScanUsb, 1, 0),
        I(-1, "SCANSET/scanHID", &g_nScanHID, 1, 0),
        I(3, "SCANSET/com12", &g_nScanCom12, 0, R | S, "0"),
        I(3, "SCANSET/specialcom", &g_nScanSpecialCom, 0, R | S, "0"),
        I(3, "SCANSET/wireless", &g_nScanWireless, 0, R | S),
        I(3, "SCANSET/centralctrltype", &g_nCentralCtrlType, 0, R | S),
        Hook(3, "centralctrltype", hookCentralBits),
        I(-1, "SCANSET/screentype", &g_nScreenType, 0, 0),
        I(-1, "SCANSET/integratedMachineType", &g_nIntegratedMachineType, 0, 0),

        // CONNECTION (4)
        I(4, "CONNECTION/boardType", &g_nConnBoardType, -1, R, "-1"),
        I(4, "CONNECTION/conntype", &g_nConnType, -1, R, "-1"),
        I(4, "CONNECTION/port", &g_nConnPort, -1, R, "-1"),
        I(4, "CONNECTION/baud", &g_nConnBaud, -1, R, "-1"),

        // LANGUAGE: "Langtype" is read by the early start-up reads, the codes by GetLangInfo
        Const("LANGUAGE/Total", "13"),
        I(-1, "LANGUAGE/Langtype", &g_nLanguage, 1, S, "0"),
        Const("LANGUAGE/1", "CHS"),
        Const("LANGUAGE/2", "ENG"),
        Const("LANGUAGE/3", "BOL"),
        Const("LANGUAGE/4", "HUN"),
        Const("LANGUAGE/5", "TAI"),
        Const("LANGUAGE/6", "ITA"),
        Const("LANGUAGE/7", "KOR"),
        Const("LANGUAGE/8", "RUS"),
        Const("LANGUAGE/9", "DUT"),
        Const("LANGUAGE/10", "GER"),
        Const("LANGUAGE/11", "CHT"),
        Const("LANGUAGE/12", "SPA"),
        Const("LANGUAGE/13", "FRE"),

        // IRPARAM (6), PSPARAM (7), EMPARAM (8)
        I(6, "IRPARAM/showsetmenu", &g_nIRShowSetMenu, 0, R, "0"),
        I(6, "IRPARAM/LMD", &g_nIRLMD, 100, R | S, "0"),
        I(6, "IRPARAM/WDD", &g_nIRWDD, 0, R | S, "0"),
        I(7, "PSPARAM/threshold", &g_nPSParamThreshold, 400, R | S),
        Hook(7, "SetPSThreshold_Start", hookPSThreshold),
        I(8, "EMPARAM/LMD", &g_nEMLMD, 1, R | S),

        // EMIRPARAM (9)
        I(9, "EMIRPARAM/emirtogether", &g_nEMIRTogether, 0, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate0", &g_afEM2IRPosRate[0], 0, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate1", &g_afEM2IRPosRate[1], 1, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate2", &g_afEM2IRPosRate[2], 2, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate3", &g_afEM2IRPosRate[3], 3, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate4", &g_afEM2IRPosRate[4], 4, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate5", &g_afEM2IRPosRate[5], 5, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate6", &g_afEM2IRPosRate[6], 6, R | S),
        K(Kind::Rate, 9, "EMIRPARAM/posrate7", &g_afEM2IRPosRate[7], 7, R | S),
        T(9, "EMIRPARAM/subtype", emir.acSubType, sizeof emir.acSubType, R),
        T(9, "EMIRPARAM/serialnum", emir.acSerialNum, sizeof emir.acSerialNum, R),
        T(9, "EMIRPARAM/bomno", emir.acBomNo, sizeof emir.acBomNo, R),
        I(9, "EMIRPARAM/expresskey", &emir.nExpressKey, 0, R),
        I(9, "EMIRPARAM/lefthotkeynum", &emir.nLeftHotkeyNum, 0, R),
        I(9, "EMIRPARAM/righthotkeynum", &emir.nRightHotkeyNum, 0, R),
        I(9, "EMIRPARAM/bottomhotkeynum", &emir.nBottomHotkeyNum, 0, R),
        I(9, "EMIRPARAM/hotkeywidth", &emir.nHotkeyWidth, 0, R),
        I(9, "EMIRPARAM/hotkeyheight", &emir.nHotkeyHeight, 0, R),
        I(9, "EMIRPARAM/hotkeyinterval", &emir.nHotkeyInterval, 0, R),

        // LAN (11); a fresh install leaves LAN boards off until the user enables them
        I(11, "LAN/enableLan", &g_stLanInfo.enableLan, 0, R | S, "0"),
        I(11, "LAN/port", &g_stLanInfo.port, 0, R | S, "0"),
        T(11, "LAN/IP", g_stLanInfo.IP, sizeof g_stLanInfo.IP, R | S, "0.0.0.0"),
        K(Kind::Mac, 11, "LAN/mac", g_stLanInfo.mac, 0, R | S, "00-00-00-00-00-00"),
        I(-1, "LAN/FoundFlag", &g_stLanInfo.FoundFlag, 0, 0),
        Hook(11, "FoundFlag", hookLanFound),
    });

    // Class1..8 (18), Auto1..8 (19)
    calibrationSets(t, 18, "Class", g_stBoardCalInfo, hookClassLog);
    calibrationSets(t, 19, "Auto", g_stAutoCalInfo, hookAutoLog);

    // In group 13 the hook comes first, so it runs before the two serial numbers are read. In
    // group 22 it stands between the count and the resolution rows of the loop below, so it runs
    // with g_nResolutionNum read and the entries not yet. AP/apip has no flags and takes part in
    // neither reading nor saving.
    add({
        // BoardPosition (13), BoardScreen1 (14), BoardScreen2 (15)
        Hook(13, "clear", hookBoardPosClear),
        T(13, "BoardPosition/LeftSN", g_stBoardPos[0].SN, 32, R | C),
        T(13, "BoardPosition/RightSN", g_stBoardPos[1].SN, 32, R | C),
        T(14, "BoardScreen1/SN", g_stBoardScr[0].SN, 32, R),
        I(14, "BoardScreen1/position", &g_stBoardScr[0].position, 0, R),
        T(15, "BoardScreen2/SN", g_stBoardScr[1].SN, 32, R),
        I(15, "BoardScreen2/position", &g_stBoardScr[1].position, 0, R),

        // AP (16)
        I(16, "AP/showmenu", &g_nIsAPNFC, 0, R | S),
        T(16, "AP/IP", g_stAPInfo.localip, sizeof g_stAPInfo.localip, R | A2),
        T(16, "AP/ssid", g_stAPInfo.ssid, sizeof g_stAPInfo.ssid, R | A2),
        Pwd(16, "AP/pwd", g_stAPInfo.pwd, sizeof g_stAPInfo.pwd, R | A2),
        // The 5 GHz pair, which the access-point dialog writes in mode 2 beside the 2.4 GHz one,
        // comes back the same way.
        T(16, "AP/ssid_5G", g_stAPInfo.ssid5G, sizeof g_stAPInfo.ssid5G, R | A2),
        Pwd(16, "AP/pwd_5G", g_stAPInfo.pwd5G, sizeof g_stAPInfo.pwd5G, R | A2),
        T(16, "AP/ndef", g_stAPInfo.ndef, sizeof g_stAPInfo.ndef, R),
        K(Kind::Mac, 16, "AP/mac", g_stAPInfo.mac, 0, R),
        T(-1, "AP/apip", g_stAPInfo.apip, sizeof g_stAPInfo.apip, 0),
        T(16, "AP/adapter", g_szAPAdapter, sizeof g_szAPAdapter, R),

        // CAPPARAM (20)
        I(20, "CAPPARAM/sensivity", &g_nCapSensivity, 0, R | S),
        I(20, "CAPPARAM/minthreshold", &g_nCapMinThreshold, 90, R),
        I(20, "CAPPARAM/maxthreshold", &g_nCapMaxThreshold, 240, R),

        // MT (21)
        I(21, "MT/configduplicate", &g_nMTConfigDuplicate, 0, R | S),
        I(21, "MT/showMTMenu", &g_nShowMTMenu, 0, R | S),
        I(21, "MT/enableMT", &g_nEnableMT, 0, R | S),
        I(21, "MT/mtpenpressure", &g_nMTPenPressure, 18000, R | S),
        I(21, "MT/mtpenwidth", &g_nMTPenWidth, 20, R | S),
        I(21, "MT/mtpenheight", &g_nMTPenHeight, 20, R | S),

        // ScreenResolution (22)
        I(22, "ScreenResolution/num", &g_nResolutionNum, 0, R),
        Hook(22, "num", hookResolutionNum),
    });
    for (int i = 0; i < RESOLUTION_ENTRIES; ++i) {
        // def carries the entry's index from 0 while the key counts from 1: for i = 0 the row is
        // ScreenResolution/resolution1 with def 0 and the address of g_stResolution[0].
        CfgItem r = K(Kind::Resolution, 22, "", &g_stResolution[i], i, R | kNoDump);
        r.key = QStringLiteral("ScreenResolution/resolution%1").arg(i + 1);
        t.push_back(r);
    }
    // The reader number and not the key's prefix decides which read takes a row: HEARTBEAT and
    // CTRLSERVICE share 32 and are read together. The TUIO hook stands behind the address and the
    // port and so runs with both read.
    add({
        // TUIO (23)
        I(23, "TUIO/showtuiomenu", &g_nShowTuioMenu, 0, R),
        I(23, "TUIO/enabletuio", &g_nEnableTuio, 0, R | S),
        T(23, "TUIO/IP", g_szTuioIP, sizeof g_szTuioIP, R | S),
        I(23, "TUIO/port", &g_nTuioPort, 0, R | S),
        Hook(23, "TuioServer", hookTuio),

        // LED (24)
        I(24, "LED/usebulk", &g_nLedUseBulk, 1, R | S),
        I(24, "LED/usepcbcfg", &g_nLedUsePcbCfg, 1, R | S),
        T(24, "LED/pcbcfgname", g_szLedPcbCfgName, sizeof g_szLedPcbCfgName, R | C | S),

        // LightTest (25)
        I(25, "LightTest/lighttest", &g_nLightTest, 0, R | S),
        I(25, "LightTest/lightdata", &g_nLightData, 0, R | S),
        I(25, "LightTest/minvaluepercent", &g_nLightMinValuePercent, 75, R | S),
        I(25, "LightTest/recvminangle", &g_nLightRecvMinAngle, 14, R),
        I(25, "LightTest/recvminvalue", &g_nLightRecvMinValue, 1200, R),
        I(25, "LightTest/sendminangle", &g_nLightSendMinAngle, 14, R),
        I(25, "LightTest/sendminvalue", &g_nLightSendMinValue, 1200, R),

        // Single-key groups (27 to 30)
        SaveAs(I(27, "NoDriverCalibrate/showmenu", &g_nNoDriverCaliShowMenu, 0, R | S), "NoDriverCalibrate/showMenu"),
        I(27, "NoDriverCalibrate/multiplevalue", &g_nNoDriverCaliMultipleValue, 4096, R | S),
        SaveAs(I(28, "Projector/showmenu", &g_nProjectorShowMenu, 0, R | S), "Projector/showMenu"),
        I(29, "CalibrateParm/savePos", &g_nCaliSavePos, 0, R | S),
        I(30, "UPDATE/enableupdate", &g_nEnableUpdate, 0, R | S),

        // SMARTPEN (31)
        I(31, "SMARTPEN/scan", &g_nSmartPenScan, 0, R | S),
        I(31, "SMARTPEN/PenFuction", &g_stSmartPenFunc.PenFuction, 0, R | S),
        I(31, "SMARTPEN/DevCtrlChoose", &g_stSmartPenFunc.DevCtrlChoose, 0, R | S),
        I(31, "SMARTPEN/SystemFuction", &g_stSmartPenFunc.SystemFuction, 0, R | S),
        I(31, "SMARTPEN/PPTFuction", &g_stSmartPenFunc.PPTFuction, 0, R | S),
        I(31, "SMARTPEN/WriteSoft", &g_stSmartPenFunc.WriteSoft, 0, R | S),
        I(31, "SMARTPEN/Pad", &g_stSmartPenFunc.Pad, 0, R | S),
        I(31, "SMARTPEN/AIO", &g_stSmartPenFunc.AIO, 0, R | S),

        // HEARTBEAT (32): the destination of the device heartbeat datagram
        T(32, "HEARTBEAT/group", g_szHeartbeatGroup, sizeof g_szHeartbeatGroup, R),
        I(32, "HEARTBEAT/port", &g_nHeartbeatPort, 8999, R),
        // CTRLSERVICE (32): the control services' listening address and the peers they serve
        T(32, "CTRLSERVICE/bindip", g_szCtrlServiceBindIP, sizeof g_szCtrlServiceBindIP, R),
        T(32, "CTRLSERVICE/allowpeers", g_szCtrlServiceAllowPeers, sizeof g_szCtrlServiceAllowPeers, R),
    });
    return t;
}

} // namespace

namespace slate::settings {

// The table is built on the first call; the initialisation of a local static is thread-safe, so
// two threads calling at once still build it once. As the vector stays const, pointers to its rows
// remain valid until the program ends.
const std::vector<CfgItem> &cfgSchema()
{
    static const std::vector<CfgItem> table = buildSchema();
    return table;
}

// Looks a key up without regard to case: "ap/ip" finds the row AP/IP. An unknown key or a hook's
// label gives null, so callers have to test the answer.
const CfgItem *findCfgItem(const QString &key)
{
    // The call to cfgSchema inside completes the table before the index, so at exit the index is
    // destroyed first and does not outlive the rows it points to.
    static const QHash<QString, const CfgItem *> index = [] {
        QHash<QString, const CfgItem *> h;
        // The loop variable must stay a reference, because its address goes into the index.
        // QHash::insert replaces an existing value, so of two rows whose keys differ only in case
        // the later one alone could be found.
        for (const CfgItem &c : cfgSchema())
            if (c.kind != Kind::Hook)
                h.insert(c.key.toLower(), &c);
        return h;
    }();
    return index.value(key.toLower());
}

} // namespace slate::settings
