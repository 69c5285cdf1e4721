/*
 * Talks to a radio dongle on a serial port: finds which port it is on, keeps tables of its active
 * and inactive nodes, binds and unbinds them, and measures signal on a worker thread. An exchange
 * has one shape: a method puts a frame in m_tx and the wanted reply size in m_nRecvLen,
 * SendAndRecv replaces that size with the bytes received, and a parser reads m_rx. The recursive
 * lock m_io is held from the frame to the parsing, since these buffers are shared. StartSet opens
 * the port for node work and signal measurement, and QuitSet ends both.
 */
#include "boards/families/vek_wireless.h"

#include "boards/scan/scan_registry.h"
#include "boards/transport/com_utils.h"
#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/connect.h"
#include "core/pool/hub.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "core/vos_thread.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>

VekWireless g_cVekWireless;

namespace {

constexpr int kDongleBaud = 115200;

// Separate from m_io, which the signal thread can hold for a second while it listens: a reader of
// the latest signal does not wait for that.
std::mutex g_signalLock;
DONGLESIGNAL g_stDongleSignal{};

VOS_ThreadId g_signalThreadId{0};

void setSignal(const DONGLESIGNAL &s)
{
    std::lock_guard<std::mutex> l(g_signalLock);
    g_stDongleSignal = s;
}

void emitRefreshMenu()
{
    g_pubComClass.EmitRefreshMenu();
}

} // namespace

// Copies the whole struct under the lock, so the caller cannot get half of one report and half of
// the next. It is all zero until the first report; a null out is ignored.
void Dongle_GetSignal(DONGLESIGNAL *out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> l(g_signalLock);
    *out = g_stDongleSignal;
}

VekWireless::VekWireless() = default;

// The thread goes first: it uses the port and this object's members until its last step.
VekWireless::~VekWireless()
{
    endSignalThread();
    CloseCom();
}

// Raises the flag, wakes the port wait and blocks until the thread count is 0; with no thread it
// returns at once. Do not call it with m_io held, as the thread may need that lock to reach its
// next check, nor from the signal thread, which would wait for itself. The flag stays up until the
// next start clears it.
void VekWireless::endSignalThread()
{
    m_nSignalStop = 1;
    m_signalWake.signal();
    std::unique_lock<std::mutex> l(m_signalEndLock);
    m_signalEnded.wait(l, [this] { return m_nSignalThreads.load() == 0; });
}

// Returns 0 with the port left open for the caller to close, or 1 on failure. A port already open
// is closed first, so a failed call leaves none open, while m_nComNumber still holds the previous
// number.
int VekWireless::OpenCom(int comNumber)
{
    constexpr const char *fn = "VekWireless::OpenCom";
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    Pub_LogMessage(LOG_PUB, fn, 6, "Try to OpenCom(%d)......", comNumber);
    if (m_port.isOpen()) {
        Pub_LogMessage(LOG_PUB, fn, 6, "CloseCom(%d)", m_nComNumber.load());
        m_port.close();
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comNumber);
    if (g_szConfigPath[0])
        slate::serial::catalog().setConfigDir(g_szConfigPath);
    // The catalogue maps the Windows-style name to a device node: 3 gives \\.\COM3, which is
    // looked up here. An empty result means the name has no node.
    const std::string node = slate::serial::catalog().deviceForName(name);
    if (node.empty() || !m_port.open(node)) {
        Pub_LogMessage(LOG_PUB, fn, 3, "    OpenCom(%s) failed!!!", node.empty() ? name : node.c_str());
        m_port.close();
        return 1;
    }
    ::tcflush(m_port.fd(), TCIOFLUSH);
    m_port.configure(kDongleBaud, 8, 1, false);
    // DTR off, RTS on: the radio module's line state. Ports without modem lines ignore it.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(m_port.fd(), TIOCMBIC, &dtr);
    ::ioctl(m_port.fd(), TIOCMBIS, &rts);
    m_nComNumber = comNumber;
    Pub_LogMessage(LOG_PUB, fn, 6, "OpenCom(%d)  OK!!!\n", comNumber);
    return 0;
}

void VekWireless::CloseCom()
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    if (m_port.isOpen()) {
        Pub_LogMessage(LOG_PUB, "VekWireless::CloseCom", 6, "CloseCom(%d)", m_nComNumber.load());
        m_port.close();
    }
}

// Drops what is known of the dongle once its port is found closed. The zero m_nRecvLen makes the
// waiting caller parse an empty reply instead of old bytes in m_rx.
void VekWireless::forget()
{
    m_nIsRFSupported = 0;
    m_nComNumber = 0;
    m_nTotalActNodes = 0;
    m_nTotalUnactNodes = 0;
    m_nRecvLen = 0;
}

void VekWireless::SendAndRecv(int waitMs)
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    sendAndRecvLocked(waitMs, nullptr);
}

// Needs m_io held. On entry m_nRecvLen is the number of bytes wanted, on return the number held in
// m_rx; a failed send or a port error gives 0. A send without a reply sets it to 0 beforehand,
// because the early return below leaves it as it was. With abort given, raising that flag ends the
// wait early.
void VekWireless::sendAndRecvLocked(int waitMs, const std::atomic<int> *abort)
{
    constexpr const char *fn = "VekWireless::SendAndRecv";
    if (!m_port.isOpen()) {
        forget();
        return;
    }
    if (m_nTxLen > 0) {
        Pub_LogMessage(LOG_PUB, fn, 7, "   Send(%d)(%s), Need recv(%d)", m_nTxLen, COM_BytesToHex(m_tx, m_nTxLen),
                       m_nRecvLen);
        // The radio module takes its frames one byte at a time.
        for (int i = 0; i < m_nTxLen; ++i) {
            // A failure part-way leaves the start of the frame sent, and no reply is waited for.
            if (m_port.write(m_tx + i, 1) != 1) {
                Pub_LogMessage(LOG_PUB, fn, 3, "   Send error!!!!");
                m_nRecvLen = 0;
                return;
            }
            slate::sleepMs(1);
        }
    }
    // Cut to the size of m_rx. The wait ends early only when this many bytes are held, so a
    // request for more than the dongle sends lasts the full waitMs.
    const int expected = m_nRecvLen < int(sizeof m_rx) ? m_nRecvLen : int(sizeof m_rx);
    if (expected <= 0 || waitMs <= 0)
        return;
    int held = 0;
    // Started after the send, so waitMs covers the reply alone. A 20-byte frame adds at least 20
    // ms before it.
    const int64_t start = slate::nowMs();
    while (held < expected) {
        const int64_t left = waitMs - slate::elapsedMs(start);
        if (left <= 0 || (abort && abort->load()))
            break;
        // Blocks on the port until bytes come; a wait that may be cut short also wakes when its
        // flag is raised.
        const int ready =
            abort ? m_signalWake.waitWith(m_port.fd(), int(left)) : slate::waitReadable(m_port.fd(), int(left));
        // Nothing to read, or woken by the flag: the check at the top of the loop decides whether
        // time is left.
        if (ready == 0 || (abort && abort->load()))
            continue;
        const int waiting = m_port.bytesWaiting();
        if (waiting < 0) {
            Pub_LogMessage(LOG_PUB, fn, 3, "   ClearCommError error!");
            m_nRecvLen = 0;
            return;
        }
        if (waiting == 0) {
            slate::sleepMs(1); // hung up: nothing will come
            continue;
        }
        // Never reads past the wanted size: with 13 expected, 5 held and 20 waiting, it takes 8.
        const int want = waiting < expected - held ? waiting : expected - held;
        const int got = m_port.read(m_rx + held, want);
        if (got <= 0)
            continue;
        held += got;
        Pub_LogMessage(LOG_PUB, fn, 7, "   Read (%d) bytes", got);
        // The returned count replaces held, so if it is lower the loop goes on reading to make up
        // the difference.
        held = Dongle_CleanHead(m_rx, held);
    }
    // Running out of time is no error here: a short reply is passed on with its real length and
    // the caller's parser judges it.
    m_nRecvLen = held;
    Pub_LogMessage(LOG_PUB, fn, 7, "   Recv(%d)(%s)", held, COM_BytesToHex(m_rx, held));
}

// Needs the port open. Holding m_io across the exchange keeps another thread from overwriting m_rx
// before it is checked; SendAndRecv takes the same lock again, which its recursion allows.
bool VekWireless::probeNew()
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    m_nTxLen = Dongle_BuildNewProbe(m_tx);
    m_nRecvLen = 13;
    SendAndRecv(1000);
    return Dongle_NewProbeAnswer(m_rx, m_nRecvLen, m_dongleId);
}

bool VekWireless::probeOld()
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    m_nTxLen = Dongle_BuildOldProbe(m_tx);
    m_nRecvLen = 44;
    SendAndRecv(1000);
    return Dongle_OldProbeAnswer(m_rx, m_nRecvLen, m_dongleId);
}

// Returns 1 when a dongle answers on this port, otherwise 0; port 0 is refused. The port is closed
// again in either case, so later node work has to open it through StartSet.
int VekWireless::CheckIfSupportRF(int comNumber)
{
    constexpr const char *fn = "VekWireless::CheckIfSupportRF";
    Pub_LogMessage(LOG_PUB, fn, 6, "Beging CheckIfSupportRF(%d)", comNumber);
    if (comNumber == 0)
        return 0;
    // The nested call asks for the known port itself, so it skips this branch and probes directly.
    // If the dongle has gone from there, that call clears the flag and this port is probed in
    // turn.
    const int known = m_nComNumber.load();
    if (m_nIsRFSupported && known != comNumber) {
        // The dongle is on another port: leave this one alone while it is still there.
        if (g_cPool.GetSeq(known + 1) >= 0 || CheckIfSupportRF(known) == 1)
            return 0;
    }
    // Taken before the flag is cleared, so the menu is refreshed when a dongle disappears from
    // this port but not when a port without one fails again.
    const bool wasHere = m_nIsRFSupported && m_nComNumber == comNumber;
    m_nIsRFSupported = 0;
    if (OpenCom(comNumber) != 0) {
        if (wasHere)
            emitRefreshMenu();
        return 0;
    }
    if (probeNew()) {
        Pub_LogMessage(LOG_PUB, fn, 6, "  Found New RF-Module!!\n");
        m_nComNumber = comNumber;
        // Set before the listing, which builds its request, picks its waiting time and parses the
        // reply by the protocol.
        m_nProtocol = 1;
        m_nIsRFSupported = 1;
        RefreshAllNodes(1);
        emitRefreshMenu();
        CloseCom();
        return 1;
    }
    if (probeOld()) {
        Pub_LogMessage(LOG_PUB, fn, 6, "  Found Old RF-Module!!\n");
        m_nComNumber = comNumber;
        m_nProtocol = 0;
        m_nIsRFSupported = 1;
        RefreshAllNodes(1);
        emitRefreshMenu();
    }
    CloseCom();
    if (!m_nIsRFSupported && wasHere)
        emitRefreshMenu();
    return m_nIsRFSupported;
}

// Returns 0 without touching the outputs when no dongle is known. Either pointer may be null;
// innerId becomes -1 when the active table is empty, otherwise the id of its first node.
int VekWireless::IfDongleExist(int *comNumber, int *innerId)
{
    if (!m_nIsRFSupported)
        return 0;
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    if (comNumber)
        *comNumber = m_nComNumber;
    if (innerId)
        *innerId = m_nTotalActNodes > 0 ? m_actNodes[0].innerId : -1;
    return 1;
}

// Forgets the dongle without closing the port. The menu refresh comes after m_io is released, so a
// handler on another thread can query the dongle without waiting for this call.
void VekWireless::ResetDongleInfo()
{
    if (!m_nIsRFSupported)
        return;
    {
        std::lock_guard<slate::FairRecursiveLock> l(m_io);
        m_nIsRFSupported = 0;
        m_nComNumber = 0;
        m_nTotalActNodes = 0;
        m_nTotalUnactNodes = 0;
    }
    emitRefreshMenu();
}

// Returns 0 once the port is open and both tables are listed. With no dongle it returns 1 and
// changes nothing; if the open fails the connection limit is already 0, and QuitSet is what
// restores it.
int VekWireless::StartSet()
{
    constexpr const char *fn = "VekWireless::StartSet";
    Pub_LogMessage(LOG_PUB, fn, 6, "Beging StartSet, m_nIsRFSupported=%d, COM%d", m_nIsRFSupported.load(),
                   m_nComNumber.load());
    if (!m_nIsRFSupported)
        return 1;
    // Saved once per set-up. With a limit of 8, a second StartSet before QuitSet would otherwise
    // save the 0 set by the first, and the 8 would be lost.
    if (!m_bSetting) {
        m_nSavedTotalConnect = g_nTotalConnectNum;
        m_bSetting = true;
    }
    g_nTotalConnectNum = 0; // the device scan connects no board while this is 0
    slate::sleepMs(1000);
    Pub_LogMessage(LOG_PUB, fn, 6, "In StartSet, Scan stop!");
    g_cPool.CloseAllConnect();
    // Has no time limit: the call blocks until the pool has let go of its last connection.
    while (g_cPool.m_nTotalNum > 0)
        slate::sleepMs(10);
    Pub_LogMessage(LOG_PUB, fn, 6, "In StartSet, disconnected all!");
    if (const int r = OpenCom(m_nComNumber))
        return r;
    Pub_LogMessage(LOG_PUB, fn, 6, "In StartSet, COM%d Opened OK!", m_nComNumber.load());
    RefreshAllNodes(0);
    return 0;
}

void VekWireless::QuitSet()
{
    // A measurement still running is stopped on the dongle and its thread ended before the
    // port closes: the dongle stops sending reports and the thread does not outlive the port.
    if (m_nSignalThreads.load() > 0)
        DongleSignalDetech_Stop();
    endSignalThread();
    CloseCom();
    PubInit();
    // Only a set-up that saved the allowed number gives it back: a stray quit must not leave
    // the scan with a limit of 0.
    if (m_bSetting) {
        g_nTotalConnectNum = m_nSavedTotalConnect;
        m_bSetting = false;
    }
    Pub_LogMessage(LOG_PUB, "VekWireless::QuitSet", 6, "QuitSet!!!!!!");
}

// list 0 refreshes both tables, 1 the active one, 2 the inactive one; other values do nothing. A
// table is emptied before the request because adding skips known nodes and would never remove one
// that has gone. If no reply comes it stays empty. m_io is held throughout, about 9 seconds for
// list 0 with protocol 1.
void VekWireless::RefreshAllNodes(int list)
{
    constexpr const char *fn = "VekWireless::RefreshAllNodes";
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    Pub_LogMessage(LOG_PUB, fn, 6, "Beging RefreshAllNodes(%d), m_nProtocol=%d", list, m_nProtocol);
    int waitMs;
    if (list == 0) {
        m_nTotalActNodes = 0;
        m_nTotalUnactNodes = 0;
        slate::sleepMs(1000);
        waitMs = 8000;
    } else if (list == 1) {
        m_nTotalActNodes = 0;
        waitMs = 3000;
    } else if (list == 2) {
        m_nTotalUnactNodes = 0;
        waitMs = 8000;
    } else {
        return;
    }
    // Other protocols get 3 seconds whatever the list, so list 2 drops from 8000 to 3000.
    if (m_nProtocol != 1)
        waitMs = 3000;
    m_nTxLen = Dongle_BuildNodeList(m_nProtocol, list, m_tx);
    // An upper bound, not the exact reply size: a shorter list is collected until the time runs
    // out.
    m_nRecvLen = 300;
    SendAndRecv(waitMs);
    ProcessRetMsg();
    Pub_LogMessage(LOG_PUB, fn, 6, "  After RefreshAllNodes, m_nTotalActNodes=%d, m_nTotalUnactNodes=%d\n",
                   m_nTotalActNodes, m_nTotalUnactNodes);
}

// Sorts the frames of the last reply into the tables by their active flag, so it must run before
// another exchange overwrites m_rx.
void VekWireless::ProcessRetMsg()
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    Dongle_WalkNodeFrames(m_rx, m_nRecvLen, m_nProtocol, m_dongleId, "VekWireless::ProcessRetMsg",
                          [this](const DongleNodeFrame &f) {
                              if (f.active)
                                  AddActNode(f.node);
                              else
                                  AddUnactNode(f.node);
                          });
}

namespace {

// Adds a node to a table unless its IEEE id is listed or the table is full.
void addNode(DONGLENODE *table, int capacity, int &count, const DONGLENODE &node, const char *fn, const char *name)
{
    // Duplicates are looked for before the capacity check, so a listed node in a full table is not
    // reported as ignored. The entry already there is kept, not updated.
    for (int i = 0; i < count; ++i)
        if (std::memcmp(table[i].ieee, node.ieee, DONGLE_ID_LEN) == 0) {
            Pub_LogMessage(LOG_PUB, fn, 6, "  %s, Dup IEEE(%d)", name, i);
            return;
        }
    if (count >= capacity) {
        Pub_LogMessage(LOG_PUB, fn, 3, "  %s, list full (%d), node ignored", name, capacity);
        return;
    }
    table[count++] = node;
}

} // namespace

void VekWireless::AddActNode(const DONGLENODE &node)
{
    addNode(m_actNodes, DONGLE_ACT_NODES, m_nTotalActNodes, node, "VekWireless::AddActNode", "AddActNode");
}

// Works on a copy because the id is cleared: entries in the inactive table have innerId 0.
void VekWireless::AddUnactNode(const DONGLENODE &node)
{
    DONGLENODE n = node;
    n.innerId = 0;
    addNode(m_unactNodes, DONGLE_UNACT_NODES, m_nTotalUnactNodes, n, "VekWireless::AddUnactNode", "AddUnactNode");
}

// Here list 0 is the active table and 1 the inactive one, unlike the list numbers of
// RefreshAllNodes. Returns 1 when the dongle confirms, 0 for a bad index or no valid answer. The
// tables are not changed, so a refresh is needed to see the result, and it may give nodes new
// indexes.
int VekWireless::BindNode(int list, int index, const char *description)
{
    Pub_LogMessage(LOG_PUB, "VekWireless::BindNode", 6, "Bind(%d, %d, %s).....", list, index,
                   description ? description : "");
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    const DONGLENODE *node = nullptr;
    if (list == 0 && index >= 0 && index < m_nTotalActNodes)
        node = &m_actNodes[index];
    else if (list == 1 && index >= 0 && index < m_nTotalUnactNodes)
        node = &m_unactNodes[index];
    if (!node)
        return 0;
    m_nTxLen = Dongle_BuildBind(*node, description, m_tx);
    return nodeCommand(0x08, 200);
}

// Sends the frame the caller has put in m_tx and checks the reply against the expected answer
// code: 0x08 for a bind, 0x0A for an unbind. The caller holds m_io, so the pause after a success
// also keeps other exchanges off the dongle.
int VekWireless::nodeCommand(unsigned char answer, int pauseMs)
{
    m_nRecvLen = 14;
    SendAndRecv(3000);
    if (!Dongle_BindAnswer(m_rx, m_nRecvLen, answer))
        return 0;
    slate::sleepMs(pauseMs);
    return 1;
}

// Takes an index into the active table only. The node stays listed there until the next refresh.
int VekWireless::UnbindNode(int index)
{
    Pub_LogMessage(LOG_PUB, "VekWireless::UnbindNode", 6, "UnbindNode(%d).....", index);
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    if (index < 0 || index >= m_nTotalActNodes)
        return 0;
    m_nTxLen = Dongle_BuildUnbind(m_actNodes[index], m_tx);
    return nodeCommand(0x0A, 500);
}

// Hands out a copy, since a refresh can empty and refill the table at any time after the lock is
// released. On 0, out is untouched.
int VekWireless::GetActNode(int index, DONGLENODE *out)
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    if (!out || index < 0 || index >= m_nTotalActNodes)
        return 0;
    *out = m_actNodes[index];
    return 1;
}

int VekWireless::GetUnactNode(int index, DONGLENODE *out)
{
    std::lock_guard<slate::FairRecursiveLock> l(m_io);
    if (!out || index < 0 || index >= m_nTotalUnactNodes)
        return 0;
    *out = m_unactNodes[index];
    return 1;
}

// Needs the port open already, as StartSet leaves it. Returns 0 when the thread is running, 1
// otherwise.
int VekWireless::DongleSignalDetech_Start()
{
    constexpr const char *fn = "VekWireless::DongleSignalDetech_Start";
    if (!m_nIsRFSupported) {
        Pub_LogMessage(LOG_PUB, fn, 3, "Dongle not exist, return [%d]", 1);
        return 1;
    }
    // One measurement at a time: a thread of an earlier one ends first.
    endSignalThread();
    // Only after the earlier thread has ended: lowering the flag sooner could let that thread miss
    // its stop and run on.
    m_signalWake.clear();
    m_nSignalStop = 0;
    {
        std::lock_guard<slate::FairRecursiveLock> l(m_io);
        m_nTxLen = Dongle_BuildSignalStart(m_tx);
        m_nRecvLen = 0;
        SendAndRecv(0);
        m_nTxLen = 0; // from now on the thread only listens
    }
    // A closed port makes the send forget the dongle: nothing to measure.
    if (!m_nIsRFSupported) {
        Pub_LogMessage(LOG_PUB, fn, 3, "Dongle not exist, return [%d]", 1);
        return 1;
    }
    // Counted before the thread exists, so endSignalThread cannot see 0 while it is starting up,
    // and a thread that ends at once has a count to take down.
    m_nSignalThreads.fetch_add(1);
    if (VOS_CreateThread(&g_signalThreadId, DongleSignalDetech_ThreadFn, this) != 0) {
        {
            // Takes the count back, or the next endSignalThread would wait for a thread that was
            // never created.
            std::lock_guard<std::mutex> l(m_signalEndLock);
            m_nSignalThreads.fetch_sub(1);
        }
        m_signalEnded.notify_all();
        Pub_LogMessage(LOG_COM, fn, 3, "dongle signal detech thread create failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "dongle signal detech thread create OK.");
    Pub_LogMessage(LOG_PUB, fn, 6, "start success");
    return 0;
}

// Listens in rounds of up to a second and publishes each report through setSignal. m_io is held
// only while listening and copying, so other exchanges get their turn between rounds. It ends on
// the stop flag, a closed port or the dongle's stop answer.
unsigned VekWireless::DongleSignalDetech_ThreadFn(void *arg)
{
    constexpr const char *fn = "DongleSignalDetech_ThreadFn";
    auto *self = static_cast<VekWireless *>(arg);
    unsigned char rx[22];
    for (;;) {
        if (self->m_nSignalStop.load()) {
            Pub_LogMessage(LOG_PUB, fn, 6, "get stopped status");
            break;
        }
        int len;
        {
            std::lock_guard<slate::FairRecursiveLock> l(self->m_io);
            // The port closed under the measurement: nothing more will come.
            if (!self->m_port.isOpen()) {
                Pub_LogMessage(LOG_PUB, fn, 3, "port closed");
                break;
            }
            // Cleared in each round: another exchange may have left its length here, and its frame
            // would be sent again.
            self->m_nTxLen = 0;
            self->m_nRecvLen = int(sizeof rx);
            self->sendAndRecvLocked(1000, &self->m_nSignalStop);
            // Copied out under the lock, so parsing can go on after another exchange has reused
            // m_rx.
            len = self->m_nRecvLen < int(sizeof rx) ? self->m_nRecvLen : int(sizeof rx);
            std::memcpy(rx, self->m_rx, size_t(len));
        }
        if (Dongle_SignalStopAnswer(rx, len)) {
            Pub_LogMessage(LOG_PUB, fn, 6, "received stop data");
            break;
        }
        DONGLESIGNAL s;
        const int r = Dongle_SignalReport(rx, len, &s);
        // A negative result leaves the last published signal in place.
        if (r < 0)
            continue;
        Pub_LogMessage(LOG_PUB, fn, 6, "get dongle signal detech value");
        setSignal(s);
        if (r == 0)
            Pub_LogMessage(LOG_PUB, fn, 6, "drop invalid data");
        else
            Pub_LogMessage(LOG_PUB, fn, 6, "get dongle signal value");
    }
    Pub_LogMessage(LOG_PUB, fn, 6, "thread end");
    {
        std::lock_guard<std::mutex> l(self->m_signalEndLock);
        self->m_nSignalThreads.fetch_sub(1);
        // Notified under the lock: a waiter that sees 0 may destroy the object at once.
        self->m_signalEnded.notify_all();
    }
    return 0;
}

// Returns 0 when the dongle confirms the stop, 1 otherwise. It does not wait for the thread to
// finish; endSignalThread does that.
int VekWireless::DongleSignalDetech_Stop()
{
    constexpr const char *fn = "VekWireless::DongleSignalDetech_Stop";
    // Raised first, whatever happens next: the thread leaves its wait and gives the port up,
    // also when the dongle has been forgotten meanwhile.
    m_nSignalStop = 1;
    m_signalWake.signal();
    if (!m_nIsRFSupported) {
        Pub_LogMessage(LOG_PUB, fn, 3, "Dongle not exist, return [%d]", 1);
        return 1;
    }
    bool ok;
    {
        std::lock_guard<slate::FairRecursiveLock> l(m_io);
        m_nTxLen = Dongle_BuildSignalStop(m_tx);
        m_nRecvLen = 5;
        // No abort flag here: m_nSignalStop is already raised and would end this wait before the
        // answer came.
        sendAndRecvLocked(100, nullptr);
        ok = Dongle_SignalStopAnswer(m_rx, m_nRecvLen);
    }
    if (ok) {
        Pub_LogMessage(LOG_PUB, fn, 6, "stop dongle signal detech success");
        return 0;
    }
    Pub_LogMessage(LOG_PUB, fn, 3, "stop dongle signal detech failed");
    slate::sleepMs(50);
    return 1;
}

// Connects the device scan and the pool to the one global dongle object. Both reach the same
// CheckIfSupportRF, so a dongle found by one is known to the other.
void Dongle_Init()
{
    DeviceScanFamilies &fam = deviceScanFamilies();
    fam.Dongle_IfDongleExist = [](int *com, int *inner) { return g_cVekWireless.IfDongleExist(com, inner); };
    fam.Dongle_CheckIfSupportRF = [](int com) { return g_cVekWireless.CheckIfSupportRF(com); };
    fam.Dongle_ResetDongleInfo = [] { g_cVekWireless.ResetDongleInfo(); };
    fam.Dongle_SetPortName = Dongle_SetPortName;
    PoolHooks &h = poolHooks();
    h.dongleExists = [] { return g_cVekWireless.isRFSupported(); };
    h.dongleComNo = [] { return g_cVekWireless.comNumber(); };
    h.dongleCheckIfSupportRF = [](int com) { return g_cVekWireless.CheckIfSupportRF(com); };
}
