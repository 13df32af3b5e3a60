/*
 * Logs the host in to the ERP database under a named Qt connection and passes the plug-in the
 * facts of that login. open() settles the user and picks PostgreSQL or SQLite by the address; both
 * paths leave a server name and a driver name in members, which parameters() turns into NAME=value
 * texts and writeSessionRows() stores as table rows. The later calls find the connection again by
 * the name open() kept, so open() must have succeeded before writeSessionRows(), and close() comes
 * last. Failed steps in open() and writeSessionRows() end in a std::runtime_error carrying the
 * text to show.
 */
#include "erpsession.h"

#include "platform/db/postgresurl.h"
#include "platform/db/sqlitesupport.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <stdexcept>

namespace {

[[noreturn]] void error(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Binds the values by position, so their order must be that of the question marks. Both a
// statement that does not prepare and one that fails to run throw, and a row it returns is not
// read.
void exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        error(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        error(q.lastError().text());
}

// Runs the erp-db tool from the host's own folder and blocks until it ends. Its error output goes
// straight to the host's, so the details of a failure appear there and not in the exception.
void createDemo(const QString &folder)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("erp-db"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(tool, {QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("sqlite:") + folder,
                   QStringLiteral("--demo")});
    // waitForFinished is false both for a tool that could not start and for one still running
    // after two minutes. The exit code means something only after a normal exit, so the status is
    // tested before it.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        error(QStringLiteral("could not create the demo database in %1 with %2").arg(folder, tool));
}

} // namespace

QString defaultDemoAddress()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("sqlite:") + QDir(base).filePath(QStringLiteral("erp-host/demo"));
}

void HostSession::open(const QString &connectionName)
{
    if (user.isEmpty())
        user =
            platform::Settings::value(QStringLiteral("database/user"), QStringLiteral("OPERADOR")).toString();
    // One spelling for the session and for the USER NAME parameter: "operador" becomes OPERADOR.
    // openPostgres() lowers it again for the server's login.
    user = user.toUpper();
    m_connectionName = connectionName;
    if (platform::db::PostgresUrl::looksLikeOne(address))
        openPostgres();
    else
        openSqlite();
}

void HostSession::openSqlite()
{
    if (!address.startsWith(QLatin1String("sqlite:")))
        error(
            QStringLiteral("unsupported database '%1' (use sqlite:FOLDER or postgresql://USER@HOST:PORT/DB)")
                .arg(address));
    // Seven is the length of "sqlite:", so sqlite:/srv/erp leaves /srv/erp. A relative folder is
    // resolved against the current directory here, since the plug-in gets this text as its SERVER
    // NAME.
    m_folder = QDir(address.mid(7)).absolutePath();
    m_driver = QStringLiteral("QSQLITE");
    const QString main = platform::db::sqliteMainFile(m_folder);
    // Tested before the connection is opened, because SQLite would create an empty file for a
    // missing one and the open would seem to succeed.
    if (!QFileInfo::exists(main)) {
        if (!createIfMissing)
            error(QStringLiteral("no ERP database at %1").arg(m_folder));
        createDemo(m_folder);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(main);
    db.setUserName(user);
    // SQLite has no login; a server database takes the installation's password.
    db.setPassword(platform::Settings::value(QStringLiteral("database/password")).toString());
    if (!db.open())
        error(QStringLiteral("cannot open %1: %2").arg(main, db.lastError().text()));
    try {
        platform::db::prepareSqliteConnection(
            db, {platform::db::defaultSqliteExtension(), platform::db::sqliteSchemaFiles(main)});
    } catch (const std::exception &e) {
        error(QString::fromUtf8(e.what()));
    }
    // The session's state is set by calling functions in SELECTs, once the connection has been
    // prepared. Any that fails throws and ends the login.
    exec(db, QStringLiteral("SELECT erp_set_session_user(?)"), {user});
    exec(db, QStringLiteral("SELECT orvex_set_nls_parameters()"));
    exec(db, QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(?)"), {company});
}

// The ERP's users log in to the server as themselves: the address's user when it names one, else
// --user. The password comes from the settings (or libpq's PGPASSWORD), never from the address.
void HostSession::openPostgres()
{
    platform::db::PostgresUrl url;
    try {
        url = platform::db::PostgresUrl::parse(address);
    } catch (const std::exception &e) {
        error(QString::fromUtf8(e.what()));
    }
    if (url.database.isEmpty())
        error(QStringLiteral("%1 names no database").arg(url.toString()));
    // A user in the address wins over the one open() settled. With "Operador" there, the session's
    // user becomes OPERADOR and the login below operador.
    if (!url.user.isEmpty())
        user = url.user.toUpper();
    url.user = user.toLower();
    m_driver = QStringLiteral("QPSQL");
    // What the plug-in would connect to by itself: the server and database, without the login.
    platform::db::PostgresUrl server = url;
    // Cleared on the copy only: url keeps its user, which applyTo() still needs for the login.
    server.user.clear();
    m_folder = server.toString();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    url.applyTo(db);
    if (!db.open())
        error(QStringLiteral("cannot connect to %1: %2").arg(url.toString(), db.lastError().text()));
    // The query succeeds even when no schema matches, so it is next() that tells an ERP database
    // from some other database on the server.
    QSqlQuery schema(db);
    if (!schema.exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = 'orvex_pcp'")) ||
        !schema.next())
        error(QStringLiteral("no ERP database at %1 (create it with erp-db init)").arg(url.toString()));
    // The same lock timeout as the station's own connections: a table locked elsewhere must not
    // freeze the host's window.
    QSqlQuery session(db);
    if (!session.exec(platform::db::PostgresUrl::sessionSettings()))
        error(QStringLiteral("cannot set up the session at %1: %2")
                  .arg(url.toString(), session.lastError().text()));
    exec(db, QStringLiteral("SELECT orvex.set_nls_parameters()"));
    exec(db, QStringLiteral("SELECT orvex.pkg_orvex_set_empresa(?)"), {company});
}

// The order matters: a parameter's place in this list becomes its N_VALUE. The optional LANGUAGE
// goes last, so leaving it out moves no other.
QStringList HostSession::parameters() const
{
    QStringList list{
        QStringLiteral("SERVER NAME=") + m_folder,
        QStringLiteral("DRIVER NAME=") + m_driver,
        QStringLiteral("USER NAME=") + user,
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("DEFAULT COMPANY=%1").arg(company),
    };
    if (!language.isEmpty())
        list << QStringLiteral("LANGUAGE=") + language;
    return list;
}

void HostSession::writeSessionRows()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    // Rows left by an earlier run would otherwise mix with the new ones. In LIKE only the % is a
    // wildcard here; the asterisks stand for themselves.
    exec(db, QStringLiteral("DELETE FROM ORVEX.ORVEX_SESSION WHERE NAME LIKE '*BDE*%'"));
    const QStringList list = parameters();
    for (int i = 0; i < list.size(); ++i) {
        // Split at the first '=', so a value may hold others. "USER NAME=OPERADOR", third in the
        // list, has it at 9 and becomes the row *BDE*USER NAME, OPERADOR, 3.
        const qsizetype eq = list.at(i).indexOf(QLatin1Char('='));
        exec(db, QStringLiteral("INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)"),
             {QStringLiteral("*BDE*") + list.at(i).left(eq), list.at(i).mid(eq + 1), i + 1});
    }
}

void HostSession::close()
{
    {
        // The false keeps Qt from reopening a closed connection just to close it. The block ends
        // the life of this handle before removeDatabase(), which warns of a connection still in
        // use while a copy exists.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}
