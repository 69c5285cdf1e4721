#pragma once
// The sender view of the multi-IR frame test: a frameless window as large as the screen that
// shows every emitter of the frame as a cell along the window's edges, red when neither of the
// first two receivers that see it receives it acceptably (or it dips below its neighbours),
// green otherwise, with the ends of the PCBs marked and the sender under the mouse named.

#include "core/log_run.h"
#include "factorytest/multiir_views.h"

#include <QLine>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVector>
#include <QWidget>

constexpr int MULTIIR_SEND_VIEW_MAX = 1000; // senders the view holds

// For each sender id, the receivers (ascending) whose sender range holds it.
extern QList<int> g_alstSendRecvId[MULTIIR_SEND_VIEW_MAX];

namespace slate::factorytest {

// The sender cells (indexed by sender id) and the PCB end markers for a window of W x H.
struct MultiIRSendLayout
{
    int bottom = 0, right = 0, top = 0, left = 0, total = 0; // senders per side range, all senders
    int X = 0, Y = 0;                                        // intervals
    QVector<QRect> cells;                                    // empty rectangle: no cell
    QVector<MultiIREdge> edges;
    QVector<QLine> pcbMarkers;
};
MultiIRSendLayout multiIRSendLayout(const MultiIRInfo &model, int mirroring, int W, int H);

} // namespace slate::factorytest

class SendImgWidget : public QWidget
{
    Q_OBJECT

public:
    // dialogToShow is shown again when the window closes.
    explicit SendImgWidget(QWidget *dialogToShow = nullptr, QWidget *parent = nullptr);

    void OnInitWidget();
    const slate::factorytest::MultiIRSendLayout &layout() const { return m_layout; }
    int hoveredSender() const { return m_nHoverSend; }
    int errorFlag(int s) const { return s >= 0 && s < m_errFlags.size() ? m_errFlags[s] : 1; }
    int dipFlag(int s) const { return s >= 0 && s < m_dipFlags.size() ? m_dipFlags[s] : 0; }
    // Judges every sender (as a repaint does).
    void updateFlags();
    // The hover box of a sender's cell.
    QRect hoverBox(int s) const;
    int senderAt(QPoint pos) const;

public slots:
    void UpdateWidget();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int m_W = 0, m_H = 0;
    slate::factorytest::MultiIRSendLayout m_layout;
    QVector<int> m_errFlags, m_dipFlags;
    int m_nHoverSend = -1;
    QTimer m_refreshTimer;
    QPointer<QWidget> m_dialog;
    // Error senders are logged as one line and a count while they last, not a line per sender and
    // repaint.
    LogRun m_errLog{LOG_GUI, "SendImgWidget::paintEvent", 6, "error senders"};
};
