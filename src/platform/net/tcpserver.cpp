/*
 * Accepts connections, keeps a list of them and closes those that break the limits on peers,
 * number or silence. A new socket passes the peer filter first, then has room made for it, and
 * only then gets its number and is announced through clientConnected. The list holds guarded
 * pointers: a socket deletes itself after disconnecting, and its emptied entry is swept out at the
 * next accept or idle check. Whatever is taken out of the list by force is aborted, not closed
 * gracefully.
 */
#include "tcpserver.h"

#include "tcpclient.h"

#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcTcp)

namespace platform::net {

namespace {

const char *const IdProperty = "producao_connection_id";
constexpr int RefusedLogMs = 60'000;
constexpr int RefusedAddressesKept = 1024;

} // namespace

TcpServer::TcpServer(QObject *parent) : QObject(parent), m_idleCheck(new QTimer(this))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            if (!refuse(socket))
                accept(socket);
    });
    m_idleCheck->setInterval(1000);
    connect(m_idleCheck, &QTimer::timeout, this, &TcpServer::closeIdle);
}

bool TcpServer::refuse(QTcpSocket *socket)
{
    const QHostAddress peer = plainAddress(socket->peerAddress());
    if (m_filter.admits(peer))
        return false;
    const QString key = peer.toString();
    auto logged = m_refusedLogged.find(key);
    if (logged == m_refusedLogged.end() || logged->hasExpired()) {
        qCWarning(lcTcp).noquote() << "connection from" << key << "to port" << m_port
                                   << "refused: not an allowed peer";
        // Expired entries are swept out only when the table is full, which spares the work on
        // ordinary refusals and bounds the table at 1024 addresses.
        if (m_refusedLogged.size() >= RefusedAddressesKept)
            m_refusedLogged.removeIf([](const auto &entry) { return entry.value().hasExpired(); });
        if (m_refusedLogged.size() < RefusedAddressesKept)
            m_refusedLogged.insert(key, QDeadlineTimer(RefusedLogMs));
    }
    socket->abort();
    socket->deleteLater();
    return true;
}

void TcpServer::accept(QTcpSocket *socket)
{
    // Connections that went are forgotten, so a peer that reconnects for days
    // does not grow the list.
    m_connections.removeIf([](const Connection &c) { return !c.socket; });
    // Must follow the sweep above: emptied entries would count towards the limit, and makeRoom
    // dereferences the socket of the entry it picks.
    makeRoom();
    // Incremented before use, so the first number is 1 and 0 stays free to mean "not accepted
    // here". close() does not reset the counter, so numbers stay unique across a reopening.
    socket->setProperty(IdProperty, ++m_lastId);
    enableKeepAlive(socket);
    // Being accepted counts as an event. If A gets 1 and B gets 2, and A then sends and gets 3, B
    // is the one makeRoom closes. A counter orders events that fall within the same millisecond,
    // which the timer could not.
    Connection c{socket, {}, ++m_events};
    c.quiet.start();
    m_connections << c;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // Looked up by socket at each arrival, since entries move in the list as others are
        // removed.
        for (Connection &each : m_connections)
            if (each.socket == socket) {
                each.quiet.restart();
                each.lastHeard = ++m_events;
            }
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (m_idleSeconds > 0 && !m_idleCheck->isActive())
        m_idleCheck->start();
    emit clientConnected(socket);
}

void TcpServer::makeRoom()
{
    // With a limit of 3 and 3 entries, one is closed here and the caller's append brings the list
    // back to 3.
    if (m_maxConnections <= 0 || m_connections.size() < m_maxConnections)
        return;
    // The one quiet the longest is the likeliest to be dead or abandoned.
    auto oldest =
        std::min_element(m_connections.begin(), m_connections.end(),
                         [](const Connection &a, const Connection &b) { return a.lastHeard < b.lastHeard; });
    qCWarning(lcTcp).noquote() << "connections to port" << m_port << "at their limit of" << m_maxConnections
                               << "- closing the one from"
                               << plainAddress(oldest->socket->peerAddress()).toString() << "quiet for"
                               << oldest->quiet.elapsed() / 1000 << "s";
    QTcpSocket *socket = oldest->socket;
    // The entry leaves the list before the abort, because abort() emits disconnected at once and
    // its listeners should no longer find the connection here.
    m_connections.erase(oldest);
    socket->abort();
    socket->deleteLater();
}

void TcpServer::closeIdle()
{
    m_connections.removeIf([](const Connection &c) { return !c.socket; });
    if (m_idleSeconds <= 0 || m_connections.isEmpty()) {
        // Nothing left to watch; accept() starts the timer again when it is needed.
        m_idleCheck->stop();
        return;
    }
    const qint64 limit = qint64(m_idleSeconds) * 1000;
    // Collected first, because closing a socket changes the list being walked. The check runs once
    // a second, so a limit of 30 s takes effect up to about a second late.
    QList<QTcpSocket *> idle;
    for (const Connection &c : std::as_const(m_connections))
        if (c.quiet.elapsed() >= limit)
            idle << c.socket.data();
    for (QTcpSocket *socket : std::as_const(idle)) {
        qCWarning(lcTcp).noquote() << "connection from" << plainAddress(socket->peerAddress()).toString()
                                   << "to port" << m_port << "closed: nothing received for" << m_idleSeconds
                                   << "s";
        m_connections.removeIf([socket](const Connection &c) { return c.socket == socket; });
        socket->abort();
        socket->deleteLater();
    }
}

void TcpServer::open()
{
    if (m_port < 0 || m_port > 65535)
        throw SocketError(QStringLiteral("Invalid port %1").arg(m_port));
    QHostAddress address(QHostAddress::Any);
    if (!m_listenAddress.isEmpty()) {
        // Only a literal address is understood here; a host name gives a null address and is
        // rejected.
        address = QHostAddress(m_listenAddress);
        if (address.isNull())
            throw SocketError(QStringLiteral("Invalid listen address %1").arg(m_listenAddress));
    }
    if (!m_server.listen(address, static_cast<quint16>(m_port)))
        throw SocketError(m_server.errorString());
}

void TcpServer::close()
{
    for (const Connection &c : std::as_const(m_connections))
        if (c.socket)
            c.socket->abort();
    m_connections.clear();
    m_idleCheck->stop();
    m_server.close();
}

QList<QTcpSocket *> TcpServer::connections() const
{
    QList<QTcpSocket *> alive;
    // Entries whose socket is gone or closing are skipped, not removed: they may linger until the
    // next sweep.
    for (const Connection &c : m_connections)
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState)
            alive << c.socket.data();
    return alive;
}

quint64 TcpServer::connectionId(const QObject *socket)
{
    // A socket without the property yields an invalid variant, which converts to 0.
    return socket ? socket->property(IdProperty).toULongLong() : 0;
}

QTcpSocket *TcpServer::connection(quint64 id) const
{
    for (const Connection &c : m_connections)
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState && connectionId(c.socket) == id)
            return c.socket.data();
    return nullptr;
}

} // namespace platform::net
