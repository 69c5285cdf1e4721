#pragma once
// The board-information page: for HID boards that speak neither flash protocol. The operator
// detects the board, picks its sub type from the defaults of its family, types its serial number
// and has the board information and the express-key table written into the board's flash through
// the oldest flash requests, with a hotkey-strip or composite calibration between the two writes
// when the board needs one. With "COMMON/readflash" 1 the page also reads the information back.
// One page is made at start and kept; the tray shows it again for each board.

#include "core/pool/boardinfo_records.h"
#include "core/pool/pool_records.h"

#include <QDialog>
#include <QPointer>

class QTextEdit;
class QTimer;
class QLabel;
namespace Ui {
class BurnBoardInfo;
}

// The boardType code the detection found; -1 until a board was detected.
extern int g_nBoardType;
// What the read button read from flash.
extern BOARDINFO g_stReadBoardInfo;
extern KEYBOUNDINFO g_stReadKeyInfo;

class BurnBoardInfo : public QDialog
{
    Q_OBJECT
public:
    explicit BurnBoardInfo(QWidget *parent = nullptr);
    ~BurnBoardInfo() override;

    Ui::BurnBoardInfo *form() const { return ui; }

    // The opener's reset before each showing: detect, quit (and read) usable, the rest disabled,
    // the views empty, the serial edit read-only.
    void PrepareForShow();

    void SetButtonEnabled(int index, bool enabled);
    void SetEditReadOnly(int which, bool readOnly);
    void ClearBoardKindEdit();
    void ClearSubTypeList();
    void ClearBoardInfoView();
    void SetStatusText(const QString &text);
    void SetHotkeyNumLabels(int left, int right, int bottom);
    void ShowBoardKind();
    void SetSubTypeInfo(int boardType);
    int GetBoardInfo(int boardType, BOARDINFO *out);
    bool IsHotkeyCoordValid() const;
    int CheckSerialNum();
    void CreateHotkeyCalibrate();

    // The information lines of a record (common lines, then the family lines of a board type).
    static void SetCommonInfo(const BOARDINFO &b, QTextEdit *edit);
    static void SetFamilyInfo(const BOARDINFO &b, int boardType, QTextEdit *edit);
    static void SetOtherInfo(const QString &key, int value, QTextEdit *edit);
    static void SetOtherInfoString(const QString &key, const QString &value, QTextEdit *edit);

    // State seen by tests.
    bool needHotkeyCalibrate() const { return m_bNeedHotkeyCalibrate; }
    bool firstSnCheck() const { return m_bFirstSnCheck; }
    QByteArray keptSn() const { return QByteArray(m_szKeptSn, int(qstrnlen(m_szKeptSn, sizeof m_szKeptSn))); }
    QTimer *writeTimer() const { return m_timers[3]; }
    QTimer *hotkeyTimer() const { return m_timers[4]; }
    QWidget *hotkeyCalibratePage() const { return m_pHotkeyCalibrate; }
    QString statusText() const;

public slots:
    void SetBoardDetailInfo();
    void ResetInfo(int index);
    void DealWithWrite();
    void DealWithWriteDefaultParam();
    void DealWithSerialNum(const QString &text);
    void DealWithCalibrate();
    void DealWithRead();
    void DealWithQuit();
    void DealWithBurnWindows();
    void WriteHotkeyWindows();
    void DealWithMultiCalibrate();
    void DealWithIsNeedSN(int state);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyTexts();
    void showDataFileState();
    void showWriteResult(int code);

    Ui::BurnBoardInfo *ui;
    QLabel *m_pStatusLabel = nullptr;
    bool m_bReadFlash = false;
    bool m_bNeedHotkeyCalibrate = true;
    bool m_bFirstSnCheck = false;
    POINTXY m_aHotkeyPoints[6] = {};
    char m_szKeptSn[30] = {};
    QTimer *m_timers[5] = {};
    QPointer<QWidget> m_pHotkeyCalibrate;
};
