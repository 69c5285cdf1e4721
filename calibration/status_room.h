#pragma once
// Room in a dialog's status bar for the longest of the status texts it can show, so that a text
// appearing later is neither cut nor makes the dialog grow. A status bar does not take its
// widgets' minimum sizes into its own, so the bar gets the room as well.

#include <QLabel>
#include <QStatusBar>
#include <QStringList>

inline void ReserveStatusRoom(QStatusBar *bar, QLabel *status, const QStringList &texts)
{
    const QString shown = status->text();
    QSize room;
    for (const QString &t : texts) {
        status->setText(t);
        room = room.expandedTo(status->sizeHint());
    }
    status->setText(shown);
    status->setMinimumSize(room);
    const QSize empty = bar->minimumSizeHint();
    bar->setMinimumSize(room.width() + empty.width(), std::max(room.height() + 4, empty.height()));
}
