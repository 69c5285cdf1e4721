#pragma once
// Multi-IR frame designs: the common PCB kinds of "commpcb.dat", the frame designs of
// "pcbdesign.dat", selection of a design by name, and the tube geometry computed from a design
// (where every emitter and receiver lies, which emitters each receiver sees, the sections and
// the maps from the board's scan order to the geometric order).
//
// Coordinates are millimetres in the frame's own system: x from 0 to maxx, y from 0 to maxy.
// Sides: 3 the edge y = maxy, 2 the edge x = maxx, 1 the edge y = 0, 0 the edge x = 0.

#include <cstddef>

constexpr int COMMPCB_MAX = 40;       // common PCB kinds
constexpr int COMMPCB_NAME_LEN = 20;  // 19 characters and the terminator
constexpr int COMMPCB_RCV_POS = 10;   // receiver positions kept per kind
constexpr int COMMPCB_SND_POS = 112;  // emitter positions kept per kind
constexpr double PCB_TUBE_WIDTH = 5.0;

constexpr int PCBDESIGN_MAX = 200;
constexpr int PCBDESIGN_NAME_LEN = 20; // stored names: 19 characters and the terminator
constexpr int PCB_RCV_MAX = 150;       // receivers of a frame (a design reaching it is invalid)
constexpr int PCB_SND_MAX = 1200;      // emitters of a frame (likewise)
constexpr int PCB_PCB_MAX = 60;        // placed PCBs
constexpr int PCB_SEC_MAX = 150;       // sections

// One common PCB kind. The positions are millimetres from the PCB's start.
struct CommPcbInfo
{
    double interval; // emitter pitch
    int rcvnum;
    int sndnum;
    double tubeWidth; // 5.0 for every kind
    double length;    // computed
    int sub;          // emitters per receiver, computed
    int reserved;
    double rcvPos[COMMPCB_RCV_POS]; // computed (the first ten receivers)
    double sndPos[COMMPCB_SND_POS]; // computed (the first 112 emitters)
};
static_assert(offsetof(CommPcbInfo, rcvPos) == 40 && sizeof(CommPcbInfo) == 40 + 8 * (10 + 112));

// One receiver of a frame.
struct PcbRcvInfo
{
    int minSnd, maxSnd;        // first and last emitter the receiver sees
    int subStart1, subEnd1;    // first emitter sub-range, -1 when none
    int subStart2, subEnd2;    // second emitter sub-range, -1 when none
    double x, y;
    int pos;                   // 1 at the side's smaller-coordinate end, 2 at the other, else 0
    int sndNum;                // maxSnd - minSnd + 1
    int side;                  // 0..3
    int L, R;                  // neighbouring emitters at the smaller and the larger coordinate, -1 none
    int LRcv, RRcv;            // window ends on the opposite side (LRcv at the smaller coordinate)
    int faceRcv;               // the receiver directly opposite
    int minLR;                 // the smaller of L and R
    int AD;                    // index within the side modulo the group size
};
static_assert(offsetof(PcbRcvInfo, x) == 24 && sizeof(PcbRcvInfo) == 80);

// One placed PCB: the common kind's values with those of this PCB.
struct PcbInfo
{
    double interval;
    int rcvnum;
    int sndnum;
    double tubeWidth;
    double length;
    int sub;  // emitters per receiver
    int side; // 0..3
    int dir;  // 0 first geometry variant, 1 second
    int type; // 0 full, 1 last of a horizontal side, 2 last of a vertical side
    double startX, startY, endX, endY;
    int firstSnd, lastSnd;
    int firstRcv, lastRcv;
};
static_assert(offsetof(PcbInfo, startX) == 48 && sizeof(PcbInfo) == 96);

// One section: the emitters between two neighbouring receivers of a side.
struct PcbSectInfo
{
    int flag;     // 0 (1 in four-sided frames of the second variant)
    int side;
    int firstSnd, lastSnd;
    int upperRcv, lowerRcv; // window receivers on the opposite side
    int faceRcv;
    int interFlag; // 1 first section of its side, 2 last, 0 others
};
static_assert(sizeof(PcbSectInfo) == 32);

// One frame design: the values of "pcbdesign.dat" and the geometry computed from them.
struct PcbDesignInfo
{
    double maxx, maxy, offsetx, offsety;
    char commonpcb[20];
    int pcbflag;    // 0 four sides, 1 no vertical sides (-1 in a fresh object: invalid)
    int pcbcombine; // 1 merges the first two PCB records
    int startpos;
    int scandir; // 1 selects the second geometry variant
    int reserved0;
    double failedlen;
    int algmethod;
    int leftjump, rightjump;
    int sndScanSide[4], sndScandir[4], rcvScanSide[4], rcvScandir[4];
    int hardwaretype;
    double pcblenlimit;
    double pcblenmin;
    int specialsndrate, configdatatype, badTubeBaseValue, minTubeValue;
    int lightTurnOnTime, lightTurnOffTime, workMode;

    // Geometry block.
    int rcvNum, sndNum;
    int tbrcvnum, rlrcvnum, tbsndnum, rlsndnum;
    int tbPcbNum, rlPcbNum;
    int tbSecNum, rlSecNum;
    PcbRcvInfo rcvInfo[PCB_RCV_MAX];
    double sndX[PCB_SND_MAX];
    double sndY[PCB_SND_MAX];
    double maxAngle;
    int maxAngleSnd, maxAngleRcv;
    double maxPcbLen;
    double tbLeftLen, rlLeftLen; // leftover length of the last PCB of each kind of side
    double extendsize;
    int pcbNum;
    int reserved1;
    PcbInfo pcbInfo[PCB_PCB_MAX];
    int secNum;
    PcbSectInfo secInfo[PCB_SEC_MAX];
    int pcbMap[PCB_PCB_MAX];
    int rcvMap[PCB_RCV_MAX];
    int sndMap[PCB_SND_MAX];
    int secMap[PCB_SEC_MAX];

    char finishdt[16]; // "%04d-%02d-%02d"
    int pcbmode;       // tube-layout variant
    int minsignal, maxsignal;
    char remarks[256];
    char name[24];
};
static_assert(offsetof(PcbDesignInfo, rcvInfo) % 8 == 0 && offsetof(PcbDesignInfo, pcbInfo) % 8 == 0);

// The common PCB kinds by name (one process-wide object).
class CCommPcbTable
{
public:
    CCommPcbTable();
    void AddCommPcb(const char *name, double interval, int rcvnum, int sndnum);
    void SetCommPcb(const char *name);
    int GetCommPcb(const char *name, CommPcbInfo *out) const;
    void SetCurCommPcb(const CommPcbInfo &kind);
    int GetCurCommPcb(CommPcbInfo *out) const;
    // The common-PCB layout of the current kind under the tube-layout variant m_nPcbMode.
    void ComputeCurCommPcb();
    void Clear();

    int m_nNum;
    int m_nCurValid;
    CommPcbInfo m_stCur;
    CommPcbInfo m_astPcb[COMMPCB_MAX];
    char m_szName[COMMPCB_MAX][COMMPCB_NAME_LEN];
    int m_nPcbMode; // tube-layout variant of the design being computed
};
extern CCommPcbTable g_cCommPcbTable;

// The frame designs by name (one process-wide object, g_cPcbDesign).
class CPCBDesign
{
public:
    CPCBDesign();
    void AddPcbDesign(const char *name, const PcbDesignInfo &info);
    void SetPcbDesign(const char *name, int stampFlag);
    int SetCurDesign(const PcbDesignInfo &info);
    // Selects a design by name and computes its geometry: 1 with the design in out, else 0.
    int GetParam(const char *name, PcbDesignInfo *out);
    int CalculateParm();
    int CalculateParm1();
    void Remap();
    // The stored design of that name, or nullptr (no computation).
    const PcbDesignInfo *Find(const char *name) const;
    void Clear();

    int m_nNum;
    int m_nCurValid;
    char m_szName[PCBDESIGN_MAX][PCBDESIGN_NAME_LEN];
    PcbDesignInfo m_stCur;
    PcbDesignInfo m_astDesign[PCBDESIGN_MAX];

private:
    int calculate(int variant);
};
extern CPCBDesign g_cPcbDesign;

// A design as a fresh object holds it: pcbflag -1, default lengths and scan order, identity
// maps, finish date "0000-00-00", empty name.
void PcbDesign_InitFresh(PcbDesignInfo *d);

namespace slate::settings {
class NoteCfgFile;
}

// Readers of "commpcb.dat" and "pcbdesign.dat" in the configuration directory, and of the values
// of such a file already read.
void ReadCommPcbDat();
void ReadPcbDesignDat();
void ReadCommPcbDat(const slate::settings::NoteCfgFile &file);
void ReadPcbDesignDat(const slate::settings::NoteCfgFile &file);
