#pragma once
// The one main window object: receiver of the signal hub (board events to the open page, the
// tray and the pop-ups) and the board-check mode that hands the board over to the other driver.

#include "core/callout_table.h"
#include "core/pool/pool_records.h"
#include "shell/mainwindow.h"

#include <QString>

#include <functional>

class QTimer;

// The board-point receivers of the page that is open. A page sets its receivers when it opens
// and clears them when it closes; a point for a page that is not open is dropped.
struct PageReceivers
{
    std::function<void(int x, int y)> calibrateClicked;           // Calibrate::OnWBClicked
    std::function<void(int connected)> calibrateBoardConnected;   // Calibrate::SetBoardConnected
    std::function<void()> calibrateResetPoints;                   // Calibrate::ResetEffectivePoints
    std::function<void()> calibrateQuit;                          // Calibrate m_bQuit
    std::function<void(int family, int x, int y)> complexClicked; // ComplexBrdCalibrate::OnWBClicked
    std::function<void(int connected)> complexBoardConnected;     // ComplexBrdCalibrate::SetBoardConnected
    std::function<void()> complexQuit;                            // ComplexBrdCalibrate quit flag
    std::function<void(int x, int y)> hotkeyCalibrateClicked;     // HotkeyCalibrate::OnWBClicked
    std::function<void()> hotkeyCalibrateResetPoints;             // HotkeyCalibrate::ResetEffectivePoints
    std::function<void()> hotkeyCalibrateQuit;                    // HotkeyCalibrate m_bQuit
    std::function<void(int family, int x, int y)> linearOrigin;   // LinearTest::DrawOriginPoint
    std::function<void()> testPageBoardChanged; // HotKeyTest::drawBoardHeader: a sample of another board
    std::function<void(int comNo, int boardType, const TESTPOINTINFO &)> testPagePoint; // drawAdjustPointImage
    std::function<void(int posFlag, const TESTBUTTONINFO &)> testPageKey;               // drawLeft/Right/LevelKeyImage
    std::function<void()> testPagePenUp; // the four ...Up drawings, in order
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kPageReceiverEntries = std::make_tuple(
    SLATE_CALLOUT(PageReceivers, calibrateClicked), SLATE_CALLOUT(PageReceivers, calibrateBoardConnected),
    SLATE_CALLOUT(PageReceivers, calibrateResetPoints), SLATE_CALLOUT(PageReceivers, calibrateQuit),
    SLATE_CALLOUT(PageReceivers, complexClicked), SLATE_CALLOUT(PageReceivers, complexBoardConnected),
    SLATE_CALLOUT(PageReceivers, complexQuit), SLATE_CALLOUT(PageReceivers, hotkeyCalibrateClicked),
    SLATE_CALLOUT(PageReceivers, hotkeyCalibrateResetPoints), SLATE_CALLOUT(PageReceivers, hotkeyCalibrateQuit),
    SLATE_CALLOUT(PageReceivers, linearOrigin), SLATE_CALLOUT(PageReceivers, testPageBoardChanged),
    SLATE_CALLOUT(PageReceivers, testPagePoint), SLATE_CALLOUT(PageReceivers, testPageKey),
    SLATE_CALLOUT(PageReceivers, testPagePenUp));
static_assert(slate::listsWholeTable(kPageReceiverEntries),
              "kPageReceiverEntries must list every member of PageReceivers");
PageReceivers &pageReceivers();

// Who receives a calibration point.
enum class CalibrateReceiver { Calibrate, Complex, HotkeyCalibrate, Dropped };
CalibrateReceiver RouteCalibratePoint(int burnMode, int boardInfoType, int iremSpecial, int family);

// The other driver of the hand-over.
constexpr char kOtherDriverClass[] = "DuzoRaruvComm";
constexpr char kOtherDriverTitle[] = "无标题 - Pandrel";
constexpr char kOtherDriverProgram[] = "Pandrel";
constexpr int64_t kBoardCommRegister = 0x631;
constexpr int64_t kBoardCommQuery = 0x634;
constexpr int64_t kReplyNoBoard = 0xA0;
constexpr int64_t kReplyHoldsBoard = 0xA1;
constexpr int kCheckBoardPeriodMs = 30000;
// A send to the other driver gives up after this long; a time-out counts as any other reply.
constexpr int kOtherDriverSendTimeoutMs = 2000;
constexpr int kBetweenQueriesMs = 200;

class DuzoRaruvComm : public MainWindow
{
    Q_OBJECT
public:
    explicit DuzoRaruvComm(QWidget *parent = nullptr);
    ~DuzoRaruvComm() override;

    QTimer *checkTimer() const { return m_checkTimer; }

public slots:
    void BoardConnected(int comNo);
    void BoardDisconnectd(int comNo);
    void GetCalibratePoint(int family, int x, int y);
    void GetOriginData(int family, int x, int y);
    void GetTestPoint(int comNo, int boardType, TESTPOINTINFO point);
    void GetTestButton(int comNo, TESTBUTTONINFO button);
    void PenLeftBoard(int comNo);
    void DoCalibrate(int);
    void QuitCalibrate(int comNo);
    void RefreshMenu();
    void RefreshIRGui();
    void RefreshCapGui();
    void SlotMessageWidget(QString title, QString text);
    void SlotTipsWidget(QString text, int seconds = 3, QWidget *parent = nullptr);
    void SlotDriverVersionIncorret();
    void CheckBoard();
    void DealWithCheckBrdTimeout();

private:
    void testPageBoardCheck(int comNo);
    QTimer *m_checkTimer;
};

// Shows the warning about boards without calibration unless a reason holds it back or the box
// is already showing.
void NoticeMissingCalibration();
