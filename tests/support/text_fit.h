#pragma once
// Checks that the texts of a window fit their widgets, measured with each widget's own font:
// labels, push buttons, radio buttons, check boxes, the items of combo boxes, group box titles and
// the items of tree widgets. A widget's room is its text area clipped by its parents (a scroll
// area's viewport clips only sideways, since the page scrolls up and down).

#include <QStringList>

class QWidget;

namespace slate::test {

// One line per text that does not fit, naming the widget, the text, the room it needs and the
// room it has; empty when every text of the shown widgets under `root` fits. The insides of
// widgets of the classes named in `opaque` are not measured.
QStringList textsCutOff(QWidget *root, const QStringList &opaque = {});

} // namespace slate::test
