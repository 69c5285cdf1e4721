#pragma once
// The factory burn tool: connects to one HID board and burns a firmware image, a general and a
// private configuration or a serial number over the board's flash protocol. Four pages, fixed when
// the window is made: 0 chosen items, 1 model, 2 serial number, 3 update. Every flash job runs on a
// MyThread worker; timers poll its result and show the outcome.

#include "burning/burn_payload.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <optional>

class MyThread;
class QStringListModel;
class QTimer;
namespace Ui {
class FirmUpgrade;
}

class FirmUpgrade : public QWidget
{
    Q_OBJECT
public:
    FirmUpgrade(const QString &title, int page, QWidget *parent = nullptr);
    ~FirmUpgrade() override;

    Ui::FirmUpgrade *form() const { return ui; }
    int page() const { return m_nPage; }

    void SetTipsText(const QString &text, bool ok);
    void ClearMessageList();
    void ResetSerialHints();
    void ResetWindow();
    void SetDeviceKind(int kind);
    void ShowBoardInfo(BOARDINFO info, bool hotAreas);
    QStringList messages() const { return m_lstMsg; }
    // True from the start of a job until its worker has ended and the job's result was shown:
    // meanwhile the window refuses to close and to start another job.
    bool jobRunning() const;

    void ReadBurnFileDir();
    void SaveBurnFileDir();
    void FillModelList();
    void InitSerialPage();
    void InitUpdatePage();
    int GetBurnType() const;
    bool CheckBurnItems(int flags);
    bool CheckMD5Code();
    // The same over the firmware and private bytes already read.
    bool CheckMD5Code(const QByteArray &app, const QByteArray &priv);
    void LoadBurnPayloads(bool list);
    void PrepareBurn();
    void StartBurnThread(int burnType);
    void StartSerialBurn(const QString &serial);

    // Page 0: sets the file of a row (0 firmware, 1 general, 2 private) as its file button does.
    void setRowFile(int row, const QString &path);

public slots:
    void SlotAppBtnClicked();
    void SlotConfigBtnClicked();
    void SlotprivateBtnClicked();
    void on_connectButton_clicked();
    void on_burnButton_clicked();
    void SlotBurnManage();
    void SlotEnbleBtnBurn();
    void SlotEnbleBtnCon();
    void SlotEnbleBtnDisCon();
    void SlotBurnSerialStatus();
    void SlotStartWritePkg(int total);
    void SlotConnectStatus();
    void SlotDisConnectStatus();
    void on_progressBar_valueChanged(int value);
    void SlotChangedProBarValue();
    void SlotConfigBoxStateChanged(int state);
    void on_serialLineEdit_textChanged(const QString &text);
    void on_serialBox_clicked(bool checked);
    void on_typeComboBox_currentIndexChanged(const QString &model);
    void on_selectUpdateButton_clicked();
    void on_serialTypeComboBox_currentIndexChanged(const QString &model);
    void on_createMD5Button_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *CreateCheckBoxCell();
    QWidget *CreateFileButtonCell(void (FirmUpgrade::*slot)());
    QString modelDir(const QString &model) const;
    // True when the model folder, one of the entries (paths) or its check-code list is a link, or
    // an entry is no regular file: refused with a red text.
    bool modelLinksRefused(const QString &model, const QStringList &entries);
    // A burn's files by row (0 firmware, 1 general, 2 private): the name its texts give the file
    // and the path the page burns it from.
    QString burnFileName(int row) const;
    QString burnPath(int row) const;
    // Reads the files of the burn-type flags once into files (a missing one reads empty): false
    // with a red text when one is no regular file, too large or unreadable.
    bool ReadBurnFiles(int flags, QByteArray files[3]);
    // True, with a red text, when a file of the flags is empty.
    bool refuseEmptyFiles(int flags, const QByteArray files[3]);
    // Builds the payloads of the flags from the files read; false, with a red text and the
    // window's payloads unchanged, when the general file does not read fully or the private rows
    // do not fit the record. list: the general configuration is listed.
    bool BuildBurnPayloads(int flags, const QByteArray files[3], bool list);
    // Page 0: the prefix a typed serial number must start with, and whether one is to be burnt.
    QString serialPrefix() const;
    bool serialWanted() const;
    QString chooseFile(const QString &current);
    void startWorker(MyThread *worker, MyThread **slot, QTimer *timer, int *ticks);
    // One tick of a job's poll: nothing while the job runs (past the limit the window says once
    // that it is still running); once the worker's job has ended, its final result, with the
    // timer stopped and the worker released.
    std::optional<int> pollJob(QTimer *timer, MyThread **worker, int (*result)(), int *ticks, int limit);
    QString resultText(int code) const;

    Ui::FirmUpgrade *ui;
    QMap<int, QString> m_mapErrorText;
    QByteArray m_appData;
    QByteArray m_configData, m_privateData;
    BURNCONFIG *m_pBurnConfig;   // m_stBurnConfig
    BOARDINFO *m_pPrivateInfo;   // m_stPrivateInfo
    QStringListModel *m_pMsgModel;
    QStringList m_lstMsg;
    QTimer *m_pProgressTimer, *m_pBurnTimer, *m_pConnectTimer, *m_pDisconnectTimer, *m_pSerialTimer;
    QString m_strAppFile, m_strConfigFile, m_strPrivateFile;
    QString m_strUpdateDir;
    QString m_strUpdateFile;
    char m_szFirmwareVersion[32] = {};
    BOARDINFO *m_pReadInfo; // m_stReadInfo
    int m_nPage;
    int m_nDevKind = 0;
    QString m_strSerialPrefix;
    QByteArray m_serialModelSubType; // the serial page's model: its sub type
    bool m_bSerialValid = false;
    QString m_strModel;
    QString m_strSerialModel;
    MyThread *m_pConnectWorker = nullptr, *m_pDisconnectWorker = nullptr, *m_pBurnWorker = nullptr,
             *m_pSerialWorker = nullptr;
    int m_nConnectTicks = 0, m_nDisconnectTicks = 0, m_nBurnTicks = 0, m_nSerialTicks = 0;
};
