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

    QSqlDatabase m_db;
    std::weak_ptr<StatementCache> m_statements; // the connection's, for BEGIN and COMMIT
    bool m_active = false;
};

} // namespace platform::db
