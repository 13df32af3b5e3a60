#pragma once

#include <QList>
#include <QMutex>
#include <QString>

class QWidget;

namespace platform::ui {

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};

struct Message
{
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    int fontSize = 0; // 0: the dialog's own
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
    // A modal window the system would have shown and waited on; `summary`
    // says what it showed. The window is alive during the call.
    virtual void recordWindow(QWidget *window, const Message &summary);
    QList<Message> messages() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

// Takes, while it is installed, the messages that other threads than the
// user-interface thread would put up (a running line's label and reading
// threads): they go to a list the operator looks at when he can, and the
// thread goes on. Called on the thread that tells; must not block.
class AlarmSink
{
public:
    virtual ~AlarmSink() = default;
    virtual void alarm(const Message &message) = 0;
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

    // Null ends the alarms: messages are shown again. The service does not
    // own the sink.
    static void installAlarmSink(AlarmSink *sink);
    // Hands the message to the alarm sink when one is installed and the
    // caller is not the user-interface thread; false when there is none.
    static bool raiseAlarm(const Message &message);
    // The same for a message that would have been shown: an installed
    // recorder still records it. False when the caller is to show it.
    static bool divertToAlarm(const Message &message);

    // A message from another thread while an alarm sink is installed goes
    // to the sink and does not wait.
    static void show(const Message &message);
    static void warning(const QString &text, const QString &caption = QStringLiteral(".:: Advertência ::."));
    // Shows a window modally and waits until it closes; with a recorder the
    // window is recorded instead. Returns the dialog's result (0 for
    // windows that are not dialogs, and when recorded).
    static int showModal(QWidget *window, const Message &summary);
};

} // namespace platform::ui
