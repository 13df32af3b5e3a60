// The station window's alarm list: what it keeps and how the messages of a
// running line's threads reach it instead of a message box.

#include "platform/ui/messages.h"
#include "shared/U_MensagemPadrao.h"
#include "station/janela/U_ListaAlarmes.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using platform::ui::Message;
using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// Tells a message box the system would have waited on from a plain record.
class Gravador : public MessageRecorder
{
public:
    void recordWindow(QWidget *window, const Message &summary) override
    {
        ++janelas;
        MessageRecorder::recordWindow(window, summary);
    }
    std::atomic<int> janelas = 0;
};

QStringList Textos(const TListaAlarmes &lista)
{
    QStringList textos;
    for (const auto &a : lista.Alarmes())
        textos << QStringLiteral("%1 x%2%3").arg(a.texto).arg(a.vezes).arg(a.reconhecido ? " ok" : "");
    return textos;
}

} // namespace

class TestAlarmes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lista_data();
    void lista();
    void listaLimitada();
    void semTelaNadaSeAcumula();
    void mensagemDeOutraThread_data();
    void mensagemDeOutraThread();

private:
    Gravador m_gravador;
};

void TestAlarmes::init()
{
    m_gravador.clear();
    m_gravador.janelas = 0;
    MessageService::installRecorder(&m_gravador);
}

void TestAlarmes::cleanup()
{
    MessageService::installAlarmSink(nullptr);
    MessageService::installRecorder(nullptr);
}

// Each step: "+text" adds, "ok N" acknowledges row N, "ok" every row.
void TestAlarmes::lista_data()
{
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QStringList>("esperado"); // newest first
    QTest::addColumn<int>("abertos");

    QTest::newRow("newest first") << QStringList{"+a", "+b"} << QStringList{"b x1", "a x1"} << 2;
    QTest::newRow("a repeat counts and comes to the top")
        << QStringList{"+a", "+b", "+a"} << QStringList{"a x2", "b x1"} << 2;
    QTest::newRow("line ends and blanks do not make another text")
        << QStringList{"+Erro ao Imprimir\rEtiqueta ", "+Erro ao Imprimir Etiqueta"}
        << QStringList{"Erro ao Imprimir Etiqueta x2"} << 1;
    QTest::newRow("one acknowledged")
        << QStringList{"+a", "+b", "ok 1"} << QStringList{"b x1", "a x1 ok"} << 1;
    QTest::newRow("every one acknowledged")
        << QStringList{"+a", "+b", "ok"} << QStringList{"b x1 ok", "a x1 ok"} << 0;
    QTest::newRow("a repeat wants acknowledging again")
        << QStringList{"+a", "ok", "+a"} << QStringList{"a x2"} << 1;
}

void TestAlarmes::lista()
{
    QFETCH(QStringList, passos);
    QFETCH(QStringList, esperado);
    QFETCH(int, abertos);
    TListaAlarmes lista;
    QSignalSpy alterada(&lista, &TListaAlarmes::Alterada);
    QDateTime hora(QDate(2026, 12, 1), QTime(8, 0));
    for (const QString &p : passos) {
        if (p.startsWith(u'+')) {
            hora = hora.addSecs(1);
            lista.Adicionar(p.mid(1), hora);
        } else if (p == QLatin1String("ok")) {
            lista.ReconhecerTodos();
        } else {
            lista.Reconhecer(p.section(u' ', 1).toInt());
        }
    }
    QCOMPARE(Textos(lista), esperado);
    QCOMPARE(lista.NaoReconhecidos(), abertos);
    QCOMPARE(lista.rowCount(), esperado.size());
    QCOMPARE(alterada.size(), passos.size());
    // The newest row shows the time it last came.
    QCOMPARE(lista.data(lista.index(0, TListaAlarmes::Hora)).toString(),
             hora.toString("dd/MM/yyyy HH:mm:ss"));
}

// Weeks of messages keep the list at its size; the oldest acknowledged rows
// go before any the operator has not seen.
void TestAlarmes::listaLimitada()
{
    TListaAlarmes lista;
    lista.Adicionar(QStringLiteral("o primeiro, não visto"));
    lista.Adicionar(QStringLiteral("visto"));
    lista.Reconhecer(0);
    for (int i = 0; i < TListaAlarmes::MaximoLinhas + 50; ++i)
        lista.Adicionar(QStringLiteral("alarme %1").arg(i));
    QCOMPARE(lista.rowCount(), TListaAlarmes::MaximoLinhas);
    QCOMPARE(lista.Alarmes().first().texto,
             QStringLiteral("alarme %1").arg(TListaAlarmes::MaximoLinhas + 49));
    const QStringList textos = Textos(lista);
    QVERIFY(!textos.contains(QStringLiteral("visto x1 ok")));
    QVERIFY(!textos.contains(QStringLiteral("o primeiro, não visto x1")));
}

// While the list takes alarms, a worker thread's message (a label thread's
// standard message, or any other) goes to it and the thread goes on; the
// user-interface thread's own messages (buttons) stay message boxes, and
// with no list installed every message is one.
// Without a screen and without a recorder of its own, a station logs its
// messages and keeps none of them: it may run like that for weeks.
void TestAlarmes::semTelaNadaSeAcumula()
{
    MessageService::installRecorder(nullptr);
    MessageRecorder *semTela = MessageService::recorder();
    QVERIFY(semTela);
    for (int i = 0; i < 1000; ++i)
        MessageService::warning(QStringLiteral("Mensagem %1").arg(i));
    QVERIFY(semTela->messages().isEmpty());
    MessageService::installRecorder(&m_gravador);
}

void TestAlarmes::mensagemDeOutraThread_data()
{
    QTest::addColumn<bool>("instalada");
    QTest::addColumn<bool>("naThread");
    QTest::addColumn<int>("alarmes");
    QTest::addColumn<int>("janelas");

    QTest::newRow("a worker thread while the line runs") << true << true << 2 << 0;
    QTest::newRow("the window's own thread while the line runs") << true << false << 0 << 1;
    QTest::newRow("a worker thread while stopped") << false << true << 0 << 1;
}

void TestAlarmes::mensagemDeOutraThread()
{
    QFETCH(bool, instalada);
    QFETCH(bool, naThread);
    QFETCH(int, alarmes);
    QFETCH(int, janelas);
    TListaAlarmes lista;
    if (instalada)
        MessageService::installAlarmSink(&lista);
    const QString texto = QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !");
    const auto dizer = [&] {
        MostrarMensagemPadrao(texto, 20, false);
        MessageService::warning(QStringLiteral("Porta COM2 indisponível"));
    };
    if (naThread) {
        // A message box from a worker waits on this thread: served meanwhile.
        std::unique_ptr<QThread> t(QThread::create(dizer));
        t->start();
        QVERIFY(QTest::qWaitFor([&] { return t->isFinished(); }, 30000));
        t->wait();
    } else {
        dizer();
    }
    QTRY_COMPARE(lista.rowCount(), alarmes);
    QCOMPARE(int(m_gravador.janelas), janelas);
    // The recorder still hears what the operator was told, either way.
    QCOMPARE(m_gravador.messages().size(), 2);
    QCOMPARE(m_gravador.messages().first().text, texto);
    if (alarmes > 0) {
        QCOMPARE(Textos(lista), (QStringList{"Porta COM2 indisponível x1", texto + " x1"}));
        QCOMPARE(lista.NaoReconhecidos(), 2);
    }
}

QTEST_MAIN(TestAlarmes)
#include "test_alarmes.moc"
