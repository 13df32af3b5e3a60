// The real erp-host runs the real plug-in on a database made by erp-db while
// linha-sim feeds the station through pseudo-terminals; every box sent must
// be recorded exactly once.

#include "erpfixture.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

class TestE2eLinha : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyBoxSentIsRecordedOnce();
    void scaleKeepsBeingReadOnAFastLine();
    void simulatorErrors_data();
    void simulatorErrors();

private:
    static QProcessEnvironment hostEnvironment(const QString &aliasFile);
    static void checkRecords(ErpTestDatabase &erp, int boxes);
};

void TestE2eLinha::initTestCase()
{
    prepareTestEnvironment();
}

QProcessEnvironment TestE2eLinha::hostEnvironment(const QString &aliasFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    env.insert("PRODUCAO_STATION_AUTOSTARTLINE", "4");
    QFile f(aliasFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return env;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        if (!line.startsWith('#'))
            env.insert(line.section('=', 0, 0), line.section('=', 1));
    return env;
}

// Our own count, apart from linha-sim's: one record per box and pre-label,
// each for a pre-label of line 4 with its own product, the whole box string
// with a weight in the range linha-sim sends.
void TestE2eLinha::checkRecords(ErpTestDatabase &erp, int boxes)
{
    QSqlDatabase db = erp.connect("check");
    QSqlQuery q(db);
    QVERIFY(q.exec(
        "SELECT pa.STRING_PLC, pe.ID_LINHA_PRODUCAO, pe.CODIGO_PRODUTO"
        "  FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
        "  LEFT JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = CAST(substr(pa.STRING_PLC, 10, 10) "
        "AS INTEGER)"));
    const QRegularExpression layout("^(\\d{9})(\\d{10})R10(\\d\\d)%(\\d+)g$");
    QSet<QString> preLabels;
    int records = 0;
    while (q.next()) {
        ++records;
        const QString box = q.value(0).toString();
        const auto m = layout.match(box);
        QVERIFY2(m.hasMatch(), qPrintable(box));
        QCOMPARE(q.value(1).toInt(), 4);
        QCOMPARE(m.captured(1).toLongLong(), q.value(2).toLongLong());
        QVERIFY2(m.captured(4).toInt() >= 20000 && m.captured(4).toInt() <= 21500, qPrintable(box));
        preLabels << m.captured(2);
    }
    q.finish();
    QCOMPARE(records, boxes);
    QCOMPARE(preLabels.size(), boxes);
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("check");
}

void TestE2eLinha::everyBoxSentIsRecordedOnce()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QTemporaryDir out;
    const QString aliases = out.filePath("aliases.env");
    const QString shot = out.filePath("station.png");

    QProcess sim;
    // A slow machine (sanitizers, parallel tests) must not make linha-sim resend a box the
    // station is still working on: a generous time-out before a resend.
    sim.start(LINHA_SIM, {"--db", erp.spec(), "--boxes", "10", "--set-weighing-ms", "200", "--interval-ms",
                          "0", "--box-timeout-ms", "10000", "--print-env-file", aliases});
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(aliases) || sim.state() == QProcess::NotRunning; },
                            30000));
    QVERIFY2(QFile::exists(aliases), sim.readAllStandardError().constData());
    const QProcessEnvironment env = hostEnvironment(aliases);
    QVERIFY(env.value("PRODUCAO_SERIAL_COM1").startsWith("/dev/pts/"));
    QVERIFY(env.value("PRODUCAO_SERIAL_COM2").startsWith("/dev/pts/"));

    QProcess host;
    host.setProcessEnvironment(env);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(ERP_HOST, {"--db", erp.spec(), "--screenshot", shot});
    const bool simEnded = sim.waitForFinished(240000);
    if (!simEnded)
        sim.kill();
    sim.waitForFinished();
    // SIGTERM closes the station window while it runs, as an operator's close does.
    host.terminate();
    if (!host.waitForFinished(60000))
        host.kill();
    host.waitForFinished();
    const QString simOut = QString::fromUtf8(sim.readAllStandardOutput());
    const QString hostErr = QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(simEnded && sim.exitStatus() == QProcess::NormalExit && sim.exitCode() == 0,
             qPrintable(simOut + sim.readAllStandardError() + hostErr));
    QVERIFY2(simOut.contains("boxes sent: 10 on line 4"), qPrintable(simOut));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    checkRecords(erp, 10);
    QVERIFY(!QTest::currentTestFailed());

    // The station window stays on screen while it runs: the host saved it on SIGTERM.
    QVERIFY2(!QImage(shot).isNull(), qPrintable(hostErr));
}

void TestE2eLinha::scaleKeepsBeingReadOnAFastLine()
{
    // Boxes back to back and a scale sending every 5 ms: the station clears its ports after every
    // box while frames keep coming, which once made the scale's port stop reading for good.
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QTemporaryDir out;
    const QString aliases = out.filePath("aliases.env");
    QProcess sim;
    sim.start(LINHA_SIM, {"--db", erp.spec(), "--boxes", "120", "--set-weighing-ms", "60", "--interval-ms", "0",
                          "--settle-ms", "50", "--scale-interval-ms", "5", "--box-timeout-ms", "10000",
                          "--print-env-file", aliases});
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(aliases) || sim.state() == QProcess::NotRunning; },
                            30000));
    QVERIFY2(QFile::exists(aliases), sim.readAllStandardError().constData());
    QProcess host;
    host.setProcessEnvironment(hostEnvironment(aliases));
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(ERP_HOST, {"--db", erp.spec()});
    const bool simEnded = sim.waitForFinished(300000);
    if (!simEnded)
        sim.kill();
    sim.waitForFinished();
    host.terminate();
    if (!host.waitForFinished(60000))
        host.kill();
    host.waitForFinished();
    const QString simOut = QString::fromUtf8(sim.readAllStandardOutput());
    QVERIFY2(simEnded && sim.exitCode() == 0, qPrintable(simOut + sim.readAllStandardError()));
    QSqlDatabase db = erp.connect("rapida");
    const int semPeso = ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE "
                                                    "MENSAGEM_ERRO LIKE 'ERROR_0002%'")
                            .toInt();
    const int total = ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA").toInt();
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("rapida");
    QCOMPARE(total, 120);
    QVERIFY2(semPeso == 0, qPrintable(QString("%1 boxes without a weight\n").arg(semPeso) + simOut));
}

void TestE2eLinha::simulatorErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no database") << QStringList{} << 2 << "--db sqlite:FOLDER is required";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option";
    QTest::newRow("bad number") << QStringList{"--boxes", "ten"} << 2 << "--boxes takes a whole number";
    QTest::newRow("frame without weight") << QStringList{"--frame", "\\x02S\\r"} << 2 << "no %d field";
    QTest::newRow("unknown mode") << QStringList{"conveyor"} << 2 << "unknown mode 'conveyor'";
    QTest::newRow("unknown line") << QStringList{"--line", "99"} << 2 << "line 99 is not in the ERP";
    QTest::newRow("unreachable database")
        << QStringList{"--db", "sqlite:/nonexistent/erp"} << 3 << "no ERP database at /nonexistent/erp";
}

void TestE2eLinha::simulatorErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    if (!args.contains("--db") && QLatin1String(QTest::currentDataTag()) != QLatin1String("no database"))
        args << "--db" << erp.spec();
    QProcess sim;
    sim.start(LINHA_SIM, args);
    QVERIFY(sim.waitForFinished(60000));
    QCOMPARE(sim.exitCode(), exitCode);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestE2eLinha)
#include "test_e2e_linha.moc"
