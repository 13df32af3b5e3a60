// The station's time per box, from a box string to its records committed,
// on ERP databases holding a history of 10 thousand and 1 million
// pre-labels and production records; and beside it the time of the very
// same statements run directly on the database, without the station.
//
// Three identical copies of each database are made:
//  A: the station processes the boxes while SQLite's statement trace
//     writes down every statement it runs, with its values, box by box;
//  B: the station processes the same boxes untraced: the timed run;
//  C: the statements written down on A are run directly, box by box, in the
//     same order (same sequences, same rows): the baseline.
// The reading thread's steps run on a thread of their own with its own
// connection, as in a running station; the weighing window and the devices
// are not part of the figure (the window is a wait the line sets, not work).
//   bench_ciclo [BOXES=1000] [SIZES=10000,1000000]

#include "erpfixture.h"
#include "estacaofixture.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "station/U_ThreadLeitura.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>

namespace {

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(fraction * double(values.size())));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

void run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "bench_ciclo: %s\n  %s\n", qPrintable(q.lastError().text()), qPrintable(sql));
        std::exit(1);
    }
    q.finish();
}

// A history of `n` boxes spread over the past year: the pre-labels printed
// at boxing, the stock entries and the station's log, `n` rows each.
void fillHistory(const QSqlDatabase &db, int n, int boxes)
{
    run(db, QStringLiteral("BEGIN"));
    const QString rows = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                             .arg(n);
    run(db, rows + QStringLiteral(
                       "INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO, CODIGO_PRODUTO,"
                       " SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA, DATA_CRIACAO)"
                       " SELECT 2000000000 + i, printf('H%06d', i % 1000000), 1 + i % 4,"
                       " CASE i % 3 WHEN 0 THEN 12345 WHEN 1 THEN 12346 ELSE 20010 END, 1 + i % 3, 20, 'N',"
                       " datetime('now', 'localtime', '-' || (1 + i % 365) || ' days') FROM n"));
    run(db, rows + QStringLiteral(
                       "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, DATA_PRODUCAO,"
                       " SEQUENCIAL_PRODUTO, PESO, TIPO_MOVIMENTO, ESPECIE_MOVIMENTO, QUANTIDADE, TARA_TOTAL, ESTORNO,"
                       " PRODUCAO, LIBERADO, CODIGO_ALMOXARIFADO, USUARIO_CRIACAO, ORIGEM, ID_TABELA_PCP,"
                       " ID_ITEM_TABELA_PCP, ID_LINHA_PRODUCAO)"
                       " SELECT 500000000 + i, printf('%08d007', i), date('now', 'localtime', '-' || (1 + i % 365) || "
                       "' days'), 1 + i % 3, 20, '101', 'ENT', 1, 0.5, 0, 1, 1, 12, 'OPERADOR', 'P',"
                       " 900000 + i / 500, 9000000 + i / 500, 1 + i % 4 FROM n"));
    run(db, rows + QStringLiteral(
                       "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO,"
                       " ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_PRODUCAO, DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC,"
                       " MENSAGEM_ERRO, ID_TABELA_PCP)"
                       " SELECT 500000000 + i, 1 + i % 4, 2000000000 + i, 500000000 + i,"
                       " date('now', 'localtime', '-' || (1 + i % 365) || ' days'),"
                       " datetime('now', 'localtime', '-' || (1 + i % 365) || ' days'), 'OPERADOR',"
                       " printf('%09d%010dR1001%%20500g', 12345, 2000000000 + i), 'Gerado Lote Entrada', 900000 + i / 500"
                       " FROM n"));
    // Today's boxes, still to come down the line: three products, one of
    // them packed in separation lots.
    run(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO,"
                           " CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                           " SELECT 3000000000 + i, printf('T%06d', i), 4,"
                           " CASE i % 3 WHEN 1 THEN 12345 WHEN 2 THEN 20010 ELSE 12347 END,"
                           " CASE i % 3 WHEN 1 THEN 1 WHEN 2 THEN 3 ELSE 5 END, 20, 'N' FROM n")
                .arg(boxes));
    run(db, QStringLiteral("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 1000000000"
                           " WHERE ID_ITEM_TABELA_PCP IN (5001, 5003, 5006)"));
    run(db, QStringLiteral("COMMIT"));
}

QString boxText(int i)
{
    static const int products[] = {12347, 12345, 20010};
    static const int grams[] = {20000, 20500, 15000};
    const int k = i % 3;
    const int g = grams[k] + (k == 0 ? (i * 37) % 1000 : 0);
    return QStringLiteral("%1%2R1001%%3g")
        .arg(products[k], 9, 10, QLatin1Char('0'))
        .arg(3000000000LL + i, 10, 10, QLatin1Char('0'))
        .arg(g);
}

void copyDatabase(const QString &from, const QString &to)
{
    const QDir target(to);
    for (const QFileInfo &f : QDir(to).entryInfoList(QDir::Files))
        QFile::remove(f.absoluteFilePath());
    for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files))
        if (!QFile::copy(f.absoluteFilePath(), target.filePath(f.fileName()))) {
            std::fprintf(stderr, "bench_ciclo: cannot copy %s\n", qPrintable(f.absoluteFilePath()));
            std::exit(1);
        }
}

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

// Every statement the connection starts while `box` is not negative, with
// its values written in, grouped by box.
struct Trace
{
    int box = -1;
    QList<QStringList> statements;

    static int callback(unsigned type, void *context, void *statement, void *text)
    {
        auto *trace = static_cast<Trace *>(context);
        if (type != SQLITE_TRACE_STMT || trace->box < 0)
            return 0;
        // Statements of triggers come as comments: their statement is already written down.
        if (qstrncmp(static_cast<const char *>(text), "--", 2) == 0)
            return 0;
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        if (expanded) {
            trace->statements[trace->box] << QString::fromUtf8(expanded);
            sqlite3_free(expanded);
        }
        return 0;
    }
};

// Commits no longer wait for the disk on this connection, in every schema:
// what is left of a box's time is the work of the statements themselves.
void noDiskWaits(const QSqlDatabase &db)
{
    QStringList schemas;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA database_list"));
    while (q.next())
        schemas << q.value(1).toString();
    q.finish();
    for (const QString &schema : std::as_const(schemas))
        run(db, QStringLiteral("PRAGMA \"%1\".synchronous = OFF").arg(schema));
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// The station set up on line 4 of the database, as the tests set it up. The
// boxes go through the cycle on a thread of their own with its own
// connection, as in a running station, so the window's refresh each box asks
// for is queued to this thread and stays out of the figure.
class Station
{
public:
    explicit Station(ErpTestDatabase &erp) : m_estacao(erp)
    {
        m_contexto.moveToThread(&m_worker);
        m_worker.start();
    }
    ~Station()
    {
        m_worker.quit();
        m_worker.wait();
    }

    // Runs on the cycle's thread and waits for it.
    template <typename F>
    void onWorker(F f)
    {
        QMetaObject::invokeMethod(&m_contexto, f, Qt::BlockingQueuedConnection);
    }
    // The cycle thread's connection; only on that thread.
    QSqlDatabase workerConnection() { return m_estacao.dataModule().Database1.connection(); }

    // One box through the cycle; returns its time in ms and its outcome.
    double process(const QString &text, QString *outcome)
    {
        TThreadLeitura *thread = m_estacao.thread();
        double ms = 0;
        onWorker([&] {
            thread->ZeraVariaveisThread();
            thread->FRetorno = text;
            QElapsedTimer t;
            t.start();
            thread->ProcessarCaixa();
            ms = double(t.nsecsElapsed()) / 1e6;
            *outcome = thread->vERRO.left(10);
        });
        // The window's refresh the box asked for.
        QCoreApplication::processEvents();
        return ms;
    }

private:
    EstacaoLinha4 m_estacao;
    QThread m_worker;
    QObject m_contexto;
};

struct StationRun
{
    QList<double> ms;
    QMap<QString, int> outcomes;
};

StationRun runStation(ErpTestDatabase &erp, int boxes, Trace *trace, bool diskWaits = true)
{
    StationRun r;
    Station station(erp);
    sqlite3 *handle = nullptr;
    station.onWorker([&] {
        const QSqlDatabase db = station.workerConnection();
        handle = handleOf(db);
        if (!diskWaits)
            noDiskWaits(db);
    });
    if (trace) {
        trace->statements = QList<QStringList>(boxes);
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &Trace::callback, trace);
    }
    for (int i = 0; i < boxes; ++i) {
        if (trace)
            trace->box = i;
        QString outcome;
        r.ms << station.process(boxText(i + 1), &outcome);
        if (trace)
            trace->box = -1;
        ++r.outcomes[outcome.isEmpty() ? QStringLiteral("accepted") : outcome];
    }
    if (trace)
        station.onWorker([&] { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
    return r;
}

struct DirectRun
{
    QList<double> ms;
    int statements = 0;
    int errors = 0;
};

DirectRun runDirect(ErpTestDatabase &erp, const QList<QStringList> &boxes, bool diskWaits)
{
    DirectRun r;
    {
        QSqlDatabase db = erp.connect(QStringLiteral("direct"));
        if (!diskWaits)
            noDiskWaits(db);
        for (const QStringList &box : boxes) {
            QElapsedTimer t;
            t.start();
            for (const QString &sql : box) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (!q.exec(sql)) {
                    if (++r.errors <= 3)
                        std::fprintf(stderr, "bench_ciclo: direct statement failed: %s\n  %s\n",
                                     qPrintable(q.lastError().text()), qPrintable(sql.left(300)));
                    continue;
                }
                while (q.next())
                    for (int c = 0; c < q.record().count(); ++c)
                        (void)q.value(c);
                q.finish();
            }
            r.ms << double(t.nsecsElapsed()) / 1e6;
            r.statements += int(box.size());
        }
    }
    ErpTestDatabase::disconnect(QStringLiteral("direct"));
    return r;
}

QString outcomesText(const QMap<QString, int> &outcomes)
{
    QStringList parts;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    return parts.join(QStringLiteral(", "));
}

// What the boxes left in the database: the replay must leave the same.
QString footprint(ErpTestDatabase &erp)
{
    QStringList counts;
    {
        QSqlDatabase db = erp.connect(QStringLiteral("footprint"));
        for (const char *sql : {"SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA", "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA",
                                "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO",
                                "SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_LOTE_SEPARACAO IS NOT NULL",
                                "SELECT COALESCE(SUM(PESO), 0) FROM ORVEX_PCP.LOTE_ENTRADA"})
            counts << ErpTestDatabase::scalar(db, QString::fromLatin1(sql)).toString();
    }
    ErpTestDatabase::disconnect(QStringLiteral("footprint"));
    return counts.join(QLatin1Char('/'));
}

void printPair(const char *title, const StationRun &station, const DirectRun &direct, int boxes)
{
    const double sMedian = percentile(station.ms, 0.5), sP99 = percentile(station.ms, 0.99);
    const double dMedian = percentile(direct.ms, 0.5), dP99 = percentile(direct.ms, 0.99);
    std::printf("  %s\n", title);
    std::printf("    station per box:         median %7.3f ms, p99 %7.3f ms\n", sMedian, sP99);
    std::printf("    same statements direct:  median %7.3f ms, p99 %7.3f ms  (%.1f statements per box, %d failed)\n",
                dMedian, dP99, double(direct.statements) / boxes, direct.errors);
    std::printf("    station / direct:        median %.2fx, p99 %.2fx\n", dMedian > 0 ? sMedian / dMedian : 0,
                dP99 > 0 ? sP99 / dP99 : 0);
}

void benchSize(int history, int boxes)
{
    // a: traced; b, c: timed as installed; d, e: timed with commits not waiting for the disk.
    ErpTestDatabase a, b, c, d, e;
    for (const ErpTestDatabase *db : {&a, &b, &c, &d, &e})
        if (!db->isValid()) {
            std::fprintf(stderr, "bench_ciclo: cannot create the ERP databases\n");
            std::exit(1);
        }
    QElapsedTimer fill;
    fill.start();
    {
        QSqlDatabase db = a.connect(QStringLiteral("fill"));
        fillHistory(db, history, boxes);
    }
    ErpTestDatabase::disconnect(QStringLiteral("fill"));
    for (const ErpTestDatabase *db : {&b, &c, &d, &e})
        copyDatabase(a.folder(), db->folder());
    std::printf("history of %d pre-labels, stock entries and log rows: database %.0f MB, made in %.1f s\n", history,
                double(folderBytes(a.folder())) / 1e6, double(fill.elapsed()) / 1000);

    Trace trace;
    const StationRun traced = runStation(a, boxes, &trace);
    const StationRun timed = runStation(b, boxes, nullptr);
    const DirectRun direct = runDirect(c, trace.statements, true);
    const StationRun timedNoWait = runStation(d, boxes, nullptr, false);
    const DirectRun directNoWait = runDirect(e, trace.statements, false);

    const bool same = timed.outcomes == traced.outcomes && timedNoWait.outcomes == traced.outcomes;
    // Stock entries, log rows, lots, pre-labels in lots, weight: equal on every copy.
    const QStringList prints{footprint(a), footprint(b), footprint(c), footprint(d), footprint(e)};
    if (prints.count(prints.first()) != prints.size())
        std::printf("  the copies differ after the runs (station, station, direct, station, direct): %s\n",
                    qPrintable(prints.join(QStringLiteral(" | "))));
    std::printf("  %d boxes: %s%s\n", boxes, qPrintable(outcomesText(timed.outcomes)),
                same ? "" : "  (the runs ended otherwise!)");
    printPair("as installed (every commit waits for the disk):", timed, direct, boxes);
    printPair("commits not waiting for the disk (the statements' own work):", timedNoWait, directNoWait, boxes);
    std::fflush(stdout);
}

QList<int> sizesFrom(const QString &text)
{
    QList<int> sizes;
    for (const QString &s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << s.toInt();
    return sizes;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qunsetenv("ClientName");
    prepareTestEnvironment();
    QApplication app(argc, argv);
    platform::ui::MessageRecorder recorder;
    platform::ui::MessageService::installRecorder(&recorder);
    const QStringList args = QCoreApplication::arguments();
    const int boxes = args.size() > 1 ? args.at(1).toInt() : 1000;
    const QList<int> sizes = sizesFrom(args.size() > 2 ? args.at(2) : QStringLiteral("10000,1000000"));
    if (boxes <= 0 || sizes.isEmpty() || sizes.contains(0)) {
        std::fprintf(stderr, "usage: bench_ciclo [BOXES=1000] [SIZES=10000,1000000]\n");
        return 2;
    }
    std::printf("cycle time per box (checks, records, lots), %d boxes per database\n", boxes);
    for (int history : sizes)
        benchSize(history, boxes);
    platform::ui::MessageService::installRecorder(nullptr);
    return 0;
}
