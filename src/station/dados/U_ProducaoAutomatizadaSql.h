#pragma once

#include "platform/db/sqldialect.h"

#include <QString>

// The statements of the station window (run by TEstacaoSql), its reading thread and its box list.
namespace SqlProducao {
using platform::db::SqlDialect;

// The user's active automated lines plus the synthetic "TODAS".
QString Empresa(const SqlDialect &d);
// The same filter, Aplipack lines only.
QString ValidaTodasLinhasAplipack(const SqlDialect &d);
// One line of the user, when active and automated (no synthetic row).
QString LinhaProducao(const SqlDialect &d);
// Production parameters of :codigo_empresa.
QString Parametros(const SqlDialect &d);
// The line's processes whose output is weighed by hand.
QString Processo();
// The boxes of the day (:data_inicio <= data_criacao < :data_fim) on a line
// (:id_linha_producao, 0 = all), newest first, from :ultimo_id on (exclusive).
QString MainTable();
} // namespace SqlProducao
