#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace platform::db {

// Sees every statement the calling thread sends through this layer, in the
// order sent: a Query's statements, a Transaction's BEGIN, COMMIT and
// ROLLBACK, a Savepoint's statements. It is for measuring tools (a benchmark
// replays what the station sent, to time the same work done directly), not for
// the station: none is installed in a running station, where the check costs a
// statement one test of a thread-local pointer.
class StatementObserver
{
public:
    virtual ~StatementObserver() = default;

    // A statement the database ran, or refused (ok false): its text as the
    // driver got it (with "?" markers where the database takes them), and the
    // values bound to it, in the order of the markers, as the driver got them.
    virtual void statement(const QString &sql, const QList<QVariant> &values, bool ok) = 0;

    // Installs an observer for the calling thread (null: none); returns the one it replaces.
    static StatementObserver *install(StatementObserver *observer)
    {
        StatementObserver *before = current;
        current = observer;
        return before;
    }

    // Tells the calling thread's observer, if any.
    static void report(const QString &sql, const QList<QVariant> &values, bool ok)
    {
        if (current)
            current->statement(sql, values, ok);
    }

private:
    static inline thread_local StatementObserver *current = nullptr;
};

} // namespace platform::db
