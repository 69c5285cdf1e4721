#pragma once
// The device heartbeat: a 64-byte datagram by which control software on the LAN finds an
// all-in-one installation, sent every 2000 ms by the NFC module thread and the control-panel
// thread. It announces the application control service, so it is sent only while a control
// service listens and the services accept peers beyond loopback; its destination (group and port)
// comes from the settings ("HEARTBEAT/group", "HEARTBEAT/port"; 239.255.255.250:8999 when unset).

#include "core/callout_table.h"

#include <QByteArray>
#include <functional>

constexpr int DEVICE_HEARTBEAT_LEN = 64;
constexpr int DEVICE_HEARTBEAT_PERIOD_MS = 2000;
constexpr int APP_SERVICE_PORT = 8487;

// "tolvdevice", the flag at offset 20 (little-endian), the model text at 24 (at most 9 bytes and a
// zero), the application service port at 60.
void DeviceHeartbeat_Build(unsigned char out[DEVICE_HEARTBEAT_LEN], int flag, const char *model);
void DeviceHeartbeat_SetFlag(unsigned char datagram[DEVICE_HEARTBEAT_LEN], int flag);

// Calls of the peripheral links into modules outside their layer, filled by the composition root
// (tests install their own).
struct PeripheralLinks
{
    // True while the control services accept peers beyond loopback (unset: they do not).
    std::function<bool()> controlServicesBeyondLoopback;
    // Hands an NFC card id to the companion application (unset: NFCStartApp).
    std::function<void(const QByteArray &id)> nfcCardId;
    // Fetches the Wi-Fi record for an AP mode (1 Wi-Fi box, 2 external adapter) into the record
    // given: 0 when fetched (unset: the fetch fails).
    std::function<int(int mode, struct APInfo *record)> fetchAPInfo;
    // Closes the Wi-Fi box connection (unset: nothing to close).
    std::function<void()> apDisconnect;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kPeripheralLinkEntries = std::make_tuple(
    SLATE_CALLOUT(PeripheralLinks, controlServicesBeyondLoopback), SLATE_CALLOUT(PeripheralLinks, nfcCardId),
    SLATE_CALLOUT(PeripheralLinks, fetchAPInfo), SLATE_CALLOUT(PeripheralLinks, apDisconnect));
static_assert(slate::listsWholeTable(kPeripheralLinkEntries),
              "kPeripheralLinkEntries must list every member of PeripheralLinks");
PeripheralLinks &peripheralLinks();

// A UDP socket for the heartbeat, for the lifetime of its thread.
class HeartbeatSocket
{
public:
    HeartbeatSocket() = default;
    ~HeartbeatSocket() { Close(); }
    HeartbeatSocket(const HeartbeatSocket &) = delete;
    HeartbeatSocket &operator=(const HeartbeatSocket &) = delete;

    bool Open();
    void Close();
    // Sends the datagram to the configured destination while a control service listens and the
    // services accept peers beyond loopback: the bytes sent, 0 when the heartbeat is not to be
    // sent now, -1 on failure (errnoOut set).
    int Send(const unsigned char datagram[DEVICE_HEARTBEAT_LEN], int *errnoOut = nullptr);

private:
    int m_fd = -1;
};
