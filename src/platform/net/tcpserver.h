#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace platform::net {

// A listening socket in the manner of the station's server component: active
// while listening; closing it also drops every connection it accepted.
class TcpServer : public QObject
{
    Q_OBJECT
public:
    explicit TcpServer(QObject *parent = nullptr);

    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    bool isActive() const { return m_server.isListening(); }
    void open(); // throws SocketError
    void close();
    QList<QTcpSocket *> connections() const;

signals:
    void clientConnected(QTcpSocket *socket);

private:
    int m_port = 0;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_connections;
};

} // namespace platform::net
