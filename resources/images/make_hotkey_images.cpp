// Draws the express-key pictures of the calibration page (a board with its key strips, at rest or
// with one key marked red) into the folder given on the command line. Not part of the build: run
// it by hand when a picture changes.
//   g++ -std=c++17 -fPIC make_hotkey_images.cpp $(pkg-config --cflags --libs Qt5Gui) -o make_hotkey_images
//   QT_QPA_PLATFORM=offscreen ./make_hotkey_images .

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// The values are single bits, so a caller joins strips with | and board() tests them one by one
// with &. Left | Right is 3, which draws both side strips and leaves out the bottom one.
enum Strip { Left = 1, Right = 2, Bottom = 4 };
// A mark names an end key of a strip: LUp is the top key on the left, RDown the lowest on the
// right, BLeft and BRight the two ends of the bottom strip. A mark on a strip that is not drawn
// has no effect.
enum Marked { None, LUp, LDown, RUp, RDown, BLeft, BRight };

QImage board(int strips, Marked marked, QColor body)
{
    QImage img(320, 140, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the fill must come before any painting. It also keeps
    // the area around the board transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(body);
    p.drawRect(50, 10, 220, 100);
    // Sets pen and brush on each call, so neither the body's thicker pen nor the red of a marked
    // key carries over to the next key.
    auto key = [&](int x, int y, int w, int h, bool mark) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(mark ? QColor(Qt::red) : QColor(Qt::lightGray));
        p.drawRect(x, y, w, h);
    };
    // Four keys 24 apart start at y 20, 44, 68 and 92. The last ends at 110, level with the lower
    // edge of the body (10 + 100).
    if (strips & Left)
        for (int k = 0; k < 4; ++k)
            key(15, 20 + 24 * k, 20, 18, (marked == LUp && k == 0) || (marked == LDown && k == 3));
    // Mirrors the left strip: the body ends at x 270 and the keys start at 285, the same gap of 15
    // as between 35 and 50 on the left.
    if (strips & Right)
        for (int k = 0; k < 4; ++k)
            key(285, 20 + 24 * k, 20, 18, (marked == RUp && k == 0) || (marked == RDown && k == 3));
    // Five keys 34 apart start at x 80 and the last ends at 242. They reach down to y 134, inside
    // the height of 140.
    if (strips & Bottom)
        for (int k = 0; k < 5; ++k)
            key(80 + 34 * k, 116, 26, 18, (marked == BLeft && k == 0) || (marked == BRight && k == 4));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // QImage::save() creates no folders, so hotkey has to exist before the layout pictures are
    // written. mkpath() also creates the output folder itself and succeeds when both are already
    // there.
    out.mkpath(QStringLiteral("hotkey"));
    bool ok = true;
    // The save stands before the && so that it runs even after an earlier failure. One failed
    // picture keeps ok false to the end while the others are still written.
    auto save = [&](const QString &name, const QImage &img) { ok = img.save(out.filePath(name), "PNG") && ok; };
    // Generic pictures.
    const QColor generic(60, 60, 60);
    save("basicCal.png", board(Left | Right | Bottom, None, generic));
    save("calLUp.png", board(Left | Right | Bottom, LUp, generic));
    save("calLDown.png", board(Left | Right | Bottom, LDown, generic));
    save("calRUp.png", board(Left | Right | Bottom, RUp, generic));
    save("calRDown.png", board(Left | Right | Bottom, RDown, generic));
    save("calBottomL.png", board(Left | Right | Bottom, BLeft, generic));
    save("calBottomR.png", board(Left | Right | Bottom, BRight, generic));
    {
        // A single red key of 40 x 30, centred in 100 x 60 by margins of 30 and 15.
        QImage img(100, 60, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(Qt::red));
        p.drawRect(30, 15, 40, 30);
        save("centerHotkey.png", img);
    }
    // Layout rows: a body colour per row so the rows tell apart.
    struct Row
    {
        const char *name;
        QColor body;
        bool sides; // left, right and all variants; otherwise all only
    };
    const Row rows[] = {{"Ruvo12", QColor(40, 60, 110), true},      {"Feyloft", QColor(90, 40, 110), true},
                        {"Zovr25", QColor(40, 100, 70), true},      {"vix23", QColor(110, 80, 30), true},
                        {"Plax15", QColor(30, 90, 110), true},      {"Orlavex15", QColor(100, 40, 40), true},
                        {"Morbek15", QColor(70, 70, 30), false},    {"Vesmar15", QColor(30, 30, 100), false},
                        {"ValdorBoard10", QColor(80, 80, 80), true}};
    for (const Row &r : rows) {
        const QString n = QString::fromLatin1(r.name);
        // "All" covers the left and right strips here; unlike in the generic pictures, no bottom
        // strip is drawn.
        save("hotkey/" + n + "All.png", board(Left | Right, None, r.body));
        save("hotkey/" + n + "AllLUp.png", board(Left | Right, LUp, r.body));
        save("hotkey/" + n + "AllLDown.png", board(Left | Right, LDown, r.body));
        save("hotkey/" + n + "AllRUp.png", board(Left | Right, RUp, r.body));
        save("hotkey/" + n + "AllRDown.png", board(Left | Right, RDown, r.body));
        // A row without sides ends here with five files; one with sides goes on to eleven.
        if (!r.sides)
            continue;
        save("hotkey/" + n + "Left.png", board(Left, None, r.body));
        save("hotkey/" + n + "LeftLUp.png", board(Left, LUp, r.body));
        save("hotkey/" + n + "LeftLDown.png", board(Left, LDown, r.body));
        save("hotkey/" + n + "Right.png", board(Right, None, r.body));
        save("hotkey/" + n + "RightRUp.png", board(Right, RUp, r.body));
        save("hotkey/" + n + "RightRDown.png", board(Right, RDown, r.body));
    }
    const QColor lm(50, 90, 50);
    save("hotkey/LM13.png", board(Bottom, None, lm));
    save("hotkey/LM13BLeft.png", board(Bottom, BLeft, lm));
    save("hotkey/LM13BRight.png", board(Bottom, BRight, lm));
    const QColor child(120, 60, 90);
    // marks and suffix run in parallel: index 3 pairs RUp with "RUp" and gives childRUp.png. A new
    // entry needs the same position in both arrays and a higher count in the loop.
    const Marked marks[7] = {None, LUp, LDown, RUp, RDown, BLeft, BRight};
    const char *suffix[7] = {"", "LUp", "LDown", "RUp", "RDown", "BLeft", "BRight"};
    for (int i = 0; i < 7; ++i)
        save("hotkey/child" + QString::fromLatin1(suffix[i]) + ".png", board(Left | Right | Bottom, marks[i], child));
    return ok ? 0 : 1;
}
