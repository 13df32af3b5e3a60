#include "vimbrelline.h"

#include "boxtexts.h"

#include <QLoggingCategory>
#include <QTcpServer>

Q_LOGGING_CATEGORY(lcVimbrel, "linhasim.vimbrel", QtInfoMsg)

namespace sim {

namespace {

// How often a station that is not listening (yet) is tried.
constexpr int kRetryMs = 200;
constexpr qint64 kReadChunk = 4096;

} // namespace

VimbrelLine::VimbrelLine(quint16 port, bool crlf, QObject *parent)
    : ConveyorLink(parent), m_port(port), m_crlf(crlf)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        qCInfo(lcVimbrel) << "connected to the station on port" << m_port;
        m_wasConnected = true;
        emit readyChanged();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_wasConnected)
            qCInfo(lcVimbrel) << "the station closed the connection";
        m_wasConnected = false;
        emit readyChanged();
        connectAgainSoon();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            connectAgainSoon();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &VimbrelLine::readAnswers);
}

VimbrelLine::~VimbrelLine()
{
    // A socket closing as it goes says so: nothing of this object may hear it.
    m_socket.disconnect(this);
    m_socket.abort();
}

bool VimbrelLine::start(QString *error)
{
    if (m_port != 0)
        return true;
    // A port nobody listens on now, for the station to take.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("cannot find a free port: %1").arg(probe.errorString());
        return false;
    }
    m_port = probe.serverPort();
    return true;
}

void VimbrelLine::open()
{
    m_socket.connectToHost(QHostAddress::LocalHost, m_port);
}

QString VimbrelLine::where() const
{
    return QStringLiteral("Vimbrel conveyor connecting to the station on 127.0.0.1:%1").arg(m_port);
}

void VimbrelLine::connectAgainSoon()
{
    if (!m_retry.isActive())
        m_retry.start(kRetryMs);
}

void VimbrelLine::encode(SentBox &box) const
{
    if (box.kind == BoxKind::Repeat)
        return; // the message before, as it was
    const PreLabel &l = box.label;
    const QByteArray text = boxString(l.product, l.id, box.pieces, box.grams);
    if (box.kind == BoxKind::GarbledProduct)
        box.wire = garbleProduct(text, kBoxStringProduct);
    else if (box.kind == BoxKind::GarbledWeight)
        box.wire = garbleWeight(text, kBoxStringWeight);
    else
        box.wire = text;
    box.readerText = box.wire.left(kBoxStringWeight);
}

void VimbrelLine::send(const SentBox &box)
{
    if (!ready() || m_socket.write(m_crlf ? box.wire + "\r\n" : box.wire) < 0)
        qCWarning(lcVimbrel).noquote() << "the station is not connected to take" << box.wire;
    m_socket.flush();
    emit delivered();
}

void VimbrelLine::readAnswers()
{
    // A read at a time: the stream keeps only what an answer may hold.
    while (m_socket.bytesAvailable() > 0) {
        const bool began = m_answers.feed(m_socket.read(kReadChunk));
        emit answerBytes(began);
    }
}

} // namespace sim
