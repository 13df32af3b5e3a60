/*
 * Reads the set-up of a station's peripherals: its PLC tags, its default scale and the first scale
 * item of each port. Rows are selected by company and station name. The read methods share one
 * pattern: close the query, bind, open, copy the values out, close again; the copies must be made
 * before the last close, as fields belong to the open row. The scale's index and the list of ports
 * rest on port order, so the ordering in the two scale statements must change together.
 */
#include "station/dados/U_PerifericosSql.h"

TPerifericosSql::TPerifericosSql()
{
    Q_Balanca.setSql(SqlBalanca());
    Q_ListaBalanca.setSql(SqlListaBalanca());
    Q_ParametrosPLC.setSql(SqlParametrosPLC());
}

QString TPerifericosSql::SqlParametrosPLC()
{
    return QStringLiteral("select pb.plc_tag_server, pb.plc_tag_identificador, pb.plc_tag_read_item1,\n"
                          "       pb.plc_tag_write_item1, pb.plc_comunicacao\n"
                          "  from orvex_pcp.parametro_balanca pb\n"
                          " where pb.codigo_empresa = :codigo_empresa\n"
                          "   and pb.estacao = :estacao");
}

// No value means the station has no row for the company; a row with blank tags still gives a
// value, holding empty texts.
std::optional<TPerifericosSql::TParametrosPLC> TPerifericosSql::ParametrosPLC(int empresa,
                                                                              const QString &estacao)
{
    // Closed first so that new values are never bound to a statement still open from an earlier
    // call.
    Q_ParametrosPLC.close();
    Q_ParametrosPLC.paramByName(QStringLiteral("codigo_empresa")).setInteger(empresa);
    Q_ParametrosPLC.paramByName(QStringLiteral("estacao")).setText(estacao);
    Q_ParametrosPLC.open();
    std::optional<TParametrosPLC> p;
    if (!Q_ParametrosPLC.eof()) {
        // Reads from the current row, so it works only between open and close, and only once eof
        // has been ruled out.
        const auto texto = [this](const char *campo) {
            return Q_ParametrosPLC.fieldByName(QLatin1String(campo)).asString();
        };
        // The values fill the structure by position, so their order must follow its declaration:
        // server, identifier, read item, write item.
        p = TParametrosPLC{texto("PLC_TAG_SERVER"), texto("PLC_TAG_IDENTIFICADOR"),
                           texto("PLC_TAG_READ_ITEM1"), texto("PLC_TAG_WRITE_ITEM1")};
    }
    Q_ParametrosPLC.close();
    return p;
}

// The station's default scale items, with each item's position among the
// station's distinct ports (a port is PORTA, or IP:IP_PORTA without one).
QString TPerifericosSql::SqlBalanca()
{
    // The rank is taken in the inner select, over all the station's items, and PADRAO is filtered
    // outside. Filtering inside would leave only the default items to rank and lose the position.
    // DENSE_RANK gives items on one port the same number without gaps: two on COM1 and the default
    // on COM2 give 0, 0 and 1, so INDICE is 1. The left join keeps a scale item whose model is not
    // registered.
    return QStringLiteral(
        "select x.DESCRICAO_BALANCA, x.ID_BALANCA, x.ID_PARAMETRO_BALANCA_ITEM, x.PORTA, "
        "x.ID_PARAMETRO_BALANCA,\n"
        "       x.INDICE, x.PADRAO, x.CODIGO_EMPRESA, x.NOME_MODELO_BALANCA\n"
        "  from (select PB.DESCRICAO_BALANCA, PB.ID_BALANCA, PB.ID_PARAMETRO_BALANCA_ITEM, PB.PORTA,\n"
        "               PB.ID_PARAMETRO_BALANCA, PB.PADRAO, P.CODIGO_EMPRESA, B.NOME_MODELO_BALANCA,\n"
        "               DENSE_RANK() OVER (ORDER BY CASE WHEN PB.PORTA IS NULL THEN 1 ELSE 0 END, PB.PORTA,\n"
        "                                           PB.IP_PORTA, PB.IP) - 1 INDICE\n"
        "          from ORVEX_PCP.PARAMETRO_BALANCA_ITEM PB\n"
        "          join ORVEX_PCP.PARAMETRO_BALANCA P on P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA\n"
        "          left join ORVEX_PCP.BALANCA B on B.ID_BALANCA = PB.ID_BALANCA\n"
        "         where P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "           and P.ESTACAO = :NOME_ESTACAO) x\n"
        " where x.PADRAO = 1\n"
        " order by x.PADRAO desc");
}

// The station's distinct ports, in order, with the first item of each.
QString TPerifericosSql::SqlListaBalanca()
{
    // Grouping leaves one row per PORTA with its lowest item id: items 7 and 4 on COM1 and 9 on
    // COM2 give item 4 at index 0 and item 9 at index 1. The CASE puts a null port last, wherever
    // the database would sort nulls by itself.
    return QStringLiteral(
        "select y.PORTA, DENSE_RANK() OVER (ORDER BY CASE WHEN y.PORTA IS NULL THEN 1 ELSE 0 END, y.PORTA) - "
        "1 INDICE,\n"
        "       y.ID_PARAMETRO_BALANCA_ITEM\n"
        "  from (select PB.PORTA, MIN(PB.ID_PARAMETRO_BALANCA_ITEM) ID_PARAMETRO_BALANCA_ITEM\n"
        "          from ORVEX_PCP.PARAMETRO_BALANCA_ITEM PB\n"
        "          join ORVEX_PCP.PARAMETRO_BALANCA P on P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA\n"
        "         where P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "           and P.ESTACAO = :NOME_ESTACAO\n"
        "         group by PB.PORTA) y\n"
        " order by CASE WHEN y.PORTA IS NULL THEN 1 ELSE 0 END, y.PORTA");
}

// Returns the default item's id and its zero-based port position, or no value when the station has
// no default item.
std::optional<TPerifericosSql::TBalancaPadrao> TPerifericosSql::BalancaPadrao(int empresa,
                                                                              const QString &estacao)
{
    Q_Balanca.close();
    Q_Balanca.paramByName(QStringLiteral("NOME_ESTACAO")).setText(estacao);
    Q_Balanca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(empresa);
    Q_Balanca.open();
    std::optional<TBalancaPadrao> padrao;
    if (!Q_Balanca.eof())
        padrao = TBalancaPadrao{Q_Balanca.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asFloat(),
                                int(Q_Balanca.fieldByName(QStringLiteral("INDICE")).asInteger())};
    // No statement stays open on a connection: an open one would pin its
    // snapshot of the database.
    Q_Balanca.close();
    return padrao;
}

// Items are appended in the statement's order, so an item's place in the list equals the INDICE of
// its row. A station without scale items gives an empty list.
QList<std::int32_t> TPerifericosSql::PrimeiroItemDePortas(int empresa, const QString &estacao)
{
    Q_ListaBalanca.close();
    Q_ListaBalanca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(empresa);
    Q_ListaBalanca.paramByName(QStringLiteral("NOME_ESTACAO")).setText(estacao);
    Q_ListaBalanca.open();
    QList<std::int32_t> itens;
    // The cursor already stands on the first row after open, so eof is tested before the first
    // read.
    for (; !Q_ListaBalanca.eof(); Q_ListaBalanca.next())
        itens << std::int32_t(
            Q_ListaBalanca.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger());
    Q_ListaBalanca.close();
    return itens;
}
