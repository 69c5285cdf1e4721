#pragma once
// Local message bus: the program's stand-in for window messages between processes of the same
// user. A program registers a window under a class name and a title; other programs (and other
// threads of the same program) find it by both names, check that it still exists, post messages
// to it (no answer) or send them (wait for the handler's result, with a time-out), and hand it a
// block of bytes tagged with a number (the copy-data message).
//
// Received messages are delivered to the window's handler on the thread that registered the
// window (the GUI thread), one at a time; the handler's return value is the answer a sender
// receives. A message that is not answered (posted, or the sender gave up) is still handled.
//
// The Linux backend (platform/linux/msgbus_local.cpp) gives every window a local socket in a
// private folder under $XDG_RUNTIME_DIR; tests install an in-process bus with the same interface.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace slate::bus {

// Window handle: 0 is no window. Values stay below 2^31 so that they survive being carried in a
// 32-bit message parameter, as applications pass their window handle in lParam.
using WindowHandle = uint64_t;
// The answer of a sent message.
using LRESULT = int64_t;

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COPYDATA = 0x004A;

// Largest copy-data payload the bus carries; larger blocks are refused by the sender and dropped
// by the receiver.
constexpr int kMaxCopyData = 64 * 1024;
// Time-out of sendMessage(): a peer that does not answer in time never blocks the caller longer.
constexpr int kDefaultSendTimeoutMs = 2000;
// A post never waits for the handler, only up to this long for the hand-over to the peer.
constexpr int kPostTimeoutMs = 500;

struct Message
{
    uint32_t msg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    // Copy-data message: its number and bytes (the bus sets msg to WM_COPYDATA and wParam to the
    // sender's window).
    bool hasCopyData = false;
    uint64_t dwData = 0;
    QByteArray copyData;
    // True when the sender waits for the answer.
    bool wantsReply = false;
};

using Handler = std::function<LRESULT(const Message &)>;

class MessageBus
{
public:
    virtual ~MessageBus() = default;

    // Registers a window of this process and answers its handle (0 on failure). Call it on the
    // thread whose event loop is to run the handler, and unregister on the same thread.
    virtual WindowHandle registerWindow(const QString &windowClass, const QString &title, Handler handler) = 0;
    virtual void unregisterWindow(WindowHandle window) = 0;

    // The window registered under both names, 0 when there is none (a window whose program has
    // gone counts as none). Names compare exactly.
    virtual WindowHandle findWindow(const QString &windowClass, const QString &title) = 0;
    virtual bool isWindow(WindowHandle window) = 0;

    // Queues a message to the window without waiting for it to be handled. False when the window
    // does not exist or the message could not be handed over.
    bool postMessage(WindowHandle window, uint32_t msg, int64_t wParam, int64_t lParam);

    // Sends a message and waits up to timeoutMs for the handler's answer. False (and *result 0)
    // when the window does not exist, the time ran out or the peer went away. From the thread
    // that owns the target window the handler is called directly.
    bool sendMessageTimeout(WindowHandle window, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs,
                            LRESULT *result);

    // The copy-data message: dwData and the bytes (at most kMaxCopyData) go to the window with
    // the sender's window as wParam; waits up to timeoutMs for the answer like sendMessageTimeout.
    bool sendCopyData(WindowHandle window, WindowHandle from, uint64_t dwData, const QByteArray &data, int timeoutMs,
                      LRESULT *result);

    // Sends with the default time-out and answers the result (0 when it failed).
    LRESULT sendMessage(WindowHandle window, uint32_t msg, int64_t wParam, int64_t lParam)
    {
        LRESULT r = 0;
        sendMessageTimeout(window, msg, wParam, lParam, kDefaultSendTimeoutMs, &r);
        return r;
    }

protected:
    // Hands one message to the window: a post when m.wantsReply is false (timeoutMs bounds only
    // the hand-over), else a send. *result (when given) is set to 0 first.
    virtual bool deliver(WindowHandle window, const Message &m, int timeoutMs, LRESULT *result) = 0;

private:
    bool send(WindowHandle window, Message &m, int timeoutMs, LRESULT *result);
};

// The bus in use: the local-socket bus unless a test installed another.
MessageBus &messageBus();
// Installs a bus (nullptr restores the local-socket bus). Call while no thread uses the bus.
void setMessageBus(MessageBus *b);

} // namespace slate::bus
