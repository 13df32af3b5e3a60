// Which pre-label, production order item and product a box belongs to.

#include "devices/Rotinas.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

namespace {

// An empty text counts as null, as Oracle stores it. A number 0 is a value, and so is a text of
// blanks.
bool Nulo(const QVariant &v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QDateTime ComoData(const QVariant &v)
{
    return platform::db::Field(QString(), v).asDateTime();
}

} // namespace

// Works on copies: the caller's box and line state stay as they were, and the changes travel back
// in the result together with the error. On ERROR_0005 or ERROR_0004 the returned line data is
// still what came in.
TPassoCaixa TCicloCaixa::VerificarPreEtiqueta(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    TPassoCaixa r{caixa, entre, {}};
    // The box string was taken apart only with a pre-label of ten digits.
    if (!caixa.FIdPreEtiqueta)
        throw platform::Error(QStringLiteral("The box has no pre-label to check"));
    const qlonglong numero = *caixa.FIdPreEtiqueta;
    if (FPreEtiquetas.JaRegistrada(numero)) {
        r.Erro = ErrosProducao::ERROR_0005;
        return r;
    }
    const QVariantMap pre = FPreEtiquetas.ComLinha(numero);
    if (pre.isEmpty()) {
        r.Erro = ErrosProducao::ERROR_0004;
        return r;
    }
    r.EntreCaixas.vLinhaProducao = Campo(pre, "ID_LINHA_PRODUCAO").toDouble();
    r.Caixa.vEmpresaPreEtiqueta = Campo(pre, "CODIGO_EMPRESA");
    // The line comes from the pre-label's row, not from the station, so vLinhaProducao must be set
    // before this lookup.
    r.EntreCaixas.FLinha = FOrdens.Linha(r.EntreCaixas.vLinhaProducao);
    if (!r.EntreCaixas.FLinha.isEmpty())
        r.EntreCaixas.vImprimiEtiquetaErro = Campo(r.EntreCaixas.FLinha, "IMPRIME_ETIQUETA_ERRO").toInt();
    else
        r.Erro = ErrosProducao::ERROR_0014;
    // A sample without its collection replaces the line's message too.
    if (Campo(pre, "AMOSTRA").toString() == QLatin1String("S") && Nulo(Campo(pre, "DATA_COLETA_AMOSTRA")))
        r.Erro = ErrosProducao::ERROR_0018;
    return r;
}

// Needs FLinha, so it follows VerificarPreEtiqueta, and it must run before the product details are
// fetched, because they are selected by Origem.
TEntreCaixas TCicloCaixa::DefinirOrigem(const TEntreCaixas &entre)
{
    TEntreCaixas r = entre;
    r.Operacao = r.v_origem = Campo(r.FLinha, "TIPO_PROCESSO").toString();
    // Only "D" changes, to "P"; the other four codes map to themselves. A type outside the table,
    // such as "RP", leaves Origem as it came in.
    static const QHash<QString, QString> origens{{QStringLiteral("D"), QStringLiteral("P")},
                                                 {QStringLiteral("E"), QStringLiteral("E")},
                                                 {QStringLiteral("M"), QStringLiteral("M")},
                                                 {QStringLiteral("I"), QStringLiteral("I")},
                                                 {QStringLiteral("T"), QStringLiteral("T")}};
    const auto o = origens.constFind(r.Operacao);
    if (o != origens.constEnd())
        r.Origem = *o;
    return r;
}

// The production day starts at the company's HORA_INICIO_DIA, not at midnight. With a start of
// "05:00", a transaction at "02:30" on the 10th belongs to the 9th; without a start time the
// calendar day counts.
QDate TCicloCaixa::DiaProducao()
{
    const QVariantMap par =
        FOrdens.Parametros(FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")));
    const QDate hoje = DataHoraServidor().date();
    const QString inicio = Campo(par, "HORA_INICIO_DIA").toString();
    // "HH24:MI" texts sort as times do.
    if (!inicio.isEmpty() && Campo(par, "HORA_TRANSACAO").toString() < inicio)
        return hoje.addDays(-1);
    return hoje;
}

// Tries the default orders first, then the line's priorities, and takes the order from those
// candidates.
TPassoCaixa TCicloCaixa::BuscaOrdemProducao(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                            const QString &codigo)
{
    TPassoCaixa r{caixa, entre, {}};
    // Operation "RE" searches nothing: FOrdem and generica stay as they came in, and no error is
    // set.
    if (entre.Operacao == QLatin1String("RE"))
        return r;
    const double processo =
        FInstantaneo.valor(FInstantaneo.Processo, QStringLiteral("ID_PROCESSO")).toDouble();
    const double linha = entre.vLinhaProducao;
    QList<QVariantMap> candidatas = FOrdens.OrdensPadrao(
        FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")),
        codigo.isEmpty() ? 0 : ConverterNumero(codigo, 0), linha, processo, DiaProducao().startOfDay());

    // Only the first row is judged: a row with a null order id means there is no default order.
    const bool temDefault = !candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP"));
    // A line of type "I" goes by priorities even when a default order exists.
    const bool usaDefault =
        temDefault && Campo(entre.FLinha, "TIPO_PROCESSO").toString() != QLatin1String("I");
    if (usaDefault) {
        r.EntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
    } else {
        // The product code is tried first as it stands, blanks included, and trimmed only when
        // that finds no order.
        candidatas = FOrdens.Prioridades(linha, caixa.FCodigoProduto, processo);
        if (!candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP")))
            r.EntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
        else
            candidatas = FOrdens.Prioridades(linha, caixa.FCodigoProduto.trimmed(), processo);
    }

    // List 9 is emptied first so that an earlier box's orders do not mix with this one's. Ordem
    // below receives no candidate ids as arguments, so keep this filling ahead of it.
    ExcluiClausulaIn(9);
    for (const QVariantMap &c : std::as_const(candidatas))
        if (!Nulo(Campo(c, "ID_TABELA_PCP")))
            InsereClausulaIn(9, Campo(c, "ID_TABELA_PCP").toDouble());

    r.EntreCaixas.FOrdem = FOrdens.Ordem(caixa.FCodigoProduto, usaDefault);
    if (Campo(r.EntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble() == 0)
        r.Erro = ErrosProducao::ERROR_0006;
    return r;
}

TPassoCaixa TCicloCaixa::BuscaDetalhesProduto(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                              const QString &codigo)
{
    // Details left from before are dropped, so an early return cannot hand them on as this box's.
    TCaixaProducao semDetalhes = caixa;
    semDetalhes.FDetalhes.clear();
    TPassoCaixa r = BuscaOrdemProducao(semDetalhes, entre, codigo);
    TCaixaProducao &c = r.Caixa;
    TEntreCaixas &e = r.EntreCaixas;
    // Checked again here because an "RE" box skips the check in BuscaOrdemProducao.
    const double ordem = Campo(e.FOrdem, "ID_TABELA_PCP").toDouble();
    if (ordem == 0) {
        r.Erro = ErrosProducao::ERROR_0006;
        return r;
    }
    // Rounded to an integer before it becomes text: QString::number on the double 1234567 would
    // give "1.23457e+06".
    c.numero_op = QString::number(qRound64(ordem));
    c.FDetalhes =
        FOrdens.Detalhes(ordem, Campo(e.FOrdem, "ID_ITEM_TABELA_PCP"), ConverterNumero(codigo, 0), e.Origem);
    // An order item whose details do not match the box's origin has no
    // dates to record: the box is rejected as one without an order.
    if (c.FDetalhes.isEmpty()) {
        r.Erro = ErrosProducao::ERROR_0006;
        return r;
    }

    // A concluded item stops the box here, before limits, dates and tare are worked out.
    const QVariantMap item = FOrdens.SituacaoItem(Campo(c.FDetalhes, "ID_ITEM_TABELA_PCP").toLongLong());
    if (Campo(item, "SITUACAO").toString() == QLatin1String("C")) {
        r.Erro = ErrosProducao::ERROR_0016;
        return r;
    }
    c.vIdProcesso = Campo(item, "ID_PROCESSO").toDouble();
    e.idioma_padrao = Campo(c.FDetalhes, "ID_IDIOMA").toDouble();
    c.FSequencialProduto = QString::number(Campo(c.FDetalhes, "SEQUENCIAL_PRODUTO").toLongLong());

    if (Nulo(Campo(c.FDetalhes, "ID_PARAMETRO_LOTE"))) {
        // An item without a lot has none: the lot of the box before (another item's) must
        // not reach this box's label and stock entry.
        e.parametro_lote = 0;
        e.operacao_lote.clear();
        e.numero_lote.clear();
    } else if (e.Operacao != QLatin1String("RE") && e.v_origem != QLatin1String("T")) {
        e.parametro_lote = Campo(c.FDetalhes, "ID_PARAMETRO_LOTE").toDouble();
        e.operacao_lote = Campo(c.FDetalhes, "OPERACAO_LOTE").toString();
        e.numero_lote = Campo(c.FDetalhes, "NUMERO_LOTE").toString();
    }
    // Without limits of its own, a product of 20 kg gross gets 14 kg and 34 kg (70 % and 170 %).
    const DecisoesCaixa::TLimitesPeso limites = DecisoesCaixa::LimitesPeso(
        Campo(c.FDetalhes, "PESO_BRUTO").toDouble(), Campo(c.FDetalhes, "LIMITE_MINIMO_PESO").toDouble(),
        Campo(c.FDetalhes, "LIMITE_MAXIMO_PESO").toDouble());
    e.peso_maximo = limites.FPesoMaximo;
    e.peso_minimo = limites.FPesoMinimo;
    e.peca_minima = Campo(c.FDetalhes, "QTD_MINIMA_PECAS").toDouble();
    e.peca_maxima = Campo(c.FDetalhes, "QTD_MAXIMA_PECAS").toDouble();
    c = DefineDatas(c, e, codigo);
    c.sexo = Campo(c.FDetalhes, "SEXO").toString();

    const TPassoCaixa tara = CalculaTara(c, e);
    // The returned box replaces c whole, so the fields set above must already be in it when
    // CalculaTara is called. A tare error does not return here; the piece control is still
    // decided.
    c = tara.Caixa;
    r.Erro = tara.Erro;

    // Stays off unless the item's operation is "P", the destination uses piece control and the
    // line does not disable it; a null disabling flag counts as 0.
    c.utilizaControlePC = false;
    if (Campo(c.FDetalhes, "OPERACAO").toString() == QLatin1String("P")) {
        try {
            platform::db::Savepoint consulta;
            const QVariantMap destino = FOrdens.Destino(Campo(c.FDetalhes, "ID_ORDEM_VENDA"));
            const QVariant desativar = Campo(e.FLinha, "DESATIVAR_CONTROLE_PC_PRODUZ");
            c.utilizaControlePC = !destino.isEmpty() &&
                                  Campo(destino, "UTILIZA_CONTROLE_PECA").toInt() == 1 &&
                                  (Nulo(desativar) || desativar.toInt() == 0);
            consulta.release();
        } catch (const platform::DatabaseError &erro) {
            // Only a transient failure undoes the box. Other errors just leave the piece control
            // off, and the box goes on.
            if (erro.transient())
                throw; // the box is tried again from its start
            c.utilizaControlePC = false;
        } catch (const std::exception &) {
            c.utilizaControlePC = false;
        }
    }
    return r;
}

TCaixaProducao TCicloCaixa::DefineDatas(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                        const QString &codigo)
{
    TCaixaProducao c = caixa;
    c.tipo_movimento = FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString();
    const QVariantMap &d = c.FDetalhes;
    // Null and empty columns become nullopt, so DefinirDatas can tell a missing date from a given
    // one.
    const auto data = [&d](const char *coluna) -> std::optional<QDateTime> {
        const QVariant v = Campo(d, coluna);
        return Nulo(v) ? std::nullopt : std::optional<QDateTime>(ComoData(v));
    };
    DecisoesCaixa::TEntradaDatas e;
    e.FDataProducao = data("DATA_PRODUCAO");
    e.FDataAbate = data("DATA_ABATE");
    e.FDataEtiqueta = data("DATA_ETIQUETA");
    e.FDataValidade = data("DATA_VALIDADE");
    e.FDiasValidade = Campo(d, "DIAS_VALIDADE").toDouble();
    e.FOperacao = entre.Operacao;
    e.FOrigem = entre.Origem;
    e.FDiaProducao = DiaProducao();
    // The server's clock and the product's own days are asked only when they decide.
    if (!e.FDataAbate)
        e.FAgora = DataHoraServidor();
    // Asked only after the fields above are filled, since the answer depends on them.
    if (DecisoesCaixa::UsaDiasValidadeProduto(e)) {
        const QVariant dias = BuscaValor(QStringLiteral("ORVEX_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                         QStringLiteral("CODIGO_PRODUTO"), codigo);
        // A null is left out rather than turned into 0 days.
        if (!dias.isNull())
            e.FDiasValidadeProduto = dias.toLongLong();
    }
    const DecisoesCaixa::TDatas datas = DecisoesCaixa::DefinirDatas(e);
    c.data_producao = datas.FDataProducao;
    c.data_abate = datas.FDataAbate;
    c.data_impressa = datas.FDataImpressa;
    // The same date as data_producao: the expiry counts from it.
    c.p_data = datas.FDataProducao;
    c.data_Validade = datas.FDataValidade;
    return c;
}
