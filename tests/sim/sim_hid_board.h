#pragma once
// A simulated HID whiteboard on FakeHidBus. It answers the host's requests as a board does: the
// handshake, the whiteboard handshake built from its description, work modes, the driver version
// exchange, the IR emitter counts, the pen count, the reset, and block reads and writes of its
// configuration flash. It answers only requests it understands and sends nothing of its own until
// a work mode other than configuration or no-driver mode has been set.
//
// Flash positions follow the host: a block write carries d0..d59 in request bytes 4..63; a block
// read answers 02 F3 area 00 with d0.. from reply byte 5 (byte 4 is 0), except the express-key
// area 0x30, whose key record is answered from reply byte 4.
//
// Extending: handle() dispatches on the request's first two bytes; add a case there for a new
// request, and use sendReport() for reports the board sends on its own.

#include "tests/sim/sim_burn_flash.h"
#include "tests/support/fake_hid_bus.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace slate::test {

// Interface paths of the supported fragments (report length 64 and 32).
extern const char *const kSimPath64;  // "#vid_4623&pid_011a&mi_01"
extern const char *const kSimPath64b; // "#vid_2757&pid_0100&mi_01"
extern const char *const kSimPath32;  // "#vid_1cbe&pid_0114&mi_01"
extern const char *const kSimPath32b; // "#vid_1477&pid_1223&mi_01"
// A path with the given USB topology part, for more boards of one kind.
std::string simHidPath(const char *fragment, int unit);

struct SimHidBoardDesc
{
    std::string path = kSimPath32;
    int boardType = 0;     // the whiteboard handshake answers boardType + 1
    int reportLength = 32; // of the reports the board sends (report id included)
    uint32_t firmwareDate = 0x20200731;
    uint16_t irSubType = 0x3283;        // IR boards: low nibbles of reply bytes 6, 5, 4, 3
    uint8_t versionHi = 0x10;           // high nibbles of reply bytes 3..6
    uint8_t emKind = 0;                 // reply byte 14
    uint8_t bulk = 0;                   // reply byte 15 (0xAA: bulk frames)
    uint8_t touchProtocol = 0;          // reply byte 16
    uint8_t hskState = 1;               // reply byte 17
    std::array<uint8_t, 12> hskAreas{}; // reply bytes 18..29
    uint8_t deviceType = 0;             // reply byte 32
    uint8_t supportMode = 0;            // reply byte 33
    uint8_t handshakeResult = 0x5A;     // reply byte 4 of the handshake
    uint16_t xCount = 2048;
    uint16_t yCount = 1024;
    std::array<uint8_t, 3> fwDriverVersion{{0x20, 0x01, 0x01}};
    bool oldFlashProtocol = false; // block reads answer 02 FF
    // When set, the device's report lengths come from this report descriptor instead of
    // reportLength.
    QByteArray reportDescriptor;
};

// One receiver of a multi-IR frame's flash.
struct SimTubeReceiver
{
    int id;
    float x, y;
    int firstSnd, lastSnd;
};
// The 64-byte replies of the receiver stream: 02 F3 62 00, byte 5 the first id, byte 6 the last,
// then up to perReply 13-byte records (id, x, y, first and last emitter).
std::vector<QByteArray> simTubeReceiverReplies(const std::vector<SimTubeReceiver> &receivers, int perReply = 4);
// A 64-byte touch board of burn protocol 1 or 2 (the handshake's protocol byte and flash state),
// with the firmware, general and private area identifiers of its whiteboard handshake.
SimHidBoardDesc simTouchBoardDesc(int protocol, int boardType, uint32_t appArea = 0, uint32_t generalArea = 0,
                                  uint32_t privateArea = 0);

class SimHidBoard
{
public:
    SimHidBoard(FakeHidBus &bus, SimHidBoardDesc desc);
    ~SimHidBoard();

    void plug();
    void unplug();
    bool plugged() const;
    const SimHidBoardDesc &desc() const { return m_desc; }
    const std::string &path() const { return m_desc.path; }

    // Flash contents by area: the 60 data bytes d0..d59 (areas never written read as FF).
    void setArea(int area, const QByteArray &data);
    QByteArray area(int area) const;
    void initFlash(); // area 0x20 = "VEKHID"
    void setSubtypeBom(const char *subtype, const char *bom);
    void setSerial(const char *sn); // stored with its terminator, rest FF
    void setDefaults(const std::array<uint8_t, 9> &d);
    void setCalibration(int usedTimes, const std::vector<std::array<int, 2>> &points17);
    // One express key as the host writes it (ordinal, edges, K0 K1 K3, key count).
    void setHotkey(int ordinal, int x0, int y0, int x1, int y1, uint8_t k0, uint8_t k1, uint8_t k3, int count);
    // A board of the newer protocol with initialised flash and the areas the connection reads.
    void fillNewProtocolFlash(const char *subtype, const char *sn);

    // Multi-IR tube configuration: the summary (area 0x60), the emitter geometry (area 0x61) and
    // the replies the board streams for one read of area 0x62 (see simTubeReceiverReplies).
    void setTubeSummary(int tbsnd, int rlsnd, int tbrcv, int rlrcv, int pcbType, int startPos, int scanDir);
    void setTubeSender(float maxX, float maxY, float pitchX, float pitchY, const std::array<float, 4> &first);
    void setTubeReceiverStream(std::vector<QByteArray> replies);

    // Requests are answered; an unanswered request is silent. Replies may be withheld.
    void setSilent(bool silent);
    // Block writes of the area are refused: answered 02 F1 area 00 01 and not stored (-1: none).
    void refuseWrites(int area);
    // Sends one report of the board's own (a pen report, a heartbeat): only in a working mode.
    bool sendReport(const QByteArray &payloadWithId);

    // The flash as the two burn protocols see it (packages, areas, bootloader, injected faults).
    SimBurnFlash &burnFlash() { return m_burn; }

    // The eight version bytes (whiteboard handshake reply bytes 3-10) a burnt firmware image
    // reports once it runs: where an image keeps its version is the firmware's own business, so
    // a test names it. Unset, or while nothing was burnt, the description's version is reported.
    void setImageVersion(std::function<QByteArray(const QByteArray &image)> versionOf);

    // Answers requests the board itself does not know (another protocol on the same interface).
    void setExtraHandler(std::function<std::vector<QByteArray>(const QByteArray &req)> handler);

    int workMode() const; // -1 until a work mode was set
    int resets() const;
    std::vector<QByteArray> requests() const; // every request the board received

private:
    std::vector<QByteArray> handle(const QByteArray &req);
    std::vector<QByteArray> handleLocked(const QByteArray &req, bool *unplugNow);
    QByteArray reply(std::initializer_list<int> head) const;
    QByteArray wbReply() const;

    FakeHidBus &m_bus;
    SimHidBoardDesc m_desc;
    std::function<std::vector<QByteArray>(const QByteArray &)> m_extra;
    std::function<QByteArray(const QByteArray &)> m_imageVersion;
    mutable std::mutex m_lock;
    std::map<int, QByteArray> m_flash;
    std::vector<QByteArray> m_tubeStream;
    std::vector<QByteArray> m_requests;
    int m_workMode = -1;
    int m_resets = 0;
    bool m_silent = false;
    int m_refusedArea = -1;
    bool m_plugged = false;
    SimBurnFlash m_burn;
};

} // namespace slate::test
