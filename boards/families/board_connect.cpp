/*
 * Brings a board into the pool with a reader thread on its slot, and takes it out again when the
 * reader ends. Registration comes first because the slot number and the record handed to the
 * thread come from the pool; a later failure undoes it with Pub_BoardDisconnected. Board_EndReader
 * makes the same call once the port is closed.
 */
#include "boards/families/board_connect.h"

#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/pool.h"
#include "platform/clock.h"

BoardConnectResult Board_ConnectAndStartReader(const char *fn, const CONNECTINFO &info, const HOTKEYINFO &hot,
                                               const FREQINFO &freq, int comNoBase, VOS_ThreadId *ids, bool perSlot,
                                               VOS_ThreadRoutine routine, const BoardConnectTexts &texts)
{
    if (Pub_BoardConnected(info, hot, freq) != 0) {
        if (texts.poolRefused)
            Pub_LogMessage(LOG_COM, fn, 3, "%s", texts.poolRefused);
        return BOARD_POOL_REFUSED;
    }
    const int seq = g_cPool.GetSeq(info.comNo);
    if (seq < 0 || seq >= MAX_POOL_NUM) {
        Pub_BoardDisconnected(info.comNo);
        Pub_LogMessage(LOG_COM, fn, 3, texts.badSlot, seq);
        return BOARD_CONNECT_FAILED;
    }
    CONNECTINFO &slot = g_cPool.ConInfo[seq];
    if (slot.comNo <= comNoBase)
        return BOARD_READER_STARTED;
    // With perSlot, ids is indexed by the slot number and needs MAX_POOL_NUM entries.
    VOS_ThreadId *id = perSlot ? &ids[seq] : ids;
    if (VOS_CreateThread(id, routine, &slot) != 0) {
        if (texts.threadFailed)
            Pub_LogMessage(LOG_COM, fn, 3, "%s", texts.threadFailed);
        Pub_BoardDisconnected(info.comNo);
        return BOARD_THREAD_FAILED;
    }
    if (texts.threadOk)
        Pub_LogMessage(LOG_COM, fn, 6, "%s", texts.threadOk);
    slot.hThread = id->load();
    return BOARD_READER_STARTED;
}

void Board_EndReader(const char *fn, CONNECTINFO *info, int comNo, int subType, int settleMs, const char *stopText,
                     const std::function<void()> &close)
{
    // stopText is a format string that receives comNo and subType, in that order.
    if (info->nStatus < 2)
        Pub_LogMessage(LOG_COM, fn, 6, stopText, comNo, subType);
    slate::sleepMs(settleMs);
    // The port is closed before the state drops to 0 and the board leaves the pool, so neither is
    // announced while this reader still holds the port.
    close();
    info->nStatus = 0;
    Pub_BoardDisconnected(comNo);
    Pub_LogMessage(LOG_COM, fn, 6, "[%d]End(%04x)", comNo, subType);
}
