#pragma once

#include "../errors.h"
#include "sqldialect.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

class QSqlError;

namespace platform::db {

// The error to raise for what the driver of a `kind` of database reported;
// transient when the database was busy or locked, or the connection was lost.
DatabaseError databaseError(const QSqlError &error, SqlDialect::Kind kind);

class StatementCache;

// One transaction on the calling thread's connection of a database: begun
// when made, undone when it goes without commit(). On SQLite it takes the
// write lock at once, so that a busy database shows at the start (where the
// busy timeout waits for it) and never half way through the work.
class Transaction
{
public:
    explicit Transaction(const QString &databaseName);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool active() const { return m_active; }

private:
    void runKept(const QString &sql);

    void setActive(bool active);

    QSqlDatabase m_db;
    std::weak_ptr<StatementCache> m_statements; // the connection's, for BEGIN and COMMIT
    bool m_active = false;
};

// Work inside the calling thread's transaction whose failure the caller takes
// in its stride: a statement the database refuses there leaves the rest of the
// transaction standing, as Oracle and SQLite leave it. PostgreSQL refuses every
// statement after an error until the transaction ends, so there the work runs
// under a savepoint, rolled back to when the guard goes without release().
// Elsewhere, and outside a transaction, it does nothing.
class Savepoint
{
public:
    // The database a Query names by default.
    explicit Savepoint(const QString &databaseName = QStringLiteral("Data_Base"));
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    // The work is done: what it wrote stays with the transaction.
    void release();

private:
    QSqlDatabase m_db;
    QString m_name; // empty: nothing to undo
};

} // namespace platform::db
