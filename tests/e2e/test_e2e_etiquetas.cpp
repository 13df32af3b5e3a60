// Box labels end to end: linha-sim feeds the real host's station on the
// reader line, and every label the printer gets is read back, from its text
// and from its barcode, against the boxes the database recorded.

#include "codigosbarras.h"
#include "cupsfixture.h"
#include "impressorafifo.h"
#include "labels/U_DesenhoZPL.h"
#include "linharun.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The label worker's messages as the host logs them (once each).
const QString LayoutAusente =
    QStringLiteral("label message: Verifique a existência do Layout Informado(999)!");
// A label worker's message while the line runs, as the window's alarm list logs it.
const QString AlarmePorta =
    QStringLiteral("alarm: Problemas ao abrir conexão com a porta LPT1 da impressora !");
const QString PortaPerdida =
    QStringLiteral("label message: Problemas ao abrir conexão com a porta LPT1 da impressora !");

// The box number of a demo box label: its Code 128.
QString NumeroNoTexto(const QByteArray &zpl)
{
    static const QRegularExpression codigo(QStringLiteral("\\^BCN,\\d+,Y,N,N\\^FD(\\d+)\\^FS"));
    return codigo.match(QString::fromUtf8(zpl)).captured(1);
}

// The box numbers of the accepted boxes, in the order they were recorded.
QStringList NumerosGravados(ErpTestDatabase &erp, const QString &produto = QString())
{
    TestConnection c(erp, QStringLiteral("numeros"));
    QSqlQuery q(c.db());
    q.prepare("SELECT le.NUMERO_CAIXA FROM ORVEX_PCP.LOTE_ENTRADA le"
              "  JOIN ORVEX_VEN.PRODUTO p ON p.SEQUENCIAL_PRODUTO = le.SEQUENCIAL_PRODUTO"
              " WHERE CAST(? AS NUMERIC) IS NULL OR p.CODIGO_PRODUTO = CAST(? AS NUMERIC)"
              " ORDER BY le.ID_LOTE_ENTRADA");
    const QVariant filtro = produto.isEmpty() ? QVariant() : QVariant(produto.toLongLong());
    q.addBindValue(filtro);
    q.addBindValue(filtro);
    QStringList numeros;
    if (!q.exec())
        qFatal("box numbers: %s", qPrintable(q.lastError().text()));
    while (q.next())
        numeros << q.value(0).toString();
    return numeros;
}

// Draws a label as the printer would print it and reads its Code 128.
QString NumeroLido(const QByteArray &zpl, const QString &png)
{
    const TDesenhoZPL d = DesenharZPL(QString::fromUtf8(zpl), 8, 100, 150);
    if (!d.imagem.save(png))
        return QStringLiteral("(picture not saved)");
    QString erro;
    const QStringList lidos = LerCodigos(png, erro);
    if (!erro.isEmpty())
        return erro;
    for (const QString &l : lidos)
        if (l.startsWith(QLatin1String("CODE-128:")))
            return l.section(u':', 1);
    return QStringLiteral("(no Code 128 read)");
}

// impressora-sim as a process of its own: a label printer on loopback that
// keeps every label it prints in a folder.
class ImpressoraSim
{
public:
    ~ImpressoraSim()
    {
        m_processo.terminate();
        if (!m_processo.waitForFinished(10000))
            m_processo.kill();
        m_processo.waitForFinished(5000);
    }

    bool iniciar(const QString &pasta, const QString &nome)
    {
        m_pasta = pasta;
        m_processo.start(QStringLiteral(IMPRESSORA_SIM), {"--dir", pasta, "--name", nome});
        const QByteArray chave = "PRODUCAO_PRINTER_" + nome.toUtf8() + "=";
        QDeadlineTimer prazo(10000);
        QByteArray saida;
        while (!prazo.hasExpired() && m_processo.waitForReadyRead(qMax<qint64>(1, prazo.remainingTime()))) {
            saida += m_processo.readAllStandardOutput();
            const qsizetype i = saida.indexOf(chave);
            const qsizetype fim = i < 0 ? -1 : saida.indexOf('\n', i);
            if (fim > 0) {
                m_endereco = QString::fromUtf8(saida.mid(i + chave.size(), fim - i - chave.size())).trimmed();
                return true;
            }
        }
        return false;
    }
    QString endereco() const { return m_endereco; } // tcp://127.0.0.1:PORT
    // A control line ("paper-out on", "off").
    bool comando(const QByteArray &linha)
    {
        m_processo.write(linha + '\n');
        return m_processo.waitForBytesWritten(5000);
    }
    QString porta() const { return m_endereco.section(u':', -1); }
    // The labels printed so far, oldest first.
    QList<QByteArray> etiquetas() const
    {
        QList<QByteArray> todas;
        const QDir pasta(m_pasta);
        for (const QString &nome : pasta.entryList({"label-*.zpl"}, QDir::Files, QDir::Name)) {
            QFile f(pasta.filePath(nome));
            if (f.open(QIODevice::ReadOnly))
                todas << f.readAll();
        }
        return todas;
    }
    // Waits until `quantas` labels are there, or the time is over.
    QList<QByteArray> aguardar(int quantas, int ms) const
    {
        QDeadlineTimer prazo(ms);
        QList<QByteArray> todas = etiquetas();
        while (todas.size() < quantas && !prazo.hasExpired()) {
            QThread::msleep(50);
            todas = etiquetas();
        }
        return todas;
    }

private:
    QProcess m_processo;
    QString m_pasta;
    QString m_endereco;
};

int Ocorrencias(const QString &texto, const QString &trecho)
{
    return int(texto.count(trecho));
}

} // namespace

class TestE2eEtiquetas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mixOnADevicePort();
    void mixOnACupsQueue();
    void missingLayoutAndAPrinterThatGoesAway();
    void errorLabelsOnALineThatAsksForThem();
    void errorLabelsAskedWithoutALayout();
    void aPrinterThatTakesNothing();
    void closingWhileThePrinterIsOutOfPaper();

private:
    QTemporaryDir m_tmp;
};

void TestE2eEtiquetas::initTestCase()
{
    prepareTestEnvironment();
    QVERIFY(m_tmp.isValid());
}

void TestE2eEtiquetas::mixOnADevicePort()
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    ImpressoraFifo impressora(m_tmp.filePath("mix.fifo"));
    qputenv("PRODUCAO_PRINTER_LPT1", impressora.caminho().toUtf8());
    const LineRun run = runLine(erp,
                                {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms",
                                 "0", "--box-timeout-ms", "10000"},
                                300000);
    qunsetenv("PRODUCAO_PRINTER_LPT1");
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.hostNormalExit);

    const QStringList gravados = NumerosGravados(erp);
    QCOMPARE(gravados.size(), scriptCounts(LINHA_SCRIPT_MIX).value("ok"));
    // The host printed every label before it closed: nothing more comes.
    const QList<QByteArray> textos = impressora.textos(gravados.size(), 10000);
    QStringList impressos, lidos;
    for (const QByteArray &t : textos) {
        impressos << NumeroNoTexto(t);
        lidos << NumeroLido(t, m_tmp.filePath(QString("mix-%1.png").arg(lidos.size())));
    }
    // One label per accepted box, none for a rejected one, in the boxes'
    // order, each with its own box's number.
    QCOMPARE(impressos, gravados);
    QCOMPARE(lidos, gravados);
    QCOMPARE(QSet<QString>(gravados.cbegin(), gravados.cend()).size(), gravados.size());
    QVERIFY(!gravados.contains(QString()));
}

void TestE2eEtiquetas::mixOnACupsQueue()
{
    CupsFixture cups;
    if (!cups.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private CUPS scheduler: ") + cups.error()));
    const QString fila = QStringLiteral("ZEBRA_GENERIC_LINHA04");
    QVERIFY2(!cups.addFileQueue(QStringLiteral("ESCRITORIO")).isEmpty(), qPrintable(cups.error()));
    QVERIFY2(!cups.addFileQueue(fila).isEmpty(), qPrintable(cups.error()));
    QVERIFY2(cups.setDefault(QStringLiteral("ESCRITORIO")), qPrintable(cups.error()));

    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    {
        TestConnection c(erp, QStringLiteral("generic"));
        ErpTestDatabase::exec(c.db(),
                              "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = 'GENERIC'");
    }
    const LineRun run = runLine(erp,
                                {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms",
                                 "0", "--box-timeout-ms", "10000"},
                                300000);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.hostNormalExit);

    const QStringList gravados = NumerosGravados(erp);
    QCOMPARE(gravados.size(), scriptCounts(LINHA_SCRIPT_MIX).value("ok"));
    QVERIFY2(cups.waitIdle(fila), qPrintable(cups.log()));
    // One raw job per accepted box on the queue the port's name picks; the
    // last one is the last box's label.
    QCOMPARE(cups.completedJobs(fila), gravados.size());
    QCOMPARE(cups.completedJobs(QStringLiteral("ESCRITORIO")), 0);
    QCOMPARE(NumeroNoTexto(cups.output(fila)), gravados.last());
}

void TestE2eEtiquetas::missingLayoutAndAPrinterThatGoesAway()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    {
        // Product 12346's material names a layout that does not exist.
        TestConnection c(erp, QStringLiteral("layout"));
        ErpTestDatabase::exec(
            c.db(), "UPDATE ORVEX_MAT.MATERIAL SET ID_LAYOUT_EXP = 999 WHERE CODIGO_MATERIAL = 502");
    }
    const QString caminho = m_tmp.filePath("some.fifo");
    auto impressora = std::make_unique<ImpressoraFifo>(caminho);
    qputenv("PRODUCAO_PRINTER_LPT1", caminho.toUtf8());
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms", "300",
                             "--box-timeout-ms", "10000"}),
             qPrintable(sim.output()));
    qunsetenv("PRODUCAO_PRINTER_LPT1");
    StationHost host;
    host.start(sim.stationEnvironment(), erp);

    // Two labels come, then the printer goes; a label fails with its
    // message; the printer comes back and later boxes print.
    QList<QByteArray> textos = impressora->textos(2, 120000);
    QCOMPARE(textos.size(), 2);
    impressora.reset();
    QVERIFY2(host.waitForError(PortaPerdida, 120000), qPrintable(host.errors()));
    impressora = std::make_unique<ImpressoraFifo>(caminho);
    QVERIFY2(sim.waitForFinished(300000), qPrintable(sim.output()));
    QVERIFY(host.terminate(120000));
    textos += impressora->textos();
    const QString erros = host.errors();

    const QStringList gravados = NumerosGravados(erp);
    const QStringList semLayout = NumerosGravados(erp, QStringLiteral("12346"));
    QCOMPARE(semLayout.size(), 2);
    QCOMPARE(Ocorrencias(erros, LayoutAusente), semLayout.size());
    const int perdidos = Ocorrencias(erros, PortaPerdida);
    QVERIFY(perdidos >= 1);
    QStringList impressos;
    for (const QByteArray &t : textos)
        impressos << NumeroNoTexto(t);
    // Every accepted box got its label, its layout's message or the lost
    // printer's message, once; the printed ones in the boxes' order.
    qInfo() << "accepted" << gravados.size() << "printed" << impressos.size() << "without layout"
            << semLayout.size() << "lost printer" << perdidos;
    QCOMPARE(impressos.size() + semLayout.size() + perdidos, gravados.size());
    QStringList esperados;
    for (const QString &n : gravados)
        if (!semLayout.contains(n))
            esperados << n;
    QVERIFY2(!impressos.isEmpty() && impressos.first() == esperados.first(), qPrintable(impressos.join(' ')));
    QCOMPARE(impressos.last(), esperados.last()); // the printer came back for the last box
    for (const QString &n : impressos)
        QVERIFY2(esperados.contains(n), qPrintable(n));
    QStringList ordenados = impressos;
    std::sort(ordenados.begin(), ordenados.end(), [&](const QString &a, const QString &b) {
        return esperados.indexOf(a) < esperados.indexOf(b);
    });
    QCOMPARE(impressos, ordenados);
}

// The demo's Vimbrel line asks for error labels: every rejected box of its
// script gets one on the station's printer, carrying its record's number, and
// no accepted box does; the box labels come between them, each whole.
void TestE2eEtiquetas::errorLabelsOnALineThatAsksForThem()
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
    ImpressoraSim impressora;
    QVERIFY(impressora.iniciar(m_tmp.filePath("vimbrel"), "LPT1"));
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    qputenv("PRODUCAO_PRINTER_LPT1", impressora.endereco().toUtf8());
    const LineRun run = runLine(
        erp, {"vimbrel", "--script", SCRIPT_VIMBREL, "--interval-ms", "0", "--box-timeout-ms", "30000"},
        400000);
    qunsetenv("PRODUCAO_PRINTER_LPT1");
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.hostNormalExit);
    QVERIFY2(run.output.contains("check: every answer says what its box's record says"),
             qPrintable(run.output));

    QStringList rejeitadas, codigos;
    const QStringList gravados = NumerosGravados(erp);
    {
        TestConnection c(erp, QStringLiteral("erros"));
        QSqlQuery q(c.db());
        q.prepare("SELECT ID_PRODUCAO_AUTOMATICA, MENSAGEM_ERRO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA "
                  "WHERE MENSAGEM_ERRO <> ? ORDER BY ID_PRODUCAO_AUTOMATICA");
        q.addBindValue(Accepted);
        QVERIFY(q.exec());
        while (q.next()) {
            rejeitadas << QString::number(q.value(0).toLongLong());
            codigos << q.value(1).toString().left(10);
        }
    }
    const QMap<QString, int> esperadas = scriptCounts(SCRIPT_VIMBREL);
    QCOMPARE(gravados.size(), esperadas.value("ok"));
    QVERIFY(rejeitadas.size() >= 5);

    // The host printed every label before it closed: nothing more comes.
    const QList<QByteArray> etiquetas = impressora.aguardar(int(rejeitadas.size() + gravados.size()), 10000);
    QStringList deErro, lidos, deCaixa;
    for (const QByteArray &t : etiquetas) {
        if (!t.contains("CAIXA REJEITADA")) {
            deCaixa << NumeroNoTexto(t);
            continue;
        }
        const QString codigo = codigos.value(deErro.size());
        deErro << NumeroNoTexto(t);
        lidos << NumeroLido(t, m_tmp.filePath(QString("erro-%1.png").arg(lidos.size())));
        QVERIFY2(t.contains("^FD" + codigo.toUtf8() + "^FS"), t.constData());
    }
    // One error label per rejected box, in the boxes' order, each with its
    // record's number as text and as a barcode; one box label per accepted box.
    QCOMPARE(deErro, rejeitadas);
    QCOMPARE(lidos, rejeitadas);
    QCOMPARE(deCaixa, gravados);
}

// A line that asks for error labels but names no error layout: its rejected boxes
// get none, the log says so once, and no message holds the line; every box is
// recorded, answered and, when accepted, labelled.
void TestE2eEtiquetas::errorLabelsAskedWithoutALayout()
{
    ImpressoraSim impressora;
    QVERIFY(impressora.iniciar(m_tmp.filePath("vimbrel-sem-layout"), "LPT1"));
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    {
        TestConnection c(erp, QStringLiteral("layout"));
        ErpTestDatabase::exec(
            c.db(),
            "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET ID_LAYOUT_PRE_ETQ_ERRO = NULL WHERE ID_LINHA_PRODUCAO = 3");
    }
    qputenv("PRODUCAO_PRINTER_LPT1", impressora.endereco().toUtf8());
    const LineRun run = runLine(
        erp, {"vimbrel", "--script", SCRIPT_VIMBREL, "--interval-ms", "0", "--box-timeout-ms", "30000"},
        400000);
    qunsetenv("PRODUCAO_PRINTER_LPT1");
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.hostNormalExit);
    QVERIFY2(run.output.contains("check: every answer says what its box's record says"),
             qPrintable(run.output));
    QVERIFY2(!run.output.contains("Layout Informado(0)"), qPrintable(tail(run.output)));
    QCOMPARE(Ocorrencias(run.output, "has no error label layout"), 1);

    const QStringList gravados = NumerosGravados(erp);
    QCOMPARE(gravados.size(), scriptCounts(SCRIPT_VIMBREL).value("ok"));
    const QList<QByteArray> etiquetas = impressora.aguardar(int(gravados.size()), 10000);
    QStringList deCaixa;
    for (const QByteArray &t : etiquetas) {
        QVERIFY2(!t.contains("CAIXA REJEITADA"), t.constData());
        deCaixa << NumeroNoTexto(t);
    }
    QCOMPARE(deCaixa, gravados);
}

// A printer that stops taking data (a pipe its reader no longer reads) holds
// neither the label worker nor the line: each label fails after the device's
// time with its message, which is an alarm in the window, not a message box;
// closing the host ends within its bounded waits.
void TestE2eEtiquetas::aPrinterThatTakesNothing()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const QString caminho = m_tmp.filePath("parada.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(caminho).constData(), 0600), 0);
    const int leitor = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    const auto fechar = qScopeGuard([leitor] { ::close(leitor); });
    // The smallest pipe: the first label or two fill it.
    QVERIFY(::fcntl(leitor, F_SETPIPE_SZ, 4096) > 0);
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms", "300",
                             "--box-timeout-ms", "10000"}),
             qPrintable(sim.output()));
    QProcessEnvironment env = sim.stationEnvironment();
    env.insert("PRODUCAO_PRINTER_LPT1", caminho);
    env.insert("PRODUCAO_LABELS_DEVICETIMEOUTMS", "1000");
    env.insert("PRODUCAO_LABELS_SHUTDOWNWAITMS", "5000");
    StationHost host;
    host.start(env, erp);
    TestConnection watch(erp, "parada");
    QVERIFY2(host.waitForError(AlarmePorta, 120000), qPrintable(tail(host.errors())));
    // The line goes on meanwhile: boxes are still recorded.
    const int antes = recordCount(watch.db());
    QVERIFY2(waitForRecords(watch.db(), antes + 2, sim, 120000), qPrintable(tail(host.errors())));
    // Closing waits at most for the queued labels' time, each failing after
    // the device's; a worker stuck in a write would hold it far longer.
    const bool fechou = host.terminate(30000);
    const QString erros = host.errors();
    QVERIFY2(reported(fechou && host.exitedNormally() && host.exitCode() == 0, tail(erros)),
             "the host did not close in time");
    QVERIFY2(!erros.contains("a label worker did not end in time"), qPrintable(tail(erros)));
    QVERIFY2(!erros.contains("left in place"), qPrintable(tail(erros)));
    sim.stop();
    sim.waitForFinished(60000);
}

// A socket printer out of paper holds its labels while the line goes on;
// closing the host lets them go and ends within its bounded waits, every
// thread stopped before the data they use is freed.
void TestE2eEtiquetas::closingWhileThePrinterIsOutOfPaper()
{
    ImpressoraSim impressora;
    QVERIFY(impressora.iniciar(m_tmp.filePath("sem-papel"), "LPT1"));
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    LinhaSim sim;
    QVERIFY2(sim.start(erp, {"--script", LINHA_SCRIPT_MIX, "--set-weighing-ms", "200", "--interval-ms", "300",
                             "--box-timeout-ms", "10000"}),
             qPrintable(sim.output()));
    QProcessEnvironment env = sim.stationEnvironment();
    env.insert("PRODUCAO_PRINTER_LPT1", impressora.endereco());
    env.insert("PRODUCAO_LABELS_SHUTDOWNWAITMS", "5000");
    StationHost host;
    host.start(env, erp);
    TestConnection watch(erp, "sem-papel");
    QVERIFY2(!impressora.aguardar(1, 120000).isEmpty(), qPrintable(tail(host.errors())));
    QVERIFY(impressora.comando("paper-out on"));
    QVERIFY2(host.waitForError(QStringLiteral("Impressora LPT1: sem papel"), 60000),
             qPrintable(tail(host.errors())));
    const int antes = recordCount(watch.db());
    QVERIFY2(waitForRecords(watch.db(), antes + 2, sim, 120000), qPrintable(tail(host.errors())));
    const bool fechou = host.terminate(60000);
    const QString erros = host.errors();
    QVERIFY2(reported(fechou && host.exitedNormally() && host.exitCode() == 0, tail(erros)),
             "the host did not close in time");
    for (const char *ruim : {"did not end in time", "did not stop in time", "left in place"})
        QVERIFY2(!erros.contains(QLatin1String(ruim)), ruim);
    sim.stop();
    sim.waitForFinished(60000);
}

QTEST_MAIN(TestE2eEtiquetas)
#include "test_e2e_etiquetas.moc"
