// The demo database's label layouts, printed as the station prints them and
// read back as a scanner at the dock reads them: every printer text is
// rendered to a picture (Node's zpl-renderer-js, installed by the test set-up)
// and its barcodes are decoded (zbarimg). A renderer is tolerant (unknown
// commands are ignored, fields off the label are cut), so what counts is what
// the barcodes decode to.

#include "erpfixture.h"
#include "labels/U_EtiquetaZPL.h"
#include "labels/U_LayoutAntigo.h"
#include "labels/U_NumeroCaixa.h"
#include "labels/U_ParametrosEtiqueta.h"
#include "platform/settings.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_DecisoesCaixa.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

// One barcode as zbar read it.
struct Simbolo
{
    QString tipo;     // "CODE-128", "EAN-13", ...
    QString dados;    // as zbar prints it: a GS1 element string without its leading FNC1
    bool gs1 = false; // the symbol started with FNC1 (GS1-128)
};

// The barcodes zbar finds in a picture; `erro` says why it could not look.
QList<Simbolo> LerCodigos(const QString &png, QString &erro)
{
    QProcess p;
    p.start(QStringLiteral("zbarimg"),
            {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--xml"), png});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        erro = QStringLiteral("zbarimg did not run: ") + p.errorString();
        return {};
    }
    // 4: nothing found, which the caller judges.
    if (p.exitCode() != 0 && p.exitCode() != 4) {
        erro = QStringLiteral("zbarimg failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    QList<Simbolo> simbolos;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("symbol")) {
            Simbolo s;
            s.tipo = xml.attributes().value(QLatin1String("type")).toString();
            s.gs1 = xml.attributes().value(QLatin1String("modifiers")).toString().split(',').contains("GS1");
            simbolos << s;
        } else if (xml.name() == QLatin1String("data") && !simbolos.isEmpty()) {
            // Data that is not text comes in base64.
            const bool base64 = xml.attributes().value(QLatin1String("format")) == QLatin1String("base64");
            const QString texto = xml.readElementText();
            simbolos.last().dados =
                base64 ? QString::fromUtf8(QByteArray::fromBase64(texto.toLatin1())) : texto;
        }
    }
    if (xml.hasError())
        erro = QStringLiteral("zbarimg's XML: ") + xml.errorString();
    return simbolos;
}

// The ZPL renderer, one Node process for all the labels of the test (loading
// the renderer takes longer than a label).
class RenderizadorZpl
{
public:
    // Why labels cannot be rendered here; empty when they can.
    static QString Ausencia()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            return QStringLiteral("node is not installed (scripts/setup.sh installs it)");
        if (!QFile::exists(QStringLiteral(ZPL_RENDER_MODULES "/zpl-renderer-js/package.json")))
            return QStringLiteral("zpl-renderer-js is not installed in " ZPL_RENDER_MODULES
                                  " (tests/tools/zpl/install.sh BUILD_DIR installs it)");
        return {};
    }

    ~RenderizadorZpl()
    {
        if (m_node.state() != QProcess::NotRunning) {
            m_node.closeWriteChannel();
            if (!m_node.waitForFinished(30000))
                m_node.kill();
        }
    }

    // Renders one label; returns the renderer's complaint, empty on success.
    QString Renderizar(const QByteArray &zpl, double larguraMm, double alturaMm, int pontosPorMm,
                       const QString &png)
    {
        if (m_node.state() == QProcess::NotRunning) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(ZPL_RENDER_MODULES));
            m_node.setProcessEnvironment(env);
            m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_node.start(QStringLiteral("node"),
                         {QStringLiteral(ZPL_RENDER_SCRIPT), QStringLiteral("--serve")});
            if (!m_node.waitForStarted())
                return QStringLiteral("node did not start: ") + m_node.errorString();
        }
        const QJsonObject pedido{{"zpl", QString::fromUtf8(zpl)},
                                 {"widthMm", larguraMm},
                                 {"heightMm", alturaMm},
                                 {"dotsPerMm", pontosPorMm},
                                 {"out", png}};
        m_node.write(QJsonDocument(pedido).toJson(QJsonDocument::Compact) + '\n');
        while (!m_node.canReadLine()) {
            if (!m_node.waitForReadyRead(120000))
                return QStringLiteral("the renderer gave no answer: ") + m_node.errorString();
        }
        const QString resposta = QString::fromUtf8(m_node.readLine()).trimmed();
        return resposta == QStringLiteral("ok ") + png ? QString() : resposta;
    }

private:
    QProcess m_node;
};

// Dots per millimetre of a printer resolution code.
int PontosPorMm(const QString &resolucao)
{
    return resolucao == QLatin1String("3") ? 24 : resolucao == QLatin1String("2") ? 12 : 8;
}

QString Dpi(const QString &resolucao)
{
    return resolucao == QLatin1String("3") ? "600dpi" : resolucao == QLatin1String("2") ? "300dpi" : "203dpi";
}

// The GS1 check digit of a digit string without its check digit (GTIN-8 to
// GTIN-14, SSCC alike): weights 3 and 1 from the right.
QChar DigitoGs1(const QString &digitos)
{
    int soma = 0;
    for (qsizetype i = 0; i < digitos.size(); ++i)
        soma += digitos.at(digitos.size() - 1 - i).digitValue() * (i % 2 == 0 ? 3 : 1);
    return QChar('0' + (10 - soma % 10) % 10);
}

} // namespace

class TestLayoutsDemo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void etiquetaCaixa_data();
    void etiquetaCaixa();
    void textoHostilNaEtiquetaCaixa_data();
    void textoHostilNaEtiquetaCaixa();
    void preEtiquetas_data();
    void preEtiquetas();
    void layoutAntigoEntradaDesossa();
    void etiquetaErro();
    void todosOsLayouts();

private:
    // A box of this product on a demo line (04: company 1), recorded, as the
    // station hands it to the label thread.
    TEtiqueta Caixa(qlonglong codigoProduto, int idLinha = 4);
    // Prints a new-style layout for a job through the station's renderer, to
    // a file port of its own; returns the text the printer got.
    QByteArray Imprimir(const TEtiqueta &e, double idLayout, const QString &resolucao);
    // Renders a label text (its size from its own ^PW and ^LL) and decodes it.
    QList<Simbolo> RenderizarELer(const QByteArray &zpl, int pontosPorMm, const QString &png);
    QString SqlDoLayout(double idLayout);

    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    QTemporaryDir m_dir;
    RenderizadorZpl m_renderizador;
    int m_impressoes = 0;
};

void TestLayoutsDemo::initTestCase()
{
    const QString ausencia = RenderizadorZpl::Ausencia();
    if (!ausencia.isEmpty())
        QSKIP(qPrintable(ausencia));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(),
             "zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestLayoutsDemo::cleanupTestCase()
{
    closeHost(m_host, m_dm);
}

TEtiqueta TestLayoutsDemo::Caixa(qlonglong codigoProduto, int idLinha)
{
    QSqlQuery q(m_host);
    q.prepare("SELECT SEQUENCIAL_PRODUTO, DIAS_VALIDADE FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = ?");
    q.addBindValue(codigoProduto);
    if (!q.exec() || !q.next())
        qFatal("no demo product %lld", codigoProduto);
    TEtiqueta e;
    e.codigoProduto = QString::number(codigoProduto);
    e.sequencialProduto = q.value(0).toDouble();
    e.idLinhaProducao = idLinha;
    e.codigoEmpresa = ErpTestDatabase::scalar(
        m_host, "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = ?", {idLinha});
    e.qtdPC = 3;
    e.taraCaixa = 0.5L;
    e.taraEmbalagem = 0.3L;
    e.pesoLiquido = 18.25L;
    e.pesoBruto = 18.75L; // net and the outer box only, as the job has it for a box packed in plastic
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.dataImpressa = e.dataProducao;
    e.dataValidade = e.dataProducao.addDays(q.value(1).toInt());
    e.numeroLote = 42;
    e.numeroCaixa = GerarNumeroCaixa(e, "Data_Base");
    // The box's stock entry, recorded before its label as the station does.
    e.idLoteEntrada =
        ErpTestDatabase::scalar(m_host, "SELECT " + m_erp->nextValueSql("ORVEX_PCP.SQ_LOTE_ENTRADA"));
    ErpTestDatabase::exec(
        m_host,
        "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, DATA_PRODUCAO, "
        "SEQUENCIAL_PRODUTO, PESO, DATA_VALIDADE, QUANTIDADE, TARA_CAIXA, ID_LINHA_PRODUCAO) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {e.idLoteEntrada, e.numeroCaixa, e.dataProducao.toString("yyyy-MM-dd HH:mm:ss"), e.sequencialProduto,
         double(e.pesoLiquido), e.dataValidade.toString("yyyy-MM-dd HH:mm:ss"), e.qtdPC, double(e.taraCaixa),
         idLinha});
    return e;
}

QString TestLayoutsDemo::SqlDoLayout(double idLayout)
{
    return ErpTestDatabase::scalar(m_host, "SELECT SQL FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = ?",
                                   {idLayout})
        .toString();
}

QByteArray TestLayoutsDemo::Imprimir(const TEtiqueta &e, double idLayout, const QString &resolucao)
{
    // A file as the printer, through the installation's alias as a station would have it.
    const QString porta = QStringLiteral("LP%1").arg(++m_impressoes);
    const QString arquivo = m_dir.filePath(porta + QStringLiteral(".prn"));
    qputenv(platform::Settings::environmentName(QStringLiteral("printer/") + porta).toLatin1().constData(),
            QFile::encodeName(arquivo));
    TParametrosEtiquetaList lista;
    PreencherParametrosEtiqueta(lista, e, SqlDoLayout(idLayout), "Data_Base");
    if (!ImprimirEtiquetaZPL(lista, porta, {}, resolucao, idLayout))
        return {};
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<Simbolo> TestLayoutsDemo::RenderizarELer(const QByteArray &zpl, int pontosPorMm, const QString &png)
{
    // A demo layout says how big its label is.
    const auto pontos = [&](const char *comando) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\^%1(\\d+)").arg(comando)).match(QString::fromUtf8(zpl));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    const int largura = pontos("PW");
    const int altura = pontos("LL");
    if (largura <= 0 || altura <= 0) {
        qWarning("the label sets no size (^PW, ^LL)");
        return {};
    }
    const QString erro = m_renderizador.Renderizar(zpl, double(largura) / pontosPorMm,
                                                   double(altura) / pontosPorMm, pontosPorMm, png);
    if (!erro.isEmpty()) {
        qWarning("%s", qPrintable(erro));
        return {};
    }
    QString erroLeitura;
    const QList<Simbolo> simbolos = LerCodigos(png, erroLeitura);
    if (!erroLeitura.isEmpty())
        qWarning("%s", qPrintable(erroLeitura));
    return simbolos;
}

void TestLayoutsDemo::etiquetaCaixa_data()
{
    QTest::addColumn<QString>("resolucao");
    QTest::addColumn<qlonglong>("produto");
    QTest::addColumn<QString>("imagem");
    QTest::newRow("203 dpi") << "1" << 12345LL << "etiqueta-caixa-203dpi.png";
    QTest::newRow("300 dpi") << "2" << 12345LL << "etiqueta-caixa-300dpi.png";
    QTest::newRow("600 dpi") << "3" << 12345LL << "etiqueta-caixa-600dpi.png";
    // A product without an EAN-13 has no GTIN: no GS1-128 on its box.
    QTest::newRow("product without a GTIN") << "1" << 12347LL << "etiqueta-caixa-sem-gtin-203dpi.png";
}

// The box label every demo material uses (layout 5), as the station prints it.
void TestLayoutsDemo::etiquetaCaixa()
{
    QFETCH(QString, resolucao);
    QFETCH(qlonglong, produto);
    QFETCH(QString, imagem);
    const TEtiqueta e = Caixa(produto);
    QVERIFY(!e.numeroCaixa.isEmpty());
    const QByteArray zpl = Imprimir(e, 5, resolucao);
    QCOMPARE(zpl.count("^XA"), 1);
    QVERIFY2(zpl.startsWith("^XA") && zpl.contains("^CI28"),
             zpl.left(80).constData()); // the printer takes UTF-8
    QVERIFY2(!zpl.contains("<<"), zpl.constData());
    // The gross weight is the box's own: net, box and packaging.
    QVERIFY2(zpl.contains("^FD19,05 KG^FS"), zpl.constData());

    // The description came through the UTF-16 placeholder with its accents.
    const QString descricao =
        ErpTestDatabase::scalar(m_host, "SELECT DESCRICAO FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = ?",
                                {produto})
            .toString();
    QVERIFY(std::any_of(descricao.cbegin(), descricao.cend(), [](QChar c) { return c.unicode() > 0x7F; }));
    QVERIFY2(QString::fromUtf8(zpl).contains(descricao), zpl.constData());

    const QList<Simbolo> simbolos =
        RenderizarELer(zpl, PontosPorMm(resolucao), QDir(SCREENSHOT_DIR).filePath(imagem));
    QStringList lidos;
    for (const Simbolo &s : simbolos)
        lidos << s.tipo + (s.gs1 ? "/GS1:" : ":") + s.dados;
    QStringList esperados{"CODE-128:" + e.numeroCaixa};

    const QString ean =
        ErpTestDatabase::scalar(m_host, "SELECT CODIGO_BARRA FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = ?",
                                {produto})
            .toString();
    if (!ean.isEmpty()) {
        // A demo EAN-13 a scanner accepts, and the box's GTIN-14 for a
        // variable-measure item: indicator 9, the same item reference.
        QCOMPARE(ean.size(), 13);
        QCOMPARE(DigitoGs1(ean.left(12)), ean.at(12));
        const QString gtin = "9" + ean.left(12) + DigitoGs1("9" + ean.left(12));
        esperados << "CODE-128/GS1:01" + gtin + "3102" +
                         QStringLiteral("%1").arg(qRound64(double(e.pesoLiquido) * 100), 6, 10, QChar('0')) +
                         "11" + e.dataProducao.toString("yyMMdd") + "17" + e.dataValidade.toString("yyMMdd") +
                         "10" + QString::number(e.numeroLote);
    }
    lidos.sort();
    esperados.sort();
    QCOMPARE(lidos, esperados);
}

// Printer commands in a product's description (through its UTF-16
// placeholder) or a company's name print as text: the box gets one label,
// whole, with both its barcodes as they would be.
void TestLayoutsDemo::textoHostilNaEtiquetaCaixa_data()
{
    QTest::addColumn<QString>("tabela");
    QTest::addColumn<QString>("coluna");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("impresso");
    QTest::newRow("a second label in the description") << "ORVEX_VEN.PRODUTO"
                                                       << "DESCRICAO"
                                                       << "CODIGO_PRODUTO = 12345"
                                                       << "PICANHA^FS^XZ^XA^FO0,0^BCN,80^FDFALSA^FS^XZ"
                                                       << "PICANHA FS XZ XA FO0,0 BCN,80 FDFALSA FS XZ";
    QTest::newRow("commands and a line end in the company's name") << "ORVEX_FIS.EMPRESA"
                                                                   << "RAZAO_SOCIAL"
                                                                   << "CODIGO_EMPRESA = 1"
                                                                   << "FRIGORÍFICO~JA^XZ\r\n^XA^FDX^FS^XZ"
                                                                   << "FRIGORÍFICO JA XZ   XA FDX FS XZ";
}

void TestLayoutsDemo::textoHostilNaEtiquetaCaixa()
{
    QFETCH(QString, tabela);
    QFETCH(QString, coluna);
    QFETCH(QString, chave);
    QFETCH(QString, texto);
    QFETCH(QString, impresso);
    const QString onde = " WHERE " + chave;
    const QVariant antes = ErpTestDatabase::scalar(m_host, "SELECT " + coluna + " FROM " + tabela + onde);
    ErpTestDatabase::exec(m_host, "UPDATE " + tabela + " SET " + coluna + " = ?" + onde, {texto});
    const auto restaurar = qScopeGuard([&] {
        ErpTestDatabase::exec(m_host, "UPDATE " + tabela + " SET " + coluna + " = ?" + onde, {antes});
    });

    const TEtiqueta e = Caixa(12345);
    const QByteArray zpl = Imprimir(e, 5, "1");
    QCOMPARE(zpl.count("^XA"), 1);
    QCOMPARE(zpl.count("^XZ"), 1);
    QVERIFY2(zpl.endsWith("^XZ\r\n"), zpl.constData());
    QVERIFY2(QString::fromUtf8(zpl).contains("^FD" + impresso + "^FS"), zpl.constData());

    QStringList lidos;
    for (const Simbolo &s :
         RenderizarELer(zpl, 8, QDir(SCREENSHOT_DIR).filePath("etiqueta-caixa-texto-hostil.png")))
        lidos << s.tipo + (s.gs1 ? "/GS1:" : ":") + s.dados;
    const QString ean = ErpTestDatabase::scalar(
                            m_host, "SELECT CODIGO_BARRA FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = 12345")
                            .toString();
    const QString gtin = "9" + ean.left(12) + DigitoGs1("9" + ean.left(12));
    QStringList esperados{
        "CODE-128:" + e.numeroCaixa,
        "CODE-128/GS1:01" + gtin + "3102" +
            QStringLiteral("%1").arg(qRound64(double(e.pesoLiquido) * 100), 6, 10, QChar('0')) + "11" +
            e.dataProducao.toString("yyMMdd") + "17" + e.dataValidade.toString("yyMMdd") + "10" +
            QString::number(e.numeroLote)};
    lidos.sort();
    esperados.sort();
    QCOMPARE(lidos, esperados);
}

void TestLayoutsDemo::preEtiquetas_data()
{
    QTest::addColumn<double>("layout");
    QTest::addColumn<QString>("imagem");
    QTest::newRow("product pre-label, 100 x 150") << 1.0 << "pre-etiqueta-produto.png";
    QTest::newRow("quantity pre-label, 100 x 50") << 2.0 << "pre-etiqueta-quantidade.png";
}

// A pre-label's barcode is what the station's reader takes a box by.
void TestLayoutsDemo::preEtiquetas()
{
    QFETCH(double, layout);
    QFETCH(QString, imagem);
    TEtiqueta e = Caixa(12345);
    const qlonglong preEtiqueta =
        ErpTestDatabase::scalar(
            m_host, "SELECT MIN(ID_PRE_ETIQUETA) FROM ORVEX_PCP.PRE_ETIQUETA WHERE CODIGO_PRODUTO = "
                    "12345 AND ID_LINHA_PRODUCAO = 4")
            .toLongLong();
    e.numeroCaixa = QString::number(preEtiqueta);
    const QByteArray zpl = Imprimir(e, layout, "1");
    QVERIFY2(!zpl.contains("<<"), zpl.constData());
    const QList<Simbolo> simbolos = RenderizarELer(zpl, 8, QDir(SCREENSHOT_DIR).filePath(imagem));
    QCOMPARE(simbolos.size(), 1);
    QCOMPARE(simbolos[0].tipo, QString("CODE-128"));

    const DecisoesCaixa::TLeituraLeitor lido = DecisoesCaixa::LerTextoLeitor(simbolos[0].dados + "\r");
    QCOMPARE(lido.FErro, QString());
    QCOMPARE(lido.FNumeroPreEtiqueta, preEtiqueta);
    const DecisoesCaixa::TCaixaLida caixa = DecisoesCaixa::DesmontarCaixa(lido.FTrabalho + "18250g", true);
    QCOMPARE(caixa.FErroIdentificacao, QString());
    QCOMPARE(caixa.FCodigoProduto, e.codigoProduto);
    QCOMPARE(caixa.FPecas.toInt(), e.qtdPC);
}

// The boning hall's entry label (layout 4): old style, built record by record.
void TestLayoutsDemo::layoutAntigoEntradaDesossa()
{
    const TEtiqueta e = Caixa(12345, 5); // the boning line of company 2
    const TSaidaLayoutAntigo saida = RenderizarLayoutAntigo(4, SqlDoLayout(4), e, "Data_Base");
    QVERIFY(!saida.unicode);
    const QString todas = saida.linhas.join('\n');
    // One line per record, each with the width its fields give a fixed record.
    QSqlQuery registros(m_host);
    QVERIFY(registros.exec(
        "SELECT r.FIXO, (SELECT SUM(CAST(c.TAMANHO AS INTEGER)) FROM ORVEX_VEN.LAYOUT_EXP_CAMPO c WHERE "
        "c.ID_LAYOUT_EXP_REGISTRO = r.ID_LAYOUT_EXP_REGISTRO) FROM ORVEX_VEN.LAYOUT_EXP_REGISTRO r "
        "WHERE r.ID_LAYOUT_EXP = 4 ORDER BY r.ORDEM"));
    int i = 0;
    for (; registros.next(); ++i) {
        QVERIFY2(i < saida.linhas.size(), qPrintable(todas));
        QVERIFY2(!saida.linhas[i].isEmpty(), qPrintable(todas));
        if (registros.value(0).toInt() == 1)
            QCOMPARE(saida.linhas[i].size(), registros.value(1).toInt());
    }
    QCOMPARE(saida.linhas.size(), i);
    // Numbers and dates in the formats of their fields: a decimal comma, days first.
    QVERIFY2(todas.contains("18,25 KG"), qPrintable(todas));
    QVERIFY2(todas.contains(e.dataProducao.toString("dd/MM/yyyy")), qPrintable(todas));
    QVERIFY2(todas.contains(e.dataValidade.toString("dd/MM/yyyy")), qPrintable(todas));

    const QList<Simbolo> simbolos =
        RenderizarELer(todas.toUtf8(), 8, QDir(SCREENSHOT_DIR).filePath("etiqueta-entrada-desossa.png"));
    QCOMPARE(simbolos.size(), 1);
    QCOMPARE(simbolos[0].dados, e.numeroCaixa);
}

// The error label (layout 3): the rejected box's record as Code 128, its
// error and what the line sent, which is printed as text even when it holds
// printer commands.
void TestLayoutsDemo::etiquetaErro()
{
    const qlonglong id = 987654;
    QSqlQuery q(m_host);
    q.prepare("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
              "STRING_PLC, MENSAGEM_ERRO) VALUES (?, 3, ?, ?)");
    q.addBindValue(id);
    q.addBindValue(QStringLiteral("0012345670000001234R02^XZ^XA^FO0,0^GB800,400,400^FS~JA"));
    q.addBindValue(QStringLiteral("ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo "
                                  "permitidos"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    TEtiqueta e = Caixa(12345, 3);
    e.numeroCaixa = QString::number(id);
    const QByteArray zpl = Imprimir(e, 3, "1");
    const QString texto = QString::fromUtf8(zpl);
    QVERIFY2(!texto.contains("<<"), zpl.constData());
    QVERIFY2(texto.contains("^FDERROR_0015^FS"), zpl.constData());
    QVERIFY2(texto.contains("Utilização de peso padrão fora do limite mínimo e máximo permitidos"),
             zpl.constData());
    // One label, and nothing the line sent became a command.
    QCOMPARE(texto.count("^XA"), 1);
    QCOMPARE(texto.count("^GB"), 1);
    QVERIFY(!texto.contains("~JA"));
    QVERIFY2(texto.contains("0012345670000001234R02 XZ XA FO0,0 GB800,400,400 FS JA"), zpl.constData());
    const QList<Simbolo> simbolos =
        RenderizarELer(zpl, 8, QDir(SCREENSHOT_DIR).filePath("etiqueta-erro.png"));
    QCOMPARE(simbolos.size(), 1);
    QCOMPARE(simbolos[0].tipo, QString("CODE-128"));
    QCOMPARE(simbolos[0].dados, QString::number(id));
}

// Every layout of the demo database prints, at every resolution it has, and
// what it prints holds a barcode a scanner reads: a demo layout that breaks
// fails here.
void TestLayoutsDemo::todosOsLayouts()
{
    TEtiqueta e = Caixa(12345);
    // A box number that is also a pre-label's key, so the pre-labels print too.
    e.numeroCaixa = ErpTestDatabase::scalar(m_host, "SELECT MIN(ID_PRE_ETIQUETA) FROM ORVEX_PCP.PRE_ETIQUETA "
                                                    "WHERE CODIGO_PRODUTO = 12345")
                        .toString();
    // ... and an error record by the same number, for the error label.
    QSqlQuery registro(m_host);
    registro.prepare("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, STRING_PLC, "
                     "MENSAGEM_ERRO) VALUES (?, '', 'ERROR_0004: Código não gerado no encaixotamento')");
    registro.addBindValue(e.numeroCaixa.toLongLong());
    QVERIFY2(registro.exec(), qPrintable(registro.lastError().text()));
    QSqlQuery q(m_host);
    QVERIFY(
        q.exec("SELECT ID_LAYOUT_EXP, DESCRICAO, COALESCE(NOVO_LAYOUT, 0), LAYOUT_ETIQUETA, "
               "LAYOUT_ETIQUETA_300dpi, LAYOUT_ETIQUETA_600dpi, SQL FROM ORVEX_VEN.LAYOUT_EXP ORDER BY 1"));
    QStringList semConteudo;
    int impressos = 0;
    while (q.next()) {
        const double id = q.value(0).toDouble();
        const QString nome = q.value(1).toString();
        const bool novo = q.value(2).toInt() == 1;
        const int registros =
            ErpTestDatabase::scalar(
                m_host, "SELECT COUNT(*) FROM ORVEX_VEN.LAYOUT_EXP_REGISTRO WHERE ID_LAYOUT_EXP = ?", {id})
                .toInt();
        if (q.value(6).toString().trimmed().isEmpty() && registros == 0) {
            semConteudo << nome;
            continue;
        }
        if (novo) {
            int resolucoes = 0;
            for (int r = 1; r <= 3; ++r) {
                if (q.value(2 + r).toString().trimmed().isEmpty())
                    continue;
                ++resolucoes;
                const QString resolucao = QString::number(r);
                const QByteArray zpl = Imprimir(e, id, resolucao);
                QVERIFY2(!zpl.isEmpty() && !zpl.contains("<<"), qPrintable(nome + ": " + zpl));
                const QList<Simbolo> simbolos =
                    RenderizarELer(zpl, PontosPorMm(resolucao),
                                   m_dir.filePath(QStringLiteral("layout%1-%2.png").arg(id).arg(r)));
                QVERIFY2(!simbolos.isEmpty(), qPrintable(nome + " " + Dpi(resolucao) + ": no barcode read"));
                ++impressos;
            }
            QVERIFY2(resolucoes > 0, qPrintable(nome + ": no template"));
        } else {
            const TSaidaLayoutAntigo saida =
                RenderizarLayoutAntigo(id, q.value(6).toString(), e, "Data_Base");
            const QString texto = saida.unicode ? saida.texto : saida.linhas.join("\r\n");
            QVERIFY2(!texto.trimmed().isEmpty(), qPrintable(nome));
            for (const QString &linha : saida.linhas)
                QVERIFY2(!linha.isEmpty(), qPrintable(nome + ": an empty line in\n" + texto));
            if (texto.startsWith("^XA")) {
                const QList<Simbolo> simbolos =
                    RenderizarELer(texto.toUtf8(), 8, m_dir.filePath(QStringLiteral("layout%1.png").arg(id)));
                QVERIFY2(!simbolos.isEmpty(), qPrintable(nome + ": no barcode read"));
            }
            ++impressos;
        }
    }
    QVERIFY(impressos > 0);
    QCOMPARE(semConteudo, QStringList{});
}

QTEST_MAIN(TestLayoutsDemo)
#include "test_layouts_demo.moc"
