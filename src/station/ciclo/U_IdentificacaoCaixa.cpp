// Which pre-label, production order item and product a box belongs to.

#include "devices/Rotinas.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

namespace {

bool Nulo(const QVariant &v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QDateTime ComoData(const QVariant &v)
{
    return platform::db::Field(QString(), v).asDateTime();
}

} // namespace

void TThreadLeitura::VerificarPreEtiqueta()
{
    // The box string was taken apart only with a pre-label of ten digits.
    if (!FCaixa.FIdPreEtiqueta)
        throw platform::Error(QStringLiteral("The box has no pre-label to check"));
    const qlonglong numero = *FCaixa.FIdPreEtiqueta;
    if (FCaixa.vERRO.isEmpty()) {
        if (FPreEtiquetas.JaRegistrada(numero))
            FCaixa.vERRO = ErrosProducao::ERROR_0005;
    }
    if (!FCaixa.vERRO.isEmpty())
        return;
    const QVariantMap pre = FPreEtiquetas.ComLinha(numero);
    if (pre.isEmpty()) {
        FCaixa.vERRO = ErrosProducao::ERROR_0004;
        return;
    }
    FEntreCaixas.vLinhaProducao = Campo(pre, "ID_LINHA_PRODUCAO").toDouble();
    FCaixa.vEmpresaPreEtiqueta = Campo(pre, "CODIGO_EMPRESA");
    FEntreCaixas.FLinha = FOrdens.Linha(FEntreCaixas.vLinhaProducao);
    if (!FEntreCaixas.FLinha.isEmpty()) {
        FEntreCaixas.vImprimiEtiquetaErro = Campo(FEntreCaixas.FLinha, "IMPRIME_ETIQUETA_ERRO").toInt();
    } else {
        FCaixa.vERRO = ErrosProducao::ERROR_0014;
    }
    // A sample without its collection replaces the line's message too.
    if ((FCaixa.vERRO.isEmpty() || FCaixa.vERRO == ErrosProducao::ERROR_0014) &&
        Campo(pre, "AMOSTRA").toString() == QLatin1String("S") && Nulo(Campo(pre, "DATA_COLETA_AMOSTRA")))
        FCaixa.vERRO = ErrosProducao::ERROR_0018;
}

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

QDate TThreadLeitura::DiaProducao()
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

void TThreadLeitura::BuscaOrdemProducao(const QString &codigo)
{
    if (FEntreCaixas.Operacao == QLatin1String("RE"))
        return;
    const double processo =
        FInstantaneo.valor(FInstantaneo.Processo, QStringLiteral("ID_PROCESSO")).toDouble();
    const double linha = FEntreCaixas.vLinhaProducao;
    QList<QVariantMap> candidatas = FOrdens.OrdensPadrao(
        FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")),
        codigo.isEmpty() ? 0 : ConverterNumero(codigo, 0), linha, processo, DiaProducao().startOfDay());

    const bool temDefault = !candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP"));
    const bool usaDefault =
        temDefault && Campo(FEntreCaixas.FLinha, "TIPO_PROCESSO").toString() != QLatin1String("I");
    if (usaDefault) {
        FEntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
    } else {
        candidatas = FOrdens.Prioridades(linha, FCaixa.FCodigoProduto, processo);
        if (!candidatas.isEmpty() && !Nulo(Campo(candidatas.first(), "ID_TABELA_PCP")))
            FEntreCaixas.generica = Campo(candidatas.first(), "GENERICA").toDouble();
        else
            candidatas = FOrdens.Prioridades(linha, FCaixa.FCodigoProduto.trimmed(), processo);
    }

    ExcluiClausulaIn(9);
    for (const QVariantMap &c : std::as_const(candidatas))
        if (!Nulo(Campo(c, "ID_TABELA_PCP")))
            InsereClausulaIn(9, Campo(c, "ID_TABELA_PCP").toDouble());

    FEntreCaixas.FOrdem = FOrdens.Ordem(FCaixa.FCodigoProduto, usaDefault);
    if (Campo(FEntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble() == 0)
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
}

void TThreadLeitura::BuscaDetalhesProduto(const QString &codigo)
{
    FCaixa.FDetalhes.clear();
    BuscaOrdemProducao(codigo);
    const double ordem = Campo(FEntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble();
    if (ordem == 0) {
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
        return;
    }
    FCaixa.numero_op = QString::number(qRound64(ordem));
    FCaixa.FDetalhes = FOrdens.Detalhes(ordem, Campo(FEntreCaixas.FOrdem, "ID_ITEM_TABELA_PCP"),
                                        ConverterNumero(codigo, 0), FEntreCaixas.Origem);
    // An order item whose details do not match the box's origin has no
    // dates to record: the box is rejected as one without an order.
    if (FCaixa.FDetalhes.isEmpty()) {
        FCaixa.vERRO = ErrosProducao::ERROR_0006;
        return;
    }

    const QVariantMap item = FOrdens.SituacaoItem(Campo(FCaixa.FDetalhes, "ID_ITEM_TABELA_PCP").toLongLong());
    if (Campo(item, "SITUACAO").toString() == QLatin1String("C")) {
        FCaixa.vERRO = ErrosProducao::ERROR_0016;
        return;
    }
    FCaixa.vIdProcesso = Campo(item, "ID_PROCESSO").toDouble();
    FEntreCaixas.idioma_padrao = Campo(FCaixa.FDetalhes, "ID_IDIOMA").toDouble();
    FCaixa.FSequencialProduto = QString::number(Campo(FCaixa.FDetalhes, "SEQUENCIAL_PRODUTO").toLongLong());

    if (Nulo(Campo(FCaixa.FDetalhes, "ID_PARAMETRO_LOTE"))) {
        // An item without a lot has none: the lot of the box before (another item's) must
        // not reach this box's label and stock entry.
        FEntreCaixas.parametro_lote = 0;
        FEntreCaixas.operacao_lote.clear();
        FEntreCaixas.numero_lote.clear();
    } else if (FEntreCaixas.Operacao != QLatin1String("RE") && FEntreCaixas.v_origem != QLatin1String("T")) {
        FEntreCaixas.parametro_lote = Campo(FCaixa.FDetalhes, "ID_PARAMETRO_LOTE").toDouble();
        FEntreCaixas.operacao_lote = Campo(FCaixa.FDetalhes, "OPERACAO_LOTE").toString();
        FEntreCaixas.numero_lote = Campo(FCaixa.FDetalhes, "NUMERO_LOTE").toString();
    }
    const DecisoesCaixa::TLimitesPeso limites =
        DecisoesCaixa::LimitesPeso(Campo(FCaixa.FDetalhes, "PESO_BRUTO").toDouble(),
                                   Campo(FCaixa.FDetalhes, "LIMITE_MINIMO_PESO").toDouble(),
                                   Campo(FCaixa.FDetalhes, "LIMITE_MAXIMO_PESO").toDouble());
    FEntreCaixas.peso_maximo = limites.FPesoMaximo;
    FEntreCaixas.peso_minimo = limites.FPesoMinimo;
    FEntreCaixas.peca_minima = Campo(FCaixa.FDetalhes, "QTD_MINIMA_PECAS").toDouble();
    FEntreCaixas.peca_maxima = Campo(FCaixa.FDetalhes, "QTD_MAXIMA_PECAS").toDouble();
    DefineDatas(codigo);
    FCaixa.sexo = Campo(FCaixa.FDetalhes, "SEXO").toString();

    CalculaTara();

    FCaixa.utilizaControlePC = false;
    if (Campo(FCaixa.FDetalhes, "OPERACAO").toString() == QLatin1String("P")) {
        try {
            platform::db::Savepoint consulta;
            const QVariantMap destino = FOrdens.Destino(Campo(FCaixa.FDetalhes, "ID_ORDEM_VENDA"));
            const QVariant desativar = Campo(FEntreCaixas.FLinha, "DESATIVAR_CONTROLE_PC_PRODUZ");
            FCaixa.utilizaControlePC = !destino.isEmpty() &&
                                       Campo(destino, "UTILIZA_CONTROLE_PECA").toInt() == 1 &&
                                       (Nulo(desativar) || desativar.toInt() == 0);
            consulta.release();
        } catch (const platform::DatabaseError &e) {
            if (e.transient())
                throw; // the box is tried again from its start
            FCaixa.utilizaControlePC = false;
        } catch (const std::exception &) {
            FCaixa.utilizaControlePC = false;
        }
    }
}

void TThreadLeitura::DefineDatas(const QString &codigo)
{
    FCaixa.tipo_movimento =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("PRODUCAO")).toString();
    const QVariantMap &d = FCaixa.FDetalhes;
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
    e.FOperacao = FEntreCaixas.Operacao;
    e.FOrigem = FEntreCaixas.Origem;
    e.FDiaProducao = DiaProducao();
    // The server's clock and the product's own days are asked only when they decide.
    if (!e.FDataAbate)
        e.FAgora = DataHoraServidor();
    if (DecisoesCaixa::UsaDiasValidadeProduto(e)) {
        const QVariant dias = BuscaValor(QStringLiteral("ORVEX_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                         QStringLiteral("CODIGO_PRODUTO"), codigo);
        if (!dias.isNull())
            e.FDiasValidadeProduto = dias.toLongLong();
    }
    const DecisoesCaixa::TDatas datas = DecisoesCaixa::DefinirDatas(e);
    FCaixa.data_producao = datas.FDataProducao;
    FCaixa.data_abate = datas.FDataAbate;
    FCaixa.data_impressa = datas.FDataImpressa;
    FCaixa.p_data = datas.FDataProducao;
    FCaixa.data_Validade = datas.FDataValidade;
}
