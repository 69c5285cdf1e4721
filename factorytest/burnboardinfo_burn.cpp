// The working half of the board-information page: the serial-number check, the need-serial box
// and the write sequence (board information, calibration when needed, express-key table).

#include "factorytest/burnboardinfo.h"

#include "boards/families/flash_requests.h"
#include "boards/hid/hid_flash_write.h"
#include "boards/scan/device_scan.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/lang.h"
#include "factorytest/burnboardinfo_links.h"
#include "input/companion/companion.h"
#include "platform/clock.h"
#include "ui_burnboardinfo.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <cstring>

using slate::factorytest::burnBoardInfoLinks;

namespace {

// Serves both as the character count CheckSerialNum demands of the typed text and as the byte
// limit storeSerial copies; the two agree for plain ASCII serials.
constexpr int kSerialLen = 14;

// Returns null for a code outside the list, so a caller has to test the result before using it.
// The success code has a name too, which is why showWriteResult filters it separately.
const char *writeResultName(int code)
{
    switch (code) {
    case OK_HID_FLASH:
        return "OK_HID_FLASH";
    case ERR_HID_OPEN:
        return "ERR_HID_OPEN";
    case ERR_HID_INIT:
        return "ERR_HID_INIT";
    case ERR_HID_SUBTYPE:
        return "ERR_HID_SUBTYPE";
    case ERR_HID_SN:
        return "ERR_HID_SN";
    case ERR_HID_DEFAULT:
        return "ERR_HID_DEFAULT";
    case ERR_HID_PRIVATE:
        return "ERR_HID_PRIVATE";
    case ERR_HID_HOTKEY:
        return "ERR_HID_HOTKEY";
    case ERR_HID_DISPLAY:
        return "ERR_HID_DISPLAY";
    case ERR_HID_PENTRAY:
        return "ERR_HID_PENTRAY";
    case ERR_HID_END:
        return "ERR_HID_END";
    case ERR_HID_BEGIN:
        return "ERR_HID_BEGIN";
    default:
        return nullptr;
    }
}

// One non-zero side is enough: counts of 0, 8 and 0 give true, and only three zeros give false.
bool hasKeys(const BOARDINFO &b)
{
    return b.nLeftHotkeyNum != 0 || b.nRightHotkeyNum != 0 || b.nBottomHotkeyNum != 0;
}

// The serial number's first 14 bytes as UTF-8 into the record. The rest of the field is cleared:
// a longer configured number would otherwise leave its tail behind the typed one in flash.
void storeSerial(const QString &serial)
{
    const QByteArray utf8 = serial.toUtf8();
    std::memset(g_stBoardInfo.acSerialNum, 0, sizeof g_stBoardInfo.acSerialNum);
    std::memcpy(g_stBoardInfo.acSerialNum, utf8.constData(), size_t(std::min<int>(utf8.size(), kSerialLen)));
}

} // namespace

// Runs the tests from cheap to specific: length, outer blanks, then the first eight characters
// against the configured number. The record changes only after all of them pass, so a refused
// entry leaves the earlier serial in place. Returns 0 when the serial was stored and -1 otherwise.
int BurnBoardInfo::CheckSerialNum()
{
    static const char *fn = "BurnBoardInfo::CheckSerialNum";
    ui->m_pStatusBar->clearMessage();
    m_pStatusLabel->clear();
    const QString text = ui->m_pSerialEdit->text();
    if (text.size() != kSerialLen) {
        Pub_LogMessage(LOG_GUI, fn, 3, "The len of szSerialNum must be %d", kSerialLen);
        SetStatusText(GetLangStr(463) + QStringLiteral("14"));
        SetButtonEnabled(5, false);
        return -1;
    }
    // trimmed() strips whitespace from the ends only, so a 14-character entry with one leading
    // blank shrinks to 13 and is refused here.
    const QString trimmed = text.trimmed();
    if (trimmed.size() != kSerialLen) {
        Pub_LogMessage(LOG_GUI, fn, 3, "there is blank space in the szSerialNum");
        SetStatusText(GUI_GetRedText(GetLangStr(480)));
        SetButtonEnabled(5, false);
        return -1;
    }
    const QString prefix = trimmed.left(8);
    auto refuse = [&] {
        Pub_LogMessage(LOG_GUI, fn, 3, "The first 8 bits of serialNum is incorrect");
        SetStatusText(GUI_GetRedText(GetLangStr(464)));
        SetButtonEnabled(1, false);
        return -1;
    };
    const int t = g_nBoardType;
    // For these types DealWithIsNeedSN may have emptied the record's serial and moved it to
    // m_szKeptSn, so the prefix must be compared with the kept copy. Storing the typed number puts
    // the same eight-character prefix back into the record, so the flag can drop and later checks
    // can use the record again.
    if ((t == 0 || t == 8 || t == 13) && m_bFirstSnCheck) {
        if (prefix.toUtf8() != QByteArray(m_szKeptSn, int(qstrnlen(m_szKeptSn, sizeof m_szKeptSn))).left(8))
            return refuse();
        storeSerial(trimmed);
        m_bFirstSnCheck = false;
        SetButtonEnabled(5, true);
        ui->writehotkeyButton->setFocus();
        m_bNeedHotkeyCalibrate = false;
        return 0;
    }
    // The length is bounded by the field size because a full field need not end in a zero byte. A
    // configured number shorter than eight bytes can never match, since the typed prefix has eight
    // characters.
    const QByteArray configured(g_stBoardInfo.acSerialNum,
                                int(qstrnlen(g_stBoardInfo.acSerialNum, sizeof g_stBoardInfo.acSerialNum)));
    if (prefix.toUtf8() != configured.left(8))
        return refuse();
    storeSerial(trimmed);
    // These types skip the separate information write: button 5 leads straight to
    // WriteHotkeyWindows, which with the calibration flag false passes the record and the keys
    // together. The other types go through button 1 and DealWithWrite first.
    if (t == 0 || t == 8 || t == 13 || t == 15 || t == 16) {
        SetButtonEnabled(5, true);
        ui->writehotkeyButton->setFocus();
        m_bNeedHotkeyCalibrate = false;
    } else {
        m_bNeedHotkeyCalibrate = !IsHotkeyCoordValid();
        if (m_bNeedHotkeyCalibrate)
            Pub_LogMessage(LOG_GUI, fn, 6, "have hotkey but IsHotkeyCoordValid() return false");
        SetButtonEnabled(1, true);
        ui->m_pWriteDefaultBtn->setFocus();
    }
    return 0;
}

// The signal's text is ignored because CheckSerialNum reads the edit itself. Button 1 is disabled
// here since the length and blank failures only disable button 5.
void BurnBoardInfo::DealWithSerialNum(const QString &)
{
    if (CheckSerialNum() != 0) {
        Pub_LogMessage(LOG_GUI, "BurnBoardInfo::DealWithSerialNum", 3, "CheckSerialNum() error");
        SetButtonEnabled(1, false);
    }
}

void BurnBoardInfo::DealWithIsNeedSN(int state)
{
    static const char *fn = "BurnBoardInfo::DealWithIsNeedSN";
    // A state change while the box is hidden must not touch the serial or the buttons.
    if (!ui->m_pNeedSnBox->isVisible())
        return;
    const int t = g_nBoardType;
    if (state == Qt::Unchecked && (t == 0 || t == 8 || t == 13 || t == 16)) {
        {
            // Without the blocker, clearing the edit would emit its change signals, and a slot
            // running CheckSerialNum would reject the empty text and disable button 5. The inner
            // scope ends the blocking right after the clear.
            const QSignalBlocker block(ui->m_pSerialEdit);
            ui->m_pSerialEdit->clear();
        }
        m_pStatusLabel->clear();
        ui->m_pSerialEdit->setReadOnly(true);
        m_bNeedHotkeyCalibrate = false;
        // Guards the kept copy: unchecking, checking and unchecking again without typing finds the
        // record already empty, and copying then would replace the kept number with zeros. The
        // copy also has to come before the clearing below.
        if (g_stBoardInfo.acSerialNum[0] != '\0') {
            std::memset(m_szKeptSn, 0, sizeof m_szKeptSn);
            std::memcpy(m_szKeptSn, g_stBoardInfo.acSerialNum, sizeof m_szKeptSn);
            std::memset(g_stBoardInfo.acSerialNum, 0, sizeof g_stBoardInfo.acSerialNum);
            m_bFirstSnCheck = true;
        }
        // Without a calibration the key table depends on the configured areas, so a board with
        // keys needs valid coordinates before button 5 is offered.
        if (!hasKeys(g_stBoardInfo) || IsHotkeyCoordValid()) {
            SetButtonEnabled(5, true);
        } else {
            Pub_LogMessage(LOG_GUI, fn, 3, "have hotkey but IsHotkeyCoordValid() return false");
            SetStatusText(GUI_GetRedText(GetLangStr(490)));
        }
    } else if (state == Qt::Checked && (t == 0 || t == 8 || t == 13)) {
        m_pStatusLabel->clear();
        ui->m_pSerialEdit->setReadOnly(false);
        SetButtonEnabled(1, false);
        SetButtonEnabled(5, false);
    }
}

void BurnBoardInfo::DealWithWriteDefaultParam()
{
    m_pStatusLabel->clear();
    SetStatusText(GUI_GetGreenText(GetLangStr(474)));
    // Paints the progress message at once, because the write blocks the event loop. The 100 ms
    // timer then lets this handler return before the work begins.
    repaint();
    m_timers[3]->start(100);
}

void BurnBoardInfo::showWriteResult(int code)
{
    const char *name = writeResultName(code);
    if (!name || code == OK_HID_FLASH)
        return;
    Pub_LogMessage(LOG_GUI, "BurnBoardInfo::DealWithWrite", 3, "HID_SetFlashInfo error:%s", name);
    SetStatusText(GUI_GetRedText(QString::fromLatin1(name)));
}

// First of the two writes. On success it takes one of three ways: finished when there are no keys,
// on to the key table when the configured areas are valid, or on to a calibration after
// reconnecting.
void BurnBoardInfo::DealWithWrite()
{
    static const char *fn = "BurnBoardInfo::DealWithWrite";
    // A QTimer repeats unless made single-shot, so stopping it first keeps one request from
    // causing a second write.
    m_timers[3]->stop();
    Pub_LogMessage(LOG_GUI, fn, 6, "Enter DealWithWrite");
    Pub_LogMessage(LOG_GUI, fn, 6, "g_stBoardInfo.acSubType == %.20s", g_stBoardInfo.acSubType);
    const int code = WriteFullInfoToHidFlash_Start(&g_stBoardInfo);
    if (code != OK_HID_FLASH) {
        showWriteResult(code);
        return;
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "HID_SetFlashInfo OK:OK_HID_FLASH");
    SetStatusText(GUI_GetGreenText(GetLangStr(461)));
    SetOtherInfoString(QStringLiteral("serialnum"),
                       QString::fromUtf8(g_stBoardInfo.acSerialNum,
                                         int(qstrnlen(g_stBoardInfo.acSerialNum, sizeof g_stBoardInfo.acSerialNum))),
                       ui->m_pInfoEdit);
    const int t = g_nBoardType;
    // Types 7 and 11 go on to calibration even with no hotkeys or with valid configured
    // coordinates, so both early exits below exclude them.
    const bool composite = t == 7 || t == 11;
    if (!hasKeys(g_stBoardInfo) && !composite) {
        SetStatusText(GUI_GetGreenText(GetLangStr(466)));
        SetButtonEnabled(2, false);
        SetButtonEnabled(5, false);
        SetButtonEnabled(0, true);
        SetButtonEnabled(1, false);
        return;
    }
    if (IsHotkeyCoordValid() && !composite) {
        // The key table will be computed from the configured hotkey areas.
        m_bNeedHotkeyCalibrate = false;
        SetButtonEnabled(5, true);
        SetButtonEnabled(1, false);
        SetButtonEnabled(0, false);
        SetEditReadOnly(1, true);
        return;
    }
    // A calibration is needed: the board comes back after its write.
    slate::sleepMs(1000);
    // A link that was never set counts as a failed reconnection, and calibration stays disabled.
    const auto &reconnect = burnBoardInfoLinks().reconnectBoard;
    if (!reconnect || reconnect() != 0) {
        SetStatusText(GUI_GetRedText(GetLangStr(473)));
        SetButtonEnabled(2, false);
        return;
    }
    if (hasKeys(g_stBoardInfo) || composite) {
        // The record's own type, not the detected code, selects the calibration: 7 and 11 get
        // button 6, the others button 2.
        const int own = g_stBoardInfo.nBoardType;
        if (own == 7 || own == 11) {
            SetButtonEnabled(6, true);
            SetButtonEnabled(2, false);
        } else {
            SetButtonEnabled(2, true);
        }
        SetButtonEnabled(1, false);
        SetButtonEnabled(0, false);
        SetEditReadOnly(1, true);
    } else {
        SetButtonEnabled(2, false);
    }
}

void BurnBoardInfo::DealWithCalibrate()
{
    m_pStatusLabel->clear();
    const int own = g_stBoardInfo.nBoardType;
    // The value is set before the page is opened, so it is already in place when the page is
    // created.
    if ((own == 7 || own == 11) && burnBoardInfoLinks().setCompositeCalibration)
        burnBoardInfoLinks().setCompositeCalibration(0);
    CreateHotkeyCalibrate();
}

void BurnBoardInfo::CreateHotkeyCalibrate()
{
    const auto &open = burnBoardInfoLinks().openHotkeyCalibrate;
    // The member is a QPointer, so it turns null by itself if the page is destroyed elsewhere.
    m_pHotkeyCalibrate = open ? open() : nullptr;
    if (!m_pHotkeyCalibrate) {
        Pub_LogMessage(LOG_GUI, "BurnBoardInfo::CreateHotkeyCalibrate", 3, "HotkeyCalibrate cannot be created");
        SetStatusText(GUI_GetRedText(GetLangStr(465)));
    }
}

void BurnBoardInfo::DealWithMultiCalibrate()
{
    m_pStatusLabel->clear();
    const auto &open = burnBoardInfoLinks().openComplexCalibrate;
    if (!open || !open()) {
        Pub_LogMessage(LOG_GUI, "BurnBoardInfo::DealWithMultiCalibrate", 3, "ComplexBrdCalibrate cannot be created");
        SetStatusText(GUI_GetRedText(GetLangStr(465)));
    }
}

void BurnBoardInfo::DealWithBurnWindows()
{
    Pub_LogMessage(LOG_GUI, "BurnBoardInfo::DealWithBurnWindows", 6, "DealWithBurnWindows");
    m_pStatusLabel->clear();
    // Disabled until WriteHotkeyWindows ends, so that a second click cannot start another write or
    // leave the page during the delay.
    SetButtonEnabled(2, false);
    SetButtonEnabled(3, false);
    SetButtonEnabled(5, false);
    SetButtonEnabled(6, false);
    SetStatusText(GUI_GetGreenText(GetLangStr(470)));
    repaint();
    m_timers[4]->start(100);
}

// Second write, with two sources for the keys: areas rebuilt from the configured corners when no
// calibration is needed, otherwise the g_stKeyInfo contents as they stand.
void BurnBoardInfo::WriteHotkeyWindows()
{
    static const char *fn = "BurnBoardInfo::WriteHotkeyWindows";
    m_timers[4]->stop();
    SetButtonEnabled(5, false);
    // Both calls must stay ahead of the branches below, since either branch can write to flash.
    EndSocketThread();
    Threads_Stop();
    // Starts as a failure so that the path which writes nothing still ends in the error message
    // and leaves button 5 enabled.
    int result = -1;
    KEYINFO keys{};
    if (!m_bNeedHotkeyCalibrate) {
        const BOARDINFO &b = g_stBoardInfo;
        // The order is fixed: left, right, bottom, each as its 0 corner followed by its 1 corner.
        // The right strip therefore occupies entries 2 and 3.
        const POINTXY corners[6] = {{b.hotLX0, b.hotLY0}, {b.hotLX1, b.hotLY1}, {b.hotRX0, b.hotRY0},
                                    {b.hotRX1, b.hotRY1}, {b.hotBX0, b.hotBY0}, {b.hotBX1, b.hotBY1}};
        std::memcpy(m_aHotkeyPoints, corners, sizeof corners);
        const auto &rebuild = burnBoardInfoLinks().rebuildKeyTable;
        if (rebuild && rebuild(m_aHotkeyPoints)) {
            // Converted only after the rebuild has succeeded, so a failed computation never sends
            // an old key table to the board.
            KeyTableFromKeyBound(&keys, g_stKeyInfo);
            result = WriteEasyInfoToHidFlash_Start(&g_stBoardInfo, &keys);
        } else {
            // Without the key computation nothing is written: the board keeps its flash.
            Pub_LogMessage(LOG_GUI, fn, 3, "the key table cannot be computed: nothing written");
        }
    } else {
        KeyTableFromKeyBound(&keys, g_stKeyInfo);
        result = WriteHotkeyToHidFlash_Start(&keys, &g_stBoardInfo);
    }
    if (result == 0) {
        SetStatusText(GUI_GetGreenText(GetLangStr(466)));
        SetButtonEnabled(5, false);
        SetButtonEnabled(2, false);
        if (g_stBoardInfo.nBoardType == 7)
            SetButtonEnabled(6, false);
    } else {
        Pub_LogMessage(LOG_GUI, fn, 3, "key table write failed (%d)", result);
        SetStatusText(GUI_GetRedText(GetLangStr(465)));
        // Leaves the operator able to retry the key table write without repeating the earlier
        // steps.
        SetButtonEnabled(5, true);
    }
    SetButtonEnabled(3, true);
    SetButtonEnabled(0, true);
    ui->m_pDetectBtn->setFocus();
}
