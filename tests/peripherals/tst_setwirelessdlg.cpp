// The dongle binding dialog against a simulated dongle on a pseudo-terminal: the rows built from
// its node lists, bind, unbind and rename reaching the dongle in their order, a refused rename or
// bind shown as failed, the old module's single binding, names cut at a character boundary; the
// signal test it opens; and the signal chart's bars probed by their pixels.

#include "boards/families/vek_wireless.h"
#include "boards/scan/scan_registry.h"
#include "peripherals/setup/donglesignaltest.h"
#include "peripherals/setup/setwirelessdlg.h"
#include "peripherals/setup/wirelessimgwidget.h"
#include "tests/peripherals/setup_fixture.h"
#include "tests/sim/dongle_board.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"
#include "ui_donglesignaltest.h"
#include "ui_setwirelessdlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace setuptest;
using slate::sim::DongleBoard;
using slate::sim::DongleNode;
using slate::test::PtyBoard;
using slate::test::ReaderFixture;

namespace {

// A node whose IEEE id is A0 .. A6 and the given last byte.
DongleNode node(int inner, int ieeeLast, const QByteArray &desc)
{
    return {inner, QByteArray::fromHex("A0A1A2A3A4A5A6") + char(ieeeLast), 0x21, desc, {}, true};
}

// The node frames the dongle received, as their command bytes (byte 3).
QByteArray commands(const QByteArray &received)
{
    QByteArray out;
    for (int i = 0; i + 3 < received.size(); ++i)
        if (uchar(received[i]) == 0x7E && (uchar(received[i + 1]) == 0x1C || uchar(received[i + 1]) == 0x0C))
            out += received[i + 3];
    return out;
}

// Closes the next message box, noting its text.
void closeNextMessageBox(QString *text)
{
    QTimer::singleShot(0, [text] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                *text = box->text();
                box->accept();
            }
    });
}

} // namespace

class TestSetWirelessDlg : public QObject
{
    Q_OBJECT

    // The dongle found on its port, in set-up mode, the dialog's rows built.
    void openSetup(ReaderFixture &f, int com, SetWirelessDlg &dlg)
    {
        QCOMPARE(f.runWhilePumping([com] { return g_cVekWireless.CheckIfSupportRF(com); }), 1);
        QCOMPARE(f.runWhilePumping([] { return g_cVekWireless.StartSet(); }), 0);
        dlg.setAttribute(Qt::WA_DeleteOnClose, false);
        dlg.ShowInitialNodeInfo();
    }

private slots:
    void init()
    {
        g_cVekWireless.CloseCom();
        g_cVekWireless.ResetDongleInfo();
        DeviceScan_ResetFamilies();
        Dongle_Init();
    }
    void cleanup() { g_cVekWireless.QuitSet(); }

    void noNodes()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(31);
        SetWirelessDlg dlg;
        QVERIFY(!dlg.form()->bindButton->isEnabled());
        openSetup(f, 31, dlg);
        QCOMPARE(dlg.rowCount(), 0);
        QVERIFY(!dlg.form()->bindButton->isEnabled());
        QVERIFY(dlg.form()->searchButton->isEnabled());
        QVERIFY(dlg.form()->signalButton->isEnabled());
        QString warning;
        closeNextMessageBox(&warning);
        dlg.DealWithBind();
        QCOMPARE(warning, QStringLiteral("T534"));
    }

    // A bound node is shown selected; choosing the other board unbinds the first, then binds the
    // chosen one under its description; the list is read again a second later.
    void unbindThenBind()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(32);
        d.sim.nodes << node(1, 0x11, "Room 1") << node(0, 0x22, "Room 2");
        SetWirelessDlg dlg;
        openSetup(f, 32, dlg);
        QCOMPARE(dlg.rowCount(), 2);
        QCOMPARE(dlg.selector(0)->text(), QStringLiteral("A0 A1 A2 A3 A4 A5 A6 11 , Room 1"));
        QVERIFY(dlg.selector(0)->isChecked());
        QVERIFY(dlg.descEdit(0)->isEnabled());
        QVERIFY(!dlg.selector(1)->isChecked());
        QVERIFY(!dlg.descEdit(1)->isEnabled());
        QVERIFY(dlg.form()->bindButton->isEnabled());

        dlg.selector(0)->setChecked(false);
        dlg.selector(1)->setChecked(true);
        QVERIFY(!dlg.descEdit(0)->isEnabled());
        QVERIFY(dlg.descEdit(1)->isEnabled());
        dlg.descEdit(1)->setText(QStringLiteral("Lab"));
        dlg.form()->bindButton->click();
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T521"));
        QVERIFY(!dlg.form()->bindButton->isEnabled());
        QCOMPARE(dlg.bindTimer()->interval(), 100);
        const int before = d.pty.scriptReceived().size();
        whilePumping(f, [&] { dlg.DealWithBind(); });
        QCOMPARE(commands(d.pty.scriptReceived().mid(before)), QByteArray("\x07\x05"));
        QCOMPARE(d.sim.unbinds.size(), 1);
        QCOMPARE(d.sim.binds.size(), 1);
        QCOMPARE(d.sim.binds[0].mid(4, 8), QByteArray::fromHex("A0A1A2A3A4A5A622"));
        QCOMPARE(d.sim.binds[0].mid(12, 16), QByteArray("Lab").leftJustified(16, '\0'));
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T123"));
        QVERIFY(dlg.removeTimer()->isActive());
        QCOMPARE(dlg.removeTimer()->interval(), 1000);
        QVERIFY(!dlg.form()->bindButton->isEnabled());

        dlg.DealWithRemoveBrd();
        QCOMPARE(dlg.rowCount(), 0);
        QVERIFY(dlg.updateTimer()->isActive());
        whilePumping(f, [&] { dlg.UpdateNodeList(); });
        QCOMPARE(dlg.rowCount(), 2);
        QVERIFY(dlg.form()->bindButton->isEnabled());
    }

    // A changed description of a bound row renames it (list 0); an unchanged one sends nothing. A
    // refused rename is reported as failed, its row's text selected for correction.
    void renameAndRefusedRename()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(33);
        d.sim.nodes << node(1, 0x11, "Room 1") << node(2, 0x12, "Room 2");
        SetWirelessDlg dlg;
        openSetup(f, 33, dlg);
        QCOMPARE(dlg.rowCount(), 2);
        dlg.descEdit(1)->setText(QStringLiteral("Hall"));
        whilePumping(f, [&] { dlg.DealWithBind(); });
        QCOMPARE(d.sim.unbinds.size(), 0);
        QCOMPARE(d.sim.binds.size(), 1);
        QCOMPARE(d.sim.binds[0].mid(4, 8), QByteArray::fromHex("A0A1A2A3A4A5A612"));
        QCOMPARE(d.sim.binds[0].mid(12, 16), QByteArray("Hall").leftJustified(16, '\0'));
        QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T123"));

        dlg.removeTimer()->stop();
        d.sim.refuseBinds = 1;
        dlg.descEdit(0)->setText(QStringLiteral("Office"));
        whilePumping(f, [&] { dlg.DealWithBind(); });
        QCOMPARE(d.sim.binds.size(), 2);
        QCOMPARE(dlg.form()->statusLabel->text(), GUI_GetRedText(QStringLiteral("T124")));
        QCOMPARE(dlg.descEdit(0)->selectedText(), QStringLiteral("Office"));
        QVERIFY(!dlg.removeTimer()->isActive());
        QVERIFY(dlg.form()->bindButton->isEnabled());
        QVERIFY(dlg.form()->searchButton->isEnabled());
    }

    // A description of 20 characters is taken by the edit; the dongle gets at most 16 bytes, cut
    // before a character that would not fit whole.
    void descriptionCutAtCharacter()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(34);
        d.sim.nodes << node(0, 0x31, "");
        SetWirelessDlg dlg;
        openSetup(f, 34, dlg);
        dlg.selector(0)->setChecked(true);
        const QString name = QStringLiteral("abcdefghijklmno\u00C4xyz!"); // Ä takes bytes 16 and 17
        QCOMPARE(name.size(), 20);
        dlg.descEdit(0)->setText(name + QStringLiteral("more"));
        QCOMPARE(dlg.descEdit(0)->text(), name);
        whilePumping(f, [&] { dlg.DealWithBind(); });
        QCOMPARE(d.sim.binds.size(), 1);
        QCOMPARE(d.sim.binds[0].mid(12, 16), QByteArray("abcdefghijklmno").leftJustified(16, '\0'));

        // A name the dongle holds cut inside a character is shown up to the last whole one.
        DONGLENODE n{};
        std::memcpy(n.description, "abcdefghijklmn\xC3\x84", 16);
        QCOMPARE(SetWirelessDlg::nodeName(n), QStringLiteral("abcdefghijklmn\u00C4"));
        std::memcpy(n.description, "abcdefghijklmno\xC3", 16);
        QCOMPARE(SetWirelessDlg::nodeName(n), QStringLiteral("abcdefghijklmno"));
    }

    // The old module binds one board: two selected rows are refused; the new module binds both.
    void severalSelected_data()
    {
        QTest::addColumn<bool>("newModule");
        QTest::newRow("old module") << false;
        QTest::newRow("new module") << true;
    }
    void severalSelected()
    {
        QFETCH(bool, newModule);
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(35);
        d.sim.newModule = newModule;
        d.sim.nodes << node(newModule ? 0 : 1, 0x41, "A") << node(newModule ? 0 : 1, 0x42, "B");
        if (!newModule) {
            d.sim.nodes[0].bound = false;
            d.sim.nodes[1].bound = false;
        }
        SetWirelessDlg dlg;
        openSetup(f, 35, dlg);
        QCOMPARE(dlg.rowCount(), 2);
        dlg.selector(0)->setChecked(true);
        dlg.selector(1)->setChecked(true);
        QVERIFY(dlg.selector(0)->isChecked());
        QString warning;
        if (!newModule)
            closeNextMessageBox(&warning);
        whilePumping(f, [&] { dlg.DealWithBind(); });
        if (!newModule) {
            QCOMPARE(warning, QStringLiteral("T533"));
            QCOMPARE(d.sim.binds.size(), 0);
            QVERIFY(dlg.form()->bindButton->isEnabled());
        } else {
            QCOMPARE(d.sim.binds.size(), 2);
            QCOMPARE(plain(dlg.form()->statusLabel->text()), QStringLiteral("T123"));
        }
    }

    // The signal button hides the dialog and opens the signal test; a failed start is shown
    // there. Closing the test stops the measurement and shows the binding dialog again; closing
    // the binding dialog ends the set-up and restarts discovery.
    void signalTestAndClose()
    {
        SetupEnv env;
        ReaderFixture f;
        DongleOnPty d(36);
        SetWirelessDlg dlg;
        openSetup(f, 36, dlg);
        dlg.show();
        g_cVekWireless.ResetDongleInfo(); // the dongle gone: the start fails
        dlg.form()->signalButton->click();
        QVERIFY(!dlg.isVisible());
        QPointer<DongleSignalTest> test(dlg.signalTest());
        QVERIFY(test && test->isVisible());
        QCOMPARE(test->form()->statusLabel->text(), GUI_GetRedText(QStringLiteral("T546")));
        QCOMPARE(test->chart()->refreshTimer()->interval(), 500);
        QTest::keyClick(test, Qt::Key_Escape);
        QCOMPARE(env.shownAgain, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!test);

        dlg.show();
        dlg.form()->quitButton->click();
        QCOMPARE(env.closed, 1);
        QCOMPARE(env.restarts, 1);
        QVERIFY(!g_cVekWireless.portOpen());
    }

    // The chart's bars: 151 yellow, 150 red, the current position green whatever its value, 255
    // up to the top, 0 invisible; bar j spans widget x 20 + 30 j to 20 + 30 j + 20.
    void chartPixels()
    {
        SetupEnv env;
        DONGLESIGNAL s{};
        s.count = 16;
        s.level[0] = 151;
        s.level[1] = 150;
        s.level[2] = 255;
        s.level[3] = 0;
        s.level[15] = 10;
        WirelessImgWidget chart;
        chart.setSource([&] { return s; });
        QImage img = chart.grab().toImage();
        const QColor yellow("yellow"), red("red"), green("green"), gray(0x80, 0x80, 0x80);
        auto at = [&](int x, int y) { return img.pixelColor(x, y); };
        QCOMPARE(at(20 + 10, 298), yellow);
        QCOMPARE(at(20 + 30 + 10, 298), red);
        QCOMPARE(at(20 + 60 + 10, 0), yellow); // 255: the top row
        QCOMPARE(at(20 + 90 + 10, 299), gray); // 0: nothing
        QCOMPARE(at(20 + 450 + 10, 298), green); // current position 16
        // Bar 0 spans x 20..40 on the widget; 151 reaches y = 300 - 151 * 300 / 255 = 123.
        QCOMPARE(at(20, 200), yellow);
        QCOMPARE(at(40, 200), yellow);
        QCOMPARE(at(41, 200), gray);
        QCOMPARE(at(30, 123), yellow);
        QCOMPARE(at(30, 122), gray);
        // The marker under the current bar: at x = 30 * 15 + 30, y 320.
        QCOMPARE(at(30 * 15 + 30, 320), green);
        // The 200 level dotted in green at y = 67: some of its pixels green over the gray.
        int greenDots = 0;
        for (int x = 120; x < 470; ++x)
            greenDots += at(20 + x, 67) == green ? 1 : 0;
        QVERIFY(greenDots > 50);

        s.count = 0; // no current position: no green bar, no marker
        img = chart.grab().toImage();
        QCOMPARE(at(20 + 450 + 10, 298), red);
        QVERIFY(at(30 * 15 + 30, 320) != green);
    }
};

QTEST_MAIN(TestSetWirelessDlg)
#include "tst_setwirelessdlg.moc"
