#include "aplipackline.h"

#include "boxtexts.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAplipack, "linhasim.aplipack", QtInfoMsg)

namespace sim {

namespace {

// The station says nothing to Aplipack; whatever it sends is read and dropped, a read at a time.
constexpr qint64 kReadChunk = 4096;

} // namespace

AplipackLine::AplipackLine(quint16 port, QObject *parent) : ConveyorLink(parent), m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &AplipackLine::accept);
}

AplipackLine::~AplipackLine()
{
    // The server's sockets go with it and say so: nothing of this object may hear them.
    for (const QPointer<QTcpSocket> &c : std::as_const(m_clients))
        if (c)
            c->disconnect(this);
}

bool AplipackLine::start(QString *error)
{
    if (m_server.listen(QHostAddress::LocalHost, m_port))
        return true;
    *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_port).arg(m_server.errorString());
    return false;
}

QString AplipackLine::where() const
{
    return QStringLiteral("Aplipack conveyor listening on 127.0.0.1:%1").arg(port());
}

bool AplipackLine::ready() const
{
    for (const QPointer<QTcpSocket> &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            return true;
    return false;
}

void AplipackLine::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        m_clients.append(client);
        qCInfo(lcAplipack) << "the station connected from port" << client->peerPort();
        connect(client, &QTcpSocket::readyRead, client, [client] {
            while (client->bytesAvailable() > 0)
                client->read(kReadChunk);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            qCInfo(lcAplipack) << "the station disconnected";
            m_clients.removeAll(client);
            client->deleteLater();
            emit readyChanged();
        });
        emit readyChanged();
    }
}

void AplipackLine::encode(SentBox &box) const
{
    if (box.kind == BoxKind::Repeat)
        return; // the message before, as it was
    // Aplipack weighs to 10 g: the box is what its text says.
    box.grams = aplipackGrams(box.grams);
    const PreLabel &l = box.label;
    const QByteArray text = aplipackText(l.alfa, l.product, box.pieces, box.grams);
    switch (box.kind) {
    case BoxKind::NoRead:
        box.wire = aplipackNoRead(l.product, box.pieces, box.grams);
        break;
    case BoxKind::GarbledProduct:
        box.wire = garbleProduct(text, kAplipackProduct);
        break;
    case BoxKind::GarbledWeight:
        box.wire = garbleWeight(text, kAplipackWeight);
        break;
    default:
        box.wire = text;
        break;
    }
    // A text whose code the station finds becomes the box string; any other is recorded as it came.
    const bool decoded = box.kind == BoxKind::Normal && l.inErp && !l.alfa.isEmpty();
    box.readerText = decoded ? boxStringStart(l.product, l.id, box.pieces) : box.wire;
}

void AplipackLine::send(const SentBox &box)
{
    int took = 0;
    for (const QPointer<QTcpSocket> &c : std::as_const(m_clients))
        if (c && c->state() == QAbstractSocket::ConnectedState && c->write(box.wire + "\r\n") > 0) {
            c->flush();
            ++took;
        }
    if (took == 0)
        qCWarning(lcAplipack).noquote() << "no station connected to take" << box.wire;
    emit delivered();
}

} // namespace sim
