/*
 * Functions that hand back statement text as a QString; PreEtiqueta and BuscaOPAtiva also need the
 * SqlDialect of the database the text is meant for.
 */
#pragma once

#include "platform/db/sqldialect.h"

#include <QString>

// The statements of the separation lots.
namespace SqlLote {
using platform::db::SqlDialect;
QString DestinoOP();
QString LoteSeparacao();
QString PreEtiquetaQtdAmostra();
QString PreEtiqueta(const SqlDialect &d);
QString BuscaOPAtiva(const SqlDialect &d);
QString InsereLoteSeparacao();
QString AlteraPreEtiqueta();
QString FechaLote();
QString AtualizaLote();
QString UltimaSequenciaLote();
} // namespace SqlLote
