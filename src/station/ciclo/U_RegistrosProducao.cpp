// The station's log of what it did with each box.

#include "devices/Rotinas.h"
#include "labels/U_NumeroCaixa.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

namespace {

// The widths of the log's text columns: whatever a device sent, the record
// fits (the servers refuse a longer text, and the box would go unrecorded).
constexpr qsizetype TamanhoStringPlc = 100;
constexpr qsizetype TamanhoMensagemErro = 500;

// Oracle's VARCHAR2 columns count bytes, the others' characters.
bool ColunasContamBytes()
{
    const platform::db::Database *db = platform::db::Database::find(QStringLiteral("Data_Base"));
    return !db || db->dialect().isOracle();
}

} // namespace

double TThreadLeitura::GravarProducaoAutomatica(TVariante variante)
{
    TRegistrosSql::TProducaoAutomatica r;
    r.IdProducaoAutomatica = FRegistros.NovoIdProducaoAutomatica();
    const bool bytes = ColunasContamBytes();
    r.StringPlc = DecisoesCaixa::LimitarTexto(FCaixa.FRetorno, TamanhoStringPlc, bytes);
    const bool aceita = variante == TVariante::Aceita;
    if (aceita || variante == TVariante::Inesperada || variante == TVariante::EntregaEtiqueta ||
        FEntreCaixas.vLinhaProducao != 0)
        r.IdLinhaProducao = FEntreCaixas.vLinhaProducao;
    // The pre-label as the box string's ten digits named it; a field that
    // was no pre-label leaves the record without one (its text is there).
    const bool semPreEtiqueta = !FCaixa.FIdPreEtiqueta || (variante == TVariante::Rejeitada &&
                                                           FCaixa.vERRO == ErrosProducao::ERROR_0004);
    if (!semPreEtiqueta)
        r.IdPreEtiqueta = *FCaixa.FIdPreEtiqueta;
    if (aceita || FCaixa.vIdLoteEntrada > 0)
        r.IdLoteEntrada = FCaixa.vIdLoteEntrada;
    // The log keeps the production day, not its time.
    const QDateTime producao = FCaixa.data_producao.toDateTime();
    if (producao.isValid())
        r.DataProducao = QDateTime(producao.date(), QTime(0, 0));
    r.MensagemErro = aceita ? ErrosProducao::GeradoLoteEntrada
                            : DecisoesCaixa::LimitarTexto(FCaixa.vERRO, TamanhoMensagemErro, bytes);
    if (!FCaixa.numero_op.isEmpty())
        r.IdTabelaPcp = FCaixa.numero_op;
    FRegistros.InserirProducaoAutomatica(r);
    return r.IdProducaoAutomatica;
}

QString TThreadLeitura::NovoNumeroCaixa()
{
    QString fabrica;
    try {
        platform::db::Savepoint consulta;
        fabrica = FRegistros.CodigoFabrica(FEntreCaixas.vLinhaProducao);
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
                       QStringLiteral("ID_LINHA_PRODUCAO"), FEntreCaixas.vLinhaProducao);
        const TRegistrosSql::TNumeroEtiqueta parametro = FRegistros.ParametroNumeroEtiqueta(empresa);
        const qlonglong sequencia = qRound64(ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_NUMERO_CAIXA")));
        consulta.release();
        return ComporNumeroCaixa(sequencia, {parametro.Formato, parametro.ImprimeEmpresa}, fabrica);
    } catch (const platform::DatabaseError &e) {
        if (e.transient())
            throw;
        return {};
    } catch (const std::exception &) {
        return {};
    }
}

void TThreadLeitura::GravarLoteEntrada()
{
    FCaixa.vIdLoteEntrada = FRegistros.NovoIdLoteEntrada();
    const QString especie =
        BuscaValor(QStringLiteral("ORVEX_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                   QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"),
                   FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")))
            .toString();
    FCaixa.v_especieMovimento = especie;
    Monitoragem(QStringLiteral("Gerando Numero Caixa"));
    FCaixa.numero_caixa = NovoNumeroCaixa();
    Monitoragem(QStringLiteral("Gerado Numero Caixa:") + FCaixa.numero_caixa);

    TRegistrosSql::TLoteEntrada l;
    l.IdLoteEntrada = FCaixa.vIdLoteEntrada;
    l.NumeroCaixa = FCaixa.numero_caixa;
    l.DataProducao = FCaixa.data_producao;
    l.SequencialProduto = FCaixa.FSequencialProduto.toDouble();
    l.Peso = FCaixa.Peso_Gravar;
    l.TipoMovimento = FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString();
    l.EspecieMovimento = especie;
    l.DataValidade = FCaixa.data_Validade;
    l.Quantidade = FCaixa.FQtdPecas;
    l.TaraTotal = FCaixa.p_tara;
    l.CodigoAlmoxarifado = FCaixa.codigo_almoxarifado;
    l.TaraEmbalagem = FCaixa.tara_embalagem;
    l.TaraCaixa = FCaixa.peso_embalagem_externa;
    l.DataEtiqueta = DataHoraServidor();
    l.IdIdioma = FEntreCaixas.idioma_padrao;
    l.DataImpressa = FCaixa.data_impressa;
    l.Sexo = Campo(FCaixa.FDetalhes, "SEXO");
    l.Origem = FEntreCaixas.Origem;
    l.NomeTerminal = FInstantaneo.NomeEstacao;
    l.IdTabelaPcp = Campo(FCaixa.FDetalhes, "ID_TABELA_PCP");
    l.IdItemTabelaPcp = Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP");
    l.IdParametroLote = FEntreCaixas.parametro_lote;
    l.IdLinhaProducao = FEntreCaixas.vLinhaProducao;
    l.CodigoSif = FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("SIF"));
    l.IdOrdemVenda = Campo(FCaixa.FDetalhes, "ID_ORDEM_VENDA");
    // The stock keeps the slaughter day, not its time.
    const QDateTime abate = FCaixa.data_abate.toDateTime();
    if (abate.isValid())
        l.DataAbate = abate.date().startOfDay();
    l.PesoPadraoReal = FCaixa.vPesoPadraoReal;
    l.IdProcesso = FCaixa.vIdProcesso;
    FRegistros.InserirLoteEntrada(l);
    Monitoragem(QStringLiteral("Gerado Lote Entrada"));
}
