#pragma once

// What the cycle benchmark writes down of the station's work, box by box, to
// run it again directly: on SQLite from SQLite's own trace, on PostgreSQL from
// the statements the station's database layer sent.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <sqlite3.h>

// A value bound to a statement. Its kind is one of SQLite's five type codes,
// which name the kinds both databases get from the station: null, integer,
// real, text (UTF-8) and bytes.
struct Value
{
    int type = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};

// One statement the station ran: its text as prepared, the values it ran
// with, whether the database took it, and on SQLite how far it was stepped:
// the rows the station fetched, and whether it went on to the end or was
// reset before (PostgreSQL hands over whole results).
struct Statement
{
    int id = -1; // one per distinct text
    QByteArray sql;
    QList<Value> values;
    int rows = 0;
    bool toTheEnd = false;
    bool ok = true;
};
using Box = QList<Statement>;

inline QByteArray firstWord(const QByteArray &sql)
{
    return sql.trimmed().split(' ').value(0).toUpper();
}

inline bool isCommit(const QByteArray &sql)
{
    const QByteArray word = firstWord(sql);
    return word == "COMMIT" || word == "END";
}

// What a run of the station left written down: the statements of each box,
// and its commits.
struct Capture
{
    virtual ~Capture() = default;
    // On the cycle's thread, with its connection, before the first box; and after the last.
    virtual void start(const QSqlDatabase &connection, int boxCount) = 0;
    virtual void stop() = 0;

    // Statements belong to this box while it is not negative.
    int box = -1;
    QList<Box> boxes;
    QHash<QByteArray, int> ids; // the distinct texts
    QList<int> commits;         // per box
    int untaken = 0;            // statements replayed with their values written in
    int inside = 0;             // statements run inside others (triggers, the ERP's functions)
    int filesWritten = 0;       // SQLite: by the commits, each one a WAL file synced with synchronous=FULL

    // Keeps a statement of the current box, with one copy of each text.
    Statement &add(Statement s)
    {
        const auto known = ids.constFind(s.sql);
        if (known != ids.constEnd()) {
            s.id = known.value();
            s.sql = known.key();
        } else {
            s.id = int(ids.size());
            ids.insert(s.sql, s.id);
        }
        boxes[box] << s;
        return boxes[box].last();
    }

protected:
    void reset(int boxCount)
    {
        boxes = QList<Box>(boxCount);
        commits = QList<int>(boxCount, 0);
    }
};

// Runs the captured statements again, directly on a database.
class Replayer
{
public:
    virtual ~Replayer() = default;
    // False, with the reason in error(), when the statement did not end as it did for the station.
    virtual bool run(const Statement &s) = 0;
    virtual QString error() const = 0;
};
