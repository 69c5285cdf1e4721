/*
 * Draws two popups that run themselves on timers and end by closing. MessageWidget goes through
 * three phases, slide, stay and fade, each with its own timer whose slot starts the next one;
 * StartSlide puts all of that state back, so one box can show many messages. TipsWidget has only
 * the stay and fade phases, and its constructor starts them. Both fades lower an opacity by
 * kOpacityStep per tick until it reaches kOpacityEnd.
 */
#include "shell/popups.h"

#include "core/pool/connect.h"
#include "platform/screens.h"
#include "ui_tipswidget.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr double kOpacityStep = 0.01;
// A fade ends at this small value rather than at 0, because a hundred subtractions of 0.01 can
// leave a rounding remainder just above 0. From 1.0 the end is reached at the 100th tick.
constexpr double kOpacityEnd = 0.0001;

// Height of the whole desktop: all screens together.
int desktopHeight()
{
    // Starts as a null rectangle, which adds nothing to the union. Screens of 1080 and 1440 side
    // by side with level tops give 1440; with no screens the height is 0.
    QRect desktop;
    for (const QRect &r : slate::screenProvider().screens())
        desktop = desktop.united(r);
    return desktop.height();
}

} // namespace

MessageTitle::MessageTitle(QWidget *parent) : QWidget(parent)
{
    m_title = new QLabel(this);
    QFont f = m_title->font();
    f.setWeight(QFont::Bold);
    m_title->setFont(f);

    m_close = new QPushButton(this);
    m_close->setFixedHeight(23);
    m_close->setToolTip(tr("close"));
    m_close->setStyleSheet(QStringLiteral("QPushButton::hover{border-image:url(:/images/close_hover.png)}"
                                          "QPushButton{border-image:url(:/images/close.png)}"
                                          "QPushButton::pressed{border-image:url(:/images/close_pressed.png)}"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addStretch(0);
    layout->addWidget(m_close);
    setFixedHeight(30);
    // The bar only passes the click on as a signal; the widget that holds it decides what closing
    // means.
    connect(m_close, &QPushButton::clicked, this, &MessageTitle::myClose);
}

// Deleting a child also takes it off its parent's list, so QWidget's own cleanup does not delete
// these two again.
MessageTitle::~MessageTitle()
{
    delete m_close;
    delete m_title;
}

void MessageTitle::setTitle(const QString &title)
{
    m_title->setText(title);
}

void MessageTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Built anew from the current size at each paint, so the diagonal always runs from corner to
    // corner.
    QLinearGradient g(QPointF(0, 0), QPointF(width() - 1, height() - 1));
    g.setColorAt(0.0, QColor(55, 135, 215));
    g.setColorAt(0.5, QColor(140, 120, 185));
    g.setColorAt(1.0, QColor(55, 135, 215));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(rect());
}

// The box is a top-level window without a parent, so no parent deletes it. Nothing here sets it to
// delete itself on close, so closing only hides it and it can be shown again.
MessageWidget::MessageWidget() : QWidget(nullptr)
{
    setFixedSize(kWidth, kHeight);
    setWindowFlags(kPopupWindowFlags);

    m_titleBar = new MessageTitle(this);
    connect(m_titleBar, &MessageTitle::myClose, this, &QWidget::close);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);

    auto *textColumn = new QVBoxLayout;
    textColumn->addWidget(m_text);
    auto *textArea = new QHBoxLayout;
    textArea->setContentsMargins(10, 20, 10, 0);
    textArea->addLayout(textColumn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_titleBar);
    layout->addLayout(textArea);

    m_moveTimer = new QTimer(this);
    m_stayTimer = new QTimer(this);
    m_fadeTimer = new QTimer(this);
    connect(m_moveTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetMove);
    connect(m_stayTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetStay);
    connect(m_fadeTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetClose);
}

// May be called while an earlier message is still on screen: the texts are replaced and the run
// starts over.
void MessageWidget::ShowMessage(const QString &title, const QString &text)
{
    m_titleBar->setTitle(QStringLiteral("  ") + title);
    m_text->setText(QStringLiteral("  ") + text);
    StartSlide();
}

void MessageWidget::StartSlide()
{
    m_nStayCount = 0;
    m_fOpacity = 1.0f;
    m_nCurrentY = desktopHeight();
    // An earlier run may have stopped in any phase, so all three timers are halted; otherwise an
    // old fade could go on during the new slide.
    m_moveTimer->stop();
    m_stayTimer->stop();
    m_fadeTimer->stop();
    // Undoes what an earlier fade left on the window.
    setWindowOpacity(1.0);

    // The work area's own offsets are not added: its bottom-right corner is the box's target.
    m_workArea = slate::screenProvider().primaryWorkArea();
    // A work area 1920 wide and 1040 high gives x 1670 and a final y of 910. From a desktop height
    // of 1080 that is 170 steps of 5 ms, about 0.85 s.
    m_nX = m_workArea.width() - kWidth;
    m_nFinalY = m_workArea.height() - kHeight;

    // Placed before it is shown, so that it does not flash up at its old position.
    move(m_nX, m_nCurrentY);
    showNormal();
    m_moveTimer->start(kMoveMs);
}

// Moves the box up one pixel per tick, so kMoveMs alone sets the speed.
void MessageWidget::SlotWidgetMove()
{
    --m_nCurrentY;
    move(m_nX, m_nCurrentY);
    if (m_nCurrentY <= m_nFinalY) {
        m_moveTimer->stop();
        m_stayTimer->start(kStayMs);
    }
}

void MessageWidget::SlotWidgetStay()
{
    // Seven ticks of 1000 ms keep the box up for about 7 s.
    ++m_nStayCount;
    if (m_nStayCount >= kStayTicks) {
        m_stayTimer->stop();
        m_fadeTimer->start(kFadeMs);
    }
}

void MessageWidget::SlotWidgetClose()
{
    // Subtracted in double and stored as float; the rounding this adds stays far below
    // kOpacityEnd. At 20 ms a tick the fade takes about 2 s.
    m_fOpacity = float(double(m_fOpacity) - kOpacityStep);
    if (m_fOpacity <= kOpacityEnd) {
        m_fadeTimer->stop();
        close();
    } else {
        setWindowOpacity(m_fOpacity);
    }
}

void MessageWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the widget's edge, so only the inner 3 of its 6 pixels are visible.
    // The title bar, a child without margins around it, covers the frame at the top.
    p.setPen(QPen(QColor(55, 135, 215), 6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(QColor(250, 240, 230));
    p.drawRoundedRect(QRectF(0, 0, width(), height()), 5, 5, Qt::AbsoluteSize);
}

// The caller still has to show the tip. The g_nMain values must hold the primary screen's origin
// and size by now, since the position is worked out once, here.
TipsWidget::TipsWidget(const QString &message, int showtime, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::TipsWidget)
{
    m_ui->setupUi(this);
    m_dOpacity = 1.0;
    setWindowFlags(kPopupWindowFlags);

    m_stayTimer = new QTimer(this);
    m_fadeTimer = new QTimer(this);
    connect(m_stayTimer, &QTimer::timeout, this, &TipsWidget::SlotTimerStayOut);
    connect(m_fadeTimer, &QTimer::timeout, this, &TipsWidget::SlotTimerCloseOut);

    // The stay time counts from here, not from the show.
    m_nStayTime = showtime * 1000;
    if (m_stayTimer->isActive())
        m_stayTimer->stop();
    m_ui->label->setText(message);
    m_stayTimer->start(m_nStayTime);

    const int textWidth = QFontMetrics(m_ui->label->font()).horizontalAdvance(message);
    // The width must be fixed before the move, which centres by width(). A text 200 pixels wide
    // gives a tip of 400, placed at x 760 on a 1920 wide screen that starts at 0.
    setFixedWidth(2 * textWidth);
    move(g_nMainStartX + (g_nMainScreenX - width()) / 2, g_nMainStartY + (g_nMainScreenY - height()) / 2);
}

TipsWidget::~TipsWidget()
{
    // The Ui object is a plain holder of pointers; the label it points to is a child of the dialog
    // and is deleted with it.
    delete m_ui;
}

QLabel *TipsWidget::label() const
{
    return m_ui->label;
}

void TipsWidget::SlotTimerStayOut()
{
    // A QTimer repeats by default, so it is stopped here to make the change to the fade happen
    // once.
    m_stayTimer->stop();
    if (m_fadeTimer->isActive())
        m_fadeTimer->stop();
    m_fadeTimer->start(kFadeMs);
}

void TipsWidget::SlotTimerCloseOut()
{
    // Kept in a member because each tick continues from the value of the last one.
    m_dOpacity -= kOpacityStep;
    if (m_dOpacity <= kOpacityEnd) {
        m_fadeTimer->stop();
        close();
    } else {
        setWindowOpacity(m_dOpacity);
    }
}

void TipsWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::darkGray);
    // The corner radii are absolute pixels, so they stay the same however wide the text makes the
    // tip.
    p.drawRoundedRect(rect(), 10, 10, Qt::AbsoluteSize);
}
