/*
 * Builds the messages of the public calls and hands them to deliver(), which each backend
 * supplies. Posts go there directly, while both sending calls pass through send(), which marks the
 * message as awaiting an answer.
 */
#include "platform/msgbus.h"

namespace slate::bus {

bool MessageBus::postMessage(WindowHandle window, uint32_t msg, int64_t wParam, int64_t lParam)
{
    Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    // wantsReply keeps its default of false, which makes this a post.
    return deliver(window, m, kPostTimeoutMs, nullptr);
}

bool MessageBus::sendMessageTimeout(WindowHandle window, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs,
                                    LRESULT *result)
{
    Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    return send(window, m, timeoutMs, result);
}

bool MessageBus::sendCopyData(WindowHandle window, WindowHandle from, uint64_t dwData, const QByteArray &data,
                              int timeoutMs, LRESULT *result)
{
    Message m;
    m.msg = WM_COPYDATA;
    m.wParam = int64_t(from);
    m.hasCopyData = true;
    m.dwData = dwData;
    m.copyData = data;
    return send(window, m, timeoutMs, result);
}

bool MessageBus::send(WindowHandle window, Message &m, int timeoutMs, LRESULT *result)
{
    m.wantsReply = true;
    // Cleared before delivery, so no value from an earlier call remains.
    if (result)
        *result = 0;
    return deliver(window, m, timeoutMs, result);
}

} // namespace slate::bus
