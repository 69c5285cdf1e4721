/*
 * Formats bytes as hex through a digit table, one nibble at a time.
 */
#include "core/hex_text.h"

namespace {
constexpr int kHexMaxBytes = 65;
}

const char *COM_BytesToHex(const unsigned char *bytes, int length)
{
    // Three characters per byte plus the terminator: 65 bytes fill all 196.
    thread_local char text[kHexMaxBytes * 3 + 1];
    if (!bytes || length <= 0)
        return nullptr;
    const int n = length < kHexMaxBytes ? length : kHexMaxBytes;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        text[i * 3] = digits[bytes[i] >> 4];
        text[i * 3 + 1] = digits[bytes[i] & 15];
        text[i * 3 + 2] = ' ';
    }
    // The last space stays, so byte 10 alone gives "0A ".
    text[n * 3] = 0;
    return text;
}
