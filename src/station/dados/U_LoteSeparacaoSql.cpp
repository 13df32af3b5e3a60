/*
 * Builds the SQL texts for separation lots and their pre-labels; nothing here touches the
 * database. TLotesSql takes the texts once and binds their parameters by name, so a parameter
 * renamed here must be renamed there too. Two fragments are reused: one expects the aliases t and
 * i for an order and its item, the other the alias pe for a pre-label. Statements with parts that
 * vary by database take the dialect, the rest are constant.
 */
#include "station/dados/U_LoteSeparacaoSql.h"

namespace SqlLote {

namespace {
// The destination of an order item, through the sales order of its order (else its own).
const char *const DestinoDoItem =
    "  join ORVEX_VEN.ORDEM_VENDA ov on ov.ID_ORDEM_VENDA = COALESCE(t.ID_ORDEM_VENDA, i.ID_ORDEM_VENDA)\n"
    "  join ORVEX_PEC.DESTINO_ABATE da on da.ID_DESTINO_ABATE = ov.ID_DESTINO_ABATE\n";

// Makes a column that aggregates the whole lot of the current pe row. The lot id alone ties the
// subquery to that row, so the outer filters on product, order or pre-label do not narrow the
// figure. The expression must reach its columns through x, as in sum(x.PESO_LIQUIDO).
QString DoLote(const char *expressao, const char *nome)
{
    return QStringLiteral("(select %1 from ORVEX_PCP.PRE_ETIQUETA x where x.ID_LOTE_SEPARACAO = "
                          "pe.ID_LOTE_SEPARACAO) %2")
        .arg(QLatin1String(expressao), QLatin1String(nome));
}
} // namespace

// The quantity is brought to one measure: for unit 'P' it is taken as it stands, otherwise it is
// multiplied by the product's net weight, so 50 units of 20 give 1000. The joins are inner: an
// item whose sales order or destination is not found yields no row.
QString DestinoOP()
{
    return QStringLiteral(
               "select da.ID_DESTINO_ABATE, da.SIGLA, da.UTILIZA_SEPARACAO_LOTE, da.QTDE_MAXIMA_KG_LOTE,\n"
               "       da.FORMATACAO_LOTE, da.TEMPO_PARADA_LOTE, da.COLETA_PRIMEIRA_CAIXA_LOTE,\n"
               "       da.COLETA_ALEATORIA_CAIXA_LOTE, da.QTDE_CAIXA_COLETA_LOTE, "
               "da.COLETA_ULTIMA_CAIXA_LOTE,\n"
               "       da.UTILIZA_COLETA_LOTE, da.CONTROLE_LOTE_POR_OP, t.ID_FAMILIA,\n"
               "       CASE WHEN i.TIPO_UNIDADE_MEDIDA = 'P' THEN i.QUANTIDADE_PRODUZIR\n"
               "            ELSE i.QUANTIDADE_PRODUZIR * p.PESO_LIQUIDO END QUANTIDADE_PRODUZIR\n"
               "  from ORVEX_PCP.TABELA_PCP t\n"
               "  join ORVEX_PCP.ITEM_TABELA_PCP i on i.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
               "  join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = i.SEQUENCIAL_PRODUTO\n") +
           QLatin1String(DestinoDoItem) +
           QStringLiteral(
               " where t.ID_TABELA_PCP = :id_tabela_pcp and i.SEQUENCIAL_PRODUTO = :sequencial_produto");
}

// A non-zero id selects that lot and ignores day and product. With 0 the subquery picks the
// highest id of the day and product; when there is none, max gives null, which equals nothing, and
// the result is empty. A null id satisfies neither branch.
QString LoteSeparacao()
{
    return QStringLiteral(
        "select l.ID_LOTE_SEPARACAO, l.PESO_LIMITE_LOTE, l.PESO_PRODUZIDO, l.TOTAL_AMOSTRAS\n"
        "  from ORVEX_PCP.LOTE_SEPARACAO l\n"
        " where (:id_lote_separacao <> 0 and l.ID_LOTE_SEPARACAO = :id_lote_separacao)\n"
        "    or (:id_lote_separacao = 0 and l.ID_LOTE_SEPARACAO =\n"
        "        (select max(x.ID_LOTE_SEPARACAO) from ORVEX_PCP.LOTE_SEPARACAO x\n"
        "          where x.DATA_LOTE = :data_producao and x.SEQUENCIAL_PRODUTO = :sequencial_produto))");
}

// An aggregate without group by returns one row even for a lot without samples, with the count at
// 0.
QString PreEtiquetaQtdAmostra()
{
    return QStringLiteral("select count(*) qtd_amostras from ORVEX_PCP.PRE_ETIQUETA\n"
                          " where ID_LOTE_SEPARACAO = :id_lote_separacao and AMOSTRA = 'S'");
}

// Rows come newest first, by lot sequence and then by label sequence, because
// TLotesSql::PreEtiquetas keeps just the first one; changing the order changes which pre-label
// counts as the last. For product and order, 0 lifts the filter. A pre-label not yet in a lot
// drops out through the inner join.
QString PreEtiqueta(const SqlDialect &d, bool umaPreEtiqueta)
{
    // ETIQUETA is fixed at 19 characters: the product code padded to 9 and the pre-label id padded
    // to 10, by prefixing zeros and keeping the rightmost characters. Product 1234 and id 56789
    // give 000001234 and 0000056789. The order item is joined on the pre-label's own product as
    // well, or an order with several products would repeat each pre-label.
    return QStringLiteral("select pe.DATA_CRIACAO, pe.AMOSTRA_AUTOMATICA, pe.DATA_SEPARACAO_AMOSTRA,\n"
                          "       pe.USER_SEPARACAO_AMOSTRA, ls.DATA_LOTE, ls.SEQUENCIA_LOTE,\n       ") +
           DoLote("sum(x.PESO_LIQUIDO)", "TOTAL_PESO_LIQUIDO") + QStringLiteral(",\n       ") +
           DoLote("max(x.SEQUENCIA_ETIQUETA)", "ULTIMA_SEQUENCIA") + QStringLiteral(",\n       ") +
           DoLote("COALESCE(sum(x.AMOSTRA_AUTOMATICA), 0)", "TOTAL_AMOSTRA_AUTOMATICA") +
           QStringLiteral(",\n       ") + DoLote("round(avg(x.PESO_LIQUIDO), 2)", "MEDIA_PESO_LIQUIDO") +
           QStringLiteral(",\n       CASE WHEN pe.AMOSTRA = 'S' THEN 'Pesagem Selecionada para Amostra' END "
                          "DESCRICAO_AMOSTRA,\n       ") +
           d.function(
               QStringLiteral("ORVEX_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE"),
               QStringLiteral("ls.DATA_LOTE, p.CODIGO_PRODUTO, ls.SEQUENCIA_LOTE, da.FORMATACAO_LOTE")) +
           QStringLiteral(" ETIQUETA_LOTE,\n"
                          "       da.QTDE_MAXIMA_KG_LOTE, da.QTDE_CAIXA_COLETA_LOTE, p.CODIGO_PRODUTO,\n"
                          "       p.DESCRICAO DESCRICAO_PRODUTO, ") +
           d.toChar(QStringLiteral("pe.DATA_CRIACAO"), QStringLiteral("HH24:MI")) +
           QStringLiteral(
               " HORA_CRIACAO,\n"
               "       substr('000000000' || CAST(p.CODIGO_PRODUTO AS VARCHAR(9)), -9) ||\n"
               "       substr('0000000000' || CAST(pe.ID_PRE_ETIQUETA AS VARCHAR(10)), -10) ETIQUETA\n"
               "  from ORVEX_PCP.PRE_ETIQUETA pe\n"
               "  join ORVEX_PCP.LOTE_SEPARACAO ls on ls.ID_LOTE_SEPARACAO = pe.ID_LOTE_SEPARACAO\n"
               "  join ORVEX_VEN.PRODUTO p on p.SEQUENCIAL_PRODUTO = pe.SEQUENCIAL_PRODUTO\n"
               "  join ORVEX_PCP.TABELA_PCP t on t.ID_TABELA_PCP = pe.ID_TABELA_PCP\n"
               "  join ORVEX_PCP.ITEM_TABELA_PCP i on i.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
               "       and i.SEQUENCIAL_PRODUTO = pe.SEQUENCIAL_PRODUTO\n") +
           QLatin1String(DestinoDoItem) +
           QStringLiteral(" where (:SEQUENCIAL_PRODUTO = 0 or pe.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO)\n"
                          "   and ") +
           // "0 means any" written into the text, not tested against a bound value: only then
           // can the database go straight to the pre-label by its key.
           (umaPreEtiqueta ? QStringLiteral("pe.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA\n   and ") : QString()) +
           QStringLiteral("(:ID_TABELA_PCP = 0 or pe.ID_TABELA_PCP = :ID_TABELA_PCP)\n"
                          // The production day's boxes are those in its lots: a box made after midnight,
                          // before the company's day starts, belongs to the lots of the day before.
                          "   and ls.DATA_LOTE = :DATA_PRODUCAO\n"
                          " order by ls.SEQUENCIA_LOTE desc, pe.SEQUENCIA_ETIQUETA desc");
}

// An order stays open for the product until one of its pre-labels of that product is marked with
// ULTIMA_ETIQUETA_LOTE = 1. The programmed date is cut to its day before the comparison, so
// :data_producao must be bound without a time of day.
QString BuscaOPAtiva(const SqlDialect &d)
{
    // Weight of the product already packed for the order, counting only pre-labels that have been
    // put in a lot. The COALESCE matters for an order not yet started: the sum is null then, and
    // would make RESTANTE null too.
    const QString embalado =
        QStringLiteral("COALESCE((select sum(x.PESO_LIQUIDO) from ORVEX_PCP.PRE_ETIQUETA x where "
                       "x.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
                       "            and x.SEQUENCIAL_PRODUTO = :sequencial_produto and x.ID_LOTE_SEPARACAO "
                       "is not null), 0)");
    // RESTANTE is the destination's lot maximum less the packed weight: 1000 with 340 packed
    // leaves 660, and it goes negative once more than the maximum is packed.
    return QStringLiteral(
               "select t.ID_TABELA_PCP, t.ID_TABELA_PCP OP, t.DESCRICAO, t.PRIORIDADE, t.SITUACAO "
               "SITUACAO_OP,\n"
               "       i.QUANTIDADE_PRODUZIR, da.PROGRAMADO_OP, da.QTDE_MAXIMA_KG_LOTE,\n       ") +
           embalado + QStringLiteral(" PESO_LIQUIDO,\n       da.QTDE_MAXIMA_KG_LOTE - ") + embalado +
           QStringLiteral(" RESTANTE\n"
                          "  from ORVEX_PCP.TABELA_PCP t\n"
                          "  join ORVEX_PCP.ITEM_TABELA_PCP i on i.ID_TABELA_PCP = t.ID_TABELA_PCP\n"
                          "       and i.SEQUENCIAL_PRODUTO = :sequencial_produto\n") +
           QLatin1String(DestinoDoItem) +
           QStringLiteral(" where t.ID_LINHA_PRODUCAO = :id_linha_producao\n"
                          "   and da.ID_DESTINO_ABATE = :id_destino_abate\n   and ") +
           d.truncDay(QStringLiteral("t.DATA_PROGRAMACAO")) +
           QStringLiteral(" = :data_producao\n"
                          "   and not exists (select 1 from ORVEX_PCP.PRE_ETIQUETA y where y.ID_TABELA_PCP = "
                          "t.ID_TABELA_PCP\n"
                          "                      and y.SEQUENCIAL_PRODUTO = :sequencial_produto and "
                          "y.ULTIMA_ETIQUETA_LOTE = 1)\n"
                          " order by t.PRIORIDADE, t.ID_TABELA_PCP");
}

// The caller supplies both the id and the sequence; the statement generates neither.
QString InsereLoteSeparacao()
{
    return QStringLiteral(
        "insert into ORVEX_PCP.LOTE_SEPARACAO\n"
        "  (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote,\n"
        "   peso_limite_lote, peso_produzido, total_amostras, situacao)\n"
        "values\n"
        "  (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto, :sequencia_lote,\n"
        "   :peso_limite_lote, :peso_produzido, :total_amostras, :situacao)");
}

// Every listed column is overwritten, so the caller must pass the values to be kept along with the
// changed ones. The lot id written here is what brings the pre-label into the lot totals, the
// sample count and the packed weight above.
QString AlteraPreEtiqueta()
{
    return QStringLiteral(
        "update orvex_pcp.pre_etiqueta set peso_liquido = :peso_liquido, tara = :tara, pecas = :pecas,\n"
        "       id_lote_separacao = :id_lote_separacao, data_criacao = :data_criacao,\n"
        "       sequencia_etiqueta = :sequencia_etiqueta, amostra = :amostra,\n"
        "       amostra_automatica = :amostra_automatica, user_separacao_amostra = :user_separacao_amostra,\n"
        "       data_separacao_amostra = :data_separacao_amostra,\n"
        "       ultima_etiqueta_lote = :ultima_etiqueta_lote, id_tabela_pcp = :id_tabela_pcp\n"
        " where id_pre_etiqueta = :id_pre_etiqueta");
}

// Changes the state alone; the produced weight stays as last written.
QString FechaLote()
{
    return QStringLiteral(
        "UPDATE ORVEX_PCP.LOTE_SEPARACAO SET SITUACAO = 'F' WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO");
}

// The produced weight is replaced, not added to: for a lot at 480 that receives a box of 20, the
// caller passes 500.
QString AtualizaLote()
{
    return QStringLiteral(
        "UPDATE ORVEX_PCP.LOTE_SEPARACAO SET PESO_PRODUZIDO = :PESO_PRODUZIDO, SITUACAO = :SITUACAO WHERE "
        "ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO");
}

// The maximum runs over the day's lots of all products. A day without lots still returns one row,
// holding null.
QString UltimaSequenciaLote()
{
    return QStringLiteral(
        "select max(l.sequencia_lote) sequencia_lote from orvex_pcp.lote_separacao l where l.data_lote "
        "= :data_lote");
}

} // namespace SqlLote
