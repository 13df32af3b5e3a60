// Figures of a running station, measured on the real erp-host with the real
// plug-in, fed by linha-sim on pseudo-terminals:
//  - the CPU the host uses while the station runs and no box comes (the scale
//    still sends its frames, as scales do, at two paces);
//  - the time from a reader text written on the pty to the box's record
//    committed, over many boxes, with a short weighing window (the window is
//    part of every box's cycle by design, so it is printed beside the figures).
//   bench_estacao [IDLE_SECONDS=30] [BOXES=1000] [WINDOW_MS=20] [SCALE_FRAME_MS=5] [LABEL_PAUSE_MS=0]
// LABEL_PAUSE_MS is the pause after each good label (labels/confirmationPauseMs): a fast line sets it
// to 0 or at most 400 ms, or its labels, not its station, set its pace; it is printed beside the figures.
// BOXES=0 measures only the idle station. The idle CPU is measured in windows
// of 5 s (median and range, to show its spread on a shared machine); the goal
// is under 0.5 % of a core with a frame every 10 ms.

#include "erpfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// User and system CPU of a process, all its threads, in seconds, in clock
// ticks (10 ms): coarse for a process that runs a few ms a second, so it only
// checks the finer figure below over the whole idle time.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: count the fields after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks; // utime, stime
}

// CPU time of each thread of a process, in seconds, as the scheduler counts it
// (nanoseconds), by thread id.
QHash<QString, double> threadCpuSeconds(qint64 pid)
{
    QHash<QString, double> cpu;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            cpu.insert(tid, file.readAll().split(' ').value(0).toDouble() / 1e9);
    }
    return cpu;
}

// CPU the threads used between two readings. A thread that ended meanwhile is
// left out: in an idle station those are pooled threads that ran for microseconds.
double cpuBetween(const QHash<QString, double> &before, const QHash<QString, double> &after)
{
    double cpu = 0;
    for (auto i = after.cbegin(); i != after.cend(); ++i)
        cpu += i.value() - before.value(i.key(), 0);
    return cpu;
}

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
}

// linha-sim and erp-host on one database; the station starts by itself on line 4.
class Station
{
public:
    Station(const ErpTestDatabase &erp, const QStringList &simArguments)
    {
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(LINHA_SIM), QStringList{"--db", erp.address()} + simArguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PRODUCAO_COMPUTERNAME", "ESTACAO01");
        env.insert("PRODUCAO_STATION_AUTOSTARTLINE", "4");
        for (int i = 0; i < 2 && m_sim.waitForReadyRead(30000);) {
            while (m_sim.canReadLine()) {
                const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
                if (line.startsWith("PRODUCAO_SERIAL_")) {
                    env.insert(line.section('=', 0, 0), line.section('=', 1));
                    ++i;
                }
            }
        }
        m_host.setProcessEnvironment(env);
        m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_host.setStandardOutputFile(QProcess::nullDevice());
        m_host.start(QStringLiteral(ERP_HOST), {"--db", erp.address()});
    }
    ~Station()
    {
        stop(m_host);
        stop(m_sim);
    }
    // Waits for a line of linha-sim's output that starts with the prefix.
    QString waitFor(const QString &prefix, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_sim.canReadLine()) {
                const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
                m_output << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (!m_sim.waitForReadyRead(int(qMin<qint64>(1000, deadline.remainingTime()))) &&
                m_sim.state() == QProcess::NotRunning)
                break;
        }
        return {};
    }
    QStringList output() const { return m_output; }
    qint64 hostPid() const { return m_host.processId(); }
    bool waitSim(int timeoutMs) { return m_sim.waitForFinished(timeoutMs); }

private:
    QProcess m_sim;
    QProcess m_host;
    QStringList m_output;
};

void idleCpu(int seconds, int scaleIntervalMs)
{
    ErpTestDatabase erp;
    Station station(erp, {"--boxes", "0", "--scale-interval-ms", QString::number(scaleIntervalMs)});
    if (station.waitFor("# the station opened the reader", 60000).isEmpty()) {
        std::printf("idle station: the station did not start\n");
        return;
    }
    QThread::sleep(2); // let the start settle: the figure is for the idle loop
    const qint64 pid = station.hostPid();
    const double ticks0 = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    const int windowMs = qMin(5000, seconds * 1000);
    const int windows = seconds * 1000 / windowMs;
    // Without the scheduler's counts (no /proc/PID/task/*/schedstat) the
    // windows fall back on clock ticks.
    QHash<QString, double> before = threadCpuSeconds(pid);
    const bool fine = !before.isEmpty();
    std::vector<double> percents;
    double ticksBefore = ticks0;
    qint64 windowStart = wall.nsecsElapsed();
    for (int i = 0; i < windows; ++i) {
        QThread::msleep(windowMs);
        const QHash<QString, double> after = threadCpuSeconds(pid);
        const double ticksAfter = cpuSeconds(pid);
        const qint64 now = wall.nsecsElapsed();
        const double cpu = fine ? cpuBetween(before, after) : ticksAfter - ticksBefore;
        percents.push_back(100 * cpu / (double(now - windowStart) / 1e9));
        before = after;
        ticksBefore = ticksAfter;
        windowStart = now;
    }
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double ticks = cpuSeconds(pid) - ticks0;
    std::sort(percents.begin(), percents.end());
    std::printf("idle CPU at %d ms frames: %.2f %% of a core (goal < 0.5 %%); %zu windows of %.1f s: "
                "%.2f-%.2f %%; by clock ticks: %.2f s over %.1f s = %.2f %%\n",
                scaleIntervalMs, percents[percents.size() / 2], percents.size(), windowMs / 1000.0,
                percents.front(), percents.back(), ticks, elapsed, 100 * ticks / elapsed);
}

void latency(int boxes, int windowMs, int scaleMs, int labelPauseMs)
{
    ErpTestDatabase erp;
    // Enough fresh pre-labels of one product with room in its order for every box.
    QSqlDatabase db = erp.connect("bench");
    ErpTestDatabase::exec(
        db,
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                       " INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA,"
                       " ID_LINHA_PRODUCAO, CODIGO_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                       " SELECT 1100000000 + i, printf('B%06d', i), 4, 12345, 20, 'N' FROM n"),
        {boxes});
    ErpTestDatabase::exec(
        db, QStringLiteral("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 100000000"));
    // The demo's own pre-labels of the line too: one product, no rejection by weight.
    ErpTestDatabase::exec(
        db, QStringLiteral(
                "UPDATE ORVEX_PCP.PRE_ETIQUETA SET CODIGO_PRODUTO = 12345 WHERE ID_LINHA_PRODUCAO = 4"));
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("bench");

    // The relabelled pre-labels keep the weights boxing printed for other products: every box weighs
    // as product 12345's do.
    Station station(erp, {"--boxes", QString::number(boxes), "--set-weighing-ms", QString::number(windowMs),
                          "--interval-ms", "0", "--settle-ms", "50", "--scale-interval-ms",
                          QString::number(scaleMs), "--min-grams", "20000", "--max-grams", "21500"});
    const int budgetMs = boxes * (windowMs + 2000) + 120000;
    station.waitFor("linha-sim: check", budgetMs);
    station.waitSim(30000);
    std::printf("cycle latency, weighing window %d ms, scale frame every %d ms, pause after each label %d ms "
                "(linha-sim's figures):\n",
                windowMs, scaleMs, labelPauseMs);
    for (const QString &line : station.output())
        if (line.startsWith("linha-sim: "))
            std::printf("  %s\n", qPrintable(line.mid(11)));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? qMax(1, atoi(argv[1])) : 30;
    const int boxes = argc > 2 ? qMax(0, atoi(argv[2])) : 1000;
    const int windowMs = argc > 3 ? qMax(0, atoi(argv[3])) : 20;
    const int scaleMs = argc > 4 ? qMax(1, atoi(argv[4])) : 5;
    const int labelPauseMs = argc > 5 ? qMax(0, atoi(argv[5])) : 0;
    // The host takes it from its environment, as every setting.
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", QByteArray::number(labelPauseMs));
    prepareTestEnvironment();
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath("none.ini").toLocal8Bit());
    idleCpu(idleSeconds, 50);
    idleCpu(idleSeconds, 10);
    if (boxes > 0)
        latency(boxes, windowMs, scaleMs, labelPauseMs);
    return 0;
}
