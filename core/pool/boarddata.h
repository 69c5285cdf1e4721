#pragma once
// Board data files: express-key layouts of IR boards ("ir_usb.dat"), multi-IR frame models
// ("multi_ir.dat"), common PCBs and frame designs of multi-IR boards ("commpcb.dat",
// "pcbdesign.dat"), all INI files of numbered records in the configuration directory, and the
// express-key solutions of "UnifiedDevice.xml".

#include "core/pool/pool_records.h"

#include <QList>
#include <QString>
#include <QStringList>

// Express-key layout of IR boards of one sub-type.
struct IRUSBHOTKEY
{
    int type; // board sub-type
    HOTKEYINFO hotkey;
};
constexpr int IRUSB_HOTKEY_NUM = 100;
extern IRUSBHOTKEY g_astIRUSBHotkey[IRUSB_HOTKEY_NUM];
extern int g_nIRUSBHotkeyNum;

constexpr int MULTIIR_MAX_RECV = 90;
constexpr int MULTIIR_MAX_PCB = 10;

// One multi-IR frame model of the factory test.
struct MultiIRInfo
{
    char acSubType[20];
    QStringList supportList;
    int nTotalRecvNum;
    int nTotalSendNum;
    int nCurSendNum;
    int nMirroring;
    int nSendNum[MULTIIR_MAX_RECV];
    int nStartID[MULTIIR_MAX_RECV];
    int nEndID[MULTIIR_MAX_RECV];
    int nBottomPcbStart[MULTIIR_MAX_PCB], nBottomPcbEnd[MULTIIR_MAX_PCB];
    int nRightPcbStart[MULTIIR_MAX_PCB], nRightPcbEnd[MULTIIR_MAX_PCB];
    int nTopPcbStart[MULTIIR_MAX_PCB], nTopPcbEnd[MULTIIR_MAX_PCB];
    int nLeftPcbStart[MULTIIR_MAX_PCB], nLeftPcbEnd[MULTIIR_MAX_PCB];
    int nBottomStart, nBottomEnd, nRightStart, nRightEnd, nTopStart, nTopEnd, nLeftStart, nLeftEnd;
    int nBottomPcbNum, nRightPcbNum, nTopPcbNum, nLeftPcbNum;
    int nBottomRecvNum, nRightRecvNum, nTopRecvNum, nLeftRecvNum;
};
constexpr int MULTIIR_MODEL_NUM = 50;
extern MultiIRInfo g_astMultiIRInfo[MULTIIR_MODEL_NUM];
extern int g_nMultiIRNum;

// One common emitter/receiver PCB.
struct CommPcbInfo
{
    QString name;
    double interval;
    int rcvnum;
    int sndnum;
};

// The common PCBs by name.
class CCommPcbTable
{
public:
    void AddCommPcb(const QString &name, double interval, int rcvnum, int sndnum);
    const CommPcbInfo *find(const QString &name) const;
    void clear() { m_list.clear(); }
    QList<CommPcbInfo> m_list;
};
extern CCommPcbTable g_cCommPcbTable;

// One multi-IR frame design.
struct PcbDesignInfo
{
    char name[32];
    double maxx, maxy, offsetx, offsety, failedlen;
    char commonpcb[32];
    int pcbflag, scandir, pcbcombine;
    char finishdt[32];
    int sndScanSide[4], sndScandir[4], rcvScanSide[4], rcvScandir[4];
    int pcbmode, algmethod, startPos, minsignal, maxsignal, leftjump, rightjump, hardwaretype;
    double pcblenlimit, pcblenMin;
    int specialsndrate, configdatatype;
    double extendSize;
    int badTubeBaseValue, minTubeValue, lightTurnOnTime, lightTurnOffTime, workMode;
    char remarks[256];
};

// The frame designs by name.
class CPCBDesign
{
public:
    void AddPcbDesign(const QString &name, const PcbDesignInfo &info);
    const PcbDesignInfo *find(const QString &name) const;
    void clear() { m_list.clear(); }
    QList<PcbDesignInfo> m_list;
};
extern CPCBDesign g_cPCBDesign;

// One button of an express-key solution.
struct SOLUTIONKEYINFO
{
    int solutionId;
    int buttonCount;
    int type;     // 0 APPONLY, 1 SERVERONLY, 2 COMPOUND, 3 other
    int function; // 0 UNDO .. 17 WINDOWSWITCH, 200 NULL
};
constexpr int SOLUTION_NUM = 40;
constexpr int SOLUTION_BUTTONS = 150;
extern SOLUTIONKEYINFO g_astSolutionKeys[SOLUTION_NUM][SOLUTION_BUTTONS];

void ReadIRUSBDat();
void ReadMultiIRDat();
void ReadCommPcbDat();
void ReadPcbDesignDat();
// Reads the express-key solutions: -1 for a null path, 100 when the file does not open, else the
// number of the last solution row used plus 1.
int GetXMLInfo(const char *szXmlFilePath);
