// What the station makes of a conveyor's bytes: messages cut from the
// stream, the plant's code page, the queue to the reading thread, and the
// Aplipack text decoded into a box string.

#include "devices/U_MensagensEsteira.h"
#include "platform/codepage.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QtTest>
#include <thread>

using namespace ErrosProducao;

// Runs the pieces a conveyor message passes through one at a time, with no device or database.
// Slots ending in _data fill a table that Qt Test feeds row by row to the slot of the same name,
// which fetches the columns by name, so names and types must match on both sides. The slots share
// no state: each builds the framer, code page or queue it needs. The queue tests depend on the
// order of their calls, since what one step leaves queued is where the next one starts.
class TestMensagens : public QObject
{
    Q_OBJECT
private slots:
    void enquadrador_data();
    void enquadrador();
    void enquadradorNuncaGuardaMaisQueOMaximo();
    void paginaDeCodigo_data();
    void paginaDeCodigo();
    void fila();
    void filaCotaPorOrigem();
    void aplipack_data();
    void aplipack();
};

void TestMensagens::enquadrador_data()
{
    // The columns are the framing mode, the reads as they arrive, the messages they must give and
    // the text still held afterwards.
    QTest::addColumn<bool>("fimNaCaixa");
    QTest::addColumn<QStringList>("pedacos");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<QString>("resto");

    const QString a = "0000123451000000003R1002%20500g", b = "0000123451000000006R1002%21000g";
    QTest::newRow("line ends") << false << QStringList{"A\r\nB\n"} << QStringList{"A", "B"} << "";
    QTest::newRow("one message in two reads")
        << false << QStringList{"AB", "C\r\n"} << QStringList{"ABC"} << "";
    QTest::newRow("only line ends") << false << QStringList{"\r\n\r\n", "\n"} << QStringList{} << "";
    // The NUL goes in as a QChar because a zero inside the literal would end the string there.
    QTest::newRow("NUL and ETX end messages")
        << false << QStringList{QString("A") + QChar(0) + "B" + QChar(3)} << QStringList{"A", "B"} << "";
    // A lone CR ends A at once, without waiting for an LF. B has no end yet, so it stays held
    // until Esvaziar hands it out.
    QTest::newRow("text with no end waits") << false << QStringList{"A\rB"} << QStringList{"A"} << "B";
    QTest::newRow("two box strings in one read") << true << QStringList{a + b} << QStringList{a, b} << "";
    // The g already closes the box string in the second read, so the late CR LF finds nothing held
    // and must not make an empty message.
    QTest::newRow("box string split, then its line end")
        << true << QStringList{a.left(10), a.mid(10), "\r\n"} << QStringList{a} << "";
    QTest::newRow("a g before the % does not end it")
        << true << QStringList{"gg%1g"} << QStringList{"gg%1g"} << "";
    QTest::newRow("Aplipack: a g is text") << false << QStringList{a} << QStringList{} << a;
    // 600 characters against the default limit of 512: the first 512 come out as a message, the
    // other 88 are dropped up to the line end, and OK comes whole.
    QTest::newRow("overlong: cut, its rest dropped") << false << QStringList{QString(600, 'x') + "\r\nOK\r\n"}
                                                     << QStringList{QString(512, 'x'), "OK"} << "";
    // Here the dropping stops at the g after a %, so the framer must notice the % even in text it
    // throws away. Otherwise it would run on to the next such g and swallow the first box string.
    QTest::newRow("overlong before box strings: only its rest dropped")
        << true << QStringList{QString(600, 'x') + "%1g" + a + b} << QStringList{QString(512, 'x'), a, b}
        << "";
}

void TestMensagens::enquadrador()
{
    QFETCH(bool, fimNaCaixa);
    QFETCH(QStringList, pedacos);
    QFETCH(QStringList, mensagens);
    QFETCH(QString, resto);
    TEnquadradorMensagens e(fimNaCaixa);
    QStringList saida;
    for (const QString &p : pedacos)
        saida << e.Receber(p);
    QCOMPARE(saida, mensagens);
    // Pendente is asked before Esvaziar, which empties the framer.
    QCOMPARE(e.Pendente(), !resto.isEmpty());
    QCOMPARE(e.Esvaziar(), resto);
    QVERIFY(!e.Pendente());
}

void TestMensagens::enquadradorNuncaGuardaMaisQueOMaximo()
{
    // A peer that never ends its message: what is held stays bounded, and
    // the next message after its end comes whole.
    TEnquadradorMensagens f(false, 64);
    int maior = 0;
    for (int i = 0; i < 1000; ++i) {
        for (const QString &m : f.Receber(QString(100, 'z')))
            maior = qMax(maior, int(m.size()));
    }
    QCOMPARE(maior, 64);
    // The leading line end closes the message being dropped and gives no message of its own.
    // Without it, fim would be thrown away as more of the same text.
    QCOMPARE(f.Receber("\nfim\n"), QStringList{"fim"});
}

void TestMensagens::paginaDeCodigo_data()
{
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1252 accents") << "Windows-1252"
                                  << "200: Transação OK" << QByteArray("200: Transa\xe7\xe3o OK");
    // A hex escape takes in all hex digits that follow it. These literals work because a space, an
    // x or the closing quote comes next; a letter from a to f there would change the byte.
    QTest::newRow("1252 euro and quotes") << "cp1252"
                                          << "€ “x”" << QByteArray("\x80 \x93x\x94");
    QTest::newRow("latin-1 has no euro") << "ISO-8859-1"
                                         << "€é" << QByteArray("?\xe9");
    QTest::newRow("latin-9 euro") << "latin9"
                                  << "€é" << QByteArray("\xa4\xe9");
    QTest::newRow("beyond the page") << "Windows-1252"
                                     << "日" << QByteArray("?");
}

void TestMensagens::paginaDeCodigo()
{
    QFETCH(QString, pagina);
    QFETCH(QString, texto);
    QFETCH(QByteArray, bytes);
    platform::CodePage cp;
    QVERIFY(platform::CodePage::fromName(pagina, &cp));
    QCOMPARE(cp.encode(texto), bytes);
    // A ? in the expected bytes stands for a character the page lacks. Decoding cannot bring it
    // back, so those rows check encoding alone.
    if (!bytes.contains('?'))
        QCOMPARE(cp.decode(bytes), texto);
    // Every byte decodes to one character and back to itself.
    QByteArray todos(256, 0);
    for (int i = 0; i < 256; ++i)
        todos[i] = char(i);
    // Windows-1252 assigns no character to a few bytes, such as 0x81; they must survive the round
    // trip as well.
    QCOMPARE(cp.decode(todos).size(), 256);
    QCOMPARE(cp.encode(cp.decode(todos)), todos);
}

void TestMensagens::fila()
{
    TFilaMensagens f;
    std::atomic<bool> terminado{false};
    // Full: the oldest goes, the newest stays.
    for (int i = 0; i < TFilaMensagens::Capacidade; ++i)
        QVERIFY(f.Adicionar(QString::number(i)));
    // False does not mean refused: the new message is queued, and an older one was pushed out for
    // it. Here "0" goes, so the next one taken is "1".
    QVERIFY(!f.Adicionar("novo"));
    QCOMPARE(f.Tamanho(), TFilaMensagens::Capacidade);
    QCOMPARE(*f.Tomar([] { return false; }, terminado), QString("1"));
    f.Limpar();
    // A restart still takes a message that is there; a stop leaves it.
    f.Adicionar("caixa");
    terminado = true;
    // The stop flag wins over a waiting message, and the result is an empty optional.
    QVERIFY(!f.Tomar([] { return true; }, terminado));
    QCOMPARE(f.Tamanho(), 1);
    terminado = false;
    QCOMPARE(*f.Tomar([] { return true; }, terminado), QString("caixa"));
    // A waiting reader wakes on a message, and on a stop.
    std::optional<QString> lida;
    std::thread leitor([&] { lida = f.Tomar([] { return false; }, terminado); });
    // The pause gives the thread time to reach its wait before the message comes. The join must
    // precede the read of lida, which the thread writes.
    QTest::qWait(20);
    f.Adicionar("outra");
    leitor.join();
    QCOMPARE(*lida, QString("outra"));
    std::thread parado([&] { lida = f.Tomar([] { return false; }, terminado); });
    QTest::qWait(20);
    // The flag is set before Notificar so that the woken reader finds it. In the other order the
    // reader could go back to waiting, and the join would hang.
    terminado = true;
    f.Notificar();
    parado.join();
    // lida still held "outra" from the first reader, so an empty value shows that the second one
    // returned without a message.
    QVERIFY(!lida);
}

void TestMensagens::filaCotaPorOrigem()
{
    TFilaMensagens f;
    std::atomic<bool> terminado{false};
    const auto parar = [] { return false; };
    // Connection 1 floods past its share: only its own oldest go.
    QVERIFY(f.Adicionar("caixa a", 2, 3));
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Adicionar(QStringLiteral("lixo %1").arg(i), 1, 3));
    QVERIFY(f.Adicionar("caixa b", 2, 3));
    // Origin 1 already holds its 3, so lixo 3 pushes out lixo 0 and lixo 4 pushes out lixo 1,
    // while both messages of origin 2 stay.
    QVERIFY(!f.Adicionar("lixo 3", 1, 3));
    QVERIFY(!f.Adicionar("lixo 4", 1, 3));
    QCOMPARE(f.Tamanho(), 5);
    QStringList tomadas;
    QList<quint64> origens;
    // The size is checked first because Tomar on an empty queue would wait, and nothing here would
    // wake it.
    while (f.Tamanho() > 0) {
        quint64 origem = 0;
        tomadas << *f.Tomar(parar, terminado, &origem);
        origens << origem;
    }
    QCOMPARE(tomadas, (QStringList{"caixa a", "lixo 2", "caixa b", "lixo 3", "lixo 4"}));
    QCOMPARE(origens, (QList<quint64>{2, 1, 2, 1, 1}));
    // The whole queue full of shares: the origin holding the most gives way.
    const int metade = TFilaMensagens::Capacidade / 2;
    for (int i = 0; i < metade + 1; ++i)
        QVERIFY(f.Adicionar(QStringLiteral("x%1").arg(i), 1, metade + 1));
    for (int i = 0; i < metade - 1; ++i)
        QVERIFY(f.Adicionar(QStringLiteral("y%1").arg(i), 2, metade + 1));
    QCOMPARE(f.Tamanho(), TFilaMensagens::Capacidade);
    QVERIFY(!f.Adicionar("z", 3, metade + 1));
    QCOMPARE(f.Tamanho(), TFilaMensagens::Capacidade);
    quint64 origem = 0;
    QCOMPARE(*f.Tomar(parar, terminado, &origem), QString("x1"));
    QCOMPARE(origem, quint64(1));
}

void TestMensagens::aplipack_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("caixa"); // for pre-label 1000000021

    // The field 012345002 splits into 12345, padded to nine digits at the front, and 002, placed
    // after R1. The weight 20.50 times 1000 gives 20500.
    QTest::newRow("good") << "01A000021;012345002;20.50"
                          << ""
                          << "0000123451000000021R1002%20500g";
    QTest::newRow("weight without its last decimal") << "01A000021;012345005;20.5"
                                                     << ""
                                                     << "0000123451000000021R1005%20500g";
    QTest::newRow("weight 0 passes here") << "01A000021;012345002;00.00"
                                          << ""
                                          << "0000123451000000021R1002%0g";
    QTest::newRow("not read") << "01NO LEIDO;012345002;20.50" << ERROR_0023 << "";
    QTest::newRow("no pre-label") << "01       ;012345002;20.50" << ERROR_0001 << "";
    QTest::newRow("pre-label of zeros") << "01000000 ;012345002;20.50" << ERROR_0001 << "";
    QTest::newRow("weight not a number") << "01A000021;012345002;2O.5O" << ERROR_0002 << "";
    QTest::newRow("weight with a comma") << "01A000021;012345002;20,50" << ERROR_0002 << "";
    // Many number parsers accept the word nan, so a successful parse alone is not enough to take a
    // weight.
    QTest::newRow("weight nan") << "01A000021;012345002;  nan" << ERROR_0002 << "";
    QTest::newRow("no weight: short text") << "01A000021;012345002" << ERROR_0002 << "";
    QTest::newRow("product not a number") << "01A000021;12A45X002;20.50" << ERROR_0001 << "";
    // -12345002 would parse as an integer, yet a product field with a sign is refused.
    QTest::newRow("product with a sign") << "01A000021;-12345002;20.50" << ERROR_0001 << "";
}

void TestMensagens::aplipack()
{
    QFETCH(QString, texto);
    QFETCH(QString, erro);
    QFETCH(QString, caixa);
    const DecisoesCaixa::TTextoAplipack lido = DecisoesCaixa::LerTextoAplipack(texto);
    QCOMPARE(lido.FErro, erro);
    // An error row ends here: it has no expected box string, and the other fields are not checked.
    if (!erro.isEmpty())
        return;
    QCOMPARE(lido.FIdAlfa, QString("A000021"));
    // The text carries just A000021, so the numeric pre-label is passed in separately and becomes
    // the box number.
    QCOMPARE(DecisoesCaixa::CaixaAplipack(lido, 1000000021), caixa);
    // The box string reads back as the cycle takes it apart.
    const DecisoesCaixa::TCaixaLida lida = DecisoesCaixa::DesmontarCaixa(caixa, false);
    // The first nine digits, 000012345, lose their leading zeros; the ten after them are the box
    // number.
    QCOMPARE(lida.FCodigoProduto, QString("12345"));
    QCOMPARE(lida.FNumeroCaixa, QString("1000000021"));
}

QTEST_MAIN(TestMensagens)
#include "test_mensagens.moc"
