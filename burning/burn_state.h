#pragma once
// State and steps shared by the two HID flash protocols: the burn result codes, the process-wide
// result integers the burn window polls, the flash area identifiers of the last whiteboard
// handshake, the burn tool's device, and the connect steps (detection, application handshake,
// whiteboard handshake) both protocols run before they talk to a board's flash.

#include <QtGlobal>

#include <atomic>
#include <cstdint>

class HIDDevice;

// Burn result codes; -1 in a result integer means the operation still runs.
enum BurnResultCode {
    BURN_SUCCESS = 0,
    BURN_HID_HANDSHAKE_FAILED = 1,
    BURN_WB_HANDSHAKE_FAILED = 2,
    BURN_BOOTLOADER_CONNECT_FAILED = 3,
    BURN_BOOTLOADER_DISCONNECT_FAILED = 4,
    BURN_BOOTLOADER_HANDSHAKE_FAILED = 5,
    BURN_UPGRADE_COMMAND_FAILED = 6,
    BURN_DATA_PACKAGE_WRITE_FAILED = 7,
    BURN_SWITCH_TO_BOOTLOADER_FAILED = 8,
    BURN_HID_DETECT_FAILED = 9,
    BURN_READ_CONFIG_FAILED = 10,
    BURN_WRITE_FLASH_FAILED = 11,
    BURN_INVALID_PARAMS = 12,
    BURN_START_FAILED = 13,
    BURN_START_RETCODE_ERR = 14,
    BURN_FAILED = 15,
    BURN_RETCODE_ERR = 16,
    BURN_END_FAILED = 17,
    BURN_END_RETCODE_ERR = 18,
    BURN_SUBTYPE_MISMATCH = 19, // refused before any write: the board holds another model's sub type
    BURN_BOARD_TYPE_DIFFERS = 20, // refused before any write: the board reported another board type
    BURN_BOARD_TYPE_UNKNOWN = 21, // refused before any write: the board answered only from its bootloader
    BURN_LAST_CODE = BURN_BOARD_TYPE_UNKNOWN,
};

// The text the burn window shows for a code; empty for 12 and unknown codes.
const char *BurnResultName(int code);

// Result integers (written by the burn worker, polled by the GUI thread).
extern std::atomic<int> g_nConnectResult;
extern std::atomic<int> g_nBurnResult;
extern std::atomic<int> g_nDisconnectResult;
extern std::atomic<int> g_nSentPkgNum;
extern std::atomic<int> g_nTotalPkgNum;
extern std::atomic<int> nAppTotalPkgNum;
extern std::atomic<int> nGenCfgTotalPkgNum;
extern std::atomic<int> nSpecCfgTotalPkgNum;
extern std::atomic<int> g_nFwConnected;
// Flash area identifiers of the burn tool's board (reply bytes 18-21, 22-25, 26-29 of its last
// whiteboard handshake).
extern std::atomic<unsigned> g_nAppAreaId;
extern std::atomic<unsigned> g_nGenCfgAreaId;
extern std::atomic<unsigned> g_nSpecCfgAreaId;

// What a whiteboard handshake tells about the board behind one device: its three flash area
// identifiers, its firmware version word (version bytes 4-7, reply bytes 7-10 little-endian) and
// the board type it reported in application mode (-1 while it has only answered from its
// bootloader). Every device keeps its own, so one board's connect never redirects another board's
// flash writes.
struct BurnBoardIds
{
    bool known = false;
    unsigned appArea = 0;
    unsigned genArea = 0;
    unsigned specArea = 0;
    uint32_t firmwareWord = 0;
    int boardType = -1;
    bool bootloader = false; // the last handshake was answered by the bootloader
};
// The identifiers of a device's board; known is false when none were learnt or bound.
BurnBoardIds Burn_IdsOf(HIDDevice *device);
// Binds identifiers to a device (a reader thread's own device gets those its connect learnt).
void Burn_SetIds(HIDDevice *device, const BurnBoardIds &ids);
void Burn_ForgetIds(HIDDevice *device);
// Binds identifiers to a device for the life of the object, or only forgets them at its end.
class BurnIdsScope
{
public:
    BurnIdsScope(HIDDevice *device, const BurnBoardIds &ids);
    explicit BurnIdsScope(HIDDevice *device);
    ~BurnIdsScope();
    BurnIdsScope(const BurnIdsScope &) = delete;
    BurnIdsScope &operator=(const BurnIdsScope &) = delete;

private:
    HIDDevice *m_device;
};
// The one device through which the burn tool's operations talk to the board: BurnDev_Tool()
// (burning/burn_links.h).

// The capacitive parameters of the board: the current values and the defaults the sensitivity
// window restores (the values the board reported when it connected). The older protocol's connect
// step fills the sensitivity, the newer protocol's connection of a capacitive board all five.
extern std::atomic<int> g_nCapLMD;
extern std::atomic<int> g_nCapBlackBrdCover;
extern std::atomic<int> g_nCapRealtimeThreshold;
extern std::atomic<int> g_nCapEdgeSensitivity;
extern std::atomic<int> g_nCapStylusAndEraserOn;
extern std::atomic<int> g_nCapDefLMD;
extern std::atomic<int> g_nCapDefBlackBrdCover;
extern std::atomic<int> g_nCapDefRealtimeThreshold;
extern std::atomic<int> g_nCapDefEdgeSensitivity;
extern std::atomic<int> g_nCapDefStylusAndEraserOn;
// The multi-IR IR gain the older protocol's connect step reads.
extern std::atomic<int> g_nIRGain;
// Tube thresholds of the last multi-IR board read through the newer protocol.
extern std::atomic<int> g_nBadTubeBaseValue;
extern std::atomic<int> g_nMinTubeValue;

constexpr int BURN_REPORT_LEN = 64;

// Lists the HID boards and makes the first one the burn target: 0 with exactly one board listed,
// 1 with none, or with several (a burn never picks one of several boards; the operator unplugs
// the others).
int FW_DetectHidDevice_Start();
// Opens the listed board at index and runs the application handshake: 0 OK, 1 no board listed or
// open failure, 2 handshake refused, -1 without a device object.
int COMMON_HID_Handshake(int index, HIDDevice *device);
// What the flash protocols take from a whiteboard handshake reply, answered by the application or
// by the bootloader.
struct BurnWbReply
{
    unsigned char mode = 0;     // reply byte 2; 0xFF: the bootloader answers
    int boardType = -1;         // byte 2 less 1 in application mode; -1 from the bootloader or for 0
    bool flashProtocol = false; // byte 17 not 0: the board knows more than the oldest flash commands
    char version[30] = {};      // bytes 3-10 as "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X"
    unsigned appArea = 0, genArea = 0, specArea = 0; // bytes 18-21, 22-25, 26-29
    uint32_t firmwareWord = 0;  // bytes 7-10
};
constexpr int BURN_WB_REPLY_MIN_LEN = 30;
// Reads a reply of len bytes: 0 with out filled, 1 when it is too short to hold these fields.
int Burn_ParseWbReply(const unsigned char *reply, int len, BurnWbReply *out);
// Whiteboard handshake: stores the mode byte (0xFF: bootloader), the firmware version text (30
// bytes) and the device's board identifiers (the burn tool's also in the process-wide area
// identifiers). 0, or 1 on failure or a board of the oldest commands.
int FW_WB_HandShake(HIDDevice *device, unsigned char *mode, char *version, int len);
// Reply bytes 3-10 as "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X" into a 30-byte text; -1 for a
// missing pointer, else 0.
int FW_FormatFirmwareVersion(const unsigned char *reply, char *text);

// The first connect steps of both protocols on the burn tool's device: detection, application and
// whiteboard handshakes. 0 with the mode byte, else the result code (also in g_nConnectResult);
// a failed handshake closes the device.
int Burn_ConnectApp(const char *fn, char *version, unsigned char *mode);
// After the board restarted into its bootloader: finds it again (5 s, then up to 20 s) and runs
// the application handshake on device. 0, 9 (never detected) or 1 (handshake failed), also in
// g_nConnectResult.
int Burn_RedetectAfterRestart(HIDDevice *device, const char *fn);

// Refuses a burn whose record names a board type other than the one the burn tool's board
// reported in application mode: 0 when they agree, else with a log line BURN_BOARD_TYPE_DIFFERS,
// or BURN_BOARD_TYPE_UNKNOWN when the board never reported its type (it answered only from its
// bootloader).
int Burn_CheckTargetType(const char *fn, int wantedType);
// The sub-type comparison made before a burn writes anything: a sub type is the text of its field
// up to the first 0x00 or 0xFF byte, blanks trimmed. True (and logged) only when the board reports
// a sub type, the model names one, and the two differ; a board whose flash holds none (a fresh
// one, or one whose record could not be read) is never refused for it, since the burn is what
// writes it.
bool Burn_SubTypeMismatch(const char *fn, const char *board, size_t boardLen, const char *model, size_t modelLen);

// Stores code as the result of the operation and returns it.
int Burn_Fail(std::atomic<int> &result, int code);
// Package counts of a burn (bits 1 firmware, 2 general, 4 private configuration): the firmware in
// packages of appPkgLen bytes, the general configuration in generalPkgNum packages and one package
// per private row (0 to the record's maximum). Sets the per-area and total counters and logs them.
void Burn_CountPackages(const char *fn, int burnType, qsizetype appSize, int appPkgLen, int generalPkgNum,
                        int privateRows);

int FW_GetBurnResult();
int FW_GetConnectResult();
int FW_GetDisconnectResult();
int FW_GetSentPkgNum();
