#pragma once

#include "sqldialect.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <list>
#include <memory>

class QThread;
struct sqlite3;
struct sqlite3_stmt;

namespace platform::db {

class Database;

enum class ParamType
{
    Unknown,
    Text,
    Integer,
    Float,
    DateTime,
    Null
};

// A named parameter of a statement. Names match without regard to case.
class Param
{
public:
    explicit Param(QString name = {}) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    ParamType type() const { return m_type; }
    bool isBound() const { return m_type != ParamType::Unknown; }
    const QVariant &value() const { return m_value; }

    void setText(const QString &v);
    void setInteger(qlonglong v);
    void setFloat(double v);
    void setDateTime(const QDateTime &v);
    void setNull();
    void setDataType(ParamType type); // also unbinds: the value must be set again
    // Takes the type from the variant (strings, numbers, date-times, null).
    void setValue(const QVariant &v);
    void clear();

private:
    QString m_name;
    ParamType m_type = ParamType::Unknown;
    QVariant m_value;
};

// What a result column holds, told apart the way the ERP's layouts format
// their columns.
enum class ColumnKind
{
    Numeric,
    Date,
    Text,
    Other
};

// A column of the current row.
class Field
{
public:
    Field(QString name, QVariant value) : m_name(std::move(name)), m_value(std::move(value)) {}
    const QString &name() const { return m_name; }
    const QVariant &value() const { return m_value; }
    bool isNull() const { return m_value.isNull(); }
    QString asString() const;
    double asFloat() const;
    qlonglong asInteger() const;
    QDateTime asDateTime() const;

private:
    QString m_name;
    QVariant m_value;
};

// A statement prepared on a connection. On SQLite it is prepared by Qt's
// driver, which finalizes it when its connection closes (whoever closes it),
// but bound, stepped and read through SQLite's own interface, without the
// driver's conversions of every column on every run; elsewhere Qt's driver
// runs it.
class KeptStatement
{
public:
    explicit KeptStatement(std::unique_ptr<QSqlQuery> query, bool direct = false)
        : m_query(std::move(query)), m_direct(direct)
    {}
    KeptStatement(const KeptStatement &) = delete;
    KeptStatement &operator=(const KeptStatement &) = delete;

    // The statement Qt's driver runs; null for one run directly.
    QSqlQuery *query() const { return m_direct ? nullptr : m_query.get(); }
    // The statement run directly; null otherwise, and once its connection closed.
    sqlite3_stmt *sqlite() const;
    // Lets go of a select's rows (and of the read snapshot they hold).
    void finish();

private:
    std::unique_ptr<QSqlQuery> m_query;
    bool m_direct = false;
};

// The prepared statements of one connection, kept by the text the driver
// got, so that a statement run on every box is prepared once. Only the
// connection's own thread uses it. A statement is out of the cache while a
// query runs it, so two queries never share one; beyond the cap the least
// recently used go, so statements whose text changes from box to box cannot
// pile up. It goes before its connection closes.
class StatementCache
{
public:
    static constexpr qsizetype capacity = 256;

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The idle statement prepared with this text, now the caller's; null
    // when there is none.
    std::unique_ptr<KeptStatement> take(const QString &sql);
    // Keeps a statement whose run went well, finished, as the most recent.
    void put(const QString &sql, std::unique_ptr<KeptStatement> statement);
    qsizetype size() const { return qsizetype(m_entries.size()); }
    void clear();

private:
    struct Entry
    {
        QString sql;
        std::unique_ptr<KeptStatement> statement;
    };
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

// Runs a statement without parameters or rows (BEGIN, COMMIT) on a SQLite
// connection through the connection's kept statements; throws DatabaseError
// as a Query would.
void runKeptOnSqlite(const QSqlDatabase &connection, const std::shared_ptr<StatementCache> &cache,
                     const QString &sql);

// A statement on a named database of the system, in the manner of the ERP's
// own queries: SQL text, named parameters (":name", ":1"), open and fetch, or
// execute. Every outside value goes in as a parameter; a statement whose
// parameters are not all bound is refused before it reaches the driver,
// which would quietly run it with NULL.
class Query
{
public:
    explicit Query(QString databaseName = QStringLiteral("Data_Base"));
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const QString &databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name);
    // The dialect of the database this query runs on.
    SqlDialect dialect() const;

    // One statement, or several that run in order (blocks on databases
    // without stored code). Parameters already bound keep their values when
    // their names stay.
    void setSql(const QString &sql);
    void setSql(const QStringList &statements);
    void addLine(const QString &line); // to the last statement, on a new line
    QStringList statements() const { return m_statements; }
    QString text() const { return m_statements.join(QStringLiteral(";\n")); }

    QList<Param> &params() { return m_params; }
    Param &paramByName(const QString &name);
    bool hasParam(const QString &name) const;

    void open();
    void execSql();
    void close();
    bool isOpen() const { return m_open; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_open && m_eof && m_recNo == 0; }
    void next();
    void first(); // reruns the statement: results are read forward only
    int rowsAffected() const { return m_rowsAffected; }

    Field fieldByName(const QString &name) const;
    // The current row, field names in upper case; empty at the end.
    QVariantMap currentRow() const;
    bool hasField(const QString &name) const;
    Field field(int index) const;
    int fieldCount() const;
    // The kind of a column of the open query. SQLite keeps Oracle's type
    // names as declared types (NUMBER, DATE, VARCHAR2), which the driver's
    // record does not tell apart: there a column of a table has the kind of
    // its declared type, and an expression that of the current row's value
    // (text when there is none). Other databases: the driver's field type.
    ColumnKind columnKind(int index) const;
    // A column's name as the database spells it (PostgreSQL: lower case where
    // the query's own names are given as Oracle would, in upper case), for a
    // statement that quotes it.
    QString serverColumnName(int index) const { return m_serverColumns.value(index); }

    QThread *thread() const { return m_thread; }

    // The names of the placeholders of a statement, in order of appearance.
    static QStringList placeholders(const QString &sql);

private:
    // A statement's placeholders, found once when its text is set rather
    // than on every run, and the parameter each one takes its value from.
    struct Prepared
    {
        QString positional; // the text with "?" markers (all drivers but Oracle's)
        QStringList names;
        QList<qsizetype> sources; // index in m_params of each name
        QList<const QChar *>
            sourceNames; // that parameter's name then: a Param put in its place since differs
    };
    // A statement run for this query; back to its connection's cache when
    // done, unless its run failed, its columns come from a "*" (their number
    // may change under it), or the connection has gone meanwhile.
    struct Running
    {
        Running() = default;
        Running(Running &&) = default;
        Running &operator=(Running &&other);
        ~Running() { release(); }
        void release();
        // The next row; false at the end.
        bool next();
        // A column of the current row, as Qt's driver gives it.
        QVariant value(int index) const;
        QStringList columnNames() const;
        int rowsAffected() const;

        std::unique_ptr<KeptStatement> statement;
        QString sql;
        std::weak_ptr<StatementCache> cache;
        bool ran = false;
        bool keep = true;
        bool fresh = false;    // prepared for this run, not taken from the cache
        bool firstRow = false; // SQLite: the run stepped onto the first row, not read yet
        bool atEnd = false;    // SQLite: no row left (a step now would run the statement again)
        int changes = -1;      // SQLite: rows the run changed
    };
    static Prepared prepare(const QString &statement);
    Running run(Database &db, const QSqlDatabase &connection, qsizetype statement);
    void runSqlite(Running &r, const QSqlDatabase &connection, const QString &statement,
                   const QList<QVariant> &values);
    const Param *paramFor(const Prepared &p, qsizetype k) const;
    void syncParams();

    QString m_databaseName;
    QStringList m_statements;
    QList<Param> m_params;
    QList<Prepared> m_prepared; // one per statement
    Running m_query;
    QStringList m_columns;
    QStringList m_serverColumns; // as the database named them
    QStringList m_upperColumns;  // as currentRow() names them
    QString m_columnsOf;         // the text the columns were read from
    bool m_open = false;
    bool m_eof = true;
    int m_recNo = 0;
    int m_rowsAffected = -1;
    QThread *m_thread;
};

} // namespace platform::db
