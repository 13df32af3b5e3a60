#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The printer spooler, as CUPS: the installed queues, the process-wide current
// printer, and jobs handed to a queue. The server is CUPS's usual one, or the
// one CUPS_SERVER names. Every call may run on any thread.
namespace platform::print {

// The step of a spooler job that failed.
enum class JobStep
{
    None,        // the job was scheduled
    FindPrinter, // no such queue, or no spooler to ask
    CreateJob,   // the queue refused a new job
    SendData,    // the document did not reach the queue whole
    Schedule     // the queue did not take the finished document
};

struct JobResult
{
    JobStep failedStep = JobStep::None;
    int status = 0; // CUPS's status (ipp_status_t) of the failed step; 0 when scheduled
    QString statusText;
    int jobId = 0; // the job's number once created

    bool ok() const { return failedStep == JobStep::None; }
    // One line for a log: the step, the status and its text.
    QString describe() const;
};

// The document formats a queue is given.
inline constexpr const char *kFormatRaw = "application/vnd.cups-raw";
inline constexpr const char *kFormatPdf = "application/pdf";

// The installed queues, in the spooler's order (instances left out).
QStringList installedPrinters();
// The queue the spooler takes by default; empty when there is none.
QString defaultPrinter();
// The first installed queue whose name contains `filter`, without regard to
// case; empty when none does.
QString findPrinter(const QString &filter);

// The printer of the process: until someone sets it, the spooler's default
// queue, else the first installed queue (looked up again while there is
// none, so a spooler that starts late is found). Empty when there is none.
QString currentPrinter();
void setCurrentPrinter(const QString &name);

// One job of `data` to the queue, as it is (no conversion by the spooler).
JobResult printData(const QString &printer, const QByteArray &data, const QString &title,
                    const char *format = kFormatRaw);
// One job of the file's bytes, unchanged. A file that cannot be read fails
// the SendData step, after the job was created (it is then cancelled).
JobResult printFile(const QString &printer, const QString &path, const QString &title,
                    const char *format = kFormatRaw);

} // namespace platform::print
