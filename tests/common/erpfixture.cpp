/*
 * Builds, connects to, copies and drops the throwaway ERP databases that tests run on. The
 * constructor decides between SQLite and PostgreSQL by filling m_postgresUrl or leaving it empty,
 * then has the erp-db tool make the database; the other methods branch on that same member.
 * connect() gives a session as an ERP user and admin() one for the owner's work, while their
 * statements go through scalar(), which ends the process on an SQL error. Connections live in Qt's
 * process-wide registry under their names, so a name has to be released with disconnect() before
 * it serves another database.
 */
#include "erpfixture.h"

#include <QTemporaryDir>

#include "platform/db/postgresurl.h"
#include "platform/db/sqldialect.h"
#include "platform/db/sqlitesupport.h"
#include "shared/U_Datamodule_Library.h"
#include "windows/U_ProcessarContabilizacaoInconsistencia.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

void prepareTestEnvironment()
{
    // What a window keeps between runs (the user's settings) stays within this test process.
    static QTemporaryDir userSettings;
    // The directory is static, so all fixtures of the process share it until exit. If it could not
    // be made, XDG_CONFIG_HOME stays as it was.
    if (userSettings.isValid())
        qputenv("XDG_CONFIG_HOME", userSettings.path().toLocal8Bit());
    qputenv("PRODUCAO_DATABASE_SQLITEEXTENSION", ERP_SQLITE_EXTENSION);
    // As the library does when it loads.
    RegistrarRevisaoInconsistenciasContabeis();
}

namespace {

QString postgresServer()
{
    // An unset variable and an empty one both give an empty string here, which onPostgres() takes
    // to mean SQLite.
    return qEnvironmentVariable("PRODUCAO_TEST_POSTGRESQL");
}

} // namespace

bool ErpTestDatabase::onPostgres()
{
    return !postgresServer().isEmpty();
}

ErpTestDatabase::ErpTestDatabase(bool demo, Where where)
{
    // The environment has to be set first, because the erp-db process started below inherits it.
    prepareTestEnvironment();
    if (onPostgres() && where == Where::AsConfigured) {
        // Tests run side by side on one server: every database gets a name of its own.
        static int serial = 0;
        // The process id keeps test programs running side by side apart, the serial keeps the
        // databases of one program apart, and the milliseconds help when a process id comes round
        // again. The first database of process 4711 could be erp_test_4711_1_382915.
        const QString name = QStringLiteral("erp_test_%1_%2_%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(QDateTime::currentMSecsSinceEpoch() % 1000000);
        m_postgresUrl = platform::db::PostgresUrl::parse(postgresServer()).withDatabase(name).toString();
    }
    // address() reads m_postgresUrl, so it gives the right answer only after the block above has
    // run.
    QStringList args{QStringLiteral("init"), QStringLiteral("--db"), address()};
    if (demo)
        args << QStringLiteral("--demo");
    // The temporary directory has to exist even on PostgreSQL, where no data goes into it; without
    // it erp-db is not started. A failure shows only in isValid(), so callers must ask before they
    // connect.
    m_valid = m_dir.isValid() && erpDb(args) == 0;
}

ErpTestDatabase::~ErpTestDatabase()
{
    // The SQLite folder is removed by m_dir's own destructor, but a database on the server would
    // outlive the process if it were not dropped here.
    if (isPostgres())
        erpDb({QStringLiteral("drop"), QStringLiteral("--db"), m_postgresUrl});
}

QString ErpTestDatabase::address() const
{
    return isPostgres() ? m_postgresUrl : QStringLiteral("sqlite:") + m_dir.path();
}

QString ErpTestDatabase::loginAddress(const QString &user) const
{
    if (!isPostgres())
        return address();
    platform::db::PostgresUrl url = platform::db::PostgresUrl::parse(m_postgresUrl);
    // Roles are made with lower-case names, so OPERADOR has to log in as operador. The rest of the
    // owner's address is kept.
    url.user = user.toLower();
    return url.toString();
}

QString ErpTestDatabase::serverName() const
{
    if (!isPostgres())
        return m_dir.path();
    platform::db::PostgresUrl url = platform::db::PostgresUrl::parse(m_postgresUrl);
    url.user.clear();
    return url.toString();
}

QSqlDatabase ErpTestDatabase::admin(const QString &name)
{
    // Repeated calls share one session, found by its name alone. A test that uses two databases
    // therefore needs a name for each, or a disconnect() in between.
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    if (!isPostgres())
        return connect(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    platform::db::PostgresUrl::parse(m_postgresUrl).applyTo(db);
    if (!db.open())
        qFatal("cannot open the test database as its owner: %s", qPrintable(db.lastError().text()));
    return db;
}

void ErpTestDatabase::createTable(const QString &qualifiedName, const QString &columns)
{
    QString definition = columns;
    if (isPostgres()) {
        // The word boundaries spare longer names that merely contain a type: (ID NUMBER, DATE_FIM
        // DATE, NOME VARCHAR2(30)) becomes (ID numeric, DATE_FIM timestamp(0), NOME varchar(30)).
        // A column called just DATE would be rewritten as well. timestamp(0) keeps the time of day
        // to the second, which PostgreSQL's own date type would lose.
        static const QList<QPair<QRegularExpression, QString>> types{
            {QRegularExpression(QStringLiteral("\\bVARCHAR2\\b"), QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("varchar")},
            {QRegularExpression(QStringLiteral("\\bNUMBER\\b"), QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("numeric")},
            {QRegularExpression(QStringLiteral("\\bDATE\\b"), QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("timestamp(0)")},
            {QRegularExpression(QStringLiteral("\\bBLOB\\b"), QRegularExpression::CaseInsensitiveOption),
             QStringLiteral("bytea")},
        };
        for (const auto &[pattern, type] : types)
            definition.replace(pattern, type);
    }
    // On PostgreSQL the new table belongs to the owner. The default privileges set in
    // grantTestRights() reach erp_test_erp at most, so the station's role needs the GRANT that
    // follows.
    const QSqlDatabase db = admin();
    exec(db, QStringLiteral("CREATE TABLE %1 %2").arg(qualifiedName, definition));
    if (isPostgres())
        exec(db, QStringLiteral("GRANT ALL ON %1 TO %2").arg(qualifiedName, stationRole()));
}

QString ErpTestDatabase::stationRole()
{
    return scalar(admin(), QStringLiteral("SELECT quote_ident(erp.erp_station_role())")).toString();
}

void ErpTestDatabase::setSequence(const QString &qualifiedName, qint64 value)
{
    // Both branches keep the rule that value counts as already drawn: after setval with 41 the
    // next value is 42, and for 0 the restart makes the next value 1.
    if (isPostgres()) {
        // setval refuses 0: a sequence that starts over is restarted instead.
        if (value > 0)
            exec(admin(), QStringLiteral("SELECT setval('%1', %2)").arg(qualifiedName.toLower()).arg(value));
        else
            exec(admin(), QStringLiteral("ALTER SEQUENCE %1 RESTART WITH 1").arg(qualifiedName.toLower()));
        return;
    }
    // Sequence names are stored in upper case here, whereas the server's are in lower case. A name
    // without a row in ERP_SEQUENCE changes nothing and raises no error.
    exec(admin(), QStringLiteral("UPDATE main.ERP_SEQUENCE SET VALUE = ? WHERE NAME = ?"),
         {value, qualifiedName.toUpper()});
}

QString ErpTestDatabase::nextValueSql(const QString &qualifiedName) const
{
    // Only text is returned; the sequence moves when a test runs a statement that contains the
    // expression.
    return platform::db::SqlDialect(isPostgres() ? platform::db::SqlDialect::Kind::PostgreSQL
                                                 : platform::db::SqlDialect::Kind::SQLite)
        .nextValue(qualifiedName);
}

QString ErpTestDatabase::functionSql(const QString &qualifiedName, const QString &arguments) const
{
    return platform::db::SqlDialect(isPostgres() ? platform::db::SqlDialect::Kind::PostgreSQL
                                                 : platform::db::SqlDialect::Kind::SQLite)
        .function(qualifiedName, arguments);
}

QString ErpTestDatabase::driverName() const
{
    return isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

int ErpTestDatabase::erpDb(const QStringList &arguments) const
{
    QProcess p;
    // What erp-db prints appears in the test's own output, which is where to look when a database
    // could not be made.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(ERP_DB_TOOL), arguments);
    // False comes back both when the tool could not be started and when 60 seconds have passed.
    // Like a crash below, that is reported as -1, which no normal exit code equals.
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool ErpTestDatabase::copyFrom(const ErpTestDatabase &source)
{
    // Files and server templates each work within one engine only, so both databases must be of
    // the same kind. The source must also be a different database from this one, since the
    // target's contents are deleted before anything is copied.
    if (isPostgres() != source.isPostgres())
        return false;
    if (!isPostgres()) {
        const QDir target(folder());
        // The target is emptied first for two reasons: QFile::copy() refuses to overwrite a file,
        // and one that the source lacks, such as a leftover write-ahead log, would otherwise end
        // up beside copied data it does not belong to.
        for (const QFileInfo &f : target.entryInfoList(QDir::Files))
            QFile::remove(f.absoluteFilePath());
        for (const QFileInfo &f : QDir(source.folder()).entryInfoList(QDir::Files))
            if (!QFile::copy(f.absoluteFilePath(), target.filePath(f.fileName()))) {
                std::fprintf(stderr, "cannot copy %s\n", qPrintable(f.absoluteFilePath()));
                return false;
            }
        return true;
    }
    const QString from = platform::db::PostgresUrl::parse(source.m_postgresUrl).database;
    const QString to = platform::db::PostgresUrl::parse(m_postgresUrl).database;
    // A double quote inside an identifier is doubled, as SQL requires, so a"b becomes "a""b".
    const auto quoted = [](QString name) { return '"' + name.replace('"', QLatin1String("\"\"")) + '"'; };
    // Runs the statements in order on a short-lived connection and stops at the first failure. If
    // rows is given, the first column of each result row is appended to it. Unlike exec(), it
    // reports a failure to its caller instead of ending the process.
    const auto run = [](const QString &connection, const QString &url, const QStringList &statements,
                        QStringList *rows = nullptr) {
        bool ok = true;
        {
            // The inner scope matters: the query and the handle must be destroyed before
            // removeDatabase(), which otherwise warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            platform::db::PostgresUrl::parse(url).applyTo(db);
            ok = db.open();
            QSqlQuery q(db);
            for (const QString &sql : statements) {
                if (!ok)
                    break;
                ok = q.exec(sql);
                while (ok && rows && q.next())
                    *rows << q.value(0).toString();
            }
            // When open() failed, no query ran and q has no error of its own, so the connection's
            // error is printed instead.
            if (!ok)
                std::fprintf(stderr, "cannot copy the database: %s\n",
                             qPrintable((q.lastError().isValid() ? q.lastError() : db.lastError()).text()));
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    };
    // The settings' names, such as search_path; each is then set on the copy as the source's
    // sessions have it.
    QStringList settings;
    // This runs from the server's own database, because a session cannot drop the database it is
    // connected to, and CREATE DATABASE refuses a template that others are using. FORCE ends
    // sessions left on the target, not those on the source. The statements are sent one at a time
    // since CREATE DATABASE may not run inside a transaction. In the last one, setconfig holds
    // entries like search_path=erp, of which the part before the equals sign is kept, and setrole
    // = 0 selects settings that apply to every role.
    if (!run(QStringLiteral("erp-copy-server"), postgresServer(),
             {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoted(to)),
              QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(quoted(to), quoted(from)),
              QStringLiteral("SELECT split_part(unnest(setconfig), '=', 1) FROM pg_db_role_setting"
                             " WHERE setrole = 0 AND setdatabase = (SELECT oid FROM pg_database"
                             " WHERE datname = '%1')")
                  .arg(QString(from).replace('\'', QLatin1String("''")))},
             &settings))
        return false;
    QStringList alter;
    // A setting's name cannot be bound as a value in ALTER DATABASE and goes in unquoted below, so
    // a name with any other character makes the copy fail. Dots are allowed for names with a
    // prefix.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    for (const QString &name : std::as_const(settings)) {
        if (!plain.match(name).hasMatch())
            return false;
        alter << QStringLiteral("ALTER DATABASE %1 SET %2 FROM CURRENT").arg(quoted(to), name);
    }
    // FROM CURRENT takes the value the running session has, so this must connect to the source; a
    // session on the new copy would not have these settings yet.
    return run(QStringLiteral("erp-copy-source"), source.m_postgresUrl, alter);
}

void ErpTestDatabase::shiftClock(qint64 seconds) const
{
    // On a mismatch QCOMPARE records the failure and by default returns from this method only, so
    // the calling test goes on unless it checks for the failure itself.
    QCOMPARE(erpDb({QStringLiteral("clock"), QStringLiteral("--db"), address(), QStringLiteral("--shift"),
                    QString::number(seconds)}),
             0);
}

// Tests prepare rows through the ERP program's connection, as the ERP's own windows would, which the
// station's role may not. The user gets, in this database, the station's role (as erp-db gives the
// demo's users) and the right to take the role erp_test_erp, which may change every ERP table; a
// NOINHERIT role in between keeps that right from being inherited, so that the login's own rights (and
// erp-host's, logged in as it) stay the station's.
namespace {

void grantTestRights(const QString &postgresUrl, const QString &user)
{
    // Each connect() on PostgreSQL comes through here, so a database and user already dealt with
    // in this process, kept as database/user, are skipped.
    static QSet<QString> granted;
    const QString database = platform::db::PostgresUrl::parse(postgresUrl).database;
    if (granted.contains(database + QLatin1Char('/') + user))
        return;
    // In the DO block below, each step on the shared roles catches its own errors, so a role that
    // already exists does not undo the rest. The later grants catch nothing, and a failure there
    // ends the process.
    const QString connection = QStringLiteral("erp-test-rights");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        platform::db::PostgresUrl::parse(postgresUrl).applyTo(db);
        if (!db.open())
            qFatal("cannot open the test database as its owner: %s", qPrintable(db.lastError().text()));
        ErpTestDatabase::exec(db, QStringLiteral("SET client_min_messages = warning"));
        // A DO block accepts no bound values, so the login's name travels in a session setting
        // that the block reads back. The false makes the setting last for the session and not just
        // for this statement's transaction.
        ErpTestDatabase::exec(db, QStringLiteral("SELECT set_config('erp_test.login', ?, false)"),
                              {user.toLower()});
        // Roles belong to the server, which other tests share: one made or granted at the same moment
        // elsewhere is as good as this one.
        ErpTestDatabase::exec(
            db,
            QStringLiteral(
                "DO $$\n"
                "DECLARE u text := current_setting('erp_test.login'); s text;\n"
                "BEGIN\n"
                "  BEGIN EXECUTE format('CREATE ROLE %I LOGIN', u); EXCEPTION WHEN OTHERS THEN NULL; END;\n"
                "  BEGIN CREATE ROLE erp_test_erp NOLOGIN; EXCEPTION WHEN OTHERS THEN NULL; END;\n"
                "  BEGIN CREATE ROLE erp_test_erp_via NOLOGIN NOINHERIT; EXCEPTION WHEN OTHERS THEN NULL; "
                "END;\n"
                "  BEGIN GRANT erp_test_erp TO erp_test_erp_via; EXCEPTION WHEN OTHERS THEN NULL; END;\n"
                "  BEGIN EXECUTE format('GRANT erp_test_erp_via TO %I', u);\n"
                "  EXCEPTION WHEN OTHERS THEN NULL; END;\n"
                "  EXECUTE format('GRANT %I TO %I', erp.erp_station_role(), u);\n"
                "  EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO erp_test_erp, "
                "erp_test_erp_via',\n"
                "                 current_database());\n"
                "  FOREACH s IN ARRAY ARRAY['public', 'erp', 'orvex', 'orvex_pcp', 'orvex_ven', 'orvex_pec', "
                "'orvex_fis',\n"
                "                           'orvex_mat'] LOOP\n"
                "    EXECUTE format('GRANT USAGE, CREATE ON SCHEMA %I TO erp_test_erp', s);\n"
                "    EXECUTE format('GRANT ALL ON ALL TABLES IN SCHEMA %I TO erp_test_erp', s);\n"
                "    EXECUTE format('GRANT ALL ON ALL SEQUENCES IN SCHEMA %I TO erp_test_erp', s);\n"
                "    EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %I TO erp_test_erp', s);\n"
                // And the tables a test makes later.
                "    EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I GRANT ALL ON TABLES TO "
                "erp_test_erp', s);\n"
                "  END LOOP;\n"
                "END $$"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    granted.insert(database + QLatin1Char('/') + user);
}

} // namespace

QSqlDatabase ErpTestDatabase::connect(const QString &name, const QString &user, int company)
{
    if (isPostgres()) {
        // The ERP's users log in as themselves (erp-db made their roles).
        grantTestRights(m_postgresUrl, user);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        platform::db::PostgresUrl url = platform::db::PostgresUrl::parse(m_postgresUrl);
        url.user = user.toLower();
        url.applyTo(db);
        if (!db.open())
            qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
        // The session is still logged in as the user, but its rights are those of erp_test_erp
        // from here on, the company call below included.
        exec(db, QStringLiteral("SET ROLE erp_test_erp"));
        exec(db, QStringLiteral("SELECT orvex.pkg_orvex_set_empresa(?)"), {company});
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    const QString main = platform::db::sqliteMainFile(folder());
    db.setDatabaseName(main);
    // SQLite has no logins and ignores this name; erp_set_session_user() below is what tells the
    // session who the user is.
    db.setUserName(user);
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
    // This has to come before the two calls below, as SQLite itself does not have those functions.
    platform::db::prepareSqliteConnection(
        db, {QStringLiteral(ERP_SQLITE_EXTENSION), platform::db::sqliteSchemaFiles(main)});
    exec(db, QStringLiteral("SELECT erp_set_session_user(?)"), {user});
    exec(db, QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(?)"), {company});
    return db;
}

void ErpTestDatabase::disconnect(const QString &name)
{
    {
        // The false stops Qt from opening a closed connection just to close it. Copies of the
        // handle held by the caller must be gone by now, or their queries stop working.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int ErpTestDatabase::lastRecordId(const QSqlDatabase &db)
{
    // MAX over an empty table is NULL, which becomes 0. A test can take this id before it acts and
    // pass it to recordsAfter() to get just the records made since.
    return scalar(db, "SELECT COALESCE(MAX(ID_PRODUCAO_AUTOMATICA), 0) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA")
        .toInt();
}

QList<QStringList> ErpTestDatabase::recordsAfter(const QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    q.prepare("SELECT MENSAGEM_ERRO, STRING_PLC FROM ORVEX_PCP.PRODUCAO_AUTOMATICA "
              "WHERE ID_PRODUCAO_AUTOMATICA > ? ORDER BY ID_PRODUCAO_AUTOMATICA");
    q.addBindValue(id);
    q.exec();
    // Each entry holds MENSAGEM_ERRO first and STRING_PLC second; a NULL column reads as an empty
    // string.
    QList<QStringList> r;
    while (q.next())
        r << QStringList{q.value(0).toString(), q.value(1).toString()};
    return r;
}

QVariant ErpTestDatabase::scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    // Without values the statement runs unprepared: PostgreSQL prepares no DDL or SET.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            qFatal("exec failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        // An invalid QVariant means the statement gave no row, as is normal for DDL or an UPDATE.
        return q.next() ? q.value(0) : QVariant();
    }
    // Values are bound by position, so their order must follow the question marks in the
    // statement.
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

bool openHost(std::unique_ptr<ErpTestDatabase> &erp, QSqlDatabase &host,
              std::unique_ptr<TDataModule_Library> &dm)
{
    erp = std::make_unique<ErpTestDatabase>();
    // On failure host and dm are left as they were; only erp has been replaced.
    if (!erp->isValid())
        return false;
    // The data module attaches by connection name, so the connection is registered under "host"
    // first.
    host = erp->connect(QStringLiteral("host"));
    dm = std::make_unique<TDataModule_Library>();
    dm->Database1.attach(QStringLiteral("host"));
    return true;
}

void closeHost(QSqlDatabase &host, std::unique_ptr<TDataModule_Library> &dm)
{
    dm.reset();
    // Assigning an empty handle gives up the caller's copy, which would otherwise keep the
    // connection in use while disconnect() removes it.
    host = QSqlDatabase();
    ErpTestDatabase::disconnect(QStringLiteral("host"));
}
