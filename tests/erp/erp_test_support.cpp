/*
 * Runs the erp-db program and opens SQLite connections through the C API, giving tests plain Qt
 * values and error texts instead of handles and codes. Opening a connection sets the lock wait,
 * loads the extension and then attaches the schema files, stopping at the first failure. That
 * failure is kept as text, so openError() has to be checked before the connection is used. Queries
 * turn QVariant parameters into bound values and columns back into QVariants, and finalize their
 * statement before returning.
 */
#include "erp_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

QString ToolRun::describe() const
{
    return QStringLiteral("exit %1; stdout: %2; stderr: %3").arg(exitCode).arg(out, err);
}

ToolRun runErpDb(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ERP_DB_TOOL), arguments);
    ToolRun run;
    // A program that cannot start, takes over 60 seconds or crashes leaves exitCode at -1. A
    // normal exit with a nonzero code is passed on for the caller to judge.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("erp-db did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QVariant SqlResult::value() const
{
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

const QStringList &erpSchemas()
{
    static const QStringList names{"ORVEX", "ORVEX_PCP", "ORVEX_VEN", "ORVEX_PEC", "ORVEX_FIS", "ORVEX_MAT"};
    return names;
}

ErpConnection::ErpConnection(const QString &path, Schemas schemas, const QString &extension)
{
    open(path, schemas, extension);
}

ErpConnection::~ErpConnection()
{
    // Also right after a failed open, since SQLite may leave a handle that must be closed; a null
    // handle is ignored.
    sqlite3_close_v2(db_);
}

void ErpConnection::open(const QString &path, Schemas schemas, const QString &extension)
{
    // Only ":memory:" may be created. A wrong file path is thus an error and not a new, empty
    // database.
    const int flags = SQLITE_OPEN_READWRITE | (path == QLatin1String(":memory:") ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) != SQLITE_OK) {
        openError_ = QStringLiteral("open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db_)));
        return;
    }
    // A statement that meets another connection's lock retries for up to 10 seconds before it
    // fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    // Extension loading is switched on for the C API only, never for SQL's load_extension().
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char *error = nullptr;
    if (sqlite3_load_extension(db_, QFile::encodeName(extension).constData(), "sqlite3_erp_init", &error) !=
        SQLITE_OK) {
        openError_ = QStringLiteral("load %1: %2").arg(extension, QString::fromUtf8(error));
        sqlite3_free(error);
        return;
    }
    if (schemas == MainOnly)
        return;
    // The schema files lie beside the main one, named in lower case: ORVEX_PCP is attached from
    // orvex_pcp.sqlite.
    const QDir dir = QFileInfo(path).dir();
    for (const QString &schema : erpSchemas()) {
        // A file name can be bound as a parameter but a schema name cannot, so that one is joined
        // in from the fixed list.
        const SqlResult attached = query(QStringLiteral("ATTACH DATABASE ?1 AS ") + schema,
                                         {dir.filePath(schema.toLower() + QStringLiteral(".sqlite"))});
        if (!attached.ok()) {
            openError_ = attached.error;
            return;
        }
    }
}

namespace {

void bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_bind_null(statement, index);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local array is
        // gone before the statement runs.
        sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    // Types without a case of their own are bound as text, so a bool true arrives as 'true' and
    // not as 1.
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

// Columns count from 0, whereas bind() counts from 1. Integers come back as qlonglong even if
// bound from an int, and NULL as an invalid QVariant.
QVariant column(sqlite3_stmt *statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, index)),
                                 sqlite3_column_bytes(statement, index));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, index)),
                          sqlite3_column_bytes(statement, index));
    default:
        return QVariant();
    }
}

} // namespace

SqlResult ErpConnection::query(const QString &sql, const QVariantList &parameters) const
{
    SqlResult result;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        result.error = QString::fromUtf8(sqlite3_errmsg(db_));
        return result;
    }
    for (int i = 0; i < parameters.size(); ++i)
        bind(statement, i + 1, parameters[i]);
    int rc;
    // Rows read before a failing step stay in the result along with the error, so ok() has to be
    // checked even when there are rows.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            row << column(statement, i);
        result.rows << row;
    }
    if (rc != SQLITE_DONE)
        result.error = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return result;
}

QString ErpConnection::exec(const QString &script) const
{
    char *error = nullptr;
    // Execution stops at the first failing statement; what ran before it stays in effect unless
    // the script opened a transaction.
    if (sqlite3_exec(db_, script.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return QString();
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
    sqlite3_free(error);
    return message;
}

int ErpConnection::liveStatements() const
{
    int count = 0;
    // Passing null asks for the connection's first statement, and each one found leads to the
    // next.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db_, nullptr); s != nullptr; s = sqlite3_next_stmt(db_, s))
        ++count;
    return count;
}
