#pragma once
// A small TUIO 1.1 sender: the cursor profile "/tuio/2Dcur" (alive, set and fseq messages in one
// OSC bundle per frame) over UDP, written with oscpack. Objects are not tracked: the object
// profile "/tuio/2Dobj" only goes out as empty bundles when the sender starts and closes.
//
// A frame is built with initFrame(), any number of addCursor/updateCursor/removeCursor calls and
// commitFrame(), which sends the frame when a cursor was added, moved or removed; an unchanged
// frame sends nothing. Every frame takes the next frame number (fseq). Not thread-safe: the
// owner serialises the calls.

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class UdpTransmitSocket;

namespace slate::tuio {

class TuioSender
{
public:
    // Largest datagram sent; a frame with more cursors than fit goes out as several bundles,
    // each carrying the full alive list and the frame's fseq.
    static constexpr int kMaxPacket = 1472;

    // Parses host (a dotted IPv4 address), checks that traffic to it is allowed, opens the
    // UDP socket and sends the start bundles. Null (logged) when any step fails.
    static std::unique_ptr<TuioSender> create(const QString &host, int port);
    // Sends the closing bundles: empty alive lists of both profiles.
    ~TuioSender();

    void initFrame();
    // Adds a cursor at (x, y) and answers its session id.
    int32_t addCursor(float x, float y);
    void updateCursor(int32_t session, float x, float y);
    void removeCursor(int32_t session);
    void commitFrame();

    int32_t frameId() const { return m_frame; }
    int cursorCount() const { return int(m_cursors.size()); }

private:
    struct Cursor
    {
        int32_t session;
        float x, y;
        float vx = 0, vy = 0, accel = 0;
        int64_t timeMs;
        bool updated;
    };

    explicit TuioSender(std::unique_ptr<UdpTransmitSocket> socket);
    void sendEmptyBundle(const char *profile);
    void send(const char *data, size_t size);

    std::unique_ptr<UdpTransmitSocket> m_socket;
    std::vector<Cursor> m_cursors; // by session id, ascending
    int32_t m_nextSession = 0;
    int32_t m_frame = 0;
    int64_t m_frameTimeMs = 0;
    bool m_changed = false;
};

} // namespace slate::tuio
