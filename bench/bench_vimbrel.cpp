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
// Beside it, in the same run, a floor rather than a like-for-like baseline
// (no other program does the station's work to compare with): the same burst
// answered by a bare server in this process that, per box, frames the
// message with the station's framer, writes one record to a demo database
// made the same way, in one durable commit, and answers "200". It is what
// the socket round trip and one synced commit cost on this machine, which no
// station can go under; the station's own checks and writes are the
// difference.
//   bench_vimbrel [BOXES=10000]

#include "devices/U_MensagensEsteira.h"
#include "erpfixture.h"
#include "platform/codepage.h"
#include "station/U_ErrosProducao.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

namespace {

constexpr int Linha = 3;
constexpr qlonglong PrimeiraPreEtiqueta = 1300000000;
constexpr int RespostaMs = 60000; // a box with no answer by then ends the run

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

// Product 12345 (20 kg nominal, box of 0.5 kg): 20.0 to 21.0 kg gross with
// one piece passes its checks.
QString boxText(int i)
{
    return QStringLiteral("%1%2R1001%%3g")
        .arg(12345, 9, 10, QLatin1Char('0'))
        .arg(PrimeiraPreEtiqueta + i, 10, 10, QLatin1Char('0'))
        .arg(20000 + (i * 37) % 1000);
}

// Line 03 of the demo listening on `port`, an open order item of product
// 12345 on it (the demo has none there) with room for every box, and a
// fresh pre-label of that product for each box. The order's origin is the
// line's process type ('E'), as the box's details are looked up by it.
void prepareDatabase(ErpTestDatabase &erp, int port, int boxes)
{
    {
        QSqlDatabase db = erp.connect(QStringLiteral("prepare"));
        ErpTestDatabase::exec(
            db,
            QStringLiteral(
                "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = ?"),
            {port, Linha});
        ErpTestDatabase::exec(
            db,
            QStringLiteral(
                "INSERT INTO ORVEX_PCP.TABELA_PCP (ID_TABELA_PCP, CODIGO_EMPRESA, ID_LINHA_PRODUCAO,"
                " DATA_PROGRAMACAO, SITUACAO, PRIORIDADE, ORIGEM, OPERACAO)"
                " VALUES (3001, 1, ?, datetime(date('now', 'localtime')), 'A', 1, 'E', 'P')"),
            {Linha});
        ErpTestDatabase::exec(
            db,
            QStringLiteral("INSERT INTO ORVEX_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP,"
                           " SEQUENCIAL_PRODUTO, SITUACAO, PRIORIDADE, ID_PROCESSO, QUANTIDADE_PRODUZIR,"
                           " TOLERANCIA, QUANTIDADE_PRODUZIDA, ID_PARAMETRO_LOTE, QTD_MINIMA_PECAS,"
                           " QTD_MAXIMA_PECAS, DIAS_VALIDADE, TIPO_UNIDADE_MEDIDA, SEXO)"
                           " VALUES (3101, 3001, 1, 'A', 1, 3, 1000000000, 0, 0, 1, 1, 10, 0, 'K', 'M')"));
        ErpTestDatabase::exec(
            db,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                           " INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO,"
                           " CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                           " SELECT ? + i, printf('V%06d', i), ?, 12345, 1, 20, 'N' FROM n"),
            {boxes, PrimeiraPreEtiqueta, Linha});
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
    QList<double> latencyMs;
    QList<QString> answers; // per box, decoded
    double seconds = 0;
    QString failure; // why the burst stopped early
};

// The conveyor: one connection, each box written as soon as the answer to
// the previous one arrived. Answers have no terminator; the next one comes
// only after the next box, so an answer is whole once it is one of the
// station's whole answers (the accepted box's text, or "400: " and one of its
// errors), and one it does not know is read for as long as more of it keeps
// coming within 20 ms.
Burst sendBoxes(int port, int boxes)
{
    Burst b;
    QTcpSocket socket;
    const QDeadlineTimer connecting(60000);
    for (;;) {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000))
            break;
        socket.abort();
        if (connecting.hasExpired()) {
            b.failure = QStringLiteral("the station's server did not listen within 60 s");
            return b;
        }
        QThread::msleep(100);
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const platform::CodePage cp1252;
    QList<QByteArray> whole{cp1252.encode(RespostaAceita)};
    using namespace ErrosProducao;
    for (const QString &erro :
         {ERROR_0001, ERROR_0002, ERROR_0003, ERROR_0004, ERROR_0005, ERROR_0006, ERROR_0007,
          ERROR_0008, ERROR_0009, ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0013, ERROR_0014,
          ERROR_0015, ERROR_0016, ERROR_0017, ERROR_0020, ERROR_0021, ERROR_0022, ERROR_0023})
        whole << cp1252.encode(QStringLiteral("400: ") + erro);
    const auto complete = [&whole](const QByteArray &answer) { return whole.contains(answer); };
    const auto partial = [&whole](const QByteArray &answer) {
        return std::any_of(whole.cbegin(), whole.cend(),
                           [&](const QByteArray &w) { return w.startsWith(answer); });
    };
    QElapsedTimer total;
    total.start();
    for (int i = 1; i <= boxes; ++i) {
        const QByteArray box = boxText(i).toLatin1();
        QElapsedTimer t;
        t.start();
        socket.write(box);
        socket.flush();
        if (!socket.waitForReadyRead(RespostaMs)) {
            b.failure = QStringLiteral("no answer to box %1 within %2 s").arg(i).arg(RespostaMs / 1000);
            break;
        }
        b.latencyMs << double(t.nsecsElapsed()) / 1e6;
        QByteArray answer = socket.readAll();
        while (!complete(answer) &&
               (partial(answer) ? socket.waitForReadyRead(RespostaMs) : socket.waitForReadyRead(20)))
            answer += socket.readAll();
        b.answers << cp1252.decode(answer);
    }
    b.seconds = double(total.nsecsElapsed()) / 1e9;
    return b;
}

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

Records checkRecords(ErpTestDatabase &erp, const Burst &burst, qlonglong firstRecord)
{
    Records r;
    QHash<QString, QList<QString>> messages; // box string -> its records' messages
    {
        QSqlDatabase db = erp.connect(QStringLiteral("check"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "SELECT STRING_PLC, MENSAGEM_ERRO, ID_LOTE_ENTRADA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
            " WHERE ID_PRODUCAO_AUTOMATICA > ?"));
        q.addBindValue(firstRecord);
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
        const QString box = boxText(i);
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

void print(const char *title, int boxes, const Burst &b, const Records &r)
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
    std::printf("  %d of %d boxes answered in %.1f s: %.1f boxes/s (goal >= 100: %s)\n", answered, boxes,
                b.seconds, pace, pace >= 100 && answered == boxes ? "met" : "NOT MET");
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
}

// The station on line 03, started by itself in the real host.
void runStation(int boxes)
{
    ErpTestDatabase erp;
    if (!erp.isValid()) {
        std::fprintf(stderr, "bench_vimbrel: cannot create the ERP database\n");
        std::exit(1);
    }
    const int port = freePort();
    prepareDatabase(erp, port, boxes);
    const qlonglong first = lastRecord(erp);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PRODUCAO_COMPUTERNAME"), QStringLiteral("ESTACAO01"));
    env.insert(QStringLiteral("PRODUCAO_STATION_AUTOSTARTLINE"), QString::number(Linha));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer start;
    start.start();
    host.start(QStringLiteral(ERP_HOST), {QStringLiteral("--db"), erp.spec()});
    const Burst burst = sendBoxes(port, boxes);
    stop(host);
    print(qPrintable(QStringLiteral("station (erp-host, plug-in, line %1, synchronous=FULL):").arg(Linha)),
          boxes, burst, checkRecords(erp, burst, first));
}

// The floor's server: frames each connection's stream, writes one record per
// message in one durable commit, answers on the connection.
class FloorServer : public QObject
{
public:
    FloorServer(ErpTestDatabase &erp, qlonglong firstRecord) : m_erp(erp), m_next(firstRecord + 1) {}

    void open()
    {
        m_db = m_erp.connect(QStringLiteral("floor"));
        m_insert = QSqlQuery(m_db);
        m_insert.prepare(QStringLiteral("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA,"
                                        " ID_LINHA_PRODUCAO, DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC,"
                                        " MENSAGEM_ERRO, ID_LOTE_ENTRADA)"
                                        " VALUES (?, ?, datetime('now', 'localtime'), 'OPERADOR', ?, ?, ?)"));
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
        m_insert = QSqlQuery();
        m_db = QSqlDatabase();
        ErpTestDatabase::disconnect(QStringLiteral("floor"));
    }
    int port() const { return m_port; }

private:
    void answer(QTcpSocket *socket, const QString &box)
    {
        m_insert.addBindValue(m_next);
        m_insert.addBindValue(Linha);
        m_insert.addBindValue(box);
        m_insert.addBindValue(ErrosProducao::GeradoLoteEntrada);
        m_insert.addBindValue(m_next);
        if (!m_insert.exec()) {
            std::fprintf(stderr, "bench_vimbrel: the floor's insert failed\n");
            std::exit(1);
        }
        ++m_next;
        socket->write(m_page.encode(RespostaAceita));
    }

    ErpTestDatabase &m_erp;
    qlonglong m_next;
    QSqlDatabase m_db;
    QSqlQuery m_insert;
    QTcpServer *m_server = nullptr;
    platform::CodePage m_page;
    int m_port = 0;
};

void runFloor(int boxes)
{
    ErpTestDatabase erp;
    if (!erp.isValid()) {
        std::fprintf(stderr, "bench_vimbrel: cannot create the ERP database\n");
        std::exit(1);
    }
    const qlonglong first = lastRecord(erp);
    QThread thread;
    FloorServer server(erp, first);
    server.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &server, [&server] { server.open(); }, Qt::BlockingQueuedConnection);
    const Burst burst = sendBoxes(server.port(), boxes);
    QMetaObject::invokeMethod(
        &server, [&server] { server.close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    print("floor (bare server: the station's framer, one record in one durable commit per box):", boxes,
          burst, checkRecords(erp, burst, first));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int boxes = argc > 1 ? atoi(argv[1]) : 10000;
    if (boxes <= 0) {
        std::fprintf(stderr, "usage: bench_vimbrel [BOXES=10000]\n");
        return 2;
    }
    prepareTestEnvironment();
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath(QStringLiteral("none.ini")).toLocal8Bit());
    std::printf("Vimbrel line, %d boxes in a burst (each sent when the previous answer arrived)\n", boxes);
    QElapsedTimer wall;
    wall.start();
    runStation(boxes);
    runFloor(boxes);
    std::printf("bench_vimbrel took %.0f s\n", double(wall.elapsed()) / 1000);
    return 0;
}
