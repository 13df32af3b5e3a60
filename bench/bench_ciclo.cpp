// The station's time per box, from a box string to its records committed,
// on ERP databases holding a history of 10 thousand and 1 million
// pre-labels and production records; and beside it the least time the very
// same work takes on SQLite: the baseline.
//
// Identical copies of each database are made:
//  - the station processes the boxes while SQLite's trace writes down every
//    statement its connection runs, with the values bound to it, and every
//    commit, box by box;
//  - the station processes the same boxes untraced: the timed run;
//  - the baseline runs the statements the station sent, in the same order
//    and the same transactions (its BEGIN IMMEDIATE ... COMMIT come from the
//    trace too), through SQLite's C interface: each text prepared once
//    (persistent), its values bound, stepped as far as the station stepped
//    it, every column of every row fetched read. Statements run inside
//    others (triggers, the ERP's functions) are left to the statement that
//    runs them.
// On PostgreSQL (PRODUCAO_TEST_POSTGRESQL names the server, as for the tests)
// the statements are written down on the client side instead, as the
// station's database layer sends them (its texts, values, BEGIN, COMMIT and
// savepoints), and the baseline runs them in the same order through libpq:
// each text the run uses more than once prepared once, every row of every
// result read (bench_ciclo_postgres.h).
// Both are timed with commits waiting for the disk, as installed, and with
// commits not waiting for it; the copies must end with the same rows.
// The reading thread's steps run on a thread of their own with its own
// connection, as in a running station; the weighing window and the devices
// are not part of the figure (the window is a wait the line sets, not work).
// The accepted boxes' labels print on the label workers' threads (to a file,
// without the pause a slow line has after each label) between two boxes.
//   bench_ciclo [BOXES=1000] [SIZES=10000,1000000]

#include "bench_ciclo.h"
#include "bench_ciclo_postgres.h"
#include "bench_sql.h"
#include "erpfixture.h"
#include "estacaofixture.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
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
void fillHistory(const QSqlDatabase &db, const FillSql &sql, int n, int boxes)
{
    run(db, QStringLiteral("BEGIN"));
    const QString day = sql.dateDaysAgo(QStringLiteral("1 + i % 365"));
    const QString moment = sql.daysAgo(QStringLiteral("1 + i % 365"));
    run(db,
        sql.numbers(n) +
            QStringLiteral("INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO,"
                           " CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA, DATA_CRIACAO)"
                           " SELECT 2000000000 + i, 'H' || ") +
            sql.padded(QStringLiteral("i % 1000000"), 6) +
            QStringLiteral(", 1 + i % 4, CASE i % 3 WHEN 0 THEN 12345 WHEN 1 THEN 12346 ELSE 20010 END,"
                           " 1 + i % 3, 20, 'N', ") +
            moment + QStringLiteral(" FROM n"));
    run(db,
        sql.numbers(n) +
            QStringLiteral("INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, DATA_PRODUCAO,"
                           " SEQUENCIAL_PRODUTO, PESO, TIPO_MOVIMENTO, ESPECIE_MOVIMENTO, QUANTIDADE,"
                           " TARA_TOTAL, ESTORNO, PRODUCAO, LIBERADO, CODIGO_ALMOXARIFADO, USUARIO_CRIACAO,"
                           " ORIGEM, ID_TABELA_PCP, ID_ITEM_TABELA_PCP, ID_LINHA_PRODUCAO)"
                           " SELECT 500000000 + i, ") +
            sql.padded(QStringLiteral("i"), 8) + QStringLiteral(" || '007', ") + day +
            QStringLiteral(", 1 + i % 3, 20, '101', 'ENT', 1, 0.5, 0, 1, 1, 12, 'OPERADOR', 'P',"
                           " 900000 + i / 500, 9000000 + i / 500, 1 + i % 4 FROM n"));
    run(db, sql.numbers(n) +
                QStringLiteral(
                    "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA,"
                    " ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_PRODUCAO, DATA_CRIACAO,"
                    " USUARIO_CRIACAO, STRING_PLC, MENSAGEM_ERRO, ID_TABELA_PCP)"
                    " SELECT 500000000 + i, 1 + i % 4, 2000000000 + i, 500000000 + i, ") +
                day + QStringLiteral(", ") + moment + QStringLiteral(", 'OPERADOR', '000012345' || ") +
                sql.padded(QStringLiteral("2000000000 + i"), 10) +
                QStringLiteral(" || 'R1001%20500g', 'Gerado Lote Entrada', 900000 + i / 500 FROM n"));
    // Today's boxes, still to come down the line: three products, one of
    // them packed in separation lots.
    run(db,
        sql.numbers(boxes) +
            QStringLiteral("INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO,"
                           " CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                           " SELECT 3000000000 + i, 'T' || ") +
            sql.padded(QStringLiteral("i"), 6) +
            QStringLiteral(", 4, CASE i % 3 WHEN 1 THEN 12345 WHEN 2 THEN 20010 ELSE 12347 END,"
                           " CASE i % 3 WHEN 1 THEN 1 WHEN 2 THEN 3 ELSE 5 END, 20, 'N' FROM n"));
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

// The database's size on the disk.
qint64 databaseBytes(ErpTestDatabase &erp)
{
    if (erp.isPostgres()) {
        qint64 bytes = 0;
        {
            const QSqlDatabase db = erp.connect(QStringLiteral("size"));
            bytes = ErpTestDatabase::scalar(db, QStringLiteral("SELECT pg_database_size(current_database())"))
                        .toLongLong();
        }
        ErpTestDatabase::disconnect(QStringLiteral("size"));
        return bytes;
    }
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(erp.folder()).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80);
}

// A value as sqlite3_expanded_sql() writes it: NULL, an integer, a real
// ("%!.15g": always with a point or an exponent, 15 digits), 'text' or
// x'blob'. False for anything else (the statement then keeps its values
// written in).
bool readLiteral(const QByteArray &s, qsizetype *at, Value *v)
{
    qsizetype j = *at;
    const qsizetype n = s.size();
    if (j >= n)
        return false;
    if (s.mid(j, 4) == "NULL") {
        v->type = SQLITE_NULL;
        *at = j + 4;
        return true;
    }
    if (s.at(j) == '\'') {
        QByteArray text;
        ++j;
        for (;;) {
            const qsizetype k = s.indexOf('\'', j);
            if (k < 0)
                return false;
            text += s.mid(j, k - j);
            if (k + 1 < n && s.at(k + 1) == '\'') {
                text += '\'';
                j = k + 2;
            } else {
                j = k + 1;
                break;
            }
        }
        v->type = SQLITE_TEXT;
        v->bytes = text;
        *at = j;
        return true;
    }
    if ((s.at(j) == 'x' || s.at(j) == 'X') && j + 1 < n && s.at(j + 1) == '\'') {
        const qsizetype k = s.indexOf('\'', j + 2);
        if (k < 0)
            return false;
        v->type = SQLITE_BLOB;
        v->bytes = QByteArray::fromHex(s.mid(j + 2, k - j - 2));
        *at = k + 1;
        return true;
    }
    qsizetype k = j;
    const auto digits = [&] {
        while (k < n && std::isdigit(static_cast<unsigned char>(s.at(k))))
            ++k;
    };
    if (s.at(k) == '-')
        ++k;
    bool real = false;
    digits();
    if (k < n && s.at(k) == '.') {
        ++k;
        digits();
        real = true;
    }
    if (k < n && (s.at(k) == 'e' || s.at(k) == 'E')) {
        ++k;
        if (k < n && (s.at(k) == '+' || s.at(k) == '-'))
            ++k;
        digits();
        real = true;
    }
    const QByteArray number = s.mid(j, k - j);
    bool ok = false;
    if (real) {
        v->type = SQLITE_FLOAT;
        v->real = number.toDouble(&ok);
    } else {
        v->type = SQLITE_INTEGER;
        v->integer = number.toLongLong(&ok);
    }
    *at = k;
    return ok;
}

// Takes the values back out of the statement's text as the trace wrote it:
// the text as prepared comes back verbatim, each marker replaced by its
// value. The values come out in the order of the statement's parameters.
// False when the two do not line up.
bool takeApart(sqlite3_stmt *stmt, const QByteArray &sql, const QByteArray &expanded, QList<Value> *values)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    QList<Value> byIndex(count);
    QList<bool> seen(count, false);
    int lastIndex = 0; // as SQLite numbers them: "?" takes the next one
    const qsizetype n = sql.size();
    qsizetype i = 0, j = 0;
    while (i < n) {
        const char c = sql.at(i);
        qsizetype end = i + 1;
        int index = 0;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            end = sql.indexOf(close, i + 1);
            while (close != ']' && end >= 0 && end + 1 < n && sql.at(end + 1) == close)
                end = sql.indexOf(close, end + 2);
            end = end < 0 ? n : end + 1;
        } else if (c == '-' && i + 1 < n && sql.at(i + 1) == '-') {
            end = sql.indexOf('\n', i);
            end = end < 0 ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql.at(i + 1) == '*') {
            end = sql.indexOf("*/", i + 2);
            end = end < 0 ? n : end + 2;
        } else if (c == '?') {
            while (end < n && std::isdigit(static_cast<unsigned char>(sql.at(end))))
                ++end;
            index = end > i + 1 ? sql.mid(i + 1, end - i - 1).toInt() : lastIndex + 1;
        } else if ((c == ':' || c == '@' || c == '$') && end < n && isNameChar(sql.at(end))) {
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            index = sqlite3_bind_parameter_index(stmt, sql.mid(i, end - i).constData());
            if (index == 0)
                return false;
        } else if (isNameChar(c)) {
            while (end < n && isNameChar(sql.at(end)))
                ++end;
        }
        if (index > 0) {
            if (index > count)
                return false;
            lastIndex = std::max(lastIndex, index);
            Value v;
            if (!readLiteral(expanded, &j, &v))
                return false;
            byIndex[index - 1] = v;
            seen[index - 1] = true;
            i = end;
            continue;
        }
        if (expanded.size() < j + (end - i) ||
            std::memcmp(expanded.constData() + j, sql.constData() + i, end - i) != 0)
            return false;
        j += end - i;
        i = end;
    }
    if (j != expanded.size() || seen.contains(false))
        return false;
    *values = byIndex;
    return true;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// What the station's connection runs while `box` is not negative: every
// statement with its values, and every commit with the database files it
// writes (with synchronous=FULL each one is a WAL file synced to the disk).
class Trace : public Capture
{
public:
    void start(const QSqlDatabase &connection, int boxCount) override
    {
        db = handleOf(connection);
        reset(boxCount);
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, &Trace::onStatement,
                         this);
        sqlite3_commit_hook(db, &Trace::onCommit, this);
        sqlite3_wal_hook(db, &Trace::onWalCommit, this);
    }
    void stop() override
    {
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(db, autoCheckpointFrames);
    }

private:
    sqlite3 *db = nullptr;
    QHash<sqlite3_stmt *, QPair<int, int>> running; // box and place of a statement being stepped

    static int onStatement(unsigned type, void *context, void *statement, void *text)
    {
        auto *trace = static_cast<Trace *>(context);
        if (type == SQLITE_TRACE_ROW || type == SQLITE_TRACE_PROFILE) {
            const auto at = trace->running.find(static_cast<sqlite3_stmt *>(statement));
            if (at == trace->running.end())
                return 0;
            Statement &s = trace->boxes[at->first][at->second];
            if (type == SQLITE_TRACE_ROW) {
                ++s.rows;
            } else {
                // Run to its end, or reset (or finalized) while it still had rows.
                s.toTheEnd = !sqlite3_stmt_busy(static_cast<sqlite3_stmt *>(statement));
                trace->running.erase(at);
            }
            return 0;
        }
        if (type != SQLITE_TRACE_STMT || trace->box < 0)
            return 0;
        // Statements of triggers, and those the ERP's functions run inside a
        // statement, come as comments: the outer statement runs them again.
        if (qstrncmp(static_cast<const char *>(text), "--", 2) == 0) {
            ++trace->inside;
            return 0;
        }
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        char *expanded = sqlite3_expanded_sql(stmt);
        if (!expanded)
            return 0;
        Statement s;
        s.sql = QByteArray(static_cast<const char *>(text));
        const QByteArray withValues(expanded);
        sqlite3_free(expanded);
        if (!takeApart(stmt, s.sql, withValues, &s.values)) {
            s.sql = withValues;
            s.values.clear();
            ++trace->untaken;
        }
        trace->add(s);
        trace->running.insert(stmt, {trace->box, int(trace->boxes[trace->box].size()) - 1});
        return 0;
    }

    static int onCommit(void *context)
    {
        auto *trace = static_cast<Trace *>(context);
        if (trace->box >= 0)
            ++trace->commits[trace->box];
        return 0;
    }

    // Called once for each database file a commit wrote. It takes the place
    // of SQLite's automatic checkpoint, so it does that too.
    static constexpr int autoCheckpointFrames = 1000; // SQLite's default
    static int onWalCommit(void *context, sqlite3 *db, const char *schema, int frames)
    {
        auto *trace = static_cast<Trace *>(context);
        if (trace->box >= 0)
            ++trace->filesWritten;
        if (frames >= autoCheckpointFrames)
            sqlite3_wal_checkpoint(db, schema);
        return SQLITE_OK;
    }
};

// Runs statements through SQLite's C interface: each text prepared once
// (persistent), its values bound, stepped as far as the station stepped it
// reading every column of every row it fetched, reset for its next run.
class Replay : public Replayer
{
public:
    Replay(sqlite3 *db, qsizetype texts) : m_db(db), m_prepared(texts, nullptr) {}
    ~Replay()
    {
        for (sqlite3_stmt *stmt : std::as_const(m_prepared))
            sqlite3_finalize(stmt);
    }
    Replay(const Replay &) = delete;
    Replay &operator=(const Replay &) = delete;

    sqlite3_stmt *prepared(const Statement &s)
    {
        sqlite3_stmt *&stmt = m_prepared[s.id];
        if (!stmt)
            sqlite3_prepare_v3(m_db, s.sql.constData(), int(s.sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr);
        return stmt;
    }

    // False, with the reason in error(), when the statement failed.
    bool run(const Statement &s) override
    {
        sqlite3_stmt *stmt = prepared(s);
        if (!stmt)
            return false;
        for (int i = 0; i < int(s.values.size()); ++i) {
            const Value &v = s.values.at(i);
            switch (v.type) {
            case SQLITE_INTEGER:
                sqlite3_bind_int64(stmt, i + 1, v.integer);
                break;
            case SQLITE_FLOAT:
                sqlite3_bind_double(stmt, i + 1, v.real);
                break;
            case SQLITE_TEXT:
                sqlite3_bind_text(stmt, i + 1, v.bytes.constData(), int(v.bytes.size()), SQLITE_STATIC);
                break;
            case SQLITE_BLOB:
                sqlite3_bind_blob(stmt, i + 1, v.bytes.constData(), int(v.bytes.size()), SQLITE_STATIC);
                break;
            default:
                sqlite3_bind_null(stmt, i + 1);
            }
        }
        int rc = SQLITE_OK;
        for (int row = 0; row < s.rows && (rc = sqlite3_step(stmt)) == SQLITE_ROW; ++row) {
            const int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    m_sink += sqlite3_column_int64(stmt, c);
                    break;
                case SQLITE_FLOAT:
                    m_sink += sqlite3_int64(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT:
                    m_sink += sqlite3_column_text(stmt, c)[0] + sqlite3_column_bytes(stmt, c);
                    break;
                case SQLITE_BLOB:
                    m_sink += sqlite3_column_bytes(stmt, c) + (sqlite3_column_blob(stmt, c) != nullptr);
                    break;
                default:
                    break;
                }
            }
        }
        if (s.toTheEnd && (rc == SQLITE_OK || rc == SQLITE_ROW))
            rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return s.toTheEnd ? rc == SQLITE_DONE : rc == SQLITE_ROW;
    }
    QString error() const override { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db;
    QList<sqlite3_stmt *> m_prepared;
    sqlite3_int64 m_sink = 0; // the columns are read, not thrown away unread
};

// Commits no longer wait for the disk on this connection, in every schema:
// what is left of a box's time is the work of the statements themselves.
void noDiskWaits(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QPSQL")) {
        run(db, QStringLiteral("SET synchronous_commit = off"));
        return;
    }
    QStringList schemas;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA database_list"));
    while (q.next())
        schemas << q.value(1).toString();
    q.finish();
    for (const QString &schema : std::as_const(schemas))
        run(db, QStringLiteral("PRAGMA \"%1\".synchronous = OFF").arg(schema));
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
    template <typename F> void onWorker(F f)
    {
        QMetaObject::invokeMethod(&m_contexto, f, Qt::BlockingQueuedConnection);
    }
    // The cycle thread's connection; only on that thread.
    QSqlDatabase workerConnection() { return m_estacao.dataModule().Database1.connection(); }

    // One box through the cycle; returns its time in ms and its outcome.
    // Meanwhile this (the window's) thread serves its events, as in a running
    // station: the label workers print through steps on it, and a cycle that
    // finds the label queue full waits for them.
    double process(const QString &text, QString *outcome)
    {
        TThreadLeitura *thread = m_estacao.thread();
        double ms = 0;
        QEventLoop waiting;
        QMetaObject::invokeMethod(
            &m_contexto,
            [&] {
                TCaixaProducao lida;
                lida.FRetorno = text;
                QElapsedTimer t;
                t.start();
                const TThreadLeitura::TDesfechoCaixa desfecho = thread->ProcessarCaixa(lida);
                ms = double(t.nsecsElapsed()) / 1e6;
                *outcome = desfecho.Erro.left(10);
                QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        waiting.exec();
        // The window's refresh the box asked for, and the box's label, printed
        // before the next box comes, as on a line, where boxes come further
        // apart than a label takes: the next box's figure is its own work, not
        // that and a label's (on SQLite a label's commit would hold the
        // database's one writer).
        QCoreApplication::processEvents();
        QElapsedTimer labels;
        labels.start();
        while (TGeraEtiquetaTesteira::JobsPendentes() > 0 && labels.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    QList<bool> accepted; // per box
    QMap<QString, int> outcomes;
};

StationRun runStation(ErpTestDatabase &erp, int boxes, Capture *capture, bool diskWaits = true)
{
    StationRun r;
    Station station(erp);
    station.onWorker([&] {
        const QSqlDatabase db = station.workerConnection();
        if (!diskWaits)
            noDiskWaits(db);
        if (capture)
            capture->start(db, boxes);
    });
    for (int i = 0; i < boxes; ++i) {
        if (capture)
            capture->box = i;
        QString outcome;
        r.ms << station.process(boxText(i + 1), &outcome);
        if (capture)
            capture->box = -1;
        r.accepted << outcome.isEmpty();
        ++r.outcomes[outcome.isEmpty() ? QStringLiteral("accepted") : outcome];
    }
    if (capture)
        station.onWorker([&] { capture->stop(); });
    // The boxes' labels, printed meanwhile on the label workers' threads and
    // connections, are let finish before the station and its database go.
    TGeraEtiquetaTesteira::Encerrar(120000);
    return r;
}

struct BaselineRun
{
    QList<double> ms;
    int errors = 0;
};

// The baseline: the station's statements, box by box in the station's
// transactions, on an identical copy, through the database's C interface.
BaselineRun runBaseline(ErpTestDatabase &erp, const Capture &capture, bool diskWaits)
{
    BaselineRun r;
    {
        const QSqlDatabase db = erp.connect(QStringLiteral("baseline"));
        if (!diskWaits)
            noDiskWaits(db);
        std::unique_ptr<Replayer> replay;
        if (erp.isPostgres())
            replay =
                std::make_unique<PostgresReplay>(postgresHandleOf(db), capture.boxes, capture.ids.size());
        else
            replay = std::make_unique<Replay>(handleOf(db), capture.ids.size());
        for (const Box &box : capture.boxes) {
            QElapsedTimer t;
            t.start();
            for (const Statement &s : box)
                if (!replay->run(s) && ++r.errors <= 3)
                    std::fprintf(stderr, "bench_ciclo: baseline statement %s: %s\n  %s\n",
                                 s.ok ? "failed" : "ran where the station's failed",
                                 qPrintable(replay->error()), s.sql.left(300).constData());
            r.ms << double(t.nsecsElapsed()) / 1e6;
        }
    }
    ErpTestDatabase::disconnect(QStringLiteral("baseline"));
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
        for (const char *sql :
             {"SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA",
              "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA",
              "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO",
              "SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_LOTE_SEPARACAO IS NOT NULL",
              "SELECT COALESCE(SUM(PESO), 0) FROM ORVEX_PCP.LOTE_ENTRADA"})
            counts << ErpTestDatabase::scalar(db, QString::fromLatin1(sql)).toString();
    }
    ErpTestDatabase::disconnect(QStringLiteral("footprint"));
    return counts.join(QLatin1Char('/'));
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

struct ModeFigures
{
    double stationMedian = 0, stationP99 = 0, baselineMedian = 0, baselineP99 = 0;
};

ModeFigures printMode(const char *title, const StationRun &station, const BaselineRun &baseline)
{
    ModeFigures f{percentile(station.ms, 0.5), percentile(station.ms, 0.99), percentile(baseline.ms, 0.5),
                  percentile(baseline.ms, 0.99)};
    const double ratio = f.baselineMedian > 0 ? f.stationMedian / f.baselineMedian : 0;
    const double spread = f.stationMedian > 0 ? f.stationP99 / f.stationMedian : 0;
    std::printf("  %s\n", title);
    std::printf("    station per box:   median %7.3f ms, p99 %7.3f ms   p99/median %.2f (goal <= 2: %s)\n",
                f.stationMedian, f.stationP99, spread, verdict(spread <= 2));
    std::printf(
        "    baseline per box:  median %7.3f ms, p99 %7.3f ms%s\n", f.baselineMedian, f.baselineP99,
        baseline.errors ? qPrintable(QStringLiteral("   (%1 statements failed!)").arg(baseline.errors)) : "");
    std::printf("    station / baseline median: %.2fx (goal <= 1.2: %s)\n", ratio, verdict(ratio <= 1.2));
    return f;
}

struct SizeFigures
{
    int history = 0;
    ModeFigures durable, noWait;
};

// The server's write-ahead log so far, as a position (PostgreSQL).
QString walPosition(ErpTestDatabase &erp)
{
    QString at;
    {
        const QSqlDatabase db = erp.connect(QStringLiteral("wal"));
        at = ErpTestDatabase::scalar(db, QStringLiteral("SELECT CAST(pg_current_wal_lsn() AS text)"))
                 .toString();
    }
    ErpTestDatabase::disconnect(QStringLiteral("wal"));
    return at;
}

double walBytesSince(ErpTestDatabase &erp, const QString &position)
{
    double bytes = 0;
    {
        const QSqlDatabase db = erp.connect(QStringLiteral("wal"));
        bytes = ErpTestDatabase::scalar(
                    db, QStringLiteral("SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), ?::pg_lsn)"), {position})
                    .toDouble();
    }
    ErpTestDatabase::disconnect(QStringLiteral("wal"));
    return bytes;
}

SizeFigures benchSize(int history, int boxes)
{
    // a: traced; b, c: station and baseline as installed; d, e: the same with
    // commits not waiting for the disk.
    ErpTestDatabase a, b, c, d, e;
    for (const ErpTestDatabase *db : {&a, &b, &c, &d, &e})
        if (!db->isValid()) {
            std::fprintf(stderr, "bench_ciclo: cannot create the ERP databases\n");
            std::exit(1);
        }
    const bool postgres = a.isPostgres();
    QElapsedTimer fill;
    fill.start();
    {
        QSqlDatabase db = a.connect(QStringLiteral("fill"));
        fillHistory(db, FillSql(postgres), history, boxes);
    }
    ErpTestDatabase::disconnect(QStringLiteral("fill"));
    settleDatabase(a);
    const double made = double(fill.restart()) / 1000;
    for (ErpTestDatabase *db : {&b, &c, &d, &e})
        if (!db->copyFrom(a)) {
            std::fprintf(stderr, "bench_ciclo: cannot copy the ERP database\n");
            std::exit(1);
        }
    std::printf("history of %d pre-labels, stock entries and log rows: database %.0f MB, made in %.1f s, "
                "copied four times in %.1f s\n",
                history, double(databaseBytes(a)) / 1e6, made, double(fill.elapsed()) / 1000);

    std::unique_ptr<Capture> trace;
    if (postgres)
        trace = std::make_unique<PostgresCapture>();
    else
        trace = std::make_unique<Trace>();
    const StationRun traced = runStation(a, boxes, trace.get());
    const QString walBefore = postgres ? walPosition(b) : QString();
    const StationRun timed = runStation(b, boxes, nullptr);
    const double walBytes = postgres ? walBytesSince(b, walBefore) : 0;
    const BaselineRun baseline = runBaseline(c, *trace, true);
    const StationRun timedNoWait = runStation(d, boxes, nullptr, false);
    const BaselineRun baselineNoWait = runBaseline(e, *trace, false);

    const bool same = timed.outcomes == traced.outcomes && timedNoWait.outcomes == traced.outcomes;
    // Stock entries, log rows, lots, pre-labels in lots, weight: equal on every copy.
    const QStringList prints{footprint(a), footprint(b), footprint(c), footprint(d), footprint(e)};
    if (prints.count(prints.first()) != prints.size())
        std::printf(
            "  the copies differ after the runs (station, station, baseline, station, baseline): %s\n",
            qPrintable(prints.join(QStringLiteral(" | "))));
    else
        std::printf("  every copy ends with the same rows (stock entries/log rows/lots/pre-labels in lots/"
                    "weight): %s\n",
                    qPrintable(prints.first()));
    std::printf("  %d boxes: %s%s\n", boxes, qPrintable(outcomesText(timed.outcomes)),
                same ? "" : "  (the runs ended otherwise!)");

    int statements = 0, begins = 0, commitStatements = 0, savepoints = 0, refused = 0;
    for (const Box &box : std::as_const(trace->boxes)) {
        statements += int(box.size());
        for (const Statement &s : box) {
            const QByteArray word = firstWord(s.sql);
            begins += word == "BEGIN";
            commitStatements += isCommit(s.sql);
            savepoints += word == "SAVEPOINT" || word == "RELEASE" || s.sql.startsWith("ROLLBACK TO");
            refused += !s.ok;
        }
    }
    if (postgres) {
        int prepared = 0;
        QHash<int, int> uses;
        for (const Box &box : std::as_const(trace->boxes))
            for (const Statement &s : box)
                prepared += ++uses[s.id] == 2;
        std::printf(
            "  per box: %.1f statements sent by the station (%.2f of them savepoints), %.2f BEGIN and "
            "%.2f COMMIT; %d refused; %d distinct texts, %d of them used more than once\n",
            double(statements) / boxes, double(savepoints) / boxes, double(begins) / boxes,
            double(commitStatements) / boxes, refused, int(trace->ids.size()), prepared);
    } else {
        std::printf(
            "  per box: %.1f statements sent by the station (%.1f more run inside them), %.2f BEGIN and "
            "%.2f COMMIT; %d distinct texts, %d statements kept their values written in\n",
            double(statements) / boxes, double(trace->inside) / boxes, double(begins) / boxes,
            double(commitStatements) / boxes, int(trace->ids.size()), trace->untaken);
    }
    int acceptedBoxes = 0, acceptedCommits = 0, otherCommits = 0, allCommits = 0;
    for (int i = 0; i < boxes; ++i) {
        allCommits += trace->commits.at(i);
        if (traced.accepted.at(i)) {
            ++acceptedBoxes;
            acceptedCommits += trace->commits.at(i);
        } else {
            otherCommits += trace->commits.at(i);
        }
    }
    const double perAccepted = acceptedBoxes ? double(acceptedCommits) / acceptedBoxes : 0;
    const QString written =
        postgres ? QStringLiteral("%1 kB of write-ahead log per box").arg(walBytes / 1024 / boxes, 0, 'f', 1)
                 : QStringLiteral("%1 database files (WAL) written per commit")
                       .arg(allCommits ? double(trace->filesWritten) / allCommits : 0, 0, 'f', 1);
    std::printf("  durable commits: %.2f per accepted box (goal 1: %s), %.2f per rejected box; %s\n",
                perAccepted, verdict(acceptedBoxes > 0 && acceptedCommits == acceptedBoxes),
                boxes > acceptedBoxes ? double(otherCommits) / (boxes - acceptedBoxes) : 0,
                qPrintable(written));

    SizeFigures figures;
    figures.history = history;
    figures.durable = printMode(postgres ? "durable commits (synchronous_commit=on, as installed):"
                                         : "durable commits (synchronous=FULL, as installed):",
                                timed, baseline);
    figures.noWait = printMode(postgres ? "commits not waiting for the disk (synchronous_commit=off):"
                                        : "commits not waiting for the disk (synchronous=OFF):",
                               timedNoWait, baselineNoWait);
    std::fflush(stdout);
    return figures;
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
    // Box labels go to a file, without the pause that shows each one on the
    // window: boxes come here faster than a line brings them, and the labels
    // would otherwise pile up until the queue holds the cycle back.
    QTemporaryDir printer;
    qputenv("PRODUCAO_PRINTER_LPT1", printer.filePath(QStringLiteral("LPT1")).toUtf8());
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    platform::ui::MessageRecorder recorder;
    platform::ui::MessageService::installRecorder(&recorder);
    const QStringList args = QCoreApplication::arguments();
    const int boxes = args.size() > 1 ? args.at(1).toInt() : 1000;
    const QList<int> sizes = sizesFrom(args.size() > 2 ? args.at(2) : QStringLiteral("10000,1000000"));
    if (boxes <= 0 || sizes.isEmpty() || sizes.contains(0)) {
        std::fprintf(stderr, "usage: bench_ciclo [BOXES=1000] [SIZES=10000,1000000]\n");
        return 2;
    }
    if (ErpTestDatabase::onPostgres())
        std::printf(
            "cycle time per box (checks, records, lots) on PostgreSQL, %d boxes per database; baseline:\n"
            "the station's own statements in its transactions through libpq, each text used more than\n"
            "once prepared once, values as parameters, every row read\n",
            boxes);
    else
        std::printf(
            "cycle time per box (checks, records, lots) on SQLite, %d boxes per database; baseline: the\n"
            "station's own statements in its transactions through SQLite's C interface, each prepared once,\n"
            "values bound\n",
            boxes);
    QList<SizeFigures> all;
    for (int history : sizes)
        all << benchSize(history, boxes);
    if (all.size() > 1) {
        const SizeFigures &small = all.first(), &large = all.last();
        const double durable = large.durable.stationMedian / small.durable.stationMedian;
        const double noWait = large.noWait.stationMedian / small.noWait.stationMedian;
        std::printf(
            "history %d / %d, station median: %.2fx durable (goal <= 1.2: %s), %.2fx not waiting (%s); "
            "baseline %.2fx, %.2fx\n",
            large.history, small.history, durable, verdict(durable <= 1.2), noWait, verdict(noWait <= 1.2),
            large.durable.baselineMedian / small.durable.baselineMedian,
            large.noWait.baselineMedian / small.noWait.baselineMedian);
    }
    platform::ui::MessageService::installRecorder(nullptr);
    return 0;
}
