// The station's sustained pace on a Vimbrel line: the real erp-host with the
// real plug-in runs the station on the demo's line 03, and this program is
// the conveyor: it connects to the station's server and sends BOXES box
// strings back to back, each as soon as the answer to the one before it
// arrived, as a conveyor that waits for its answer does. Every box is a new
// pre-label of a product with an open order item, so every box should be
// accepted; commits wait for the disk as installed (synchronous=FULL).
//
// It prints the boxes per second over the whole burst (goal: at least 100),
// the time from writing a box string to the first byte of its answer (median,
// p99), and then checks the database: one automated-production record per box
// sent, none lost, none doubled, and a "200" answer for exactly the boxes
// whose record says accepted.
//
// With STATIONS above 1, several such lines on one database, as a plant runs a
// station per line against its server: line 03 and copies of it (lines 31,
// 32, ..., each with its own port, order and pre-labels), each station its
// own erp-host (ESTACAO01, ESTACAO02, ..., with peripheral rows copied from
// ESTACAO01's), each fed by its own conveyor thread here, all sending at
// once. It prints every station's boxes per second, answer latency and
// records check, and the aggregate boxes per second beside one station
// alone on the same database earlier in the run. The floor is left out then.
//
// On PostgreSQL when PRODUCAO_TEST_POSTGRESQL names a server, as for the
// tests; SQLite takes one writer at a time, so its stations' commits queue.
//
// Beside a single station, in the same run, a floor rather than a like-for-like baseline
// (no other program does the station's work to compare with): the same burst
// answered by a bare server in this process that, per box, frames the
// message with the station's framer and, in one durable transaction on a
// demo database made the same way, writes the three database files an
// accepted box's commit writes (a sequence in the main file, the order
// candidates in ORVEX, the record in ORVEX_PCP; each file's WAL is synced),
// then answers "200". No station can go under it on this machine and this
// database layout; the station's reads, checks and further rows are the
// difference.
//   bench_vimbrel [BOXES=10000] [STATIONS=1]

#include "bench_sql.h"
#include "devices/U_MensagensEsteira.h"
#include "erpfixture.h"
#include "platform/codepage.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int Linha = 3;
constexpr qlonglong PrimeiraPreEtiqueta = 1300000000;
constexpr int PreEtiquetasPorEstacao = 10000000; // each station's pre-labels start this far apart
constexpr int RespostaMs = 60000;                // a box with no answer by then ends the run
constexpr int MaisEstacoes = 8;                  // stations a run may have

const QString RespostaAceita = QStringLiteral("200: Transação OK");

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(fraction * double(values.size())));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Station k (from 0) of a run: the demo's line 03 and ESTACAO01, then copies.
int lineOf(int station)
{
    return station == 0 ? Linha : 30 + station;
}
QString stationName(int station)
{
    return QStringLiteral("ESTACAO%1").arg(station + 1, 2, 10, QLatin1Char('0'));
}

// Product 12345 (20 kg nominal, box of 0.5 kg): 20.0 to 21.0 kg gross with
// one piece passes its checks. Box i of station k is a pre-label of its own.
QString boxText(int station, int i)
{
    return QStringLiteral("%1%2R1001%%3g")
        .arg(12345, 9, 10, QLatin1Char('0'))
        .arg(PrimeiraPreEtiqueta + qlonglong(station) * PreEtiquetasPorEstacao + i, 10, 10, QLatin1Char('0'))
        .arg(20000 + (i * 37) % 1000);
}

// Copies the rows of `table` that `where` picks, each changed by `change`
// (which gets the row by column names in upper case) before it goes in.
void copyRows(const QSqlDatabase &db, const QString &table, const QString &where, const QVariantList &values,
              const std::function<void(QVariantMap &)> &change)
{
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, where));
    for (const QVariant &v : values)
        read.addBindValue(v);
    if (!read.exec()) {
        std::fprintf(stderr, "bench_vimbrel: %s\n", qPrintable(read.lastError().text()));
        std::exit(1);
    }
    QList<QVariantMap> rows;
    while (read.next()) {
        QVariantMap row;
        const QSqlRecord record = read.record();
        for (int i = 0; i < record.count(); ++i) {
            QVariant v = record.value(i);
            // A date-time as its clock time, as the station binds one.
            if (v.typeId() == QMetaType::QDateTime)
                v = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            row.insert(record.fieldName(i).toUpper(), v);
        }
        rows << row;
    }
    read.finish();
    for (QVariantMap &row : rows) {
        change(row);
        const QStringList columns = row.keys();
        QStringList markers;
        for (qsizetype i = 0; i < columns.size(); ++i)
            markers << QStringLiteral("?");
        ErpTestDatabase::exec(
            db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), markers.join(QStringLiteral(", "))),
            row.values());
    }
}

// Line 03 of the demo listening on the first port, an open order item of
// product 12345 on it (the demo has none there) with room for every box, and a
// fresh pre-label of that product for each box (boxes 1 .. `boxes` of the
// station). The order's origin is the line's process type ('E'), as the box's
// details are looked up by it. Every further port gets a copy of line 03 with
// its orders, and a station of its own whose peripheral rows are ESTACAO01's.
void prepareDatabase(ErpTestDatabase &erp, const QList<int> &ports, int boxes)
{
    const FillSql sql(erp.isPostgres());
    {
        QSqlDatabase db = erp.connect(QStringLiteral("prepare"));
        ErpTestDatabase::exec(
            db,
            QStringLiteral(
                "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = ?"),
            {ports.first(), Linha});
        ErpTestDatabase::exec(
            db,
            QStringLiteral("INSERT INTO ORVEX_PCP.TABELA_PCP (ID_TABELA_PCP, CODIGO_EMPRESA,"
                           " ID_LINHA_PRODUCAO, DATA_PROGRAMACAO, SITUACAO, PRIORIDADE, ORIGEM,"
                           " OPERACAO) VALUES (3001, 1, ?, ") +
                sql.today() + QStringLiteral(", 'A', 1, 'E', 'P')"),
            {Linha});
        ErpTestDatabase::exec(
            db,
            QStringLiteral("INSERT INTO ORVEX_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP,"
                           " SEQUENCIAL_PRODUTO, SITUACAO, PRIORIDADE, ID_PROCESSO, QUANTIDADE_PRODUZIR,"
                           " TOLERANCIA, QUANTIDADE_PRODUZIDA, ID_PARAMETRO_LOTE, QTD_MINIMA_PECAS,"
                           " QTD_MAXIMA_PECAS, DIAS_VALIDADE, TIPO_UNIDADE_MEDIDA, SEXO)"
                           " VALUES (3101, 3001, 1, 'A', 1, 3, 1000000000, 0, 0, 1, 1, 10, 0, 'K', 'M')"));
        for (int k = 1; k < ports.size(); ++k) {
            // Every copied row's number moves by as much, out of the way of the demo's.
            const qlonglong offset = 10000LL * k;
            const auto moved = [offset](QVariantMap &row, const char *column) {
                row[QLatin1String(column)] = row.value(QLatin1String(column)).toLongLong() + offset;
            };
            const int line = lineOf(k);
            copyRows(db, QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO"), QStringLiteral("ID_LINHA_PRODUCAO = ?"),
                     {Linha}, [&](QVariantMap &row) {
                         row[QStringLiteral("ID_LINHA_PRODUCAO")] = line;
                         row[QStringLiteral("DESCRICAO")] =
                             QStringLiteral("LINHA %1 - ESTEIRA VIMBREL").arg(line);
                         row[QStringLiteral("PORT_AUTOMATIZACAO")] = ports.at(k);
                     });
            copyRows(db, QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO_PROCESSO"),
                     QStringLiteral("ID_LINHA_PRODUCAO = ?"), {Linha}, [&](QVariantMap &row) {
                         moved(row, "ID_LINHA_PRODUCAO_PROCESSO");
                         row[QStringLiteral("ID_LINHA_PRODUCAO")] = line;
                     });
            copyRows(db, QStringLiteral("ORVEX_PCP.USUARIO_LINHA_PRODUCAO"),
                     QStringLiteral("ID_LINHA_PRODUCAO = ?"), {Linha},
                     [&](QVariantMap &row) { row[QStringLiteral("ID_LINHA_PRODUCAO")] = line; });
            copyRows(db, QStringLiteral("ORVEX_PCP.TABELA_PCP"), QStringLiteral("ID_LINHA_PRODUCAO = ?"),
                     {Linha}, [&](QVariantMap &row) {
                         moved(row, "ID_TABELA_PCP");
                         row[QStringLiteral("ID_LINHA_PRODUCAO")] = line;
                     });
            copyRows(db, QStringLiteral("ORVEX_PCP.ITEM_TABELA_PCP"),
                     QStringLiteral("ID_TABELA_PCP IN (SELECT ID_TABELA_PCP FROM ORVEX_PCP.TABELA_PCP"
                                    " WHERE ID_LINHA_PRODUCAO = ?)"),
                     {Linha}, [&](QVariantMap &row) {
                         moved(row, "ID_ITEM_TABELA_PCP");
                         moved(row, "ID_TABELA_PCP");
                     });
            copyRows(db, QStringLiteral("ORVEX_PCP.PARAMETRO_BALANCA"), QStringLiteral("ESTACAO = ?"),
                     {stationName(0)}, [&](QVariantMap &row) {
                         moved(row, "ID_PARAMETRO_BALANCA");
                         row[QStringLiteral("ESTACAO")] = stationName(k);
                     });
            copyRows(db, QStringLiteral("ORVEX_PCP.PARAMETRO_BALANCA_ITEM"),
                     QStringLiteral("ID_PARAMETRO_BALANCA IN (SELECT ID_PARAMETRO_BALANCA FROM"
                                    " ORVEX_PCP.PARAMETRO_BALANCA WHERE ESTACAO = ?)"),
                     {stationName(0)}, [&](QVariantMap &row) {
                         moved(row, "ID_PARAMETRO_BALANCA_ITEM");
                         moved(row, "ID_PARAMETRO_BALANCA");
                     });
        }
        for (int k = 0; k < ports.size(); ++k)
            ErpTestDatabase::exec(
                db, sql.numbers(boxes) +
                        QStringLiteral(
                            "INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA,"
                            " ID_LINHA_PRODUCAO, CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                            " SELECT %1 + i, 'V%2' || ")
                            .arg(PrimeiraPreEtiqueta + qlonglong(k) * PreEtiquetasPorEstacao)
                            .arg(k) +
                        sql.padded(QStringLiteral("i"), 5) +
                        QStringLiteral(", %1, 12345, 1, 20, 'N' FROM n").arg(lineOf(k)));
    }
    ErpTestDatabase::disconnect(QStringLiteral("prepare"));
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

struct Burst
{
    int station = 0;
    int first = 1; // the box the burst started with
    QList<double> latencyMs;
    QList<double> answeredAtS; // per box, its own sending time up to its whole answer
    QList<QString> answers;    // per box, decoded
    double seconds = 0;        // the time spent sending and waiting, over all blocks
    QString failure;           // why the burst stopped early
};

// The conveyor: one connection, each box written as soon as the answer to
// the previous one arrived. Answers have no terminator; the next one comes
// only after the next box, so an answer is whole once it is one of the
// station's whole answers (the accepted box's text, or "400: " and one of its
// errors), and one it does not know is read for as long as more of it keeps
// coming within 20 ms.
class Conveyor
{
public:
    explicit Conveyor(int station = 0)
    {
        m_burst.station = station;
        using namespace ErrosProducao;
        m_whole << m_page.encode(RespostaAceita);
        for (const QString &erro :
             {ERROR_0001, ERROR_0002, ERROR_0003, ERROR_0004, ERROR_0005, ERROR_0006, ERROR_0007,
              ERROR_0008, ERROR_0009, ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0013, ERROR_0014,
              ERROR_0015, ERROR_0016, ERROR_0017, ERROR_0020, ERROR_0021, ERROR_0022, ERROR_0023})
            m_whole << m_page.encode(QStringLiteral("400: ") + erro);
    }

    bool connectTo(int port)
    {
        const QDeadlineTimer connecting(60000);
        for (;;) {
            m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (m_socket.waitForConnected(1000))
                break;
            m_socket.abort();
            if (connecting.hasExpired()) {
                m_burst.failure = QStringLiteral("the server did not listen within 60 s");
                return false;
            }
            QThread::msleep(100);
        }
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    // Sends boxes `from` to `to`, one by one.
    void send(int from, int to)
    {
        QElapsedTimer block;
        block.start();
        if (m_burst.answers.isEmpty())
            m_burst.first = from;
        for (int i = from; i <= to && m_burst.failure.isEmpty(); ++i) {
            const QByteArray box = boxText(m_burst.station, i).toLatin1();
            QElapsedTimer t;
            t.start();
            m_socket.write(box);
            m_socket.flush();
            if (!m_socket.waitForReadyRead(RespostaMs)) {
                m_burst.failure =
                    QStringLiteral("no answer to box %1 within %2 s").arg(i).arg(RespostaMs / 1000);
                break;
            }
            m_burst.latencyMs << double(t.nsecsElapsed()) / 1e6;
            QByteArray answer = m_socket.readAll();
            while (!complete(answer) &&
                   (partial(answer) ? m_socket.waitForReadyRead(RespostaMs) : m_socket.waitForReadyRead(20)))
                answer += m_socket.readAll();
            m_burst.answers << m_page.decode(answer);
            m_burst.answeredAtS << m_burst.seconds + double(block.nsecsElapsed()) / 1e9;
        }
        m_burst.seconds += double(block.nsecsElapsed()) / 1e9;
    }

    const Burst &burst() const { return m_burst; }

private:
    bool complete(const QByteArray &answer) const { return m_whole.contains(answer); }
    bool partial(const QByteArray &answer) const
    {
        return std::any_of(m_whole.cbegin(), m_whole.cend(),
                           [&](const QByteArray &w) { return w.startsWith(answer); });
    }

    QTcpSocket m_socket;
    platform::CodePage m_page;
    QList<QByteArray> m_whole;
    Burst m_burst;
};

// What the database holds for the boxes sent: their records, by box string.
struct Records
{
    int total = 0;          // records of the run
    int lost = 0;           // boxes sent without a record
    int doubled = 0;        // boxes with more than one
    int unexplained = 0;    // records of no box sent
    int accepted = 0;       // boxes recorded as accepted
    int answerMismatch = 0; // a "200" for a box not accepted, or none for one that was
};

// The records of the burst's line after `firstRecord`, up to `upTo`.
Records checkRecords(ErpTestDatabase &erp, const Burst &burst, qlonglong firstRecord,
                     qlonglong upTo = std::numeric_limits<qlonglong>::max())
{
    Records r;
    QHash<QString, QList<QString>> messages; // box string -> its records' messages
    {
        QSqlDatabase db = erp.connect(QStringLiteral("check"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "SELECT STRING_PLC, MENSAGEM_ERRO, ID_LOTE_ENTRADA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
            " WHERE ID_PRODUCAO_AUTOMATICA > ? AND ID_PRODUCAO_AUTOMATICA <= ? AND ID_LINHA_PRODUCAO = ?"));
        q.addBindValue(firstRecord);
        q.addBindValue(upTo);
        q.addBindValue(lineOf(burst.station));
        q.exec();
        while (q.next()) {
            ++r.total;
            const bool ok = q.value(1).toString() == ErrosProducao::GeradoLoteEntrada && !q.value(2).isNull();
            messages[q.value(0).toString()] << (ok ? QString() : q.value(1).toString());
        }
    }
    ErpTestDatabase::disconnect(QStringLiteral("check"));
    QSet<QString> sent;
    for (int i = 1; i <= burst.answers.size(); ++i) {
        const QString box = boxText(burst.station, burst.first + i - 1);
        sent.insert(box);
        const QList<QString> found = messages.value(box);
        if (found.isEmpty()) {
            ++r.lost;
            continue;
        }
        if (found.size() > 1)
            ++r.doubled;
        const bool accepted = found.size() == 1 && found.first().isEmpty();
        r.accepted += accepted;
        if (accepted != (burst.answers.at(i - 1) == RespostaAceita))
            ++r.answerMismatch;
    }
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        if (!sent.contains(it.key()))
            r.unexplained += int(it.value().size());
    return r;
}

qlonglong lastRecord(ErpTestDatabase &erp)
{
    qlonglong last = 0;
    {
        QSqlDatabase db = erp.connect(QStringLiteral("last"));
        last =
            ErpTestDatabase::scalar(
                db, QStringLiteral(
                        "SELECT COALESCE(MAX(ID_PRODUCAO_AUTOMATICA), 0) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"))
                .toLongLong();
    }
    ErpTestDatabase::disconnect(QStringLiteral("last"));
    return last;
}

// Prints the burst's figures and check; returns its boxes per second.
double print(const char *title, int boxes, const Burst &b, const Records &r, bool goal)
{
    const int answered = int(b.answers.size());
    const double pace = b.seconds > 0 ? answered / b.seconds : 0;
    QHash<QString, int> others;
    for (const QString &a : b.answers)
        if (a != RespostaAceita)
            ++others[a.left(60)];
    std::printf("%s\n", title);
    if (!b.failure.isEmpty())
        std::printf("  STOPPED: %s\n", qPrintable(b.failure));
    std::printf("  %d of %d boxes answered in %.1f s: %.1f boxes/s%s\n", answered, boxes, b.seconds, pace,
                !goal                              ? ""
                : pace >= 100 && answered == boxes ? " (goal >= 100: met)"
                                                   : " (goal >= 100: NOT MET)");
    // Whether the pace holds as the day's boxes pile up.
    if (const int tenth = answered / 10; tenth > 0) {
        const QList<double> &at = b.answeredAtS;
        std::printf("  first tenth of the boxes: %.1f boxes/s, last tenth: %.1f boxes/s\n",
                    tenth / at.at(tenth - 1), tenth / (at.at(answered - 1) - at.at(answered - tenth - 1)));
    }
    std::printf("  answer latency: median %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(b.latencyMs, 0.5),
                percentile(b.latencyMs, 0.99), percentile(b.latencyMs, 1.0));
    std::printf("  answers \"%s\": %d", qPrintable(RespostaAceita),
                answered - int(std::accumulate(others.cbegin(), others.cend(), 0)));
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        std::printf("; \"%s\": %d", qPrintable(it.key()), it.value());
    std::printf("\n  records: %d for %d boxes sent; lost: %d, doubled: %d, unexplained: %d; accepted: %d; "
                "answers not matching their record: %d -> %s\n",
                r.total, answered, r.lost, r.doubled, r.unexplained, r.accepted, r.answerMismatch,
                r.lost == 0 && r.doubled == 0 && r.unexplained == 0 && r.answerMismatch == 0 &&
                        r.total == answered
                    ? "check holds"
                    : "CHECK FAILED");
    std::fflush(stdout);
    return pace;
}

// The floor's server: frames each connection's stream and, per message, in
// one transaction: takes the record's number from its sequence, puts the
// box's order into the order candidates and writes the record; then answers
// on the connection.
class FloorServer : public QObject
{
public:
    explicit FloorServer(ErpTestDatabase &erp) : m_erp(erp), m_sql(erp.isPostgres()) {}

    void open()
    {
        m_db = m_erp.connect(QStringLiteral("floor"));
        for (QSqlQuery *q : {&m_next, &m_clear, &m_candidate, &m_insert})
            *q = QSqlQuery(m_db);
        prepare(m_next, QStringLiteral("SELECT ") +
                            m_erp.nextValueSql(QStringLiteral("ORVEX_PCP.SQ_PRODUCAO_AUTOMATICA")));
        prepare(m_clear, QStringLiteral("DELETE FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9"));
        prepare(m_candidate,
                QStringLiteral("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, NUMERO) VALUES (9, 3001)"));
        prepare(m_insert,
                QStringLiteral(
                    "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO,"
                    " DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC, MENSAGEM_ERRO, ID_LOTE_ENTRADA)"
                    " VALUES (?, ?, ") +
                    m_sql.now() + QStringLiteral(", 'OPERADOR', ?, ?, ?)"));
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                auto framer = std::make_shared<TEnquadradorMensagens>(true);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, framer] {
                    for (const QString &m : framer->Receber(m_page.decode(socket->readAll())))
                        answer(socket, m.trimmed());
                });
            }
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
    }
    void close()
    {
        delete m_server;
        m_server = nullptr;
        for (QSqlQuery *q : {&m_next, &m_clear, &m_candidate, &m_insert})
            *q = QSqlQuery();
        m_db = QSqlDatabase();
        ErpTestDatabase::disconnect(QStringLiteral("floor"));
    }
    int port() const { return m_port; }

private:
    static void prepare(QSqlQuery &q, const QString &sql)
    {
        if (!q.prepare(sql))
            fail(q);
    }
    [[noreturn]] static void fail(const QSqlQuery &q)
    {
        std::fprintf(stderr, "bench_vimbrel: the floor's statement failed: %s\n",
                     qPrintable(q.lastError().text()));
        std::exit(1);
    }
    void answer(QTcpSocket *socket, const QString &box)
    {
        if (!m_db.transaction() || !m_next.exec() || !m_next.next())
            fail(m_next);
        const qlonglong id = m_next.value(0).toLongLong();
        m_next.finish();
        if (!m_clear.exec())
            fail(m_clear);
        if (!m_candidate.exec())
            fail(m_candidate);
        m_insert.addBindValue(id);
        m_insert.addBindValue(Linha);
        m_insert.addBindValue(box);
        m_insert.addBindValue(ErrosProducao::GeradoLoteEntrada);
        m_insert.addBindValue(id); // stands for its stock entry
        if (!m_insert.exec() || !m_db.commit())
            fail(m_insert);
        socket->write(m_page.encode(RespostaAceita));
    }

    ErpTestDatabase &m_erp;
    FillSql m_sql;
    QSqlDatabase m_db;
    QSqlQuery m_next, m_clear, m_candidate, m_insert;
    QTcpServer *m_server = nullptr;
    platform::CodePage m_page;
    int m_port = 0;
};

ErpTestDatabase *newDatabase()
{
    auto *erp = new ErpTestDatabase;
    if (!erp->isValid()) {
        std::fprintf(stderr, "bench_vimbrel: cannot create the ERP database\n");
        std::exit(1);
    }
    return erp;
}

// Station k's host: the real erp-host with the plug-in, starting its line by
// itself. Its box labels go to a file of its own in `printers`, without the
// pause after each label (a line faster than 1.25 boxes a second needs that,
// or its label queue fills and holds the line back).
void startStation(QProcess &host, const ErpTestDatabase &erp, int station, const QTemporaryDir &printers)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PRODUCAO_PRINTER_LPT1"),
               printers.filePath(QStringLiteral("LPT1-%1").arg(stationName(station))));
    env.insert(QStringLiteral("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PRODUCAO_COMPUTERNAME"), stationName(station));
    env.insert(QStringLiteral("PRODUCAO_STATION_AUTOSTARTLINE"), QString::number(lineOf(station)));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(QStringLiteral(ERP_HOST), {QStringLiteral("--db"), erp.loginAddress()});
}

const char *durability(const ErpTestDatabase &erp)
{
    return erp.isPostgres() ? "PostgreSQL, synchronous_commit=on" : "SQLite, synchronous=FULL";
}

// The station on line 03, started by itself in the real host, and the floor,
// each sent the boxes in turns of a block at a time: both meet the same disk
// (whose sync time on a shared machine moves by ten times over minutes).
void run(int boxes)
{
    const std::unique_ptr<ErpTestDatabase> stationDb(newDatabase()), floorDb(newDatabase());
    const int port = freePort();
    prepareDatabase(*stationDb, {port}, boxes);
    const qlonglong stationFirst = lastRecord(*stationDb), floorFirst = lastRecord(*floorDb);

    QTemporaryDir printers;
    QProcess host;
    startStation(host, *stationDb, 0, printers);

    QThread thread;
    FloorServer server(*floorDb);
    server.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &server, [&server] { server.open(); }, Qt::BlockingQueuedConnection);

    Conveyor station, floor;
    if (station.connectTo(port) && floor.connectTo(server.port())) {
        const int block = std::max(1, std::min(500, boxes / 10));
        for (int from = 1; from <= boxes; from += block) {
            const int to = std::min(boxes, from + block - 1);
            station.send(from, to);
            floor.send(from, to);
        }
    }
    stop(host);
    QMetaObject::invokeMethod(
        &server, [&server] { server.close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();

    const double stationPace =
        print(qPrintable(QStringLiteral("station (erp-host, plug-in, line %1, %2):")
                             .arg(Linha)
                             .arg(durability(*stationDb))),
              boxes, station.burst(), checkRecords(*stationDb, station.burst(), stationFirst), true);
    const double floorPace = print(
        stationDb->isPostgres()
            ? "floor (a bare server: the station's framer, per box one durable commit of the three writes an "
              "accepted box's commit makes: a sequence, the order candidates, the record):"
            : "floor (a bare server: the station's framer, per box one durable commit writing the three "
              "files "
              "an accepted box's commit writes):",
        boxes, floor.burst(), checkRecords(*floorDb, floor.burst(), floorFirst), false);
    if (floorPace > 0)
        std::printf("station / floor, boxes per second: %.2f\n", stationPace / floorPace);
}

// The machine's processor time so far (/proc/stat, in ticks): busy and all.
struct CpuTicks
{
    qint64 busy = 0, total = 0;
};
CpuTicks cpuTicks()
{
    CpuTicks t;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal ...
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        const qint64 v = fields.at(i).toLongLong();
        t.total += v;
        if (i != 4 && i != 5)
            t.busy += v;
    }
    return t;
}

// Conveyors on threads of their own, one per station, each sending boxes
// `from` to `to` of its station from the same moment on.
struct Together
{
    QList<Burst> bursts;
    double seconds = 0; // from the common start to the last answer
    double busy = 0;    // the share of the machine's processor time in use meanwhile
};

Together sendTogether(const QList<int> &ports, int from, int to)
{
    const int count = int(ports.size());
    std::vector<Burst> bursts(count); // each thread writes its own
    QSemaphore connected, go;
    QElapsedTimer wall;
    QList<QThread *> threads;
    for (int k = 0; k < count; ++k)
        threads << QThread::create([&, k] {
            Conveyor conveyor(k);
            const bool ready = conveyor.connectTo(ports.at(k));
            connected.release();
            go.acquire();
            if (ready)
                conveyor.send(from, to);
            bursts[k] = conveyor.burst();
        });
    for (QThread *thread : std::as_const(threads))
        thread->start();
    connected.acquire(count);
    const CpuTicks before = cpuTicks();
    wall.start();
    go.release(count);
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
    Together t;
    t.seconds = double(wall.nsecsElapsed()) / 1e9;
    const CpuTicks after = cpuTicks();
    if (after.total > before.total)
        t.busy = double(after.busy - before.busy) / double(after.total - before.total);
    t.bursts = QList<Burst>(bursts.begin(), bursts.end());
    return t;
}

// Several stations on one database: one alone first, then all of them at once.
void runStations(int boxes, int stations)
{
    const std::unique_ptr<ErpTestDatabase> erp(newDatabase());
    QList<int> ports;
    for (int k = 0; k < stations; ++k) {
        int port = freePort();
        while (ports.contains(port))
            port = freePort();
        ports << port;
    }
    // Each station's boxes 1 .. boxes go alone (only the first station's), boxes + 1 .. 2 * boxes together.
    prepareDatabase(*erp, ports, 2 * boxes);
    QTemporaryDir printers;
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int k = 0; k < stations; ++k)
        hosts.push_back(std::make_unique<QProcess>());

    const qlonglong aloneFirst = lastRecord(*erp);
    startStation(*hosts[0], *erp, 0, printers);
    const Together alone = sendTogether({ports.first()}, 1, boxes);
    const qlonglong togetherFirst = lastRecord(*erp);
    for (int k = 1; k < stations; ++k)
        startStation(*hosts[k], *erp, k, printers);
    const Together together = sendTogether(ports, boxes + 1, 2 * boxes);
    for (const auto &host : hosts)
        stop(*host);

    const double alonePace =
        print(qPrintable(QStringLiteral("one station alone (%1, line %2, %3):")
                             .arg(stationName(0))
                             .arg(lineOf(0))
                             .arg(durability(*erp))),
              boxes, alone.bursts.first(),
              checkRecords(*erp, alone.bursts.first(), aloneFirst, togetherFirst), false);
    std::printf(
        "%d stations at once on the same database, %d boxes each, every conveyor sending from the same "
        "moment:\n",
        stations, boxes);
    int answered = 0;
    bool holds = true;
    QList<double> latencies;
    for (const Burst &b : together.bursts) {
        const Records r = checkRecords(*erp, b, togetherFirst);
        const int n = int(b.answers.size());
        const bool ok = b.failure.isEmpty() && n == boxes && r.lost == 0 && r.doubled == 0 &&
                        r.unexplained == 0 && r.answerMismatch == 0 && r.total == n;
        holds = holds && ok;
        answered += n;
        latencies += b.latencyMs;
        std::printf(
            "  %s (line %d): %d of %d boxes answered in %.1f s: %.1f boxes/s; answer latency median "
            "%.2f ms, p99 %.2f ms\n"
            "    records: %d for %d boxes sent; lost: %d, doubled: %d, unexplained: %d; accepted: %d; "
            "answers not matching their record: %d -> %s%s\n",
            qPrintable(stationName(b.station)), lineOf(b.station), n, boxes, b.seconds,
            b.seconds > 0 ? n / b.seconds : 0, percentile(b.latencyMs, 0.5), percentile(b.latencyMs, 0.99),
            r.total, n, r.lost, r.doubled, r.unexplained, r.accepted, r.answerMismatch,
            ok ? "check holds" : "CHECK FAILED",
            b.failure.isEmpty() ? "" : qPrintable(QStringLiteral(" (stopped: %1)").arg(b.failure)));
    }
    const double aggregate = together.seconds > 0 ? answered / together.seconds : 0;
    std::printf(
        "  aggregate: %d boxes in %.1f s: %.1f boxes/s; answer latency over all boxes: median %.2f ms, "
        "p99 %.2f ms -> %s\n",
        answered, together.seconds, aggregate, percentile(latencies, 0.5), percentile(latencies, 0.99),
        holds ? "every station's check holds" : "CHECK FAILED");
    std::printf("  the machine's %d processors were in use %.0f%% of the time alone, %.0f%% together (every "
                "station, its database server and conveyor share them)\n",
                QThread::idealThreadCount(), 100 * alone.busy, 100 * together.busy);
    if (!erp->isPostgres())
        std::printf("  (SQLite takes one writer at a time: the stations' transactions wait for each other's "
                    "commits)\n");
    if (alonePace > 0)
        std::printf("aggregate / one station alone, boxes per second: %.2f with %d stations\n",
                    aggregate / alonePace, stations);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int boxes = argc > 1 ? atoi(argv[1]) : 10000;
    const int stations = argc > 2 ? atoi(argv[2]) : 1;
    if (boxes <= 0 || stations <= 0 || stations > MaisEstacoes || (stations > 1 && 2 * boxes > 99999)) {
        std::fprintf(stderr,
                     "usage: bench_vimbrel [BOXES=10000] [STATIONS=1]  (1 to %d stations; with more than "
                     "one, at most 49999 boxes)\n",
                     MaisEstacoes);
        return 2;
    }
    prepareTestEnvironment();
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath(QStringLiteral("none.ini")).toLocal8Bit());
    QElapsedTimer wall;
    wall.start();
    if (stations == 1) {
        std::printf(
            "Vimbrel line, %d boxes in a burst (each sent when the previous answer arrived), in turns\n"
            "of %d boxes with the floor\n",
            boxes, std::max(1, std::min(500, boxes / 10)));
        run(boxes);
    } else {
        std::printf(
            "Vimbrel lines, %d stations on one %s database, %d boxes per station in a burst (each sent "
            "when the previous answer arrived)\n",
            stations, ErpTestDatabase::onPostgres() ? "PostgreSQL" : "SQLite", boxes);
        runStations(boxes, stations);
    }
    std::printf("bench_vimbrel took %.0f s\n", double(wall.elapsed()) / 1000);
    return 0;
}
