#pragma once
// The table of connected boards shared by every layer: 8 slots, each holding a board's connection
// record, express-key strips, pen-frequency windows and calibration. Boards are addressed by slot
// index ("seq", 0..7) or by their connection number comNo.

#include "core/pool/pool_records.h"

#include <QString>

class CConnectPool
{
public:
    CConnectPool();

    // Takes the lowest free slot for the board: 0, or -1 when the pool is full.
    int AddToPool(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo);
    // Frees the board's slot: 0, or -1 when the board is not in the pool.
    int RemoveFromPool(int comNo);
    // The used slot of the board, lowest first; -1 if none.
    int GetSeq(int comNo) const;
    // The n-th used slot in slot order (from 0); -1 when fewer are used.
    int GetValidSeq(int n) const;
    int GetFirstValidSeq() const;
    // Whether the slot index is in range and in use (asked for every sample: inline).
    bool IsUsed(int seq) const { return seq >= 0 && seq < MAX_POOL_NUM && m_nSlotState[seq] == 1; }
    // Asks every reader to end and gives them 2500 ms to remove their slots.
    void CloseAllConnect();
    // Stores a calibration set and derives the mapping and strip geometry: 0, or -1 for a bad
    // slot or a count other than 17.
    int SetCalInfo(int seq, int pointsNum, const POINTXY *points);
    // Why SetCalInfo would refuse the set for the slot (a bad slot or count, or points without a
    // slope on an axis), or nullptr when it would take it.
    const char *CalSetRefusal(int seq, int pointsNum, const POINTXY *points) const;
    // Texts of the tray menu and about box: description, firmware version and serial number.
    // 0, or -1 for a slot out of range or free.
    int GetConnectDesc(int seq, QString &desc, QString &version, QString &sn);

    AtomicWord m_nTotalNum; // used slots, 0..8
    CONNECTINFO ConInfo[MAX_POOL_NUM];
    HOTKEYINFO HotInfo[MAX_POOL_NUM];
    FREQINFO FreqInfo[MAX_POOL_NUM];
    CALINFO CalInfo[MAX_POOL_NUM];
    AtomicWord m_nSlotState[MAX_POOL_NUM]; // -1 free, 1 used

private:
    void logSlots(const char *func, const char *what, int seq, int comNo) const;
};

extern CConnectPool g_cPool;
