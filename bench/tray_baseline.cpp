// The baseline of the start-up benchmark: the least a Qt tray program does (an application, a
// tray icon with a menu) and nothing else. Built like the driver, run offscreen like it.

#include "shell/startup_probe.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    menu.addAction(QStringLiteral("Settings"));
    menu.addAction(QStringLiteral("Calibrate"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("baseline"));
    tray.setContextMenu(&menu);
    tray.show();

    if (slate::startup::exitAtEventLoop()) {
        QTimer::singleShot(0, &app, [] {
            slate::startup::printEventLoopRunning();
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
