// Socket printers and their status: the host status answer read strictly,
// port output over real loopback connections, label jobs held while the
// simulated printer (sim/impressora) reports a fault and sent once it is
// ready, and the simulated printer's own bounds against hostile bytes.

#include "erpfixture.h"
#include "etiquetademo.h"
#include "impressorafifo.h"
#include "labels/U_EstadoImpressora.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/U_SaidaImpressora.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "zplprinter.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;
using sim::ZplPrinter;
using Situacao = TSituacaoImpressora;

// Lets the enum travel inside a QVariant, which is how addColumn and QFETCH carry it through the
// data tables below. The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(TSituacaoImpressora)

namespace {

// A host status answer from its three strings' fields.
QByteArray Resposta(const QByteArray &um, const QByteArray &dois, const QByteArray &tres = "0000,0")
{
    // Each string is framed as STX, fields, ETX, CR LF, and three of them make a whole answer. The
    // rows that need a broken frame cut it out of this result.
    return '\x02' + um + "\x03\r\n" + '\x02' + dois + "\x03\r\n" + '\x02' + tres + "\x03\r\n";
}

// The first string of a printer with nothing wrong: twelve fields, counted from 0 by Campo. The
// tests flip field 1 for paper and field 2 for pause, and shorten field 3, which must be four
// digits wide.
const QByteArray kUm = "030,0,0,1218,000,0,0,0,000,0,0,0";
// The second string of the same ready printer, eleven fields. Field 2 is the open head, field 3
// the missing ribbon, field 5 the print mode, which may be a letter, and field 8 a number of eight
// digits.
const QByteArray kDois = "001,0,0,0,1,2,6,0,00000000,0,000";

// Field `i` of a string set to `valor`.
QByteArray Campo(const QByteArray &texto, int i, const QByteArray &valor)
{
    // Works on a copy, so calls can be nested to change two fields: Campo(kUm, 1, "1") gives
    // "030,1,0,1218,..." and kUm stays as it was. The index must lie within the string's fields,
    // as it is not checked.
    QByteArrayList campos = texto.split(',');
    campos[i] = valor;
    return campos.join(',');
}

// Runs a blocking step on a thread of its own while this thread serves the
// simulated printer.
void EmOutraThread(const std::function<void()> &passo)
{
    // The simulated printer lives on the calling thread and answers only while that thread's event
    // loop turns. A blocking query made here directly would wait for an answer that its own
    // waiting prevents.
    std::unique_ptr<QThread> t(QThread::create(passo));
    t->start();
    // qWaitFor keeps processing events between its looks at the thread. Its 60 s leave room for
    // the 10 s that the queries below may take.
    QVERIFY(QTest::qWaitFor([&] { return t->isFinished(); }, 60000));
    // Joins the thread before it is destroyed, and makes what the step wrote to the caller's
    // captured variables visible here.
    t->wait();
}

// Points a port name at a destination through the environment variable that Settings derives from
// it. An empty destination removes the variable instead of leaving it set to nothing, so the port
// is then not mapped at all.
void MapearPorta(const QString &porta, const QString &destino)
{
    // Kept in a variable because both calls below take a raw pointer into these bytes.
    const QByteArray nome =
        platform::Settings::environmentName(QStringLiteral("printer/") + porta).toLatin1();
    if (destino.isEmpty())
        qunsetenv(nome.constData());
    else
        qputenv(nome.constData(), destino.toUtf8());
}

// The box number of a demo box label: the text of its Code 128.
QString NumeroNaEtiqueta(const QByteArray &zpl)
{
    // The ^FD must be the very next command after ^BC, since the part between them may hold no
    // caret. In "^BCN,80^FD00000700001^FS" the capture is 00000700001. With no match the result is
    // a null string, which fails the comparison in the caller.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\^BC[^\\^]*\\^FD([0-9A-Za-z]+)\\^FS"))
            .match(QString::fromUtf8(zpl));
    return m.hasMatch() ? m.captured(1) : QString();
}

// What the printers' status published, collected on the test's thread (the
// signals come from the label threads, queued here).
struct Publicados
{
    // The context object belongs to the test's thread, so the slots run there and the lists need
    // no lock, but they fill only while the test turns its event loop. The status object outlives
    // each test; destroying the context is what cuts the connections, so it must not go on
    // receiving events after this struct is gone.
    explicit Publicados(QObject *contexto)
    {
        TEstadoImpressora &e = TEstadoImpressora::Instancia();
        QObject::connect(&e, &TEstadoImpressora::Falha, contexto,
                         [this](const QString &p, const QString &t) { falhas << p + " | " + t; });
        QObject::connect(&e, &TEstadoImpressora::Pronta, contexto,
                         [this](const QString &p, const QString &t) { prontas << p + " | " + t; });
        QObject::connect(&e, &TEstadoImpressora::TextoStatus, contexto,
                         [this](const QString &t) { status << t; });
    }
    // The first two hold "port | text", the last the text alone, as TextoStatus names no port of
    // its own.
    QStringList falhas, prontas, status;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init before each test, and feeds a
// test the rows of the slot that has its name plus _data. The tests share one database, one
// environment and the one status object of the process, so each socket test uses a port name of
// its own or removes its mapping.
class TestEstadoImpressora : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void respostaHS_data();
    void respostaHS();
    void simuladorResponde_data();
    void simuladorResponde();
    void saidaSocket_data();
    void saidaSocket();
    void jobEsperaImpressoraPronta();
    void terminarEncerraEspera();
    void impressoraMudaNaoRetem();
    void simuladorLimitado();

private:
    TEtiqueta Caixa(const QString &porta, const QString &numero);
    static bool Aguardar(const std::shared_ptr<TConclusaoEtiqueta> &c);

    // Members are destroyed from the last to the first, so the database declared here goes after
    // the data module and the connection that use it.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    // Holds the named pipe and the process's temporary files. It is declared before m_outra so
    // that the directory outlasts the pipe in it.
    QTemporaryDir m_dir;
    std::unique_ptr<ImpressoraFifo> m_outra;
    MessageRecorder m_mensagens;
};

void TestEstadoImpressora::initTestCase()
{
    // The environment is filled before the host is opened and before the first job, so that code
    // reading a setting during the run finds the test's value.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    // A worker leaves as soon as it has no job, so that none is left at the end.
    qputenv("PRODUCAO_LABELS_WORKERIDLEMS", "0");
    // Held jobs ask often, so that the test does not sit through pauses.
    qputenv("PRODUCAO_LABELS_PRINTERSTATUSRETRYMS", "100");
    qputenv("PRODUCAO_LABELS_PRINTERSTATUSPOLLMS", "200");
    // Temporary files made from here on land in m_dir and are removed with it. The directory
    // itself was created with the test object, before this change.
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    QVERIFY(openHost(m_erp, m_host, m_dm));
    // A second printer that is not a socket. Its path is given as the port name, so it needs no
    // mapping.
    m_outra = std::make_unique<ImpressoraFifo>(m_dir.filePath("lp0"));
    MessageService::installRecorder(&m_mensagens);
}

void TestEstadoImpressora::cleanupTestCase()
{
    // The recorder is a member of this object, so the service must let go of the pointer before
    // the object is destroyed.
    MessageService::installRecorder(nullptr);
    m_outra.reset();
    closeHost(m_host, m_dm);
}

void TestEstadoImpressora::init()
{
    m_mensagens.clear();
    // Called for its side effect: it takes out whatever the pipe received during the previous
    // test, so that counts start from zero.
    m_outra->textos();
}

TEtiqueta TestEstadoImpressora::Caixa(const QString &porta, const QString &numero)
{
    return EtiquetaDemo(porta, numero);
}

// True means only that the job has ended within 30 s. Whether it printed is a separate question,
// which callers put to retornoValidacaoTesteira.
bool TestEstadoImpressora::Aguardar(const std::shared_ptr<TConclusaoEtiqueta> &c)
{
    // The job runs its window steps, and the printer serves, on this thread.
    return QTest::qWaitFor([&] { return c->FprocessoTerminado(); }, 30000);
}

void TestEstadoImpressora::respostaHS_data()
{
    // The rows start from the ready answer and change as little as possible, so that a failing row
    // points at one rule of the reader. The text column is the wording for port LPT1.
    QTest::addColumn<QByteArray>("resposta");
    QTest::addColumn<Situacao>("situacao");
    QTest::addColumn<QString>("texto");

    QTest::newRow("pronta") << Resposta(kUm, kDois) << Situacao::Pronta << "Impressora LPT1: pronta";
    QTest::newRow("sem papel") << Resposta(Campo(kUm, 1, "1"), kDois) << Situacao::SemPapel
                               << "Impressora LPT1: sem papel";
    QTest::newRow("em pausa") << Resposta(Campo(kUm, 2, "1"), kDois) << Situacao::EmPausa
                              << "Impressora LPT1: em pausa";
    QTest::newRow("cabeça aberta") << Resposta(kUm, Campo(kDois, 2, "1")) << Situacao::CabecaAberta
                                   << "Impressora LPT1: cabeça aberta";
    QTest::newRow("sem fita") << Resposta(kUm, Campo(kDois, 3, "1")) << Situacao::SemFita
                              << "Impressora LPT1: sem fita";
    // With two conditions at once a single one is reported, and paper ranks above pause.
    QTest::newRow("sem papel e em pausa: o papel") << Resposta(Campo(Campo(kUm, 1, "1"), 2, "1"), kDois)
                                                   << Situacao::SemPapel << "Impressora LPT1: sem papel";
    // The paper flag is set here as well, so the row places the open head above both paper and
    // ribbon.
    QTest::newRow("cabeça aberta e sem fita: a cabeça")
        << Resposta(Campo(kUm, 1, "1"), Campo(Campo(kDois, 2, "1"), 3, "1")) << Situacao::CabecaAberta
        << "Impressora LPT1: cabeça aberta";
    // Field 5 of the second string is the exception to the digits-only rule that the row with a
    // letter in a number checks on field 8.
    QTest::newRow("modo de impressão em letra")
        << Resposta(kUm, Campo(kDois, 5, "K")) << Situacao::Pronta << "Impressora LPT1: pronta";
    // Three further flags are raised, fields 5 and 11 of the first string and field 7 of the
    // second. They must be read without error and still leave the printer ready, or jobs would
    // wait for conditions that do not stop printing.
    QTest::newRow("outros alarmes não retêm")
        << Resposta(Campo(Campo(kUm, 5, "1"), 11, "1"), Campo(kDois, 7, "1")) << Situacao::Pronta
        << "Impressora LPT1: pronta";

    // From here on the answers are damaged, and all of them must count as no answer: a half-read
    // reply taken for a ready one would release a label too early.
    const QByteArray inteira = Resposta(kUm, kDois);
    QTest::newRow("vazia") << QByteArray() << Situacao::NaoResponde << "Impressora LPT1: não responde";
    // The cut keeps ten bytes from the first ETX: ETX, CR and LF, then STX and "001,0,". The first
    // string is whole and the second stops in the middle.
    QTest::newRow("cortada no segundo texto") << inteira.left(inteira.indexOf("\x03\r\n") + 10)
                                              << Situacao::NaoResponde << "Impressora LPT1: não responde";
    // Both strings that carry the conditions are complete here, yet the answer is refused until
    // the third has come.
    QTest::newRow("sem o terceiro texto") << inteira.left(inteira.lastIndexOf('\x02'))
                                          << Situacao::NaoResponde << "Impressora LPT1: não responde";
    QTest::newRow("sem CR LF final") << inteira.chopped(2) << Situacao::NaoResponde
                                     << "Impressora LPT1: não responde";
    QTest::newRow("bytes a mais") << inteira + "x" << Situacao::NaoResponde
                                  << "Impressora LPT1: não responde";
    // A flag is 0 or 1; another digit is an error and is not read as set.
    QTest::newRow("bandeira 2") << Resposta(Campo(kUm, 1, "2"), kDois) << Situacao::NaoResponde
                                << "Impressora LPT1: não responde";
    // Three digits where four belong. The value is a valid number, so it is the width that is
    // checked.
    QTest::newRow("largura errada") << Resposta(Campo(kUm, 3, "218"), kDois) << Situacao::NaoResponde
                                    << "Impressora LPT1: não responde";
    QTest::newRow("campo a menos") << Resposta(kUm.left(kUm.lastIndexOf(',')), kDois) << Situacao::NaoResponde
                                   << "Impressora LPT1: não responde";
    // The width of eight is right, so only the check for digits can refuse this one.
    QTest::newRow("letra num número") << Resposta(kUm, Campo(kDois, 8, "0000000A")) << Situacao::NaoResponde
                                      << "Impressora LPT1: não responde";
    QTest::newRow("sem STX") << inteira.mid(1) << Situacao::NaoResponde << "Impressora LPT1: não responde";
    // Perfect framing around three empty strings: the frame alone does not make an answer. The
    // length of 12 is three times STX, ETX, CR and LF.
    QTest::newRow("lixo") << QByteArray("\x02\x03\r\n\x02\x03\r\n\x02\x03\r\n", 12) << Situacao::NaoResponde
                          << "Impressora LPT1: não responde";
}

void TestEstadoImpressora::respostaHS()
{
    QFETCH(QByteArray, resposta);
    QFETCH(Situacao, situacao);
    QFETCH(QString, texto);
    QCOMPARE(SituacaoDaResposta(InterpretarRespostaHS(resposta)), situacao);
    // The text is made from the expected condition and not from the parsed one, so this line
    // checks the wording alone.
    QCOMPARE(TextoSituacaoImpressora(QStringLiteral("LPT1"), situacao), texto);
}

void TestEstadoImpressora::simuladorResponde_data()
{
    // The fault is held as an int so that 0 can stand for none.
    QTest::addColumn<int>("falha");
    QTest::addColumn<Situacao>("situacao");
    QTest::newRow("pronta") << 0 << Situacao::Pronta;
    QTest::newRow("sem papel") << int(ZplPrinter::Fault::PaperOut) << Situacao::SemPapel;
    QTest::newRow("sem fita") << int(ZplPrinter::Fault::RibbonOut) << Situacao::SemFita;
    QTest::newRow("cabeça aberta") << int(ZplPrinter::Fault::HeadOpen) << Situacao::CabecaAberta;
    QTest::newRow("em pausa") << int(ZplPrinter::Fault::Paused) << Situacao::EmPausa;
}

void TestEstadoImpressora::simuladorResponde()
{
    // The simulated printer's answer, over a real connection, read as a
    // printer's; and back to ready when the fault clears.
    QFETCH(int, falha);
    QFETCH(Situacao, situacao);
    ZplPrinter impressora;
    QVERIFY(impressora.listen());
    if (falha)
        impressora.setFault(ZplPrinter::Fault(falha), true);
    // Starts at a value that no row expects, so a step that never stored its result cannot pass.
    Situacao lida = Situacao::NaoResponde;
    EmOutraThread([&] { lida = ConsultarImpressora("127.0.0.1", impressora.port(), 10000); });
    QCOMPARE(lida, situacao);
    impressora.clearFaults();
    EmOutraThread([&] { lida = ConsultarImpressora("127.0.0.1", impressora.port(), 10000); });
    QCOMPARE(lida, Situacao::Pronta);
    // One question for each of the two queries, and neither is counted as a received label.
    QCOMPARE(impressora.statusRequests(), 2);
    QCOMPARE(impressora.receivedCount(), 0);
}

void TestEstadoImpressora::saidaSocket_data()
{
    // The simulated printer's port is known only once it listens, so "sim", "SIM" and the word
    // PORTA in these rows are replaced by the real address or port inside the test.
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<bool>("chega");
    QTest::newRow("alias tcp") << "sim"
                               << "LPT5" << true;
    QTest::newRow("alias tcp, letras do esquema em maiúsculas") << "SIM"
                                                                << "LPT5" << true;
    // An address that nobody listens on and the malformed ones after it all end in the same
    // message about opening the port.
    QTest::newRow("porta fechada") << "tcp://127.0.0.1:1"
                                   << "LPT5" << false;
    QTest::newRow("endereço sem porta") << "tcp://127.0.0.1"
                                        << "LPT5" << false;
    QTest::newRow("porta fora do intervalo") << "tcp://127.0.0.1:70000"
                                             << "LPT5" << false;
    // Only the installation names hosts: a port name of that form is no address.
    QTest::newRow("nome da porta é um endereço") << ""
                                                 << "tcp://127.0.0.1:PORTA" << false;
}

void TestEstadoImpressora::saidaSocket()
{
    QFETCH(QString, alias);
    QFETCH(QString, porta);
    QFETCH(bool, chega);
    // The printer listens in the failing rows too, so that the test can show that nothing reached
    // it.
    ZplPrinter impressora;
    QVERIFY(impressora.listen());
    const QString endereco = impressora.address();
    if (alias == QLatin1String("sim"))
        alias = endereco;
    else if (alias == QLatin1String("SIM"))
        alias = endereco.toUpper();
    porta.replace(QLatin1String("PORTA"), QString::number(impressora.port()));
    MapearPorta(QStringLiteral("LPT5"), alias);
    // Runs on every way out of the test, including the early return of a failed check, so the
    // mapping never leaks into the next row.
    const auto limpar = qScopeGuard([] { MapearPorta(QStringLiteral("LPT5"), {}); });
    QString erro;
    // The exception is caught inside the step because one that left the thread's function would
    // end the process. Its text is carried out in erro, which is read only after the thread has
    // been joined.
    EmOutraThread([&] {
        try {
            EnviarParaPortaImpressora(QStringLiteral("^XA^FDção^FS^XZ"), porta);
        } catch (const platform::Error &e) {
            erro = e.message();
        }
    });
    if (chega) {
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // The send returns once the bytes are handed over; the printer reads them later, when this
        // thread's loop turns, hence the retry.
        QTRY_COMPARE(impressora.printedCount(), 1);
        QCOMPARE(impressora.printed().value(0), QString("^XA^FDção^FS^XZ").toUtf8());
    } else {
        // The message names the port as the caller gave it, not the address it was mapped to.
        QCOMPARE(erro, QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                           QStringLiteral(" da impressora !"));
        // This matters most in the last row, whose port name holds the address of the live
        // printer: no connection may be opened on the strength of a port name.
        QCOMPARE(impressora.clientCount(), 0);
        QCOMPARE(impressora.receivedCount(), 0);
    }
}

void TestEstadoImpressora::jobEsperaImpressoraPronta()
{
    ZplPrinter impressora;
    QVERIFY(impressora.listen());
    // The fault is in place before the first job exists, so that no label can slip through ahead
    // of it.
    impressora.setFault(ZplPrinter::Fault::PaperOut, true);
    MapearPorta(QStringLiteral("LPT7"), impressora.address());
    QObject contexto;
    Publicados publicados(&contexto);
    const QStringList &falhas = publicados.falhas, &prontas = publicados.prontas, &status = publicados.status;

    const auto primeira = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT7", "00000700001"));
    // The other jobs are created only after this, which makes the first job the one being held and
    // fixes the order in the queue.
    QTRY_COMPARE_WITH_TIMEOUT(falhas.size(), 1, 30000);
    QCOMPARE(falhas[0], QString("LPT7 | Impressora LPT7: sem papel"));
    QCOMPARE(status.value(0), QString("Impressora LPT7: sem papel"));
    QCOMPARE(TEstadoImpressora::Situacao("LPT7"), Situacao::SemPapel);
    // Later jobs queue behind it; a job for another port goes meanwhile.
    const auto segunda = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT7", "00000700002"));
    const auto outra = TGeraEtiquetaTesteira::CriarEtq(Caixa(m_outra->caminho(), "00000800001"));
    const auto terceira = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT7", "00000700003"));
    QVERIFY(Aguardar(outra));
    QVERIFY(outra->retornoValidacaoTesteira());
    QList<QByteArray> textos;
    // Each call to textos hands over only what is new, and the macro evaluates its expression
    // repeatedly. Adding to the list keeps a text that arrived during an earlier attempt.
    QTRY_COMPARE((textos += m_outra->textos()).size(), 1);
    QCOMPARE(NumeroNaEtiqueta(textos[0]), QString("00000800001"));
    // The held job is asked about again and again, and nothing is sent.
    const qint64 perguntas = impressora.statusRequests();
    QTRY_VERIFY_WITH_TIMEOUT(impressora.statusRequests() >= perguntas + 3, 30000);
    // The simulated printer can itself hold labels while it is faulted, as the last test shows. A
    // received count of zero proves that the waiting happens on the sending side.
    QCOMPARE(impressora.receivedCount(), 0);
    QVERIFY(!primeira->FprocessoTerminado());
    QVERIFY(!segunda->FprocessoTerminado());
    QVERIFY(!terceira->FprocessoTerminado());
    QCOMPARE(falhas.size(), 1);  // published once, not once a question
    QVERIFY(status.size() >= 2); // the status line gets it again while it lasts

    impressora.setFault(ZplPrinter::Fault::PaperOut, false);
    for (const auto &c : {primeira, segunda, terceira}) {
        QVERIFY(Aguardar(c));
        QVERIFY(c->retornoValidacaoTesteira());
    }
    QTRY_COMPARE(impressora.printedCount(), 3);
    QTRY_COMPARE(prontas.size(), 1);
    QCOMPARE(prontas[0], QString("LPT7 | Impressora LPT7: pronta"));
    QCOMPARE(status.last(), QString("Impressora LPT7: pronta"));
    QCOMPARE(TEstadoImpressora::Situacao("LPT7"), Situacao::Pronta);
    const QList<QByteArray> impressas = impressora.printed();
    QCOMPARE(impressas.size(), 3);
    // The labels come out in the order their jobs were created, although all three became
    // printable at the same moment.
    QCOMPARE(NumeroNaEtiqueta(impressas[0]), QString("00000700001"));
    QCOMPARE(NumeroNaEtiqueta(impressas[1]), QString("00000700002"));
    QCOMPARE(NumeroNaEtiqueta(impressas[2]), QString("00000700003"));
    QCOMPARE(impressora.receivedCount(), 3); // each exactly once
    // Waiting for paper raises no message to the user. The call value(0) gives a default entry on
    // an empty list, where an index would be out of range.
    QVERIFY2(m_mensagens.messages().isEmpty(), qPrintable(m_mensagens.messages().value(0).text));
    // With an idle time of 0 a worker leaves when its queue is empty, so none is carried over into
    // the next test.
    QTRY_COMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 0);
    MapearPorta(QStringLiteral("LPT7"), {});
}

void TestEstadoImpressora::terminarEncerraEspera()
{
    ZplPrinter impressora;
    QVERIFY(impressora.listen());
    impressora.setFault(ZplPrinter::Fault::HeadOpen, true);
    MapearPorta(QStringLiteral("LPT8"), impressora.address());
    QObject contexto;
    Publicados publicados(&contexto);
    const QStringList &falhas = publicados.falhas;
    const auto retida = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT8", "00000900001"));
    QTRY_COMPARE_WITH_TIMEOUT(falhas.size(), 1, 30000);
    QCOMPARE(falhas[0], QString("LPT8 | Impressora LPT8: cabeça aberta"));
    QVERIFY(!retida->FprocessoTerminado());
    // Asked to stop, the job ends without printing, the printer still faulted.
    retida->Terminar();
    // Terminar is a request; the waiting job notices it on the label thread, so its end has to be
    // waited for.
    QVERIFY(Aguardar(retida));
    QVERIFY(!retida->retornoValidacaoTesteira());
    QTRY_COMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 0);
    // Once the fault is gone the port must work again for a new job. The stopped one is not
    // revived.
    impressora.clearFaults();
    const auto depois = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT8", "00000900002"));
    QVERIFY(Aguardar(depois));
    QTRY_COMPARE(impressora.printedCount(), 1);
    QCOMPARE(NumeroNaEtiqueta(impressora.printed().value(0)), QString("00000900002"));
    // One label in total: the stopped job sent nothing, neither before nor after the head was
    // closed.
    QCOMPARE(impressora.receivedCount(), 1);

    // With no job at all, the printer the process used is watched: its fault
    // and its end are published all the same.
    QTRY_COMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 0);
    impressora.setFault(ZplPrinter::Fault::Paused, true);
    // Two because the open head was the first entry. No label thread is running, so this one comes
    // from the regular polling, set to 200 ms in initTestCase.
    QTRY_COMPARE_WITH_TIMEOUT(falhas.size(), 2, 30000);
    QCOMPARE(falhas[1], QString("LPT8 | Impressora LPT8: em pausa"));
    impressora.setFault(ZplPrinter::Fault::Paused, false);
    QTRY_COMPARE_WITH_TIMEOUT(TEstadoImpressora::Situacao("LPT8"), Situacao::Pronta, 30000);
    QCOMPARE(impressora.receivedCount(), 1);
    MapearPorta(QStringLiteral("LPT8"), {});
}

void TestEstadoImpressora::impressoraMudaNaoRetem()
{
    // A printer that takes labels but never answers ~HS is not held: the job
    // is sent once the question has gone unanswered.
    QTcpServer muda;
    QVERIFY(muda.listen(QHostAddress::LocalHost));
    QByteArray recebido;
    QList<QTcpSocket *> conexoes;
    // One signal may announce several connections, hence the loop. The bytes of all of them are
    // joined in order of arrival, so the question and the label can be checked together even if
    // they came separately.
    connect(&muda, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = muda.nextPendingConnection()) {
            conexoes << s;
            connect(s, &QTcpSocket::readyRead, this, [&recebido, s] { recebido += s->readAll(); });
        }
    });
    MapearPorta(QStringLiteral("LPT9"), QStringLiteral("tcp://127.0.0.1:%1").arg(muda.serverPort()));
    // Shortens the wait for an answer that will not come. It is set before the first job on this
    // port and removed at the end of the test.
    qputenv("PRODUCAO_LABELS_PRINTERSTATUSTIMEOUTMS", "300");
    QObject contexto;
    Publicados publicados(&contexto);
    const QStringList &falhas = publicados.falhas;
    const auto c = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT9", "00000990001"));
    QVERIFY(Aguardar(c));
    QVERIFY2(c->retornoValidacaoTesteira(), qPrintable(m_mensagens.messages().value(0).text));
    QTRY_VERIFY(recebido.contains("^FD00000990001^FS"));
    // The question comes first and the label follows it, although the question got no reply.
    QVERIFY(recebido.startsWith("~HS"));
    // The silence is published like a fault even though, unlike a fault, it does not hold the job.
    QTRY_COMPARE(falhas.size(), 1);
    QCOMPARE(falhas[0], QString("LPT9 | Impressora LPT9: não responde"));

    // Gone altogether: not held either, and the port's own message says so.
    muda.close();
    // Closing the server ends only the listening; the accepted connections live on until they are
    // deleted here.
    qDeleteAll(conexoes);
    const auto fechada = TGeraEtiquetaTesteira::CriarEtq(Caixa("LPT9", "00000990002"));
    QVERIFY(Aguardar(fechada));
    QVERIFY(!fechada->retornoValidacaoTesteira());
    // The first job left no message behind, so the only one is about the port that could not be
    // opened.
    QCOMPARE(m_mensagens.messages().size(), 1);
    QCOMPARE(m_mensagens.messages()[0].text,
             QString("Problemas ao abrir conexão com a porta LPT9 da impressora !"));
    qunsetenv("PRODUCAO_LABELS_PRINTERSTATUSTIMEOUTMS");
    MapearPorta(QStringLiteral("LPT9"), {});
    QTRY_COMPARE(TGeraEtiquetaTesteira::ThreadsAtivas(), 0);
}

void TestEstadoImpressora::simuladorLimitado()
{
    // The limits are small enough for the test to go past each of them with little data.
    ZplPrinter::Limits limites;
    limites.partialBytes = 64 * 1024;
    limites.printedKept = 5;
    limites.held = 10;
    limites.clients = 4;
    ZplPrinter impressora(limites);
    QVERIFY(impressora.listen());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, impressora.port());
    QVERIFY(s.waitForConnected(10000));

    // Four MiB with no ^XZ: the format is dropped as it grows.
    const QByteArray bloco(256 * 1024, 'A');
    // The largest buffer seen during sending. Looking only at the end would miss a peak that was
    // dropped again.
    qsizetype maior = 0;
    for (int i = 0; i < 16; ++i) {
        s.write(bloco);
        // Waiting for the socket's own queue to empty pushes each block out before the next. The
        // same loop serves both ends, so the printer reads in the meantime.
        QVERIFY(QTest::qWaitFor([&] {
            maior = qMax(maior, impressora.bufferedBytes());
            return s.bytesToWrite() == 0;
        }));
    }
    // No byte goes uncounted: 16 blocks of 256 KiB are 4194304 bytes, either dropped or still
    // buffered.
    QTRY_VERIFY(impressora.droppedBytes() + impressora.bufferedBytes() == 16 * bloco.size());
    // The check allows 64 KiB over the limit, so at most 128 KiB may be held out of the 4 MiB
    // sent.
    QVERIFY2(maior <= limites.partialBytes + 64 * 1024, qPrintable(QString::number(maior)));

    // A new connection (the cut format went with the old one): garbage with
    // broken commands, NULs and high bytes, then labels and a question.
    s.disconnectFromHost();
    QTRY_VERIFY(impressora.bufferedBytes() == 0 && impressora.clientCount() == 0);
    // What was still buffered when the connection closed is now counted as dropped too.
    QCOMPARE(impressora.droppedBytes(), 16 * bloco.size());
    s.connectToHost(QHostAddress::LocalHost, impressora.port());
    QVERIFY(s.waitForConnected(10000));
    // A fixed seed gives the same garbage on every run, so a failure can be repeated.
    QRandomGenerator aleatorio(20260515);
    QByteArray lixo;
    for (int i = 0; i < 20000; ++i) {
        // Two draws in eight give a broken command, the other six a single random byte. Random
        // carets and tildes become NUL, so the garbage cannot form a real ^XA or ~HS by chance and
        // upset the counts below.
        const quint32 r = aleatorio.bounded(8);
        char c = char(aleatorio.bounded(256));
        if (c == '^' || c == '~')
            c = '\0';
        lixo += r == 0 ? QByteArray("^X!") : r == 1 ? QByteArray("~H!") : QByteArray(1, c);
    }
    s.write(lixo);
    for (int i = 0; i < 8; ++i)
        s.write(QStringLiteral("\r\n^XA^FD%1^FS^XZ").arg(i).toLatin1());
    s.write("~HS");
    // peek leaves the bytes in the socket until all three string ends are there; readAll then
    // takes the answer in one piece.
    QTRY_VERIFY(s.bytesAvailable() > 0 && s.peek(1024).count("\x03\r\n") == 3);
    QCOMPARE(SituacaoDaResposta(InterpretarRespostaHS(s.readAll())), Situacao::Pronta);
    // Eight labels, 0 to 7, were sent and the last five are kept, so the final one is number 7.
    QCOMPARE(impressora.printed().size(), limites.printedKept);
    QCOMPARE(impressora.printed().last(), QByteArray("^XA^FD7^FS^XZ"));

    // Paused, it keeps what it can hold and drops the rest.
    impressora.setFault(ZplPrinter::Fault::Paused, true);
    const qint64 antes = impressora.printedCount();
    for (int i = 0; i < 30; ++i)
        s.write("^XA^FDpausa^FS^XZ");
    // Of the 30 labels 10 are held and 20 dropped. The labels pushed out of the printed list
    // earlier are not part of this dropped count.
    QTRY_COMPARE(impressora.heldCount() + impressora.droppedLabels(), 30);
    QCOMPARE(impressora.heldCount(), limites.held);
    QCOMPARE(impressora.printedCount(), antes);
    impressora.setFault(ZplPrinter::Fault::Paused, false);
    // Compared without a retry, since clearing the fault prints the held labels within the call.
    // The printed count goes on growing past the number of texts kept.
    QCOMPARE(impressora.printedCount(), antes + limites.held);
    QCOMPARE(impressora.heldCount(), 0);

    // More connections than it serves are closed as they come.
    std::vector<std::unique_ptr<QTcpSocket>> outras;
    // The socket s still occupies one of the four places, so three of these ten stay connected and
    // seven are closed.
    for (int i = 0; i < 10; ++i) {
        outras.push_back(std::make_unique<QTcpSocket>());
        outras.back()->connectToHost(QHostAddress::LocalHost, impressora.port());
    }
    QTRY_VERIFY(std::count_if(outras.begin(), outras.end(), [](const auto &o) {
                    return o->state() == QAbstractSocket::UnconnectedState;
                }) == 10 - (limites.clients - 1));
    QCOMPARE(impressora.clientCount(), limites.clients);
}

QTEST_MAIN(TestEstadoImpressora)
#include "test_estado_impressora.moc"
