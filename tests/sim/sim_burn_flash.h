#pragma once
// The flash of a simulated HID board as the two burn protocols see it.
//
// Older protocol (reports 02 cmd 01 00): packages of ConfigType 1 (firmware, 57 bytes, applied at
// once, only in the bootloader), 2 (general, 50 bytes) and 3 (private, 50 bytes); configuration
// packages are staged and take effect at the commit (0xEE). 0xE0 restarts the board into its
// bootloader, 0xE1 leaves it.
//
// Newer protocol (reports 80 FF cmd): areas by the identifiers of the whiteboard handshake; a
// start, 32-byte data packages and an end replace an area; a start of the firmware area outside
// the bootloader answers return code 1 and restarts the board into its bootloader.
//
// Faults are injected per step: the first `skip` matching requests are answered normally, the
// next `times` get the fault (times -1: every one after). Short answers the request as usual but
// cuts the reply report to `shortLength` bytes.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace slate::test {

enum class FlashStep { FwSwitch, FwLeave, FwUpgrade, FwRead, FwWrite, FwBootHandshake, FwCommit, FuRead, FuStart, FuData, FuEnd };
enum class FlashFault { NoReply, RetCode, WrongEcho, Unplug, Short };

struct FlashFaultRule
{
    FlashStep step;
    FlashFault fault;
    int skip = 0;
    int times = 1;
    int retCode = 2;
    int shortLength = 20;
};

class SimBurnFlash
{
public:
    // Older protocol contents.
    void setFwPackage(int configType, int pkg, const QByteArray &data50);
    QByteArray fwPackage(int configType, int pkg) const; // empty when never written
    QByteArray fwFirmware() const;
    // Newer protocol contents by area identifier.
    void setFuArea(uint32_t id, const QByteArray &bytes);
    QByteArray fuArea(uint32_t id) const;
    void setAppAreaId(uint32_t id);

    void setBootloader(bool on);
    bool bootloader() const;
    void inject(FlashFaultRule rule);
    void clearFaults();
    int requestCount(FlashStep step) const;
    // Called on the writer's thread with each request of the two protocols before it is
    // answered: a test looks at the host's state at that moment, or holds the writer there. The
    // board's own lock is held meanwhile, so the hook must not call the board.
    void setRequestHook(std::function<void(FlashStep)> hook);

    // Answers a request of either protocol; nullopt when the request is none of theirs. An empty
    // list is a withheld reply. *unplug is set when the board must vanish now.
    std::optional<std::vector<QByteArray>> handle(const QByteArray &req, int reportLength, bool *unplug);

private:
    std::optional<FlashFaultRule> takeFault(FlashStep step);
    std::vector<QByteArray> fw(const QByteArray &req, int len, bool *unplug);
    std::vector<QByteArray> fu(const QByteArray &req, int len, bool *unplug);
    // The normal answer of a newer-protocol request; r holds the echoed head.
    std::vector<QByteArray> fuAnswer(const QByteArray &req, QByteArray r, int len);

    mutable std::mutex m_lock;
    std::map<std::pair<int, int>, QByteArray> m_fwPkgs;
    std::map<std::pair<int, int>, QByteArray> m_fwStaged;
    QByteArray m_fwApp;
    std::map<uint32_t, QByteArray> m_fuAreas;
    uint32_t m_appAreaId = 0;
    uint32_t m_fuArea = 0;
    int m_fuTotal = 0;
    QByteArray m_fuStaging;
    bool m_fuOpen = false;
    bool m_bootloader = false;
    std::vector<FlashFaultRule> m_faults;
    std::function<void(FlashStep)> m_hook;
    std::map<FlashStep, int> m_counts;
};

} // namespace slate::test
