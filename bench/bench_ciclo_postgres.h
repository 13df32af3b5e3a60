#pragma once

// The cycle benchmark on PostgreSQL: what the station's connection sends,
// written down on the client side (the server keeps no trace of a session's
// bound values), and the same statements run again through libpq directly.

#include "bench_ciclo.h"
#include "platform/db/statementobserver.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QVariant>
#include <cctype>
#include <libpq-fe.h>
#include <vector>

// The station's statements as its thread sends them: text, values and
// whether the server took them, BEGIN, COMMIT and savepoints included.
class PostgresCapture : public Capture, public platform::db::StatementObserver
{
public:
    void start(const QSqlDatabase &, int boxCount) override
    {
        reset(boxCount);
        platform::db::StatementObserver::install(this);
    }
    void stop() override { platform::db::StatementObserver::install(nullptr); }

    void statement(const QString &sql, const QList<QVariant> &values, bool ok) override
    {
        if (box < 0)
            return;
        Statement s;
        s.sql = sql.toUtf8();
        s.ok = ok;
        s.toTheEnd = true;
        for (const QVariant &v : values)
            s.values << valueOf(v);
        add(s);
        if (ok && isCommit(s.sql))
            ++commits[box];
    }

private:
    static Value valueOf(const QVariant &v)
    {
        Value value;
        if (v.isNull())
            return value;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            value.type = SQLITE_INTEGER;
            value.integer = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            value.type = SQLITE_FLOAT;
            value.real = v.toDouble();
            break;
        case QMetaType::QByteArray:
            value.type = SQLITE_BLOB;
            value.bytes = v.toByteArray();
            break;
        default:
            value.type = SQLITE_TEXT;
            value.bytes = v.toString().toUtf8();
        }
        return value;
    }
};

// A statement's text for libpq: its "?" markers become $1, $2, ... (outside
// quoted text and comments, as Qt's driver numbers them).
inline QByteArray numberedMarkers(const QByteArray &sql)
{
    QByteArray out;
    out.reserve(sql.size() + 16);
    int next = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = sql.at(i);
        qsizetype end = -1;
        if (c == '\'' || c == '"') {
            end = sql.indexOf(c, i + 1);
        } else if (c == '-' && i + 1 < n && sql.at(i + 1) == '-') {
            end = sql.indexOf('\n', i);
        } else if (c == '/' && i + 1 < n && sql.at(i + 1) == '*') {
            end = sql.indexOf("*/", i + 2);
            end = end < 0 ? -1 : end + 1;
        } else if (c == '?') {
            out += '$' + QByteArray::number(++next);
            continue;
        } else {
            out += c;
            continue;
        }
        end = end < 0 ? n - 1 : end;
        out += sql.mid(i, end - i + 1);
        i = end;
    }
    return out;
}

// Runs the statements through libpq on a connection of its own: a text the
// run uses more than once is prepared once (PQprepare) and then only
// executed; one used once is sent with its values in one round trip
// (PQexecParams), as preparing it first would only add one. Values go as
// text parameters (bytes as binary), as Qt's driver sends them as literals
// of the same text; every value of every row of every result is read.
class PostgresReplay : public Replayer
{
public:
    PostgresReplay(PGconn *connection, const QList<Box> &boxes, qsizetype texts)
        : m_connection(connection), m_prepared(texts, false), m_uses(texts, 0), m_texts(texts)
    {
        for (const Box &box : boxes)
            for (const Statement &s : box) {
                ++m_uses[s.id];
                if (m_texts[s.id].isEmpty())
                    m_texts[s.id] = numberedMarkers(s.sql);
            }
    }

    bool run(const Statement &s) override
    {
        const int count = int(s.values.size());
        m_text.resize(count);
        m_data.resize(count);
        m_lengths.resize(count);
        m_formats.resize(count);
        for (int i = 0; i < count; ++i) {
            const Value &v = s.values.at(i);
            m_formats[i] = v.type == SQLITE_BLOB ? 1 : 0;
            switch (v.type) {
            case SQLITE_NULL:
                m_data[i] = nullptr;
                m_lengths[i] = 0;
                continue;
            case SQLITE_INTEGER:
                m_text[i] = QByteArray::number(v.integer);
                break;
            case SQLITE_FLOAT:
                m_text[i] = QByteArray::number(v.real, 'g', QLocale::FloatingPointShortest);
                break;
            default:
                m_text[i] = v.bytes;
            }
            m_data[i] = m_text[i].constData();
            m_lengths[i] = int(m_text[i].size());
        }
        PGresult *result = nullptr;
        const QByteArray name = "s" + QByteArray::number(s.id);
        if (m_prepared[s.id]) {
            result = PQexecPrepared(m_connection, name.constData(), count, m_data.data(), m_lengths.data(),
                                    m_formats.data(), 0);
        } else if (m_uses[s.id] > 1) {
            PGresult *prepared =
                PQprepare(m_connection, name.constData(), m_texts[s.id].constData(), count, nullptr);
            const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
            if (!ok)
                m_error = QString::fromUtf8(PQresultErrorMessage(prepared)).trimmed();
            PQclear(prepared);
            if (!ok)
                return !s.ok; // refused at its preparation, as the station's was
            m_prepared[s.id] = true;
            result = PQexecPrepared(m_connection, name.constData(), count, m_data.data(), m_lengths.data(),
                                    m_formats.data(), 0);
        } else {
            result = PQexecParams(m_connection, m_texts[s.id].constData(), count, nullptr, m_data.data(),
                                  m_lengths.data(), m_formats.data(), 0);
        }
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (status == PGRES_TUPLES_OK) {
            const int rows = PQntuples(result), columns = PQnfields(result);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    m_sink += PQgetlength(result, r, c) +
                              (PQgetisnull(result, r, c) ? 0 : *PQgetvalue(result, r, c));
        }
        if (!ok)
            m_error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        return ok == s.ok;
    }
    QString error() const override { return m_error; }

private:
    PGconn *m_connection;
    QList<bool> m_prepared;
    QList<int> m_uses;
    QList<QByteArray> m_texts; // with numbered markers
    std::vector<QByteArray> m_text;
    std::vector<const char *> m_data;
    std::vector<int> m_lengths, m_formats;
    QString m_error;
    qint64 m_sink = 0; // the values are read, not thrown away unread
};

inline PGconn *postgresHandleOf(const QSqlDatabase &db)
{
    // Qt names the handle's type after libpq's struct behind PGconn.
    const QVariant v = db.driver()->handle();
    if (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}
