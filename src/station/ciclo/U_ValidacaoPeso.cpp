// Tare, net weight, weight and piece limits, and the order item's conclusion.

#include "devices/Rotinas.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <cmath>

// Works on a copy of the box, so the caller's box keeps its old tares until it takes the returned
// one. ValidarPesoQuantidade reads the p_tara set here, so this step comes first.
TPassoCaixa TCicloCaixa::CalculaTara(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    TPassoCaixa r{caixa, entre, {}};
    TCaixaProducao &c = r.Caixa;
    // Cleared before the early returns: a box without product details, or with a piece error,
    // leaves with zero tares and not with those of an earlier pass.
    c.p_pesoCarretilha = c.p_pesoGancheira = c.peso_embalagem_externa = c.tara_embalagem = c.taraAgregada =
        c.peso_embalagem_agregado = c.p_tara = 0;
    if (c.FDetalhes.isEmpty())
        return r;
    const DecisoesCaixa::TPecasTara pecas = DecisoesCaixa::PecasDaTara(c.FPecas);
    if (!pecas.FErro.isEmpty()) {
        r.Erro = pecas.FErro;
        return r;
    }
    // The piece count goes into the query because the packaging tare depends on it.
    const QVariantMap tara = FOrdens.Tara(Campo(c.FDetalhes, "CODIGO_PRODUTO"),
                                          Campo(entre.FOrdem, "ID_ITEM_TABELA_PCP"), pecas.FPecas);
    const auto f = [&tara](const char *nome) { return Campo(tara, nome).toDouble(); };
    const QVariantMap &d = c.FDetalhes;
    DecisoesCaixa::TEntradaTara e;
    e.FUtilizaEmbalagemPlastica = f("UTILIZA_EMBALAGEM_PLASTICA");
    e.FPesoEmbalagem = f("PESO_EMBALAGEM");
    e.FTaraEmbalagem = f("TARA_EMBALAGEM");
    e.FPesoEmbalagemPlastica = f("PESO_EMBALAGEM_PLASTICA");
    e.FTaraEmbalagemPrg = f("TARA_EMBALAGEM_PRG");
    e.FTaraTotal = f("TARA_TOTAL");
    e.FTipoClassificacao = Campo(d, "TIPO_CLASSIFICACAO").toString();
    e.FTaraCarretilha = Campo(d, "TARA_CARRETILHA").toDouble();
    e.FUtilizaGancheira = Campo(d, "UTILIZA_GANCHEIRA").toInt();
    e.FTaraGancheira = Campo(d, "TARA_GANCHEIRA").toDouble();
    // The station's own tares go in beside the product's, so that CalcularTara has both to choose
    // from.
    e.FTaraCarretilhaPadrao =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_CARRETILHA")).toDouble();
    e.FTaraGancheiraPadrao =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_GANCHEIRA")).toDouble();
    const DecisoesCaixa::TTara t = DecisoesCaixa::CalcularTara(e);
    c.vUtilizaEmbalagemPlastica = t.FUtilizaEmbalagemPlastica;
    c.peso_embalagem_externa = t.FPesoEmbalagemExterna;
    c.tara_embalagem = t.FTaraEmbalagem;
    c.peso_embalagem_agregado = t.FPesoEmbalagemAgregado;
    c.taraAgregada = t.FTaraAgregada;
    c.p_pesoCarretilha = t.FPesoCarretilha;
    c.p_pesoGancheira = t.FPesoGancheira;
    c.p_tara = t.FTara;
    return r;
}

// Peso_Gravar goes in as the gross weight and is overwritten with the weight to record, so a
// second pass over the returned box would start from the wrong weight.
TPassoCaixa TCicloCaixa::ValidarPesoQuantidade(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    TPassoCaixa r{caixa, entre, {}};
    TCaixaProducao &c = r.Caixa;
    const QVariantMap &d = c.FDetalhes;
    DecisoesCaixa::TEntradaPesoPecas e;
    e.FPesoBruto = c.Peso_Gravar;
    e.FTara = c.p_tara;
    e.FPecas = c.FPecas;
    e.FPecaMinima = entre.peca_minima;
    e.FPecaMaxima = entre.peca_maxima;
    e.FPesoMinimo = entre.peso_minimo;
    e.FPesoMaximo = entre.peso_maximo;
    e.FPermitePesoPadrao = Campo(d, "PERMITE_PESO_PADRAO").toInt();
    e.FTipoPesoPadrao = Campo(d, "TIPO_PESO_PADRAO").toString();
    // The standard weight and its variations are filled in just for type V with the permission on;
    // otherwise they keep the defaults of the entry struct.
    if (e.FPermitePesoPadrao == 1 && e.FTipoPesoPadrao == QLatin1String("V")) {
        e.FPesoLiquido = Campo(d, "PESO_LIQUIDO").toDouble();
        e.FVariacaoMinima = Campo(d, "VARIACAO_PESO_PADRAO_MINIMO").toDouble();
        e.FVariacaoMaxima = Campo(d, "VARIACAO_PESO_PADRAO_MAXIMO").toDouble();
    }
    const DecisoesCaixa::TPesoPecas p = DecisoesCaixa::ValidarPesoPecas(e);
    // Taken over before the error is looked at, so a rejected box carries the computed weight too.
    c.Peso_Gravar = p.FPesoGravar;
    if (p.FPesoPadrao) {
        c.vPesoPadraoReal = p.FPesoPadraoReal;
        c.pesopadraoMinimo = p.FPesoPadraoMinimo;
        c.pesopadraoMaximo = p.FPesoPadraoMaximo;
    }
    r.Erro = p.FErro;
    // A weight or piece limit error wins, and the query for the remaining pieces is then not run.
    if (r.Falhou())
        return r;
    const QString produto = c.FCodigoProduto.trimmed();
    if (!produto.isEmpty() && c.utilizaControlePC)
        r.Erro = DecisoesCaixa::ErroControlePecas(
            p.FPecas, FOrdens.PecasRestantes(produto, Campo(d, "ID_ITEM_TABELA_PCP")));
    return r;
}

QVariant TCicloCaixa::DefinirAlmoxarifado(const TEntreCaixas &entre) const
{
    const double doProcesso =
        FInstantaneo.valor(FInstantaneo.Processo, QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble();
    const QVariant daLinha = Campo(entre.FLinha, "CODIGO_ALMOXARIFADO_PRODUCAO");
    if (doProcesso > 0)
        return doProcesso;
    if (daLinha.isNull())
        return Campo(entre.FOrdem, "CODIGO_ALMOXARIFADO");
    return daLinha;
}

// Unit U is passed on as counting by unit; any other value asks for the other measure.
void TCicloCaixa::VerificaQuantidadeProduzida(const TCaixaProducao &caixa)
{
    const QVariant item = Campo(caixa.FDetalhes, "ID_ITEM_TABELA_PCP");
    const bool porUnidade = Campo(caixa.FDetalhes, "TIPO_UNIDADE_MEDIDA").toString() == QLatin1String("U");
    const double produzida = FOrdens.QuantidadeProduzida(item, caixa.FCodigoProduto, porUnidade);
    // Reaching the quantity is enough: with 100 planned, 99 produced returns here and 100 goes on
    // to conclude the item.
    if (FOrdens.QuantidadeProduzir(item) > produzida)
        return;
    FOrdens.ConcluirItem(item, Campo(caixa.FDetalhes, "SEQUENCIAL_PRODUTO"));
    Monitoragem(QStringLiteral("Item concluído: ") + item.toString());
}
