#pragma once

#include "U_ParametrosEtiqueta.h"

#include <QString>

// Prints a new-style layout: a ready printer template (ZPL) per printer
// resolution, whose <<COLUMN>> and <<UNICODE COLUMN>> placeholders take the
// values of each row of the layout's data query. One text per row goes to
// the port. Throws platform::Error with the operator's message on any fault;
// returns true once every row was sent (also when there was none).
//
// `resolucao` ("1" 203 dpi, "2" 300 dpi, "3" 600 dpi) overrides the station's
// own setting when not empty; `sqlFixa`, when not empty, replaces the
// layout's data query. `enviado`, when given, receives what went to the port:
// emptied first, then each text sent, in UTF-8 and ended by CR LF, one after
// another (also when a later row failed).
bool ImprimirEtiquetaZPL(TParametrosEtiquetaList &parametros, const QString &portaImpressora,
                         const QString &sqlFixa, const QString &resolucao, double idLayout,
                         const QString &databaseName = QStringLiteral("Data_Base"),
                         QByteArray *enviado = nullptr);

// The text of one row: the template with every placeholder of the row's
// columns replaced. Only a placeholder written with the column's exact case
// makes the column count; then every spelling of it is replaced.
QString RenderizarModeloZPL(const QString &modelo, const QStringList &colunas, const QStringList &valores);

// The layout key as the messages write it: its shortest decimal form.
QString TextoIdLayout(double idLayout);
