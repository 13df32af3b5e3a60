#include "erpsession.h"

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

void createDemo(const QString &folder)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("erp-db"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(tool, {QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("sqlite:") + folder,
                   QStringLiteral("--demo")});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        error(QStringLiteral("could not create the demo database in %1 with %2").arg(folder, tool));
}

} // namespace

QString defaultDemoSpec()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("sqlite:") + QDir(base).filePath(QStringLiteral("erp-host/demo"));
}

void HostSession::open(const QString &connectionName)
{
    if (!spec.startsWith(QLatin1String("sqlite:")))
        error(QStringLiteral("unsupported database '%1' (use sqlite:FOLDER)").arg(spec));
    m_folder = QDir(spec.mid(7)).absolutePath();
    const QString main = platform::db::sqliteMainFile(m_folder);
    if (!QFileInfo::exists(main)) {
        if (!createIfMissing)
            error(QStringLiteral("no ERP database at %1").arg(m_folder));
        createDemo(m_folder);
    }
    if (user.isEmpty())
        user =
            platform::Settings::value(QStringLiteral("database/user"), QStringLiteral("OPERADOR")).toString();
    user = user.toUpper();

    m_connectionName = connectionName;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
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
    exec(db, QStringLiteral("SELECT erp_set_session_user(?)"), {user});
    exec(db, QStringLiteral("SELECT orvex_set_nls_parameters()"));
    exec(db, QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(?)"), {company});
}

QStringList HostSession::parameters() const
{
    QStringList list{
        QStringLiteral("SERVER NAME=") + m_folder,
        QStringLiteral("DRIVER NAME=QSQLITE"),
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
    exec(db, QStringLiteral("DELETE FROM ORVEX.ORVEX_SESSION WHERE NAME LIKE '*BDE*%'"));
    const QStringList list = parameters();
    for (int i = 0; i < list.size(); ++i) {
        const qsizetype eq = list.at(i).indexOf(QLatin1Char('='));
        exec(db, QStringLiteral("INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)"),
             {QStringLiteral("*BDE*") + list.at(i).left(eq), list.at(i).mid(eq + 1), i + 1});
    }
}

void HostSession::close()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}
