#pragma once
// Every modal message box of the program is shown through this interface, so that headless runs
// and tests never block. The Linux backend shows a QMessageBox when a real display is in use and
// otherwise writes the box to standard error and answers its default button.

#include <QMessageBox>
#include <QString>

#include <memory>

namespace slate {

class Prompts
{
public:
    virtual ~Prompts() = default;
    // Shows a box and answers the pressed button.
    virtual QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                             QMessageBox::StandardButton defaultButton = QMessageBox::Ok) = 0;
};

Prompts &prompts();
void setPrompts(Prompts *p); // nullptr restores the system prompts

// True when boxes can be shown on a real display (not the offscreen or minimal platform).
bool promptsInteractive();

// The box the system prompts show on a display. Its text is plain text: a text that comes from
// outside (an offered version, an address) is shown as it stands, never read as markup.
std::unique_ptr<QMessageBox> makePromptBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);

} // namespace slate
