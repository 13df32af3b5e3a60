#pragma once

#include "sockets.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace platform::net {

// A listening socket in the manner of the station's server component: active
// while listening; closing it also drops every connection it accepted.
//
// What it lets in: peers the filter admits (any other is closed as it comes,
// and logged once a minute per address); at most maxConnections at once (a
// new one closes the connection that has been quiet the longest to make
// room); a connection that sends nothing for idleSeconds is closed. Every
// accepted connection has TCP keepalive on and a number of its own, never
// reused, by which it can be found again while it lasts.
class TcpServer : public QObject
{
    Q_OBJECT
public:
    explicit TcpServer(QObject *parent = nullptr);

    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    // The port listened on (the one the system chose for port 0).
    int serverPort() const { return m_server.serverPort(); }
    // Empty: every address (the default).
    QString listenAddress() const { return m_listenAddress; }
    void setListenAddress(const QString &address) { m_listenAddress = address.trimmed(); }
    void setPeerFilter(const PeerFilter &filter) { m_filter = filter; }
    const PeerFilter &peerFilter() const { return m_filter; }
    // 0: no limit.
    void setMaxConnections(int count) { m_maxConnections = count; }
    void setIdleSeconds(int seconds) { m_idleSeconds = seconds; }
    int idleSeconds() const { return m_idleSeconds; }

    bool isActive() const { return m_server.isListening(); }
    void open(); // throws SocketError
    void close();
    QList<QTcpSocket *> connections() const;
    // The number a connection was given (0 for a socket not accepted here).
    static quint64 connectionId(const QObject *socket);
    // The connection still open under that number, or null.
    QTcpSocket *connection(quint64 id) const;

signals:
    void clientConnected(QTcpSocket *socket);

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QElapsedTimer quiet;   // since it last sent something
        quint64 lastHeard = 0; // when, in the order of events here
    };
    void accept(QTcpSocket *socket);
    bool refuse(QTcpSocket *socket);
    void makeRoom();
    void closeIdle();

    int m_port = 0;
    QString m_listenAddress;
    PeerFilter m_filter;
    int m_maxConnections = 0;
    int m_idleSeconds = 0;
    quint64 m_lastId = 0;
    quint64 m_events = 0;
    QTcpServer m_server;
    QList<Connection> m_connections;
    QHash<QString, QDeadlineTimer> m_refusedLogged; // address -> when it may be logged again
    QTimer *m_idleCheck;
};

} // namespace platform::net
