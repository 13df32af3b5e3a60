// The station's log of what it did with each box.

#include "U_CicloSql.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

using platform::db::Query;

namespace SqlRegistros {

// The server's clock and the database user are spliced in as SQL expressions, so the database
// itself stamps data_criacao and usuario_criacao. The other columns are bound parameters, which
// GravarProducaoAutomatica() must fill under the same names.
QString InsereProducaoAutomatica(const platform::db::SqlDialect &d)
{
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

} // namespace SqlRegistros

namespace {

// The widths of the log's text columns: whatever a device sent, the record
// fits (the servers refuse a longer text, and the box would go unrecorded).
constexpr qsizetype TamanhoStringPlc = 100;
constexpr qsizetype TamanhoMensagemErro = 500;

// The pre-label number read from the box, or nothing when it is not one.
QVariant NumeroPreEtiqueta(const QString &texto)
{
    // A text that does not convert as a whole gives null: "00123" becomes 123, while "12A" and an
    // empty text become null.
    bool ok = false;
    const qlonglong n = texto.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant();
}

} // namespace

// Writes one log record for the current box; variante decides which gaps are stored as null. The
// record's id is fetched first by a query of its own. The insert statement is reused from box to
// box, so every branch below sets its parameter, to a value or to null; a skipped one could carry
// over the value of an earlier box.
void TThreadLeitura::GravarProducaoAutomatica(TVariante variante)
{
    Q_Aux.setSql(SqlCiclo::NovoIdProducaoAutomatica(Q_Aux.dialect()));
    Q_Aux.open();
    const double id = Q_Aux.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
    Q_Aux.close();

    Query &q = Q_InsereProducao_Automatica;
    // The text is set on first use, as CriarConsultas() leaves this query out.
    if (q.statements().isEmpty())
        q.setSql(SqlRegistros::InsereProducaoAutomatica(q.dialect()));
    q.paramByName(QStringLiteral("id_producao_automatica")).setFloat(id);
    q.paramByName(QStringLiteral("string_plc")).setText(FCaixa.FRetorno.left(TamanhoStringPlc));

    const bool aceita = variante == TVariante::Aceita;
    if (aceita || variante == TVariante::Inesperada || FEntreCaixas.vLinhaProducao != 0)
        q.paramByName(QStringLiteral("id_linha_producao")).setFloat(FEntreCaixas.vLinhaProducao);
    else
        q.paramByName(QStringLiteral("id_linha_producao")).setNull();

    // A box rejected with ERROR_0004 is logged without its pre-label id even when a number was
    // read.
    const bool semPreEtiqueta = FCaixa.FNumeroCaixa.isEmpty() || (variante == TVariante::Rejeitada &&
                                                                  FCaixa.vERRO == ErrosProducao::ERROR_0004);
    q.paramByName(QStringLiteral("id_pre_etiqueta"))
        .setValue(semPreEtiqueta ? QVariant() : NumeroPreEtiqueta(FCaixa.FNumeroCaixa));

    // A box that was not accepted still points to its entry lot when GravarLoteEntrada() has left
    // an id above 0.
    if (aceita || FCaixa.vIdLoteEntrada > 0)
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(FCaixa.vIdLoteEntrada);
    else
        q.paramByName(QStringLiteral("id_lote_entrada")).setNull();

    const QDateTime producao = FCaixa.data_producao.toDateTime();
    // The time of day is dropped: 14:30 is stored as midnight of the same day. A missing or
    // unreadable date becomes null.
    if (producao.isValid())
        q.paramByName(QStringLiteral("data_producao")).setDateTime(QDateTime(producao.date(), QTime(0, 0)));
    else
        q.paramByName(QStringLiteral("data_producao")).setNull();

    // An accepted box gets the fixed text, whatever FCaixa.vERRO holds.
    q.paramByName(QStringLiteral("mensagem_erro"))
        .setText(aceita ? ErrosProducao::GeradoLoteEntrada : FCaixa.vERRO.left(TamanhoMensagemErro));
    if (FCaixa.numero_op.isEmpty())
        q.paramByName(QStringLiteral("id_tabela_pcp")).setNull();
    else
        q.paramByName(QStringLiteral("id_tabela_pcp")).setText(FCaixa.numero_op);
    q.execSql();
}

// Makes the box number from the next value of a sequence, shaped by the company's format, with the
// factory code appended when imprime_empresa is 1. A transient database error is thrown on to the
// caller; other standard exceptions end in an empty number.
QString TThreadLeitura::NovoNumeroCaixa()
{
    QString fabrica;
    try {
        Q_Aux.setSql(SqlCiclo::CodigoFabrica());
        Q_Aux.paramByName(QStringLiteral("id_linha_producao")).setFloat(FEntreCaixas.vLinhaProducao);
        Q_Aux.open();
        fabrica = Q_Aux.eof() ? QString() : Q_Aux.fieldByName(QStringLiteral("codigo_fabrica")).asString();
        Q_Aux.close();
    } catch (const platform::DatabaseError &e) {
        // Q_Aux is shared with the queries further down and with other methods, so it is closed on
        // the error paths too.
        Q_Aux.close();
        if (e.transient())
            throw; // the box is tried again from its start
        // The number can be made without a factory code, so a lasting error here just leaves the
        // code empty.
        fabrica.clear();
    } catch (const std::exception &) {
        Q_Aux.close();
        fabrica.clear();
    }
    try {
        const QVariant empresa =
            BuscaValor(QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                       QStringLiteral("ID_LINHA_PRODUCAO"), FEntreCaixas.vLinhaProducao);
        Q_Aux.setSql(SqlCiclo::ParametroNumeroEtiqueta());
        Q_Aux.paramByName(QStringLiteral("codigo_empresa")).setValue(empresa);
        Q_Aux.open();
        const QString formato =
            Q_Aux.eof() ? QString() : Q_Aux.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
        const bool imprimeEmpresa =
            !Q_Aux.eof() && Q_Aux.fieldByName(QStringLiteral("imprime_empresa")).asInteger() == 1;
        Q_Aux.close();
        // The sequence is drawn after the settings are read, so a failure up to here uses up no
        // number.
        const qlonglong sequencia = qRound64(ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_NUMERO_CAIXA")));
        // Eight zeros stand in when no format is on record or the stored one is empty.
        const QString base =
            platform::formatPicture(formato.isEmpty() ? QStringLiteral("00000000") : formato, sequencia);
        if (!imprimeEmpresa)
            return base;
        return base + platform::formatPicture(QStringLiteral("000"), qRound64(ConverterNumero(fabrica, 0)));
    } catch (const platform::DatabaseError &e) {
        Q_Aux.close();
        if (e.transient())
            throw;
        return {};
    } catch (const std::exception &) {
        Q_Aux.close();
        return {};
    }
}

// Inserts the entry lot of the current box from the values gathered in FCaixa, FEntreCaixas and
// FInstantaneo. The new id and box number are also left in FCaixa; GravarProducaoAutomatica()
// takes the lot id from there, so for an accepted box it has to run after this method.
// CriarConsultas() must have set the statement's text.
void TThreadLeitura::GravarLoteEntrada()
{
    Q_Aux.setSql(SqlCiclo::NovoIdLoteEntrada(Q_Aux.dialect()));
    Q_Aux.open();
    FCaixa.vIdLoteEntrada = Q_Aux.fieldByName(QStringLiteral("ID_LOTE_ENTRADA")).asFloat();
    Q_Aux.close();
    // The species is looked up by the PRODUCAO parameter, the same value that goes into
    // tipo_movimento below.
    const QString especie =
        BuscaValor(QStringLiteral("ORVEX_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                   QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"),
                   FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")))
            .toString();
    Monitoragem(QStringLiteral("Gerando Numero Caixa"));
    FCaixa.numero_caixa = NovoNumeroCaixa();
    Monitoragem(QStringLiteral("Gerado Numero Caixa:") + FCaixa.numero_caixa);

    Query &q = Q_InsereLoteEntrada;
    const auto p = [&q](const char *nome) -> platform::db::Param & {
        return q.paramByName(QLatin1String(nome));
    };
    // A null or unreadable date is stored as null instead of being bound as an invalid date-time.
    const auto dataOuNulo = [](platform::db::Param &par, const QVariant &v) {
        if (v.isNull() || !v.toDateTime().isValid())
            par.setNull();
        else
            par.setDateTime(v.toDateTime());
    };
    // Zero counts as not known: 0 is stored as null, 12.5 as 12.5.
    const auto numeroOuNulo = [](platform::db::Param &par, double v) {
        if (v == 0)
            par.setNull();
        else
            par.setFloat(v);
    };
    p("id_lote_entrada").setFloat(FCaixa.vIdLoteEntrada);
    p("numero_caixa").setText(FCaixa.numero_caixa);
    dataOuNulo(p("data_producao"), FCaixa.data_producao);
    p("sequencial_produto").setFloat(FCaixa.FSequencialProduto.toDouble());
    p("peso").setFloat(FCaixa.Peso_Gravar);
    p("tipo_movimento")
        .setText(FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString());
    p("especie_movimento").setText(especie);
    dataOuNulo(p("data_validade"), FCaixa.data_Validade);
    // The piece count arrives as text: " 12 " gives 12, while an empty or non-numeric text gives
    // 0, not null.
    p("quantidade").setInteger(FCaixa.FPecas.trimmed().toLongLong());
    p("tara_total").setFloat(FCaixa.p_tara);
    p("reprocessamento").setInteger(0);
    p("reimpressao").setInteger(0);
    p("codigo_almoxarifado").setValue(FCaixa.codigo_almoxarifado);
    p("tara_embalagem").setFloat(FCaixa.tara_embalagem);
    p("tara_caixa").setFloat(FCaixa.peso_embalagem_externa);
    p("data_etiqueta").setDateTime(DataHoraServidor());
    p("id_idioma").setFloat(FCaixa.idioma_padrao);
    dataOuNulo(p("data_impressa"), FCaixa.data_impressa);
    p("sexo").setValue(FCaixa.FDetalhes.value(QStringLiteral("SEXO")));
    p("origem").setText(FEntreCaixas.Origem);
    p("nome_terminal").setText(FInstantaneo.NomeEstacao);
    p("id_tabela_pcp").setValue(FCaixa.FDetalhes.value(QStringLiteral("ID_TABELA_PCP")));
    p("id_item_tabela_pcp").setValue(FCaixa.FDetalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP")));
    p("id_parametro_lote").setFloat(FEntreCaixas.parametro_lote);
    p("id_linha_producao").setFloat(FEntreCaixas.vLinhaProducao);
    p("codigo_sif").setValue(FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("SIF")));
    p("id_ordem_venda").setValue(FCaixa.FDetalhes.value(QStringLiteral("ID_ORDEM_VENDA")));
    // data_abate is cut to the start of its day, unlike data_producao and data_validade above,
    // which keep their time.
    const QDateTime abate = FCaixa.data_abate.toDateTime();
    if (abate.isValid())
        p("data_abate").setDateTime(abate.date().startOfDay());
    else
        p("data_abate").setNull();
    numeroOuNulo(p("peso_padrao_real"), FCaixa.vPesoPadraoReal);
    numeroOuNulo(p("id_processo"), FCaixa.vIdProcesso);
    q.execSql();
    Monitoragem(QStringLiteral("Gerado Lote Entrada"));
}
