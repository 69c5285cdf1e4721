// The settings window around its form: construction, its lang.dat texts, the tree-to-page and
// scroll-to-tree navigation, the highlighted group, the validators, Escape and close, the tray
// entry that opens it, and a picture of every page.

#include "setconfig_fixture.h"
#include "shell/duzoraruvcomm.h"
#include "shell/gui_state.h"
#include "shell/module_links.h"
#include "shell/tool_windows.h"

#include <QScrollBar>
#include <QSignalSpy>

// QSignalSpy keeps the arguments of currentItemChanged as QVariants, so the pointer type has to be
// known to Qt's meta-type system; initTestCase does the run-time half of the registration.
Q_DECLARE_METATYPE(QTreeWidgetItem *)

using setconfigtest::Env;

namespace {

// highlighted() compares whole style sheets with these two strings, so they have to match what the
// window sets character for character, spaces included. A new colour or border width there needs
// the same change here.
const char kCurrent[] = "QGroupBox{border: 2px solid #009fef;}";
const char kDefault[] = "QGroupBox{border: 1px solid gray;}";

// Pages count from 0, as in the stacked widget and the tree's top items, while the form's names
// start without a suffix: page 0 is scrollArea and page 5 is scrollArea_6. The page passed must be
// from 0 to 5.
QScrollArea *scrollAreaOf(Ui::SetConfig *ui, int page)
{
    QScrollArea *areas[] = {ui->scrollArea,   ui->scrollArea_2, ui->scrollArea_3,
                            ui->scrollArea_4, ui->scrollArea_5, ui->scrollArea_6};
    return areas[page];
}

// The group box that carries the highlight; null when none or more than one does.
QGroupBox *highlighted(SetConfigDetail &w)
{
    QGroupBox *found = nullptr;
    // The search takes in the boxes of all pages, not just the one shown, so a highlight left
    // behind on another page counts as a second one and gives null.
    for (QGroupBox *g : w.form()->stackedWidget->findChildren<QGroupBox *>()) {
        if (g->styleSheet() == QLatin1String(kCurrent)) {
            if (found)
                return nullptr;
            found = g;
        } else if (g->styleSheet() != QLatin1String(kDefault)) {
            // A box with a third style sheet, an empty one included, also gives null. A non-null
            // answer therefore proves that one box is highlighted and that the others carry the
            // default border.
            return nullptr;
        }
    }
    return found;
}

} // namespace

// The tests make an Env first and the window after it, because the window takes its texts and
// settings while it is being built; settings that a row needs are set between the two. Locals are
// destroyed in reverse order, so the window also goes before its Env.
class TestSetConfigWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QTreeWidgetItem *>(); }

    void construction()
    {
        Env env;
        setconfigtest::SlotsByNameGuard guard;
        // The message list is reached without a guard object and may hold entries from before, so
        // it is emptied once the guard is in place and before the window is built. What it holds
        // afterwards comes from this construction.
        setconfigtest::SlotsByNameGuard::messages().clear();
        SetConfigDetail w;
        QVERIFY2(setconfigtest::SlotsByNameGuard::messages().isEmpty(),
                 qPrintable(setconfigtest::SlotsByNameGuard::messages().join('\n')));
        Ui::SetConfig *ui = w.form();
        QVERIFY(w.qt_metacast("Ui::SetConfig"));
        QCOMPARE(w.objectName(), QStringLiteral("SetConfig"));
        // A text such as T652 carries its lang.dat number, so the comparison fails for a wrong
        // number as well as for a text that was not set.
        QCOMPARE(w.windowTitle(), QStringLiteral("T652"));
        QVERIFY(!w.windowIcon().isNull());
        // Equal minimum and maximum fix the size. The position checked below comes from the form's
        // height of 454, not from this 507: (1920 - 800) / 2 = 560 and (1080 - 454) / 2 = 313,
        // where 507 would give 286.
        QCOMPARE(w.minimumSize(), QSize(800, 507));
        QCOMPARE(w.maximumSize(), QSize(800, 507));
        QCOMPARE(w.windowFlags() & Qt::WindowCloseButtonHint, Qt::WindowCloseButtonHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        // Centred on the 1920x1080 primary screen with the form's 800x454.
        QCOMPARE(w.pos(), QPoint(560, 313));

        // Indexed by top item, so the hidden ones are pages 3, 4 and 5 counted from 1. The
        // pictures test relies on the same set when it shows those pages without the tree.
        const bool hidden[6] = {false, false, true, true, true, false};
        for (int t = 0; t < 6; ++t)
            QCOMPARE(ui->treeWidget->topLevelItem(t)->isHidden(), hidden[t]);
        // The window starts on the first child, not on the page's own item. Both lead to
        // testGroupBox, but a test that needs a selection change can count on one when it selects
        // top item 0.
        QCOMPARE(ui->treeWidget->currentItem(), ui->treeWidget->topLevelItem(0)->child(0));
        QCOMPARE(ui->stackedWidget->currentIndex(), 0);
        QCOMPARE(highlighted(w), ui->testGroupBox);
        QCOMPARE(ui->defaultBtn->cursor().shape(), Qt::PointingHandCursor);
        for (int k = 0; k < 6; ++k)
            QCOMPARE(scrollAreaOf(ui, k)->verticalScrollBar()->singleStep(), 4);

        // The address editors are laid out: IPv4 201x21 and 150x21, MAC 201x23.
        QCOMPARE(ui->ipAddrInput->boxes().size(), 4);
        QCOMPARE(ui->ipAddrInput->size(), QSize(201, 21));
        QCOMPARE(ui->tuioIpEdit->boxes().size(), 4);
        QCOMPARE(ui->tuioIpEdit->size(), QSize(150, 21));
        QCOMPARE(ui->macAddrInput->boxes().size(), 6);
        QCOMPARE(ui->macAddrInput->size(), QSize(201, 23));
        QCOMPARE(w.curDevCtlChoose(), 0); // loaded from the (reset) settings
    }

    void windowTexts_data()
    {
        // QtTest runs windowTexts once for each row, and QFETCH finds a column by its name and
        // type, so both have to agree with the variables fetched there.
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        // Buttons and the pages' top items.
        QTest::newRow("default") << "defaultBtn" << "T658";
        QTest::newRow("ok") << "okBtn" << "T206";
        QTest::newRow("cancel") << "cancelBtn" << "T207";
        QTest::newRow("apply") << "applyBtn" << "T661";
        // Group box titles (the tree child carries the same text, checked below).
        const QVector<QPair<const char *, const char *>> groups = {
            {"testGroupBox", "T617"},           {"spacialGroupBox", "T618"},
            {"algParmGroupBox", "T709"},        {"keyParamGroupBox", "T619"},
            {"cloudGroupBox", "T710"},          {"reverFuncGroupBox", "T703"},
            {"advanceParamGroupBox", "T732"},   {"shortcutKeyGroupBox", "T666"},
            {"otherGroupBox", "T723"},          {"useParamGroupBox", "T628"},
            {"infraredBoardGroupBox", "T629"},  {"netBoardGroupBox", "T631"},
            {"emirGroupBox", "T675"},           {"psGroupBox", "T699"},
            {"emGroupBox", "T706"},             {"capGroupBox", "T727"},
            {"writeBoardGroupBox", "T630"},     {"mtGroupBox", "T660"},
            {"scanSettingGroupBox", "T646"},    {"tuioGroupBox", "TUIO"},
            {"calParmGroupBox", "T776"},        {"centralControlGroupBox", "T781"},
            {"burningGroupBox", "烧录"},        {"showMenuGroupBox", "菜单显示"},
            {"hotkeyModeGroupBox", "快捷键模式设置"}, {"updateGroupBox_2", "T787"},
            {"SmartPenScanSwitchGroupBox", "T838"}, {"FuctionChooseGroupBox", "T827"},
            {"systemFuctionGroupBox", "T791"},  {"PPTFuctionGroupBox", "T792"},
            {"writeSoftGroupBox", "T793"},      {"deviceControlGroupBox", "T794"},
        };
        for (const auto &g : groups)
            QTest::newRow(g.first) << g.first << QString::fromUtf8(g.second);
        // A few captions of the pages; the page-3 check box that takes a lang.dat text.
        QTest::newRow("lamp") << "lampCheckBox" << "T609";
        QTest::newRow("label with form text") << "comCheckBox" << "COM";
        QTest::newRow("burn button") << "burnnerButton" << "T469";
    }

    void windowTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        Env env;
        SetConfigDetail w;
        QObject *o = w.findChild<QObject *>(object);
        QVERIFY(o);
        // A group box is checked twice, by its own title and by the tree item that treeItemOf
        // finds for it, so a title changed without its tree entry fails here.
        if (auto *g = qobject_cast<QGroupBox *>(o)) {
            QCOMPARE(g->title(), text);
            QTreeWidgetItem *item = w.treeItemOf(g);
            QVERIFY(item);
            QCOMPARE(item->text(0), text);
        } else {
            // A row that is not a group box has to name a button, because the result of the cast
            // is used directly.
            QCOMPARE(qobject_cast<QAbstractButton *>(o)->text(), text);
        }
    }

    void treeTopTexts()
    {
        Env env;
        SetConfigDetail w;
        QTreeWidget *t = w.form()->treeWidget;
        QCOMPARE(t->topLevelItem(0)->text(0), QStringLiteral("T615"));
        QCOMPARE(t->topLevelItem(1)->text(0), QStringLiteral("T616"));
        QCOMPARE(t->topLevelItem(4)->text(0), QStringLiteral("T788"));
        QCOMPARE(t->topLevelItem(5)->text(0), QStringLiteral("T790"));
        QCOMPARE(t->topLevelItem(2)->text(0), QStringLiteral("生产配置")); // hidden: the form's text
    }

    // One rule for the whole window: a number missing from lang.dat shows as "0", a missing
    // lang.dat as an empty text.
    void missingTexts()
    {
        {
            // The numbers listed are left out of lang.dat: 652 is the window title and 617 the
            // first group with its tree child. Text 618 stays in the file and shows that just the
            // missing numbers turn into "0".
            Env env({652, 617});
            SetConfigDetail w;
            QCOMPARE(w.windowTitle(), QStringLiteral("0"));
            QCOMPARE(w.form()->testGroupBox->title(), QStringLiteral("0"));
            QCOMPARE(w.form()->treeWidget->topLevelItem(0)->child(0)->text(0), QStringLiteral("0"));
            QCOMPARE(w.form()->spacialGroupBox->title(), QStringLiteral("T618"));
        }
        {
            Env env;
            // The file has to go after Env has set up the directory and before the window is
            // built, since the window looks up its texts during construction.
            QFile::remove(env.configFile("lang.dat"));
            SetConfigDetail w;
            QCOMPARE(w.form()->okBtn->text(), QString());
            QCOMPARE(w.form()->startSoftwareComboBox->count(), 4); // rows stay, empty
        }
    }

    void treeClickShowsPageAndGroup_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("child"); // -1: the top item itself
        QTest::addColumn<QString>("group");
        // The child number is the item's position in the tree with hidden items counted, so it
        // does not shift when settings hide a group. The top number is also the expected page of
        // the stacked widget.
        QTest::newRow("page 1") << 0 << -1 << "testGroupBox";
        QTest::newRow("page 1, algorithm") << 0 << 2 << "algParmGroupBox";
        QTest::newRow("page 1, cloud") << 0 << 4 << "cloudGroupBox";
        QTest::newRow("page 2") << 1 << -1 << "useParamGroupBox";
        QTest::newRow("page 2, LAN") << 1 << 2 << "netBoardGroupBox";
        QTest::newRow("page 2, multi-touch") << 1 << 8 << "mtGroupBox";
        QTest::newRow("page 6") << 5 << -1 << "SmartPenScanSwitchGroupBox";
        QTest::newRow("page 6, presentation") << 5 << 3 << "PPTFuctionGroupBox";
        QTest::newRow("page 5 (hidden item)") << 4 << 0 << "updateGroupBox_2";
    }

    void treeClickShowsPageAndGroup()
    {
        QFETCH(int, top);
        QFETCH(int, child);
        QFETCH(QString, group);
        Env env;
        // Set before the window is built, so that the multi-touch group, child 8 of page 2, is
        // shown for the row that selects it.
        g_nShowMTMenu = 1;
        SetConfigDetail w;
        w.show();
        // The scroll bars get their real ranges only once the window is shown and laid out; before
        // that a selection would have nothing to scroll.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        // With the tree collapsed first, the later isExpanded check proves that selecting the top
        // item opened it.
        ui->treeWidget->collapseAll();
        QTreeWidgetItem *item = ui->treeWidget->topLevelItem(top);
        if (child >= 0)
            item = item->child(child);
        // Selecting from code raises the same current-item change as a click, and it also reaches
        // items that are hidden, which the page 5 row depends on.
        ui->treeWidget->setCurrentItem(item);
        QCOMPARE(ui->stackedWidget->currentIndex(), top);
        QCOMPARE(highlighted(w), w.findChild<QGroupBox *>(group));
        if (child < 0)
            QVERIFY(ui->treeWidget->topLevelItem(top)->isExpanded());
        // Where the group comes to is checked by treeItemsBringTheirGroupToTheTop; the scrolled
        // widget moves with the bar.
        QScrollBar *bar = scrollAreaOf(ui, top)->verticalScrollBar();
        // The page's widget lies at minus the bar's value inside the viewport: with the bar at 140
        // its y is -140.
        QCOMPARE(-scrollAreaOf(ui, top)->widget()->y(), bar->value());
    }

    void scrollSelectsTreeItem_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("mtShown");
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<QVector<int>>("children"); // current child after each value (-1: the page's item)
        QTest::addColumn<QVector<int>>("changes");  // tree changes each value caused
        // Traced from the page's own item at scroll 0: 100 selects child 1 with one change, 140
        // lies in the same band and changes nothing, and 50 goes back to child 0 with one change.
        QTest::newRow("page 1 down and back") << 0 << true << QVector<int>{100, 140, 50} << QVector<int>{1, 1, 0}
                                              << QVector<int>{1, 0, 1};
        QTest::newRow("page 1 bands") << 0 << true << QVector<int>{226, 316, 421} << QVector<int>{3, 4, 5}
                                      << QVector<int>{1, 1, 1};
        QTest::newRow("page 1, hidden advanced group, hidden hotkey group")
            << 0 << true << QVector<int>{600} << QVector<int>{8} << QVector<int>{1};
        QTest::newRow("page 2, multi-touch shown") << 1 << true << QVector<int>{800} << QVector<int>{8} << QVector<int>{1};
        // Hiding the multi-touch group moves what follows it up, so the value 800 that meets child
        // 8 in the row above meets child 9 here.
        QTest::newRow("page 2, multi-touch hidden") << 1 << false << QVector<int>{800} << QVector<int>{9}
                                                    << QVector<int>{1};
        // At these values the selection stays on the page's own item and no change is raised. With
        // the group hidden the tested value is 168 lower, 1103 against 1271.
        QTest::newRow("page 2 end, shown") << 1 << true << QVector<int>{1271} << QVector<int>{-1} << QVector<int>{0};
        QTest::newRow("page 2 end, hidden") << 1 << false << QVector<int>{1103} << QVector<int>{-1} << QVector<int>{0};
        QTest::newRow("page 3") << 2 << true << QVector<int>{61, 151} << QVector<int>{1, 2} << QVector<int>{1, 1};
        QTest::newRow("page 4") << 3 << true << QVector<int>{526} << QVector<int>{5} << QVector<int>{1};
        // Both values belong to child 5, so the second must not raise another change; the
        // selection moves when the band changes, not with each step of the bar.
        QTest::newRow("page 6") << 5 << true << QVector<int>{460, 471} << QVector<int>{5, 5} << QVector<int>{1, 0};
    }

    void scrollSelectsTreeItem()
    {
        QFETCH(int, page);
        QFETCH(bool, mtShown);
        QFETCH(QVector<int>, values);
        QFETCH(QVector<int>, children);
        QFETCH(QVector<int>, changes);
        Env env;
        g_nShowMTMenu = mtShown ? 1 : 0;
        SetConfigDetail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        // Gives every row the same start, the page's own item, which is also what -1 expects
        // afterwards. It comes before the spy is made, so this change is not counted.
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(page));
        QScrollBar *bar = scrollAreaOf(ui, page)->verticalScrollBar();
        // A scroll bar clamps setValue to its range, so without the wide range a value such as
        // 1271 could end up smaller and test another band.
        bar->setRange(0, 5000); // the rules, whatever the laid-out height
        // Changing the range must not move the selection by itself; otherwise the counts below
        // would start from the wrong item.
        QVERIFY2(ui->treeWidget->currentItem() == ui->treeWidget->topLevelItem(page), qPrintable(ui->treeWidget->currentItem()->text(0)));
        QSignalSpy spy(ui->treeWidget, &QTreeWidget::currentItemChanged);
        for (int i = 0; i < values.size(); ++i) {
            // Emptied before each value, so the count belongs to that value alone and not to the
            // sum of the earlier ones.
            spy.clear();
            bar->setValue(values[i]);
            QCOMPARE(spy.count(), changes[i]);
            QTreeWidgetItem *top = ui->treeWidget->topLevelItem(page);
            QCOMPARE(ui->treeWidget->currentItem(), children[i] < 0 ? top : top->child(children[i]));
        }
    }

    // Selecting a child item brings its group to where the page's first group shows at scroll 0
    // (or as far as the page scrolls), whichever groups the settings hide.
    void treeItemsBringTheirGroupToTheTop_data()
    {
        QTest::addColumn<bool>("tuioShown");
        QTest::addColumn<bool>("mtShown");
        QTest::addColumn<int>("boardType"); // of the board in pool slot 0, -1 none
        QTest::newRow("defaults: TUIO hidden") << false << true << -1;
        QTest::newRow("TUIO shown") << true << true << -1;
        QTest::newRow("TUIO and multi-touch hidden, multi-IR board") << false << false << 13;
    }
    void treeItemsBringTheirGroupToTheTop()
    {
        QFETCH(bool, tuioShown);
        QFETCH(bool, mtShown);
        QFETCH(int, boardType);
        Env env;
        g_nShowTuioMenu = tuioShown ? 1 : 0;
        g_nShowMTMenu = mtShown ? 1 : 0;
        // The board goes into the pool before the window is built, so that the window comes up
        // with the groups that suit it.
        if (boardType >= 0)
            QVERIFY(Env::addBoard(3, boardType) == 0);
        SetConfigDetail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        QTreeWidget *tree = ui->treeWidget;
        // Makes sure the row's setting took effect before positions are measured. Child 10 of page
        // 2 is the TUIO item and keeps that position while hidden.
        QCOMPARE(!tree->topLevelItem(1)->child(10)->isHidden(), tuioShown);
        // These are the pages whose top items are visible in the tree.
        for (int page : {0, 1, 5}) {
            QScrollArea *area = scrollAreaOf(ui, page);
            QScrollBar *bar = area->verticalScrollBar();
            QTreeWidgetItem *top = tree->topLevelItem(page);
            tree->setCurrentItem(top);
            QCOMPARE(bar->value(), 0);
            // Measured against the viewport, so the result changes with scrolling: a box at 400 in
            // the page shows at 100 when the bar stands at 300.
            auto topOf = [&](QWidget *box) { return box->mapTo(area->viewport(), QPoint()).y(); };
            QWidget *first = highlighted(w);
            QVERIFY(first);
            // Has to be read while the bar is still at 0, because it is the mark that the other
            // groups are compared with.
            const int home = topOf(first);
            for (int c = 0; c < top->childCount(); ++c) {
                if (top->child(c)->isHidden())
                    continue;
                tree->setCurrentItem(top->child(c));
                QGroupBox *box = highlighted(w);
                // The highlighted box has to lead back to the item just selected; without this the
                // position of some other group could be measured and pass.
                QVERIFY(box && w.treeItemOf(box) == top->child(c));
                const QString where = top->child(c)->text(0) + QStringLiteral(": ") + QString::number(topOf(box));
                // Short of the end the group must sit exactly at home. At the end the bar may have
                // stopped early: if a group needs 400 and the maximum is 300, it shows 100 lower,
                // which is accepted as long as it is not above home and fits whole in the
                // viewport.
                if (bar->value() < bar->maximum())
                    QVERIFY2(topOf(box) == home, qPrintable(where));
                else
                    QVERIFY2(topOf(box) >= home && topOf(box) + box->height() <= area->viewport()->height(),
                             qPrintable(where));
            }
        }
    }

    void validators_data()
    {
        QTest::addColumn<QString>("text");
        // The state is kept as an int, so the column needs no meta-type of its own for the
        // validator's enum.
        QTest::addColumn<int>("state");
        QTest::newRow("10") << "10" << int(QValidator::Acceptable);
        QTest::newRow("007") << "007" << int(QValidator::Acceptable);
        // Zero is Intermediate and not Invalid, because a line edit refuses keys that make the
        // text Invalid and nobody could then type 007. Digits with at least one other than zero
        // are Acceptable.
        QTest::newRow("0") << "0" << int(QValidator::Intermediate);
        QTest::newRow("000") << "000" << int(QValidator::Intermediate);
        QTest::newRow("empty") << "" << int(QValidator::Intermediate);
        QTest::newRow("sign") << "-1" << int(QValidator::Invalid);
        QTest::newRow("letter") << "1a" << int(QValidator::Invalid);
    }

    void validators()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        Env env;
        SetConfigDetail w;
        Ui::SetConfig *ui = w.form();
        for (QLineEdit *e : {ui->forceScanLineEdit, ui->heightLineEdit, ui->widthEdit, ui->spaceLineEdit,
                             ui->noOpDoTimeEdit, ui->doScanEdit, ui->stDeSanTimeEdit}) {
            QVERIFY(e->validator());
            // validate takes its text by reference and may change it, so each editor gets a fresh
            // copy of the row's text.
            QString t = text;
            int pos = 0;
            QCOMPARE(int(e->validator()->validate(t, pos)), state);
        }
        // The path is free text, so it must not share the digits-only rule of the editors above.
        QVERIFY(!ui->mervoPathLineEdit->validator());
        // Typing: a sign and a letter do not get in.
        ui->doScanEdit->clear();
        QTest::keyClicks(ui->doScanEdit, QStringLiteral("-a12"));
        QCOMPARE(ui->doScanEdit->text(), QStringLiteral("12"));
    }

    void escapeAndCloseClearTheFlag()
    {
        Env env;
        SetConfigDetail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(env.closedFlag);
        QVERIFY(!w.isVisible());
        QVERIFY(env.calls.isEmpty()); // nothing applied
        // Cleared again so that the second check proves close() sets the flag by itself; otherwise
        // the value left by Escape would satisfy it.
        env.closedFlag = false;
        w.show();
        w.close();
        QVERIFY(env.closedFlag);
    }

    // The tray's settings entry opens the window once; closing it lets the tray open another.
    void trayOpensTheWindow()
    {
        Env env;
        ResetToolWindows();
        // Comes after Env and the reset, so that the window is opened and closed through the
        // shell's own links in this test. The availability check below confirms that the entry is
        // there.
        InstallModuleLinks();
        g_nDialogShowing = 0;
        QVERIFY(ToolWindowAvailable(ToolWindow::SetConfig));
        DuzoRaruvComm main;
        main.SetConfigDialog();
        auto *w = qobject_cast<SetConfigDetail *>(main.toolWindow(ToolWindow::SetConfig));
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(g_nDialogShowing, 1);
        // A second request while the window is open must hand back the same object, not build
        // another one beside it.
        main.SetConfigDialog();
        QCOMPARE(main.toolWindow(ToolWindow::SetConfig), w);
        w->close();
        QCOMPARE(g_nDialogShowing, 0);
        // The window survives close() up to here because its deletion waits for the event loop,
        // which has not run. Deleting it directly also drops any deletion still posted for it.
        delete w;
        ResetToolWindows();
        slate::settingswindow::resetSetConfigLinks();
    }

    // Every opening builds a new window: a closed one is deleted at once, or, while the burn it
    // started is unanswered, when the burn ends or when the next window opens.
    void closedWindowsAreDeleted()
    {
        Env env;
        ResetToolWindows();
        InstallModuleLinks();
        slate::settingswindow::SetConfigLinks &links = slate::settingswindow::setConfigLinks();
        // The stub answers with this variable: 1 keeps the burn unanswered and 0 ends it, so the
        // test decides when the board replies.
        int status = 1;
        links.setSleepIntervalToFlashStart = [](const int *) {};
        links.sleepIntervalToFlashStatus = [&] { return status; };
        g_nDialogShowing = 0;
        DuzoRaruvComm main;
        auto open = [&] {
            main.SetConfigDialog();
            // A QPointer turns null when its object is destroyed, which is how the checks below
            // see that a window is gone.
            return QPointer<SetConfigDetail>(qobject_cast<SetConfigDetail *>(main.toolWindow(ToolWindow::SetConfig)));
        };
        auto startBurn = [](SetConfigDetail *w) {
            w->form()->noOpDoTimeEdit->setText(QStringLiteral("30"));
            w->form()->doScanEdit->setText(QStringLiteral("5"));
            w->form()->stDeSanTimeEdit->setText(QStringLiteral("2"));
            w->form()->burnnerButton->click();
            // QVERIFY leaves only this lambda when it fails. The check matters because a click
            // that started no burn would make the later waiting cases meaningless.
            QVERIFY(w->burnPending());
        };
        // A deferred deletion normally waits for the event loop, which does not run inside a test
        // function. Sending these events by hand carries it out at a known point.
        auto flush = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };

        const QPointer<SetConfigDetail> plain = open();
        QVERIFY(plain && plain->isVisible());
        QTest::keyClick(plain.data(), Qt::Key_Escape);
        flush();
        QVERIFY(plain.isNull());
        QCOMPARE(g_nDialogShowing, 0);

        const QPointer<SetConfigDetail> burning = open();
        QVERIFY(burning);
        startBurn(burning);
        burning->form()->cancelBtn->click();
        flush();
        QVERIFY(burning); // still waiting for the board's answer
        status = 0;
        // The timer's slot is called directly instead of waiting for the timer. It finds the
        // status 0, ends the burn and lets the window that was already closed be deleted.
        burning->SlotTimerOut();
        flush();
        QVERIFY(burning.isNull());

        // Back to unanswered, so the second window also stays after closing. This one is left by
        // close() instead of the Cancel button and goes when the next one opens.
        status = 1;
        const QPointer<SetConfigDetail> left = open();
        startBurn(left);
        left->close();
        flush();
        QVERIFY(left);
        const QPointer<SetConfigDetail> next = open();
        flush();
        QVERIFY(left.isNull());
        QVERIFY(next && next->isVisible());
        next->close();
        flush();
        QVERIFY(next.isNull());
        // The links are put back before the function returns, because the status stub refers to
        // the local variable status and must not outlive it.
        ResetToolWindows();
        slate::settingswindow::resetSetConfigLinks();
    }

    // A picture of every page (pages 3 and 4 are built though the tree does not reach them), and
    // the highlighted group's border drawn in its colour.
    void pictures()
    {
        Env env;
        SetConfigDetail w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::SetConfig *ui = w.form();
        // The pictures are written beside the test program, and a later run overwrites them under
        // the same names.
        const QString dir = QCoreApplication::applicationDirPath();
        for (int p = 0; p < 6; ++p) {
            // Pages 3 to 5 have no visible tree item: they are shown directly.
            if (p >= 2 && p <= 4)
                ui->stackedWidget->setCurrentIndex(p);
            else
                ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(p));
            QCOMPARE(ui->stackedWidget->currentIndex(), p);
            if (p < 2 || p == 5) // a page reached by its tree item opens at its top
                QCOMPARE(scrollAreaOf(ui, p)->verticalScrollBar()->value(), 0);
            const QImage img = w.grab().toImage();
            // The image is measured in device pixels: at a ratio of 2 the 800x507 window gives
            // 1600x1014.
            QCOMPARE(img.size(), QSize(800, 507) * img.devicePixelRatio());
            QVERIFY(img.save(dir + QStringLiteral("/settings_window_page%1.png").arg(p + 1)));
        }
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0)->child(1));
        // RGB32 has no transparency, so a pixel can be compared with an opaque colour directly.
        const QImage img = ui->spacialGroupBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Counts the blue pixels in column 0, the left edge of the border. More than half the rows
        // must match, at a height of 100 at least 51, so rows without border at the ends do no
        // harm.
        int blue = 0;
        for (int y = 0; y < img.height(); ++y)
            blue += QColor(img.pixel(0, y)) == QColor(0x00, 0x9f, 0xef) ? 1 : 0;
        QVERIFY2(blue > img.height() / 2, qPrintable(QString::number(blue)));
        // Selecting child 1 took the highlight away from this box, so the middle of its left edge
        // must be the default gray again.
        const QImage plain = ui->testGroupBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(QColor(plain.pixel(0, plain.height() / 2)), QColor(0x80, 0x80, 0x80)); // "gray"
    }
};

QTEST_MAIN(TestSetConfigWindow)
#include "tst_setconfig_window.moc"
