#pragma once
// The burn tool's one-shot worker: a thread that runs one flash job (connect, disconnect, burn,
// serial-number burn) over the board's flash protocol, then idles in its event loop until the
// window, having polled the job's result integer, ends it with quit().

#include "burning/burn_payload.h"

#include <QByteArray>
#include <QThread>

#include <atomic>

class MyThread : public QThread
{
    Q_OBJECT
public:
    enum Mode { Connect = 0, Disconnect = 1, Burn = 2, BurnSerial = 3 };

    // A connect, disconnect or serial-number job. The job's result integer reads -1 ("running")
    // from here on.
    MyThread(int mode, int kind);
    // A burn job with its own copies of the payloads.
    MyThread(int mode, int kind, QByteArray appData, const BURNCONFIG &config, const BOARDINFO &privateInfo,
             int burnType);
    ~MyThread() override;

    // Connect jobs: the window's 32-byte version buffer and board record.
    char *m_pVersionText = nullptr;
    BOARDINFO *m_pBoardInfo = nullptr;
    // Serial-number jobs: the serial number (burnt as its UTF-8 bytes).
    QString m_strSerialNum;
    // The sub type of the serial-number job's model (empty: none to compare with the board's).
    QByteArray m_modelSubType;

    // The result integer the job reports through.
    static std::atomic<int> &resultOf(int mode);

    // True once the job's call has returned: its result integer then holds its final value and
    // the job no longer talks to the board (the thread may still idle in its event loop).
    bool jobEnded() const { return m_jobEnded.load(std::memory_order_acquire); }
    // Jobs of all workers that have not ended yet (from the worker's creation on).
    static int jobsRunning();
    // Worker objects that exist.
    static int liveWorkers();

protected:
    void run() override;

private:
    int m_nBurnType = 0;
    QByteArray m_appData;
    BURNCONFIG *m_pBurnConfig = nullptr; // heap copies: the records are large
    BOARDINFO *m_pPrivateInfo = nullptr;
    int m_nMode;
    int m_nDevKind;
    std::atomic<bool> m_jobEnded{false};
    void endJob();
};
