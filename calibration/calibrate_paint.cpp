// The calibration page's drawing: targets, notices, coordinate labels, express-key pictures, the
// blinking cross with its progress bar, and the end states counted in repaints.

#include "calibration/calibrate.h"

#include "calibration/calib_state.h"
#include "core/log.h"
#include "core/pool/pool.h"
#include "core/pool/workmode.h"
#include "core/settings/cfgvars.h"
#include "core/settings/lang.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace {

// Blink of the current target: one counter for every calibration page, kept across openings.
int g_nBlinkPaints = 0;

// The two label offsets: the first two outputs (modulo 10) of the generator that every label
// call seeds with 1 (state = state * 214013 + 2531011, output bits 16 to 30).
constexpr int labelNoise(int n)
{
    // The generator is seeded anew on each call, so the result depends on n alone and a label
    // keeps the same digits on every repaint. n + 1 draws are made and the last is kept: the first
    // outputs are 41 and 18467, which give 1 for n = 0 and 7 for n = 1.
    slate::calibration::PageRandom r{1};
    int out = 0;
    for (int i = 0; i <= n; ++i)
        out = r.next() % 10;
    return out;
}
constexpr int kNoiseX = labelNoise(0);
constexpr int kNoiseY = labelNoise(1);
static_assert(kNoiseX == 1 && kNoiseY == 7);

// Besides being the prefix of the picture names, the bare folder stands for "no picture":
// SetHotkeyPictureInfo leaves unused names equal to it, and pixmap() compares against it instead
// of trying to load a directory.
const QString kFolder = QStringLiteral(":/images/hotkey/");

struct HotkeyRow
{
    int expressKey;
    const char *row;
    int kind; // 0 left/right/all variants, 1 all only, 2 fixed LM13, 3 fixed child
};

} // namespace

// Only the shared paint count restarts. Each page's own m_bBlinkOn phase stays as it was, so the
// colour does not change here.
void Calibrate::ResetBlinkCounter()
{
    g_nBlinkPaints = 0;
}

// Rebuilds the seven picture names from the board's express-key type, the manufacturer and the
// strips present. A name left without a file is not an error: drawStripStep then falls back to its
// generic picture.
void Calibrate::SetHotkeyPictureInfo()
{
    constexpr const char *fn = "Calibrate::SetHotkeyPictureInfo";
    QString desc, version, sn;
    g_cPool.GetConnectDesc(gui_seqNo, desc, version, sn);
    Pub_LogMessage(LOG_GUI, fn, 6, "  gui_seqNo:%d,boardType:%s, SN:%s", gui_seqNo, desc.toUtf8().constData(),
                   sn.toUtf8().constData());
    const HOTKEYINFO *h = hotkeys();
    const bool l = h && h->nHasLeftKey, r = h && h->nHasRightKey, b = h && h->nHasLevelKey;
    // At most one of the three flags is set, and only when exactly one strip exists. Left and
    // right together give 0, 0, 0, which leads to the "All" pictures below, and so does a missing
    // record.
    m_nIsOnlyLeftHotkey = l && !r && !b;
    m_nIsOnlyRightHotkey = r && !l && !b;
    m_nIsOnlyLevelHotkey = b && !l && !r;
    Pub_LogMessage(LOG_GUI, fn, 6, "  m_nIsOnlyLeftHotkey:%d", m_nIsOnlyLeftHotkey);
    Pub_LogMessage(LOG_GUI, fn, 6, "  m_nIsOnlyRightHotkey:%d", m_nIsOnlyRightHotkey);
    Pub_LogMessage(LOG_GUI, fn, 6, "  m_nIsOnlyLevelHotkey:%d", m_nIsOnlyLevelHotkey);
    // The names are built with += further down, so they must go back to the bare folder first;
    // otherwise a second call would append to the old names.
    for (QString &name : m_szPics)
        name = kFolder;
    const int key = h ? h->expressKey : 0;
    QString row;
    int kind = 0;
    switch (key) {
    case 2:
        row = g_nManufacture == 14 ? QStringLiteral("Feyloft") : QStringLiteral("Ruvo12");
        break;
    case 3:
        row = QStringLiteral("Zovr25");
        break;
    case 4:
        row = QStringLiteral("vix23");
        break;
    case 6:
        if (g_nManufacture == 12) {
            row = QStringLiteral("Plax15");
        } else if (g_nManufacture == 26) {
            row = QStringLiteral("Morbek15");
            // Kind 1 skips the one-sided branches, so this row uses its "All" pictures even for a
            // board with a left or right strip only.
            kind = 1;
        } else {
            row = QStringLiteral("Orlavex15");
        }
        break;
    case 9:
        row = QStringLiteral("LM13");
        kind = 2;
        break;
    case 13:
        row = QStringLiteral("Vesmar15");
        kind = 1;
        break;
    case 18:
        row = QStringLiteral("ValdorBoard10");
        break;
    case 104:
        row = QStringLiteral("child");
        kind = 3;
        break;
    default:
        break;
    }
    if (!row.isEmpty()) {
        if (kind == 2) {
            // This row has no pictures for the left and right strips. Those four names stay bare,
            // and steps 11 to 14 show the generic pictures.
            m_szPics[BasicPic] += row + QStringLiteral(".png");
            m_szPics[BLeftPic] += row + QStringLiteral("BLeft.png");
            m_szPics[BRightPic] += row + QStringLiteral("BRight.png");
        } else if (kind == 3) {
            // The suffixes are indexed by Pic and must keep that enum's order. With the row
            // "child", LDownPic becomes "childLDown.png" and BasicPic, with its empty suffix,
            // "child.png".
            const char *suffix[PicCount] = {"", "LUp", "LDown", "RUp", "RDown", "BLeft", "BRight"};
            for (int i = 0; i < PicCount; ++i)
                m_szPics[i] += row + QLatin1String(suffix[i]) + QStringLiteral(".png");
        } else if (kind == 0 && m_nIsOnlyLeftHotkey) {
            m_szPics[BasicPic] += row + QStringLiteral("Left.png");
            m_szPics[LUpPic] += row + QStringLiteral("LeftLUp.png");
            m_szPics[LDownPic] += row + QStringLiteral("LeftLDown.png");
        } else if (kind == 0 && m_nIsOnlyRightHotkey) {
            m_szPics[BasicPic] += row + QStringLiteral("Right.png");
            m_szPics[RUpPic] += row + QStringLiteral("RightRUp.png");
            m_szPics[RDownPic] += row + QStringLiteral("RightRDown.png");
        } else {
            // The bottom names stay bare here and in the two one-sided branches, so steps 15 and
            // 16 take calBottomL.png and calBottomR.png from drawStripStep.
            m_szPics[BasicPic] += row + QStringLiteral("All.png");
            m_szPics[LUpPic] += row + QStringLiteral("AllLUp.png");
            m_szPics[LDownPic] += row + QStringLiteral("AllLDown.png");
            m_szPics[RUpPic] += row + QStringLiteral("AllRUp.png");
            m_szPics[RDownPic] += row + QStringLiteral("AllRDown.png");
        }
    }
    const char *names[PicCount] = {"m_szCalBasicPic", "m_szCalLUpPic",   "m_szCalLDownPic", "m_szCalRUpPic",
                                   "m_szCalRDownPic", "m_szCalBLeftPic", "m_szCalBRightPic"};
    for (int i = 0; i < PicCount; ++i)
        Pub_LogMessage(LOG_GUI, fn, 6, "  %s == %s", names[i], m_szPics[i].toUtf8().constData());
}

// Null pixmaps are cached too, so a picture that cannot be loaded is tried once and not on each
// repaint. A later call may insert and move the entries, so the returned reference should not be
// kept across calls.
const QPixmap &Calibrate::pixmap(const QString &name)
{
    auto it = m_pixmaps.find(name);
    if (it == m_pixmaps.end())
        it = m_pixmaps.insert(name, name == kFolder ? QPixmap() : QPixmap(name));
    return *it;
}

// Shows the point scaled by g_nFrequenceTimes plus the fixed offsets. With a factor of 2, the
// point (100, 200) reads [201,407]. The stored point itself is not changed.
void Calibrate::drawLabel(QPainter &p, int, const POINTXY &pt, QPoint at, int dx)
{
    const int f = g_nFrequenceTimes;
    p.drawText(at.x() + dx, at.y(), QStringLiteral("[%1,%2]").arg(pt.x * f + kNoiseX).arg(pt.y * f + kNoiseY));
}

// Strip steps in standard numbering (11..18); lattice pages pass their step minus 10.
void Calibrate::drawStripStep(QPainter &p, int step, bool lattice)
{
    const int W = m_nAreaWidth, H = m_nAreaHeight;
    const QRect &top = m_rcTarget[2];
    // The picture hangs below the third regular target in every mode, lattice pages included, so
    // m_rcTarget has to be filled even when the lattice targets are the ones shown.
    const QPoint picAt(top.left() - 150, top.bottom() + 50);
    struct StepInfo
    {
        int strip, text, pic;
        const char *generic;
    };
    // Indexed by step - 11, two steps for each strip: 11 and 12 left, 13 and 14 right, 15 and 16
    // bottom. A lattice step 23 arrives here as 13 and so selects the upper right entry.
    static const StepInfo steps[6] = {
        {0, 104, LUpPic, ":/images/calLUp.png"},      {0, 105, LDownPic, ":/images/calLDown.png"},
        {1, 106, RUpPic, ":/images/calRUp.png"},      {1, 107, RDownPic, ":/images/calRDown.png"},
        {2, 94, BLeftPic, ":/images/calBottomL.png"}, {2, 95, BRightPic, ":/images/calBottomR.png"}};
    const QFontMetrics fm(p.font());
    if (step >= 11 && step <= 16) {
        const StepInfo &s = steps[step - 11];
        if (!hasStrip(s.strip))
            return;
        const QString text = GetLangStr(s.text);
        if (lattice) {
            // Lattice pages draw the text as a single line. Texts on the right are placed by their
            // measured width, so that a longer translation grows to the left and still ends inside
            // the page.
            const QPoint at[6] = {{100, H / 4},
                                  {100, H - 130},
                                  {W - fm.horizontalAdvance(text) - 30, H / 4 + 10},
                                  {W - fm.horizontalAdvance(text) - 30, H - 130},
                                  {140, H - 40},
                                  {W - fm.horizontalAdvance(text) - 40, H - 40}};
            p.drawText(at[step - 11], text);
        } else if (step <= 14) {
            // Side strip texts are wrapped in a box on their own half of the page. On an area 1920
            // wide the left boxes are (1920 - 370) / 2 = 775 wide.
            const QRect box[4] = {{10, H / 4, (W - 370) / 2, 100},
                                  {10, H - 130, (W - 370) / 2, 100},
                                  {top.left() + 220, H / 4 + 10, (W - 400) / 2, 100},
                                  {top.left() + 220, H - 130, (W - 400) / 2, 100}};
            p.drawText(box[step - 11], Qt::TextWordWrap, text);
        } else {
            p.drawText(step == 15 ? QPoint(140, H - 40) : QPoint(W - fm.horizontalAdvance(text) - 40, H - 40), text);
        }
        // While m_nFlashCount is below 10 the picture of the step is shown, from 10 on the basic
        // one, so the marked key seems to flash as the counter runs. Each of the two has its own
        // generic substitute.
        const bool own = m_nFlashCount < 10;
        const QPixmap *pic = &pixmap(own ? m_szPics[s.pic] : m_szPics[BasicPic]);
        if (pic->isNull())
            pic = &pixmap(QLatin1String(own ? s.generic : ":/images/basicCal.png"));
        if (!pic->isNull())
            p.drawPixmap(picAt, *pic);
        return;
    }
    // The frame's middle targets are steps of the special layout only, and only while they are
    // to be touched: a completed page shows its end step (18 in the other sequences) without them.
    if ((step == 17 || step == 18) && specialLayout() && hasStrip(0) && !lattice && !m_bCalibrateOK) {
        const QString text = GetLangStr(step == 17 ? 565 : 566);
        p.drawText(step == 17 ? QPoint(100, H / 2) : QPoint(W - fm.horizontalAdvance(text) - 30, H / 2), text);
        // The middle pictures are placed under the corner targets, index 1 for the left side and 3
        // for the right. They have no substitute: if centerHotkey.png cannot be loaded, only the
        // text appears.
        const QRect &corner = m_rcTarget[step == 17 ? 1 : 3];
        const QPixmap &pic = pixmap(QStringLiteral(":/images/centerHotkey.png"));
        if (!pic.isNull())
            p.drawPixmap(step == 17 ? QPoint(corner.left(), corner.bottom() + 150)
                                    : QPoint(corner.left() - 200, corner.bottom() + 150),
                         pic);
    }
}

// Painting also drives the page's life: it steps the end-state counters, starts the save timer,
// flips the blink phase and closes the page. A change in how often the page repaints therefore
// changes how long notices stay and when the page ends.
void Calibrate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor base = m_bValdorBoard ? QColor(Qt::black) : QColor(Qt::green);
    QPen pen(base, 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    p.setPen(pen);
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    const int mode = g_gui_nCalibrateMode;
    const QRect &C = m_rcTarget[0];
    // The Valdor look applies to mode 0 only. In modes 1 and 2 such a board gets the ordinary
    // targets, drawn with the black base pen.
    const bool valdor0 = m_bValdorBoard && mode == 0;

    // Targets.
    auto number = [&](const QRect &r, int n, int ox, int oy) {
        p.drawText(r.left() + ox - (n >= 10 ? 5 : 0), r.top() + oy, QString::number(n));
    };
    if (valdor0) {
        for (int i = 0; i < 9; ++i) {
            // Here the current target stands out by colour. The blinking cross at the end of this
            // function leaves out this layout, as all nine crosses are already drawn.
            p.setPen(QPen(i == m_nPaintCount ? QColor(0, 181, 230) : QColor(Qt::gray), 5));
            p.drawEllipse(m_rcTarget[i]);
            p.drawLine(m_hLine[i]);
            p.drawLine(m_vLine[i]);
        }
        // The notices that follow rely on the base pen, so the thick target pen must not remain
        // set.
        p.setPen(pen);
    } else if (mode == 0) {
        for (int i = 0; i < 9; ++i) {
            p.drawEllipse(m_rcTarget[i]);
            number(m_rcTarget[i], i + 1, 6, 18);
        }
        // Targets 10 and 11 exist for board type 3 only. Their circles are a fixed 25 pixels wide
        // and start 2 pixels further left to make room for two digits.
        if (boardType() == 3)
            for (int i = 9; i < 11; ++i) {
                const QRect r(m_rcTarget[i].left() - 2, m_rcTarget[i].top(), 25, 25);
                p.drawEllipse(r);
                p.drawText(r.left() + 1 + 2, r.top() + 18, QString::number(i + 1));
            }
    } else if (mode == 1) {
        for (int i = 0; i < 21; ++i) {
            const QRect r(m_rcFakeTarget[i].topLeft(), QSize(25, 25));
            p.drawEllipse(r);
            p.drawText(r.left() + (i + 1 >= 10 ? 3 : 8), r.top() + 21, QString::number(i + 1));
        }
    } else {
        // Mode 2 uses the four targets at indices 1, 3, 5 and 7 but numbers them 1 to 4. The page
        // still counts steps in the regular numbering, which is why the labels below test for 2,
        // 4, 6 and 8.
        for (int k = 0; k < 4; ++k) {
            p.drawEllipse(m_rcTarget[1 + 2 * k]);
            number(m_rcTarget[1 + 2 * k], k + 1, 6, 18);
        }
    }

    // Notices.
    if (!m_bCalibrateOK && !(g_nDualMode == 3 && g_nCurrentSeqNo.load() < 0)) {
        // The board type selects the prompt: text 101 for the types in group1, text 100 for the
        // others. A completed page shows neither, which leaves the place to the end-state texts.
        const int bt = boardType();
        const bool group1 = bt == 0 || bt == 2 || bt == 3 || bt == 8 || bt == 13;
        if (valdor0) {
            p.drawText(C.left() - 90, group1 ? C.bottom() + 80 : C.top() + 80, GetLangStr(group1 ? 101 : 100));
            if (g_cPool.m_nTotalNum > 0 && m_nPaintCount < 11)
                for (int i = 0; i < 3; ++i)
                    p.drawText(C.left() - 90, C.top() + 150 + 20 * i, GetLangStr(746 + i));
        } else {
            // Notices hang from the middle of the 21 lattice targets in mode 1, otherwise from
            // target 0.
            const QPoint R = mode == 1 ? m_rcFakeTarget[10].topLeft() : C.topLeft();
            if (group1)
                p.drawText(R.x() - 90, mode == 1 ? R.y() + 80 : C.bottom() + 80, GetLangStr(101));
            else
                p.drawText(R.x() - 90, R.y() + 80, GetLangStr(100));
            if (g_cPool.m_nTotalNum > 0) {
                p.drawText(R.x() - 90, R.y() + 150, GetLangStr(686));
                // Without a board record the description stays empty and a blank line is drawn, so
                // gui_seqNo is not looked up while no board is decided.
                QString desc, version, sn;
                if (board())
                    g_cPool.GetConnectDesc(gui_seqNo, desc, version, sn);
                p.drawText(R.x() - 90, R.y() + 170, desc);
                if (mode != 1)
                    p.drawText(R.x() - 90, R.y() + 190, QStringLiteral("X:%1, Y:%2").arg(m_nLastX).arg(m_nLastY));
            }
        }
    }
    if (g_gui_nNoDriverCalibrate == 1 && m_nAutoCalValid)
        p.drawText(
            C.left() - 90, C.top() + 190,
            QStringLiteral("kx:%1 ky:%2 xoffset:%3 yoffset:%4").arg(m_nKx).arg(m_nKy).arg(m_nXOffset).arg(m_nYOffset));

    const CalThresholds t = CalibrateThresholds(gui_seqNo);
    // Pixels of the 60-pixel bar: 25 samples of 50 needed give 30. A threshold of 0 gives an empty
    // bar instead of a division by zero, and the clamp below holds the bar at 60 if the count
    // passes the threshold.
    int progress = t.points > 0 ? int(double(m_run.count) / t.points * 60.0) : 0;
    progress = qBound(0, progress, 60);

    // Coordinate labels of the accepted steps, skipping the steps of missing strips.
    const int labels = qMin(m_nPaintCount, mode == 1 ? 27 : 19);
    for (int n = 1; n <= labels; ++n) {
        // The label number of the first strip step. Strips own two labels each, so (n - base) / 2
        // is the strip: label 14 in mode 0 gives (14 - 12) / 2 = 1, the right strip.
        const int base = mode == 1 ? 22 : 12;
        if (n >= base && n <= base + 5 && !hasStrip((n - base) / 2))
            continue;
        if (mode == 1) {
            // The 21 lattice targets lie in rows of 5, 4, 3, 4 and 5. The first label of a row
            // moves right by 20 and the last moves left by 100, which keeps the text inside the
            // page; 24 and 25 belong to the right strip.
            const int dx = (n == 1 || n == 6 || n == 10 || n == 13 || n == 17)   ? 20
                           : (n == 5 || n == 9 || n == 12 || n == 16 || n == 21) ? -100
                           : (n == 24 || n == 25)                                ? -85
                                                                                 : 0;
            drawLabel(p, n - 1, m_FakePointsbuf[n - 1], m_ptFakeLabel[n - 1], dx);
        } else if (mode == 2) {
            // Points keep their mode 0 slots here: labels 2, 4, 6 and 8 read slots 1, 3, 5 and 7,
            // and strip labels 12 to 17 read slots 9 to 14. The slots of untouched targets get no
            // label.
            if (n == 2 || n == 4 || n == 6 || n == 8)
                drawLabel(p, n - 1, m_Pointsbuf[n - 1], m_ptLabel[n - 1], (n == 4 || n == 6) ? -100 : 20);
            else if (n >= 12 && n <= 17)
                drawLabel(p, n - 3, m_Pointsbuf[n - 3], m_ptLabel[n - 1], (n == 14 || n == 15) ? -85 : 0);
        } else if (!m_bValdorBoard) {
            // Label numbers and point slots part after 9. Strip labels 12 to 17 read slots 9 to
            // 14, while slots 15 and 16 serve either labels 10 and 11 of board type 3 or labels 18
            // and 19 of the special layout. A change to this mapping must match the order in which
            // points are stored.
            const int dx = (n == 2 || n == 8 || n == 9)      ? 20
                           : (n == 4 || n == 5 || n == 6)    ? -100
                           : (n == 14 || n == 15 || n == 19) ? -85
                                                             : 0;
            if (n <= 9)
                drawLabel(p, n - 1, m_Pointsbuf[n - 1], m_ptLabel[n - 1], dx);
            else if ((n == 10 || n == 11) && boardType() == 3)
                drawLabel(p, n + 5, m_Pointsbuf[n + 5], m_ptLabel[n - 1], dx);
            else if (n >= 12 && n <= 17)
                drawLabel(p, n - 3, m_Pointsbuf[n - 3], m_ptLabel[n - 1], dx);
            else if ((n == 18 || n == 19) && specialLayout())
                drawLabel(p, n - 3, m_Pointsbuf[n - 3], m_ptLabel[n - 1], dx);
        }
    }

    // Strip steps.
    if ((mode == 0 && g_nManufacture != 23) || mode == 2)
        drawStripStep(p, m_nPaintCount, false);
    else if (mode == 1)
        drawStripStep(p, m_nPaintCount - 10, true);
    // In mode 0 the strip texts and pictures are skipped for this manufacturer, and its side
    // strips appear as columns of key boxes instead.
    if (g_nManufacture == 23 && m_nPaintCount >= 11) {
        const int W = m_nAreaWidth, H = m_nAreaHeight;
        const HOTKEYINFO *h = hotkeys();
        // The strip fields are used as key counts here, not just as flags. The clamp bounds the
        // loop at 20 boxes a side, and a missing record gives none.
        const int counts[2] = {h ? qBound(0, h->nHasLeftKey, 20) : 0, h ? qBound(0, h->nHasRightKey, 20) : 0};
        for (int side = 0; side < 2; ++side) {
            const int cx = W * (side == 0 ? 4 : 28) / 32;
            for (int k = 0; k < counts[side]; ++k) {
                const QRect box(cx - 20, H / 4 - 15 + 40 * k, 40, 30);
                // Steps 11 and 12 mark the first and last box on the left, 13 and 14 those on the
                // right. With 6 keys on the left, step 12 marks k = 5; with a single key, both
                // steps mark the same box.
                const bool marked = (m_nPaintCount == 11 + 2 * side && k == 0) ||
                                    (m_nPaintCount == 12 + 2 * side && k == counts[side] - 1);
                p.setPen(marked ? QPen(QColor(0, 181, 230), 5) : QPen(Qt::gray, 1));
                p.drawRect(box);
                if (marked) {
                    const QPoint c = box.center();
                    p.drawLine(box.left() - 20, c.y(), box.right() + 20, c.y());
                    p.drawLine(c.x(), box.top() - 15, c.x(), box.bottom() + 15);
                }
            }
        }
    }
    p.setPen(pen);

    // End states: quit, board lost, complete.
    if (m_bQuit) {
        Pub_LogMessage(LOG_GUI, "Calibrate::paintEvent", 6, "ESC or RightButton :quit calibrate");
        p.drawText(C.left() - 90, C.top() + 130, GetLangStr(102));
        // The notice stays up until the counter reports its end. Clearing m_bQuit after finishPage
        // keeps a further paint from ending the calibration a second time.
        if (m_quitPaints.step(20)) {
            Pub_EndCalibrate(board() ? board()->comNo : 0);
            finishPage();
            m_bQuit = 0;
        }
    }
    if (!m_bBoardConnected) {
        Pub_LogMessage(LOG_GUI, "Calibrate::paintEvent", 6, "  BoardDisconect: quit Calibrate");
        p.drawText(C.left() - 90, C.top() + 130, GetLangStr(602));
        if (m_disconnectPaints.step(20)) {
            Pub_EndCalibrate(board() ? board()->comNo : 0);
            finishPage();
        }
    }
    if (m_bCalibrateOK) {
        Pub_LogMessage(LOG_GUI, "Calibrate::paintEvent", 6, "calibrate ok  :quit calibrate page");
        // Called for its count alone; the result is ignored because the branches below apply their
        // own limits to m_okPaints.paints.
        m_okPaints.step(0);
        if (m_bRefused) {
            // Where a flash failure is told, wrapped within the page (a half-screen page is narrow).
            const int x = C.left() - 90, top = C.top() + 150 - QFontMetrics(p.font()).ascent();
            p.drawText(QRect(x, top, m_nAreaWidth - x - 10, 100), Qt::TextWordWrap, GetLangStr(kTextCalibrationRefused));
        } else if (m_nFlashSaveStatus != -1) {
            p.drawText(C.left() - 90, C.top() + 130, GetLangStr(103));
        }
        // Saving is put off until the completed page has been painted once, so the user sees the
        // result first. The test for exactly 1 keeps later paints from restarting the timer.
        if (m_okPaints.paints == 1 && m_pSaveTimer)
            m_pSaveTimer->start(200);
        const CONNECTINFO *b = board();
        const int comNo = b ? b->comNo : 0;
        if (m_bRefused) {
            // Nothing was stored: the notice stays until the user quits and calibrates again.
        } else if (!b || b->connectType != 2) {
            // A flash status of -1 holds the page open with text 738. Otherwise it closes once
            // SaveCalibrate has run and more than 10 completed paints have passed, so the success
            // text can be read.
            if (m_nFlashSaveStatus == -1)
                p.drawText(C.left() - 90, C.top() + 150, GetLangStr(738));
            else if (m_bSaved && m_okPaints.paints > 10) {
                finishPage();
                m_bCalibrateOK = 0;
                Pub_EndCalibrate(comNo);
            }
        } else {
            if (m_nFlashSaveStatus == -1)
                p.drawText(C.left() - 90, C.top() + 150, GetLangStr(738));
            // This connection type must also see its flash write finish, reported as 0. Without a
            // status function the flag is -1, and the page does not close by itself.
            const auto &status = slate::calibration::calibrationLinks().saveHidCalToFlashStatus;
            const int flag = status ? status(gui_seqNo) : -1;
            // The limit is a minimum display time in paints: the page can close from paint 21 on,
            // or from 201 on in the driverless mode, where the coefficients are shown as well.
            const int limit = g_gui_nNoDriverCalibrate == 1 ? 200 : 20;
            if (m_bSaved && flag == 0 && m_okPaints.paints > limit && m_nFlashSaveStatus != -1) {
                // comNo was read before this point, so the closing call does not depend on what
                // board() returns after finishPage.
                finishPage();
                m_bCalibrateOK = 0;
                Pub_EndCalibrate(comNo);
            }
        }
    }

    // Current target and progress bar.
    if (++g_nBlinkPaints >= 10) {
        // The colour flips on every tenth paint, a full cycle of 20. The count is shared but the
        // phase belongs to the page whose paint reaches ten.
        g_nBlinkPaints = 0;
        m_bBlinkOn = !m_bBlinkOn;
    }
    const QColor blink = m_bValdorBoard ? QColor(Qt::white) : m_bBlinkOn ? QColor(Qt::green) : QColor(Qt::black);
    auto bar = [&](QPoint at) {
        if (!m_bShowProgress)
            return;
        p.setPen(QPen(base, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(at.x(), at.y(), 60, 10);
        if (progress > 0)
            p.fillRect(at.x(), at.y(), progress, 10, Qt::yellow);
    };
    const int s = m_nPaintCount;
    if (mode == 1) {
        // Steps 0 to 20 have a cross to blink. Strip steps 21 to 26 have no target of their own
        // and show just the bar at their label position. The ranges also keep s inside the 21
        // lines and 27 positions.
        if (s >= 0 && s <= 20) {
            p.setPen(QPen(blink, 1));
            p.drawLine(m_fakeHLine[s]);
            p.drawLine(m_fakeVLine[s]);
            bar(m_ptFakeLabel[s]);
        } else if (s >= 21 && s <= 26) {
            bar(m_ptFakeLabel[s]);
        }
    } else if (!valdor0) {
        if (s >= 0 && s <= 10) {
            p.setPen(QPen(blink, 1));
            p.drawLine(m_hLine[s]);
            p.drawLine(m_vLine[s]);
            bar(m_ptLabel[s]);
        } else if ((s >= 11 && s <= 17) || (s == 18 && specialLayout() && !m_bCalibrateOK)) {
            // Step 18 is the last valid index of m_ptLabel. It is a step to touch in the special
            // layout only, so other pages that end on 18 draw no bar.
            bar(m_ptLabel[s]);
        }
    }
}
