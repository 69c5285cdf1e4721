#pragma once
// Two views of the multi-IR frame test beside its signal image: the receiver map, a schematic of
// the frame with one cell per receiver around a rectangle (green while the receiver still sees
// at least one sender acceptably, red when it sees none), and the error-detail window listing
// the abnormal emitter-receiver pairs with their place on the frame. Both follow the model's
// mirroring mode, which tells on which edge of the frame each side's range is mounted.

#include "core/pool/boarddata.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVector>
#include <QWidget>

// The edges of the frame, as the views draw them.
enum MultiIREdge { MULTIIR_EDGE_BOTTOM, MULTIIR_EDGE_RIGHT, MULTIIR_EDGE_TOP, MULTIIR_EDGE_LEFT };

namespace slate::factorytest {

// The edge on which a side range (0 bottom, 1 right, 2 top, 3 left) of the model is drawn for a
// mirroring mode: mode 1 swaps left and right, mode 2 top and bottom, mode 3 both; any other
// mode draws as 0.
MultiIREdge multiIRRangeEdge(int range, int mirroring);

// The receiver map's cells (one per receiver id, up to 90) and the top left corners of their
// number boxes, for a widget of W x H.
struct MultiIRRecvLayout
{
    int cw = 0, ch = 0;
    QVector<QRect> cells;
    QVector<QPoint> labels;
    QVector<MultiIREdge> edges;
};
MultiIRRecvLayout multiIRRecvLayout(const MultiIRInfo &model, int mirroring, int W = 400, int H = 300);

// Whether a cell holds a position: left < x <= right and top < y <= bottom.
inline bool multiIRCellHolds(const QRect &c, QPoint p)
{
    return !c.isNull() && c.left() < p.x() && p.x() <= c.right() && c.top() < p.y() && p.y() <= c.bottom();
}

} // namespace slate::factorytest

// The line of one abnormal pair: receiver, sender, its side (as mounted), PCB and place on the
// PCB, and its level; empty for a sender in no side range of the current model.
void GetErrSendDetailText(int sendId, int recvId, int value, QString &text);

// What the receiver map asks of the test dialog.
class RecvImgHost
{
public:
    virtual ~RecvImgHost() = default;
    virtual void SetSelRecv(int recv) = 0;
    virtual void SetImgSelRecv(int recv) = 0;
    virtual QString GetSelRecvInfo() const = 0;
    virtual void SetSelRecvInfo(const QString &text) = 0;
    virtual void SetImgViewMode(int mode) = 0;
};

class RecvImgWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RecvImgWidget(QWidget *parent = nullptr);

    void SetHost(RecvImgHost *host) { m_host = host; }
    void InitRecvLayout();
    void SetBasicValue(int v) { m_nBasicValue = v; }
    void SetRunFlag(int run) { m_nRunFlag = run; }
    void StopRefreshTimer() { m_refreshTimer.stop(); }

    const slate::factorytest::MultiIRRecvLayout &layout() const { return m_layout; }
    int recvState(int recv) const { return recv >= 0 && recv < m_states.size() ? m_states[recv] : 1; }
    int hoveredRecv() const { return m_nHoverRecv; }
    int pickedRecv() const { return m_nSelRecv; }
    // The receiver whose cell holds a position (left < x <= right, top < y <= bottom), or -1.
    int recvAt(QPoint pos) const;
    // Judges every receiver of the current model (as a repaint does).
    void updateStates();

public slots:
    void UpdateWidget();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RecvImgHost *m_host = nullptr;
    int m_W = 450, m_H = 300;
    int m_nRecvNum = 0;
    slate::factorytest::MultiIRRecvLayout m_layout;
    QVector<int> m_states;
    int m_nBasicValue = 500;
    int m_nRunFlag = 0;
    int m_nHoverRecv = -1;
    int m_nSelRecv = -1;
    QTimer m_refreshTimer;
};

class ErrSendDetailDlg : public QDialog
{
    Q_OBJECT

public:
    // dialogToShow is shown again when this window closes.
    explicit ErrSendDetailDlg(QWidget *dialogToShow = nullptr, QWidget *parent = nullptr);

    // The picture of the list as the next repaint shows it.
    QImage renderList();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QImage m_image;
    QPointer<QWidget> m_dialog;
};
