#pragma once

#include <QByteArray>
#include <QString>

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
