/*
 * Places a cell for each sender along the window edges, judges the senders by their live levels
 * and paints the result. OnInitWidget computes the layout and the receiver lists once from the
 * current model; after that a 100 ms timer asks for repaints, and each repaint judges anew before
 * it draws. Mouse moves only change which sender is named. The layout and the lists are not
 * refreshed by the timer, so a changed model needs OnInitWidget again.
 */
#include "factorytest/multiir_sendview.h"

#include "boards/families/multiir_leveltest.h"
#include "core/painted_text.h"
#include "core/pool/connect.h"
#include "core/settings/cfgvars.h"
#include "factorytest/multiir_state.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

QList<int> g_alstSendRecvId[MULTIIR_SEND_VIEW_MAX];

namespace slate::factorytest {

// Turns the four sender ranges into cells. With W 1920 and 180 bottom senders, X is 1900 / 190 =
// 10; unmirrored, sender 0 starts at x 60 and sender 179 at x 1850, ending 60 pixels before the
// right border. Bottom and top cells are X wide and 2X high, side cells 2Y wide and Y high.
MultiIRSendLayout multiIRSendLayout(const MultiIRInfo &m, int mirroring, int W, int H)
{
    MultiIRSendLayout out;
    // These four arrays share one order, bottom, right, top, left, and the index called range
    // below selects from all of them.
    const int starts[4] = {m.nBottomStart, m.nRightStart, m.nTopStart, m.nLeftStart};
    const int ends[4] = {m.nBottomEnd, m.nRightEnd, m.nTopEnd, m.nLeftEnd};
    const int pcbNums[4] = {m.nBottomPcbNum, m.nRightPcbNum, m.nTopPcbNum, m.nLeftPcbNum};
    const int *pcbEnds[4] = {m.nBottomPcbEnd, m.nRightPcbEnd, m.nTopPcbEnd, m.nLeftPcbEnd};
    int count[4];
    // Both ends are inclusive; a range whose end is one below its start counts as 0 and gets no
    // cells.
    for (int i = 0; i < 4; ++i)
        count[i] = ends[i] - starts[i] + 1;
    out.bottom = count[0], out.right = count[1], out.top = count[2], out.left = count[3];
    // Bounds the loops over sender ids, since the cell, edge and flag vectors hold
    // MULTIIR_SEND_VIEW_MAX entries.
    out.total = std::clamp(m.nTotalSendNum, 0, MULTIIR_SEND_VIEW_MAX);
    // The ten extra intervals leave room at the corners for the 50-pixel offset used by cellOf.
    out.X = int(float(W - 20) / float(out.bottom + 10));
    out.Y = int(float(H - 20) / float(out.right + 10));
    const int X = out.X, Y = out.Y;
    out.cells.fill(QRect(), MULTIIR_SEND_VIEW_MAX);
    out.edges.fill(MULTIIR_EDGE_BOTTOM, MULTIIR_SEND_VIEW_MAX);
    // A mirroring value outside 0 to 3 is laid out as unmirrored.
    const int mode = mirroring >= 0 && mirroring <= 3 ? mirroring : 0;
    const bool flipLR = mode == 1 || mode == 3, flipTB = mode == 2 || mode == 3;
    for (int range = 0; range < 4; ++range) {
        // The edge comes from the mirroring mode here and the direction from the two flips below;
        // both must follow the same meaning of the mode, or a range would run the wrong way along
        // its edge.
        const MultiIREdge edge = multiIRRangeEdge(range, mode);
        // The direction of the run: the bottom range runs left to right and the top range right to
        // left unless mirrored left to right; the right range runs upward and the left range
        // downward unless mirrored top to bottom.
        const bool forward = range == 0 || range == 1 ? !(range == 0 ? flipLR : flipTB) : (range == 2 ? flipLR : flipTB);
        // forward: left to right on a horizontal edge, upward on a vertical one.
        const auto cellOf = [&](int k) {
            switch (edge) {
            case MULTIIR_EDGE_BOTTOM:
            case MULTIIR_EDGE_TOP: {
                const int x = forward ? (k + 1) * X + 50 : W - (k + 1) * X - 50;
                const int y = edge == MULTIIR_EDGE_BOTTOM ? H - X - 20 : 20;
                return QRect(x, y, X, 2 * X);
            }
            default: {
                const int y = forward ? H - (k + 1) * Y - 50 : (k + 1) * Y + 50;
                const int x = edge == MULTIIR_EDGE_RIGHT ? W - Y - 20 : 20;
                return QRect(x, y, 2 * Y, Y);
            }
            }
        };
        for (int k = 0; k < count[range]; ++k) {
            const int s = starts[range] + k;
            // An id outside the vectors is skipped; an id that no range covers keeps its null
            // rectangle, which the painting passes over.
            if (s < 0 || s >= MULTIIR_SEND_VIEW_MAX)
                continue;
            out.cells[s] = cellOf(k);
            out.edges[s] = edge;
        }
        // A marker after the last sender of each PCB, on the side of its cell the run moves to,
        // 45 pixels long from 5 to 50 pixels inside the window.
        const int pcbs = std::clamp(pcbNums[range], 0, MULTIIR_MAX_PCB);
        for (int i = 0; i < pcbs; ++i) {
            // The PCB end is turned into a position within its range. An absent PCB record, stored
            // as end -2 by multiIRModelFromDesign, becomes negative here and gets no marker.
            const int k = pcbEnds[range][i] - starts[range];
            if (k < 0 || k >= count[range])
                continue;
            const QRect c = cellOf(k);
            switch (edge) {
            case MULTIIR_EDGE_BOTTOM:
            case MULTIIR_EDGE_TOP: {
                // QRect::right() is left + width - 1, hence the + 1: a cell at x 60 that is 10
                // wide gives 69, and the marker goes to 70, where the next cell begins.
                const int x = forward ? c.right() + 1 : c.left();
                const int y0 = edge == MULTIIR_EDGE_BOTTOM ? H - 5 : 5, y1 = edge == MULTIIR_EDGE_BOTTOM ? H - 50 : 50;
                out.pcbMarkers.append(QLine(x, y0, x, y1));
                break;
            }
            default: {
                const int y = forward ? c.top() : c.bottom() + 1;
                const int x0 = edge == MULTIIR_EDGE_RIGHT ? W - 5 : 5, x1 = edge == MULTIIR_EDGE_RIGHT ? W - 50 : 50;
                out.pcbMarkers.append(QLine(x0, y, x1, y));
                break;
            }
            }
        }
    }
    return out;
}

} // namespace slate::factorytest

using namespace slate::factorytest;

namespace {

constexpr const char *kInitFn = "SendImgWidget::OnInitWidget";

} // namespace

SendImgWidget::SendImgWidget(QWidget *dialogToShow, QWidget *parent) : QWidget(parent), m_dialog(dialogToShow)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves would arrive only while a mouse button is held, and hovering would
    // name no sender.
    setMouseTracking(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &SendImgWidget::UpdateWidget);
    OnInitWidget();
}

void SendImgWidget::OnInitWidget()
{
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    m_W = g_nMainScreenX;
    m_H = g_nMainScreenY;
    m_nHoverSend = -1;
    m_layout = multiIRSendLayout(m, m.nMirroring, m_W, m_H);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nBottomSendNum:%d", m_layout.bottom);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nRightSendNum:%d", m_layout.right);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nTopSendNum:%d", m_layout.top);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nLeftSendNum:%d", m_layout.left);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nTotalSendNum:%d", m_layout.total);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nXInterval:%d", m_layout.X);
    Pub_LogMessage(LOG_GUI, kInitFn, 6, "  m_nYInterval:%d", m_layout.Y);

    // The receivers of every sender, from the current model only.
    for (QList<int> &l : g_alstSendRecvId)
        l.clear();
    // Entries from the total receiver count on do not belong to the model and must not be
    // searched.
    const int R = std::clamp(m.nTotalRecvNum, 0, MULTIIR_MAX_RECV);
    // Receivers are appended in rising order, so the first two entries that updateFlags reads are
    // the lowest ids that see the sender.
    for (int s = 0; s < m_layout.total; ++s)
        for (int r = 0; r < R; ++r)
            if (s >= m.nStartID[r] && s <= m.nEndID[r])
                g_alstSendRecvId[s].append(r);
    // Every sender counts as an error until the first repaint has judged it.
    m_errFlags.fill(1, MULTIIR_SEND_VIEW_MAX);
    m_dipFlags.fill(0, MULTIIR_SEND_VIEW_MAX);
    m_refreshTimer.start(100);
    setMinimumSize(m_W, m_H);
}

void SendImgWidget::UpdateWidget()
{
    update();
}

// Starts each sender as an error and clears it when one of its first two receivers accepts it and
// neither reports a dip. With a difference of 25% and a reference of 1000, level 750 is accepted
// and 749 is not; the level must also reach the basic value.
void SendImgWidget::updateFlags()
{
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const float diff = float(g_nMultiIRDiff) / 100.0f, compare = float(g_nMultiIRCompare) / 100.0f;
    const int basic = g_nMultiIRBasic;
    m_errFlags.fill(1, MULTIIR_SEND_VIEW_MAX);
    m_dipFlags.fill(0, MULTIIR_SEND_VIEW_MAX);
    bool anyError = false;
    for (int s = 0; s < m_layout.total; ++s) {
        const QList<int> &recvs = g_alstSendRecvId[s];
        // A sender seen by one receiver is judged by that one; one seen by none stays an error.
        const int seen = std::min(int(recvs.size()), 2);
        int level[2] = {0, 0}, ref[2] = {0, 0};
        for (int i = 0; i < seen; ++i) {
            const int r = recvs[i];
            level[i] = MultiIRTest_CurValue(r, s);
            ref[i] = MultiIRTest_BaseValue(r, s);
            // The first and last sender of a receiver's range have a neighbour on one side only
            // and are not tested for a dip.
            if (s != m.nStartID[r] && s != m.nEndID[r]) {
                const int mean = (MultiIRTest_CurValue(r, s + 1) + MultiIRTest_CurValue(r, s - 1)) / 2;
                // With a compare value of 25% and neighbours at 1000 and 800, the mean is 900 and
                // the allowed drop 225, so 675 passes and 674 is a dip.
                if (float(mean - level[i]) > compare * float(mean))
                    m_dipFlags[s] = 1;
            }
        }
        if (m_dipFlags[s] == 0) {
            for (int i = 0; i < seen; ++i)
                if (float(std::abs(ref[i] - level[i])) <= diff * float(ref[i]) && level[i] >= basic)
                    m_errFlags[s] = 0;
        }
        if (m_errFlags[s] == 1) {
            anyError = true;
            m_errLog.hit("Error SenderID: %d, value1:%d, value2:%d", s, level[0], level[1]);
        }
    }
    // The log run ends only when a whole pass finds no error sender, not when a single one
    // recovers.
    if (!anyError)
        m_errLog.end();
}

// Gives a 40 x 20 box on the side of the cell that faces the window's middle, or an empty
// rectangle for an id without a cell.
QRect SendImgWidget::hoverBox(int s) const
{
    if (s < 0 || s >= MULTIIR_SEND_VIEW_MAX || m_layout.cells[s].isNull())
        return QRect();
    const QRect &c = m_layout.cells[s];
    switch (m_layout.edges[s]) {
    case MULTIIR_EDGE_BOTTOM:
        return QRect(c.left(), c.top() - 20, 40, 20);
    case MULTIIR_EDGE_TOP:
        return QRect(c.left(), c.top() + 20, 40, 20);
    case MULTIIR_EDGE_RIGHT:
        return QRect(c.left() - 40, c.top(), 40, 20);
    default:
        return QRect(c.left() + 20, c.top(), 40, 20);
    }
}

int SendImgWidget::senderAt(QPoint pos) const
{
    // The lowest id wins where more than one cell holds the point, as may happen near a corner.
    for (int s = 0; s < m_layout.total; ++s)
        if (multiIRCellHolds(m_layout.cells[s], pos))
            return s;
    return -1;
}

void SendImgWidget::paintEvent(QPaintEvent *)
{
    // Judging comes first so that the colours below show the levels of this moment.
    updateFlags();
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawRect(QRect(QPoint(5, 5), QPoint(m_W - 5, m_H - 5)));
    const QColor red("red"), green("green");
    for (int s = 0; s < m_layout.total; ++s) {
        const QRect &c = m_layout.cells[s];
        if (c.isNull())
            continue;
        if (m_errFlags[s] == 1) {
            p.setPen(red);
            p.setBrush(red);
        } else {
            p.setPen(green);
            p.setBrush(Qt::NoBrush);
        }
        p.drawRect(c);
    }
    p.setBrush(Qt::NoBrush);
    // Drawn after all the cells, so that no neighbour's outline covers the blue frame.
    if (m_nHoverSend >= 0) {
        QFont f = font();
        f.setPointSize(15);
        p.setFont(f);
        p.setPen(Qt::black);
        slate::drawBoxedText(p, hoverBox(m_nHoverSend), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::number(m_nHoverSend));
        p.setPen(QColor("blue"));
        p.drawRect(m_layout.cells[m_nHoverSend]);
    }
    p.setPen(Qt::black);
    p.drawLines(m_layout.pcbMarkers);
}

void SendImgWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = senderAt(event->localPos().toPoint());
    // A repaint judges all senders, so a move within the same cell asks for none.
    if (hovered != m_nHoverSend) {
        m_nHoverSend = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void SendImgWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    close();
}

void SendImgWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    // Every other key is ignored.
}

void SendImgWidget::closeEvent(QCloseEvent *event)
{
    // No repaint may be requested and no log run left open once the window is closing.
    m_refreshTimer.stop();
    m_errLog.end();
    event->accept();
    g_nSendImgShowing = 0;
    // The guarded pointer becomes null if the dialog was destroyed first, and then nothing is
    // shown.
    if (m_dialog)
        m_dialog->show();
}
