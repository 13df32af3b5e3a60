// The scale frame reader: weights, stability, fallback and TCP framing.

#include "devices/Rotinas.h"
#include "devices/U_RotinaBalanca.h"
#include "platform/format.h"

#include <QtTest>

namespace {

// Weight field at 4 with 6 characters, 3 decimals, marker S at 1, by marker.
void configurar(TBalanca &b, std::int16_t tamanhoBuffer = 0)
{
    // Positions count from 1. In "S  001250" the marker is character 1 and the weight is
    // characters 4 to 9, which three decimals turn into 1.25.
    b.FPosicaoInicioPeso = 4;
    b.FTamanhoPeso = 6;
    b.FCasasDecimaisPeso = 3;
    b.FPosicaoCaracterEstabilizacao = 1;
    b.FCaracterPesoEstavel = QStringLiteral("S");
    // With 1 the marker decides stability; repeatedReadings() overrides this with other modes.
    b.FUtilizaEstabilizacaoBalanca = 1;
    b.FTamanhoBuffer = tamanhoBuffer;
}

void usarSeparador(QChar decimal)
{
    // The thousands separator changes along with the decimal one, so the two are never the same
    // character.
    platform::FormatSettings s = platform::formatSettings();
    s.decimalSeparator = decimal;
    s.thousandSeparator = decimal == u',' ? QChar(u'.') : QChar(u',');
    platform::setFormatSettings(s);
}

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

class TestBalanca : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs init() before each data row as well, so the decimal point that one row of frames()
    // sets does not carry over into the next test.
    void init() { usarSeparador(u','); }
    void frames_data();
    void frames();
    void everyByteInTheWeightField_data();
    void everyByteInTheWeightField();
    void repeatedReadings_data();
    void repeatedReadings();
    void unassignedReaderReadsZero();
    void framing_data();
    void framing();
    void somenteDigitos_data();
    void somenteDigitos();
};

void TestBalanca::frames_data()
{
    QTest::addColumn<int>("tamanhoBuffer");
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<QString>("antes"); // a frame read first, or none
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("peso");
    QTest::addColumn<bool>("estavel");
    QTest::addColumn<bool>("processada");

    QTest::newRow("stable marker") << 0 << QChar(u',') << ""
                                   << "S  001250" << 1.25 << true << true;
    QTest::newRow("moving marker") << 0 << QChar(u',') << ""
                                   << "M  001250" << 1.25 << false << true;
    // A sign makes the field unreadable as a weight. The previous weight stays, which is 0 on a
    // new reader, yet the frame counts as processed and its marker still sets the stability.
    QTest::newRow("sign: previous weight, new reader") << 0 << QChar(u',') << ""
                                                       << "S  00-125" << 0.0 << true << true;
    QTest::newRow("sign: previous weight") << 0 << QChar(u',') << "M  002000"
                                           << "S  00-125" << 2.0 << true << true;
    // The field 01.250 loses its point and becomes 01250, and the three configured decimals then
    // give 1.25.
    QTest::newRow("scale's point dropped") << 0 << QChar(u',') << ""
                                           << "S  01.250" << 1.25 << true << true;
    QTest::newRow("scale's comma dropped") << 0 << QChar(u',') << ""
                                           << "S  01,250" << 1.25 << true << true;
    // Line breaks must go before positions are counted, or the weight field would begin two
    // characters too early in the frame.
    QTest::newRow("line breaks removed") << 0 << QChar(u',') << ""
                                         << "S\r\n  001250\r\n"
                                         << 1.25 << true << true;
    QTest::newRow("blank inside digits") << 0 << QChar(u',') << "M  003000"
                                         << "S  12 50" << 3.0 << true << true;
    QTest::newRow("letters") << 0 << QChar(u',') << "M  003000"
                             << "S  0O1250" << 3.0 << true << true;
    // Only three characters are left where six are expected; they are read as 125, giving 0.125.
    QTest::newRow("field cut short") << 0 << QChar(u',') << ""
                                     << "S  125" << 0.125 << true << true;
    // The frame has a marker but no weight field, so the stability is updated while the weight
    // stays at 4.
    QTest::newRow("start past the end") << 0 << QChar(u',') << "M  004000"
                                        << "S" << 4.0 << true << true;
    QTest::newRow("second point, decimal comma") << 0 << QChar(u',') << "M  004000"
                                                 << "S  1.2.50" << 4.0 << true << true;
    // The expected value is 12.50 divided by 1000: the first point is dropped and the second is
    // read as the decimal separator. In the row above, with a decimal comma, 12.50 is not a number
    // and the earlier weight stays.
    QTest::newRow("second point, decimal point") << 0 << QChar(u'.') << ""
                                                 << "S  1.2.50" << 0.0125 << true << true;
    // The literal is split because the escape \xff would otherwise swallow the 5 and 0 after it as
    // further hex digits.
    QTest::newRow("control and high bytes") << 0 << QChar(u',') << "M  005000"
                                            << latin1("S  0\x01\xff"
                                                      "50")
                                            << 5.0 << true << true;
    // With a length of 10 set, this 9-character frame is ignored: weight and stability stay as the
    // first frame left them. The next row adds a trailing blank to reach 10, and its frame is
    // taken.
    QTest::newRow("length 10, other length") << 10 << QChar(u',') << "S  002000 "
                                             << "M  001250" << 2.0 << true << false;
    QTest::newRow("length 10, same length") << 10 << QChar(u',') << "S  002000 "
                                            << "M  001250 " << 1.25 << false << true;
}

void TestBalanca::frames()
{
    QFETCH(int, tamanhoBuffer);
    QFETCH(QChar, separador);
    QFETCH(QString, antes);
    QFETCH(QString, frame);
    QFETCH(double, peso);
    QFETCH(bool, estavel);
    QFETCH(bool, processada);
    usarSeparador(separador);
    TBalanca b;
    configurar(b, static_cast<std::int16_t>(tamanhoBuffer));
    if (!antes.isEmpty()) {
        b.processarString(antes);
        // The first frame must have been accepted, or a weight kept from it would prove nothing
        // below.
        QVERIFY(b.FStringProcessada);
    }
    b.processarString(frame);
    QCOMPARE(static_cast<double>(b.FPeso), peso);
    QCOMPARE(b.FPesoEstavel, estavel);
    QCOMPARE(b.FStringProcessada, processada);
}

void TestBalanca::everyByteInTheWeightField_data()
{
    QTest::addColumn<int>("byte");
    for (int i = 0; i < 256; ++i)
        QTest::addRow("0x%02x", i) << i;
}

// Scales send any byte; only digits, and the separators that are dropped, make a weight.
void TestBalanca::everyByteInTheWeightField()
{
    QFETCH(int, byte);
    TBalanca b;
    configurar(b);
    // No byte tried below can produce 9.999 by itself, since the largest digit gives 9.25, so
    // reading it again shows that the old weight was kept.
    b.processarString(QStringLiteral("S  009999"));
    const QChar c(static_cast<char16_t>(byte));
    b.processarString(QStringLiteral("S  00") + c + QStringLiteral("250"));
    double esperado = 9.999;
    // For the byte of the digit 7 the field is 007250 and the expected weight is 7.25.
    if (c.isDigit() && byte < 128)
        esperado = (c.digitValue() * 1000 + 250) / 1000.0;
    else if (c == u',' || c == u'.' || c == u'\r' || c == u'\n')
        esperado = 0.25; // dropped: the field is 00250
    QCOMPARE(static_cast<double>(b.FPeso), esperado);
    QVERIFY(b.FStringProcessada);
}

void TestBalanca::repeatedReadings_data()
{
    QTest::addColumn<int>("modo");
    QTest::addColumn<int>("verificacoes");
    QTest::addColumn<bool>("prt1");
    QTest::addColumn<QList<int>>("gramas");
    QTest::addColumn<QList<bool>>("estavel");
    // With a count of 2, two readings must repeat the one before them, so the third equal reading
    // is the first stable one. The change to 6000 starts the count again.
    QTest::newRow("mode 0, count 2") << 0 << 2 << false << QList<int>{5000, 5000, 5000, 6000}
                                     << QList<bool>{false, false, true, false};
    QTest::newRow("mode 0, count 2, fourth equal")
        << 0 << 2 << false << QList<int>{5000, 5000, 5000, 5000} << QList<bool>{false, false, true, true};
    QTest::newRow("mode 0, count 0 never stable")
        << 0 << 0 << false << QList<int>{5000, 5000, 5000} << QList<bool>{false, false, false};
    QTest::newRow("mode 2 never stable")
        << 2 << 1 << false << QList<int>{5000, 5000, 5000} << QList<bool>{false, false, false};
    QTest::newRow("Prt1 always stable")
        << 0 << 0 << true << QList<int>{5000, 6000} << QList<bool>{true, true};
    // Mode 1 would follow the marker, which says moving in this test, so a stable result shows
    // that the Prt1 flag takes precedence.
    QTest::newRow("Prt1 over a moving marker") << 1 << 0 << true << QList<int>{5000} << QList<bool>{true};
}

void TestBalanca::repeatedReadings()
{
    QFETCH(int, modo);
    QFETCH(int, verificacoes);
    QFETCH(bool, prt1);
    QFETCH(QList<int>, gramas);
    QFETCH(QList<bool>, estavel);
    TBalanca b;
    configurar(b);
    b.FUtilizaEstabilizacaoBalanca = static_cast<std::int16_t>(modo);
    b.FQuantidadeVerificacoesPeso = static_cast<std::int16_t>(verificacoes);
    b.FUtilizaProtocoloPrt1 = prt1;
    QList<bool> obtido;
    for (int g : gramas) {
        // The marker says moving: stability must come from the mode, not the marker.
        b.processarString(QStringLiteral("M  %1").arg(g, 6, 10, QLatin1Char('0')));
        // 5000 grams are sent as "M  005000" and must read as 5.0 each time, whether or not the
        // reading is stable.
        QCOMPARE(static_cast<double>(b.FPeso), g / 1000.0);
        obtido << b.FPesoEstavel;
    }
    QCOMPARE(obtido, estavel);
}

void TestBalanca::unassignedReaderReadsZero()
{
    // No position, size or decimals are set, so even a well-formed frame gives 0; each frame still
    // counts as processed.
    TBalanca b;
    for (const QString &frame : {QStringLiteral("S  001250"), QStringLiteral("12345"), QString()}) {
        b.processarString(frame);
        QCOMPARE(static_cast<double>(b.FPeso), 0.0);
        QVERIFY(b.FStringProcessada);
    }
}

void TestBalanca::framing_data()
{
    // This text is 25 characters long, the frame length the rows below expect when the configured
    // length is 0 or negative.
    const QString frame25 = QStringLiteral("S  001250ABCDEFGHIJKLMNOP");
    QTest::addColumn<int>("tamanhoBuffer");
    QTest::addColumn<QString>("recebido");
    QTest::addColumn<QString>("resultado");
    QTest::addColumn<QString>("buffer");
    const QString stx(QChar(2));
    QTest::newRow("whole frame after two others") << 0 << "ab" + stx + frame25 << frame25 << "";
    // Enough characters have arrived, but only 10 follow the start character. The noise before it
    // is dropped, and the start character stays in the buffer so that the frame can be completed
    // later.
    QTest::newRow("partial frame waits")
        << 0 << QString(20, u'x') + stx + frame25.left(10) << "" << stx + frame25.left(10);
    // With 24 characters, one short of a frame, no framing is attempted: the text comes back as it
    // was given and is kept in the buffer too.
    QTest::newRow("less than a frame: untouched")
        << 0 << QString(24, u'y') << QString(24, u'y') << QString(24, u'y');
    QTest::newRow("no start character") << 0 << QString(30, u'z') << "" << QString(30, u'z');
    // Without a start character the text is kept in case one follows, but only its end: of 250
    // characters the first 50 are lost.
    QTest::newRow("kept to the last 200") << 0 << QString(250, u'z') << "" << QString(200, u'z');
    // What follows a complete frame remains in the buffer, while the noise and the start character
    // before it are gone.
    QTest::newRow("frame length 10") << 10 << "q" + stx + "0123456789rest"
                                     << "0123456789"
                                     << "rest";
    QTest::newRow("negative length frames 25") << -5 << stx + frame25 << frame25 << "";
}

void TestBalanca::framing()
{
    QFETCH(int, tamanhoBuffer);
    QFETCH(QString, recebido);
    QFETCH(QString, resultado);
    QFETCH(QString, buffer);
    TBalanca b;
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = static_cast<std::int16_t>(tamanhoBuffer);
    // geraStringLeitura() takes the received text and hands back the frame through the same
    // argument.
    QString str = recebido;
    b.geraStringLeitura(str);
    QCOMPARE(str, resultado);
    QCOMPARE(b.FStringSerial, buffer);
}

void TestBalanca::somenteDigitos_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("digitos");
    QTest::newRow("mixed") << "a1-2.3,4 5"
                           << "12345";
    QTest::newRow("none") << "abc"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    // Superscript digits have a digit value in Unicode but are not the characters 0 to 9, so only
    // the 7 is kept. The literal is split to keep that 7 out of the hex escape before it.
    QTest::newRow("superscripts and high bytes") << latin1("\xb2\xb3\xb9"
                                                           "7\xff")
                                                 << "7";
}

void TestBalanca::somenteDigitos()
{
    QFETCH(QString, texto);
    QFETCH(QString, digitos);
    QCOMPARE(SomenteDigitos(texto), digitos);
}

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestBalanca)
#include "test_balanca.moc"
