// The station's log of what it did with each box.

#include "devices/Rotinas.h"
#include "labels/U_NumeroCaixa.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

namespace {

// The widths of the log's text columns: whatever a device sent, the record
// fits (the servers refuse a longer text, and the box would go unrecorded).
constexpr qsizetype TamanhoStringPlc = 100;
constexpr qsizetype TamanhoMensagemErro = 500;

// Oracle's VARCHAR2 columns count bytes, the others' characters.
bool ColunasContamBytes()
{
    // With no database registered the tighter count is taken: a text cut to 100 bytes also fits a
    // column of 100 characters, while 100 accented characters can need more than 100 bytes.
    const platform::db::Database *db = platform::db::Database::find(QStringLiteral("Data_Base"));
    return !db || db->dialect().isOracle();
}

} // namespace

// Writes one record and returns its id. The variant decides which columns are filled; those
// skipped below keep the initial value of the record's struct.
double TCicloCaixa::GravarProducaoAutomatica(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                             TVarianteRegistro variante, const QString &erro)
{
    TRegistrosSql::TProducaoAutomatica r;
    r.IdProducaoAutomatica = FRegistros.NovoIdProducaoAutomatica();
    const bool bytes = ColunasContamBytes();
    r.StringPlc = DecisoesCaixa::LimitarTexto(caixa.FRetorno, TamanhoStringPlc, bytes);
    const bool aceita = variante == TVarianteRegistro::Aceita;
    // These three variants record the line even when it is 0; the others record it only when one
    // is known.
    if (aceita || variante == TVarianteRegistro::Inesperada ||
        variante == TVarianteRegistro::EntregaEtiqueta || entre.vLinhaProducao != 0)
        r.IdLinhaProducao = entre.vLinhaProducao;
    // The pre-label as the box string's ten digits named it; a field that
    // was no pre-label leaves the record without one (its text is there).
    const bool semPreEtiqueta = !caixa.FIdPreEtiqueta || (variante == TVarianteRegistro::Rejeitada &&
                                                          erro == ErrosProducao::ERROR_0004);
    if (!semPreEtiqueta)
        r.IdPreEtiqueta = *caixa.FIdPreEtiqueta;
    // An accepted box always names its stock entry; any other does so only when it already has an
    // id above 0.
    if (aceita || caixa.vIdLoteEntrada > 0)
        r.IdLoteEntrada = caixa.vIdLoteEntrada;
    // The log keeps the production day, not its time.
    const QDateTime producao = caixa.data_producao.toDateTime();
    // An invalid or missing date leaves the column as it was. A box of 17:40 is logged at 00:00 of
    // the same day.
    if (producao.isValid())
        r.DataProducao = QDateTime(producao.date(), QTime(0, 0));
    // An accepted box gets the fixed message, and whatever is passed in erro is ignored.
    r.MensagemErro = aceita ? ErrosProducao::GeradoLoteEntrada
                            : DecisoesCaixa::LimitarTexto(erro, TamanhoMensagemErro, bytes);
    if (!caixa.numero_op.isEmpty())
        r.IdTabelaPcp = caixa.numero_op;
    FRegistros.InserirProducaoAutomatica(r);
    return r.IdProducaoAutomatica;
}

// Composes the number in two guarded steps. A lasting failure in the first only costs the factory
// code; in the second it gives an empty number. A transient database error leaves the method in
// both cases.
QString TCicloCaixa::NovoNumeroCaixa(double linha)
{
    QString fabrica;
    try {
        // The release is reached only when the query succeeds. After an exception the savepoint
        // goes out of scope unreleased before the handler runs, which keeps the failed query apart
        // from the caller's transaction.
        platform::db::Savepoint consulta;
        fabrica = FRegistros.CodigoFabrica(linha);
        consulta.release();
    } catch (const platform::DatabaseError &e) {
        if (e.transient())
            throw; // the box is tried again from its start
        fabrica.clear();
    } catch (const std::exception &) {
        fabrica.clear();
    }
    try {
        platform::db::Savepoint consulta;
        const QVariant empresa =
            BuscaValor(QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                       QStringLiteral("ID_LINHA_PRODUCAO"), linha);
        const TRegistrosSql::TNumeroEtiqueta parametro = FRegistros.ParametroNumeroEtiqueta(empresa);
        // Rounding rather than a cast, which would cut a value such as 1233.9999 down to 1233.
        const qlonglong sequencia = qRound64(ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_NUMERO_CAIXA")));
        consulta.release();
        return ComporNumeroCaixa(sequencia, {parametro.Formato, parametro.ImprimeEmpresa}, fabrica);
    } catch (const platform::DatabaseError &e) {
        if (e.transient())
            throw;
        // GravarLoteEntrada does not check for this empty text, so the stock entry is then written
        // without a box number.
        return {};
    } catch (const std::exception &) {
        return {};
    }
}

// The box passed in stays unchanged. The caller must go on with the returned copy, since it alone
// carries the new entry's id, the movement kind and the box number; GravarProducaoAutomatica takes
// the entry's id from the box it is given.
TCaixaProducao TCicloCaixa::GravarLoteEntrada(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    TCaixaProducao c = caixa;
    c.vIdLoteEntrada = FRegistros.NovoIdLoteEntrada();
    const QString especie =
        BuscaValor(QStringLiteral("ORVEX_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                   QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"),
                   FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")))
            .toString();
    c.v_especieMovimento = especie;
    Monitoragem(QStringLiteral("Gerando Numero Caixa"));
    c.numero_caixa = NovoNumeroCaixa(entre.vLinhaProducao);
    Monitoragem(QStringLiteral("Gerado Numero Caixa:") + c.numero_caixa);

    TRegistrosSql::TLoteEntrada l;
    l.IdLoteEntrada = c.vIdLoteEntrada;
    l.NumeroCaixa = c.numero_caixa;
    l.DataProducao = c.data_producao;
    l.SequencialProduto = c.FSequencialProduto.toDouble();
    l.Peso = c.Peso_Gravar;
    // The same parameter that was used to look up the movement kind above, so type and kind belong
    // together.
    l.TipoMovimento = FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString();
    l.EspecieMovimento = especie;
    l.DataValidade = c.data_Validade;
    l.Quantidade = c.FQtdPecas;
    l.TaraTotal = c.p_tara;
    l.CodigoAlmoxarifado = c.codigo_almoxarifado;
    l.TaraEmbalagem = c.tara_embalagem;
    l.TaraCaixa = c.peso_embalagem_externa;
    // The label's date is the server's clock, not the station's, so stations with differing clocks
    // stay comparable.
    l.DataEtiqueta = DataHoraServidor();
    l.IdIdioma = entre.idioma_padrao;
    l.DataImpressa = c.data_impressa;
    l.Sexo = Campo(c.FDetalhes, "SEXO");
    l.Origem = entre.Origem;
    l.NomeTerminal = FInstantaneo.NomeEstacao;
    l.IdTabelaPcp = Campo(c.FDetalhes, "ID_TABELA_PCP");
    l.IdItemTabelaPcp = Campo(c.FDetalhes, "ID_ITEM_TABELA_PCP");
    l.IdParametroLote = entre.parametro_lote;
    l.IdLinhaProducao = entre.vLinhaProducao;
    l.CodigoSif = FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("SIF"));
    l.IdOrdemVenda = Campo(c.FDetalhes, "ID_ORDEM_VENDA");
    // The stock keeps the slaughter day, not its time.
    const QDateTime abate = c.data_abate.toDateTime();
    // A box without a valid slaughter date leaves the column unset. startOfDay gives the first
    // moment that exists on that day, also where a change of the clock skips midnight.
    if (abate.isValid())
        l.DataAbate = abate.date().startOfDay();
    l.PesoPadraoReal = c.vPesoPadraoReal;
    l.IdProcesso = c.vIdProcesso;
    FRegistros.InserirLoteEntrada(l);
    Monitoragem(QStringLiteral("Gerado Lote Entrada"));
    return c;
}
