#pragma once

#include "platform/db/sqldialect.h"

#include <QString>

// The statements of the separation lots.
namespace SqlLote {
using platform::db::SqlDialect;
QString DestinoOP();
QString LoteSeparacao();
QString PreEtiquetaQtdAmostra();
// With `umaPreEtiqueta` the statement looks up the pre-label :ID_PRE_ETIQUETA
// by its key; without, it has no such parameter and takes any pre-label.
QString PreEtiqueta(const SqlDialect &d, bool umaPreEtiqueta = true);
QString BuscaOPAtiva(const SqlDialect &d);
QString InsereLoteSeparacao();
QString AlteraPreEtiqueta();
QString FechaLote();
QString AtualizaLote();
QString UltimaSequenciaLote();
} // namespace SqlLote
