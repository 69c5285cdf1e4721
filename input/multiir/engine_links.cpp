// Ties the five engine objects of a slot together: the set-up shares its settings block and slot
// number with the others, and enters baseline mode through the slot's ring.

#include "input/multiir/bulkbuffer.h"
#include "input/multiir/multiir_entry.h"
#include "input/multiir/crossinfo.h"
#include "input/multiir/linesinfo.h"
#include "input/multiir/prepoints.h"

void slate::multiir::shareParam(int slot, const MULTIIRPARAM &param)
{
    if (slot < 0 || slot >= MULTIIR_SLOTS)
        return;
    g_cBulkBuffer[slot].seqNo = slot;
    g_cBulkBuffer[slot].m_stParam = param;
    g_cLinesInfo[slot].seqNo = slot;
    g_cLinesInfo[slot].m_stParam = param;
    g_cCrossInfo[slot].seqNo = slot;
    g_cCrossInfo[slot].m_stParam = param;
    g_cPrePoints[slot].seqNo = slot;
    g_cPrePoints[slot].m_stParam = param;
}

void slate::multiir::enterBaselineMode(int slot)
{
    if (slot < 0 || slot >= MULTIIR_SLOTS)
        return;
    // A board newly set up on the slot starts without touches: points a previous board left
    // tracked are dropped unreported (their board is gone).
    g_cPrePoints[slot].ResetTracking();
    g_cBulkBuffer[slot].SetStatus(1);
}

int MultiIR_ProcessPass(int slot)
{
    if (slot < 0 || slot >= MULTIIR_SLOTS)
        return 0;
    CBulkBuffer &buf = g_cBulkBuffer[slot];
    buf.ServiceRequests();
    const int s = buf.GetStatus();
    BULKPACK pack;
    if (!buf.GetOneBulkPack(&pack))
        return 0;
    if ((s == 0 && pack.type == 1) || (s == 1 && pack.type == 4) || (s == 2 && pack.type == 7))
        g_cBaseInfo[slot].ProcessFrames();
    return 1;
}
