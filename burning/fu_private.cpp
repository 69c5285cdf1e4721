// Newer-protocol private configuration of a running board: capacitive parameters, the multi-IR
// firmware name, side gains and tube thresholds, read and rewritten through the caller's device.

#include "burning/fu_protocol.h"

#include "core/hex_text.h"
#include "core/log.h"
#include "core/pool/hub.h"

#include <cstring>
#include <vector>

namespace {

// Little-endian: the bytes 10 02 00 00 read as 0x210, which is 528. put32 is the inverse.
uint32_t get32(const unsigned char *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void put32(unsigned char *b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

// Reads packages strictly: any non-zero return code is a failure (1), for data written back.
int readStrict(HIDDevice *device, unsigned areaId, unsigned char *dest, int pkgCount)
{
    // Stops at the first failure, leaving dest partly filled, so callers must discard it unless 0
    // comes back. FU_GetPrivateCfgInfoFromFlash zeroes a refused package instead; burning such
    // zeros back would wipe settings the board still holds.
    for (int i = 0; i < pkgCount; ++i) {
        int rc = 0;
        const int r = FU_ReadFlash_Std(device, areaId, i, 32, FU_PKG_LEN, dest + size_t(i) * FU_PKG_LEN, &rc);
        if (r != 0)
            return r;
        if (rc != 0) {
            Pub_LogMessage(LOG_COM, "FU_GetPrivateCfgInfoFromFlash", 3, "  PkgIndex:%d answered with return code %d",
                           i, rc);
            return 1;
        }
    }
    return 0;
}

// Stays inside this file: FU_WriteFlashCapLMD answers it by rewriting a single package,
// FU_BurnGainToFlash turns it into 1.
constexpr int kNoBlock = -2;

// Reads the 244-package block, lets change() set bytes, updates the checksum by the changed byte
// values and burns the block back. 0, 1 when the block cannot be read, kNoBlock when the board
// keeps no such block (nothing written), or the transfer's code.
template<typename Change>
int rewritePrivateBlock(HIDDevice *device, const char *fn, Change change)
{
    BurnBoardIds ids;
    if (!FU_BoardIds(device, fn, &ids))
        return 1;
    std::vector<unsigned char> block(FU_PRIVATE_BLOCK_LEN, 0);
    if (readStrict(device, ids.specArea, block.data(), FU_PRIVATE_BLOCK_PKGS) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "FU_GetPrivateCfgInfoFromFlash error");
        return 1;
    }
    // Checked before change() runs, because without a valid block there is no stored checksum to
    // carry forward.
    if (!FU_PrivateBlockPresent(block.data()))
        return kNoBlock;
    // The checksum is corrected by difference, so the bytes as read have to be kept until change()
    // is done.
    const std::vector<unsigned char> before = block;
    change(block.data());
    FU_AdjustPrivateChecksum(block.data(), before.data());
    Pub_LogMessage(LOG_COM, fn, 6, "  CheckSum:%u", get32(block.data() + FU_PRIVATE_CHECKSUM_AT));
    Pub_LogMessage(LOG_COM, fn, 6, "  PreLength:%d", int(get32(block.data() + FU_PRIVATE_LENGTH_AT)));
    // Zeroed before the signal announces the package total, so progress does not begin at the
    // count left by an earlier transfer.
    g_nSentPkgNum = 0;
    g_pubComClass.EmitSignalFwStartWritePkg(FU_PRIVATE_BLOCK_PKGS);
    const int r = FU_BurnData(device, block.data(), ids.specArea, FU_PRIVATE_BLOCK_LEN, FU_PRIVATE_BLOCK_PKGS);
    if (r != 0)
        Pub_LogMessage(LOG_COM, fn, 3, "write private config to flash error");
    return r;
}

} // namespace

// The length field decides: 0 means no block, and so does 0xFFFFFFFF, which is what erased flash
// reads as. A null pointer also counts as absent.
bool FU_PrivateBlockPresent(const unsigned char *block)
{
    if (!block)
        return false;
    const uint32_t length = get32(block + FU_PRIVATE_LENGTH_AT);
    return length != 0 && length != 0xFFFFFFFFu;
}

// Adds new minus old for each byte to the stored sum instead of summing the block afresh: with a
// sum of 1000, a byte going from 5 to 3 gives 998. Unsigned arithmetic wraps, so the order of
// additions and subtractions does not matter. Both buffers must hold FU_PRIVATE_BLOCK_LEN bytes,
// and a second call with the same old copy would apply the differences twice.
void FU_AdjustPrivateChecksum(unsigned char *block, const unsigned char *old)
{
    if (!block || !old)
        return;
    uint32_t sum = get32(block + FU_PRIVATE_CHECKSUM_AT);
    for (int i = 0; i < FU_PRIVATE_BLOCK_LEN; ++i) {
        // Skips everything from the length field through the four checksum bytes; the checksum
        // must not count itself.
        if (i >= FU_PRIVATE_LENGTH_AT && i < FU_PRIVATE_CHECKSUM_AT + 4)
            continue;
        sum = sum + block[i] - old[i];
    }
    put32(block + FU_PRIVATE_CHECKSUM_AT, sum);
}

// Reads from package 0 onward, so a caller wanting package 1 asks for two and looks at offset
// FU_PKG_LEN. dest needs pkgCount * FU_PKG_LEN bytes and is filled only after the last package
// arrived, so a failed transfer leaves it untouched.
int FU_GetPrivateCfgInfoFromFlash(HIDDevice *device, unsigned char *dest, int pkgCount)
{
    static const char *fn = "FU_GetPrivateCfgInfoFromFlash";
    if (!device || !dest || pkgCount <= 0)
        return 1;
    BurnBoardIds ids;
    if (!FU_BoardIds(device, fn, &ids))
        return 1;
    std::vector<unsigned char> buf(size_t(pkgCount) * FU_PKG_LEN, 0);
    for (int i = 0; i < pkgCount; ++i) {
        int rc = 0;
        unsigned char *d = buf.data() + size_t(i) * FU_PKG_LEN;
        const int r = FU_ReadFlash_Std(device, ids.specArea, i, 32, FU_PKG_LEN, d, &rc);
        if (r != 0)
            return r;
        // A package the board refuses becomes zeros and reading goes on, with 0 still returned.
        // That suits values to display; code that writes data back uses readStrict.
        if (rc != 0)
            std::memset(d, 0, FU_PKG_LEN);
        Pub_LogMessage(LOG_COM, fn, 7, "FU_ReadFlash_Std OK , PkgIndex:%d, read[%d][%s]", i, FU_PKG_LEN,
                       COM_BytesToHex(d, FU_PKG_LEN));
    }
    std::memcpy(dest, buf.data(), buf.size());
    Pub_LogMessage(LOG_COM, fn, 6, "  Covert data from flash ok");
    Pub_LogMessage(LOG_COM, fn, 6, "  free memory ok");
    return 0;
}

// The outputs are assigned only after a successful read, so on failure they keep their former
// values. A threshold byte of 0xF6 comes out as -10.
int FU_CAP_GetPrivateParms(HIDDevice *device, int *sensitivity, int *blackboardCover, int *realtimeThreshold,
                           int *edgeSensitivity, int *stylusEraser)
{
    static const char *fn = "FU_CAP_GetPrivateParms";
    if (!device || !sensitivity || !blackboardCover || !realtimeThreshold || !edgeSensitivity || !stylusEraser)
        return 1;
    unsigned char p[FU_PKG_LEN];
    const int r = FU_GetPrivateCfgInfoFromFlash(device, p, 1);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  read pkg0 error");
        return r;
    }
    *sensitivity = p[1];
    *blackboardCover = p[7];
    // The threshold runs from -127 to 127 and is kept as one two's-complement byte.
    *realtimeThreshold = static_cast<int8_t>(p[8]);
    *edgeSensitivity = p[9];
    *stylusEraser = p[6];
    Pub_LogMessage(LOG_COM, fn, 6,
                   "read cap sensitivity value (%d) isCapBlackBrdCover(%d), capRealtimeValueThreshold(%d), "
                   "capEdgeSensitivity(%d), isCapStylusAndEraserOn(%d) OK.",
                   p[1], p[7], *realtimeThreshold, p[9], p[6]);
    return 0;
}

// Returns -1 for arguments it refuses, before any contact with the board, otherwise 0 or the code
// of the step that failed. The byte positions match those FU_CAP_GetPrivateParms reads; a
// threshold of -10 is stored as 0xF6.
int FU_WriteFlashCapLMD(HIDDevice *device, int seq, int status, int value, int blackboardCover, int realtimeThreshold,
                        int edgeSensitivity, int stylusEraser)
{
    static const char *fn = "FU_WriteFlashCapLMD";
    if (!device || seq < 0)
        return -1;
    if (status == 1) {
        Pub_LogMessage(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    // The offsets all lie within the first package, so the same change fits the whole block and
    // the lone package of the fallback.
    const auto change = [&](unsigned char *b) {
        b[7] = uint8_t(blackboardCover);
        b[8] = uint8_t(realtimeThreshold);
        b[9] = uint8_t(edgeSensitivity);
        b[6] = uint8_t(stylusEraser);
        b[1] = uint8_t(value);
    };
    // A board that keeps a checksummed block gets it back whole with the checksum updated; one
    // without gets its first package rewritten alone.
    int r = rewritePrivateBlock(device, fn, change);
    // Only a missing block leads here. After a failed read or burn the code is returned as it is,
    // since rewriting one package of a checksummed block would leave its checksum stale.
    if (r == kNoBlock) {
        BurnBoardIds ids;
        unsigned char p[FU_PKG_LEN];
        // The package is read strictly again because its other bytes go back to flash unchanged
        // along with the five new ones.
        if (!FU_BoardIds(device, fn, &ids) || readStrict(device, ids.specArea, p, 1) != 0) {
            Pub_LogMessage(LOG_COM, fn, 3, " FU_GetPrivateCfgInfoFromFlash error");
            return 1;
        }
        change(p);
        r = FU_BurnData(device, p, ids.specArea, FU_PKG_LEN, 1);
        if (r != 0)
            Pub_LogMessage(LOG_COM, fn, 3, "write private config to flash error");
    }
    if (r == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "save cap lmd info(%d) OK", value);
    return r;
}

// The name is split over two packages: nine bytes from offset 23 of package 0, the rest from the
// start of package 1. Returns -2 when no name is stored, so callers can tell that from a failed
// read.
int FU_IRMULT_GetFirmwareName(HIDDevice *device, CONNECTINFO *conInfo)
{
    static const char *fn = "FU_IRMULT_GetFirmwareName";
    if (!device || !conInfo)
        return 1;
    unsigned char p0[FU_PKG_LEN], p1[2 * FU_PKG_LEN];
    int r = FU_GetPrivateCfgInfoFromFlash(device, p0, 1);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  read pkg0 error");
        return r;
    }
    // Two 0xFF bytes where the name begins mean that this area was never written.
    if (p0[23] == 0xFF && p0[24] == 0xFF) {
        Pub_LogMessage(LOG_COM, fn, 3, "  firmwarename data empty");
        return -2;
    }
    r = FU_GetPrivateCfgInfoFromFlash(device, p1, 2);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  read pkg1 error");
        return r;
    }
    std::memcpy(conInfo->firmwareName, p0 + 23, 9);
    // The name is read as text: its last byte stays the terminator.
    std::memcpy(conInfo->firmwareName + 9, p1 + FU_PKG_LEN, sizeof conInfo->firmwareName - 10);
    conInfo->firmwareName[sizeof conInfo->firmwareName - 1] = '\0';
    // Set only once both reads have succeeded; an earlier return leaves the thresholds of the
    // previous board in place.
    g_nBadTubeBaseValue = p1[FU_PKG_LEN + 16];
    g_nMinTubeValue = p1[FU_PKG_LEN + 17];
    Pub_LogMessage(LOG_COM, fn, 6, "read firmwarename(%.20s) OK.", conInfo->firmwareName);
    Pub_LogMessage(LOG_COM, fn, 6, "  badTubeBaseValue:%d, minTubeValue:%d", g_nBadTubeBaseValue.load(),
                   g_nMinTubeValue.load());
    return 0;
}

// The gains are bytes 44 to 47 counted from the start of package 0, the same positions
// FU_BurnGainToFlash writes. They are returned as 0 to 255, and gains is left alone when the read
// fails.
int FU_IRMULT_GetSideGain(HIDDevice *device, int gains[4])
{
    static const char *fn = "FU_IRMULT_GetSideGain";
    if (!device || !gains)
        return 1;
    unsigned char p[2 * FU_PKG_LEN];
    const int r = FU_GetPrivateCfgInfoFromFlash(device, p, 2);
    if (r != 0) {
        Pub_LogMessage(LOG_COM, fn, 6, "  read pkg1 error");
        return r;
    }
    for (int i = 0; i < 4; ++i)
        gains[i] = p[44 + i];
    Pub_LogMessage(LOG_COM, fn, 6, "read gain value (%d, %d, %d, %d) OK.", gains[0], gains[1], gains[2], gains[3]);
    return 0;
}

// Each gain keeps only its low byte, so 260 would be stored as 4; callers should stay within 0 to
// 255. The rest of the block is burnt back as read, apart from the updated checksum.
int FU_BurnGainToFlash(HIDDevice *device, const int gains[4])
{
    static const char *fn = "FU_BurnGainToFlash";
    if (!device || !gains)
        return 1;
    Pub_LogMessage(LOG_COM, fn, 6, "(%d, %d, %d, %d)", gains[0], gains[1], gains[2], gains[3]);
    int r = rewritePrivateBlock(device, fn, [&](unsigned char *b) {
        for (int i = 0; i < 4; ++i)
            b[44 + i] = uint8_t(gains[i]);
    });
    // There is no single-package fallback for gains as there is for the capacitive values; nothing
    // has been written at this point, and the caller gets an ordinary failure code.
    if (r == kNoBlock) {
        Pub_LogMessage(LOG_COM, fn, 3, "  no private block on the board, gains not written");
        r = 1;
    }
    if (r == 0)
        Pub_LogMessage(LOG_COM, fn, 6, "write private config to flash OK");
    return r;
}
