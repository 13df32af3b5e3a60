/*
 * Names the files of a database folder and wraps one SQLite handle that can attach them all. A
 * Connection opens the main file, attachSchemas adds the others under their schema names, and
 * statements then run across them. Errors from SQLite become Failure with its message, and close()
 * has to be called where a failed close must be noticed, because the destructor ignores the
 * result.
 */
#include "database.h"

#include <QDir>

#include <sqlite3.h>

namespace erpdb {

const QStringList &schemaNames()
{
    // This order is also the order of attaching, of running the scripts and of moving the files
    // into place.
    static const QStringList names{"ORVEX", "ORVEX_PCP", "ORVEX_VEN", "ORVEX_PEC", "ORVEX_FIS", "ORVEX_MAT"};
    return names;
}

QString mainFile(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("erp.sqlite"));
}

QString schemaFile(const QString &dir, const QString &schema)
{
    return QDir(dir).filePath(schema.toLower() + QStringLiteral(".sqlite"));
}

QStringList databaseFiles(const QString &dir)
{
    QStringList files;
    for (const QString &schema : schemaNames())
        files << schemaFile(dir, schema);
    files << mainFile(dir);
    return files;
}

Connection::Connection(const QString &path, int openFlags)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, openFlags, nullptr) != SQLITE_OK) {
        // The destructor does not run for a throwing constructor: release the handle here.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_close(db_);
        throw Failure{QStringLiteral("cannot open %1: %2").arg(path, reason)};
    }
    sqlite3_busy_timeout(db_, 5000); // a running station may hold a short write lock
}

Connection::~Connection()
{
    sqlite3_close_v2(db_); // rolls back whatever a failed command left open
}

void Connection::attachSchemas(const QString &dir)
{
    for (const QString &schema : schemaNames()) {
        // The file name is bound, so folder names need no quoting; the schema name is ours.
        const QByteArray sql = "ATTACH DATABASE ?1 AS " + schema.toUtf8();
        sqlite3_stmt *statement = nullptr;
        const QByteArray file = QFile::encodeName(schemaFile(dir, schema));
        int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            // SQLITE_TRANSIENT makes SQLite take its own copy of the path. Attached files follow
            // the flags the connection was opened with, so missing ones are created only with
            // SQLITE_OPEN_CREATE.
            sqlite3_bind_text(statement, 1, file.constData(), static_cast<int>(file.size()),
                              SQLITE_TRANSIENT);
            rc = sqlite3_step(statement);
        }
        // Finalized before fail() can throw, so the statement does not leak; after a failed
        // prepare it is null and this does nothing.
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("cannot attach %1").arg(schemaFile(dir, schema)));
    }
}

void Connection::exec(const QByteArray &sql, const QString &what)
{
    if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(what);
}

QString Connection::queryText(const QByteArray &sql)
{
    sqlite3_stmt *statement = nullptr;
    QString text;
    int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &statement, nullptr);
    // Only the first column of the first row is read, and the text is copied before the finalize
    // that frees it. No row or a NULL gives an empty string.
    if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(QString::fromUtf8(sql));
    return text;
}

void Connection::close()
{
    // sqlite3_close refuses while statements are still open; db_ then stays set and the destructor
    // releases it. After success db_ is null, which makes the destructor's close do nothing.
    if (sqlite3_close(db_) != SQLITE_OK)
        fail(QStringLiteral("cannot close the database"));
    db_ = nullptr;
}

void Connection::fail(const QString &what) const
{
    throw Failure{QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db_)))};
}

} // namespace erpdb
