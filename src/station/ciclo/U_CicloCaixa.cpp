// The cycle's set-up, its checks in their order, and the accepted record.

#include "station/ciclo/U_CicloCaixa.h"

#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QLoggingCategory>
#include <QThread>

// Takes one box from its box string to its database records and its label. Validar works on copies
// and hands back a TPassoCaixa holding the box, the values for the next box and the error, so the
// caller decides what to keep. Registrar runs those checks first, then writes either a rejected
// record or the stock entry, the accepted record and the label, in that order. Ordinary rejections
// travel as an error in the result, while database failures and a pre-label already accepted leave
// as exceptions.
Q_DECLARE_LOGGING_CATEGORY(lcThread)
#include "devices/Rotinas.h"

TCicloCaixa::TCicloCaixa(const TInstantaneoEstacao &instantaneo, TMonitor monitor)
    : FInstantaneo(instantaneo), FMonitor(std::move(monitor))
{
    // Stored in the cycle's own copy of the snapshot, where EntreCaixasIniciais later picks it up
    // as the first "line read last".
    FInstantaneo.LinhaProducao = FOrdens.Linha(
        FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble());
    // The station's own printer, for the box labels.
    FPortaImpressora = CarregarParametrizacaoPeriferico(
                           FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")).toInt(),
                           FInstantaneo.NomeEstacao, 0)
                           .portaImpressora1;
}

TEntreCaixas TCicloCaixa::EntreCaixasIniciais() const
{
    TEntreCaixas entre;
    entre.vImprimiEtiquetaErro =
        FInstantaneo.valor(FInstantaneo.Empresa, QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toInt();
    // The error label of a box without a pre-label takes the line read last.
    entre.FLinha = FInstantaneo.LinhaProducao;
    return entre;
}

void TCicloCaixa::Monitoragem(const QString &mensagem) const
{
    // The monitor is optional; without this test, calling an empty function object would throw.
    if (FMonitor)
        FMonitor(mensagem);
}

// The inputs are never changed. Checks stop at the first failure, and the result keeps what the
// steps up to it had filled in, so a rejected record can still show it. If a step throws,
// aposPasso has already received the last step that finished.
TPassoCaixa TCicloCaixa::Validar(const TCaixaProducao &caixa, const TEntreCaixas &entre, bool exigePecas,
                                 const std::function<void(const TPassoCaixa &)> &aposPasso)
{
    // An error the box brings along seeds the result, so both blocks below are skipped and the box
    // comes back unchanged, without a call to aposPasso.
    TPassoCaixa r{caixa, entre, caixa.vERRO};
    // Replaces the whole state before telling the caller, so aposPasso also sees the step that
    // failed.
    const auto passo = [&r, &aposPasso](TPassoCaixa feito) {
        r = std::move(feito);
        if (aposPasso)
            aposPasso(r);
    };
    if (!r.Falhou()) {
        // The string is taken apart once but yields two separate errors. The one about the
        // contents is held back until the pre-label is checked: a box with an unreadable weight
        // and a refused pre-label is rejected for the pre-label.
        const DecisoesCaixa::TCaixaLida lida = DecisoesCaixa::DesmontarCaixa(caixa.FRetorno, exigePecas);
        TPassoCaixa p = r;
        p.Caixa.FCodigoProduto = lida.FCodigoProduto;
        p.Caixa.FNumeroCaixa = lida.FNumeroCaixa;
        p.Caixa.FIdPreEtiqueta = lida.FIdPreEtiqueta;
        p.Erro = lida.FErroIdentificacao;
        passo(std::move(p));
        // The pre-label is checked before what the box holds.
        if (!r.Falhou())
            passo(VerificarPreEtiqueta(r.Caixa, r.EntreCaixas));
        if (!r.Falhou()) {
            // Must be copied from r again: p was moved from above, and r now also carries what the
            // pre-label check filled in.
            p = r;
            p.Caixa.FTemperatura = lida.FTemperatura;
            p.Caixa.FTipoLinha = lida.FTipoLinha;
            p.Caixa.FPeso = lida.FPeso;
            p.Caixa.Peso_Gravar = lida.FPesoKg;
            p.Caixa.FPecas = lida.FPecas;
            p.Caixa.FQtdPecas = lida.FQtdPecas;
            p.Erro = lida.FErroConteudo;
            passo(std::move(p));
        }
    }
    if (!r.Falhou()) {
        TPassoCaixa p = r;
        p.EntreCaixas = DefinirOrigem(r.EntreCaixas);
        passo(std::move(p));
        // Needs no failure test before it, since the origin step changes only the values between
        // boxes and sets no error. It must come second because it receives those values.
        passo(BuscaDetalhesProduto(r.Caixa, r.EntreCaixas, r.Caixa.FCodigoProduto));
        if (!r.Falhou()) {
            p = r;
            p.Caixa.codigo_almoxarifado = DefinirAlmoxarifado(r.EntreCaixas);
            passo(std::move(p));
        }
        if (!r.Falhou())
            passo(ValidarPesoQuantidade(r.Caixa, r.EntreCaixas));
        if (!r.Falhou()) {
            p = r;
            p.Erro = ControleLoteSeparacao(r.Caixa, r.EntreCaixas);
            passo(std::move(p));
        }
    }
    return r;
}

// Opens no transaction of its own. When an exception leaves it, the stock entry may already be
// written, and undoing that is the caller's task.
TCaixaRegistrada TCicloCaixa::Registrar(const TCaixaProducao &lida, const TEntreCaixas &entre,
                                        const TOpcoesRegistro &opcoes,
                                        const std::function<void(const TPassoCaixa &)> &aposPasso)
{
    TCaixaRegistrada r;
    r.Passo = Validar(lida, entre, opcoes.ExigePecas, aposPasso);
    TPassoCaixa &caixa = r.Passo;
    // Settled by the checks alone. A later label failure leaves it true, so an accepted box can
    // also carry an IdRejeitada.
    r.Aceita = !caixa.Falhou();
    if (!r.Aceita) {
        r.IdRejeitada = GravarProducaoAutomatica(caixa.Caixa, caixa.EntreCaixas, TVarianteRegistro::Rejeitada,
                                                 caixa.Erro);
        return r;
    }
    caixa.Caixa = GravarLoteEntrada(caixa.Caixa, caixa.EntreCaixas);
    if (aposPasso)
        aposPasso(caixa);
    if (opcoes.PausaNaCaixaMs > 0) {
        qCInfo(lcThread) << "pausing inside the box's writes";
        QThread::msleep(static_cast<unsigned long>(opcoes.PausaNaCaixaMs));
    }
    if (opcoes.ConcluiItem)
        VerificaQuantidadeProduzida(caixa.Caixa);
    GravarAceita(caixa.Caixa, caixa.EntreCaixas);
    // Comes after the accepted record, so a box refused there as a duplicate never gets a label.
    // Falha brings a failure back as text, which lets the records stand.
    TEtiquetaCaixa job = RotinaImpressao(caixa.Caixa, caixa.EntreCaixas, 1, caixa.Caixa.numero_caixa,
                                         opcoes.UtilizaRendimento);
    r.Etiqueta = std::move(job.Etiqueta);
    // A label that cannot be handed over is reported as a rejected box
    // besides: the box keeps its stock entry.
    if (!job.Falha.isEmpty()) {
        caixa.Erro = ErrosProducao::ERROR_9992;
        if (aposPasso)
            aposPasso(caixa);
        r.IdRejeitada = GravarProducaoAutomatica(caixa.Caixa, caixa.EntreCaixas, TVarianteRegistro::Rejeitada,
                                                 caixa.Erro);
    }
    return r;
}

void TCicloCaixa::GravarAceita(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    // The database keeps one accepted record per pre-label. A refusal is
    // told apart from other failures by asking, once the insert is undone,
    // whether the pre-label now has a record that this box did not write.
    std::optional<platform::db::Savepoint> registro;
    // Held in an optional so that the handler can end it early, before it queries. It covers the
    // insert only, not the stock entry written before.
    registro.emplace(QStringLiteral("Data_Base"));
    try {
        GravarProducaoAutomatica(caixa, entre, TVarianteRegistro::Aceita, {});
        registro->release();
    } catch (const platform::DatabaseError &e) {
        // A transient failure says nothing about duplicates and goes up unchanged for the caller
        // to deal with. Without a pre-label there is nothing to look up.
        if (e.transient() || !caixa.FIdPreEtiqueta)
            throw;
        registro.reset(); // back to before the insert
        // Asked only after the rollback, so a record found here cannot be this box's own. If none
        // is found, the insert failed for another reason and the original error goes on.
        if (FPreEtiquetas.JaRegistrada(double(*caixa.FIdPreEtiqueta)))
            throw TPreEtiquetaJaAceita{};
        throw;
    }
}
