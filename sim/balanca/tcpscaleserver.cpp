/*
 * Accepts TCP clients on the local host and sends each connected one the same pieces of bytes in
 * order.
 */
#include "tcpscaleserver.h"

namespace sim {

TcpScaleServer::TcpScaleServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_clients << socket;
            emit clientConnected();
        }
    });
}

bool TcpScaleServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

int TcpScaleServer::clientCount() const
{
    int n = 0;
    for (const auto &c : m_clients)
        n += c && c->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void TcpScaleServer::sendPieces(const QList<QByteArray> &pieces)
{
    for (const QByteArray &piece : pieces) {
        for (const auto &c : std::as_const(m_clients)) {
            if (!c)
                continue;
            c->write(piece);
            // Pushed out before the next piece, waiting up to a second per client, so that pieces
            // tend to arrive separately.
            c->flush();
            c->waitForBytesWritten(1000);
        }
    }
}

} // namespace sim
