#pragma once
// The companion whiteboard application: the messages both ways over the message bus (window
// mode, "COMMON/usesocket" 0) and the loopback TCP server (socket mode), the APP_ functions that
// choose between the two, and the start of the application by command line.

#include "core/callout_table.h"
#include "platform/msgbus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// ---- Message numbers -------------------------------------------------------------------------
constexpr uint32_t UM_WBCOMMANDMSG = 0x591;     // both ways: commands and notifications
constexpr uint32_t UM_WBBUTTONMSG = 0x592;      // express key
constexpr uint32_t UM_WBPENMSG = 0x593;         // pen down, move, up
constexpr uint32_t UM_WBKEYDOWNMSG = 0x5F4;     // key down
constexpr uint32_t UM_WBKEYUPMSG = 0x5F5;       // key up
constexpr uint32_t WM_BOARD_COMM = 0x630;       // register (0x631) and query (0x634)
constexpr uint32_t WM_BOARD_DUALPENCHK = 0x636; // dual-pen check
constexpr uint32_t WM_MERVO_MAINPEN = 0x63B;    // main-pen switch to the other family's application
constexpr uint32_t WM_MERVO_PENNOTICE = 0x644;  // other-pen notice to the other family's application
constexpr uint32_t UM_WBSTATUSMSG = 0x645;      // board status

// Copy-data numbers of the application: an 8-bit text, or a UTF-16 text.
constexpr uint64_t COPYDATA_TEXT8 = 1589;
constexpr uint64_t COPYDATA_TEXT16 = 1587;
// The reply to an application's copy data proves the driver: the payload folded with this text
// from this seed (both shared with the application).
constexpr char kCopyDataReplyText[] = "VEK-Slatework companion handshake";
constexpr uint32_t kCopyDataReplySeed = 0x5A17E3C1u;

// Longest card text passed on to the application (bytes, after control characters are removed).
constexpr int kMaxNfcText = 256;

// The main window of this program on the message bus.
constexpr char kMainWindowClass[] = "DuzoRaruvComm";
constexpr char kMainWindowTitle[] = "VEK-Slatework";

// ---- Handlers of received messages (GUI thread) --------------------------------------------
// A handler's answer: replied false means the sender gets no reply (the bus then answers 0).
struct WinMsgReply
{
    bool replied = false;
    slate::bus::LRESULT value = 0;
};

WinMsgReply WinAPP_ProcessWinMsg(int command, int64_t value);
WinMsgReply WinAPP_ProcessWinMsg_Boardcom(int code, slate::bus::WindowHandle window);
WinMsgReply WinAPP_ProcessWinMsg_DualPenCheck(int64_t wParam, int64_t lParam);
WinMsgReply WinAPP_ProcessWinMsg_CopyData(uint64_t dwData, const QByteArray &payload);

namespace slate::companion {
// The main window's message handler calls this with every message it receives: true when the
// message is one of the companion application's (then *result is the answer to the sender).
bool handleWindowMessage(const bus::Message &m, bus::LRESULT *result);
// The language number of a Windows language id (2, English, for ids not in the list).
int languageOfLangId(int langId);
// The copy-data reply for a payload (see kCopyDataReplyText).
bus::LRESULT copyDataReply(const QByteArray &bytes);
} // namespace slate::companion

// ---- Notifications to the application (window mode) --------------------------------------
// Whether the application is present: window mode, its window registered and alive; socket
// mode, a client connected. Absent in window mode returns the EM+IR source filter to both.
bool IsAppRuning();
void WinApp_ConnectedChanged(int connected);
void WinAPP_SwitchToPen(int seq, int mtPenID, int absX, int absY);
void WinAPP_SwitchToPen_MT(int seq, int mtPenID, int x, int y);
void WinAPP_EnterSpecialStatus(int seq, int state, int parm);
void WinAPP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int absX, int absY,
                          int parm1);
void WinAPP_SendButtonToApp(int comNo, int penID, int penType, int solution, int keyNo, int posFlag, int x, int y);
void APP_Start(int option, int solution, int keyNo);
void NFCStartApp(const QByteArray &text);

// The pen-state record shared with the other driver family's application.
struct MERVOPENSTATE
{
    uint16_t present; // 1 while the other application keeps the record
    uint16_t mainPen;
    uint8_t noSignal1;
    uint8_t noSignal2;
};
static_assert(sizeof(MERVOPENSTATE) == 6, "pen-state record layout");
void Mervo_SendMsgToApp(uint32_t message, int wParam, int lParam, int extra);
void Mervo_PostMsgToApp(int pen, uint32_t message, int code, int x, int y);
void Mervo_SetPenNoSignal(int seq, int penID, int noSignal, int penType, int absX, int absY);

// ---- Socket mode ----------------------------------------------------------------------------
extern std::atomic<int> g_nAppRunning; // 1 while a client is connected
int StartSocketThread();
int EndSocketThread();
int PutToSendBuffer(const unsigned char *frame, int length);
int GetSendBuffer(unsigned char *out, int *length);
void ReleaseSendBuffer();
int GetLocalIP(char *text);
int ProcessStylusPenAndEraser(const unsigned char *record);
// Parses the bytes received from the client: every whole frame is handled (answers appended to
// *answers), malformed bytes are skipped. Answers how many bytes were used; the rest is the start
// of a frame still arriving, to be passed again with the next bytes. *requests (when given) is
// raised by the number of well-formed requests of known commands among the frames.
int ProcessReceivedData(const unsigned char *data, int length, QByteArray *answers, int *requests = nullptr);

// ---- Routing between the two ----------------------------------------------------------------
void APP_EnterSpecialStatus(int seq, int state, int parm);
void APP_SendButtonToApp(int comNo, int penID, int penType, int solution, int keyNo, int posFlag, int x, int y);
void APP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int penKind, int frameFlag,
                       int absX, int absY, int parm1, int parm2, int reserved10, int reserved11);
void APP_SwitchToPen(int seq, int absX, int absY);

namespace slate::input {
struct PipelineLinks;
}

namespace slate::companion {

// Starts a program with an argument list; false when it could not be started. *pid receives the
// started process's id when known (left 0 otherwise). Tests install a recorder (nullptr restores
// the real starter, QProcess::startDetached).
using ProcessStarter = std::function<bool(const QString &program, const QStringList &args, qint64 *pid)>;
void setProcessStarter(ProcessStarter starter);
// Whether a process this program started still runs. Tests install their own (nullptr restores
// the real check).
using ProcessAlive = std::function<bool(qint64 pid)>;
void setProcessAlive(ProcessAlive alive);
// The application itself is started at most once at a time: while the process of the last start
// still runs (the application is starting up or running), a further start is skipped. Answers
// false when the start was skipped or failed.
bool startAppProgram(const QString &program, const QStringList &args);

// The application path as configured ("PATH/appPath", relative to the program folder in
// portable mode).
QString appProgramPath();
// A card's text as passed on: control characters removed, at most kMaxNfcText bytes.
QByteArray cleanNfcText(const QByteArray &text);

// The TCP server's port (9000); tests set another (0: any free port) before starting it.
constexpr int kAppServerPort = 9000;
void setAppServerPort(int port);
// The port the server binds at its next start.
int appServerPort();
// The port the running server listens on (0 while it does not listen).
int appServerListenPort();

// Calls outside the input folder: the pen-mode request to the board readers (1 single pen, 2 dual
// pen), true when a reader sent it to its board. An empty call sends nothing.
struct CompanionLinks
{
    std::function<bool(int mode)> requestPenMode;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kCompanionLinkEntries = std::make_tuple(SLATE_CALLOUT(CompanionLinks, requestPenMode));
static_assert(slate::listsWholeTable(kCompanionLinkEntries),
              "kCompanionLinkEntries must list every member of CompanionLinks");
CompanionLinks &companionLinks();

// Fills the pipeline's companion-application calls with this module's functions.
void fillPipelineLinks(input::PipelineLinks &l);
// Connects the pipeline's, system input's and the pool's calls into this module.
void installCompanionLinks();
// Forgets the registered window, the pen states and the ring (tests).
void resetCompanionState();

// Values the application set.
int penMode();
int otherPenCoordMode();
bus::WindowHandle appWindow();

} // namespace slate::companion
