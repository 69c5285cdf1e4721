// The settings form as the form compiler builds it: every object's name, class, parent, fixed
// geometry, size policy, sizes, ranges, check state, texts and combo rows, the navigation tree,
// the button groups with their automatic ids, and the form's start state.

#include "setconfig_fixture.h"
#include "ui_setconfig.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Bit flags for Row::flags. They are combined in one int and tested with a mask, so each needs its
// own bit: ReadOnly is 1, Checked is 2, and both together would be 3. ReadOnly is looked at for
// line edits and Checked for buttons; on a widget of another class a set bit would go unnoticed.
enum { ReadOnly = 1, Checked = 2 };

// One widget of the form as the test expects to find it. The rows are written as plain aggregate
// initialisers, so the order of the fields here is the order of the values in the table; moving or
// inserting a field shifts the meaning of each value after it. Several fields have a "not stated"
// value that switches their check off, while others are compared for every row, as noted below.
struct Row
{
    // Key of the row. The test looks the widget up by this name among all descendants of the
    // window and wants exactly one hit, so names must be unique across the whole form and not just
    // within one page. The raw pointer also serves as the failure message of QVERIFY2.
    const char *name;
    // Compared with the class name in the widget's meta object, which is the most derived class
    // that has Q_OBJECT. A base class does not match: the rows with ipLine could not be written as
    // QFrame or QWidget.
    const char *cls;
    const char *parent; // nearest named ancestor
    // A default QRect has no width and no height, so isNull() holds for it and the position is not
    // checked at all. A fixed rectangle is compared in full, relative to the direct parent widget,
    // as QWidget::geometry() reports it.
    QRect geometry;     // fixed geometry; null when a layout places the widget
    // With nullptr the policy is not compared, so a change of the class default would not show up
    // here. The text must be spelled as policyName() returns it, for example "Minimum/Fixed" for a
    // button that may grow sideways and keeps its height.
    const char *policy; // "horizontal/vertical"; nullptr when the form leaves the class default
    // Compared for each row. {0, 0} is Qt's value for a widget without an explicit minimum, so it
    // asserts that the form sets none.
    QSize min;
    // 16777215 is QWIDGETSIZE_MAX, Qt's value for "no upper limit". The width counts for all
    // classes; the height is compared exactly only for classes that the window's style sheet does
    // not cap. For a combo box, push button, slider or line edit the height written here is not
    // used by the test.
    QSize max;
    // Used for QSlider rows alone; other rows leave it empty. A slider row must list all four
    // numbers, because the vectors are compared whole and an empty one would differ from the four
    // values read back from the widget.
    QVector<int> slider; // minimum, maximum, page step, value
    // An or-combination of ReadOnly and Checked. Zero is a statement too: a line edit with 0 must
    // be editable and a button with 0 must start unchecked.
    int flags;
    // Which of these properties is meant depends on the class and is decided in shownText(). A
    // null string skips the comparison, while any non-null string is compared, even one written as
    // an empty literal. QString() and QStringLiteral("") are therefore not interchangeable in this
    // column.
    QString text; // title, text, tab text or tool tip; null when the form sets none
    // Rows of a combo box from top to bottom, compared for number, order and wording. For other
    // classes the list stays empty and is not looked at; an empty list on a combo box would claim
    // that it has no rows.
    QStringList items;
};

// The form, object by object in creation order.
const QVector<Row> &formRows()
{
    // Built on the first call and kept until the program ends. The test finds widgets by name, so
    // the order of the rows is for the reader and is not verified. A widget added to the form with
    // a name needs a row here, because the test also searches the window for names that this table
    // lacks; a widget removed from the form needs its row removed, because the lookup then finds
    // nothing.
    static const QVector<Row> rows = {
        {"centralWidget", "QWidget", "SetConfig", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"widget", "QWidget", "centralWidget", {0, 0, 800, 506}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"line_2", "QFrame", "widget", {0, 454, 800, 3}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"treeWidget", "QTreeWidget", "widget", {0, 0, 200, 454}, "Fixed/Preferred", {200, 0}, {200, 16777215}, {}, 0, QString(), QStringList()},
        {"widget_2", "QWidget", "widget", {0, 457, 800, 49}, "Preferred/Fixed", {0, 41}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"defaultBtn", "QPushButton", "widget_2", {}, "Preferred/Fixed", {0, 14}, {16777215, 16777215}, {}, 0, QStringLiteral("恢复默认值"), QStringList()},
        {"okBtn", "QPushButton", "widget_2", {}, "Preferred/Preferred", {77, 31}, {16777215, 16777215}, {}, 0, QStringLiteral("确定"), QStringList()},
        {"cancelBtn", "QPushButton", "widget_2", {}, "Preferred/Preferred", {77, 31}, {16777215, 16777215}, {}, 0, QStringLiteral("取消"), QStringList()},
        {"applyBtn", "QPushButton", "widget_2", {}, "Preferred/Preferred", {77, 31}, {16777215, 16777215}, {}, 0, QStringLiteral("应用"), QStringList()},
        {"stackedWidget", "QStackedWidget", "widget", {203, 0, 597, 454}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"page", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea", "QScrollArea", "page", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents", "QWidget", "scrollArea", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"testGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 84}, {16777215, 84}, {}, 0, QStringLiteral("测试功能"), QStringList()},
        {"shortcurTestCheckBox", "QCheckBox", "testGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 18}, {}, 0, QStringLiteral("快捷键测试"), QStringList()},
        {"mulInfraredTestCheckBox", "QCheckBox", "testGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 18}, {}, 0, QStringLiteral("多点红外测试"), QStringList()},
        {"simulationShortcutCheckBox", "QCheckBox", "testGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 18}, {}, 0, QStringLiteral("模拟快捷键"), QStringList()},
        {"linearTestCheckBox", "QCheckBox", "testGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 18}, {}, 0, QStringLiteral("线性测试"), QStringList()},
        {"spacialGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("特殊功能"), QStringList()},
        {"openFingerRadioBtn", "QRadioButton", "spacialGroupBox", {}, "Minimum/Fixed", {127, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("打开触控"), QStringList()},
        {"closeFingerRadioBtn", "QRadioButton", "spacialGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("关闭触控"), QStringList()},
        {"algParmGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("算法参数"), QStringList()},
        {"slowLMDLabel", "QLabel", "algParmGroupBox", {}, nullptr, {127, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("慢写灵敏度"), QStringList()},
        {"slowLMDLineEdit", "QLineEdit", "algParmGroupBox", {}, "Expanding/Fixed", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QString(), QStringList()},
        {"slowLMDSlider", "QSlider", "algParmGroupBox", {}, "Expanding/Fixed", {109, 0}, {16777215, 16777215}, {0, 10, 1, 1}, 0, QString(), QStringList()},
        {"keyParamGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 87}, {16777215, 87}, {}, 0, QStringLiteral("关键参数"), QStringList()},
        {"browseAppPathBtn", "QPushButton", "keyParamGroupBox", {}, "Minimum/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("浏览..."), QStringList()},
        {"startSoftwareLabel", "QLabel", "keyParamGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("启动高层软件"), QStringList()},
        {"startSoftwareComboBox", "QComboBox", "keyParamGroupBox", {}, "Preferred/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("快捷键或笔托启动"), QStringLiteral("不启动"), QStringLiteral("操作白板时启动"), QStringLiteral("连接时启动")}},
        {"softwarePathLabel", "QLabel", "keyParamGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("高层软件路径"), QStringList()},
        {"softwarePathLineEdit", "QLineEdit", "keyParamGroupBox", {}, "Preferred/Fixed", {221, 0}, {16777215, 16777215}, {}, ReadOnly, QStringLiteral("D:\\"), QStringList()},
        {"cloudGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 89}, {16777215, 89}, {}, 0, QStringLiteral("AP设置"), QStringList()},
        {"cloudPathScanBtn", "QPushButton", "cloudGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("浏览..."), QStringList()},
        {"cloudPathLine", "QLineEdit", "cloudGroupBox", {}, "Preferred/Fixed", {221, 0}, {16777215, 16777215}, {}, ReadOnly, QStringLiteral("D:\\"), QStringList()},
        {"cloudPathLabel", "QLabel", "cloudGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("云应用路径"), QStringList()},
        {"apSettingBox", "QComboBox", "cloudGroupBox", {}, "Preferred/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("关闭"), QStringLiteral("本机wifi"), QStringLiteral("外置wifi"), QStringLiteral("")}},
        {"apSettingLabel", "QLabel", "cloudGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("AP功能选择"), QStringList()},
        {"reverFuncGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 108}, {16777215, 108}, {}, 0, QStringLiteral("模拟漫游功能"), QStringList()},
        {"closeRadioButton", "QRadioButton", "reverFuncGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, Checked, QStringLiteral("关闭"), QStringList()},
        {"wheelRadioButton", "QRadioButton", "reverFuncGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("滚轮/翻页"), QStringList()},
        {"centerKeyRadioButton", "QRadioButton", "reverFuncGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("鼠标中键"), QStringList()},
        {"advanceParamGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Preferred", {558, 130}, {16777215, 130}, {}, 0, QStringLiteral("高级参数"), QStringList()},
        {"stDeSanTimeLabel", "QLabel", "advanceParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("启动延时扫描时间 "), QStringList()},
        {"stDeSanTimeEdit", "QLineEdit", "advanceParamGroupBox", {}, "Fixed/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"noOpDoTimeEdit", "QLineEdit", "advanceParamGroupBox", {}, "Fixed/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"doScanLabel", "QLabel", "advanceParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("休眠扫描间隔 "), QStringList()},
        {"doScanEdit", "QLineEdit", "advanceParamGroupBox", {}, "Fixed/Fixed", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"noOpDoTimeLabel", "QLabel", "advanceParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("无操作休眠时间 "), QStringList()},
        {"burnnerButton", "QPushButton", "advanceParamGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("烧录"), QStringList()},
        {"statusLabel", "QLabel", "advanceParamGroupBox", {}, nullptr, {0, 22}, {16777215, 16777215}, {}, 0, QStringLiteral(""), QStringList()},
        {"shortcutKeyGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("快捷键定制"), QStringList()},
        {"selectAppLabel", "QLabel", "shortcutKeyGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("选择应用程序"), QStringList()},
        {"selectAppLineEdit", "QLineEdit", "shortcutKeyGroupBox", {}, "Preferred/Fixed", {221, 23}, {16777215, 25}, {}, ReadOnly, QString(), QStringList()},
        {"selectAppScanBtn", "QPushButton", "shortcutKeyGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 25}, {}, 0, QStringLiteral("浏览..."), QStringList()},
        {"otherGroupBox", "QGroupBox", "scrollAreaWidgetContents", {}, "Fixed/Preferred", {558, 110}, {16777215, 80}, {}, 0, QStringLiteral("其它"), QStringList()},
        {"rightClickCheckBox", "QCheckBox", "otherGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("模拟右键"), QStringList()},
        {"logCheckBox", "QCheckBox", "otherGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("日志功能"), QStringList()},
        {"noDriverCalibrateCheckBox", "QCheckBox", "otherGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("无驱校准"), QStringList()},
        {"autoCopyCheckBox", "QCheckBox", "otherGroupBox", {}, "Minimum/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("配置复制模式"), QStringList()},
        {"setProjectorCheckBox", "QCheckBox", "otherGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("设置投影机"), QStringList()},
        {"doubleClickCheckBox", "QCheckBox", "otherGroupBox", {}, "Preferred/Fixed", {0, 23}, {16777215, 16777215}, {}, 0, QStringLiteral("模拟双击"), QStringList()},
        {"widget_3", "QWidget", "scrollAreaWidgetContents", {}, "Preferred/Expanding", {0, 299}, {16777215, 319}, {}, 0, QString(), QStringList()},
        {"page_2", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea_2", "QScrollArea", "page_2", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents_2", "QWidget", "scrollArea_2", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"useParamGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 105}, {16777215, 105}, {}, 0, QStringLiteral("使用参数"), QStringList()},
        {"uDiskRadioButton", "QRadioButton", "useParamGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("U盘版"), QStringList()},
        {"socketLabel", "QLabel", "useParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("使用socket通信"), QStringList()},
        {"maxConnectLabel", "QLabel", "useParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("最大连接数目"), QStringList()},
        {"maxConnectComboBox", "QComboBox", "useParamGroupBox", {}, "Preferred/Preferred", {81, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {"labelPortable", "QLabel", "useParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("便捷设置"), QStringList()},
        {"generalRadioButton", "QRadioButton", "useParamGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, Checked, QStringLiteral("普通版"), QStringList()},
        {"socketComboBox", "QComboBox", "useParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不使用"), QStringLiteral("使用"), QStringLiteral("非触点使用")}},
        {"touchModeLabel", "QLabel", "useParamGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("触控模式"), QStringList()},
        {"touchModeComboBox", "QComboBox", "useParamGroupBox", {}, nullptr, {120, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("原始坐标模式"), QStringLiteral("普通工作模式"), QStringLiteral("特色工作模式")}},
        {"infraredBoardGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 105}, {16777215, 105}, {}, 0, QStringLiteral("红外白板参数"), QStringList()},
        {"sensitivitySlider", "QSlider", "infraredBoardGroupBox", {}, "Expanding/Preferred", {141, 0}, {16777215, 16777215}, {0, 254, 10, 0}, 0, QString(), QStringList()},
        {"smoothLabel", "QLabel", "infraredBoardGroupBox", {}, nullptr, {110, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("平滑度"), QStringList()},
        {"smoothLineEdit", "QLineEdit", "infraredBoardGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QStringLiteral(""), QStringList()},
        {"smoothSlider", "QSlider", "infraredBoardGroupBox", {}, "Expanding/Preferred", {141, 0}, {16777215, 16777215}, {1, 5, 1, 1}, 0, QString(), QStringList()},
        {"sensitivityLabel", "QLabel", "infraredBoardGroupBox", {}, nullptr, {88, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("灵敏度"), QStringList()},
        {"sensitivityLineEdit", "QLineEdit", "infraredBoardGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QString(), QStringList()},
        {"stabilityLabel", "QLabel", "infraredBoardGroupBox", {}, nullptr, {88, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("稳定度"), QStringList()},
        {"stabilitySlider", "QSlider", "infraredBoardGroupBox", {}, "Expanding/Preferred", {141, 0}, {16777215, 16777215}, {0, 100, 10, 0}, 0, QString(), QStringList()},
        {"stabilityLineEdit", "QLineEdit", "infraredBoardGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QString(), QStringList()},
        {"netBoardGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 130}, {16777215, 130}, {}, 0, QStringLiteral("网络白板参数"), QStringList()},
        {"netBoardLabel", "QLabel", "netBoardGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("网络白板"), QStringList()},
        {"netBoardComboBox", "QComboBox", "netBoardGroupBox", {}, "Preferred/Preferred", {201, 0}, {201, 25}, {}, 0, QString(), QStringList{QStringLiteral("不使用"), QStringLiteral("通过IP和Port"), QStringLiteral("通过MAC"), QStringLiteral(""), QStringLiteral("")}},
        {"portLabel", "QLabel", "netBoardGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("端口"), QStringList()},
        {"portLineEdit", "QLineEdit", "netBoardGroupBox", {}, "Expanding/Preferred", {201, 0}, {201, 25}, {}, 0, QString(), QStringList()},
        {"ipAddrLabel", "QLabel", "netBoardGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("IP地址"), QStringList()},
        {"ipAddrInput", "ipLine", "netBoardGroupBox", {}, "Preferred/Preferred", {201, 20}, {201, 16777215}, {}, 0, QString(), QStringList()},
        {"macAddrLabel", "QLabel", "netBoardGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("MAC地址"), QStringList()},
        {"macAddrInput", "ipLine", "netBoardGroupBox", {}, "Preferred/Preferred", {201, 20}, {201, 16777215}, {}, 0, QString(), QStringList()},
        {"emirGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("复合白板参数"), QStringList()},
        {"emirLabel", "QLabel", "emirGroupBox", {}, nullptr, {151, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("两种数据同时上行"), QStringList()},
        {"emirComboBox", "QComboBox", "emirGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不允许"), QStringLiteral("允许"), QStringLiteral("")}},
        {"psGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("压感白板参数"), QStringList()},
        {"psThresholdLabel", "QLabel", "psGroupBox", {}, nullptr, {88, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("阈值"), QStringList()},
        {"psThresholdLineEdit", "QLineEdit", "psGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QString(), QStringList()},
        {"psThresholdSlider", "QSlider", "psGroupBox", {}, "Expanding/Preferred", {141, 0}, {16777215, 16777215}, {300, 3000, 10, 300}, 0, QString(), QStringList()},
        {"emGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 60}, {16777215, 60}, {}, 0, QStringLiteral("电磁白板参数"), QStringList()},
        {"emLMDLabel", "QLabel", "emGroupBox", {}, nullptr, {88, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("灵敏度"), QStringList()},
        {"emLMDLineEdit", "QLineEdit", "emGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, ReadOnly, QString(), QStringList()},
        {"emLMDSlider", "QSlider", "emGroupBox", {}, "Expanding/Preferred", {141, 0}, {16777215, 16777215}, {1, 5, 1, 1}, 0, QString(), QStringList()},
        {"capGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 60}, {16777215, 60}, {}, 0, QStringLiteral("电容白板参数"), QStringList()},
        {"sensitivityCheckBox", "QCheckBox", "capGroupBox", {}, "Minimum/Preferred", {200, 0}, {210, 16777215}, {}, 0, QStringLiteral("参数调节"), QStringList()},
        {"multiStylusPenCheckBox", "QCheckBox", "capGroupBox", {}, nullptr, {210, 0}, {200, 16777215}, {}, 0, QStringLiteral("支持多支细笔"), QStringList()},
        {"writeBoardGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 83}, {16777215, 83}, {}, 0, QStringLiteral("手写板参数"), QStringList()},
        {"label", "QLabel", "writeBoardGroupBox", {}, nullptr, {103, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("IEEE1"), QStringList()},
        {"ieee1LineEdit", "QLineEdit", "writeBoardGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("0"), QStringList()},
        {"label_2", "QLabel", "writeBoardGroupBox", {}, nullptr, {103, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("IEEE2"), QStringList()},
        {"ieee2LineEdit", "QLineEdit", "writeBoardGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("0"), QStringList()},
        {"mtGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 134}, {16777215, 134}, {}, 0, QStringLiteral("MT"), QStringList()},
        {"openMTCheckBox", "QCheckBox", "mtGroupBox", {28, 20, 121, 25}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("开启MT"), QStringList()},
        {"penPressLabel", "QLabel", "mtGroupBox", {28, 53, 121, 20}, nullptr, {103, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("笔压力"), QStringList()},
        {"penPressLineEdit", "QLineEdit", "mtGroupBox", {160, 55, 211, 18}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("18000"), QStringList()},
        {"penWidthLabel", "QLabel", "mtGroupBox", {28, 78, 121, 20}, nullptr, {103, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("笔宽度"), QStringList()},
        {"penWidthLineEdit", "QLineEdit", "mtGroupBox", {160, 80, 211, 18}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("20"), QStringList()},
        {"penHeigthLabel", "QLabel", "mtGroupBox", {28, 103, 121, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("笔高度"), QStringList()},
        {"penHeigthLineEdit", "QLineEdit", "mtGroupBox", {160, 105, 211, 17}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("20"), QStringList()},
        {"mtStatusLabel", "QLabel", "mtGroupBox", {160, 20, 271, 25}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral(""), QStringList()},
        {"scanSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 105}, {16777215, 105}, {}, 0, QStringLiteral("扫描设置"), QStringList()},
        {"scanTypeLabel", "QLabel", "scanSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("扫描类型"), QStringList()},
        {"comCheckBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("COM"), QStringList()},
        {"usbCheckBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("USB"), QStringList()},
        {"hidCheckBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("HID"), QStringList()},
        {"specialScanLabel", "QLabel", "scanSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("特殊扫描"), QStringList()},
        {"com1CheckBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("COM1"), QStringList()},
        {"com2CheckBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("COM2"), QStringList()},
        {"wirelessBox", "QCheckBox", "scanSettingGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("Wireless"), QStringList()},
        {"forceScanLabel", "QLabel", "scanSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("强制扫描"), QStringList()},
        {"forceScanLineEdit", "QLineEdit", "scanSettingGroupBox", {}, "Fixed/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("0"), QStringList()},
        {"tuioGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 114}, {16777215, 105}, {}, 0, QStringLiteral("TUIO"), QStringList()},
        {"tuioIPLabel", "QLabel", "tuioGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("IP"), QStringList()},
        {"tuioPortLineEdit", "QLineEdit", "tuioGroupBox", {}, "Fixed/Preferred", {150, 0}, {16777215, 16777215}, {}, 0, QStringLiteral(""), QStringList()},
        {"tuioIpEdit", "ipLine", "tuioGroupBox", {}, "Fixed/Preferred", {150, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"tuioUseComboBox", "QComboBox", "tuioGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不使用"), QStringLiteral("使用")}},
        {"tuioPortLabel", "QLabel", "tuioGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("端口"), QStringList()},
        {"tuioLabel", "QLabel", "tuioGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("TUIO"), QStringList()},
        {"calParmGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("定位参数"), QStringList()},
        {"calParmSavePosLabel", "QLabel", "calParmGroupBox", {28, 28, 151, 20}, nullptr, {151, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("保存位置"), QStringList()},
        {"calParmSavePosComboBox", "QComboBox", "calParmGroupBox", {192, 30, 150, 25}, "Preferred/Preferred", {0, 25}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("固件"), QStringLiteral("电脑")}},
        {"centralControlGroupBox", "QGroupBox", "scrollAreaWidgetContents_2", {}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("设备集控"), QStringList()},
        {"centralControlTypeLabel", "QLabel", "centralControlGroupBox", {28, 28, 151, 20}, nullptr, {151, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("类型"), QStringList()},
        {"screenCheckBox", "QCheckBox", "centralControlGroupBox", {190, 30, 170, 17}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("大屏"), QStringList()},
        {"integratedMachineCheckBox", "QCheckBox", "centralControlGroupBox", {370, 30, 170, 17}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("一体机"), QStringList()},
        {"widget_4", "QWidget", "scrollAreaWidgetContents_2", {}, "Preferred/Expanding", {0, 358}, {16777215, 358}, {}, 0, QString(), QStringList()},
        {"page_3", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea_3", "QScrollArea", "page_3", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents_3", "QWidget", "scrollArea_3", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"burningGroupBox", "QGroupBox", "scrollAreaWidgetContents_3", {}, "Fixed/Preferred", {558, 81}, {16777215, 81}, {}, 0, QStringLiteral("烧录"), QStringList()},
        {"writeBParamCheckBox", "QCheckBox", "burningGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("写入烧录参数"), QStringList()},
        {"getBParaCheckBox", "QCheckBox", "burningGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("获取烧录参数"), QStringList()},
        {"needConnectCheckBox", "QCheckBox", "burningGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("需要连接"), QStringList()},
        {"createMD5CheckBox", "QCheckBox", "burningGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("是否生成校验码"), QStringList()},
        {"showMenuGroupBox", "QGroupBox", "scrollAreaWidgetContents_3", {}, "Fixed/Preferred", {558, 81}, {16777215, 81}, {}, 0, QStringLiteral("菜单显示"), QStringList()},
        {"remoteDiagnoseCheckBox", "QCheckBox", "showMenuGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("远程诊断"), QStringList()},
        {"configCheckBox", "QCheckBox", "showMenuGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("配置..."), QStringList()},
        {"lampCheckBox", "QCheckBox", "showMenuGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("灯管检测"), QStringList()},
        {"internalTestGroupBox", "QGroupBox", "scrollAreaWidgetContents_3", {}, "Fixed/Preferred", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("内部测试功能"), QStringList()},
        {"capPtTestCheckBox", "QCheckBox", "internalTestGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("电容测试"), QStringList()},
        {"widget_5", "QWidget", "scrollAreaWidgetContents_3", {}, "Preferred/Expanding", {0, 338}, {16777215, 338}, {}, 0, QString(), QStringList()},
        {"page_4", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea_4", "QScrollArea", "page_4", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents_4", "QWidget", "scrollArea_4", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"firmSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 113}, {16777215, 113}, {}, 0, QStringLiteral("厂商设置"), QStringList()},
        {"label_24", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("厂商"), QStringList()},
        {"firmComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("Orlavex"), QStringLiteral("Neveth"), QStringLiteral("Ruvo"), QStringLiteral("中性"), QStringLiteral("英国23键"), QStringLiteral("Corbish"), QStringLiteral("泰国Zovr"), QStringLiteral("Pellorin"), QStringLiteral("Plax、Orlavex联合品牌"), QStringLiteral("荷兰Vantrel"), QStringLiteral("Trevalle"), QStringLiteral("Plax单独品牌"), QStringLiteral("Wendrix"), QStringLiteral("Yarrowin"), QStringLiteral("Strevon"), QStringLiteral("Hollent"), QStringLiteral("Dravik"), QStringLiteral("CORVELLA ELVRA SA DE CV"), QStringLiteral("Vantrel"), QStringLiteral("Cendrow"), QStringLiteral("Orlavex创新"), QStringLiteral("ValdorBoard"), QStringLiteral("ValdorBoardRM"), QStringLiteral("TALVEN"), QStringLiteral("Quarnel"), QStringLiteral("Morbek")}},
        {"versionTypeLabel", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("版本类型"), QStringList()},
        {"versionTypeComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("非发布版本"), QStringLiteral("发布版本")}},
        {"label_27", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("多板连接"), QStringList()},
        {"mulBoardConnectComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("关闭多板连接"), QStringLiteral("双拼"), QStringLiteral("四拼"), QStringLiteral("宽屏")}},
        {"useBulkLabel", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("Bulk模式"), QStringList()},
        {"useBulkComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不使用"), QStringLiteral("使用")}},
        {"label_32", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("荷兰硬件"), QStringList()},
        {"netherlandsComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不支持"), QStringLiteral("支持")}},
        {"label_33", "QLabel", "firmSettingGroupBox", {}, nullptr, {80, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("早期KVLB电磁"), QStringList()},
        {"kVLBComboBox", "QComboBox", "firmSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不支持"), QStringLiteral("支持")}},
        {"softwareSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 81}, {16777215, 81}, {}, 0, QStringLiteral("软件设置"), QStringList()},
        {"label_28", "QLabel", "softwareSettingGroupBox", {}, "Fixed/Preferred", {83, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("驱动支持"), QStringList()},
        {"driverComboBox", "QComboBox", "softwareSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("Orlavex驱动"), QStringLiteral("Mervo驱动"), QStringLiteral("自探测")}},
        {"label_35", "QLabel", "softwareSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("荷兰高层软件"), QStringList()},
        {"netherlandsSoftwareComboBox", "QComboBox", "softwareSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不支持"), QStringLiteral("支持")}},
        {"label_30", "QLabel", "softwareSettingGroupBox", {}, "Fixed/Preferred", {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("Mervo驱动路径"), QStringList()},
        {"mervoPathLineEdit", "QLineEdit", "softwareSettingGroupBox", {}, "Expanding/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("D:\\"), QStringList()},
        {"shortcutSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 142}, {16777215, 142}, {}, 0, QStringLiteral("快捷键设置"), QStringList()},
        {"label_14", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("快捷键"), QStringList()},
        {"shortcutComboBox", "QComboBox", "shortcutSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("没有快捷键"), QStringLiteral("硬件设定"), QStringLiteral("硬件设定且扩展"), QStringLiteral("强制如下设定")}},
        {"label_15", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("按键方案"), QStringList()},
        {"keyComboBox", "QComboBox", "shortcutSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("104"), QStringLiteral("17"), QStringLiteral("15")}},
        {"label_16", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("左键数"), QStringList()},
        {"leftKeyComboBox", "QComboBox", "shortcutSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("23"), QStringLiteral("25")}},
        {"label_18", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("右键数"), QStringList()},
        {"rightKeyComboBox", "QComboBox", "shortcutSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("23"), QStringLiteral("25")}},
        {"label_17", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("水平键数"), QStringList()},
        {"levelKeyComboBox", "QComboBox", "shortcutSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("23"), QStringLiteral("25")}},
        {"label_21", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("间隔"), QStringList()},
        {"spaceLineEdit", "QLineEdit", "shortcutSettingGroupBox", {}, "Expanding/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"label_19", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("高度"), QStringList()},
        {"heightLineEdit", "QLineEdit", "shortcutSettingGroupBox", {}, "Expanding/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"label_20", "QLabel", "shortcutSettingGroupBox", {}, nullptr, {81, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("宽度"), QStringList()},
        {"widthEdit", "QLineEdit", "shortcutSettingGroupBox", {}, "Expanding/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"otherSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 81}, {16777215, 81}, {}, 0, QStringLiteral("其它设置"), QStringList()},
        {"label_26", "QLabel", "otherSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("分辨率设置"), QStringList()},
        {"resolutionComboBox", "QComboBox", "otherSettingGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}},
        {"label_31", "QLabel", "otherSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("Wendrix丢点设置"), QStringList()},
        {"tenfaiComboBox", "QComboBox", "otherSettingGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("0"), QStringLiteral("1")}},
        {"languageSettingGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("语言设置"), QStringList()},
        {"label_25", "QLabel", "languageSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("设置语言"), QStringList()},
        {"settingLanguageComboBox", "QComboBox", "languageSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("自动检测"), QStringLiteral("中文"), QStringLiteral("英文"), QStringLiteral("波兰文"), QStringLiteral("匈牙利"), QStringLiteral("泰语"), QStringLiteral("意大利语"), QStringLiteral("韩语"), QStringLiteral("俄文"), QStringLiteral("荷兰"), QStringLiteral("德语"), QStringLiteral("中文繁体"), QStringLiteral("西班牙语"), QStringLiteral("法语"), QStringLiteral("印尼文"), QStringLiteral("波斯语"), QStringLiteral("阿拉伯语"), QStringLiteral("丹麦语"), QStringLiteral("爱沙尼亚语"), QStringLiteral("芬兰语"), QStringLiteral("希伯来语"), QStringLiteral("罗马尼亚语"), QStringLiteral("斯洛伐克语"), QStringLiteral("瑞典语"), QStringLiteral("捷克语")}},
        {"label_36", "QLabel", "languageSettingGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("退出保存"), QStringList()},
        {"exitSaveComboBox", "QComboBox", "languageSettingGroupBox", {}, "Preferred/Preferred", {140, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("保存"), QStringLiteral("不保存")}},
        {"hotkeyModeGroupBox", "QGroupBox", "scrollAreaWidgetContents_4", {}, "Fixed/Preferred", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("快捷键模式设置"), QStringList()},
        {"hotkeyModeLabel", "QLabel", "hotkeyModeGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("长按快捷键效果"), QStringList()},
        {"hotkeyModeComboBox", "QComboBox", "hotkeyModeGroupBox", {}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("显示提示信息"), QStringLiteral("切换白板触控开关")}},
        {"widget_6", "QWidget", "scrollAreaWidgetContents_4", {}, "Preferred/Expanding", {0, 336}, {16777215, 336}, {}, 0, QString(), QStringList()},
        {"page_5", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea_5", "QScrollArea", "page_5", {0, 0, 597, 454}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents_5", "QWidget", "scrollArea_5", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"updateGroupBox_2", "QGroupBox", "scrollAreaWidgetContents_5", {9, 9, 558, 61}, "Fixed/Fixed", {558, 61}, {16777215, 61}, {}, 0, QStringLiteral("软件升级"), QStringList()},
        {"onLineUpdateeLabel_3", "QLabel", "updateGroupBox_2", {28, 28, 151, 20}, nullptr, {151, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("在线升级"), QStringList()},
        {"updateUseComboBox_3", "QComboBox", "updateGroupBox_2", {190, 30, 150, 22}, "Preferred/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList{QStringLiteral("不使用"), QStringLiteral("使用")}},
        {"page_6", "QWidget", "stackedWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollArea_6", "QScrollArea", "page_6", {0, 0, 597, 454}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"scrollAreaWidgetContents_6", "QWidget", "scrollArea_6", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
        {"FuctionChooseGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 81}, {558, 81}, {}, 0, QStringLiteral("功能选择"), QStringList()},
        {"ChooseFuctionLabel", "QLabel", "FuctionChooseGroupBox", {10, 34, 120, 20}, nullptr, {120, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("选择功能"), QStringList()},
        {"FuctionListComboBox", "QComboBox", "FuctionChooseGroupBox", {146, 36, 180, 20}, "Preferred/Preferred", {0, 0}, {180, 25}, {}, 0, QString(), QStringList{QStringLiteral("系统功能"), QStringLiteral("PPT功能"), QStringLiteral("书写软件功能"), QStringLiteral("设备控制功能")}},
        {"interactivePadRadioButton", "QRadioButton", "FuctionChooseGroupBox", {282, 36, 130, 20}, nullptr, {130, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("交互平板"), QStringList()},
        {"AIORadioButton", "QRadioButton", "FuctionChooseGroupBox", {418, 36, 130, 20}, nullptr, {130, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("一体机"), QStringList()},
        {"systemFuctionGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 81}, {558, 81}, {}, 0, QStringLiteral("系统功能"), QStringList()},
        {"DrawSoftRadioButton", "QRadioButton", "systemFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("画图软件"), QStringList()},
        {"ALT_F4_RadioButton", "QRadioButton", "systemFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("ALT+F4"), QStringList()},
        {"F5_RadioButton", "QRadioButton", "systemFuctionGroupBox", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("F5"), QStringList()},
        {"ESC_RadioButton", "QRadioButton", "systemFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("ESC"), QStringList()},
        {"PPTFuctionGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 81}, {558, 81}, {}, 0, QStringLiteral("PPT功能"), QStringList()},
        {"PPTBlackScreenRadioButton", "QRadioButton", "PPTFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("PPT黑屏功能"), QStringList()},
        {"PPTWhiteScreenRadioButton", "QRadioButton", "PPTFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("PPT白屏功能"), QStringList()},
        {"PPTNotationRadioButton", "QRadioButton", "PPTFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("PPT批注功能"), QStringList()},
        {"PPTFullScreenRadioButton", "QRadioButton", "PPTFuctionGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("PPT全屏功能"), QStringList()},
        {"writeSoftGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 81}, {558, 81}, {}, 0, QStringLiteral("书写软件功能"), QStringList()},
        {"NewPageRadioButton", "QRadioButton", "writeSoftGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("新建页面"), QStringList()},
        {"ClearPageRadioButton", "QRadioButton", "writeSoftGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("清页"), QStringList()},
        {"UndoRadioButton", "QRadioButton", "writeSoftGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("撤销"), QStringList()},
        {"EraseRadioButton", "QRadioButton", "writeSoftGroupBox", {}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("橡皮擦"), QStringList()},
        {"deviceControlGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 160}, {558, 81}, {}, 0, QStringLiteral("设备控制功能"), QStringList()},
        {"tabWidget", "QTabWidget", "deviceControlGroupBox", {9, 25, 540, 120}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("<html><head/><body><p><br/></p></body></html>"), QStringList()},
        {"tab", "QWidget", "tabWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("交互平板"), QStringList()},
        {"EnergySavingRadioButton", "QRadioButton", "tab", {20, 18, 132, 20}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("节能"), QStringList()},
        {"AloneListenRadioButton", "QRadioButton", "tab", {200, 18, 131, 20}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("单独听"), QStringList()},
        {"SilenceRadioButton", "QRadioButton", "tab", {200, 58, 131, 20}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("静音"), QStringList()},
        {"WhiteBoardRadioButton", "QRadioButton", "tab", {20, 58, 132, 20}, "Minimum/Preferred", {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("白板"), QStringList()},
        {"KidLockRadioButton", "QRadioButton", "tab", {380, 18, 132, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("童锁"), QStringList()},
        {"tab_2", "QWidget", "tabWidget", {}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("一体机"), QStringList()},
        {"ProjectorOFFRadioButton", "QRadioButton", "tab_2", {20, 18, 132, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("投影机关机"), QStringList()},
        {"ProjectorOnRadioButton", "QRadioButton", "tab_2", {200, 18, 131, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("投影机开机"), QStringList()},
        {"BoothFrameZoomInRadioButton", "QRadioButton", "tab_2", {20, 58, 132, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("展台画面放大"), QStringList()},
        {"BoothFrameZoomOutRadioButton", "QRadioButton", "tab_2", {200, 58, 131, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("展台画面缩小"), QStringList()},
        {"StartBoothDoorRadioButton", "QRadioButton", "tab_2", {380, 18, 132, 20}, nullptr, {0, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("开启展台门"), QStringList()},
        {"widget_7", "QWidget", "scrollAreaWidgetContents_6", {}, "Preferred/Expanding", {0, 260}, {16777215, 260}, {}, 0, QString(), QStringList()},
        {"SmartPenScanSwitchGroupBox", "QGroupBox", "scrollAreaWidgetContents_6", {}, "Fixed/Fixed", {558, 81}, {558, 81}, {}, 0, QStringLiteral("智能笔扫描开关"), QStringList()},
        {"SmartPenScanLabel", "QLabel", "SmartPenScanSwitchGroupBox", {10, 34, 120, 20}, nullptr, {120, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("智能笔扫描"), QStringList()},
        {"SmartPenScanOpenButton", "QRadioButton", "SmartPenScanSwitchGroupBox", {146, 36, 130, 20}, nullptr, {130, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("开启"), QStringList()},
        {"SmartPenScanCloseButton", "QRadioButton", "SmartPenScanSwitchGroupBox", {282, 36, 130, 20}, nullptr, {130, 0}, {16777215, 16777215}, {}, 0, QStringLiteral("关闭"), QStringList()},
        {"line", "QFrame", "widget", {200, 0, 3, 454}, "Fixed/Expanding", {0, 0}, {16777215, 16777215}, {}, 0, QString(), QStringList()},
    };
    // The static vector outlives each caller, so a reference is enough and the long table is not
    // copied.
    return rows;
}

// Turns a size policy into the word used in the table. Working with words instead of enumerators
// lets a row state both directions in one short string and lets a failure print the actual policy
// in readable form.
const QString policyName(QSizePolicy::Policy p)
{
    // These four policies are the ones that occur in the table. A row that needs another policy,
    // such as Maximum or Ignored, also needs a case of its own here.
    switch (p) {
    case QSizePolicy::Fixed:
        return QStringLiteral("Fixed");
    case QSizePolicy::Minimum:
        return QStringLiteral("Minimum");
    case QSizePolicy::Preferred:
        return QStringLiteral("Preferred");
    case QSizePolicy::Expanding:
        return QStringLiteral("Expanding");
    // A policy without a case maps to a word that no row contains, so a widget with such a policy
    // fails its comparison if its row states one. The message then shows "other" for that
    // direction.
    default:
        return QStringLiteral("other");
    }
}

// Finds the parent as it appears in the form, not the direct QObject parent. Qt puts helper
// widgets of its own between some containers and their contents; expecting those in the table
// would tie the test to Qt's internals.
QString namedParent(const QObject *o)
{
    // Climbs from the direct parent until a name turns up that is neither empty nor one of Qt's
    // own "qt_" names. For scrollAreaWidgetContents the direct parent is the viewport of the
    // scroll area, named by Qt, so the walk takes one more step and returns "scrollArea". The
    // pages of tabWidget pass over Qt's internal stack in the same way and end at "tabWidget".
    for (QObject *p = o->parent(); p; p = p->parent())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    // Reached when the top of the chain has no usable name. The null string equals what the caller
    // builds from a row whose parent is nullptr, so such a row would mean "has no named ancestor".
    return QString();
}

// Reads the one text that the table records for a widget, choosing the property by class. The
// first cast that succeeds decides, and the general QWidget branch at the end is left for classes
// without a text property handled above it. The result serves both the comparison and its failure
// message, so both show the same property.
QString shownText(QObject *o)
{
    // A group box keeps its caption in title(); it is not a label or a button and has no text() of
    // its own.
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    // For a label this is the text as set, including trailing blanks: the rows for
    // stDeSanTimeLabel, doScanLabel and noOpDoTimeLabel end in a space that has to match.
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // branch serves all three.
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    // The content the field starts with, such as "18000" in penPressLineEdit. A placeholder text
    // would not be seen here.
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    // The tab widget as a whole has no caption, so its tool tip is recorded instead. It is
    // compared as the raw rich text string, markup included, and not as it would be rendered.
    if (auto *t = qobject_cast<QTabWidget *>(o))
        return t->toolTip();
    // The caption of a tab belongs to the QTabWidget and not to the page, so a page has to be
    // traced back to the tab widget that holds it. Plain widgets that are no tab page fall through
    // this block and get a null string.
    if (auto *w = qobject_cast<QWidget *>(o)) {
        // The page's direct parent is Qt's internal stack, so the search goes up the chain instead
        // of casting parent() once. indexOf() gives -1 for a widget that merely sits somewhere
        // inside a page, and the walk then goes on outwards; only the page itself has an index and
        // gets a caption. For the widget named tab this yields "交互平板", for tab_2 "一体机".
        for (QObject *p = w->parent(); p; p = p->parent())
            if (auto *tabs = qobject_cast<QTabWidget *>(p))
                if (tabs->indexOf(w) >= 0)
                    return tabs->tabText(tabs->indexOf(w));
    }
    // Classes such as combo boxes, sliders and frames end here. Their rows carry a null text, so
    // the test does not ask for one.
    return QString();
}

// One top-level entry of the navigation tree with the entries below it. The tree is two levels
// deep in this description; entries below a child are not expressed and not checked.
struct TreeRow
{
    // Text of the top-level entry in column 0.
    QString top;
    // Texts of the direct children in column 0, in the order they stand in the tree; the test
    // compares them by index.
    QStringList children;
};

// The expected navigation tree. Its wording is kept apart from the group box titles in formRows()
// because the two differ in places: the tree says "云应用测试" where the box is titled "AP设置", "集控控制"
// for "设备集控" and "智能笔功能选择" for "功能选择". Deriving one list from the other would therefore fail.
const QVector<TreeRow> &treeRows()
{
    // Six top-level entries, the same number as the pages that startState() counts in
    // stackedWidget. They hold 9, 13, 3, 6, 1 and 6 children. Order matters on both levels. Under
    // the last entry "智能笔扫描开关" comes first, although its group box is the last one created on
    // page_6, so the creation order of the boxes is no guide to the order here.
    static const QVector<TreeRow> rows = {
        {QStringLiteral("通用配置"), {QStringLiteral("测试功能"), QStringLiteral("特殊功能"), QStringLiteral("算法参数"), QStringLiteral("关键参数"), QStringLiteral("云应用测试"), QStringLiteral("模拟漫游功能"), QStringLiteral("高级参数"), QStringLiteral("快捷键定制"), QStringLiteral("其它")}},
        {QStringLiteral("特殊配置"), {QStringLiteral("使用参数"), QStringLiteral("红外白板参数"), QStringLiteral("网络白板参数"), QStringLiteral("复合白板参数"), QStringLiteral("压感白板参数"), QStringLiteral("电磁白板参数"), QStringLiteral("电容白板参数"), QStringLiteral("手写板参数"), QStringLiteral("MT"), QStringLiteral("扫描设置"), QStringLiteral("TUIO"), QStringLiteral("定位参数"), QStringLiteral("集控控制")}},
        {QStringLiteral("生产配置"), {QStringLiteral("烧录"), QStringLiteral("菜单显示"), QStringLiteral("内部测试功能")}},
        {QStringLiteral("出厂配置"), {QStringLiteral("厂商设置"), QStringLiteral("软件设置"), QStringLiteral("快捷键设置"), QStringLiteral("其它设置"), QStringLiteral("语言设置"), QStringLiteral("快捷键模式设置")}},
        {QStringLiteral("升级配置"), {QStringLiteral("软件升级")}},
        {QStringLiteral("智能笔设置"), {QStringLiteral("智能笔扫描开关"), QStringLiteral("智能笔功能选择"), QStringLiteral("系统功能"), QStringLiteral("PPT功能"), QStringLiteral("书写软件功能"), QStringLiteral("设备控制功能")}},
    };
    // As with formRows(), the vector is static and the reference stays valid, which lets the test
    // call this function repeatedly inside its loops at no cost.
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each test builds a fresh main window and
// sets the form up on it, so nothing one of them changes can reach the next, and they can run in
// any order. The window is not shown: what is checked is the state right after setupUi(), before
// any window logic fills in or rearranges the form.
class TestSetConfigForm : public QObject
{
    Q_OBJECT

private slots:
    // Checks the form in both directions. First each row of formRows() must find its widget with
    // the described properties; then each named widget in the window must have a row. The first
    // direction alone would miss additions, the second alone would miss changed properties.
    // QVERIFY2 and QCOMPARE leave the function at the first failure, so one run reports one
    // deviation.
    void everyObjectAsTheFormDescribesIt()
    {
        // The window owns the widgets through the parent chain and deletes them when it goes out
        // of scope. The ui object holds plain pointers to them, which are valid only after
        // setupUi() and only while the window lives.
        QMainWindow w;
        Ui::SetConfig ui;
        ui.setupUi(&w);
        // The window is created without a name, so this one comes from setupUi(). The row for
        // centralWidget relies on it: namedParent() must find "SetConfig" one step above.
        // startState() covers a window that already has a name.
        QCOMPARE(w.objectName(), QStringLiteral("SetConfig"));
        // The window's own start height is separate from the fixed heights inside it. The child
        // called widget is 506 high: 454 for the tree, 3 for line_2 and 49 for the button bar in
        // widget_2. Across, 200 for the tree, 3 for line and 597 for stackedWidget make up the
        // 800.
        QCOMPARE(w.size(), QSize(800, 454));
        // QFont::family() returns the family that was asked for and not the one the system picked
        // as a match, so this also holds on a machine where the font is not installed.
        QCOMPARE(w.font().family(), QStringLiteral("Ubuntu"));
        QCOMPARE(w.windowTitle(), QStringLiteral("SetConfig"));
        // Only this part of the style sheet is pinned, not its full text. The selector must appear
        // in exactly this spelling, without blanks after the commas. It names the four classes
        // whose maximum height gets the looser check further down, so a change here calls for a
        // look at that check as well.
        QVERIFY(w.styleSheet().contains(QLatin1String("QComboBox,QPushButton,QSlider,QLineEdit")));

        // The window's style sheet caps the height of combo boxes, push buttons, sliders and line
        // edits at 23 pixels once they are polished; polish everything so that the cap always shows.
        for (QWidget *c : w.findChildren<QWidget *>())
            c->ensurePolished();
        // Gathers the names that have a row while the table is worked through. The second loop
        // needs the complete set, so it has to come after the first.
        QSet<QString> described;
        // Each round takes one row, finds its widget and compares the properties in turn. Checks
        // that apply to one class only are guarded by a cast and are skipped for the rest.
        for (const Row &r : formRows()) {
            const QString name = QString::fromLatin1(r.name);
            described.insert(name);
            // The search is recursive and returns all matches. Using findChild() here would hide a
            // duplicate, because it hands back the first match and says nothing of others.
            const QList<QWidget *> found = w.findChildren<QWidget *>(name);
            // Zero hits mean the widget is missing or renamed, more than one means a name is used
            // twice. This must pass before first() is called, since that needs a list that is not
            // empty.
            QVERIFY2(found.size() == 1, r.name);
            QWidget *o = found.first();
            // className() describes the object that was really created, so a widget promoted to
            // another class is noticed even if it still behaves like its base class.
            QCOMPARE(QString::fromLatin1(o->metaObject()->className()), QString::fromLatin1(r.cls));
            // Confirms the nesting in the form. A null parent in a row is turned into a null
            // string, which matches the result of namedParent() for a widget without a named
            // ancestor.
            QCOMPARE(namedParent(o), r.parent ? QString::fromLatin1(r.parent) : QString());
            // Widgets inside a layout get their rectangle from the layout, the fonts and the
            // style, which vary between machines, so only rectangles fixed by the form are
            // compared.
            if (!r.geometry.isNull())
                QVERIFY2(o->geometry() == r.geometry, r.name);
            // The two directions are joined with a slash into the notation of the table. Fixed
            // across and Preferred down, as on treeWidget, gives "Fixed/Preferred".
            if (r.policy) {
                const QString p = policyName(o->sizePolicy().horizontalPolicy()) + QLatin1Char('/') +
                                  policyName(o->sizePolicy().verticalPolicy());
                // The message carries the policy that was found as well as the name, because a
                // bare "not equal" would not tell which of the two directions is off.
                QVERIFY2(p == QLatin1String(r.policy), qPrintable(name + QLatin1Char(' ') + p));
            }
            // The minimum is compared exactly for all classes, in contrast to the maximum below.
            QVERIFY2(o->minimumSize() == r.min, r.name);
            // Picks the classes named in the style sheet's selector. After polishing, their
            // maximum height is no longer the one from the form. For these the width must still
            // match the row, while the height only has to stay within 25: the cap of 23 and up to
            // 2 pixels for a frame. okBtn shows the effect: its row gives 16777215 for the height,
            // yet the test demands at most 25. Check boxes and radio buttons are not in the list
            // and are compared exactly.
            const bool capped = qobject_cast<QComboBox *>(o) || qobject_cast<QPushButton *>(o) ||
                                qobject_cast<QSlider *>(o) || qobject_cast<QLineEdit *>(o);
            // (the cap is the content height: a frame the style draws around it comes on top)
            if (capped)
                QVERIFY2(o->maximumWidth() == r.max.width() && o->maximumHeight() <= 25, r.name);
            else
                QVERIFY2(o->maximumSize() == r.max, r.name);
            // The four numbers are read in the order given at Row::slider. A slider whose value
            // the form does not set starts at 0, moved into the range by Qt: psThresholdSlider has
            // the range 300 to 3000 and therefore starts at 300.
            if (auto *s = qobject_cast<QSlider *>(o)) {
                // The extra parentheses around the braced list are needed because the preprocessor
                // would otherwise split it at its commas and hand QCOMPARE too many arguments.
                QCOMPARE((QVector<int>{s->minimum(), s->maximum(), s->pageStep(), s->value()}), r.slider);
                // A QSlider made with only a parent is vertical, so the form has to turn each one.
                // This is the same for all sliders and therefore is not a column of the table.
                QCOMPARE(s->orientation(), Qt::Horizontal);
            }
            // Covers line edits that the form itself contains. The address editors are of class
            // ipLine and do not pass this cast.
            if (auto *e = qobject_cast<QLineEdit *>(o)) {
                // Checked in both directions: a field that loses its read-only setting fails, and
                // so does one that gains it. The read-only fields include the ones beside the
                // sliders and the ones for the paths chosen with a browse button.
                QVERIFY2(e->isReadOnly() == bool(r.flags & ReadOnly), r.name);
                // 32767 is the length limit a QLineEdit has by default. Together the three
                // conditions say that the form restricts no input, so the port, scan and size
                // fields accept any text right after setupUi(). A limit on what may be typed has
                // to be installed after that point.
                QVERIFY2(!e->validator() && e->inputMask().isEmpty() && e->maxLength() == 32767, r.name);
            }
            // The conversion to bool is needed: Checked is 2, and comparing the masked value 2
            // with true directly would compare 2 with 1 and fail. Two rows carry the flag,
            // closeRadioButton and generalRadioButton; all other buttons must start unchecked, and
            // a push button that cannot be checked simply reports false.
            if (auto *b = qobject_cast<QAbstractButton *>(o))
                QVERIFY2(b->isChecked() == bool(r.flags & Checked), r.name);
            // Skipping null texts leaves widgets without a recorded text unchecked, even if
            // shownText() would find one. A field that must start out blank therefore needs a
            // non-null empty string in its row. The message shows the text that was found.
            if (!r.text.isNull())
                QVERIFY2(shownText(o) == r.text, qPrintable(name + QStringLiteral(": ") + shownText(o)));
            // The rows are gathered into a list first, so that number, order and wording are
            // settled by a single comparison. Position matters, because a combo box is commonly
            // read back by index and one inserted row shifts the index of all rows after it.
            if (auto *c = qobject_cast<QComboBox *>(o)) {
                QStringList items;
                for (int i = 0; i < c->count(); ++i)
                    items << c->itemText(i);
                // The message gives only the name of the combo box; to see which row differs,
                // compare its items with the table by hand.
                QVERIFY2(items == r.items, r.name);
            }
        }
        // Nothing named that the table does not describe (the address editors' boxes are unnamed).
        for (QWidget *o : w.findChildren<QWidget *>()) {
            // The name is taken as it stands, and nothing is required of a widget without one. An
            // unnamed widget added to the form is therefore not reported.
            const QString n = o->objectName();
            // Only the direct parent is tested, so the exception covers what the tab bar owns
            // itself. The pages of the tab widget are not children of the bar and stay subject to
            // the check.
            if (qobject_cast<QTabBar *>(o->parent())) // the tab bar's own scroll buttons
                continue;
            // The same filter as in namedParent(): empty names and names beginning with "qt_"
            // count as not belonging to the form. The two places have to agree, otherwise a widget
            // could be accepted as a parent here and ignored there.
            if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_")))
                QVERIFY2(described.contains(n), qPrintable(n));
        }
        // The three address editors are empty frames until the window lays them out.
        for (const char *n : {"ipAddrInput", "macAddrInput", "tuioIpEdit"})
            QVERIFY(w.findChild<QWidget *>(QLatin1String(n))->findChildren<QLineEdit *>().isEmpty());
        // From here on single properties are checked that have no column in the table. Frame shape
        // and shadow are set on a few widgets only, and a column for them would be blank in nearly
        // all rows.
        QCOMPARE(ui.ipAddrInput->frameShape(), QFrame::StyledPanel);
        QCOMPARE(ui.macAddrInput->frameShadow(), QFrame::Raised);
        // The two separators share the class QFrame and differ by shape: line stands upright
        // between the tree and the pages, 3 wide and 454 high, while line_2 lies above the button
        // bar, 800 wide and 3 high.
        QCOMPARE(ui.line->frameShape(), QFrame::VLine);
        QCOMPARE(ui.line_2->frameShape(), QFrame::HLine);
        // An id selector applies to the one widget with that object name, so renaming tuioIpEdit
        // in the form without changing its style sheet would silently drop the styling.
        QVERIFY(ui.tuioIpEdit->styleSheet().contains(QLatin1String("#tuioIpEdit")));
        // A style sheet also reaches the children of its widget. A rule for QLineEdit on this
        // frame would restyle the boxes that are placed inside it later, so the test makes sure
        // that there is none.
        QVERIFY(!ui.macAddrInput->styleSheet().contains(QLatin1String("QLineEdit")));
    }

    // Supplies the rows for the test of the same name without "_data"; Qt Test pairs the two by
    // that suffix and calls the test once for each row. The nine layouts are a selection from the
    // form and cover the four layout classes QHBoxLayout, QVBoxLayout, QGridLayout and
    // QFormLayout.
    void layoutsAsTheFormDescribesThem_data()
    {
        // Column names and types have to match the QFETCH lines of the test exactly. Both are
        // looked up at run time, so a mismatch shows when the test runs and not when it is
        // compiled.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("cls");
        // For grid and form layouts this is the gap between columns. A box layout has a single
        // gap, which is compared with this column.
        QTest::addColumn<int>("hspacing");
        // Read for grid and form layouts only. The box layout rows repeat the horizontal value
        // here, 22 and 22 or 15 and 15, to keep the row complete.
        QTest::addColumn<int>("vspacing");
        QTest::addColumn<QVector<int>>("margins"); // left, top, right, bottom; -1: the style's margin
        // Left and right are fixed at 20, top and bottom are left to the style. The values are
        // streamed in the order of the columns. The margins are spelled as QVector<int> because
        // the streamed type must be the type the column was declared with.
        QTest::newRow("button bar") << "horizontalLayout" << "QHBoxLayout" << 22 << 22 << QVector<int>{20, -1, 20, -1};
        QTest::newRow("page 1") << "verticalLayout_2" << "QVBoxLayout" << 15 << 15 << QVector<int>{9, -1, 12, -1};
        // Zero is a real value here and asserts that the layout adds no border; only a negative
        // entry stands for the style's margin.
        QTest::newRow("page frame") << "horizontalLayout_10" << "QHBoxLayout" << 0 << 0 << QVector<int>{0, 0, 0, 0};
        QTest::newRow("key params") << "gridLayout_2" << "QGridLayout" << 27 << 6 << QVector<int>{27, 14, -1, -1};
        // The right margin of 144 is far larger than the left one of 27, so a mix-up of the two
        // sides could not pass unnoticed.
        QTest::newRow("IR board") << "gridLayout_16" << "QGridLayout" << 22 << 6 << QVector<int>{27, -1, 144, -1};
        QTest::newRow("other") << "gridLayout_4" << "QGridLayout" << 6 << 6 << QVector<int>{11, 11, 11, 11};
        QTest::newRow("hotkey settings") << "gridLayout_13" << "QGridLayout" << 21 << 6 << QVector<int>{27, 14, -1, 9};
        // The only row with a vertical gap larger than the horizontal one, 20 against 6, which
        // makes it the row that would reveal the opposite swap of the two gaps.
        QTest::newRow("system functions") << "gridLayout_20" << "QGridLayout" << 6 << 20 << QVector<int>{11, 11, 11, 11};
        // The one form layout among the rows; without it the QFormLayout branch of the test would
        // not be run.
        QTest::newRow("smart pen page") << "formLayout" << "QFormLayout" << 6 << 6 << QVector<int>{11, 11, 11, 11};
    }

    // A margin left to the style reads as the style's value; the form's own values read as given.
    void layoutsAsTheFormDescribesThem()
    {
        // QFETCH takes the value of the named column for the current row and declares a local
        // variable of the same name.
        QFETCH(QString, layout);
        QFETCH(QString, cls);
        QFETCH(int, hspacing);
        QFETCH(int, vspacing);
        QFETCH(QVector<int>, margins);
        // A new window for each row, so a layout is measured as setupUi() leaves it.
        QMainWindow w;
        Ui::SetConfig ui;
        ui.setupUi(&w);
        // Layouts are QObjects in the same tree as the widgets, so they can be found by name, even
        // when one is nested in another layout. The check that follows stops the test before a
        // null pointer is used if the name is not found.
        auto *l = w.findChild<QLayout *>(layout);
        QVERIFY(l);
        // The class is compared by name first. A layout changed to another class would otherwise
        // slip into a different branch below and could pass there with the same numbers.
        QCOMPARE(QString::fromLatin1(l->metaObject()->className()), cls);
        // Grid and form layouts keep two gaps. Their general spacing() returns a number only if
        // both are equal and -1 if not, so for gridLayout_2 with 27 and 6 it would be of no use,
        // and the two values have to be read separately.
        if (auto *g = qobject_cast<QGridLayout *>(l)) {
            QCOMPARE(g->horizontalSpacing(), hspacing);
            QCOMPARE(g->verticalSpacing(), vspacing);
        } else if (auto *f = qobject_cast<QFormLayout *>(l)) {
            QCOMPARE(f->horizontalSpacing(), hspacing);
            QCOMPARE(f->verticalSpacing(), vspacing);
        } else {
            // Only box layouts get here among the rows given, and they have one gap along their
            // direction, so the vertical column is not consulted.
            QCOMPARE(l->spacing(), hspacing);
        }
        // These are the effective margins, after the style has filled in whatever the form left
        // open, which is why the expected side has to be worked out from the style too.
        const QMargins m = l->contentsMargins();
        // The style is asked of this very window, not of the application, so that the expected
        // margins come from the style that is in force where the layout sits.
        const QStyle *st = w.style();
        // The order is left, top, right, bottom. It has to be the same in this array, in the one
        // below and in the margins column, because the comparison goes by index alone.
        const int styleMargin[4] = {st->pixelMetric(QStyle::PM_LayoutLeftMargin), st->pixelMetric(QStyle::PM_LayoutTopMargin),
                                    st->pixelMetric(QStyle::PM_LayoutRightMargin),
                                    st->pixelMetric(QStyle::PM_LayoutBottomMargin)};
        const int got[4] = {m.left(), m.top(), m.right(), m.bottom()};
        // For the row "button bar" the margins are {20, -1, 20, -1}: index 0 compares the left
        // margin with 20, index 1 compares the top margin with the style's value, and so on. A
        // failure prints the two numbers but not the side they belong to.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(got[i], margins[i] < 0 ? styleMargin[i] : margins[i]);
    }

    // Compares the tree with treeRows(), entry by entry and by index. Each number of entries is
    // checked before the entries are read, so that neither the tree nor the table is asked for an
    // index it does not have.
    void navigationTreeItems()
    {
        QMainWindow w;
        Ui::SetConfig ui;
        ui.setupUi(&w);
        // A tree widget shows its header unless told otherwise, so the form must hide it. The text
        // checked next still exists in the header item although it is not on display.
        QVERIFY(ui.treeWidget->isHeaderHidden());
        QCOMPARE(ui.treeWidget->headerItem()->text(0), QStringLiteral("1"));
        // A missing or additional top-level entry is caught here, before the loop asks for items
        // by index; topLevelItem() returns null for an index out of range.
        QCOMPARE(ui.treeWidget->topLevelItemCount(), treeRows().size());
        int children = 0;
        for (int t = 0; t < treeRows().size(); ++t) {
            QTreeWidgetItem *top = ui.treeWidget->topLevelItem(t);
            QCOMPARE(top->text(0), treeRows()[t].top);
            // Like the count above, this guards the inner loop, which reads the table as far as
            // the tree has children.
            QCOMPARE(top->childCount(), treeRows()[t].children.size());
            for (int c = 0; c < top->childCount(); ++c)
                QCOMPARE(top->child(c)->text(0), treeRows()[t].children[c]);
            children += top->childCount();
        }
        // At this point each count already equals the one in treeRows(), so this number guards the
        // table itself: 9 + 13 + 3 + 6 + 1 + 6 = 38. Adding an entry to both the form and the
        // table still fails until the total is adjusted on purpose.
        QCOMPARE(children, 38);
    }

    // Buttons are numbered automatically in the order they were added, which is not always the
    // order on screen.
    void buttonGroupsAndTheirAutomaticIds()
    {
        QMainWindow w;
        Ui::SetConfig ui;
        ui.setupUi(&w);
        // Each group with its buttons in the order they were added. The list has to be built after
        // setupUi(), because the pointers in ui have no usable value before that. The position of
        // a name in its list is the number its id is calculated from, so the names must not be
        // sorted.
        const QVector<QPair<QButtonGroup *, QStringList>> groups = {
            {ui.portButtonGroup, {"uDiskRadioButton", "generalRadioButton"}},
            {ui.SmartPenScanButtonGroup, {"SmartPenScanOpenButton", "SmartPenScanCloseButton"}},
            {ui.DevCtrlButtonGroup, {"interactivePadRadioButton", "AIORadioButton"}},
            {ui.systemFuctionButtonGroup, {"DrawSoftRadioButton", "ALT_F4_RadioButton", "F5_RadioButton", "ESC_RadioButton"}},
            {ui.PPTFuctionButtonGroup,
             {"PPTBlackScreenRadioButton", "PPTWhiteScreenRadioButton", "PPTNotationRadioButton", "PPTFullScreenRadioButton"}},
            {ui.writeSoftButtonGroup, {"NewPageRadioButton", "ClearPageRadioButton", "UndoRadioButton", "EraseRadioButton"}},
            {ui.interactivePadButtonGroup,
             {"EnergySavingRadioButton", "AloneListenRadioButton", "SilenceRadioButton", "WhiteBoardRadioButton",
              "KidLockRadioButton"}},
            {ui.AIOButtonGroup,
             {"ProjectorOFFRadioButton", "ProjectorOnRadioButton", "BoothFrameZoomInRadioButton",
              "BoothFrameZoomOutRadioButton", "StartBoothDoorRadioButton"}},
        };
        // Eight groups are listed. Comparing the total makes a new group in the form fail the test
        // until it is entered here.
        QCOMPARE(w.findChildren<QButtonGroup *>().size(), groups.size());
        for (const auto &g : groups) {
            // A button group is no widget and has no place in the layout; being a child of the
            // window is what ties its lifetime to the form.
            QCOMPARE(g.first->parent(), &w);
            // Only one button of an exclusive group can be checked at a time, so checking one
            // releases the one before.
            QVERIFY(g.first->exclusive());
            // The loop below goes through the expected names only and would not notice a surplus
            // button, which this count does.
            QCOMPARE(g.first->buttons().size(), g.second.size());
            for (int i = 0; i < g.second.size(); ++i) {
                QAbstractButton *b = w.findChild<QAbstractButton *>(g.second[i]);
                // A button belongs to one group at most, so this also rules out that a later group
                // has taken the button over.
                QCOMPARE(b->group(), g.first);
                // Qt gives buttons added without an id negative numbers starting at -2, since -1
                // stands for "no button". The first button gets -2, the second -3. In
                // interactivePadButtonGroup SilenceRadioButton is at index 2 and has -4,
                // WhiteBoardRadioButton follows with -5, although it sits to the left of it in the
                // same row, at x 20 against 200. Code that works with checkedId() depends on this
                // numbering.
                QCOMPARE(g.first->id(b), -2 - i);
            }
            // An exclusive group may start without a checked button, and apart from
            // portButtonGroup all of them do. Code that asks one of these groups for its checked
            // button before a choice is made gets a null pointer, or -1 when it asks for the id.
            QCOMPARE(g.first->checkedButton(), g.first == ui.portButtonGroup ? ui.generalRadioButton : nullptr);
        }
        // These radio buttons exclude each other without a group, because radio buttons with the
        // same parent do so by default. They form two separate sets: three in reverFuncGroupBox
        // and two in spacialGroupBox. Moving one of them to another parent would take it out of
        // its set. Since there is no group, each button has to be asked for its own state.
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{ui.closeRadioButton, ui.wheelRadioButton,
                                                                           ui.centerKeyRadioButton, ui.openFingerRadioBtn,
                                                                           ui.closeFingerRadioBtn})
            QVERIFY(!b->group());
    }

    // Records what is selected before any window code has run. Code that relies on another page,
    // tab or combo box row being current has to select it itself.
    void startState()
    {
        QMainWindow w;
        // Set before setupUi() on purpose: the form gives its own name only to a window that has
        // none, so a name chosen by the caller must survive. Set afterwards, the name would prove
        // nothing.
        w.setObjectName(QStringLiteral("mine"));
        Ui::SetConfig ui;
        ui.setupUi(&w);
        QCOMPARE(w.objectName(), QStringLiteral("mine"));
        // The form opens on its last page in creation order and not on the first one.
        QCOMPARE(ui.stackedWidget->currentWidget(), ui.page_6);
        // One page for each top-level entry in treeRows(). A page added to the form without a tree
        // entry, or the other way round, needs a change in the tests of both.
        QCOMPARE(ui.stackedWidget->count(), 6);
        // Of the two tabs the first one created is in front.
        QCOMPARE(ui.tabWidget->currentWidget(), ui.tab);
        // The main window must have taken the widget over as its central widget; being a child
        // with the right name, as the table checks, would not be enough for that.
        QCOMPARE(w.centralWidget(), ui.centralWidget);
        // Goes through all combo boxes found in the window, so new ones are included without being
        // listed. An empty combo box has the index -1 and moves to 0 when it gets its first row,
        // so the condition also says that none of them is empty. settingLanguageComboBox, for
        // example, starts at "自动检测".
        for (QComboBox *c : w.findChildren<QComboBox *>())
            QVERIFY2(c->currentIndex() == 0, qPrintable(c->objectName()));
    }
};

QTEST_MAIN(TestSetConfigForm)
#include "tst_setconfig_form.moc"
