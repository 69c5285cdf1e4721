#pragma once
// A simulated multi-IR controller board in bulk mode: a HID board of type 8 with bulk
// capability on FakeHidBus (handshake, flash, work modes) that also answers the data-mode switch
// (05 06) and takes the gains and LED times (05 07), and a USB bulk endpoint that streams frames
// of the frame simulator for the touches the test sets, once the board is in bulk transport mode
// and has been told its data mode. One frame per frame period of the program clock.

#include "platform/usb.h"
#include "tests/sim/multiir_frames.h"
#include "tests/sim/sim_hid_board.h"

#include <array>
#include <memory>

#include <mutex>

namespace slate::test {

class SimMultiIRBoard : public slate::usb::BulkBus
{
public:
    SimMultiIRBoard(FakeHidBus &bus, const slate::sim::MultiIRGeometry &geo, SimHidBoardDesc desc = defaultDesc());
    ~SimMultiIRBoard() override;
    static SimHidBoardDesc defaultDesc();

    SimHidBoard &hid() { return m_hid; }
    const slate::sim::MultiIRGeometry &geometry() const { return m_geo; }
    void setTouches(const std::vector<slate::sim::SimTouch> &touches);
    // false: the bulk endpoint goes silent (the board stops sending frames).
    void setStreaming(bool on);
    void setFramePeriodMs(int ms);
    int dataMode() const;            // -1 until switched
    std::vector<QByteArray> modeSwitches() const; // 05 06 requests, in order
    std::vector<QByteArray> incrWrites() const;   // 05 07 requests
    // What the board holds from its last 05 07 request: the four side-gain bytes (bytes 2 to 5)
    // and the four LED times (bytes 6 to 13, 16-bit, low byte first), in request order; -1 each
    // before the first request.
    std::array<int, 4> sideGainBytes() const;
    std::array<int, 4> ledTimes() const;
    int framesSent() const;
    int bulkOpens() const;

    // The frame design of this board under the name "SIM-FRAME": sets the slot up from the
    // board's design through the engine's design store, as the design set-up does.
    static int designGeometry(const char *name, int slot, int *workMode, int *sndTotal, int *rcvTotal);

    // The level test: in test work mode the board streams, per block, a start marker, the level
    // of every sender seen by every receiver of the level model (at most 27 per record), and an
    // end marker. Levels are 1000 + 100 x receiver + sender; a dimmed sender gives dimPercent of
    // its level at every receiver, a dead receiver gives 0 for every sender.
    struct LevelModel
    {
        std::vector<std::pair<int, int>> receivers; // first and last sender id of each receiver
        std::vector<int> dimmedSenders;
        int dimPercent = 50;
        std::vector<int> deadReceivers;
    };
    void setLevelModel(const LevelModel &model);
    static int modelLevel(const LevelModel &model, int recv, int send);
    // The reports of one block, in order.
    std::vector<QByteArray> levelBlock() const;
    // Sends one block on the HID interface (only in a working mode); false when not sent.
    bool streamLevelBlock();
    int levelInterval() const; // from the last interval command, -1 before one

    // The draw-line test: in line-test work mode (10) the board reports its recognised touches,
    // up to 8 per report: byte 2 = 0, byte 3 = 1, byte 4 the count, then 7 bytes per touch (id,
    // a spare byte, state 7 touching or 4 lifted, x and y as 16-bit values from 0 to 0x7fff,
    // low byte first).
    struct LinePoint
    {
        int id = 0;
        int state = 7;
        int x = 0, y = 0;
        int spare = 0;
    };
    static QByteArray drawLineReport(const std::vector<LinePoint> &points);
    // Sends one draw-line report on the HID interface, only in line-test mode; false when not sent.
    bool sendDrawLineReport(const std::vector<LinePoint> &points);

    // BulkBus
    std::vector<slate::usb::DeviceId> scan() override;
    void *open(size_t index) override;
    int setConfiguration(void *, int c) override { return c == 1 ? 0 : -1; }
    int claimInterface(void *, int i) override { return i == 2 ? 0 : -1; }
    int releaseInterface(void *, int) override { return 0; }
    int bulkRead(void *handle, int endpoint, char *buf, int len, int timeoutMs) override;
    void close(void *) override {}
    std::string lastError() override { return "simulated failure"; }

private:
    std::vector<QByteArray> handleExtra(const QByteArray &req);

    slate::sim::MultiIRGeometry m_geo;
    SimHidBoard m_hid;
    mutable std::mutex m_lock;
    std::unique_ptr<slate::sim::MultiIRRenderer> m_renderer;
    std::vector<slate::sim::SimTouch> m_touches;
    std::vector<uint8_t> m_frame;
    std::vector<QByteArray> m_switches, m_incr;
    bool m_streaming = true;
    int m_periodMs = 5;
    int64_t m_lastFrame = -1000000;
    int m_dataMode = -1;
    int m_frames = 0;
    int m_opens = 0;
    LevelModel m_levels;
    int m_interval = -1;
};

} // namespace slate::test
