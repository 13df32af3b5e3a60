#pragma once

#include "U_RespostaHS.h"

#include <QObject>
#include <QString>

// Asks a socket printer "~HS" on a connection of its own and reads the answer
// (at most `prazoMs`; a few hundred bytes at most). Blocks: for worker threads.
TSituacaoImpressora ConsultarImpressora(const QString &host, quint16 porta, int prazoMs);

// The process's view of its socket printers. A port job asks before it is
// sent (TEstadoImpressora::Reter), and a thread of its own asks the printers
// the process has used every few seconds while idle. A change is published
// through the signals (emitted on any thread; connections to the window are
// queued).
//
// Settings: labels/printerStatusTimeoutMs (the answer's deadline, default
// 1500), labels/printerStatusRetryMs (how often a held job asks again,
// default 2000), labels/printerStatusPollMs (how often an idle printer is
// asked, default 5000; one that did not answer, six times less often).
class TEstadoImpressora : public QObject
{
    Q_OBJECT
public:
    static TEstadoImpressora &Instancia();

    // Whether a job for the port must wait: its alias names a socket printer
    // that reports a fault now. A port that is a device or file, a printer that
    // does not answer, or a process that is stopping is not held. Asks the
    // printer, publishes what changed, and from then on watches the port while
    // idle. Blocks up to the answer's deadline; a printer that did not answer
    // within the idle check's interval is not asked again before the next job
    // (its jobs would each wait that deadline for nothing).
    static bool Reter(const QString &porta);

    // The pause between two questions while a job is held.
    static int IntervaloRetencaoMs();

    // The process is stopping: no job is held any more, and the idle check
    // ends (waits for it).
    static void Encerrar();
    static bool Encerrando();

    // The last situation published for the port (Pronta when never asked).
    static TSituacaoImpressora Situacao(const QString &porta);

    // Records what the port's printer said and emits what changed.
    void Publicar(const QString &porta, TSituacaoImpressora situacao);

signals:
    // A printer reports a fault, or stopped answering: `texto` says which.
    void Falha(const QString &porta, const QString &texto);
    // A printer that had a fault is ready again.
    void Pronta(const QString &porta, const QString &texto);
    // The text for the station's status line: a fault's again at each
    // question while it lasts (box steps may have written over it), the
    // ready text once when it clears.
    void TextoStatus(const QString &texto);

private:
    TEstadoImpressora() = default;
};
