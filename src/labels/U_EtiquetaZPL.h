#pragma once

#include "U_ParametrosEtiqueta.h"

#include <QString>

// Prints a new-style layout: a ready printer template (ZPL) per printer
// resolution, whose <<COLUMN>> and <<UNICODE COLUMN>> placeholders take the
// values of each row of the layout's data query. One text per row goes to
// the port. Throws platform::Error with the operator's message on any fault,
// a resolution code other than 1, 2 or 3 and a query without rows included
// (either would send nothing); returns true once every row was sent.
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
// columns replaced, in one pass (a value holding a placeholder keeps it as
// text). Only a placeholder written with the column's exact case makes the
// column count; then every spelling of it is replaced. Each value goes
// through TextoParaZPL; the template's own text stays as it is.
QString RenderizarModeloZPL(const QString &modelo, const QStringList &colunas, const QStringList &valores);

// A value as label text: the printer's command prefixes (^ and ~) and
// control characters become blanks, so no value can end its field or the
// label, or start a command.
QString TextoParaZPL(const QString &valor);

// The layout key as the messages write it: its shortest decimal form.
QString TextoIdLayout(double idLayout);
