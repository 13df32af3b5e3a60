#include "sqlitesupport.h"

#include "../errors.h"
#include "../settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace platform::db {

namespace {

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DatabaseError(q.lastError().text());
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString quoted(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString defaultSqliteExtension()
{
    const QString configured = Settings::value(QStringLiteral("database/sqliteExtension")).toString();
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("liberp_sqlite.so"));
}

QString sqliteMainFile(const QString &folderOrFile)
{
    const QFileInfo info(folderOrFile);
    if (info.isDir())
        return QDir(folderOrFile).filePath(QStringLiteral("erp.sqlite"));
    return folderOrFile;
}

SchemaFiles sqliteSchemaFiles(const QString &mainFile)
{
    const QFileInfo main(mainFile);
    SchemaFiles schemas;
    const auto files = main.dir().entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name);
    for (const QFileInfo &f : files)
        if (f.fileName() != main.fileName())
            schemas.append({f.completeBaseName().toUpper(), f.absoluteFilePath()});
    return schemas;
}

void prepareSqliteConnection(QSqlDatabase &db, const SqliteProfile &profile)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        throw DatabaseError(QStringLiteral("Not an open SQLite connection"));

    run(db, QStringLiteral("PRAGMA busy_timeout = 10000"));
    // A name in double quotes is a column, as in Oracle, never a text: a
    // quoted name the statement does not have fails instead of quietly
    // becoming its own spelling.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    if (!profile.extensionPath.isEmpty()) {
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char *message = nullptr;
        const QByteArray path = QFile::encodeName(profile.extensionPath);
        if (sqlite3_load_extension(handle, path.constData(), "sqlite3_erp_init", &message) != SQLITE_OK) {
            const QString reason = QString::fromUtf8(message ? message : "unknown reason");
            sqlite3_free(message);
            throw DatabaseError(QStringLiteral("Cannot load the database extension %1: %2")
                                    .arg(profile.extensionPath, reason));
        }
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    }
    QStringList schemas{QStringLiteral("main")};
    for (const auto &[schema, file] : profile.schemas) {
        run(db, QStringLiteral("ATTACH DATABASE %1 AS \"%2\"").arg(quoted(file), schema));
        schemas << QLatin1Char('"') + schema + QLatin1Char('"');
    }
    // A recorded box must survive a power cut: WAL with a sync at every commit.
    for (const QString &schema : schemas) {
        run(db, QStringLiteral("PRAGMA %1.journal_mode = WAL").arg(schema));
        run(db, QStringLiteral("PRAGMA %1.synchronous = FULL").arg(schema));
    }
}

SqliteProfile describeSqliteConnection(const QSqlDatabase &db)
{
    SqliteProfile profile;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA database_list"))) {
        while (q.next()) {
            const QString schema = q.value(1).toString();
            if (schema != QLatin1String("main") && schema != QLatin1String("temp"))
                profile.schemas.append({schema, q.value(2).toString()});
        }
    }
    QSqlQuery e(db);
    if (e.exec(QStringLiteral("SELECT erp_extension_path()")) && e.next())
        profile.extensionPath = e.value(0).toString();
    return profile;
}

} // namespace platform::db
