/*
 * Turns raw board samples into red dots on an in-memory picture and paints the window from that
 * picture, so the dots survive repaints. A sample goes through DrawOriginPoint to CoordConversion,
 * which scales it by the extents the two sliders set and mirrors it by the slot's calibration
 * flags. Clearing swaps in a fresh gray picture, and saving writes the same picture to disk. The
 * quit button and Escape both go through close(), so closeEvent is where Pub_EndLinearTest is
 * called and the shell is told.
 */
#include "factorytest/lineartest.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/lang.h"
#include "ui_lineartest.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace slate::factorytest {

// One table for the whole program, built on the first call, so it can be filled before a page
// exists. Entries start empty, and the code here tests each one before calling it.
LinearTestLinks &linearTestLinks()
{
    static LinearTestLinks links;
    return links;
}

// Any type not listed gets 460, including the -1 the constructor passes for a slot without a
// board.
int linearBoardTypeText(int boardType)
{
    switch (boardType) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 5;
    case 7:
        return 475;
    case 8:
        return 531;
    case 9:
    case 14:
        return 532;
    default:
        return 460;
    }
}

} // namespace slate::factorytest

using slate::factorytest::linearTestLinks;

namespace {

const char *const kFn = "LinearTest";
// Sets both the picture's height and its top edge, which must agree or the picture would be
// stretched when painted.
constexpr int kControlStrip = 200;
const QColor kPictureGray(0xc0, 0xc0, 0xc0);

// The folder the last picture went to in this run; the settings folder until one is chosen.
QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

// A folder is remembered only after a successful save, so a cancelled or failed one leaves the
// suggestion as it was.
QString saveFolder()
{
    if (!lastSaveFolder().isEmpty())
        return lastSaveFolder();
    const QString settings = QString::fromUtf8(g_szConfigPath);
    return settings.isEmpty() ? QDir::homePath() : settings;
}

QString askSaveName(QWidget *parent, const QString &suggested, const QString &filter)
{
    if (linearTestLinks().saveFileName)
        return linearTestLinks().saveFileName(parent, suggested, filter);
    return QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
}

// A screen no higher than the control strip gives an empty size and so a null picture; drawing,
// clearing, painting and saving each test for that.
QImage grayPicture(const QSize &size)
{
    if (size.isEmpty())
        return QImage();
    QImage img(size, QImage::Format_RGB32);
    img.fill(kPictureGray);
    return img;
}

// A single-precision value truncated towards zero, held inside the int range.
int truncated(float v)
{
    // Converting a float outside the int range is undefined in C++. The upper bound is the largest
    // float below 2^31; 2147483647 itself would round up to 2^31 and overflow.
    return int(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

bool validSlot(int seq)
{
    return seq >= 0 && seq < MAX_POOL_NUM;
}

} // namespace

QSize LinearTest::pictureSize(const QSize &screen)
{
    return QSize(screen.width(), screen.height() - kControlStrip);
}

LinearTest::LinearTest(int seq, const QSize &screen, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::LinearTest>()), m_seq(seq)
{
    ui->setupUi(this);
    const int type = validSlot(seq) && g_cPool.IsUsed(seq) ? g_cPool.ConInfo[seq].boardType : -1;
    const int typeText = slate::factorytest::linearBoardTypeText(type);
    m_strBoardType = GetLangStr(typeText);

    setWindowTitle(GetLangStr(570));
    ui->quitButton->setText(GetLangStr(10));
    ui->clearButton->setText(GetLangStr(569));
    ui->saveButton->setText(GetLangStr(478));
    // After the text: a button's text sets its mnemonic shortcut.
    ui->saveButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    ui->widthLabel->setText(GetLangStr(567));
    ui->heightLabel->setText(GetLangStr(568));
    ui->titleLabel->setText(GetLangStr(91) + m_strBoardType);

    // Connected after setupUi, so values the form sets while it is built do not reach the slots,
    // and both extents stay at 20000 until a slider moves.
    connect(ui->widthSlider, &QSlider::valueChanged, this, &LinearTest::SetScreenWidthLineEditValue);
    connect(ui->heightSlider, &QSlider::valueChanged, this, &LinearTest::SetScreenHeightLineEditValue);
    connect(ui->clearButton, &QPushButton::clicked, this, &LinearTest::DealWithClear);
    connect(ui->saveButton, &QPushButton::clicked, this, &LinearTest::DealWithSave);
    connect(ui->quitButton, &QPushButton::clicked, this, &LinearTest::DealWithQuit);

    m_imgSize = pictureSize(screen);
    // A QRect made from two points includes both corners, hence the -1. A 1920 x 1080 screen gives
    // rows 200 to 1079, which is 880 rows, the picture's own height.
    m_imgRect = QRect(QPoint(0, kControlStrip), QPoint(screen.width() - 1, screen.height() - 1));
    m_image = grayPicture(m_imgSize);
    setFixedSize(screen);
}

LinearTest::~LinearTest() = default;

int LinearTest::comNo() const
{
    return validSlot(m_seq) && g_cPool.IsUsed(m_seq) ? g_cPool.ConInfo[m_seq].comNo : -1;
}

void LinearTest::SetScreenWidthLineEditValue(int v)
{
    ui->widthEdit->setText(QString::number(v));
    m_nScreenWidth = v;
}

void LinearTest::SetScreenHeightLineEditValue(int v)
{
    ui->heightEdit->setText(QString::number(v));
    m_nScreenHeight = v;
}

int LinearTest::CoordConversion(int x, int y, QPoint *out) const
{
    const int W = m_nScreenWidth, H = m_nScreenHeight;
    if (W <= 0 || H <= 0) {
        Pub_LogMessage(LOG_GUI, "LinearTest::CoordConversion", 3, "m_nScreenWidth(%d), m_nScreenHeight(%d)", W, H);
        return -1;
    }
    const int w = m_imgSize.width(), h = m_imgSize.height();
    Pub_LogMessage(LOG_GUI, "LinearTest::CoordConversion", 7,
                   "m_nScreenWidth(%d), m_nScreenHeight(%d), m_imgSize:width(%d) height(%d)", W, H, w, h);
    // A slot without a board has no calibration record: its axes are taken as not mirrored.
    const bool slot = validSlot(m_seq);
    const int rl = slot ? g_cPool.CalInfo[m_seq].nRLFlag : 1;
    const int ud = slot ? g_cPool.CalInfo[m_seq].nUDFlag : 1;
    // The product is taken in float because a large coordinate times the width could overflow an
    // int. With W 20000 and a picture 1920 wide, x 5000 gives 480, or 1440 when nRLFlag is 0.
    float X = float(x) * float(w) / float(W);
    float Y = float(y) * float(h) / float(H);
    if (rl == 0)
        X = float(w) - X;
    if (ud == 0)
        Y = float(h) - Y;
    *out = QPoint(truncated(X), truncated(Y));
    return 0;
}

void LinearTest::DrawOriginPoint(int, int x, int y)
{
    QPoint p;
    if (CoordConversion(x, y, &p) != 0 || m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.setPen(QPen(QColor(255, 0, 0)));
    painter.drawPoint(p);
    painter.end();
    update();
}

void LinearTest::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(m_imgRect, QColor(100, 100, 100));
    if (!m_image.isNull())
        painter.drawImage(m_imgRect, m_image);
}

int LinearTest::DealWithClear()
{
    if (!m_image.isNull()) {
        m_image = grayPicture(m_imgSize);
        update();
    }
    return 0;
}

// The picture goes to the file the save dialog names; it offers the settings folder (or the
// folder chosen last in this run) and a name of the page, the board family, the date and the
// time, so a save never lands in whatever the working directory happens to be.
int LinearTest::DealWithSave()
{
    const QDateTime now = linearTestLinks().now ? linearTestLinks().now() : QDateTime::currentDateTime();
    const QString fileName = GetLangStr(570) + QStringLiteral("_") + m_strBoardType +
                             now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_") +
                             now.time().toString(QStringLiteral("hhmmss")) + QStringLiteral(".png");
    QString name = askSaveName(this, saveFolder() + QLatin1Char('/') + fileName, QStringLiteral("PNG (*.png)"));
    if (name.isEmpty()) {
        Pub_LogMessage(LOG_GUI, "LinearTest::DealWithSave", 6, "   save cancelled");
        return -1;
    }
    // QImage::save picks the format from the suffix, so a name without one could not be saved. A
    // suffix already there is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".png");
    const QByteArray shown = QDir::toNativeSeparators(name).toUtf8();
    if (m_image.isNull() || !m_image.save(name)) {
        Pub_LogMessage(LOG_GUI, "LinearTest::DealWithSave", 3, "   save %s error", shown.constData());
        return -1;
    }
    lastSaveFolder() = QFileInfo(name).absolutePath();
    Pub_LogMessage(LOG_GUI, "LinearTest::DealWithSave", 6, "   save %s ok", shown.constData());
    return 0;
}

void LinearTest::DealWithQuit()
{
    close();
}

void LinearTest::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore();
}

void LinearTest::closeEvent(QCloseEvent *event)
{
    // Without a board in the slot the number is -1. The shell's call-out comes last, after the
    // test has been ended and the event accepted.
    const int no = comNo();
    Pub_LogMessage(LOG_GUI, kFn, 6, "quit LinearTest Page, comNo(%d)", no);
    Pub_EndLinearTest(no);
    event->accept();
    if (linearTestLinks().windowClosed)
        linearTestLinks().windowClosed();
}
