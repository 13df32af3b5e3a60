// The station's log of what it did with each box.

#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "shared/U_RotinasBanco.h"

using platform::db::Query;

namespace SqlRegistros {

QString NovoIdProducaoAutomatica(const platform::db::SqlDialect &d)
{
    return QStringLiteral("select ") + d.nextValue(QStringLiteral("orvex_pcp.sq_producao_automatica")) +
           QStringLiteral(" id_producao_automatica") + d.fromDual(QStringLiteral("from dual"));
}

QString InsereProducaoAutomatica(const platform::db::SqlDialect &d)
{
    return QStringLiteral("insert into ORVEX_PCP.PRODUCAO_AUTOMATICA\n"
                          "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,\n"
                          "   data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
                          "values\n"
                          "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,\n"
                          "   :data_producao, ") +
           d.serverDateTime(QStringLiteral("sysdate")) + QStringLiteral(", ") + d.databaseUser() +
           QStringLiteral(", :string_plc, :mensagem_erro, :id_tabela_pcp)");
}

} // namespace SqlRegistros

namespace {

// The pre-label number read from the box, or nothing when it is not one.
QVariant NumeroPreEtiqueta(const QString &texto)
{
    bool ok = false;
    const qlonglong n = texto.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant();
}

} // namespace

void TThreadLeitura::GravarProducaoAutomatica(TVariante variante)
{
    Q_Aux.setSql(SqlRegistros::NovoIdProducaoAutomatica(Q_Aux.dialect()));
    Q_Aux.open();
    const double id = Q_Aux.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
    Q_Aux.close();

    Query &q = Q_InsereProducao_Automatica;
    if (q.statements().isEmpty())
        q.setSql(SqlRegistros::InsereProducaoAutomatica(q.dialect()));
    q.paramByName(QStringLiteral("id_producao_automatica")).setFloat(id);
    q.paramByName(QStringLiteral("string_plc")).setText(FRetorno);

    const bool aceita = variante == TVariante::Aceita;
    if (aceita || variante == TVariante::Inesperada || vLinhaProducao != 0)
        q.paramByName(QStringLiteral("id_linha_producao")).setFloat(vLinhaProducao);
    else
        q.paramByName(QStringLiteral("id_linha_producao")).setNull();

    const bool semPreEtiqueta =
        FNumeroCaixa.isEmpty() || (variante == TVariante::Rejeitada && vERRO == ErrosProducao::ERROR_0004);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setValue(semPreEtiqueta ? QVariant() : NumeroPreEtiqueta(FNumeroCaixa));

    if (aceita || vIdLoteEntrada > 0)
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(vIdLoteEntrada);
    else
        q.paramByName(QStringLiteral("id_lote_entrada")).setNull();

    const QDateTime producao = data_producao.toDateTime();
    if (producao.isValid())
        q.paramByName(QStringLiteral("data_producao")).setDateTime(QDateTime(producao.date(), QTime(0, 0)));
    else
        q.paramByName(QStringLiteral("data_producao")).setNull();

    q.paramByName(QStringLiteral("mensagem_erro")).setText(aceita ? ErrosProducao::GeradoLoteEntrada : vERRO);
    if (numero_op.isEmpty())
        q.paramByName(QStringLiteral("id_tabela_pcp")).setNull();
    else
        q.paramByName(QStringLiteral("id_tabela_pcp")).setText(numero_op);
    q.execSql();
}
