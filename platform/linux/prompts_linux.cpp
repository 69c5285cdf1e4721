#include "platform/prompts.h"

#include <QApplication>

#include <atomic>
#include <cstdio>

namespace slate {

namespace {

class SystemPrompts : public Prompts
{
public:
    QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override
    {
        if (promptsInteractive()) {
            QMessageBox box(icon, title, text, buttons);
            box.setDefaultButton(defaultButton);
            return QMessageBox::StandardButton(box.exec());
        }
        std::fprintf(stderr, "[%s] %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return defaultButton;
    }
};

SystemPrompts g_system;
std::atomic<Prompts *> g_prompts{&g_system};

} // namespace

Prompts &prompts()
{
    return *g_prompts.load();
}
void setPrompts(Prompts *p)
{
    g_prompts.store(p ? p : &g_system);
}

bool promptsInteractive()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

} // namespace slate
