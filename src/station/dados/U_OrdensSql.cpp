/*
 * Reads what the reading thread needs to handle a box: the line, the orders that may take it, the
 * item's quantities, tare, destination and label layout, and marks an item as concluded. Each
 * method binds its arguments to a query set up in the constructor and returns detached rows or a
 * single number. A missing row turns into an empty map or 0, so callers must test for that. Bound
 * values survive between calls, and Tara relies on it, so its result can depend on earlier calls
 * to the same object.
 */
#include "station/dados/U_OrdensSql.h"

#include "station/ciclo/U_CamposCiclo.h"
#include "station/dados/U_CicloSql.h"
#include "station/dados/U_ConsultaLinhas.h"
#include "station/dados/U_ProducaoAutomatizadaSql.h"

using platform::db::Query;

TOrdensSql::TOrdensSql()
{
    const auto d = Q_LinhaProducao.dialect();
    Q_LinhaProducao.setSql(SqlProducao::LinhaProducao(d));
    Q_Parametros.setSql(SqlProducao::Parametros(d));
    Q_OrdemProducaoDefault.setSql(SqlCiclo::OrdemProducaoDefault(d));
    Q_Prioridade_OP.setSql(SqlCiclo::PrioridadeOP(d));
    Q_OrdemProducao.setSql(SqlCiclo::OrdemProducao(d));
    Q_DetalhesProduto.setSql(SqlCiclo::DetalhesProduto(d));
    Q_SituacaoItem.setSql(SqlCiclo::SituacaoItem());
    Q_DestinoOrdemVenda.setSql(SqlCiclo::DestinoOrdemVenda());
    Q_DestinoMercadoInterno.setSql(SqlCiclo::DestinoMercadoInterno());
    Q_Tara.setSql(SqlCiclo::Tara(d));
    // Gives the piece count a defined start: until a box brings one, Tara runs with null here.
    Q_Tara.paramByName(QStringLiteral("p_qtd_pc")).setNull();
    Q_ValidarEtiqueta.setSql(SqlCiclo::ValidarEtiqueta());
    Q_QuantidadeProduzida.setSql(SqlCiclo::QuantidadeProduzida());
    Q_QuantidadeProduzir.setSql(SqlQuantidadeProduzir());
    Q_ConcluirItem.setSql(SqlCiclo::ConcluirItem());
    Q_Layout_Ordem.setSql(SqlCiclo::LayoutOrdem());
    Q_Layout.setSql(SqlCiclo::LayoutProduto());
}

// Looks first at the order item, if asked to, and then at the product's material. 0 stands for no
// layout, whether nothing was found, the material is inactive or the layout column is null.
double TOrdensSql::Layout(const QVariant &codigoProduto, const QVariant &idTabelaPcp, bool reprocesso,
                          bool consultarOrdem)
{
    if (consultarOrdem) {
        Query &o = Q_Layout_Ordem;
        o.paramByName(QStringLiteral("layout_reprocesso"))
            .setText(reprocesso ? QStringLiteral("S") : QStringLiteral("N"));
        o.paramByName(QStringLiteral("codigo_produto")).setValue(codigoProduto);
        o.paramByName(QStringLiteral("id_tabela_pcp")).setValue(idTabelaPcp);
        const QVariantMap item = PrimeiraLinha(o);
        // A row found for the item settles the answer even if its layout is null, which reads as
        // 0; the material is consulted only when there is no row.
        if (!item.isEmpty())
            return Campo(item, "ID_LAYOUT_EXP").toDouble();
    }
    Q_Layout.paramByName(QStringLiteral("codigo_produto")).setValue(codigoProduto);
    const QVariantMap material = PrimeiraLinha(Q_Layout);
    if (material.isEmpty())
        return 0;
    // Only an explicit 0 makes the material inactive. A null ATIVO counts as active, and the null
    // test is needed because null would also convert to 0.
    const QVariant ativo = Campo(material, "ATIVO");
    if (!ativo.isNull() && ativo.toDouble() == 0)
        return 0;
    return Campo(material, "ID_LAYOUT_EXP").toDouble();
}

// Static, so the text can be had without an object and its queries. A null quantity is read as 0.
QString TOrdensSql::SqlQuantidadeProduzir()
{
    return QStringLiteral("select COALESCE(QUANTIDADE_PRODUZIR, 0) QUANTIDADE_PRODUZIR from "
                          "ORVEX_PCP.ITEM_TABELA_PCP where ID_ITEM_TABELA_PCP = :id_item_tabela_pcp");
}

QVariantMap TOrdensSql::Linha(double idLinha)
{
    Q_LinhaProducao.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinha);
    return PrimeiraLinha(Q_LinhaProducao);
}

QVariantMap TOrdensSql::Parametros(const QVariant &empresa)
{
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa")).setValue(empresa);
    return PrimeiraLinha(Q_Parametros);
}

// The product is bound as a number here, whereas Prioridades and Ordem bind it as text; keep each
// call to the type its statement is given.
QList<QVariantMap> TOrdensSql::OrdensPadrao(const QVariant &empresa, double produto, double linha,
                                            double processo, const QDateTime &dia)
{
    Query &q = Q_OrdemProducaoDefault;
    q.paramByName(QStringLiteral("codigo_empresa")).setValue(empresa);
    q.paramByName(QStringLiteral("codigo_produto")).setFloat(produto);
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(linha);
    q.paramByName(QStringLiteral("id_processo")).setFloat(processo);
    q.paramByName(QStringLiteral("data")).setDateTime(dia);
    return TodasLinhas(q);
}

QList<QVariantMap> TOrdensSql::Prioridades(double linha, const QString &produto, double processo)
{
    Query &q = Q_Prioridade_OP;
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(linha);
    q.paramByName(QStringLiteral("codigo_produto")).setText(produto);
    q.paramByName(QStringLiteral("id_processo")).setFloat(processo);
    return TodasLinhas(q);
}

// The flag goes in as 1 or 0 because the statement takes it as a number. Only the first row is
// kept, so the statement's own ordering decides which order wins.
QVariantMap TOrdensSql::Ordem(const QString &produto, bool padraoPrimeiro)
{
    Q_OrdemProducao.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(produto);
    Q_OrdemProducao.paramByName(QStringLiteral("PADRAO_PRIMEIRO")).setInteger(padraoPrimeiro ? 1 : 0);
    return PrimeiraLinha(Q_OrdemProducao);
}

QVariantMap TOrdensSql::Detalhes(double ordem, const QVariant &item, double produto, const QString &origem)
{
    Query &q = Q_DetalhesProduto;
    q.paramByName(QStringLiteral("ordem_producao")).setFloat(ordem);
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    q.paramByName(QStringLiteral("codigo_produto")).setFloat(produto);
    q.paramByName(QStringLiteral("origem")).setText(origem);
    return PrimeiraLinha(q);
}

// Takes a plain integer, so a null item has to be dealt with before the call.
QVariantMap TOrdensSql::SituacaoItem(qlonglong item)
{
    Q_SituacaoItem.paramByName(QStringLiteral("id_item_tabela_pcp")).setInteger(item);
    return PrimeiraLinha(Q_SituacaoItem);
}

QVariantMap TOrdensSql::Destino(const QVariant &ordemVenda)
{
    // An empty text counts as no sales order, although a QVariant holding one is not null. A
    // numeric 0 does not: it is looked up as an id. The home market statement needs no parameter.
    if (ordemVenda.isNull() || !ordemVenda.isValid() ||
        (ordemVenda.typeId() == QMetaType::QString && ordemVenda.toString().isEmpty()))
        return PrimeiraLinha(Q_DestinoMercadoInterno);
    Q_DestinoOrdemVenda.paramByName(QStringLiteral("ID_ORDEM_VENDA")).setValue(ordemVenda);
    return PrimeiraLinha(Q_DestinoOrdemVenda);
}

// Gives the tare row for the product and item, using a piece count remembered from box to box.
QVariantMap TOrdensSql::Tara(const QVariant &produto, const QVariant &item, std::optional<qlonglong> pecas)
{
    // Without a count the parameter is left alone, not cleared. After a call with 12 pieces, a
    // call without a count still computes with 12, even for another product. Binding null here
    // would change that rule.
    if (pecas)
        Q_Tara.paramByName(QStringLiteral("p_qtd_pc")).setInteger(*pecas);
    Q_Tara.paramByName(QStringLiteral("codigo_produto")).setValue(produto);
    Q_Tara.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    return PrimeiraLinha(Q_Tara);
}

// 0 comes back both when no pieces remain and when the query finds no row; the caller cannot tell
// them apart.
double TOrdensSql::PecasRestantes(const QString &produto, const QVariant &item)
{
    Q_ValidarEtiqueta.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(produto);
    Q_ValidarEtiqueta.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setValue(item);
    return Campo(PrimeiraLinha(Q_ValidarEtiqueta), "QUANTIDADE_PC_RESTANTE").toDouble();
}

// One run yields both measures, and `porUnidade` only picks the column: a row with CAIXAS 40 and
// PESO 800 gives 40 when true and 800 when false. No row gives 0.
double TOrdensSql::QuantidadeProduzida(const QVariant &item, const QString &produto, bool porUnidade)
{
    Q_QuantidadeProduzida.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_QuantidadeProduzida.paramByName(QStringLiteral("codigo_produto")).setText(produto);
    return Campo(PrimeiraLinha(Q_QuantidadeProduzida), porUnidade ? "CAIXAS" : "PESO").toDouble();
}

// Gives 0 for an unknown item as well as for one whose quantity is null.
double TOrdensSql::QuantidadeProduzir(const QVariant &item)
{
    Q_QuantidadeProduzir.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    return Campo(PrimeiraLinha(Q_QuantidadeProduzir), "QUANTIDADE_PRODUZIR").toDouble();
}

// Item and product sequence are both bound; no count of changed rows is returned.
void TOrdensSql::ConcluirItem(const QVariant &item, const QVariant &sequencial)
{
    Q_ConcluirItem.paramByName(QStringLiteral("id_item_tabela_pcp")).setValue(item);
    Q_ConcluirItem.paramByName(QStringLiteral("sequencial_produto")).setValue(sequencial);
    Q_ConcluirItem.execSql();
}
