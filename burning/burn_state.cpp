/*
 * Finds, opens and identifies the board to be burnt, and holds the results, package counts and
 * board identities that the burn steps share. Burn_ConnectApp runs the path in order: forget the
 * old identity, detect exactly one board, open it with the HID handshake, then the whiteboard
 * handshake, whose parsed reply is stored for that device. Later checks such as
 * Burn_CheckTargetType read the stored identity instead of asking the board again. The numbers are
 * atomics that can be read from another thread while a job runs; the identities lie in a map
 * behind a mutex.
 */
#include "burning/burn_state.h"

#include "burning/burn_links.h"
#include "core/hex_text.h"
#include "core/pool/boardinfo_records.h"
#include "core/log.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// The three results start at -1, a value no burn code has, so a reader can tell "no result yet"
// from success, which is 0.
std::atomic<int> g_nConnectResult{-1};
std::atomic<int> g_nBurnResult{-1};
std::atomic<int> g_nDisconnectResult{-1};
std::atomic<int> g_nSentPkgNum{0};
// Set together with the next three by Burn_CountPackages and equal to their sum.
std::atomic<int> g_nTotalPkgNum{0};
std::atomic<int> nAppTotalPkgNum{0};
std::atomic<int> nGenCfgTotalPkgNum{0};
std::atomic<int> nSpecCfgTotalPkgNum{0};
std::atomic<int> g_nFwConnected{0};
// These three repeat the area ids of the burn tool's own device and are written by Burn_SetIds.
// Burn_ForgetIds does not clear them, so they keep the last board's values until the next
// whiteboard handshake stores new ones.
std::atomic<unsigned> g_nAppAreaId{0};
std::atomic<unsigned> g_nGenCfgAreaId{0};
std::atomic<unsigned> g_nSpecCfgAreaId{0};
std::atomic<int> g_nCapLMD{0};
std::atomic<int> g_nCapBlackBrdCover{0};
std::atomic<int> g_nCapRealtimeThreshold{0};
std::atomic<int> g_nCapEdgeSensitivity{0};
std::atomic<int> g_nCapStylusAndEraserOn{0};
std::atomic<int> g_nCapDefLMD{0};
std::atomic<int> g_nCapDefBlackBrdCover{0};
std::atomic<int> g_nCapDefRealtimeThreshold{0};
std::atomic<int> g_nCapDefEdgeSensitivity{0};
std::atomic<int> g_nCapDefStylusAndEraserOn{0};
std::atomic<int> g_nIRGain{0};
std::atomic<int> g_nBadTubeBaseValue{0};
std::atomic<int> g_nMinTubeValue{0};

const char *BurnResultName(int code)
{
    // Indexed by the code itself, so the order has to follow the burn codes. Code 12 has an empty
    // name to keep the later ones in place; the assertion below checks the number of names, not
    // their order.
    static const char *const names[] = {"Success",
                                        "HIDHandShakeFailed",
                                        "WBHandShakeFailed",
                                        "BootloaderConnectFailed",
                                        "BootloaderDisconnectFailed",
                                        "BootloaderHandshakeFailed",
                                        "UpgradeCommandFailed",
                                        "DataPackageWriteFailed",
                                        "SwitchToBootloaderModeFailed",
                                        "HIDDetectFailed",
                                        "ReadConfigDataFailed",
                                        "WriteFlashFailed",
                                        "",
                                        "BurnStartFailed",
                                        "BurnStartRetCodeErr",
                                        "BurnFailed",
                                        "BurnRetCodeErr",
                                        "BurnEndFailed",
                                        "BurnEndRetCodeErr",
                                        "SubTypeMismatch",
                                        "BoardTypeDiffers",
                                        "BoardTypeUnknown"};
    static_assert(sizeof names / sizeof names[0] == BURN_LAST_CODE + 1, "a name for every code");
    // Covers the starting value -1 as well, which has no name.
    if (code < 0 || code >= int(sizeof names / sizeof names[0]))
        return "";
    return names[code];
}

// Answers 0 only when exactly one board is present. It has to run before COMMON_HID_Handshake,
// which picks its path from the list remembered here.
int FW_DetectHidDevice_Start()
{
    static const char *fn = "FW_DetectHidDevice_Start";
    const std::vector<std::string> paths = burnLinks().findBoards ? burnLinks().findBoards() : std::vector<std::string>{};
    if (paths.empty()) {
        Pub_LogMessage(LOG_COM, fn, 3, "find no hid dev");
        return 1;
    }
    if (paths.size() > 1) {
        // The burn would otherwise write into whichever board sorts first.
        Pub_LogMessage(LOG_COM, fn, 3, "only one hid in burn mode: %d boards found, unplug the others",
                       int(paths.size()));
        return 1;
    }
    if (burnLinks().selectBoard)
        burnLinks().selectBoard(paths[0]);
    return 0;
}

// Opens the listed board at index and does the application handshake. It answers 0 with the device
// left open, -1 without a device, 1 when the board is not listed or does not open, and 2 when the
// handshake fails. The failures after the open attempt close the device again.
int COMMON_HID_Handshake(int index, HIDDevice *device)
{
    static const char *fn = "COMMON_HID_Handshake";
    if (!device)
        return -1;
    const std::vector<std::string> paths =
        burnLinks().listedBoards ? burnLinks().listedBoards() : std::vector<std::string>{};
    Pub_LogMessage(LOG_COM, fn, 6, "g_com_strlistHidDevName, size(%d)", int(paths.size()));
    if (index < 0 || index >= int(paths.size())) {
        Pub_LogMessage(LOG_COM, fn, 3, "   no hid dev");
        return 1;
    }
    const std::string &path = paths[size_t(index)];
    // The open call answers the report length, which the handshake below needs; that is why 0
    // counts as a failure.
    const int len = BurnDev_Open(device, path.c_str());
    if (len <= 0) {
        BurnDev_Close(device);
        Pub_LogMessage(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    if (!burnLinks().hidHandshake || burnLinks().hidHandshake(device, len) != 0) {
        BurnDev_Close(device);
        Pub_LogMessage(LOG_COM, fn, 3, "hid handshake failed.");
        return 2;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "hid handshake OK.");
    return 0;
}

int FW_FormatFirmwareVersion(const unsigned char *reply, char *text)
{
    if (!reply || !text)
        return -1;
    // Reads bytes 3 to 10, so the reply needs at least 11. The text is 8 pairs of digits with 7
    // dots, so the caller's buffer needs 24 bytes with the terminator.
    std::snprintf(text, 30, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", reply[3], reply[4], reply[5], reply[6],
                  reply[7], reply[8], reply[9], reply[10]);
    return 0;
}

static unsigned le32(const unsigned char *b)
{
    // Lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is made unsigned before the
    // shift, because shifting a large byte by 24 as an int would run into the sign bit.
    return unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
}

namespace {

std::mutex g_idsLock;
// Keyed by the device's address alone. An entry has to be forgotten before its device is
// destroyed, or a later device at the same address would inherit it.
std::map<HIDDevice *, BurnBoardIds> g_ids;

} // namespace

BurnBoardIds Burn_IdsOf(HIDDevice *device)
{
    std::lock_guard<std::mutex> l(g_idsLock);
    const auto it = g_ids.find(device);
    // Looks up without inserting, so asking about an unknown device gives default ids and leaves
    // the map unchanged. The caller gets a copy and needs no lock.
    return it == g_ids.end() ? BurnBoardIds{} : it->second;
}

void Burn_SetIds(HIDDevice *device, const BurnBoardIds &ids)
{
    if (!device)
        return;
    {
        std::lock_guard<std::mutex> l(g_idsLock);
        g_ids[device] = ids;
    }
    // Done after the lock is released, so the call-out behind BurnDev_Tool never runs while the
    // map is locked.
    if (device == BurnDev_Tool()) {
        g_nAppAreaId = ids.appArea;
        g_nGenCfgAreaId = ids.genArea;
        g_nSpecCfgAreaId = ids.specArea;
    }
}

void Burn_ForgetIds(HIDDevice *device)
{
    std::lock_guard<std::mutex> l(g_idsLock);
    g_ids.erase(device);
}

BurnIdsScope::BurnIdsScope(HIDDevice *device, const BurnBoardIds &ids) : m_device(device)
{
    Burn_SetIds(device, ids);
}
// Stores nothing itself, but whatever is stored for the device during the scope is still forgotten
// at its end.
BurnIdsScope::BurnIdsScope(HIDDevice *device) : m_device(device) {}
BurnIdsScope::~BurnIdsScope()
{
    Burn_ForgetIds(m_device);
}

int Burn_ParseWbReply(const unsigned char *reply, int len, BurnWbReply *out)
{
    // The last byte read below is index 29, so the minimum length has to be at least 30. On
    // failure the caller's record is left untouched.
    if (!reply || !out || len < BURN_WB_REPLY_MIN_LEN)
        return 1;
    *out = BurnWbReply{};
    out->mode = reply[2];
    // The bootloader answers 0xFF in place of the type.
    if (reply[2] != 0xFF && reply[2] != 0)
        out->boardType = int(reply[2]) - 1;
    out->flashProtocol = reply[17] != 0;
    FW_FormatFirmwareVersion(reply, out->version);
    out->appArea = le32(reply + 18);
    out->genArea = le32(reply + 22);
    out->specArea = le32(reply + 26);
    // Bytes 7 to 10 are also the last four pairs of the version text: a version ending in
    // 0A.0B.0C.0D gives the word 0x0D0C0B0A.
    out->firmwareWord = le32(reply + 7);
    return 0;
}

// Asks the board who it is and stores the answer for the device. mode is already filled in when
// the old protocol makes the call fail, whereas version and the stored ids change only on success.
int FW_WB_HandShake(HIDDevice *device, unsigned char *mode, char *version, int len)
{
    static const char *fn = "FW_WB_HandShake";
    unsigned char r[BURN_REPORT_LEN] = {0};
    BurnWbReply reply;
    if (!device || !burnLinks().wbHandshake || burnLinks().wbHandshake(device, len, r) != 0 ||
        Burn_ParseWbReply(r, BURN_REPORT_LEN, &reply) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "wb handshake failed");
        return 1;
    }
    if (mode)
        *mode = reply.mode;
    // Starts from what is already stored, so that fields this reply does not settle are carried
    // over.
    BurnBoardIds ids = Burn_IdsOf(device);
    // The type learnt in application mode stays while the bootloader answers, so a burn that
    // restarted the board still knows which board it writes to.
    ids.bootloader = reply.mode == 0xFF;
    if (!ids.bootloader)
        ids.boardType = reply.boardType;
    if (!reply.flashProtocol) {
        Pub_LogMessage(LOG_COM, fn, 3, "   old burn protocol");
        return 1;
    }
    if (version)
        std::memcpy(version, reply.version, sizeof reply.version);
    ids.known = true;
    ids.appArea = reply.appArea;
    ids.genArea = reply.genArea;
    ids.specArea = reply.specArea;
    ids.firmwareWord = reply.firmwareWord;
    Burn_SetIds(device, ids);
    Pub_LogMessage(LOG_COM, fn, 6, "OK");
    return 0;
}

// Compares the configuration's type with the one stored for the burn tool's device. It answers 0
// only on a match with a known type, so a negative wanted type never passes.
int Burn_CheckTargetType(const char *fn, int wantedType)
{
    const int boardType = Burn_IdsOf(BurnDev_Tool()).boardType;
    if (boardType >= 0 && boardType == wantedType)
        return 0;
    if (boardType < 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "   the board never reported its type outside its bootloader, not burnt");
        return BURN_BOARD_TYPE_UNKNOWN;
    }
    Pub_LogMessage(LOG_COM, fn, 3, "   board type %d of the configuration differs from the board's type %d, not burnt",
                   wantedType, boardType);
    return BURN_BOARD_TYPE_DIFFERS;
}

namespace {

std::string subTypeText(const char *field, size_t len)
{
    std::string t;
    for (size_t i = 0; field && i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // A zero byte ends the text and so does 0xFF, so a field filled with 0xFF counts as empty,
        // as does a null field.
        if (c == 0 || c == 0xFF)
            break;
        t += char(c);
    }
    const size_t first = t.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Cuts blanks and tabs at both ends and keeps inner ones: in "  AB1 " the first kept position
    // is 2 and the last is 4, which gives 3 characters.
    return t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool Burn_SubTypeMismatch(const char *fn, const char *board, size_t boardLen, const char *model, size_t modelLen)
{
    const std::string b = subTypeText(board, boardLen), m = subTypeText(model, modelLen);
    // An empty text on either side is no mismatch: only two known and different sub-types stop the
    // burn.
    if (b.empty() || m.empty() || b == m)
        return false;
    Pub_LogMessage(LOG_COM, fn, 3, "   the board's sub type (%s) differs from the model's (%s), not burnt", b.c_str(),
                   m.c_str());
    return true;
}

// Stores and answers the code in one call, so a failing step can end with a single return and the
// shared result always equals the returned one.
int Burn_Fail(std::atomic<int> &result, int code)
{
    result = code;
    return code;
}

void Burn_CountPackages(const char *fn, int burnType, qsizetype appSize, int appPkgLen, int generalPkgNum,
                        int privateRows)
{
    Pub_LogMessage(LOG_COM, fn, 6, "  nBurnType:%d, (Special, General, APP)(%d, %d, %d)", burnType,
                   (burnType & 4) != 0, (burnType & 2) != 0, (burnType & 1) != 0);
    // Rounds up, so a partly filled last package counts: 1000 bytes in packages of 256 give (1000
    // + 255) / 256 = 4. appPkgLen must be above 0 when bit 1 is set. A burnType of 5 counts
    // firmware and private rows but not the general configuration.
    const int app = (burnType & 1) ? int((appSize + appPkgLen - 1) / appPkgLen) : 0;
    const int gen = (burnType & 2) ? generalPkgNum : 0;
    // Held to the number of rows a board record can keep: 300 counts as 250, a negative number as
    // 0.
    const int spec = (burnType & 4) ? std::clamp(privateRows, 0, BOARDINFO_MAX_PRIVATE_ROWS) : 0;
    nAppTotalPkgNum = app;
    nGenCfgTotalPkgNum = gen;
    nSpecCfgTotalPkgNum = spec;
    g_nTotalPkgNum = app + gen + spec;
    Pub_LogMessage(LOG_COM, fn, 6, "  nAppTotalPkgNum:%d, nGenCfgTotalPkgNum:%d, nSpecCfgTotalPkgNum:%d", app, gen, spec);
}

int FW_GetBurnResult()
{
    return g_nBurnResult;
}
int FW_GetConnectResult()
{
    return g_nConnectResult;
}
int FW_GetDisconnectResult()
{
    return g_nDisconnectResult;
}
int FW_GetSentPkgNum()
{
    return g_nSentPkgNum;
}

// On success the device stays open and g_nConnectResult is left alone, so the caller has to set
// the final result. Each failure stores its code there and answers the same code.
int Burn_ConnectApp(const char *fn, char *version, unsigned char *mode)
{
    // A new connect may find another board: nothing learnt of the last one carries over.
    Burn_ForgetIds(BurnDev_Tool());
    if (FW_DetectHidDevice_Start() != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
        return g_nConnectResult = BURN_HID_DETECT_FAILED;
    }
    if (BurnDev_IsOpen(BurnDev_Tool())) {
        BurnDev_Close(BurnDev_Tool());
        slate::sleepMs(60);
    }
    // Index 0 is the only possible one, because the detection above accepts exactly one board.
    if (COMMON_HID_Handshake(0, BurnDev_Tool()) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, "  App COMMON_HID_Handshake failed");
        BurnDev_Close(BurnDev_Tool());
        return g_nConnectResult = BURN_HID_HANDSHAKE_FAILED;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  App COMMON_HID_Handshake OK");
    if (FW_WB_HandShake(BurnDev_Tool(), mode, version, BURN_REPORT_LEN) != 0) {
        Pub_LogMessage(LOG_COM, fn, 3, " FW_WB_HandShake failed");
        BurnDev_Close(BurnDev_Tool());
        return g_nConnectResult = BURN_WB_HANDSHAKE_FAILED;
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  FW_WB_HandShake OK");
    return 0;
}

// Waits for a restarted board to come back and opens it on device. The stored ids are not
// forgotten here, unlike in Burn_ConnectApp, so the type learnt before the restart is still known
// afterwards.
int Burn_RedetectAfterRestart(HIDDevice *device, const char *fn)
{
    constexpr int kRedetectMs = 20000;
    slate::sleepMs(5000);
    // The 20 seconds start after the first 5. The limit is tested only after a failed round, so a
    // round begun at 19.9 seconds still runs to its end, at least 3 seconds later if a board is
    // detected.
    const int64_t since = slate::nowMs();
    bool detected = false;
    for (;;) {
        slate::sleepMs(60);
        g_nConnectResult = -1;
        if (FW_DetectHidDevice_Start() == 0) {
            // Stays true once a board was seen, so a later timeout is reported as a failed
            // handshake even if the board has vanished again.
            detected = true;
            Pub_LogMessage(LOG_COM, fn, 6, "  FW_DetectHidDevice_Start OK");
            slate::sleepMs(3000);
            if (COMMON_HID_Handshake(0, device) == 0)
                break;
        }
        if (slate::elapsedMs(since) > kRedetectMs) {
            if (!detected) {
                Pub_LogMessage(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
                return g_nConnectResult = BURN_HID_DETECT_FAILED;
            }
            Pub_LogMessage(LOG_COM, fn, 3, "  Bootloader COMMON_HID_Handshake failed");
            return g_nConnectResult = BURN_HID_HANDSHAKE_FAILED;
        }
    }
    Pub_LogMessage(LOG_COM, fn, 6, "  Bootloader COMMON_HID_Handshake OK");
    return 0;
}
