/*
 * Wraps one QTcpSocket whose signals are passed on to the owner, with text in place of bytes.
 * Connecting, losing the connection and receiving are all reported through the event loop, and the
 * time of the last arrival is kept beside them for silentMs.
 */
#include "tcpclient.h"

#include "sockets.h"

#include <QLoggingCategory>

#include <poll.h>

Q_LOGGING_CATEGORY(lcTcp, "producao.platform.net", QtWarningMsg)

namespace platform::net {

TcpClient::TcpClient(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // Done here and not in open(), because the descriptor it needs exists only once connected.
        enableKeepAlive(&m_socket);
        m_quiet.start();
        emit connected();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpClient::disconnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        m_quiet.restart();
        emit readyRead();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        qCDebug(lcTcp) << m_host << m_port << m_socket.errorString();
        emit errorOccurred(m_socket.errorString());
    });
}

void TcpClient::open()
{
    if (m_host.trimmed().isEmpty())
        throw SocketError(QStringLiteral("Host not found"));
    if (m_port <= 0 || m_port > 65535)
        throw SocketError(QStringLiteral("Invalid port %1").arg(m_port));
    // A connection still open or under way is dropped first; its unsent data is lost with it.
    close();
    m_socket.connectToHost(m_host.trimmed(), static_cast<quint16>(m_port));
}

void TcpClient::close()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket.abort();
}

void TcpClient::write(const QString &text)
{
    // Text written while not connected is dropped without an error.
    if (isActive())
        m_socket.write(text.toLatin1());
}

void TcpClient::deliverWaiting()
{
    if (!isActive())
        return;
    // Asked only when the system holds something: a wait that finds nothing
    // reports a timeout as the socket's error, which would reach the listeners.
    pollfd p{static_cast<int>(m_socket.socketDescriptor()), POLLIN, 0};
    // POLLHUP counts as well, so that a close by the peer is also taken up now.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0)
        m_socket.waitForReadyRead(0);
}

QString TcpClient::readAll()
{
    return QString::fromLatin1(m_socket.readAll());
}

} // namespace platform::net
