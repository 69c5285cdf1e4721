/*
 * Maps the touch ids of incoming records to the sender's session ids and works out which touches
 * began, moved or ended. UpdateCursors() runs a whole sender frame under m_lock, which also gives
 * the sender the serialised calls it needs. m_touches is valid only for the current sender, so
 * both are replaced or dropped together.
 */
#include "input/tuio_server.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QTuioServer g_TuioServer;

QTuioServer::~QTuioServer()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_sender.reset();
}

bool QTuioServer::Start(const QString &host, int port)
{
    std::lock_guard<std::mutex> l(m_lock);
    // A running sender is kept even if host or port differ; changing the destination takes a
    // Stop() first.
    if (m_sender)
        return true;
    m_sender = slate::tuio::TuioSender::create(host, port);
    m_touches.clear();
    Pub_LogMessage(LOG_PUB, "QTuioServer::Start", 6, "TUIO to %s:%d %s\n", qPrintable(host), port,
                   m_sender ? "started" : "failed");
    return m_sender != nullptr;
}

void QTuioServer::Stop()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_sender)
        return;
    m_sender.reset();
    // Session ids belong to the sender: a new sender starts with no touches.
    m_touches.clear();
    Pub_LogMessage(LOG_PUB, "QTuioServer::Stop", 6, "TUIO stopped\n");
}

bool QTuioServer::IsStarted()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_sender != nullptr;
}

void QTuioServer::UpdateCursors(const TUIOCURSORINFO *records, int count)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_sender)
        return;
    // Bad input counts as an empty frame, so all current touches end.
    if (!records || count < 0)
        count = 0;
    m_sender->initFrame();
    m_frameIds.clear();
    for (int i = 0; i < count; ++i) {
        TUIOCURSORINFO r;
        std::memcpy(&r, &records[i], sizeof(r));
        // Skipped before its id is recorded, so a known touch with such a position counts as
        // missing and ends. Clamping would let NaN through.
        if (!std::isfinite(r.x) || !std::isfinite(r.y))
            continue;
        const float x = std::clamp(r.x, 0.0f, 1.0f);
        const float y = std::clamp(r.y, 0.0f, 1.0f);
        // A known touch (of the previous frame, or added earlier in this one: the same id twice)
        // is moved, not added again: a second cursor would stay alive for ever.
        if (m_touches.count(r.penID) == 0) {
            const int32_t session = m_sender->addCursor(x, y);
            m_touches[r.penID] = Touch{x, y, session};
        } else {
            updateCursorLocked(r.penID, x, y);
        }
        // Recorded even when the move was too small to send, so a resting touch stays alive.
        m_frameIds.push_back(r.penID);
    }
    // Touches missing from this frame end.
    std::sort(m_frameIds.begin(), m_frameIds.end());
    for (auto it = m_touches.begin(); it != m_touches.end();) {
        if (std::binary_search(m_frameIds.begin(), m_frameIds.end(), it->first)) {
            ++it;
        } else {
            m_sender->removeCursor(it->second.session);
            // With touches 1, 2 and 3 known and a frame of 1 and 3, only 2 is erased; erase()
            // answers the next valid iterator.
            it = m_touches.erase(it);
        }
    }
    m_sender->commitFrame();
}

void QTuioServer::UpdateCursor(int id, float x, float y)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_sender)
        updateCursorLocked(id, x, y);
}

// The caller must hold m_lock and have checked that m_sender exists.
void QTuioServer::updateCursorLocked(int id, float x, float y)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    const float dx = x - it->second.x;
    const float dy = y - it->second.y;
    // Measured from the last position passed on, so slow drift adds up: one step of 0.002 gives
    // 4e-6 and is held back, a second gives 1.6e-5 and is sent.
    if (dx * dx + dy * dy > 1e-5f) {
        it->second.x = x;
        it->second.y = y;
        m_sender->updateCursor(it->second.session, x, y);
    }
}

int StartTuioServer(const char *host, int port)
{
    // A port above 65535 passes here but is refused by the sender's create().
    if (!host || !*host || port <= 0)
        return -1;
    return g_TuioServer.Start(QString::fromUtf8(host), port) ? 0 : -1;
}

int StopTuioServer()
{
    g_TuioServer.Stop();
    return 0;
}
