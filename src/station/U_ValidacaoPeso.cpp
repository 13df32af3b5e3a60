// Tare, net weight, weight and piece limits, and the order item's conclusion.

#include "U_CamposCiclo.h"
#include "U_CicloSql.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"

#include <cmath>

using platform::db::Query;

void TThreadLeitura::CalculaTara()
{
    p_pesoCarretilha = p_pesoGancheira = peso_embalagem_externa = tara_embalagem = taraAgregada =
        peso_embalagem_agregado = p_tara = 0;
    Q_Tara.close();
    if (FDetalhes.isEmpty())
        return;
    if (!FPecas.isEmpty() && FPecas != QLatin1String("0")) {
        // A piece count that is not a number is a box whose pieces were not read.
        bool ok = false;
        const qlonglong pecas = FPecas.trimmed().toLongLong(&ok);
        if (!ok) {
            vERRO = ErrosProducao::ERROR_0010;
            return;
        }
        Q_Tara.paramByName(QStringLiteral("p_qtd_pc")).setInteger(pecas);
    }
    Q_Tara.paramByName(QStringLiteral("codigo_produto")).setValue(Campo(FDetalhes, "CODIGO_PRODUTO"));
    Q_Tara.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(Campo(FOrdem, "ID_ITEM_TABELA_PCP"));
    Q_Tara.open();
    const auto f = [this](const char *nome) { return Q_Tara.fieldByName(QLatin1String(nome)).asFloat(); };
    vUtilizaEmbalagemPlastica = int(f("UTILIZA_EMBALAGEM_PLASTICA"));
    peso_embalagem_externa = f("PESO_EMBALAGEM");
    tara_embalagem = f("TARA_EMBALAGEM");
    double deducao = 0;
    if (vUtilizaEmbalagemPlastica == 1) {
        peso_embalagem_agregado = f("PESO_EMBALAGEM_PLASTICA");
        taraAgregada = peso_embalagem_externa;
        deducao = peso_embalagem_externa - peso_embalagem_agregado;
    }
    const double programada = f("TARA_EMBALAGEM_PRG");
    p_tara = (programada > 0 ? programada : f("TARA_TOTAL")) - deducao;
    Q_Tara.close();

    if (Campo(FDetalhes, "TIPO_CLASSIFICACAO").toString() == QLatin1String("CCO")) {
        const double carretilha = Campo(FDetalhes, "TARA_CARRETILHA").toDouble();
        p_pesoCarretilha =
            carretilha > 0 ? carretilha
                           : FJanela.valor(FJanela.Parametros, QStringLiteral("TARA_CARRETILHA")).toDouble();
        if (Campo(FDetalhes, "UTILIZA_GANCHEIRA").toInt() == 1) {
            const double gancheira = Campo(FDetalhes, "TARA_GANCHEIRA").toDouble();
            p_pesoGancheira =
                gancheira > 0
                    ? gancheira
                    : FJanela.valor(FJanela.Parametros, QStringLiteral("TARA_GANCHEIRA")).toDouble();
        }
    }
    p_tara = p_tara + p_pesoCarretilha + p_pesoGancheira;
}

void TThreadLeitura::ValidarPesoQuantidade()
{
    bool pecasLidas = false;
    const qlonglong pecas =
        (FPecas.isEmpty() ? QStringLiteral("0") : FPecas).trimmed().toLongLong(&pecasLidas);
    if (vERRO.isEmpty() && !pecasLidas)
        vERRO = ErrosProducao::ERROR_0010;
    if (vERRO.isEmpty() && pecas < peca_minima)
        vERRO = ErrosProducao::ERROR_0011;
    if (vERRO.isEmpty() && pecas > peca_maxima)
        vERRO = ErrosProducao::ERROR_0012;
    if (!vERRO.isEmpty())
        return;
    // Grams of the scale minus the tare; kept to the gram so that the limits compare exactly.
    Peso_Gravar = std::round((Peso_Gravar - p_tara) * 1000.0) / 1000.0;
    if (Campo(FDetalhes, "PERMITE_PESO_PADRAO").toInt() == 1 &&
        Campo(FDetalhes, "TIPO_PESO_PADRAO").toString() == QLatin1String("V")) {
        const double liquido = Campo(FDetalhes, "PESO_LIQUIDO").toDouble();
        vPesoPadraoReal = Peso_Gravar;
        pesopadraoMinimo = liquido - Campo(FDetalhes, "VARIACAO_PESO_PADRAO_MINIMO").toDouble();
        pesopadraoMaximo = liquido + Campo(FDetalhes, "VARIACAO_PESO_PADRAO_MAXIMO").toDouble();
        if (pesopadraoMinimo <= Peso_Gravar && Peso_Gravar <= pesopadraoMaximo)
            Peso_Gravar = liquido;
        else
            vERRO = ErrosProducao::ERROR_0015;
    } else if (Peso_Gravar < peso_minimo) {
        vERRO = ErrosProducao::ERROR_0008;
    } else if (Peso_Gravar > peso_maximo) {
        vERRO = ErrosProducao::ERROR_0009;
    }
    if (!vERRO.isEmpty())
        return;
    const QString produto = FCodigoProduto.trimmed();
    if (!produto.isEmpty() && utilizaControlePC) {
        Q_ValidarEtiqueta.close();
        Q_ValidarEtiqueta.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(produto);
        Q_ValidarEtiqueta.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
            .setValue(Campo(FDetalhes, "ID_ITEM_TABELA_PCP"));
        Q_ValidarEtiqueta.open();
        const double restante =
            Q_ValidarEtiqueta.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat();
        Q_ValidarEtiqueta.close();
        if (pecas > restante)
            vERRO = ErrosProducao::ERROR_0017;
    }
}

void TThreadLeitura::DefinirAlmoxarifado()
{
    const double doProcesso =
        FJanela.valor(FJanela.Processo, QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble();
    const QVariant daLinha = Campo(FLinha, "CODIGO_ALMOXARIFADO_PRODUCAO");
    if (doProcesso > 0)
        codigo_almoxarifado = doProcesso;
    else if (daLinha.isNull())
        codigo_almoxarifado = Campo(FOrdem, "CODIGO_ALMOXARIFADO");
    else
        codigo_almoxarifado = daLinha;
}

void TThreadLeitura::VerificaQuantidadeProduzida()
{
    const QVariant item = Campo(FDetalhes, "ID_ITEM_TABELA_PCP");
    Q_Aux.setSql(SqlCiclo::QuantidadeProduzida());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_Aux.paramByName(QStringLiteral("codigo_produto")).setText(FCodigoProduto);
    Q_Aux.open();
    const bool porUnidade = Campo(FDetalhes, "TIPO_UNIDADE_MEDIDA").toString() == QLatin1String("U");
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
    Q_Aux.paramByName(QStringLiteral("sequencial_produto")).setValue(Campo(FDetalhes, "SEQUENCIAL_PRODUTO"));
    Q_Aux.execSql();
    Monitoragem(QStringLiteral("Item concluído: ") + item.toString());
}
