#pragma once

#include "U_Etiqueta.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The label jobs of recorded boxes, kept in the database until printed
// (ORVEX_PCP.ETIQUETA_PENDENTE): a box's job row is written in the box's own
// transaction, so that a box is never stock without its label job, whatever
// happens to the process afterwards. The label worker marks it printed, or
// counts a failed try and keeps its reason; a station that starts prints its
// jobs still pending first. Jobs are named by the box's stock entry, whose
// identifiers grow in the order the boxes were recorded.
namespace EtiquetasPendentes {

inline constexpr auto Pendente = "PENDENTE";
inline constexpr auto Impressa = "IMPRESSA";

// The job as text for the table, and back; Desserializar throws
// platform::Error on a text it cannot read. Window links (bars, panels,
// lists) are not kept.
QString Serializar(const TEtiqueta &etiqueta);
TEtiqueta Desserializar(const QString &texto);

// In the caller's transaction on `base`: the job of the box whose stock
// entry is `idLoteEntrada`, pending.
void Gravar(const TEtiqueta &etiqueta, double idLoteEntrada, const QString &base);
void MarcarImpressa(double idLoteEntrada, const QString &base);
void RegistrarFalha(double idLoteEntrada, const QString &motivo, const QString &base);

struct TPendente
{
    double idLoteEntrada = 0;
    TEtiqueta etiqueta;
};
// The jobs of station `terminal` for printer `porta` still pending, in box
// order. A row whose job cannot be read is logged, counted as a failed try
// and left out.
QList<TPendente> Ler(const QString &terminal, const QString &porta, const QString &base);

} // namespace EtiquetasPendentes
