// The real erp-host runs the real plug-in on a database made by erp-db while
// linha-sim feeds the station through pseudo-terminals; every box sent must
// be recorded exactly once.

#include "linharun.h"

#include <QImage>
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
    void scriptedMixMatchesItsScript();
    void lotSeparationRun();
    void stationRunsAcrossTheServersMidnight();
    void simulatorErrors_data();
    void simulatorErrors();

private:
    static void checkRecords(ErpTestDatabase &erp, int boxes);
};

void TestE2eLinha::initTestCase()
{
    prepareTestEnvironment();
}

// Our own count, apart from linha-sim's: one record per box and pre-label,
// each for a pre-label of line 4 with its own product, the whole box string
// with the weight linha-sim gives a box of that pre-label: the net weight
// boxing printed on it and its packaging, give or take 1 %.
void TestE2eLinha::checkRecords(ErpTestDatabase &erp, int boxes)
{
    QSqlDatabase db = erp.connect("check");
    QSqlQuery q(db);
    QVERIFY(q.exec(
        "SELECT pa.STRING_PLC, pe.ID_LINHA_PRODUCAO, pe.CODIGO_PRODUTO, pe.PESO_LIQUIDO + e.PESO"
        "  FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
        "  LEFT JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = CAST(substr(pa.STRING_PLC, 10, 10) "
        "AS INTEGER)"
        "  LEFT JOIN ORVEX_VEN.PRODUTO p ON p.CODIGO_PRODUTO = pe.CODIGO_PRODUTO"
        "  LEFT JOIN ORVEX_VEN.EMBALAGEM e ON e.ID_EMBALAGEM = p.ID_EMBALAGEM"));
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
        const double boxed = q.value(3).toDouble() * 1000;
        QVERIFY2(boxed > 0 && qAbs(m.captured(4).toInt() - boxed) <= boxed * 0.01 + 1,
                 qPrintable(QString("%1: %2 g boxed").arg(box).arg(boxed)));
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
    const QString shot = out.filePath("station.png");

    // A slow machine (sanitizers, parallel tests) must not make linha-sim resend a box the
    // station is still working on: a generous time-out before a resend.
    const LineRun run = runLine(
        erp, {"--boxes", "10", "--set-weighing-ms", "200", "--interval-ms", "0", "--box-timeout-ms", "10000"},
        240000, {"--screenshot", shot});
    QVERIFY(run.hostEnvironment.value("PRODUCAO_SERIAL_COM1").startsWith("/dev/pts/"));
    QVERIFY(run.hostEnvironment.value("PRODUCAO_SERIAL_COM2").startsWith("/dev/pts/"));
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains("boxes sent: 10 on line 4"), qPrintable(run.output));
    // SIGTERM closed the station window while it ran, as an operator's close does.
    QVERIFY(run.hostNormalExit);
    QCOMPARE(run.hostExitCode, 0);

    checkRecords(erp, 10);
    QVERIFY(!QTest::currentTestFailed());

    // The station window stays on screen while it runs: the host saved it on SIGTERM.
    QVERIFY2(!QImage(shot).isNull(), qPrintable(run.output));
}

void TestE2eLinha::scaleKeepsBeingReadOnAFastLine()
{
    // Boxes back to back and a scale sending every 5 ms: the station clears its ports after every
    // box while frames keep coming, which once made the scale's port stop reading for good. A box
    // counts only frames of its own window: 150 ms leave room for a test machine that keeps the
    // station from the processor for a moment.
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const LineRun run =
        runLine(erp,
                {"--boxes", "120", "--set-weighing-ms", "150", "--interval-ms", "0", "--settle-ms", "50",
                 "--scale-interval-ms", "5", "--box-timeout-ms", "10000"},
                300000);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QSqlDatabase db = erp.connect("rapida");
    const int semPeso =
        ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE "
                                    "MENSAGEM_ERRO LIKE 'ERROR_0002%'")
            .toInt();
    const int total =
        ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA").toInt();
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("rapida");
    QCOMPARE(total, 120);
    QVERIFY2(semPeso == 0, qPrintable(QString("%1 boxes without a weight\n").arg(semPeso) + run.output));
}

void TestE2eLinha::scriptedMixMatchesItsScript()
{
    const QMap<QString, int> expected = scriptCounts(LINHA_SCRIPT_MIX);
    int boxes = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // One outcome a line: the records per outcome can be counted against the script.
        QVERIFY2(!it.key().contains('|'), qPrintable(it.key()));
        boxes += it.value();
    }
    QVERIFY(expected.size() >= 8);

    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const LineRun run = runLine(erp,
                                {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms",
                                 "0", "--box-timeout-ms", "10000"},
                                300000);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QString("boxes sent: %1 on line 4").arg(boxes)), qPrintable(run.output));

    QSqlDatabase db = erp.connect("mix");
    QMap<QString, int> got;
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT MENSAGEM_ERRO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"));
    while (q.next()) {
        const QString message = q.value(0).toString();
        ++got[message == Accepted ? QStringLiteral("ok") : message.left(10)];
    }
    q.finish();
    QCOMPARE(got, expected);

    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return ErpTestDatabase::scalar(db, sql, values).toInt();
    };
    // Every accepted box has a stock row of its own, of its pre-label's product,
    // and no pre-label has two accepted records.
    QCOMPARE(count("SELECT COUNT(DISTINCT le.ID_LOTE_ENTRADA) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "  JOIN ORVEX_PCP.LOTE_ENTRADA le ON le.ID_LOTE_ENTRADA = pa.ID_LOTE_ENTRADA"
                   "  JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA"
                   " WHERE pa.MENSAGEM_ERRO = ? AND le.SEQUENCIAL_PRODUTO = pe.SEQUENCIAL_PRODUTO"
                   "   AND pa.ID_PRE_ETIQUETA = CAST(substr(pa.STRING_PLC, 10, 10) AS INTEGER)",
                   {Accepted}),
             expected.value("ok"));
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA"), expected.value("ok"));
    QCOMPARE(count("SELECT COUNT(DISTINCT ID_PRE_ETIQUETA) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                   " WHERE MENSAGEM_ERRO = ?",
                   {Accepted}),
             expected.value("ok"));
    // A rejected box makes no stock.
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                   " WHERE MENSAGEM_ERRO <> ? AND ID_LOTE_ENTRADA IS NOT NULL",
                   {Accepted}),
             0);
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("mix");
}

void TestE2eLinha::lotSeparationRun()
{
    const QMap<QString, int> script = scriptCounts(LINHA_SCRIPT_LOTE);
    QCOMPARE(script.keys(), QStringList{"ok|ERROR_0020"});
    const int boxes = script.value("ok|ERROR_0020");

    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const LineRun run = runLine(erp,
                                {"--script", LINHA_SCRIPT_LOTE, "--set-weighing-ms", "200", "--interval-ms",
                                 "0", "--box-timeout-ms", "10000"},
                                400000);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));

    QSqlDatabase db = erp.connect("lote");
    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return ErpTestDatabase::scalar(db, sql, values).toInt();
    };
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"), boxes);
    QVERIFY(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO") >= 2);
    QVERIFY(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO WHERE SITUACAO = 'F'") >= 1);
    const int samples = count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                              " WHERE MENSAGEM_ERRO LIKE 'ERROR_0020%'");
    QVERIFY(samples >= 2);
    // Every accepted box is in a lot.
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "  JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA"
                   "  JOIN ORVEX_PCP.LOTE_SEPARACAO ls ON ls.ID_LOTE_SEPARACAO = pe.ID_LOTE_SEPARACAO"
                   " WHERE pa.MENSAGEM_ERRO = ?",
                   {Accepted}),
             boxes - samples);
    checkSeparationLots(db);
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("lote");
}

// The station left running across the server's midnight: every box is still recorded once, on
// both days, and the window's list moves to the new day by itself (the host says so).
void TestE2eLinha::stationRunsAcrossTheServersMidnight()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const int boxes = 12;
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--boxes", QString::number(boxes), "--set-weighing-ms", "200", "--interval-ms",
                             "500", "--box-timeout-ms", "10000"}),
             qPrintable(sim.output()));
    StationHost host;
    host.start(sim.stationEnvironment(), erp);
    {
        TestConnection check(erp, "meianoite");
        QVERIFY2(waitForRecords(check.db(), 2, sim, 120000), qPrintable(sim.output() + tail(host.errors())));
    }
    // The server's clock three seconds before its midnight; the other boxes go across it.
    const QDateTime agora = QDateTime::currentDateTime();
    const QDate dia = agora.date();
    erp.shiftClock(agora.secsTo(QDateTime(dia, QTime(23, 59, 57))));
    QVERIFY2(sim.waitForFinished(240000) && sim.exitCode() == 0,
             qPrintable(sim.output() + tail(host.errors())));
    const QString novoDia = "the box list moves to the new day " + dia.addDays(1).toString(Qt::ISODate);
    QTRY_VERIFY2_WITH_TIMEOUT(host.errors().contains(novoDia), qPrintable(tail(host.errors())), 10000);
    QVERIFY(host.terminate(60000));

    checkRecords(erp, boxes);
    QSqlDatabase db = erp.connect("dias");
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT DATA_CRIACAO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"));
    QMap<QString, int> porDia;
    while (q.next())
        ++porDia[q.value(0).toString().left(10)];
    q.finish();
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("dias");
    QCOMPARE(porDia.keys(), (QStringList{dia.toString(Qt::ISODate), dia.addDays(1).toString(Qt::ISODate)}));
}

void TestE2eLinha::simulatorErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("script"); // written to a file that "SCRIPT" in the arguments stands for
    QTest::newRow("no database") << QStringList{} << 2
                                 << "--db sqlite:FOLDER or --db postgresql://USER@HOST:PORT/DB is required"
                                 << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option"
                                    << "";
    QTest::newRow("bad number") << QStringList{"--boxes", "ten"} << 2 << "--boxes takes a whole number"
                                << "";
    QTest::newRow("frame without weight") << QStringList{"--frame", "\\x02S\\r"} << 2 << "no %d field"
                                          << "";
    QTest::newRow("unknown mode") << QStringList{"conveyor"} << 2 << "unknown mode 'conveyor'"
                                  << "";
    QTest::newRow("unknown line") << QStringList{"--line", "99"} << 2 << "line 99 is not in the ERP"
                                  << "";
    QTest::newRow("unreachable database")
        << QStringList{"--db", "sqlite:/nonexistent/erp"} << 3 << "no ERP database at /nonexistent/erp"
        << "";
    QTest::newRow("script: no such file") << QStringList{"--script", "/nonexistent/mix.txt"} << 2
                                          << "/nonexistent/mix.txt: cannot read the script"
                                          << "";
    const QString good = "# comment\n2 next 12345 20000-21500 2 ok|ERROR_0020\n";
    const struct
    {
        const char *tag;
        QString line;
        QString message;
    } bad[] = {
        {"columns", "1 next 12345 20000 2", "expected 6 columns"},
        {"repeat", "0 next 12345 20000 2 ok", "REPEAT '0'"},
        {"pre-label", "1 last 12345 20000 2 ok", "PRELABEL 'last'"},
        {"next without a product", "1 next - 20000 2 ok", "PRELABEL next needs a PRODUCT"},
        {"used with a product", "1 used 12345 20000 2 ok", "PRELABEL used takes its product"},
        {"grams", "1 next 12345 21500-20000 2 ok", "GRAMS '21500-20000'"},
        {"pieces", "1 next 12345 20000 100 ok", "PIECES '100'"},
        {"expectation", "1 next 12345 20000 2 ok|ERROR_8", "EXPECT 'ok|ERROR_8'"},
    };
    for (const auto &b : bad)
        QTest::newRow(qPrintable(QString("script: ") + b.tag))
            << QStringList{"--script", "SCRIPT"} << 2 << ":4: " + b.message << good + "\n" + b.line + "\n";
    QTest::newRow("script: empty") << QStringList{"--script", "SCRIPT"} << 2 << "no boxes in the script"
                                   << "# none\n";
    // Conveyor lines: the line must be the mode's supplier's, and each option and kind of box its mode's.
    QTest::newRow("conveyor on another line")
        << QStringList{"aplipack", "--line", "4"} << 2 << "line 4's conveyor is none, not Aplipack"
        << "";
    QTest::newRow("another supplier's line")
        << QStringList{"vimbrel", "--line", "1"} << 2 << "line 1's conveyor is Asuan, not Vimbrel"
        << "";
    QTest::newRow("scale option on a conveyor")
        << QStringList{"vimbrel", "--tcp-scale"} << 2 << "--tcp-scale does not go with mode vimbrel"
        << "";
    QTest::newRow("conveyor option on the reader line")
        << QStringList{"--burst"} << 2 << "--burst does not go with mode reader-scale"
        << "";
    QTest::newRow("PLC option on another conveyor")
        << QStringList{"aplipack", "--dtr-tag", "X"} << 2 << "--dtr-tag does not go with mode aplipack"
        << "";
    QTest::newRow("one end of a weight range")
        << QStringList{"--min-grams", "20000"} << 2 << "--min-grams and --max-grams go together"
        << "";
    QTest::newRow("script: a kind the line cannot send")
        << QStringList{"vimbrel", "--script", "SCRIPT"} << 2
        << ":2: PRELABEL noread is not something a vimbrel line sends"
        << "1 next 12345 - 2 ok\n1 noread - 20500 2 ERROR_0023\n";
    QTest::newRow("script: a repeat expecting a record")
        << QStringList{"aplipack", "--script", "SCRIPT"} << 2
        << ":2: PRELABEL repeat expects no record: EXPECT must be none"
        << "1 next 12345 - 2 ok\n1 repeat - - - ok\n";
    QTest::newRow("script: a repeat first") << QStringList{"aplipack", "--script", "SCRIPT"} << 2
                                            << ":1: a repeat needs a box right before it to repeat"
                                            << "1 repeat - - - none\n";
    QTest::newRow("script and unknown-every")
        << QStringList{"--script", "SCRIPT", "--unknown-every", "7"} << 2
        << "--script and --unknown-every do not go together" << good;
}

void TestE2eLinha::simulatorErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, script);
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QTemporaryDir dir;
    const QString file = dir.filePath("script.txt");
    if (!script.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(script.toUtf8()) == script.toUtf8().size());
        args.replaceInStrings(QRegularExpression("^SCRIPT$"), file);
        if (message.startsWith(':'))
            message.prepend(file); // FILE:LINE: what is wrong
    }
    if (!args.contains("--db") && QLatin1String(QTest::currentDataTag()) != QLatin1String("no database"))
        args << "--db" << erp.address();
    QProcess sim;
    sim.start(LINHA_SIM, args);
    QVERIFY(sim.waitForFinished(60000));
    QCOMPARE(sim.exitCode(), exitCode);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestE2eLinha)
#include "test_e2e_linha.moc"
