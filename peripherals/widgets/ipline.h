#pragma once
// A composite address editor: four number boxes joined by "." for an IPv4 address, or six
// hexadecimal boxes joined by "-" for a MAC address. Each box checks its own text and moves the
// focus to its neighbour the way a user types an address. The editor is an ordinary QFrame, so a
// form can place it and style it; its boxes exist only after setLayoutMode().

#include <QFrame>
#include <QLineEdit>
#include <QList>

// One box of an address editor.
class IPInputEdit : public QLineEdit
{
    Q_OBJECT
public:
    // kind 0: a decimal box 0..255 of an IPv4 address; kind 1: a hexadecimal pair of a MAC address.
    IPInputEdit(QWidget *parent, int kind);

    int kind() const { return m_nKind; }
    IPInputEdit *m_pNextEdit = nullptr;
    IPInputEdit *m_pPrevEdit = nullptr;
    QString m_strLastText; // the last key text typed into the box

signals:
    void sendMsg(const QString &text);

public slots:
    void textIpvCheck(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_nKind;
};

class ipLine : public QFrame
{
    Q_OBJECT
public:
    explicit ipLine(QWidget *parent = nullptr);

    // Builds the boxes of the mode (0 IPv4, 1 MAC) and sizes the editor width x height.
    void setLayoutMode(int width, int height, int mode);
    // The composed address; in IPv4 mode "Empty" when every box is empty and "Zero" when the first
    // box holds "0"; an empty text before setLayoutMode or in another mode.
    QString text() const;
    // Splits an address into the boxes; a text with the wrong number of parts changes nothing.
    void setText(const QString &text);
    void setBoxesEnabled(bool enabled);
    void setBoxesReadOnly(bool readOnly);

    int mode() const { return m_nMode; }
    const QList<IPInputEdit *> &boxes() const { return m_nMode == 1 ? m_listMacEdit : m_listIpEdit; }

private:
    void buildRow(int count, int kind, const QString &separator, int separatorWidth, QList<IPInputEdit *> &list);

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nMode = -1;
    QList<IPInputEdit *> m_listIpEdit;
    QList<IPInputEdit *> m_listMacEdit;
};
