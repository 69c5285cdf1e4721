/*
 * Keeps two name-keyed tables, common PCB kinds and frame designs, each with a working record
 * m_stCur through which values are stored and computed. GetParam copies a stored design into the
 * working record, has its geometry computed, and writes it back only when m_nCurValid becomes 1.
 * Computing a design also sets the layout variant in g_cCommPcbTable, so the two global objects
 * are linked and callers on several threads must take turns.
 */
#include "input/multiir/pcbdesign.h"

#include "core/log.h"

#include <QDate>
#include <cstring>

CCommPcbTable g_cCommPcbTable;
CPCBDesign g_cPcbDesign;

namespace {

// A name usable as a table key: 1..19 bytes.
bool validName(const char *name)
{
    if (!name)
        return false;
    // The bounded length stops at 20 bytes, so a longer or unterminated name is refused without
    // reading further.
    const size_t n = strnlen(name, PCBDESIGN_NAME_LEN);
    return n >= 1 && n < PCBDESIGN_NAME_LEN;
}

// Exact comparison of a stored name with a given one (length and bytes).
bool sameName(const char *stored, const char *name)
{
    return std::strcmp(stored, name) == 0;
}

void copyName(char *field, size_t capacity, const char *name)
{
    // Zeroing first and copying at most capacity - 1 bytes leaves a terminator in place, which the
    // strcmp in sameName relies on.
    std::memset(field, 0, capacity);
    std::memcpy(field, name, std::min(strnlen(name, capacity), capacity - 1));
}

} // namespace

void PcbDesign_InitFresh(PcbDesignInfo *d)
{
    std::memset(d, 0, sizeof *d);
    // The zero left by memset would mean a four-sided frame, so an unset design needs its own
    // value.
    d->pcbflag = -1;
    d->pcblenlimit = 470.0;
    d->pcblenmin = 190.0;
    for (int i = 0; i < 4; ++i) {
        d->sndScanSide[i] = i;
        d->rcvScanSide[i] = i;
    }
    for (int i = 0; i < PCB_PCB_MAX; ++i)
        d->pcbMap[i] = i;
    for (int i = 0; i < PCB_RCV_MAX; ++i)
        d->rcvMap[i] = i;
    for (int i = 0; i < PCB_SND_MAX; ++i)
        d->sndMap[i] = i;
    for (int i = 0; i < PCB_SEC_MAX; ++i)
        d->secMap[i] = i;
    std::memcpy(d->finishdt, "0000-00-00", 11);
}

// ---- common PCB kinds ----

CCommPcbTable::CCommPcbTable()
{
    Clear();
}

void CCommPcbTable::Clear()
{
    m_nNum = 0;
    m_nCurValid = 0;
    m_nPcbMode = 0;
    std::memset(&m_stCur, 0, sizeof m_stCur);
    std::memset(m_astPcb, 0, sizeof m_astPcb);
    std::memset(m_szName, 0, sizeof m_szName);
}

// Goes through the working record, so adding a kind also replaces the current one.
void CCommPcbTable::AddCommPcb(const char *name, double interval, int rcvnum, int sndnum)
{
    std::memset(&m_stCur, 0, sizeof m_stCur);
    m_stCur.interval = interval;
    m_stCur.rcvnum = rcvnum;
    m_stCur.sndnum = sndnum;
    m_stCur.tubeWidth = PCB_TUBE_WIDTH;
    SetCommPcb(name);
}

void CCommPcbTable::SetCommPcb(const char *name)
{
    if (!validName(name))
        return;
    for (int i = 0; i < m_nNum; ++i) {
        if (sameName(m_szName[i], name)) {
            m_astPcb[i] = m_stCur;
            return;
        }
    }
    // A full table drops a new name silently, while a name already present can still be updated by
    // the loop above.
    if (m_nNum >= COMMPCB_MAX)
        return;
    copyName(m_szName[m_nNum], COMMPCB_NAME_LEN, name);
    m_astPcb[m_nNum] = m_stCur;
    ++m_nNum;
}

int CCommPcbTable::GetCommPcb(const char *name, CommPcbInfo *out) const
{
    if (!name)
        return 0;
    for (int i = 0; i < m_nNum; ++i) {
        if (sameName(m_szName[i], name)) {
            // A null out turns the call into a plain test for the name.
            if (out)
                *out = m_astPcb[i];
            return 1;
        }
    }
    return 0;
}

void CCommPcbTable::SetCurCommPcb(const CommPcbInfo &kind)
{
    m_stCur = kind;
    // Dropped before computing, so a computation that does not succeed cannot leave an earlier 1
    // standing.
    m_nCurValid = 0;
    ComputeCurCommPcb();
}

int CCommPcbTable::GetCurCommPcb(CommPcbInfo *out) const
{
    if (m_nCurValid != 1)
        return 0;
    if (out)
        *out = m_stCur;
    return 1;
}

// ---- frame designs ----

CPCBDesign::CPCBDesign()
{
    Clear();
}

void CPCBDesign::Clear()
{
    m_nNum = 0;
    m_nCurValid = 0;
    std::memset(m_szName, 0, sizeof m_szName);
    PcbDesign_InitFresh(&m_stCur);
    // The stored designs are written before they are counted; no need to touch them here.
}

void CPCBDesign::AddPcbDesign(const char *name, const PcbDesignInfo &info)
{
    m_stCur = info;
    SetPcbDesign(name, 0);
}

void CPCBDesign::SetPcbDesign(const char *name, int stampFlag)
{
    if (stampFlag == 1) {
        // Only a design whose geometry was computed may be stamped; otherwise nothing is stored,
        // not even without a date.
        if (m_nCurValid != 1)
            return;
        const QDate today = QDate::currentDate();
        std::snprintf(m_stCur.finishdt, sizeof m_stCur.finishdt, "%04d-%02d-%02d", today.year() % 10000,
                      today.month(), today.day());
    }
    if (!validName(name))
        return;
    for (int i = 0; i < m_nNum; ++i) {
        if (sameName(m_szName[i], name)) {
            m_astDesign[i] = m_stCur;
            return;
        }
    }
    if (m_nNum >= PCBDESIGN_MAX)
        return;
    copyName(m_szName[m_nNum], PCBDESIGN_NAME_LEN, name);
    m_astDesign[m_nNum] = m_stCur;
    ++m_nNum;
}

int CPCBDesign::SetCurDesign(const PcbDesignInfo &info)
{
    // GetParam passes the working record itself, and the test spares copying this large structure
    // onto itself.
    if (&info != &m_stCur)
        m_stCur = info;
    m_nCurValid = 0;
    // Must precede CalculateParm, because the common-PCB layout depends on this variant.
    g_cCommPcbTable.m_nPcbMode = m_stCur.pcbmode;
    return CalculateParm();
}

// The pointer leads into the table itself, so its contents change when the same name is stored or
// computed again.
const PcbDesignInfo *CPCBDesign::Find(const char *name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < m_nNum; ++i)
        if (sameName(m_szName[i], name))
            return &m_astDesign[i];
    return nullptr;
}

// On failure out stays untouched, but the working record already holds the chosen design.
int CPCBDesign::GetParam(const char *name, PcbDesignInfo *out)
{
    if (!name || !out)
        return 0;
    for (int i = 0; i < m_nNum; ++i) {
        if (!sameName(m_szName[i], name))
            continue;
        // The working copy is the current design; the stored one changes only on success.
        m_stCur = m_astDesign[i];
        // A left jump of 0 means unset: algmethod 1 gives 2, others give 1. The right jump is then
        // overwritten too, whatever it held.
        if (m_stCur.leftjump == 0) {
            m_stCur.leftjump = m_stCur.algmethod == 1 ? 2 : 1;
            m_stCur.rightjump = m_stCur.leftjump;
        }
        SetCurDesign(m_stCur);
        if (m_nCurValid != 1)
            return 0;
        *out = m_stCur;
        // Stored before the name is filled in, so the name goes only into the caller's copy. The
        // defaults and geometry do reach the table, and a later call starts from them.
        m_astDesign[i] = *out;
        copyName(out->name, sizeof out->name, name);
        return 1;
    }
    return 0;
}
