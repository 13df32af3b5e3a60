#pragma once

#include <QString>
#include <optional>

class QSqlDatabase;

namespace platform::db {

// Where a PostgreSQL database is: postgresql://USER@HOST:PORT/DB (also
// postgres://). Every part but the database may be left out: no host means
// the local socket, no port 5432. A socket folder is given as the host,
// percent-encoded ("%2Frun%2Fpostgresql"), or as ?host=/run/postgresql.
//
// A password never travels in the address: it would end up in process lists
// and logs. It comes from the setting database/password (or its environment
// variable), or libpq's own PGPASSWORD or password file.
struct PostgresUrl
{
    QString user;
    QString host;
    int port = -1;
    QString database;

    static bool looksLikeOne(const QString &address);
    // Throws DatabaseError on anything malformed, a password included.
    static PostgresUrl parse(const QString &address);

    // The address again, without anything secret.
    QString toString() const;
    // A copy that names another database on the same server.
    PostgresUrl withDatabase(const QString &name) const;
    // Host, port, database and user on a QPSQL connection; the password from
    // the settings when they hold one; the limits of connectOptions().
    void applyTo(QSqlDatabase &db) const;

    // How long a connection may take to open, and how soon a server that
    // stopped answering an open connection (host gone, link cut) is given up,
    // from the settings database/connectTimeoutSeconds (default 10) and
    // database/keepalivesIdleSeconds, database/keepalivesIntervalSeconds,
    // database/keepalivesCount (default 30, 10, 3), as QPSQL's connect options;
    // data sent and never acknowledged is given up after the same idle +
    // interval x count seconds.
    static QString connectOptions();
    // What every server session of ours runs first: a lock held elsewhere
    // fails a statement after a while instead of holding it for ever.
    static QString sessionSettings();
};

} // namespace platform::db
