/*
 * Plays the bench side of a scan or motor move. A written request reaches respond, which answers
 * the handshake and the gains read directly; for a scan or move it first builds the whole report
 * sequence and leaves it with the bus for the next open, then returns the acknowledgement. Setters
 * shape later sequences, not ones already held. respond holds m_lock throughout, so the private
 * helpers it calls must not lock it again.
 */
#include "tests/sim/tube_bench_sim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace slate::test {

namespace {

QByteArray report(std::initializer_list<int> head)
{
    QByteArray r(64, 0);
    int i = 0;
    for (int b : head)
        r[i++] = char(b);
    return r;
}

void put16(QByteArray &r, int at, int v)
{
    r[at] = char(v & 0xFF);
    r[at + 1] = char((v >> 8) & 0xFF);
}

} // namespace

std::vector<int> TubeCurve::values() const
{
    std::vector<int> v(size_t(steps), noise);
    for (int i = 0; i < steps; ++i)
        for (const Peak &p : peaks) {
            // Multiplies before dividing to keep the fraction of the slope: ten steps from a peak
            // of 3015 with slope 251/20 the drop is 125, leaving 2890.
            const int drop = std::abs(i - p.centre) * p.slopeNum / p.slopeDen;
            v[size_t(i)] = std::max(v[size_t(i)], p.height - drop);
        }
    return v;
}

TubeCurve TubeCurve::singlePeak()
{
    TubeCurve c;
    c.peaks = {{660, 3015, 251, 20}};
    return c;
}

TubeCurve TubeCurve::doublePeak()
{
    TubeCurve c;
    // Midway, at step 660, both peaks have dropped 1255, so the valley is 1760, well above the
    // noise floor.
    c.peaks = {{560, 3015, 251, 20}, {760, 3015, 251, 20}};
    return c;
}

SimTubeBench::SimTubeBench(FakeHidBus &bus, const std::string &path) : m_bus(bus), m_path(path)
{
    m_curve = TubeCurve::singlePeak();
    // The bench numbers its reports (02 and 06) and uses 64-byte reports both ways.
    m_bus.addDevice(m_path, 64, 64, true, "simulated tube bench");
    m_bus.setResponder(m_path, [this](const QByteArray &w) { return respond(w); });
}

void SimTubeBench::setGains(float snd, float rcv, float stdSnd, float stdRcv)
{
    const float g[4] = {snd, rcv, stdSnd, stdRcv};
    setGainsBlock(QByteArray(reinterpret_cast<const char *>(g), 16));
}
void SimTubeBench::setGainsBlock(const QByteArray &block)
{
    std::lock_guard<std::mutex> l(m_lock);
    // A block starts at byte 5 of a 64-byte reply, so 59 bytes are the most that respond can copy.
    m_gains = block.left(59);
}
void SimTubeBench::setCurve(const TubeCurve &c)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_curve = c;
}
void SimTubeBench::setDeviceType(int type)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_type = type;
}
void SimTubeBench::setCurrents(int testSnd, int stdSnd)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_testSnd = testSnd;
    m_stdSnd = stdSnd;
}
void SimTubeBench::setCentreStep(int step)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_centre = step;
}
void SimTubeBench::setValuesPerReport(int n)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_perReport = n;
}
void SimTubeBench::setDroppedReport(int index)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_dropped = index;
}
void SimTubeBench::setOverlongReport(int index)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_overlong = index;
}
void SimTubeBench::setStallAfter(int reports)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_stallAfter = reports;
}

std::vector<QByteArray> SimTubeBench::commands() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_commands;
}

std::vector<QByteArray> SimTubeBench::scanReports() const
{
    // The curve is sampled over the steps the scan asked for (the curve repeats its last step
    // for a longer scan).
    const std::vector<int> curve = m_curve.values();
    std::vector<QByteArray> out;
    int index = 0;
    for (int step = 0; step < m_scanSteps; ++index) {
        // m_perReport must be 1 to 29: zero would never advance the step, and more than 29 values
        // would overrun the report. A scan of 1320 steps at 29 gives 45 full reports and one of
        // 15.
        const int n = std::min(m_perReport, m_scanSteps - step);
        QByteArray r = report({0x06, 0x04});
        // Byte 2 above byte 3 marks a report whose values count. The scripted bad report comes
        // before the good one, with the same count of bogus values and byte 2 equal to byte 3.
        if (index == m_dropped) {
            QByteArray bad = report({0x06, 0x04, 0x01, 0x01, n});
            for (int k = 0; k < n; ++k)
                put16(bad, 5 + 2 * k, 9999);
            out.push_back(bad);
        }
        r[2] = char(0x02);
        r[3] = char(0x01);
        r[4] = char(index == m_overlong ? 200 : n);
        for (int k = 0; k < n; ++k) {
            // s is negative only for an empty curve, which then reads as 0.
            const int s = std::min(step + k, int(curve.size()) - 1);
            put16(r, 5 + 2 * k, s < 0 ? 0 : curve[size_t(s)]);
        }
        out.push_back(r);
        step += n;
    }
    QByteArray currents = report({0x06, 0x07});
    put16(currents, 4, m_testSnd);
    put16(currents, 6, m_stdSnd);
    out.push_back(currents);
    QByteArray ended = report({0x06, 0x02});
    put16(ended, 4, m_centre);
    out.push_back(ended);
    return out;
}

std::vector<QByteArray> SimTubeBench::moveReports(int steps) const
{
    std::vector<QByteArray> out;
    // The strict comparison leaves the final position to the block below, so it is not sent twice:
    // 250 steps report 100, 200, 250, and 300 steps report 100, 200, 300.
    for (int pos = 100; pos < steps; pos += 100) {
        QByteArray r = report({0x06, 0x05});
        put16(r, 2, pos);
        out.push_back(r);
    }
    if (steps > 0) {
        QByteArray r = report({0x06, 0x05});
        put16(r, 2, steps);
        out.push_back(r);
    }
    return out;
}

void SimTubeBench::holdForNextOpen(std::vector<QByteArray> reports)
{
    // A negative limit means no stall and 0 drops the whole sequence. Bad reports count towards
    // it; the acknowledgement does not.
    if (m_stallAfter >= 0 && int(reports.size()) > m_stallAfter)
        reports.resize(size_t(m_stallAfter));
    m_bus.holdForNextOpen(m_path, reports);
}

std::vector<QByteArray> SimTubeBench::respond(const QByteArray &w)
{
    std::lock_guard<std::mutex> l(m_lock);
    const auto byte = [&](int i) { return i < w.size() ? int(uint8_t(w[i])) : 0; };
    if (byte(0) == 0x02 && byte(1) == 0x01) {
        QByteArray r = report({0x02, 0x01, m_type});
        return {r};
    }
    if (byte(0) == 0x02 && byte(1) == 0xF2 && byte(2) == 0x80) {
        QByteArray r = report({0x02, 0xF3, 0x80, 0x00});
        const QByteArray block = m_gains.isEmpty() ? QByteArray(16, char(0xFF)) : m_gains;
        std::memcpy(r.data() + 5, block.constData(), size_t(block.size()));
        return {r};
    }
    if (byte(0) != 0x06)
        return {};
    m_commands.push_back(w);
    const int cmd = byte(1);
    // The count is 16 bits, low byte first: 28 05 is 1320.
    const int count = byte(2) | byte(3) << 8;
    if (cmd == 0x01) {
        m_scanSteps = count;
        holdForNextOpen(scanReports());
    } else if (cmd == 0x03) {
        holdForNextOpen(moveReports(count));
    }
    // Any 06 command is acknowledged, even one with no reports to follow. The reports are already
    // held by now, so a host that opens its next handle on seeing this finds them.
    return {report({0x06, cmd})};
}

} // namespace slate::test
