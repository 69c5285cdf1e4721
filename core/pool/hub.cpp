/*
 * Carries events from the board side to the GUI and holds a few small dialog helpers. The Emit
 * wrappers pack loose values into records and emit them on the global hub object, and
 * ConnectSignals wires those signals to a window once one exists. Signals emitted before that
 * wiring are lost, because nothing stores them. The calibration notice walks the connection pool
 * by rank and shows at most one box, however many boards lack a calibration.
 */
#include "core/pool/hub.h"

#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "platform/prompts.h"

#include <QLineEdit>
#include <QWidget>
#include <atomic>

PUBComClass g_pubComClass;

int GetTestPointInfoTypeId()
{
    // Zero means not registered yet. Two threads may both see it and register, which is harmless
    // because Qt gives the same type the same id again.
    static std::atomic<int> id{0};
    if (id.load() == 0)
        id = qRegisterMetaType<TESTPOINTINFO>("TESTPOINTINFO");
    return id.load();
}

int GetTestButtonInfoTypeId()
{
    static std::atomic<int> id{0};
    if (id.load() == 0)
        id = qRegisterMetaType<TESTBUTTONINFO>("TESTBUTTONINFO");
    return id.load();
}

PUBComClass::PUBComClass()
{
    // Queued delivery looks up argument types by name, so both records must be registered before a
    // worker thread emits one. Doing it here ties that to the creation of the hub.
    GetTestPointInfoTypeId();
    GetTestButtonInfoTypeId();
}

void PUBComClass::EmitGetTestPoint(int comNo, int boardType, int penID, int MTPenID, int OrgX, int OrgY, int pixX,
                                   int pixY, int penType, int inHotkey, int r0, int r1, int r2, int r3)
{
    // Positional initialisation: the values must stay in the order of the fields in TESTPOINTINFO,
    // since swapped ints would still compile.
    const TESTPOINTINFO info{penID, MTPenID, OrgX, OrgY, pixX, pixY, penType, inHotkey, {r0, r1, r2, r3}};
    emit GetTestPoint(comNo, boardType, info);
}

void PUBComClass::EmitGetTestButton(int comNo, int buttonNo, int posFlag, int offX, int offY, int parm1, int parm2)
{
    const TESTBUTTONINFO info{buttonNo, posFlag, offX, offY, parm1, parm2};
    emit GetTestButton(comNo, info);
}

void PUBComClass::PostTriggeredToSetconfigAction()
{
    Pub_LogMessage(LOG_GUI, "PUBComClass::PostTriggeredToSetconfigAction", 3, "in the PostTriggeredToSetconfigAction.");
    emit SignalTriggered();
}

void PUBComClass::ConnectSignals(QObject *w, QObject *settingsAction)
{
    // These text-based connections are matched at run time, so a renamed slot or changed parameter
    // list still compiles and merely fails to connect. A second call with the same window would
    // deliver each signal twice.
    if (w) {
        connect(this, SIGNAL(BoardConnected(int)), w, SLOT(BoardConnected(int)));
        connect(this, SIGNAL(BoardDisconnectd(int)), w, SLOT(BoardDisconnectd(int)));
        connect(this, SIGNAL(GetCalibratePoint(int, int, int)), w, SLOT(GetCalibratePoint(int, int, int)));
        connect(this, SIGNAL(GetOriginData(int, int, int)), w, SLOT(GetOriginData(int, int, int)));
        connect(this, SIGNAL(GetTestPoint(int, int, TESTPOINTINFO)), w, SLOT(GetTestPoint(int, int, TESTPOINTINFO)));
        connect(this, SIGNAL(GetTestButton(int, TESTBUTTONINFO)), w, SLOT(GetTestButton(int, TESTBUTTONINFO)));
        connect(this, SIGNAL(PenLeftBoard(int)), w, SLOT(PenLeftBoard(int)));
        connect(this, SIGNAL(DoCalibrate(int)), w, SLOT(DoCalibrate(int)));
        connect(this, SIGNAL(QuitCalibrate(int)), w, SLOT(QuitCalibrate(int)));
        connect(this, SIGNAL(RefreshMenu()), w, SLOT(RefreshMenu()));
        connect(this, SIGNAL(RefreshIRGui()), w, SLOT(RefreshIRGui()));
        connect(this, SIGNAL(RefreshCapGui()), w, SLOT(RefreshCapGui()));
        connect(this, SIGNAL(SignalMessageWidget(QString, QString)), w, SLOT(SlotMessageWidget(QString, QString)));
        connect(this, SIGNAL(SignalTipsWidget(QString, int, QWidget *)), w,
                SLOT(SlotTipsWidget(QString, int, QWidget *)));
    }
    // Signal to signal: emitting SignalTriggered makes the action fire as if the user had chosen
    // it.
    if (settingsAction)
        connect(this, SIGNAL(SignalTriggered()), settingsAction, SIGNAL(triggered()));
    if (w)
        connect(this, SIGNAL(SignalDriverVersionIncorrect()), w, SLOT(SlotDriverVersionIncorret()));
}

QString GUI_GetRedText(const QString &text)
{
    return QStringLiteral("<h2><font color='red'>") + text + QStringLiteral("</font></h2>");
}

QString GUI_GetGreenText(const QString &text)
{
    return QStringLiteral("<h2><font color='green'>") + text + QStringLiteral("</font></h2>");
}

void WarningMessageBox(const QString &text)
{
    slate::prompts().show(QMessageBox::Warning, GetLangStr(671), text, QMessageBox::Ok, QMessageBox::Ok);
}

void GUI_NoticeIfNotCalibrate()
{
    bool uncalibrated = false;
    const int total = g_cPool.m_nTotalNum;
    for (int i = 0; i < total; ++i) {
        const int seq = g_cPool.GetValidSeq(i);
        if (seq < 0) {
            // A board can leave between reading the total and this lookup, leaving fewer used
            // slots than counted. The check is then dropped without a warning, even if an
            // uncalibrated board was already found.
            Pub_LogMessage(LOG_GUI, "GUI_NoticeIfNotCalibrate", 3, "GetValidSeq failed, return -1");
            return;
        }
        if (g_cPool.CalInfo[seq].IsCalibrateOK == 0)
            uncalibrated = true;
    }
    if (!uncalibrated || g_nMultiIRTest == 1)
        return;
    const PoolHooks &hooks = poolHooks();
    // A hook may be unset, which counts as "no". Any hook answering yes suppresses the box.
    if ((hooks.burnInProgress && hooks.burnInProgress()) ||
        (hooks.diagnosisWindowOpen && hooks.diagnosisWindowOpen()) ||
        (hooks.handshakeDeviceType2Supported && hooks.handshakeDeviceType2Supported()))
        return;
    slate::prompts().show(QMessageBox::Warning, GetLangStr(671), GetLangStr(160), QMessageBox::Ok, QMessageBox::Ok);
}

int GetLineEditValue(QLineEdit *pLineEdit)
{
    if (!pLineEdit) {
        Pub_LogMessage(LOG_GUI, "GetLineEditValue", 6, "pLineEdit == NULL");
        // -99 doubles as the failure value, so a typed -99 looks the same to the caller.
        return -99;
    }
    const QString text = pLineEdit->text();
    if (text.isEmpty())
        return -99;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Numbers outside the int range also end up here, not only text with other characters.
    if (!ok) {
        Pub_LogMessage(LOG_GUI, "GetLineEditValue", 6, "pLineEdit->text() to Int error");
        return -99;
    }
    return value;
}
