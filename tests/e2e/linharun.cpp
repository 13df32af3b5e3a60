/*
 * Runs linha-sim and erp-host as child processes against one test database and checks what they
 * leave in it. The line starts first, because the file it writes supplies the environment the host
 * is started with; the host is stopped after the line has ended, and only then are the exit states
 * and outputs gathered. Each wrapper adds its child's output to a buffer, so text already read
 * from the pipe stays available for later searches and reports. The database helpers poll for
 * records while a run goes on and afterwards compare separation lots with their boxes.
 */
#include "linharun.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>
#include <algorithm>

const QString Accepted = QStringLiteral("Gerado Lote Entrada");
// Tests look for this text word for word in linha-sim's output, so the wording must stay identical
// on both sides.
const QString StockCheckHolds =
    QStringLiteral("check: every accepted record has one stock entry of its own, with its box's weight");
const QString PauseLine = QStringLiteral("pausing inside the box's writes");

// The mark comes on top of the limit: with chars at 6000, a longer text returns its last 6000
// characters plus the four of the "...\n" prefix.
QString tail(const QString &text, int chars)
{
    return text.size() > chars ? QStringLiteral("...\n") + text.right(chars) : text;
}

// Hands its condition back unchanged, so it can stand inside a QVERIFY2 that still decides the
// test. Callers build the report before the call, even when the condition holds.
bool reported(bool holds, const QString &report)
{
    if (!holds)
        qInfo().noquote() << report;
    return holds;
}

namespace {

// Later inserts win: the file's lines replace the defaults set here, and those replace the
// system's. A file that cannot be opened leaves just the defaults.
QProcessEnvironment environmentWithAliases(const QString &aliasFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    env.insert("PRODUCAO_STATION_AUTOSTARTLINE", "4");
    QFile f(aliasFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return env;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Only the first equals sign splits a line, so "A=b=c" sets A to "b=c".
    for (const QString &line : lines)
        if (!line.startsWith('#'))
            env.insert(line.section('=', 0, 0), line.section('=', 1));
    return env;
}

} // namespace

// The child is killed and reaped here, before the members go; m_dir, declared first, is removed
// last, when no process uses it any more.
LinhaSim::~LinhaSim()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool LinhaSim::start(const ErpTestDatabase &erp, const QStringList &args)
{
    const QString aliases = m_dir.filePath("aliases.env");
    // The line writes its settings into the ERP (ports, weighing window) as the ERP's administrator
    // would: the station's login may not.
    m_process.start(LINHA_SIM, QStringList{"--db", erp.address(), "--print-env-file", aliases} + args);
    // The wait ends on the file, on the program's exit or after 30 seconds, so the file is tested
    // again to tell these apart. The zero time-out below then kills a program still running at
    // once.
    if (!QTest::qWaitFor([&] { return QFile::exists(aliases) || !running(); }, 30000) ||
        !QFile::exists(aliases)) {
        waitForFinished(0);
        return false;
    }
    m_environment = environmentWithAliases(aliases);
    // Box labels go to a file of the run's own (a test may point the port
    // elsewhere), without the operator's confirmation pause.
    if (!m_environment.contains("PRODUCAO_PRINTER_LPT1"))
        m_environment.insert("PRODUCAO_PRINTER_LPT1", m_dir.filePath("LPT1"));
    if (!m_environment.contains("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS"))
        m_environment.insert("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    return true;
}

bool LinhaSim::waitForFinished(int timeoutMs)
{
    // QProcess also returns false for a process that has already ended, so the state is asked too;
    // without it an early exit would count as a time-out.
    const bool ended = m_process.waitForFinished(timeoutMs) || !running();
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished();
    }
    return ended;
}

int LinhaSim::exitCode() const
{
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
               ? m_process.exitCode()
               : -1;
}

QString LinhaSim::output()
{
    // Reading empties the pipes, so the text is gathered in m_output and each call returns
    // everything so far. Within one read, standard output comes before standard error, whatever
    // order they were written in.
    m_output += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    return QString::fromUtf8(m_output);
}

StationHost::~StationHost()
{
    if (running())
        kill();
}

void StationHost::start(const QProcessEnvironment &environment, const ErpTestDatabase &erp,
                        const QStringList &args)
{
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead watches the current read channel, and waitForError needs it to wake on
    // standard error.
    m_process.setReadChannel(QProcess::StandardError);
    m_process.start(ERP_HOST, QStringList{"--db", erp.loginAddress()} + args);
}

void StationHost::readErrors()
{
    m_errors += m_process.readAllStandardError();
}

// Text read before the call does not count: the search starts at the buffer's present end. It
// restarts from there after each read, so a message split between two reads is still found.
bool StationHost::waitForError(const QString &text, int timeoutMs)
{
    readErrors();
    const qsizetype from = m_errors.size();
    const QByteArray wanted = text.toUtf8();
    QDeadlineTimer deadline(timeoutMs);
    while (m_errors.indexOf(wanted, from) < 0) {
        if (deadline.hasExpired() || !running())
            return false;
        // Waits in slices of 1 to 100 ms: with 5000 ms left it waits up to 100, with 40 left up to
        // 40. Output read after the host's exit is searched once more before the loop gives up.
        m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        readErrors();
    }
    return true;
}

void StationHost::kill()
{
    m_process.kill();
    m_process.waitForFinished();
    readErrors();
}

bool StationHost::terminate(int timeoutMs)
{
    m_process.terminate();
    const bool ended = m_process.waitForFinished(timeoutMs);
    if (!ended)
        kill();
    readErrors();
    return ended;
}

bool StationHost::exitedNormally() const
{
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit;
}

QString StationHost::errors()
{
    readErrors();
    return QString::fromUtf8(m_errors);
}

// When the line does not start, the host is never launched and the result keeps its defaults, with
// just the line's output filled in.
LineRun runLine(const ErpTestDatabase &erp, const QStringList &simArgs, int timeoutMs,
                const QStringList &hostArgs)
{
    LineRun run;
    LinhaSim sim;
    if (!sim.start(erp, simArgs)) {
        run.output = sim.output();
        return run;
    }
    run.hostEnvironment = sim.stationEnvironment();
    StationHost host;
    host.start(run.hostEnvironment, erp, hostArgs);
    run.ended = sim.waitForFinished(timeoutMs);
    host.terminate(60000);
    run.hostNormalExit = host.exitedNormally();
    run.hostExitCode = host.exitCode();
    run.exitCode = sim.exitCode();
    run.output = sim.output() + host.errors();
    return run;
}

// The sixth column is the key and the first the number added: "3 a b c d X # note" adds 3 to X,
// and repeated keys add up. An unreadable file gives an empty map.
QMap<QString, int> scriptCounts(const QString &file)
{
    QMap<QString, int> counts;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return counts;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
        line = line.section('#', 0, 0).trimmed();
        if (!line.isEmpty()) {
            const QStringList c = line.split(QRegularExpression("\\s+"));
            counts[c.value(5)] += c.value(0).toInt();
        }
    }
    return counts;
}

TestConnection::~TestConnection()
{
    // The handle is let go first, since Qt expects no copy in use when a connection is removed by
    // name.
    m_db = QSqlDatabase();
    ErpTestDatabase::disconnect(m_name);
}

int recordCount(const QSqlDatabase &db)
{
    return ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA").toInt();
}

// The line's end also stops the wait, so the count is read again: only enough records give true.
bool waitForRecords(const QSqlDatabase &db, int records, const LinhaSim &sim, int timeoutMs)
{
    const bool seen =
        QTest::qWaitFor([&] { return recordCount(db) >= records || !sim.running(); }, timeoutMs);
    return seen && recordCount(db) >= records;
}

// A failing QCOMPARE or QVERIFY returns from this function only; the test is marked failed, but
// its caller carries on.
void checkSeparationLots(const QSqlDatabase &db)
{
    const auto count = [&](const char *sql, const QVariantList &values = {}) {
        return ErpTestDatabase::scalar(db, sql, values).toInt();
    };
    // The sample boxes, and only they, are the pre-labels marked as samples.
    const int samples = count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                              " WHERE MENSAGEM_ERRO LIKE 'ERROR_0020%'");
    // The join drops a sample record whose pre-label is absent, unmarked or without a lot, which
    // leaves this count short. The next comparison catches the reverse, a marked pre-label with no
    // sample record.
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "  JOIN ORVEX_PCP.PRE_ETIQUETA pe ON pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA"
                   " WHERE pa.MENSAGEM_ERRO LIKE 'ERROR_0020%' AND pe.AMOSTRA = 'S'"
                   "   AND pe.ID_LOTE_SEPARACAO IS NOT NULL"),
             samples);
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA WHERE AMOSTRA = 'S'"), samples);
    // A pre-label put in a lot belongs to a box that was accepted or set aside.
    QCOMPARE(count("SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA pe WHERE pe.ID_LOTE_SEPARACAO IS NOT NULL"
                   "   AND NOT EXISTS (SELECT 1 FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                   "     WHERE pa.ID_PRE_ETIQUETA = pe.ID_PRE_ETIQUETA"
                   "       AND (pa.MENSAGEM_ERRO = ? OR pa.MENSAGEM_ERRO LIKE 'ERROR_0020%'))",
                   {Accepted}),
             0);
    // Each lot's first box is a sample, and a lot that another followed has all of its samples.
    QCOMPARE(
        count("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO ls"
              " WHERE NOT EXISTS (SELECT 1 FROM ORVEX_PCP.PRE_ETIQUETA pe WHERE pe.ID_LOTE_SEPARACAO ="
              "   ls.ID_LOTE_SEPARACAO AND pe.SEQUENCIA_ETIQUETA = 1 AND pe.AMOSTRA = 'S')"
              "    OR (ls.ID_LOTE_SEPARACAO < (SELECT MAX(ID_LOTE_SEPARACAO) FROM ORVEX_PCP.LOTE_SEPARACAO)"
              "        AND ls.TOTAL_AMOSTRAS <> (SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA pe"
              "          WHERE pe.ID_LOTE_SEPARACAO = ls.ID_LOTE_SEPARACAO AND pe.AMOSTRA = 'S'))"),
        0);
    // A lot weighs what its boxes weigh: its pre-labels', which are the accepted ones' stock
    // and the samples set aside. A box counted twice, or counted and then lost, shows here.
    QSqlQuery q(db);
    // Each sum has its own subquery, so joining stock rows cannot multiply pre-label weights, and
    // COALESCE gives a lot without boxes 0 instead of null.
    QVERIFY(q.exec("SELECT ls.ID_LOTE_SEPARACAO, ls.PESO_PRODUZIDO,"
                   "  (SELECT COALESCE(SUM(pe.PESO_LIQUIDO), 0) FROM ORVEX_PCP.PRE_ETIQUETA pe"
                   "    WHERE pe.ID_LOTE_SEPARACAO = ls.ID_LOTE_SEPARACAO),"
                   "  (SELECT COALESCE(SUM(le.PESO), 0) FROM ORVEX_PCP.PRE_ETIQUETA pe"
                   "     JOIN ORVEX_PCP.PRODUCAO_AUTOMATICA pa ON pa.ID_PRE_ETIQUETA = pe.ID_PRE_ETIQUETA"
                   "     JOIN ORVEX_PCP.LOTE_ENTRADA le ON le.ID_LOTE_ENTRADA = pa.ID_LOTE_ENTRADA"
                   "    WHERE pe.ID_LOTE_SEPARACAO = ls.ID_LOTE_SEPARACAO),"
                   "  (SELECT COALESCE(SUM(pe.PESO_LIQUIDO), 0) FROM ORVEX_PCP.PRE_ETIQUETA pe"
                   "    WHERE pe.ID_LOTE_SEPARACAO = ls.ID_LOTE_SEPARACAO AND pe.AMOSTRA = 'S')"
                   "  FROM ORVEX_PCP.LOTE_SEPARACAO ls"));
    while (q.next()) {
        const double produced = q.value(1).toDouble();
        const double labels = q.value(2).toDouble();
        const double stock = q.value(3).toDouble();
        const double set = q.value(4).toDouble();
        // The tolerance absorbs floating-point rounding. With 20 kg accepted and 10 kg of samples,
        // 30 kg produced passes; a 10 kg box counted twice makes it 40 against 30 and fails.
        QVERIFY2(qAbs(produced - labels) < 0.0005 && qAbs(produced - stock - set) < 0.0005,
                 qPrintable(QString("lot %1: %2 kg produced, %3 kg on its pre-labels, %4 kg accepted, "
                                    "%5 kg of samples")
                                .arg(q.value(0).toString())
                                .arg(produced)
                                .arg(labels)
                                .arg(stock)
                                .arg(set)));
    }
}
