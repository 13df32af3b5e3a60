#include "tcpserver.h"

#include "tcpclient.h"

namespace platform::net {

TcpServer::TcpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Connections that went are forgotten, so a peer that reconnects
            // for days does not grow the list.
            m_connections.removeAll(QPointer<QTcpSocket>());
            m_connections << socket;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            emit clientConnected(socket);
        }
    });
}

void TcpServer::open()
{
    if (m_port < 0 || m_port > 65535)
        throw SocketError(QStringLiteral("Invalid port %1").arg(m_port));
    if (!m_server.listen(QHostAddress::Any, static_cast<quint16>(m_port)))
        throw SocketError(m_server.errorString());
}

void TcpServer::close()
{
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_connections))
        if (socket)
            socket->abort();
    m_connections.clear();
    m_server.close();
}

QList<QTcpSocket *> TcpServer::connections() const
{
    QList<QTcpSocket *> alive;
    for (const QPointer<QTcpSocket> &socket : m_connections)
        if (socket)
            alive << socket.data();
    return alive;
}

} // namespace platform::net
