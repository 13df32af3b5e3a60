/*
 * Writes the stock entry of a box and the log record of the station, and reads the ids and label
 * settings that go with them. The constructor prepares six statements once; the methods then bind
 * and run them. A caller takes an id from one of the two NovoId methods first, puts it in the
 * record and passes the record to the matching insert, which lets the log record also name the
 * stock entry it belongs to. No transaction is opened here, so keeping the two inserts together is
 * up to the caller.
 */
#include "station/dados/U_RegistrosSql.h"

#include "station/ciclo/U_CamposCiclo.h"
#include "station/dados/U_CicloSql.h"
#include "station/dados/U_ConsultaLinhas.h"

using platform::db::Param;
using platform::db::Query;

TRegistrosSql::TRegistrosSql()
{
    // The dialect is taken from one query and used for the text of the others, which relies on the
    // members all working with the same kind of database.
    const auto d = Q_NovoIdLoteEntrada.dialect();
    Q_NovoIdLoteEntrada.setSql(SqlCiclo::NovoIdLoteEntrada(d));
    Q_NovoIdProducaoAutomatica.setSql(SqlCiclo::NovoIdProducaoAutomatica(d));
    Q_InsereLoteEntrada.setSql(SqlCiclo::InsereLoteEntrada(d));
    Q_InsereProducao_Automatica.setSql(SqlInsereProducaoAutomatica(d));
    Q_CodigoFabrica.setSql(SqlCiclo::CodigoFabrica());
    Q_ParametroNumeroEtiqueta.setSql(SqlCiclo::ParametroNumeroEtiqueta());
}

QString TRegistrosSql::SqlInsereProducaoAutomatica(const platform::db::SqlDialect &d)
{
    // Creation time and user are written into the statement as database expressions, not bound.
    // They come from the server and the connected user, while data_producao is the caller's own
    // value.
    return QStringLiteral(
               "insert into ORVEX_PCP.PRODUCAO_AUTOMATICA\n"
               "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,\n"
               "   data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
               "values\n"
               "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,\n"
               "   :data_producao, ") +
           d.serverDateTime(QStringLiteral("sysdate")) + QStringLiteral(", ") + d.databaseUser() +
           QStringLiteral(", :string_plc, :mensagem_erro, :id_tabela_pcp)");
}

double TRegistrosSql::NovoIdLoteEntrada()
{
    return Campo(PrimeiraLinha(Q_NovoIdLoteEntrada), "ID_LOTE_ENTRADA").toDouble();
}

double TRegistrosSql::NovoIdProducaoAutomatica()
{
    return Campo(PrimeiraLinha(Q_NovoIdProducaoAutomatica), "ID_PRODUCAO_AUTOMATICA").toDouble();
}

void TRegistrosSql::InserirLoteEntrada(const TLoteEntrada &l)
{
    Query &q = Q_InsereLoteEntrada;
    // Returns a reference to the query's own parameter, so that setting it changes the query. The
    // names must match the placeholders of the insert statement.
    const auto p = [&q](const char *nome) -> Param & { return q.paramByName(QLatin1String(nome)); };
    p("id_lote_entrada").setFloat(l.IdLoteEntrada);
    p("numero_caixa").setText(l.NumeroCaixa);
    DataOuNulo(p("data_producao"), l.DataProducao);
    p("sequencial_produto").setFloat(l.SequencialProduto);
    p("peso").setFloat(l.Peso);
    p("tipo_movimento").setText(l.TipoMovimento);
    p("especie_movimento").setText(l.EspecieMovimento);
    DataOuNulo(p("data_validade"), l.DataValidade);
    p("quantidade").setInteger(l.Quantidade);
    p("tara_total").setFloat(l.TaraTotal);
    // These two flags are fixed: an entry written through this method is neither a reprocessing
    // nor a reprint, and the record has no field to say otherwise.
    p("reprocessamento").setInteger(0);
    p("reimpressao").setInteger(0);
    p("codigo_almoxarifado").setValue(l.CodigoAlmoxarifado);
    p("tara_embalagem").setFloat(l.TaraEmbalagem);
    p("tara_caixa").setFloat(l.TaraCaixa);
    p("data_etiqueta").setDateTime(l.DataEtiqueta);
    p("id_idioma").setFloat(l.IdIdioma);
    DataOuNulo(p("data_impressa"), l.DataImpressa);
    p("sexo").setValue(l.Sexo);
    p("origem").setText(l.Origem);
    p("nome_terminal").setText(l.NomeTerminal);
    p("id_tabela_pcp").setValue(l.IdTabelaPcp);
    p("id_item_tabela_pcp").setValue(l.IdItemTabelaPcp);
    p("id_parametro_lote").setFloat(l.IdParametroLote);
    p("id_linha_producao").setFloat(l.IdLinhaProducao);
    p("codigo_sif").setValue(l.CodigoSif);
    p("id_ordem_venda").setValue(l.IdOrdemVenda);
    // DataAbate is a plain QDateTime, not a QVariant as the other optional dates are, so its
    // absence shows as an invalid value and is turned into null here.
    if (l.DataAbate.isValid())
        p("data_abate").setDateTime(l.DataAbate);
    else
        p("data_abate").setNull();
    // For these two a 0 means "none" and becomes null, while the other numeric fields write their
    // 0 as it is. Readers that ask whether a box has a standard weight can then test the column
    // for null.
    NumeroOuNulo(p("peso_padrao_real"), l.PesoPadraoReal);
    NumeroOuNulo(p("id_processo"), l.IdProcesso);
    q.execSql();
}

void TRegistrosSql::InserirProducaoAutomatica(const TProducaoAutomatica &r)
{
    Query &q = Q_InsereProducao_Automatica;
    const auto p = [&q](const char *nome) -> Param & { return q.paramByName(QLatin1String(nome)); };
    // Decides on the QVariant being null, not on its value: a line id of 0 is written as 0. This
    // differs from NumeroOuNulo, used for the stock entry, where 0 becomes null.
    const auto numeroOuNulo = [](Param &par, const QVariant &v) {
        if (v.isNull() || !v.isValid())
            par.setNull();
        else
            par.setFloat(v.toDouble());
    };
    p("id_producao_automatica").setFloat(r.IdProducaoAutomatica);
    p("string_plc").setText(r.StringPlc);
    numeroOuNulo(p("id_linha_producao"), r.IdLinhaProducao);
    p("id_pre_etiqueta").setValue(r.IdPreEtiqueta);
    numeroOuNulo(p("id_lote_entrada"), r.IdLoteEntrada);
    DataOuNulo(p("data_producao"), r.DataProducao);
    p("mensagem_erro").setText(r.MensagemErro);
    // Bound as text, unlike the numeric ids above, with the null case set apart so that an absent
    // order does not arrive as an empty string.
    if (r.IdTabelaPcp.isNull() || !r.IdTabelaPcp.isValid())
        p("id_tabela_pcp").setNull();
    else
        p("id_tabela_pcp").setText(r.IdTabelaPcp.toString());
    q.execSql();
}

QString TRegistrosSql::CodigoFabrica(double linha)
{
    Q_CodigoFabrica.paramByName(QStringLiteral("id_linha_producao")).setFloat(linha);
    const QVariantMap r = PrimeiraLinha(Q_CodigoFabrica);
    return r.isEmpty() ? QString() : Campo(r, "CODIGO_FABRICA").toString();
}

TRegistrosSql::TNumeroEtiqueta TRegistrosSql::ParametroNumeroEtiqueta(const QVariant &empresa)
{
    Q_ParametroNumeroEtiqueta.paramByName(QStringLiteral("codigo_empresa")).setValue(empresa);
    const QVariantMap r = PrimeiraLinha(Q_ParametroNumeroEtiqueta);
    // A company without a row gets the defaults: an empty format and no company printed. With a
    // row, only the value 1 turns the printing on; null converts to 0 and leaves it off.
    if (r.isEmpty())
        return {};
    return {Campo(r, "FORMATO_NUMERO_CAIXA").toString(), Campo(r, "IMPRIME_EMPRESA").toInt() == 1};
}
