// Tare, net weight, weight and piece limits, and the order item's conclusion.

#include "devices/Rotinas.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <cmath>

void TThreadLeitura::CalculaTara()
{
    FCaixa.p_pesoCarretilha = FCaixa.p_pesoGancheira = FCaixa.peso_embalagem_externa = FCaixa.tara_embalagem =
        FCaixa.taraAgregada = FCaixa.peso_embalagem_agregado = FCaixa.p_tara = 0;
    if (FCaixa.FDetalhes.isEmpty())
        return;
    const DecisoesCaixa::TPecasTara pecas = DecisoesCaixa::PecasDaTara(FCaixa.FPecas);
    if (!pecas.FErro.isEmpty()) {
        FCaixa.vERRO = pecas.FErro;
        return;
    }
    const QVariantMap tara = FOrdens.Tara(Campo(FCaixa.FDetalhes, "CODIGO_PRODUTO"),
                                          Campo(FEntreCaixas.FOrdem, "ID_ITEM_TABELA_PCP"), pecas.FPecas);
    const auto f = [&tara](const char *nome) { return Campo(tara, nome).toDouble(); };
    const QVariantMap &d = FCaixa.FDetalhes;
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
    e.FTaraCarretilhaPadrao =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_CARRETILHA")).toDouble();
    e.FTaraGancheiraPadrao =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_GANCHEIRA")).toDouble();
    const DecisoesCaixa::TTara t = DecisoesCaixa::CalcularTara(e);
    FCaixa.vUtilizaEmbalagemPlastica = t.FUtilizaEmbalagemPlastica;
    FCaixa.peso_embalagem_externa = t.FPesoEmbalagemExterna;
    FCaixa.tara_embalagem = t.FTaraEmbalagem;
    FCaixa.peso_embalagem_agregado = t.FPesoEmbalagemAgregado;
    FCaixa.taraAgregada = t.FTaraAgregada;
    FCaixa.p_pesoCarretilha = t.FPesoCarretilha;
    FCaixa.p_pesoGancheira = t.FPesoGancheira;
    FCaixa.p_tara = t.FTara;
}

void TThreadLeitura::ValidarPesoQuantidade()
{
    if (!FCaixa.vERRO.isEmpty())
        return;
    const QVariantMap &d = FCaixa.FDetalhes;
    DecisoesCaixa::TEntradaPesoPecas e;
    e.FPesoBruto = FCaixa.Peso_Gravar;
    e.FTara = FCaixa.p_tara;
    e.FPecas = FCaixa.FPecas;
    e.FPecaMinima = FEntreCaixas.peca_minima;
    e.FPecaMaxima = FEntreCaixas.peca_maxima;
    e.FPesoMinimo = FEntreCaixas.peso_minimo;
    e.FPesoMaximo = FEntreCaixas.peso_maximo;
    e.FPermitePesoPadrao = Campo(d, "PERMITE_PESO_PADRAO").toInt();
    e.FTipoPesoPadrao = Campo(d, "TIPO_PESO_PADRAO").toString();
    if (e.FPermitePesoPadrao == 1 && e.FTipoPesoPadrao == QLatin1String("V")) {
        e.FPesoLiquido = Campo(d, "PESO_LIQUIDO").toDouble();
        e.FVariacaoMinima = Campo(d, "VARIACAO_PESO_PADRAO_MINIMO").toDouble();
        e.FVariacaoMaxima = Campo(d, "VARIACAO_PESO_PADRAO_MAXIMO").toDouble();
    }
    const DecisoesCaixa::TPesoPecas r = DecisoesCaixa::ValidarPesoPecas(e);
    FCaixa.Peso_Gravar = r.FPesoGravar;
    if (r.FPesoPadrao) {
        FCaixa.vPesoPadraoReal = r.FPesoPadraoReal;
        FCaixa.pesopadraoMinimo = r.FPesoPadraoMinimo;
        FCaixa.pesopadraoMaximo = r.FPesoPadraoMaximo;
    }
    FCaixa.vERRO = r.FErro;
    if (!FCaixa.vERRO.isEmpty())
        return;
    const QString produto = FCaixa.FCodigoProduto.trimmed();
    if (!produto.isEmpty() && FCaixa.utilizaControlePC)
        FCaixa.vERRO = DecisoesCaixa::ErroControlePecas(
            r.FPecas, FOrdens.PecasRestantes(produto, Campo(d, "ID_ITEM_TABELA_PCP")));
}

void TThreadLeitura::DefinirAlmoxarifado()
{
    const double doProcesso =
        FInstantaneo.valor(FInstantaneo.Processo, QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble();
    const QVariant daLinha = Campo(FEntreCaixas.FLinha, "CODIGO_ALMOXARIFADO_PRODUCAO");
    if (doProcesso > 0)
        FCaixa.codigo_almoxarifado = doProcesso;
    else if (daLinha.isNull())
        FCaixa.codigo_almoxarifado = Campo(FEntreCaixas.FOrdem, "CODIGO_ALMOXARIFADO");
    else
        FCaixa.codigo_almoxarifado = daLinha;
}

void TThreadLeitura::VerificaQuantidadeProduzida()
{
    const QVariant item = Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP");
    const bool porUnidade = Campo(FCaixa.FDetalhes, "TIPO_UNIDADE_MEDIDA").toString() == QLatin1String("U");
    const double produzida = FOrdens.QuantidadeProduzida(item, FCaixa.FCodigoProduto, porUnidade);
    if (FOrdens.QuantidadeProduzir(item) > produzida)
        return;
    FOrdens.ConcluirItem(item, Campo(FCaixa.FDetalhes, "SEQUENCIAL_PRODUTO"));
    Monitoragem(QStringLiteral("Item concluído: ") + item.toString());
}
