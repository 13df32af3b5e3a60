// The station meets the troubles of a plant while linha-sim feeds it: the
// host killed or closed with a box under way, the database locked for longer
// than the station waits, the reading thread restarted every second. Every
// box must still end with exactly one record, and every accepted box with
// one stock entry of its own holding its weight, and exactly one label.

#include "impressorafifo.h"
#include "linharun.h"

#include "platform/db/sqlitesupport.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

class TestE2eFalhas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedHostLeavesNoHalfWrittenBox_data();
    void killedHostLeavesNoHalfWrittenBox();
    void databaseLockedPastTheBusyTime();
    void quitWithABoxInFlight();
    void restartEverySecondLosesNoBox();
    void killedHostPrintsItsQueuedLabelsOnRestart();
};

namespace {

// Every run weighs for 250 ms (300 ms with restarts) on a scale that sends a
// frame every 10 ms: a box counts only frames of its own window, and a test
// machine busy with other tests may leave the station without the processor
// for tens of milliseconds; the window leaves room for that. One kill run
// weighs for 20 ms on a scale that sends every 50 ms, as fast lines do.

QProcessEnvironment pausingStation(QProcessEnvironment env, int pauseMs)
{
    env.insert("PRODUCAO_STATION_PAUSEINSIDEBOXMS", QString::number(pauseMs));
    env.insert("QT_LOGGING_RULES", "producao.station.thread.info=true");
    return env;
}

} // namespace

void TestE2eFalhas::initTestCase()
{
    prepareTestEnvironment();
}

void TestE2eFalhas::killedHostLeavesNoHalfWrittenBox_data()
{
    QTest::addColumn<QString>("janelaMs");
    QTest::addColumn<QString>("balancaMs");
    QTest::newRow("window 250 ms, scale every 10 ms") << "250"
                                                      << "10";
    // A window shorter than the scale's period: each box waits for its own
    // first frame, and the previous box's last frame, sent just before the
    // reader text, never weighs it.
    QTest::newRow("window 20 ms, scale every 50 ms") << "20"
                                                     << "50";
}

void TestE2eFalhas::killedHostLeavesNoHalfWrittenBox()
{
    QFETCH(QString, janelaMs);
    QFETCH(QString, balancaMs);
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    // The script goes round until the kills are done; a box a kill lost is sent again
    // soon after the next host is up.
    QVERIFY2(sim.start(erp, {"--script", FALHAS_SCRIPT, "--boxes", "300", "--set-weighing-ms", janelaMs,
                             "--scale-interval-ms", balancaMs, "--interval-ms", "0", "--box-timeout-ms",
                             "2500", "--max-resends", "30"}),
             qPrintable(sim.output()));
    const QProcessEnvironment env = pausingStation(sim.stationEnvironment(), 400);
    TestConnection watch(erp, "kill");
    const quint32 seed = QRandomGenerator::global()->generate();
    std::mt19937 random(seed);
    QString hosts;
    int kills = 0;
    int insideWrites = 0;
    for (; kills < 9 && sim.running(); ++kills) {
        StationHost host;
        const int before = recordCount(watch.db());
        host.start(env, erp);
        // Each host gets a box through first, so that the run goes on.
        waitForRecords(watch.db(), before + 1, sim, 60000);
        if (kills % 3 == 1)
            insideWrites += host.waitForError(PauseLine, 8000) ? 1 : 0;
        else
            QTest::qWait(std::uniform_int_distribution<int>(0, 1200)(random));
        host.kill();
        hosts += QString("--- host %1 (SIGKILL)\n").arg(kills + 1) + tail(host.errors(), 1500);
    }
    StationHost host;
    host.start(env, erp);
    waitForRecords(watch.db(), recordCount(watch.db()) + 3, sim, 60000);
    sim.stop();
    const bool ended = sim.waitForFinished(120000);
    host.terminate(60000);
    const QString report = sim.output() + QString("\n--- %1 kills, seed %2\n").arg(kills).arg(seed) + hosts +
                           "--- last host\n" + tail(host.errors());
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
    QVERIFY2(reported(kills == 9, report), "the run ended before the kills were done");
    checkSeparationLots(watch.db());
    QVERIFY(!QTest::currentTestFailed());
    // A box's label job is written with its stock entry, or not at all.
    QCOMPARE(ErpTestDatabase::scalar(
                 watch.db(),
                 "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA le WHERE NOT EXISTS (SELECT 1 "
                 "FROM ORVEX_PCP.ETIQUETA_PENDENTE ep WHERE ep.ID_LOTE_ENTRADA = le.ID_LOTE_ENTRADA)")
                 .toInt(),
             0);
    QCOMPARE(ErpTestDatabase::scalar(
                 watch.db(), "SELECT COUNT(*) FROM ORVEX_PCP.ETIQUETA_PENDENTE ep WHERE NOT EXISTS (SELECT 1 "
                             "FROM ORVEX_PCP.LOTE_ENTRADA le WHERE le.ID_LOTE_ENTRADA = ep.ID_LOTE_ENTRADA)")
                 .toInt(),
             0);
    QVERIFY2(reported(insideWrites >= 1, report), "no kill landed inside a box's writes");
}

void TestE2eFalhas::databaseLockedPastTheBusyTime()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    // The station holds the box while it waits for the database: no resend meanwhile.
    QVERIFY2(sim.start(erp, {"--boxes", "40", "--set-weighing-ms", "250", "--scale-interval-ms", "10",
                             "--interval-ms", "0", "--box-timeout-ms", "30000"}),
             qPrintable(sim.output()));
    StationHost host;
    host.start(sim.stationEnvironment(), erp);
    TestConnection watch(erp, "lock");
    QVERIFY2(reported(waitForRecords(watch.db(), 5, sim, 60000), sim.output() + tail(host.errors())),
             "no records before the lock");

    int atLock = 0;
    if (erp.isPostgres()) {
        // Another session holds the log's table against writes (readers go on), longer than the
        // station's lock timeout of 10 s.
        QSqlDatabase lock = erp.admin(QStringLiteral("lock-holder"));
        QSqlQuery q(lock);
        QVERIFY2(q.exec("BEGIN"), qPrintable(q.lastError().text()));
        QVERIFY2(q.exec("LOCK TABLE ORVEX_PCP.PRODUCAO_AUTOMATICA IN EXCLUSIVE MODE"),
                 qPrintable(q.lastError().text()));
        atLock = recordCount(watch.db());
        QTest::qWait(15000);
        QCOMPARE(recordCount(watch.db()), atLock);
        QVERIFY(q.exec("ROLLBACK"));
        q.finish();
        ErpTestDatabase::disconnect(QStringLiteral("lock-holder"));
    } else {
        QString schemaFile;
        const auto schemas = platform::db::sqliteSchemaFiles(platform::db::sqliteMainFile(erp.folder()));
        for (const auto &[schema, file] : schemas)
            if (schema == QLatin1String("ORVEX_PCP"))
                schemaFile = file;
        QVERIFY(!schemaFile.isEmpty());
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase("QSQLITE", "lock-holder");
            lock.setDatabaseName(schemaFile);
            QVERIFY(lock.open());
            QSqlQuery q(lock);
            QVERIFY2(q.exec("BEGIN EXCLUSIVE"), qPrintable(q.lastError().text()));
            atLock = recordCount(watch.db());
            // Longer than the station's busy timeout of 10 s: its writes fail and must be tried again.
            QTest::qWait(15000);
            QCOMPARE(recordCount(watch.db()), atLock);
            QVERIFY(q.exec("ROLLBACK"));
            q.finish();
            lock.close();
        }
        QSqlDatabase::removeDatabase("lock-holder");
    }

    // The station goes on with the box it held and the ones after it.
    QVERIFY2(reported(waitForRecords(watch.db(), atLock + 5, sim, 30000), sim.output() + tail(host.errors())),
             "no records after the lock went");
    const bool ended = sim.waitForFinished(120000);
    QVERIFY2(reported(host.running(), tail(host.errors())), "the host did not outlive the lock");
    host.terminate(60000);
    const QString report = sim.output() + "--- host\n" + tail(host.errors());
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
}

void TestE2eFalhas::quitWithABoxInFlight()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", LINHA_SCRIPT_MIX, "--boxes", "100", "--set-weighing-ms", "250",
                             "--scale-interval-ms", "10", "--interval-ms", "0", "--box-timeout-ms", "2500",
                             "--max-resends", "30"}),
             qPrintable(sim.output()));
    const QProcessEnvironment env = pausingStation(sim.stationEnvironment(), 500);
    TestConnection watch(erp, "quit");
    int quits = 0;
    int insideWrites = 0;
    for (; quits < 3 && sim.running(); ++quits) {
        StationHost host;
        const int before = recordCount(watch.db());
        host.start(env, erp);
        waitForRecords(watch.db(), before + 1, sim, 60000);
        // SIGTERM closes the window as an operator would, while the box is being recorded.
        insideWrites += host.waitForError(PauseLine, 8000) ? 1 : 0;
        const bool ended = host.terminate(30000);
        const QString errors = host.errors();
        QVERIFY2(reported(ended && host.exitedNormally() && host.exitCode() == 0, tail(errors)),
                 qPrintable(QString("quit %1: the host did not end normally (exit code %2)")
                                .arg(quits + 1)
                                .arg(host.exitCode())));
        for (const char *bad : {"ERROR: AddressSanitizer", "runtime error:", "Unknown database"})
            QVERIFY2(reported(!errors.contains(QLatin1String(bad)), tail(errors)), bad);
    }
    StationHost host;
    host.start(env, erp);
    waitForRecords(watch.db(), recordCount(watch.db()) + 3, sim, 60000);
    sim.stop();
    const bool ended = sim.waitForFinished(120000);
    host.terminate(60000);
    const QString report = sim.output() + "--- last host\n" + tail(host.errors());
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
    QVERIFY2(reported(quits == 3, report), "the run ended before the quits were done");
    QVERIFY2(reported(insideWrites >= 1, report), "no quit came inside a box's writes");
}

void TestE2eFalhas::restartEverySecondLosesNoBox()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    // A restart must neither lose a box nor hold it long: a box not recorded within
    // a few seconds is sent again, and a box recorded twice fails the check. The
    // window's thread sets each new reading thread up and delivers the scale's
    // frames: the weighing window is wider here, so that a set-up on a slow
    // (sanitizer) build does not leave a box without a frame of its own.
    QVERIFY2(sim.start(erp, {"--script", FALHAS_SCRIPT, "--boxes", "200", "--set-weighing-ms", "300",
                             "--scale-interval-ms", "10", "--interval-ms", "0", "--settle-ms", "50",
                             "--box-timeout-ms", "5000"}),
             qPrintable(sim.output()));
    QProcessEnvironment env = sim.stationEnvironment();
    env.insert("PRODUCAO_STATION_RESTARTINTERVALMS", "1000");
    StationHost host;
    host.start(env, erp);
    const bool ended = sim.waitForFinished(240000);
    host.terminate(60000);
    const QString errors = host.errors();
    const QString report = sim.output() + "--- host\n" + tail(errors);
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(sim.output().contains(StockCheckHolds), report), "linha-sim did not check the stock");
    // The reading thread was set up again and again while the boxes went by.
    QVERIFY2(reported(errors.count("station set up") >= 20, report), "the reading thread was not restarted");
    TestConnection watch(erp, "restart");
    checkSeparationLots(watch.db());
}

// Boxes come faster than the printer (each label holds it for its confirmation pause), the host
// is killed with labels queued, and another host starts: the jobs of the boxes recorded before
// the kill print first, and every accepted box ends with exactly one label, in box order.
void TestE2eFalhas::killedHostPrintsItsQueuedLabelsOnRestart()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ImpressoraFifo impressora(dir.filePath("lp0"));
    QFile script(dir.filePath("boas.txt"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("16 next 12345 20000-24000 2 ok\n");
    script.close();
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", script.fileName(), "--set-weighing-ms", "200", "--interval-ms", "0",
                             "--box-timeout-ms", "10000", "--max-resends", "30"}),
             qPrintable(sim.output()));
    QProcessEnvironment env = sim.stationEnvironment();
    env.insert("PRODUCAO_PRINTER_LPT1", impressora.caminho());
    // A label every 2 s or so, a box about every second.
    env.insert("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "2000");
    TestConnection watch(erp, "etiquetas");
    const auto contar = [&](const char *situacao) {
        return ErpTestDatabase::scalar(watch.db(),
                                       "SELECT COUNT(*) FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE SITUACAO = ?",
                                       {QString::fromLatin1(situacao)})
            .toInt();
    };
    QString hosts;
    int pendentesNaMorte = 0;
    {
        StationHost host;
        host.start(env, erp);
        // Labels queue behind the printer; the kill comes right after a label was marked
        // printed, so the worker is in its pause and not between a label and its mark.
        const bool enfileiradas = QTest::qWaitFor(
            [&] {
                host.errors(); // keeps the host's pipe from filling
                return contar("PENDENTE") >= 4 || !sim.running() || !host.running();
            },
            180000);
        const int impressas = contar("IMPRESSA");
        const bool marcada = QTest::qWaitFor([&] { return contar("IMPRESSA") > impressas; }, 30000);
        host.kill();
        pendentesNaMorte = contar("PENDENTE");
        hosts += QString("--- host 1 (SIGKILL): queued %1, marked %2, sim running %3\n")
                     .arg(enfileiradas)
                     .arg(marcada)
                     .arg(sim.running()) +
                 tail(host.errors(), 3000);
        QVERIFY2(reported(enfileiradas && marcada && pendentesNaMorte >= 3, sim.output() + hosts),
                 "no labels were queued when the host was killed");
    }
    StationHost host;
    host.start(env, erp);
    const bool ended = sim.waitForFinished(400000);
    host.terminate(120000);
    hosts += "--- host 2\n" + tail(host.errors(), 3000);
    const QString report =
        sim.output() + QString("\n--- %1 labels pending at the kill\n").arg(pendentesNaMorte) + hosts;
    QVERIFY2(reported(ended && sim.exitCode() == 0, report), "linha-sim's check failed (its report above)");
    QVERIFY2(reported(host.exitedNormally(), report), "the second host did not close by itself");
    QVERIFY2(reported(host.errors().contains("was still pending: printing it before new boxes"), report),
             "the second host did not take the pending labels");

    QStringList gravados;
    QSqlQuery q(watch.db());
    QVERIFY(q.exec("SELECT NUMERO_CAIXA FROM ORVEX_PCP.LOTE_ENTRADA ORDER BY ID_LOTE_ENTRADA"));
    while (q.next())
        gravados << q.value(0).toString();
    QVERIFY(gravados.size() > pendentesNaMorte);
    static const QRegularExpression codigo(QStringLiteral("\\^BCN,\\d+,Y,N,N\\^FD(\\d+)\\^FS"));
    QStringList impressos;
    for (const QByteArray &t : impressora.textos(int(gravados.size()), 20000))
        impressos << codigo.match(QString::fromUtf8(t)).captured(1);
    // One label per accepted box, none twice, in the boxes' order; no job is left pending.
    QVERIFY2(reported(impressos == gravados, report),
             qPrintable("printed: " + impressos.join(' ') + "\nrecorded: " + gravados.join(' ')));
    QCOMPARE(contar("PENDENTE"), 0);
    QCOMPARE(contar("IMPRESSA"), int(gravados.size()));
}

QTEST_GUILESS_MAIN(TestE2eFalhas)
#include "test_e2e_falhas.moc"
