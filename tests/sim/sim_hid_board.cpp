/*
 * Simulates a whole HID whiteboard on the fake bus: plug() adds the device and ties handle() to
 * it, and host requests then run through handleLocked(), which offers them to the burn flash first
 * and answers the rest from the board description, the 60-byte flash areas and the work mode. The
 * set methods lay out flash areas in the byte order the host reads back. m_lock guards the board's
 * changing state, and the burn flash has its own lock, taken inside this one. The work mode set by
 * the host decides whether sendReport() lets a report through.
 */
#include "tests/sim/sim_hid_board.h"

#include <cstring>

namespace slate::test {

const char *const kSimPath64 =
    "\\\\?\\hid#vid_4623&pid_011a&mi_01#7&2a1c0b11&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char *const kSimPath64b =
    "\\\\?\\hid#vid_2757&pid_0100&mi_01#7&3b2d1c22&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char *const kSimPath32 =
    "\\\\?\\hid#vid_1cbe&pid_0114&mi_01#7&1f3e2d44&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char *const kSimPath32b =
    "\\\\?\\hid#vid_1477&pid_1223&mi_01#7&4c5d6e55&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::string simHidPath(const char *fragment, int unit)
{
    char buf[256];
    // The unit makes paths with the same fragment differ, so several such boards can be on one
    // bus: unit 1 gives 00010001.
    std::snprintf(buf, sizeof buf, "\\\\?\\hid%s#7&%08x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", fragment,
                  0x10000 + unit);
    return buf;
}

SimHidBoardDesc simTouchBoardDesc(int protocol, int boardType, uint32_t appArea, uint32_t generalArea,
                                  uint32_t privateArea)
{
    SimHidBoardDesc d;
    d.path = kSimPath64;
    d.boardType = boardType;
    d.reportLength = 64;
    d.touchProtocol = uint8_t(protocol);
    d.hskState = uint8_t(protocol);
    // The ids are stored one after another, low byte first: 0x12345678 becomes 78 56 34 12.
    const uint32_t ids[3] = {appArea, generalArea, privateArea};
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 4; ++i)
            d.hskAreas[size_t(4 * a + i)] = uint8_t(ids[a] >> (8 * i));
    return d;
}

SimHidBoard::SimHidBoard(FakeHidBus &bus, SimHidBoardDesc desc) : m_bus(bus), m_desc(std::move(desc))
{
    // The flash has to know the firmware area's id before plug() lets requests in, since a start
    // for that area is treated differently outside the bootloader.
    const auto &a = m_desc.hskAreas;
    m_burn.setAppAreaId(uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24);
    plug();
}

SimHidBoard::~SimHidBoard()
{
    unplug();
}

void SimHidBoard::plug()
{
    if (m_desc.reportDescriptor.isEmpty())
        m_bus.addDevice(m_desc.path, m_desc.reportLength, m_desc.reportLength, true, "simulated whiteboard");
    else if (!m_bus.addDeviceWithDescriptor(m_desc.path, m_desc.reportDescriptor, "simulated whiteboard"))
        qFatal("simulated board: report descriptor does not parse");
    m_bus.setResponder(m_desc.path, [this](const QByteArray &w) { return handle(w); });
    std::lock_guard<std::mutex> l(m_lock);
    m_plugged = true;
    // The host has to set a work mode again after each plugging in; the flash contents and the
    // bootloader state survive.
    m_workMode = -1;
}

void SimHidBoard::unplug()
{
    m_bus.removeDevice(m_desc.path);
    std::lock_guard<std::mutex> l(m_lock);
    m_plugged = false;
}

bool SimHidBoard::plugged() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_plugged;
}

void SimHidBoard::setArea(int area, const QByteArray &data)
{
    // Short data is filled up with FF, the value that an area never written reads as.
    QByteArray d = data.left(60);
    if (d.size() < 60)
        d.append(QByteArray(60 - d.size(), char(0xFF)));
    std::lock_guard<std::mutex> l(m_lock);
    m_flash[area] = d;
}

QByteArray SimHidBoard::area(int area) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_flash.find(area);
    return it == m_flash.end() ? QByteArray(60, char(0xFF)) : it->second;
}

void SimHidBoard::initFlash()
{
    QByteArray d("VEKHID");
    d.append(QByteArray(54, 0));
    setArea(0x20, d);
}

void SimHidBoard::setSubtypeBom(const char *subtype, const char *bom)
{
    QByteArray d(60, 0);
    // Up to 12 characters go to bytes 0 to 11 and up to 15 to bytes 12 to 26; a subtype of full
    // length has no zero behind it.
    std::memcpy(d.data(), subtype, std::min<size_t>(strlen(subtype), 12));
    std::memcpy(d.data() + 12, bom, std::min<size_t>(strlen(bom), 15));
    setArea(0x21, d);
}

void SimHidBoard::setSerial(const char *sn)
{
    // One zero ends the text, and setArea() fills the rest with FF.
    QByteArray d(sn, int(std::min<size_t>(strlen(sn), 29)));
    d.append('\0');
    setArea(0x22, d);
}

void SimHidBoard::setDefaults(const std::array<uint8_t, 9> &v)
{
    QByteArray d(60, 0);
    for (int i = 0; i < 9; ++i)
        d[i] = char(v[size_t(i)]);
    setArea(0x23, d);
}

void SimHidBoard::setCalibration(int usedTimes, const std::vector<std::array<int, 2>> &pts)
{
    auto put = [](QByteArray &d, int at, const std::array<int, 2> &p) {
        d[at] = char(p[0] >> 8);
        d[at + 1] = char(p[0]);
        d[at + 2] = char(p[1] >> 8);
        d[at + 3] = char(p[1]);
    };
    QByteArray g1(60, 0), g2(60, 0), g3(60, 0);
    g1[0] = char(usedTimes);
    // The first area gives byte 0 to usedTimes and so holds 5 points, the other two hold 6 each;
    // points after the 17th are dropped. Index 7 goes to byte 4 * (7 - 5) = 8 of area 0x41.
    // Coordinates are high byte first: 300 is 01 2C.
    for (size_t i = 0; i < pts.size() && i < 17; ++i) {
        if (i < 5)
            put(g1, 1 + 4 * int(i), pts[i]);
        else if (i < 11)
            put(g2, 4 * int(i - 5), pts[i]);
        else
            put(g3, 4 * int(i - 11), pts[i]);
    }
    setArea(0x40, g1);
    setArea(0x41, g2);
    setArea(0x42, g3);
}

void SimHidBoard::setHotkey(int ordinal, int x0, int y0, int x1, int y1, uint8_t k0, uint8_t k1, uint8_t k3, int count)
{
    QByteArray d(60, 0);
    // Low byte first, unlike the calibration points: 300 is 2C 01.
    auto le = [&](int at, int v) {
        d[at] = char(v & 0xFF);
        d[at + 1] = char((v >> 8) & 0xFF);
    };
    d[0] = char(ordinal);
    le(1, x0);
    le(3, y0);
    le(5, x1);
    le(7, y1);
    d[9] = char(k0);
    d[10] = char(k1);
    d[11] = char(k3);
    d[12] = char(count);
    // The area does not depend on the ordinal, so a second call replaces the first hotkey.
    setArea(0x30, d);
}

// Calibration and tube areas are left alone, so on a fresh board they still read as FF.
void SimHidBoard::fillNewProtocolFlash(const char *subtype, const char *sn)
{
    initFlash();
    setSubtypeBom(subtype, "BOM-000000001");
    setSerial(sn);
    setDefaults({{3, 12, 12, 0, 0, 30, 50, 0, 0}});
    setArea(0x24, QByteArray(60, 0));
    setArea(0x31, QByteArray(60, 0));
    setArea(0x32, QByteArray(60, 0));
    setHotkey(0, 10, 20, 110, 220, 1, 2, 3, 12);
}

void SimHidBoard::setSilent(bool silent)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_silent = silent;
}

void SimHidBoard::refuseWrites(int area)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Holds one area: a second call lifts the refusal of the first.
    m_refusedArea = area;
}

bool SimHidBoard::sendReport(const QByteArray &payloadWithId)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        // Nothing is sent before the host has set a work mode, nor in modes 1 and 2.
        if (!m_plugged || m_workMode < 0 || m_workMode == 1 || m_workMode == 2)
            return false;
    }
    QByteArray r = payloadWithId.left(m_desc.reportLength);
    if (r.size() < m_desc.reportLength)
        r.append(QByteArray(m_desc.reportLength - r.size(), 0));
    m_bus.pushInput(m_desc.path, r);
    return true;
}

int SimHidBoard::workMode() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_workMode;
}

int SimHidBoard::resets() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_resets;
}

std::vector<QByteArray> SimHidBoard::requests() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_requests;
}

QByteArray SimHidBoard::reply(std::initializer_list<int> head) const
{
    QByteArray r(m_desc.reportLength, 0);
    int i = 0;
    for (int b : head)
        if (i < r.size())
            r[i++] = char(b);
    return r;
}

// Runs with m_lock held, and so does the function given to setImageVersion(), which therefore must
// not call methods of this board that lock.
QByteArray SimHidBoard::wbReply() const
{
    QByteArray r = reply({0x02, 0x01, m_burn.bootloader() ? 0xFF : m_desc.boardType + 1});
    if (r.size() < 34)
        r.append(QByteArray(34 - r.size(), 0)); // the whiteboard handshake reply is always long
    // The subtype is spread over the low halves of four bytes, lowest digit first, under the high
    // half of versionHi: 0x1234 with 0x50 gives 54 53 52 51.
    const uint16_t s = m_desc.irSubType;
    const uint8_t hi = uint8_t(m_desc.versionHi & 0xF0);
    r[3] = char(hi | (s & 0x0F));
    r[4] = char(hi | ((s >> 4) & 0x0F));
    r[5] = char(hi | ((s >> 8) & 0x0F));
    r[6] = char(hi | ((s >> 12) & 0x0F));
    for (int i = 0; i < 4; ++i)
        r[7 + i] = char(m_desc.firmwareDate >> (24 - 8 * i));
    if (m_imageVersion) {
        QByteArray image = m_burn.fwFirmware();
        // The newer protocol's firmware area counts only while the older protocol has left no
        // image.
        if (image.isEmpty()) {
            uint32_t app = 0;
            for (int i = 0; i < 4; ++i)
                app |= uint32_t(m_desc.hskAreas[size_t(i)]) << (8 * i);
            image = m_burn.fuArea(app);
        }
        const QByteArray v = image.isEmpty() ? QByteArray() : m_imageVersion(image);
        // Replaces bytes 3 to 10, which hold the subtype and the date set above; a result of
        // another length leaves those in place.
        if (v.size() == 8)
            r.replace(3, 8, v);
    }
    r[12] = 0;
    r[14] = char(m_desc.emKind);
    r[15] = char(m_desc.bulk);
    r[16] = char(m_desc.touchProtocol);
    r[17] = char(m_desc.hskState);
    for (int i = 0; i < 12; ++i)
        r[18 + i] = char(m_desc.hskAreas[size_t(i)]);
    r[32] = char(m_desc.deviceType);
    r[33] = char(m_desc.supportMode);
    return r;
}

void SimHidBoard::setImageVersion(std::function<QByteArray(const QByteArray &image)> versionOf)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_imageVersion = std::move(versionOf);
}

void SimHidBoard::setExtraHandler(std::function<std::vector<QByteArray>(const QByteArray &)> handler)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_extra = std::move(handler);
}

std::vector<QByteArray> SimHidBoard::handle(const QByteArray &req)
{
    bool unplugNow = false;
    std::vector<QByteArray> out = handleLocked(req, &unplugNow);
    // unplug() takes m_lock, which handleLocked() has released by now; called from in there it
    // would deadlock.
    if (unplugNow)
        unplug();
    return out;
}

std::vector<QByteArray> SimHidBoard::handleLocked(const QByteArray &req, bool *unplugNow)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Recorded before the silent check, so requests() also lists what got no answer.
    m_requests.push_back(req);
    if (m_silent || req.size() < 3)
        return {};
    // An empty list from the flash is still its answer and ends here as a withheld reply; only
    // nullopt passes the request on to the commands below.
    if (auto burn = m_burn.handle(req, m_desc.reportLength, unplugNow))
        return *burn;
    const auto b = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    const uint8_t id = b(0);
    const uint8_t cmd = b(1);
    if (id == 0x04 && cmd == 0x01 && b(2) == 0x00) {
        QByteArray r = reply({0x04, 0x01, 0x00, 0x00});
        r[4] = char(m_desc.handshakeResult);
        r[5] = 0;
        return {r};
    }
    if (id == 0x04 && cmd == 0xFF) {
        ++m_resets;
        // The reset clears the work mode and leaves the bootloader but keeps the flash areas.
        m_workMode = -1;
        m_burn.setBootloader(false);
        return {reply({0x04, 0xFF, 0x00})};
    }
    // Pen count (IR boards): 03 0D status, answered with the request's three bytes.
    if (id == 0x03 && cmd == 0x0D)
        return {reply({0x03, 0x0D, b(2)})};
    if (id == 0x03 && cmd == 0x07) {
        return {
            reply({0x03, 0x07, m_desc.xCount & 0xFF, m_desc.xCount >> 8, m_desc.yCount & 0xFF, m_desc.yCount >> 8})};
    }
    // Requests with id 02 do not reach the extra handler. It runs with m_lock held, so it must not
    // call methods of this board that lock.
    if (id != 0x02)
        return m_extra ? m_extra(req) : std::vector<QByteArray>{};
    switch (cmd) {
    case 0x01:
        if (b(2) != 0x00)
            return {};
        return {wbReply()};
    case 0x04:
        m_workMode = b(2);
        return {reply({0x02, 0x04, b(2)})};
    case 0x05:
        return {reply(
            {0x02, 0x05, 0x00, 0x00, m_desc.fwDriverVersion[0], m_desc.fwDriverVersion[1], m_desc.fwDriverVersion[2]})};
    case 0xF2: {
        if (m_desc.oldFlashProtocol)
            return {reply({0x02, 0xFF})};
        const int area = b(2);
        if (area == 0x62 && !m_tubeStream.empty())
            return m_tubeStream;
        auto it = m_flash.find(area);
        const QByteArray d = it == m_flash.end() ? QByteArray(60, char(0xFF)) : it->second;
        QByteArray r = reply({0x02, 0xF3, area, 0x00});
        // Area 0x30 starts one byte earlier than the others. From byte 5 a 64-byte report has room
        // for 59 of the 60 bytes and a 32-byte one for 27; the rest is not sent.
        const int at = area == 0x30 ? 4 : 5;
        for (int i = 0; at + i < r.size() && i < d.size(); ++i)
            r[at + i] = d[i];
        return {r};
    }
    case 0xF0: {
        if (m_desc.oldFlashProtocol)
            return {reply({0x02, 0xFF})};
        const int area = b(2);
        if (area == m_refusedArea)
            return {reply({0x02, 0xF1, area, 0x00, 0x01})};
        // A 32-byte request brings 28 data bytes, and the rest of the area becomes FF instead of
        // keeping its old contents.
        m_flash[area] = req.mid(4, 60).leftJustified(60, char(0xFF));
        return {reply({0x02, 0xF1, area, 0x00, 0x00})};
    }
    default:
        return {};
    }
}

namespace {

void putU16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void putF32(QByteArray &b, int at, float f)
{
    uint32_t bits;
    // Takes the float's bits unchanged, to be sent low byte first: 1.0 becomes 00 00 80 3F.
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((bits >> (8 * i)) & 0xFF);
}

} // namespace

void SimHidBoard::setTubeSummary(int tbsnd, int rlsnd, int tbrcv, int rlrcv, int pcbType, int startPos, int scanDir)
{
    QByteArray d(60, char(0xFF));
    putU16(d, 0, tbsnd);
    putU16(d, 2, rlsnd);
    putU16(d, 4, tbrcv);
    putU16(d, 6, rlrcv);
    d[8] = 0;
    d[9] = char(pcbType);
    d[10] = char(startPos);
    d[11] = char(scanDir);
    setArea(0x60, d);
}

void SimHidBoard::setTubeSender(float maxX, float maxY, float pitchX, float pitchY, const std::array<float, 4> &first)
{
    QByteArray d(60, char(0xFF));
    putF32(d, 0, maxX);
    putF32(d, 4, maxY);
    putF32(d, 8, pitchX);
    putF32(d, 12, pitchY);
    for (int i = 0; i < 4; ++i)
        putF32(d, 16 + 4 * i, first[size_t(i)]);
    setArea(0x61, d);
}

void SimHidBoard::setTubeReceiverStream(std::vector<QByteArray> replies)
{
    std::lock_guard<std::mutex> l(m_lock);
    // While this list is not empty, one read of area 0x62 returns all of it and the stored area is
    // hidden; an empty list brings the stored area back.
    m_tubeStream = std::move(replies);
}

// perReply must be 1 to 4: records of 13 bytes start at byte 7, so four end at byte 58 and a fifth
// would run past the 64. Ten receivers at 4 per reply give replies of 4, 4 and 2; no receivers
// give no replies.
std::vector<QByteArray> simTubeReceiverReplies(const std::vector<SimTubeReceiver> &receivers, int perReply)
{
    std::vector<QByteArray> out;
    for (size_t at = 0; at < receivers.size(); at += size_t(perReply)) {
        const size_t n = std::min(receivers.size() - at, size_t(perReply));
        QByteArray r(64, 0);
        r[0] = 0x02;
        r[1] = char(0xF3);
        r[2] = 0x62;
        r[5] = char(receivers[at].id);
        r[6] = char(receivers[at + n - 1].id);
        for (size_t k = 0; k < n; ++k) {
            const SimTubeReceiver &rc = receivers[at + k];
            const int p = 7 + int(k) * 13;
            r[p] = char(rc.id);
            putF32(r, p + 1, rc.x);
            putF32(r, p + 5, rc.y);
            putU16(r, p + 9, rc.firstSnd);
            putU16(r, p + 11, rc.lastSnd);
        }
        out.push_back(r);
    }
    return out;
}

} // namespace slate::test
