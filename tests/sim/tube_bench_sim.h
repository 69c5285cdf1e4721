#pragma once
// A simulated IR tube bench on the fake HID bus: it answers the handshake (device type 90), the
// gains block read and the commands (scan, stop, motor move, light mode) with their
// acknowledgements, and streams a scan of a configurable curve as scan data reports followed by
// the sender currents and the scan-ended report, or motor position reports for a move. The
// reports of a scan or a move are held until the next handle opens (the host closes the handle
// that sent the command and its worker thread opens its own) and go to every handle open then.
// Scripted faults: scan reports whose byte 2 is not above byte 3, a report claiming more values
// than it holds, and a bench that goes silent part way.

#include "tests/support/fake_hid_bus.h"

#include <QByteArray>
#include <mutex>
#include <string>
#include <vector>

namespace slate::test {

// A scan curve over a noise floor: each peak falls linearly (num/den per step, rounded down)
// from its height; a step takes the highest of the peaks and the floor.
struct TubeCurve
{
    struct Peak
    {
        int centre, height, slopeNum, slopeDen;
    };
    int steps = 1320;
    int noise = 100;
    std::vector<Peak> peaks;
    std::vector<int> values() const;

    // 3015 at step 660, falling 12.55 per step, over 100.
    static TubeCurve singlePeak();
    // The same peak at 560 and at 760.
    static TubeCurve doublePeak();
};

class SimTubeBench
{
public:
    static constexpr const char *kPath =
        "\\\\?\\hid#vid_4623&pid_011a&mi_01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

    SimTubeBench(FakeHidBus &bus, const std::string &path = kPath);

    // The 16 bytes of the gains block (four floats); empty leaves the block unprogrammed (FF).
    void setGains(float snd, float rcv, float stdSnd, float stdRcv);
    // The gains block as raw bytes (at most the 59 of a block read), for blocks only partly
    // written.
    void setGainsBlock(const QByteArray &block);
    void setCurve(const TubeCurve &c);
    void setDeviceType(int type);
    void setCurrents(int testSnd, int stdSnd);
    void setCentreStep(int step);
    // Scan reports carry this many values each (29 fills a report).
    void setValuesPerReport(int n);
    // Fault scripts.
    // Before this scan report the bench sends one of bogus values whose byte 2 is not above byte 3.
    void setDroppedReport(int index);
    void setOverlongReport(int index); // this scan report claims 200 values
    void setStallAfter(int reports);   // the bench sends this many reports of a scan or move, then nothing

    // The command reports (06 xx) the host wrote, in order.
    std::vector<QByteArray> commands() const;

private:
    std::vector<QByteArray> respond(const QByteArray &written);
    std::vector<QByteArray> scanReports() const;
    std::vector<QByteArray> moveReports(int steps) const;
    void holdForNextOpen(std::vector<QByteArray> reports);

    FakeHidBus &m_bus;
    std::string m_path;
    mutable std::mutex m_lock;
    QByteArray m_gains;
    TubeCurve m_curve;
    int m_type = 90;
    int m_testSnd = 10000, m_stdSnd = 12000, m_centre = 650;
    int m_perReport = 29;
    int m_dropped = -1, m_overlong = -1, m_stallAfter = -1;
    int m_scanSteps = 0;
    std::vector<QByteArray> m_commands;
};

} // namespace slate::test
