#pragma once

#include "plctagserver.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <functional>

namespace sim {

// A PLC tag server on a thread of its own, for a station in the same
// process: the station's calls into the PLC client library block until the
// server answers, so the server cannot share the station's event loop.
// It keeps a log of what the clients did: "W NAME=VALUE" for a write,
// "R NAME=VALUE" for a read of an item in `readsLogged`, "disconnected".
class PlcTagServerThread
{
public:
    // The items offered: `items`, each with an empty value.
    PlcTagServerThread(const QStringList &items, const QStringList &readsLogged);
    ~PlcTagServerThread();
    PlcTagServerThread(const PlcTagServerThread &) = delete;
    PlcTagServerThread &operator=(const PlcTagServerThread &) = delete;

    // Runs `f` on the server's thread and waits for it.
    void run(const std::function<void()> &f);
    PlcTagServer &server() { return m_server; }
    QString serverName();
    void setValue(const QString &item, const QString &value);
    // Stops listening (the PLC goes away) / listens again on the same port.
    void close();
    bool reopen();

    QStringList log();
    int count(const QString &entry);
    // Called on the server's thread for every logged entry.
    std::function<void(const QString &)> onEntry;

private:
    void note(const QString &entry);
    QThread m_thread;
    PlcTagServer m_server;
    QMutex m_mutex;
    QStringList m_log;
    quint16 m_port = 0;
};

} // namespace sim
