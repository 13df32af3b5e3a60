#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What a label printer on the network says of itself when asked "~HS" (its
// host status), for the printers a port alias names as "tcp://HOST:PORT".
// A label that never prints without a word is what operators complain of
// most: paper or ribbon out, the head open, the printer paused. A port job
// for such a printer waits until it is ready again, and the station window
// shows why.
enum class TSituacaoImpressora
{
    Pronta,
    SemPapel,
    SemFita,
    CabecaAberta,
    EmPausa,
    NaoResponde // no answer, or one that is not a host status: unknown
};

// The flags of a host status that matter to a label; the printer's
// password (third string) is checked for form only and never kept.
struct TRespostaHS
{
    bool semPapel = false;
    bool pausada = false;
    bool cabecaAberta = false;
    bool semFita = false;
    int formatosNoBuffer = 0;
    int etiquetasRestantes = 0;
};

// Reads a whole answer to ~HS: exactly three strings, each STX, its fields
// joined by commas, ETX, CR LF; every field of its width and digits only,
// every flag 0 or 1. Anything else (cut short, extra bytes) is no answer.
std::optional<TRespostaHS> InterpretarRespostaHS(const QByteArray &resposta);

// The printer's situation: the first of head open, paper out, ribbon out and
// paused that holds (an open head may also read as out of paper or ribbon,
// and a printer out of paper is often paused too: the first is what the
// operator must see to).
TSituacaoImpressora SituacaoDaResposta(const std::optional<TRespostaHS> &resposta);

// "Impressora LPT1: sem papel", "... sem fita", "... cabeça aberta",
// "... em pausa", "... não responde", "... pronta".
QString TextoSituacaoImpressora(const QString &porta, TSituacaoImpressora situacao);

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
// asked, default 5000).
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
