/*
 * Shows a message box when a user can see one, and otherwise prints the message to stderr and
 * answers with the default button, so an unattended run doesn't block. Callers go through
 * prompts(), whose target setPrompts can swap at run time.
 */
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
        if (promptsInteractive())
            return QMessageBox::StandardButton(makePromptBox(icon, title, text, buttons, defaultButton)->exec());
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
// Null brings the system prompts back. The pointer is not owned: p must stay alive while it is
// set.
void setPrompts(Prompts *p)
{
    g_prompts.store(p ? p : &g_system);
}

std::unique_ptr<QMessageBox> makePromptBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons);
    // Plain text keeps Qt from reading markup in a message, such as a file name with angle
    // brackets.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(defaultButton);
    return box;
}

bool promptsInteractive()
{
    // Widgets need a QApplication; with no application object, or a console or GUI-only one, the
    // cast gives null.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

} // namespace slate
