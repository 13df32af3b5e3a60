/*
 * Fills the label record for a box, or for an error label, from values handed in by the caller,
 * and keeps no state between calls. PreencherEtiqueta merges the box, the values kept between
 * boxes, the station's snapshot and a few prepared inputs; PreencherEtiquetaErro needs only its
 * own input. The product's shelf life is the exception to prepared values: it comes through a
 * callback that is called only when the order item gives neither a date nor days. Small helpers
 * hold the rules for rounding weights, adding days and treating a value as missing.
 */
#include "station/ciclo/U_RotinaImpressao.h"

#include "station/ciclo/U_CamposCiclo.h"

#include "platform/errors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace RotinaImpressao {

// Rounds to three decimals, halves away from zero. Infinity and NaN are returned as they are.
double r3(double valor)
{
    if (!std::isfinite(valor))
        return valor;
    // The shortest decimal form of the value is what was meant: round that,
    // not the binary approximation just below a half.
    char texto[64];
    // Fifteen digits drop the noise of earlier arithmetic: 0.30000000000000004 becomes 0.3. For
    // 1.0005 the scaled value is about 1000.5, the small nudge lifts it over the half, and the
    // result is 1.001; -1.0005 gives -1.001 in the same way.
    std::snprintf(texto, sizeof texto, "%.15g", valor);
    const double decimal = std::strtod(texto, nullptr);
    const double escalado = decimal * 1000.0;
    const double arredondado = std::round(escalado + (escalado >= 0 ? 1e-9 : -1e-9));
    return arredondado / 1000.0;
}

namespace {

QVariant Nulo()
{
    return {};
}

// An empty text counts as missing, as Oracle stores it as null. A numeric 0 does not, which
// matters for the shelf life below.
bool EhNulo(const QVariant &v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Shelf life counts calendar days, as the stock entry does: across a change of
// the clock a day of seconds would end the day before.
QDateTime MaisDias(const QDateTime &d, double dias)
{
    // The whole part moves the calendar and the rest is added as seconds: 1.5 days is one calendar
    // day plus 43200 seconds.
    const double inteiros = std::trunc(dias);
    return d.addDays(qint64(inteiros)).addSecs(qint64(std::llround((dias - inteiros) * 86400.0)));
}

} // namespace

// Throws only for production with no shelf life to be found; other missing numbers become 0 and
// missing dates stay null.
TEtiqueta PreencherEtiqueta(const TCaixaProducao &c, const TEntreCaixas &x, const TInstantaneoEstacao &s,
                            const TEntradaEtiqueta &in)
{
    const QVariantMap &d = c.FDetalhes;
    const QVariantMap &p = s.Parametros;
    TEtiqueta e;
    e.geraLoteEntrada = false;
    e.validaTesteira = false;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = in.copias;
    e.numeroCaixa = in.numeroCaixa;
    e.usaSpoolImpressora = false;
    e.atualizaPrateleira = false;
    e.imprimeCodigoFabricaCodBar = s.valor(p, QStringLiteral("IMPRIME_EMPRESA")).toInt() == 1;
    // The factory of the box's own line (a station on every line reads each box's line); the chosen
    // line's only when no box line was read.
    e.codigoFabricaCodBar = x.FLinha.isEmpty()
                                ? s.valor(s.LinhaProducao, QStringLiteral("CODIGO_FABRICA")).toString()
                                : Campo(x.FLinha, "CODIGO_FABRICA").toString();
    e.dataProducao = c.data_producao.toDateTime();
    e.dataImpressa = c.p_data;
    e.OrdemProducaoGenerica = x.generica == 0;
    e.utilizaRendimento = in.utilizaRendimento == 1;
    e.origemProcessoLinha = x.v_origem;
    e.operacaoProcessoTela = x.Operacao;
    bool ok = false;
    // The lot number is kept as text between boxes. " 123 " gives 123, while an empty text or one
    // with a decimal comma does not convert and gives 0.
    e.numeroLote = x.numero_lote.trimmed().toDouble(&ok);
    if (!ok)
        e.numeroLote = 0;
    e.validaPeso = false;
    e.pesoLiquido = c.Peso_Gravar;
    e.pesoPadraoReal = c.vPesoPadraoReal;
    e.pesoBruto = (long double)c.Peso_Gravar + c.taraAgregada;
    e.qtdPcMinima = qint32(Campo(d, "QTD_MINIMA_PECAS").toLongLong());
    e.qtdPcMaxima = qint32(Campo(d, "QTD_MAXIMA_PECAS").toLongLong());
    e.unidadeMedidaProduto = Campo(d, "TIPO_UNIDADE_MEDIDA").toString();
    e.idIdioma = x.idioma_padrao;
    e.idLayoutImpressao = in.idLayout;
    e.portaImpressora = in.portaImpressora;
    e.validaPesoMinimoMaximo = e.validaQtdMinima = e.validaQtdMaxima = false;
    e.pesoMinimo = x.peso_minimo;
    e.pesoMaximo = x.peso_maximo;
    e.codigoSif = s.valor(p, QStringLiteral("SIF")).toString();
    e.idParametroLote = x.parametro_lote;
    e.tipoEmbalagem = 1;
    e.validaTara = false;
    // Each part is rounded before it is used and after each subtraction, so binary remainders do
    // not add up. With p_tara 1.250, p_pesoCarretilha 0.200, p_pesoGancheira 0.100,
    // peso_embalagem_agregado 0.050 and taraAgregada 0.300, the steps are 1.050, 0.950, 0.900 and
    // then 1.200.
    e.tara = r3(r3(r3(r3(c.p_tara) - r3(c.p_pesoCarretilha)) - r3(c.p_pesoGancheira)) -
                r3(c.peso_embalagem_agregado)) +
             r3(c.taraAgregada);
    e.taraEmbalagem = c.tara_embalagem;
    e.taraCaixa = c.peso_embalagem_externa;
    e.idLinhaProducao = x.vLinhaProducao;
    e.idLoteAnteriorRep = Nulo();
    e.codigoCliente = e.codigoProdutoSimilar = e.sequencialProdutoSimilar = Nulo();

    // Movement kind and type follow the order item's lot operation.
    e.tipoMovimento = c.tipo_movimento.toDouble();
    const QString reprocessamento =
        in.especieReprocessamento.isEmpty() ? QStringLiteral("REP") : in.especieReprocessamento;
    const QString reclassificacao =
        in.especieReclassificacao.isEmpty() ? QStringLiteral("RCL") : in.especieReclassificacao;
    if (x.operacao_lote == QLatin1String("RP")) {
        e.especieMovimento = reprocessamento;
        const QVariant t = s.valor(p, QStringLiteral("REPROCESSAMENTO"));
        if (!EhNulo(t))
            e.tipoMovimento = t.toDouble();
    } else if (x.operacao_lote == QLatin1String("RC")) {
        e.especieMovimento = reclassificacao;
        const QVariant t = s.valor(p, QStringLiteral("RECLASSIFICACAO"));
        if (!EhNulo(t))
            e.tipoMovimento = t.toDouble();
    } else {
        e.especieMovimento = in.especieMovimento;
    }

    // Dates: a reprocessing or a transfer takes its shelf life from the
    // item's days; production from the item's date, else its days, else the
    // product's own.
    const bool producao = x.Operacao != QLatin1String("RE") && x.Origem != QLatin1String("T");
    const double dias = Campo(d, "DIAS_VALIDADE").toDouble();
    if (producao) {
        const QVariant validade = Campo(d, "DATA_VALIDADE");
        // The item's date wins even when days are given too. Without it, a p_data of 10 March and
        // 30 days give 9 April.
        if (!EhNulo(validade)) {
            e.dataValidade = validade.toDateTime();
        } else if (dias > 0) {
            e.dataValidade = MaisDias(c.p_data, dias);
        } else {
            // A callback that was not supplied counts as no answer. An answer of 0 days is
            // accepted, and the label then expires at p_data itself.
            const QVariant doProduto = in.diasValidadeProduto ? in.diasValidadeProduto() : QVariant();
            if (EhNulo(doProduto))
                throw platform::Error(QStringLiteral("Produto sem dias de validade"));
            e.dataValidade = MaisDias(c.p_data, doProduto.toDouble());
        }
        const QVariant abate = Campo(d, "DATA_ABATE");
        e.dataAbate = EhNulo(abate) ? Nulo() : abate;
        const double congelamento = Campo(d, "DIAS_CONGELAMENTO").toDouble();
        // Zero or missing freezing days mean no freezing date, rather than one equal to the
        // production date.
        e.dataCongelamento = congelamento > 0 ? QVariant(MaisDias(c.p_data, congelamento)) : Nulo();
        e.sexo = Campo(d, "SEXO");
    } else {
        // There is no fallback to the product here: missing days read as 0 and the expiry is
        // p_data.
        e.dataValidade = MaisDias(c.p_data, dias);
        e.dataAbate = e.dataCongelamento = e.sexo = Nulo();
    }
    e.idOrdemVenda = Campo(d, "ID_ORDEM_VENDA");
    e.idTabelaPcp = Campo(d, "ID_TABELA_PCP");
    e.idItemTabelaPcp = Campo(d, "ID_ITEM_TABELA_PCP");
    e.idLocalProducao = Nulo();
    e.sequencialProduto = Campo(d, "SEQUENCIAL_PRODUTO").toDouble();
    e.codigoProduto = Campo(d, "CODIGO_PRODUTO").toString();
    e.qtdPC = 0;
    e.validaPcPrdRastreabilidade = c.utilizaControlePC;
    e.nomeTerminal = s.NomeEstacao;
    e.idProcesso = s.valor(s.Processo, QStringLiteral("ID_PROCESSO")).toDouble();
    e.agruparProcesso = s.valor(s.Processo, QStringLiteral("AGRUPAR")).toString();
    // The field is compared as a count: 1 gives false, 2 gives true, and an empty process row
    // gives false.
    e.utilizaProcessoProducao = s.valor(s.Processo, QStringLiteral("POSSUI_PROCESSO_IRMAO")).toDouble() > 1;
    e.dataBaseName.clear();
    return e;
}

// Takes the layout from the line's row in the input, so it can be filled without a box or a
// snapshot. Dates, weights and product fields keep the record's initial values.
TEtiqueta PreencherEtiquetaErro(const TEntradaEtiquetaErro &in)
{
    TEtiqueta e;
    e.imprimeTesteira = true;
    e.geraLoteEntrada = e.validaTesteira = e.atualizaPrateleira = e.validaPeso = false;
    e.validaPcPrdRastreabilidade = false;
    e.usaSpoolImpressora = true;
    e.atualizaLoteAbate = 0;
    e.sqlFixaImpressao.clear();
    e.portaImpressora = in.portaImpressora.trimmed();
    e.idLayoutImpressao = Campo(in.linha, "ID_LAYOUT_PRE_ETQ_ERRO").toDouble();
    e.idLayoutImpressaoSecundaria = 0;
    e.codigoEmpresa = in.codigoEmpresa;
    // A language of 0 counts as not given and is replaced by 14; any other value is used as it
    // comes.
    e.idIdioma = in.idioma == 0 ? 14.0 : in.idioma;
    e.qtdEtiquetas = in.quantidade;
    e.numeroCaixa = in.numero;
    e.dataBaseName = QStringLiteral("data_base");
    e.nomeTerminal = in.nomeTerminal;
    return e;
}

} // namespace RotinaImpressao
