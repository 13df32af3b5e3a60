/*
 * Turns inotify events, or a plain timer, into the signals written, opened and closed. One
 * non-blocking descriptor carries both watches, and the watch number stored by each watch call
 * tells readEvents which path an event belongs to. The notifier runs readEvents from the event
 * loop whenever the descriptor has data.
 */
#include "fileevents.h"

#include <QFile>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace sim {

FileEvents::FileEvents(QObject *parent) : QObject(parent)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileEvents::readEvents);
}

FileEvents::~FileEvents()
{
    // The notifier goes first: it must not outlive the descriptor it listens on.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileEvents::watchWrites(const QString &folder)
{
    if (m_fd < 0)
        return false;
    m_writesWatch =
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MODIFY | IN_CLOSE_WRITE);
    return m_writesWatch >= 0;
}

void FileEvents::pollWrites(int ms)
{
    m_poll.setInterval(ms);
    // A second call changes the interval but does not connect again, so one tick still gives one
    // signal.
    connect(&m_poll, &QTimer::timeout, this, &FileEvents::written, Qt::UniqueConnection);
    m_poll.start();
}

bool FileEvents::watchOpens(const QString &device)
{
    if (m_fd < 0)
        return false;
    m_opensWatch = ::inotify_add_watch(m_fd, QFile::encodeName(device).constData(), IN_OPEN | IN_CLOSE);
    return m_opensWatch >= 0;
}

void FileEvents::readEvents()
{
    // Several writes of one commit arrive together: one signal for them all.
    bool wrote = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // An emptied queue makes the non-blocking read fail, which ends the loop.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            if (e->wd == m_writesWatch)
                wrote = true;
            else if (e->wd == m_opensWatch && (e->mask & IN_OPEN))
                emit opened();
            else if (e->wd == m_opensWatch && (e->mask & IN_CLOSE))
                emit closed();
            // Records vary in length: e->len bytes of file name follow the fixed part.
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    if (wrote)
        emit written();
}

} // namespace sim
