/*
 * Routes a message to an alarm sink, to a recorder or to a message box, tried in that order by
 * show(). The sink takes calls from threads other than the application's, and what it takes is
 * also recorded when a recorder is in effect. The recorder pointer is atomic and the sink has a
 * mutex, so either can be replaced while other threads send messages. Replacing the recorder does
 * not wait for calls in progress, so the old one must outlive them.
 */
#include "messages.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <atomic>

Q_LOGGING_CATEGORY(lcMessages, "producao.platform.ui.messages", QtInfoMsg)

namespace platform::ui {

namespace {

std::atomic<MessageRecorder *> installed{nullptr};
// Guarded, so that a sink being removed is not called after its removal returned.
QMutex sinkMutex;
AlarmSink *alarmSink = nullptr;

// Without a screen the messages go to the log, and only there: a station
// run headless for weeks must not keep every message it ever logged.
class HeadlessRecorder : public MessageRecorder
{
public:
    void record(const Message &message) override
    {
        qCInfo(lcMessages).noquote() << message.caption << "-" << message.text;
    }
};

MessageRecorder *effectiveRecorder()
{
    // An installed recorder goes before the platform test, so one installed on the offscreen
    // platform still receives the messages.
    if (MessageRecorder *r = installed.load())
        return r;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        static HeadlessRecorder headless;
        return &headless;
    }
    return nullptr;
}

void showDialog(const Message &message)
{
    QMessageBox box;
    box.setWindowTitle(message.caption);
    box.setText(message.text);
    switch (message.icon) {
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageIcon::None:
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace

void MessageRecorder::record(const Message &message)
{
    QMutexLocker lock(&m_mutex);
    m_messages << message;
}

void MessageRecorder::recordWindow(QWidget *, const Message &summary)
{
    // Keeps the summary and not the window pointer, because the window may be gone after the call.
    record(summary);
}

QList<Message> MessageRecorder::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

void MessageRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

void MessageService::installRecorder(MessageRecorder *recorder)
{
    installed.store(recorder);
}

MessageRecorder *MessageService::recorder()
{
    return effectiveRecorder();
}

void MessageService::installAlarmSink(AlarmSink *sink)
{
    QMutexLocker lock(&sinkMutex);
    alarmSink = sink;
}

bool MessageService::raiseAlarm(const Message &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no thread to compare with, so the caller is treated
    // as the user-interface thread.
    if (!app || QThread::currentThread() == app->thread())
        return false;
    {
        QMutexLocker lock(&sinkMutex);
        if (!alarmSink)
            return false;
        // The sink runs with sinkMutex held, and QMutex is not recursive: alarm() must not call
        // installAlarmSink, or raise another alarm, on the same thread.
        alarmSink->alarm(message);
    }
    return true;
}

bool MessageService::divertToAlarm(const Message &message)
{
    if (!raiseAlarm(message))
        return false;
    if (MessageRecorder *r = effectiveRecorder())
        r->record(message);
    return true;
}

void MessageService::show(const Message &message)
{
    // This comes first because it records a diverted message itself; going on would record it
    // twice.
    if (divertToAlarm(message))
        return;
    if (MessageRecorder *r = effectiveRecorder()) {
        r->record(message);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        showDialog(message);
        return;
    }
    // A blocking call to the caller's own thread would deadlock, hence the thread test above. The
    // application's thread must be running an event loop for this call to return.
    QMetaObject::invokeMethod(
        app, [message] { showDialog(message); }, Qt::BlockingQueuedConnection);
}

namespace {

// Ends a modal run when the window is hidden (closed).
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QEventLoop *loop) : m_loop(loop) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            m_loop->quit();
        // False lets the window handle the event as usual.
        return false;
    }

private:
    QEventLoop *m_loop;
};

} // namespace

int MessageService::showModal(QWidget *window, const Message &summary)
{
    if (MessageRecorder *r = effectiveRecorder()) {
        r->recordWindow(window, summary);
        // 0 equals QDialog::Rejected, so a recorded dialog reads as cancelled to the caller.
        return 0;
    }
    if (auto *dialog = qobject_cast<QDialog *>(window))
        return dialog->exec();
    // The window may be deleted while the loop runs. This pointer then turns null, and the filter
    // is not removed from a dead object.
    QPointer<QWidget> alive(window);
    QEventLoop loop;
    CloseWatch watch(&loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->installEventFilter(&watch);
    // Modality has to be set before show(): Qt does not apply a change to a window that is already
    // visible.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    loop.exec();
    if (alive)
        alive->removeEventFilter(&watch);
    return 0;
}

void MessageService::warning(const QString &text, const QString &caption)
{
    show({text, caption, MessageIcon::Warning});
}

} // namespace platform::ui
