#pragma once

#include "sqldialect.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSqlError;
class QThread;

namespace platform::db {

class Query;
class StatementCache;

// A named database of the system ("Data_Base"). On the thread that created it
// (the user-interface thread) it is either attached to the host's open
// connection, or closed, or connected by itself with its parameter list. Any
// other thread gets a clone of that connection of its own, made on first use,
// prepared like the user-interface thread's connection, and closed when the thread ends.
//
// States: closed -> attached (attach) -> closed (detach/close)
//         closed -> own connection (open, then afterConnect) -> closed (close)
class Database
{
public:
    explicit Database(const QString &databaseName);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The database registered under this name (case does not matter), or null.
    static Database *find(const QString &databaseName);

    QString databaseName() const { return m_name; }

    // NAME=value lines. Refused while attached to a host connection.
    QStringList params() const;
    void setParams(const QStringList &lines);
    QString param(const QString &name) const;

    // Adopts the host's connection, known to Qt under this connection name.
    void attach(const QString &hostConnectionName);
    void detach();
    bool isAttached() const;
    bool isConnected() const;

    // Connects by itself with the parameter list, then runs afterConnect.
    void open();
    // Closes the open queries of this thread, then the connection.
    void closeDatasets();
    void close();

    // Runs once a connection of our own is open (not when attaching).
    std::function<void()> afterConnect;
    // Runs on every clone, on the clone's thread, before its first statement:
    // it repeats the session settings (company, national settings).
    std::function<void()> sessionSetup;

    // The connection for the calling thread; opens or clones it when needed.
    QSqlDatabase connection();
    SqlDialect dialect() const;

    // The prepared statements of the calling thread's connection, which go
    // with it; null before that connection is made.
    std::shared_ptr<StatementCache> statementCache();
    int cachedStatementCount();

    // Lets go of the calling thread's clone (after its connection was lost):
    // the next statement on this thread connects anew.
    void dropThreadConnection();
    // The calling thread's connection was lost (the server restarted, the
    // link cut): a clone is let go, and the main connection (ours or the
    // host's) is made anew, with its session set up again, before its next
    // statement.
    void connectionLost();
    // Whether this error says the connection itself is gone.
    static bool isConnectionLoss(const QSqlDatabase &connection, const QSqlError &error);
    // Closes every clone the calling thread made, of every database. A worker
    // thread calls it before it says it is done, so that nothing of its
    // connections is left for the thread's own end, which may come when the
    // program is already closing.
    static void releaseThreadConnections();

    // Open queries are closed when the connection closes.
    void registerQuery(Query *query);
    void unregisterQuery(Query *query);

private:
    QSqlDatabase mainConnection();
    void reconnectMain(QSqlDatabase &db, bool own);
    QSqlDatabase cloneForThisThread();
    void captureProfile(const QSqlDatabase &db);

    QString m_name;
    QThread *m_ownerThread;
    mutable QMutex m_mutex;
    QStringList m_params;
    QString m_attachedName; // host's connection while attached
    QString m_ownName;      // our own connection while open
    QString m_driver;
    QString m_sqliteExtension;                       // what clones of a SQLite connection load
    QList<QPair<QString, QString>> m_sqliteAttached; // schema, file
    QList<Query *> m_openQueries;
    std::shared_ptr<StatementCache> m_mainStatements; // of the connection on m_ownerThread
    bool m_mainLost = false;                          // made anew before its next statement
    int m_generation = 0;                             // clones of an older connection are dropped
};

} // namespace platform::db
