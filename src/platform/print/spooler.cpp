#include "spooler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <cups/cups.h>
#include <functional>

Q_LOGGING_CATEGORY(lcSpooler, "producao.platform.print", QtWarningMsg)

namespace platform::print {

namespace {

// The destinations CUPS lists, freed when done with.
class Destinations
{
public:
    Destinations() : m_count(cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests)) {}
    ~Destinations() { cupsFreeDests(m_count, m_dests); }
    Destinations(const Destinations &) = delete;
    Destinations &operator=(const Destinations &) = delete;

    // Queues only: an instance ("queue/instance") is a set of options, not a printer.
    QStringList queues() const
    {
        QStringList names;
        for (int i = 0; i < m_count; ++i)
            if (!m_dests[i].instance)
                names << QString::fromUtf8(m_dests[i].name);
        return names;
    }

    QString defaultQueue() const
    {
        for (int i = 0; i < m_count; ++i)
            if (m_dests[i].is_default)
                return QString::fromUtf8(m_dests[i].name);
        return {};
    }

private:
    cups_dest_t *m_dests = nullptr;
    int m_count = 0;
};

struct Current
{
    QMutex mutex;
    QString name;
};

Current &current()
{
    static Current c;
    return c;
}

bool successful(int status)
{
    return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

// The failure of a step, with CUPS's last status for this thread. A failed
// call that left no error status behind still reports one.
void fail(JobResult *result, JobStep step, int status = cupsLastError(),
          const QString &text = QString::fromUtf8(cupsLastErrorString()))
{
    result->failedStep = step;
    result->status = successful(status) ? IPP_STATUS_ERROR_INTERNAL : status;
    result->statusText = successful(status) ? QStringLiteral("the spooler gave no reason") : text;
}

// Creates the job; when that fails, tells a queue that is not there (or a
// spooler that does not answer) from one that refused the job. The success
// path asks the spooler once.
int createJob(const QByteArray &printer, const QByteArray &title, JobResult *result)
{
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.constData(), title.constData(), 0, nullptr);
    if (id > 0)
        return id;
    const int status = cupsLastError();
    const QString text = QString::fromUtf8(cupsLastErrorString());
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.constData(), nullptr);
    if (!dest) {
        fail(result, JobStep::FindPrinter);
        return 0;
    }
    cupsFreeDests(1, dest);
    fail(result, JobStep::CreateJob, status, text);
    return 0;
}

void cancel(const QByteArray &printer, int id)
{
    if (cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.constData(), id, 1) != IPP_STATUS_OK)
        qCWarning(lcSpooler).noquote()
            << "could not cancel job" << id << "on" << printer << "-" << cupsLastErrorString();
}

// Sends the job's one document and closes it, which schedules the job.
void sendDocument(const QByteArray &printer, int id, const QByteArray &title, const char *format,
                  const QByteArray &data, JobResult *result)
{
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.constData(), id, title.constData(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        fail(result, JobStep::SendData);
        cancel(printer, id);
        return;
    }
    if (!data.isEmpty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) !=
                               HTTP_STATUS_CONTINUE) {
        fail(result, JobStep::SendData);
        // The request must still be ended before the connection serves another one.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData());
        cancel(printer, id);
        return;
    }
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData());
    if (!successful(status)) {
        fail(result, JobStep::Schedule, status);
        cancel(printer, id);
    }
}

QString stepName(JobStep step)
{
    switch (step) {
    case JobStep::None:
        return QStringLiteral("scheduled");
    case JobStep::FindPrinter:
        return QStringLiteral("printer not found");
    case JobStep::CreateJob:
        return QStringLiteral("job not added");
    case JobStep::SendData:
        return QStringLiteral("data not transferred");
    case JobStep::Schedule:
        return QStringLiteral("job not scheduled");
    }
    return {};
}

} // namespace

QString JobResult::describe() const
{
    if (ok())
        return QStringLiteral("job %1 scheduled").arg(jobId);
    return QStringLiteral("%1 (CUPS status %2: %3)").arg(stepName(failedStep)).arg(status).arg(statusText);
}

QStringList installedPrinters()
{
    return Destinations().queues();
}

QString defaultPrinter()
{
    return Destinations().defaultQueue();
}

QString findPrinter(const QString &filter)
{
    const QStringList queues = installedPrinters();
    for (const QString &queue : queues)
        if (queue.contains(filter, Qt::CaseInsensitive))
            return queue;
    return {};
}

QString currentPrinter()
{
    Current &c = current();
    {
        QMutexLocker lock(&c.mutex);
        if (!c.name.isEmpty())
            return c.name;
    }
    // Asked outside the lock: another thread may set a printer meanwhile, and wins.
    const Destinations dests;
    QString chosen = dests.defaultQueue();
    if (chosen.isEmpty()) {
        const QStringList queues = dests.queues();
        if (!queues.isEmpty())
            chosen = queues.first();
    }
    QMutexLocker lock(&c.mutex);
    if (c.name.isEmpty())
        c.name = chosen;
    return c.name;
}

void setCurrentPrinter(const QString &name)
{
    Current &c = current();
    QMutexLocker lock(&c.mutex);
    c.name = name;
}

namespace {

// One job on `printer`: created, then given the document `read` makes once
// the job exists (a read that fails cancels the job, so no half label is
// ever scheduled).
JobResult printJob(const QString &printer, const QString &title, const char *format,
                   const std::function<bool(QByteArray *data, JobResult *result)> &read)
{
    JobResult result;
    if (printer.isEmpty()) {
        fail(&result, JobStep::FindPrinter, IPP_STATUS_ERROR_NOT_FOUND, QStringLiteral("no printer"));
        return result;
    }
    const QByteArray name = printer.toUtf8();
    const QByteArray docTitle = title.toUtf8();
    result.jobId = createJob(name, docTitle, &result);
    if (result.jobId <= 0)
        return result;
    QByteArray data;
    if (!read(&data, &result)) {
        cancel(name, result.jobId);
        return result;
    }
    sendDocument(name, result.jobId, docTitle, format, data, &result);
    return result;
}

} // namespace

JobResult printData(const QString &printer, const QByteArray &data, const QString &title, const char *format)
{
    return printJob(printer, title, format, [&](QByteArray *out, JobResult *) {
        *out = data;
        return true;
    });
}

JobResult printFile(const QString &printer, const QString &path, const QString &title, const char *format)
{
    // Read whole before sending: label files are small.
    return printJob(printer, title, format, [&](QByteArray *out, JobResult *result) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            *out = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            fail(result, JobStep::SendData, IPP_STATUS_ERROR_DOCUMENT_ACCESS,
                 QStringLiteral("%1: %2").arg(path, file.errorString()));
            return false;
        }
        return true;
    });
}

} // namespace platform::print
