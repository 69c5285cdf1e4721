#pragma once
// KVLB boards: early EM boards on a serial port at 19200 baud whose handshake and reports are
// XORed with a key byte the host draws at each handshake. The key belongs to one connection: it is
// kept in the board's record (CONNECTINFO::nPara1), so probing another port never changes the key
// a running reader decodes with.

#include "core/pool/pool_records.h"
#include "core/vos_thread.h"

class COMDevice;

constexpr int KVLB_BAUD = 19200;
constexpr int KVLB_HANDSHAKE_LEN = 7;
constexpr int KVLB_ANSWER_LEN = 5;
constexpr int KVLB_REPORT_LEN = 5;

// ---- Values shared with the board firmware ------------------------------------------------------
constexpr unsigned char KVLB_TAG[4] = {0x4B, 0x96, 0x2D, 0xE1};
// Model names the board answers with, and the subType each one gives.
struct KvlbModel
{
    const char *name;
    int subType;
};
constexpr int KVLB_MODEL_COUNT = 6;
constexpr KvlbModel KVLB_MODELS[KVLB_MODEL_COUNT] = {
    {"KVB62", 0x312}, {"KVB72", 0x312}, {"KVB12", 0x112}, {"KVB50", 0}, {"KVB60", 0}, {"KVB80", 0},
};

// Where the key is kept in the board's record.
inline int KVLB_KeyOf(const CONNECTINFO &info)
{
    return info.nPara1 & 0xFF;
}

// ---- Protocol (pure functions) ------------------------------------------------------------------
// Whether a key would turn a tag byte into 0x00 or 0xFF (the eight excluded values).
bool KVLB_KeyExcluded(unsigned char key);
// Draws a key that is not excluded.
unsigned char KVLB_DrawKey();
// FF key tag^key x4 00 into out (7 bytes).
void KVLB_BuildHandshake(unsigned char key, unsigned char *out);
// The subType of an answer's model (answer XORed with the key, 5 bytes); -1 for an unknown model.
int KVLB_ModelSubType(const unsigned char *plain);
// Whether an un-XORed report is the heartbeat text "IDLE ".
bool KVLB_IsHeartbeat(const unsigned char *plain);

// ---- Board functions ----------------------------------------------------------------------------
int EMCOM_KvlbHandShake(COMDevice *dev, CONNECTINFO *info);
// Decodes one un-XORed report and delivers it: the penType, -1 for a negative comNo, a null report
// or a data byte with bit 7 set.
int EMCOM_KvlbPressXYPos(int comNo, const unsigned char *report);
// Discovery on one port: 0 connected (or the slot's comNo not above the base), 1 failure, -1 bad
// arguments.
int EMCOM_KvlbScan(int portIndex, const char *portName, int comNoBase);
// Reader of one KVLB board; the argument is the board's pool record.
unsigned EMCOM_KvlbThreadFn(void *arg);
// Registers the KVLB discovery with the device scan.
void KVLB_Init();

extern VOS_ThreadId g_KvlbThreadId[MAX_POOL_NUM];
