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

// The database refused a box's accepted record because the pre-label has one
// already, written by another station after this box's check had run.
struct TPreEtiquetaJaAceita
{
};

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
    ZerarCaixa();
}

void TThreadLeitura::ZerarCaixa()
{
    FCaixa = TCaixaProducao{};
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    emit FEstado->AtualizarGrade();
}

void TThreadLeitura::ValidarCaixa()
{
    if (FCaixa.vERRO.isEmpty()) {
        const DecisoesCaixa::TCaixaLida lida =
            DecisoesCaixa::DesmontarCaixa(FCaixa.FRetorno, FLigacao->ExigePecas());
        FCaixa.FCodigoProduto = lida.FCodigoProduto;
        FCaixa.FNumeroCaixa = lida.FNumeroCaixa;
        FCaixa.FIdPreEtiqueta = lida.FIdPreEtiqueta;
        FCaixa.vERRO = lida.FErroIdentificacao;
        // The pre-label is checked before what the box holds.
        if (FCaixa.vERRO.isEmpty())
            VerificarPreEtiqueta();
        if (FCaixa.vERRO.isEmpty()) {
            FCaixa.FTemperatura = lida.FTemperatura;
            FCaixa.FTipoLinha = lida.FTipoLinha;
            FCaixa.FPeso = lida.FPeso;
            FCaixa.Peso_Gravar = lida.FPesoKg;
            FCaixa.FPecas = lida.FPecas;
            FCaixa.FQtdPecas = lida.FQtdPecas;
            FCaixa.vERRO = lida.FErroConteudo;
        }
    }
    if (FCaixa.vERRO.isEmpty()) {
        DefinirOrigem();
        BuscaDetalhesProduto(FCaixa.FCodigoProduto);
        if (FCaixa.vERRO.isEmpty())
            DefinirAlmoxarifado();
        if (FCaixa.vERRO.isEmpty())
            ValidarPesoQuantidade();
        ControleLoteSeparacao();
    }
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

void TThreadLeitura::GravarAceita()
{
    // The database keeps one accepted record per pre-label. A refusal is
    // told apart from other failures by asking, once the insert is undone,
    // whether the pre-label now has a record that this box did not write.
    std::optional<platform::db::Savepoint> registro;
    registro.emplace(BaseDeDados);
    try {
        GravarProducaoAutomatica(TVariante::Aceita);
        registro->release();
    } catch (const platform::DatabaseError &e) {
        if (e.transient() || !FCaixa.FIdPreEtiqueta)
            throw;
        registro.reset(); // back to before the insert
        if (FPreEtiquetas.JaRegistrada(double(*FCaixa.FIdPreEtiqueta)))
            throw TPreEtiquetaJaAceita{};
        throw;
    }
}

void TThreadLeitura::ProcessarCaixa()
{
    if (FCaixa.FRetorno.isEmpty() && FCaixa.vERRO.isEmpty())
        return; // nothing was read
    if (!FCaixa.FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FCaixa.FRetorno);
        Monitoragem(QStringLiteral("Passo DSR = 0 "));
        FLigacao->Sincronizar();
    }
    // Every try of the box starts from what the reading step found and what
    // the boxes before it left.
    const TCaixaProducao caixaLida = FCaixa;
    const TEntreCaixas entreCaixas = FEntreCaixas;
    bool primeira = true;
    bool aceita = false;
    double idRejeitada = 0; // the record of the box's error, for its error label
    // All writes of one box commit together with its outcome record, or none.
    ComNovasTentativas([&] {
        if (!primeira) {
            FCaixa = caixaLida;
            FEntreCaixas = entreCaixas;
        }
        primeira = false;
        idRejeitada = 0;
        platform::db::Transaction transacao(BaseDeDados);
        ValidarCaixa();
        aceita = FCaixa.vERRO.isEmpty();
        if (aceita) {
            GravarLoteEntrada();
            if (FPausaNaCaixaMs > 0) {
                qCInfo(lcThread) << "pausing inside the box's writes";
                QThread::msleep(static_cast<unsigned long>(FPausaNaCaixaMs));
            }
            if (FLigacao->ConcluiItemPorQuantidade())
                VerificaQuantidadeProduzida();
            GravarAceita();
            RotinaImpressao(1, FCaixa.numero_caixa);
            // A label that cannot be handed over is reported as a rejected
            // box besides: the box keeps its stock entry.
            if (!FCaixa.vERRO.isEmpty())
                idRejeitada = GravarProducaoAutomatica(TVariante::Rejeitada);
        } else {
            idRejeitada = GravarProducaoAutomatica(TVariante::Rejeitada);
        }
        transacao.commit();
    });
    if (aceita) {
        Monitoragem(QStringLiteral("Gerado Lote Producao Automatizada"));
        Monitoragem(QStringLiteral("Entrando na Rotina Impressão"));
        EntregarEtiqueta();
        Monitoragem(QStringLiteral("Saiu da Rotina Impressão"));
        FLigacao->Responder(FCaixa, true);
        if (!FCaixa.vERRO.isEmpty()) {
            EtiquetaDeErro(idRejeitada);
            FLigacao->Responder(FCaixa, false);
        }
        FLigacao->Aguardando();
        Monitoragem(QStringLiteral("Setado DSR = 1"));
    } else {
        EtiquetaDeErro(idRejeitada);
        FLigacao->Responder(FCaixa, false);
        FLigacao->Aguardando();
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::EtiquetaDeErro(double idRegistro)
{
    // After the commit, as the box label: a box tried again prints once.
    if (FEntreCaixas.vImprimiEtiquetaErro == 1 && idRegistro > 0)
        ImpressaoErro(1, QString::number(qlonglong(idRegistro)), FEntreCaixas.idioma_padrao);
}

void TThreadLeitura::Execute()
{
    Monitoragem(QStringLiteral("Inicio do Execute "));
    RetomarEtiquetasPendentes();
    vDTRAnterior = QStringLiteral("0");
    Monitoragem(QStringLiteral("Passo DSR = 1 "));
    FLigacao->Aguardando();
    Monitoragem(QStringLiteral("Inicia While"));
    try {
        // A restart is taken only here, between boxes.
        while (!Parar()) {
            Monitoragem(QStringLiteral("Inicia ZeraVariaveisThread"));
            ZeraVariaveisThread();
            FCaixa.FRetorno = LeituraCaixa();
            ProcessarCaixa();
        }
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        qCWarning(lcThread).noquote() << "the production cycle stopped on an unexpected error:" << texto;
        Monitoragem(QStringLiteral("Erro inesperado: ") + texto);
        emit FEstado->ErroThread();
        // The box's own writes were undone; its record says what happened
        // and names no stock entry.
        FCaixa.vIdLoteEntrada = 0;
        if (FCaixa.vERRO.isEmpty())
            FCaixa.vERRO = ErrosProducao::ERROR_9999 + QStringLiteral(": ") + texto;
        try {
            platform::db::Transaction transacao(BaseDeDados);
            GravarProducaoAutomatica(TVariante::Inesperada);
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
