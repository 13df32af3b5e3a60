#pragma once

// linha-sim and erp-host run side by side on a test database, as the
// end-to-end tests drive them.

#include "erpfixture.h"

#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The message of an accepted box's record.
extern const QString Accepted;

// What linha-sim says when its stock check held.
extern const QString StockCheckHolds;

// What the reading thread logs right before it pauses between a box's stock
// entry and its record (PRODUCAO_STATION_PAUSEINSIDEBOXMS).
extern const QString PauseLine;

// The end of a long text (a host's standard error after many boxes): its end tells.
QString tail(const QString &text, int chars = 6000);

// Qt Test cuts long failure messages: the whole report goes to the log first.
bool reported(bool holds, const QString &report);

// linha-sim on a test database.
class LinhaSim
{
public:
    LinhaSim() = default;
    ~LinhaSim();
    LinhaSim(const LinhaSim &) = delete;
    LinhaSim &operator=(const LinhaSim &) = delete;

    // Starts it and waits until it has made its devices; false when it never did.
    bool start(const ErpTestDatabase &erp, const QStringList &args);
    // What a station needs to find the line and start it by itself: the lines
    // linha-sim printed (serial port aliases, or a conveyor line's number and
    // station name) over line 4 and station ESTACAO01.
    QProcessEnvironment stationEnvironment() const { return m_environment; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // SIGTERM: no new boxes; it waits for the one on the line, checks and ends.
    void stop() { m_process.terminate(); }
    // Waits for its end; kills it after the time-out and returns false.
    bool waitForFinished(int timeoutMs);
    // Its exit code, -1 when it did not end by itself.
    int exitCode() const;
    // What it printed so far.
    QString output();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QProcessEnvironment m_environment;
    QByteArray m_output;
};

// erp-host running the station on a test database; its standard error is kept.
class StationHost
{
public:
    StationHost() = default;
    ~StationHost();
    StationHost(const StationHost &) = delete;
    StationHost &operator=(const StationHost &) = delete;

    void start(const QProcessEnvironment &environment, const ErpTestDatabase &erp,
               const QStringList &args = {});
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    // Waits until `text` comes on its standard error after this call.
    bool waitForError(const QString &text, int timeoutMs);
    // SIGKILL, and the process reaped.
    void kill();
    // SIGTERM, as an operator closing the window; false when it had to be killed after the time-out.
    bool terminate(int timeoutMs);
    bool exitedNormally() const;
    int exitCode() const { return m_process.exitCode(); }
    QString errors();

private:
    void readErrors();
    QProcess m_process;
    QByteArray m_errors;
};

// The host's and linha-sim's ends of a run until linha-sim has sent its boxes.
struct LineRun
{
    bool ended = false;
    int exitCode = -1;
    QString output; // linha-sim's summary, its errors and the host's
    QProcessEnvironment hostEnvironment;
    bool hostNormalExit = false;
    int hostExitCode = -1;
};

LineRun runLine(const ErpTestDatabase &erp, const QStringList &simArgs, int timeoutMs,
                const QStringList &hostArgs = {});

// A script's box counts by expected outcome, read here apart from linha-sim.
QMap<QString, int> scriptCounts(const QString &file);

// A connection of the test's own, closed at the end of its scope.
class TestConnection
{
public:
    TestConnection(ErpTestDatabase &erp, const QString &name) : m_name(name), m_db(erp.connect(name)) {}
    ~TestConnection();
    TestConnection(const TestConnection &) = delete;
    TestConnection &operator=(const TestConnection &) = delete;
    const QSqlDatabase &db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Records of the station so far.
int recordCount(const QSqlDatabase &db);
// Waits until there are at least `records`, or linha-sim has ended.
bool waitForRecords(const QSqlDatabase &db, int records, const LinhaSim &sim, int timeoutMs);

// Separation lots agree with their boxes: a lot weighs what its pre-labels
// weigh, which is its accepted boxes' stock and its samples; every pre-label
// in a lot has its accepted or sample record; the samples are the boxes
// marked so, each lot's first box is one, and a lot another followed has
// all of its samples. Fails the current test otherwise.
void checkSeparationLots(const QSqlDatabase &db);
