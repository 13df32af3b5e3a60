#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

// A scale reached over TCP: a loopback server that sends its bytes to every
// client cut into the pieces it is given, as a network splits them.
class TcpScaleServer : public QObject
{
    Q_OBJECT
public:
    explicit TcpScaleServer(QObject *parent = nullptr);
    bool listen(quint16 port = 0); // 0: on a free loopback port
    quint16 port() const { return m_server.serverPort(); }
    int clientCount() const;
    // Sends each piece in its own write, flushed before the next.
    void sendPieces(const QList<QByteArray> &pieces);

signals:
    void clientConnected();

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
};

} // namespace sim
