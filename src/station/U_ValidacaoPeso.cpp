// Tare, net weight, weight and piece limits, and the order item's conclusion.

#include "U_CamposCiclo.h"
#include "U_CicloSql.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"

#include <cmath>

using platform::db::Query;

void TThreadLeitura::CalculaTara()
{
    FCaixa.p_pesoCarretilha = FCaixa.p_pesoGancheira = FCaixa.peso_embalagem_externa = FCaixa.tara_embalagem =
        FCaixa.taraAgregada = FCaixa.peso_embalagem_agregado = FCaixa.p_tara = 0;
    Q_Tara.close();
    if (FCaixa.FDetalhes.isEmpty())
        return;
    if (!FCaixa.FPecas.isEmpty() && FCaixa.FPecas != QLatin1String("0")) {
        // A piece count that is not a number is a box whose pieces were not read.
        bool ok = false;
        const qlonglong pecas = FCaixa.FPecas.trimmed().toLongLong(&ok);
        if (!ok) {
            FCaixa.vERRO = ErrosProducao::ERROR_0010;
            return;
        }
        Q_Tara.paramByName(QStringLiteral("p_qtd_pc")).setInteger(pecas);
    }
    Q_Tara.paramByName(QStringLiteral("codigo_produto")).setValue(Campo(FCaixa.FDetalhes, "CODIGO_PRODUTO"));
    Q_Tara.paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setValue(Campo(FEntreCaixas.FOrdem, "ID_ITEM_TABELA_PCP"));
    Q_Tara.open();
    const auto f = [this](const char *nome) { return Q_Tara.fieldByName(QLatin1String(nome)).asFloat(); };
    FCaixa.vUtilizaEmbalagemPlastica = int(f("UTILIZA_EMBALAGEM_PLASTICA"));
    FCaixa.peso_embalagem_externa = f("PESO_EMBALAGEM");
    FCaixa.tara_embalagem = f("TARA_EMBALAGEM");
    double deducao = 0;
    if (FCaixa.vUtilizaEmbalagemPlastica == 1) {
        FCaixa.peso_embalagem_agregado = f("PESO_EMBALAGEM_PLASTICA");
        FCaixa.taraAgregada = FCaixa.peso_embalagem_externa;
        deducao = FCaixa.peso_embalagem_externa - FCaixa.peso_embalagem_agregado;
    }
    const double programada = f("TARA_EMBALAGEM_PRG");
    FCaixa.p_tara = (programada > 0 ? programada : f("TARA_TOTAL")) - deducao;
    Q_Tara.close();

    if (Campo(FCaixa.FDetalhes, "TIPO_CLASSIFICACAO").toString() == QLatin1String("CCO")) {
        const double carretilha = Campo(FCaixa.FDetalhes, "TARA_CARRETILHA").toDouble();
        FCaixa.p_pesoCarretilha =
            carretilha > 0
                ? carretilha
                : FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_CARRETILHA")).toDouble();
        if (Campo(FCaixa.FDetalhes, "UTILIZA_GANCHEIRA").toInt() == 1) {
            const double gancheira = Campo(FCaixa.FDetalhes, "TARA_GANCHEIRA").toDouble();
            FCaixa.p_pesoGancheira =
                gancheira > 0 ? gancheira
                              : FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("TARA_GANCHEIRA"))
                                    .toDouble();
        }
    }
    FCaixa.p_tara = FCaixa.p_tara + FCaixa.p_pesoCarretilha + FCaixa.p_pesoGancheira;
}

void TThreadLeitura::ValidarPesoQuantidade()
{
    bool pecasLidas = false;
    const qlonglong pecas =
        (FCaixa.FPecas.isEmpty() ? QStringLiteral("0") : FCaixa.FPecas).trimmed().toLongLong(&pecasLidas);
    if (FCaixa.vERRO.isEmpty() && !pecasLidas)
        FCaixa.vERRO = ErrosProducao::ERROR_0010;
    if (FCaixa.vERRO.isEmpty() && pecas < FEntreCaixas.peca_minima)
        FCaixa.vERRO = ErrosProducao::ERROR_0011;
    if (FCaixa.vERRO.isEmpty() && pecas > FEntreCaixas.peca_maxima)
        FCaixa.vERRO = ErrosProducao::ERROR_0012;
    if (!FCaixa.vERRO.isEmpty())
        return;
    // Grams of the scale minus the tare; kept to the gram so that the limits compare exactly.
    FCaixa.Peso_Gravar = std::round((FCaixa.Peso_Gravar - FCaixa.p_tara) * 1000.0) / 1000.0;
    if (Campo(FCaixa.FDetalhes, "PERMITE_PESO_PADRAO").toInt() == 1 &&
        Campo(FCaixa.FDetalhes, "TIPO_PESO_PADRAO").toString() == QLatin1String("V")) {
        const double liquido = Campo(FCaixa.FDetalhes, "PESO_LIQUIDO").toDouble();
        FCaixa.vPesoPadraoReal = FCaixa.Peso_Gravar;
        FCaixa.pesopadraoMinimo = liquido - Campo(FCaixa.FDetalhes, "VARIACAO_PESO_PADRAO_MINIMO").toDouble();
        FCaixa.pesopadraoMaximo = liquido + Campo(FCaixa.FDetalhes, "VARIACAO_PESO_PADRAO_MAXIMO").toDouble();
        if (FCaixa.pesopadraoMinimo <= FCaixa.Peso_Gravar && FCaixa.Peso_Gravar <= FCaixa.pesopadraoMaximo)
            FCaixa.Peso_Gravar = liquido;
        else
            FCaixa.vERRO = ErrosProducao::ERROR_0015;
    } else if (FCaixa.Peso_Gravar < FEntreCaixas.peso_minimo) {
        FCaixa.vERRO = ErrosProducao::ERROR_0008;
    } else if (FCaixa.Peso_Gravar > FEntreCaixas.peso_maximo) {
        FCaixa.vERRO = ErrosProducao::ERROR_0009;
    }
    if (!FCaixa.vERRO.isEmpty())
        return;
    const QString produto = FCaixa.FCodigoProduto.trimmed();
    if (!produto.isEmpty() && FCaixa.utilizaControlePC) {
        Q_ValidarEtiqueta.close();
        Q_ValidarEtiqueta.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(produto);
        Q_ValidarEtiqueta.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
            .setValue(Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP"));
        Q_ValidarEtiqueta.open();
        const double restante =
            Q_ValidarEtiqueta.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat();
        Q_ValidarEtiqueta.close();
        if (pecas > restante)
            FCaixa.vERRO = ErrosProducao::ERROR_0017;
    }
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
    Q_Aux.setSql(SqlCiclo::QuantidadeProduzida());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_Aux.paramByName(QStringLiteral("codigo_produto")).setText(FCaixa.FCodigoProduto);
    Q_Aux.open();
    const bool porUnidade = Campo(FCaixa.FDetalhes, "TIPO_UNIDADE_MEDIDA").toString() == QLatin1String("U");
    const double produzida =
        Q_Aux.fieldByName(porUnidade ? QStringLiteral("CAIXAS") : QStringLiteral("PESO")).asFloat();
    Q_Aux.close();
    // The quantity programmed for the item, without the tolerance.
    Q_Aux.setSql(QStringLiteral("select COALESCE(QUANTIDADE_PRODUZIR, 0) QUANTIDADE_PRODUZIR from "
                                "ORVEX_PCP.ITEM_TABELA_PCP where ID_ITEM_TABELA_PCP = :id_item_tabela_pcp"));
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_Aux.open();
    const double produzir =
        Q_Aux.eof() ? 0 : Q_Aux.fieldByName(QStringLiteral("QUANTIDADE_PRODUZIR")).asFloat();
    Q_Aux.close();
    if (produzir > produzida)
        return;
    Q_Aux.setSql(SqlCiclo::ConcluirItem());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_Aux.paramByName(QStringLiteral("sequencial_produto"))
        .setValue(Campo(FCaixa.FDetalhes, "SEQUENCIAL_PRODUTO"));
    Q_Aux.execSql();
    Monitoragem(QStringLiteral("Item concluído: ") + item.toString());
}
