#pragma once
// The signal hub: worker threads never touch windows; they emit a signal of the one process-wide
// PUBComClass object, whose signals are connected to the main window's slots of the same names.
// Qt's automatic connection queues an emission from a worker thread into the GUI thread (the
// record arguments are copied into the event) and runs one from the GUI thread at once.

#include "core/pool/pool_records.h"

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

Q_DECLARE_METATYPE(TESTPOINTINFO)
Q_DECLARE_METATYPE(TESTBUTTONINFO)

// Meta-type ids of the two records, registered under their names on first use.
int GetTestPointInfoTypeId();
int GetTestButtonInfoTypeId();

class PUBComClass : public QObject
{
    Q_OBJECT
public:
    PUBComClass();

    // Connects every signal to the main window's slot of the same name (SignalMessageWidget to
    // SlotMessageWidget, SignalTipsWidget to SlotTipsWidget, SignalDriverVersionIncorrect to
    // SlotDriverVersionIncorret) and SignalTriggered to the settings action's triggered signal.
    // Either object may be null.
    void ConnectSignals(QObject *mainWindow, QObject *settingsAction = nullptr);

    void EmitBoardConnected(int comNo) { emit BoardConnected(comNo); }
    void EmitBoardDisconnectd(int comNo) { emit BoardDisconnectd(comNo); }
    void EmitGetCalibratePoint(int boardType, int x, int y) { emit GetCalibratePoint(boardType, x, y); }
    void EmitGetOriginData(int boardType, int x, int y) { emit GetOriginData(boardType, x, y); }
    void EmitGetTestPoint(int comNo, int boardType, int penID, int MTPenID, int OrgX, int OrgY, int pixX, int pixY,
                          int penType, int inHotkey, int r0, int r1, int r2, int r3);
    void EmitGetTestButton(int comNo, int buttonNo, int posFlag, int offX, int offY, int parm1, int parm2);
    void EmitPenLeftBoard(int comNo) { emit PenLeftBoard(comNo); }
    void EmitDoCalibrate(int value) { emit DoCalibrate(value); }
    void EmitQuitCalibrate(int comNo) { emit QuitCalibrate(comNo); }
    void EmitRefreshMenu() { emit RefreshMenu(); }
    void EmitRefreshIRGui() { emit RefreshIRGui(); }
    void EmitSignalMessageWidget(const QString &title, const QString &text) { emit SignalMessageWidget(title, text); }
    void EmitSignalTipsWidget(const QString &text, int value, QWidget *parent)
    {
        emit SignalTipsWidget(text, value, parent);
    }
    void EmitSignalFwStartWritePkg(int total) { emit SignalFwStartWritePkg(total); }
    void EmitSignalRefreshProjectorList(int value) { emit SignalRefreshProjectorList(value); }
    void EmitSignalDriverVersionIncorrect() { emit SignalDriverVersionIncorrect(); }
    // Opens the settings window from a board key.
    void PostTriggeredToSetconfigAction();

signals:
    void BoardConnected(int comNo);
    void BoardDisconnectd(int comNo);
    void GetCalibratePoint(int boardType, int x, int y);
    void GetOriginData(int boardType, int x, int y);
    void GetTestPoint(int comNo, int boardType, TESTPOINTINFO info);
    void GetTestButton(int comNo, TESTBUTTONINFO info);
    void PenLeftBoard(int comNo);
    void DoCalibrate(int value);
    void QuitCalibrate(int comNo);
    void RefreshMenu();
    void RefreshIRGui();
    void RefreshCapGui();
    void SignalMessageWidget(QString title, QString text);
    void SignalTipsWidget(QString text, int value, QWidget *parent);
    void SignalFwStartWritePkg(int total);
    void SignalPcbaPcbOut();
    void SignalPcbaSampleEnd();
    void SignalTriggered();
    void SignalRefreshProjectorList(int value);
    void SignalDriverVersionIncorrect();
};

extern PUBComClass g_pubComClass;

// Status lines of the dialogs.
QString GUI_GetRedText(const QString &text);
QString GUI_GetGreenText(const QString &text);
// Warns once when a connected board has no calibration (after the settings are applied).
void GUI_NoticeIfNotCalibrate();
// The line edit's text as a decimal integer; -99 for a null pointer, an empty or a bad text.
int GetLineEditValue(QLineEdit *pLineEdit);
// A modal warning box titled with lang.dat text 671.
void WarningMessageBox(const QString &text);
