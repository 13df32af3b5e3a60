#include "query.h"

#include "../errors.h"
#include "database.h"
#include "statementobserver.h"
#include "transaction.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcQuery, "producao.platform.db.query", QtInfoMsg)

namespace platform::db {

// --- Param -------------------------------------------------------------------

void Param::setText(const QString &v)
{
    m_type = ParamType::Text;
    m_value = v;
}

void Param::setInteger(qlonglong v)
{
    m_type = ParamType::Integer;
    m_value = v;
}

void Param::setFloat(double v)
{
    m_type = ParamType::Float;
    m_value = v;
}

void Param::setDateTime(const QDateTime &v)
{
    m_type = v.isValid() ? ParamType::DateTime : ParamType::Null;
    m_value = v.isValid() ? QVariant(v) : QVariant();
}

void Param::setNull()
{
    m_type = ParamType::Null;
    m_value = QVariant();
}

void Param::setDataType(ParamType type)
{
    m_type = type == ParamType::Null ? ParamType::Null : ParamType::Unknown;
    m_value = QVariant();
}

void Param::setValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid()) {
        setNull();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        setInteger(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        setFloat(v.toDouble());
        break;
    case QMetaType::QDateTime:
        setDateTime(v.toDateTime());
        break;
    case QMetaType::QDate:
        setDateTime(v.toDate().startOfDay());
        break;
    default:
        setText(v.toString());
    }
}

void Param::clear()
{
    m_type = ParamType::Unknown;
    m_value = QVariant();
}

// --- Field -------------------------------------------------------------------

namespace {

// "yyyy-MM-dd HH:mm:ss", the way SQLite writes a date and time, read without
// Qt's format parser, which is slow; invalid for any other text, and for a
// time the clock skips (the parser decides about those).
QDateTime plainDateTime(const QString &text)
{
    if (text.size() != 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' ||
        text.at(13) != u':' || text.at(16) != u':')
        return {};
    int parts[6];
    const int at[6] = {0, 5, 8, 11, 14, 17};
    const int width[6] = {4, 2, 2, 2, 2, 2};
    for (int k = 0; k < 6; ++k) {
        int n = 0;
        for (int i = at[k]; i < at[k] + width[k]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return {};
            n = n * 10 + (c - u'0');
        }
        parts[k] = n;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return {};
    const QDateTime dt(date, time);
    return dt.date() == date && dt.time() == time ? dt : QDateTime();
}

} // namespace

QString Field::asString() const
{
    if (m_value.isNull())
        return {};
    if (m_value.typeId() == QMetaType::Double)
        return QString::number(m_value.toDouble(), 'g', 15);
    return m_value.toString();
}

double Field::asFloat() const
{
    return m_value.isNull() ? 0.0 : m_value.toDouble();
}

qlonglong Field::asInteger() const
{
    if (m_value.isNull())
        return 0;
    if (m_value.typeId() == QMetaType::Double)
        return qRound64(m_value.toDouble());
    bool ok = false;
    const qlonglong n = m_value.toLongLong(&ok);
    return ok ? n : qRound64(m_value.toDouble());
}

QDateTime Field::asDateTime() const
{
    if (m_value.isNull())
        return {};
    if (m_value.typeId() == QMetaType::QDateTime)
        return m_value.toDateTime();
    if (m_value.typeId() == QMetaType::QDate)
        return m_value.toDate().startOfDay();
    const QString text = m_value.toString().trimmed();
    if (const QDateTime dt = plainDateTime(text); dt.isValid())
        return dt;
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                               "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// --- KeptStatement, StatementCache ------------------------------------------

sqlite3_stmt *KeptStatement::sqlite() const
{
    if (!m_direct)
        return nullptr;
    const QVariant handle = m_query->result()->handle();
    return handle.isValid() ? *static_cast<sqlite3_stmt *const *>(handle.constData()) : nullptr;
}

void KeptStatement::finish()
{
    if (!m_direct)
        m_query->finish();
    else if (sqlite3_stmt *s = sqlite())
        sqlite3_reset(s);
}

StatementCache::~StatementCache()
{
    clear();
}

std::unique_ptr<KeptStatement> StatementCache::take(const QString &sql)
{
    const auto found = m_index.constFind(sql);
    if (found == m_index.constEnd())
        return nullptr;
    const auto entry = found.value();
    std::unique_ptr<KeptStatement> statement = std::move(entry->statement);
    m_index.erase(found);
    m_entries.erase(entry);
    return statement;
}

void StatementCache::put(const QString &sql, std::unique_ptr<KeptStatement> statement)
{
    // A select read only part way still holds its read snapshot.
    statement->finish();
    if (const auto found = m_index.constFind(sql); found != m_index.constEnd()) {
        // Two queries ran this text at once: one copy is enough.
        m_entries.splice(m_entries.begin(), m_entries, found.value());
        return;
    }
    m_entries.push_front({sql, std::move(statement)});
    m_index.insert(sql, m_entries.begin());
    while (qsizetype(m_entries.size()) > capacity) {
        m_index.remove(m_entries.back().sql);
        m_entries.pop_back();
    }
}

void StatementCache::clear()
{
    m_index.clear();
    m_entries.clear();
}

// --- SQLite's own interface ----------------------------------------------------

namespace {

// The connection's handle; null when it is not a SQLite connection or not open.
sqlite3 *sqliteHandle(const QSqlDatabase &connection)
{
    const QSqlDriver *driver = connection.driver();
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The error as Qt's driver words it, so that callers, the log and the
// transient rule read it the same either way.
QSqlError sqliteError(sqlite3 *handle, const char *driverText, QSqlError::ErrorType type, int code)
{
    return QSqlError(QString::fromLatin1(driverText), QString::fromUtf8(sqlite3_errmsg(handle)), type,
                     QString::number(code));
}

// What Qt's driver binds as NULL: a null variant, and a null string, byte
// array, date or time.
bool boundAsNull(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(v.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(v.constData())->isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt *statement, int slot, const QString &text)
{
    return sqlite3_bind_text16(statement, slot, text.utf16(), int(text.size() * sizeof(QChar)),
                               SQLITE_TRANSIENT);
}

// A value bound the way Qt's driver binds it.
int bindSqlite(sqlite3_stmt *statement, int slot, const QVariant &v)
{
    if (boundAsNull(v))
        return sqlite3_bind_null(statement, slot);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray *bytes = static_cast<const QByteArray *>(v.constData());
        return sqlite3_bind_blob64(statement, slot, bytes->constData(), sqlite3_uint64(bytes->size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(statement, slot, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, slot, *static_cast<const double *>(v.constData()));
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, slot, v.toLongLong());
    case QMetaType::QDateTime:
        return bindText(statement, slot, v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(statement, slot, v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(statement, slot, *static_cast<const QString *>(v.constData()));
    default:
        return bindText(statement, slot, v.toString());
    }
}

// Prepares a statement on a SQLite connection, by Qt's driver, to be run
// directly; null, with the error, when SQLite refused it.
std::unique_ptr<KeptStatement> prepareSqlite(const QSqlDatabase &connection, const QString &sql,
                                             QSqlError *error)
{
    auto query = std::make_unique<QSqlQuery>(connection);
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        *error = query->lastError();
        return nullptr;
    }
    auto kept = std::make_unique<KeptStatement>(std::move(query), true);
    if (!kept->sqlite()) {
        *error = QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("empty statement"),
                           QSqlError::StatementError, QString::number(SQLITE_MISUSE));
        return nullptr;
    }
    return kept;
}

// A kept statement is reused only on the connection it was prepared on.
std::unique_ptr<KeptStatement> takeSqlite(const std::shared_ptr<StatementCache> &cache, const QString &sql,
                                          sqlite3 *handle)
{
    std::unique_ptr<KeptStatement> kept = cache ? cache->take(sql) : nullptr;
    if (kept && (!kept->sqlite() || sqlite3_db_handle(kept->sqlite()) != handle))
        kept.reset();
    return kept;
}

} // namespace

void runKeptOnSqlite(const QSqlDatabase &connection, const std::shared_ptr<StatementCache> &cache,
                     const QString &sql)
{
    sqlite3 *handle = sqliteHandle(connection);
    if (!handle)
        throw DatabaseError(QStringLiteral("The connection %1 is closed").arg(connection.connectionName()));
    std::unique_ptr<KeptStatement> kept = takeSqlite(cache, sql, handle);
    if (!kept) {
        QSqlError error;
        kept = prepareSqlite(connection, sql, &error);
        if (!kept)
            throw databaseError(error, SqlDialect::Kind::SQLite);
    }
    const int rc = sqlite3_step(kept->sqlite());
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    StatementObserver::report(sql, {}, ok);
    if (!ok) {
        const QSqlError error = sqliteError(handle, "Unable to fetch row", QSqlError::ConnectionError, rc);
        sqlite3_reset(kept->sqlite());
        throw databaseError(error, SqlDialect::Kind::SQLite);
    }
    if (cache)
        cache->put(sql, std::move(kept));
}

// --- Query -------------------------------------------------------------------

Query::Running &Query::Running::operator=(Running &&other)
{
    if (this != &other) {
        release();
        statement = std::move(other.statement);
        sql = std::move(other.sql);
        cache = std::move(other.cache);
        ran = other.ran;
        keep = other.keep;
        fresh = other.fresh;
        firstRow = other.firstRow;
        atEnd = other.atEnd;
        changes = other.changes;
        other.ran = false;
    }
    return *this;
}

void Query::Running::release()
{
    std::unique_ptr<KeptStatement> done = std::move(statement);
    const std::shared_ptr<StatementCache> keeper = cache.lock();
    if (done && ran && keep && keeper)
        keeper->put(sql, std::move(done));
    ran = false;
    keep = true;
    fresh = false;
    firstRow = false;
    atEnd = false;
    changes = -1;
    cache.reset();
}

bool Query::Running::next()
{
    if (QSqlQuery *q = statement->query())
        return q->next();
    // Null once the connection closed under the query.
    sqlite3_stmt *s = statement->sqlite();
    if (!s || atEnd)
        return false;
    if (std::exchange(firstRow, false))
        return true;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return true;
    atEnd = true;
    if (rc != SQLITE_DONE) {
        // Read as the end of the rows, as Qt's driver does, but not unsaid.
        qCWarning(lcQuery).noquote() << "rows not read to their end (code" << rc
                                     << "):" << QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s)));
    }
    sqlite3_reset(s); // lets go of the read snapshot now
    return false;
}

QVariant Query::Running::value(int index) const
{
    if (QSqlQuery *q = statement->query())
        return q->value(index);
    sqlite3_stmt *s = statement->sqlite();
    if (!s)
        return {};
    switch (sqlite3_column_type(s, index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, index));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, index)),
                                   sqlite3_column_bytes(s, index)));
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(s, index)));
    }
    }
}

QStringList Query::Running::columnNames() const
{
    QStringList names;
    if (QSqlQuery *q = statement->query()) {
        const QSqlRecord record = q->record();
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        return names;
    }
    sqlite3_stmt *s = statement->sqlite();
    const int n = sqlite3_column_count(s);
    names.reserve(n);
    // Qt's driver drops the double quotes of a name.
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(s, i)).remove(u'"');
    return names;
}

int Query::Running::rowsAffected() const
{
    if (QSqlQuery *q = statement->query())
        return q->numRowsAffected();
    return changes;
}

Query::Query(QString databaseName)
    : m_databaseName(std::move(databaseName)), m_thread(QThread::currentThread())
{}

Query::~Query()
{
    close();
}

void Query::setDatabaseName(const QString &name)
{
    close();
    m_databaseName = name;
}

SqlDialect Query::dialect() const
{
    Database *db = Database::find(m_databaseName);
    if (!db)
        throw DatabaseError(QStringLiteral("Unknown database: %1").arg(m_databaseName));
    return db->dialect();
}

void Query::setSql(const QString &sql)
{
    setSql(QStringList{sql});
}

void Query::setSql(const QStringList &statements)
{
    close();
    m_statements = statements;
    syncParams();
}

void Query::addLine(const QString &line)
{
    close();
    if (m_statements.isEmpty())
        m_statements << line;
    else
        m_statements.last() += (m_statements.last().isEmpty() ? QString() : QStringLiteral("\n")) + line;
    syncParams();
}

void Query::syncParams()
{
    QList<Param> kept;
    QList<Prepared> prepared;
    for (const QString &statement : std::as_const(m_statements)) {
        prepared << prepare(statement);
        for (const QString &name : std::as_const(prepared.last().names)) {
            const bool listed = std::any_of(kept.cbegin(), kept.cend(), [&](const Param &p) {
                return p.name().compare(name, Qt::CaseInsensitive) == 0;
            });
            if (listed)
                continue;
            const auto old = std::find_if(m_params.cbegin(), m_params.cend(), [&](const Param &p) {
                return p.name().compare(name, Qt::CaseInsensitive) == 0;
            });
            kept << (old != m_params.cend() ? *old : Param(name));
        }
    }
    m_params = kept;
    for (Prepared &p : prepared) {
        for (const QString &name : std::as_const(p.names)) {
            const auto at = std::find_if(m_params.cbegin(), m_params.cend(), [&](const Param &x) {
                return x.name().compare(name, Qt::CaseInsensitive) == 0;
            });
            p.sources << (at - m_params.cbegin());
            p.sourceNames << at->name().constData();
        }
    }
    m_prepared = prepared;
}

bool Query::hasParam(const QString &name) const
{
    return std::any_of(m_params.cbegin(), m_params.cend(),
                       [&](const Param &p) { return p.name().compare(name, Qt::CaseInsensitive) == 0; });
}

Param &Query::paramByName(const QString &name)
{
    // Names are unique regardless of case: the spelling the statement uses
    // is found without folding case.
    for (Param &p : m_params)
        if (p.name() == name)
            return p;
    for (Param &p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

namespace {

struct Placeholder
{
    QString name;
    qsizetype at; // position of the colon
};

// Where quoted text or a comment that starts at `i` ends (its last
// character, or the text's end), or -1 when none starts there: neither holds
// parameters or columns.
qsizetype endOfQuoteOrComment(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    qsizetype end = -1;
    if (c == u'\'' || c == u'"')
        end = sql.indexOf(c, i + 1);
    else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-')
        end = sql.indexOf(u'\n', i);
    else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*')
        end = sql.indexOf(QLatin1String("*/"), i + 2) + 1; // its '/'; 0 when unclosed
    else
        return -1;
    return end <= 0 ? n : end;
}

// Parameters of a statement, skipping quoted text, comments and casts ("::").
QList<Placeholder> scanPlaceholders(const QString &sql)
{
    QList<Placeholder> found;
    const auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
    };
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (const qsizetype fim = endOfQuoteOrComment(sql, i); fim >= 0) {
            i = fim;
        } else if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            if (j > i + 1)
                found.append({sql.mid(i + 1, j - i - 1), i});
            i = j - 1;
        }
    }
    return found;
}

} // namespace

QStringList Query::placeholders(const QString &sql)
{
    QStringList names;
    for (const Placeholder &p : scanPlaceholders(sql))
        names << p.name;
    return names;
}

Query::Prepared Query::prepare(const QString &statement)
{
    Prepared p;
    const QList<Placeholder> found = scanPlaceholders(statement);
    // Positional markers: every driver but Oracle's takes them the same way.
    qsizetype from = 0;
    for (const Placeholder &ph : found) {
        p.names << ph.name;
        p.positional += QStringView(statement).mid(from, ph.at - from);
        p.positional += QLatin1Char('?');
        from = ph.at + ph.name.size() + 1;
    }
    p.positional += QStringView(statement).mid(from);
    return p;
}

// The parameter a placeholder takes its value from; null when there is none.
const Param *Query::paramFor(const Prepared &p, qsizetype k) const
{
    const qsizetype slot = p.sources.at(k);
    if (slot < m_params.size() && m_params.at(slot).name().constData() == p.sourceNames.at(k))
        return &m_params.at(slot);
    // The list was changed through params(): looked up by name.
    const QString &name = p.names.at(k);
    const auto param = std::find_if(m_params.cbegin(), m_params.cend(), [&](const Param &x) {
        return x.name().compare(name, Qt::CaseInsensitive) == 0;
    });
    return param == m_params.cend() ? nullptr : &*param;
}

namespace {

// PostgreSQL prepares only queries and data changes; Qt's driver prepares every statement.
bool preparableOnPostgres(const QString &sql)
{
    static const QRegularExpression first(QStringLiteral("^\\s*(\\w+)"));
    const QString word = first.match(sql).captured(1).toUpper();
    for (const char *keyword : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES", "MERGE"})
        if (word == QLatin1String(keyword))
            return true;
    return false;
}

// Whether the statement's result columns come from a "*" (SELECT *, t.*,
// RETURNING *): their number changes with the table. SQLite prepares a kept
// statement again by itself after another connection altered the table, but
// only once it runs, after Qt's driver has sized the row for the old number
// of columns; such a statement is prepared anew each time instead.
bool columnsFromAStar(const QString &sql)
{
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (const qsizetype fim = endOfQuoteOrComment(sql, i); fim >= 0) {
            i = fim;
        } else if (c == u'*') {
            qsizetype k = i - 1;
            while (k >= 0 && sql.at(k).isSpace())
                --k;
            if (k < 0)
                continue;
            if (sql.at(k) == u',' || sql.at(k) == u'.')
                return true;
            qsizetype from = k;
            while (from >= 0 && sql.at(from).isLetter())
                --from;
            const QStringView word = QStringView(sql).mid(from + 1, k - from);
            for (const char *keyword : {"SELECT", "DISTINCT", "ALL", "RETURNING"})
                if (word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

// The statement as the log may show it. The values bound to it never reach
// the log, nor does the text of its literals or of an Oracle password clause:
// a value spliced into the text (a role's password is) would otherwise be
// written there.
QString loggableText(const QString &sql)
{
    static const QRegularExpression password(QStringLiteral("\\bIDENTIFIED\\s+BY\\s+(\"[^\"]*\"|\\S+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString text = QString(sql).replace(password, QStringLiteral("IDENTIFIED BY ***"));
    QString shown;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'') {
            const qsizetype end = text.indexOf(c, i + 1);
            shown += QStringLiteral("'***'");
            i = end < 0 ? n : end;
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            const qsizetype end = text.indexOf(u'\n', i);
            shown += text.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? n : end - 1;
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            shown += text.mid(i, end < 0 ? -1 : end + 2 - i);
            i = end < 0 ? n : end + 1;
        } else {
            shown += c;
        }
    }
    // One line in the log; with the literals gone only layout changes.
    return shown.simplified();
}

// Logs a statement the driver refused and gives the error to raise. A busy or
// locked database is tried again by the station, so it is no warning.
DatabaseError refused(const QString &statement, const QSqlError &error, const SqlDialect &dialect,
                      QLatin1String step)
{
    // PostgreSQL adds the offending row's values on the lines after the first.
    QString reason = error.databaseText().section(u'\n', 0, 0).trimmed();
    if (reason.isEmpty())
        reason = error.driverText();
    const QString message = QStringLiteral("statement not %1 (%2, code %3): %4")
                                .arg(step, reason, error.nativeErrorCode(), loggableText(statement));
    DatabaseError e = databaseError(error, dialect.kind());
    if (e.transient())
        qCInfo(lcQuery).noquote() << message;
    else
        qCWarning(lcQuery).noquote() << message;
    return e;
}

// A statement that failed because the connection itself is gone: the
// connection is made anew before the next statement, and the error is one
// that may go away (the whole work can be tried again).
DatabaseError lost(Database &db, const QSqlDatabase &connection, DatabaseError error, const QSqlError &cause)
{
    if (!Database::isConnectionLoss(connection, cause))
        return error;
    db.connectionLost();
    return DatabaseError(error.message(), true);
}

// A kept statement is reused only on the connection it was prepared on and
// while the driver still holds it (closing a connection lets go of them all).
bool reusable(const KeptStatement &kept, const QSqlDatabase &connection)
{
    if (!kept.query())
        return false;
    const QSqlQuery &q = *kept.query();
    if (q.driver() != connection.driver())
        return false;
    const QVariant handle = q.result()->handle();
    return !handle.metaType().flags().testFlag(QMetaType::IsPointer) ||
           *static_cast<void *const *>(handle.constData()) != nullptr;
}

} // namespace

Query::Running Query::run(Database &db, const QSqlDatabase &connection, qsizetype index)
{
    const SqlDialect d = db.dialect();
    const QString &statement = m_statements.at(index);
    const Prepared &p = m_prepared.at(index);
    const QString &sql = d.isOracle() ? statement : p.positional;
    QList<QVariant> values;
    values.reserve(p.names.size());
    for (qsizetype k = 0; k < p.names.size(); ++k) {
        const Param *param = paramFor(p, k);
        if (!param || !param->isBound())
            throw DatabaseError(QStringLiteral("No value for parameter '%1'").arg(p.names.at(k)));
        values << (param->type() == ParamType::DateTime ? d.bindDateTime(param->value().toDateTime())
                                                        : param->value());
    }
    Running r;
    r.sql = sql;
    const std::shared_ptr<StatementCache> cache = db.statementCache();
    r.cache = cache;
    if (d.kind() == SqlDialect::Kind::SQLite) {
        runSqlite(r, connection, statement, values);
        return r;
    }
    if (cache) {
        r.statement = cache->take(sql);
        if (r.statement && !reusable(*r.statement, connection))
            r.statement.reset();
    }
    if (!r.statement) {
        r.statement = std::make_unique<KeptStatement>(std::make_unique<QSqlQuery>(connection));
        QSqlQuery *q = r.statement->query();
        // Qt's PostgreSQL driver reads a forward-only select row by row off the
        // connection, and the next statement on that connection throws the rest
        // away: a select read while another runs (a lookup per row, a grid
        // refreshed between two reads) would end early. There the rows come whole.
        q->setForwardOnly(d.kind() != SqlDialect::Kind::PostgreSQL);
        if (d.kind() == SqlDialect::Kind::PostgreSQL && !preparableOnPostgres(sql)) {
            // SET ROLE and the like cannot be prepared there: run as they are, and never kept.
            if (!values.isEmpty())
                throw DatabaseError(
                    QStringLiteral("This statement takes no parameters: %1").arg(statement.left(60)));
            const bool ok = q->exec(sql);
            StatementObserver::report(sql, values, ok);
            if (!ok)
                throw lost(db, connection, refused(statement, q->lastError(), d, QLatin1String("run")),
                           q->lastError());
            r.keep = false;
            r.fresh = true;
            r.ran = true;
            return r;
        }
        if (!q->prepare(sql)) {
            StatementObserver::report(sql, values, false);
            throw lost(db, connection, refused(statement, q->lastError(), d, QLatin1String("prepared")),
                       q->lastError());
        }
        r.keep = !columnsFromAStar(sql);
        r.fresh = true;
    }
    QSqlQuery *q = r.statement->query();
    // Every value is bound again, so nothing of the statement's last run stays.
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (d.isOracle())
            q->bindValue(QLatin1Char(':') + p.names.at(i), values.at(i));
        else
            q->bindValue(int(i), values.at(i));
    }
    const bool ok = q->exec();
    StatementObserver::report(sql, values, ok);
    if (!ok)
        throw lost(db, connection, refused(statement, q->lastError(), d, QLatin1String("run")),
                   q->lastError());
    r.ran = true;
    return r;
}

// On SQLite the statement goes through SQLite's own interface, on the handle
// of the same connection (its transaction, its busy timeout, its attached
// schemas): the first row, if any, is stepped onto as Qt's driver does, so
// that an error comes from the run rather than from the first read.
void Query::runSqlite(Running &r, const QSqlDatabase &connection, const QString &statement,
                      const QList<QVariant> &values)
{
    const SqlDialect d(SqlDialect::Kind::SQLite);
    sqlite3 *handle = sqliteHandle(connection);
    if (!handle)
        throw DatabaseError(QStringLiteral("The connection of database %1 is closed").arg(m_databaseName));
    const auto refuse = [&](const QSqlError &error, QLatin1String step) {
        StatementObserver::report(r.sql, values, false);
        return refused(statement, error, d, step);
    };
    r.statement = takeSqlite(r.cache.lock(), r.sql, handle);
    if (!r.statement) {
        r.keep = !columnsFromAStar(r.sql);
        QSqlError error;
        r.statement = prepareSqlite(connection, r.sql, &error);
        if (!r.statement)
            throw refuse(error, QLatin1String("prepared"));
        r.fresh = true;
    }
    sqlite3_stmt *s = r.statement->sqlite();
    if (sqlite3_bind_parameter_count(s) != values.size())
        throw refuse(QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                               QSqlError::StatementError, QString::number(SQLITE_RANGE)),
                     QLatin1String("run"));
    // Every value is bound again, so nothing of the statement's last run stays.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int rc = bindSqlite(s, int(i + 1), values.at(i));
        if (rc != SQLITE_OK)
            throw refuse(sqliteError(handle, "Unable to bind parameters", QSqlError::StatementError, rc),
                         QLatin1String("run"));
    }
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QSqlError error = sqliteError(handle, "Unable to fetch row", QSqlError::ConnectionError, rc);
        sqlite3_reset(s);
        throw refuse(error, QLatin1String("run"));
    }
    StatementObserver::report(r.sql, values, true);
    r.changes = sqlite3_changes(handle);
    r.firstRow = rc == SQLITE_ROW;
    r.atEnd = !r.firstRow;
    if (r.atEnd)
        sqlite3_reset(s);
    r.ran = true;
}

void Query::open()
{
    close();
    if (m_statements.size() != 1)
        throw DatabaseError(QStringLiteral("A query opens exactly one statement"));
    Database *db = Database::find(m_databaseName);
    if (!db)
        throw DatabaseError(QStringLiteral("Unknown database: %1").arg(m_databaseName));
    Running r = run(*db, db->connection(), 0);
    // A kept statement's columns are those it had when it was prepared: read
    // again only for a statement prepared now.
    if (r.fresh || m_columnsOf != r.sql) {
        const QStringList names = r.columnNames();
        const SqlDialect dialect = db->dialect();
        m_columns.clear();
        m_serverColumns.clear();
        m_upperColumns.clear();
        for (const QString &name : names) {
            m_serverColumns << name;
            // PostgreSQL folds an unquoted name to lower case where Oracle folds it to upper case:
            // callers see the names as the ERP's database gives them (a quoted "Data" stays as is).
            m_columns << dialect.resultColumnName(name);
            m_upperColumns << m_columns.last().toUpper();
        }
        m_columnsOf = r.sql;
    }
    m_query = std::move(r);
    m_open = true;
    m_thread = QThread::currentThread();
    m_recNo = 0;
    m_eof = !m_query.next();
    db->registerQuery(this);
}

void Query::execSql()
{
    close();
    Database *db = Database::find(m_databaseName);
    if (!db)
        throw DatabaseError(QStringLiteral("Unknown database: %1").arg(m_databaseName));
    const QSqlDatabase connection = db->connection();
    for (qsizetype i = 0; i < m_statements.size(); ++i) {
        const Running r = run(*db, connection, i);
        m_rowsAffected = r.rowsAffected();
    }
}

void Query::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_eof = true;
    m_query.release();
    if (Database *db = Database::find(m_databaseName))
        db->unregisterQuery(this);
}

void Query::next()
{
    if (!m_open || m_eof)
        return;
    ++m_recNo;
    m_eof = !m_query.next();
}

void Query::first()
{
    open();
}

int Query::fieldCount() const
{
    return int(m_columns.size());
}

bool Query::hasField(const QString &name) const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(),
                       [&](const QString &c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
}

Field Query::field(int index) const
{
    if (!m_open)
        throw DatabaseError(QStringLiteral("Query is not open"));
    if (index < 0 || index >= m_columns.size())
        throw DatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return Field(m_columns.at(index), m_eof ? QVariant() : m_query.value(index));
}

QVariantMap Query::currentRow() const
{
    QVariantMap row;
    if (!m_open || m_eof)
        return row;
    for (int i = 0; i < m_columns.size(); ++i)
        row.insert(m_upperColumns.at(i), m_query.value(i));
    return row;
}

namespace {

ColumnKind kindOfDeclaredType(const QByteArray &declared)
{
    const QByteArray type = declared.toUpper();
    const auto has = [&](const char *part) { return type.contains(part); };
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return ColumnKind::Text;
    if (has("DATE") || has("TIME"))
        return ColumnKind::Date;
    if (has("BLOB") || has("RAW") || has("INTERVAL"))
        return ColumnKind::Other;
    if (has("NUMBER") || has("INT") || has("REAL") || has("FLOA") || has("DOUB") || has("DEC") ||
        has("NUMERIC"))
        return ColumnKind::Numeric;
    return ColumnKind::Other;
}

ColumnKind kindOfMetaType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return ColumnKind::Numeric;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ColumnKind::Date;
    case QMetaType::QString:
        return ColumnKind::Text;
    default:
        return ColumnKind::Other;
    }
}

} // namespace

ColumnKind Query::columnKind(int index) const
{
    if (!m_open)
        throw DatabaseError(QStringLiteral("Query is not open"));
    if (index < 0 || index >= m_columns.size())
        throw DatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    if (const QSqlQuery *q = m_query.statement->query())
        return kindOfMetaType(q->record().field(index).metaType().id());
    sqlite3_stmt *statement = m_query.statement->sqlite();
    if (!statement)
        return ColumnKind::Other;
    if (const char *declared = sqlite3_column_decltype(statement, index))
        return kindOfDeclaredType(QByteArray(declared));
    // The statement stands on the current row; past the last one it is
    // reset and holds no value.
    if (m_eof)
        return ColumnKind::Text;
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return ColumnKind::Numeric;
    case SQLITE_BLOB:
        return ColumnKind::Other;
    default:
        return ColumnKind::Text;
    }
}

Field Query::fieldByName(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return field(i);
    throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

} // namespace platform::db
