// Separation lots: boxes of a product grouped by weight, with sample boxes set aside.

#include "U_ErrosProducao.h"
#include "U_LoteSeparacaoSql.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <cmath>

using platform::db::Query;

namespace {

double Num(const QVariantMap &m, const char *campo)
{
    return m.value(QLatin1String(campo)).toDouble();
}

} // namespace

QVariantMap TThreadLeitura::LerLote(double idLote)
{
    Q_Aux.setSql(SqlLote::LoteSeparacao());
    Q_Aux.paramByName(QStringLiteral("id_lote_separacao")).setFloat(idLote);
    Q_Aux.paramByName(QStringLiteral("data_producao")).setDateTime(FCaixa.data_producao.toDateTime());
    Q_Aux.paramByName(QStringLiteral("sequencial_produto")).setFloat(FCaixa.FSequencialProduto.toDouble());
    Q_Aux.open();
    const QVariantMap lote = Q_Aux.currentRow();
    Q_Aux.close();
    return lote;
}

QVariantMap TThreadLeitura::LerPreEtiquetasLote(double idPreEtiqueta, double ordem)
{
    Q_Aux.setSql(SqlLote::PreEtiqueta(Q_Aux.dialect(), idPreEtiqueta != 0));
    Q_Aux.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setFloat(FCaixa.FSequencialProduto.toDouble());
    if (idPreEtiqueta != 0)
        Q_Aux.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setFloat(idPreEtiqueta);
    Q_Aux.paramByName(QStringLiteral("ID_TABELA_PCP")).setFloat(ordem);
    Q_Aux.paramByName(QStringLiteral("DATA_PRODUCAO")).setDateTime(FCaixa.data_producao.toDateTime());
    Q_Aux.open();
    const QVariantMap primeira = Q_Aux.currentRow();
    Q_Aux.close();
    return primeira;
}

void TThreadLeitura::ControleLoteSeparacao()
{
    if (!FCaixa.vERRO.isEmpty())
        return;
    const double O = FEntreCaixas.FOrdem.value(QStringLiteral("ID_TABELA_PCP")).toDouble();
    const double W = FCaixa.Peso_Gravar;

    // 1. The destination decides whether the box goes into a lot.
    Q_Aux.setSql(SqlLote::DestinoOP());
    Q_Aux.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(O);
    Q_Aux.paramByName(QStringLiteral("sequencial_produto")).setFloat(FCaixa.FSequencialProduto.toDouble());
    Q_Aux.open();
    const QVariantMap destino = Q_Aux.currentRow();
    Q_Aux.close();
    if (destino.isEmpty() || Num(destino, "UTILIZA_SEPARACAO_LOTE") != 1)
        return;
    const double Q = Num(destino, "QUANTIDADE_PRODUZIR");

    // 2. The current lot, its samples and the order's boxes of the day.
    QVariantMap lote = LerLote(0);
    const double idAtual = Num(lote, "ID_LOTE_SEPARACAO");
    Q_Aux.setSql(SqlLote::PreEtiquetaQtdAmostra());
    Q_Aux.paramByName(QStringLiteral("id_lote_separacao")).setFloat(idAtual);
    Q_Aux.open();
    const double qtdAmostras = Q_Aux.fieldByName(QStringLiteral("qtd_amostras")).asFloat();
    Q_Aux.close();
    const QVariantMap ultima = LerPreEtiquetasLote(0, O);
    const double M = Num(ultima, "MEDIA_PESO_LIQUIDO");
    const double T = Num(ultima, "TOTAL_PESO_LIQUIDO");

    // 3. Lots that follow the order: the order's weight, and the other orders of the destination.
    if (Num(destino, "CONTROLE_LOTE_POR_OP") == 1) {
        if (idAtual != 0 && T + W > Q)
            FCaixa.vERRO = ErrosProducao::ERROR_0021;
        if (FCaixa.vERRO.isEmpty()) {
            Q_Aux.setSql(SqlLote::BuscaOPAtiva(Q_Aux.dialect()));
            Q_Aux.paramByName(QStringLiteral("sequencial_produto"))
                .setFloat(FCaixa.FSequencialProduto.toDouble());
            Q_Aux.paramByName(QStringLiteral("id_linha_producao")).setFloat(FEntreCaixas.vLinhaProducao);
            Q_Aux.paramByName(QStringLiteral("id_destino_abate"))
                .setValue(destino.value(QStringLiteral("ID_DESTINO_ABATE")));
            Q_Aux.paramByName(QStringLiteral("data_producao")).setDateTime(FCaixa.data_producao.toDateTime());
            Q_Aux.open();
            QList<QVariantMap> ordens;
            for (; !Q_Aux.eof(); Q_Aux.next())
                ordens << Q_Aux.currentRow();
            Q_Aux.close();
            for (const QVariantMap &o : std::as_const(ordens))
                if (Num(o, "ID_TABELA_PCP") == O && Num(o, "RESTANTE") - W < 0)
                    FCaixa.vERRO = ErrosProducao::ERROR_0021;
            if (FCaixa.vERRO.isEmpty()) {
                for (const QVariantMap &o : std::as_const(ordens))
                    if (Num(o, "RESTANTE") - M > 0 && Num(o, "PESO_LIQUIDO") > 0 &&
                        Num(o, "ID_TABELA_PCP") != O)
                        FCaixa.vERRO = QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") +
                                       QString::number(qRound64(Num(o, "ID_TABELA_PCP"))) +
                                       QStringLiteral(" ), falta pesar ") +
                                       platform::formatNumber(Num(o, "RESTANTE"), 2, true) +
                                       QStringLiteral(" Kg, é necessário concluir a mesma!");
            }
        }
        if (!FCaixa.vERRO.isEmpty())
            return;
    }

    // 4. A new lot, or the current one.
    const QDateTime agora = DataHoraServidor();
    const QDateTime criacao =
        platform::db::Field(QString(), ultima.value(QStringLiteral("DATA_CRIACAO"))).asDateTime();
    const double parado = criacao.isValid() ? criacao.msecsTo(agora) / 86400000.0 : 0;
    const bool novo = idAtual == 0 || ultima.isEmpty() ||
                      (T + W > Num(lote, "PESO_LIMITE_LOTE") && qtdAmostras == Num(lote, "TOTAL_AMOSTRAS")) ||
                      parado > Num(destino, "TEMPO_PARADA_LOTE");
    double L = 0, S = 0, A = 0;
    if (!novo) {
        L = idAtual;
        S = Num(ultima, "ULTIMA_SEQUENCIA") + 1;
        A = Num(ultima, "TOTAL_AMOSTRA_AUTOMATICA");
        Q_Aux.setSql(SqlLote::AtualizaLote());
        Q_Aux.paramByName(QStringLiteral("PESO_PRODUZIDO")).setFloat(Num(lote, "PESO_PRODUZIDO") + W);
        Q_Aux.paramByName(QStringLiteral("SITUACAO"))
            .setText(T + W + M > Num(lote, "PESO_LIMITE_LOTE") ? QStringLiteral("F") : QStringLiteral("A"));
        Q_Aux.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(L);
        Q_Aux.execSql();
    } else {
        if (idAtual != 0) {
            Q_Aux.setSql(SqlLote::FechaLote());
            Q_Aux.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setFloat(idAtual);
            Q_Aux.execSql();
        }
        Q_Aux.setSql(SqlLote::UltimaSequenciaLote());
        Q_Aux.paramByName(QStringLiteral("data_lote")).setDateTime(FCaixa.data_producao.toDateTime());
        Q_Aux.open();
        const double numero = Q_Aux.fieldByName(QStringLiteral("sequencia_lote")).asFloat() + 1;
        Q_Aux.close();
        L = ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_LOTE_SEPARACAO"));
        const bool porOrdem = Num(destino, "CONTROLE_LOTE_POR_OP") == 1;
        Q_Aux.setSql(SqlLote::InsereLoteSeparacao());
        Q_Aux.paramByName(QStringLiteral("id_lote_separacao")).setFloat(L);
        Q_Aux.paramByName(QStringLiteral("codigo_empresa")).setValue(FCaixa.vEmpresaPreEtiqueta);
        Q_Aux.paramByName(QStringLiteral("data_lote")).setDateTime(FCaixa.data_producao.toDateTime());
        Q_Aux.paramByName(QStringLiteral("sequencial_produto"))
            .setFloat(FCaixa.FSequencialProduto.toDouble());
        Q_Aux.paramByName(QStringLiteral("sequencia_lote")).setFloat(numero);
        Q_Aux.paramByName(QStringLiteral("peso_limite_lote"))
            .setFloat(porOrdem ? Q : Num(destino, "QTDE_MAXIMA_KG_LOTE"));
        Q_Aux.paramByName(QStringLiteral("peso_produzido")).setFloat(W);
        Q_Aux.paramByName(QStringLiteral("total_amostras"))
            .setFloat(Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE") + Num(destino, "COLETA_ULTIMA_CAIXA_LOTE") +
                      Num(destino, "QTDE_CAIXA_COLETA_LOTE"));
        Q_Aux.paramByName(QStringLiteral("situacao")).setText(QStringLiteral("A"));
        Q_Aux.execSql();
        S = 1;
        A = 0;
        lote = LerLote(L);
    }

    // 7. What the pre-label gets, with its current sample fields.
    const QVariantMap atual = LerPreEtiquetasLote(ConverterNumero(FCaixa.FNumeroCaixa, 0), 0);
    QString amostra = QStringLiteral("N");
    QVariant amostraAutomatica = atual.value(QStringLiteral("AMOSTRA_AUTOMATICA"));
    QVariant dataSeparacao = atual.value(QStringLiteral("DATA_SEPARACAO_AMOSTRA"));
    QVariant userSeparacao = atual.value(QStringLiteral("USER_SEPARACAO_AMOSTRA"));

    // 8. Sample choice.
    const double P = Num(lote, "PESO_PRODUZIDO");
    const double Lim = Num(lote, "PESO_LIMITE_LOTE");
    if (Num(destino, "UTILIZA_COLETA_LOTE") == 1) {
        const double primeira = Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE");
        const double ultimaCaixa = Num(destino, "COLETA_ULTIMA_CAIXA_LOTE");
        bool selecionada = (primeira == 1 && S == 1) || (ultimaCaixa == 1 && (P + M == Lim || P + M >= Q));
        if (!selecionada) {
            if (Num(destino, "COLETA_ALEATORIA_CAIXA_LOTE") != 1) {
                FCaixa.vERRO = ErrosProducao::ERROR_0018;
            } else {
                const double n = primeira + ultimaCaixa + Num(destino, "QTDE_CAIXA_COLETA_LOTE") - 1;
                if (n <= 0) {
                    // No interval can be drawn from such a setting: the box is not taken as a sample.
                    FCaixa.vERRO =
                        ErrosProducao::ERROR_0018 +
                        QStringLiteral(
                            " Amostragem por intervalo sem caixas a coletar: verifique o destino.");
                } else {
                    double passo = std::nearbyint(Lim / n);
                    const double k = A - primeira + 1;
                    if (k > 1)
                        passo = k * passo;
                    selecionada = std::nearbyint(P) >= passo;
                }
            }
        }
        if (selecionada) {
            amostra = QStringLiteral("S");
            amostraAutomatica = 1;
            dataSeparacao = agora;
            userSeparacao = UsuarioAtual();
            FCaixa.vERRO = ErrosProducao::ERROR_0020;
        }
    }

    // 9-10. The last box of the order's lots, and the pre-label's update.
    const int ultimaEtiqueta = (qtdAmostras == Num(lote, "TOTAL_AMOSTRAS") || P + M >= Q) ? 1 : 0;
    Q_Aux.setSql(SqlLote::AlteraPreEtiqueta());
    Q_Aux.paramByName(QStringLiteral("peso_liquido")).setFloat(W);
    Q_Aux.paramByName(QStringLiteral("tara")).setFloat(FCaixa.p_tara);
    Q_Aux.paramByName(QStringLiteral("pecas")).setInteger(FCaixa.FPecas.trimmed().toLongLong());
    Q_Aux.paramByName(QStringLiteral("id_lote_separacao")).setFloat(L);
    Q_Aux.paramByName(QStringLiteral("data_criacao")).setDateTime(agora);
    Q_Aux.paramByName(QStringLiteral("sequencia_etiqueta")).setFloat(S);
    Q_Aux.paramByName(QStringLiteral("amostra")).setText(amostra);
    Q_Aux.paramByName(QStringLiteral("amostra_automatica")).setValue(amostraAutomatica);
    Q_Aux.paramByName(QStringLiteral("user_separacao_amostra")).setValue(userSeparacao);
    Q_Aux.paramByName(QStringLiteral("data_separacao_amostra")).setValue(dataSeparacao);
    Q_Aux.paramByName(QStringLiteral("ultima_etiqueta_lote")).setInteger(ultimaEtiqueta);
    Q_Aux.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(O);
    Q_Aux.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(ConverterNumero(FCaixa.FNumeroCaixa, 0));
    Q_Aux.execSql();
}
