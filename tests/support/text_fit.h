#pragma once
// Checks that what a window shows fits where it is shown, measured with each widget's own font:
// - the texts of labels, push buttons, radio buttons, check boxes, the items of combo boxes,
//   group box titles and the items of tree widgets;
// - labels lying over each other, and a label's text lying under a sibling input widget;
// - input widgets with room to use them: a slider's groove at least four handles long, a line
//   edit wide enough for its longest valid value;
// - scroll areas scrolled away from their top, hiding a title: a text box whose lines outgrow it
//   while it follows its last line, a page that scrolled down by itself;
// - texts that charts and scales paint into boxes of their own (core/painted_text.h), against
//   their boxes and against what the window shows of the widget painted on.
// A widget's room is its own area clipped by its parents (a scroll area's viewport clips only
// sideways, since the page scrolls up and down).

#include "core/painted_text.h"

#include <QHash>
#include <QList>
#include <QStringList>

class QWidget;

namespace slate::test {

// The longest valid value of an edit, by object name, for edits that do not tell it themselves.
// An edit tells it by an integer validator's range, or by a length limit together with a
// validator that takes only digits and hexadecimal letters; a name or another free text scrolls,
// and is measured only when named here. A read-only field is measured with what it shows as well.
using LongestValues = QHash<QString, QString>;

// One line per text or input widget that does not fit, naming the widget, the text, the room it
// needs and the room it has; empty when everything shown under `root` fits. The texts inside
// widgets of the classes named in `opaque` are not measured (their input widgets are).
QStringList textsCutOff(QWidget *root, const QStringList &opaque = {}, const LongestValues &longest = {});

// Keeps every text painted into a box while it lives (one recorder at a time).
class PaintedTextRecorder : public slate::PaintedTextListener
{
public:
    PaintedTextRecorder();
    ~PaintedTextRecorder() override;
    PaintedTextRecorder(const PaintedTextRecorder &) = delete;
    PaintedTextRecorder &operator=(const PaintedTextRecorder &) = delete;

    void painted(const slate::PaintedText &text) override;
    // The texts in the order painted; those painted on pictures rather than widgets have no
    // device (a picture may be gone by the time the texts are measured).
    const QList<slate::PaintedText> &texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    slate::PaintedTextListener *m_previous;
    QList<slate::PaintedText> m_texts;
};

// One line per painted text that is wider or higher than its box (measured with the painter's
// font), or that lies outside what `root` shows of the widget it was painted on; texts painted on
// widgets that are not shown under `root` are left out, those painted on pictures are measured
// against their boxes only.
QStringList paintedTextsCutOff(QWidget *root, const QList<slate::PaintedText> &painted);

} // namespace slate::test
