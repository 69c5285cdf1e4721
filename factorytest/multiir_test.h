#pragma once
// The bench dialog for testing one multi-IR frame: the operator picks the frame model (or leaves
// it automatic), sets the interval and the three acceptance parameters, and starts the level
// test. After a settling delay the dialog shows the signal image with its judgement in the
// warning lines, and the picture can be saved.

#include "boards/families/multiir_leveltest.h"
#include "core/callout_table.h"
#include "factorytest/multiir_imgwidget.h"
#include "factorytest/multiir_views.h"
#include "input/multiir/pcbdesign.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace Ui {
class MultiIRTest;
}
class QLabel;
class CalResultWin;

namespace slate::factorytest {
// What the dialog asks of the program around it (wired by the composition root).
struct MultiIRTestLinks
{
    std::function<void()> windowClosed; // frees the one-tool-window lock
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kMultiIRTestLinkEntries = std::make_tuple(SLATE_CALLOUT(MultiIRTestLinks, windowClosed));
static_assert(slate::listsWholeTable(kMultiIRTestLinkEntries),
              "kMultiIRTestLinkEntries must list every member of MultiIRTestLinks");
MultiIRTestLinks &multiIRTestLinks();
// Builds a frame model from a frame design (controller boards of the automatic model).
void multiIRModelFromDesign(const PcbDesignInfo &design, MultiIRInfo *model);
} // namespace slate::factorytest

class MultiIRTest : public QDialog, public MultiIRImgHost, public RecvImgHost
{
    Q_OBJECT

public:
    explicit MultiIRTest(QWidget *parent = nullptr);
    ~MultiIRTest() override;

    Q_INVOKABLE void SetStartBtnEnabled(bool enabled);
    Q_INVOKABLE void SetModelBoxEnabled(bool enabled);
    Q_INVOKABLE void FocusStartBtn();
    Q_INVOKABLE void StartCheckConnectTimer(int ms);

    // MultiIRImgHost
    void SetHighWaveCountText(const QString &text) override;
    void SetWaveHighMsg(const QString &text) override;
    void SetAdjacentDiffMsg(const QString &text) override;
    void SetSelRecvInfo(const QString &text) override;
    void SetSelRecv(int recv) override { m_nSelRecv = recv; }
    void SetRecvImgVisible(bool visible) override;

    // RecvImgHost
    void SetImgSelRecv(int recv) override;
    QString GetSelRecvInfo() const override;
    void SetImgViewMode(int mode) override;

    MultiIRImgWidget *imageWidget() const { return m_img; }
    RecvImgWidget *recvWidget() const { return m_recv; }
    CalResultWin *drawLineWindow() const { return m_drawLineWin.get(); }
    Ui::MultiIRTest *form() const { return ui.get(); }
    QLabel *statusLabel() const { return m_statusLabel; }
    bool testRunning() const { return m_bTestRunning; }

public slots:
    void DealWithStart();
    void DealWithQuit();
    void DealWithStop();
    void DealWithSave();
    void DealWithDetail();
    void DealWithSndInfo();
    void DealWithDrawLine();
    void DealWithLightTime();
    void StartTest();
    void ShowImage();
    void ResetBrdInfo(int index);
    void SetIntervalLineEditValue(int v);
    void SetDiffPercentLineEditValue(int v);
    void SetComparePercentLineEditValue(int v);
    void SetBaicValueLineEditValue(int v);
    void SetConnectStatus();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setStatus(const QString &richText);
    // Stop, Save, the error details, the sender view and the LED times.
    void setRunButtons(bool running);
    void clearRunFlags();
    // The basic slider's range for 8-bit or 12-bit levels; a value that had to change is taken.
    void setBasicRange(int lo, int hi);
    // Stops a started test that cannot go on, with a red status text.
    void stopStarted(const char *why, int textNo);
    // A level test is starting, settling or running, or its reader has not yet ended.
    bool levelTestActive() const;
    // Stops the level test whenever it is active.
    void stopLevelTest();

    std::unique_ptr<Ui::MultiIRTest> ui;
    MultiIRImgWidget *m_img = nullptr;
    RecvImgWidget *m_recv = nullptr;
    // The draw-line window, made at the first draw-line test and kept; its reader delivers to it.
    std::unique_ptr<CalResultWin> m_drawLineWin;
    QLabel *m_statusLabel = nullptr;
    char m_pcSubType[20] = {};
    char m_pcSN[30] = {};
    MultiIRDevInfo m_stDevInfo{};
    int m_nBoardType = 0;
    QString m_strFirmwareName;
    PcbDesignInfo m_stPcbDesign{};
    int m_nDiffPercent = 15, m_nComparePercent = 33, m_nBasicValue = 500;
    int m_nSelRecv = -1;
    int m_nMirroring = 0;
    bool m_bTestRunning = false;
    QTimer startTimer, showImageTimer, checkConnectTimer;
};
