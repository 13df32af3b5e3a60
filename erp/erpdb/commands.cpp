/*
 * Creates the SQLite form of the ERP database in a folder and sets the shift of its clock.
 * Creation builds the files in a work folder inside the target, then deletes the old ones and
 * renames the new ones into place, so a build that fails leaves an existing database as it was.
 * Helpers signal trouble by throwing Failure; the two commands catch it, print it to stderr and
 * return 1. The list from databaseFiles, with erp.sqlite last, sets the order of the moves.
 */
#include "commands.h"

#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace erpdb {
namespace {

void printLine(FILE *stream, const QString &line)
{
    // The text is passed through %s, so a percent sign in a path is printed as it stands.
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

QByteArray script(const QString &name)
{
    QFile file(QStringLiteral(":/erp/schema/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("schema script %1 is missing from this build").arg(name)};
    return file.readAll();
}

QStringList schemaScripts()
{
    // main.sql runs first, then one script per schema in the order of schemaNames; ORVEX_PCP, for
    // example, gives orvex_pcp.sql.
    QStringList scripts{QStringLiteral("main.sql")};
    for (const QString &schema : schemaNames())
        scripts << schema.toLower() + QStringLiteral(".sql");
    return scripts;
}

} // namespace

void buildSqliteDatabase(const QString &dir, bool demo)
{
    Connection db(mainFile(dir), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.attachSchemas(dir);
    // WAL is kept in each file's header, so every later connection reads while the station writes.
    for (const QString &schema : QStringList{QStringLiteral("main")} + schemaNames()) {
        // SQLite cannot switch to WAL inside a transaction, so this comes before BEGIN. A refused
        // switch may raise no error and just return the mode still in force, hence the comparison.
        const QString mode = db.queryText("PRAGMA " + schema.toUtf8() + ".journal_mode = WAL");
        if (mode.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            throw Failure{QStringLiteral("%1 cannot use the WAL journal (got '%2')").arg(schema, mode)};
    }
    // One transaction spans all the scripts, so none of them may issue its own BEGIN. If one
    // fails, the exception destroys the connection and the open work is rolled back.
    db.exec("BEGIN", QStringLiteral("cannot start the transaction"));
    for (const QString &name : schemaScripts())
        db.exec(script(name), QStringLiteral("schema script %1").arg(name));
    if (demo)
        db.exec(script(QStringLiteral("demo.sql")), QStringLiteral("demo data"));
    db.exec("COMMIT", QStringLiteral("cannot commit the new database"));
    db.close();
    // The last connection to close normally folds the -wal into its file and deletes it.
    // installDatabase moves only the files listed here, so rows still in a -wal would be left
    // behind.
    for (const QString &file : databaseFiles(dir)) {
        if (QFileInfo::exists(file + QStringLiteral("-wal")))
            throw Failure{QStringLiteral("%1 was not checkpointed on close").arg(file)};
    }
}

namespace {

// Also drops the journal files: a stale -wal beside a new file would be replayed into it.
void removeDatabaseFile(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = file + QLatin1String(suffix);
        const QFileInfo info(path);
        // exists() follows links, so a dangling link counts as absent; isSymLink() catches it. A
        // link to a folder is also removed, as a link, while a real folder is refused below.
        if (!info.exists() && !info.isSymLink())
            continue;
        if (info.isDir() && !info.isSymLink())
            throw Failure{QStringLiteral("%1 is a folder, not a database file").arg(path)};
        if (!QFile::remove(path))
            throw Failure{QStringLiteral("cannot remove %1").arg(path)};
    }
}

void moveFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                            error);
    if (error)
        throw Failure{
            QStringLiteral("cannot move %1 into place: %2").arg(to, QString::fromStdString(error.message()))};
}

// erp.sqlite goes first and comes back last, so no moment shows an old erp.sqlite beside new schema
// files, and a failure leaves no database at all rather than half of one.
void installDatabase(const QString &staging, const QString &dir)
{
    const QStringList targets = databaseFiles(dir);
    removeDatabaseFile(mainFile(dir));
    for (const QString &target : targets)
        removeDatabaseFile(target);
    // Records what to undo: if the third move fails, the two files already in place are deleted
    // again. The old database is gone by then, so init has to be run again.
    QStringList moved;
    try {
        for (const QString &target : targets) {
            moveFile(QDir(staging).filePath(QFileInfo(target).fileName()), target);
            moved << target;
        }
    } catch (const Failure &) {
        for (const QString &file : moved)
            QFile::remove(file);
        throw;
    }
}

} // namespace

int initDatabase(const QString &dir, bool demo, bool force)
{
    try {
        // Only erp.sqlite decides whether a database exists; schema files lying there without it
        // do not stop init and are replaced.
        if (QFileInfo::exists(mainFile(dir)) && !force) {
            printLine(
                stdout,
                QStringLiteral("erp-db: database already exists at %1 (use --force to recreate)").arg(dir));
            return 0;
        }
        if (!QDir().mkpath(dir))
            throw Failure{QStringLiteral("cannot create folder %1").arg(dir)};
        // Built aside in the same folder and moved in whole: no half-built database is ever visible.
        QTemporaryDir staging(QDir(dir).filePath(QStringLiteral(".erp-db-init-XXXXXX")));
        if (!staging.isValid())
            throw Failure{
                QStringLiteral("cannot create a work folder in %1: %2").arg(dir, staging.errorString())};
        // The old database stays untouched until this returns. The work folder is deleted when
        // staging goes out of scope, also after a Failure.
        buildSqliteDatabase(staging.path(), demo);
        installDatabase(staging.path(), dir);
        printLine(stdout, QStringLiteral("erp-db: created %1database at %2").arg(demo ? "demo " : "", dir));
        return 0;
    } catch (const Failure &failure) {
        printLine(stderr, QStringLiteral("erp-db: ") + failure.message);
        return 1;
    }
}

int shiftClock(const QString &dir, qint64 seconds)
{
    try {
        if (!QFileInfo(mainFile(dir)).isFile())
            throw Failure{QStringLiteral("no database at %1 (create it with erp-db init)").arg(dir)};
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. The
        // schemas are not attached, since ERP_CLOCK lives in main.
        Connection db(mainFile(dir), SQLITE_OPEN_READWRITE);
        // The value is a parsed integer, so it goes into the text as is.
        const QByteArray sql = QStringLiteral("BEGIN IMMEDIATE;"
                                              "UPDATE main.ERP_CLOCK SET SHIFT_SECONDS = %1;"
                                              "INSERT INTO main.ERP_CLOCK (SHIFT_SECONDS) SELECT %1"
                                              " WHERE NOT EXISTS (SELECT 1 FROM main.ERP_CLOCK);"
                                              "COMMIT;")
                                   .arg(seconds)
                                   .toUtf8();
        // The shift replaces the previous one: 60 and then 30 leaves 30. If ERP_CLOCK has a row,
        // the UPDATE sets it and the INSERT selects nothing; if it is empty, the UPDATE touches
        // nothing and the INSERT adds the row.
        db.exec(sql, QStringLiteral("cannot set the server clock"));
        db.close();
        printLine(stdout, QStringLiteral("erp-db: server clock at %1 shifted by %2 s").arg(dir).arg(seconds));
        return 0;
    } catch (const Failure &failure) {
        printLine(stderr, QStringLiteral("erp-db: ") + failure.message);
        return 1;
    }
}

} // namespace erpdb
