/*
 * Reads the station's setup from the database: lines, parameters, processes, the yield setting and
 * the server's clock. The constructor gives each query its SQL once; every later call binds what
 * it needs, opens, reads and closes, so the same query objects serve repeated calls. Lists go
 * straight into the caller's table model, single values are returned.
 */
#include "station/dados/U_EstacaoSql.h"

#include "platform/ui/recordmodel.h"
#include "shared/U_RotinasBanco.h"
#include "station/dados/U_ConsultaLinhas.h"
#include "station/dados/U_ProducaoAutomatizadaSql.h"

#include <QScopeGuard>

using platform::db::Query;
using platform::ui::RecordTableModel;

namespace {

// Used both to build the statement and to fetch its column, so the two cannot drift apart.
const QString CampoRendimento = QStringLiteral("utiliza_rendimento");

// Closes the statement however its reading ends.
auto Fechando(Query &q)
{
    // Holds a reference, so the query must outlive the guard. Keep the result in a named variable:
    // a discarded one would close the query at once.
    return qScopeGuard([&q] { q.close(); });
}

} // namespace

TEstacaoSql::TEstacaoSql(const QString &banco)
    : FLinhas(banco), FLinhasAplipack(banco), FParametros(banco), FProcessos(banco), FRendimento(banco),
      FDataHora(banco)
{
    // One dialect serves all the statements, since every query is built on the same `banco`.
    const platform::db::SqlDialect d = FLinhas.dialect();
    FLinhas.setSql(SqlProducao::Empresa(d));
    FLinhasAplipack.setSql(SqlProducao::ValidaTodasLinhasAplipack(d));
    FParametros.setSql(SqlProducao::Parametros(d));
    FProcessos.setSql(SqlProducao::Processo());
    FRendimento.setSql(SqlRotinas::BuscaConfiguracao(CampoRendimento));
    FDataHora.setSql(SqlRotinas::DataHoraServidor(d));
}

void TEstacaoSql::Linhas(RecordTableModel &modelo)
{
    FLinhas.open();
    const auto vFechar = Fechando(FLinhas);
    modelo.load(FLinhas);
}

void TEstacaoSql::LinhasAplipack(RecordTableModel &modelo)
{
    FLinhasAplipack.open();
    const auto vFechar = Fechando(FLinhasAplipack);
    modelo.load(FLinhasAplipack);
}

QVariantMap TEstacaoSql::Parametros(const QVariant &codigoEmpresa)
{
    FParametros.paramByName(QStringLiteral("codigo_empresa")).setValue(codigoEmpresa);
    return PrimeiraLinha(FParametros);
}

void TEstacaoSql::Processos(RecordTableModel &modelo, const QVariant &idLinha)
{
    FProcessos.paramByName(QStringLiteral("id_linha_producao")).setValue(idLinha);
    FProcessos.open();
    const auto vFechar = Fechando(FProcessos);
    modelo.load(FProcessos);
}

int TEstacaoSql::UtilizaRendimento()
{
    FRendimento.open();
    const auto vFechar = Fechando(FRendimento);
    // No row and a null value both end as 0; a stored 1 returns 1.
    const QVariant vRendimento =
        FRendimento.eof() ? QVariant() : FRendimento.fieldByName(CampoRendimento).value();
    return vRendimento.isNull() ? 0 : vRendimento.toInt();
}

QDateTime TEstacaoSql::DataHoraServidor()
{
    FDataHora.open();
    const auto vFechar = Fechando(FDataHora);
    return FDataHora.fieldByName(QStringLiteral("Data")).asDateTime();
}
