// Separation lots: boxes of a product grouped by weight, with sample boxes set aside.

#include "U_CamposCiclo.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <cmath>

namespace {

// A null field reads as 0, so a setting that was never filled in counts as switched off.
double Num(const QVariantMap &m, const char *campo)
{
    return Campo(m, campo).toDouble();
}

} // namespace

// Places a weighed box in a separation lot, decides whether it is a sample, and writes the result
// to its pre-label. A box that already has an error is left alone. Errors of step 3 return before
// anything is written, while those of step 8 are set after the lot has changed and the pre-label
// is still updated.
void TThreadLeitura::ControleLoteSeparacao()
{
    if (!FCaixa.vERRO.isEmpty())
        return;
    const double O = Campo(FEntreCaixas.FOrdem, "ID_TABELA_PCP").toDouble();
    const double W = FCaixa.Peso_Gravar;

    // 1. The destination decides whether the box goes into a lot.
    const double sequencial = FCaixa.FSequencialProduto.toDouble();
    const QDateTime dia = FCaixa.data_producao.toDateTime();
    const QVariantMap destino = FLotes.Destino(O, sequencial);
    // A destination without lot separation is not an error; the box simply goes on without a lot.
    if (destino.isEmpty() || Num(destino, "UTILIZA_SEPARACAO_LOTE") != 1)
        return;
    const double Q = Num(destino, "QUANTIDADE_PRODUZIR");

    // 2. The current lot, its samples and the order's boxes of the day.
    QVariantMap lote = FLotes.Lote(0, dia, sequencial);
    const double idAtual = Num(lote, "ID_LOTE_SEPARACAO");
    const double qtdAmostras = FLotes.QuantidadeAmostras(idAtual);
    const QVariantMap ultima = FLotes.PreEtiquetas(0, O, sequencial, dia);
    const double M = Num(ultima, "MEDIA_PESO_LIQUIDO");
    const double T = Num(ultima, "TOTAL_PESO_LIQUIDO");

    // 3. Lots that follow the order: the order's weight, and the other orders of the destination.
    if (Num(destino, "CONTROLE_LOTE_POR_OP") == 1) {
        // With 1000 to produce and 990 already weighed, a box of 20 makes 1010 and is refused.
        if (idAtual != 0 && T + W > Q)
            FCaixa.vERRO = ErrosProducao::ERROR_0021;
        if (FCaixa.vERRO.isEmpty()) {
            const QList<QVariantMap> ordens = FLotes.OrdensAtivas(sequencial, FEntreCaixas.vLinhaProducao,
                                                                  Campo(destino, "ID_DESTINO_ABATE"), dia);
            // The box's own order must have room for it: 15 remaining minus a box of 20 is below
            // zero.
            for (const QVariantMap &o : std::as_const(ordens))
                if (Num(o, "ID_TABELA_PCP") == O && Num(o, "RESTANTE") - W < 0)
                    FCaixa.vERRO = ErrosProducao::ERROR_0021;
            if (FCaixa.vERRO.isEmpty()) {
                // Another order blocks this one if it has been started and still lacks more than
                // an average box. With an average of 20, 50 remaining blocks and 15 counts as
                // finished.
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
    const QDateTime criacao = platform::db::Field(QString(), Campo(ultima, "DATA_CRIACAO")).asDateTime();
    // Time since the last box, in days: 86400000 ms make one day, so 6 hours give 0.25. Without a
    // creation date it is 0.
    const double parado = criacao.isValid() ? criacao.msecsTo(agora) / 86400000.0 : 0;
    // Going over the weight limit opens a new lot only once all samples of the current one were
    // taken; until then the lot keeps growing. A pause longer than the destination allows opens
    // one regardless of weight.
    const bool novo = idAtual == 0 || ultima.isEmpty() ||
                      (T + W > Num(lote, "PESO_LIMITE_LOTE") && qtdAmostras == Num(lote, "TOTAL_AMOSTRAS")) ||
                      parado > Num(destino, "TEMPO_PARADA_LOTE");
    double L = 0, S = 0, A = 0;
    if (!novo) {
        L = idAtual;
        S = Num(ultima, "ULTIMA_SEQUENCIA") + 1;
        A = Num(ultima, "TOTAL_AMOSTRA_AUTOMATICA");
        // The lot is marked "F" when another average box would not fit. With a limit of 1000, a
        // box of 20 and an average of 20, a total of 950 gives 990 and stays "A", while 970 gives
        // 1010 and becomes "F".
        FLotes.AtualizaLote(L, Num(lote, "PESO_PRODUZIDO") + W,
                            T + W + M > Num(lote, "PESO_LIMITE_LOTE") ? QStringLiteral("F")
                                                                      : QStringLiteral("A"));
    } else {
        if (idAtual != 0) {
            FLotes.FechaLote(idAtual);
        }
        const double numero = FLotes.UltimaSequencia(dia) + 1;
        L = ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_LOTE_SEPARACAO"));
        const bool porOrdem = Num(destino, "CONTROLE_LOTE_POR_OP") == 1;
        TLotesSql::TLoteNovo novoLote;
        novoLote.Id = L;
        novoLote.Empresa = FCaixa.vEmpresaPreEtiqueta;
        novoLote.Dia = dia;
        novoLote.Sequencial = sequencial;
        novoLote.Sequencia = numero;
        // A lot that follows the order is limited by the order's quantity, the others by the
        // destination's maximum.
        novoLote.PesoLimite = porOrdem ? Q : Num(destino, "QTDE_MAXIMA_KG_LOTE");
        novoLote.PesoProduzido = W;
        novoLote.TotalAmostras = Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE") +
                                 Num(destino, "COLETA_ULTIMA_CAIXA_LOTE") +
                                 Num(destino, "QTDE_CAIXA_COLETA_LOTE");
        FLotes.InsereLote(novoLote);
        S = 1;
        A = 0;
        // Read again because the sample choice below needs the new lot's weight, limit and sample
        // total.
        lote = FLotes.Lote(L, dia, sequencial);
    }

    // 7. What the pre-label gets, with its current sample fields.
    const QVariantMap atual =
        FLotes.PreEtiquetas(ConverterNumero(FCaixa.FNumeroCaixa, 0), 0, sequencial, dia);
    QString amostra = QStringLiteral("N");
    QVariant amostraAutomatica = Campo(atual, "AMOSTRA_AUTOMATICA");
    QVariant dataSeparacao = Campo(atual, "DATA_SEPARACAO_AMOSTRA");
    QVariant userSeparacao = Campo(atual, "USER_SEPARACAO_AMOSTRA");

    // 8. Sample choice.
    const double P = Num(lote, "PESO_PRODUZIDO");
    const double Lim = Num(lote, "PESO_LIMITE_LOTE");
    if (Num(destino, "UTILIZA_COLETA_LOTE") == 1) {
        const double primeira = Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE");
        const double ultimaCaixa = Num(destino, "COLETA_ULTIMA_CAIXA_LOTE");
        // The first box is known by its sequence; the last by whether one more average box would
        // reach the lot's limit or the order's quantity.
        bool selecionada = (primeira == 1 && S == 1) || (ultimaCaixa == 1 && (P + M == Lim || P + M >= Q));
        if (!selecionada) {
            if (Num(destino, "COLETA_ALEATORIA_CAIXA_LOTE") != 1) {
                FCaixa.vERRO = ErrosProducao::ERROR_0018;
            } else {
                // The number of intervals the lot's weight is divided into. First 1, last 1 and 3
                // in between give 1 + 1 + 3 - 1 = 4.
                const double n = primeira + ultimaCaixa + Num(destino, "QTDE_CAIXA_COLETA_LOTE") - 1;
                if (n <= 0) {
                    // No interval can be drawn from such a setting: the box is not taken as a sample.
                    FCaixa.vERRO =
                        ErrosProducao::ERROR_0018 +
                        QStringLiteral(
                            " Amostragem por intervalo sem caixas a coletar: verifique o destino.");
                } else {
                    // The produced weight at which the next sample is due. A limit of 1000 over 4
                    // intervals gives 250; with A = 2 and a first-box sample, k = 2 and the
                    // threshold is 500. For k of 1 or less it stays at one interval.
                    double passo = std::nearbyint(Lim / n);
                    const double k = A - primeira + 1;
                    if (k > 1)
                        passo = k * passo;
                    selecionada = std::nearbyint(P) >= passo;
                }
            }
        }
        // A chosen box carries 0020 as its message, and its pre-label records the time and user of
        // the separation.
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
    TLotesSql::TPreEtiquetaNoLote pre;
    pre.PesoLiquido = W;
    pre.Tara = FCaixa.p_tara;
    pre.Pecas = FCaixa.FPecas.trimmed().toLongLong();
    pre.Lote = L;
    pre.Criacao = agora;
    pre.Sequencia = S;
    pre.Amostra = amostra;
    pre.AmostraAutomatica = amostraAutomatica;
    pre.UsuarioSeparacao = userSeparacao;
    pre.DataSeparacao = dataSeparacao;
    pre.UltimaEtiqueta = ultimaEtiqueta;
    pre.Ordem = O;
    pre.IdPreEtiqueta = ConverterNumero(FCaixa.FNumeroCaixa, 0);
    FLotes.AlteraPreEtiqueta(pre);
}
