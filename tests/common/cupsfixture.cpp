/*
 * Runs a private cupsd for a test and reads back what its queues print. The constructor prepares
 * the folder, points the process at the socket, writes the configuration and starts the scheduler;
 * a failure leaves its reason in m_error. Queues are managed by running the CUPS command-line
 * tools through admin, while job states are read with libcups, which finds the server through
 * CUPS_SERVER. A test adds a queue, prints, calls waitIdle and then reads the queue's file with
 * output.
 */
#include "cupsfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

#include <csignal>
#include <cups/cups.h>
#include <sys/prctl.h>

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");

// Takes whatever arrives and passes it on unchanged: gziptoany only unpacks
// gzip, and a queue without any filter would print nothing to a file.
const char kPassThroughPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASSTHRU.PPD"
*Manufacturer: "Test"
*Product: "(Pass-through)"
*ModelName: "Pass-through"
*ShortNickName: "Pass-through"
*NickName: "Pass-through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

// Tests the condition before the deadline, so it runs at least once; a slow condition can overrun
// the deadline by its own duration.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

CupsFixture::CupsFixture()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!QFileInfo(kCupsd).isExecutable()) {
        m_error = kCupsd + QStringLiteral(" is not installed (package cups)");
        return;
    }
    // Every CUPS client of the process (libcups, Qt, lpadmin) asks this one;
    // nothing chooses a default queue behind the test's back.
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
    // libcups takes a default from these variables ahead of the server's, which would hide the
    // queue chosen with setDefault.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    // The configuration names the first five folders, and out receives the queues' files.
    for (const char *folder : {"spool", "cache", "state", "tmp", "log", "out"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
    writeConfiguration();
    start();
}

CupsFixture::~CupsFixture()
{
    // Stops the scheduler while its folder still exists; m_dir deletes the folder when the members
    // are destroyed.
    stop();
}

QString CupsFixture::socketPath() const
{
    return m_dir.filePath(QStringLiteral("cups.sock"));
}

void CupsFixture::writeConfiguration()
{
    const QString d = m_dir.path();
    QFile conf(m_dir.filePath(QStringLiteral("cupsd.conf")));
    if (conf.open(QIODevice::WriteOnly)) {
        // The scheduler listens on the socket alone and asks for no login, so lpadmin works for
        // whatever user runs the tests. DirtyCleanInterval 0 has changed queue settings written
        // without delay, ready for a restart.
        conf.write(QStringLiteral("Listen %1\n"
                                  "LogLevel info\n"
                                  "Browsing No\n"
                                  "WebInterface No\n"
                                  "DefaultAuthType None\n"
                                  "DirtyCleanInterval 0\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                  "  </Limit>\n</Policy>\n")
                       .arg(socketPath())
                       .toUtf8());
    }
    // No User or Group lines: as root the scheduler keeps its default ("lp")
    // for filters, which can read the spool it makes; it opens the file
    // devices itself. "User root" is refused.
    QFile files(m_dir.filePath(QStringLiteral("cups-files.conf")));
    if (files.open(QIODevice::WriteOnly)) {
        // FileDevice Yes is what allows file: queues; cupsd refuses them by default.
        files.write(QStringLiteral("ServerRoot %1\n"
                                   "RequestRoot %1/spool\n"
                                   "CacheDir %1/cache\n"
                                   "StateDir %1/state\n"
                                   "TempDir %1/tmp\n"
                                   "ErrorLog %1/log/error_log\n"
                                   "AccessLog %1/log/access_log\n"
                                   "PageLog %1/log/page_log\n"
                                   "Printcap %1/printcap\n"
                                   "FileDevice Yes\n")
                        .arg(d)
                        .toUtf8());
    }
    QFile ppd(m_dir.filePath(QStringLiteral("passthru.ppd")));
    if (ppd.open(QIODevice::WriteOnly))
        ppd.write(kPassThroughPpd);
}

bool CupsFixture::start()
{
    if (isRunning())
        return true;
    if (!QFileInfo(kCupsd).isExecutable())
        return false;
    m_cupsd.setProgram(kCupsd);
    // -f keeps cupsd in the foreground, so that m_cupsd remains the scheduler itself and its state
    // tells whether it runs.
    m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                          m_dir.filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                          m_dir.filePath(QStringLiteral("cups-files.conf"))});
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler goes when the test program goes, even when it crashed.
    m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QFile::remove(socketPath());
    m_cupsd.start();
    if (!m_cupsd.waitForStarted(10000)) {
        m_error = QStringLiteral("cupsd did not start: %1").arg(m_cupsd.errorString());
        return false;
    }
    // Ready once it answers on its socket.
    const bool ready = waitUntil(
        [this] {
            // A scheduler that has already exited ends the wait at once; the state is tested again
            // below to tell this from success.
            if (m_cupsd.state() != QProcess::Running)
                return true;
            QProcess lpstat;
            lpstat.start(QStringLiteral("lpstat"),
                         {QStringLiteral("-h"), socketPath(), QStringLiteral("-r")});
            // When the scheduler is down lpstat says "is not running", which this text does not
            // match.
            return lpstat.waitForFinished(5000) && lpstat.exitCode() == 0 &&
                   lpstat.readAllStandardOutput().contains("is running");
        },
        20000);
    if (!ready || m_cupsd.state() != QProcess::Running) {
        // Killed and waited for before its output is collected, so the message can hold what it
        // printed up to its end.
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
        m_error = QStringLiteral("cupsd did not come up: %1 %2")
                      .arg(QString::fromLocal8Bit(m_cupsd.readAll()), log().right(2000));
        return false;
    }
    m_error.clear();
    return true;
}

void CupsFixture::stop()
{
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(10000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
}

bool CupsFixture::admin(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The tools act on their arguments in order, so the server must be named before any queue.
    p.start(tool, QStringList{QStringLiteral("-h"), socketPath()} + arguments);
    // A tool that cannot be started, runs past 20 seconds, crashes or returns a non-zero code
    // counts as failed.
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3")
                      .arg(tool, arguments.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

QString CupsFixture::outputPath(const QString &queue) const
{
    return m_dir.filePath(QStringLiteral("out/") + queue);
}

QString CupsFixture::addFileQueue(const QString &name)
{
    const QString out = outputPath(name);
    // Output left by an earlier queue of this name must not pass for the new one's.
    QFile::remove(out);
    // -E after -p enables the queue and lets it accept jobs; placed before, it would ask for
    // encryption.
    if (!admin(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("file://") + out, QStringLiteral("-P"),
                m_dir.filePath(QStringLiteral("passthru.ppd"))}))
        return {};
    return out;
}

bool CupsFixture::removeQueue(const QString &name)
{
    return admin(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
}

bool CupsFixture::setDefault(const QString &name)
{
    return admin(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

bool CupsFixture::setAccepting(const QString &name, bool accepting)
{
    return admin(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {name});
}

int CupsFixture::completedJobs(const QString &queue) const
{
    cups_job_t *jobs = nullptr;
    const QByteArray name = queue.toUtf8();
    // The 0 asks for every user's jobs. CUPS lists cancelled and aborted jobs as completed too,
    // hence the state test below. On failure n is -1, the loop does not run and the result is 0.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_COMPLETED);
    int completed = 0;
    for (int i = 0; i < n; ++i)
        if (jobs[i].state == IPP_JSTATE_COMPLETED)
            ++completed;
    cupsFreeJobs(n, jobs);
    return completed;
}

bool CupsFixture::waitIdle(const QString &queue) const
{
    const QByteArray name = queue.toUtf8();
    return waitUntil(
        [&] {
            cups_job_t *jobs = nullptr;
            const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
            cupsFreeJobs(n, jobs);
            // An empty list counts only if the request succeeded; statuses below the redirection
            // one are successes. The job must be submitted before the wait, since a queue with
            // none yet is idle at once.
            return n == 0 && cupsLastError() < IPP_STATUS_REDIRECTION_OTHER_SITE;
        },
        30000);
}

QByteArray CupsFixture::output(const QString &queue) const
{
    QFile f(outputPath(queue));
    // A missing file and an empty one both give an empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString CupsFixture::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("log/error_log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
