#include "transaction.h"

#include "database.h"
#include "query.h"
#include "sqldialect.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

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
        // a refused statement, which no retry would mend.
        return numeric && ((n & 0xff) == 5 || (n & 0xff) == 6);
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

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw databaseError(q.lastError(), kindOf(db));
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
    } else if (!m_db.transaction())
        throw databaseError(m_db.lastError(), kindOf(m_db));
    m_active = true;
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
    else if (!m_db.commit())
        throw databaseError(m_db.lastError(), kindOf(m_db));
    m_active = false;
}

// BEGIN and COMMIT come once a box or more: prepared once per connection,
// with the connection's other statements, rather than on every run.
void Transaction::runKept(const QString &sql)
{
    const std::shared_ptr<StatementCache> cache = m_statements.lock();
    std::unique_ptr<QSqlQuery> q = cache ? cache->take(sql) : nullptr;
    if (q && (q->driver() != m_db.driver() || !q->result()->handle().isValid() ||
              *static_cast<void *const *>(q->result()->handle().constData()) == nullptr))
        q.reset();
    if (!q) {
        q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(sql))
            throw databaseError(q->lastError(), kindOf(m_db));
    }
    if (!q->exec())
        throw databaseError(q->lastError(), kindOf(m_db));
    if (cache)
        cache->put(sql, std::move(q));
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (!m_db.isOpen())
        return; // a lost connection took the transaction with it
    if (SqlDialect::forDriver(m_db.driverName()).kind() == SqlDialect::Kind::SQLite)
        run(m_db, QStringLiteral("ROLLBACK"));
    else if (!m_db.rollback())
        throw databaseError(m_db.lastError(), kindOf(m_db));
}

} // namespace platform::db
