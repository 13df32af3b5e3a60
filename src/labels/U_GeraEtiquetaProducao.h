#pragma once

#include "U_Etiqueta.h"
#include "U_SaidaImpressora.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>

// How a label job ends, readable by whoever waits for it after the job's
// worker has moved on: shared by the job and its creator.
class TConclusaoEtiqueta
{
public:
    // Set when the job ends in any way: done, stopped or aborted.
    bool FprocessoTerminado() const { return m_terminado.load(); }
    // The job's own copy of the job record's result: printed, or printing not asked.
    bool retornoValidacaoTesteira() const { return m_retorno.load(); }
    // Waits until the job has ended; false when `ms` (negative: no limit) passed first.
    bool Aguardar(int ms = -1);
    // Asks the job to stop before its next label.
    void Terminar();
    bool TerminoSolicitado() const { return m_terminar.load(); }

    void Concluir(bool retorno);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_fim;
    std::atomic<bool> m_terminado = false;
    std::atomic<bool> m_retorno = false;
    std::atomic<bool> m_terminar = false;
};

// One label job: numbers each of its labels, prints the primary and the
// secondary layout, and refreshes the station window, whose steps run on the
// window's thread while the job waits (a job that names no window part makes
// no such trip).
//
// Jobs that print to a port hold the process-wide print lock for their whole
// run, messages included, so they print one after another in the order they
// came. The queue and its workers are TFilaEtiquetas: one worker for the
// ports' jobs, a few for the spooler's. A job that names a port goes there
// even when it prints through the spooler (an error label): one printer, one
// order.
class TGeraEtiquetaTesteira
{
public:
    // Whether the job queues on the port worker (see above).
    static bool NaFilaDaPorta(const TEtiqueta &etq);
    // Copies the job and queues it at once; the creator need not keep anything.
    // `idPendente` names the box's stock entry whose job is kept in the database
    // (EtiquetasPendentes): the worker marks it printed or records the failed try,
    // and a job already queued for that box is not queued again (nullptr).
    static std::shared_ptr<TConclusaoEtiqueta> CriarEtq(const TEtiqueta &etq, double idPendente = 0);
    // Queues, in box order, the kept jobs of station `terminal` for printer
    // `porta` that are still pending: a station starting calls it before it
    // takes a box, so that their labels come before any new one. Returns how
    // many were queued; throws what the database throws.
    static int RetomarPendentes(const QString &terminal, const QString &porta,
                                const QString &base = QStringLiteral("data_base"));

    // Jobs waiting and running, and worker threads now alive (for the window's
    // status and the benchmarks).
    static int JobsPendentes();
    static int ThreadsAtivas();
    // Waits while `limite` jobs or more are pending, so that a printer that
    // stops (a message, a fault) holds its creators instead of growing the
    // queue without end. False when `parar` was set first.
    static bool AguardarVaga(int limite, const std::atomic<bool> &parar);
    // Before the library goes: lets the jobs already queued print for up to
    // `ms` while the calling (window's) thread serves their window steps, then
    // drops the ones left (logged) and waits for the workers to end.
    static void Encerrar(int ms);

    TGeraEtiquetaTesteira(const TEtiqueta &etq, std::shared_ptr<TConclusaoEtiqueta> conclusao,
                          double idPendente = 0);
    double IdPendente() const { return FIdPendente; }

    void Execute();
    bool ImprimirEtiqueta(bool secundaria);
    const std::shared_ptr<TConclusaoEtiqueta> &Conclusao() const { return FConclusao; }

    bool validouEtq = false;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    qint32 tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    qint32 quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;

private:
    void IniciarProcesso();
    void MostrarMensagem();
    void Mensagem(const QString &texto, int fonte, bool som);
    void NaJanela(const std::function<void()> &passo);

    void RegistrarPendente(bool impressa);

    std::shared_ptr<TConclusaoEtiqueta> FConclusao;
    bool FPassosJanela = false; // the job names a part of the window to refresh
    bool FAbortar = false;
    double FIdPendente = 0;
};

// The folder of label files: the user's private temporary folder + "ORVEX"
// (PastaTemporariaSistema). Throws platform::Error with the reason when that
// folder was refused.
QString PastaEtiquetas();
