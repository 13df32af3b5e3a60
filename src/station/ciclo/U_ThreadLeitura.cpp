#include "station/ciclo/U_ThreadLeitura.h"

#include "devices/Rotinas.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/dados/U_CicloSql.h"
#include "station/dados/U_ProducaoAutomatizadaSql.h"
#include "station/ligacoes/U_DispositivosEstacao.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcThread, "producao.station.thread", QtInfoMsg)

using platform::db::Query;

namespace {

// The reading threads that have not finished yet (user-interface thread only).
QList<QPointer<TThreadLeitura>> &ThreadsAtivas()
{
    static QList<QPointer<TThreadLeitura>> ativas;
    return ativas;
}

} // namespace

TThreadLeitura::TThreadLeitura(const TInstantaneoEstacao &instantaneo, std::shared_ptr<TEstadoEstacao> estado,
                               TDispositivosEstacao *dispositivos, bool continuacao)
    : FEstado(std::move(estado)), FContinuacao(continuacao)
{
    setObjectName(QStringLiteral("TThreadLeitura"));
    // Whoever started the thread hears of its end before the object goes:
    // one handler does both, so their order cannot change.
    connect(this, &QThread::finished, this, [this] {
        emit Encerrada(this);
        deleteLater();
    });
    FTempoNovasTentativasMs =
        qMax(0, platform::Settings::value(QStringLiteral("station/busyRetryMs"), 60000).toInt());
    FPausaNaCaixaMs =
        qMax(0, platform::Settings::value(QStringLiteral("station/pauseInsideBoxMs"), 0).toInt());

    FMaxEtiquetasPendentes =
        qMax(1, platform::Settings::value(QStringLiteral("labels/maxPendingJobs"), 256).toInt());
    FEsperaEtiquetaErroMs =
        qMax(0, platform::Settings::value(QStringLiteral("labels/errorLabelWaitMs"), 5000).toInt());

    FCiclo = std::make_unique<TCicloCaixa>(instantaneo, [this](const QString &m) { Monitoragem(m); });
    const TInstantaneoEstacao &estacao = FCiclo->Instantaneo();
    // The chosen line is read at the start, as a box's line is read later.
    FEntreCaixas = FCiclo->EntreCaixasIniciais();
    vHabilitado_UE = estacao.valor(estacao.Parametros, QStringLiteral("HABILITADO_UE")).toInt() == 1;
    // The supplier is looked at here only: its link answers for it from now on.
    FLigacao = TLigacaoLinha::Criar(TLigacaoLinha::Fornecedor(estacao), FEstado);
    try {
        FLigacao->Abrir(estacao, dispositivos, FContinuacao);
    } catch (...) {
        if (!FContinuacao)
            DesconectarThread();
        throw;
    }
    // The watch follows this thread's link from now on.
    dispositivos->Vigiar(FLigacao);
    ThreadsAtivas().removeAll(nullptr);
    ThreadsAtivas() << QPointer<TThreadLeitura>(this);
}

TThreadLeitura::~TThreadLeitura()
{
    Terminar();
    wait();
}

bool TThreadLeitura::EncerrarTodas()
{
    QList<QPointer<TThreadLeitura>> ativas = ThreadsAtivas();
    for (const auto &t : std::as_const(ativas))
        if (TThreadLeitura *thread = t.data(); thread != nullptr)
            thread->Terminar();
    // isRunning() is false already while a thread is still in its last
    // steps (its thread-local data, the database clones among them, being
    // freed); only wait() tells that it is done. A host that went on while
    // one was in there unloaded the database driver under it.
    const auto pendente = [&ativas] {
        for (const auto &t : std::as_const(ativas))
            if (t && !t->wait(QDeadlineTimer(0)))
                return true;
        return false;
    };
    // A thread may be waiting for this thread (a message, a device call):
    // events are served meanwhile. Bounded, so a hung driver cannot keep
    // the host from closing.
    QElapsedTimer relogio;
    relogio.start();
    while (pendente() && relogio.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const auto &t : std::as_const(ativas))
            if (t)
                t->wait(QDeadlineTimer(5));
    }
    const bool parou = !pendente();
    if (!parou)
        qCWarning(lcThread) << "a reading thread did not stop in time";
    ThreadsAtivas().clear();
    return parou;
}

void TThreadLeitura::SolicitarReinicio()
{
    FReiniciar = true;
    FLigacao->Acordar();
}

void TThreadLeitura::DesconectarThread()
{
    FLigacao->Fechar();
}

void TThreadLeitura::Terminar()
{
    FTerminado = true;
    // The link wakes every wait of its kind; the waits check the flag.
    FLigacao->Acordar();
}
