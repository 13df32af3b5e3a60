// The loop of the reading thread: one box at a time, from its arrival to its
// outcome, until the thread is told to stop.

#include "devices/Rotinas.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

using platform::db::Query;

void TThreadLeitura::run()
{
    // A thread that follows another (the periodic restart) starts its loop
    // only once the previous one has left its own.
    QMutexLocker trava(&FEstado->TravaCiclo);
    Execute();
}

void TThreadLeitura::Monitoragem(const QString &mensagem)
{
    FEstado->Monitorar(mensagem);
}

namespace {

const QString BaseDeDados = QStringLiteral("Data_Base");

} // namespace

void TThreadLeitura::ZeraVariaveisThread()
{
    // The first box of a thread that follows another keeps the texts that
    // arrived while the two changed places.
    if (FContinuacao) {
        FContinuacao = false;
    } else {
        FEstado->vRetornoComPortLeitor.Limpar();
        FEstado->vRetornoComPortBalanca.Limpar();
    }
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    emit FEstado->AtualizarGrade();
}

void TThreadLeitura::ComNovasTentativas(const std::function<void()> &passo)
{
    using Relogio = std::chrono::steady_clock;
    const auto limite = Relogio::now() + std::chrono::milliseconds(FTempoNovasTentativasMs);
    bool jaAceitaRefeita = false;
    for (int tentativa = 1;; ++tentativa) {
        try {
            passo();
            if (tentativa > 1)
                qCInfo(lcThread) << "the database answered again after" << tentativa - 1 << "retries";
            return;
        } catch (const TPreEtiquetaJaAceita &) {
            // Another station stocked the pre-label between this box's check
            // and its record: what the box wrote is undone and the box starts
            // again, once; its check now sees the other's record.
            if (jaAceitaRefeita)
                throw platform::Error(QStringLiteral("The pre-label's record was refused twice"));
            jaAceitaRefeita = true;
            qCInfo(lcThread) << "another station recorded the pre-label first: taking the box again";
            Monitoragem(
                QStringLiteral("Pré-etiqueta registrada por outra estação, nova verificação da caixa"));
        } catch (const platform::DatabaseError &e) {
            if (!e.transient() || Terminado() || Relogio::now() >= limite)
                throw;
            if (tentativa == 1)
                qCWarning(lcThread).noquote()
                    << "database busy or unreachable, retrying the box:" << e.message();
            Monitoragem(QStringLiteral("Banco de dados indisponível, nova tentativa: ") + e.message());
            emit FEstado->Status(
                QStringLiteral("ATENÇÃO! Banco de dados ocupado ou indisponível - nova tentativa (%1)...")
                    .arg(tentativa));
            // A lost connection is made anew; a busy one is simply waited for.
            if (auto *db = platform::db::Database::find(BaseDeDados);
                db && db->dialect().kind() != platform::db::SqlDialect::Kind::SQLite)
                db->dropThreadConnection();
            AguardarAtraso(1000);
        }
    }
}

TThreadLeitura::TDesfechoCaixa TThreadLeitura::ProcessarCaixa(const TCaixaProducao &lida)
{
    // Every try of the box starts from what the reading step found and what
    // the boxes before it left.
    const TCaixaProducao caixaLida = lida;
    const TEntreCaixas entreCaixas = FEntreCaixas;
    TDesfechoCaixa desfecho;
    desfecho.Erro = caixaLida.vERRO;
    if (caixaLida.FRetorno.isEmpty() && caixaLida.vERRO.isEmpty())
        return desfecho; // nothing was read
    if (!caixaLida.FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + caixaLida.FRetorno);
        Monitoragem(QStringLiteral("Passo DSR = 0 "));
        FLigacao->Sincronizar();
    }
    // What an unexpected error's record tells: the box as far as it got.
    const auto aposPasso = [this](const TPassoCaixa &feito) {
        FCaixa = feito.Caixa;
        FErroCaixa = feito.Erro;
        FEntreCaixas = feito.EntreCaixas;
    };
    TOpcoesRegistro opcoes;
    opcoes.ExigePecas = FLigacao->ExigePecas();
    opcoes.ConcluiItem = FLigacao->ConcluiItemPorQuantidade();
    opcoes.UtilizaRendimento = utiliza_rendimento;
    opcoes.PausaNaCaixaMs = FPausaNaCaixaMs;
    TCaixaRegistrada registrada;
    // All writes of one box commit together with its outcome record, or none.
    ComNovasTentativas([&] {
        aposPasso(TPassoCaixa{caixaLida, entreCaixas, caixaLida.vERRO});
        platform::db::Transaction transacao(BaseDeDados);
        registrada = FCiclo->Registrar(caixaLida, entreCaixas, opcoes, aposPasso);
        transacao.commit();
    });
    const TPassoCaixa &caixa = registrada.Passo;
    desfecho.Aceita = registrada.Aceita;
    desfecho.IdRejeitada = registrada.IdRejeitada;
    desfecho.Erro = caixa.Erro;
    FEntreCaixas = caixa.EntreCaixas;
    // The line's link answers with the box's error.
    TCaixaProducao resposta = caixa.Caixa;
    resposta.vERRO = caixa.Erro;
    if (desfecho.Aceita) {
        Monitoragem(QStringLiteral("Gerado Lote Producao Automatizada"));
        Monitoragem(QStringLiteral("Entrando na Rotina Impressão"));
        if (registrada.Etiqueta)
            EntregarEtiqueta(*registrada.Etiqueta, caixa.Caixa.vIdLoteEntrada);
        Monitoragem(QStringLiteral("Saiu da Rotina Impressão"));
        FLigacao->Responder(resposta, true);
        if (caixa.Falhou()) {
            EtiquetaDeErro(desfecho.IdRejeitada);
            FLigacao->Responder(resposta, false);
        }
        FLigacao->Aguardando();
        Monitoragem(QStringLiteral("Setado DSR = 1"));
    } else {
        EtiquetaDeErro(desfecho.IdRejeitada);
        FLigacao->Responder(resposta, false);
        FLigacao->Aguardando();
    }
    ExecutaBotaoAtualizar();
    return desfecho;
}

void TThreadLeitura::EtiquetaDeErro(double idRegistro)
{
    // After the commit, as the box label: a box tried again prints once.
    if (FEntreCaixas.vImprimiEtiquetaErro == 1 && idRegistro > 0)
        ImpressaoErro(1, QString::number(qlonglong(idRegistro)), FEntreCaixas.idioma_padrao, FEntreCaixas);
}

void TThreadLeitura::Execute()
{
    Monitoragem(QStringLiteral("Inicio do Execute "));
    RetomarEtiquetasPendentes();
    Monitoragem(QStringLiteral("Passo DSR = 1 "));
    FLigacao->Aguardando();
    Monitoragem(QStringLiteral("Inicia While"));
    try {
        // A restart is taken only here, between boxes.
        while (!Parar()) {
            Monitoragem(QStringLiteral("Inicia ZeraVariaveisThread"));
            ZeraVariaveisThread();
            FCaixa = TCaixaProducao{};
            FErroCaixa.clear();
            FCaixa.FRetorno = LeituraCaixa(FCaixa);
            ProcessarCaixa(FCaixa);
        }
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        qCWarning(lcThread).noquote() << "the production cycle stopped on an unexpected error:" << texto;
        Monitoragem(QStringLiteral("Erro inesperado: ") + texto);
        emit FEstado->ErroThread();
        // The box's own writes were undone; its record says what happened
        // and names no stock entry.
        TCaixaProducao caixa = FCaixa;
        caixa.vIdLoteEntrada = 0;
        QString erro = FErroCaixa.isEmpty() ? caixa.vERRO : FErroCaixa;
        if (erro.isEmpty())
            erro = ErrosProducao::ERROR_9999 + QStringLiteral(": ") + texto;
        try {
            platform::db::Transaction transacao(BaseDeDados);
            FCiclo->GravarProducaoAutomatica(caixa, FEntreCaixas, TVarianteRegistro::Inesperada, erro);
            transacao.commit();
        } catch (const std::exception &f) {
            qCWarning(lcThread).noquote() << "could not record the box of the unexpected error:" << f.what();
        }
        ExecutaBotaoAtualizar();
    }
    FinalizarExecucao();
}

void TThreadLeitura::FinalizarExecucao()
{
    // A restart hands the open devices to the next thread. Otherwise they
    // belong to the window's thread and are closed there.
    FReinicioPronto = Reiniciando() && !Terminado();
    if (!FReinicioPronto)
        QMetaObject::invokeMethod(
            this, [this] { DesconectarThread(); }, Qt::QueuedConnection);
    FTerminado = true;
    FEstado->EncerrarArquivoMonitoramento();
}
