/*
 * Keeps the table of connected boards in a fixed number of slots and turns a slot into display
 * text. A slot's state is -1 when free, 0 while it is being filled and 1 when in use; lookups
 * accept only 1. Boards are named by comNo, while the record arrays are indexed by seq, so callers
 * translate with GetSeq or walk the used slots with GetValidSeq. A seq stays meaningful only until
 * its board is removed, after which another board may take the slot.
 */
#include "core/pool/pool.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "platform/clock.h"

CConnectPool g_cPool;

CConnectPool::CConnectPool() : m_nTotalNum(0), ConInfo{}, HotInfo{}, FreqInfo{}, CalInfo{}
{
    // Zero would mark every slot as claimed, and AddToPool would never find a free one.
    for (auto &s : m_nSlotState)
        s = -1;
}

void CConnectPool::logSlots(const char *func, const char *what, int seq, int comNo) const
{
    Pub_LogMessage(LOG_PUB, func, 6, "%s(seq=%d, comNo=%d) OK, m_nTotalNum=%d, Slot(%d, %d, %d, %d, %d, %d, %d, %d)",
                   what, seq, comNo, m_nTotalNum.load(), m_nSlotState[0].load(), m_nSlotState[1].load(),
                   m_nSlotState[2].load(), m_nSlotState[3].load(), m_nSlotState[4].load(), m_nSlotState[5].load(),
                   m_nSlotState[6].load(), m_nSlotState[7].load());
}

int CConnectPool::AddToPool(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo)
{
    // Only a quick refusal; the exchange below decides who really owns a slot.
    if (m_nTotalNum > MAX_POOL_NUM - 1)
        return -1;
    // The device scan is the only adder, but readers free slots at any time: claim the slot with
    // a compare-and-swap, then fill it, then publish it as used.
    int seq = -1;
    for (int i = 0; i < MAX_POOL_NUM && seq < 0; ++i) {
        int expected = -1;
        if (m_nSlotState[i].compareExchange(expected, 0))
            seq = i;
    }
    if (seq < 0)
        return -1;
    ConInfo[seq] = conInfo;
    HotInfo[seq] = hotInfo;
    FreqInfo[seq] = freqInfo;
    // The slot may still hold the calibration of a board that left, as removal does not wipe the
    // records.
    CalInfo[seq] = CALINFO{};
    // Counted before the slot is published, while removal frees the slot before counting down. The
    // total may therefore briefly exceed the number of used slots, but does not fall below it.
    ++m_nTotalNum;
    m_nSlotState[seq] = 1;
    logSlots("CConnectPool::AddToPool", "AddToPool OK, ", seq, conInfo.comNo);
    if (poolHooks().connectedChanged)
        poolHooks().connectedChanged(1);
    return 0;
}

int CConnectPool::RemoveFromPool(int comNo)
{
    Pub_LogMessage(LOG_PUB, "CConnectPool::RemoveFromPool", 6, "RemoveFromPool(comNo=%d)....", comNo);
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (m_nSlotState[seq] != 1 || ConInfo[seq].comNo != comNo)
            continue;
        int expected = 1;
        // Only one caller can win this exchange, so a board removed from two threads at once is
        // counted down once.
        if (!m_nSlotState[seq].compareExchange(expected, -1))
            continue; // freed by someone else meanwhile
        const int left = --m_nTotalNum;
        logSlots("CConnectPool::RemoveFromPool", "RemoveFromPool", seq, comNo);
        // Tests the value returned by the decrement, so only the removal that empties the pool
        // reports 0, whereas every successful add reports 1.
        if (left <= 0 && poolHooks().connectedChanged)
            poolHooks().connectedChanged(0);
        return 0;
    }
    return -1;
}

int CConnectPool::GetSeq(int comNo) const
{
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq)
        if (m_nSlotState[seq] == 1 && ConInfo[seq].comNo == comNo)
            return seq;
    return -1;
}

// Ranks count used slots only: with slots 0, 2 and 5 in use, n = 1 gives 2 and n = 3 gives -1.
// Ranks shift when a board in a lower slot leaves.
int CConnectPool::GetValidSeq(int n) const
{
    if (n < 0)
        return -1;
    int found = 0;
    for (int seq = 0; seq < MAX_POOL_NUM; ++seq) {
        if (m_nSlotState[seq] != 1)
            continue;
        if (found == n)
            return seq;
        ++found;
    }
    return -1;
}

int CConnectPool::GetFirstValidSeq() const
{
    return GetValidSeq(0);
}

void CConnectPool::CloseAllConnect()
{
    Pub_LogMessage(LOG_PUB, "CConnectPool::CloseAllConnect", 6, "Threads Stoping(total:%d) .....", m_nTotalNum.load());
    // Only requests the stop and marks free slots too, which does no harm because AddToPool
    // overwrites the whole record. No slot is released here; that happens through RemoveFromPool.
    for (auto &ci : ConInfo)
        ci.nStatus = 1;
    // Blocks the caller for 2.5 seconds to give the boards time to go; it does not check that they
    // have.
    slate::sleepMs(2500);
}

namespace {

QString keyText(const HOTKEYINFO &h)
{
    // Read once so that the whole text is built from a single value of the flag.
    const int flag = g_nHotKeyFlag;
    QString text;
    if (flag == 0) {
        text = QStringLiteral("00000");
    } else if (h.nKeyType == 1) {
        text = QString::asprintf("K%04d", h.nKeyNum);
    } else if (h.nHasLevelKey != 0 || h.nHasLeftKey != 0 || h.nHasRightKey != 0) {
        QString level = QStringLiteral("0L00");
        if (h.nHasLevelKey > 0)
            level = QString::asprintf(flag == 2 ? "XL%02d" : "0L%02d", h.nHasLevelKey);
        // 1 means left, 2 right and 3 both. The count is the right one whenever there is a right
        // strip: level 12, left 6 and right 8 give "0L12V308", or "XL12V308" with the flag at 2.
        const int side = (h.nHasLeftKey > 0 ? 1 : 0) + (h.nHasRightKey > 0 ? 2 : 0);
        const int count = h.nHasRightKey > 0 ? h.nHasRightKey : (h.nHasLeftKey > 0 ? h.nHasLeftKey : 0);
        text = level + QString::asprintf("V%d%02d", side, count);
    } else {
        text = QStringLiteral("0L00V000");
    }
    return text.left(19);
}

QString linkText(int connectType)
{
    switch (connectType) {
    case 0:
        return QStringLiteral("COM");
    case 1:
        return QStringLiteral("USB");
    case 2:
        return QStringLiteral("HID");
    case 3:
        return QStringLiteral("WCOM");
    case 4:
        return QStringLiteral("WHID");
    case 7:
        return QStringLiteral("LAN");
    default:
        return QStringLiteral("XXX");
    }
}

void boardText(const CONNECTINFO &ci, QString &board, QString &letter)
{
    // Default letter; the cases below replace it only where the board type calls for another.
    letter = QStringLiteral("S");
    switch (ci.boardType) {
    case 0:
        board = QStringLiteral("IR");
        if (ci.connectType == 2)
            letter = QStringLiteral("D");
        return;
    case 2:
        board = QStringLiteral("AR");
        return;
    case 3:
        board = QStringLiteral("CCD");
        letter = QStringLiteral("D");
        return;
    case 4:
        board = QStringLiteral("WB");
        return;
    case 5:
        board = QStringLiteral("IRSCR");
        return;
    case 6:
        board = QStringLiteral("EMSCR");
        return;
    case 7:
    case 11: {
        // Without the hook the half is -1, which selects the plain "EMIR" text.
        const int half = poolHooks().emirHalf ? poolHooks().emirHalf() : -1;
        board = half == 0 ? QStringLiteral("(EM)IR") : half == 1 ? QStringLiteral("EM(IR)") : QStringLiteral("EMIR");
        letter = QStringLiteral("D");
        return;
    }
    case 8:
    case 13:
        board = QString::asprintf(ci.baudrate == 254 ? "IRT%d" : "IR%d", ci.nMaxPoints);
        letter = QStringLiteral("M");
        return;
    case 9:
        board = QStringLiteral("TKCCD");
        letter = QStringLiteral("D");
        return;
    case 12:
        board = QStringLiteral("EM(IR)");
        letter = QStringLiteral("D");
        return;
    case 14:
        board = QStringLiteral("TKCCD");
        letter = QStringLiteral("M");
        return;
    case 15:
        board = QString::asprintf("CAP%d", ci.nMaxPoints);
        letter = QStringLiteral("M");
        return;
    default:
        break;
    }
    if (ci.boardType < 0 || ci.boardType > 15) {
        board = QStringLiteral("XX");
        return;
    }
    // Types 1 and 10 arrive here, being the only values in 0..15 without a case of their own.
    board = QStringLiteral("EM");
    const int variant = ci.firmwareType[1];
    if (variant == 17 || variant == 37 || variant == 39 || variant == 41)
        letter = QStringLiteral("D");
}

QString boundedText(const char *field, int capacity)
{
    // The length stops at the array size, so a field filled to its last byte without a terminator
    // is not read past its end.
    return QString::fromLocal8Bit(field, int(qstrnlen(field, capacity)));
}

} // namespace

int CConnectPool::GetConnectDesc(int seq, QString &desc, QString &version, QString &sn)
{
    // On -1 the three output strings keep their previous contents.
    if (!IsUsed(seq))
        return -1;
    HOTKEYINFO &h = HotInfo[seq];
    const CONNECTINFO &ci = ConInfo[seq];
    // With the hotkey flag at 3 this takes the forced strip set of the settings.
    if (g_nHotKeyFlag == 3)
        Pub_SetDefaultHotkeyInfo(&h, ci.boardType);
    QString board, letter;
    boardText(ci, board, letter);
    // For example, type 1 on link 1 with letter S gives "EM-USB-S-0L12V308  ", trailing blanks
    // included.
    desc = QStringLiteral("%1-%2-%3-%4  ").arg(board, linkText(ci.connectType), letter, keyText(h));
    const uint8_t *v = ci.firmwareVersion;
    version =
        QString::asprintf("%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    // The dash is added even when both parts are empty, so the result is never an empty string.
    sn = boundedText(ci.SN, sizeof ci.SN) + QLatin1Char('-') + boundedText(ci.SN2, sizeof ci.SN2);
    return 0;
}
