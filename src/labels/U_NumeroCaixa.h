#pragma once

#include "U_Etiqueta.h"

#include <QString>

// Box numbers: the station numbers the box it records, and the label thread
// numbers every further label of a job. Both compose the number here, so the
// two can never drift apart.

// How a company forms its box numbers.
struct TParametroNumeroCaixa
{
    QString formato;             // numeric picture; empty: "00000000"
    bool imprimeEmpresa = false; // append the line's factory code as three digits
};

// The number for a value of the box number sequence: the value in the
// company's picture, followed by the factory code as "000" when the company
// prints it. Empty when the factory code is needed and is not a number.
QString ComporNumeroCaixa(qlonglong sequencia, const TParametroNumeroCaixa &parametro,
                          const QString &codigoFabrica);

// The statements both numberings read.
namespace SqlNumeroCaixa {
QString CodigoFabrica();
QString ParametroNumeroEtiqueta();
} // namespace SqlNumeroCaixa

// A new box number for a label of `etiqueta`, on the named database; empty
// when it could not be composed (numbering never fails outward). Refreshes
// the job's factory code on the way.
QString GerarNumeroCaixa(TEtiqueta &etiqueta, const QString &databaseName);

// Whether a label of a job gets a new number: never for "ISENTO" (any case);
// otherwise when the job came without one, or for every label after the first.
bool NovoNumeroParaEtiqueta(const TEtiqueta &etiqueta, int iteracao);
