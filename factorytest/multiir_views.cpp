/*
 * Places the receivers of a multi-IR frame as small cells along the edges of a picture, colours
 * them by their light levels, and lists sender errors as text. The global model g_stCurMultiIRInfo
 * is the shared input: InitRecvLayout turns it into cells, and the timed repaints then compare
 * current levels with the baseline. The cells are a snapshot, so InitRecvLayout has to run again
 * after the model or its mirroring changes. A double click on a cell passes the choice to the host
 * and hides the map.
 */
#include "factorytest/multiir_views.h"

#include "boards/families/multiir_leveltest.h"
#include "core/log.h"
#include "core/painted_text.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"
#include "factorytest/multiir_state.h"
#include "platform/window_flags.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace slate::factorytest {

namespace {

// Mirroring 1 swaps left and right, 2 swaps top and bottom, 3 does both, and other values swap
// nothing.
bool flipsLeftRight(int mirroring)
{
    return mirroring == 1 || mirroring == 3;
}
bool flipsTopBottom(int mirroring)
{
    return mirroring == 2 || mirroring == 3;
}

} // namespace

// Unmirrored, ranges 0 to 3 are the bottom, right, top and left edges. A swap moves a range to the
// opposite edge: with mirroring 3, range 0 lands on top and range 1 on the left.
MultiIREdge multiIRRangeEdge(int range, int mirroring)
{
    switch (range) {
    case 0:
        return flipsTopBottom(mirroring) ? MULTIIR_EDGE_TOP : MULTIIR_EDGE_BOTTOM;
    case 1:
        return flipsLeftRight(mirroring) ? MULTIIR_EDGE_LEFT : MULTIIR_EDGE_RIGHT;
    case 2:
        return flipsTopBottom(mirroring) ? MULTIIR_EDGE_BOTTOM : MULTIIR_EDGE_TOP;
    default:
        return flipsLeftRight(mirroring) ? MULTIIR_EDGE_RIGHT : MULTIIR_EDGE_LEFT;
    }
}

// Receivers are numbered in one run through the bottom, right, top and left ranges, and cells,
// labels and edges share that index.
MultiIRRecvLayout multiIRRecvLayout(const MultiIRInfo &m, int mirroring, int W, int H)
{
    MultiIRRecvLayout out;
    // Each side can claim only what the sides before it leave, and the left side gets the rest. A
    // total of 10 with a bottom count of 12 gives B = 10 and three empty sides.
    const int R = std::clamp(m.nTotalRecvNum, 0, MULTIIR_MAX_RECV);
    const int B = std::clamp(m.nBottomRecvNum, 0, R);
    const int Rt = std::clamp(m.nRightRecvNum, 0, R - B);
    const int T = std::clamp(m.nTopRecvNum, 0, R - B - Rt);
    // Gaps are as wide as cells: B = 9 gives 380 / 20 = 19, so unmirrored bottom cells start at
    // 19, 57, 95. The + 2 keeps the divisor above zero for an empty side. The top range reuses cw
    // and the left range ch.
    const int cw = 380 / (2 * B + 2), ch = 280 / (2 * Rt + 2);
    out.cw = cw, out.ch = ch;
    const int mode = mirroring >= 0 && mirroring <= 3 ? mirroring : 0;
    out.cells.resize(R);
    out.labels.resize(R);
    out.edges.resize(R);
    for (int r = 0; r < R; ++r) {
        const int range = r < B ? 0 : r < B + Rt ? 1 : r < B + Rt + T ? 2 : 3;
        // The place within its own side: with B = 4 and Rt = 3, receiver 5 has n = 1 on the right.
        const int n = r - (range == 0 ? 0 : range == 1 ? B : range == 2 ? B + Rt : B + Rt + T);
        const MultiIREdge edge = multiIRRangeEdge(range, mode);
        const bool horizontal = edge == MULTIIR_EDGE_BOTTOM || edge == MULTIIR_EDGE_TOP;
        const int size = horizontal ? cw : ch;
        // Where the cell starts along its edge, by the side range and the mode.
        int along = 0;
        // As mode is within 0 to 3, each range and mode pair has its own number. Forms with W or H
        // count back from the far end: with ch = 28 and H = 300, the first right-range cell starts
        // at 244 in mode 0 but at 28 in mode 2.
        switch (range * 4 + mode) {
        case 0 * 4 + 0: case 0 * 4 + 2: case 2 * 4 + 1: along = (2 * n + 1) * cw; break;
        case 0 * 4 + 1: along = W - (2 * n + 2) * cw - 10; break;
        case 0 * 4 + 3: case 2 * 4 + 0: case 2 * 4 + 2: along = W - 2 * (n + 1) * cw; break;
        case 2 * 4 + 3: along = 2 * (n + 1) * cw; break;
        case 1 * 4 + 0: case 1 * 4 + 1: case 3 * 4 + 2: case 3 * 4 + 3: along = H - 2 * (n + 1) * ch; break;
        default: along = (2 * n + 1) * ch; break; // right range in modes 2, 3; left range in modes 0, 1
        }
        QRect cell;
        QPoint label;
        // The edge fixes the other coordinate, 10 pixels in from the border, and puts the label on
        // the cell's inner side.
        switch (edge) {
        case MULTIIR_EDGE_BOTTOM:
            cell = QRect(along, H - cw - 10, size, size);
            label = QPoint(cell.left(), cell.top() - 20);
            break;
        case MULTIIR_EDGE_TOP:
            cell = QRect(along, 10, size, size);
            label = QPoint(cell.left(), cell.top() + cw);
            break;
        case MULTIIR_EDGE_RIGHT:
            cell = QRect(W - ch - 10, along, size, size);
            label = QPoint(cell.left() - 20, cell.top());
            break;
        case MULTIIR_EDGE_LEFT:
            cell = QRect(10, along, size, size);
            label = QPoint(cell.left() + ch, cell.top());
            break;
        }
        out.cells[r] = cell;
        out.labels[r] = label;
        out.edges[r] = edge;
    }
    return out;
}

} // namespace slate::factorytest

using namespace slate::factorytest;

// Text stays empty when the model has no place for the sender.
void GetErrSendDetailText(int sendId, int recvId, int value, QString &text)
{
    text.clear();
    int pcb = -1, pos = -1;
    const int range = multiIRSenderPlace(g_stCurMultiIRInfo, sendId, &pcb, &pos);
    if (range < 0)
        return;
    static const int edgeText[4] = {555, 556, 557, 558}; // by MultiIREdge
    // Uses the edge after mirroring, so the text agrees with the receiver map.
    const int edge = multiIRRangeEdge(range, g_stCurMultiIRInfo.nMirroring);
    text = GetLangStr(560) + QStringLiteral(":") + QString::number(recvId) + QStringLiteral(", ") + GetLangStr(554) +
           (range == 0 ? QStringLiteral(":") : QStringLiteral(": ")) + QString::number(sendId) + QStringLiteral(", ") +
           GetLangStr(edgeText[edge]) + QString::number(pcb) + GetLangStr(559) + QStringLiteral("PCB") + GetLangStr(576) +
           QString::number(pos) + GetLangStr(559) + GetLangStr(579) + QStringLiteral(", AD:") + QString::number(value);
}

// ---- Receiver map ------------------------------------------------------------------------------

RecvImgWidget::RecvImgWidget(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and hovering would mark
    // nothing.
    setMouseTracking(true);
    resize(m_W, m_H);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RecvImgWidget::UpdateWidget);
}

void RecvImgWidget::InitRecvLayout()
{
    m_W = 400, m_H = 300;
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    m_layout = multiIRRecvLayout(m, m.nMirroring, m_W, m_H);
    m_nRecvNum = m_layout.cells.size();
    // State 1 is bad and 0 is good; a receiver counts as bad until a sender proves otherwise.
    m_states.fill(1, m_nRecvNum);
    m_nHoverRecv = m_nSelRecv = -1;
    m_refreshTimer.start(100);
    setMinimumSize(m_W, m_H);
}

void RecvImgWidget::UpdateWidget()
{
    update();
}

// One passing sender makes a receiver good and ends its search, so red means that none passed. A
// receiver without senders stays red.
void RecvImgWidget::updateStates()
{
    const MultiIRInfo &m = g_stCurMultiIRInfo;
    const float diff = float(g_nMultiIRDiff) / 100.0f;
    m_states.fill(1, m_nRecvNum);
    for (int r = 0; r < m_nRecvNum; ++r) {
        // Only senders the level tables can hold: the model's count, within the tables.
        const int first = m.nStartID[r];
        const int n = std::clamp(m.nSendNum[r], 0, MULTIIR_TEST_SEND);
        for (int k = 0; k < n && m_states[r] == 1; ++k) {
            const int cur = MultiIRTest_CurValue(r, first + k), ref = MultiIRTest_BaseValue(r, first + k);
            // With a difference of 15 percent and a baseline of 1000, a level of 860 is off by 140
            // and passes if it also reaches m_nBasicValue; 840 is off by 160 and fails.
            if (float(std::abs(ref - cur)) <= diff * float(ref) && cur >= m_nBasicValue)
                m_states[r] = 0;
        }
    }
}

// Gives the lowest-numbered receiver whose cell holds the point, or -1.
int RecvImgWidget::recvAt(QPoint pos) const
{
    for (int r = 0; r < m_nRecvNum; ++r)
        if (multiIRCellHolds(m_layout.cells[r], pos))
            return r;
    return -1;
}

// States are worked out anew at each paint, so the timer's update() is what keeps the colours
// current.
void RecvImgWidget::paintEvent(QPaintEvent *)
{
    if (m_nRunFlag != 1)
        return;
    updateStates();
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawPolygon(QPolygon({QPoint(5, 5), QPoint(m_W - 5, 5), QPoint(m_W - 5, m_H - 5), QPoint(5, m_H - 5)}));
    for (int r = 0; r < m_nRecvNum; ++r) {
        const QRect &c = m_layout.cells[r];
        if (m_states[r] == 1) {
            p.setPen(QColor("red"));
            p.setBrush(QColor("red"));
        } else {
            p.setPen(QColor("green"));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRect(c);
    }
    // The hover frame comes after the cells and has no fill, so a red cell stays red inside its
    // blue outline.
    p.setBrush(Qt::NoBrush);
    if (m_nHoverRecv >= 0 && m_nHoverRecv < m_nRecvNum) {
        p.setPen(QColor("blue"));
        p.drawRect(m_layout.cells[m_nHoverRecv]);
    }
    QFont f = font();
    f.setPointSize(15);
    p.setFont(f);
    p.setPen(Qt::black);
    const int lineHeight = p.fontMetrics().height();
    for (int r = 0; r < m_nRecvNum; ++r)
        slate::drawBoxedText(p, QRect(m_layout.labels[r], QSize(40, lineHeight)), Qt::AlignLeft | Qt::AlignTop,
                             QString::number(r));
}

void RecvImgWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = recvAt(event->localPos().toPoint());
    if (hovered != m_nHoverRecv) {
        m_nHoverRecv = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void RecvImgWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_nRunFlag == 1) {
        const QPoint at = event->localPos().toPoint();
        bool picked = false;
        for (int r = 0; r < m_nRecvNum; ++r) {
            if (!multiIRCellHolds(m_layout.cells[r], at))
                continue;
            m_nSelRecv = r;
            picked = true;
            if (m_host) {
                // Both selections are set before the info text is asked for, so the host can build
                // it for the new receiver.
                m_host->SetSelRecv(r);
                m_host->SetImgSelRecv(r);
                m_host->SetSelRecvInfo(m_host->GetSelRecvInfo());
            }
        }
        if (picked) {
            if (m_host)
                m_host->SetImgViewMode(0);
            hide();
        }
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---- Error-detail window -----------------------------------------------------------------------

ErrSendDetailDlg::ErrSendDetailDlg(QWidget *dialogToShow, QWidget *parent)
    : QDialog(parent), m_image(800, 600, QImage::Format_RGB32), m_dialog(dialogToShow)
{
    // Qt deletes the window once it closes, so it must be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(GetLangStr(578));
    setWindowFlags(kCloseOnlyDialogFlags);
    setMinimumSize(800, 600);
}

QImage ErrSendDetailDlg::renderList()
{
    m_image.fill(palette().color(QPalette::Window));
    QPainter p(&m_image);
    p.setPen(QColor("red"));
    slate::drawBoxedText(p, QRect(0, 0, 320, 20), Qt::AlignLeft | Qt::AlignVCenter, GetLangStr(562));
    const MultiIRErrorLists &l = g_stMultiIRErrLists;
    // The three lists are read in parallel, so the shortest one sets the row count.
    const int n = std::min({l.sendId.size(), l.recvId.size(), l.value.size()});
    // Lines wider than their 320-pixel boxes are all drawn in a smaller font rather than cut, so
    // every level stays readable.
    QStringList lines;
    QString line;
    for (int i = 0; i < n; ++i) {
        // The call clears line first, so an unknown sender gives a blank row instead of repeating
        // the previous text.
        GetErrSendDetailText(l.sendId[i], l.recvId[i], l.value[i], line);
        lines << line;
    }
    // Set after the heading is drawn, which therefore keeps the normal font.
    p.setFont(slate::fontFitting(p.font(), lines, 320));
    for (int i = 0; i < n; ++i) {
        // Row 28 ends the first column at y = 580, the last that fits in 600 pixels; row 29 starts
        // the second at x = 400, y = 20.
        const QPoint at = i < 29 ? QPoint(0, 20 + 20 * i) : QPoint(400, 20 + 20 * (i - 29));
        slate::drawBoxedText(p, QRect(at, QSize(320, 20)), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    return m_image;
}

void ErrSendDetailDlg::paintEvent(QPaintEvent *)
{
    renderList();
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

void ErrSendDetailDlg::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_dialog)
        m_dialog->show();
}

void ErrSendDetailDlg::keyPressEvent(QKeyEvent *event)
{
    // Going through close() runs closeEvent, which brings m_dialog back.
    if (event->key() == Qt::Key_Escape)
        close();
    // Every other key is ignored, so Return presses nothing.
}
