#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private CUPS scheduler for one test program: its own configuration,
// spool and log under a temporary folder, reached through a local socket
// there. Making one points CUPS_SERVER at it for the whole process, before
// the code under test asks CUPS anything; no system service is touched.
//
// Queues print to files in the same folder through a pass-through driver, so
// each job's bytes land in the file as the job carried them (each job
// replaces the file's content).
class CupsFixture
{
public:
    CupsFixture();
    ~CupsFixture();
    CupsFixture(const CupsFixture &) = delete;
    CupsFixture &operator=(const CupsFixture &) = delete;

    // Empty when the scheduler runs; otherwise why it could not (a test skips).
    QString error() const { return m_error; }
    bool isRunning() const { return m_cupsd.state() == QProcess::Running; }
    QString socketPath() const;

    // Starts (again, with the queues it had) or stops the scheduler.
    bool start();
    void stop();

    // A queue printing to a file of its own; the file's path, empty on failure.
    QString addFileQueue(const QString &name);
    bool removeQueue(const QString &name);
    bool setDefault(const QString &name);
    // A queue that does not accept jobs refuses new ones.
    bool setAccepting(const QString &name, bool accepting);

    // Jobs of the queue that completed since the scheduler first started.
    int completedJobs(const QString &queue) const;
    // Waits until the queue has no job waiting or printing; false after 30 s.
    bool waitIdle(const QString &queue) const;
    // The bytes of the queue's file (the last job's).
    QByteArray output(const QString &queue) const;

    // The scheduler's error log, for a failure's explanation.
    QString log() const;

private:
    bool admin(const QString &tool, const QStringList &arguments);
    QString outputPath(const QString &queue) const;
    void writeConfiguration();

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_error;
};
