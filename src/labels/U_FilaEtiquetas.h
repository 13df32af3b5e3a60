#pragma once

#include <QString>

#include <atomic>
#include <memory>

class TGeraEtiquetaTesteira;

// The label jobs waiting for a worker, and the workers that run them.
//
// Jobs that print to a port are served by one worker thread, made when a job
// arrives and kept for a while after the last one (labels/workerIdleMs), so
// that the next box's label goes to a thread already waiting: a printer that
// stops a line with a message holds its later jobs here, not one blocked
// thread per box. A job whose port is a socket printer that reports a fault
// (U_EstadoImpressora) stays in its place until the printer is ready, while
// other ports' jobs go; asking it to stop ends it without printing. Spooler
// jobs without a port run beside them on a few workers of their own.
//
// Workers sleep on the queue's condition: a new job, a job asked to stop, the
// process closing or the next question to a held printer wakes them.
class TFilaEtiquetas
{
public:
    // Queues the job; false when `idPendente` (a kept job's stock entry, > 0)
    // is already queued or at work.
    static bool Enfileirar(std::unique_ptr<TGeraEtiquetaTesteira> job, bool spool, double idPendente);

    // Wakes the workers to look at their queues again (a job was asked to stop).
    static void Acordar();

    // Jobs waiting and running; worker threads alive.
    static int JobsPendentes();
    static int ThreadsAtivas();
    // Waits while `limite` jobs or more are pending; false when `parar` was set first.
    static bool AguardarVaga(int limite, const std::atomic<bool> &parar);
    // Lets the queued jobs print for up to `ms` while the calling (window's)
    // thread serves their window steps, drops the ones left (logged) and waits
    // for the workers to end.
    static void Encerrar(int ms);
};
