#include "U_FilaEtiquetas.h"

#include "U_EstadoImpressora.h"
#include "U_GeraEtiquetaProducao.h"

#include "platform/db/database.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <deque>

// The jobs' own category: what a closing drops is about those jobs.
Q_DECLARE_LOGGING_CATEGORY(lcEtiqueta)

namespace {

// The jobs waiting for a worker, and the workers alive: one for the jobs that
// print to a port (they would only queue on the print lock), a few for the
// spooler's.
struct TFila
{
    QMutex mutex;
    std::deque<std::unique_ptr<TGeraEtiquetaTesteira>> porta, spool;
    int trabalhadoresPorta = 0;
    int trabalhadoresSpool = 0;
    int emExecucao = 0;
    QWaitCondition vaga;     // a job has ended
    QWaitCondition trabalho; // a job has come, or something a held job waits on changed
    quint64 chamadas = 0;    // counts the wake-ups that are not a new job
    bool encerrando = false; // idle workers leave at once
    // The workers' threads, waited for on closing: a worker that no longer
    // counts may still be in its thread's last steps.
    QList<QPointer<QThread>> threads;
    // The kept jobs (by stock entry) now queued or at work: a box's job is in the queue once.
    QSet<qint64> pendentes;
};

// How long a worker without jobs stays for the next one: a line's next box
// comes within seconds, and a new worker costs a thread and a database
// connection of its own.
int TempoOciosoMs()
{
    bool ok = false;
    const int ms = platform::Settings::value(QStringLiteral("labels/workerIdleMs"), 30000).toInt(&ok);
    return ok && ms >= 0 ? ms : 30000;
}

constexpr int MaxTrabalhadoresSpool = 2;

TFila &Fila()
{
    static TFila *fila = new TFila; // outlives any worker still ending at exit
    return *fila;
}

// Ports whose socket printer reported a fault, each with the time since it
// was asked last (port worker only).
using TRetidas = QHash<QString, QElapsedTimer>;

QString ChavePorta(const TGeraEtiquetaTesteira &job)
{
    return job.etiqueta.portaImpressora.toUpper();
}

// A job waits while its port is held, unless it was asked to stop (it ends
// without printing) or prints nothing.
bool Retido(const TGeraEtiquetaTesteira &job, const TRetidas &retidas)
{
    return job.etiqueta.imprimeTesteira && !job.Conclusao()->TerminoSolicitado() &&
           retidas.contains(ChavePorta(job));
}

// Asks the held printers whose pause passed; a ready one, one that no longer
// answers (its jobs meet the port's own messages) or a stopping process
// lets their jobs go.
void ReverRetidas(TRetidas &retidas)
{
    const int intervalo = TEstadoImpressora::IntervaloRetencaoMs();
    for (auto it = retidas.begin(); it != retidas.end();) {
        if (TEstadoImpressora::Encerrando()) {
            it = retidas.erase(it);
        } else if (it->elapsed() < intervalo) {
            ++it;
        } else if (TEstadoImpressora::Reter(it.key())) {
            it->start();
            ++it;
        } else {
            it = retidas.erase(it);
        }
    }
}

// When the next held printer is to be asked again.
QDeadlineTimer ProximaRevisao(const TRetidas &retidas)
{
    const int intervalo = TEstadoImpressora::IntervaloRetencaoMs();
    qint64 menor = intervalo;
    for (const QElapsedTimer &t : retidas)
        menor = std::min(menor, std::max<qint64>(0, intervalo - t.elapsed()));
    return QDeadlineTimer(menor);
}

void Trabalhar(bool spool)
{
    TFila &f = Fila();
    TRetidas retidas;
    bool encerrarConexoes = false;
    for (;;) {
        if (encerrarConexoes)
            platform::db::Database::releaseThreadConnections();
        quint64 chamadas;
        {
            QMutexLocker trava(&f.mutex);
            chamadas = f.chamadas;
        }
        ReverRetidas(retidas);
        std::unique_ptr<TGeraEtiquetaTesteira> job;
        qsizetype lugar = 0;
        {
            QMutexLocker trava(&f.mutex);
            auto &fila = spool ? f.spool : f.porta;
            if (fila.empty() && !encerrarConexoes) {
                const QDeadlineTimer ocioso(TempoOciosoMs());
                while (fila.empty() && !f.encerrando && !ocioso.hasExpired())
                    f.trabalho.wait(&f.mutex, ocioso);
            }
            if (fila.empty() && !encerrarConexoes) {
                // Its connections close before it counts as gone: LibExit waits for that count,
                // and the program may be ending by the time the thread itself ends.
                encerrarConexoes = true;
                continue;
            }
            if (fila.empty()) {
                --(spool ? f.trabalhadoresSpool : f.trabalhadoresPorta);
                return;
            }
            encerrarConexoes = false;
            // The first job whose printer is not held: a port's jobs keep
            // their order, other ports' jobs go meanwhile.
            const auto livre =
                std::find_if(fila.begin(), fila.end(), [&](const auto &j) { return !Retido(*j, retidas); });
            if (livre != fila.end()) {
                lugar = livre - fila.begin();
                job = std::move(*livre);
                fila.erase(livre);
                ++f.emExecucao;
            } else if (f.chamadas == chamadas) {
                // Every job waits for its printer: sleep until one is to be
                // asked again, a job comes or one is asked to stop.
                const QDeadlineTimer revisao = ProximaRevisao(retidas);
                const qsizetype antes = qsizetype(fila.size());
                while (f.chamadas == chamadas && qsizetype(fila.size()) == antes && !revisao.hasExpired())
                    f.trabalho.wait(&f.mutex, revisao);
            }
        }
        if (!job)
            continue;
        // A socket printer that reports a fault keeps the job, neither sent
        // nor dropped, in its place until the printer is ready.
        if (!spool && job->etiqueta.imprimeTesteira && !job->Conclusao()->TerminoSolicitado() &&
            TEstadoImpressora::Reter(job->etiqueta.portaImpressora)) {
            retidas[ChavePorta(*job)].start();
            QMutexLocker trava(&f.mutex);
            f.porta.insert(f.porta.begin() + lugar, std::move(job));
            --f.emExecucao;
            continue;
        }
        job->Execute();
        const qint64 pendente = qRound64(job->IdPendente());
        job.reset();
        QMutexLocker trava(&f.mutex);
        f.pendentes.remove(pendente);
        --f.emExecucao;
        f.vaga.wakeAll();
    }
}

void IniciarTrabalhador(bool spool)
{
    QThread *t = QThread::create([spool] { Trabalhar(spool); });
    t->setObjectName(spool ? QStringLiteral("etiquetas-spool") : QStringLiteral("etiquetas-porta"));
    TFila &f = Fila(); // its mutex is held by the caller
    f.threads.removeAll(nullptr);
    f.threads << QPointer<QThread>(t);
    if (QCoreApplication::instance()) {
        t->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    }
    t->start();
}

} // namespace

bool TFilaEtiquetas::Enfileirar(std::unique_ptr<TGeraEtiquetaTesteira> job, bool spool, double idPendente)
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    if (idPendente > 0) {
        const qint64 id = qRound64(idPendente);
        if (f.pendentes.contains(id))
            return false;
        f.pendentes.insert(id);
    }
    (spool ? f.spool : f.porta).push_back(std::move(job));
    f.trabalho.wakeAll();
    int &trabalhadores = spool ? f.trabalhadoresSpool : f.trabalhadoresPorta;
    if (trabalhadores < (spool ? MaxTrabalhadoresSpool : 1)) {
        ++trabalhadores;
        IniciarTrabalhador(spool);
    }
    return true;
}

void TFilaEtiquetas::Acordar()
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    ++f.chamadas;
    f.trabalho.wakeAll();
}

int TFilaEtiquetas::JobsPendentes()
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    return int(f.porta.size() + f.spool.size()) + f.emExecucao;
}

int TFilaEtiquetas::ThreadsAtivas()
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    return f.trabalhadoresPorta + f.trabalhadoresSpool;
}

bool TFilaEtiquetas::AguardarVaga(int limite, const std::atomic<bool> &parar)
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    while (int(f.porta.size() + f.spool.size()) + f.emExecucao >= qMax(1, limite)) {
        if (parar.load())
            return false;
        // A stop does not wake the condition: look at it now and then.
        f.vaga.wait(&f.mutex, 200);
    }
    return true;
}

void TFilaEtiquetas::Encerrar(int ms)
{
    TFila &f = Fila();
    QElapsedTimer relogio;
    relogio.start();
    const auto pendentes = [&f] {
        QMutexLocker trava(&f.mutex);
        return int(f.porta.size() + f.spool.size()) + f.emExecucao;
    };
    while (pendentes() > 0 && relogio.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    {
        QMutexLocker trava(&f.mutex);
        for (auto *fila : {&f.porta, &f.spool}) {
            for (const auto &job : *fila) {
                if (job->IdPendente() > 0)
                    qCWarning(lcEtiqueta).noquote()
                        << "closing: the label of box" << job->etiqueta.numeroCaixa
                        << "was not printed: it stays pending for the next start";
                else
                    qCWarning(lcEtiqueta).noquote()
                        << "closing: the label of box" << job->etiqueta.numeroCaixa << "was not printed";
                f.pendentes.remove(qRound64(job->IdPendente()));
                job->Conclusao()->Concluir(false);
            }
            fila->clear();
        }
        f.encerrando = true;
        f.trabalho.wakeAll();
    }
    // The job at work ends at its next label; its window steps still need
    // this thread.
    QList<QPointer<QThread>> threads;
    while (relogio.elapsed() < ms + 30000) {
        {
            QMutexLocker trava(&f.mutex);
            if (f.trabalhadoresPorta + f.trabalhadoresSpool == 0) {
                f.encerrando = false; // a library loaded again starts afresh
                threads = std::exchange(f.threads, {});
                break;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (relogio.elapsed() >= ms + 30000) {
        qCWarning(lcEtiqueta) << "closing: a label worker did not end in time";
        return;
    }
    // The program may end next: no worker thread may be left in its last steps.
    for (const auto &t : std::as_const(threads))
        if (t && !t->wait(QDeadlineTimer(5000)))
            qCWarning(lcEtiqueta) << "closing: a label worker's thread did not end in time";
}
