#pragma once
// The access-point dialog of an all-in-one installation: the SSID and password (and a 5 GHz
// pair), the local address, the Wi-Fi box's address and the NDEF text the NFC module hands to
// phones. Apply stores them in the settings file, in the Wi-Fi record, in the NFC module and, in
// box mode (AP mode 1), in the box, which then restarts its Wi-Fi; a QR picture of them lets a
// phone join the network. AP mode 2 serves an external Wi-Fi adapter of the computer.

#include "core/settings/cfgvars.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>

class QTimer;
class QRegularExpressionValidator;
namespace Ui {
class SetAP;
}

class SetAP : public QDialog
{
    Q_OBJECT
public:
    // Timer intervals: the NFC status poll, its overall limit, one step of the box apply's
    // progress (50 steps).
    struct Intervals
    {
        int statusMs = 1000;
        int statusLimitMs = 60000;
        int progressMs = 1000;
    };
    static constexpr int kProgressSteps = 50;
    // The intervals dialogs made from now on use (tests shorten them).
    static void setIntervals(const Intervals &intervals);
    static Intervals intervals();

    explicit SetAP(QWidget *parent = nullptr);
    ~SetAP() override;

    Ui::SetAP *form() const { return ui; }
    QTimer *statusTimer() const { return m_statusTimer; }
    QTimer *statusLimitTimer() const { return m_statusLimitTimer; }
    QTimer *progressTimer() const { return m_progressTimer; }
    int progressStep() const { return m_nProgressStep; }
    // The QR picture shown (scaled), null when none is kept.
    const QPixmap &qrPicture() const { return m_qrPicture; }

    // The QR text of the entered data: SSID;password;local address[;5 GHz SSID;5 GHz password].
    QString qrText() const;
    // The QR symbol of a text at one pixel per module (black set modules, no quiet zone); a null
    // image when the text is empty or cannot be encoded. *version gets the symbol's version.
    static QImage qrModules(const QString &text, int *version = nullptr);

    void InitAPPage();
    void GetValue();
    int CheckInput();
    void PackAPInfo(APInfo *record) const;
    // Runs the box's apply script and starts the wait for the box to come back: 0, or -1 when the
    // input is refused or the script could not be sent (shown in red).
    int ApplyToAPBox();
    void ShowQRCode(const QString &text);
    void ClearQRCode();

public slots:
    void on_showPswBox_clicked(bool checked);
    void on_setBtn_clicked();
    void on_lineEditPwd_editingFinished();
    void on_returnButton_clicked();
    void SlotSetToNFCStatus();
    void SlotChangeButtonSkin();
    void on_markButton_clicked();
    void on_lineEditPwd_5G_editingFinished();
    void on_showPswBox_2_clicked(bool checked);
    void slotUpdateProgressBarTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    // Asks the NFC link to write g_stAPInfo and polls its state, within the overall limit.
    void startNfcWrite();
    void nfcWriteNoAnswer();
    void passwordFinished(class QLineEdit *edit);
    void setStatus(const QString &rich);
    // The refusal of an entered text longer than its field, empty when all fit; ip is the local
    // address as entered.
    QString tooLong(const QString &ip) const;
    // Puts the SSIDs and passwords of a record into their edits.
    void showWifiTexts(const APInfo &record);

    Ui::SetAP *ui;
    const Intervals m_intervals;
    // The texts taken over by CheckInput.
    QString m_strIP, m_strSSID, m_strPwd, m_strSSID_5G, m_strPwd_5G, m_strNdef, m_strApIP;
    QTimer *m_statusTimer = nullptr;
    QTimer *m_statusLimitTimer = nullptr;
    QTimer *m_progressTimer = nullptr;
    QRegularExpressionValidator *m_pwdValidator = nullptr;
    QRegularExpressionValidator *m_ssidValidator = nullptr;
    QPixmap m_qrPicture;
    // Steps of the running box apply (0 to 50); a new apply starts again at 0.
    int m_nProgressStep = 0;
};
