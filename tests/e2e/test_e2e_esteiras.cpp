// The real erp-host runs the real plug-in on a database made by erp-db while
// linha-sim plays a conveyor line: Aplipack (the station its client),
// Vimbrel (the station its server, answering every box) and Asuan (the PLC's
// tags through the PLC client library). Each line's script holds good boxes
// and each rejection its supplier can produce; every box must end with the
// record the script expects, exactly once, and a Vimbrel box with the answer
// its record calls for.

#include "linharun.h"

#include <QSqlQuery>
#include <QtTest>

class TestE2eEsteiras : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scriptedLine_data();
    void scriptedLine();
};

void TestE2eEsteiras::initTestCase()
{
    prepareTestEnvironment();
}

void TestE2eEsteiras::scriptedLine_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("aplipack") << "aplipack" << 2 << SCRIPT_APLIPACK << QStringList{};
    QTest::newRow("vimbrel") << "vimbrel" << 3 << SCRIPT_VIMBREL << QStringList{};
    // Box strings ended by a line end, as some conveyors send them: framed all the same.
    QTest::newRow("vimbrel, CR LF") << "vimbrel" << 3 << SCRIPT_VIMBREL << QStringList{"--crlf"};
    QTest::newRow("asuan") << "asuan" << 1 << SCRIPT_ASUAN << QStringList{};
}

void TestE2eEsteiras::scriptedLine()
{
    QFETCH(QString, mode);
    QFETCH(int, line);
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    const QMap<QString, int> expected = scriptCounts(script);
    int boxes = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // One outcome a line: the records per outcome can be counted against the script.
        QVERIFY2(!it.key().contains('|'), qPrintable(it.key()));
        if (it.key() != "none")
            boxes += it.value();
    }
    QVERIFY(expected.size() >= 9);

    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    // A slow machine (sanitizers, parallel tests) must not make linha-sim send a box again that the
    // station is still working on: a generous time-out.
    QVERIFY2(sim.start(erp, QStringList{mode, "--script", script, "--interval-ms", "0", "--box-timeout-ms",
                                        "30000"} +
                                args),
             qPrintable(sim.output()));
    const QProcessEnvironment env = sim.stationEnvironment();
    QCOMPARE(env.value("PRODUCAO_STATION_AUTOSTARTLINE"), QString::number(line));
    StationHost host;
    host.start(env, erp);
    const bool ended = sim.waitForFinished(400000);
    // The station is still there after the garbled messages, the unknown codes and the repeats.
    const bool stationRan = host.running();
    const bool closed = host.terminate(60000);
    const QString output = sim.output() + host.errors();
    QVERIFY2(ended && sim.exitCode() == 0, qPrintable(output));
    QVERIFY2(stationRan, qPrintable(output));
    QVERIFY2(closed && host.exitedNormally(), qPrintable(host.errors().right(6000)));

    QVERIFY2(output.contains(QString("boxes sent: %1 on line %2").arg(boxes).arg(line)), qPrintable(output));
    QVERIFY2(output.contains("check: every box sent has exactly one record"), qPrintable(output));
    QVERIFY2(output.contains(StockCheckHolds), qPrintable(output));
    QVERIFY2(output.contains("check: every box's outcome is as the script expects"), qPrintable(output));
    if (expected.contains("none"))
        QVERIFY2(output.contains(
                     QString("repeated messages sent: %1, recorded as boxes: 0").arg(expected.value("none"))),
                 qPrintable(output));
    if (mode == "vimbrel") {
        // Every box answered as its record says, and nothing else said.
        QVERIFY2(output.contains(QString("answers: %1, as the box's record says %1 (not 0, without a box 0, "
                                         "boxes without an answer 0, stray bytes 0)")
                                     .arg(boxes)),
                 qPrintable(output));
        QVERIFY2(output.contains("check: every answer says what its box's record says"), qPrintable(output));
    }

    // Our own count, apart from linha-sim's.
    TestConnection check(erp, "esteira");
    QMap<QString, int> got;
    QSqlQuery q(check.db());
    QVERIFY(
        q.exec("SELECT MENSAGEM_ERRO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA ORDER BY ID_PRODUCAO_AUTOMATICA"));
    QStringList messages;
    while (q.next())
        messages << q.value(0).toString();
    q.finish();
    // linha-sim's end takes the PLC away, and an Asuan station records that once, after the boxes.
    if (mode == "asuan" && !messages.isEmpty() && messages.last().startsWith("ERROR_9996"))
        messages.removeLast();
    for (const QString &message : std::as_const(messages))
        ++got[message == Accepted ? QStringLiteral("ok") : message.left(10)];
    QMap<QString, int> boxesExpected = expected;
    boxesExpected.remove("none");
    QCOMPARE(got, boxesExpected);
    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return ErpTestDatabase::scalar(check.db(), sql, values).toInt();
    };
    // Every accepted box is a pre-label of this line with a stock entry of its own.
    QCOMPARE(count("SELECT COUNT(DISTINCT le.ID_LOTE_ENTRADA) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "  JOIN ORVEX_PCP.LOTE_ENTRADA le ON le.ID_LOTE_ENTRADA = pa.ID_LOTE_ENTRADA"
                   "  JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA"
                   " WHERE pa.MENSAGEM_ERRO = ? AND pe.ID_LINHA_PRODUCAO = ?"
                   "   AND le.SEQUENCIAL_PRODUTO = pe.SEQUENCIAL_PRODUTO",
                   {Accepted, line}),
             expected.value("ok"));
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA"), expected.value("ok"));
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                   " WHERE MENSAGEM_ERRO <> ? AND ID_LOTE_ENTRADA IS NOT NULL",
                   {Accepted}),
             0);
}

QTEST_GUILESS_MAIN(TestE2eEsteiras)
#include "test_e2e_esteiras.moc"
