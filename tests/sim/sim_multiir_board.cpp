/*
 * Joins a simulated HID board and a USB bulk bus so that the host meets one controller on both.
 * Requests the HID board does not know arrive in handleExtra, which stores the data mode, the
 * gains and the level interval; bulkRead then renders frames from that mode and the current
 * touches. Frames therefore flow only after work mode 0xAA and a data mode have been set. m_lock
 * guards the state shared by setters, request handler and reads, and m_hid is called without it
 * held.
 */
#include "tests/sim/sim_multiir_board.h"

#include "core/pool/pool.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace slate::test {

namespace {
// Lets the static designGeometry reach a board: the one constructed last is used, and while this
// is null no design loads.
SimMultiIRBoard *g_current = nullptr;
}

SimHidBoardDesc SimMultiIRBoard::defaultDesc()
{
    SimHidBoardDesc d;
    d.path = kSimPath64;
    d.boardType = 8;
    d.reportLength = 64;
    d.bulk = 0xAA;
    return d;
}

SimMultiIRBoard::SimMultiIRBoard(FakeHidBus &bus, const slate::sim::MultiIRGeometry &geo, SimHidBoardDesc desc)
    : m_geo(geo), m_hid(bus, desc)
{
    m_renderer = std::make_unique<slate::sim::MultiIRRenderer>(m_geo, 4711u);
    m_renderer->setNoise(1.0);
    m_hid.setExtraHandler([this](const QByteArray &req) { return handleExtra(req); });
    // The frame's geometry in the board's flash: start position 0, scan direction 0 (sides A,
    // B, C, D from 0), emitter pitch and first emitters, the receiver stream in millimetres. The
    // flash holds one pitch per axis, so it matches the layout of kinds whose emitters keep one
    // pitch along a side (those of the simulator's designs do).
    const size_t tb = size_t(geo.tbsnd), rl = size_t(geo.rlsnd);
    // Emitters are numbered side after side as tb, rl, tb, rl, so with tb 4 and rl 3 the sides
    // start at 0, 4, 7 and 11. py subtracts the later emitter from the earlier, which is positive
    // when y falls along the second side.
    const double px = geo.sndX[1] - geo.sndX[0], py = geo.sndY[tb] - geo.sndY[tb + 1];
    m_hid.setTubeSummary(geo.tbsnd, geo.rlsnd, geo.tbrcv, geo.rlrcv, 0, 0, 0);
    m_hid.setTubeSender(float(geo.widthMm), float(geo.heightMm), float(px), float(py),
                        {float(geo.sndX[0]), float(geo.sndY[tb]), float(geo.sndX[tb + rl]),
                         float(geo.sndY[2 * tb + rl])});
    std::vector<SimTubeReceiver> rcv;
    for (int r = 0; r < geo.rcvTotal(); ++r) {
        const slate::sim::MultiIRReceiver &g = geo.receivers[size_t(r)];
        rcv.push_back({r, float(g.x), float(g.y), g.sndStart, g.sndEnd});
    }
    m_hid.setTubeReceiverStream(simTubeReceiverReplies(rcv));
    slate::usb::setBulkBus(this);
    g_current = this;
}

SimMultiIRBoard::~SimMultiIRBoard()
{
    // The handler captures this and locks m_lock, which is destroyed before m_hid because it is
    // declared after it, so the handler has to go first.
    m_hid.setExtraHandler(nullptr);
    slate::usb::setBulkBus(nullptr);
    if (g_current == this)
        g_current = nullptr;
}

std::vector<QByteArray> SimMultiIRBoard::handleExtra(const QByteArray &req)
{
    const auto b = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    std::lock_guard<std::mutex> l(m_lock);
    // The reply echoes the mode and gives the frame size in bytes, low byte first: 40 packets are
    // 2560 bytes, sent as 00 0A. The mode is stored unchecked; bulkRead streams only for 0 and 1.
    if (b(0) == 0x05 && b(1) == 0x06 && b(2) == 0x01 && b(3) == 0x00) {
        m_switches.push_back(req.left(8));
        m_dataMode = b(4);
        const int size = m_geo.packNum() * 64;
        QByteArray r(64, 0);
        const uint8_t head[8] = {0x05, 0x06, 0x01, 0x00, b(4), 0x00, uint8_t(size & 0xFF), uint8_t(size >> 8)};
        memcpy(r.data(), head, 8);
        return {r};
    }
    if (b(0) == 0x05 && b(1) == 0x04 && b(2) == 0x01 && b(3) == 0x00) {
        m_interval = b(4) | (b(5) << 8);
        return {};
    }
    // Fourteen bytes reach to the end of the fourth LED time; the request gets no reply.
    if (b(0) == 0x05 && b(1) == 0x07)
        m_incr.push_back(req.left(14));
    return {};
}

void SimMultiIRBoard::setTouches(const std::vector<slate::sim::SimTouch> &touches)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_touches = touches;
}
void SimMultiIRBoard::setStreaming(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_streaming = on;
}
void SimMultiIRBoard::setFramePeriodMs(int ms)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_periodMs = ms;
}
int SimMultiIRBoard::dataMode() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_dataMode;
}
std::vector<QByteArray> SimMultiIRBoard::modeSwitches() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_switches;
}
std::vector<QByteArray> SimMultiIRBoard::incrWrites() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_incr;
}
std::array<int, 4> SimMultiIRBoard::sideGainBytes() const
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_incr.empty())
        return {-1, -1, -1, -1};
    const QByteArray &r = m_incr.back();
    const auto b = [&](int i) { return i < r.size() ? int(uint8_t(r[i])) : 0; };
    return {b(2), b(3), b(4), b(5)};
}

std::array<int, 4> SimMultiIRBoard::ledTimes() const
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_incr.empty())
        return {-1, -1, -1, -1};
    const QByteArray &r = m_incr.back();
    const auto b = [&](int i) { return i < r.size() ? int(uint8_t(r[i])) : 0; };
    // Shifts bind tighter than the bitwise or, so bytes 2C 01 give 300. Bytes beyond a short
    // request count as 0.
    return {b(6) | b(7) << 8, b(8) | b(9) << 8, b(10) | b(11) << 8, b(12) | b(13) << 8};
}

QByteArray SimMultiIRBoard::drawLineReport(const std::vector<LinePoint> &points)
{
    QByteArray r(64, 0);
    r[0] = 0x02; // report id
    r[2] = 0x00;
    r[3] = 0x01;
    // Eight records end at byte 60 of the 64; a ninth would run past the buffer, so further points
    // are dropped and not counted.
    const int n = std::min(int(points.size()), 8);
    r[4] = char(n);
    for (int k = 0; k < n; ++k) {
        const LinePoint &p = points[size_t(k)];
        char *at = r.data() + 5 + 7 * k;
        at[0] = char(p.id);
        at[1] = char(p.spare);
        at[2] = char(p.state);
        at[3] = char(p.x & 0xFF), at[4] = char((p.x >> 8) & 0xFF);
        at[5] = char(p.y & 0xFF), at[6] = char((p.y >> 8) & 0xFF);
    }
    return r;
}

bool SimMultiIRBoard::sendDrawLineReport(const std::vector<LinePoint> &points)
{
    if (m_hid.workMode() != 10)
        return false;
    return m_hid.sendReport(drawLineReport(points));
}

int SimMultiIRBoard::framesSent() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_frames;
}
int SimMultiIRBoard::bulkOpens() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_opens;
}

int SimMultiIRBoard::designGeometry(const char *name, int slot, int *workMode, int *sndTotal, int *rcvTotal)
{
    // loadInto comes last so that a wrong name leaves the slot alone. The totals are written only
    // on success.
    if (!g_current || !name || std::strcmp(name, "SIM-FRAME") != 0 || !g_current->m_geo.loadInto(slot, workMode))
        return -1;
    *sndTotal = g_current->m_geo.sndTotal();
    *rcvTotal = g_current->m_geo.rcvTotal();
    return 0;
}

void SimMultiIRBoard::setLevelModel(const LevelModel &model)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_levels = model;
}

int SimMultiIRBoard::modelLevel(const LevelModel &model, int recv, int send)
{
    const auto has = [](const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    // Dead wins over dimmed. Otherwise receiver 2 and sender 15 give 1215, or 607 when dimmed to
    // 50 percent, as the division rounds down.
    if (has(model.deadReceivers, recv))
        return 0;
    const int level = 1000 + 100 * recv + send;
    return has(model.dimmedSenders, send) ? level * model.dimPercent / 100 : level;
}

std::vector<QByteArray> SimMultiIRBoard::levelBlock() const
{
    // Works on a copy, so one block keeps to one model even if setLevelModel runs meanwhile.
    LevelModel m;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m = m_levels;
    }
    std::vector<QByteArray> out;
    QByteArray start(64, 0);
    start[0] = 0x05, start[1] = 0x04, start[2] = 0x01, start[3] = 0x03;
    out.push_back(start);
    for (size_t r = 0; r < m.receivers.size(); ++r) {
        // 27 levels of two bytes from byte 9 end at byte 62, the most a record can hold. Senders 0
        // to 59 become records 0-26, 27-53 and 54-59; a receiver whose last sender is below its
        // first gets no record.
        for (int first = m.receivers[r].first; first <= m.receivers[r].second; first += 27) {
            const int last = std::min(first + 26, m.receivers[r].second);
            QByteArray rec(64, 0);
            rec[0] = 0x05, rec[1] = 0x00, rec[2] = 0x01, rec[3] = 0x01, rec[4] = char(r);
            rec[5] = char(first & 0xFF), rec[6] = char(first >> 8);
            rec[7] = char(last & 0xFF), rec[8] = char(last >> 8);
            for (int s = first; s <= last; ++s) {
                const int v = modelLevel(m, int(r), s);
                rec[9 + 2 * (s - first)] = char(v & 0xFF);
                rec[10 + 2 * (s - first)] = char(v >> 8);
            }
            out.push_back(rec);
        }
    }
    QByteArray end(64, 0);
    end[0] = 0x05, end[1] = 0x04, end[2] = 0x01, end[3] = 0x00, end[4] = 0x04;
    out.push_back(end);
    return out;
}

bool SimMultiIRBoard::streamLevelBlock()
{
    // Stops at the first report refused; those sent before it are not taken back.
    for (const QByteArray &r : levelBlock())
        if (!m_hid.sendReport(r))
            return false;
    return true;
}

int SimMultiIRBoard::levelInterval() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_interval;
}

std::vector<slate::usb::DeviceId> SimMultiIRBoard::scan()
{
    return {{0x4623, 0x011A}};
}

void *SimMultiIRBoard::open(size_t index)
{
    if (index != 0 || !m_hid.plugged())
        return nullptr;
    std::lock_guard<std::mutex> l(m_lock);
    ++m_opens;
    // The handle is only a non-null token, since the other bus methods ignore it.
    return this;
}

int SimMultiIRBoard::bulkRead(void *, int endpoint, char *buf, int len, int)
{
    // The HID board is asked before m_lock is taken. Keep this order: the board calls handleExtra,
    // which takes m_lock itself.
    if (endpoint != 0x83 || !m_hid.plugged() || m_hid.workMode() != 0xAA)
        return -110;
    std::lock_guard<std::mutex> l(m_lock);
    const int64_t now = slate::nowMs();
    // Returns at once instead of waiting out the caller's time-out. With a period of 5 ms and the
    // last frame at 100, a read at 103 times out and one at 105 gets a frame. The very low initial
    // m_lastFrame lets the first read through.
    if (!m_streaming || m_dataMode < 0 || m_dataMode > 1 || now - m_lastFrame < m_periodMs)
        return -110; // time-out, as libusb reports it
    m_lastFrame = now;
    m_renderer->render(m_touches, m_frame, m_dataMode == 1);
    // A buffer shorter than the frame gets only its beginning; the rest is lost, as the next read
    // renders a new frame.
    const int n = std::min(len, int(m_frame.size()));
    memcpy(buf, m_frame.data(), size_t(n));
    ++m_frames;
    return n;
}

} // namespace slate::test
