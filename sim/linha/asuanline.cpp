#include "asuanline.h"

#include "boxtexts.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAsuan, "linhasim.asuan", QtInfoMsg)

namespace sim {

namespace {

const QString kHigh = QStringLiteral("1");
const QString kLow = QStringLiteral("0");
// What a bad data tag holds: no character code.
const QString kBadTag = QStringLiteral("x");

} // namespace

AsuanLine::AsuanLine(quint16 port, const Tags &tags, QObject *parent)
    : ConveyorLink(parent), m_tags(tags), m_wantedPort(port)
{
    connect(&m_server, &PlcTagServer::itemWritten, this, &AsuanLine::written);
    connect(&m_server, &PlcTagServer::itemRead, this, &AsuanLine::read);
    connect(&m_server, &PlcTagServer::clientConnected, this, &AsuanLine::readyChanged);
    connect(&m_server, &PlcTagServer::clientDisconnected, this, [this] {
        // A station that comes back starts its handshake afresh.
        if (!ready()) {
            m_stationFree = false;
            m_seenLow = false;
            lower();
        }
        emit readyChanged();
    });
}

AsuanLine::~AsuanLine()
{
    // The server drops its clients as it goes and says so: nothing of this object may hear it.
    m_server.disconnect(this);
}

QString AsuanLine::dataTag(int index) const
{
    return QStringLiteral("%1[%2]").arg(m_tags.data).arg(index);
}

bool AsuanLine::start(QString *error)
{
    if (!m_server.listen(m_wantedPort)) {
        *error = QStringLiteral("the PLC tag server cannot listen on 127.0.0.1:%1").arg(m_wantedPort);
        return false;
    }
    m_server.addItem(m_tags.stationReady, kLow);
    m_server.addItem(m_tags.dataReady, kLow);
    for (int i = 0; i < kDataTags; ++i)
        m_server.addItem(dataTag(i));
    return true;
}

QString AsuanLine::where() const
{
    return QStringLiteral("Asuan PLC tag server on %1 (tags %2, %3, %4[0..%5])")
        .arg(m_server.serverName(), m_tags.dataReady, m_tags.stationReady, m_tags.data)
        .arg(kDataTags - 1);
}

void AsuanLine::encode(SentBox &box) const
{
    const PreLabel &l = box.label;
    const QByteArray text = boxString(l.product, l.id, box.pieces, box.grams);
    if (box.kind == BoxKind::GarbledProduct)
        box.wire = garbleProduct(text, kBoxStringProduct);
    else if (box.kind == BoxKind::GarbledWeight)
        box.wire = garbleWeight(text, kBoxStringWeight);
    else
        box.wire = text;
    // A bad tag where the weight starts: the station records what it read before it.
    box.readerText = box.wire.left(kBoxStringWeight);
}

void AsuanLine::send(const SentBox &box)
{
    // Sent again: a box the station never took goes through the whole handshake once more.
    if (m_raised) {
        lower();
        m_seenLow = false;
    }
    m_pending = box.wire.left(kDataTags);
    m_badTag = box.kind == BoxKind::BadTag;
    tryDeliver();
}

void AsuanLine::boxDone()
{
    m_pending.clear();
}

void AsuanLine::lower()
{
    if (!m_raised)
        return;
    m_raised = false;
    m_server.setValue(m_tags.dataReady, kLow);
}

void AsuanLine::written(const QString &name, const QString &value)
{
    if (name != m_tags.stationReady)
        return;
    if (value == kHigh) {
        m_stationFree = true;
        tryDeliver();
        return;
    }
    // Busy with the box: the data-ready tag falls, and must be seen low before the next rise.
    m_stationFree = false;
    if (m_raised) {
        lower();
        m_seenLow = false;
        m_pending.clear();
    }
}

void AsuanLine::read(const QString &name, const QString &value)
{
    if (name != m_tags.dataReady || value != kLow || m_raised)
        return;
    m_seenLow = true;
    tryDeliver();
}

void AsuanLine::tryDeliver()
{
    if (m_pending.isEmpty() || m_raised || !m_stationFree || !m_seenLow)
        return;
    for (int i = 0; i < kDataTags; ++i) {
        QString value;
        if (m_badTag && i == kBoxStringWeight)
            value = kBadTag;
        else if (i < m_pending.size())
            value = QString::number(static_cast<unsigned char>(m_pending.at(i)));
        m_server.setValue(dataTag(i), value);
    }
    m_raised = true;
    m_server.setValue(m_tags.dataReady, kHigh);
    qCDebug(lcAsuan).noquote() << "data ready:" << m_pending;
    emit delivered();
}

} // namespace sim
