#pragma once
// The two small frameless windows the main window raises for worker threads: the corner message
// box that slides up into the bottom-right corner of the work area, stays and fades out, and the
// tip centred on the primary screen that fades out after a given number of seconds.

#include <QDialog>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
namespace Ui {
class TipsWidget;
}

// Frameless, no task-bar entry, above every other window.
constexpr Qt::WindowFlags kPopupWindowFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint;

// Title bar of the message box: bold title, close button, gradient background.
class MessageTitle : public QWidget
{
    Q_OBJECT
public:
    explicit MessageTitle(QWidget *parent = nullptr);
    ~MessageTitle() override;

    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    QPushButton *closeButton() const { return m_close; }

signals:
    void myClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QPushButton *m_close;
};

class MessageWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 130;
    static constexpr int kMoveMs = 5;
    static constexpr int kStayMs = 1000;
    static constexpr int kStayTicks = 7;
    static constexpr int kFadeMs = 20;

    MessageWidget();

    void ShowMessage(const QString &title, const QString &text);
    void StartSlide();

    // Inspection for tests.
    QTimer *moveTimer() const { return m_moveTimer; }
    QTimer *stayTimer() const { return m_stayTimer; }
    QTimer *fadeTimer() const { return m_fadeTimer; }
    int currentY() const { return m_nCurrentY; }
    int finalY() const { return m_nFinalY; }
    int boxX() const { return m_nX; }
    int stayCount() const { return m_nStayCount; }
    float opacity() const { return m_fOpacity; }
    MessageTitle *titleBar() const { return m_titleBar; }
    QLabel *textLabel() const { return m_text; }

public slots:
    void SlotWidgetMove();
    void SlotWidgetStay();
    void SlotWidgetClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessageTitle *m_titleBar;
    QLabel *m_text;
    QTimer *m_moveTimer;
    QTimer *m_stayTimer;
    QTimer *m_fadeTimer;
    int m_nStayCount = 0;
    float m_fOpacity = 1.0f;
    int m_nCurrentY = 0;
    QRect m_workArea;
    int m_nX = 0;
    int m_nFinalY = 0;
};

class TipsWidget : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 20;

    explicit TipsWidget(const QString &message, int showtime = 3, QWidget *parent = nullptr);
    ~TipsWidget() override;

    QTimer *stayTimer() const { return m_stayTimer; }
    QTimer *fadeTimer() const { return m_fadeTimer; }
    double opacity() const { return m_dOpacity; }
    QLabel *label() const;

public slots:
    void SlotTimerStayOut();
    void SlotTimerCloseOut();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::TipsWidget *m_ui;
    double m_dOpacity = 1.0;
    QTimer *m_stayTimer;
    QTimer *m_fadeTimer;
    int m_nStayTime = 0;
};
