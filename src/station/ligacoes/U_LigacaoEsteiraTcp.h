#pragma once

#include "devices/Rotinas.h"
#include "platform/codepage.h"
#include "platform/net/sockets.h"
#include "station/ligacoes/U_LigacaoLinha.h"

#include "devices/U_MensagensEsteira.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

class TDispositivosEstacao;

// Turns the bytes a conveyor's socket delivers into its messages, queued for
// the reading thread: a child of the socket, on the user-interface thread.
// A message's end: see TEnquadradorMensagens; bytes with no end yet are taken
// whole once QuietoMs pass without more. Messages are decoded from the
// plant's code page and trimmed. They are queued under the connection's
// number (`origem`), at most `cota` at once: a connection that floods the
// queue loses its own oldest messages, and says so at most once every
// AvisoDescarteMs.
class TReceptorMensagens : public QObject
{
public:
    TReceptorMensagens(QObject *socket, std::shared_ptr<TEstadoEstacao> estado, TFilaMensagens &fila,
                       bool fimNaCaixa, platform::CodePage pagina, quint64 origem = 0,
                       int cota = TFilaMensagens::Capacidade);
    void Receber(const QByteArray &bytes);

    static constexpr int QuietoMs = 100;
    static constexpr int AvisoDescarteMs = 10'000;

private:
    void Entregar(const QString &mensagem);

    std::shared_ptr<TEstadoEstacao> FEstado;
    TFilaMensagens &FFila;
    TEnquadradorMensagens FEnquadrador;
    platform::CodePage FPagina;
    quint64 FOrigem;
    int FCota;
    QTimer FQuieto;
    int FDescartadas = 0;            // dropped since the last warning
    QDeadlineTimer FProximoAviso{0}; // when the next drop may be logged
};

// A conveyor that sends one text message per box over TCP. The socket lives
// on the user-interface thread, in the station's device set; its handler cuts
// the stream into messages and queues them; the reading thread takes them in
// order. A message equal to the last one taken is the conveyor repeating
// itself, not a new box.
class TLigacaoMensagens : public TLigacaoLinha
{
public:
    void Fechar() override;

protected:
    TLigacaoMensagens(std::shared_ptr<TEstadoEstacao> estado, TFilaMensagens &fila);
    void AcordarDispositivos() override;
    // The next new message (not empty, not the last taken); nothing when told
    // to stop, or to restart with no message waiting.
    std::optional<QString> ProximaMensagem(TCicloLeitura &ciclo);

    TFilaMensagens &FFila;
    quint64 FOrigem = 0; // the connection the last message taken came from
    QPointer<TDispositivosEstacao> FDispositivos;
    platform::CodePage FPagina;
};

// The Aplipack conveyor: the station is a client of its server; each text is
// decoded by positions into a box string.
class TLigacaoAplipack : public TLigacaoMensagens
{
public:
    explicit TLigacaoAplipack(std::shared_ptr<TEstadoEstacao> estado);

    void Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
               bool continuacao) override;
    QString ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre) override;
    void Aguardando() override;
    void Sincronizar() override;
    QString Indisponivel() const override;
    void Reabrir() override;
};

// The Vimbrel conveyor: the station is its server; each text is a box string,
// and each box is answered on the connection its text came from (not at all
// when that one has gone). Only the peers automation/allowedPeers admits may
// connect (by default the line's conveyor host, when the line names one).
class TLigacaoVimbrel : public TLigacaoMensagens
{
public:
    explicit TLigacaoVimbrel(std::shared_ptr<TEstadoEstacao> estado);

    void Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
               bool continuacao) override;
    QString ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre) override;
    void Aguardando() override;
    void Sincronizar() override;
    QString Indisponivel() const override;
    void Reabrir() override;
    void Responder(const TCaixaProducao &caixa, bool aceita) override;

    // The answer the conveyor gets for a box.
    static QString Resposta(const TCaixaProducao &caixa, bool aceita);
    // Connections kept at once; a further one closes the one quiet the longest.
    static constexpr int MaximoConexoes = 8;
    // Messages one connection may have waiting.
    static constexpr int CotaPorConexao = TFilaMensagens::Capacidade / MaximoConexoes;
    // The peers admitted when automation/allowedPeers is not set: the line's
    // conveyor host when it names one, else any.
    static platform::net::PeerFilter PeersPermitidos(const QString &hostDaLinha);
};
