// Several stations on one ERP database, as a plant runs a station per line against its server: each line
// fed by its own linha-sim, each station its own erp-host with the real plug-in. Every box sent gets
// exactly one record, and across the stations nothing is shared that must not be: ids, box numbers,
// pre-labels, separation lots.

#include "linharun.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

struct Line
{
    QString mode;
    int id;
    QStringList args;
};

// The records a linha-sim took for its own: all it saw, less those of no box it sent.
int ownRecords(const QString &output)
{
    static const QRegularExpression records(
        QStringLiteral("records: (\\d+) \\(missing \\d+, doubled \\d+, of no box "
                       "sent (\\d+)\\)"));
    const auto m = records.match(output);
    return m.hasMatch() ? m.captured(1).toInt() - m.captured(2).toInt() : -1;
}

} // namespace

class TestE2eEstacoes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareTestEnvironment(); }
    void severalStationsOnOneDatabase();
};

void TestE2eEstacoes::severalStationsOnOneDatabase()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    // Four lines on a server; two on one SQLite folder, which takes one writer at a time.
    QList<Line> lines{
        {QStringLiteral("reader-scale"),
         4,
         {"--boxes", "200", "--unknown-every", "7", "--set-weighing-ms", "200", "--scale-interval-ms", "10",
          "--box-timeout-ms", "30000"}},
        {QStringLiteral("vimbrel"), 3, {"--script", SCRIPT_VIMBREL, "--box-timeout-ms", "30000"}},
    };
    if (erp.isPostgres()) {
        lines << Line{
            QStringLiteral("aplipack"), 2, {"--script", SCRIPT_APLIPACK, "--box-timeout-ms", "30000"}};
        lines << Line{QStringLiteral("asuan"), 1, {"--script", SCRIPT_ASUAN, "--box-timeout-ms", "30000"}};
    }
    QTemporaryDir printers;
    QVERIFY(printers.isValid());
    std::vector<std::unique_ptr<LinhaSim>> sims;
    std::vector<std::unique_ptr<StationHost>> hosts;
    // One after the other: each linha-sim writes its line's place into the ERP before its station reads it.
    for (const Line &line : std::as_const(lines)) {
        auto sim = std::make_unique<LinhaSim>();
        QVERIFY2(
            sim->start(erp, QStringList{line.mode, "--shared-database", "--interval-ms", "0"} + line.args),
            qPrintable(sim->output()));
        QProcessEnvironment env = sim->stationEnvironment();
        QCOMPARE(env.value("PRODUCAO_STATION_AUTOSTARTLINE"), QString::number(line.id));
        env.insert("PRODUCAO_PRINTER_LPT1", printers.filePath(QStringLiteral("linha-%1.zpl").arg(line.id)));
        auto host = std::make_unique<StationHost>();
        host->start(env, erp);
        sims.push_back(std::move(sim));
        hosts.push_back(std::move(host));
    }
    QString outputs;
    int own = 0;
    for (size_t i = 0; i < sims.size(); ++i) {
        const bool ended = sims[i]->waitForFinished(600000);
        const bool stationRan = hosts[i]->running();
        const QString output = sims[i]->output();
        outputs += QStringLiteral("--- line %1\n").arg(lines[int(i)].id) + output;
        // A test's message is cut short: what the line and its station said goes out whole first.
        if (!ended || sims[i]->exitCode() != 0)
            qWarning().noquote() << output << tail(hosts[i]->errors(), 4000);
        QVERIFY2(ended && sims[i]->exitCode() == 0, "the line did not end with its checks held");
        QVERIFY2(stationRan, qPrintable(tail(hosts[i]->errors(), 4000)));
        QVERIFY2(output.contains("check: every box sent has exactly one record"), qPrintable(output));
        QVERIFY2(output.contains(StockCheckHolds), qPrintable(output));
        QVERIFY(ownRecords(output) > 0);
        own += ownRecords(output);
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        const bool closed = hosts[i]->terminate(60000);
        if (!closed || !hosts[i]->exitedNormally())
            qWarning().noquote() << tail(hosts[i]->errors(), 4000);
        QVERIFY2(closed && hosts[i]->exitedNormally(),
                 qPrintable(QStringLiteral("the station of line %1 did not close normally (exit code %2)")
                                .arg(lines[int(i)].id)
                                .arg(hosts[i]->exitCode())));
    }

    TestConnection check(erp, "estacoes");
    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return ErpTestDatabase::scalar(check.db(), sql, values).toInt();
    };
    // Every record is one line's box: the stations' records add up to the table. An Asuan station
    // records once more, when its PLC goes away with linha-sim.
    QCOMPARE(
        count(
            "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE MENSAGEM_ERRO NOT LIKE 'ERROR_9996%'"),
        own);
    QCOMPARE(
        count("SELECT COUNT(*) - COUNT(DISTINCT ID_PRODUCAO_AUTOMATICA) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"),
        0);
    // Box numbers come from one sequence: no two boxes share one, whichever station printed them.
    QVERIFY(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA") > 0);
    QCOMPARE(count("SELECT COUNT(*) - COUNT(DISTINCT NUMERO_CAIXA) FROM ORVEX_PCP.LOTE_ENTRADA"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA WHERE NUMERO_CAIXA IS NULL"), 0);
    // No pre-label accepted twice, and each stock entry named by one accepted record.
    QCOMPARE(count("SELECT COUNT(*) FROM (SELECT ID_PRE_ETIQUETA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                   " WHERE MENSAGEM_ERRO = ? GROUP BY ID_PRE_ETIQUETA HAVING COUNT(*) > 1) t",
                   {Accepted}),
             0);
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA le WHERE (SELECT COUNT(*) FROM"
                   " ORVEX_PCP.PRODUCAO_AUTOMATICA pa WHERE pa.ID_LOTE_ENTRADA = le.ID_LOTE_ENTRADA) <> 1"),
             0);
    // An accepted box is a pre-label of the line whose station took it.
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "  JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA"
                   " WHERE pa.MENSAGEM_ERRO = ? AND pe.ID_LINHA_PRODUCAO <> pa.ID_LINHA_PRODUCAO",
                   {Accepted}),
             0);
    checkSeparationLots(check.db());
    qInfo().noquote() << outputs;
}

QTEST_GUILESS_MAIN(TestE2eEstacoes)
#include "test_e2e_estacoes.moc"
