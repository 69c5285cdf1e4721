/*
 * Formats each call of the installed tap as one line and appends it through add(), with m_lock
 * held so that the calls may come from another thread than the test's. The tap and the lambdas in
 * it point back into this object, so it stays installed only for the recorder's lifetime. A test
 * then reads the lines with lines(), or with take() to start the next step from an empty record.
 */
#pragma once
// Records what the board readers hand to the input pipeline, one text line per call, so a test
// compares a recorded exchange with the expected lines. Installs itself as the entry tap.

#include "input/entry.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace slate::test {

class EntryRecorder
{
public:
    EntryRecorder()
    {
        m_tap.cursor = [this](int comNo, const PENPOINTINFO &p) {
            QString line = QStringLiteral("cursor %1 id=%2 type=%3 x=%4 y=%5")
                               .arg(comNo)
                               .arg(p.penID)
                               .arg(p.penType)
                               .arg(p.Xpos)
                               .arg(p.Ypos);
            // Optional fields appear only when one of their pair is non-zero, which keeps expected
            // lines short: width 3 and height 0 add " w=3 h=0", while two zeros add nothing.
            if (p.penWidth || p.penHeight)
                line += QStringLiteral(" w=%1 h=%2").arg(p.penWidth).arg(p.penHeight);
            if (p.penKind)
                line += QStringLiteral(" k=%1").arg(p.penKind);
            if (p.parm1 || p.parm2)
                line += QStringLiteral(" p1=%1 p2=%2").arg(p.parm1).arg(p.parm2);
            if (p.reserved1 || p.reserved2)
                line += QStringLiteral(" r=%1,%2").arg(p.reserved1).arg(p.reserved2);
            add(line);
        };
        m_tap.penLeft = [this](int comNo, int penID, int leftType, int position) {
            add(QStringLiteral("penleft %1 id=%2 type=%3 pos=%4").arg(comNo).arg(penID).arg(leftType).arg(position));
        };
        m_tap.pentray = [this](int comNo, int penNo, int flag) {
            add(QStringLiteral("pentray %1 pen=%2 flag=%3").arg(comNo).arg(penNo).arg(flag));
        };
        m_tap.button = [this](int comNo, int buttonNo) {
            add(QStringLiteral("button %1 no=%2").arg(comNo).arg(buttonNo));
        };
        m_tap.keyPress = [this](int comNo, int penID, int penType, int buttonNo, int posFlag, int offX, int offY,
                                int keyX, int keyY) {
            add(QStringLiteral("key %1 id=%2 type=%3 no=%4 flag=%5 off=%6,%7 at=%8,%9")
                    .arg(comNo)
                    .arg(penID)
                    .arg(penType)
                    .arg(buttonNo)
                    .arg(posFlag)
                    .arg(offX)
                    .arg(offY)
                    .arg(keyX)
                    .arg(keyY));
        };
        // Installed last, when the callbacks are all in place.
        slate::input::setEntryTap(&m_tap);
    }
    ~EntryRecorder() { slate::input::setEntryTap(nullptr); }
    // A copy would carry lambdas that still record into the first object.
    EntryRecorder(const EntryRecorder &) = delete;
    EntryRecorder &operator=(const EntryRecorder &) = delete;

    void add(const QString &line)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_lines << line;
    }
    // The lines recorded so far, and empties the record.
    QStringList take()
    {
        std::lock_guard<std::mutex> l(m_lock);
        QStringList out;
        // Swapping under the lock means a line added meanwhile lands either in this result or in
        // the next one, and is not lost.
        out.swap(m_lines);
        return out;
    }
    QStringList lines()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_lines;
    }

private:
    slate::input::EntryTap m_tap;
    std::mutex m_lock;
    QStringList m_lines;
};

// Bytes from a hex text such as "7E 04 05 FA 52 CE".
inline QByteArray hexBytes(const char *text)
{
    // "7E 04" becomes the two bytes 0x7E and 0x04.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace slate::test
