#pragma once
// The full-screen linear test page: the board under test sends its raw, uncalibrated
// coordinates, and every sample becomes a red dot on a picture below the page's control strip,
// so that a tester drawing straight lines along a ruler sees whether the raw coordinates are
// straight and evenly spread. The picture can be cleared and saved as a PNG file.

#include "core/callout_table.h"

#include <QDateTime>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class LinearTest;
}

namespace slate::factorytest {

// Call-outs the shell fills: the page closed (the one-tool-window flag and the page routing);
// the save dialog, which gets the suggested path and answers the chosen one or an empty text
// (tests answer it themselves); the wall-clock time the file name is built from.
struct LinearTestLinks
{
    std::function<void()> windowClosed;
    std::function<QString(QWidget *parent, const QString &suggested, const QString &filter)> saveFileName;
    std::function<QDateTime()> now;
};

// Every member by name, in declaration order: the start-up check names an empty call-out.
inline constexpr auto kLinearTestLinkEntries =
    std::make_tuple(SLATE_CALLOUT(LinearTestLinks, windowClosed), SLATE_CALLOUT(LinearTestLinks, saveFileName),
                    SLATE_CALLOUT(LinearTestLinks, now));
static_assert(slate::listsWholeTable(kLinearTestLinkEntries),
              "kLinearTestLinkEntries must list every member of LinearTestLinks");
LinearTestLinks &linearTestLinks();

// Text number of the board family named in the page's title and in its file names.
int linearBoardTypeText(int boardType);

} // namespace slate::factorytest

class LinearTest : public QWidget
{
    Q_OBJECT
public:
    // The page of the board in pool slot seq, sized to a screen of the given size; the picture
    // covers the screen below the 200-pixel control strip.
    LinearTest(int seq, const QSize &screen, QWidget *parent = nullptr);
    ~LinearTest() override;

    // Plots one raw sample (first: the board type the caller logged; not used).
    void DrawOriginPoint(int first, int x, int y);
    // Raw coordinates to picture pixels: 0, or -1 when a screen extent is not positive.
    int CoordConversion(int x, int y, QPoint *out) const;

    const QImage &picture() const { return m_image; }
    QRect pictureRect() const { return m_imgRect; }
    Ui::LinearTest *form() const { return ui.get(); }

    // The picture's size for a screen: its width, its height less the control strip.
    static QSize pictureSize(const QSize &screen);

public slots:
    void DealWithQuit();
    int DealWithClear();
    int DealWithSave();
    void SetScreenWidthLineEditValue(int v);
    void SetScreenHeightLineEditValue(int v);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int comNo() const;

    std::unique_ptr<Ui::LinearTest> ui;
    int m_seq;
    int m_nScreenWidth = 20000;
    int m_nScreenHeight = 20000;
    QSize m_imgSize;
    QRect m_imgRect;
    QImage m_image;
    QString m_strBoardType;
};
