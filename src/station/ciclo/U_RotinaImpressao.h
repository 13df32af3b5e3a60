#pragma once

// The label job of an accepted box: every field the station sets, from the
// box, what the boxes before it left and the station's rows. No database:
// the one lookup it may need (the product's own shelf life) is asked
// through a callback, only when it decides.

#include "station/ciclo/U_CaixaProducao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"

#include "labels/U_Etiqueta.h"

#include <functional>

namespace RotinaImpressao {

// What the hand-off takes besides the box.
struct TEntradaEtiqueta
{
    int copias = 1;
    QString numeroCaixa;
    double idLayout = 0;       // the layout the box's order item or product names
    QString portaImpressora;   // the station's first printer port
    int utilizaRendimento = 0; // the ERP's "utiliza_rendimento"
    QString especieMovimento;  // the production movement kind
    QString especieReprocessamento = QStringLiteral("REP");
    QString especieReclassificacao = QStringLiteral("RCL");
    // The product's own DIAS_VALIDADE (null when it has none).
    std::function<QVariant()> diasValidadeProduto;
};

// Rounds to three decimals with halves away from zero, as the ERP's r() does
// (on the decimal value written, so 1.0005 gives 1.001).
double r3(double valor);

// The job. Throws platform::Error when the box lacks what the job needs
// (for example an expiry date with no shelf life anywhere): the hand-off's
// error.
TEtiqueta PreencherEtiqueta(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                            const TInstantaneoEstacao &estacao, const TEntradaEtiqueta &entrada);

// What the error label of a rejected box takes.
struct TEntradaEtiquetaErro
{
    int quantidade = 1;
    QString numero;          // the rejected box's record, as text
    double idioma = 0;       // 0: the default language
    QVariantMap linha;       // the line's row read last
    QString portaImpressora; // the station's first printer port
    QVariant codigoEmpresa;  // the session's company
    QString nomeTerminal;    // the station
};

// The error label job: the line's error layout through the spooler, so the
// print lock that box labels hold is not taken.
TEtiqueta PreencherEtiquetaErro(const TEntradaEtiquetaErro &entrada);

} // namespace RotinaImpressao
