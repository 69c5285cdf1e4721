/*
 * Recognises and builds dongle frames on plain byte buffers, keeping no state between calls. On
 * the receiving side Dongle_CleanHead strips the head of the buffer, and the answer checks then
 * test length, start, command and end bytes before they copy anything out. The builders write into
 * the caller's buffer and answer the length; the short commands go through frame(), which works
 * out L itself.
 */
#include "boards/families/dongle_frames.h"

#include <cstring>

namespace {

// n must not exceed len. The ranges overlap, hence memmove.
void drop(unsigned char *buf, int &len, int n)
{
    std::memmove(buf, buf + n, size_t(len - n));
    len -= n;
}

bool isStatusHead(const unsigned char *p)
{
    return p[1] == 0x13 && p[3] == 0xFB && p[4] == 0xFF;
}

} // namespace

int Dongle_CleanHead(unsigned char *buf, int len)
{
    while (len >= 6) {
        const int l = buf[1];
        // L leaves out the start byte and itself, so a frame takes L + 2 bytes: L 42 gives the
        // permitted 44, L 43 is dropped.
        if (buf[0] != DONGLE_START || l + 2 > DONGLE_MAX_FRAME) {
            drop(buf, len, 1);
        } else if (len > l + 2 && buf[l + 1] != DONGLE_END) {
            // Tested only when more than the whole frame is held, so a frame still arriving stays.
            // Just one byte goes, because a real start byte may lie inside the false frame.
            drop(buf, len, 1);
        } else if (l == 4 && buf[4] == 0x52 && buf[5] == DONGLE_END) {
            drop(buf, len, 6); // a board heartbeat passing through
        } else if (isStatusHead(buf)) {
            if (len < 21)
                return 0; // an incomplete status frame: wait for none of it
            // Only reached with exactly 21 bytes held, as the end check above handles longer
            // input. The bytes stay until another one arrives.
            if (buf[20] != DONGLE_END)
                break;
            drop(buf, len, 21);
        } else if (l == 4 && buf[3] == 0 && buf[5] == DONGLE_END) {
            drop(buf, len, 6);
        } else {
            break;
        }
    }
    return len;
}

bool Dongle_ParseNodeFrame(const unsigned char *p, int protocol, const unsigned char *dongleId, DongleNodeFrame *out)
{
    // No length is passed: the caller must hold L + 2 bytes. Comparing p[1] first keeps the end
    // byte reads at 31 and 43 within that. On false, out may be partly overwritten.
    if (p[0] != DONGLE_START || p[3] != 0x06)
        return false;
    DONGLENODE &n = out->node;
    n = DONGLENODE{};
    const unsigned char *desc;
    if (protocol == 1) {
        if (p[1] != 0x1E || p[31] != DONGLE_END)
            return false;
        std::memcpy(n.ieee, p + 5, DONGLE_ID_LEN);
        n.innerId = p[13];
        desc = p + 14;
        n.status = p[30];
        out->active = n.innerId != 0;
    } else {
        if (p[1] != 0x2A || p[43] != DONGLE_END)
            return false;
        n.innerId = p[2];
        std::memcpy(n.ieee, p + 4, DONGLE_ID_LEN);
        n.status = p[20];
        desc = p + 24;
        // Without a dongleId every node of the old module counts as inactive.
        out->active = dongleId && std::memcmp(p + 12, dongleId, DONGLE_ID_LEN) == 0 && p[21] == 1;
    }
    // All 16 bytes may be text, so the description need not end in a zero.
    for (int i = 0; i < DONGLE_DESC_LEN; ++i)
        n.description[i] = desc[i] == 0xFF ? 0 : desc[i];
    return true;
}

bool Dongle_NewProbeAnswer(const unsigned char *p, int len, unsigned char *id)
{
    if (len < 13 || p[0] != DONGLE_START || p[1] != 0x0B || p[3] != 0x02 || p[12] != DONGLE_END)
        return false;
    std::memcpy(id, p + 4, DONGLE_ID_LEN);
    return true;
}

bool Dongle_OldProbeAnswer(const unsigned char *p, int len, unsigned char *id)
{
    // An old node frame has this same shape, so it passes here too, and id then receives the 8
    // bytes that Dongle_ParseNodeFrame stores as ieee.
    if (len < 44 || p[0] != DONGLE_START || p[1] != 0x2A || p[3] != 0x06 || p[43] != DONGLE_END)
        return false;
    std::memcpy(id, p + 4, DONGLE_ID_LEN);
    return true;
}

bool Dongle_BindAnswer(const unsigned char *p, int len, unsigned char command)
{
    return len >= 14 && p[0] == DONGLE_START && p[3] == command && p[12] != 0 && p[13] == DONGLE_END;
}

int Dongle_SignalReport(const unsigned char *p, int len, DONGLESIGNAL *out)
{
    if (len < 22 || p[0] != DONGLE_START || p[1] != 0x14 || p[3] != 0xFC || p[21] != DONGLE_END)
        return -1;
    *out = DONGLESIGNAL{};
    // A count byte of 12 gives count 2, and a raw level of 55 becomes 200. On 0 the table has been
    // cleared; on -1 it is left as it was.
    if (p[4] <= 10)
        return 0;
    out->count = static_cast<uint8_t>(p[4] - 10);
    for (int i = 0; i < 16; ++i)
        out->level[i] = static_cast<uint8_t>(255 - p[5 + i]);
    return 1;
}

bool Dongle_SignalStopAnswer(const unsigned char *p, int len)
{
    return len >= 5 && p[0] == DONGLE_START && p[1] == 0x03 && p[3] == 0xF4 && p[4] == DONGLE_END;
}

int Dongle_PkgTestFrame(const unsigned char *p, int len, int count)
{
    // The frame holds the count in one byte, so a count above 255 matches nothing.
    if (len < 15 || p[0] != DONGLE_START || p[1] != 0x0D || p[2] != 0x00 || p[3] != 0xFA || p[13] != count ||
        p[14] != DONGLE_END)
        return -1;
    return p[12];
}

namespace {

int frame(unsigned char *out, std::initializer_list<unsigned char> body)
{
    int n = 0;
    out[n++] = DONGLE_START;
    // The added 1 is the end byte: the body 00 01 becomes 7E 03 00 01 CE, 5 bytes in all.
    out[n++] = static_cast<unsigned char>(body.size() + 1);
    for (unsigned char b : body)
        out[n++] = b;
    out[n++] = DONGLE_END;
    return n;
}

} // namespace

int Dongle_BuildNewProbe(unsigned char *out)
{
    return frame(out, {0x00, 0x01});
}

int Dongle_BuildOldProbe(unsigned char *out)
{
    return frame(out, {0x00, 0x00, 0x00});
}

int Dongle_BuildNodeList(int protocol, int list, unsigned char *out)
{
    if (protocol == 1)
        return frame(out, {0x00, 0x03, static_cast<unsigned char>(list)});
    return frame(out, {0x00, 0x00, 0x01});
}

int Dongle_BuildBind(const DONGLENODE &node, const char *description, unsigned char *out)
{
    int n = 0;
    out[n++] = DONGLE_START;
    // 0x1C is 28: two bytes before the id, 8 of id, 16 of description, the status and the end
    // byte. The frame takes 30 bytes.
    out[n++] = 0x1C;
    out[n++] = 0x00;
    out[n++] = 0x05;
    std::memcpy(out + n, node.ieee, DONGLE_ID_LEN);
    n += DONGLE_ID_LEN;
    std::memset(out + n, 0, DONGLE_DESC_LEN);
    // A longer description is cut at 16 bytes, a shorter one keeps the zeros set above.
    if (description)
        std::memcpy(out + n, description, strnlen(description, DONGLE_DESC_LEN));
    n += DONGLE_DESC_LEN;
    out[n++] = node.status;
    out[n++] = DONGLE_END;
    return n;
}

int Dongle_BuildUnbind(const DONGLENODE &node, unsigned char *out)
{
    int n = 0;
    out[n++] = DONGLE_START;
    // 0x0C is 12: two bytes, the id, the inner number and the end byte, 14 bytes in all.
    out[n++] = 0x0C;
    out[n++] = 0x00;
    out[n++] = 0x07;
    std::memcpy(out + n, node.ieee, DONGLE_ID_LEN);
    n += DONGLE_ID_LEN;
    out[n++] = static_cast<unsigned char>(node.innerId);
    out[n++] = DONGLE_END;
    return n;
}

int Dongle_BuildSignalStart(unsigned char *out)
{
    return frame(out, {0x00, 0x23});
}

int Dongle_BuildSignalStop(unsigned char *out)
{
    return frame(out, {0x00, 0x24});
}

int Dongle_BuildPkgTest(int count, unsigned char *out)
{
    // Only the low byte of count is sent.
    return frame(out, {0x00, 0x21, static_cast<unsigned char>(count)});
}
