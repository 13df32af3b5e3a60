// One reading of the scale, the tolerant number conversion and the hand-over
// of received text between threads.

#include "devices/Rotinas.h"
#include "devices/U_LeituraPeso.h"
#include "devices/U_TextoRecebido.h"
#include "platform/format.h"
#include "platform/ui/messages.h"

#include <QtTest>
#include <thread>

using platform::ui::MessageIcon;
using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// Checks how a raw frame from the scale becomes a weight text and a number, how loosely written
// numbers convert, and how one thread waits for text that another stores. Each reading case builds
// its own Estacao, whose wait callback notes the pause instead of sleeping. The separators set
// here go into the global format settings and outlast the case, so the cases that depend on them
// set them first. Messages go to one recorder, emptied before each data row.
void usarSeparador(QChar decimal)
{
    platform::FormatSettings s = platform::formatSettings();
    s.decimalSeparator = decimal;
    s.thousandSeparator = decimal == u',' ? QChar(u'.') : QChar(u',');
    platform::setFormatSettings(s);
}

// A station reading the frames of the examples: weight at 4, 6 characters, 3 decimals.
struct Estacao
{
    TParametrizacaoPeriferico parametro;
    TBalanca balanca;
    TContextoLeitura contexto;
    QList<int> esperas;

    Estacao()
    {
        // Positions count from 1: in "S  001250" the weight starts at the fourth character, so six
        // characters give 001250 and three decimals make it 1.250.
        balanca.FPosicaoInicioPeso = 4;
        balanca.FTamanhoPeso = 6;
        balanca.FCasasDecimaisPeso = 3;
        balanca.FPosicaoCaracterEstabilizacao = 1;
        balanca.FCaracterPesoEstavel = QStringLiteral("S");
        balanca.FUtilizaEstabilizacaoBalanca = 1;
        // The context points back into this same object, through both pointers and the captured
        // this, so an Estacao must stay where it was built; a copy would still refer to the first
        // one.
        contexto.objBalanca = &balanca;
        contexto.parametroPeriferico = &parametro;
        contexto.pesagemAtiva = true;
        contexto.Aguardar = [this](int ms) { esperas << ms; };
    }
};

} // namespace

class TestLeituraPeso : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MessageService::installRecorder(&m_mensagens); }
    void cleanupTestCase() { MessageService::installRecorder(nullptr); }
    void init() { m_mensagens.clear(); }
    void converterNumero_data();
    void converterNumero();
    void leitura_data();
    void leitura();
    void inactiveWeighingReadsNothing();
    void failingReaderTellsTheOperatorEachTime();
    void waitingReaderGetsTheWholeText();
    void interruptionAndDeadlineEndTheWait();
    void markTravelsWithItsText();

private:
    MessageRecorder m_mensagens;
};

void TestLeituraPeso::converterNumero_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("numero");
    // No row's text spells this number, so getting it back shows that the fallback was used.
    const double padrao = -7.5;
    QTest::newRow("comma: thousands point") << QChar(u',') << "1.234,5" << 1234.5;
    QTest::newRow("comma: whole") << QChar(u',') << "12" << 12.0;
    QTest::newRow("comma: pre-label") << QChar(u',') << "0001234567" << 1234567.0;
    QTest::newRow("comma: empty") << QChar(u',') << "" << padrao;
    QTest::newRow("comma: letters") << QChar(u',') << "abc" << padrao;
    QTest::newRow("point: thousands comma") << QChar(u'.') << "1,234.5" << 1234.5;
    QTest::newRow("point: whole") << QChar(u'.') << "12" << 12.0;
    QTest::newRow("point: pre-label") << QChar(u'.') << "0001234567" << 1234567.0;
    QTest::newRow("point: empty") << QChar(u'.') << "" << padrao;
    QTest::newRow("point: letters") << QChar(u'.') << "abc" << padrao;
}

void TestLeituraPeso::converterNumero()
{
    QFETCH(QChar, separador);
    QFETCH(QString, texto);
    QFETCH(double, numero);
    usarSeparador(separador);
    // The fallback here has to equal padrao in the data function, or the empty and letters rows
    // fail.
    QCOMPARE(ConverterNumero(texto, -7.5), numero);
}

void TestLeituraPeso::leitura_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("peso");
    QTest::newRow("comma") << QChar(u',') << "S  001250"
                           << "1,25" << 1.25;
    QTest::newRow("point") << QChar(u'.') << "S  001250"
                           << "1.25" << 1.25;
    // The marker is M, not the S set as stable, yet a single reading gives the weight all the
    // same.
    QTest::newRow("unstable reads the same") << QChar(u',') << "M  001250"
                                             << "1,25" << 1.25;
    QTest::newRow("zero") << QChar(u',') << "S  000000"
                          << "0" << 0.0;
    // The six weight characters are 0-1250, which is no number; with no earlier weight in this
    // fresh station the result is 0.
    QTest::newRow("damaged: last weight, new reader") << QChar(u',') << "S  0-1250"
                                                      << "0" << 0.0;
    QTest::newRow("whole kilos") << QChar(u',') << "S  120000"
                                 << "120" << 120.0;
}

void TestLeituraPeso::leitura()
{
    QFETCH(QChar, separador);
    QFETCH(QString, frame);
    QFETCH(QString, texto);
    QFETCH(double, peso);
    usarSeparador(separador);
    Estacao e;
    e.parametro.TempoEspera = 40;
    // No row expects 99, so a reading that left the recorded weight alone would be caught.
    e.contexto.Peso_Gravar = 99;
    QCOMPARE(LeituraGenerica(e.contexto, frame), texto);
    QCOMPARE(e.contexto.Peso_Gravar, peso);
    QCOMPARE(e.esperas, QList<int>{40});
    QVERIFY(m_mensagens.messages().isEmpty());
}

void TestLeituraPeso::inactiveWeighingReadsNothing()
{
    Estacao e;
    e.parametro.TempoEspera = 40;
    e.contexto.pesagemAtiva = false;
    // A weight from before must survive the call, which also asks for no pause.
    e.contexto.Peso_Gravar = 3.5;
    QCOMPARE(LeituraGenerica(e.contexto, QStringLiteral("S  001250")), QString());
    QCOMPARE(e.contexto.Peso_Gravar, 3.5);
    QVERIFY(e.esperas.isEmpty());
    QCOMPARE(static_cast<double>(e.balanca.FPeso), 0.0);
}

// A weight beyond what can be recorded cannot be kept: the operator is told.
void TestLeituraPeso::failingReaderTellsTheOperatorEachTime()
{
    Estacao e;
    // Four hundred nines make a number near 1e400, still near 1e397 after three decimals, while a
    // double ends at about 1.8e308.
    e.balanca.FTamanhoPeso = 400;
    const QString frame = QStringLiteral("S  ") + QString(400, u'9');
    for (int leitura = 1; leitura <= 2; ++leitura) {
        QCOMPARE(LeituraGenerica(e.contexto, frame), QString());
        QCOMPARE(e.contexto.Peso_Gravar, 0.0);
        const QList<platform::ui::Message> m = m_mensagens.messages();
        // The count follows the loop, 1 and then 2, so an identical second failure must not be
        // swallowed.
        QCOMPARE(m.size(), leitura);
        QCOMPARE(m.last().text,
                 QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:Floating point overflow"));
        QCOMPARE(m.last().icon, MessageIcon::Error);
    }
}

void TestLeituraPeso::waitingReaderGetsTheWholeText()
{
    TTextoRecebido texto;
    const QString longo(100000, u'x');
    std::optional<QString> recebido;
    // The reader may start waiting before or after Atribuir runs; the condition looks at the
    // stored text, so both orders end the wait. recebido may be read only after the join.
    std::thread leitor([&] { recebido = texto.Aguardar([](const QString &t) { return !t.isEmpty(); }); });
    texto.Atribuir(longo);
    leitor.join();
    QVERIFY(recebido.has_value());
    QCOMPARE(*recebido, longo);

    // Taken before the thread starts, so a text stored before that thread gets to wait still
    // counts as new.
    const std::uint64_t vista = texto.Versao();
    std::optional<QString> novo;
    std::thread outro(
        [&] { novo = texto.AguardarNovo(vista, TTextoRecebido::Relogio::now() + std::chrono::hours(1)); });
    texto.Atribuir(longo); // the same text again is still a new reading
    outro.join();
    QCOMPARE(novo.value_or(QString()), longo);
}

void TestLeituraPeso::interruptionAndDeadlineEndTheWait()
{
    TTextoRecebido texto;
    // Holds a value beforehand, so an empty result proves that the interrupted wait wrote it.
    std::optional<QString> recebido = QStringLiteral("not yet");
    std::thread leitor([&] { recebido = texto.Aguardar([](const QString &t) { return !t.isEmpty(); }); });
    texto.Interromper();
    leitor.join();
    QVERIFY(!recebido.has_value());
    QVERIFY(!texto.Aguardar([](const QString &) { return true; }).has_value()); // stays interrupted
    // Lifts the interruption; without this the next wait would return empty even with "abc"
    // stored.
    texto.Rearmar();
    texto.Atribuir(QStringLiteral("abc"));
    QCOMPARE(texto.Aguardar([](const QString &t) { return !t.isEmpty(); }).value_or(QString()), "abc");
    // A deadline already passed ends the wait at once.
    QVERIFY(!texto.AguardarNovo(texto.Versao(), TTextoRecebido::Relogio::now()).has_value());
    // The stored text is still "abc", so only the deadline can end this wait.
    QVERIFY(!texto
                 .Aguardar([](const QString &t) { return t == QLatin1String("other"); },
                           TTextoRecebido::Relogio::now())
                 .has_value());
}

void TestLeituraPeso::markTravelsWithItsText()
{
    TTextoRecebido texto;
    const auto qualquer = [](const QString &t) { return !t.isEmpty(); };
    std::optional<std::uint64_t> marca;
    texto.Atribuir(QStringLiteral("A"), 7);
    texto.Atribuir(QStringLiteral("B"), 9); // the newer text brings its own
    QCOMPARE(texto.Tomar(qualquer, &marca).value_or(QString()), "B");
    QCOMPARE(marca, std::optional<std::uint64_t>(9));
    // A text stored without one hands none out, even after a marked one.
    texto.Atribuir(QStringLiteral("C"), 11);
    texto.Atribuir(QStringLiteral("D"));
    QCOMPARE(texto.Tomar(qualquer, &marca).value_or(QString()), "D");
    // marca still held 9 from the first Tomar, so Tomar has to clear it and not just leave it
    // untouched.
    QVERIFY(!marca.has_value());
}

QTEST_GUILESS_MAIN(TestLeituraPeso)
#include "test_leitura_peso.moc"
