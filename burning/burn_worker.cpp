/*
 * Each worker carries one flash job on its own thread, while two process-wide counters track jobs
 * that have not ended and worker objects that exist. Construction already sets the mode's result
 * integer to -1 and counts the job, so a poller sees it as running before the thread starts. run()
 * picks the protocol call from mode and device kind, ends the job, then idles in its event loop
 * until quit(). The public fields are read there without a lock, so they must be filled before the
 * thread starts.
 */
#include "burning/burn_worker.h"

#include "burning/fu_protocol.h"
#include "burning/fw_protocol.h"
#include "core/log.h"

namespace {

std::atomic<int> g_jobsRunning{0};
std::atomic<int> g_liveWorkers{0};

} // namespace

int MyThread::jobsRunning()
{
    return g_jobsRunning.load();
}

int MyThread::liveWorkers()
{
    return g_liveWorkers.load();
}

void MyThread::endJob()
{
    // Both run() and the destructor come here; the exchange lets just the first of them lower the
    // count. Its release half pairs with the acquire in jobEnded(), so a thread that sees true
    // also sees what the job wrote.
    if (!m_jobEnded.exchange(true, std::memory_order_acq_rel))
        g_jobsRunning.fetch_sub(1);
}

std::atomic<int> &MyThread::resultOf(int mode)
{
    switch (mode) {
    case Connect:
        return g_nConnectResult;
    case Disconnect:
        return g_nDisconnectResult;
    // Burn and BurnSerial share this integer, and an unknown mode lands here too.
    default:
        return g_nBurnResult;
    }
}

MyThread::MyThread(int mode, int kind) : m_nMode(mode), m_nDevKind(kind)
{
    resultOf(mode).store(-1);
    g_jobsRunning.fetch_add(1);
    g_liveWorkers.fetch_add(1);
}

MyThread::MyThread(int mode, int kind, QByteArray appData, const BURNCONFIG &config, const BOARDINFO &privateInfo,
                   int burnType)
    : m_nBurnType(burnType), m_appData(std::move(appData)), m_pBurnConfig(new BURNCONFIG(config)),
      m_pPrivateInfo(new BOARDINFO(privateInfo)), m_nMode(mode), m_nDevKind(kind)
{
    resultOf(mode).store(-1);
    g_jobsRunning.fetch_add(1);
    g_liveWorkers.fetch_add(1);
}

MyThread::~MyThread()
{
    // A flash call in progress is waited for, not interrupted, so the payload copies deleted below
    // outlive their use in run().
    quit();
    wait();
    endJob(); // a worker that never ran has no job left either
    delete m_pBurnConfig;
    delete m_pPrivateInfo;
    g_liveWorkers.fetch_sub(1);
}

void MyThread::run()
{
    const bool fw = m_nDevKind == 1, fu = m_nDevKind == 2;
    bool ran = false;
    switch (m_nMode) {
    case Connect:
        if (fw)
            FW_ConnectDevice(m_pVersionText, m_pBoardInfo);
        else if (fu)
            FU_ConnectDevice(m_pVersionText, m_pBoardInfo);
        ran = fw || fu;
        break;
    case Disconnect:
        FW_DisConnectDevice(); // both protocols leave the bootloader the same way
        ran = true;
        break;
    case Burn:
        if (m_pBurnConfig && fw)
            FW_BurnToDevice(m_nBurnType, m_appData, m_pBurnConfig->stBoardInfo, *m_pPrivateInfo,
                            m_pBurnConfig->stKeyInfo);
        else if (m_pBurnConfig && fu)
            FU_BurnToDevice(m_nBurnType, m_appData, m_pBurnConfig->stCommInfo, *m_pPrivateInfo);
        ran = m_pBurnConfig && (fw || fu);
        break;
    case BurnSerial: {
        const QByteArray sn = m_strSerialNum.toUtf8();
        const char *subType = m_modelSubType.isEmpty() ? nullptr : m_modelSubType.constData();
        if (fw)
            FW_BurnSNToDevice(sn.constData(), subType);
        else if (fu)
            FU_BurnSNToDevice(sn.constData(), subType);
        ran = fw || fu;
        break;
    }
    default:
        break;
    }
    // A job that called nothing still ends its poll: it reports invalid parameters.
    if (!ran) {
        Pub_LogMessage(LOG_GUI, "MyThread::run", 3, "job %d on protocol %d: nothing to call", m_nMode, m_nDevKind);
        // The exchange replaces only a -1, so a result stored earlier survives. A burn job on kind
        // 3, for example, goes from -1 to 12.
        int running = -1;
        resultOf(m_nMode).compare_exchange_strong(running, BURN_INVALID_PARAMS);
    }
    endJob();
    exec();
}
