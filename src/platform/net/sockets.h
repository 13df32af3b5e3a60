#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QAbstractSocket;

namespace platform::net {

// Turns TCP keepalive on for a connected socket, so that a peer that lost
// power or its network without closing is noticed by the kernel: a link
// silent for `network/keepAliveSeconds` (default 60) is probed every few
// seconds and dropped after 3 probes go unanswered; written data that stays
// unacknowledged as long is given up too. 0 turns it off.
void enableKeepAlive(QAbstractSocket *socket);
int keepAliveSeconds();

// Which peers a server admits: addresses and ranges ("10.0.4.21",
// "10.0.4.0/24", "::1"), or any. An IPv4 peer seen through an IPv6 socket
// (::ffff:a.b.c.d) is matched as the IPv4 address it is.
class PeerFilter
{
public:
    // Admits every peer.
    PeerFilter() = default;
    // Parses a list separated by commas, semicolons or blanks; "any" or "*"
    // admits every peer. Host names are looked up now (blocking). What cannot
    // be read is put in `invalid`; a list with nothing readable admits nobody.
    static PeerFilter parse(const QString &text, QStringList *invalid = nullptr);

    bool admitsAny() const { return m_any; }
    bool admits(const QHostAddress &peer) const;
    QString toString() const;

private:
    bool m_any = true;
    QList<QPair<QHostAddress, int>> m_ranges;
};

// The address a peer is known by: IPv4-mapped IPv6 addresses as IPv4.
QHostAddress plainAddress(const QHostAddress &address);

} // namespace platform::net
