/*
 * Builds the SQL text for choosing a production line, reading its parameters and processes, and
 * listing the boxes of a day. Nothing is run here: the functions return strings whose named
 * parameters the caller must bind before opening them. The three line statements share one
 * from/where fragment, so the rule for which lines a user may see is kept in a single place. Where
 * databases differ (current user, server time, time formatting, a select without a table) the text
 * comes from the SqlDialect.
 */
#include "station/dados/U_ProducaoAutomatizadaSql.h"

namespace SqlProducao {

namespace {

// The real lines of the current user: active, automated, of a permitted company.
QString LinhasDoUsuario(const SqlDialect &d)
{
    // The fragment starts at "from" and ends inside the where clause with a line break, so that
    // callers can put a select list before it and add "and ..." or "order by" after it. The alias
    // l for the line is part of that contract. The joins are inner ones: a line with no row for
    // the user in USUARIO_LINHA_PRODUCAO drops out.
    return QStringLiteral(
               "  from ORVEX_PCP.LINHA_PRODUCAO l\n"
               "  join ORVEX_FIS.EMPRESA e on e.CODIGO_EMPRESA = l.CODIGO_EMPRESA\n"
               "  join ORVEX_PCP.USUARIO_LINHA_PRODUCAO u on u.ID_LINHA_PRODUCAO = l.ID_LINHA_PRODUCAO\n"
               " where l.CODIGO_EMPRESA in (select ep.CODIGO_EMPRESA from ORVEX.EMPRESAS_PERMITIDAS ep)\n"
               "   and l.ATIVA = 1\n"
               "   and l.UTILIZA_ESTEIRA_AUTOMATIZADA = 1\n"
               "   and u.USUARIO = trim(") +
           d.databaseUser() + QStringLiteral(")\n");
}

QString ColunasLinha()
{
    // The order and number of these columns matter: Empresa unites them with a hand-written row,
    // and a union pairs columns by position, not by name. A column added, removed or moved here
    // needs the same change in that row, or the values shift or the statement fails.
    return QStringLiteral(
        "select l.ID_LINHA_PRODUCAO, l.CODIGO_EMPRESA, l.DESCRICAO, l.CODIGO_ALMOXARIFADO_PRODUCAO,\n"
        "       l.FORNECEDOR_ESTEIRA_AUTOMAT, l.UTILIZA_ESTEIRA_AUTOMATIZADA, l.ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
        "       l.ID_LAYOUT_PRE_ETQ_QUANTIDADE LAYOUT_PRE_ETQ_QUANTIDADE, l.TIPO_PROCESSO, "
        "l.CODIGO_FABRICA,\n"
        "       l.DESATIVAR_CONTROLE_PC_PRODUZ, l.PERMITE_SELECIONAR_OP, l.LOTE_ABATE_ETIQUETA_OP_DESTINO,\n"
        "       l.INFORMAR_QTDE_PECAS, l.POSSUI_ETAPAS_PRODUCAO, l.LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
        "       l.IDENTIFICA_PRODUTO_PRODUZIR, l.PERMITE_ALT_DT_IMPRES_SD_PRD, "
        "l.ID_LAYOUT_ETQ_ENTRADA_DESOSSA,\n"
        "       l.ID_LAYOUT_PRE_ETQ_ERRO, l.IMPRIME_ETIQUETA_ERRO, l.TIMEOUT_PESAGEM, l.HOST_AUTOMATIZACAO,\n"
        "       l.PORT_AUTOMATIZACAO\n");
}

} // namespace

QString Empresa(const SqlDialect &d)
{
    // The synthetic row comes first in the union, so its aliases name the result's columns, and
    // the closing "order by DESCRICAO" refers to them. It is sorted among the real lines by its
    // text, so "TODAS" need not be the first row. Its ID_LINHA_PRODUCAO is 0, the value that
    // MainTable takes as "all lines", and the settings it has no answer for are null.
    return QStringLiteral("select 0 ID_LINHA_PRODUCAO, 1 CODIGO_EMPRESA, 'TODAS' DESCRICAO,\n"
                          "       null CODIGO_ALMOXARIFADO_PRODUCAO, null FORNECEDOR_ESTEIRA_AUTOMAT,\n"
                          "       1 UTILIZA_ESTEIRA_AUTOMATIZADA, null ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
                          "       null LAYOUT_PRE_ETQ_QUANTIDADE, null TIPO_PROCESSO, null CODIGO_FABRICA,\n"
                          "       null DESATIVAR_CONTROLE_PC_PRODUZ, null PERMITE_SELECIONAR_OP,\n"
                          "       null LOTE_ABATE_ETIQUETA_OP_DESTINO, null INFORMAR_QTDE_PECAS,\n"
                          "       null POSSUI_ETAPAS_PRODUCAO, null LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
                          "       null IDENTIFICA_PRODUTO_PRODUZIR, null PERMITE_ALT_DT_IMPRES_SD_PRD,\n"
                          "       null ID_LAYOUT_ETQ_ENTRADA_DESOSSA, null ID_LAYOUT_PRE_ETQ_ERRO,\n"
                          "       1 IMPRIME_ETIQUETA_ERRO, 7000 TIMEOUT_PESAGEM, null HOST_AUTOMATIZACAO,\n"
                          "       null PORT_AUTOMATIZACAO") +
           d.fromDual(QStringLiteral("from dual")) + QStringLiteral("\nunion\n") + ColunasLinha() +
           LinhasDoUsuario(d) + QStringLiteral(" order by DESCRICAO");
}

QString ValidaTodasLinhasAplipack(const SqlDialect &d)
{
    return QStringLiteral("select l.ID_LINHA_PRODUCAO, l.CODIGO_EMPRESA, l.DESCRICAO, l.TIMEOUT_PESAGEM,\n"
                          "       l.HOST_AUTOMATIZACAO, l.PORT_AUTOMATIZACAO\n") +
           LinhasDoUsuario(d) +
           QStringLiteral("   and l.FORNECEDOR_ESTEIRA_AUTOMAT = 'Aplipack'\n order by l.DESCRICAO");
}

QString LinhaProducao(const SqlDialect &d)
{
    // The user filter still applies beside the id, so asking for a line that is inactive, not
    // automated or not assigned to the user returns no row, even though the line exists.
    return ColunasLinha() + LinhasDoUsuario(d) +
           QStringLiteral("   and l.ID_LINHA_PRODUCAO = :id_linha_producao");
}

QString Parametros(const SqlDialect &d)
{
    // The row needs both the company's parameters and its EMPRESA record. The label-number
    // parameters are a left join, so a company without them still gets its row, with
    // IMPRIME_EMPRESA null; a missing ORVEX_PEC row turns HABILITADO_UE into 0. Both times are
    // formatted alike as HH24:MI, and HORA_TRANSACAO is the database server's clock, not the
    // station's.
    return QStringLiteral(
               "select COALESCE(t.PRODUCAO, '') PRODUCAO, COALESCE(t.REPROCESSAMENTO, '') REPROCESSAMENTO,\n"
               "       COALESCE(t.RECLASSIFICACAO, '') RECLASSIFICACAO, t.MIUDOS, t.DESOSSA,\n"
               "       ") +
           d.toChar(QStringLiteral("t.HORA_INICIO_DIA"), QStringLiteral("HH24:MI")) +
           QStringLiteral(" HORA_INICIO_DIA,\n       ") +
           d.toChar(d.serverDateTime(), QStringLiteral("HH24:MI")) +
           QStringLiteral(
               " HORA_TRANSACAO,\n"
               "       t.ATUALIZA_TARA_EMBALAGEM, t.INFORMAR_LAYOUT_REPROCESSO, "
               "t.IMPRESSAO_AUTOMATICA_PRODUCAO,\n"
               "       t.IMPRESSAO_AUTOMATICA_MIUDOS, t.IMPRESSAO_AUTOMATICA_TENDAL, t.SQL_CARNE_COM_OSSO,\n"
               "       t.UTILIZA_ESTOCAGEM_PRODUCAO, t.UTILIZA_ESTOCAGEM_MIUDOS, "
               "t.TIPO_MOV_INDUSTRIALIZADO,\n"
               "       t.TARA_CARRETILHA, t.TARA_GANCHEIRA, t.DESMONTAR_PALLET_LER_ETQ_EXP,\n"
               "       t.IMPRIME_LOTE_ABATE_TESTEIRA, t.UTILIZA_CONTROLE_PARADAS, t.ID_MOTIVO_ESTORNO,\n"
               "       COALESCE((select pp.HABILITADO_UE from ORVEX_PEC.PARAMETROS pp\n"
               "                  where pp.CODIGO_EMPRESA = t.CODIGO_EMPRESA), 0) HABILITADO_UE,\n"
               "       p.IMPRIME_EMPRESA, e.SIF\n"
               "  from ORVEX_PCP.PARAMETROS t\n"
               "  join ORVEX_FIS.EMPRESA e on e.CODIGO_EMPRESA = t.CODIGO_EMPRESA\n"
               "  left join ORVEX_PCP.PARAMETRO_NUMERO_ETIQUETA p on p.CODIGO_EMPRESA = t.CODIGO_EMPRESA\n"
               " where t.CODIGO_EMPRESA = :codigo_empresa");
}

QString Processo()
{
    // POSSUI_PROCESSO_IRMAO is a count that includes the row itself: two processes of the line
    // with AGRUPAR 3 both show 2, and a process alone in its group shows 1. A null AGRUPAR equals
    // nothing and gives 0. The subquery does not look at PESAGEM_SAIDA, so a sibling that is
    // weighed automatically is counted although the outer filter leaves it out of the list.
    return QStringLiteral(
        "select lpp.ID_LINHA_PRODUCAO_PROCESSO, lpp.ID_LINHA_PRODUCAO, lpp.ID_PROCESSO,\n"
        "       p.DESCRICAO DESCRICAO_PROCESSO, lpp.SEQUENCIA,\n"
        "       lpp.PESAGEM_ENTRADA, CASE lpp.PESAGEM_ENTRADA WHEN 'A' THEN 'Automática' ELSE 'Manual' END "
        "PESAGEM_ENTRADA_DESC,\n"
        "       lpp.PESAGEM_SAIDA, CASE lpp.PESAGEM_SAIDA WHEN 'A' THEN 'Automática' ELSE 'Manual' END "
        "PESAGEM_SAIDA_DESC,\n"
        "       lpp.AGRUPAR, lpp.IMPRIMIR_ETIQUETA, lpp.CODIGO_ALMOXARIFADO,\n"
        "       (select count(*) from ORVEX_PCP.LINHA_PRODUCAO_PROCESSO x\n"
        "         where x.ID_LINHA_PRODUCAO = lpp.ID_LINHA_PRODUCAO and x.AGRUPAR = lpp.AGRUPAR) "
        "POSSUI_PROCESSO_IRMAO\n"
        "  from ORVEX_PCP.LINHA_PRODUCAO_PROCESSO lpp\n"
        "  join ORVEX_PCP.PROCESSO p on p.ID_PROCESSO = lpp.ID_PROCESSO\n"
        " where lpp.ID_LINHA_PRODUCAO = :id_linha_producao\n"
        "   and lpp.PESAGEM_SAIDA = 'M'\n"
        " order by lpp.SEQUENCIA");
}

// Two selects are joined: records with a pre-label, and records without one, which have little
// more than a time and a message. Their conditions on ID_PRE_ETIQUETA exclude each other, so
// "union all" cannot repeat a record. The same filter text goes into both halves and must stay
// valid in both, which is why it uses only the alias pa.
QString MainTable()
{
    // The day as a range on data_criacao, so that its index serves.
    const QString filtro = QStringLiteral(
        "   and pa.DATA_CRIACAO >= :data_inicio and pa.DATA_CRIACAO < :data_fim\n"
        "   and (:id_linha_producao = 0 or COALESCE(pa.ID_LINHA_PRODUCAO, 0) = :id_linha_producao)\n"
        "   and pa.ID_PRODUCAO_AUTOMATICA > :ultimo_id\n");
    // A non-zero TARA_PRODUCAO of the product wins over the entry's TARA_TOTAL, and PESO is the
    // net weight plus that tare: net 20.0 with product tare 0 and entry tare 0.5 gives 20.5. A box
    // without a stock entry has no gross weight, since null plus a number is null, but its
    // PESO_LIQUIDO falls back to the pre-label's. The second half fills these columns with nulls,
    // so both select lists must keep the same 15 positions.
    return QStringLiteral(
               "select pa.ID_PRODUCAO_AUTOMATICA, CAST(pa.ID_PRE_ETIQUETA AS VARCHAR(20)) ID_PRE_ETIQUETA,\n"
               "       pa.DATA_CRIACAO, pa.MENSAGEM_ERRO MENSAGEM, le.DATA_ETIQUETA,\n"
               "       COALESCE(le.ID_TABELA_PCP, pa.ID_TABELA_PCP) OP, le.NUMERO_CAIXA,\n"
               "       CASE WHEN COALESCE(pr.TARA_PRODUCAO, 0) <> 0 THEN pr.TARA_PRODUCAO ELSE le.TARA_TOTAL "
               "END TARA,\n"
               "       le.PESO + CASE WHEN COALESCE(pr.TARA_PRODUCAO, 0) <> 0 THEN pr.TARA_PRODUCAO\n"
               "                      ELSE le.TARA_TOTAL END PESO,\n"
               "       COALESCE(le.PESO, pe.PESO_LIQUIDO) PESO_LIQUIDO, pr.CODIGO_PRODUTO,\n"
               "       pr.DESCRICAO DESCPRODUTO, le.QUANTIDADE QTD_PECAS, le.PESO_PADRAO_REAL, pr.PRECO_KG\n"
               "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa\n"
               "  join ORVEX_PCP.PRE_ETIQUETA pe on pe.ID_PRE_ETIQUETA = pa.ID_PRE_ETIQUETA\n"
               "  left join ORVEX_PCP.LOTE_ENTRADA le on le.ID_LOTE_ENTRADA = pa.ID_LOTE_ENTRADA\n"
               "  left join ORVEX_VEN.PRODUTO pr on pr.CODIGO_PRODUTO = pe.CODIGO_PRODUTO\n"
               " where pa.ID_PRE_ETIQUETA is not null\n"
               "   and pa.ORIGEM_AUTOMATICA = 1\n") +
           filtro +
           QStringLiteral("union all\n"
                          "select pa.ID_PRODUCAO_AUTOMATICA, null, pa.DATA_CRIACAO, pa.MENSAGEM_ERRO, null, "
                          "null, null,\n"
                          "       null, null, null, null, null, null, null, null\n"
                          "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa\n"
                          " where pa.ID_PRE_ETIQUETA is null\n") +
           filtro + QStringLiteral(" order by 1 desc");
}

} // namespace SqlProducao
