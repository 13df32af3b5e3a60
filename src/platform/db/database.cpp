/*
 * Gives each thread its own SQL connection to a named database. The thread that made the Database
 * uses the main connection, which is either one the host opened and attached or one opened here
 * from the parameters and settings; other threads get clones of it, kept in thread storage. A
 * generation number, raised when the main connection is attached, detached, opened or closed,
 * tells a thread that its clone is out of date. Lost connections are only marked at first and are
 * replaced at the next request for a connection. Prepared statements are cached per connection and
 * let go before it closes.
 */
#include "database.h"

#include "../errors.h"
#include "../settings.h"
#include "postgresurl.h"
#include "query.h"
#include "sqlitesupport.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <atomic>
#include <optional>

// The default level is warning, so the info and debug messages about connecting and cloning appear
// only when this category is turned on.
Q_LOGGING_CATEGORY(lcDb, "producao.platform.db", QtWarningMsg)

namespace platform::db {

namespace {

// Guards registry() and the changes of registryGeneration, so a list and its generation move
// together.
QMutex registryMutex;
// Several databases may carry one name (the latest made wins, the one
// before comes back when it goes).
QHash<QString, QList<Database *>> &registry()
{
    static QHash<QString, QList<Database *>> databases;
    return databases;
}

// Qt connection names are shared by the whole process, so this number keeps the clones of
// different threads apart.
std::atomic<int> cloneCounter{0};

// Bumped whenever a database is made or goes, under registryMutex: a
// thread's last answer of find() holds while it has not moved. Every query
// asks for its database when it opens and when it closes.
std::atomic<quint64> registryGeneration{0};
struct LastFound
{
    QString name;
    Database *database = nullptr;
    // The largest value, which the counter starting at 0 does not meet, so a thread's first find()
    // goes to the registry.
    quint64 generation = ~quint64(0);
};
thread_local LastFound lastFound;

struct Clone
{
    QString connectionName;
    // The database's m_generation when the clone was made; connectionLost() sets -1 to force a new
    // clone.
    int generation;
    std::shared_ptr<StatementCache> statements; // made on first use
};

// The clones made on one thread; Qt deletes this when the thread ends, which
// closes and removes them there, as a connection must be closed by its thread.
struct ThreadClones
{
    QHash<const Database *, Clone> clones;
    ~ThreadClones()
    {
        for (Clone &c : clones) {
            c.statements.reset(); // prepared statements go before their connection
            drop(c.connectionName);
        }
    }
    // The inner block ends the local handle before removeDatabase(), which Qt requires: a handle
    // still alive would leave it using a removed connection. The false argument keeps the lookup
    // from opening a closed connection.
    static void drop(const QString &name)
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

QThreadStorage<ThreadClones *> threadClones;

// Binds the values by position, in list order, and turns a failed prepare or execution into a
// DatabaseError.
void exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
}

// On SQLite the database user is session state of the ERP's extension; a new
// connection states who it is, as a login does on the server databases.
void identify(QSqlDatabase &db, const SqlDialect &dialect)
{
    if (dialect.kind() == SqlDialect::Kind::SQLite)
        exec(db, QStringLiteral("SELECT erp_set_session_user(?)"), {db.userName().toUpper()});
    if (dialect.kind() == SqlDialect::Kind::PostgreSQL) {
        // A lock held elsewhere fails a statement after a while, as SQLite's busy timeout does, instead
        // of holding the box for ever: the box is then tried again for station/busyRetryMs.
        QSqlQuery q(db);
        if (!q.exec(PostgresUrl::sessionSettings()))
            throw DatabaseError(q.lastError().text());
    }
}

} // namespace

// The creating thread becomes the owner: it alone uses the main connection. Names are registered
// in lower case, so lookups ignore case.
Database::Database(const QString &databaseName)
    : m_name(databaseName), m_ownerThread(QThread::currentThread())
{
    QMutexLocker lock(&registryMutex);
    registry()[databaseName.toLower()].append(this);
    ++registryGeneration;
}

Database::~Database()
{
    {
        QMutexLocker lock(&registryMutex);
        QList<Database *> &named = registry()[m_name.toLower()];
        named.removeAll(this);
        if (named.isEmpty())
            registry().remove(m_name.toLower());
        ++registryGeneration;
    }
    // On another thread the connection is left alone, since it must be closed by the thread that
    // owns it.
    if (QThread::currentThread() == m_ownerThread)
        close();
}

// The quick path needs the same spelling as last time; another spelling goes to the registry,
// where case is ignored. A miss is remembered as well, as a null pointer, until a database is made
// or goes.
Database *Database::find(const QString &databaseName)
{
    if (lastFound.generation == registryGeneration.load() && lastFound.name == databaseName)
        return lastFound.database;
    QMutexLocker lock(&registryMutex);
    const auto named = registry().constFind(databaseName.toLower());
    Database *found = named == registry().constEnd() || named->isEmpty() ? nullptr : named->last();
    // Read while registryMutex is still held, so the stored generation belongs to the answer just
    // found.
    lastFound = {databaseName, found, registryGeneration.load()};
    return found;
}

QStringList Database::params() const
{
    QMutexLocker lock(&m_mutex);
    return m_params;
}

// Refused while a host connection is attached. A connection opened by open() does not block the
// change, but keeps the values it was opened with.
void Database::setParams(const QStringList &lines)
{
    QMutexLocker lock(&m_mutex);
    if (!m_attachedName.isEmpty())
        throw DatabaseError(QStringLiteral("Cannot change the parameters of database %1 while it is attached "
                                           "to a connection")
                                .arg(m_name));
    m_params = lines;
}

// The first matching line wins. The name is trimmed and compared without case; the value is
// everything after the first '=', spaces included, so "user name =A=1" gives "A=1". A missing name
// gives an empty string, which callers treat as unset.
QString Database::param(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    for (const QString &line : m_params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void Database::attach(const QString &hostConnectionName)
{
    QSqlDatabase db = QSqlDatabase::database(hostConnectionName, false);
    if (!db.isValid() || !db.isOpen())
        throw DatabaseError(QStringLiteral("The host connection '%1' is not open").arg(hostConnectionName));
    // Done before the lock below, because captureProfile() takes m_mutex itself.
    captureProfile(db);
    // Declared before the lock, so it is destroyed after it: the old statements, if nobody else
    // holds them, are freed with the mutex already released.
    std::shared_ptr<StatementCache> statements;
    QMutexLocker lock(&m_mutex);
    statements.swap(m_mainStatements);
    m_attachedName = hostConnectionName;
    // Clones made from the previous source no longer match and are replaced when their threads
    // next ask for a connection.
    ++m_generation;
}

// Lets go of the host's connection without closing it. The order of the two locals matters as in
// attach().
void Database::detach()
{
    std::shared_ptr<StatementCache> statements;
    QMutexLocker lock(&m_mutex);
    statements.swap(m_mainStatements);
    m_attachedName.clear();
    ++m_generation;
}

bool Database::isAttached() const
{
    QMutexLocker lock(&m_mutex);
    return !m_attachedName.isEmpty();
}

bool Database::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return !m_attachedName.isEmpty() || !m_ownName.isEmpty();
}

// Records what later clones need: the driver and, on SQLite, the extension and attached schemas.
// On other drivers the empty profile clears what an earlier SQLite connection left. The connection
// is examined before the lock is taken.
void Database::captureProfile(const QSqlDatabase &db)
{
    SqliteProfile profile;
    const bool sqlite = SqlDialect::forDriver(db.driverName()).kind() == SqlDialect::Kind::SQLite;
    if (sqlite)
        profile = describeSqliteConnection(db);
    QMutexLocker lock(&m_mutex);
    m_driver = db.driverName();
    m_sqliteExtension = profile.extensionPath;
    m_sqliteAttached = profile.schemas;
}

// Opens the database's own connection and publishes it last: m_ownName is set only after the
// driver, the SQLite set-up and the login have succeeded, so a failure leaves the database
// unconnected. Does nothing when a connection is already there.
void Database::open()
{
    if (isConnected())
        return;
    // The database's own parameter goes before the setting, and QSQLITE is the last resort;
    // dialect() follows the same order.
    const QString driver = [this] {
        const QString fromParams = param(QStringLiteral("DRIVER NAME"));
        if (!fromParams.isEmpty())
            return fromParams;
        return Settings::value(QStringLiteral("database/driver"), QStringLiteral("QSQLITE")).toString();
    }();
    const QString server = param(QStringLiteral("SERVER NAME"));
    const QString name = QStringLiteral("producao:") + m_name;
    const SqlDialect dialect = SqlDialect::forDriver(driver);
    std::optional<PostgresUrl> postgresUrl;
    if (PostgresUrl::looksLikeOne(server))
        postgresUrl = PostgresUrl::parse(server);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setUserName(param(QStringLiteral("USER NAME")));
        db.setPassword(Settings::value(QStringLiteral("database/password")).toString());
        if (dialect.kind() == SqlDialect::Kind::SQLite) {
            const QString main = sqliteMainFile(server);
            // Checked first because SQLite by default creates a missing file, which would give an
            // empty database instead of an error.
            if (!QFileInfo::exists(main)) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw DatabaseError(QStringLiteral("Database not found: %1").arg(main));
            }
            db.setDatabaseName(main);
        } else if (postgresUrl) {
            // The ERP's user names are upper case; PostgreSQL folds a role's name to lower case.
            postgresUrl->user = db.userName().toLower();
            postgresUrl->applyTo(db);
        } else {
            // host[:port]/database, or a service name the client resolves.
            const QStringList hostAndDb = server.split(QLatin1Char('/'));
            // "dbhost:1521/erp" gives host dbhost, port 1521 and database erp; without a colon the
            // driver's default port stays. Text without exactly one slash is passed on whole.
            if (hostAndDb.size() == 2) {
                const QStringList hostPort = hostAndDb.first().split(QLatin1Char(':'));
                db.setHostName(hostPort.first());
                if (hostPort.size() > 1)
                    db.setPort(hostPort.at(1).toInt());
                db.setDatabaseName(hostAndDb.at(1));
            } else {
                db.setDatabaseName(server);
            }
            if (dialect.kind() == SqlDialect::Kind::PostgreSQL)
                db.setConnectOptions(PostgresUrl::connectOptions());
        }
        try {
            if (!db.open())
                throw DatabaseError(
                    QStringLiteral("Cannot connect to database %1: %2").arg(m_name, db.lastError().text()));
            // Comes before identify(), which calls a function of the extension handed over here.
            if (dialect.kind() == SqlDialect::Kind::SQLite)
                prepareSqliteConnection(db, {defaultSqliteExtension(), sqliteSchemaFiles(db.databaseName())});
            identify(db, dialect);
        } catch (...) {
            db.close();
            // The handle must be released before the connection is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        captureProfile(db);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_ownName = name;
        ++m_generation;
    }
    qCInfo(lcDb) << "database" << m_name << "connected by itself with driver" << driver;
    // Called with m_ownName set and m_mutex free, so the hook can ask for connection() without
    // opening again or blocking itself.
    if (afterConnect)
        afterConnect();
}

// Closes just the queries that belong to the calling thread. They are copied out first, because
// unregisterQuery() takes m_mutex and changes m_openQueries.
void Database::closeDatasets()
{
    QList<Query *> mine;
    {
        QMutexLocker lock(&m_mutex);
        for (Query *q : std::as_const(m_openQueries))
            if (q->thread() == QThread::currentThread())
                mine << q;
    }
    for (Query *q : std::as_const(mine))
        q->close();
}

// The order is datasets, then cached statements, then the connection. An attached host connection
// is only forgotten; one opened here is closed and removed.
void Database::close()
{
    closeDatasets();
    QString own;
    std::shared_ptr<StatementCache> statements;
    {
        QMutexLocker lock(&m_mutex);
        statements.swap(m_mainStatements);
        own = m_ownName;
        m_ownName.clear();
        m_attachedName.clear();
        ++m_generation;
    }
    statements.reset(); // before the connection they were prepared on
    if (!own.isEmpty())
        ThreadClones::drop(own);
}

SqlDialect Database::dialect() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_driver.isEmpty())
        return SqlDialect::forDriver(m_driver);
    // param() locks m_mutex itself, so it is released first. From here the answer comes from the
    // configuration, as no connection has yet told its driver.
    lock.unlock();
    const QString fromParams = param(QStringLiteral("DRIVER NAME"));
    return SqlDialect::forDriver(
        fromParams.isEmpty()
            ? Settings::value(QStringLiteral("database/driver"), QStringLiteral("QSQLITE")).toString()
            : fromParams);
}

// Only the owner thread opens a connection that is missing. On other threads the database must
// already be connected, or cloneForThisThread() throws.
QSqlDatabase Database::connection()
{
    if (QThread::currentThread() == m_ownerThread)
        return mainConnection();
    return cloneForThisThread();
}

// Opens on first use and reconnects when needed. A closed SQLite connection that was not marked
// lost is not reopened: it ends in the error below.
QSqlDatabase Database::mainConnection()
{
    if (!isConnected())
        open();
    QMutexLocker lock(&m_mutex);
    const bool own = m_attachedName.isEmpty();
    const QString name = own ? m_ownName : m_attachedName;
    const bool lost = m_mainLost;
    lock.unlock();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // A server connection the driver closed after a fatal error is lost too.
    if (lost || (!db.isOpen() && db.isValid() &&
                 SqlDialect::forDriver(db.driverName()).kind() != SqlDialect::Kind::SQLite))
        reconnectMain(db, own);
    if (!db.isOpen())
        throw DatabaseError(QStringLiteral("The connection of database %1 is closed").arg(m_name));
    return db;
}

// Reopens the same named connection, the host's included, and sets its session up again.
// m_generation stays as it is, because clones are separate connections and may still be good.
void Database::reconnectMain(QSqlDatabase &db, bool own)
{
    std::shared_ptr<StatementCache> statements;
    {
        QMutexLocker lock(&m_mutex);
        statements.swap(m_mainStatements);
    }
    statements.reset(); // before the connection they were prepared on
    db.close();
    if (!db.open())
        throw DatabaseError(
            QStringLiteral("Cannot connect to database %1 again: %2").arg(m_name, db.lastError().text()),
            true);
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before the hooks run: a hook that asks for connection() would otherwise start
        // another reconnect.
        m_mainLost = false;
    }
    // The session's settings went with the old connection.
    try {
        identify(db, SqlDialect::forDriver(db.driverName()));
        if (own && afterConnect)
            afterConnect();
        else if (!own && sessionSetup)
            sessionSetup();
    } catch (...) {
        QMutexLocker lock(&m_mutex);
        // The connection is open but its session is incomplete, so the mark returns and the next
        // use starts over.
        m_mainLost = true;
        throw;
    }
    qCInfo(lcDb) << "database" << m_name << "connected again after its connection was lost";
}

// Just marks the calling thread's connection, main or clone; the replacement happens at the next
// connection() call.
void Database::connectionLost()
{
    if (QThread::currentThread() != m_ownerThread) {
        // Let go of at the thread's next statement, when nothing of the failed one holds it.
        if (threadClones.hasLocalData()) {
            const auto mine = threadClones.localData()->clones.find(this);
            if (mine != threadClones.localData()->clones.end())
                mine->generation = -1;
        }
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_mainLost = true;
}

// Decides from the driver's error code and whether the connection is still open.
bool Database::isConnectionLoss(const QSqlDatabase &connection, const QSqlError &error)
{
    switch (SqlDialect::forDriver(connection.driverName()).kind()) {
    case SqlDialect::Kind::SQLite:
        return false; // a file: nothing to reconnect to
    case SqlDialect::Kind::Oracle: {
        // Text that is not a number becomes 0, which matches none of the codes.
        const int code = error.nativeErrorCode().toInt();
        return !connection.isOpen() || code == 3113 || code == 3114 || code == 3135 || code == 28;
    }
    case SqlDialect::Kind::PostgreSQL:
        break;
    }
    // The driver closes a connection after some fatal errors, and then says no more than that.
    const QString code = error.nativeErrorCode();
    // The first test goes by prefix, so "08006" and "08001" both count; the others need the whole
    // code. A connection error without a code counts too.
    return !connection.isOpen() || code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
           code == QLatin1String("57P02") || code == QLatin1String("57P03") ||
           (error.type() == QSqlError::ConnectionError && code.isEmpty());
}

// Returns this thread's clone, making it when there is none, its generation is old or a server
// driver has closed it. A clone made at generation 3 is dropped and made again once attach() has
// raised m_generation to 4.
QSqlDatabase Database::cloneForThisThread()
{
    // Takes source, generation and profile under one lock, so they describe the same main
    // connection even if another thread changes it afterwards.
    QMutexLocker lock(&m_mutex);
    const QString source = m_attachedName.isEmpty() ? m_ownName : m_attachedName;
    const int generation = m_generation;
    const SqliteProfile profile{m_sqliteExtension, m_sqliteAttached};
    lock.unlock();
    if (source.isEmpty())
        throw DatabaseError(QStringLiteral("Database %1 is not connected").arg(m_name));

    if (!threadClones.hasLocalData())
        threadClones.setLocalData(new ThreadClones);
    ThreadClones *mine = threadClones.localData();
    const auto existing = mine->clones.constFind(this);
    if (existing != mine->clones.constEnd()) {
        if (existing->generation == generation) {
            QSqlDatabase db = QSqlDatabase::database(existing->connectionName, false);
            // One the driver closed after a fatal error is made anew.
            if (db.isOpen() || SqlDialect::forDriver(db.driverName()).kind() == SqlDialect::Kind::SQLite)
                return db;
        }
        // Copied because removing the entry ends what the iterator points to. The entry goes
        // first, and its hold on the statements with it, then the connection.
        const QString old = existing->connectionName;
        mine->clones.remove(this);
        ThreadClones::drop(old);
    }

    const QString name = QStringLiteral("producao:%1:clone%2").arg(m_name).arg(++cloneCounter);
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        try {
            if (!db.open())
                throw DatabaseError(
                    QStringLiteral("Cannot open a connection of database %1 for this thread: %2")
                        .arg(m_name, db.lastError().text()),
                    true);
            const SqlDialect d = SqlDialect::forDriver(db.driverName());
            // Extensions and attached schemas belong to one SQLite connection, so the clone has to
            // be given them again.
            if (d.kind() == SqlDialect::Kind::SQLite)
                prepareSqliteConnection(db, profile);
            identify(db, d);
        } catch (...) {
            db = QSqlDatabase();
            ThreadClones::drop(name);
            throw;
        }
    }
    // Stored before sessionSetup runs, so that a connection() call inside the hook finds this
    // clone instead of making another. If the hook throws, entry and connection are both undone.
    mine->clones.insert(this, {name, generation, nullptr});
    if (sessionSetup) {
        try {
            sessionSetup();
        } catch (...) {
            mine->clones.remove(this);
            ThreadClones::drop(name);
            throw;
        }
    }
    qCDebug(lcDb) << "database" << m_name << "cloned for thread" << QThread::currentThread();
    return QSqlDatabase::database(name, false);
}

// Returns the cache for the calling thread's connection, made on first use, or null when the
// thread has none. It does not open or clone, so connection() has to come first.
std::shared_ptr<StatementCache> Database::statementCache()
{
    if (QThread::currentThread() == m_ownerThread) {
        QMutexLocker lock(&m_mutex);
        if (m_attachedName.isEmpty() && m_ownName.isEmpty())
            return nullptr;
        if (!m_mainStatements)
            m_mainStatements = std::make_shared<StatementCache>();
        return m_mainStatements;
    }
    if (!threadClones.hasLocalData())
        return nullptr;
    const auto mine = threadClones.localData()->clones.find(this);
    if (mine == threadClones.localData()->clones.end())
        return nullptr;
    if (!mine->statements)
        mine->statements = std::make_shared<StatementCache>();
    return mine->statements;
}

int Database::cachedStatementCount()
{
    const std::shared_ptr<StatementCache> statements = statementCache();
    return statements ? int(statements->size()) : 0;
}

// Closes the calling thread's clone of this database, leaving its clones of others. On the owner
// thread it does nothing; the main connection goes through close().
void Database::dropThreadConnection()
{
    if (QThread::currentThread() == m_ownerThread || !threadClones.hasLocalData())
        return;
    ThreadClones *mine = threadClones.localData();
    const auto existing = mine->clones.constFind(this);
    if (existing == mine->clones.constEnd())
        return;
    const QString name = existing->connectionName;
    mine->clones.remove(this);
    ThreadClones::drop(name);
}

void Database::releaseThreadConnections()
{
    // Deletes the thread's clones now (statements first, then each connection), as its end would.
    if (threadClones.hasLocalData())
        threadClones.setLocalData(nullptr);
}

// Lists a query once however often it registers, so that closeDatasets() can find it.
void Database::registerQuery(Query *query)
{
    QMutexLocker lock(&m_mutex);
    if (!m_openQueries.contains(query))
        m_openQueries << query;
}

void Database::unregisterQuery(Query *query)
{
    QMutexLocker lock(&m_mutex);
    m_openQueries.removeAll(query);
}

} // namespace platform::db
