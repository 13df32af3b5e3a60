// The printer output routines against real files and devices, and against a
// private CUPS scheduler whose queues print to files.

#include "cupsfixture.h"
#include "impressorafifo.h"
#include "labels/U_SaidaImpressora.h"
#include "platform/errors.h"
#include "platform/print/port.h"
#include "platform/print/spooler.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// The only queue name here that contains "GENERIC" until genericSubstituida installs GENERIC_NOVA,
// so a search for that word has one possible result.
const QString kGeneric = QStringLiteral("ZEBRA_GENERIC_01");
const QString kEscritorio = QStringLiteral("ESCRITORIO");
// This queue exists but has accepting switched off in initTestCase. It separates "the queue
// refuses the job" from "there is no such queue", which lead to different messages in spool_data.
const QString kRejeita = QStringLiteral("REJEITA_TUDO");

// Expected texts are compared whole, so the \r line breaks, the accents and the blank before "!"
// all count. A change of wording in the routines has to be made here too.
const QString kSemImpressora = QStringLiteral(
    "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use impressão "
    "diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!");
const QString kEnviarDados = QStringLiteral("Problemas ao enviar dados para a impressora !");

// The text of a port that cannot be opened, as the label routines show it in a message. The
// exception raised by EnviarParaPortaImpressora carries the other wording, from abrirConexao.
QString abrirPorta(const QString &porta)
{
    return QStringLiteral("Problemas ao abrir a porta ") + porta + QStringLiteral(" da impressora !");
}

// EnviarParaPortaImpressora is expected to raise this one text whichever step failed: a missing
// folder, a device that refuses the bytes, or a queue that refuses the job.
QString abrirConexao(const QString &porta)
{
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
           QStringLiteral(" da impressora !");
}

// Adds the status in decimal after two line breaks: a status of 1286 ends the text with "=> 1286".
// The problem comes in as a narrow literal with accents, hence the decoding from UTF-8.
QString codigo(const char *problema, int status)
{
    return QString::fromUtf8(problema) + QStringLiteral("\r\rCódigo Técnico do Erro => ") +
           QString::number(status);
}

// A message as the operator gets it: text, font size, error sound.
QString mensagem(const QString &texto, int fonte)
{
    // For the text "X" and size 20 this gives "X [20, som]". The text is put in first and the size
    // by a second arg(), so a text holding a marker such as %1 would take the size in the wrong
    // place.
    return QStringLiteral("%1 [%2, som]").arg(texto).arg(fonte);
}

// Runs the step on the test's thread or on a worker of its own, as a label
// thread would; the test's thread keeps serving the messages meanwhile.
bool executar(bool naThread, const std::function<void()> &passo)
{
    // Without a worker the step runs to its end right here, so there is nothing to time out and
    // the result is true.
    if (!naThread) {
        passo();
        return true;
    }
    // passo usually refers to the caller's local variables, so the thread must have ended before
    // this function returns.
    std::unique_ptr<QThread> thread(QThread::create(passo));
    thread->start();
    // qWaitFor runs the event loop between its checks, which is what lets this thread serve a
    // worker that is waiting on it. A plain wait() here would block both. The limit is two
    // minutes.
    const bool terminou = QTest::qWaitFor([&] { return thread->isFinished(); }, 120000);
    // The join is made even after a timeout, since destroying a QThread that is still running ends
    // the program. It has no limit of its own. It also makes what the worker wrote visible to the
    // caller.
    thread->wait();
    return terminou;
}

// Gives a port an alias through the environment variable that stands for its "printer/<port>"
// setting. The environment belongs to the whole process, so the tests call this again with an
// empty path when they are done.
void mapearPorta(const QString &porta, const QString &caminho)
{
    const QByteArray nome =
        platform::Settings::environmentName(QStringLiteral("printer/") + porta).toLatin1();
    // The variable is removed rather than set to an empty value. The LPT2 row depends on this:
    // with no variable in the way, the alias from the settings file applies.
    if (caminho.isEmpty())
        qunsetenv(nome.constData());
    else
        qputenv(nome.constData(), QFile::encodeName(caminho));
}

// Reads without text conversion, so \r\n stays visible to the comparisons. A file that cannot be
// opened and an empty one give the same result, so checks that nothing was printed look at
// QFileInfo instead.
QByteArray ler(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// This has to be a macro: QSKIP returns from the function it is expanded in, and inside a helper
// it would leave just the helper. The do/while makes it a single statement.
#define EXIGIR_CUPS()                                                                                        \
    do {                                                                                                     \
        if (!m_cups->error().isEmpty())                                                                      \
            QSKIP(qPrintable(QStringLiteral("no private CUPS scheduler: ") + m_cups->error()));              \
    } while (false)

// Qt Test runs the private slots in the order of declaration, calls init() before each data row,
// and feeds each test from the slot of the same name ending in _data. The rows share one temporary
// folder, one message recorder, one CUPS scheduler and the process environment. A test therefore
// removes its own files and aliases, while init() resets the messages, the current printer and a
// stopped scheduler.
class TestSaidaImpressora : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void arquivoPorta_data();
    void arquivoPorta();
    void enviarParaPorta_data();
    void enviarParaPorta();
    void duasEtiquetasNaMesmaPorta();
    void dispositivoParado_data();
    void dispositivoParado();
    void leitorQueSai();
    void portaSemAlias_data();
    void portaSemAlias();
    void spool_data();
    void spool();
    void generic_data();
    void generic();
    void genericSubstituida();
    void dispositivoTexto_data();
    void dispositivoTexto();
    void semImpressora_data();
    void semImpressora();

private:
    // Returns the full path of the written file, or a null string when it could not be created or
    // written whole. Callers check for that before they print it.
    QString arquivo(const QString &nome, const QByteArray &conteudo);
    QStringList mensagens() const;

    QTemporaryDir m_tmp;
    // Installed by address in initTestCase, so it must be taken out of MessageService before this
    // object goes. cleanupTestCase does that.
    MessageRecorder m_recorder;
    std::unique_ptr<CupsFixture> m_cups;
    QString m_saidaGeneric;
    // Removed before each row of dispositivoTexto, so that an output left by an earlier job cannot
    // pass for the new one.
    QString m_saidaEscritorio;
};

void TestSaidaImpressora::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip the test functions, which is right here
    // because they keep their files in this folder.
    QVERIFY(m_tmp.isValid());
    // The settings file maps one port in another letter case than it is asked for.
    const QString ini = m_tmp.filePath(QStringLiteral("producao.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The key is written "Lpt2" and the arquivoPorta row asks for "LPT2", so the row passes only
    // if the lookup ignores letter case.
    f.write("[printer]\nLpt2=" + QFile::encodeName(m_tmp.filePath(QStringLiteral("lpt2.out"))) + "\n");
    f.close();
    // Set before any printing routine is called, so that they work with this file and not with the
    // settings of the machine.
    qputenv("PRODUCAO_SETTINGS", QFile::encodeName(ini));
    MessageService::installRecorder(&m_recorder);

    m_cups = std::make_unique<CupsFixture>();
    // Returning is not a failure: the tests on files and devices still run on a machine without a
    // usable scheduler, and those that need queues leave through EXIGIR_CUPS.
    if (!m_cups->error().isEmpty())
        return; // the tests that need it skip
    m_saidaGeneric = m_cups->addFileQueue(kGeneric);
    m_saidaEscritorio = m_cups->addFileQueue(kEscritorio);
    QVERIFY2(!m_saidaGeneric.isEmpty() && !m_saidaEscritorio.isEmpty(), qPrintable(m_cups->error()));
    QVERIFY2(!m_cups->addFileQueue(kRejeita).isEmpty(), qPrintable(m_cups->error()));
    // The queue is created first and closed to jobs afterwards, so it stays known to the scheduler
    // while it turns jobs away.
    QVERIFY2(m_cups->setAccepting(kRejeita, false), qPrintable(m_cups->error()));
    // The default is not the GENERIC queue, so that choosing it shows.
    QVERIFY2(m_cups->setDefault(kEscritorio), qPrintable(m_cups->error()));
}

void TestSaidaImpressora::init()
{
    // Messages pile up in the recorder, and the tests compare the complete list, so leftovers from
    // the previous row would make the next one fail.
    m_recorder.clear();
    // Every case starts from the spooler's default as the current printer.
    platform::print::setCurrentPrinter(QString());
    // semImpressora leaves the scheduler stopped, and this brings it back for whatever row
    // follows. Where the fixture reported an error there is nothing to start.
    if (m_cups && m_cups->error().isEmpty() && !m_cups->isRunning())
        QVERIFY2(m_cups->start(), qPrintable(m_cups->error()));
}

void TestSaidaImpressora::cleanupTestCase()
{
    MessageService::installRecorder(nullptr);
    m_cups.reset();
}

// Opening with WriteOnly empties an existing file, so the same name can be used row after row. The
// QFile is closed when the function returns, so the content is on disk before the caller passes
// the path on.
QString TestSaidaImpressora::arquivo(const QString &nome, const QByteArray &conteudo)
{
    const QString caminho = m_tmp.filePath(nome);
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size())
        return {};
    return caminho;
}

// Uses the same layout as mensagem(), but a message without sound comes out as "X [20]". It then
// differs from the expected "X [20, som]", so a missing error sound fails the comparison as well.
QStringList TestSaidaImpressora::mensagens() const
{
    QStringList textos;
    for (const platform::ui::Message &m : m_recorder.messages())
        textos << (m.playSound ? mensagem(m.text, m.fontSize)
                               : QStringLiteral("%1 [%2]").arg(m.text).arg(m.fontSize));
    return textos;
}

// ImprimirArquivoPorta to files and devices. "{tmp}" in a path is the test's folder.
void TestSaidaImpressora::arquivoPorta_data()
{
    QTest::addColumn<QString>("etiqueta"); // "arquivo", "ausente" or "pasta"
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("destino"); // the port's alias, empty for none
    QTest::addColumn<QString>("saida");   // where the bytes must land, empty for nowhere
    // Holds the return value of ImprimirArquivoPorta, where true means that the label was not
    // printed.
    QTest::addColumn<bool>("falhou");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("esperadas");

    // \xE9 and \x80 are "é" and "€" in the ANSI code page. The three lines lose their own line
    // ends, are joined as "^XA" + "^FO10,10...^FS" + "^XZ", and get one \r\n at the end, which is
    // umaLinha.
    const QByteArray tresLinhas("^XA\r\n^FO10,10^FDCaf\xE9 \x80 5kg^FS\r\n^XZ\r\n");
    const QByteArray umaLinha("^XA^FO10,10^FDCaf\xE9 \x80 5kg^FS^XZ\r\n");
    QTest::newRow("three lines to LPT1 become one line, ANSI bytes")
        << "arquivo" << tresLinhas << "LPT1"
        << "{tmp}/lpt1.out"
        << "{tmp}/lpt1.out" << false << umaLinha << QStringList();
    // A bare \n ends a line just as \r\n does, and "^XZ" counts although no line end follows it.
    // The output still closes with \r\n.
    QTest::newRow("bare line feeds and a last line without one")
        << "arquivo" << QByteArray("^XA\n^FDa\xE7o^FS\n^XZ") << "LPT1"
        << "{tmp}/lpt1.out"
        << "{tmp}/lpt1.out" << false << QByteArray("^XA^FDa\xE7o^FS^XZ\r\n") << QStringList();
    QTest::newRow("alias from the settings file, any letter case")
        << "arquivo" << tresLinhas << "LPT2" << QString() << "{tmp}/lpt2.out" << false << umaLinha
        << QStringList();
    // The port has no alias and its path names nothing that exists. The expected message holds the
    // {tmp} mark too, and arquivoPorta fills it in before comparing.
    QTest::newRow("an unmapped name that is no device is not a port")
        << "arquivo" << tresLinhas << "{tmp}/direto.prn" << QString() << QString() << true << QByteArray()
        << QStringList{mensagem(abrirPorta(QStringLiteral("{tmp}/direto.prn")), 20)};
    // The text device is asked for with capital "TSPRN". In lower case the name is looked up as a
    // port alias, unlike "GENERIC", which matches in any case.
    QTest::newRow("tsprn in lower case is a file name")
        << "arquivo" << tresLinhas << "tsprn"
        << "{tmp}/tsprn.out"
        << "{tmp}/tsprn.out" << false << umaLinha << QStringList();
    // Success is expected although the output column is empty: the port's file must not even be
    // created for a label with no content.
    QTest::newRow("an empty label prints nothing and succeeds")
        << "arquivo" << QByteArray() << "LPT1"
        << "{tmp}/lpt1.out" << QString() << false << QByteArray() << QStringList();
    QTest::newRow("a missing label file fails without a message")
        << "ausente" << QByteArray() << "LPT1"
        << "{tmp}/lpt1.out" << QString() << true << QByteArray() << QStringList();
    // A folder is put where the label file should be, so the path exists but cannot be read as a
    // file. Unlike a missing label, this is reported to the operator.
    QTest::newRow("an unreadable label file")
        << "pasta" << QByteArray() << "LPT1"
        << "{tmp}/lpt1.out" << QString() << true << QByteArray()
        << QStringList{mensagem(QStringLiteral("Problemas ao ler o arquivo de impressão \"{label}\"!"), 20)};
    QTest::newRow("a port in a folder that does not exist")
        << "arquivo" << tresLinhas << "LPT3"
        << "{tmp}/sem-pasta/lpt3" << QString() << true << QByteArray()
        << QStringList{mensagem(abrirPorta(QStringLiteral("LPT3")), 20)};
    // The alias is the test folder itself, without a slash after it. arquivoPorta therefore
    // doesn't count it as one of its own files and leaves it alone.
    QTest::newRow("a port that is a folder") << "arquivo" << tresLinhas << "LPT3"
                                             << "{tmp}" << QString() << true << QByteArray()
                                             << QStringList{mensagem(abrirPorta(QStringLiteral("LPT3")), 20)};
    // /dev/full can be opened, but writing to it fails for lack of space. The error thus appears
    // while sending, and the message is the one about sending data, not the one about opening the
    // port.
    QTest::newRow("a device that refuses the data")
        << "arquivo" << tresLinhas << "LPT4"
        << "/dev/full" << QString() << true << QByteArray() << QStringList{mensagem(kEnviarDados, 20)};
}

void TestSaidaImpressora::arquivoPorta()
{
    QFETCH(QString, etiqueta);
    QFETCH(QByteArray, conteudo);
    QFETCH(QString, porta);
    QFETCH(QString, destino);
    QFETCH(QString, saida);
    QFETCH(bool, falhou);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, esperadas);

    // Takes the string by value because replace() changes it in place. The data slots use the mark
    // so that paths can be written into the table without repeating the folder's name.
    const auto local = [this](QString s) { return s.replace(QStringLiteral("{tmp}"), m_tmp.path()); };
    porta = local(porta);
    destino = local(destino);
    saida = local(saida);
    QString label = m_tmp.filePath(QStringLiteral("etiqueta_123"));
    // For "ausente" this is all the preparation there is: the path stays in label, and no file is
    // behind it.
    QFile::remove(label);
    if (etiqueta == QLatin1String("arquivo"))
        label = arquivo(QStringLiteral("etiqueta_123"), conteudo);
    else if (etiqueta == QLatin1String("pasta"))
        QVERIFY(QDir(m_tmp.path()).mkpath(QStringLiteral("etiqueta_123")));
    QVERIFY(!label.isEmpty());
    // Only what the test made is removed (never a device such as /dev/full).
    const bool nossa = destino.startsWith(m_tmp.path() + u'/');
    if (nossa)
        QFile::remove(destino);
    // Rows with an empty destination clear the variable here, which leaves the settings file's
    // alias or none at all.
    mapearPorta(porta, destino);

    QCOMPARE(ImprimirArquivoPorta(label, porta), falhou);

    // The label's path is known only now, so {label} is replaced here rather than in the data
    // slot.
    for (QString &m : esperadas)
        m.replace(QStringLiteral("{label}"), label).replace(QStringLiteral("{tmp}"), m_tmp.path());
    QCOMPARE(mensagens(), esperadas);
    if (!saida.isEmpty()) {
        QCOMPARE(ler(saida), bytes);
        QFile::remove(saida);
    } else if (nossa) {
        // The file was removed before the call, so finding one now would mean that the routine
        // opened or wrote the port in spite of the failure or the empty label.
        QVERIFY2(!QFileInfo(destino).isFile(), "nothing may reach the port");
    }
    // The next row writes a file under the same name, which could not be opened while a folder
    // stands there. QFile::remove at the start does not remove folders.
    if (etiqueta == QLatin1String("pasta"))
        QDir(label).removeRecursively();
    mapearPorta(porta, QString());
}

// EnviarParaPortaImpressora to files and devices.
void TestSaidaImpressora::enviarParaPorta_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("destino");
    // Null and empty differ here: enviarParaPorta tests isNull(), so a row made with QByteArray()
    // means that no file may appear.
    QTest::addColumn<QByteArray>("bytes"); // what lands at the alias; null for nothing
    QTest::addColumn<QString>("erro");

    const QString texto = QStringLiteral("^XA^FDCafé € ação^FS^XZ");
    // The text goes out as UTF-8, so "é" takes two bytes and "€" three, where ImprimirArquivoPorta
    // sends one ANSI byte for each. A single \r\n follows the text.
    QTest::newRow("UTF-8 and a line end")
        << texto << "LPT1"
        << "{tmp}/lpt1.out" << (texto + QStringLiteral("\r\n")).toUtf8() << QString();
    // For label files "PRN" selects the current printer's text device, as dispositivoTexto_data
    // shows. Here it goes through the alias like LPT1.
    QTest::newRow("PRN is an ordinary port name here")
        << texto << "PRN"
        << "{tmp}/prn.out" << (texto + QStringLiteral("\r\n")).toUtf8() << QString();
    QTest::newRow("tsprn in lower case is an ordinary port name")
        << texto << "tsprn"
        << "{tmp}/tsprn.out" << (texto + QStringLiteral("\r\n")).toUtf8() << QString();
    // Spaces, tabs and line ends alone count as no text: no error is raised and the port's file is
    // not created.
    QTest::newRow("blanks only send nothing") << QStringLiteral("  \t \r\n ") << "LPT1"
                                              << "{tmp}/lpt1.out" << QByteArray() << QString();
    QTest::newRow("a port in a folder that does not exist")
        << texto << "LPT3"
        << "{tmp}/sem-pasta/lpt3" << QByteArray() << abrirConexao(QStringLiteral("LPT3"));
    QTest::newRow("a port that is a folder")
        << texto << "LPT3"
        << "{tmp}" << QByteArray() << abrirConexao(QStringLiteral("LPT3"));
    // The device opens and then fails on the write, yet the error speaks of the connection, since
    // this routine has one text for both.
    QTest::newRow("a device that refuses the data")
        << texto << "LPT4"
        << "/dev/full" << QByteArray() << abrirConexao(QStringLiteral("LPT4"));
    // A pipe with no reader is a printer gone: an error, not a wait for ever.
    QTest::newRow("a named pipe nobody reads")
        << texto << "LPT4"
        << "{tmp}/sem-leitor.fifo" << QByteArray() << abrirConexao(QStringLiteral("LPT4"));
}

void TestSaidaImpressora::enviarParaPorta()
{
    QFETCH(QString, texto);
    QFETCH(QString, porta);
    QFETCH(QString, destino);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, erro);

    destino.replace(QStringLiteral("{tmp}"), m_tmp.path());
    const bool nossa = destino.startsWith(m_tmp.path() + u'/');
    if (nossa)
        QFile::remove(destino);
    // A destination ending in .fifo becomes a named pipe. mkfifo fails if the name is taken, so
    // the leftover of an earlier run has to be removed first.
    if (destino.endsWith(QLatin1String(".fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(destino).constData(), 0600), 0);
    mapearPorta(porta, destino);

    // Stays empty when nothing is raised, which is also how the rows write "no error expected".
    // One comparison covers both outcomes.
    QString obtido;
    try {
        EnviarParaPortaImpressora(texto, porta);
    } catch (const platform::Error &e) {
        obtido = e.message();
    }
    QCOMPARE(obtido, erro);
    // This routine reports through the exception. A message shown as well would tell the operator
    // twice.
    QVERIFY(m_recorder.messages().isEmpty());
    if (!bytes.isNull())
        QCOMPARE(ler(destino), bytes);
    else if (nossa)
        QVERIFY2(!QFileInfo(destino).isFile(), "nothing may reach the port");
    if (nossa)
        QFile::remove(destino);
    mapearPorta(porta, QString());
}

// Two labels sent to one device at once (an error label takes no print
// lock) arrive one after the other, never mixed, even when the printer reads
// slower than they are written.
void TestSaidaImpressora::duasEtiquetasNaMesmaPorta()
{
    const QString fifo = m_tmp.filePath(QStringLiteral("duas.fifo"));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    mapearPorta(QStringLiteral("LPT5"), fifo);
    // The read end is opened before the writers start, so they find a reader from the beginning.
    // With O_NONBLOCK the open returns at once, although nobody has the write end yet.
    const int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    // Far more than a pipe takes at once: each write is cut in pieces.
    const QString a(300000, u'A'), b(300000, u'B');
    // Incremented by both workers and read by this thread, hence atomic.
    std::atomic<int> prontas = 0;
    std::unique_ptr<QThread> primeira(QThread::create([&] {
        EnviarParaPortaImpressora(a, QStringLiteral("LPT5"));
        ++prontas;
    }));
    std::unique_ptr<QThread> segunda(QThread::create([&] {
        EnviarParaPortaImpressora(b, QStringLiteral("LPT5"));
        ++prontas;
    }));
    // Either thread may reach the port first, so both orders of the labels are accepted at the
    // end.
    primeira->start();
    segunda->start();
    QByteArray recebido;
    char bloco[4096];
    QDeadlineTimer prazo(60000);
    // A read of 0 means that no writer has the pipe open, which also happens before the first
    // label and between the two. It is taken as the end only once both calls have returned. While
    // a writer is connected but has sent nothing, read gives -1 and the loop tries again.
    while (!prazo.hasExpired()) {
        const ssize_t n = ::read(leitor, bloco, sizeof bloco);
        if (n > 0)
            recebido.append(bloco, n);
        else if (prontas == 2 && n == 0)
            break;
        // With at most 4096 bytes per turn, the 600004 bytes take at least 147 turns, so the
        // writers keep meeting a full pipe and their writes overlap in time.
        QThread::usleep(200); // a slow printer
    }
    ::close(leitor);
    // Both workers use a, b and prontas by reference, so they are joined before these go out of
    // scope.
    primeira->wait();
    segunda->wait();
    mapearPorta(QStringLiteral("LPT5"), QString());
    const QByteArray ab = (a + "\r\n" + b + "\r\n").toUtf8();
    const QByteArray ba = (b + "\r\n" + a + "\r\n").toUtf8();
    // Two labels of 300000 characters plus \r\n each make 600004 bytes. Checking the size first
    // tells lost or extra bytes from mixed ones.
    QCOMPARE(recebido.size(), ab.size());
    QVERIFY2(recebido == ab || recebido == ba, "the two labels' bytes were mixed");
}

// A printer that stops taking data (a pipe whose reader reads nothing) fails
// the label once the device's time is up, instead of holding the label
// worker for ever; the port's message says so.
void TestSaidaImpressora::dispositivoParado_data()
{
    QTest::addColumn<bool>("etiqueta"); // ImprimirEtiquetaPorta, else EnviarParaPortaImpressora
    QTest::newRow("a label") << true;
    QTest::newRow("a text to the port") << false;
}

void TestSaidaImpressora::dispositivoParado()
{
    QFETCH(bool, etiqueta);
    const QString fifo = m_tmp.filePath(QStringLiteral("parada.fifo"));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    mapearPorta(QStringLiteral("LPT6"), fifo);
    // Cuts the device's time to 300 ms, far below the two minutes of executar. A routine that
    // ignored the limit would show up as "still blocked".
    qputenv("PRODUCAO_LABELS_DEVICETIMEOUTMS", "300");
    // This end stays open and unread during the call. The pipe then has a reader but fills up,
    // which is a different case from a pipe that nobody opened.
    const int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    // A failed check returns from the test at once, so the undoing is left to the guard. A timeout
    // of 300 ms or an LPT6 alias left behind would change later rows.
    auto limpar = qScopeGuard([&] {
        ::close(leitor);
        qunsetenv("PRODUCAO_LABELS_DEVICETIMEOUTMS");
        mapearPorta(QStringLiteral("LPT6"), QString());
    });
    // Far more than the pipe holds.
    const QString texto(1 << 20, u'Z');
    QStringList avisos;
    QString erro;
    bool falhou = false;
    QVERIFY2(executar(true,
                      [&] {
                          if (etiqueta) {
                              // This overload hands its warnings to the callback, so they are
                              // collected in avisos instead of being read from the recorder. The
                              // list is examined after executar has joined the worker.
                              falhou = ImprimirEtiquetaPorta(
                                  texto.toLatin1(), QStringLiteral("LPT6"),
                                  [&](const QString &t, int fonte, bool) { avisos << mensagem(t, fonte); });
                              return;
                          }
                          // The exception has to be caught inside the step, because one that
                          // escaped from the worker's function would end the process.
                          try {
                              EnviarParaPortaImpressora(texto, QStringLiteral("LPT6"));
                          } catch (const platform::Error &e) {
                              falhou = true;
                              erro = e.message();
                          }
                      }),
             "the writer is still blocked");
    QVERIFY(falhou);
    if (etiqueta)
        QCOMPARE(avisos, QStringList{mensagem(kEnviarDados, 20)});
    else
        QCOMPARE(erro, abrirConexao(QStringLiteral("LPT6")));
    // Something went, but not the whole label.
    char bloco[4096];
    qint64 lidos = 0;
    // What was written before the timeout still lies in the pipe. The descriptor does not block,
    // so once the pipe is empty read returns 0 or -1 and the loop ends.
    for (ssize_t n; (n = ::read(leitor, bloco, sizeof bloco)) > 0;)
        lidos += n;
    QVERIFY(lidos > 0);
    // The upper bound proves that the failure came from a stalled write: with the whole text
    // delivered, at least 1048576 bytes would have been read.
    QVERIFY(lidos < texto.size());
}

// A printer pipe whose reader goes away between opening and writing fails the
// write; the process, which the broken pipe's signal would end, goes on.
void TestSaidaImpressora::leitorQueSai()
{
    const QString fifo = m_tmp.filePath(QStringLiteral("sai.fifo"));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    // PortWriter is used directly, since the reader has to disappear between open() and write(),
    // and the routines above do both in one call.
    platform::print::PortWriter saida;
    QVERIFY2(saida.open(fifo), qPrintable(saida.errorString()));
    ::close(leitor);
    QVERIFY(!saida.write("^XA^XZ\r\n"));
    // The writer must keep the system's reason for the broken pipe, and not lose it to a later
    // call.
    QCOMPARE(saida.errorString(), QString::fromLocal8Bit(std::strerror(EPIPE)));
    saida.close();
    // Nothing of it is left for this thread either.
    sigset_t pendentes;
    sigemptyset(&pendentes);
    QCOMPARE(::sigpending(&pendentes), 0);
    // A SIGPIPE that was held back during the write and left pending would strike as soon as the
    // signal is unblocked. The pending set must therefore not contain it.
    QCOMPARE(sigismember(&pendentes, SIGPIPE), 0);
}

// A port name the installation does not map is a device or nothing: a typo
// or a name from the ERP's rows never creates nor rewrites a file, and the
// label counts as not printed with the port's message.
void TestSaidaImpressora::portaSemAlias_data()
{
    // The name selects what the test builds, and it is also the file name tried inside the row's
    // folder. "ausente" has no branch in the test, so its path simply stays missing.
    QTest::addColumn<QString>("alvo");
    QTest::addColumn<bool>("imprime");
    QTest::newRow("a typo in the working folder") << "typo" << false;
    QTest::newRow("a path that does not exist") << "ausente" << false;
    QTest::newRow("an existing regular file") << "arquivo" << false;
    QTest::newRow("a link to a regular file") << "link" << false;
    QTest::newRow("a folder") << "pasta" << false;
    QTest::newRow("a named pipe") << "fifo" << true;
    QTest::newRow("a pseudo-terminal") << "pty" << true;
    QTest::newRow("a character device") << "null" << true;
    QTest::newRow("a regular file through its alias") << "alias" << true;
}

void TestSaidaImpressora::portaSemAlias()
{
    QFETCH(QString, alvo);
    QFETCH(bool, imprime);

    // Each row gets a new folder, so the listing at the end can be compared exactly and a single
    // unexpected file is noticed.
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    // The file that must survive: it is the port itself in one row and the target of the link in
    // another, and its content is checked in all of them.
    const QString antigo = pasta.filePath(QStringLiteral("antigo.txt"));
    {
        QFile f(antigo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("conteudo de outro");
    }
    QString porta = pasta.filePath(alvo);
    QString arquivoAlias;
    std::unique_ptr<ImpressoraFifo> fifo;
    // -1 marks a descriptor that was not opened, so the guard closes just what the row really
    // used.
    int mestre = -1, escravo = -1;
    const auto fechar = qScopeGuard([&] {
        if (mestre >= 0)
            ::close(mestre);
        if (escravo >= 0)
            ::close(escravo);
    });
    const QString diretorio = QDir::currentPath();
    // Declared after pasta and therefore run before its destructor: the process leaves the folder
    // before the folder is deleted.
    const auto voltar = qScopeGuard([&] { QDir::setCurrent(diretorio); });
    if (alvo == QLatin1String("typo")) {
        // LPT1 mistyped, on a station whose working folder is writable.
        QVERIFY(QDir::setCurrent(pasta.path()));
        // A relative name, so a routine that created files would put "LTP1" in the working folder,
        // which is now the one listed at the end.
        porta = QStringLiteral("LTP1");
    } else if (alvo == QLatin1String("arquivo")) {
        porta = antigo;
    } else if (alvo == QLatin1String("link")) {
        QVERIFY(QFile::link(antigo, porta));
    } else if (alvo == QLatin1String("pasta")) {
        QVERIFY(QDir().mkpath(porta));
    } else if (alvo == QLatin1String("fifo")) {
        fifo = std::make_unique<ImpressoraFifo>(porta);
    } else if (alvo == QLatin1String("pty")) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(mestre >= 0 && ::grantpt(mestre) == 0 && ::unlockpt(mestre) == 0);
        porta = QString::fromLocal8Bit(::ptsname(mestre));
        // Raw, so the bytes arrive as written; held open, so none is lost.
        escravo = ::open(::ptsname(mestre), O_RDWR | O_NOCTTY);
        QVERIFY(escravo >= 0);
        // In its usual mode a terminal turns \n into \r\n on output, so each label's line end
        // would arrive as \r\r\n and the comparison would fail.
        termios modo{};
        QVERIFY(::tcgetattr(escravo, &modo) == 0);
        ::cfmakeraw(&modo);
        QVERIFY(::tcsetattr(escravo, TCSANOW, &modo) == 0);
    } else if (alvo == QLatin1String("null")) {
        // Whatever is written here is discarded, so this row shows that a character device is
        // accepted without an alias, not which bytes it got.
        porta = QStringLiteral("/dev/null");
    } else if (alvo == QLatin1String("alias")) {
        porta = QStringLiteral("LPT7");
        // This file does not exist yet. Through an alias a regular file may be created, which is
        // what the rows without one must not do.
        arquivoAlias = pasta.filePath(QStringLiteral("lpt7.out"));
        mapearPorta(porta, arquivoAlias);
    }
    const auto desmapear = qScopeGuard([&] { mapearPorta(QStringLiteral("LPT7"), QString()); });

    const QString texto = QStringLiteral("^XA^FDCafé^FS^XZ");
    const QByteArray novo = (texto + QStringLiteral("\r\n")).toUtf8();
    // The same label as the two routines send it: EnviarParaPortaImpressora writes "é" as two
    // UTF-8 bytes, ImprimirEtiquetaPorta passes on the single byte \xE9.
    const QByteArray antigoEstilo("^XA^FDCaf\xE9^FS^XZ\r\n"); // the old style's ANSI line
    QString erro;
    try {
        EnviarParaPortaImpressora(texto, porta);
    } catch (const platform::Error &e) {
        erro = e.message();
    }
    QCOMPARE(erro, imprime ? QString() : abrirConexao(porta));
    QByteArray recebido;
    // Has to be read between the two calls, because the second label replaces the first in the
    // alias's file.
    if (!arquivoAlias.isEmpty())
        recebido = ler(arquivoAlias);
    // The return value is true on failure, hence the negation. The three lines passed in are
    // joined into antigoEstilo.
    QCOMPARE(ImprimirEtiquetaPorta(QByteArray("^XA\r\n^FDCaf\xE9^FS\r\n^XZ\r\n"), porta), !imprime);
    // One message at most: the refusal by EnviarParaPortaImpressora came as an exception, so the
    // list holds just what ImprimirEtiquetaPorta showed.
    QCOMPARE(mensagens(), imprime ? QStringList() : QStringList{mensagem(abrirPorta(porta), 20)});

    // Nothing was made, emptied or written through a link.
    QCOMPARE(ler(antigo), QByteArray("conteudo de outro"));
    QStringList esperados{QStringLiteral("antigo.txt")};
    if (alvo == QLatin1String("link"))
        esperados << QStringLiteral("link");
    if (alvo == QLatin1String("pasta"))
        esperados << QStringLiteral("pasta");
    if (alvo == QLatin1String("fifo"))
        esperados << QStringLiteral("fifo");
    if (alvo == QLatin1String("alias"))
        esperados << QStringLiteral("lpt7.out");
    // QDir::System is needed to have the named pipe listed. Without it the fifo row would miss an
    // entry.
    QStringList presentes =
        QDir(pasta.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    presentes.sort();
    esperados.sort();
    QCOMPARE(presentes, esperados);

    // What a device got: both labels, whole.
    if (alvo == QLatin1String("fifo")) {
        // Two separate texts are expected, in the order of the calls.
        QCOMPARE(fifo->textos(2), (QList<QByteArray>{novo, antigoEstilo}));
    } else if (alvo == QLatin1String("pty")) {
        const QByteArray esperado = novo + antigoEstilo;
        QDeadlineTimer prazo(30000);
        char bloco[256];
        while (recebido.size() < esperado.size() && !prazo.hasExpired()) {
            // Waits 100 ms at most per turn so that the deadline is looked at again. A blocking
            // read on the master would hang if bytes were missing.
            pollfd p{mestre, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(mestre, bloco, sizeof bloco);
                if (n > 0)
                    recebido.append(bloco, n);
            }
        }
        QCOMPARE(recebido, esperado);
    } else if (alvo == QLatin1String("alias")) {
        // The alias's file is rewritten for each label.
        QCOMPARE(recebido, novo);
        QCOMPARE(ler(arquivoAlias), antigoEstilo);
    }
}

// ImprimirArquivoSpool: the file's bytes reach the queue unchanged, or each
// step's message tells what failed.
void TestSaidaImpressora::spool_data()
{
    // The status is 0 for a job accepted by the queue, otherwise the IPP status of the step that
    // failed. The messages of this routine use font size 9, those of the ports 20.
    QTest::addColumn<QString>("impressora");
    QTest::addColumn<bool>("existe");
    QTest::addColumn<QString>("fila"); // where the job must land, empty for none
    QTest::addColumn<int>("retorno");
    QTest::addColumn<QStringList>("esperadas");

    QTest::newRow("a named queue") << kGeneric << true << kGeneric << 0 << QStringList();
    // init() has cleared the current printer, so the job must reach the scheduler's default queue.
    QTest::newRow("no name: the current printer, the spooler's default")
        << QString() << true << kEscritorio << 0 << QStringList();
    QTest::newRow("a queue that does not exist")
        << QStringLiteral("NAO_EXISTE") << true << QString() << int(IPP_STATUS_ERROR_NOT_FOUND)
        << QStringList{mensagem(kSemImpressora, 9)};
    QTest::newRow("a queue that refuses jobs")
        << kRejeita << true << QString() << int(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
        << QStringList{mensagem(codigo("Problemas ao adicionar a impressão na fila de Impressão!",
                                       IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS),
                                9)};
    // The queue itself is in order here. The missing file is noticed when the data is to be
    // transferred, which has its own message.
    QTest::newRow("a label file that cannot be read")
        << kGeneric << false << QString() << int(IPP_STATUS_ERROR_DOCUMENT_ACCESS)
        << QStringList{mensagem(codigo("Problemas ao transferir dados da impressão para fila de Impressão!",
                                       IPP_STATUS_ERROR_DOCUMENT_ACCESS),
                                9)};
}

void TestSaidaImpressora::spool()
{
    EXIGIR_CUPS();
    QFETCH(QString, impressora);
    QFETCH(bool, existe);
    QFETCH(QString, fila);
    QFETCH(int, retorno);
    QFETCH(QStringList, esperadas);

    // Every byte value, line ends and a NUL among them: nothing may be converted.
    QByteArray conteudo("^XA\r\n^FDCaf\xC3\xA9^FS\n^XZ\r\n");
    // The loop also adds the NUL, which could not be part of the literal above, as the QByteArray
    // built from it ends at the first one.
    for (int b = 0; b < 256; ++b)
        conteudo += char(b);
    const QString label = existe ? arquivo(QStringLiteral("etiqueta_spool"), conteudo)
                                 : m_tmp.filePath(QStringLiteral("nao-existe"));
    QVERIFY(!label.isEmpty());
    // The queues serve several tests, so the count is compared with its value before the call, not
    // with a fixed number.
    const int antes = fila.isEmpty() ? 0 : m_cups->completedJobs(fila);

    QCOMPARE(ImprimirArquivoSpool(label, impressora), retorno);

    QCOMPARE(mensagens(), esperadas);
    if (!fila.isEmpty()) {
        // The routine returns when the job is queued, not when it is printed, so the count and the
        // output are read after the queue has gone idle.
        QVERIFY(m_cups->waitIdle(fila));
        QCOMPARE(m_cups->completedJobs(fila), antes + 1);
        QCOMPARE(m_cups->output(fila), conteudo);
    }
    // A failed job leaves nothing waiting in any queue.
    for (const QString &q : {kGeneric, kEscritorio, kRejeita})
        QVERIFY(m_cups->waitIdle(q));
}

// "GENERIC" in any letter case: a raw job of the text's UTF-8 bytes to the
// first queue whose name contains it, which becomes the current printer.
void TestSaidaImpressora::generic_data()
{
    // The three routines report in different ways. generic() turns them into one success flag and
    // uses this column to choose the call.
    QTest::addColumn<QString>("rotina");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<bool>("naThread");

    QTest::newRow("ImprimirArquivoPorta GENERIC") << "arquivo"
                                                  << "GENERIC" << false;
    QTest::newRow("ImprimirArquivoPorta generic, label thread") << "arquivo"
                                                                << "generic" << true;
    QTest::newRow("EnviarParaPortaImpressora GENERIC") << "enviar"
                                                       << "GENERIC" << false;
    QTest::newRow("EnviarParaPortaImpressora Generic, label thread") << "enviar"
                                                                     << "Generic" << true;
    QTest::newRow("ImprimirRawSpooler") << "raw"
                                        << "gEnErIc" << false;
}

void TestSaidaImpressora::generic()
{
    EXIGIR_CUPS();
    QFETCH(QString, rotina);
    QFETCH(QString, porta);
    QFETCH(bool, naThread);

    const QString texto = QStringLiteral("^XA^FO20,20^FDPeito de frango é ação € 20,5 kg^FS^XZ");
    // The label file is written in the ANSI code page; the queue gets UTF-8.
    const QString label =
        arquivo(QStringLiteral("etiqueta_generic"),
                QByteArray("^XA^FO20,20^FDPeito de frango \xE9 a\xE7\xE3o \x80 20,5 kg^FS\r\n^XZ"));
    QVERIFY(!label.isEmpty());
    // Fixes the starting point: the current printer is the default queue, so finding kGeneric
    // there later can come only from the job.
    QCOMPARE(platform::print::currentPrinter(), kEscritorio);
    const int antes = m_cups->completedJobs(kGeneric);

    bool resultado = false;
    QString erro;
    QVERIFY(executar(naThread, [&] {
        if (rotina == QLatin1String("arquivo")) {
            // ImprimirArquivoPorta returns true on failure and ImprimirRawSpooler returns true on
            // success, hence the negation in one branch alone.
            resultado = !ImprimirArquivoPorta(label, porta);
        } else if (rotina == QLatin1String("raw")) {
            resultado = ImprimirRawSpooler(porta, texto, &erro);
        } else {
            try {
                EnviarParaPortaImpressora(texto, porta);
                resultado = true;
            } catch (const platform::Error &e) {
                erro = e.message();
            }
        }
    }));
    QVERIFY2(resultado, qPrintable(erro));
    QVERIFY(m_recorder.messages().isEmpty());
    QVERIFY(m_cups->waitIdle(kGeneric));
    QCOMPARE(m_cups->completedJobs(kGeneric), antes + 1);
    // The label file holds the same text in the ANSI code page, one line once read.
    QCOMPARE(m_cups->output(kGeneric), texto.toUtf8());

    // The GENERIC queue is now the printer of the process: a file spooled
    // without a printer name goes to it.
    QCOMPARE(platform::print::currentPrinter(), kGeneric);
    const QByteArray outro("^XA^FDsegunda^FS^XZ");
    // Without the remembered printer this file would go to kEscritorio, the scheduler's default,
    // and the count of kGeneric would stay at antes + 1.
    QCOMPARE(ImprimirArquivoSpool(arquivo(QStringLiteral("etiqueta_depois"), outro), QString()), 0);
    QVERIFY(m_cups->waitIdle(kGeneric));
    QCOMPARE(m_cups->completedJobs(kGeneric), antes + 2);
    QCOMPARE(m_cups->output(kGeneric), outro);
}

// The GENERIC queue that served the last job was removed and another one
// installed: the next job finds the new one.
void TestSaidaImpressora::genericSubstituida()
{
    EXIGIR_CUPS();
    QString erro;
    // The first job makes kGeneric the remembered printer, so the second one starts with a choice
    // that has gone out of date.
    QVERIFY2(ImprimirRawSpooler(QStringLiteral("GENERIC"), QStringLiteral("^XA^FDprimeira^FS^XZ"), &erro),
             qPrintable(erro));
    QCOMPARE(platform::print::currentPrinter(), kGeneric);
    const QString nova = QStringLiteral("GENERIC_NOVA");
    QVERIFY2(m_cups->removeQueue(kGeneric), qPrintable(m_cups->error()));
    QVERIFY2(!m_cups->addFileQueue(nova).isEmpty(), qPrintable(m_cups->error()));
    // Later tests count on kGeneric. The guard puts it back and removes the other queue even when
    // one of the checks below fails.
    const auto restaurar = qScopeGuard([&] {
        m_cups->removeQueue(nova);
        m_cups->addFileQueue(kGeneric);
    });

    QVERIFY2(ImprimirRawSpooler(QStringLiteral("GENERIC"), QStringLiteral("^XA^FDsegunda^FS^XZ"), &erro),
             qPrintable(erro));
    // The search must run again for the second job. Relying on the remembered name would send it
    // to a queue that was just removed.
    QCOMPARE(platform::print::currentPrinter(), nova);
    QVERIFY(m_cups->waitIdle(nova));
    QCOMPARE(m_cups->output(nova), QByteArray("^XA^FDsegunda^FS^XZ"));
}

// "TSPRN" (and "PRN" for label files): the current printer's text device.
// The queue gets a PDF job; a queue that refuses it is told at the close.
void TestSaidaImpressora::dispositivoTexto_data()
{
    QTest::addColumn<QString>("rotina");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<bool>("naThread");
    QTest::addColumn<QString>("atual");         // the current printer
    QTest::addColumn<QStringList>("esperadas"); // messages
    QTest::addColumn<QString>("erro");          // what EnviarParaPortaImpressora raises

    QTest::newRow("ImprimirArquivoPorta TSPRN")
        << "arquivo"
        << "TSPRN" << false << kEscritorio << QStringList() << QString();
    QTest::newRow("ImprimirArquivoPorta PRN, label thread")
        << "arquivo"
        << "PRN" << true << kEscritorio << QStringList() << QString();
    QTest::newRow("EnviarParaPortaImpressora TSPRN, label thread")
        << "enviar"
        << "TSPRN" << true << kEscritorio << QStringList() << QString();
    // The text device opens although the queue accepts no jobs, since the job is handed over when
    // the device closes. Hence a message about closing and not about opening.
    QTest::newRow("ImprimirArquivoPorta TSPRN, the queue refuses the job")
        << "arquivo"
        << "TSPRN" << true << kRejeita
        << QStringList{mensagem(QStringLiteral("Problemas ao fechar a conexão com a impressora !"), 20)}
        << QString();
    QTest::newRow("EnviarParaPortaImpressora TSPRN, the queue refuses the job")
        << "enviar"
        << "TSPRN" << false << kRejeita << QStringList() << abrirConexao(QStringLiteral("TSPRN"));
}

void TestSaidaImpressora::dispositivoTexto()
{
    EXIGIR_CUPS();
    QFETCH(QString, rotina);
    QFETCH(QString, porta);
    QFETCH(bool, naThread);
    QFETCH(QString, atual);
    QFETCH(QStringList, esperadas);
    QFETCH(QString, erro);

    const QString label =
        arquivo(QStringLiteral("etiqueta_texto"), QByteArray("CAIXA 123\r\nPeso 20,5 kg\r\n"));
    QVERIFY(!label.isEmpty());
    // init() has just reset this choice, so the row's printer has to be set inside the test.
    platform::print::setCurrentPrinter(atual);
    QFile::remove(m_saidaEscritorio);
    const int antes = m_cups->completedJobs(atual);

    bool falhou = false;
    QString obtido;
    QVERIFY(executar(naThread, [&] {
        if (rotina == QLatin1String("arquivo")) {
            falhou = ImprimirArquivoPorta(label, porta);
        } else {
            try {
                EnviarParaPortaImpressora(QStringLiteral("CAIXA 123 Peso 20,5 kg"), porta);
            } catch (const platform::Error &e) {
                obtido = e.message();
            }
        }
    }));
    QCOMPARE(mensagens(), esperadas);
    QCOMPARE(obtido, erro);
    // Label files fail with a message and a return value, so both must agree. In the "enviar" rows
    // falhou stays false and no message is expected, so the comparison holds there too.
    QCOMPARE(falhou, !esperadas.isEmpty());
    QVERIFY(m_cups->waitIdle(atual));
    const bool impresso = esperadas.isEmpty() && erro.isEmpty();
    QCOMPARE(m_cups->completedJobs(atual), antes + (impresso ? 1 : 0));
    if (impresso) {
        const QByteArray pdf = m_cups->output(atual);
        // The text inside the PDF is not examined. The header and the closing %%EOF mark show that
        // a complete document arrived; trimmed() drops a line end after the mark.
        QVERIFY2(pdf.startsWith("%PDF-"), pdf.left(40).constData());
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    }
}

// No printer to be had: the spooler stopped, with or without a current
// printer remembered from before.
void TestSaidaImpressora::semImpressora_data()
{
    QTest::addColumn<QString>("atual");

    QTest::newRow("no current printer") << QString();
    QTest::newRow("the current printer remembered") << kGeneric;
}

void TestSaidaImpressora::semImpressora()
{
    EXIGIR_CUPS();
    QFETCH(QString, atual);

    // Nothing restarts the scheduler in this test. init() does it before the next row.
    m_cups->stop();
    platform::print::setCurrentPrinter(atual);
    const QString label = arquivo(QStringLiteral("etiqueta_sem"), QByteArray("^XA^FDx^FS^XZ"));
    QVERIFY(!label.isEmpty());

    QString motivo;
    QVERIFY(!ImprimirRawSpooler(QStringLiteral("GENERIC"), QStringLiteral("^XA^XZ"), &motivo));
    QVERIFY(!motivo.isEmpty());
    // The reason has to tell the two cases apart: nothing remembered, or a remembered printer that
    // can't be reached and is named.
    if (atual.isEmpty())
        QVERIFY2(motivo.contains(QLatin1String("no current printer")), qPrintable(motivo));
    else
        QVERIFY2(motivo.contains(atual), qPrintable(motivo));
    QVERIFY(m_recorder.messages().isEmpty());

    // For GENERIC the failure counts as one of sending data, as the raw job is the step that
    // fails, not the opening of a port.
    QCOMPARE(ImprimirArquivoPorta(label, QStringLiteral("GENERIC")), true);
    QCOMPARE(mensagens(), QStringList{mensagem(kEnviarDados, 20)});

    // The next comparisons expect complete lists again, and the message just checked would
    // otherwise still be in them.
    m_recorder.clear();
    QString erro;
    try {
        EnviarParaPortaImpressora(QStringLiteral("^XA^XZ"), QStringLiteral("generic"));
    } catch (const platform::Error &e) {
        erro = e.message();
    }
    // The port appears in the text as the caller wrote it, here in lower case.
    QCOMPARE(erro, abrirConexao(QStringLiteral("generic")));

    // The text device and the spooler find no printer either.
    QCOMPARE(ImprimirArquivoPorta(label, QStringLiteral("TSPRN")), true);
    // With no scheduler the text device fails on opening. With a queue that refuses jobs the same
    // routine gets as far as the close and shows a different message.
    QCOMPARE(mensagens(), QStringList{mensagem(abrirPorta(QStringLiteral("TSPRN")), 20)});
    m_recorder.clear();
    // Just a status other than 0 is required, since the code that reports an unreachable scheduler
    // is not fixed by this test. The message is.
    QVERIFY(ImprimirArquivoSpool(label, QString()) != 0);
    QCOMPARE(mensagens(), QStringList{mensagem(kSemImpressora, 9)});
}

// Creates the application object that the event loop and the text device rely on, then runs the
// slots. The .moc file is included below because the Q_OBJECT class is defined in a .cpp and its
// generated code needs that definition.
QTEST_MAIN(TestSaidaImpressora)
#include "test_saida_impressora.moc"
