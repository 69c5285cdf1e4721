/*
 * Turns cursor changes into OSC bundles and sends them as UDP datagrams. create() checks port and
 * destination before a socket exists. Between initFrame() and commitFrame() the cursor calls only
 * alter m_cursors and set m_changed; commitFrame() then writes the list out. The time taken by
 * initFrame() stamps each change, so velocities come from frame times, not from the moment of the
 * call.
 */
#include "input/tuio_sender.h"

#include "core/log.h"
#include "platform/clock.h"
#include "platform/netguard.h"

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace slate::tuio {

namespace {

const char kCursorProfile[] = "/tuio/2Dcur";
const char kObjectProfile[] = "/tuio/2Dobj";

// Bytes of one set message inside a bundle: size word, address (12), type tags ",sifffff" (12),
// "set" (4), session id and five floats.
constexpr size_t kSetMessageSize = 4 + 12 + 12 + 4 + 4 + 5 * 4;
// Bytes of the fseq message inside a bundle: size word, address, ",si", "fseq", frame number.
constexpr size_t kFseqMessageSize = 4 + 12 + 4 + 8 + 4;

// "TUIO/IP" holds a dotted IPv4 address; names are not looked up (no resolver traffic from a
// reader's setting).
QHostAddress parseIPv4(const QString &host)
{
    // An IPv6 literal parses as well, so the protocol is checked; it comes back null, like text
    // that is no address.
    const QHostAddress a(host.trimmed());
    return a.protocol() == QAbstractSocket::IPv4Protocol ? a : QHostAddress();
}

} // namespace

std::unique_ptr<TuioSender> TuioSender::create(const QString &host, int port)
{
    if (port <= 0 || port > 65535)
        return nullptr;
    const QHostAddress address = parseIPv4(host);
    if (address.isNull()) {
        Pub_LogMessage(LOG_PUB, "TuioSender::create", 3, "no IPv4 address for [%s]\n", qPrintable(host));
        return nullptr;
    }
    if (!net::destinationAllowed(address)) {
        Pub_LogMessage(LOG_PUB, "TuioSender::create", 3, "destination %s refused\n", qPrintable(address.toString()));
        return nullptr;
    }
    std::unique_ptr<UdpTransmitSocket> socket;
    try {
        // toIPv4Address() answers in host byte order, which is what IpEndpointName takes.
        socket = std::make_unique<UdpTransmitSocket>(IpEndpointName((unsigned long)address.toIPv4Address(), port));
    } catch (const std::exception &e) {
        Pub_LogMessage(LOG_PUB, "TuioSender::create", 3, "UDP socket to %s:%d failed: %s\n",
                       qPrintable(address.toString()), port, e.what());
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<TuioSender> sender(new TuioSender(std::move(socket)));
    sender->sendEmptyBundle(kCursorProfile);
    sender->sendEmptyBundle(kObjectProfile);
    return sender;
}

TuioSender::TuioSender(std::unique_ptr<UdpTransmitSocket> socket) : m_socket(std::move(socket)) {}

TuioSender::~TuioSender()
{
    // m_socket still exists in the destructor body, and send() swallows socket exceptions, so a
    // failing network does not disturb the close.
    sendEmptyBundle(kCursorProfile);
    sendEmptyBundle(kObjectProfile);
}

void TuioSender::send(const char *data, size_t size)
{
    try {
        m_socket->Send(data, size);
    } catch (const std::exception &) {
        // A lost datagram is what UDP promises anyway; the next frame carries the full alive list.
    }
}

// alive with no sessions and fseq -1: "nothing here", sent at start and at close.
void TuioSender::sendEmptyBundle(const char *profile)
{
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof(buffer));
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage(profile) << "alive" << osc::EndMessage;
    p << osc::BeginMessage(profile) << "fseq" << int32_t(-1) << osc::EndMessage;
    p << osc::EndBundle;
    send(p.Data(), p.Size());
}

void TuioSender::initFrame()
{
    // The number advances even if the frame later sends nothing, so fseq can skip values. Cursor
    // calls must come after this one: it clears the marks that select the set messages.
    ++m_frame;
    m_frameTimeMs = nowMs();
    m_changed = false;
    for (Cursor &c : m_cursors)
        c.updated = false;
}

int32_t TuioSender::addCursor(float x, float y)
{
    // Ids count up from 0 and a removed cursor's id is not handed out again, so appending keeps
    // m_cursors ascending.
    const int32_t session = m_nextSession++;
    m_cursors.push_back(Cursor{session, x, y, 0, 0, 0, m_frameTimeMs, true});
    m_changed = true;
    return session;
}

void TuioSender::updateCursor(int32_t session, float x, float y)
{
    auto it = std::find_if(m_cursors.begin(), m_cursors.end(), [&](const Cursor &c) { return c.session == session; });
    if (it == m_cursors.end())
        return;
    const float dt = float(m_frameTimeMs - it->timeMs) / 1000.0f;
    // Two updates within one frame, or frames in the same millisecond, give dt 0: the position
    // moves but velocity and acceleration keep their values, which avoids a division by zero.
    if (dt > 0) {
        const float vx = (x - it->x) / dt;
        const float vy = (y - it->y) / dt;
        const float oldSpeed = std::sqrt(it->vx * it->vx + it->vy * it->vy);
        // Signed change of speed: from zero velocity, a move of 0.1 along x in 20 ms gives vx =
        // 0.1 / 0.02 = 5 and accel = (5 - 0) / 0.02 = 250; slowing down gives a negative value.
        it->accel = (std::sqrt(vx * vx + vy * vy) - oldSpeed) / dt;
        it->vx = vx;
        it->vy = vy;
    }
    it->x = x;
    it->y = y;
    it->timeMs = m_frameTimeMs;
    it->updated = true;
    m_changed = true;
}

void TuioSender::removeCursor(int32_t session)
{
    const auto it =
        std::find_if(m_cursors.begin(), m_cursors.end(), [&](const Cursor &c) { return c.session == session; });
    if (it == m_cursors.end())
        return;
    // No message names the removed cursor; receivers learn of it by its absence from the next
    // alive list.
    m_cursors.erase(it);
    m_changed = true;
}

void TuioSender::commitFrame()
{
    if (!m_changed)
        return;
    m_changed = false;
    // The alive list must fit with at least one set message and the fseq into one datagram.
    size_t aliveSize = 4 + 12 + ((2 + m_cursors.size() + 4) / 4) * 4 + 8 + 4 * m_cursors.size();
    // The leading 16 is the bundle header. With 3 cursors the alive message takes 4 + 12 + 8 + 8 +
    // 12 = 44 bytes, so 16 + 44 + 56 + 32 = 148 fits. The limit is 268 cursors, which fill exactly
    // 1472 bytes; with more, the whole frame is dropped.
    if (16 + aliveSize + kSetMessageSize + kFseqMessageSize > size_t(kMaxPacket)) {
        Pub_LogMessage(LOG_PUB, "TuioSender::commitFrame", 3, "%d cursors do not fit a datagram\n",
                       int(m_cursors.size()));
        return;
    }
    char buffer[kMaxPacket];
    osc::OutboundPacketStream p(buffer, sizeof(buffer));
    auto begin = [&] {
        p.Clear();
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage(kCursorProfile) << "alive";
        for (const Cursor &c : m_cursors)
            p << c.session;
        p << osc::EndMessage;
    };
    auto finish = [&] {
        p << osc::BeginMessage(kCursorProfile) << "fseq" << m_frame << osc::EndMessage;
        p << osc::EndBundle;
        send(p.Data(), p.Size());
    };
    begin();
    for (const Cursor &c : m_cursors) {
        // An unchanged cursor needs no set message; the alive list alone keeps it.
        if (!c.updated)
            continue;
        // Room for the fseq stays reserved. The size check above guarantees one set message after
        // each begin(), so splitting always makes progress.
        if (p.Size() + kSetMessageSize + kFseqMessageSize > size_t(kMaxPacket)) {
            finish();
            begin();
        }
        p << osc::BeginMessage(kCursorProfile) << "set" << c.session << c.x << c.y << c.vx << c.vy << c.accel
          << osc::EndMessage;
    }
    // Runs even when no set message was written, so a frame that only removes cursors still sends
    // its alive list.
    finish();
}

} // namespace slate::tuio
