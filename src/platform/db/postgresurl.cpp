#include "postgresurl.h"

#include "../errors.h"
#include "../settings.h"

#include <QSqlDatabase>
#include <QUrl>

namespace platform::db {

namespace {

[[noreturn]] void malformed(const QString &spec, const QString &why)
{
    // The address is shown only up to its authority: a mistyped password must not be echoed.
    const qsizetype at = spec.indexOf(QLatin1Char('@'));
    const QString shown = at < 0 ? spec : QStringLiteral("postgresql://…") + spec.mid(at);
    throw DatabaseError(QStringLiteral("Invalid PostgreSQL address %1: %2").arg(shown, why));
}

} // namespace

bool PostgresUrl::looksLikeOne(const QString &spec)
{
    return spec.startsWith(QLatin1String("postgresql://")) || spec.startsWith(QLatin1String("postgres://"));
}

PostgresUrl PostgresUrl::parse(const QString &spec)
{
    if (!looksLikeOne(spec))
        malformed(spec, QStringLiteral("it must begin with postgresql://"));
    // scheme://[user@][host][:port][/database][?host=...&port=...], each part percent-encoded; QUrl
    // would refuse a socket folder as the host.
    QString rest = spec.mid(spec.indexOf(QLatin1String("://")) + 3);
    QString options;
    if (const qsizetype question = rest.indexOf(QLatin1Char('?')); question >= 0) {
        options = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.contains(QLatin1Char('#')))
        malformed(spec, QStringLiteral("unexpected fragment"));
    QString authority = rest.section(QLatin1Char('/'), 0, 0);
    const QString path = rest.contains(QLatin1Char('/')) ? rest.mid(authority.size() + 1) : QString();

    const auto decode = [](const QString &part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    PostgresUrl result;
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(QLatin1Char(':')))
            malformed(spec, QStringLiteral("a password does not belong in the address; use the setting "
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
    if (result.database.contains(QLatin1Char('/')))
        malformed(spec, QStringLiteral("the database name holds a '/'"));

    for (const QString &item : options.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const QString value = decode(item.section(QLatin1Char('='), 1));
        if (key == QLatin1String("host"))
            result.host = value;
        else if (key == QLatin1String("port"))
            portText = value;
        else
            malformed(spec, QStringLiteral("unknown option '%1'").arg(key));
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        result.port = portText.toInt(&ok);
        if (!ok || result.port <= 0 || result.port > 65535)
            malformed(spec, QStringLiteral("the port must be a number from 1 to 65535"));
    }
    return result;
}

QString PostgresUrl::toString() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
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

void PostgresUrl::applyTo(QSqlDatabase &db) const
{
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
