/*
 * A test installs the double through ScopedPrompts, show() then stores the box and returns at
 * once, and boxes() hands out a copy; the mutex allows these calls from different threads.
 */
#pragma once
// Prompts double: records every box and answers with a preset button.

#include "platform/prompts.h"

#include <QList>
#include <QMutex>

namespace slate::test {

struct RecordedPrompt
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class RecordingPrompts : public Prompts
{
public:
    // Returned for each box, even if the caller did not offer this button.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        QMutexLocker l(&m_lock);
        m_boxes.append({icon, title, text});
        return answer;
    }
    QList<RecordedPrompt> boxes()
    {
        QMutexLocker l(&m_lock);
        return m_boxes;
    }

private:
    QMutex m_lock;
    QList<RecordedPrompt> m_boxes;
};

class ScopedPrompts
{
public:
    explicit ScopedPrompts(Prompts *p) { setPrompts(p); }
    // Leaves no prompts installed rather than an earlier double, so scopes must not be nested.
    ~ScopedPrompts() { setPrompts(nullptr); }
};

} // namespace slate::test
