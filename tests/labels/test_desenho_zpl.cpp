// Our own picture of a printed label (DesenharZPL), checked as a scanner and
// an eye would check a printed one: the demo database's labels, printed by the
// station's renderer to a file port, drawn, and their barcodes decoded by
// zbarimg; one label against the reference renderer the label tests use
// (Node's zpl-renderer-js) pixel by pixel; and hostile texts, which must
// neither crash nor grow the picture.

#include "codigosbarras.h"
#include "erpfixture.h"
#include "labels/U_DesenhoZPL.h"
#include "labels/U_EtiquetaZPL.h"
#include "labels/U_NumeroCaixa.h"
#include "labels/U_ParametrosEtiqueta.h"
#include "platform/settings.h"
#include "shared/U_Datamodule_Library.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The GS1 check digit of a digit string without it.
QChar DigitoGs1(const QString &digitos)
{
    // The weights run 3, 1, 3, 1 from the rightmost digit, whatever the length. For 789100012345
    // the sum is 76, so the check digit is 4.
    int soma = 0;
    for (qsizetype i = 0; i < digitos.size(); ++i)
        soma += digitos.at(digitos.size() - 1 - i).digitValue() * (i % 2 == 0 ? 3 : 1);
    // The outer % 10 turns a 10 into 0 when the sum is already a multiple of ten.
    return QChar('0' + (10 - soma % 10) % 10);
}

int PontosPorMm(const QString &resolucao)
{
    // The codes "1", "2" and "3" are the 203, 300 and 600 dpi rows of etiquetasDemo_data; anything
    // other than "2" or "3" counts as 8 dots per mm.
    return resolucao == QLatin1String("3") ? 24 : resolucao == QLatin1String("2") ? 12 : 8;
}

// A label's size in dots, from its own ^PW and ^LL.
QSize TamanhoRotulo(const QString &zpl)
{
    const auto pontos = [&](const char *comando) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\^%1(\\d+)").arg(comando)).match(zpl);
        // Only the first match counts. A label without the command gives 0, which etiquetasDemo
        // refuses before it draws.
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QSize(pontos("PW"), pontos("LL"));
}

// Black where a printer would burn a dot.
QImage Binaria(const QImage &imagem)
{
    // The conversion gives a separate picture with one byte per pixel, so x indexes the row
    // directly below and the caller's picture stays as it was. Forcing each grey to 0 or 255 lets
    // Diferenca compare plain bytes without counting soft edges as differences.
    QImage cinza = imagem.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < cinza.height(); ++y) {
        uchar *linha = cinza.scanLine(y);
        for (int x = 0; x < cinza.width(); ++x)
            linha[x] = linha[x] < 128 ? 0 : 255;
    }
    return cinza;
}

// The share of pixels (0..1) that differ between two binary pictures of one
// size, within `area`.
double Diferenca(const QImage &a, const QImage &b, const QRect &area)
{
    qint64 diferentes = 0;
    // The area is clipped to a's bounds and b is then read with the same coordinates, so both
    // pictures must have one size and come from Binaria. The caller compares the sizes first.
    const QRect r = area & a.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar *la = a.constScanLine(y);
        const uchar *lb = b.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            diferentes += la[x] != lb[x];
    }
    // An area wholly outside the picture counts as completely different, so a bar or line that
    // falls off the label fails the check instead of passing with nothing compared.
    return r.isEmpty() ? 1.0 : double(diferentes) / (qint64(r.width()) * r.height());
}

} // namespace

// Caixa builds a box from the demo database, Imprimir turns it into the ZPL the station would
// send, and the slots draw that ZPL with DesenharZPL and judge the picture. codigos and
// entradasHostis skip the first two steps and draw ZPL written in their rows. initTestCase must
// have opened the database before Caixa or Imprimir is called.
class TestDesenhoZpl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void etiquetasDemo_data();
    void etiquetasDemo();
    void comparacaoReferencia();
    void codigos_data();
    void codigos();
    void entradasHostis_data();
    void entradasHostis();

private:
    TEtiqueta Caixa(qlonglong codigoProduto);
    QByteArray Imprimir(const TEtiqueta &e, double idLayout, const QString &resolucao);

    // Members are destroyed in reverse order, so the database object, declared first, outlives the
    // data module and the connection handle.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    QTemporaryDir m_dir;
    // Numbers both the printer ports of Imprimir and the pictures of codigos. It is raised before
    // use and never reset, so no file name in m_dir comes up twice.
    int m_impressoes = 0;
};

void TestDesenhoZpl::initTestCase()
{
    // Pictures saved here remain after the run for someone to look at, unlike those in m_dir,
    // which is deleted with the test object.
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    // Set before openHost, so that code run from there on finds the station name in the
    // environment.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestDesenhoZpl::cleanupTestCase()
{
    closeHost(m_host, m_dm);
}

// A box of a demo product on line 04, recorded as the station records it.
TEtiqueta TestDesenhoZpl::Caixa(qlonglong codigoProduto)
{
    QSqlQuery q(m_host);
    q.prepare("SELECT SEQUENCIAL_PRODUTO, DIAS_VALIDADE FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = ?");
    q.addBindValue(codigoProduto);
    // QVERIFY returns without a value and so cannot be used in a function that returns a
    // TEtiqueta; qFatal ends the run instead, as no label can be built without the product.
    if (!q.exec() || !q.next())
        qFatal("no demo product %lld", codigoProduto);
    TEtiqueta e;
    e.codigoProduto = QString::number(codigoProduto);
    e.sequencialProduto = q.value(0).toDouble();
    e.idLinhaProducao = 4;
    e.codigoEmpresa = ErpTestDatabase::scalar(
        m_host, "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = 4");
    e.qtdPC = 3;
    e.taraCaixa = 0.5L;
    // Gross is net plus tare, 18.25 + 0.5 = 18.75. The net weight comes back in the box barcode as
    // 001825.
    e.pesoLiquido = 18.25L;
    e.pesoBruto = 18.75L;
    // A fixed date keeps the label's data the same on each run; the barcode shows it as 261215.
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.dataImpressa = e.dataProducao;
    e.dataValidade = e.dataProducao.addDays(q.value(1).toInt());
    e.numeroLote = 42;
    // Set last, because GerarNumeroCaixa is given the box as filled so far.
    e.numeroCaixa = GerarNumeroCaixa(e, "Data_Base");
    return e;
}

// Prints one label through the station's own code and returns the bytes that reached the port. The
// result is empty when printing fails or the file cannot be opened.
QByteArray TestDesenhoZpl::Imprimir(const TEtiqueta &e, double idLayout, const QString &resolucao)
{
    // A file as the printer, through the installation's alias as a station would have it.
    const QString porta = QStringLiteral("LP%1").arg(++m_impressoes);
    const QString arquivo = m_dir.filePath(porta + QStringLiteral(".prn"));
    // The setting that ties this port name to the file must be in the environment before
    // ImprimirEtiquetaZPL is given the port. Each call takes a new name, LP1, LP2 and so on, and
    // so never reads an earlier label.
    qputenv(platform::Settings::environmentName(QStringLiteral("printer/") + porta).toLatin1().constData(),
            QFile::encodeName(arquivo));
    const QString sql =
        ErpTestDatabase::scalar(m_host, "SELECT SQL FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = ?",
                                {idLayout})
            .toString();
    // The layout's own SQL, read from its row above, and the box together fill the parameter list
    // that is then printed.
    TParametrosEtiquetaList lista;
    PreencherParametrosEtiqueta(lista, e, sql, "Data_Base");
    if (!ImprimirEtiquetaZPL(lista, porta, {}, resolucao, idLayout))
        return {};
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestDesenhoZpl::etiquetasDemo_data()
{
    // Row values must have exactly the column's type, hence 5.0 for the layout and LL on the
    // product codes. The picture names must differ, as all go to one directory.
    QTest::addColumn<double>("layout");
    QTest::addColumn<QString>("resolucao");
    QTest::addColumn<qlonglong>("produto");
    QTest::addColumn<QString>("imagem");
    QTest::newRow("box label, 203 dpi") << 5.0 << "1" << 12345LL << "desenho-etiqueta-caixa-203dpi.png";
    QTest::newRow("box label, 300 dpi") << 5.0 << "2" << 12345LL << "desenho-etiqueta-caixa-300dpi.png";
    QTest::newRow("box label, 600 dpi") << 5.0 << "3" << 12345LL << "desenho-etiqueta-caixa-600dpi.png";
    QTest::newRow("box label without a GTIN")
        << 5.0 << "1" << 12347LL << "desenho-etiqueta-caixa-sem-gtin.png";
    QTest::newRow("product pre-label") << 1.0 << "1" << 12345LL << "desenho-pre-etiqueta-produto.png";
    QTest::newRow("quantity pre-label") << 2.0 << "1" << 12345LL << "desenho-pre-etiqueta-quantidade.png";
}

// Every barcode of a demo label, drawn by us, reads back as the data the
// label was printed with; nothing of these labels goes undrawn.
void TestDesenhoZpl::etiquetasDemo()
{
    // The expected texts are built from the box and the database, never from the ZPL, so an error
    // in the printed label shows up as well as one in the drawing.
    QFETCH(double, layout);
    QFETCH(QString, resolucao);
    QFETCH(qlonglong, produto);
    QFETCH(QString, imagem);
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");

    TEtiqueta e = Caixa(produto);
    QStringList esperados;
    if (layout == 5.0) {
        esperados << "CODE-128:" + e.numeroCaixa;
        const QString ean =
            ErpTestDatabase::scalar(
                m_host, "SELECT CODIGO_BARRA FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = ?", {produto})
                .toString();
        // A product without a bar code has only the box number's barcode on its label; the row for
        // product 12347 covers this.
        if (!ean.isEmpty()) {
            // The EAN's own check digit is dropped and worked out again, because the leading 9
            // changes the sum. For 7891000123454 the 9 adds 27 to 76, giving 103, so the digit
            // becomes 7 and the GTIN 97891000123457.
            const QString gtin = "9" + ean.left(12) + DigitoGs1("9" + ean.left(12));
            // GS1 identifiers: 01 is the GTIN, 3102 the net weight in kg with two decimals on six
            // digits, 11 and 17 the production and expiry dates, 10 the lot. The lot has no fixed
            // length, so it stands last and needs no separator after it.
            esperados << "CODE-128/GS1:01" + gtin + "3102" +
                             QStringLiteral("%1").arg(qRound64(double(e.pesoLiquido) * 100), 6, 10,
                                                      QChar('0')) +
                             "11" + e.dataProducao.toString("yyMMdd") + "17" +
                             e.dataValidade.toString("yyMMdd") + "10" + QString::number(e.numeroLote);
        }
    } else {
        // A pre-label's key is the job's box number; its barcode is what the
        // station's reader reads: product, pre-label, flags, pieces, "%".
        const qlonglong preEtiqueta =
            ErpTestDatabase::scalar(m_host,
                                    "SELECT MIN(ID_PRE_ETIQUETA) FROM ORVEX_PCP.PRE_ETIQUETA WHERE "
                                    "CODIGO_PRODUTO = ? AND ID_LINHA_PRODUCAO = 4",
                                    {produto})
                .toLongLong();
        // MIN over no rows is NULL, which reads as 0, so this stops the test when the product has
        // no pre-label on the line.
        QVERIFY(preEtiqueta > 0);
        e.numeroCaixa = QString::number(preEtiqueta);
        // For product 12345, pre-label 7 and 3 pieces this gives 0000123450000000007R1003%. The
        // last % has no digit after it, so arg() leaves it alone.
        esperados << QStringLiteral("CODE-128:%1%2R10%3%")
                         .arg(produto, 9, 10, QChar('0'))
                         .arg(preEtiqueta, 10, 10, QChar('0'))
                         .arg(e.qtdPC, 2, 10, QChar('0'));
    }
    // QCOMPARE compares lists item by item, so the expected texts need one fixed order.
    esperados.sort();

    const QString zpl = QString::fromUtf8(Imprimir(e, layout, resolucao));
    // The ^XA check also catches the empty result Imprimir gives on failure.
    QVERIFY2(zpl.startsWith("^XA") && !zpl.contains("<<"), qPrintable(zpl));
    const int ppm = PontosPorMm(resolucao);
    const QSize rotulo = TamanhoRotulo(zpl);
    QVERIFY2(rotulo.width() > 0 && rotulo.height() > 0, qPrintable(zpl));

    // The division is done in doubles so that the size comes back to the same dots: 812 dots at 8
    // per mm are 101.5 mm, while a whole 101 would draw only 808.
    const TDesenhoZPL desenho =
        DesenharZPL(zpl, ppm, double(rotulo.width()) / ppm, double(rotulo.height()) / ppm);
    QCOMPARE(desenho.imagem.size(), rotulo);
    QCOMPARE(desenho.naoDesenhados, QStringList());
    const QString png = QDir(SCREENSHOT_DIR).filePath(imagem);
    QVERIFY(desenho.imagem.save(png));

    QString erro;
    const QStringList lidos = LerCodigos(png, erro);
    // Checked before the texts, so that a reader that failed shows its own message and not just a
    // list that does not match.
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    QCOMPARE(lidos, esperados);
}

// The box label against the reference renderer: both binarised, the share of
// dots that differ. Text differs (other fonts); bars and boxes must not, so
// the bar areas are measured apart and held tighter.
void TestDesenhoZpl::comparacaoReferencia()
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        QSKIP("node is not installed (scripts/setup.sh installs it)");
    if (!QFile::exists(QStringLiteral(ZPL_RENDER_MODULES "/zpl-renderer-js/package.json")))
        QSKIP("zpl-renderer-js is not installed in " ZPL_RENDER_MODULES
              " (tests/tools/zpl/install.sh BUILD_DIR installs it)");

    const TEtiqueta e = Caixa(12345);
    const QByteArray zpl = Imprimir(e, 5, "1");
    const QSize rotulo = TamanhoRotulo(QString::fromUtf8(zpl));
    QVERIFY(rotulo.isValid());
    const QString entrada = m_dir.filePath("referencia.zpl");
    const QString referencia = QDir(SCREENSHOT_DIR).filePath("desenho-referencia-caixa-203dpi.png");
    {
        // The inner block closes the file before node starts; until then part of the ZPL could
        // still sit in the write buffer.
        QFile f(entrada);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(zpl);
    }
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets node find the renderer's modules outside the script's own folders. The rest of the
    // system environment is kept.
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(ZPL_RENDER_MODULES));
    node.setProcessEnvironment(env);
    // The script takes the label's width and height in mm, the dots per mm, the picture to write
    // and the ZPL to read, in this order.
    node.start(QStringLiteral("node"),
               {QStringLiteral(ZPL_RENDER_SCRIPT), QString::number(rotulo.width() / 8.0),
                QString::number(rotulo.height() / 8.0), QStringLiteral("8"), referencia, entrada});
    QVERIFY(node.waitForFinished(120000));
    QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());

    const QImage deles = Binaria(QImage(referencia));
    const QImage desenho =
        DesenharZPL(QString::fromUtf8(zpl), 8, rotulo.width() / 8.0, rotulo.height() / 8.0).imagem;
    QVERIFY(desenho.save(QDir(SCREENSHOT_DIR).filePath("desenho-comparado-caixa-203dpi.png")));
    const QImage nossa = Binaria(desenho);
    // Diferenca needs equal sizes. A reference picture that could not be loaded is a null image
    // and stops the test here as well.
    QCOMPARE(nossa.size(), deles.size());

    // The bar areas (from each barcode's origin, its ^BY height down) and the
    // lines (^GB), each across the label.
    QList<QRect> barras;
    // Captures the origin's x and y and the height from ^BY; the ratio between them may be empty.
    // ^FO50,100^BY2,3,150 gives the rows 100 to 249 over the whole label width.
    const QRegularExpression codigo(QStringLiteral("\\^FO(\\d+),(\\d+)\\^BY\\d+,[\\d.]*,(\\d+)"));
    for (auto it = codigo.globalMatch(QString::fromUtf8(zpl)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        barras << QRect(0, m.captured(2).toInt(), rotulo.width(), m.captured(3).toInt());
    }
    // The box label has two barcodes. If its layout came to write them in a form the pattern
    // misses, the test would stop here instead of leaving them unmeasured.
    QCOMPARE(barras.size(), 2);
    const QRegularExpression caixa(QStringLiteral("\\^FO\\d+,(\\d+)\\^GB\\d+,(\\d+)"));
    for (auto it = caixa.globalMatch(QString::fromUtf8(zpl)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        barras << QRect(0, m.captured(1).toInt(), rotulo.width(), m.captured(2).toInt());
    }
    // More than two areas means that at least one ^GB line was found besides the barcodes.
    QVERIFY(barras.size() > 2);

    const double total = Diferenca(nossa, deles, nossa.rect());
    // Logged before any limit is applied, so the figures are there even when a check below fails.
    qInfo("differing dots: %.2f%% of the label", total * 100);
    for (const QRect &r : barras) {
        const double d = Diferenca(nossa, deles, r);
        qInfo("differing dots: %.2f%% of the bars or line at y %d", d * 100, r.top());
        // The limit applies to each area by itself: of a bar area 800 dots wide and 150 high,
        // fewer than 1200 dots may differ. A damaged barcode cannot hide in the average of the
        // whole label.
        QVERIFY2(d < 0.01, qPrintable(QString::number(d * 100) + "% of the bars or line differ"));
    }
    QVERIFY2(total < 0.05, qPrintable(QString::number(total * 100) + "% of the label differs"));
}

void TestDesenhoZpl::codigos_data()
{
    // lido is what zbarimg reports: the kind of code, a colon, then the data.
    QTest::addColumn<QString>("zpl");
    QTest::addColumn<QString>("lido");
    // The ZPL holds 12 digits and the drawing must add the 13th, which is 4 for this number.
    QTest::newRow("EAN-13, check digit by the printer")
        << "^XA^FO100,100^BY3^BEN,150,Y^FD789100012345^FS^XZ"
        << QStringLiteral("EAN-13:789100012345") + DigitoGs1("789100012345");
    // This code packs digits in pairs, so the data has an even number of them.
    QTest::newRow("Interleaved 2 of 5, ratio 2.5") << "^XA^FO100,100^BY3,2.5,150^B2N,,Y^FD12345678^FS^XZ"
                                                   << "I2/5:12345678";
    // The HA, in front sets the error correction level and the input mode. It is not data, so the
    // reader must not give it back.
    QTest::newRow("QR") << "^XA^CI28^FO100,100^BQN,2,6^FDHA,CAIXA 42 / LOTE 7^FS^XZ"
                        << "QR-Code:CAIXA 42 / LOTE 7";
    // >; and >8 are control marks, the start code and FNC1. They must not appear in the text read,
    // but FNC1 is what makes the reader call the code GS1.
    QTest::newRow("GS1-128 from >;>8")
        << "^XA^FO50,100^BY2^BCN,150^FD>;>80197891000123458310200182510L7^FS^XZ"
        << "CODE-128/GS1:0197891000123458310200182510L7";
    QTest::newRow("Code 128 turned 90 degrees") << "^XA^FO100,100^BY3^BCR,150,N^FD12345^FS^XZ"
                                                << "CODE-128:12345";
    // Reversed over white, the bars come out black.
    QTest::newRow("Code 128 reversed") << "^XA^FO100,100^BY3^FR^BCN,150,N^FDABC-1^FS^XZ"
                                       << "CODE-128:ABC-1";
}

// Each barcode kind drawn reads back as its data.
void TestDesenhoZpl::codigos()
{
    QFETCH(QString, zpl);
    QFETCH(QString, lido);
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
    // These labels carry no size of their own; 100 mm at 8 dots per mm leaves 800 dots each way
    // for the code.
    const TDesenhoZPL d = DesenharZPL(zpl, 8, 100, 100);
    QCOMPARE(d.naoDesenhados, QStringList());
    const QString png = m_dir.filePath(QStringLiteral("codigo%1.png").arg(++m_impressoes));
    QVERIFY(d.imagem.save(png));
    QString erro;
    // A list of one text: a second code found in the picture fails the row too.
    QCOMPARE(LerCodigos(png, erro), QStringList{lido});
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

void TestDesenhoZpl::entradasHostis_data()
{
    QTest::addColumn<QString>("zpl");
    QTest::addColumn<QStringList>("naoDesenhados");
    QString muitasOrigens = "^XA";
    // The remainders keep the origins inside 800 by 1200 dots, the size of the first picture
    // entradasHostis asks for.
    for (int i = 0; i < 10000; ++i)
        muitasOrigens += QStringLiteral("^FO%1,%2").arg(i % 800).arg(i % 1200);
    QString muitosCampos = "^XA^A0N,40,40";
    for (int i = 0; i < 10000; ++i)
        muitosCampos += QStringLiteral("^FO%1,%2^FDtext^FS").arg(i % 800).arg(i % 1200);

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("no ^XA") << "^FO10,10^FDx^FS"
                            << QStringList{"^FO (before ^XA)", "^FD (before ^XA)", "^FS (before ^XA)"};
    QTest::newRow("box out of range") << "^XA^GB99999,99999,99999^FS^XZ" << QStringList();
    // Out-of-range or huge numbers are not reported as undrawn, so these rows expect an empty list
    // and leave it to the size checks to hold the picture down.
    QTest::newRow("largest box") << "^XA^FO32000,32000^GB32000,32000,32000,B,8^FS^XZ" << QStringList();
    QTest::newRow("huge label") << "^XA^PW99999^LL99999^LH99999,99999^FO1,1^GB10,10,10^FS^XZ"
                                << QStringList();
    QTest::newRow("negative origin") << "^XA^FO-5,-5^A0N,-3,-9^FDx^FS^XZ" << QStringList();
    // A barcode with empty data is passed over without a report, while the letters in the EAN-13
    // row below are named as undrawn.
    QTest::newRow("Code 128 without data") << "^XA^FO10,10^BCN,100,Y^FD^FS^XZ" << QStringList();
    QTest::newRow("EAN-13 of letters") << "^XA^FO10,10^BEN,100^FDabc^FS^XZ" << QStringList{"^BE"};
    QTest::newRow("GS1 that is not") << "^XA^FO10,10^BCN,100,Y,N,N,D^FD(99^FS^XZ" << QStringList{"^BC"};
    QTest::newRow("unknown command") << "^XA^ZZ1,2^FO5,5^FDx^FS^XZ" << QStringList{"^ZZ"};
    QTest::newRow("truncated") << "^XA^F" << QStringList{"^F"};
    // Four carets and three tildes give one entry each: a name is listed once, however often it
    // occurs.
    QTest::newRow("lone carets") << "^^^~~~^" << QStringList{"^ (before ^XA)", "~ (before ^XA)"};
    QTest::newRow("10,000 ^FO") << muitasOrigens << QStringList();
    // Unlike the origins alone, this many text fields reaches a drawing limit, and that too is
    // reported in a single entry.
    QTest::newRow("10,000 text fields") << muitosCampos << QStringList{"^FD (too much to draw)"};
    QTest::newRow("huge font, long text")
        << "^XA^FO0,0^A0N,3000,3000^FB32000,9999,9999,J^FD" + QString(100000, u'W') + "^FS^XZ"
        << QStringList();
    // 5,000 digits still fit a QR code at level L, which holds up to 7,089, so nothing is
    // reported.
    QTest::newRow("QR of 5,000 characters")
        << "^XA^FO0,0^BQN,2,10^FDLA," + QString(5000, u'9') + "^FS^XZ" << QStringList();
    // Only the first label is drawn; each command after its ^XZ is named, the second ^XA included.
    QTest::newRow("second label") << "^XA^FO1,1^FDa^FS^XZ^XA^FO1,1^FDb^FS^XZ"
                                  << QStringList{"^XA (after ^XZ)", "^FO (after ^XZ)", "^FD (after ^XZ)",
                                                 "^FS (after ^XZ)", "^XZ (after ^XZ)"};
}

// Label texts come from database rows: whatever they hold, the picture is
// drawn, stays within its bounds, and names what it could not draw.
void TestDesenhoZpl::entradasHostis()
{
    QFETCH(QString, zpl);
    QFETCH(QStringList, naoDesenhados);
    // An ordinary size, one far too large (99999 mm at 24 dots is about 2.4 million dots a side)
    // and one that makes no sense, with zero density, a negative width and a height that is not a
    // number. The tuples must all have the same types, hence 100.0 and -1.0.
    for (const auto &[ppm, largura, altura] :
         {std::tuple{8, 100.0, 150.0}, std::tuple{24, 99999.0, 99999.0}, std::tuple{0, -1.0, qQNaN()}}) {
        const TDesenhoZPL d = DesenharZPL(zpl, ppm, largura, altura);
        QVERIFY(!d.imagem.isNull());
        QVERIFY(d.imagem.width() <= 8000 && d.imagem.height() <= 8000);
        // The limit on the sides is not enough, since 8000 by 8000 is 64 million dots. With this
        // one, a picture 8000 wide may be at most 2097 high.
        QVERIFY(qint64(d.imagem.width()) * d.imagem.height() <= 16LL * 1024 * 1024);
        // A copy, because the reasons are cut from the names below. Only names starting with ^B
        // are cut, so "^FD (too much to draw)" stays whole.
        QStringList nomes = d.naoDesenhados;
        // A failed barcode names zint's reason after its command.
        for (QString &n : nomes)
            if (n.startsWith("^B") && n.contains(" ("))
                n = n.left(n.indexOf(" ("));
        // The same list is expected for all three sizes: what goes undrawn must depend on the
        // label's text, not on the picture asked for.
        QCOMPARE(nomes, naoDesenhados);
    }
}

// The class is declared in a .cpp file, so the code moc generates for it has to be included here,
// after the class.
QTEST_MAIN(TestDesenhoZpl)
#include "test_desenho_zpl.moc"
