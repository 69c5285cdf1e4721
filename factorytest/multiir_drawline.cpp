/*
 * Turns touch reports into strokes on an off-screen picture and shows that picture in a window.
 * DataGeted and FrameLost may be called from another thread and only queue work; parsing, stroke
 * bookkeeping and drawing then run in the GUI thread, so the stroke maps and the picture need no
 * lock. takeReport parses into a reused buffer and passes it to drawPoints, which paints on the
 * picture and asks for a repaint. startPlay must come first, because points are dropped while the
 * stop flag is set. A timer compares report counts and clears everything once reports cease.
 */
#include "factorytest/multiir_drawline.h"

#include "core/log.h"
#include "core/settings/lang.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVarLengthArray>

namespace {

constexpr const char *kDataFn = "CalResultWin::DataGeted";
constexpr const char *kCheckFn = "CalResultWin::checkDataRecvCount";
constexpr const char *kCloseFn = "CalResultWin::closeEvent";
const QColor kBackground(0x80, 0x80, 0x80);

// " XX" per byte and a line feed.
QByteArray bytesToHexText(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3 + 1);
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up positive; a signed char would shift to a negative
        // index. 0xA5 gives " A5".
        const auto b = uint8_t(c);
        out.append(' ');
        out.append(digits[b >> 4]);
        out.append(digits[b & 0xF]);
    }
    out.append('\n');
    return out;
}

} // namespace

QColor CalResultWin::colorOf(int id)
{
    // Touch ids 0 to 31; any other id has no colour.
    static const Qt::GlobalColor table[32] = {
        Qt::red,        Qt::blue,     Qt::magenta,  Qt::green,   Qt::yellow,  Qt::darkGreen, Qt::darkBlue,
        Qt::cyan,       Qt::darkCyan, Qt::magenta,  Qt::darkMagenta, Qt::yellow, Qt::darkYellow, Qt::gray,
        Qt::darkGray,   Qt::red,      Qt::darkBlue, Qt::cyan,    Qt::darkCyan, Qt::magenta,  Qt::yellow,
        Qt::red,        Qt::darkRed,  Qt::green,    Qt::darkGreen, Qt::blue,  Qt::darkBlue,  Qt::cyan,
        Qt::darkCyan,   Qt::magenta,  Qt::yellow,   Qt::red,
    };
    // Colours repeat, so a colour does not identify one id: 0, 15, 21 and 31 are all red.
    return id >= 0 && id < 32 ? QColor(table[id]) : QColor();
}

CalResultWin::CalResultWin(QWidget *parent) : QWidget(parent)
{
    qRegisterMetaType<DrawLinePoint>();
    qRegisterMetaType<QList<DrawLinePoint>>();
    for (int id = 0; id < 32; ++id)
        m_colorMap.insert(id, colorOf(id));
    QSize size(1920, 1080);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        size = s->size();
    // The picture keeps this size for the window's life and is painted unscaled, while drawPoints
    // scales to the current widget size.
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(kBackground);
    setCursor(Qt::BlankCursor);
    m_pCheckTimer = new QTimer(this);
    connect(m_pCheckTimer, &QTimer::timeout, this, &CalResultWin::checkDataRecvCount);
    m_pCheckTimer->start(5000);
}

CalResultWin::~CalResultWin() = default;

void CalResultWin::DataGeted(const QByteArray &report)
{
    // The lambda holds its own reference to the bytes, so the caller may drop the report before it
    // is handled.
    QMetaObject::invokeMethod(this, [this, report] { takeReport(report); }, Qt::QueuedConnection);
}

void CalResultWin::takeReport(const QByteArray &report)
{
    if (Pub_LogWanted(LOG_GUI, 7)) {
        const QByteArray text = bytesToHexText(report);
        Pub_LogWrite(LOG_GUI, kDataFn, 7, "  szData size == %d", int(text.size()));
        Pub_LogWrite(LOG_GUI, kDataFn, 7, "  szData == %s", text.constData());
    }
    if (!MultiIRLine_ParseReport(reinterpret_cast<const unsigned char *>(report.constData()), report.size(),
                                 &m_parsed))
        return;
    Pub_LogMessage(LOG_GUI, kDataFn, 7, "  DataGeted valid data!!");
    // Counted before the stop test, so valid reports to a stopped window still put off the
    // clearing; rejected ones do not.
    ++m_nRecvCount;
    if (m_bStop == 1)
        return;
    drawPoints(m_parsed.data(), int(m_parsed.size()));
}

void CalResultWin::FrameLost()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            Pub_LogMessage(LOG_GUI, kDataFn, 3, "  the frame is gone, the draw-line test has ended");
            m_bFrameLost = true;
            update();
        },
        Qt::QueuedConnection);
}

QString CalResultWin::notice() const
{
    return m_bFrameLost ? GetLangStr(941) : QString();
}

void CalResultWin::reportIdPoints(const QList<DrawLinePoint> &points)
{
    if (m_bStop != 0)
        return;
    // drawPoints walks a plain array, and a QList in Qt 5 need not store its elements side by
    // side.
    const std::vector<DrawLinePoint> copy(points.begin(), points.end());
    drawPoints(copy.data(), int(copy.size()));
}

void CalResultWin::drawPoints(const DrawLinePoint *points, int count)
{
    const int w = width(), h = height();
    QPainter p(&m_image);
    // Strokes started by this report: drawn as a circle when they still hold one point at its end.
    QVarLengthArray<int, 8> started;
    for (int i = 0; i < count; ++i) {
        DrawLinePoint pt = points[i];
        // Scales 0..32767 to widget pixels, rounding down: 16383 at a width of 1920 gives 959.
        // Strokes store the scaled point, so later segments start from pixel positions.
        pt.x = double(w * int(pt.x) / 32767);
        pt.y = double(h * int(pt.y) / 32767);
        const auto it = m_activeStrokes.find(pt.id);
        if (it != m_activeStrokes.end()) {
            if (pt.state == 7) {
                // The reference must be used before the append below, which may move the list's
                // elements.
                const DrawLinePoint &last = it->last();
                p.setPen(QPen(m_colorMap.value(pt.id), 1, Qt::SolidLine));
                p.drawLine(QPointF(last.x, last.y), QPointF(pt.x, pt.y));
                it->append(pt);
            } else if (pt.state == 4) {
                // State 4 ends the stroke without adding its point. The copy has to precede the
                // erase, which invalidates the iterator.
                m_finishedStrokes.append(qMakePair(int(pt.id), *it));
                m_activeStrokes.erase(it);
            }
        } else if (pt.state == 7) {
            m_activeStrokes.insert(pt.id, QList<DrawLinePoint>{pt});
            started.append(pt.id);
        }
    }
    // A stroke of one point shows as a circle of diameter 4. One started and lifted in this
    // report is the last finished stroke of its id.
    for (const int id : started) {
        const QList<DrawLinePoint> *stroke = nullptr;
        const auto it = m_activeStrokes.constFind(id);
        if (it != m_activeStrokes.constEnd()) {
            stroke = &*it;
        } else {
            // Searched from the end, because ids are reused and older strokes of the same id may
            // still be listed.
            for (int k = m_finishedStrokes.size() - 1; k >= 0 && !stroke; --k)
                if (m_finishedStrokes[k].first == id)
                    stroke = &m_finishedStrokes[k].second;
        }
        if (stroke && stroke->size() == 1) {
            p.setPen(QPen(m_colorMap.value(id), 1, Qt::SolidLine));
            p.drawEllipse(QRectF(stroke->first().x - 2, stroke->first().y - 2, 4, 4));
        }
    }
    p.end();
    update();
}

void CalResultWin::startPlay()
{
    m_bStop = 0;
    m_bFrameLost = false;
    // Forgetting open strokes stops the first new point from being joined to one of the previous
    // run. The picture itself is left as it is.
    m_activeStrokes.clear();
    m_finishedStrokes.clear();
    show();
}

void CalResultWin::stopPlay()
{
    m_bStop = 1;
    m_activeStrokes.clear();
    hide();
}

void CalResultWin::checkDataRecvCount()
{
    // Two equal counts in a row mean a whole interval without reports. With ticks at 5, 10 and 15
    // s and a last report at 6 s, the tick at 10 s stores the new count and the one at 15 s
    // clears. A count of 0 means nothing has arrived yet.
    if (m_nRecvCount == m_nLastRecvCount && m_nRecvCount != 0) {
        Pub_LogMessage(LOG_GUI, kCheckFn, 7, " clearScreen()  free memory!!");
        clearScreen();
    } else {
        m_nLastRecvCount = m_nRecvCount;
    }
}

void CalResultWin::clearScreen()
{
    // A finger still down begins a new stroke with its next state 7 point, as its old one is gone.
    m_activeStrokes.clear();
    m_finishedStrokes.clear();
    m_image.fill(kBackground);
    update();
}

void CalResultWin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    const QString text = notice();
    if (text.isEmpty())
        return;
    // Red on white in the top left corner, in a box made to the text's own size.
    QFont big = font();
    big.setPointSize(20);
    p.setFont(big);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect room = rect().adjusted(20, 20, -20, -20);
    // The box is padded by 10 on each side, and the drawText call takes the same 10 off again, so
    // the text wraps as it was measured.
    const QRect box = p.fontMetrics().boundingRect(room, flags, text).adjusted(-10, -10, 10, 10);
    p.fillRect(box, Qt::white);
    p.setPen(Qt::red);
    p.drawText(box.adjusted(10, 10, -10, -10), flags, text);
}

void CalResultWin::closeEvent(QCloseEvent *event)
{
    // Set before the reader is stopped, so reports still queued are counted but no longer drawn.
    m_bStop = 1;
    m_activeStrokes.clear();
    hide();
    Pub_LogMessage(LOG_GUI, kCloseFn, 6, "  closeEvent to call Com interface IRMULTDevLineTest_Stop");
    IRMULTDevLineTest_Stop();
    setCursor(Qt::ArrowCursor);
    event->accept();
}

void CalResultWin::keyReleaseEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_C:
    case Qt::Key_Delete:
        clearScreen();
        break;
    case Qt::Key_F:
        showFullScreen();
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyReleaseEvent(event);
    }
}

void CalResultWin::mouseDoubleClickEvent(QMouseEvent *)
{
    close();
}
