// The label job an accepted box hands over: the fields whose rules can go
// wrong (weights, tare rounding, movement kind and type, dates by operation
// and origin, the process), from a box made by hand.

#include "station/ciclo/U_RotinaImpressao.h"

#include "platform/errors.h"

#include <QTimeZone>
#include <QtTest>

using namespace RotinaImpressao;

namespace {

// Item record behind the made-up box. DATA_VALIDADE is null and DIAS_CONGELAMENTO is 0, so a test
// starts with an expiry counted from DIAS_VALIDADE and overrides single keys to reach the other
// rules. The two PCP ids differ by one so that a swap between table and item would show.
QVariantMap Detalhes()
{
    return {{"QTD_MINIMA_PECAS", 2},       {"QTD_MAXIMA_PECAS", 9},
            {"TIPO_UNIDADE_MEDIDA", "K"},  {"DIAS_VALIDADE", 90},
            {"DATA_VALIDADE", QVariant()}, {"DATA_ABATE", QDateTime(QDate(2026, 12, 10), QTime(0, 0))},
            {"DIAS_CONGELAMENTO", 0},      {"SEXO", "M"},
            {"ID_ORDEM_VENDA", 7001},      {"ID_TABELA_PCP", 5000},
            {"ID_ITEM_TABELA_PCP", 5001},  {"SEQUENCIAL_PRODUTO", 2},
            {"CODIGO_PRODUTO", 12346}};
}

// Holds the four arguments of PreencherEtiqueta as one value, so a test can change a field, fill a
// label, change another and fill again.
struct Caso
{
    TCaixaProducao caixa;
    TEntreCaixas entre;
    TInstantaneoEstacao estacao;
    TEntradaEtiqueta entrada;
};

// A plain production box from which each box-label test departs. Every call returns a fresh case,
// which is also how dates() drops its earlier overrides.
Caso Base()
{
    Caso k;
    k.caixa.FDetalhes = Detalhes();
    k.caixa.Peso_Gravar = 10;
    k.caixa.vPesoPadraoReal = 10.25;
    k.caixa.p_data = QDateTime(QDate(2026, 12, 15), QTime(0, 0));
    // Both dates are equal here, so most tests cannot tell which one the days are counted from.
    // The clock-change test moves p_data alone and does tell.
    k.caixa.data_producao = k.caixa.p_data;
    k.caixa.tipo_movimento = "101";
    k.entre.Operacao = "P";
    k.entre.Origem = "P";
    k.entre.numero_lote = "42";
    k.entre.vLinhaProducao = 4;
    // The 102 and 103 differ from the box's own 101, so the resulting movement type shows which
    // source it was taken from.
    k.estacao.Parametros = {
        {"IMPRIME_EMPRESA", 1}, {"SIF", "SIF 1234"}, {"REPROCESSAMENTO", "102"}, {"RECLASSIFICACAO", "103"}};
    k.estacao.LinhaProducao = {{"CODIGO_FABRICA", "001"}};
    k.estacao.Processo = {{"ID_PROCESSO", 3}, {"AGRUPAR", 2}, {"POSSUI_PROCESSO_IRMAO", 2}};
    k.estacao.NomeEstacao = "ESTACAO01";
    k.entrada.numeroCaixa = "00000001001";
    k.entrada.idLayout = 5;
    k.entrada.portaImpressora = "LPT1";
    k.entrada.especieMovimento = "ENT";
    return k;
}

TEtiqueta Preencher(const Caso &k)
{
    return PreencherEtiqueta(k.caixa, k.entre, k.estacao, k.entrada);
}

} // namespace

// QtTest runs the slots in the order declared and calls a test once per row of its _data function.
// The class has no fields: each slot builds its own input, so no test depends on another having
// run.
class TestRotinaImpressao : public QObject
{
    Q_OBJECT
private slots:
    void r3_data();
    void r3();
    void weightsAndTheStation();
    void movementKindAndType_data();
    void movementKindAndType();
    void dates();
    void expiryInCalendarDaysAcrossAClockChange();
    void factoryCodeOfTheBoxsLine();
    void errorLabelJob_data();
    void errorLabelJob();
};

void TestRotinaImpressao::r3_data()
{
    QTest::addColumn<double>("valor");
    QTest::addColumn<double>("esperado");
    // The nearest double to 1.0005 lies slightly below it, so rounding strictly on the stored
    // value would give 1.000. The expected 1.001 requires the decimal half to count as a half.
    QTest::newRow("half up") << 1.0005 << 1.001;
    // The mirror of the first row: rounding halves towards plus infinity would give -1.000 here.
    QTest::newRow("half away from zero") << -1.0005 << -1.001;
    QTest::newRow("below half") << 0.8004 << 0.8;
    QTest::newRow("binary just under a half") << 2.675 * 0.1 << 0.268; // 0.2675
}

void TestRotinaImpressao::r3()
{
    QFETCH(double, valor);
    QFETCH(double, esperado);
    // The namespace must be spelled out: inside this method a plain r3 finds the test slot, which
    // hides the function. QCOMPARE on doubles allows a tiny relative difference, far smaller than
    // the one thousandth at stake.
    QCOMPARE(RotinaImpressao::r3(valor), esperado);
}

void TestRotinaImpressao::weightsAndTheStation()
{
    Caso k = Base();
    k.caixa.taraAgregada = 0.8; // plastic packaging
    k.caixa.p_tara = 1.2345;
    k.caixa.p_pesoCarretilha = 0.1;
    k.caixa.p_pesoGancheira = 0.0005;
    k.caixa.peso_embalagem_agregado = 0.8;
    // Replaces the numeric lot of Base() with one containing a letter; the label's numeric lot
    // must then come out as 0 and the job must still be filled.
    k.entre.numero_lote = "L42";
    const TEtiqueta e = Preencher(k);
    QCOMPARE(double(e.pesoLiquido), 10.0);
    QCOMPARE(e.pesoPadraoReal, 10.25);
    // Gross is the net 10 plus 0.8 of packaging. The tare of 1.134 checked next is not part of it.
    QCOMPARE(double(e.pesoBruto), 10.8);
    // r(r(r(r(1.2345) - 0.1) - r(0.0005)) - 0.8) + 0.8 = r(r(r(1.235 - 0.1) - 0.001) - 0.8) + 0.8
    QCOMPARE(double(e.tara), 1.134);
    QCOMPARE(e.numeroLote, 0.0); // not a number
    QCOMPARE(e.numeroCaixa, QString("00000001001"));
    QCOMPARE(e.qtdEtiquetas, 1);
    QVERIFY(e.imprimeTesteira && !e.usaSpoolImpressora && !e.geraLoteEntrada);
    QVERIFY(e.imprimeCodigoFabricaCodBar);
    QCOMPARE(e.codigoFabricaCodBar, QString("001"));
    QCOMPARE(e.codigoSif, QString("SIF 1234"));
    QCOMPARE(e.portaImpressora, QString("LPT1"));
    QCOMPARE(e.idLayoutImpressao, 5.0);
    QCOMPARE(e.qtdPcMinima, 2);
    QCOMPARE(e.qtdPcMaxima, 9);
    QCOMPARE(e.codigoProduto, QString("12346"));
    QCOMPARE(e.idItemTabelaPcp.toInt(), 5001);
    QVERIFY(e.utilizaProcessoProducao);
    QCOMPARE(e.agruparProcesso, QString("2"));
    QCOMPARE(e.nomeTerminal, QString("ESTACAO01"));
    QVERIFY(e.dataBaseName.isEmpty());

    // Same process, only this flag changed from 2 to 1: the label must stop using the production
    // process.
    k.estacao.Processo["POSSUI_PROCESSO_IRMAO"] = 1;
    QVERIFY(!Preencher(k).utilizaProcessoProducao);
}

void TestRotinaImpressao::movementKindAndType_data()
{
    QTest::addColumn<QString>("operacaoLote");
    QTest::addColumn<QVariant>("tipoReprocessamento");
    QTest::addColumn<QString>("especie");
    QTest::addColumn<double>("tipo");
    QTest::newRow("production") << "" << QVariant("102") << "ENT" << 101.0;
    QTest::newRow("reprocessing") << "RP" << QVariant("102") << "REP" << 102.0;
    // The kind still becomes REP, but with no configured type the box's own 101 stays.
    QTest::newRow("reprocessing without its type") << "RP" << QVariant() << "REP" << 101.0;
    // The reprocessing type is filled in here too, to show that a reclassification ignores it and
    // takes 103.
    QTest::newRow("reclassification") << "RC" << QVariant("102") << "RCL" << 103.0;
}

void TestRotinaImpressao::movementKindAndType()
{
    QFETCH(QString, operacaoLote);
    QFETCH(QVariant, tipoReprocessamento);
    QFETCH(QString, especie);
    QFETCH(double, tipo);
    Caso k = Base();
    k.entre.operacao_lote = operacaoLote;
    // The key stays in the map even when the row's value is null, so this covers a parameter
    // without a value, not an absent one.
    k.estacao.Parametros["REPROCESSAMENTO"] = tipoReprocessamento;
    const TEtiqueta e = Preencher(k);
    QCOMPARE(e.especieMovimento, especie);
    QCOMPARE(e.tipoMovimento, tipo);
}

void TestRotinaImpressao::dates()
{
    Caso k = Base();
    const QDateTime dia = k.caixa.p_data;
    // The item's own expiry date wins; then its days; then the product's.
    k.caixa.FDetalhes["DATA_VALIDADE"] = QDateTime(QDate(2027, 1, 31), QTime(0, 0));
    // The 90 days are still set and would give 15 March 2027, so this result proves the fixed date
    // has precedence.
    QCOMPARE(Preencher(k).dataValidade, QDateTime(QDate(2027, 1, 31), QTime(0, 0)));
    k.caixa.FDetalhes["DATA_VALIDADE"] = QVariant();
    QCOMPARE(Preencher(k).dataValidade, dia.addDays(90));
    // Zero days counts as no shelf life on the item, which sends the question on to
    // diasValidadeProduto.
    k.caixa.FDetalhes["DIAS_VALIDADE"] = 0;
    // Counts calls to the callback, captured by reference; filling one label must ask for the
    // product's days exactly once.
    int perguntas = 0;
    k.entrada.diasValidadeProduto = [&] {
        ++perguntas;
        return QVariant(60);
    };
    QCOMPARE(Preencher(k).dataValidade, dia.addDays(60));
    QCOMPARE(perguntas, 1);
    // No shelf life anywhere: the hand-off fails (ERROR_9992 for the cycle).
    k.entrada.diasValidadeProduto = [] { return QVariant(); };
    QVERIFY_THROWS_EXCEPTION(platform::Error, Preencher(k));

    // Slaughter date, freezing and sex only for production; a reprocessing
    // takes the item's days and leaves them null.
    k = Base();
    // Base() has 0 here; 5 days from 15 December give a freezing date of 20 December.
    k.caixa.FDetalhes["DIAS_CONGELAMENTO"] = 5;
    TEtiqueta e = Preencher(k);
    QCOMPARE(e.dataAbate.toDateTime(), QDateTime(QDate(2026, 12, 10), QTime(0, 0)));
    QCOMPARE(e.dataCongelamento.toDateTime(), dia.addDays(5));
    QCOMPARE(e.sexo.toString(), QString("M"));
    k.entre.Operacao = "RE";
    // Set so that it can be seen to be ignored: with operation RE the expiry must still be the 90
    // days, not this date.
    k.caixa.FDetalhes["DATA_VALIDADE"] = QDateTime(QDate(2027, 1, 31), QTime(0, 0));
    e = Preencher(k);
    QCOMPARE(e.dataValidade, dia.addDays(90));
    QVERIFY(e.dataAbate.isNull() && e.dataCongelamento.isNull() && e.sexo.isNull());
}

void TestRotinaImpressao::expiryInCalendarDaysAcrossAClockChange()
{
    // Ten days from 20 October cross the end of summer time in Berlin: the label says the 30th at
    // midnight, the day the stock entry counts, not the 29th at 23:00.
    const QTimeZone berlim("Europe/Berlin");
    // Zone data comes from the system; without it the dates below would prove nothing.
    QVERIFY(berlim.isValid());
    Caso k = Base();
    // Clocks go back on 25 October 2026, so adding 10 times 24 hours would fall an hour short of
    // midnight on the 30th.
    k.caixa.p_data = QDateTime(QDate(2026, 10, 20), QTime(0, 0), berlim);
    k.caixa.FDetalhes["DIAS_VALIDADE"] = 10;
    k.caixa.FDetalhes["DIAS_CONGELAMENTO"] = 10;
    const TEtiqueta e = Preencher(k);
    QCOMPARE(e.dataValidade, QDateTime(QDate(2026, 10, 30), QTime(0, 0), berlim));
    QCOMPARE(e.dataCongelamento.toDateTime(), QDateTime(QDate(2026, 10, 30), QTime(0, 0), berlim));
    // Reprocessing has its own expiry rule, so the calendar-day count is checked for it as well.
    k.entre.Operacao = "RE";
    QCOMPARE(Preencher(k).dataValidade, QDateTime(QDate(2026, 10, 30), QTime(0, 0), berlim));
}

// The box's line takes precedence over the station's, both when the station's code is null and
// when it has one. Base() leaves FLinha unset, and there weightsAndTheStation() expects the
// station's 001.
void TestRotinaImpressao::factoryCodeOfTheBoxsLine()
{
    // A station on every line: the chosen line is "TODAS", each box names its own line.
    Caso k = Base();
    k.estacao.LinhaProducao = {{"CODIGO_FABRICA", QVariant()}};
    k.entre.FLinha = {{"CODIGO_FABRICA", "007"}};
    QCOMPARE(Preencher(k).codigoFabricaCodBar, QString("007"));
    k.estacao.LinhaProducao = {{"CODIGO_FABRICA", "001"}};
    k.entre.FLinha = {{"CODIGO_FABRICA", "002"}};
    QCOMPARE(Preencher(k).codigoFabricaCodBar, QString("002"));
}

void TestRotinaImpressao::errorLabelJob_data()
{
    QTest::addColumn<double>("idioma");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QVariant>("layoutLinha");
    QTest::addColumn<double>("idiomaJob");
    QTest::addColumn<QString>("portaJob");
    QTest::addColumn<double>("layoutJob");
    QTest::newRow("language 0 is Portuguese (14)") << 0.0 << "LPT1" << QVariant(3) << 14.0 << "LPT1" << 3.0;
    QTest::newRow("the box's language") << 2.0 << "LPT1" << QVariant(3) << 2.0 << "LPT1" << 3.0;
    // Only the surrounding blanks go; the rest of the port text must arrive unchanged.
    QTest::newRow("a port with blanks")
        << 1.0 << "  tcp://10.0.0.5:9100 " << QVariant(7) << 1.0 << "tcp://10.0.0.5:9100" << 7.0;
    // A null layout must become 0 in the job rather than make the filling fail.
    QTest::newRow("a line without an error layout") << 0.0 << "LPT2" << QVariant() << 14.0 << "LPT2" << 0.0;
}

// The error label's job: the line's error layout through the spooler, the
// record's number, and nothing of a box label.
void TestRotinaImpressao::errorLabelJob()
{
    QFETCH(double, idioma);
    QFETCH(QString, porta);
    QFETCH(QVariant, layoutLinha);
    QFETCH(double, idiomaJob);
    QFETCH(QString, portaJob);
    QFETCH(double, layoutJob);
    RotinaImpressao::TEntradaEtiquetaErro in;
    in.quantidade = 1;
    in.numero = QStringLiteral("4711");
    in.idioma = idioma;
    in.linha = {{QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO"), layoutLinha},
                {QStringLiteral("IMPRIME_ETIQUETA_ERRO"), 1}};
    in.portaImpressora = porta;
    in.codigoEmpresa = 2;
    in.nomeTerminal = QStringLiteral("ESTACAO01");
    const TEtiqueta e = RotinaImpressao::PreencherEtiquetaErro(in);
    QCOMPARE(e.idIdioma.toDouble(), idiomaJob);
    QCOMPARE(e.portaImpressora, portaJob);
    QCOMPARE(e.idLayoutImpressao, layoutJob);
    QCOMPARE(e.idLayoutImpressaoSecundaria, 0.0);
    // The opposite of a box label, for which weightsAndTheStation() expects the spooler flag to be
    // off.
    QVERIFY(e.usaSpoolImpressora);
    QVERIFY(e.imprimeTesteira);
    QVERIFY(!e.geraLoteEntrada && !e.validaTesteira && !e.atualizaPrateleira && !e.validaPeso &&
            !e.validaPcPrdRastreabilidade);
    // The cast gives both sides the same type, which QCOMPARE wants for integers.
    QCOMPARE(e.atualizaLoteAbate, qint16(0));
    QCOMPARE(e.qtdEtiquetas, 1);
    QCOMPARE(e.numeroCaixa, QStringLiteral("4711"));
    QCOMPARE(e.codigoEmpresa.toInt(), 2);
    // Set for the error label only; a box label leaves this name empty.
    QCOMPARE(e.dataBaseName, QStringLiteral("data_base"));
    QCOMPARE(e.nomeTerminal, QStringLiteral("ESTACAO01"));
    QVERIFY(e.sqlFixaImpressao.isEmpty());
    QVERIFY(e.BarraProgressao.isNull() && e.BarraStatus.isNull());
    QVERIFY(!e.Q_Rastreabilidade && !e.Q_Resumo && !e.Q_BuscaPallet && !e.Q_SaldoProducao);
    QCOMPARE(e.pesoLiquido, 0.0L);
}

QTEST_MAIN(TestRotinaImpressao)
#include "test_rotina_impressao.moc"
