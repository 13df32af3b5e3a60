// The station's database goes away under a running line and comes back: the
// PostgreSQL server restarted (a server of the test's own, so that no other
// test loses its connections), and the disk under a SQLite database full.
// The station reports it and holds the box meanwhile; when the database is
// back it goes on by itself, and every box still ends with exactly one
// record, every accepted box with one stock entry of its own.

#include "linharun.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QtTest>
#include <unistd.h>

class TestE2eBanco : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverRestartedMidRun();
    void sqliteDiskFull();
};

namespace {

// What the reading thread logs when a box's writes meet a database that
// cannot take them, and when it answers again.
const QString Retrying = QStringLiteral("database busy or unreachable, retrying the box");
const QString AnsweredAgain = QStringLiteral("the database answered again");

// A throwaway PostgreSQL server in a folder of its own, as scripts/pg.sh makes one.
class OwnServer
{
public:
    ~OwnServer() { pgSh(QStringLiteral("stop")); }
    bool start()
    {
        const QString out = pgSh(QStringLiteral("start"));
        if (m_code != 0)
            return false;
        m_url = out.trimmed().split(QLatin1Char('\n')).last();
        return m_url.startsWith(QLatin1String("postgresql://"));
    }
    bool stop()
    {
        pgSh(QStringLiteral("stop"));
        return m_code == 0;
    }
    QString url() const { return m_url; }
    QString errors() const { return m_errors; }

private:
    QString pgSh(const QString &command)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(PG_SH), command, m_dir.path()});
        p.waitForFinished(120000);
        m_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        m_errors = QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QTemporaryDir m_dir;
    QString m_url;
    QString m_errors;
    int m_code = -1;
};

// Sets an environment variable for the scope's length.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
    {
        m_had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had = false;
};

int recordsNow(ErpTestDatabase &erp)
{
    int n = -1;
    {
        TestConnection watch(erp, QStringLiteral("count"));
        n = recordCount(watch.db());
    }
    return n;
}

// Waits for `records` records, each look on a connection of its own (the
// server may have gone meanwhile).
bool waitForRecordsAnew(ErpTestDatabase &erp, int records, const LinhaSim &sim, int timeoutMs)
{
    return QTest::qWaitFor([&] { return recordsNow(erp) >= records || !sim.running(); }, timeoutMs) &&
           recordsNow(erp) >= records;
}

} // namespace

void TestE2eBanco::initTestCase()
{
    prepareTestEnvironment();
}

void TestE2eBanco::serverRestartedMidRun()
{
    OwnServer server;
    QVERIFY2(server.start(), qPrintable("the test's PostgreSQL server did not start: " + server.errors()));
    const ScopedEnv onServer("PRODUCAO_TEST_POSTGRESQL", server.url().toUtf8());
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QVERIFY(erp.isPostgres());
    LinhaSim sim;
    // The station holds a box while the server is away: linha-sim does not send it again meanwhile.
    QVERIFY2(sim.start(erp, {"--script", FALHAS_SCRIPT, "--boxes", "60", "--set-weighing-ms", "250",
                             "--scale-interval-ms", "10", "--interval-ms", "0", "--box-timeout-ms", "40000"}),
             qPrintable(sim.output()));
    // Each accepted box pauses inside its writes: the server goes away right then.
    QProcessEnvironment env = sim.stationEnvironment();
    env.insert("PRODUCAO_STATION_PAUSEINSIDEBOXMS", "500");
    env.insert("QT_LOGGING_RULES", "producao.station.thread.info=true");
    StationHost host;
    host.start(env, erp);
    QVERIFY2(reported(waitForRecordsAnew(erp, 5, sim, 60000), sim.output() + tail(host.errors())),
             "no records before the server went");

    // Twice: the second time the station's connections are those it made anew.
    for (int restart = 1; restart <= 2; ++restart) {
        const int before = recordsNow(erp);
        QVERIFY2(reported(host.waitForError(PauseLine, 30000), sim.output() + tail(host.errors())),
                 "no box paused inside its writes");
        QVERIFY2(server.stop(), qPrintable(server.errors()));
        // The box meets the server gone: the station says so and keeps trying.
        QVERIFY2(reported(host.waitForError(Retrying, 15000), sim.output() + tail(host.errors())),
                 qPrintable(QString("restart %1: the station did not report the server gone").arg(restart)));
        QTest::qWait(3000);
        QVERIFY2(reported(host.running(), tail(host.errors())), "the host did not outlive the server");
        QVERIFY2(server.start(), qPrintable(server.errors()));
        QVERIFY2(reported(host.waitForError(AnsweredAgain, 30000), sim.output() + tail(host.errors())),
                 qPrintable(QString("restart %1: the station did not go on by itself").arg(restart)));
        QVERIFY2(
            reported(waitForRecordsAnew(erp, before + 5, sim, 60000), sim.output() + tail(host.errors())),
            qPrintable(QString("restart %1: no records after the server came back").arg(restart)));
    }
    sim.stop();
    const bool ended = sim.waitForFinished(120000);
    QVERIFY2(reported(host.running(), tail(host.errors())), "the host did not outlive the restarts");
    host.terminate(60000);
    const QString report = sim.output() + "--- host\n" + tail(host.errors());
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
    // The labels of the boxes around the restarts were made on new connections, not given up.
    QVERIFY2(reported(!host.errors().contains("label job aborted"), report), "a box label was given up");
    // Nothing waited for an operator's click meanwhile.
    QVERIFY2(reported(!host.errors().contains("producao.platform.ui.messages"), report),
             "the station showed a message for the restart");
    TestConnection watch(erp, "lots");
    checkSeparationLots(watch.db());
}

void TestE2eBanco::sqliteDiskFull()
{
    if (geteuid() != 0)
        QSKIP("a file system of a set size is mounted here, which takes root");
    ErpTestDatabase erp(true, ErpTestDatabase::Where::SQLite);
    QVERIFY(erp.isValid());
    // The database moves onto a small file system of its own, mounted where it was.
    const QString folder = erp.folder();
    QTemporaryDir aside;
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files)) {
        QVERIFY(QFile::rename(f.absoluteFilePath(), QDir(aside.path()).filePath(f.fileName())));
        bytes += f.size();
    }
    // Room for the write-ahead log to grow to its checkpoint and more, once the filler below is gone.
    const qint64 sizeKb = bytes / 1024 + 32 * 1024;
    QProcess mount;
    mount.start("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(sizeKb), "tmpfs", folder});
    QVERIFY(mount.waitForFinished(30000));
    if (mount.exitCode() != 0)
        QSKIP(qPrintable("cannot mount a small file system here: " + mount.readAllStandardError()));
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", folder}); });
    for (const QFileInfo &f : QDir(aside.path()).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(f.absoluteFilePath(), QDir(folder).filePath(f.fileName())));

    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", FALHAS_SCRIPT, "--boxes", "80", "--set-weighing-ms", "250",
                             "--scale-interval-ms", "10", "--interval-ms", "0", "--box-timeout-ms", "40000"}),
             qPrintable(sim.output()));
    StationHost host;
    host.start(sim.stationEnvironment(), erp);
    QVERIFY2(reported(waitForRecordsAnew(erp, 5, sim, 60000), sim.output() + tail(host.errors())),
             "no records before the disk filled");

    // A file takes all the room left but a few kilobytes: the boxes' writes soon find none.
    const QString filler = QDir(folder).filePath("filler");
    {
        QFile f(filler);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray block(256 * 1024, 'x');
        while (QStorageInfo(folder).bytesAvailable() > 256 * 1024 && f.write(block) == block.size())
            f.flush();
        const QByteArray small(4096, 'x');
        while (f.write(small) == small.size() && f.flush())
            ;
    }
    QVERIFY2(reported(host.waitForError(Retrying, 30000), sim.output() + tail(host.errors())),
             "the station did not report the full disk");
    const int whileFull = recordsNow(erp);
    QTest::qWait(3000);
    QCOMPARE(recordsNow(erp), whileFull);
    QVERIFY2(reported(host.running(), tail(host.errors())), "the host did not outlive the full disk");

    // Room again: the station goes on with the box it held.
    QVERIFY(QFile::remove(filler));
    QVERIFY2(reported(host.waitForError(AnsweredAgain, 30000), sim.output() + tail(host.errors())),
             "the station did not go on by itself");
    QVERIFY2(reported(waitForRecordsAnew(erp, whileFull + 5, sim, 60000), sim.output() + tail(host.errors())),
             "no records after the room came back");
    const bool ended = sim.waitForFinished(180000);
    QVERIFY2(reported(host.running(), tail(host.errors())), "the host did not outlive the full disk");
    host.terminate(60000);
    const QString report = sim.output() + "--- host\n" + tail(host.errors());
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
    TestConnection watch(erp, "lots");
    checkSeparationLots(watch.db());
}

QTEST_GUILESS_MAIN(TestE2eBanco)
#include "test_e2e_banco.moc"
