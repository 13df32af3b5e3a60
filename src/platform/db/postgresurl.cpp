/*
 * Turns a PostgreSQL address into its parts and back, and carries those parts onto a Qt
 * connection. parse() splits the text first and percent-decodes each piece afterwards, so an
 * encoded '/' or ':' cannot be taken for a separator; its failures leave through malformed(),
 * which hides what may be a password. toString() writes the parts back in one normal form.
 * applyTo() hands them to the connection with the timeouts from connectOptions() and a password
 * read from the settings, so the struct itself never carries one.
 */
#include "postgresurl.h"

#include "../errors.h"
#include "../settings.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUrl>
#include <limits>

namespace platform::db {

namespace {

[[noreturn]] void malformed(const QString &address, const QString &why)
{
    // A mistyped password must not be echoed, and it may hold '@' itself: nothing before the last '@' is
    // shown. Without any '@', a "port" that is not a number may be a password that lost its '@'.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    QString shown = at < 0 ? address : QStringLiteral("postgresql://…") + address.mid(at);
    if (at < 0) {
        static const QRegularExpression oddPort(
            QStringLiteral("^(postgres(?:ql)?://[^:/?#]*):[^/?#]*[^0-9/?#][^/?#]*"));
        shown.replace(oddPort, QStringLiteral("\\1:…"));
    }
    // Both texts go in with one arg() call: in a chained call the "%2" of a "%2Frun" inside the
    // address would be taken for the second place marker.
    throw DatabaseError(QStringLiteral("Invalid PostgreSQL address %1: %2").arg(shown, why));
}

} // namespace

bool PostgresUrl::looksLikeOne(const QString &address)
{
    return address.startsWith(QLatin1String("postgresql://")) ||
           address.startsWith(QLatin1String("postgres://"));
}

PostgresUrl PostgresUrl::parse(const QString &address)
{
    if (!looksLikeOne(address))
        malformed(address, QStringLiteral("it must begin with postgresql://"));
    // scheme://[user@][host][:port][/database][?host=...&port=...], each part percent-encoded; QUrl
    // would refuse a socket folder as the host.
    QString rest = address.mid(address.indexOf(QLatin1String("://")) + 3);
    QString options;
    // The options are cut off first, so the slashes of "?host=/run/postgresql" do not count as the
    // start of the database name.
    if (const qsizetype question = rest.indexOf(QLatin1Char('?')); question >= 0) {
        options = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.contains(QLatin1Char('#')))
        malformed(address, QStringLiteral("unexpected fragment"));
    QString authority = rest.section(QLatin1Char('/'), 0, 0);
    const QString path = rest.contains(QLatin1Char('/')) ? rest.mid(authority.size() + 1) : QString();

    const auto decode = [](const QString &part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    PostgresUrl result;
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        // The colon is looked for before decoding, so a user name that really holds one can still
        // be given as "%3A".
        const QString userInfo = authority.left(at);
        if (userInfo.contains(QLatin1Char(':')))
            malformed(address, QStringLiteral("a password does not belong in the address; use the setting "
                                              "database/password or PGPASSWORD"));
        result.user = decode(userInfo);
        authority = authority.mid(at + 1);
    }
    QString portText;
    if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        portText = authority.mid(colon + 1);
        authority.truncate(colon);
    }
    result.host = decode(authority);
    result.database = decode(path);
    // Checked on the decoded name, so "%2F" is refused here just like a plain second '/'.
    if (result.database.contains(QLatin1Char('/')))
        malformed(address, QStringLiteral("the database name holds a '/'"));

    for (const QString &item : options.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const QString value = decode(item.section(QLatin1Char('='), 1));
        if (key == QLatin1String("host"))
            result.host = value;
        else if (key == QLatin1String("port"))
            portText = value;
        else
            malformed(address, QStringLiteral("unknown option '%1'").arg(key));
    }
    // An empty port, as in "db:/erp", counts as none and leaves -1, the value that toString() and
    // applyTo() skip.
    if (!portText.isEmpty()) {
        bool ok = false;
        result.port = portText.toInt(&ok);
        if (!ok || result.port <= 0 || result.port > 65535)
            malformed(address, QStringLiteral("the port must be a number from 1 to 65535"));
    }
    return result;
}

QString PostgresUrl::toString() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
    // Only a socket folder is encoded: "/run/postgresql" becomes "%2Frun%2Fpostgresql", which
    // parse() reads back as the host rather than as a path.
    text += host.startsWith(QLatin1Char('/')) ? QString::fromUtf8(QUrl::toPercentEncoding(host)) : host;
    if (port > 0)
        text += QLatin1Char(':') + QString::number(port);
    return text + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(database));
}

PostgresUrl PostgresUrl::withDatabase(const QString &name) const
{
    PostgresUrl other = *this;
    other.database = name;
    return other;
}

QString PostgresUrl::connectOptions()
{
    // A setting that is not a whole number of at least 1 leaves the default: libpq reads 0 as "never".
    const auto limit = [](const char *key, int defaultValue) {
        bool ok = false;
        const int value = Settings::value(QLatin1String(key), defaultValue).toInt(&ok);
        return ok && value >= 1 ? value : defaultValue;
    };
    const int idle = limit("database/keepalivesIdleSeconds", 30);
    const int interval = limit("database/keepalivesIntervalSeconds", 10);
    const int count = limit("database/keepalivesCount", 3);
    // Keepalives watch a connection with nothing on its way; a statement sent
    // into a cut link is retransmitted instead, for many minutes unless the
    // same limit holds for data the server never acknowledged.
    const qint64 unacknowledgedMs = (qint64(idle) + qint64(interval) * count) * 1000;
    // With the defaults the last value is (30 + 10 x 3) x 1000 = 60000 milliseconds, while the
    // other times are in seconds. It is worked out in 64 bits so that a sum too large for an int
    // is capped.
    return QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%3;"
                          "keepalives_count=%4;tcp_user_timeout=%5")
        .arg(limit("database/connectTimeoutSeconds", 10))
        .arg(idle)
        .arg(interval)
        .arg(count)
        .arg(qMin<qint64>(unacknowledgedMs, std::numeric_limits<int>::max()));
}

QString PostgresUrl::sessionSettings()
{
    // This limits the wait for a lock, not the running time of a statement that already has its
    // locks.
    return QStringLiteral("SET lock_timeout = '10s'");
}

// Call it before the connection is opened, since Qt uses these values when opening. Missing parts
// are not set, which leaves them to the connection's own defaults.
void PostgresUrl::applyTo(QSqlDatabase &db) const
{
    db.setConnectOptions(connectOptions());
    if (!host.isEmpty())
        db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    db.setDatabaseName(database);
    if (!user.isEmpty())
        db.setUserName(user);
    const QString password = Settings::value(QStringLiteral("database/password")).toString();
    if (!password.isEmpty())
        db.setPassword(password);
}

} // namespace platform::db
