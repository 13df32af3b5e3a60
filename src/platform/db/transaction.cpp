#include "transaction.h"

#include "database.h"
#include "query.h"
#include "sqldialect.h"
#include "statementobserver.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <atomic>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace platform::db {

namespace {

bool transientCode(const QSqlError &error, SqlDialect::Kind kind)
{
    const QString code = error.nativeErrorCode();
    bool numeric = false;
    const int n = code.toInt(&numeric);
    switch (kind) {
    case SqlDialect::Kind::SQLite:
        // Qt's driver calls every failed step a connection error: only the
        // result code tells BUSY and LOCKED (with their extended codes) from
        // a refused statement, which no retry would mend. FULL too: the disk
        // gets room again (a file removed, logs rotated), and SQLite has
        // rolled back what it could not write.
        return numeric && ((n & 0xff) == 5 || (n & 0xff) == 6 || (n & 0xff) == 13);
    case SqlDialect::Kind::Oracle:
        // Resource busy, deadlock, and the connection lost or refused.
        return error.type() == QSqlError::ConnectionError ||
               (numeric && (n == 54 || n == 60 || n == 3113 || n == 3114 || n == 3135 || n == 12541 ||
                            n == 12170 || n == 28547));
    case SqlDialect::Kind::PostgreSQL:
        break;
    }
    // PostgreSQL: connection exceptions, serialization failures, deadlocks,
    // lock not available, the server shutting down.
    return error.type() == QSqlError::ConnectionError || code.startsWith(QLatin1String("08")) ||
           code == QLatin1String("40001") || code == QLatin1String("40P01") ||
           code == QLatin1String("55P03") || code.startsWith(QLatin1String("57P"));
}

SqlDialect::Kind kindOf(const QSqlDatabase &db)
{
    return SqlDialect::forDriver(db.driverName()).kind();
}

// The connections of this thread with a Transaction open on them.
thread_local QSet<QString> openTransactions;

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    const bool ok = q.exec(sql);
    StatementObserver::report(sql, {}, ok);
    if (!ok)
        throw databaseError(q.lastError(), kindOf(db));
}

// The driver's own transaction calls, told to the observer as the statements
// Qt's PostgreSQL driver sends for them.
bool driverCall(QSqlDatabase &db, bool (QSqlDatabase::*call)(), const QString &sql)
{
    const bool ok = (db.*call)();
    StatementObserver::report(sql, {}, ok);
    return ok;
}

} // namespace

DatabaseError databaseError(const QSqlError &error, SqlDialect::Kind kind)
{
    return DatabaseError(error.text(), transientCode(error, kind));
}

Transaction::Transaction(const QString &databaseName)
{
    Database *database = Database::find(databaseName);
    if (!database)
        throw DatabaseError(QStringLiteral("Unknown database: %1").arg(databaseName));
    m_db = database->connection();
    if (SqlDialect::forDriver(m_db.driverName()).kind() == SqlDialect::Kind::SQLite) {
        m_statements = database->statementCache();
        runKept(QStringLiteral("BEGIN IMMEDIATE"));
    } else if (!driverCall(m_db, &QSqlDatabase::transaction, QStringLiteral("BEGIN"))) {
        if (Database::isConnectionLoss(m_db, m_db.lastError())) {
            database->connectionLost();
            throw DatabaseError(m_db.lastError().text(), true);
        }
        throw databaseError(m_db.lastError(), kindOf(m_db));
    }
    setActive(true);
}

void Transaction::setActive(bool active)
{
    m_active = active;
    if (active)
        openTransactions.insert(m_db.connectionName());
    else
        openTransactions.remove(m_db.connectionName());
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        rollback();
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "rollback failed:" << e.what();
    }
}

void Transaction::commit()
{
    if (!m_active)
        return;
    if (SqlDialect::forDriver(m_db.driverName()).kind() == SqlDialect::Kind::SQLite)
        runKept(QStringLiteral("COMMIT"));
    else if (!driverCall(m_db, &QSqlDatabase::commit, QStringLiteral("COMMIT")))
        throw databaseError(m_db.lastError(), kindOf(m_db));
    setActive(false);
}

// BEGIN and COMMIT come once a box or more: prepared once per connection,
// with the connection's other statements, rather than on every run.
void Transaction::runKept(const QString &sql)
{
    runKeptOnSqlite(m_db, m_statements.lock(), sql);
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    setActive(false);
    if (!m_db.isOpen())
        return; // a lost connection took the transaction with it
    if (SqlDialect::forDriver(m_db.driverName()).kind() == SqlDialect::Kind::SQLite) {
        QSqlQuery q(m_db);
        // SQLite has already rolled back by itself after some errors (a full disk, an I/O error).
        const bool ok = q.exec(QStringLiteral("ROLLBACK"));
        StatementObserver::report(QStringLiteral("ROLLBACK"), {}, ok);
        if (!ok && !q.lastError().databaseText().contains(QLatin1String("no transaction is active")))
            throw databaseError(q.lastError(), kindOf(m_db));
    } else if (!driverCall(m_db, &QSqlDatabase::rollback, QStringLiteral("ROLLBACK")))
        throw databaseError(m_db.lastError(), kindOf(m_db));
}

Savepoint::Savepoint(const QString &databaseName)
{
    Database *database = Database::find(databaseName);
    if (!database)
        throw DatabaseError(QStringLiteral("Unknown database: %1").arg(databaseName));
    m_db = database->connection();
    if (kindOf(m_db) != SqlDialect::Kind::PostgreSQL || !openTransactions.contains(m_db.connectionName()))
        return;
    static std::atomic<quint64> counter{0};
    const QString name = QStringLiteral("producao_%1").arg(++counter);
    run(m_db, QStringLiteral("SAVEPOINT ") + name);
    m_name = name;
}

Savepoint::~Savepoint()
{
    if (m_name.isEmpty() || !m_db.isOpen())
        return;
    try {
        run(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
        run(m_db, QStringLiteral("RELEASE SAVEPOINT ") + m_name);
    } catch (const std::exception &e) {
        // The transaction's next statement or its end will say so.
        qCWarning(lcDb) << "could not roll back to a savepoint:" << e.what();
    }
}

void Savepoint::release()
{
    const QString name = std::exchange(m_name, QString());
    if (!name.isEmpty())
        run(m_db, QStringLiteral("RELEASE SAVEPOINT ") + name);
}

} // namespace platform::db
