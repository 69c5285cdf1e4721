#pragma once
// A board on a pseudo-terminal: the slave side is registered in the serial catalog under a
// chosen COM number and friendly name, the test (or a scripted peer thread) plays the board on
// the master side. A slave descriptor stays open for the harness's lifetime so the program can
// close and reopen its port without the master seeing a hang-up.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace slate::test {

class PtyBoard
{
public:
    // Answers what the board sends back for the bytes it received (may be empty).
    using Script = std::function<QByteArray(const QByteArray &received)>;

    explicit PtyBoard(int comNo = 7,
                      const QString &friendlyName = QStringLiteral("Silicon Labs CP210x USB to UART Bridge"));
    ~PtyBoard();

    bool ok() const { return m_master >= 0 && m_slave >= 0; }
    int comNo() const { return m_comNo; }
    QString slaveName() const { return m_slaveName; }
    QByteArray comName() const; // "\\.\COMn"

    // Sends bytes to the program and waits until they reached the port: in its input queue, or
    // already taken by a reader (waitMs 0: does not wait). Fails when the pty stays full for 2 s.
    bool send(const QByteArray &bytes, int waitMs = 2000);
    // What the program wrote so far (without a script running), waiting up to waitMs for at
    // least minBytes.
    QByteArray received(int minBytes = 1, int waitMs = 2000);
    // Runs a peer thread that answers every chunk the program writes.
    void runScript(Script script);
    void stopScript();
    // Everything the scripted peer has received.
    QByteArray scriptReceived() const;
    // True while nothing the program wrote waits for the scripted peer and the peer is not
    // handling a chunk (tests that time the program's writes move virtual time only then).
    bool scriptIdle() const;

    // True once the program has read every byte sent to it (the port's input queue is empty).
    bool inputTaken() const;

    // Pulls the cable: the master side closes, so the program's port is hung up.
    void unplug();
    // Hands every byte still crossing a live board's pty over to its reader (the kernel passes
    // them on asynchronously), so that a thread about to get bytes no longer looks blocked.
    static void settleAll();

    // The speed the program set on the port (read on the kept-open slave descriptor).
    int baudRate() const;
    bool twoStopBits() const;

private:
    void settle() const;

    int m_comNo;
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    std::thread m_thread;
    std::atomic<int> m_run{0};
    std::atomic<int> m_busy{0};
    mutable std::mutex m_lock;
    QByteArray m_scriptReceived;
};

} // namespace slate::test
