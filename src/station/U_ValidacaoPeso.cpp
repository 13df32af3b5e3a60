// Tare, net weight, weight and piece limits, and the order item's conclusion.

#include "U_CamposCiclo.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"

#include <cmath>

// Turns the scale's reading into the weight to record, checks it and the piece count against their
// limits, chooses the warehouse and concludes an order item whose quantity is reached. The steps
// pass values through FCaixa and take limits, line and order from FEntreCaixas. CalculaTara needs
// the product details and the order already read, and must run before ValidarPesoQuantidade, which
// subtracts the p_tara it leaves. A rejection is a message in vERRO, not an exception. Without
// product details the tare stays zero.
void TThreadLeitura::CalculaTara()
{
    FCaixa.p_pesoCarretilha = FCaixa.p_pesoGancheira = FCaixa.peso_embalagem_externa = FCaixa.tara_embalagem =
        FCaixa.taraAgregada = FCaixa.peso_embalagem_agregado = FCaixa.p_tara = 0;
    if (FCaixa.FDetalhes.isEmpty())
        return;
    // An empty count or "0" reaches the tare look-up as no value, not as zero pieces.
    std::optional<qlonglong> pecasTara;
    if (!FCaixa.FPecas.isEmpty() && FCaixa.FPecas != QLatin1String("0")) {
        // A piece count that is not a number is a box whose pieces were not read.
        bool ok = false;
        const qlonglong pecas = FCaixa.FPecas.trimmed().toLongLong(&ok);
        if (!ok) {
            FCaixa.vERRO = ErrosProducao::ERROR_0010;
            return;
        }
        pecasTara = pecas;
    }
    const QVariantMap tara = FOrdens.Tara(Campo(FCaixa.FDetalhes, "CODIGO_PRODUTO"),
                                          Campo(FEntreCaixas.FOrdem, "ID_ITEM_TABELA_PCP"), pecasTara);
    const auto f = [&tara](const char *nome) { return Campo(tara, nome).toDouble(); };
    FCaixa.vUtilizaEmbalagemPlastica = int(f("UTILIZA_EMBALAGEM_PLASTICA"));
    FCaixa.peso_embalagem_externa = f("PESO_EMBALAGEM");
    FCaixa.tara_embalagem = f("TARA_EMBALAGEM");
    // With plastic packaging the plastic's weight takes the place of the outer packaging's. With
    // TARA_TOTAL 0.9, outer 0.5 and plastic 0.2, the deduction is 0.3 and the tare 0.6. The
    // deduction also applies to a programmed tare.
    double deducao = 0;
    if (FCaixa.vUtilizaEmbalagemPlastica == 1) {
        FCaixa.peso_embalagem_agregado = f("PESO_EMBALAGEM_PLASTICA");
        FCaixa.taraAgregada = FCaixa.peso_embalagem_externa;
        deducao = FCaixa.peso_embalagem_externa - FCaixa.peso_embalagem_agregado;
    }
    const double programada = f("TARA_EMBALAGEM_PRG");
    FCaixa.p_tara = (programada > 0 ? programada : f("TARA_TOTAL")) - deducao;

    if (Campo(FCaixa.FDetalhes, "TIPO_CLASSIFICACAO").toString() == QLatin1String("CCO")) {
        const double carretilha = Campo(FCaixa.FDetalhes, "TARA_CARRETILHA").toDouble();
        // The product's own tare wins when above zero; zero or null falls back to the station's
        // parameter. The same rule serves p_pesoGancheira below.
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

// Peso_Gravar is both input and output: it enters as the gross weight and leaves as the net or
// standard one, so a second call for the same box would subtract the tare twice. An error already
// in vERRO, such as one from CalculaTara, leaves the weight untouched.
void TThreadLeitura::ValidarPesoQuantidade()
{
    bool pecasLidas = false;
    const qlonglong pecas =
        (FCaixa.FPecas.isEmpty() ? QStringLiteral("0") : FCaixa.FPecas).trimmed().toLongLong(&pecasLidas);
    if (FCaixa.vERRO.isEmpty() && !pecasLidas)
        FCaixa.vERRO = ErrosProducao::ERROR_0010;
    // Both limits are inclusive: with 1 to 20 allowed, 20 passes and 21 gives ERROR_0012. An empty
    // count was read as 0, so it fails here whenever the minimum is above zero.
    if (FCaixa.vERRO.isEmpty() && pecas < FEntreCaixas.peca_minima)
        FCaixa.vERRO = ErrosProducao::ERROR_0011;
    if (FCaixa.vERRO.isEmpty() && pecas > FEntreCaixas.peca_maxima)
        FCaixa.vERRO = ErrosProducao::ERROR_0012;
    if (!FCaixa.vERRO.isEmpty())
        return;
    // Grams of the scale minus the tare; kept to the gram so that the limits compare exactly.
    FCaixa.Peso_Gravar = std::round((FCaixa.Peso_Gravar - FCaixa.p_tara) * 1000.0) / 1000.0;
    // For these products the band around PESO_LIQUIDO replaces peso_minimo and peso_maximo. With
    // 10 kg, 0.2 below and 0.3 above, a net of 10.12 lies within 9.8 to 10.3 and is recorded as
    // 10, while vPesoPadraoReal keeps 10.12; 10.35 gives ERROR_0015.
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
    // Only a box that passed the weight checks gets this far. A box that uses up the remainder
    // exactly is accepted: with 12 pieces left, 12 pass and 13 do not.
    if (!produto.isEmpty() && FCaixa.utilizaControlePC) {
        const double restante =
            FOrdens.PecasRestantes(produto, Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP"));
        if (pecas > restante)
            FCaixa.vERRO = ErrosProducao::ERROR_0017;
    }
}

// The process's warehouse comes first if above zero, then the line's, then the order's. The line's
// value is tested for null only, so a zero there still wins over the order's.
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

// Concludes the item once the produced quantity equals or exceeds the planned one: with 100
// planned, 99 returns early and 100 concludes. TIPO_UNIDADE_MEDIDA "U" makes the produced quantity
// be asked for by unit.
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
