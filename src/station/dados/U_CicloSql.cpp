/*
 * Builds the SQL text for the steps of a box: finding its order, reading the product, tare and
 * remaining pieces, recording the stock entry, concluding the item and choosing the label layout.
 * Nothing here runs a statement or keeps state; callers bind the named parameters and read the
 * columns by their aliases, so both are a contract with them. What differs between databases, such
 * as package functions, date arithmetic and sequences, comes from the SqlDialect argument. The
 * order searches share fragments that rely on the table aliases t, i, p and par of the statement
 * around them.
 */
#include "station/dados/U_CicloSql.h"

#include "labels/U_NumeroCaixa.h"

namespace SqlCiclo {

// A record without a stock entry does not count, so a pre-label whose box was recorded without one
// is still free to be used.
QString CaixaJaRegistrada()
{
    return QStringLiteral("select id_lote_entrada from orvex_pcp.producao_automatica where id_pre_etiqueta = "
                          ":id_pre_etiqueta and id_lote_entrada is not null");
}

// The company is the line's, as the pre-label row is not asked for one. The inner join gives no
// row when the pre-label's line does not exist.
QString PreEtiquetaLinha()
{
    return QStringLiteral(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, "
        "l.codigo_empresa from orvex_pcp.pre_Etiqueta pe, orvex_pcp.linha_producao l where "
        "l.id_linha_producao = pe.id_linha_producao and pe.id_pre_etiqueta = :id_pre_etiqueta");
}

namespace {

// A null from the package function counts as 1, so an order is hidden only when the function
// answers with another value. The enclosing query must name the order table t.
QString VisivelNoTurno(const SqlDialect &d)
{
    return QStringLiteral("COALESCE(") +
           d.function(QStringLiteral("orvex_pcp.pkg_linha_producao.visualizaOpTurno"),
                      QStringLiteral("t.ID_TABELA_PCP, t.ID_LINHA_PRODUCAO, 'I'")) +
           QStringLiteral(", 1) = 1");
}

// The production control of the company: off, or the order started and its history in one of `situacoes`.
QString ControleProducao(const SqlDialect &d, const QString &situacoes)
{
    // A null parameter counts as control off. `situacoes` is pasted in as SQL, so it must be a
    // list already quoted: 'A', 'S' becomes in ('A', 'S'). The outer parentheses keep the "or"
    // from undoing the conditions that callers join with "and".
    return QStringLiteral("(COALESCE(par.UTILIZA_CONTROLE_PRODUCAO, 0) = 0 or (") +
           d.function(QStringLiteral("ORVEX_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp"),
                      QStringLiteral("t.ID_TABELA_PCP")) +
           QStringLiteral(" = 'Iniciada' and ") +
           d.function(QStringLiteral("ORVEX_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico"),
                      QStringLiteral("t.ID_TABELA_PCP")) +
           QStringLiteral(" in (") + situacoes + QStringLiteral(")))");
}

// Five columns, and the count matters: OrdemProducaoDefault appends its sort columns as 6, 7 and 8
// and orders by those positions, so a column added here would shift them. The text ends without
// comma or line break, and each user adds what it needs. GENERICA is 1 for an order with no
// programmed date.
const char *const ColunasOrdem = "select t.ID_TABELA_PCP, i.ID_ITEM_TABELA_PCP,\n"
                                 "       CASE WHEN t.DATA_PROGRAMACAO IS NULL THEN 1 ELSE 0 END GENERICA,\n"
                                 "       t.ID_LINHA_PRODUCAO, i.DATA_ETIQUETA";

// Inner joins: an order without items drops out, and one with several matching items gives a row
// for each.
const char *const ItensDoProduto =
    "  join ORVEX_PCP.ITEM_TABELA_PCP i on i.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
    "  join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = i.SEQUENCIAL_PRODUTO\n";

} // namespace

// Candidate orders in two halves: the company's default order (group 0), then the orders
// programmed for :data (group 1). The default order needs history 'S' when production control is
// on, while those of the day may also have 'A'. "union all" removes nothing, so a default order
// programmed for that same day comes twice, first as the default. An order without a programmed
// date can enter only through the first half.
QString OrdemProducaoDefault(const SqlDialect &d)
{
    // Shared by both halves, so that they agree on line, product, process and open state. A
    // product or process of 0 turns its filter off; a null would not, since the comparison is then
    // unknown and no row passes.
    const QString filtros =
        QStringLiteral("   and t.ID_LINHA_PRODUCAO = :id_linha_producao\n"
                       "   and (:codigo_produto = 0 or p.CODIGO_PRODUTO = :codigo_produto)\n"
                       "   and i.SITUACAO = 'A' and t.SITUACAO = 'A'\n"
                       "   and (:id_processo = 0 or i.ID_PROCESSO = :id_processo)\n");
    // Positions 6, 7 and 8 are GRUPO, PRIORIDADE_OP and PRIORIDADE_ITEM. The default order's rows
    // carry 0, 0, 0, so they sort before the group 1 rows whatever the priority of those, and have
    // no set order among themselves. :data is compared with a date cut to the day, so it must have
    // no time of day.
    return QLatin1String(ColunasOrdem) + QStringLiteral(", 0 GRUPO, 0 PRIORIDADE_OP, 0 PRIORIDADE_ITEM\n") +
           QStringLiteral("  from ORVEX_PCP.PARAMETROS par\n"
                          "  join ORVEX_PCP.TABELA_PCP t on t.ID_TABELA_PCP = par.ID_TABELA_PCP\n") +
           QLatin1String(ItensDoProduto) + QStringLiteral(" where par.CODIGO_EMPRESA = :codigo_empresa\n") +
           filtros + QStringLiteral("   and ") + ControleProducao(d, QStringLiteral("'S'")) +
           QStringLiteral("\nunion all\n") + QLatin1String(ColunasOrdem) +
           QStringLiteral(", 1 GRUPO, t.PRIORIDADE PRIORIDADE_OP, i.PRIORIDADE PRIORIDADE_ITEM\n"
                          "  from ORVEX_PCP.TABELA_PCP t\n"
                          "  join ORVEX_PCP.PARAMETROS par on par.CODIGO_EMPRESA = t.CODIGO_EMPRESA\n") +
           QLatin1String(ItensDoProduto) +
           QStringLiteral(" where t.CODIGO_EMPRESA = :codigo_empresa\n   and ") +
           d.truncDay(QStringLiteral("t.DATA_PROGRAMACAO")) + QStringLiteral(" = :data\n") + filtros +
           QStringLiteral("   and ") + ControleProducao(d, QStringLiteral("'A', 'S'")) +
           QStringLiteral("\n order by 6, 7, 8");
}

// Candidates for one product on a line, whatever their programmed date. Unlike
// OrdemProducaoDefault it also asks for visibility in the shift, and the product has no "0 for
// any" value; the process still has one.
QString PrioridadeOP(const SqlDialect &d)
{
    // With equal priorities the older label date comes first, and an item without one counts as
    // dated today on the server: an item dated yesterday goes before it, one dated tomorrow after
    // it.
    return QLatin1String(ColunasOrdem) +
           QStringLiteral("\n  from ORVEX_PCP.TABELA_PCP t\n"
                          "  join ORVEX_PCP.PARAMETROS par on par.CODIGO_EMPRESA = t.CODIGO_EMPRESA\n") +
           QLatin1String(ItensDoProduto) +
           QStringLiteral(" where t.ID_LINHA_PRODUCAO = :id_linha_producao\n"
                          "   and t.SITUACAO = 'A' and i.SITUACAO = 'A'\n"
                          "   and p.CODIGO_PRODUTO = :codigo_produto\n"
                          "   and (:id_processo = 0 or i.ID_PROCESSO = :id_processo)\n   and ") +
           VisivelNoTurno(d) + QStringLiteral("\n   and ") + ControleProducao(d, QStringLiteral("'A', 'S'")) +
           QStringLiteral("\n order by t.PRIORIDADE, i.PRIORIDADE, COALESCE(i.DATA_ETIQUETA, ") +
           d.truncDay(d.serverDateTime()) + QStringLiteral(")");
}

// Picks among orders already found: their numbers must be in CLAUSULA_IN under key 9 before this
// runs, or no row comes back.
QString OrdemProducao(const SqlDialect &d)
{
    // The item's conditions stand in the join and not in the "where", so a candidate order whose
    // item for this product is concluded or absent still gives a row, with a null item and
    // warehouse. Moved to the "where", they would drop the order. The subquery must find at most
    // one product for the code.
    return QStringLiteral(
               "select t.ID_TABELA_PCP, i.ID_ITEM_TABELA_PCP, m.CODIGO_ALMOXARIFADO\n"
               "  from ORVEX_PCP.TABELA_PCP t\n"
               "  left join ORVEX_PCP.ITEM_TABELA_PCP i on i.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
               "        and i.SITUACAO <> 'C'\n"
               "        and i.SEQUENCIAL_PRODUTO = (select pp.SEQUENCIAL_PRODUTO from ORVEX_VEN.PRODUTO pp\n"
               "                                     where pp.CODIGO_PRODUTO = :CODIGO_PRODUTO)\n"
               "  left join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = i.SEQUENCIAL_PRODUTO\n"
               "  left join ORVEX_MAT.MATERIAL m on m.CODIGO_MATERIAL = p.CODIGO_MATERIAL\n"
               " where t.ID_TABELA_PCP in (select c.NUMERO from ORVEX.CLAUSULA_IN c where c.CHAVE = 9)\n"
               "   and ") +
           VisivelNoTurno(d) +
           // Candidates that came from the company's default order keep it first: on a line that
           // takes the default order, it is used even when an order of the day has a higher priority.
           QStringLiteral("\n order by CASE WHEN :PADRAO_PRIMEIRO = 1 and t.ID_TABELA_PCP =\n"
                          "            (select par.ID_TABELA_PCP from ORVEX_PCP.PARAMETROS par\n"
                          "              where par.CODIGO_EMPRESA = t.CODIGO_EMPRESA) THEN 0 ELSE 1 END,\n"
                          "          t.PRIORIDADE, i.PRIORIDADE");
}

// One product with its order item, if any. The item is left-joined, so without one the product's
// own values and the defaults in COALESCE remain. The order's origin goes before that of the
// product's line when compared with :origem, and a product of another origin gives no row.
QString DetalhesProduto(const SqlDialect &d)
{
    // The item's shelf life replaces the product's: 30 on the item and 60 on the product gives 30.
    // The same text feeds DIAS_VALIDADE and both ways of computing DATA_VALIDADE, so the days
    // shown and the date cannot disagree.
    const QString dias = QStringLiteral("COALESCE(i.DIAS_VALIDADE, p.DIAS_VALIDADE)");
    // The quantity includes the tolerance: 200 with 5 percent gives 210. The expiry date counts
    // from the label date when CALCULA_VALIDADE_SOBRE is 'E' or null, else from DATA_ABATE.
    // LIMITE_PESO takes the first case that fits; for a gross weight of 20 it is 2 with origin
    // 'T', the item's own minimum when above zero, 19 for an item with 5 percent variation and no
    // minimum, and 6 without an item. A gross weight of zero or null gives 0 before any of these.
    return QStringLiteral(
               "select distinct p.SEQUENCIAL_PRODUTO, p.CODIGO_PRODUTO, p.DESCRICAO, p.CODIGO_BARRA, "
               "p.ID_EMBALAGEM,\n"
               "       p.PERMITE_PESO_PADRAO, p.TIPO_PESO_PADRAO, p.ESPECIE_VOLUME, p.TIPO_CLASSIFICACAO,\n"
               "       p.UTILIZA_GANCHEIRA, p.TARA_GANCHEIRA, p.TARA_CARRETILHA, "
               "p.VALIDA_PRODUCAO_PESO_PADRAO,\n"
               "       p.VARIACAO_PESO_PADRAO_MINIMO, p.VARIACAO_PESO_PADRAO_MAXIMO,\n"
               "       COALESCE(p.QUANTIDADE_EMBALAGEM, 0) QUANTIDADE_EMBALAGEM,\n"
               "       COALESCE(p.EMBALAGEM_INDIVIDUAL, 0) EMBALAGEM_INDIVIDUAL,\n"
               "       COALESCE(p.EMBALAGEM_COLETIVA, 0) EMBALAGEM_COLETIVA, COALESCE(p.PESO_LIQUIDO, 0) "
               "PESO_LIQUIDO,\n"
               "       COALESCE(p.PESO_BRUTO, 0) PESO_BRUTO, m.ID_LAYOUT_EXP, l.ORIGEM,\n"
               "       i.ID_TABELA_PCP, i.ID_ITEM_TABELA_PCP, i.DATA_PRODUCAO, t.OPERACAO,\n"
               "       i.QUANTIDADE_PRODUZIR + i.QUANTIDADE_PRODUZIR * COALESCE(i.TOLERANCIA, 0) / 100.0 "
               "QUANTIDADE_PRODUZIR,\n"
               "       i.NUMERO_LOTE, pl.OPERACAO OPERACAO_LOTE, i.ID_PARAMETRO_LOTE, i.DATA_ETIQUETA,\n"
               "       i.TARA_EMBALAGEM TARA_EMBALAGEM_ORDEM, i.DATA_ABATE, i.DIAS_CONGELAMENTO, i.SEXO,\n"
               "       COALESCE(t.ID_ORDEM_VENDA, i.ID_ORDEM_VENDA) ID_ORDEM_VENDA,\n"
               "       COALESCE(i.QTD_MINIMA_PECAS, 0) QTD_MINIMA_PECAS, COALESCE(i.QTD_MAXIMA_PECAS, 0) "
               "QTD_MAXIMA_PECAS,\n"
               "       COALESCE(i.LIMITE_MINIMO_PESO, 0) LIMITE_MINIMO_PESO,\n"
               "       COALESCE(i.LIMITE_MAXIMO_PESO, 0) LIMITE_MAXIMO_PESO,\n"
               "       COALESCE(i.TARA_ORDEM_PRODUCAO, 0) TARA_ORDEM_PRODUCAO,\n       ") +
           dias +
           QStringLiteral(" DIAS_VALIDADE,\n"
                          "       COALESCE(i.TIPO_UNIDADE_MEDIDA, 'U') TIPO_UNIDADE_MEDIDA,\n"
                          "       COALESCE(i.ID_IDIOMA, le.ID_IDIOMA) ID_IDIOMA,\n"
                          "       COALESCE(i.IMPRIME_VALIDADE, 1) IMPRIME_VALIDADE,\n"
                          "       CASE WHEN COALESCE(p.CALCULA_VALIDADE_SOBRE, 'E') = 'E' THEN ") +
           d.addDays(QStringLiteral("i.DATA_ETIQUETA"), dias) + QStringLiteral("\n            ELSE ") +
           d.addDays(QStringLiteral("i.DATA_ABATE"), dias) +
           QStringLiteral(
               " END DATA_VALIDADE,\n"
               "       CASE WHEN COALESCE(p.PESO_BRUTO, 0) = 0 THEN 0\n"
               "            WHEN :origem = 'T' THEN p.PESO_BRUTO - p.PESO_BRUTO * 0.9\n"
               "            WHEN i.ID_ITEM_TABELA_PCP IS NOT NULL THEN\n"
               "                 CASE WHEN COALESCE(i.LIMITE_MINIMO_PESO, 0) > 0 THEN i.LIMITE_MINIMO_PESO\n"
               "                      ELSE p.PESO_BRUTO - p.PESO_BRUTO * "
               "COALESCE(i.PERCENTUAL_VARIACAO_EMBALAGEM, 0) / "
               "100.0 END\n"
               "            ELSE p.PESO_BRUTO - p.PESO_BRUTO * 0.7 END LIMITE_PESO,\n"
               "       le.ATIVO, COALESCE(t.LOTE_ABATE_ETIQUETA, 0) LOTE_ABATE_ETIQUETA,\n"
               "       CASE WHEN t.OPERACAO = 'P' AND (COALESCE(p.EXIGE_ETIQUETA_INTERNA, 0) = 1\n"
               "                                    OR COALESCE(da.EXIGE_ETIQUETA_INTERNA, 0) = 1) THEN 1 "
               "ELSE 0 END "
               "EXIGE_ETIQUETA_INTERNA\n"
               "  from ORVEX_VEN.PRODUTO p\n"
               "  join ORVEX_MAT.MATERIAL m on m.CODIGO_MATERIAL = p.CODIGO_MATERIAL\n"
               "  left join ORVEX_VEN.LAYOUT_EXP le on le.ID_LAYOUT_EXP = m.ID_LAYOUT_EXP\n"
               "  join ORVEX_VEN.LINHA l on l.ID_LINHA = p.ID_LINHA\n"
               "  left join ORVEX_PCP.ITEM_TABELA_PCP i on i.SEQUENCIAL_PRODUTO = p.SEQUENCIAL_PRODUTO\n"
               "        and i.ID_ITEM_TABELA_PCP = :id_item_tabela_pcp and i.ID_TABELA_PCP = "
               ":ordem_producao\n"
               "  left join ORVEX_PCP.TABELA_PCP t on t.ID_TABELA_PCP = i.ID_TABELA_PCP\n"
               "  left join ORVEX_PCP.PARAMETRO_LOTE pl on pl.ID_PARAMETRO_LOTE = i.ID_PARAMETRO_LOTE\n"
               "  left join ORVEX_VEN.ORDEM_VENDA ov on ov.ID_ORDEM_VENDA = COALESCE(t.ID_ORDEM_VENDA, "
               "i.ID_ORDEM_VENDA)\n"
               "  left join ORVEX_PEC.DESTINO_ABATE da on da.ID_DESTINO_ABATE = ov.ID_DESTINO_ABATE\n"
               " where p.CODIGO_PRODUTO = :codigo_produto\n"
               "   and COALESCE(t.ORIGEM, l.ORIGEM) = :origem");
}

// The product adds no column, but its inner join means that an item without a product gives no
// row.
QString SituacaoItem()
{
    return QStringLiteral(
        "SELECT i.situacao, i.quantidade_produzida, i.id_processo FROM orvex_pcp.item_tabela_pcp i, "
        "orvex_ven.produto p WHERE i.sequencial_produto = p.sequencial_produto AND "
        "i.id_item_tabela_pcp = :id_item_tabela_pcp");
}

// A sales order with no destination gives no row, not a row of nulls.
QString DestinoOrdemVenda()
{
    return QStringLiteral(
        "SELECT UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE FROM ORVEX_PEC.DESTINO_ABATE DA, "
        "ORVEX_VEN.ORDEM_VENDA OV WHERE OV.ID_DESTINO_ABATE = DA.ID_DESTINO_ABATE AND "
        "OV.ID_ORDEM_VENDA = :ID_ORDEM_VENDA");
}

// Returns the same two columns as DestinoOrdemVenda, so both results can be read alike. The filter
// is the one ValidarEtiqueta applies to items without a sales order.
QString DestinoMercadoInterno()
{
    return QStringLiteral(
        "SELECT UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE FROM ORVEX_PEC.DESTINO_ABATE DA "
        "WHERE DA.MERCADO_INTERNO = 1 AND DA.TIPO_DESTINO = 'D'");
}

// The aliases are the names CalculaTara reads, so a renamed column must change there too.
// Packaging and item are left-joined: without them their weights become 0 and the product still
// gives its row.
QString Tara(const SqlDialect &d)
{
    // The weight of the outer packaging: the item's order tare when it is not zero, else the
    // packaging's weight, else 0. With an order tare of 0.4 and a packaging of 0.5 it is 0.4.
    const QString pesoEmbalagem = QStringLiteral("CASE WHEN COALESCE(i.TARA_ORDEM_PRODUCAO, 0) <> 0 THEN "
                                                 "i.TARA_ORDEM_PRODUCAO ELSE COALESCE(emb.PESO, 0) END");
    // Called twice in the statement, the second time with 0 in place of the item's order tare, so
    // TARA_TOTAL does not depend on the order item.
    const QString pesoBruto = QStringLiteral("orvex_ven.peso_bruto_produto");
    // TARA_EMBALAGEM is the item's own value when not null, even 0. Otherwise the outer packaging
    // is taken off the function's result, as it is already given in PESO_EMBALAGEM: 1.2 less 0.5
    // leaves 0.7. :p_qtd_pc stands in the text twice and needs the same value in both places.
    return QStringLiteral(
               "select COALESCE(emb.UTILIZA_EMBALAGEM_PLASTICA, 0) UTILIZA_EMBALAGEM_PLASTICA,\n"
               "       COALESCE(emb.PESO_EMBALAGEM_PLASTICA, 0) PESO_EMBALAGEM_PLASTICA,\n       ") +
           pesoEmbalagem +
           QStringLiteral(" PESO_EMBALAGEM,\n"
                          "       COALESCE(p.QUANTIDADE_EMBALAGEM, 0) QUANTIDADE_EMBALAGEM,\n"
                          "       COALESCE(p.EMBALAGEM_INDIVIDUAL, 0) EMBALAGEM_INDIVIDUAL,\n"
                          "       COALESCE(p.EMBALAGEM_COLETIVA, 0) EMBALAGEM_COLETIVA,\n"
                          "       COALESCE(i.TARA_EMBALAGEM, 0) + COALESCE(i.TARA_ORDEM_PRODUCAO, 0) "
                          "TARA_EMBALAGEM_PRG,\n"
                          "       CASE WHEN i.TARA_EMBALAGEM IS NOT NULL THEN i.TARA_EMBALAGEM\n"
                          "            ELSE ") +
           d.function(pesoBruto,
                      QStringLiteral("p.SEQUENCIAL_PRODUTO, 0, :p_qtd_pc, 1, i.TARA_ORDEM_PRODUCAO")) +
           QStringLiteral(" - (") + pesoEmbalagem + QStringLiteral(") END TARA_EMBALAGEM,\n       ") +
           d.function(pesoBruto, QStringLiteral("p.SEQUENCIAL_PRODUTO, 0, :p_qtd_pc, 1, 0")) +
           QStringLiteral(
               " TARA_TOTAL\n"
               "  from ORVEX_VEN.PRODUTO p\n"
               "  left join ORVEX_VEN.EMBALAGEM emb on emb.ID_EMBALAGEM = p.ID_EMBALAGEM\n"
               "  left join ORVEX_PCP.ITEM_TABELA_PCP i on i.SEQUENCIAL_PRODUTO = p.SEQUENCIAL_PRODUTO\n"
               "        and i.ID_ITEM_TABELA_PCP = :id_item_tabela_pcp\n"
               " where p.CODIGO_PRODUTO = :codigo_produto");
}

// The pieces an order item may still produce, as one balance computed in the database: what came
// in through deboning weighings and carcasses, less what stock entries have used. It gives one row
// per item and product found, and the balance goes below zero once more was used than came in.
QString ValidarEtiqueta()
{
    // entrada - (saída produto + saída grupo + composição); see the terms below.
    const QString pesagensDesossa =
        QStringLiteral("(select count(*) from ORVEX_PEC.PESAGEM_DESOSSA pd\n"
                       "   join ORVEX_PCP.ORDEM_PRODUCAO op on op.ID_ORDEM_PRODUCAO = pd.ID_ORDEM_PRODUCAO\n"
                       "   join ORVEX_PCP.LINHA_PRODUCAO lp on lp.ID_LINHA_PRODUCAO = op.ID_LINHA_PRODUCAO\n"
                       "  where op.ID_TABELA_PCP = i.ID_TABELA_PCP and lp.TIPO_PROCESSO = 'D'\n"
                       "    and %1 exists (select 1 from ORVEX_PCP.GRUPO_MATERIA_PRIMA g\n"
                       "                    where g.ID_GRUPO = p.ID_GRUPO and g.CODIGO_MATERIA_PRIMA = "
                       "pd.CODIGO_MATERIA_PRIMA))");
    // Carcasses weighed for this item on lines of process 'M', from cattle orders of the order's
    // company whose slaughter date equals the programmed date. %1 takes extra joins and %2 extra
    // conditions, because the two uses differ in both places.
    const QString carcacas = QStringLiteral(
        "(select count(*) from ORVEX_PEC.CARCACA_PESAGEM cp\n"
        "   join ORVEX_PEC.REGISTRO_ABATE ra on ra.ID_REGISTRO_ABATE = cp.ID_REGISTRO_ABATE\n"
        "   join ORVEX_PEC.ORDEM_COMPRA_GADO ocg on ocg.ID_ORDEM_COMPRA_GADO = ra.ID_ORDEM_COMPRA_GADO\n"
        "   join ORVEX_PCP.LINHA_PRODUCAO lc on lc.ID_LINHA_PRODUCAO = cp.ID_LINHA_PRODUCAO\n"
        "%1"
        "  where ocg.CODIGO_EMPRESA = t.CODIGO_EMPRESA and ocg.DATA_ABATE = t.DATA_PROGRAMACAO\n"
        "    and lc.TIPO_PROCESSO = 'M' and cp.ID_ITEM_TABELA_PCP = i.ID_ITEM_TABELA_PCP%2)");
    // Carcasses of an item with a sales order. The destination's model decides which results
    // count: 'N' takes 'EX' and 'NR', 'S' and 'B' take 'EX' alone, and another model adds nothing.
    // The inner joins make the count 0 without a sales order or destination.
    const QString comDestino = carcacas.arg(
        QStringLiteral("   join ORVEX_VEN.ORDEM_VENDA ov on ov.ID_ORDEM_VENDA = COALESCE(t.ID_ORDEM_VENDA, "
                       "i.ID_ORDEM_VENDA)\n"
                       "   join ORVEX_PEC.DESTINO_ABATE da on da.ID_DESTINO_ABATE = ov.ID_DESTINO_ABATE\n"),
        QStringLiteral(
            "\n    and ((da.MODELO_RASTREABILIDADE = 'N' and cp.RESULTADO_CLASSIFICACAO in ('EX', 'NR'))\n"
            "      or (da.MODELO_RASTREABILIDADE in ('S', 'B') and cp.RESULTADO_CLASSIFICACAO = 'EX'))"));
    // Carcasses of an item without a sales order, so this term and the one above are never both
    // above zero. The factor at the end makes it 0 when there is no domestic destination: 12
    // carcasses count as 12 with one such row and 0 with none. The empty first argument is needed
    // to clear %1; otherwise the condition would land before the "where".
    const QString semOrdemVenda =
        carcacas.arg(QString(), QStringLiteral(" and COALESCE(t.ID_ORDEM_VENDA, i.ID_ORDEM_VENDA) is null")) +
        QStringLiteral(" * (select count(*) from ORVEX_PEC.DESTINO_ABATE dm\n"
                       "     where dm.MERCADO_INTERNO = 1 and dm.TIPO_DESTINO = 'D')");
    // Pieces per unit that came in; null counts as 1. With factor 2, 50 entries are worth 100
    // pieces.
    const QString fator = QStringLiteral("COALESCE(i.FATOR_RASTREABILIDADE_DESOSSA, 1)");
    // Four uses are taken off: the product's own entries; those of other products in its group;
    // the largest single product total among the groups its composition names; and the sum of the
    // products whose composition names its group. The group's entries are divided by their own
    // factor and multiplied by this item's: 20 at factor 4, for an item of factor 2, use 10. With
    // 100 in, 60 own, 10 group, 5 largest and 0 summed, 25 remain. The 1.0 keeps the division from
    // dropping decimals.
    return QStringLiteral("select round(") + fator + QStringLiteral(" * (") + pesagensDesossa.arg(QString()) +
           QStringLiteral(" + ") + pesagensDesossa.arg(QStringLiteral("not")) + QStringLiteral("\n + ") +
           comDestino + QStringLiteral("\n + ") + semOrdemVenda +
           QStringLiteral(")\n - ((select COALESCE(sum(le.QUANTIDADE), 0) from ORVEX_PCP.LOTE_ENTRADA le\n"
                          "       where le.ID_TABELA_PCP = i.ID_TABELA_PCP and le.SEQUENCIAL_PRODUTO = "
                          "p.SEQUENCIAL_PRODUTO)\n"
                          "    + round(") +
           fator +
           QStringLiteral(
               " * (select COALESCE(sum(le.QUANTIDADE * 1.0 / CASE WHEN "
               "COALESCE(ix.FATOR_RASTREABILIDADE_DESOSSA, 0) = 0\n"
               "                                               THEN 1 ELSE ix.FATOR_RASTREABILIDADE_DESOSSA "
               "END), 0)\n"
               "           from ORVEX_PCP.LOTE_ENTRADA le\n"
               "           join ORVEX_VEN.PRODUTO p2 on p2.SEQUENCIAL_PRODUTO = le.SEQUENCIAL_PRODUTO\n"
               "           left join ORVEX_PCP.ITEM_TABELA_PCP ix on ix.ID_ITEM_TABELA_PCP = "
               "le.ID_ITEM_TABELA_PCP\n"
               "          where le.ID_TABELA_PCP = i.ID_TABELA_PCP and p2.ID_GRUPO = p.ID_GRUPO\n"
               "            and p2.SEQUENCIAL_PRODUTO <> p.SEQUENCIAL_PRODUTO), 2)\n"
               "    + COALESCE((select max(s.total) from (select sum(le.QUANTIDADE) total\n"
               "                   from ORVEX_PCP.LOTE_ENTRADA le\n"
               "                   join ORVEX_VEN.PRODUTO p3 on p3.SEQUENCIAL_PRODUTO = "
               "le.SEQUENCIAL_PRODUTO\n"
               "                  where le.ID_TABELA_PCP = i.ID_TABELA_PCP\n"
               "                    and p3.ID_GRUPO in (select f.ID_GRUPO from "
               "ORVEX_PCP.FAMILIA_COMPOSICAO_PRODUTO f\n"
               "                                         where f.CODIGO_PRODUTO = p.CODIGO_PRODUTO)\n"
               "                  group by p3.CODIGO_PRODUTO) s), 0)\n"
               "    + (select COALESCE(sum(le.QUANTIDADE), 0) from ORVEX_PCP.LOTE_ENTRADA le\n"
               "         join ORVEX_VEN.PRODUTO p4 on p4.SEQUENCIAL_PRODUTO = le.SEQUENCIAL_PRODUTO\n"
               "        where le.ID_TABELA_PCP = i.ID_TABELA_PCP\n"
               "          and p4.CODIGO_PRODUTO in (select f.CODIGO_PRODUTO from "
               "ORVEX_PCP.FAMILIA_COMPOSICAO_PRODUTO f\n"
               "                                     where f.ID_GRUPO = p.ID_GRUPO))), 2) "
               "QUANTIDADE_PC_RESTANTE\n"
               "  from ORVEX_PCP.ITEM_TABELA_PCP i\n"
               "  join ORVEX_PCP.TABELA_PCP t on t.ID_TABELA_PCP = i.ID_TABELA_PCP\n"
               "  join ORVEX_VEN.PRODUTO p on p.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
               " where i.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP");
}

// Weight and box count come in one row, so the caller can take the measure that suits the item's
// unit. With no entry yet there is still a row, holding 0 and 0. The filter on PRODUCAO matches
// the fixed 1 that InsereLoteEntrada writes.
QString QuantidadeProduzida()
{
    return QStringLiteral("select COALESCE(sum(le.PESO), 0) PESO, count(le.ID_LOTE_ENTRADA) CAIXAS\n"
                          "  from ORVEX_PCP.LOTE_ENTRADA le\n"
                          "  join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = le.SEQUENCIAL_PRODUTO\n"
                          " where le.ID_ITEM_TABELA_PCP = :id_item_tabela_pcp\n"
                          "   and p.CODIGO_PRODUTO = :codigo_produto\n"
                          "   and le.PRODUCAO = 1");
}

// Once 'C', the item is no longer found by OrdemProducaoDefault and PrioridadeOP, which want 'A',
// nor joined by OrdemProducao. The order itself stays open, and both keys must match for the row
// to change.
QString ConcluirItem()
{
    return QStringLiteral("update orvex_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = "
                          ":id_item_tabela_pcp and sequencial_produto = :sequencial_produto");
}

// Asked before the insert, which takes the number as :id_lote_entrada. A sequence does not take
// numbers back on a rollback, so gaps between entries are normal.
QString NovoIdLoteEntrada(const SqlDialect &d)
{
    return QStringLiteral("SELECT ") + d.nextValue(QStringLiteral("ORVEX_PCP.SQ_LOTE_ENTRADA")) +
           QStringLiteral(" ID_LOTE_ENTRADA") + d.fromDual();
}

// Passes its own spelling of the sequence keyword and of the "from" clause, where
// NovoIdLoteEntrada leaves both to the dialect's defaults.
QString NovoIdProducaoAutomatica(const SqlDialect &d)
{
    return QStringLiteral("select ") +
           d.nextValue(QStringLiteral("orvex_pcp.sq_producao_automatica"), QStringLiteral("nextval")) +
           QStringLiteral(" id_producao_automatica") + d.fromDual(QStringLiteral("from dual"));
}

// Columns and values pair by position, so a column added to one list needs its value at the same
// place in the other. The creating user comes from the database session through the dialect and is
// not a parameter.
QString InsereLoteEntrada(const SqlDialect &d)
{
    // Some values are fixed: the entry is written as production (1), not released and not reversed
    // (0). The four zeros after :codigo_sif belong to utiliza_processo_producao, peso_recipiente,
    // qtde_vara and tara_total_vara, in that order.
    return QStringLiteral(
               "insert into ORVEX_PCP.LOTE_ENTRADA\n"
               "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso, tipo_movimento,\n"
               "   especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, estorno, "
               "segunda_via,\n"
               "   reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem, "
               "tara_caixa,\n"
               "   data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem, nome_terminal,\n"
               "   id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,\n"
               "   utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda,\n"
               "   data_abate, peso_padrao_real, id_processo)\n"
               "values\n"
               "  (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, "
               ":tipo_movimento,\n"
               "   :especie_movimento, :data_validade, :quantidade, '1', :tara_total, 0, 0,\n"
               "   :reprocessamento, :reimpressao, 1, 0, :codigo_almoxarifado, :tara_embalagem, "
               ":tara_caixa,\n"
               "   :data_etiqueta, ") +
           d.databaseUser() +
           QStringLiteral(", :id_idioma, :data_impressa, :sexo, :origem, :nome_terminal,\n"
                          "   :id_tabela_pcp, :id_item_tabela_pcp, :id_parametro_lote, :id_linha_producao, "
                          ":codigo_sif,\n"
                          "   0, 0, 0, 0, :id_ordem_venda,\n"
                          "   :data_abate, :peso_padrao_real, :id_processo)");
}

// Forwards to the box number's own statement, so the station and the labels read the same text;
// the same holds for ParametroNumeroEtiqueta.
QString CodigoFabrica()
{
    return SqlNumeroCaixa::CodigoFabrica();
}

QString ParametroNumeroEtiqueta()
{
    return SqlNumeroCaixa::ParametroNumeroEtiqueta();
}

// The order item's own label (its reprocessing label when asked), only when
// that layout exists.
QString LayoutOrdem()
{
    // The inner query picks the layout first so that the join can test the one picked. Asking with
    // 'S' for an item without a reprocessing layout gives no row; it does not fall back to the
    // ordinary one. If the order has the product in several items, the lowest item number comes
    // first.
    return QStringLiteral(
        "select x.ID_LAYOUT_EXP, l.ID_IDIOMA, x.ID_LAYOUT_EXP_REPROCESSO, l.ATIVO\n"
        "  from (select case when :layout_reprocesso = 'S' then i.ID_LAYOUT_EXP_REPROCESSO\n"
        "                    else i.ID_LAYOUT_EXP end ID_LAYOUT_EXP,\n"
        "               i.ID_LAYOUT_EXP_REPROCESSO, i.ID_ITEM_TABELA_PCP\n"
        "          from ORVEX_PCP.ITEM_TABELA_PCP i\n"
        "          join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = i.SEQUENCIAL_PRODUTO\n"
        "         where p.CODIGO_PRODUTO = :codigo_produto\n"
        "           and i.ID_TABELA_PCP = :id_tabela_pcp) x\n"
        "  join ORVEX_VEN.LAYOUT_EXP l on l.ID_LAYOUT_EXP = x.ID_LAYOUT_EXP\n"
        " order by x.ID_ITEM_TABELA_PCP");
}

// The label of the product's material.
QString LayoutProduto()
{
    // The layout is left-joined here, unlike in LayoutOrdem: a material whose layout does not
    // exist still gives a row, with its number but a null language and ATIVO, so a row alone does
    // not prove that the layout is there.
    return QStringLiteral("select m.ID_LAYOUT_EXP, l.ID_IDIOMA, l.ATIVO\n"
                          "  from ORVEX_VEN.PRODUTO p\n"
                          "  join ORVEX_MAT.MATERIAL m on m.CODIGO_MATERIAL = p.CODIGO_MATERIAL\n"
                          "  left join ORVEX_VEN.LAYOUT_EXP l on l.ID_LAYOUT_EXP = m.ID_LAYOUT_EXP\n"
                          " where p.CODIGO_PRODUTO = :codigo_produto");
}

} // namespace SqlCiclo
