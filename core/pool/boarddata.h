#pragma once
// Board data files: express-key layouts of IR boards ("ir_usb.dat") and multi-IR frame models
// ("multi_ir.dat"), INI files of numbered records in the configuration directory, and the
// express-key solutions of "UnifiedDevice.xml". The common PCBs and frame designs of multi-IR
// boards are read by the design store (input/multiir/pcbdesign.h).

#include "core/pool/pool_records.h"

#include <QByteArray>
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

// Helpers of the readers of numbered-record data files.
namespace slate::boarddata {
// "<configuration directory>/<file>".
QByteArray dataPath(const char *file);
// A record key such as "%d/name" or "%d/sndseq%d".
QByteArray key(const char *fmt, int n);
QByteArray key(const char *fmt, int n, int i);
// Copies a text into a fixed field, cut to fit and terminated.
void copyText(char *field, size_t capacity, const QString &text);
bool fileExists(const QByteArray &path);
} // namespace slate::boarddata

void ReadIRUSBDat();
void ReadMultiIRDat();
// Reads the express-key solutions: -1 for a null path, 100 when the file does not open, else the
// number of the last solution row used plus 1.
int GetXMLInfo(const char *szXmlFilePath);
