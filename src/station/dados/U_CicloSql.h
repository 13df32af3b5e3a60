/*
 * Declares functions that hand back SQL text and run nothing themselves; executing a statement and
 * binding its parameters is left to the caller. Those taking a SqlDialect need the dialect of the
 * connection that will run the text; the others return one text whatever the database.
 */
#pragma once

#include "platform/db/sqldialect.h"

#include <QString>

// The statements the reading thread runs for every box.
namespace SqlCiclo {
using platform::db::SqlDialect;

QString CaixaJaRegistrada();
QString PreEtiquetaLinha();
QString OrdemProducaoDefault(const SqlDialect &d);
QString PrioridadeOP(const SqlDialect &d);
QString OrdemProducao(const SqlDialect &d);
QString DetalhesProduto(const SqlDialect &d);
QString SituacaoItem();
QString DestinoOrdemVenda();
QString DestinoMercadoInterno();
QString Tara(const SqlDialect &d);
QString ValidarEtiqueta();
QString QuantidadeProduzida();
QString ConcluirItem();
QString NovoIdLoteEntrada(const SqlDialect &d);
QString NovoIdProducaoAutomatica(const SqlDialect &d);
QString InsereLoteEntrada(const SqlDialect &d);
QString CodigoFabrica();
QString ParametroNumeroEtiqueta();
QString LayoutOrdem();
QString LayoutProduto();
} // namespace SqlCiclo
