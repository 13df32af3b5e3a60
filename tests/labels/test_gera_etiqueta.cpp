// Label jobs on a real ERP database with the demo layouts, printed to a
// named pipe standing in for the printer device: numbering per label, the
// layouts' outcomes and messages, jobs for a port served in order by one
// worker however many arrive (error labels among them), and box jobs kept in
// the database until printed.

#include "erpfixture.h"
#include "etiquetademo.h"
#include "impressorafifo.h"
#include "labels/U_EtiquetasImpressas.h"
#include "labels/U_EtiquetasPendentes.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/U_LayoutEtiquetaSql.h"
#include "labels/U_LinguagemEtiqueta.h"
#include "platform/errors.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"

#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// The box number of a demo box label: the text of its Code 128.
QString NumeroNaEtiqueta(const QByteArray &zpl)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\^BC[^\\^]*\\^FD([0-9A-Za-z]+)\\^FS"))
            .match(QString::fromUtf8(zpl));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The operator: a message window the system waits on runs `aoMostrar`
// first (the window's thread turning meanwhile, as a modal dialog's does).
class Operador : public MessageRecorder
{
public:
    void recordWindow(QWidget *janela, const platform::ui::Message &resumo) override
    {
        MessageRecorder::recordWindow(janela, resumo);
        // Once: a later message of the same test is only recorded.
        if (auto f = std::exchange(aoMostrar, nullptr))
            f();
    }
    std::function<void()> aoMostrar;
};

} // namespace

class TestGeraEtiqueta : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void numbersEachLabelOfAJob();
    void printedLabelIsKeptForTheWindow();
    void missingLayoutStopsTheJob();
    void oldStyleLayoutGoesThroughItsFile();
    void portJobsRunInOrderOnOneWorker();
    void failedLabelHoldsLaterJobsUntilAnswered();
    void errorLabelQueuesBehindBoxLabels();
    void keptJobReadsBackWhole();
    void keptJobIsMarkedPrintedOrKeepsItsFailure();
    void pendingJobsResumeInBoxOrder();
    void languageFollowsTheLayoutKind_data();
    void languageFollowsTheLayoutKind();
    void jobWithoutWindowPartsNeedsNoWindowThread();

private:
    // A kept job's row: its state, tries and last reason, and whether its text is still there.
    QVariantList Linha(double idLoteEntrada);

    TEtiqueta Caixa(int etiquetas, const QString &numero = {});
    bool Aguardar(const std::shared_ptr<TConclusaoEtiqueta> &c);

    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    QTemporaryDir m_dir;
    std::unique_ptr<ImpressoraFifo> m_impressora;
    MessageRecorder m_mensagens;
};

void TestGeraEtiqueta::initTestCase()
{
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    // A worker leaves as soon as it has no job, so that none is left at the end.
    qputenv("PRODUCAO_LABELS_WORKERIDLEMS", "0");
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    QVERIFY(openHost(m_erp, m_host, m_dm));
    m_impressora = std::make_unique<ImpressoraFifo>(m_dir.filePath("lp0"));
    MessageService::installRecorder(&m_mensagens);
}

void TestGeraEtiqueta::cleanupTestCase()
{
    MessageService::installRecorder(nullptr);
    m_impressora.reset();
    closeHost(m_host, m_dm);
}

void TestGeraEtiqueta::init()
{
    // What the previous case's jobs posted to this thread (a kept label's
    // signal) arrives before this case watches: each job posted it before it
    // ended, and a job that names no part of the window does not wait for
    // this thread to take it.
    QCoreApplication::sendPostedEvents();
    m_mensagens.clear();
    m_impressora->textos();
}

TEtiqueta TestGeraEtiqueta::Caixa(int etiquetas, const QString &numero)
{
    return EtiquetaDemo(m_impressora->caminho(), numero, etiquetas);
}

bool TestGeraEtiqueta::Aguardar(const std::shared_ptr<TConclusaoEtiqueta> &c)
{
    // The job runs its window steps on this thread: keep it turning.
    QElapsedTimer t;
    t.start();
    while (!c->FprocessoTerminado() && t.elapsed() < 20000)
        QTest::qWait(5);
    return c->FprocessoTerminado();
}

void TestGeraEtiqueta::numbersEachLabelOfAJob()
{
    QProgressBar barra;
    QStatusBar status;
    QStringList textosStatus;
    connect(&status, &QStatusBar::messageChanged, this, [&](const QString &t) {
        if (!t.isEmpty())
            textosStatus << t;
    });
    TEtiqueta e = Caixa(3, "00000777001");
    e.BarraProgressao = &barra;
    e.BarraStatus = &status;
    const auto c = TGeraEtiquetaTesteira::CriarEtq(e);
    QVERIFY(Aguardar(c));
    QVERIFY(c->retornoValidacaoTesteira());
    QList<QByteArray> primeiros;
    QTRY_COMPARE((primeiros += m_impressora->textos()).size(), 3);
    QCOMPARE(barra.value(), 3);
    QCOMPARE(textosStatus.first(), QString("Etiquetas : 1 de 3"));
    QCOMPARE(textosStatus.last(), QString("Etiquetas Impressas: 3 de 3"));
    QVERIFY2(m_mensagens.messages().isEmpty(), qPrintable(m_mensagens.messages().value(0).text));

    // A job without labels makes one; the first label keeps the number the
    // job came with, the later ones get new numbers.
    const auto zero = TGeraEtiquetaTesteira::CriarEtq(Caixa(0, "00000888001"));
    QVERIFY(Aguardar(zero));
    const auto tres = TGeraEtiquetaTesteira::CriarEtq(Caixa(3, "00000999001"));
    QVERIFY(Aguardar(tres));
    const auto isento = TGeraEtiquetaTesteira::CriarEtq(Caixa(2, "isento"));
    QVERIFY(Aguardar(isento));
    QList<QByteArray> textos;
    QTRY_VERIFY((textos += m_impressora->textos()).size() >= 6);
    QStringList numeros;
    for (const QByteArray &t : textos)
        numeros << NumeroNaEtiqueta(t);
    QCOMPARE(numeros.size(), 6);
    QCOMPARE(numeros[0], QString("00000888001"));
    QCOMPARE(numeros[1], QString("00000999001"));
    QVERIFY(numeros[2] != numeros[1] && numeros[3] != numeros[2]);
    QVERIFY(QRegularExpression("^\\d{8}001$").match(numeros[2]).hasMatch());
    QCOMPARE(numeros[4], QString("isento"));
    QCOMPARE(numeros[5], QString("isento"));
}

// What a new-style label sent to the printer is what the window gets and
// what the box's label reads back, byte for byte.
void TestGeraEtiqueta::printedLabelIsKeptForTheWindow()
{
    QSignalSpy spy(TEtiquetasImpressas::instancia(), &TEtiquetasImpressas::EtiquetaImpressa);
    TEtiqueta e = Caixa(2, "00000555001");
    e.idLinhaProducao = 3;
    const auto c = TGeraEtiquetaTesteira::CriarEtq(e);
    QVERIFY(Aguardar(c));
    QVERIFY(c->retornoValidacaoTesteira());
    QList<QByteArray> impressos;
    QTRY_COMPARE((impressos += m_impressora->textos()).size(), 2);
    QTRY_COMPARE(spy.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString numero = NumeroNaEtiqueta(impressos[i]);
        QCOMPARE(spy[i][0].toDouble(), 3.0);
        QCOMPARE(spy[i][1].toString(), numero);
        QCOMPARE(spy[i][2].toByteArray(), impressos[i]);
        QCOMPARE(TEtiquetasImpressas::Ler(numero), impressos[i]);
    }
    QCOMPARE(spy[0][1].toString(), QString("00000555001"));
    QVERIFY(spy[1][1].toString() != spy[0][1].toString());
}

void TestGeraEtiqueta::missingLayoutStopsTheJob()
{
    TEtiqueta e = Caixa(3, "00000123001");
    e.idLayoutImpressao = 999;
    const auto c = TGeraEtiquetaTesteira::CriarEtq(e);
    QVERIFY(Aguardar(c));
    QVERIFY(!c->retornoValidacaoTesteira());
    QCOMPARE(m_mensagens.messages().size(), 1);
    QCOMPARE(m_mensagens.messages()[0].text, QString("Verifique a existência do Layout Informado(999)!"));
    QCOMPARE(m_mensagens.messages()[0].fontSize, 20);

    // A secondary key below 1 prints the primary only, and counts as printed.
    e = Caixa(1, "00000123002");
    e.idLayoutImpressaoSecundaria = 0.5;
    const auto s = TGeraEtiquetaTesteira::CriarEtq(e);
    QVERIFY(Aguardar(s));
    QVERIFY(s->retornoValidacaoTesteira());
    QList<QByteArray> textos;
    QTRY_COMPARE((textos += m_impressora->textos()).size(), 1);
}

void TestGeraEtiqueta::oldStyleLayoutGoesThroughItsFile()
{
    // Layout 4 is old-style in file mode over the box's stock entry.
    const QVariant lote =
        ErpTestDatabase::scalar(m_host, "SELECT MIN(ID_LOTE_ENTRADA) FROM ORVEX_PCP.LOTE_ENTRADA");
    if (lote.isNull())
        ErpTestDatabase::exec(m_host,
                              "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, PESO, "
                              "QUANTIDADE, SEQUENCIAL_PRODUTO, DATA_PRODUCAO) VALUES (7, '0000000007', "
                              "18.25, 3, 1, '2026-12-15 00:00:00')");
    TEtiqueta e = Caixa(1, "0000000007");
    e.idLayoutImpressao = 4;
    e.idLoteEntrada = lote.isNull() ? QVariant(7.0) : lote;
    // A file of this box's name already there keeps its content: the label
    // takes another name, and only its own file goes afterwards.
    const QString pasta = PastaEtiquetas();
    QVERIFY(QDir().mkpath(pasta));
    QFile ocupado(pasta + "etiqueta_0000000007");
    QVERIFY(ocupado.open(QIODevice::WriteOnly));
    ocupado.write("de outro");
    ocupado.close();
    QSignalSpy impressas(TEtiquetasImpressas::instancia(), &TEtiquetasImpressas::EtiquetaImpressa);
    const auto c = TGeraEtiquetaTesteira::CriarEtq(e);
    QVERIFY(Aguardar(c));
    QVERIFY2(c->retornoValidacaoTesteira(), qPrintable(m_mensagens.messages().value(0).text));
    QList<QByteArray> textos;
    QTRY_VERIFY((textos += m_impressora->textos()).size() >= 1);
    // An old-style layout is a text file of the plant's own, not a picture.
    QCoreApplication::processEvents();
    QCOMPARE(impressas.size(), 0);
    QVERIFY(TEtiquetasImpressas::Ler("0000000007").isEmpty());
    QVERIFY(textos[0].startsWith("^XA"));
    QVERIFY(textos[0].endsWith("\r\n"));
    QVERIFY(!textos[0].chopped(2).contains('\n')); // the lines are joined for the port
    QCOMPARE(QDir(pasta).entryList(QDir::Files), QStringList({"etiqueta_0000000007"}));
    QVERIFY(QFile::remove(pasta + "etiqueta_0000000007"));
}

void TestGeraEtiqueta::portJobsRunInOrderOnOneWorker()
{
    // Fifty boxes arrive while the first label waits: the jobs queue on one
    // worker and print in the order they came.
    QList<std::shared_ptr<TConclusaoEtiqueta>> jobs;
    int maxThreads = 0;
    for (int i = 0; i < 50; ++i) {
        jobs << TGeraEtiquetaTesteira::CriarEtq(Caixa(1, QString("%1").arg(100000 + i, 11, 10, QChar('0'))));
        maxThreads = std::max(maxThreads, TGeraEtiquetaTesteira::ThreadsAtivas());
    }
    QCOMPARE(maxThreads, 1);
    for (const auto &j : jobs)
        QVERIFY(Aguardar(j));
    QList<QByteArray> textos;
    QTRY_VERIFY((textos += m_impressora->textos()).size() >= 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(NumeroNaEtiqueta(textos[i]), QString("%1").arg(100000 + i, 11, 10, QChar('0')));
    QTRY_COMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 0);
}

void TestGeraEtiqueta::failedLabelHoldsLaterJobsUntilAnswered()
{
    Operador operador;
    MessageService::installRecorder(&operador);
    struct Restaurar
    {
        MessageRecorder *r;
        ~Restaurar() { MessageService::installRecorder(r); }
    } restaurar{&m_mensagens};

    // The primary cannot reach its port: its secondary is not tried, the
    // confirmation panel does not show, the job is not printed.
    QWidget painel;
    int mostrado = 0;
    struct Contar : QObject
    {
        int *n;
        explicit Contar(int *contador) : n(contador) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                ++*n;
            return false;
        }
    } contar(&mostrado);
    painel.installEventFilter(&contar);
    TEtiqueta falha = Caixa(1, "00000555001");
    falha.portaImpressora = m_dir.filePath("sem-pasta/lp0");
    falha.idLayoutImpressaoSecundaria = 5;
    falha.pnlConfirmaPesagem = &painel;
    TEtiqueta seguinte = Caixa(1, "00000555002");
    seguinte.pnlConfirmaPesagem = &painel;

    // While the operator has not answered, the next job for a port waits.
    std::shared_ptr<TConclusaoEtiqueta> depois;
    bool seguinteEsperou = false;
    operador.aoMostrar = [&] {
        depois = TGeraEtiquetaTesteira::CriarEtq(seguinte);
        QTest::qWait(300);
        seguinteEsperou = !depois->FprocessoTerminado() && m_impressora->textos().isEmpty();
    };
    const auto primeiro = TGeraEtiquetaTesteira::CriarEtq(falha);
    QVERIFY(Aguardar(primeiro));
    QVERIFY(!primeiro->retornoValidacaoTesteira());
    QVERIFY(depois);
    QVERIFY(seguinteEsperou);
    QVERIFY(Aguardar(depois));
    QVERIFY(depois->retornoValidacaoTesteira());
    QCOMPARE(operador.messages().size(), 1);
    QCOMPARE(operador.messages()[0].text,
             QString("Problemas ao abrir conexão com a porta %1 da impressora !").arg(falha.portaImpressora));
    QList<QByteArray> textos;
    QTRY_COMPARE((textos += m_impressora->textos()).size(), 1);
    QCOMPARE(NumeroNaEtiqueta(textos[0]), QString("00000555002"));
    QCOMPARE(mostrado, 1); // only the good label's confirmation
}

// An error label (a spooler job naming the station's port) asked for while box
// labels wait goes after them, on the port's one worker.
void TestGeraEtiqueta::errorLabelQueuesBehindBoxLabels()
{
    QList<std::shared_ptr<TConclusaoEtiqueta>> jobs;
    for (int i = 0; i < 5; ++i)
        jobs << TGeraEtiquetaTesteira::CriarEtq(Caixa(1, QString("%1").arg(200000 + i, 11, 10, QChar('0'))));
    TEtiqueta erro = Caixa(1, "00000299999");
    erro.usaSpoolImpressora = true;
    erro.idLinhaProducao = 0;
    QVERIFY(TGeraEtiquetaTesteira::NaFilaDaPorta(erro));
    jobs << TGeraEtiquetaTesteira::CriarEtq(erro);
    QCOMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 1);
    for (const auto &j : jobs)
        QVERIFY(Aguardar(j));
    QVERIFY(jobs.last()->retornoValidacaoTesteira());
    QList<QByteArray> textos;
    QTRY_VERIFY((textos += m_impressora->textos()).size() >= 6);
    QStringList numeros;
    for (const QByteArray &t : textos)
        numeros << NumeroNaEtiqueta(t);
    QCOMPARE(numeros, QStringList({"00000200000", "00000200001", "00000200002", "00000200003", "00000200004",
                                   "00000299999"}));
    // A spooler job that names no port still goes to the spooler's own workers.
    erro.portaImpressora.clear();
    QVERIFY(!TGeraEtiquetaTesteira::NaFilaDaPorta(erro));
}

void TestGeraEtiqueta::keptJobReadsBackWhole()
{
    TEtiqueta e = Caixa(2, "00000777123");
    e.pesoBruto = 18.75L + 1e-17L; // extended precision beyond a double's
    e.tara = -0.1L;
    e.dataAbate = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59));
    e.dataCongelamento = QVariant();
    e.sexo = QStringLiteral("F");
    e.idOrdemVenda = 8812.0;
    e.codigoSif = QStringLiteral("Nº 1234 – inspeção");
    e.nomeTerminal = QStringLiteral("ESTACAO01");
    e.atualizaLoteAbate = -3;
    e.idLayoutImpressaoSecundaria = 6;
    const TEtiqueta lida = EtiquetasPendentes::Desserializar(EtiquetasPendentes::Serializar(e));
    QCOMPARE(lida.numeroCaixa, e.numeroCaixa);
    QCOMPARE(lida.qtdEtiquetas, 2);
    QVERIFY(lida.pesoBruto == e.pesoBruto && lida.pesoBruto != (long double)(double)e.pesoBruto);
    QVERIFY(lida.tara == e.tara && lida.pesoLiquido == e.pesoLiquido);
    QCOMPARE(lida.dataAbate, e.dataAbate);
    QCOMPARE(lida.dataAbate.typeId(), int(QMetaType::QDateTime));
    QVERIFY(lida.dataCongelamento.isNull());
    QCOMPARE(lida.dataValidade, e.dataValidade);
    QCOMPARE(lida.sexo, e.sexo);
    QCOMPARE(lida.idOrdemVenda, e.idOrdemVenda);
    QCOMPARE(lida.codigoSif, e.codigoSif);
    QCOMPARE(lida.atualizaLoteAbate, qint16(-3));
    QCOMPARE(lida.idLayoutImpressao, 5.0);
    QCOMPARE(lida.idLayoutImpressaoSecundaria, 6.0);
    QCOMPARE(lida.portaImpressora, e.portaImpressora);
    QCOMPARE(lida.imprimeTesteira, true);

    // A text that is not a job is refused, never read as a wrong one.
    const QString bom = EtiquetasPendentes::Serializar(e);
    QByteArray outraVersao = QByteArray::fromBase64(bom.toLatin1());
    outraVersao[3] = 9;
    for (const QString &ruim :
         {QString("não é base64!"), bom.left(bom.size() / 2), QString::fromLatin1(outraVersao.toBase64()),
          QString::fromLatin1((QByteArray::fromBase64(bom.toLatin1()) + "x").toBase64())})
        QVERIFY_THROWS_EXCEPTION(platform::Error, EtiquetasPendentes::Desserializar(ruim));
}

QVariantList TestGeraEtiqueta::Linha(double idLoteEntrada)
{
    QSqlQuery q(m_host);
    q.prepare("SELECT SITUACAO, TENTATIVAS, ULTIMO_ERRO, CASE WHEN DADOS IS NULL THEN 0 ELSE 1 END "
              "FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE ID_LOTE_ENTRADA = ?");
    q.addBindValue(idLoteEntrada);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toInt()};
}

// The worker marks a kept job printed as soon as its label is out; a label that
// did not print stays pending with its try counted and the reason the operator saw.
void TestGeraEtiqueta::keptJobIsMarkedPrintedOrKeepsItsFailure()
{
    TEtiqueta boa = Caixa(1, "00000610001");
    boa.nomeTerminal = "ESTACAO01";
    TEtiqueta ruim = Caixa(1, "00000610002");
    ruim.nomeTerminal = "ESTACAO01";
    ruim.portaImpressora = m_dir.filePath("sem-pasta/lp0");
    EtiquetasPendentes::Gravar(boa, 61001, "data_base");
    EtiquetasPendentes::Gravar(ruim, 61002, "data_base");
    QCOMPARE(Linha(61001), QVariantList({"PENDENTE", 0, QString(), 1}));

    const auto c1 = TGeraEtiquetaTesteira::CriarEtq(boa, 61001);
    const auto c2 = TGeraEtiquetaTesteira::CriarEtq(ruim, 61002);
    QVERIFY(c1 && c2);
    QVERIFY(Aguardar(c1));
    QVERIFY(Aguardar(c2));
    QVERIFY(c1->retornoValidacaoTesteira());
    QVERIFY(!c2->retornoValidacaoTesteira());
    QCOMPARE(Linha(61001), QVariantList({"IMPRESSA", 0, QString(), 0}));
    const QString motivo =
        QString("Problemas ao abrir conexão com a porta %1 da impressora !").arg(ruim.portaImpressora);
    QCOMPARE(Linha(61002), QVariantList({"PENDENTE", 1, motivo, 1}));
    QList<QByteArray> textos;
    QTRY_COMPARE((textos += m_impressora->textos()).size(), 1);
    QCOMPARE(NumeroNaEtiqueta(textos[0]), QString("00000610001"));

    // Tried again, it fails again: the count grows, the row stays pending.
    const auto c3 = TGeraEtiquetaTesteira::CriarEtq(ruim, 61002);
    QVERIFY(Aguardar(c3));
    QCOMPARE(Linha(61002), QVariantList({"PENDENTE", 2, motivo, 1}));
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE ID_LOTE_ENTRADA = 61002");
}

// A station starting queues its kept jobs still pending, in box order and each
// once, for its own printer only; printed ones and other stations' stay as they are.
void TestGeraEtiqueta::pendingJobsResumeInBoxOrder()
{
    Operador operador;
    MessageService::installRecorder(&operador);
    struct Restaurar
    {
        MessageRecorder *r;
        ~Restaurar() { MessageService::installRecorder(r); }
    } restaurar{&m_mensagens};

    const auto gravar = [&](double id, const QString &numero, const QString &terminal, const QString &porta) {
        TEtiqueta e = Caixa(1, numero);
        e.nomeTerminal = terminal;
        e.portaImpressora = porta;
        EtiquetasPendentes::Gravar(e, id, "data_base");
    };
    const QString porta = m_impressora->caminho();
    const QString semPasta = m_dir.filePath("sem-pasta/lp1");
    gravar(62030, "00000620030", "ESTACAO01", porta);
    gravar(62010, "00000620010", "ESTACAO01", porta);
    gravar(62020, "00000620020", "ESTACAO01", porta);
    gravar(62040, "00000620040", "ESTACAO02", porta);
    gravar(62005, "00000620005", "ESTACAO01", semPasta);
    gravar(62001, "00000620001", "ESTACAO01", porta);
    EtiquetasPendentes::MarcarImpressa(62001, "data_base");
    // A row no station can read is left out, its reason kept.
    ErpTestDatabase::exec(
        m_host,
        "INSERT INTO ORVEX_PCP.ETIQUETA_PENDENTE (ID_LOTE_ENTRADA, NUMERO_CAIXA, NOME_TERMINAL, "
        "PORTA_IMPRESSORA, SITUACAO, TENTATIVAS, DADOS) VALUES (62015, '00000620015', "
        "'ESTACAO01', ?, 'PENDENTE', 0, 'lixo')",
        {porta});

    // While the other printer's job is at work (its message up), starting again
    // does not queue it twice; this printer's jobs go in box order meanwhile.
    int deste = -1, outra = -1, denovo = -1;
    operador.aoMostrar = [&] {
        outra = TGeraEtiquetaTesteira::RetomarPendentes("ESTACAO01", semPasta);
        deste = TGeraEtiquetaTesteira::RetomarPendentes("ESTACAO01", porta);
    };
    QCOMPARE(TGeraEtiquetaTesteira::RetomarPendentes("ESTACAO01", semPasta), 1);
    QTRY_VERIFY_WITH_TIMEOUT(deste >= 0, 20000);
    QCOMPARE(outra, 0);
    QCOMPARE(deste, 3);
    QList<QByteArray> textos;
    QTRY_VERIFY_WITH_TIMEOUT((textos += m_impressora->textos()).size() >= 3, 20000);
    QStringList numeros;
    for (const QByteArray &t : textos)
        numeros << NumeroNaEtiqueta(t);
    QCOMPARE(numeros, QStringList({"00000620010", "00000620020", "00000620030"}));
    QTRY_COMPARE(TGeraEtiquetaTesteira::JobsPendentes(), 0);
    for (double id : {62010, 62020, 62030, 62001})
        QCOMPARE(Linha(id).value(0), QVariant("IMPRESSA"));
    QCOMPARE(Linha(62040), QVariantList({"PENDENTE", 0, QString(), 1}));
    QCOMPARE(Linha(62005).mid(0, 2), QVariantList({"PENDENTE", 1}));
    QCOMPARE(Linha(62015).mid(0, 2), QVariantList({"PENDENTE", 1}));
    QVERIFY(!Linha(62015).value(2).toString().isEmpty());
    denovo = TGeraEtiquetaTesteira::RetomarPendentes("ESTACAO01", porta);
    QCOMPARE(denovo, 0);
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE ID_LOTE_ENTRADA >= 62000");
}

QTEST_MAIN(TestGeraEtiqueta)
#include "test_gera_etiqueta.moc"

void TestGeraEtiqueta::languageFollowsTheLayoutKind_data()
{
    QTest::addColumn<double>("idLayout");
    QTest::addColumn<bool>("existe");
    QTest::addColumn<QString>("linguagem");
    QTest::addColumn<bool>("desenha");
    QTest::addColumn<bool>("consulta");
    // The demo's box label is a printer template; layout 4 is old-style.
    QTest::newRow("printer template") << 5.0 << true << "ZPL" << true << true;
    QTest::newRow("old-style layout") << 4.0 << true << "old-style text" << false << false;
    QTest::newRow("no such layout") << 999.0 << false << "" << false << false;
}

// The layout's row, read by its statement class, picks the language that
// prints it, and only a language that has them offers a picture and a status
// query.
void TestGeraEtiqueta::languageFollowsTheLayoutKind()
{
    QFETCH(double, idLayout);
    QFETCH(bool, existe);
    QFETCH(QString, linguagem);
    QFETCH(bool, desenha);
    QFETCH(bool, consulta);
    TLayoutEtiquetaSql sql(QStringLiteral("Data_Base"));
    const std::optional<TLayoutEtiqueta> layout = sql.Layout(idLayout);
    QCOMPARE(layout.has_value(), existe);
    if (!layout)
        return;
    QVERIFY(!layout->Sql.trimmed().isEmpty());
    QVERIFY(layout->Ativo);
    const TLinguagemEtiqueta &l = LinguagemDoLayout(*layout);
    QCOMPARE(l.Nome(), linguagem);
    QCOMPARE(l.TemDesenho(), desenha);
    QCOMPARE(l.TemConsultaSituacao(), consulta);
    // A picture only where the language draws.
    const TDesenhoZPL desenho = l.Desenhar("^XA^FO10,10^A0N,30,30^FDteste^FS^XZ\r\n", 8, 50, 25);
    QCOMPARE(!desenho.imagem.isNull(), desenha);
    // An old-style layout's fields, in record order.
    const QList<TCampoLayout> campos = sql.Campos(idLayout);
    QCOMPARE(campos.isEmpty(), layout->NovoLayout);
    for (qsizetype i = 1; i < campos.size(); ++i)
        QVERIFY(campos[i - 1].ordemRegistro.toInt() <= campos[i].ordemRegistro.toInt());
}

// A job that names no part of the window runs to its end while the window's
// thread is busy elsewhere: it never waits for that thread.
void TestGeraEtiqueta::jobWithoutWindowPartsNeedsNoWindowThread()
{
    const auto c = TGeraEtiquetaTesteira::CriarEtq(Caixa(2, "00000444001"));
    // Blocks this (the window's) thread: no event of it is served meanwhile.
    QVERIFY(c->Aguardar(20000));
    QVERIFY(c->retornoValidacaoTesteira());
    QList<QByteArray> textos;
    QTRY_COMPARE((textos += m_impressora->textos()).size(), 2);
    QCOMPARE(NumeroNaEtiqueta(textos[0]), QString("00000444001"));
}
