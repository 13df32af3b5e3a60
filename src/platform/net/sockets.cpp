/*
 * Sets kernel probing on connected sockets and decides which peer addresses a server lets in. A
 * peer list is parsed once into address ranges with prefix lengths, and peers are then checked
 * against those ranges without further lookups. Ranges and peers both pass through plainAddress,
 * so that an IPv4 peer and an IPv4 rule meet in the same address family.
 */
#include "sockets.h"

#include "platform/settings.h"

#include <QAbstractSocket>
#include <QHostInfo>
#include <QRegularExpression>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform::net {

namespace {

constexpr int ProbesBeforeDropping = 3;
constexpr int MaxProbeIntervalSeconds = 10;

} // namespace

int keepAliveSeconds()
{
    return Settings::nonNegativeInt(QStringLiteral("network/keepAliveSeconds"), 60);
}

void enableKeepAlive(QAbstractSocket *socket)
{
    const int idle = keepAliveSeconds();
    if (!socket || idle == 0)
        return;
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket->socketDescriptor();
    // The options below are set on the descriptor itself, so this has to run after the connection
    // is made.
    if (fd < 0)
        return;
    const int interval = std::min(idle, MaxProbeIntervalSeconds);
    const int count = ProbesBeforeDropping;
    // Idle time plus all probes: 60 s idle gives an interval of 10 s and (60 + 10 * 3) * 1000 =
    // 90000 ms; 5 s idle gives an interval of 5 s and 20000 ms.
    const unsigned userTimeoutMs = unsigned(idle + interval * count) * 1000U;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

QHostAddress plainAddress(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    // The scope after '%' is cut off, so fe80::1%eth0 and fe80::1 compare equal.
    return v4 ? QHostAddress(ipv4) : QHostAddress(address.toString().section(QLatin1Char('%'), 0, 0));
}

PeerFilter PeerFilter::parse(const QString &text, QStringList *invalid)
{
    PeerFilter filter;
    const QStringList items = text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return filter;
    // Blank text has returned above and admits everyone; from here on the filter is closed unless
    // an item opens it.
    filter.m_any = false;
    for (const QString &item : items) {
        if (item.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0 || item == QLatin1String("*")) {
            filter.m_any = true;
            continue;
        }
        if (item.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(item);
            if (range.first.isNull()) {
                if (invalid)
                    *invalid << item;
            } else {
                filter.m_ranges << QPair(plainAddress(range.first), range.second);
            }
            continue;
        }
        QList<QHostAddress> addresses;
        const QHostAddress address(item);
        if (!address.isNull())
            addresses << address;
        else
            addresses = QHostInfo::fromName(item).addresses();
        if (addresses.isEmpty() && invalid)
            *invalid << item;
        for (const QHostAddress &a : std::as_const(addresses)) {
            const QHostAddress plain = plainAddress(a);
            filter.m_ranges << QPair(plain, plain.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
        }
    }
    return filter;
}

bool PeerFilter::admits(const QHostAddress &peer) const
{
    if (m_any)
        return true;
    const QHostAddress plain = plainAddress(peer);
    for (const auto &range : m_ranges)
        if (plain.protocol() == range.first.protocol() && plain.isInSubnet(range))
            return true;
    return false;
}

QString PeerFilter::toString() const
{
    if (m_any)
        return QStringLiteral("any");
    QStringList parts;
    for (const auto &range : m_ranges)
        parts << range.first.toString() + QLatin1Char('/') + QString::number(range.second);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

} // namespace platform::net
