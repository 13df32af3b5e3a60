/*
 * Runs the separation lot statements: each method binds its arguments to a query prepared in the
 * constructor, then returns rows or executes a write. The queries live as long as the object and
 * are reused from call to call, so a method binds all the parameters its statement names. Reads
 * hand back plain maps, detached from the query. The writes neither open nor commit a transaction
 * here.
 */
#include "station/dados/U_LotesSql.h"

#include "station/ciclo/U_CamposCiclo.h"
#include "station/dados/U_ConsultaLinhas.h"
#include "station/dados/U_LoteSeparacaoSql.h"

using platform::db::Query;

TLotesSql::TLotesSql()
{
    // The queries are all default-constructed alike, so the dialect of one serves for them all.
    // They exist before this body runs, as members are built first.
    const auto d = Q_DestinoOP.dialect();
    Q_DestinoOP.setSql(SqlLote::DestinoOP());
    Q_LoteSeparacao.setSql(SqlLote::LoteSeparacao());
    Q_PreEtiquetaQtdAmostra.setSql(SqlLote::PreEtiquetaQtdAmostra());
    // One statement in two forms: this one has no pre-label parameter, the next looks the
    // pre-label up by its key. PreEtiquetas chooses between them on each call.
    Q_PreEtiquetaUltima.setSql(SqlLote::PreEtiqueta(d, false));
    Q_PreEtiquetaUma.setSql(SqlLote::PreEtiqueta(d, true));
    Q_BuscaOPAtiva.setSql(SqlLote::BuscaOPAtiva(d));
    Q_AtualizaLote.setSql(SqlLote::AtualizaLote());
    Q_FechaLote.setSql(SqlLote::FechaLote());
    Q_UltimaSequencia.setSql(SqlLote::UltimaSequenciaLote());
    Q_InsereLoteSeparacao.setSql(SqlLote::InsereLoteSeparacao());
    Q_AlteraPreEtiqueta.setSql(SqlLote::AlteraPreEtiqueta());
}

// Empty when the order has no item of the product, or when no destination is reached from it.
QVariantMap TLotesSql::Destino(double ordem, double sequencial)
{
    Q_DestinoOP.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(ordem);
    Q_DestinoOP.paramByName(QStringLiteral("sequencial_produto")).setFloat(sequencial);
    return PrimeiraLinha(Q_DestinoOP);
}

// All three values are bound even when `id` alone decides, since the statement names all of them.
QVariantMap TLotesSql::Lote(double id, const QDateTime &dia, double sequencial)
{
    Q_LoteSeparacao.paramByName(QStringLiteral("id_lote_separacao")).setFloat(id);
    Q_LoteSeparacao.paramByName(QStringLiteral("data_producao")).setDateTime(dia);
    Q_LoteSeparacao.paramByName(QStringLiteral("sequencial_produto")).setFloat(sequencial);
    return PrimeiraLinha(Q_LoteSeparacao);
}

double TLotesSql::QuantidadeAmostras(double lote)
{
    Q_PreEtiquetaQtdAmostra.paramByName(QStringLiteral("id_lote_separacao")).setFloat(lote);
    return Campo(PrimeiraLinha(Q_PreEtiquetaQtdAmostra), "QTD_AMOSTRAS").toDouble();
}

// The day applies in both forms: a pre-label asked for by id comes back empty if its lot belongs
// to another day. An order or product of 0 means any.
QVariantMap TLotesSql::PreEtiquetas(double idPreEtiqueta, double ordem, double sequencial,
                                    const QDateTime &dia)
{
    Query &q = idPreEtiqueta != 0 ? Q_PreEtiquetaUma : Q_PreEtiquetaUltima;
    q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setFloat(sequencial);
    // The other text has no such parameter, so it can be bound only when the keyed query was
    // chosen.
    if (idPreEtiqueta != 0)
        q.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setFloat(idPreEtiqueta);
    q.paramByName(QStringLiteral("ID_TABELA_PCP")).setFloat(ordem);
    q.paramByName(QStringLiteral("DATA_PRODUCAO")).setDateTime(dia);
    return PrimeiraLinha(q);
}

// Orders come by priority and then by id, so the first in the list is the next to fill. A null
// destination matches no order.
QList<QVariantMap> TLotesSql::OrdensAtivas(double sequencial, double linha, const QVariant &destino,
                                           const QDateTime &dia)
{
    Query &q = Q_BuscaOPAtiva;
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(sequencial);
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(linha);
    q.paramByName(QStringLiteral("id_destino_abate")).setValue(destino);
    q.paramByName(QStringLiteral("data_producao")).setDateTime(dia);
    return TodasLinhas(q);
}

// `pesoProduzido` is the lot's new total, not the weight of one box.
void TLotesSql::AtualizaLote(double id, double pesoProduzido, const QString &situacao)
{
    Q_AtualizaLote.paramByName(QStringLiteral("PESO_PRODUZIDO")).setFloat(pesoProduzido);
    Q_AtualizaLote.paramByName(QStringLiteral("SITUACAO")).setText(situacao);
    Q_AtualizaLote.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(id);
    Q_AtualizaLote.execSql();
}

void TLotesSql::FechaLote(double id)
{
    Q_FechaLote.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(id);
    Q_FechaLote.execSql();
}

// Gives 0 for a day without lots, where the maximum is null, so a caller adding 1 starts the day
// at 1.
double TLotesSql::UltimaSequencia(const QDateTime &dia)
{
    Q_UltimaSequencia.paramByName(QStringLiteral("data_lote")).setDateTime(dia);
    return Campo(PrimeiraLinha(Q_UltimaSequencia), "SEQUENCIA_LOTE").toDouble();
}

// Id and sequence must be set in the structure beforehand; left at their defaults, they are
// written as 0.
void TLotesSql::InsereLote(const TLoteNovo &l)
{
    Query &q = Q_InsereLoteSeparacao;
    q.paramByName(QStringLiteral("id_lote_separacao")).setFloat(l.Id);
    q.paramByName(QStringLiteral("codigo_empresa")).setValue(l.Empresa);
    q.paramByName(QStringLiteral("data_lote")).setDateTime(l.Dia);
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(l.Sequencial);
    q.paramByName(QStringLiteral("sequencia_lote")).setFloat(l.Sequencia);
    q.paramByName(QStringLiteral("peso_limite_lote")).setFloat(l.PesoLimite);
    q.paramByName(QStringLiteral("peso_produzido")).setFloat(l.PesoProduzido);
    q.paramByName(QStringLiteral("total_amostras")).setFloat(l.TotalAmostras);
    // A new lot starts in state 'A' whatever the caller holds; FechaLote later turns it to 'F'.
    q.paramByName(QStringLiteral("situacao")).setText(QStringLiteral("A"));
    q.execSql();
}

// The row is rewritten from the structure, so a field the caller leaves unset replaces what the
// column held with its default.
void TLotesSql::AlteraPreEtiqueta(const TPreEtiquetaNoLote &e)
{
    Query &q = Q_AlteraPreEtiqueta;
    q.paramByName(QStringLiteral("peso_liquido")).setFloat(e.PesoLiquido);
    q.paramByName(QStringLiteral("tara")).setFloat(e.Tara);
    q.paramByName(QStringLiteral("pecas")).setInteger(e.Pecas);
    q.paramByName(QStringLiteral("id_lote_separacao")).setFloat(e.Lote);
    q.paramByName(QStringLiteral("data_criacao")).setDateTime(e.Criacao);
    q.paramByName(QStringLiteral("sequencia_etiqueta")).setFloat(e.Sequencia);
    q.paramByName(QStringLiteral("amostra")).setText(e.Amostra);
    // These three are variants so that they can carry null, which a plain number could not: a 0
    // would be stored as a value.
    q.paramByName(QStringLiteral("amostra_automatica")).setValue(e.AmostraAutomatica);
    q.paramByName(QStringLiteral("user_separacao_amostra")).setValue(e.UsuarioSeparacao);
    q.paramByName(QStringLiteral("data_separacao_amostra")).setValue(e.DataSeparacao);
    q.paramByName(QStringLiteral("ultima_etiqueta_lote")).setInteger(e.UltimaEtiqueta);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(e.Ordem);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(e.IdPreEtiqueta);
    q.execSql();
}
