/*
 * Gives the tag server an event loop of its own: the owner's calls hop to that thread and wait,
 * while the server's signals fill a log that a mutex guards for both threads.
 */
#include "plctagserverthread.h"

namespace sim {

PlcTagServerThread::PlcTagServerThread(const QStringList &items, const QStringList &readsLogged)
{
    m_server.moveToThread(&m_thread);
    m_thread.start();
    // Logged inside the server's answer(), before the reply is written, so a client that has its
    // reply finds its write in the log.
    QObject::connect(
        &m_server, &PlcTagServer::itemWritten, &m_server,
        [this](const QString &n, const QString &v) { note("W " + n + "=" + v); }, Qt::DirectConnection);
    QObject::connect(
        &m_server, &PlcTagServer::itemRead, &m_server,
        [this, readsLogged](const QString &n, const QString &v) {
            if (readsLogged.contains(n))
                note("R " + n + "=" + v);
        },
        Qt::DirectConnection);
    QObject::connect(
        &m_server, &PlcTagServer::clientDisconnected, &m_server, [this] { note("disconnected"); },
        Qt::DirectConnection);
    run([this, items] {
        m_server.listen();
        for (const QString &i : items)
            m_server.addItem(i);
    });
}

PlcTagServerThread::~PlcTagServerThread()
{
    // Needs the thread's loop still running, so it comes before quit().
    run([this] { m_server.close(); });
    m_thread.quit();
    m_thread.wait();
}

void PlcTagServerThread::run(const std::function<void()> &f)
{
    // Deadlocks when called from the server's own thread, as from onEntry.
    QMetaObject::invokeMethod(&m_server, f, Qt::BlockingQueuedConnection);
}

QString PlcTagServerThread::serverName()
{
    QString n;
    run([&] { n = m_server.serverName(); });
    return n;
}

void PlcTagServerThread::setValue(const QString &item, const QString &value)
{
    run([&] { m_server.setValue(item, value); });
}

void PlcTagServerThread::close()
{
    run([this] {
        // Read first: once closed the port is 0, and reopen() would take any free one.
        m_port = m_server.port();
        m_server.close();
    });
}

bool PlcTagServerThread::reopen()
{
    bool ok = false;
    run([&] { ok = m_server.listen(m_port); });
    return ok;
}

QStringList PlcTagServerThread::log()
{
    QMutexLocker l(&m_mutex);
    return m_log;
}

int PlcTagServerThread::count(const QString &entry)
{
    QMutexLocker l(&m_mutex);
    return int(m_log.count(entry));
}

void PlcTagServerThread::note(const QString &entry)
{
    {
        // Released before onEntry, which may then call log() or count().
        QMutexLocker l(&m_mutex);
        m_log << entry;
    }
    if (onEntry)
        onEntry(entry);
}

} // namespace sim
