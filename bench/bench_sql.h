#pragma once

// The statements that fill the benchmarks' ERP databases are written once for
// SQLite and PostgreSQL: only these fragments differ between the two.

#include "erpfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <cstdio>
#include <cstdlib>

class FillSql
{
public:
    explicit FillSql(bool postgres) : m_postgres(postgres) {}

    // Put before a statement that reads "FROM n": the rows i = first .. last.
    QString numbers(qint64 last, qint64 first = 1) const
    {
        return m_postgres
                   ? QStringLiteral("WITH n(i) AS (SELECT generate_series(%1::bigint, %2)) ")
                         .arg(first)
                         .arg(last)
                   : QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) ")
                         .arg(first)
                         .arg(last);
    }
    // An integer expression as text, zero-padded to `width` digits.
    QString padded(const QString &expression, int width) const
    {
        // Put together without arg(): "%0" would count as a place marker.
        const QString digits = QString::number(width);
        return m_postgres ? QStringLiteral("lpad(CAST(") + expression + QStringLiteral(" AS text), ") +
                                digits + QStringLiteral(", '0')")
                          : QStringLiteral("printf('%0") + digits + QStringLiteral("d', ") + expression +
                                QLatin1Char(')');
    }
    // The local date and time this many days ago (an integer expression), to the second.
    QString daysAgo(const QString &days) const
    {
        return m_postgres ? QStringLiteral("(LOCALTIMESTAMP(0) - (%1) * interval '1 day')").arg(days)
                          : QStringLiteral("datetime('now', 'localtime', '-' || (%1) || ' days')").arg(days);
    }
    // The local date this many days ago, as the database keeps a day in a date column.
    QString dateDaysAgo(const QString &days) const
    {
        return m_postgres ? QStringLiteral("(CURRENT_DATE - CAST(%1 AS integer))").arg(days)
                          : QStringLiteral("date('now', 'localtime', '-' || (%1) || ' days')").arg(days);
    }
    // Today at midnight, as the ERP keeps an order's day.
    QString today() const
    {
        return m_postgres ? QStringLiteral("CAST(CURRENT_DATE AS timestamp(0))")
                          : QStringLiteral("datetime(date('now', 'localtime'))");
    }
    // The local date and time now, to the second.
    QString now() const
    {
        return m_postgres ? QStringLiteral("LOCALTIMESTAMP(0)")
                          : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
    }
    // A date-time given as text ("yyyy-MM-dd HH:mm:ss", e.g. a bound value)
    // plus a number of seconds (an integer expression).
    QString secondsAfter(const QString &dateTime, const QString &seconds) const
    {
        return m_postgres ? QStringLiteral("(CAST(%1 AS timestamp(0)) + (%2) * interval '1 second')")
                                .arg(dateTime, seconds)
                          : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', %1, '+' || (%2) || ' seconds')")
                                .arg(dateTime, seconds);
    }
    // A day given as text ("yyyy-MM-dd", e.g. a bound value) for a date column.
    QString day(const QString &text) const
    {
        return m_postgres ? QStringLiteral("CAST(%1 AS timestamp(0))").arg(text) : text;
    }

private:
    bool m_postgres;
};

// Settles a freshly filled PostgreSQL database as a running plant's is: its
// statistics gathered and its pages marked visible, as the server's autovacuum
// would have done by then (and would otherwise do in the middle of a timed
// run). Without statistics the planner takes a range of ids for a third of
// the table and reads all of it. SQLite plans without them: nothing to do.
inline void settleDatabase(ErpTestDatabase &erp)
{
    if (!erp.isPostgres())
        return;
    {
        QSqlQuery q(erp.admin(QStringLiteral("settle")));
        if (!q.exec(QStringLiteral("VACUUM ANALYZE"))) {
            std::fprintf(stderr, "cannot settle the database: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
    }
    ErpTestDatabase::disconnect(QStringLiteral("settle"));
}
