#include "erpfixture.h"

#include "platform/db/postgresurl.h"
#include "platform/db/sqlitesupport.h"
#include "windows/U_ProcessarContabilizacaoInconsistencia.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

void prepareTestEnvironment()
{
    qputenv("PRODUCAO_DATABASE_SQLITEEXTENSION", ERP_SQLITE_EXTENSION);
    // As the library does when it loads.
    RegistrarRevisaoInconsistenciasContabeis();
}

namespace {

QString postgresServer()
{
    return qEnvironmentVariable("PRODUCAO_TEST_POSTGRESQL");
}

} // namespace

bool ErpTestDatabase::onPostgres()
{
    return !postgresServer().isEmpty();
}

ErpTestDatabase::ErpTestDatabase(bool demo)
{
    prepareTestEnvironment();
    if (onPostgres()) {
        // Tests run side by side on one server: every database gets a name of its own.
        static int serial = 0;
        const QString name = QStringLiteral("erp_test_%1_%2_%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(QDateTime::currentMSecsSinceEpoch() % 1000000);
        m_postgresUrl = platform::db::PostgresUrl::parse(postgresServer()).withDatabase(name).toString();
    }
    QStringList args{QStringLiteral("init"), QStringLiteral("--db"), spec()};
    if (demo)
        args << QStringLiteral("--demo");
    m_valid = m_dir.isValid() && erpDb(args) == 0;
}

ErpTestDatabase::~ErpTestDatabase()
{
    if (isPostgres())
        erpDb({QStringLiteral("drop"), QStringLiteral("--db"), m_postgresUrl});
}

QString ErpTestDatabase::spec() const
{
    return isPostgres() ? m_postgresUrl : QStringLiteral("sqlite:") + m_dir.path();
}

QString ErpTestDatabase::serverName() const
{
    if (!isPostgres())
        return m_dir.path();
    platform::db::PostgresUrl url = platform::db::PostgresUrl::parse(m_postgresUrl);
    url.user.clear();
    return url.toString();
}

QString ErpTestDatabase::driverName() const
{
    return isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

int ErpTestDatabase::erpDb(const QStringList &arguments) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(ERP_DB_TOOL), arguments);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void ErpTestDatabase::shiftClock(qint64 seconds) const
{
    QCOMPARE(erpDb({QStringLiteral("clock"), QStringLiteral("--db"), spec(), QStringLiteral("--shift"),
                    QString::number(seconds)}),
             0);
}

QSqlDatabase ErpTestDatabase::connect(const QString &name, const QString &user, int company)
{
    if (isPostgres()) {
        // The ERP's users log in as themselves (erp-db made their roles).
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        platform::db::PostgresUrl url = platform::db::PostgresUrl::parse(m_postgresUrl);
        url.user = user.toLower();
        url.applyTo(db);
        if (!db.open())
            qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
        exec(db, QStringLiteral("SELECT orvex.pkg_orvex_set_empresa(?)"), {company});
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    const QString main = platform::db::sqliteMainFile(folder());
    db.setDatabaseName(main);
    db.setUserName(user);
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
    platform::db::prepareSqliteConnection(
        db, {QStringLiteral(ERP_SQLITE_EXTENSION), platform::db::sqliteSchemaFiles(main)});
    exec(db, QStringLiteral("SELECT erp_set_session_user(?)"), {user});
    exec(db, QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(?)"), {company});
    return db;
}

void ErpTestDatabase::disconnect(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QVariant ErpTestDatabase::scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        qFatal("prepare failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("exec failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.next() ? q.value(0) : QVariant();
}

void ErpTestDatabase::exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    scalar(db, sql, values);
}
