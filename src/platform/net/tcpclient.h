#pragma once

#include "platform/errors.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>

namespace platform::net {

// Raised when a socket cannot even start (no host, a port out of range).
class SocketError : public Error
{
public:
    using Error::Error;
};

// A client socket in the manner of the station's socket component: host and
// port kept on the object, open() starts connecting without waiting, the
// connection completes through the event loop. Received bytes become
// characters one for one (Latin-1), never decoded.
//
// A connection has TCP keepalive on (see enableKeepAlive).
//
// States: closed -> connecting (after open) -> active (connected) -> closed.
class TcpClient : public QObject
{
    Q_OBJECT
public:
    explicit TcpClient(QObject *parent = nullptr);

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    bool isActive() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Looking the host up or connecting: open() is under way.
    bool isConnecting() const
    {
        return m_socket.state() == QAbstractSocket::HostLookupState ||
               m_socket.state() == QAbstractSocket::ConnectingState;
    }
    void open(); // throws SocketError
    void close();
    void write(const QString &text);
    // All text waiting on the socket.
    QString readAll();
    // Hands what the system already holds for this connection to the
    // readyRead listeners now, instead of when the event loop comes to it.
    void deliverWaiting();
    // The connected socket's descriptor (-1 while not connected).
    qintptr socketDescriptor() const { return m_socket.socketDescriptor(); }
    // How long the connection has brought nothing: since it was made or last
    // received something; 0 while not connected.
    qint64 silentMs() const { return isActive() && m_quiet.isValid() ? m_quiet.elapsed() : 0; }

signals:
    void connected();
    void disconnected();
    // Text arrived; readAll() takes it, as the station's read handler does.
    void readyRead();
    void errorOccurred(const QString &message);

private:
    QString m_host;
    int m_port = 0;
    QTcpSocket m_socket;
    QElapsedTimer m_quiet;
};

} // namespace platform::net
