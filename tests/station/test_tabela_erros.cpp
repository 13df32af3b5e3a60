// The station's error table and its report on a real ERP database: the table's
// rows and texts; the report printed to a PDF, read back with poppler (pages,
// paper, texts, pictures of the pages) and its Data Matrix symbols decoded
// with dmtxread page by page; the company logo in the header, or nothing and
// no message when there is none.

#include "erpfixture.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "station/janela/U_TabelaErros.h"

#include <QDir>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// The codes in the table's order: the cycle's checks, then the automation's
// and the system's own failures.
QStringList CodigosEsperados()
{
    QStringList codigos;
    for (int i = 1; i <= 22; ++i)
        codigos << QStringLiteral("ERROR_%1").arg(i, 4, 10, QLatin1Char('0'));
    for (int i = 9992; i <= 9999; ++i)
        codigos << QStringLiteral("ERROR_%1").arg(i);
    return codigos;
}

// The error codes a text names, in order, each run of the same code once (a
// description may repeat its row's code).
QStringList CodigosNoTexto(const QString &texto)
{
    QStringList codigos;
    static const QRegularExpression codigo(QStringLiteral("ERROR_\\d{4}"));
    for (auto it = codigo.globalMatch(texto); it.hasNext();) {
        const QString c = it.next().captured();
        if (codigos.isEmpty() || codigos.last() != c)
            codigos << c;
    }
    return codigos;
}

// Runs a tool; empty with `erro` set when it failed. `diagnostico` takes
// what it wrote to its standard error.
QByteArray Executar(const QString &programa, const QStringList &argumentos, QString &erro,
                    QByteArray *diagnostico = nullptr)
{
    QProcess p;
    p.start(programa, argumentos);
    const bool terminou = p.waitForFinished(120000);
    const QByteArray saidaErro = p.readAllStandardError();
    if (!terminou || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        erro = programa + QStringLiteral(" failed: ") + p.errorString() + u' ' +
               QString::fromLocal8Bit(saidaErro);
        p.kill();
        p.waitForFinished();
        return {};
    }
    if (diagnostico)
        *diagnostico = saidaErro;
    return p.readAllStandardOutput();
}

// The share of a picture's area that is not (nearly) white.
double Tinta(const QImage &imagem, const QRect &area)
{
    const QRect r = area & imagem.rect();
    if (r.isEmpty())
        return 0;
    qint64 escuros = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(imagem.pixel(x, y)) < 200)
                ++escuros;
    return double(escuros) / (double(r.width()) * r.height());
}

} // namespace

class TestTabelaErros : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tabelaTemTrintaCodigosNaOrdem();
    void textosDaTabela_data();
    void textosDaTabela();
    void relatorioEmPdf_data();
    void relatorioEmPdf();
    void simbolosLidosPorPagina();

private:
    // The report printed to a PDF and its pages as pictures at 150 dpi.
    struct TImpresso
    {
        int paginas = 0;
        QImage imagem; // the header image after printing
        QString pdf;
        QStringList png;
    };
    // `anterior`: the header image an earlier printing of the same report left.
    TImpresso Imprimir(const QString &nome, bool visivel, const QImage &anterior = {});
    QString Texto(const QString &pdf, int pagina = 0);

    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    QTemporaryDir m_dir;
    MessageRecorder m_mensagens;
    QByteArray m_logotipo;
};

void TestTabelaErros::initTestCase()
{
    for (const char *ferramenta : {"pdfinfo", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(ferramenta)).isEmpty())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    MessageService::installRecorder(&m_mensagens);
    QVERIFY(openHost(m_erp, m_host, m_dm));
    // The demo company's logo, put back before each report that wants it.
    m_logotipo =
        ErpTestDatabase::scalar(m_host, "SELECT LOGOTIPO FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1")
            .toByteArray();
    QVERIFY2(!QImage::fromData(m_logotipo).isNull(), "the demo company has no logo");
}

void TestTabelaErros::cleanupTestCase()
{
    MessageService::installRecorder(nullptr);
    closeHost(m_host, m_dm);
}

void TestTabelaErros::tabelaTemTrintaCodigosNaOrdem()
{
    QStringList codigos;
    for (const TLinhaErro &l : Q_ListError())
        codigos << l.CODIGO;
    QCOMPARE(codigos, CodigosEsperados());
    // Every row has its description; only the box reading's errors, the
    // first ten, show what the automation sent.
    for (int i = 0; i < Q_ListError().size(); ++i) {
        const TLinhaErro &l = Q_ListError()[i];
        QVERIFY2(!l.DESCRICAO.isEmpty(), qPrintable(l.CODIGO));
        QCOMPARE(l.LABEL1.isEmpty(), i >= 10);
        QCOMPARE(l.LABEL2.isEmpty(), i >= 10);
    }
}

void TestTabelaErros::textosDaTabela_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");

    const QString quadro3 = "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g";
    const QString caixa3 = "CCCCCCCCCSSSSSSSSSSTPP%12345g";
    QTest::newRow("no pre-label: zeros for the box string")
        << "ERROR_0001"
        << "Não leitura de pré-etiqueta na balança"
        << "CB1_Balanza = 0000000000000000000000 Peso = 12345g"
        << "0000000000000000000000%12345g";
    QTest::newRow("no weight: zero grams") << "ERROR_0002"
                                           << "Não leitura de peso na balança"
                                           << "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g"
                                           << "CCCCCCCCCSSSSSSSSSSTPP%00000g";
    QTest::newRow("box used: the examples of ERROR_0003")
        << "ERROR_0005"
        << "Código com etiqueta de caixa gerada (Caixa já utilizada)" << quadro3 << caixa3;
    QTest::newRow("no order: the box string has no weight")
        << "ERROR_0006"
        << "Código sem ordem de produção" << quadro3 << "CCCCCCCCCSSSSSSSSSSTPP";
    QTest::newRow("no pieces: the description carries its code")
        << "ERROR_0010"
        << "ERROR_0010: Não leitura de quantidade de peças" << quadro3 << "CCCCCCCCCSSSSSSSSSST00%12345g";
    QTest::newRow("sample box: not the recorded message's text")
        << "ERROR_0020"
        << "Caixa selecionada para Coleta de Amostra."
        << ""
        << "";
    QTest::newRow("order weight reached: not the recorded message's text")
        << "ERROR_0021"
        << "O.P já atingiu a quantidade de peso programada para este produto."
        << ""
        << "";
    QTest::newRow("the longest description") << "ERROR_0017"
                                             << "Quantidade de peça informada ultrapassou a quantidade "
                                                "restante possível em relação a matéria prima "
                                                "que entrou na produção!"
                                             << ""
                                             << "";
    QTest::newRow("an apostrophe") << "ERROR_9993"
                                   << "Erro ao montar estrutura de leitura: Quantidade de tag's divergente"
                                   << ""
                                   << "";
    QTest::newRow("the last row") << "ERROR_9999"
                                  << "Erro geral"
                                  << ""
                                  << "";
}

void TestTabelaErros::textosDaTabela()
{
    QFETCH(QString, codigo);
    const auto &lista = Q_ListError();
    const auto l =
        std::find_if(lista.begin(), lista.end(), [&](const TLinhaErro &e) { return e.CODIGO == codigo; });
    QVERIFY(l != lista.end());
    QTEST(l->DESCRICAO, "descricao");
    QTEST(l->LABEL1, "label1");
    QTEST(l->LABEL2, "label2");
}

TestTabelaErros::TImpresso TestTabelaErros::Imprimir(const QString &nome, bool visivel,
                                                     const QImage &anterior)
{
    TImpresso impresso;
    impresso.pdf = m_dir.filePath(nome + QStringLiteral(".pdf"));
    {
        TppRListError relatorio;
        relatorio.ppImageLogotipoVisivel = visivel;
        relatorio.ppImageLogotipo = anterior;
        QPdfWriter escritor(impresso.pdf);
        escritor.setPageLayout(relatorio.Pagina());
        impresso.paginas = relatorio.Imprimir(&escritor);
        impresso.imagem = relatorio.ppImageLogotipo;
    }
    QString erro;
    const QString prefixo = m_dir.filePath(nome);
    Executar(QStringLiteral("pdftoppm"), {"-r", "150", "-png", impresso.pdf, prefixo}, erro);
    if (!erro.isEmpty()) {
        qWarning().noquote() << erro;
        return impresso;
    }
    // pdftoppm numbers the pages with as many digits as the last one needs.
    const QStringList arquivos =
        QDir(m_dir.path()).entryList({nome + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    for (const QString &a : arquivos)
        impresso.png << m_dir.filePath(a);
    return impresso;
}

QString TestTabelaErros::Texto(const QString &pdf, int pagina)
{
    QStringList argumentos{"-raw", "-enc", "UTF-8"};
    if (pagina > 0)
        argumentos << "-f" << QString::number(pagina) << "-l" << QString::number(pagina);
    argumentos << pdf << "-";
    QString erro;
    const QString texto = QString::fromUtf8(Executar(QStringLiteral("pdftotext"), argumentos, erro));
    if (!erro.isEmpty())
        qWarning().noquote() << erro;
    return texto;
}

void TestTabelaErros::relatorioEmPdf_data()
{
    QTest::addColumn<bool>("logotipoNoBanco");
    QTest::addColumn<bool>("imagemVisivel");
    QTest::addColumn<bool>("imagemAnterior");
    QTest::addColumn<bool>("logotipoImpresso");

    QTest::newRow("company with a logo") << true << true << false << true;
    // As when the logo was removed while the report was previewed.
    QTest::newRow("company without a logo") << false << true << true << false;
    QTest::newRow("header image hidden") << true << false << false << false;
}

void TestTabelaErros::relatorioEmPdf()
{
    QFETCH(bool, logotipoNoBanco);
    QFETCH(bool, imagemVisivel);
    QFETCH(bool, imagemAnterior);
    QFETCH(bool, logotipoImpresso);

    ErpTestDatabase::exec(
        m_host, "UPDATE ORVEX_FIS.EMPRESA SET LOGOTIPO = ? WHERE CODIGO_EMPRESA = 1",
        {logotipoNoBanco ? QVariant(m_logotipo) : QVariant(QMetaType(QMetaType::QByteArray))});
    m_mensagens.clear();
    const QString nome = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QImage logotipo = QImage::fromData(m_logotipo);
    const TImpresso impresso = Imprimir(nome, imagemVisivel, imagemAnterior ? logotipo : QImage());
    QVERIFY(m_mensagens.messages().isEmpty());
    QCOMPARE(impresso.imagem, logotipoImpresso ? logotipo : QImage());
    QVERIFY(impresso.paginas >= 2);

    QString erro;
    const QString info = QString::fromUtf8(Executar(QStringLiteral("pdfinfo"), {impresso.pdf}, erro));
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    const QRegularExpressionMatch paginas =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    QVERIFY2(paginas.hasMatch(), qPrintable(info));
    QCOMPARE(paginas.captured(1).toInt(), impresso.paginas);
    // Letter: 8.5 × 11 inches.
    const QRegularExpressionMatch papel =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    QVERIFY2(papel.hasMatch(), qPrintable(info));
    QVERIFY2(qAbs(papel.captured(1).toDouble() - 612) < 1 && qAbs(papel.captured(2).toDouble() - 792) < 1,
             qPrintable(papel.captured()));

    // Every code once, in the table's order; every page with its header and
    // its number out of the whole.
    QCOMPARE(CodigosNoTexto(Texto(impresso.pdf)), CodigosEsperados());
    for (int n = 1; n <= impresso.paginas; ++n) {
        const QString texto = Texto(impresso.pdf, n);
        QVERIFY2(texto.contains(QStringLiteral("Tabela de Erros do PLC / ERP")), qPrintable(texto));
        QVERIFY2(texto.contains(QStringLiteral("Código DataMatrix")), qPrintable(texto));
        QVERIFY2(texto.contains(QStringLiteral("Descrição do Erro")), qPrintable(texto));
        QVERIFY2(texto.contains(QStringLiteral("Página %1 de %2").arg(n).arg(impresso.paginas)),
                 qPrintable(texto));
        QVERIFY2(!CodigosNoTexto(texto).isEmpty(), qPrintable(texto));
    }
    QVERIFY(Texto(impresso.pdf, 1).contains(QStringLiteral("Não leitura de pré-etiqueta na balança")));

    // The logo's area of the header, as the page's picture shows it.
    QCOMPARE(impresso.png.size(), impresso.paginas);
    const QImage primeira(impresso.png.first());
    QVERIFY(!primeira.isNull());
    const double pixelsPorMm = 150 / 25.4;
    const QRectF mm = TppRListError::AreaLogotipo().translated(6.35, 6.35);
    const QRect area(QPointF(mm.topLeft() * pixelsPorMm).toPoint(),
                     QPointF(mm.bottomRight() * pixelsPorMm).toPoint());
    const double tinta = Tinta(primeira, area);
    if (logotipoImpresso)
        QVERIFY2(tinta > 0.05, qPrintable(QString::number(tinta)));
    else
        QCOMPARE(tinta, 0.0);

    if (logotipoNoBanco && imagemVisivel) {
        // Pictures of the sheets for a person to look at.
        QDir pasta(QStringLiteral(SCREENSHOT_DIR));
        for (const QString &antigo :
             pasta.entryList({QStringLiteral("tabela-erros-pagina-*.png")}, QDir::Files))
            pasta.remove(antigo);
        for (int n = 0; n < impresso.png.size(); ++n)
            QVERIFY(QFile::copy(impresso.png[n],
                                pasta.filePath(QStringLiteral("tabela-erros-pagina-%1.png").arg(n + 1))));
    }
}

// A scanner reads every code off the sheet: on each page, dmtxread decodes
// exactly the codes printed there, top to bottom.
void TestTabelaErros::simbolosLidosPorPagina()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dmtxread")).isEmpty())
        QSKIP("dmtxread is not installed (scripts/setup.sh installs dmtx-utils)");
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_FIS.EMPRESA SET LOGOTIPO = ? WHERE CODIGO_EMPRESA = 1",
                          {QVariant(m_logotipo)});
    const TImpresso impresso = Imprimir(QStringLiteral("datamatrix"), true);
    QCOMPARE(impresso.png.size(), impresso.paginas);
    QStringList todos;
    for (int n = 1; n <= impresso.paginas; ++n) {
        const QStringList impressos = CodigosNoTexto(Texto(impresso.pdf, n));
        QVERIFY(!impressos.isEmpty());
        // dmtxread stops once it has as many symbols as the page prints
        // codes: after the last symbol, a full scan of a page of text and
        // rules takes it minutes. A symbol it cannot read leaves it short.
        QString erro;
        QByteArray cantos;
        const QStringList lidos =
            QString::fromUtf8(
                Executar(QStringLiteral("dmtxread"),
                         {"-n", "-R", "-N", QString::number(impressos.size()), impresso.png[n - 1]}, erro,
                         &cantos))
                .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // -R writes each symbol's four corners ("x,y:" from the picture's top
        // left) to the standard error, in the order of the texts.
        const QStringList pontos = QString::fromLatin1(cantos).split(u':', Qt::SkipEmptyParts);
        QCOMPARE(pontos.size(), 4 * lidos.size());
        QList<QPair<int, QString>> porAltura;
        for (int i = 0; i < lidos.size(); ++i) {
            int topo = INT_MAX;
            for (int c = 0; c < 4; ++c)
                topo = std::min(topo, pontos[4 * i + c].section(u',', 1, 1).toInt());
            porAltura.append({topo, lidos[i]});
        }
        std::sort(porAltura.begin(), porAltura.end());
        QStringList codigos;
        for (const auto &l : porAltura)
            codigos << l.second;
        QCOMPARE(codigos, impressos);
        todos << codigos;
    }
    QCOMPARE(todos, CodigosEsperados());
}

QTEST_MAIN(TestTabelaErros)
#include "test_tabela_erros.moc"
