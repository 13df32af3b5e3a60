#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

namespace platform::db {

// A SQLite database made of a main file and one file per schema beside it
// (schema name = upper-case file stem), with the extension that carries the
// database's stored code loaded into every connection.
using SchemaFiles = QList<QPair<QString, QString>>; // schema, file

struct SqliteProfile
{
    QString extensionPath;
    SchemaFiles schemas;
};

// The extension to load when nothing else says: the installation setting
// "database/sqliteExtension", else liberp_sqlite.so beside the executable.
QString defaultSqliteExtension();

// The main file of a database folder, and the schema files beside it.
QString sqliteMainFile(const QString &folderOrFile);
SchemaFiles sqliteSchemaFiles(const QString &mainFile);

// Durable commits, WAL, a busy timeout, the extension and the schemas.
// Throws DatabaseError with the reason.
void prepareSqliteConnection(QSqlDatabase &db, const SqliteProfile &profile);

// What an open connection has: its attached schemas and, when the extension
// is loaded, the extension's file.
SqliteProfile describeSqliteConnection(const QSqlDatabase &db);

} // namespace platform::db
