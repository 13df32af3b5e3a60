// The box's decisions that need no database, each on its own: what the
// reading thread makes of the reader's text, the box string, the tare, the
// weight and pieces, the dates, the separation lot and its samples.

#include "platform/format.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace DecisoesCaixa;
using namespace ErrosProducao;

// QtTest keeps table cells in QVariant, so a list of destination orders needs a metatype before
// ordensDoDestino_data can use it as a column. The macro specializes a Qt template, which is why
// it stands at global scope and spells out the namespace.
Q_DECLARE_METATYPE(QList<DecisoesCaixa::TOrdemDestino>)

namespace {

// Changes the decimal separator for the whole process by taking a copy of the current settings,
// replacing two fields and storing it back, so the other format settings stay as they were.
// Whatever is set here lasts until the next call.
void usarSeparador(QChar decimal)
{
    platform::FormatSettings s = platform::formatSettings();
    s.decimalSeparator = decimal;
    // The thousands separator takes the opposite character, so the two can't coincide: a comma
    // gives 1.234,50 and a point gives 1,234.50, as the last rows of ordensDoDestino_data expect.
    s.thousandSeparator = decimal == u',' ? QChar(u'.') : QChar(u',');
    platform::setFormatSettings(s);
}

// A pre-label as the printer writes it: product (9), box number (10),
// temperature, line type, one more, pieces (2), one more.
QString etiqueta(const QString &produto = QStringLiteral("000012345"),
                 const QString &numero = QStringLiteral("0000000123"),
                 const QString &pecas = QStringLiteral("05"))
{
    // The pieces add up to 9 + 10 + 3 + 2 + 1 = 25 characters. Counting from 0, the box number
    // starts at 9, the temperature "C" is at 19, the line type "N" at 20 and the pieces at 22.
    const QString e = produto + numero + QStringLiteral("CN0") + pecas + QStringLiteral("0");
    // A field of another width would shift everything after it and make a row test something else
    // than its name says. Rows that need a wrong length cut or extend the finished label instead.
    // The check disappears where Qt's asserts are compiled out.
    Q_ASSERT(e.size() == 25);
    return e;
}

// Turns a table cell into the optional date TEntradaDatas takes. An empty cell means no date at
// all; a cell holding an invalid QDateTime has to stay a present date, since the row "an
// unreadable production date" expects that invalid date back and not the default day.
std::optional<QDateTime> opcional(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<QDateTime>(v.toDateTime());
}

// The production day is one day behind the clock below. A result taken from the wrong one of the
// two therefore shows up as a different date instead of passing by coincidence.
const QDate Dia(2024, 3, 10);
// A fixed instant in place of the real clock, so ages such as exactly 24 hours, or one millisecond
// more, can be written as exact offsets from it.
const QDateTime Agora(QDate(2024, 3, 11), QTime(1, 30), Qt::UTC);

} // namespace

// A destination's sampling: whether it samples at all (1), its first and
// last box of a lot, boxes at random, and how many of those.
struct TColeta
{
    // Zero defaults make an untouched TColeta a destination that does not sample. The flags are
    // doubles because they go unchanged into TEntradaAmostra, and a value such as 2 in Utiliza is
    // a case of its own: it counts as no sampling.
    double Utiliza = 0, Primeira = 0, Ultima = 0, Aleatoria = 0, Quantidade = 0;
};
// Has to follow the complete type and come before amostra_data, which uses it as a column type.
Q_DECLARE_METATYPE(TColeta)

// A box in its lot: its sequence, the lot's automatic samples before it, and
// the lot's weight with it.
struct TCaixaNoLote
{
    // Produzido already includes the box being judged, so the last-box rows add just one more
    // average box to it before comparing with the limit.
    double Sequencia = 0, Automaticas = 0, Produzido = 0;
};
Q_DECLARE_METATYPE(TCaixaNoLote)

class TestDecisoes : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each data row, after the table has been built. It undoes the
    // decimal point that rows of caixa and ordensDoDestino leave behind, so a test that sets no
    // separator runs under a comma.
    void init() { usarSeparador(u','); }
    void cleanupTestCase() { usarSeparador(u','); }
    // QtTest finds a table by name: the slot with the suffix _data fills the rows for the slot
    // without it. Renaming one of a pair alone leaves the test without its columns, and QFETCH
    // then aborts.
    void limitarTexto_data();
    void limitarTexto();
    void leitor_data();
    void leitor();
    void caixa_data();
    void caixa();
    void aplipack_data();
    void aplipack();
    void pecasDaTara_data();
    void pecasDaTara();
    void tara_data();
    void tara();
    void limitesPeso_data();
    void limitesPeso();
    void pesoPecas_data();
    void pesoPecas();
    void controlePecas_data();
    void controlePecas();
    void datas_data();
    void datas();
    void pesoDaOrdem_data();
    void pesoDaOrdem();
    void ordensDoDestino_data();
    void ordensDoDestino();
    void loteNovoOuAtual_data();
    void loteNovoOuAtual();
    void valoresDoLote_data();
    void valoresDoLote();
    void amostra_data();
    void amostra();
    void ultimaEtiqueta_data();
    void ultimaEtiqueta();
};

// The width counts either UTF-8 bytes or whole characters, depending on contaBytes. In both modes
// the text is cut at the end and a character that does not fit completely is dropped, so the
// result may be shorter than the width.
void TestDecisoes::limitarTexto_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("largura");
    QTest::addColumn<bool>("contaBytes");
    QTest::addColumn<QString>("limitado");
    const QString e = QStringLiteral("é");                     // two bytes in UTF-8
    const QString euro = QString(QChar(0x20AC));               // three
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1); // four, and two UTF-16 units
    QTest::newRow("short enough") << "ERROR_0001" << 500 << true << "ERROR_0001";
    QTest::newRow("ASCII cut") << "abcdef" << 4 << true << "abcd";
    QTest::newRow("characters counted") << QString(10, QChar(0xE9)) << 4 << false << QString(4, QChar(0xE9));
    // Each accented letter takes two bytes: two of them use 4 of the 5, a third would need 6, so
    // one byte stays unused.
    QTest::newRow("bytes counted") << QString(10, QChar(0xE9)) << 5 << true << QString(2, QChar(0xE9));
    // The text is 2 + 3 = 5 bytes for a width of 4. The euro sign goes as a whole, leaving 2 bytes
    // rather than 4 with a broken sequence at the end.
    QTest::newRow("a character not split") << "ab" + euro << 4 << true << "ab";
    QTest::newRow("exactly full") << "a" + euro << 4 << true << "a" + euro;
    // "a" and the emoji are two characters but three UTF-16 units. Counting with QString::size()
    // would cut the surrogate pair in half here.
    QTest::newRow("pair kept whole by characters") << "a" + emoji + "b" << 2 << false << "a" + emoji;
    // 1 + 4 = 5 bytes against a width of 4, so the emoji goes with both of its UTF-16 units.
    QTest::newRow("pair not split by bytes") << "a" + emoji << 4 << true << "a";
    QTest::newRow("pair fits by bytes") << "a" + emoji + "b" << 5 << true << "a" + emoji;
    // 500 letters of two bytes are 1000 bytes, so half of them fit. Counting characters would have
    // let the whole text through at twice the width.
    QTest::newRow("500 accented characters in 500 bytes")
        << QString(500, QChar(0xE9)) << 500 << true << QString(250, QChar(0xE9));
    // 1 + 2 + 3 = 6 bytes fill the width exactly; the emoji would bring it to 10.
    QTest::newRow("mixed") << "x" + e + euro + emoji << 6 << true << "x" + e + euro;
}

void TestDecisoes::limitarTexto()
{
    QFETCH(QString, texto);
    QFETCH(int, largura);
    QFETCH(bool, contaBytes);
    QFETCH(QString, limitado);
    const QString r = LimitarTexto(texto, largura, contaBytes);
    QCOMPARE(r, limitado);
    if (contaBytes)
        QVERIFY(r.toUtf8().size() <= largura);
    // Holds in both modes, because a character takes at least one byte: a text within the width in
    // bytes is also within it in characters. toUcs4 counts a surrogate pair as one.
    QVERIFY(r.toUcs4().size() <= largura);
}

// Trims the reader's text first and measures it afterwards. 25 characters go on as they are, with
// ERROR_0001 if the ten digits of the pre-label don't hold; any other length is replaced and
// reported as ERROR_0019 with the trimmed text; an empty text gives neither work nor error.
void TestDecisoes::leitor_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("trabalho");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("pre");

    const QString e = etiqueta();
    // Thirty characters that take the place of a text of the wrong length. DesmontarCaixa reads
    // product 0 from them and answers ERROR_0001, as the last row of caixa_data shows, so the box
    // goes on through the same steps and is refused there.
    const QString zeros = QString(29, u'0') + u'g';
    QTest::newRow("label") << e << e << QString() << "0000000123";
    QTest::newRow("blanks, CR and LF around") << "  \t" + e + "\r\n" << e << QString() << "0000000123";
    QTest::newRow("no-break spaces around")
        << QChar(0xA0) + e + QChar(0xA0) << e << QString() << "0000000123";
    // Nothing read is no error: the working text is empty as well, which tells this case apart
    // from a wrong length.
    QTest::newRow("nothing") << QString() << QString() << QString() << QString();
    QTest::newRow("only blanks") << " \r\n " << QString() << QString() << QString();
    // Any other length keeps the box going, to be recorded as rejected.
    QTest::newRow("24 characters") << e.left(24) << zeros << ERROR_0019 + ": " + e.left(24) << QString();
    QTest::newRow("26 characters") << e + "9" << zeros << ERROR_0019 + ": " + e + "9" << QString();
    // The blank is trimmed before the length is measured, so this does not pass as 25 characters,
    // and the message quotes the 24 that remain.
    QTest::newRow("24 characters and a blank")
        << e.left(24) + " " << zeros << ERROR_0019 + ": " + e.left(24) << QString();
    // A control character is not a blank: it survives the trimming, makes the text 26 long and
    // appears unchanged in the message.
    QTest::newRow("control character before")
        << "\x02" + e << zeros << ERROR_0019 + ": \x02" + e << QString();
    QTest::newRow("control character after")
        << e + "\x03" << zeros << ERROR_0019 + ": " + e + "\x03" << QString();
    // 12 + 1 + 13 = 26 characters. Trimming works at the two ends and does not close a gap inside.
    QTest::newRow("blank inside the 26") << e.left(12) + " " + e.mid(12) << zeros
                                         << ERROR_0019 + ": " + e.left(12) + " " + e.mid(12) << QString();
    // 25 characters whose pre-label is no number.
    QTest::newRow("pre-label of zeros") << etiqueta("000012345", "0000000000")
                                        << etiqueta("000012345", "0000000000") << ERROR_0001 << QString();
    QTest::newRow("pre-label blank") << etiqueta("000012345", "          ")
                                     << etiqueta("000012345", "          ") << ERROR_0001 << QString();
    QTest::newRow("pre-label with a letter")
        << etiqueta("000012345", "00000001A3") << etiqueta("000012345", "00000001A3") << ERROR_0001
        << QString();
    QTest::newRow("pre-label with a blank inside")
        << etiqueta("000012345", "00000 0123") << etiqueta("000012345", "00000 0123") << ERROR_0001
        << QString();
    QTest::newRow("pre-label with a sign") << etiqueta("000012345", "+000000123")
                                           << etiqueta("000012345", "+000000123") << ERROR_0001 << QString();
    // The literal is split because a hexadecimal escape takes all the hex digits that follow:
    // written in one piece, "\x01123" would be a single escape. Joined, the field is 6 + 1 + 3 =
    // 10 characters, as etiqueta needs.
    QTest::newRow("pre-label with a control character") << etiqueta("000012345", "000000\x01"
                                                                                 "123")
                                                        << etiqueta("000012345", "000000\x01"
                                                                                 "123")
                                                        << ERROR_0001 << QString();
    // The number 0000000123 in Arabic-Indic digits. QChar::isDigit accepts them, so the check must
    // ask for the characters 0 to 9 and not for digits in general.
    const QString arabes = QString(7, QChar(0x0660)) + QChar(0x0661) + QChar(0x0662) + QChar(0x0663);
    QTest::newRow("pre-label of other digits")
        << etiqueta("000012345", arabes) << etiqueta("000012345", arabes) << ERROR_0001 << QString();
    // The pre-label is its ten digits: blanks in them are another spelling of
    // a number, which would let one label be stocked once per spelling.
    QTest::newRow("pre-label padded") << etiqueta("000012345", "       123")
                                      << etiqueta("000012345", "       123") << ERROR_0001 << QString();
    QTest::newRow("pre-label padded at the end")
        << etiqueta("000012345", "123       ") << etiqueta("000012345", "123       ") << ERROR_0001
        << QString();
    QTest::newRow("padded zeros") << etiqueta("000012345", "   0000000")
                                  << etiqueta("000012345", "   0000000") << ERROR_0001 << QString();
    // A number parser would read this as 1000001100, a valid number of ten digits, so the refusal
    // must come from looking at the characters.
    QTest::newRow("pre-label with an exponent")
        << etiqueta("000012345", "10000011e2") << etiqueta("000012345", "10000011e2") << ERROR_0001
        << QString();
    QTest::newRow("pre-label with a decimal point")
        << etiqueta("000012345", "00000012.5") << etiqueta("000012345", "00000012.5") << ERROR_0001
        << QString();
    // 9999999999 is beyond 32 bits, whose unsigned maximum is 4294967295, so the row also fails if
    // the number passes through a narrower type.
    QTest::newRow("largest pre-label") << etiqueta("000012345", "9999999999")
                                       << etiqueta("000012345", "9999999999") << QString() << "9999999999";
    // The product is the box string's concern, not the reader's.
    QTest::newRow("product of letters")
        << etiqueta("ABCDEFGHI") << etiqueta("ABCDEFGHI") << QString() << "0000000123";
}

void TestDecisoes::leitor()
{
    QFETCH(QString, texto);
    QFETCH(QString, trabalho);
    QFETCH(QString, erro);
    QFETCH(QString, pre);
    const TLeituraLeitor r = LerTextoLeitor(texto);
    QCOMPARE(r.FTrabalho, trabalho);
    QCOMPARE(r.FErro, erro);
    QCOMPARE(r.FPreEtiqueta, pre);
    // toLongLong gives 0 for an empty text, so the rows without a pre-label also require the
    // number to be 0.
    QCOMPARE(r.FNumeroPreEtiqueta, pre.toLongLong());
}

// A box string is the 25 characters of the label followed by the weight in grams and a "g". The
// columns follow the order of reading: product, box number, weight, pieces. The first check that
// fails decides the error, and the fields after it stay empty or zero.
void TestDecisoes::caixa_data()
{
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<bool>("pecasObrigatorias");
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("peso");
    QTest::addColumn<double>("pesoKg");
    QTest::addColumn<QString>("pecas");
    QTest::addColumn<QString>("erroIdentificacao");
    QTest::addColumn<QString>("erroConteudo");

    const QString e = etiqueta();
    const QString n = "0000000123";
    // 12500 grams become 12.5 kg. The product loses its leading zeros, 000012345 to 12345, while
    // the box number keeps all ten digits.
    QTest::newRow("grams") << e + "12500g" << false << QChar(u',') << "12345" << n << "12500" << 12.5 << "05"
                           << QString() << QString();
    QTest::newRow("decimal comma") << e + "12500,5g" << false << QChar(u',') << "12345" << n << "12500,5"
                                   << 12.5005 << "05" << QString() << QString();
    QTest::newRow("decimal point") << e + "12500.5g" << false << QChar(u'.') << "12345" << n << "12500.5"
                                   << 12.5005 << "05" << QString() << QString();
    // Just the decimal separator in force is accepted; the other one leaves the kilos at 0.0,
    // while the text as read stays in FPeso.
    QTest::newRow("point under a decimal comma") << e + "12500.5g" << false << QChar(u',') << "12345" << n
                                                 << "12500.5" << 0.0 << QString() << QString() << ERROR_0002;
    QTest::newRow("comma under a decimal point") << e + "12500,5g" << false << QChar(u'.') << "12345" << n
                                                 << "12500,5" << 0.0 << QString() << QString() << ERROR_0002;
    // The C conversion behind a decimal point takes a comma between thousands.
    // The weight is grams written plainly and closed by its "g": what a
    // number parser takes besides (separators between thousands, exponents,
    // blanks, a missing or misplaced "g") no scale sends.
    QTest::newRow("thousands comma under a decimal point")
        << e + "1,250g" << false << QChar(u'.') << "12345" << n << "1,250" << 1.25 << QString() << QString()
        << ERROR_0002;
    // The refused weight still reports what a number parser made of it, here 1000 grams or 1.0 kg.
    // A caller has to look at FErroConteudo before using FPesoKg.
    QTest::newRow("exponent") << e + "1e3g" << false << QChar(u',') << "12345" << n << "1e3" << 1.0
                              << QString() << QString() << ERROR_0002;
    QTest::newRow("blanks around the weight") << e + " 12500 g" << false << QChar(u',') << "12345" << n
                                              << " 12500 " << 12.5 << QString() << QString() << ERROR_0002;
    QTest::newRow("weight without its g") << e + "12500" << false << QChar(u',') << "12345" << n << "12500"
                                          << 12.5 << QString() << QString() << ERROR_0002;
    // Taking out the first "g" joins the digits to "12500", which alone would be a good weight.
    // The refusal depends on the "g" not being at the end of the raw text.
    QTest::newRow("only the first g goes") << e + "12g500" << false << QChar(u',') << "12345" << n << "12500"
                                           << 12.5 << QString() << QString() << ERROR_0002;
    QTest::newRow("separator without decimals") << e + "12500,g" << false << QChar(u',') << "12345" << n
                                                << "12500," << 12.5 << QString() << QString() << ERROR_0002;
    QTest::newRow("weight of other digits")
        << e + QString(5, QChar(0x0661)) + "g" << false << QChar(u',') << "12345" << n
        << QString(5, QChar(0x0661)) << 0.0 << QString() << QString() << ERROR_0002;
    // One "g" is removed and the other stays, so the text is no number and the kilos are 0.0,
    // unlike the row where a single "g" is misplaced.
    QTest::newRow("a second g spoils it") << e + "12g500g" << false << QChar(u',') << "12345" << n << "12500g"
                                          << 0.0 << QString() << QString() << ERROR_0002;
    // The smallest weight accepted without decimals: 1 gram is 0.001 kg. Zero, minus zero and
    // negative weights in the next rows are refused.
    QTest::newRow("one gram") << e + "1g" << false << QChar(u',') << "12345" << n << "1" << 0.001 << "05"
                              << QString() << QString();
    QTest::newRow("zero grams") << e + "0g" << false << QChar(u',') << "12345" << n << "0" << 0.0 << QString()
                                << QString() << ERROR_0002;
    QTest::newRow("minus zero") << e + "-0g" << false << QChar(u',') << "12345" << n << "-0" << 0.0
                                << QString() << QString() << ERROR_0002;
    QTest::newRow("negative") << e + "-1g" << false << QChar(u',') << "12345" << n << "-1" << -0.001
                              << QString() << QString() << ERROR_0002;
    QTest::newRow("no weight") << e + "g" << false << QChar(u',') << "12345" << n << "" << 0.0 << QString()
                               << QString() << ERROR_0002;
    QTest::newRow("nothing after the label")
        << e << false << QChar(u',') << "12345" << n << "" << 0.0 << QString() << QString() << ERROR_0002;
    QTest::newRow("letters") << e + "abcg" << false << QChar(u',') << "12345" << n << "abc" << 0.0
                             << QString() << QString() << ERROR_0002;
    // An overflowing number gives 0.0 kg, whereas the text "inf" below keeps its parsed infinity.
    // Both are refused.
    QTest::newRow("too large for a number") << e + "1e400g" << false << QChar(u',') << "12345" << n << "1e400"
                                            << 0.0 << QString() << QString() << ERROR_0002;
    // Texts a number parser takes for numbers, but no scale sends.
    QTest::newRow("nan") << e + "nang" << false << QChar(u',') << "12345" << n << "nan"
                         << std::numeric_limits<double>::quiet_NaN() << QString() << QString() << ERROR_0002;
    QTest::newRow("infinite") << e + "infg" << false << QChar(u',') << "12345" << n << "inf"
                              << std::numeric_limits<double>::infinity() << QString() << QString()
                              << ERROR_0002;

    // Pieces, only once the weight is good.
    QTest::newRow("pieces required") << e + "12500g" << true << QChar(u',') << "12345" << n << "12500" << 12.5
                                     << "05" << QString() << QString();
    // Pieces of 00 are well formed, so they are an error just where pieces are required. The text
    // "00" is kept beside the error, while the counted pieces are 0.
    QTest::newRow("pieces 00 required") << etiqueta("000012345", n, "00") + "12500g" << true << QChar(u',')
                                        << "12345" << n << "12500" << 12.5 << "00" << QString() << ERROR_0010;
    QTest::newRow("pieces 00 not required")
        << etiqueta("000012345", n, "00") + "12500g" << false << QChar(u',') << "12345" << n << "12500"
        << 12.5 << "00" << QString() << QString();
    // Pieces are two digits, whoever counts them.
    QTest::newRow("pieces blank required")
        << etiqueta("000012345", n, "  ") + "12500g" << true << QChar(u',') << "12345" << n << "12500" << 12.5
        << "  " << QString() << ERROR_0010;
    // The form of the two digits is checked even where pieces are not required; the flag decides
    // about 00 alone.
    QTest::newRow("pieces of a letter") << etiqueta("000012345", n, "A1") + "12500g" << false << QChar(u',')
                                        << "12345" << n << "12500" << 12.5 << "A1" << QString() << ERROR_0010;
    QTest::newRow("pieces with a sign") << etiqueta("000012345", n, "-1") + "12500g" << false << QChar(u',')
                                        << "12345" << n << "12500" << 12.5 << "-1" << QString() << ERROR_0010;
    QTest::newRow("pieces padded") << etiqueta("000012345", n, " 5") + "12500g" << false << QChar(u',')
                                   << "12345" << n << "12500" << 12.5 << " 5" << QString() << ERROR_0010;
    // Both fields are bad here, and the weight is checked first: the answer is ERROR_0002 and the
    // pieces are not even copied.
    QTest::newRow("weight before pieces")
        << etiqueta("000012345", n, "00") + "0g" << true << QChar(u',') << "12345" << n << "0" << 0.0
        << QString() << QString() << ERROR_0002;

    // Identification: the product, then the box number; nothing after them is read.
    QTest::newRow("product of letters")
        << etiqueta("ABCDEFGHI") + "12500g" << false << QChar(u',') << QString() << QString() << QString()
        << 0.0 << QString() << ERROR_0001 << QString();
    // Nine digits do form a number, so the code is filled with "0" before it is refused. The rows
    // that hold something else than digits leave the code empty.
    QTest::newRow("product zero") << etiqueta("000000000") + "12500g" << false << QChar(u',') << "0"
                                  << QString() << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("product blank") << etiqueta("         ") + "12500g" << false << QChar(u',') << QString()
                                   << QString() << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("product with a blank inside")
        << etiqueta("0001 2345") + "12500g" << false << QChar(u',') << QString() << QString() << QString()
        << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("product padded") << etiqueta("   12345 ") + "12500g" << false << QChar(u',') << QString()
                                    << QString() << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("product with a sign")
        << etiqueta("-00000001") + "12500g" << false << QChar(u',') << QString() << QString() << QString()
        << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("product with an exponent")
        << etiqueta("0000001e5") + "12500g" << false << QChar(u',') << QString() << QString() << QString()
        << 0.0 << QString() << ERROR_0001 << QString();
    // A refused box number is still returned as read, but the weight after it is not looked at:
    // both its text and its kilos stay empty.
    QTest::newRow("box number of zeros")
        << etiqueta("000012345", "0000000000") + "12500g" << false << QChar(u',') << "12345"
        << "0000000000" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    // The box number is the pre-label's ten digits and nothing else: each
    // other spelling of 1000001100 would be one more stock entry for it.
    QTest::newRow("box number blank")
        << etiqueta("000012345", "          ") + "12500g" << false << QChar(u',') << "12345"
        << "          " << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("box number with an exponent")
        << etiqueta("000012345", "10000011e2") + "12500g" << false << QChar(u',') << "12345"
        << "10000011e2" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("box number with a sign")
        << etiqueta("000012345", "+000000123") + "12500g" << false << QChar(u',') << "12345"
        << "+000000123" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("box number with blanks")
        << etiqueta("000012345", " 000000123") + "12500g" << false << QChar(u',') << "12345"
        << " 000000123" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("box number with a decimal point")
        << etiqueta("000012345", "0000012.30") + "12500g" << false << QChar(u',') << "12345"
        << "0000012.30" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    // Full-width digits, here ten times the digit 1. Like the Arabic-Indic ones, they are digits
    // to Unicode and not to the label.
    QTest::newRow("box number of other digits")
        << etiqueta("000012345", QString(10, QChar(0xFF11))) + "12500g" << false << QChar(u',') << "12345"
        << QString(10, QChar(0xFF11)) << QString() << 0.0 << QString() << ERROR_0001 << QString();
    QTest::newRow("only a product") << "000012345" << false << QChar(u',') << "12345" << QString()
                                    << QString() << 0.0 << QString() << ERROR_0001 << QString();
    // 9 characters of product and 9 of box number. The incomplete number is returned as it stands
    // and refused, without reading past the end of the text.
    QTest::newRow("short box number")
        << "000012345000000012" << false << QChar(u',') << "12345"
        << "000000012" << QString() << 0.0 << QString() << ERROR_0001 << QString();
    // Product and weight are both bad, but one error comes back: a box that fails identification
    // has no content error, so the two error fields are not filled together.
    QTest::newRow("bad product and bad weight")
        << etiqueta("ABCDEFGHI") + "0g" << true << QChar(u',') << QString() << QString() << QString() << 0.0
        << QString() << ERROR_0001 << QString();
    // What the reader step leaves for a text of the wrong length.
    QTest::newRow("reader's stand-in") << QString(29, u'0') + u'g' << false << QChar(u',') << "0" << QString()
                                       << QString() << 0.0 << QString() << ERROR_0001 << QString();
}

void TestDecisoes::caixa()
{
    QFETCH(QString, caixa);
    QFETCH(bool, pecasObrigatorias);
    QFETCH(QChar, separador);
    QFETCH(QString, codigo);
    QFETCH(QString, numero);
    QFETCH(QString, peso);
    QFETCH(double, pesoKg);
    QFETCH(QString, pecas);
    QFETCH(QString, erroIdentificacao);
    QFETCH(QString, erroConteudo);
    // DesmontarCaixa takes the decimal separator from the global format settings, so it must be
    // set before the call. init puts the comma back for the next row.
    usarSeparador(separador);
    const TCaixaLida r = DesmontarCaixa(caixa, pecasObrigatorias);
    QCOMPARE(r.FCodigoProduto, codigo);
    QCOMPARE(r.FNumeroCaixa, numero);
    QCOMPARE(r.FPeso, peso);
    // For doubles QCOMPARE allows for rounding and takes two NaN values as equal, which is what
    // lets the "nan" row be compared like the others. Against an expected 0.0 the value must be
    // exactly zero.
    QCOMPARE(r.FPesoKg, pesoKg);
    QCOMPARE(r.FPecas, pecas);
    QCOMPARE(r.FErroIdentificacao, erroIdentificacao);
    QCOMPARE(r.FErroConteudo, erroConteudo);
    // Temperature and line type are read with the weight.
    const bool conteudo = erroIdentificacao.isEmpty();
    // Positions 19 and 20 follow the 9 of the product and the 10 of the box number. A bad weight
    // does not clear these two fields; a failed identification leaves them empty.
    QCOMPARE(r.FTemperatura, conteudo ? caixa.mid(19, 1) : QString());
    QCOMPARE(r.FTipoLinha, conteudo ? caixa.mid(20, 1) : QString());
    // An identified box names its pre-label by the number of its ten digits,
    // and its pieces by the number of their two.
    QCOMPARE(r.FIdPreEtiqueta.has_value() && *r.FIdPreEtiqueta != 0, conteudo);
    // After a failed identification the check above accepts an absent value as well as a zero, so
    // the value may be read just where the box was identified.
    if (conteudo)
        QCOMPARE(*r.FIdPreEtiqueta, numero.toLongLong());
    // The count needs both errors to be empty. Pieces "00" that were not required and pieces
    // refused as "A1" both give 0, so the error tells them apart and not the count.
    QCOMPARE(r.FQtdPecas, conteudo && erroConteudo.isEmpty() ? pecas.toLongLong() : 0LL);
}

// The weight is checked before the product. A bad weight therefore leaves product and grams empty,
// while a bad product comes with the grams already converted.
void TestDecisoes::aplipack_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("produto");
    QTest::addColumn<QString>("gramas");
    // Ten characters stand before the product, whose six digits are followed by "002;" and the
    // weight from position 20 on. Changing the length of a part here would move the positions that
    // LerTextoAplipack is tested with.
    const auto texto = [](const QString &produto, const QString &kg) {
        return "01A000021;" + produto + "002;" + kg;
    };
    QTest::newRow("good") << texto("012345", "20.50") << QString() << "12345"
                          << "20500";
    // The point is optional: 00020 is 20 kg and gives "20000", grams as plain text without leading
    // zeros.
    QTest::newRow("whole kg") << texto("012345", "00020") << QString() << "12345"
                              << "20000";
    // The weight is five characters of digits and a point: nothing else a
    // number parser would take.
    QTest::newRow("weight with blanks") << texto("012345", " 20.5") << ERROR_0002 << QString() << QString();
    QTest::newRow("weight with a sign") << texto("012345", "+20.5") << ERROR_0002 << QString() << QString();
    QTest::newRow("weight with an exponent")
        << texto("012345", "2.0e1") << ERROR_0002 << QString() << QString();
    QTest::newRow("weight with two points")
        << texto("012345", "2.0.1") << ERROR_0002 << QString() << QString();
    // The text ends after four characters of weight, and what is there is taken: 20.5 kg is 20500
    // grams, the same as 20.50.
    QTest::newRow("shorter where the text ends") << "01A000021;012345002;20.5" << QString() << "12345"
                                                 << "20500";
    // A point needs a digit after it, so this is refused even though its value would be a plain
    // 20.
    QTest::newRow("weight with a point at the end")
        << texto("012345", "0020.") << ERROR_0002 << QString() << QString();
    // The text has the letter O where zeros belong, which looks right on paper and is no number.
    QTest::newRow("weight of letters") << texto("012345", "2O.5O") << ERROR_0002 << QString() << QString();
    // The product is six digits.
    QTest::newRow("product with blanks") << texto(" 12345", "20.50") << ERROR_0001 << QString() << "20500";
    QTest::newRow("product with a sign") << texto("+12345", "20.50") << ERROR_0001 << QString() << "20500";
    // Six Arabic-Indic digits: the length is right and Unicode calls them digits, but the product
    // must be written with 0 to 9.
    QTest::newRow("product of other digits")
        << texto(QString(6, QChar(0x0661)), "20.50") << ERROR_0001 << QString() << "20500";
}

void TestDecisoes::aplipack()
{
    QFETCH(QString, texto);
    QFETCH(QString, erro);
    QFETCH(QString, produto);
    QFETCH(QString, gramas);
    // Runs under the decimal comma that init sets, while the texts use a point. The rows so also
    // show that this format does not follow the station's separator.
    const TTextoAplipack r = LerTextoAplipack(texto);
    QCOMPARE(r.FErro, erro);
    QCOMPARE(r.FCodigoProduto, produto);
    QCOMPARE(r.FGramas, gramas);
}

// Tells three outcomes apart: no pieces given, a number given, and a text that can't be read. An
// absent value with an empty error is the normal "none"; an absent value with ERROR_0010 is a
// failure.
void TestDecisoes::pecasDaTara_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("informada");
    QTest::addColumn<qlonglong>("pecas");
    QTest::addColumn<QString>("erro");
    QTest::newRow("none") << QString() << false << 0LL << QString();
    QTest::newRow("zero") << "0" << false << 0LL << QString();
    // Just the single "0" stands for no pieces. "00" counts as a number given, whose value happens
    // to be zero, so the comparison has to be made on the text and not on the value.
    QTest::newRow("two zeros count") << "00" << true << 0LL << QString();
    QTest::newRow("twelve") << "12" << true << 12LL << QString();
    // This field is read more loosely than the two digits of a label, where " 5" and "-1" are
    // refused with ERROR_0010.
    QTest::newRow("padded") << " 5" << true << 5LL << QString();
    QTest::newRow("signed") << "-1" << true << -1LL << QString();
    // Blanks are not the same as an empty text: they are a reading that failed, not pieces left
    // out.
    QTest::newRow("blank") << "  " << false << 0LL << ERROR_0010;
    QTest::newRow("letter") << "1a" << false << 0LL << ERROR_0010;
}

void TestDecisoes::pecasDaTara()
{
    QFETCH(QString, texto);
    QFETCH(bool, informada);
    QFETCH(qlonglong, pecas);
    QFETCH(QString, erro);
    const TPecasTara r = PecasDaTara(texto);
    QCOMPARE(r.FErro, erro);
    // An absent value can mean "none" or "unreadable"; the error compared just above settles
    // which. The value itself is read below just where the row expects one.
    QCOMPARE(r.FPecas.has_value(), informada);
    if (informada)
        QCOMPARE(*r.FPecas, pecas);
}

// The expected tare starts from the programmed tare if it is positive, otherwise from the total. A
// plastic bag swaps the packaging's weight for its own, and the classification "CCO" adds the
// trolley and, where used, the hooks.
void TestDecisoes::tara_data()
{
    QTest::addColumn<double>("plastica");
    QTest::addColumn<double>("pesoEmbalagem");
    QTest::addColumn<double>("pesoPlastica");
    QTest::addColumn<double>("programada");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("classificacao");
    QTest::addColumn<double>("carretilha");
    QTest::addColumn<int>("gancheira");
    QTest::addColumn<double>("taraGancheira");
    QTest::addColumn<double>("tara");
    QTest::addColumn<double>("pesoCarretilha");
    QTest::addColumn<double>("pesoGancheira");
    QTest::addColumn<int>("utilizaPlastica");
    QTest::addColumn<double>("agregada");
    QTest::addColumn<double>("embalagemAgregado");

    // The station's defaults are 1.5 (trolley) and 0.8 (hooks) throughout.
    QTest::newRow("total tare") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "" << 0.0 << 0 << 0.0 << 0.5 << 0.0
                                << 0.0 << 0 << 0.0 << 0.0;
    QTest::newRow("programmed tare first")
        << 0.0 << 0.3 << 0.05 << 0.6 << 0.5 << "" << 0.0 << 0 << 0.0 << 0.6 << 0.0 << 0.0 << 0 << 0.0 << 0.0;
    // A negative programmed tare counts as none, so the total of 0.5 applies.
    QTest::newRow("negative programmed tare")
        << 0.0 << 0.3 << 0.05 << -0.6 << 0.5 << "" << 0.0 << 0 << 0.0 << 0.5 << 0.0 << 0.0 << 0 << 0.0 << 0.0;
    // 0.5 - 0.3 + 0.05 = 0.25: the packaging's weight goes out and the bag's comes in. Both
    // figures are also returned, as FTaraAgregada and FPesoEmbalagemAgregado.
    QTest::newRow("plastic bag") << 1.0 << 0.3 << 0.05 << 0.0 << 0.5 << "" << 0.0 << 0 << 0.0 << 0.25 << 0.0
                                 << 0.0 << 1 << 0.3 << 0.05;
    QTest::newRow("plastic bag with programmed tare") << 1.0 << 0.3 << 0.05 << 0.6 << 0.5 << "" << 0.0 << 0
                                                      << 0.0 << 0.35 << 0.0 << 0.0 << 1 << 0.3 << 0.05;
    // 1.9 becomes 1 and so means a bag. Rounding would give 2, which the next row shows to mean no
    // swap.
    QTest::newRow("plastic flag truncated") << 1.9 << 0.3 << 0.05 << 0.0 << 0.5 << "" << 0.0 << 0 << 0.0
                                            << 0.25 << 0.0 << 0.0 << 1 << 0.3 << 0.05;
    // The flag is returned as 2, but the value that means a bag is exactly 1, so the tare stays at
    // 0.5 and the two aggregate figures at 0.
    QTest::newRow("plastic flag 2") << 2.0 << 0.3 << 0.05 << 0.0 << 0.5 << "" << 0.0 << 0 << 0.0 << 0.5 << 0.0
                                    << 0.0 << 2 << 0.0 << 0.0;
    QTest::newRow("trolley of the product") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CCO" << 2.0 << 0 << 0.0
                                            << 2.5 << 2.0 << 0.0 << 0 << 0.0 << 0.0;
    // A product trolley of 0 falls back to the station's 1.5: 0.5 + 1.5 = 2.0. The weight actually
    // used is the one returned.
    QTest::newRow("trolley of the station") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CCO" << 0.0 << 0 << 0.0
                                            << 2.0 << 1.5 << 0.0 << 0 << 0.0 << 0.0;
    // 0.5 + 2.0 + 0.4 = 2.9. The hooks come on top of the trolley; without a figure of the product
    // they would weigh the station's 0.8, as in the next row.
    QTest::newRow("hooks of the product") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CCO" << 2.0 << 1 << 0.4
                                          << 2.9 << 2.0 << 0.4 << 0 << 0.0 << 0.0;
    QTest::newRow("hooks of the station") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CCO" << 2.0 << 1 << 0.0
                                          << 3.3 << 2.0 << 0.8 << 0 << 0.0 << 0.0;
    // As with the bag, 1 is the value that means yes: hooks flagged 2 add nothing although the
    // product has a weight for them.
    QTest::newRow("hooks not used") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CCO" << 2.0 << 2 << 0.4 << 2.5
                                    << 2.0 << 0.0 << 0 << 0.0 << 0.0;
    QTest::newRow("hooks without carcass classification") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "CSO" << 2.0
                                                          << 1 << 0.4 << 0.5 << 0.0 << 0.0 << 0 << 0.0 << 0.0;
    // The comparison is case-sensitive, so "cco" adds neither the trolley nor the hooks.
    QTest::newRow("classification in lower case") << 0.0 << 0.3 << 0.05 << 0.0 << 0.5 << "cco" << 2.0 << 1
                                                  << 0.4 << 0.5 << 0.0 << 0.0 << 0 << 0.0 << 0.0;
    // All parts together: 0.6 - 0.3 + 0.05 + 1.5 + 0.8 = 2.65, with trolley and hooks both from
    // the station.
    QTest::newRow("everything") << 1.0 << 0.3 << 0.05 << 0.6 << 0.5 << "CCO" << 0.0 << 1 << 0.0 << 2.65 << 1.5
                                << 0.8 << 1 << 0.3 << 0.05;
}

void TestDecisoes::tara()
{
    QFETCH(double, plastica);
    QFETCH(double, pesoEmbalagem);
    QFETCH(double, pesoPlastica);
    QFETCH(double, programada);
    QFETCH(double, total);
    QFETCH(QString, classificacao);
    QFETCH(double, carretilha);
    QFETCH(int, gancheira);
    QFETCH(double, taraGancheira);
    TEntradaTara e;
    e.FUtilizaEmbalagemPlastica = plastica;
    e.FPesoEmbalagem = pesoEmbalagem;
    // A figure that must come back unchanged and not enter the sum. No other input is 0.7, so
    // letting it into the tare would make the rows fail.
    e.FTaraEmbalagem = 0.7;
    e.FPesoEmbalagemPlastica = pesoPlastica;
    e.FTaraEmbalagemPrg = programada;
    e.FTaraTotal = total;
    e.FTipoClassificacao = classificacao;
    e.FTaraCarretilha = carretilha;
    e.FUtilizaGancheira = gancheira;
    e.FTaraGancheira = taraGancheira;
    e.FTaraCarretilhaPadrao = 1.5;
    e.FTaraGancheiraPadrao = 0.8;
    const TTara r = CalcularTara(e);
    // QTEST compares with the column of that name in the current row. Doubles are compared with a
    // tolerance, which sums such as 0.6 - 0.3 + 0.05 need.
    QTEST(r.FTara, "tara");
    QTEST(r.FPesoCarretilha, "pesoCarretilha");
    QTEST(r.FPesoGancheira, "pesoGancheira");
    QTEST(r.FUtilizaEmbalagemPlastica, "utilizaPlastica");
    QTEST(r.FTaraAgregada, "agregada");
    QTEST(r.FPesoEmbalagemAgregado, "embalagemAgregado");
    // The packaging's own figures are recorded as the tare row has them.
    QCOMPARE(r.FPesoEmbalagemExterna, pesoEmbalagem);
    QCOMPARE(r.FTaraEmbalagem, 0.7);
}

// The two limits are settled independently. A limit of zero or below counts as not set and is
// derived from the gross weight; a positive one is taken as it is.
void TestDecisoes::limitesPeso_data()
{
    QTest::addColumn<double>("bruto");
    QTest::addColumn<double>("limiteMinimo");
    QTest::addColumn<double>("limiteMaximo");
    QTest::addColumn<double>("minimo");
    QTest::addColumn<double>("maximo");
    QTest::newRow("the product's limits") << 20.0 << 12.0 << 25.0 << 12.0 << 25.0;
    // The derived figures fit 70 % and 170 % of the gross weight: 20 gives 14 and 34, and a gross
    // weight of 0 gives 0 for both in the last row.
    QTest::newRow("from the gross weight") << 20.0 << 0.0 << 0.0 << 14.0 << 34.0;
    QTest::newRow("negative limits") << 20.0 << -1.0 << -1.0 << 14.0 << 34.0;
    QTest::newRow("only a maximum") << 20.0 << 0.0 << 25.0 << 14.0 << 25.0;
    QTest::newRow("only a minimum") << 20.0 << 12.0 << 0.0 << 12.0 << 34.0;
    QTest::newRow("nothing") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestDecisoes::limitesPeso()
{
    QFETCH(double, bruto);
    QFETCH(double, limiteMinimo);
    QFETCH(double, limiteMaximo);
    const TLimitesPeso r = LimitesPeso(bruto, limiteMinimo, limiteMaximo);
    QTEST(r.FPesoMinimo, "minimo");
    QTEST(r.FPesoMaximo, "maximo");
}

// Pieces are checked first, then the net weight, which is the gross minus the tare rounded to the
// gram. The net is held against the limits, or against the standard weight and its tolerance where
// one applies. FPesoGravar shows how far the check came.
void TestDecisoes::pesoPecas_data()
{
    QTest::addColumn<double>("bruto");
    QTest::addColumn<QString>("pecas");
    QTest::addColumn<int>("permitePadrao");
    QTest::addColumn<QString>("tipoPadrao");
    QTest::addColumn<double>("liquido");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<qlonglong>("pecasLidas");
    QTest::addColumn<double>("pesoGravar");
    QTest::addColumn<bool>("padrao");
    QTest::addColumn<double>("padraoReal");

    // Tare 0.5; pieces 1 to 10; weight 10 to 20; a standard weight of `liquido` ± 0.5.
    const QString semPadrao;
    QTest::newRow("within") << 15.5 << "05" << 0 << semPadrao << 15.0 << QString() << 5LL << 15.0 << false
                            << 0.0;
    // Both limits belong to the range: 10.5 - 0.5 is exactly 10 and passes, as does 20 at the
    // other end.
    QTest::newRow("at the minimum") << 10.5 << "05" << 0 << semPadrao << 15.0 << QString() << 5LL << 10.0
                                    << false << 0.0;
    QTest::newRow("a gram under") << 10.499 << "05" << 0 << semPadrao << 15.0 << ERROR_0008 << 5LL << 9.999
                                  << false << 0.0;
    QTest::newRow("at the maximum") << 20.5 << "05" << 0 << semPadrao << 15.0 << QString() << 5LL << 20.0
                                    << false << 0.0;
    QTest::newRow("a gram over") << 20.501 << "05" << 0 << semPadrao << 15.0 << ERROR_0009 << 5LL << 20.001
                                 << false << 0.0;
    // 10.4996 - 0.5 = 9.9996, which rounds to 10.000 and passes. The limits have to be applied to
    // the rounded weight, the same one that is recorded.
    QTest::newRow("rounded up to the minimum")
        << 10.4996 << "05" << 0 << semPadrao << 15.0 << QString() << 5LL << 10.0 << false << 0.0;
    // 10.4994 - 0.5 = 9.9994, which rounds to 9.999 and so falls below the minimum of 10.
    QTest::newRow("rounded down under it")
        << 10.4994 << "05" << 0 << semPadrao << 15.0 << ERROR_0008 << 5LL << 9.999 << false << 0.0;
    // The net weight may become negative, 0.2 - 0.5 = -0.3. It is returned like that with
    // ERROR_0008, not raised to zero.
    QTest::newRow("tare over the weight")
        << 0.2 << "05" << 0 << semPadrao << 15.0 << ERROR_0008 << 5LL << -0.3 << false << 0.0;
    QTest::newRow("a weight that is no number")
        << std::numeric_limits<double>::quiet_NaN() << "05" << 0 << semPadrao << 15.0 << QString() << 5LL
        << std::numeric_limits<double>::quiet_NaN() << false << 0.0;

    // Pieces come first; the weight stays the gross one.
    QTest::newRow("pieces at the minimum")
        << 15.5 << "1" << 0 << semPadrao << 15.0 << QString() << 1LL << 15.0 << false << 0.0;
    QTest::newRow("pieces at the maximum")
        << 15.5 << "10" << 0 << semPadrao << 15.0 << QString() << 10LL << 15.0 << false << 0.0;
    QTest::newRow("pieces under") << 15.5 << "0" << 0 << semPadrao << 15.0 << ERROR_0011 << 0LL << 15.5
                                  << false << 0.0;
    // An empty text reads as 0 pieces and fails the minimum of 1. Blanks or letters can't be read
    // at all and give ERROR_0010 instead.
    QTest::newRow("no pieces count as zero")
        << 15.5 << "" << 0 << semPadrao << 15.0 << ERROR_0011 << 0LL << 15.5 << false << 0.0;
    QTest::newRow("pieces over") << 15.5 << "11" << 0 << semPadrao << 15.0 << ERROR_0012 << 11LL << 15.5
                                 << false << 0.0;
    QTest::newRow("pieces padded") << 15.5 << " 7" << 0 << semPadrao << 15.0 << QString() << 7LL << 15.0
                                   << false << 0.0;
    QTest::newRow("pieces unreadable")
        << 15.5 << "ab" << 0 << semPadrao << 15.0 << ERROR_0010 << 0LL << 15.5 << false << 0.0;
    QTest::newRow("pieces blank") << 15.5 << "  " << 0 << semPadrao << 15.0 << ERROR_0010 << 0LL << 15.5
                                  << false << 0.0;
    // 99 kg would also break the maximum of 20. The pieces stop the check first, and the weight
    // comes back as the gross one, with no tare taken off.
    QTest::newRow("unreadable pieces before the weight")
        << 99.0 << "ab" << 0 << semPadrao << 15.0 << ERROR_0010 << 0LL << 99.0 << false << 0.0;
    QTest::newRow("too many pieces before the weight")
        << 5.0 << "11" << 0 << semPadrao << 15.0 << ERROR_0012 << 11LL << 5.0 << false << 0.0;

    // The standard weight replaces the limits.
    QTest::newRow("standard weight") << 15.2 << "05" << 1 << "V" << 15.0 << QString() << 5LL << 15.0 << true
                                     << 14.7;
    // 15.0 - 0.5 = 14.5 is the lower end of 15 ± 0.5 and still inside. What is recorded is the
    // standard 15.0, while FPesoPadraoReal keeps the weighed 14.5.
    QTest::newRow("standard weight at its minimum")
        << 15.0 << "05" << 1 << "V" << 15.0 << QString() << 5LL << 15.0 << true << 14.5;
    // 14.999 - 0.5 = 14.499 lies outside the tolerance. On this error the weighed figure is
    // recorded, not the standard one.
    QTest::newRow("standard weight a gram under")
        << 14.999 << "05" << 1 << "V" << 15.0 << ERROR_0015 << 5LL << 14.499 << true << 14.499;
    QTest::newRow("standard weight at its maximum")
        << 16.0 << "05" << 1 << "V" << 15.0 << QString() << 5LL << 15.0 << true << 15.5;
    QTest::newRow("standard weight a gram over")
        << 16.001 << "05" << 1 << "V" << 15.0 << ERROR_0015 << 5LL << 15.501 << true << 15.501;
    // 25.0 is above the maximum of 20 and still passes, since the tolerance around the standard
    // weight is the sole range applied here.
    QTest::newRow("standard weight above the limits")
        << 25.5 << "05" << 1 << "V" << 25.0 << QString() << 5LL << 25.0 << true << 25.0;
    // Type "F" does not use the standard weight even where it is allowed, so 25.0 is held against
    // the maximum of 20 and refused with ERROR_0009.
    QTest::newRow("fixed standard weight uses the limits")
        << 25.5 << "05" << 1 << "F" << 25.0 << ERROR_0009 << 5LL << 25.0 << false << 0.0;
    QTest::newRow("standard weight not allowed")
        << 25.5 << "05" << 0 << "V" << 25.0 << ERROR_0009 << 5LL << 25.0 << false << 0.0;
    // FPesoPadrao stays false because the pieces are refused before the standard weight is
    // considered, although type and permission ask for it.
    QTest::newRow("pieces before the standard weight")
        << 15.2 << "11" << 1 << "V" << 15.0 << ERROR_0012 << 11LL << 15.2 << false << 0.0;
}

void TestDecisoes::pesoPecas()
{
    QFETCH(double, bruto);
    QFETCH(QString, pecas);
    QFETCH(int, permitePadrao);
    QFETCH(QString, tipoPadrao);
    QFETCH(double, liquido);
    QFETCH(bool, padrao);
    TEntradaPesoPecas e;
    e.FPesoBruto = bruto;
    e.FTara = 0.5;
    e.FPecas = pecas;
    e.FPecaMinima = 1;
    e.FPecaMaxima = 10;
    e.FPesoMinimo = 10;
    e.FPesoMaximo = 20;
    e.FPermitePesoPadrao = permitePadrao;
    e.FTipoPesoPadrao = tipoPadrao;
    e.FPesoLiquido = liquido;
    e.FVariacaoMinima = 0.5;
    e.FVariacaoMaxima = 0.5;
    const TPesoPecas r = ValidarPesoPecas(e);
    QTEST(r.FErro, "erro");
    QTEST(r.FPecas, "pecasLidas");
    QTEST(r.FPesoGravar, "pesoGravar");
    QCOMPARE(r.FPesoPadrao, padrao);
    // The padraoReal of 0.0 in the other rows is there to fill the column and is not compared. The
    // figures of the standard weight have a meaning just where FPesoPadrao is true.
    if (padrao) {
        QTEST(r.FPesoPadraoReal, "padraoReal");
        QCOMPARE(r.FPesoPadraoMinimo, liquido - 0.5);
        QCOMPARE(r.FPesoPadraoMaximo, liquido + 0.5);
    }
}

// The box is refused if it holds more pieces than remain. What remains is a double: it may be
// fractional, as 5.5, or already negative.
void TestDecisoes::controlePecas_data()
{
    QTest::addColumn<qlonglong>("pecas");
    QTest::addColumn<double>("restante");
    QTest::addColumn<QString>("erro");
    QTest::newRow("as many as left") << 5LL << 5.0 << QString();
    QTest::newRow("one more than left") << 6LL << 5.0 << ERROR_0017;
    QTest::newRow("fewer than left") << 5LL << 5.5 << QString();
    QTest::newRow("none left, none in the box") << 0LL << 0.0 << QString();
    // Even an empty box is refused once the remainder is below zero, since 0 is more than -1. With
    // a remainder of exactly 0 it passes.
    QTest::newRow("less than none left") << 0LL << -1.0 << ERROR_0017;
}

void TestDecisoes::controlePecas()
{
    QFETCH(qlonglong, pecas);
    QFETCH(double, restante);
    QTEST(ErroControlePecas(pecas, restante), "erro");
}

// Production defaults to the start of the production day, slaughter to the clock, and the printed
// date to the production date. The expiry has its own order: the item's expiry date, the item's
// days if positive, then the product's days, otherwise none.
void TestDecisoes::datas_data()
{
    QTest::addColumn<QString>("operacao");
    QTest::addColumn<QString>("origem");
    QTest::addColumn<QVariant>("dataProducao");
    QTest::addColumn<QVariant>("dataAbate");
    QTest::addColumn<QVariant>("dataEtiqueta");
    QTest::addColumn<QVariant>("dataValidade");
    QTest::addColumn<double>("dias");
    QTest::addColumn<QVariant>("diasProduto");
    QTest::addColumn<QDateTime>("producao");
    QTest::addColumn<QDateTime>("abate");
    QTest::addColumn<QDateTime>("impressa");
    QTest::addColumn<QVariant>("validade");
    QTest::addColumn<bool>("usaProduto");

    const QVariant nulo;
    // The start of the day is local time, like the other dates built here, whereas Agora is in
    // UTC. The slaughter date falls back to Agora unchanged.
    const QDateTime dia = Dia.startOfDay();
    const QDateTime producao(QDate(2024, 3, 8), QTime(6, 0));
    const QDateTime abate(QDate(2024, 3, 7), QTime(0, 0));
    const QDateTime etiqueta(QDate(2024, 3, 9), QTime(0, 0));
    const QDateTime validade(QDate(2024, 6, 1), QTime(0, 0));
    QTest::newRow("the product's days") << "D"
                                        << "P" << nulo << nulo << nulo << nulo << 0.0 << QVariant(30LL) << dia
                                        << Agora << dia << QVariant(dia.addDays(30)) << true;
    // With no source of days the expiry is a null variant, not a date. The product's days were
    // still asked for, so usaProduto is true.
    QTest::newRow("no days at all") << "D"
                                    << "P" << nulo << nulo << nulo << nulo << 0.0 << nulo << dia << Agora
                                    << dia << nulo << true;
    QTest::newRow("the item's days") << "D"
                                     << "P" << nulo << nulo << nulo << nulo << 10.0 << QVariant(30LL) << dia
                                     << Agora << dia << QVariant(dia.addDays(10)) << false;
    // 10.9 days count as 10, giving 20 March from 10 March.
    QTest::newRow("the item's days truncated") << "D"
                                               << "P" << nulo << nulo << nulo << nulo << 10.9 << nulo << dia
                                               << Agora << dia << QVariant(dia.addDays(10)) << false;
    // Negative days count as none here, so the product's 30 apply. In a transfer the same kind of
    // value is used as it stands.
    QTest::newRow("negative item days") << "D"
                                        << "P" << nulo << nulo << nulo << nulo << -3.0 << QVariant(30LL)
                                        << dia << Agora << dia << QVariant(dia.addDays(30)) << true;
    // An expiry date given with the item wins over both its own 10 days and the product's 30.
    QTest::newRow("the item's expiry")
        << "D"
        << "P" << nulo << nulo << nulo << QVariant(validade) << 10.0 << QVariant(30LL) << dia << Agora << dia
        << QVariant(validade) << false;
    // The expiry is counted from the production date found, not from the production day: 8 March
    // 06:00 plus 10 days is 18 March 06:00, with the time kept.
    QTest::newRow("the detail's dates")
        << "D"
        << "P" << QVariant(producao) << QVariant(abate) << QVariant(etiqueta) << nulo << 10.0 << nulo
        << producao << abate << etiqueta << QVariant(producao.addDays(10)) << false;
    QTest::newRow("printed as produced")
        << "D"
        << "P" << QVariant(producao) << nulo << nulo << nulo << 10.0 << nulo << producao << Agora << producao
        << QVariant(producao.addDays(10)) << false;
    // A date that is present but invalid is carried through instead of being replaced by the
    // production day. The expiry counted from it is then a variant holding an invalid date, which
    // differs from the null variant for no expiry.
    QTest::newRow("an unreadable production date")
        << "D"
        << "P" << QVariant(QDateTime()) << nulo << nulo << nulo << 10.0 << nulo << QDateTime() << Agora
        << QDateTime() << QVariant(QDateTime()) << false;
    // Reprocessing and transfers: the item's days only, whatever else is there.
    QTest::newRow("reprocessing") << "RE"
                                  << "P" << nulo << nulo << nulo << QVariant(validade) << 0.0
                                  << QVariant(30LL) << dia << Agora << dia << QVariant(dia) << false;
    // 5.7 days are cut to 5, so the expiry is 15 March. The item's own expiry date, which would
    // win in an ordinary operation, is ignored.
    QTest::newRow("reprocessing with days")
        << "RE"
        << "P" << nulo << nulo << nulo << QVariant(validade) << 5.7 << QVariant(30LL) << dia << Agora << dia
        << QVariant(dia.addDays(5)) << false;
    QTest::newRow("transfer") << "T"
                              << "T" << nulo << nulo << nulo << QVariant(validade) << 5.0 << QVariant(30LL)
                              << dia << Agora << dia << QVariant(dia.addDays(5)) << false;
    // Negative days are applied here: two days before 10 March is 8 March.
    QTest::newRow("transfer with negative days")
        << "T"
        << "T" << nulo << nulo << nulo << nulo << -2.0 << QVariant(30LL) << dia << Agora << dia
        << QVariant(dia.addDays(-2)) << false;
    // The origin "T" is enough by itself, whatever the operation. With 0 days the expiry is the
    // production day, and the product's 30 days are not asked for.
    QTest::newRow("transfer origin of another process")
        << "X"
        << "T" << nulo << nulo << nulo << nulo << 0.0 << QVariant(30LL) << dia << Agora << dia
        << QVariant(dia) << false;
}

void TestDecisoes::datas()
{
    QFETCH(QString, operacao);
    QFETCH(QString, origem);
    QFETCH(QVariant, dataProducao);
    QFETCH(QVariant, dataAbate);
    QFETCH(QVariant, dataEtiqueta);
    QFETCH(QVariant, dataValidade);
    QFETCH(double, dias);
    QFETCH(QVariant, diasProduto);
    QFETCH(bool, usaProduto);
    TEntradaDatas e;
    e.FOperacao = operacao;
    e.FOrigem = origem;
    e.FDataProducao = opcional(dataProducao);
    e.FDataAbate = opcional(dataAbate);
    e.FDataEtiqueta = opcional(dataEtiqueta);
    e.FDataValidade = opcional(dataValidade);
    e.FDiasValidade = dias;
    e.FDiaProducao = Dia;
    e.FAgora = Agora;
    // The optional is filled just when the row has a value, so "no days known" and "0 days" stay
    // different inputs.
    if (!diasProduto.isNull())
        e.FDiasValidadeProduto = diasProduto.toLongLong();
    // This answer tells the caller whether the product's days need to be looked up at all, so it
    // must agree with what DefinirDatas then uses. Both are tried on the same input.
    QCOMPARE(UsaDiasValidadeProduto(e), usaProduto);
    const TDatas r = DefinirDatas(e);
    QTEST(r.FDataProducao, "producao");
    QTEST(r.FDataAbate, "abate");
    QTEST(r.FDataImpressa, "impressa");
    QTEST(r.FDataValidade, "validade");
    // The product's days count only where the caller is told to read them.
    if (!usaProduto) {
        // Runs the decision again without the product's days and expects the same expiry. If
        // UsaDiasValidadeProduto answered no while DefinirDatas still used them, the two results
        // would differ.
        e.FDiasValidadeProduto.reset();
        QCOMPARE(DefinirDatas(e).FDataValidade, r.FDataValidade);
    }
}

// The order's weight so far plus this box may reach the quantity and not pass it, and the check
// applies just while there is a current lot.
void TestDecisoes::pesoDaOrdem_data()
{
    QTest::addColumn<double>("idLote");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("peso");
    QTest::addColumn<QString>("erro");
    // The order's quantity is 500.
    QTest::newRow("room left") << 7.0 << 400.0 << 20.0 << QString();
    QTest::newRow("exactly the quantity") << 7.0 << 480.0 << 20.0 << QString();
    // 480.001 + 20 = 500.001, one gram over 500. There is no tolerance on the quantity.
    QTest::newRow("a gram over") << 7.0 << 480.001 << 20.0 << ERROR_0021;
    // Without a lot nothing is refused, even though 600 is already above the quantity.
    QTest::newRow("no current lot") << 0.0 << 600.0 << 20.0 << QString();
}

void TestDecisoes::pesoDaOrdem()
{
    QFETCH(double, idLote);
    QFETCH(double, total);
    QFETCH(double, peso);
    QTEST(ErroPesoDaOrdem(idLote, total, peso, 500), "erro");
}

// The box's own order must have room for its weight. Another order blocks the box if it has been
// started and still lacks more than an average box. In the lists, the first number names the
// order, the second is what it lacks, and a zero in the third marks one not started.
void TestDecisoes::ordensDoDestino_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<double>("peso");
    QTest::addColumn<QList<TOrdemDestino>>("ordens");
    QTest::addColumn<QString>("erro");

    // The box's order is 1000; an average box weighs 15.
    const auto falta = [](const QString &op, const QString &restante) {
        // The whole message is compared, so spacing, accents and number format are part of what is
        // tested. Qt reads these literals as UTF-8, which the source must therefore be saved in.
        return "ERROR_0022: Operação não permitida! A O.P ( " + op + " ), falta pesar " + restante +
               " Kg, é necessário concluir a mesma!";
    };
    QTest::newRow("no orders") << QChar(u',') << 20.0 << QList<TOrdemDestino>{} << QString();
    QTest::newRow("room in the order")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1000, 20, 100}} << QString();
    QTest::newRow("a gram short in the order")
        << QChar(u',') << 20.001 << QList<TOrdemDestino>{{1000, 20, 100}} << ERROR_0021;
    // Order 1005 lacks 20 kg, more than the average box of 15, and has been started, so it has to
    // be finished before order 1000 goes on.
    QTest::newRow("another order to finish")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1000, 100, 100}, {1005, 20, 480}}
        << falta("1005", "20,00");
    // Exactly an average box missing does not block: 15 is not more than 15.
    QTest::newRow("another order with an average box left")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1000, 100, 100}, {1005, 15, 480}} << QString();
    QTest::newRow("another order not started")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1000, 100, 100}, {1005, 20, 0}} << QString();
    // Both 1005 and 1006 would block the box. The list is followed to its end, and the later one
    // is the one reported, with 30.5 written as 30,50.
    QTest::newRow("the last order to finish is named")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1005, 20, 480}, {1000, 100, 100}, {1006, 30.5, 10}}
        << falta("1006", "30,50");
    // The box weighs 20 and its own order lacks 10. That error wins although the blocking order
    // 1005 comes earlier in the list, so the list can't be left at the first order that blocks.
    QTest::newRow("the box's own order first")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1005, 20, 480}, {1000, 10, 100}} << ERROR_0021;
    QTest::newRow("thousands with a decimal comma")
        << QChar(u',') << 20.0 << QList<TOrdemDestino>{{1005, 1234.5, 480}} << falta("1005", "1.234,50");
    // The same figure under the other setting: the message takes both separators from the global
    // format settings.
    QTest::newRow("thousands with a decimal point")
        << QChar(u'.') << 20.0 << QList<TOrdemDestino>{{1005, 1234.5, 480}} << falta("1005", "1,234.50");
}

void TestDecisoes::ordensDoDestino()
{
    QFETCH(QChar, separador);
    QFETCH(double, peso);
    QFETCH(QList<TOrdemDestino>, ordens);
    // The separators must be in place before the call, which writes the missing weight into its
    // message. init restores the comma before the next row.
    usarSeparador(separador);
    QTEST(ErroOrdensDoDestino(1000, peso, 15, ordens), "erro");
}

// A new lot starts for any one of four reasons: no current lot, no box of the order yet, the limit
// exceeded with the samples complete, or a lot older than the stopped time allowed.
void TestDecisoes::loteNovoOuAtual_data()
{
    QTest::addColumn<double>("idLote");
    QTest::addColumn<bool>("ultimaVazia");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("amostras");
    QTest::addColumn<QDateTime>("criacao");
    QTest::addColumn<double>("tempoParada");
    QTest::addColumn<bool>("novo");

    // Lot limit 200 with 2 samples; boxes of 10; stopped time in days.
    const QDateTime hora = Agora.addSecs(-3600);
    QTest::newRow("the current lot") << 7.0 << false << 100.0 << 2.0 << hora << 1.0 << false;
    QTest::newRow("no current lot") << 0.0 << false << 100.0 << 2.0 << hora << 1.0 << true;
    QTest::newRow("no boxes of the order") << 7.0 << true << 100.0 << 2.0 << hora << 1.0 << true;
    // 190 + 10 = 200 fills the lot exactly, and the box still goes into it.
    QTest::newRow("filled exactly") << 7.0 << false << 190.0 << 2.0 << hora << 1.0 << false;
    QTest::newRow("a gram over, samples taken") << 7.0 << false << 190.001 << 2.0 << hora << 1.0 << true;
    // The limit is exceeded just as in the row above, but one of the 2 samples is missing, so the
    // lot stays open and goes past its limit.
    QTest::newRow("a gram over, samples missing") << 7.0 << false << 190.001 << 1.0 << hora << 1.0 << false;
    // 86400000 milliseconds are exactly one day, which is still allowed; one millisecond more
    // opens a new lot.
    QTest::newRow("stopped exactly the time")
        << 7.0 << false << 100.0 << 2.0 << Agora.addMSecs(-86400000) << 1.0 << false;
    QTest::newRow("stopped a moment longer")
        << 7.0 << false << 100.0 << 2.0 << Agora.addMSecs(-86400001) << 1.0 << true;
    // Without a creation date no age can be counted, so even an allowed time of 0 days does not
    // end the lot.
    QTest::newRow("no creation date") << 7.0 << false << 100.0 << 2.0 << QDateTime() << 0.0 << false;
    QTest::newRow("no stop allowed") << 7.0 << false << 100.0 << 2.0 << Agora.addMSecs(-1) << 0.0 << true;
}

void TestDecisoes::loteNovoOuAtual()
{
    QFETCH(double, idLote);
    QFETCH(bool, ultimaVazia);
    QFETCH(double, total);
    QFETCH(double, amostras);
    QFETCH(QDateTime, criacao);
    QFETCH(double, tempoParada);
    QFETCH(bool, novo);
    TEntradaLote e;
    e.FIdLoteAtual = idLote;
    e.FUltimaVazia = ultimaVazia;
    // Weight, average and limit are the same for all the rows, so a row reaches or misses the
    // limit through its total alone.
    e.FTotalPesoLiquido = total;
    e.FMediaPesoLiquido = 10;
    e.FPeso = 10;
    e.FPesoLimiteLote = 200;
    e.FTotalAmostras = 2;
    e.FQtdAmostras = amostras;
    e.FCriacao = criacao;
    e.FAgora = Agora;
    e.FTempoParadaLote = tempoParada;
    const TDecisaoLote r = DecidirLote(e);
    QCOMPARE(r.FNovo, novo);
    // A current lot is closed when a new one replaces it. With lot 0 there is nothing to close,
    // and the flag must stay false although the lot is new.
    QCOMPARE(r.FFecharAtual, novo && idLote != 0);
}

// For a lot that goes on, the sequence rises by one, the box is added to the weight produced, and
// limit and sample count are kept. A new lot starts over at sequence 1 and takes its limit from
// the order or from the destination.
void TestDecisoes::valoresDoLote_data()
{
    QTest::addColumn<double>("idLote");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("porOrdem");
    QTest::addColumn<double>("sequencia");
    QTest::addColumn<double>("automaticas");
    QTest::addColumn<QString>("situacao");
    QTest::addColumn<double>("produzido");
    QTest::addColumn<double>("limite");
    QTest::addColumn<double>("amostrasLote");

    // Current lot: limit 200, 150 produced, 4 samples; last sequence 6 with
    // 2 automatic samples; boxes of 10 and an average of 10. A new lot
    // takes 500 by order or 300 by destination, and 1 + 1 + 3 samples.
    QTest::newRow("room for another box")
        << 7.0 << 170.0 << false << 7.0 << 2.0 << "A" << 160.0 << 200.0 << 4.0;
    // 180 + 10 for this box + 10 for an average one = 200, which still fits, so the lot stays "A".
    QTest::newRow("exactly room for another")
        << 7.0 << 180.0 << false << 7.0 << 2.0 << "A" << 160.0 << 200.0 << 4.0;
    // With 180.001 one more average box would pass 200. This box is still accepted and counted,
    // 150 + 10 = 160, but it leaves the lot in situation "F".
    QTest::newRow("no room for another")
        << 7.0 << 180.001 << false << 7.0 << 2.0 << "F" << 160.0 << 200.0 << 4.0;
    // The new lot begins with this box: sequence 1, 10 kg produced, no automatic samples. Its 5
    // samples are 1 for the first box, 1 for the last and 3 more.
    QTest::newRow("new lot of the destination")
        << 0.0 << 0.0 << false << 1.0 << 0.0 << "A" << 10.0 << 300.0 << 5.0;
    QTest::newRow("new lot of the order") << 0.0 << 0.0 << true << 1.0 << 0.0 << "A" << 10.0 << 500.0 << 5.0;
}

void TestDecisoes::valoresDoLote()
{
    QFETCH(double, idLote);
    QFETCH(double, total);
    QFETCH(bool, porOrdem);
    TEntradaLote e;
    e.FIdLoteAtual = idLote;
    e.FUltimaVazia = false;
    e.FTotalPesoLiquido = total;
    e.FMediaPesoLiquido = 10;
    e.FUltimaSequencia = 6;
    e.FTotalAmostraAutomatica = 2;
    e.FPeso = 10;
    e.FPesoLimiteLote = 200;
    e.FTotalAmostras = 4;
    e.FPesoProduzido = 150;
    // Fewer samples than the 4 required, and a creation date equal to the clock further down:
    // neither the limit nor the stopped time can open a new lot here, so the lot number alone
    // decides.
    e.FQtdAmostras = 1;
    e.FAgora = Agora;
    e.FCriacao = Agora;
    e.FTempoParadaLote = 1;
    e.FControlePorOrdem = porOrdem;
    e.FQuantidadeProduzir = 500;
    e.FQtdeMaximaKgLote = 300;
    e.FColetaPrimeiraCaixa = 1;
    e.FColetaUltimaCaixa = 1;
    e.FQtdeCaixaColeta = 3;
    const TDecisaoLote r = DecidirLote(e);
    QCOMPARE(r.FNovo, idLote == 0);
    QTEST(r.FSequencia, "sequencia");
    QTEST(r.FAmostrasAutomaticas, "automaticas");
    QTEST(r.FSituacao, "situacao");
    QTEST(r.FPesoProduzido, "produzido");
    QTEST(r.FPesoLimiteLote, "limite");
    QTEST(r.FTotalAmostras, "amostrasLote");
}

// First and last box are looked at before the interval. A sample comes with ERROR_0020. A box not
// sampled has no error if the destination does not sample or an interval is running, and
// ERROR_0018 if there is no interval or it has nothing to collect.
void TestDecisoes::amostra_data()
{
    QTest::addColumn<TColeta>("coleta");
    QTest::addColumn<TCaixaNoLote>("caixa");
    QTest::addColumn<bool>("amostra");
    QTest::addColumn<QString>("erro");

    // The destinations' sampling.
    const TColeta semColeta{.Utiliza = 0, .Primeira = 1, .Ultima = 1, .Aleatoria = 1, .Quantidade = 3};
    // The same settings as a sampling destination except for the 2, so the row shows that just the
    // value 1 turns sampling on.
    const TColeta coletaDois{.Utiliza = 2, .Primeira = 1, .Ultima = 1, .Aleatoria = 1, .Quantidade = 3};
    const TColeta primeira{.Utiliza = 1, .Primeira = 1, .Ultima = 0, .Aleatoria = 0, .Quantidade = 0};
    const TColeta ultima{.Utiliza = 1, .Primeira = 0, .Ultima = 1, .Aleatoria = 0, .Quantidade = 0};
    // The expected steps fit n = first + last + quantity - 1, here 1 + 1 + 3 - 1 = 4, and a step
    // of limit / n rounded to whole kilos, 500 / 4 = 125.
    const TColeta intervalo3{.Utiliza = 1, .Primeira = 1, .Ultima = 1, .Aleatoria = 1, .Quantidade = 3};
    const TColeta intervalo7{.Utiliza = 1, .Primeira = 1, .Ultima = 1, .Aleatoria = 1, .Quantidade = 7};
    const TColeta ultimaIntervalo3{.Utiliza = 1, .Primeira = 0, .Ultima = 1, .Aleatoria = 1, .Quantidade = 3};
    // Here n is 0 + 0 + 1 - 1 = 0, so there is no step to divide the limit into, and the box gets
    // the message below instead.
    const TColeta intervaloSemCaixas{
        .Utiliza = 1, .Primeira = 0, .Ultima = 0, .Aleatoria = 1, .Quantidade = 1};
    // Also n = 0, from 0 + 1 + 0 - 1, but with the last box sampled: one row uses it to show that
    // the last box is settled before the interval.
    const TColeta ultimaSemCaixas{.Utiliza = 1, .Primeira = 0, .Ultima = 1, .Aleatoria = 1, .Quantidade = 0};
    // Lot limit 500, the order's quantity 400, an average box of 20.
    const QString semIntervalo =
        ERROR_0018 + " Amostragem por intervalo sem caixas a coletar: verifique o destino.";
    QTest::newRow("no sampling") << semColeta
                                 << TCaixaNoLote{.Sequencia = 1, .Automaticas = 0, .Produzido = 20} << false
                                 << QString();
    QTest::newRow("sampling of 2 is none")
        << coletaDois << TCaixaNoLote{.Sequencia = 1, .Automaticas = 0, .Produzido = 20} << false
        << QString();
    QTest::newRow("the first box") << primeira
                                   << TCaixaNoLote{.Sequencia = 1, .Automaticas = 0, .Produzido = 20} << true
                                   << ERROR_0020;
    QTest::newRow("the second box, only the first sampled")
        << primeira << TCaixaNoLote{.Sequencia = 2, .Automaticas = 0, .Produzido = 40} << false << ERROR_0018;
    // 480 + 20 reaches the lot's limit of 500, so this is taken for the last box even though the
    // lot is not closed yet.
    QTest::newRow("the lot's limit with an average box")
        << ultima << TCaixaNoLote{.Sequencia = 9, .Automaticas = 0, .Produzido = 480} << true << ERROR_0020;
    // 380 + 20 reaches the order's 400 while the lot still has room: whichever of the two limits
    // comes first makes the last box.
    QTest::newRow("the order's quantity with an average box")
        << ultima << TCaixaNoLote{.Sequencia = 9, .Automaticas = 0, .Produzido = 380} << true << ERROR_0020;
    // 379.999 + 20 stays under both limits. With no interval to wait for, a box that is not
    // sampled gets ERROR_0018.
    QTest::newRow("a gram short of the order")
        << ultima << TCaixaNoLote{.Sequencia = 9, .Automaticas = 0, .Produzido = 379.999} << false
        << ERROR_0018;
    // Nothing produced is far below the step of 125, so the sample comes from the sequence 1
    // alone.
    QTest::newRow("the first box before the interval")
        << intervalo3 << TCaixaNoLote{.Sequencia = 1, .Automaticas = 0, .Produzido = 0} << true << ERROR_0020;
    // First, last and 3 more: n = 4, steps of 125 kg, the k-th after k - 1 automatic samples.
    QTest::newRow("interval, under the step")
        << intervalo3 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 124} << false
        << QString();
    // 124.5 rounds to the even 124 and stays under 125. Ordinary rounding away from zero would
    // give 125 and sample this box too early.
    QTest::newRow("interval, half rounds to even")
        << intervalo3 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 124.5} << false
        << QString();
    QTest::newRow("interval, rounded up to the step")
        << intervalo3 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 124.51} << true
        << ERROR_0020;
    QTest::newRow("interval, at the step")
        << intervalo3 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 125} << true
        << ERROR_0020;
    QTest::newRow("interval, no sample yet")
        << intervalo3 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 0, .Produzido = 125} << true
        << ERROR_0020;
    // After two automatic samples the mark is 2 × 125 = 250, and 249 does not reach it. The rows
    // fit a mark of step times samples taken so far, with none counting as one.
    QTest::newRow("interval, second step")
        << intervalo3 << TCaixaNoLote{.Sequencia = 5, .Automaticas = 2, .Produzido = 249} << false
        << QString();
    QTest::newRow("interval, at the second step")
        << intervalo3 << TCaixaNoLote{.Sequencia = 5, .Automaticas = 2, .Produzido = 250} << true
        << ERROR_0020;
    // First, last and 7 more: n = 8, a step of 62.5 rounded to the even 62.
    QTest::newRow("interval step at a half, at")
        << intervalo7 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 62} << true
        << ERROR_0020;
    // The mark is 62, so 61 is not enough. The step is rounded in the same way as the weight,
    // which matters because 62.5 rounded up would be 63.
    QTest::newRow("interval step at a half, under")
        << intervalo7 << TCaixaNoLote{.Sequencia = 3, .Automaticas = 1, .Produzido = 61} << false
        << QString();
    // Last and 3 more: n = 3, a step of 166.67 rounded to 167.
    QTest::newRow("interval step rounded, under")
        << ultimaIntervalo3 << TCaixaNoLote{.Sequencia = 5, .Automaticas = 0, .Produzido = 166.4} << false
        << QString();
    // 166.6 rounds to 167 and meets the step; 166.4 in the row above rounds to 166 and does not.
    // No automatic sample has been taken, and the first mark is still one full step rather than
    // zero.
    QTest::newRow("interval step rounded, at")
        << ultimaIntervalo3 << TCaixaNoLote{.Sequencia = 5, .Automaticas = 0, .Produzido = 166.6} << true
        << ERROR_0020;
    // 200 + 20 is far from both limits, so the box reaches the interval, which has n = 0. That is
    // reported as a setting of the destination to check, not as an ordinary box without a sample.
    QTest::newRow("interval without boxes")
        << intervaloSemCaixas << TCaixaNoLote{.Sequencia = 5, .Automaticas = 0, .Produzido = 200} << false
        << semIntervalo;
    // The settings also give n = 0, but 480 + 20 reaches the limit, so the box is sampled as the
    // last one before any step would be worked out.
    QTest::newRow("interval without boxes, the last box")
        << ultimaSemCaixas << TCaixaNoLote{.Sequencia = 9, .Automaticas = 0, .Produzido = 480} << true
        << ERROR_0020;
}

void TestDecisoes::amostra()
{
    QFETCH(TColeta, coleta);
    QFETCH(TCaixaNoLote, caixa);
    TEntradaAmostra e;
    e.FUtilizaColetaLote = coleta.Utiliza;
    e.FColetaPrimeiraCaixa = coleta.Primeira;
    e.FColetaUltimaCaixa = coleta.Ultima;
    e.FColetaAleatoria = coleta.Aleatoria;
    e.FQtdeCaixaColeta = coleta.Quantidade;
    e.FQuantidadeProduzir = 400;
    e.FPesoProduzido = caixa.Produzido;
    e.FPesoLimiteLote = 500;
    e.FSequencia = caixa.Sequencia;
    e.FAmostrasAutomaticas = caixa.Automaticas;
    // Added to the produced weight to foresee whether another box still fits, which is how the
    // last box is recognised before the limit is reached.
    e.FMediaPesoLiquido = 20;
    const TAmostra r = EscolherAmostra(e);
    QTEST(r.FAmostra, "amostra");
    QTEST(r.FErro, "erro");
}

// The answer is 1 when the samples are complete or when another average box would reach or pass
// the order's quantity; either one is enough.
void TestDecisoes::ultimaEtiqueta_data()
{
    QTest::addColumn<double>("amostras");
    QTest::addColumn<double>("produzido");
    // The column type must be the type UltimaEtiquetaLote returns, a number 0 or 1, because QTEST
    // checks the type of the column as well as its value.
    QTest::addColumn<int>("ultima");
    // 3 samples to take; the order's quantity 400; an average box of 20.
    QTest::newRow("samples taken") << 3.0 << 100.0 << 1;
    // 380 + 20 reaches 400 with one sample still missing, so the quantity alone is enough.
    QTest::newRow("the order's quantity") << 2.0 << 380.0 << 1;
    QTest::newRow("a gram short") << 2.0 << 379.999 << 0;
    // A weight already beyond the quantity keeps the answer at 1: the comparison is "reached or
    // passed", not "exactly met".
    QTest::newRow("past the quantity") << 2.0 << 500.0 << 1;
    QTest::newRow("neither") << 2.0 << 100.0 << 0;
}

void TestDecisoes::ultimaEtiqueta()
{
    QFETCH(double, amostras);
    QFETCH(double, produzido);
    // After the samples taken come the 3 to take, then the weight produced, the average box and
    // the order's quantity. Four of these are plain numbers in a row, so exchanging two would
    // still compile.
    QTEST(UltimaEtiquetaLote(amostras, 3, produzido, 20, 400), "ultima");
}

// Builds a main with a QCoreApplication and no GUI, so the tests run without a display. The moc
// file included after it is needed because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestDecisoes)
#include "test_decisoes.moc"
