#include "plctagserver.h"

#include <QDateTime>

namespace sim {

namespace {

constexpr qsizetype kMaxLine = 4096;
// A client that sends requests and never reads the replies is dropped before
// they pile up.
constexpr qsizetype kMaxPending = 16 * kMaxLine;
constexpr int kQualityGood = 192;

// Now as a Windows file time: 100 ns since 1601-01-01 UTC.
quint64 fileTimeNow()
{
    constexpr quint64 kUnixEpoch = 116444736000000000ULL;
    return kUnixEpoch + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000ULL;
}

// The text before `at`, or all of it when there is no such place.
QByteArray before(const QByteArray &text, qsizetype at)
{
    return at < 0 ? text : text.left(at);
}

} // namespace

PlcTagServer::PlcTagServer(QObject *parent) : QObject(parent), m_server(this)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_clients << socket;
            socket->setReadBufferSize(kMaxPending);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_clients.removeAll(socket);
                socket->deleteLater();
                emit clientDisconnected();
            });
            emit clientConnected();
        }
    });
}

// The clients go with the listening socket, after this object's members:
// none of their signals may reach it then.
PlcTagServer::~PlcTagServer()
{
    for (const auto &socket : std::as_const(m_clients)) {
        if (socket)
            socket->disconnect(this);
    }
}

bool PlcTagServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 PlcTagServer::port() const
{
    return m_server.serverPort();
}

QString PlcTagServer::serverName() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void PlcTagServer::close()
{
    m_server.close();
    dropClients();
}

void PlcTagServer::addItem(const QString &name, const QString &value)
{
    if (!m_tags.contains(name))
        m_order << name;
    m_tags[name] = Tag{value, fileTimeNow()};
}

void PlcTagServer::setValue(const QString &name, const QString &value)
{
    const auto it = m_tags.find(name);
    if (it != m_tags.end())
        *it = Tag{value, fileTimeNow()};
}

QString PlcTagServer::value(const QString &name) const
{
    return m_tags.value(name).value;
}

QStringList PlcTagServer::items() const
{
    return m_order;
}

void PlcTagServer::dropClients()
{
    // Copied: a socket's disconnected signal takes it off the list.
    const auto clients = m_clients;
    for (const auto &socket : clients) {
        if (socket)
            socket->abort();
    }
}

int PlcTagServer::clientCount() const
{
    int n = 0;
    for (const auto &socket : m_clients)
        n += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void PlcTagServer::readFrom(QTcpSocket *socket)
{
    // Whole lines only, each answered in turn; a partial line longer than a
    // line may be drops the client.
    while (socket->state() == QAbstractSocket::ConnectedState) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        QByteArray line = socket->readLine(kMaxLine + 2);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        socket->write(answer(line));
        if (socket->bytesToWrite() > kMaxPending)
            socket->abort();
    }
}

QByteArray PlcTagServer::answer(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray id = before(line, space);
    const QByteArray request = space < 0 ? QByteArray() : line.mid(space + 1);
    const qsizetype verbEnd = request.indexOf(' ');
    const QByteArray verb = before(request, verbEnd);
    const QByteArray argument = verbEnd < 0 ? QByteArray() : request.mid(verbEnd + 1);
    const auto reply = [&id](const QByteArray &text) { return id + ' ' + text + '\n'; };

    if (verb == "COUNT")
        return reply("OK " + QByteArray::number(m_order.size()));
    if (verb == "NAME") {
        bool ok = false;
        const int index = argument.toInt(&ok);
        if (!ok || index < 0 || index >= m_order.size())
            return reply("ERR range");
        return reply("OK " + m_order.at(index).toLatin1());
    }
    // The rest name an item: the first word of the argument.
    const qsizetype nameEnd = argument.indexOf(' ');
    const QString name = QString::fromLatin1(before(argument, nameEnd));
    const auto tag = m_tags.find(name);
    if (verb != "ADD" && verb != "READ" && verb != "WRITE")
        return reply("ERR request");
    if (tag == m_tags.end())
        return reply("ERR unknown");
    if (verb == "READ") {
        QByteArray text = tag->value.toLatin1();
        text.replace('\r', ' ').replace('\n', ' ');
        emit itemRead(name, tag->value);
        return reply("OK " + QByteArray::number(kQualityGood) + ' ' + QByteArray::number(tag->fileTime) +
                     ' ' + text);
    }
    if (verb == "WRITE") {
        const QString value = nameEnd < 0 ? QString() : QString::fromLatin1(argument.mid(nameEnd + 1));
        *tag = Tag{value, fileTimeNow()};
        emit itemWritten(name, value);
    }
    return reply("OK");
}

} // namespace sim
