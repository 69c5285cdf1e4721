// Draws the program's placeholder pictures (tray icons, About pictures, close buttons) into the
// folder given on the command line. Not part of the build: run it by hand when a picture changes.
//   g++ -std=c++17 -fPIC make_images.cpp $(pkg-config --cflags --libs Qt5Gui) -o make_images
//   QT_QPA_PLATFORM=offscreen ./make_images .

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

enum class Mark { Check, Cross, Slash, Dot, Ring, Board };

// Draws a rounded square in the base colour and a white mark on top. Lengths derive from size, so
// the 64 and 96 pixel icons have the same proportions.
QImage icon(int size, QColor base, Mark mark)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing unit is a sixteenth of the side: 4 pixels at size 64, 6 at size 96.
    const qreal m = size / 16.0;
    p.setPen(QPen(base.darker(150), m));
    p.setBrush(base);
    // The border pen is m wide and centred on the outline, so the inset of m keeps it inside the
    // image: at size 64 it covers pixels 2 to 6.
    p.drawRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), 3 * m, 3 * m);
    p.setPen(QPen(Qt::white, 2 * m, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the base colour would fill the ellipses and the rectangle below; the marks are
    // outlines, and Dot sets its own brush.
    p.setBrush(Qt::NoBrush);
    const qreal s = size;
    switch (mark) {
    case Mark::Check:
        // The points are fractions of the side: at size 64 the stroke runs from about (18, 33)
        // down to (28, 44) and up to (46, 22).
        p.drawPolyline(
            QPolygonF({QPointF(0.28 * s, 0.52 * s), QPointF(0.44 * s, 0.68 * s), QPointF(0.72 * s, 0.34 * s)}));
        break;
    case Mark::Cross:
        p.drawLine(QPointF(0.32 * s, 0.32 * s), QPointF(0.68 * s, 0.68 * s));
        p.drawLine(QPointF(0.68 * s, 0.32 * s), QPointF(0.32 * s, 0.68 * s));
        break;
    case Mark::Slash:
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.22 * s, 0.22 * s);
        // The line ends lie 0.15 from the centre on both axes, about 0.21 along the diagonal, so
        // the slash just meets the ring of radius 0.22.
        p.drawLine(QPointF(0.35 * s, 0.65 * s), QPointF(0.65 * s, 0.35 * s));
        break;
    case Mark::Dot:
        p.setBrush(Qt::white);
        // The white pen widens the dot by half its width: 0.12 plus 0.0625 of the side, about 12
        // pixels of radius at size 64.
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.12 * s, 0.12 * s);
        break;
    case Mark::Ring:
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.22 * s, 0.22 * s);
        break;
    case Mark::Board:
        p.drawRect(QRectF(0.25 * s, 0.3 * s, 0.5 * s, 0.34 * s));
        // The stand starts at 0.64, where the rectangle ends (0.3 + 0.34).
        p.drawLine(QPointF(0.5 * s, 0.64 * s), QPointF(0.5 * s, 0.76 * s));
        break;
    }
    return img;
}

// Draws a white cross on a plain background. The cross has fixed coordinates, so the three close
// pictures differ in colour alone and the cross does not shift between them.
QImage closeButton(QColor back)
{
    QImage img(27, 22, QImage::Format_ARGB32);
    img.fill(back);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 6), QPointF(18, 15));
    p.drawLine(QPointF(18, 6), QPointF(9, 15));
    return img;
}

// The QR button's picture: three finder squares and a few modules on white, 40 x 40.
QImage qrMark()
{
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QColor ink(40, 40, 40);
    for (const QPoint &at : {QPoint(5, 5), QPoint(23, 5), QPoint(5, 23)}) {
        // Each fill covers the middle of the one before it, 12, then 8, then 4 pixels, which
        // leaves a dark ring 2 pixels wide around a dark core. The order of the three calls
        // matters.
        p.fillRect(QRect(at, QSize(12, 12)), ink);
        p.fillRect(QRect(at + QPoint(2, 2), QSize(8, 8)), Qt::white);
        p.fillRect(QRect(at + QPoint(4, 4), QSize(4, 4)), ink);
    }
    // The modules are fixed dots of 3 x 3 placed clear of the finder squares; they encode no text.
    for (const QPoint &m : {QPoint(23, 23), QPoint(29, 23), QPoint(26, 26), QPoint(23, 29), QPoint(29, 31),
                            QPoint(32, 27), QPoint(19, 7), QPoint(19, 27), QPoint(7, 19), QPoint(13, 19)})
        p.fillRect(QRect(m, QSize(3, 3)), ink);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // Shared by the status icons. For the Dot and Board pictures the mark stays the same and the
    // colour alone tells the states apart.
    const QColor ok(40, 150, 70), err(200, 60, 50), off(130, 130, 130), other(60, 110, 190);
    struct Item
    {
        const char *name;
        QImage img;
    };
    // The pictures are drawn while the array is initialised, so all of them are in memory before
    // the first file is written.
    const Item items[] = {
        {"iconok.png", icon(64, ok, Mark::Check)},
        {"iconerror.png", icon(64, err, Mark::Cross)},
        {"disable.png", icon(64, off, Mark::Slash)},
        {"otherbrd.png", icon(64, other, Mark::Check)},
        {"Quorrin_OK.png", icon(64, ok, Mark::Dot)},
        {"Quorrin_Error.png", icon(64, err, Mark::Dot)},
        {"Quorrin_Disable.png", icon(64, off, Mark::Dot)},
        {"ValdorBoard.png", icon(64, ok, Mark::Board)},
        {"ValdorBoard_RMCnt.png", icon(64, other, Mark::Board)},
        {"ValdorBoardDisconnect.png", icon(64, err, Mark::Board)},
        {"ValdorBoard_RMDisCnt.png", icon(64, off, Mark::Board)},
        {"tallpupil.png", icon(96, QColor(90, 70, 160), Mark::Ring)},
        {"plaxorlavex.png", icon(96, QColor(30, 130, 150), Mark::Ring)},
        {"vantrel.png", icon(96, QColor(170, 110, 30), Mark::Ring)},
        {"olmark.png", icon(96, QColor(60, 140, 60), Mark::Ring)},
        {"plax.png", icon(96, QColor(150, 50, 90), Mark::Ring)},
        {"wendrix.png", icon(96, QColor(50, 90, 150), Mark::Ring)},
        {"kvrn.png", icon(96, QColor(110, 110, 40), Mark::Ring)},
        {"close.png", closeButton(QColor(55, 135, 215))},
        {"close_hover.png", closeButton(QColor(220, 80, 70))},
        {"close_pressed.png", closeButton(QColor(160, 40, 35))},
        {"setconfig.png", icon(64, QColor(0, 159, 239), Mark::Ring)},
        {"mark.png", qrMark()},
    };
    // The first failed save ends the run with exit code 1: files already written stay, later ones
    // are not attempted. The output folder must exist beforehand, since nothing here creates it.
    for (const Item &i : items)
        if (!i.img.save(out.filePath(QString::fromLatin1(i.name)), "PNG"))
            return 1;
    return 0;
}
