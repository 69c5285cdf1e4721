#pragma once
// Frames of the wireless dongle: 0x7E, L (the bytes after L up to and including the end byte),
// the frame's bytes with its command in byte 3, then 0xCE. Pure functions over bytes: the head
// cleaning of received bytes, the node frames of the new and old radio modules, signal reports,
// packet-loss frames, and the host's commands.

#include <cstddef>
#include <cstdint>

constexpr unsigned char DONGLE_START = 0x7E;
constexpr unsigned char DONGLE_END = 0xCE;
constexpr int DONGLE_ID_LEN = 8;
constexpr int DONGLE_DESC_LEN = 16;
constexpr int DONGLE_ACT_NODES = 5;
constexpr int DONGLE_UNACT_NODES = 10;
// Old modules answer in 44-byte frames, the longest the dongle sends; the head cleaning keeps
// frames up to this length.
constexpr int DONGLE_MAX_FRAME = 44;

// One node of the dongle's lists.
struct DONGLENODE
{
    int32_t innerId;                    // the node's number in the dongle; 0 in the inactive list
    uint8_t ieee[DONGLE_ID_LEN];        // the node's IEEE id
    uint8_t status;                     // sent back as read when the node is bound
    uint8_t description[DONGLE_DESC_LEN]; // bytes 0xFF stored as 0
};
static_assert(sizeof(DONGLENODE) == 32 && alignof(DONGLENODE) == 4);
static_assert(offsetof(DONGLENODE, ieee) == 4 && offsetof(DONGLENODE, status) == 12 &&
              offsetof(DONGLENODE, description) == 13);

// Signal levels of the last valid report: count and 16 levels (255 - raw).
struct DONGLESIGNAL
{
    uint8_t count;
    uint8_t level[16];
};
static_assert(sizeof(DONGLESIGNAL) == 17);

// Drops from the head of buf what cannot start a frame the host waits for: a byte that is not
// 0x7E, a frame longer than DONGLE_MAX_FRAME, a frame without its end byte (while more bytes
// than the frame are held), a board heartbeat passing through (6 bytes, byte 4 0x52), a 21-byte
// status frame (or, while it is incomplete, everything), a 6-byte frame with command 0. Works
// while at least 6 bytes are held; answers the new length.
int Dongle_CleanHead(unsigned char *buf, int len);

// A node frame found by Dongle_WalkNodeFrames.
struct DongleNodeFrame
{
    bool active;
    DONGLENODE node;
};
// Walks received bytes for node frames of the protocol (1 new module, 0 old; the old module's
// active nodes are held by dongleId and bound). Calls sink for each; logs skipped bytes under
// name. Answers the number of node frames found.
template <typename Sink>
int Dongle_WalkNodeFrames(const unsigned char *buf, int len, int protocol, const unsigned char *dongleId,
                          const char *name, Sink sink);
// One node frame at p (L + 2 bytes held), or false when p is not a node frame of the protocol.
bool Dongle_ParseNodeFrame(const unsigned char *p, int protocol, const unsigned char *dongleId, DongleNodeFrame *out);

// The probe answers: 13 bytes (new) and 44 bytes (old), the dongle id copied out.
bool Dongle_NewProbeAnswer(const unsigned char *p, int len, unsigned char *id);
bool Dongle_OldProbeAnswer(const unsigned char *p, int len, unsigned char *id);
// Bind (command 0x08) and unbind (0x0A) answers of 14 bytes.
bool Dongle_BindAnswer(const unsigned char *p, int len, unsigned char command);
// The signal report of 22 bytes: 1 valid with levels, 0 dropped (count byte 10 or less, the
// table cleared), -1 not a report.
int Dongle_SignalReport(const unsigned char *p, int len, DONGLESIGNAL *out);
// The 5-byte answer to the end of the signal measurement.
bool Dongle_SignalStopAnswer(const unsigned char *p, int len);
// A packet-loss frame of 15 bytes for the requested count: its sequence number, or -1.
int Dongle_PkgTestFrame(const unsigned char *p, int len, int count);

// Host commands; each answers its length. out holds at least 32 bytes.
int Dongle_BuildNewProbe(unsigned char *out);
int Dongle_BuildOldProbe(unsigned char *out);
int Dongle_BuildNodeList(int protocol, int list, unsigned char *out);
int Dongle_BuildBind(const DONGLENODE &node, const char *description, unsigned char *out);
int Dongle_BuildUnbind(const DONGLENODE &node, unsigned char *out);
int Dongle_BuildSignalStart(unsigned char *out);
int Dongle_BuildSignalStop(unsigned char *out);
int Dongle_BuildPkgTest(int count, unsigned char *out);

#include "boards/families/dongle_frames_walk.h"
