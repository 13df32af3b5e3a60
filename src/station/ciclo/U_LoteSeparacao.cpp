// Separation lots: boxes of a product grouped by weight, with sample boxes set aside.

#include "devices/Rotinas.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <cmath>

namespace {

// A null or non-numeric value reads as 0, so a missing flag counts as off and a missing weight as
// nothing.
double Num(const QVariantMap &m, const char *campo)
{
    return Campo(m, campo).toDouble();
}

} // namespace

// Returns an empty text when the box is in order or its destination uses no lots. An error from
// step 3 returns before any lot or pre-label is written; one from the sample choice in step 8 is
// returned after both have been written.
QString TCicloCaixa::ControleLoteSeparacao(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    QString erro;
    const double O = Campo(entre.FOrdem, "ID_TABELA_PCP").toDouble();
    const double W = caixa.Peso_Gravar;

    // 1. The destination decides whether the box goes into a lot.
    const double sequencial = caixa.FSequencialProduto.toDouble();
    const QDateTime dia = caixa.data_producao.toDateTime();
    const QVariantMap destino = FLotes.Destino(O, sequencial);
    if (destino.isEmpty() || Num(destino, "UTILIZA_SEPARACAO_LOTE") != 1)
        return erro;
    const double Q = Num(destino, "QUANTIDADE_PRODUZIR");

    // 2. The current lot, its samples and the order's boxes of the day.
    QVariantMap lote = FLotes.Lote(0, dia, sequencial);
    // With no current lot the row is empty and this is 0, which is how the checks and DecidirLote
    // below are told that there is none.
    const double idAtual = Num(lote, "ID_LOTE_SEPARACAO");
    const double qtdAmostras = FLotes.QuantidadeAmostras(idAtual);
    // Asked by order here, with 0 for the pre-label, and by pre-label with 0 for the order in step
    // 7. It is read before AlteraPreEtiqueta stores this box's weight, which is why W is handed
    // over beside the total T.
    const QVariantMap ultima = FLotes.PreEtiquetas(0, O, sequencial, dia);
    const double M = Num(ultima, "MEDIA_PESO_LIQUIDO");
    const double T = Num(ultima, "TOTAL_PESO_LIQUIDO");

    // 3. Lots that follow the order: the order's weight, and the other orders of the destination.
    const bool porOrdem = Num(destino, "CONTROLE_LOTE_POR_OP") == 1;
    // The order's own weight is checked first; the other orders of the destination are read and
    // compared only when that check passes.
    if (porOrdem) {
        erro = DecisoesCaixa::ErroPesoDaOrdem(idAtual, T, W, Q);
        if (erro.isEmpty()) {
            QList<DecisoesCaixa::TOrdemDestino> ordens;
            for (const QVariantMap &o : FLotes.OrdensAtivas(sequencial, entre.vLinhaProducao,
                                                            Campo(destino, "ID_DESTINO_ABATE"), dia))
                ordens << DecisoesCaixa::TOrdemDestino{Num(o, "ID_TABELA_PCP"), Num(o, "RESTANTE"),
                                                       Num(o, "PESO_LIQUIDO")};
            erro = DecisoesCaixa::ErroOrdensDoDestino(O, W, M, ordens);
        }
        if (!erro.isEmpty())
            return erro;
    }

    // 4. A new lot, or the current one.
    const QDateTime agora = DataHoraServidor();
    DecisoesCaixa::TEntradaLote entrada;
    entrada.FIdLoteAtual = idAtual;
    entrada.FUltimaVazia = ultima.isEmpty();
    entrada.FTotalPesoLiquido = T;
    entrada.FMediaPesoLiquido = M;
    entrada.FUltimaSequencia = Num(ultima, "ULTIMA_SEQUENCIA");
    entrada.FTotalAmostraAutomatica = Num(ultima, "TOTAL_AMOSTRA_AUTOMATICA");
    entrada.FCriacao = platform::db::Field(QString(), Campo(ultima, "DATA_CRIACAO")).asDateTime();
    entrada.FPeso = W;
    entrada.FPesoLimiteLote = Num(lote, "PESO_LIMITE_LOTE");
    entrada.FTotalAmostras = Num(lote, "TOTAL_AMOSTRAS");
    entrada.FPesoProduzido = Num(lote, "PESO_PRODUZIDO");
    entrada.FQtdAmostras = qtdAmostras;
    entrada.FTempoParadaLote = Num(destino, "TEMPO_PARADA_LOTE");
    entrada.FControlePorOrdem = porOrdem;
    entrada.FQuantidadeProduzir = Q;
    entrada.FQtdeMaximaKgLote = Num(destino, "QTDE_MAXIMA_KG_LOTE");
    entrada.FColetaPrimeiraCaixa = Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE");
    entrada.FColetaUltimaCaixa = Num(destino, "COLETA_ULTIMA_CAIXA_LOTE");
    entrada.FQtdeCaixaColeta = Num(destino, "QTDE_CAIXA_COLETA_LOTE");
    entrada.FAgora = agora;
    // The decision works on the values gathered above and its answer drives the writes below:
    // either the current lot is updated, or a new one is inserted after the old one is closed
    // where asked.
    const DecisoesCaixa::TDecisaoLote decisao = DecisoesCaixa::DecidirLote(entrada);
    double L = idAtual;
    // On this path lote keeps the row read in step 2, so step 8 takes the produced weight from
    // before this update; a new lot is read back after its insert instead.
    if (!decisao.FNovo) {
        FLotes.AtualizaLote(L, decisao.FPesoProduzido, decisao.FSituacao);
    } else {
        if (decisao.FFecharAtual)
            FLotes.FechaLote(idAtual);
        // The lot's number within the day, apart from its id: if the day's last is 4, this one is
        // 5. The query gets the day and no product, so products share the numbering.
        const double numero = FLotes.UltimaSequencia(dia) + 1;
        // From here L is the new lot's id, which the pre-label gets at the end, while idAtual
        // still names the lot before it.
        L = ProximoSequencial(QStringLiteral("ORVEX_PCP.SQ_LOTE_SEPARACAO"));
        TLotesSql::TLoteNovo novoLote;
        novoLote.Id = L;
        novoLote.Empresa = caixa.vEmpresaPreEtiqueta;
        novoLote.Dia = dia;
        novoLote.Sequencial = sequencial;
        novoLote.Sequencia = numero;
        novoLote.PesoLimite = decisao.FPesoLimiteLote;
        novoLote.PesoProduzido = decisao.FPesoProduzido;
        novoLote.TotalAmostras = decisao.FTotalAmostras;
        FLotes.InsereLote(novoLote);
        // The sample choice looks at the new lot as it was written.
        lote = FLotes.Lote(L, dia, sequencial);
    }
    const double S = decisao.FSequencia;

    // 7. What the pre-label gets, with its current sample fields.
    const QVariantMap atual =
        FLotes.PreEtiquetas(double(caixa.FIdPreEtiqueta.value_or(0)), 0, sequencial, dia);
    // The box starts as no sample, but the automatic flag, date and user start from what the
    // pre-label already holds. AlteraPreEtiqueta writes all four, so without this read a box that
    // is not chosen would lose its earlier values.
    QString amostra = QStringLiteral("N");
    QVariant amostraAutomatica = Campo(atual, "AMOSTRA_AUTOMATICA");
    QVariant dataSeparacao = Campo(atual, "DATA_SEPARACAO_AMOSTRA");
    QVariant userSeparacao = Campo(atual, "USER_SEPARACAO_AMOSTRA");

    // 8. Sample choice.
    const double P = Num(lote, "PESO_PRODUZIDO");
    DecisoesCaixa::TEntradaAmostra entradaAmostra;
    entradaAmostra.FUtilizaColetaLote = Num(destino, "UTILIZA_COLETA_LOTE");
    entradaAmostra.FColetaPrimeiraCaixa = Num(destino, "COLETA_PRIMEIRA_CAIXA_LOTE");
    entradaAmostra.FColetaUltimaCaixa = Num(destino, "COLETA_ULTIMA_CAIXA_LOTE");
    entradaAmostra.FColetaAleatoria = Num(destino, "COLETA_ALEATORIA_CAIXA_LOTE");
    entradaAmostra.FQtdeCaixaColeta = Num(destino, "QTDE_CAIXA_COLETA_LOTE");
    entradaAmostra.FQuantidadeProduzir = Q;
    entradaAmostra.FPesoProduzido = P;
    entradaAmostra.FPesoLimiteLote = Num(lote, "PESO_LIMITE_LOTE");
    entradaAmostra.FSequencia = S;
    entradaAmostra.FAmostrasAutomaticas = decisao.FAmostrasAutomaticas;
    entradaAmostra.FMediaPesoLiquido = M;
    const DecisoesCaixa::TAmostra escolha = DecisoesCaixa::EscolherAmostra(entradaAmostra);
    // An error here does not stop the routine: the pre-label is still given its lot, weight and
    // sequence, and the text is returned at the end.
    if (!escolha.FErro.isEmpty())
        erro = escolha.FErro;
    // The four sample fields change together, so an automatic sample carries the date and user of
    // its choice.
    if (escolha.FAmostra) {
        amostra = QStringLiteral("S");
        amostraAutomatica = 1;
        dataSeparacao = agora;
        userSeparacao = UsuarioAtual();
    }

    // 9-10. The last box of the order's lots, and the pre-label's update.
    const int ultimaEtiqueta =
        DecisoesCaixa::UltimaEtiquetaLote(qtdAmostras, Num(lote, "TOTAL_AMOSTRAS"), P, M, Q);
    TLotesSql::TPreEtiquetaNoLote pre;
    pre.PesoLiquido = W;
    pre.Tara = caixa.p_tara;
    pre.Pecas = caixa.FQtdPecas;
    pre.Lote = L;
    pre.Criacao = agora;
    pre.Sequencia = S;
    pre.Amostra = amostra;
    pre.AmostraAutomatica = amostraAutomatica;
    pre.UsuarioSeparacao = userSeparacao;
    pre.DataSeparacao = dataSeparacao;
    pre.UltimaEtiqueta = ultimaEtiqueta;
    pre.Ordem = O;
    pre.IdPreEtiqueta = double(caixa.FIdPreEtiqueta.value_or(0));
    FLotes.AlteraPreEtiqueta(pre);
    return erro;
}
