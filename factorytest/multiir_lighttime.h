#pragma once
// The LED open/close time window of the multi-IR frame test: how long each emitter of the frame
// is switched on and off during a scan, each as a coarse value in microseconds and a fine value
// in nanoseconds. Set sends the four times with the four side gains to the frame as one
// increment-information write through the reader that owns the frame, and polls its outcome.

#include <QMap>
#include <QWidget>
#include <memory>

namespace Ui {
class setLightOpenCloseTime;
}
class QLineEdit;
class QSlider;
class QTimer;

// The LED times last set (0 at program start, kept between openings of the window), in the
// order switch-on coarse, switch-on fine, switch-off coarse, switch-off fine.
extern int g_nLightOpenBig, g_nLightOpenSmall, g_nLightCloseBig, g_nLightCloseSmall;
// 1 while the window is open: set by its opener, cleared when it closes.
extern int g_nLightTimeShowing;

class setLightOpenCloseTime : public QWidget
{
    Q_OBJECT

public:
    explicit setLightOpenCloseTime(QWidget *parent = nullptr);
    ~setLightOpenCloseTime() override;

    void SetBoardType(int type) { m_nBoardType = type; }
    Ui::setLightOpenCloseTime *form() const { return ui.get(); }
    QTimer *statusTimer() const { return m_pStatusTimer; }
    QTimer *limitTimer() const { return m_pLimitTimer; }
    // The single-shot limit of a request in progress (60 s).
    static constexpr int kLimitMs = 60000;

public slots:
    void on_quitBtn_clicked();
    void on_setBtn_clicked();
    void CheckSetStatus();
    void DealWithTimeOut();
    void SliderValueChanged(int value);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct SliderTarget
    {
        QLineEdit *edit;
        int *time;
    };
    std::unique_ptr<Ui::setLightOpenCloseTime> ui;
    QMap<QSlider *, SliderTarget> m_sliderMap;
    QTimer *m_pStatusTimer = nullptr;
    QTimer *m_pLimitTimer = nullptr;
    int m_nBoardType = 0;
};
