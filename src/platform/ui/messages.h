#pragma once

#include <QList>
#include <QMutex>
#include <QString>

namespace platform::ui {

enum class MessageIcon { None, Information, Warning, Error, Question };

struct Message
{
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    int fontSize = 0;      // 0: the dialog's own
    bool playSound = false;
};

// Takes the messages instead of showing them: tests install one, and so does
// a station running without a screen (the offscreen platform), where nobody
// could close a dialog. Thread-safe.
class MessageRecorder
{
public:
    virtual ~MessageRecorder() = default;
    virtual void record(const Message &message);
    QList<Message> messages() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

// Every message box of the system goes through here. Dialogs are shown on the
// user-interface thread; a call from another thread waits there until the
// operator has closed the dialog.
class MessageService
{
public:
    // Null restores showing dialogs. The service does not own the recorder.
    static void installRecorder(MessageRecorder *recorder);
    static MessageRecorder *recorder();

    static void show(const Message &message);
    static void warning(const QString &text, const QString &caption = QStringLiteral(".:: Advertência ::."));
};

} // namespace platform::ui
