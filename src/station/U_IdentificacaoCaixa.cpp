// Which pre-label, production order item and product a box belongs to.

#include "U_CamposCiclo.h"
#include "U_CicloSql.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"

using platform::db::Query;

namespace {

// Empty text counts as null, but a number 0 does not.
bool Nulo(const QVariant &v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QDateTime ComoData(const QVariant &v)
{
    return platform::db::Field(QString(), v).asDateTime();
}

} // namespace

// Checks the box's pre-label and loads its production line. The checks run in order: already
// recorded (0005), pre-label not found (0004), line not found (0014), sample without a collection
// date (0018). An error already on the box ends the method before the pre-label is read.
void TThreadLeitura::VerificarPreEtiqueta()
{
    const double numero = ConverterNumero(FCaixa.FNumeroCaixa, 0);
    if (FCaixa.vERRO.isEmpty()) {
        Q_Aux.setSql(SqlCiclo::CaixaJaRegistrada());
        Q_Aux.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(numero);
        Q_Aux.open();
        const bool registrada = !Q_Aux.eof();
        Q_Aux.close();
        if (registrada)
            FCaixa.vERRO = ErrosProducao::ERROR_0005;
    }
    if (!FCaixa.vERRO.isEmpty())
        return;
    Q_Aux.setSql(SqlCiclo::PreEtiquetaLinha());
    // An empty box number is looked up as 0.
    Q_Aux.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(FCaixa.FNumeroCaixa.isEmpty() ? 0 : numero);
    Q_Aux.open();
    const QVariantMap pre = Q_Aux.currentRow();
    Q_Aux.close();
    if (pre.isEmpty()) {
        FCaixa.vERRO = ErrosProducao::ERROR_0004;
        return;
    }
    FEntreCaixas.vLinhaProducao = Campo(pre, "ID_LINHA_PRODUCAO").toDouble();
    FCaixa.vEmpresaPreEtiqueta = Campo(pre, "CODIGO_EMPRESA");
    // Cleared before the read, so that a line that is not found does not leave the previous box's
    // line in use.
    FEntreCaixas.FLinha.clear();
    if (LerLinhaProducao(FEntreCaixas.vLinhaProducao)) {
        FEntreCaixas.FLinha = Q_LinhaProducao.currentRow();
        FEntreCaixas.vImprimiEtiquetaErro = Campo(FEntreCaixas.FLinha, "IMPRIME_ETIQUETA_ERRO").toInt();
    } else {
        FCaixa.vERRO = ErrosProducao::ERROR_0014;
    }
    // Closed on both paths, after the row has been copied.
    Q_LinhaProducao.close();
    // A sample without its collection replaces the line's message too.
    if ((FCaixa.vERRO.isEmpty() || FCaixa.vERRO == ErrosProducao::ERROR_0014) &&
        Campo(pre, "AMOSTRA").toString() == QLatin1String("S") && Nulo(Campo(pre, "DATA_COLETA_AMOSTRA")))
        FCaixa.vERRO = ErrosProducao::ERROR_0018;
}

// Operacao and v_origem take the line's process type as it is, while Origem takes its translation:
// "D" becomes "P" and the other listed types stay the same. A type outside the table leaves Origem
// at its former value.
void TThreadLeitura::DefinirOrigem()
{
    FEntreCaixas.Operacao = FEntreCaixas.v_origem = Campo(FEntreCaixas.FLinha, "TIPO_PROCESSO").toString();
    static const QHash<QString, QString> origens{{QStringLiteral("D"), QStringLiteral("P")},
                                                 {QStringLiteral("E"), QStringLiteral("E")},
                                                 {QStringLiteral("M"), QStringLiteral("M")},
                                                 {QStringLiteral("I"), QStringLiteral("I")},
                                                 {QStringLiteral("T"), QStringLiteral("T")}};
    const auto o = origens.constFind(FEntreCaixas.Operacao);
    if (o != origens.constEnd())
        FEntreCaixas.Origem = *o;
}

// The production day may start after midnight. With a start of "05:00", a box at "02:30" belongs
// to the day before and one at "05:00" to today; without a start hour the server's date is used.
QDate TThreadLeitura::DiaProducao()
{
    Q_Parametros.close();
    Q_Parametros.paramByName(QStringLiteral("codigo_empresa"))
        .setValue(FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")));
    Q_Parametros.open();
    const QVariantMap par = Q_Parametros.currentRow();
    Q_Parametros.close();
    const QDate hoje = DataHoraServidor().date();
    const QString inicio = Campo(par, "HORA_INICIO_DIA").toString();
    // "HH24:MI" texts sort as times do.
    if (!inicio.isEmpty() && Campo(par, "HORA_TRANSACAO").toString() < inicio)
        return hoje.addDays(-1);
    return hoje;
}

// Chooses the production order in two steps: it first gathers candidate orders, from the default
// order or from the priorities, and then lets Q_OrdemProducao pick one row for FOrdem. For
// operation "RE" it returns at once and the FOrdem already held stays in use.
void TThreadLeitura::BuscaOrdemProducao(const QString &codigo)
{
    if (FEntreCaixas.Operacao == QLatin1String("RE"))
        return;
    const QVariant processo = FInstantaneo.valor(FInstantaneo.Processo, QStringLiteral("ID_PROCESSO"));
    QList<QVariantMap> candidatas;
    // Replaces the candidates instead of adding to them, so a second search discards the rows of
    // the first.
    const auto lerTodas = [&candidatas](Query &q) {
        candidatas.clear();
        for (; !q.eof(); q.next())
            candidatas << q.currentRow();
        q.close();
    };

    Q_OrdemProducaoDefault.close();
    Q_OrdemProducaoDefault.paramByName(QStringLiteral("codigo_empresa"))
        .setValue(FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")));
    Q_OrdemProducaoDefault.paramByName(QStringLiteral("codigo_produto"))
        .setFloat(codigo.isEmpty() ? 0 : ConverterNumero(codigo, 0));
    Q_OrdemProducaoDefault.paramByName(QStringLiteral("id_linha_producao"))
        .setFloat(FEntreCaixas.vLinhaProducao);
    Q_OrdemProducaoDefault.paramByName(QStringLiteral("id_processo")).setFloat(processo.toDouble());
    Q_OrdemProducaoDefault.paramByName(QStringLiteral("data")).setDateTime(DiaProducao().startOfDay());
    Q_OrdemProducaoDefault.open();
    lerTodas(Q_OrdemProducaoDefault);

    // The query can return a row without an order id, so having rows is not enough; the first one
    // must carry an id.
    const bool temDefault = !candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP"));
    // Lines of type "I" go by the priorities even when a default order was found.
    const bool usaDefault =
        temDefault && Campo(FEntreCaixas.FLinha, "TIPO_PROCESSO").toString() != QLatin1String("I");
    if (usaDefault) {
        FEntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
    } else {
        const auto prioridades = [&](const QString &produto) {
            Q_Prioridade_OP.close();
            Q_Prioridade_OP.paramByName(QStringLiteral("id_linha_producao"))
                .setFloat(FEntreCaixas.vLinhaProducao);
            Q_Prioridade_OP.paramByName(QStringLiteral("codigo_produto")).setText(produto);
            Q_Prioridade_OP.paramByName(QStringLiteral("id_processo")).setFloat(processo.toDouble());
            Q_Prioridade_OP.open();
            lerTodas(Q_Prioridade_OP);
        };
        // The code is searched first exactly as it was read, and without its outer spaces only if
        // that finds no order.
        prioridades(FCaixa.FCodigoProduto);
        if (!candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP")))
            FEntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
        else
            prioridades(FCaixa.FCodigoProduto.trimmed());
    }

    // Group 9 is cleared before it is filled, so that orders gathered for the previous box do not
    // count for this one.
    ExcluiClausulaIn(9);
    for (const QVariantMap &c : std::as_const(candidatas))
        if (!Nulo(Campo(c, "ID_TABELA_PCP")))
            InsereClausulaIn(9, Campo(c, "ID_TABELA_PCP").toDouble());

    Q_OrdemProducao.close();
    Q_OrdemProducao.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(FCaixa.FCodigoProduto);
    // Tells the final statement whether the candidates came from the default order (1) or from the
    // priorities (0).
    Q_OrdemProducao.paramByName(QStringLiteral("PADRAO_PRIMEIRO")).setInteger(usaDefault ? 1 : 0);
    Q_OrdemProducao.open();
    FEntreCaixas.FOrdem = Q_OrdemProducao.currentRow();
    Q_OrdemProducao.close();
    // An empty result also reads as 0, so no row and no id end in the same error.
    if (Campo(FEntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble() == 0)
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
}

// Finds the order for the product and fills the box from the order item's details: process,
// language, lot, limits, dates, tare and piece control. The steps depend on each other: the order
// gives the details, and the details give the dates, from which the expiry is counted. Each
// rejection returns early, leaving the later fields untouched.
void TThreadLeitura::BuscaDetalhesProduto(const QString &codigo)
{
    FCaixa.FDetalhes.clear();
    BuscaOrdemProducao(codigo);
    const double ordem = Campo(FEntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble();
    if (ordem == 0) {
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
        return;
    }
    // Ids travel as doubles; rounding to a whole number first prints 1234567 without an exponent
    // or decimals.
    FCaixa.numero_op = QString::number(qRound64(ordem));
    Q_DetalhesProduto.close();
    Q_DetalhesProduto.paramByName(QStringLiteral("ordem_producao")).setFloat(ordem);
    Q_DetalhesProduto.paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setValue(Campo(FEntreCaixas.FOrdem, "ID_ITEM_TABELA_PCP"));
    Q_DetalhesProduto.paramByName(QStringLiteral("codigo_produto")).setFloat(ConverterNumero(codigo, 0));
    Q_DetalhesProduto.paramByName(QStringLiteral("origem")).setText(FEntreCaixas.Origem);
    Q_DetalhesProduto.open();
    FCaixa.FDetalhes = Q_DetalhesProduto.currentRow();
    Q_DetalhesProduto.close();
    // An order item whose details do not match the box's origin has no
    // dates to record: the box is rejected as one without an order.
    if (FCaixa.FDetalhes.isEmpty()) {
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
        return;
    }

    Q_Aux.setSql(SqlCiclo::SituacaoItem());
    Q_Aux.paramByName(QStringLiteral("id_item_tabela_pcp"))
        .setInteger(Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP").toLongLong());
    Q_Aux.open();
    const QVariantMap item = Q_Aux.currentRow();
    Q_Aux.close();
    // An item in situation "C" rejects the box before its limits and dates are worked out.
    if (Campo(item, "SITUACAO").toString() == QLatin1String("C")) {
        FCaixa.vERRO = ErrosProducao::ERROR_0016;
        return;
    }
    FCaixa.vIdProcesso = Campo(item, "ID_PROCESSO").toDouble();
    FCaixa.idioma_padrao = Campo(FCaixa.FDetalhes, "ID_IDIOMA").toDouble();
    FCaixa.FSequencialProduto = QString::number(Campo(FCaixa.FDetalhes, "SEQUENCIAL_PRODUTO").toLongLong());

    // When the condition fails, the lot fields keep the values they had, since they live in
    // FEntreCaixas and not in the box.
    if (FEntreCaixas.Operacao != QLatin1String("RE") && FEntreCaixas.v_origem != QLatin1String("T") &&
        !Nulo(Campo(FCaixa.FDetalhes, "ID_PARAMETRO_LOTE"))) {
        FEntreCaixas.parametro_lote = Campo(FCaixa.FDetalhes, "ID_PARAMETRO_LOTE").toDouble();
        FEntreCaixas.operacao_lote = Campo(FCaixa.FDetalhes, "OPERACAO_LOTE").toString();
        FEntreCaixas.numero_lote = Campo(FCaixa.FDetalhes, "NUMERO_LOTE").toString();
    }
    const double pesoBruto = Campo(FCaixa.FDetalhes, "PESO_BRUTO").toDouble();
    const double limiteMaximo = Campo(FCaixa.FDetalhes, "LIMITE_MAXIMO_PESO").toDouble();
    const double limiteMinimo = Campo(FCaixa.FDetalhes, "LIMITE_MINIMO_PESO").toDouble();
    // A limit of 0 or less counts as not set and is replaced by a share of the gross weight: for
    // 20 the range is 14 to 34. With a maximum of 25 set, the range is 14 to 25.
    FEntreCaixas.peso_maximo = limiteMaximo > 0 ? limiteMaximo : pesoBruto * 1.7;
    FEntreCaixas.peso_minimo = limiteMinimo > 0 ? limiteMinimo : pesoBruto * 0.7;
    FEntreCaixas.peca_minima = Campo(FCaixa.FDetalhes, "QTD_MINIMA_PECAS").toDouble();
    FEntreCaixas.peca_maxima = Campo(FCaixa.FDetalhes, "QTD_MAXIMA_PECAS").toDouble();
    // Must come after FDetalhes is filled and before the expiry, which is counted from the p_data
    // set there.
    DefineDatas();

    const double dias = Campo(FCaixa.FDetalhes, "DIAS_VALIDADE").toDouble();
    // The expiry is taken from the first source that has one: the item's fixed date, the item's
    // days, then the product's days. With p_data on 10 March and 30 days, it is 9 April.
    if (FEntreCaixas.Operacao != QLatin1String("RE") && FEntreCaixas.Origem != QLatin1String("T")) {
        if (!Nulo(Campo(FCaixa.FDetalhes, "DATA_VALIDADE"))) {
            FCaixa.data_Validade = ComoData(Campo(FCaixa.FDetalhes, "DATA_VALIDADE"));
        } else if (dias > 0) {
            FCaixa.data_Validade = FCaixa.p_data.addDays(qint64(dias));
        } else {
            const QVariant diasProduto =
                BuscaValor(QStringLiteral("ORVEX_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                           QStringLiteral("CODIGO_PRODUTO"), codigo);
            // A product without a number of days leaves the expiry null instead of making it equal
            // to the production date.
            FCaixa.data_Validade =
                diasProduto.isNull() ? QVariant() : QVariant(FCaixa.p_data.addDays(diasProduto.toLongLong()));
        }
    } else {
        // Here the fixed date and the product's days are not consulted; 0 days gives p_data
        // itself.
        FCaixa.data_Validade = FCaixa.p_data.addDays(qint64(dias));
    }
    FCaixa.sexo = Campo(FCaixa.FDetalhes, "SEXO").toString();

    CalculaTara();

    // Stays false unless the operation is "P" and the destination asks for piece control.
    FCaixa.utilizaControlePC = false;
    if (Campo(FCaixa.FDetalhes, "OPERACAO").toString() == QLatin1String("P")) {
        try {
            const QVariant ordemVenda = Campo(FCaixa.FDetalhes, "ID_ORDEM_VENDA");
            Q_Aux.setSql(Nulo(ordemVenda) ? SqlCiclo::DestinoMercadoInterno()
                                          : SqlCiclo::DestinoOrdemVenda());
            // The statement used without a sale order gets no parameter.
            if (!Nulo(ordemVenda))
                Q_Aux.paramByName(QStringLiteral("ID_ORDEM_VENDA")).setValue(ordemVenda);
            Q_Aux.open();
            const QVariantMap destino = Q_Aux.currentRow();
            Q_Aux.close();
            const QVariant desativar = Campo(FEntreCaixas.FLinha, "DESATIVAR_CONTROLE_PC_PRODUZ");
            // All three must hold: a destination was found, it uses piece control, and the line
            // has not switched it off. A null switch counts as not switched off.
            FCaixa.utilizaControlePC = !destino.isEmpty() &&
                                       Campo(destino, "UTILIZA_CONTROLE_PECA").toInt() == 1 &&
                                       (Nulo(desativar) || desativar.toInt() == 0);
        } catch (const platform::DatabaseError &e) {
            // Q_Aux is shared by the other steps, so it is closed before the error is passed on or
            // absorbed.
            Q_Aux.close();
            if (e.transient())
                throw; // the box is tried again from its start
            FCaixa.utilizaControlePC = false;
        } catch (const std::exception &) {
            // Other failures do not reject the box; it goes on without piece control.
            Q_Aux.close();
            FCaixa.utilizaControlePC = false;
        }
    }
}

// Fills the box's dates from FDetalhes, with a fallback for each, so FDetalhes must be loaded
// first.
void TThreadLeitura::DefineDatas()
{
    FCaixa.tipo_movimento =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString();
    // The production day at midnight is the fallback; a date on the order item replaces it.
    QDateTime producao = DiaProducao().startOfDay();
    if (!Nulo(Campo(FCaixa.FDetalhes, "DATA_PRODUCAO")))
        producao = ComoData(Campo(FCaixa.FDetalhes, "DATA_PRODUCAO"));
    FCaixa.data_producao = producao;
    // Without a date on the item, this is the server's current date and time, not midnight of the
    // production day.
    FCaixa.data_abate = Nulo(Campo(FCaixa.FDetalhes, "DATA_ABATE"))
                            ? QVariant(DataHoraServidor())
                            : QVariant(ComoData(Campo(FCaixa.FDetalhes, "DATA_ABATE")));
    // The printed date prefers the label date, then the item's production date, then the
    // production day worked out above.
    if (!Nulo(Campo(FCaixa.FDetalhes, "DATA_ETIQUETA")))
        FCaixa.data_impressa = ComoData(Campo(FCaixa.FDetalhes, "DATA_ETIQUETA"));
    else if (!Nulo(Campo(FCaixa.FDetalhes, "DATA_PRODUCAO")))
        FCaixa.data_impressa = ComoData(Campo(FCaixa.FDetalhes, "DATA_PRODUCAO"));
    else
        FCaixa.data_impressa = FCaixa.data_producao;
    // The same value as data_producao, kept as a plain date and time so that days can be added to
    // it for the expiry.
    FCaixa.p_data = producao;
}
