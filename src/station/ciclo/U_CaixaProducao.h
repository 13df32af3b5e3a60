#pragma once

// What the reading thread knows about boxes: the box in progress, made afresh
// for every box, and the little that one box leaves to the next on purpose.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The box in progress, from its box string to its records. Nothing in it
// outlives the box: a rejected box cannot lend a stale value to the next.
struct TCaixaProducao
{
    // The box string, and what the cycle took from it.
    QString FRetorno;
    QString vERRO; // the first failing check's message; empty while none failed
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN,
        FSequencialProduto;
    // The pre-label and the piece count, read once from their digits; every
    // step after the box string takes them from here, never from the texts.
    std::optional<qlonglong> FIdPreEtiqueta;
    qlonglong FQtdPecas = 0;
    double Peso_Gravar = 0; // kg: the scale's, then net, then perhaps the standard weight
    QString numero_op;
    double vIdLoteEntrada = 0; // the stock entry written for the box; 0 when none
    QVariant data_producao, data_Validade, data_abate;
    double vPesoPadraoReal = 0;
    double vIdProcesso = 0;
    bool layout_padrao = true;
    QString numero_caixa;
    QString v_especieMovimento; // the production movement kind of its stock entry

    // What the box's pre-label, order item and product said.
    QVariant vEmpresaPreEtiqueta;
    QVariantMap FDetalhes; // the product details' row (empty: no row)
    QString tipo_movimento;
    QVariant data_impressa;
    QDateTime p_data;
    QString sexo;
    bool utilizaControlePC = false;
    QVariant codigo_almoxarifado;

    // Tare and weights.
    double p_tara = 0, peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0;
    double taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    int vUtilizaEmbalagemPlastica = 0;
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0;
};

// What a box leaves to the next on purpose: the line read last (an error
// label of a box without a pre-label uses it), and the order values a box
// keeps from the previous one when it does not set them (an origin outside
// the table, an item without lot parameters, a reprocessing line's order).
struct TEntreCaixas
{
    double vLinhaProducao = 0;
    int vImprimiEtiquetaErro = 0;
    double vLimite = 0; // the weighing window of the line read last, ms
    QVariantMap FLinha; // the line's row of the pre-label read last
    QVariantMap FOrdem; // the production order's first row
    QString Operacao, v_origem, Origem;
    double generica = 0;
    double parametro_lote = 0;
    QString operacao_lote, numero_lote;
    // The label language of the last box whose order item was read: the error
    // label of a box rejected before that is printed in it.
    double idioma_padrao = 0;
    double peca_minima = 0, peca_maxima = 0, peso_minimo = 0, peso_maximo = 0;
};
