// The conveyors that talk over TCP: Aplipack (the station is its client) and
// Vimbrel (the station is its server).

#include "station/ligacoes/U_LigacaoEsteiraTcp.h"

#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/ligacoes/U_DispositivosEstacao.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>

// Conveyor bytes become box texts here. On the socket's side a receiver decodes and frames what
// arrives and puts each trimmed message in the queue held by the station state; the reading side
// blocks on that queue in ProximaMensagem, which drops repeats and remembers the connection a
// message came from. ObterCaixa then hands the text on, parsed and identified for Aplipack, as
// received for Vimbrel, whose answer goes back to the remembered connection. The sockets belong to
// the device set, not to the link, so a continuation finds them still open, and Abrir must have
// run before Reabrir or Responder has anything to work on.
Q_DECLARE_LOGGING_CATEGORY(lcThread)
Q_DECLARE_LOGGING_CATEGORY(lcDispositivos)

namespace {

QString NaoFoiPossivelAbrir(const QString &erro)
{
    return QStringLiteral("Não foi possível abrir a porta de comunicação \"") + erro;
}

// The chosen line's row as the thread read it, or the window's copy.
QVariant ValorDaLinha(const TInstantaneoEstacao &i, const QString &campo)
{
    // The choice is made for the whole row, never per field: once the thread's row holds anything,
    // a field it lacks is not looked up in the window's copy.
    return i.LinhaProducao.isEmpty() ? i.valor(i.Empresa, campo) : i.LinhaProducao.value(campo);
}

// Gives the number nonNegativeInt returns even when it flags the setting as invalid; the flag only
// decides whether the warning is logged.
int SegundosDeSetting(const QString &chave, int padrao)
{
    bool valido = false;
    const int segundos = platform::Settings::nonNegativeInt(chave, padrao, &valido);
    if (!valido)
        qCWarning(lcThread).noquote() << chave << "is not a number of seconds: using" << padrao;
    return segundos;
}

} // namespace

// --- receiving -----------------------------------------------------------------

TReceptorMensagens::TReceptorMensagens(QObject *socket, std::shared_ptr<TEstadoEstacao> estado,
                                       TFilaMensagens &fila, bool fimNaCaixa, platform::CodePage pagina,
                                       quint64 origem, int cota)
    : QObject(socket), FEstado(std::move(estado)), FFila(fila), FEnquadrador(fimNaCaixa), FPagina(pagina),
      FOrigem(origem), FCota(cota)
{
    // Text the framer still holds when the line goes quiet is taken as a finished message. The
    // timer and this object are owned under the socket, so a flush cannot fire after the
    // connection is destroyed.
    FQuieto.setSingleShot(true);
    FQuieto.setInterval(QuietoMs);
    connect(&FQuieto, &QTimer::timeout, this, [this] { Entregar(FEnquadrador.Esvaziar()); });
}

// Messages the framer can already close are delivered at once, and only a remainder waits for the
// quiet timer. Each arrival starts the timer afresh, so the silence counts from the last bytes: a
// remainder at 0 ms followed by more at QuietoMs - 1 is flushed no earlier than 2 * QuietoMs - 1.
// Stopping it when nothing is pending avoids a pointless flush.
void TReceptorMensagens::Receber(const QByteArray &bytes)
{
    for (const QString &m : FEnquadrador.Receber(FPagina.decode(bytes)))
        Entregar(m);
    if (FEnquadrador.Pendente())
        FQuieto.start();
    else
        FQuieto.stop();
}

// Both framed messages and quiet-timer flushes come through here, so blank ones are filtered in a
// single place and never use up room in the queue.
void TReceptorMensagens::Entregar(const QString &mensagem)
{
    const QString texto = mensagem.trimmed();
    if (texto.isEmpty())
        return;
    // A false result means a message was lost for lack of room, which is what gets counted below.
    if (FFila.Adicionar(texto, FOrigem, FCota))
        return;
    // A flood would otherwise write a line per message it loses.
    ++FDescartadas;
    // Losses inside the interval are only counted. If 50 messages are lost after a warning and one
    // more after AvisoDescarteMs has passed, that one reports 51 and the count restarts at 0. No
    // timer reports the count, so it waits for the next loss.
    if (!FProximoAviso.hasExpired())
        return;
    qCWarning(lcThread).noquote() << "conveyor messages are not being taken:" << FDescartadas
                                  << "of the oldest dropped (connection" << FOrigem << ")";
    FEstado->Monitorar(QStringLiteral("Mensagem da esteira descartada: fila cheia"));
    FDescartadas = 0;
    FProximoAviso.setRemainingTime(AvisoDescarteMs);
}

// --- the common part -----------------------------------------------------------

TLigacaoMensagens::TLigacaoMensagens(std::shared_ptr<TEstadoEstacao> estado, TFilaMensagens &fila)
    : TLigacaoLinha(std::move(estado)), FFila(fila), FPagina(platform::CodePage::configured())
{}

// Releases the set's client and server alike, whichever conveyor this link serves, because the
// device set has a place for both.
void TLigacaoMensagens::Fechar()
{
    if (!FDispositivos)
        return;
    LiberarDispositivo(FDispositivos->ssClientAutomatizacao);
    LiberarDispositivo(FDispositivos->ssServerAutomatizacao);
}

// Wakes a reader blocked in ProximaMensagem so that it looks at its stop condition again; no
// message is added.
void TLigacaoMensagens::AcordarDispositivos()
{
    FFila.Notificar();
}

// Waits for the next message that differs from the last one taken, or gives nothing when the wait
// is ended. Starting with no previous value, A, A, B, A comes out as A, B, A: only a repeat
// directly after its equal is dropped. The value compared lives in the shared station state, so it
// is not lost with this link object.
std::optional<QString> TLigacaoMensagens::ProximaMensagem(TCicloLeitura &ciclo)
{
    for (;;) {
        // FOrigem is filled with the connection of the message taken. Skipped repeats overwrite it
        // too, but on return it belongs to the message returned, which Responder relies on.
        const std::optional<QString> m =
            FFila.Tomar([&ciclo] { return ciclo.Parar(); }, ciclo.SinalTerminado(), &FOrigem);
        if (!m)
            return std::nullopt;
        if (m->isEmpty() || *m == FEstado->vControleValor)
            continue; // the conveyor said it again
        // Stored before the box is processed, so a text whose box ends in error is also treated as
        // a repeat if it comes again next.
        FEstado->vControleValor = *m;
        return m;
    }
}

// --- Aplipack ------------------------------------------------------------------

TLigacaoAplipack::TLigacaoAplipack(std::shared_ptr<TEstadoEstacao> estado)
    : TLigacaoMensagens(estado, estado->vMensagensEsteira)
{}

// Reuses the set's client when there is one and creates it otherwise. A failure to connect does
// not stop the set-up: the client stays in the set, where Reabrir can try it again.
void TLigacaoAplipack::Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
                             bool continuacao)
{
    FDispositivos = dispositivos;
    TClientSocket *cliente = FDispositivos->ssClientAutomatizacao;
    if (continuacao && cliente)
        return; // handed over as it is, connected or being connected again by the watch
    const bool novo = cliente == nullptr;
    if (novo) {
        cliente = new TClientSocket(FDispositivos);
        // The receiver is a child of the client, so both go together and the raw pointers captured
        // below stay valid for as long as the signal can fire.
        auto *receptor = new TReceptorMensagens(cliente, FEstado, FFila, false, FPagina);
        // The client hands over text while the receiver wants bytes: toLatin1 turns each character
        // back into one byte, so that the configured code page does the real decoding.
        QObject::connect(cliente, &TClientSocket::readyRead, receptor,
                         [cliente, receptor] { receptor->Receber(cliente->readAll().toLatin1()); });
        // Errors are not shown: the watch tells a conveyor that is not there.
        FDispositivos->ssClientAutomatizacao = cliente;
    }
    // The synthetic "all lines" row takes the address of the first Aplipack line.
    const bool todas =
        instantaneo.valor(instantaneo.Empresa, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble() == 0;
    // An ID_LINHA_PRODUCAO that is null or not a number also converts to 0 and so takes the
    // Aplipack line's address.
    const QString host =
        todas ? instantaneo.valor(instantaneo.LinhaAplipack, QStringLiteral("HOST_AUTOMATIZACAO")).toString()
              : ValorDaLinha(instantaneo, QStringLiteral("HOST_AUTOMATIZACAO")).toString();
    const int porta =
        todas ? instantaneo.valor(instantaneo.LinhaAplipack, QStringLiteral("PORT_AUTOMATIZACAO")).toInt()
              : ValorDaLinha(instantaneo, QStringLiteral("PORT_AUTOMATIZACAO")).toInt();
    // A client that is already active keeps its connection; the host and port just read are
    // applied only to one that is not.
    if (!cliente->isActive()) {
        cliente->close();
        // Only a reused client can have an old connection to let go. The pause blocks the calling
        // thread.
        if (!novo)
            QThread::msleep(250); // lets the old connection go
        cliente->setHost(host);
        cliente->setPort(porta);
        try {
            cliente->open();
        } catch (const std::exception &e) {
            platform::ui::MessageService::warning(NaoFoiPossivelAbrir(QString::fromUtf8(e.what())));
        }
    }
    VerificarConexaoSocket(cliente);
    FDispositivos->Configurados = true;
    qCInfo(lcThread).noquote() << "Aplipack conveyor at" << host + QLatin1Char(':') + QString::number(porta)
                               << (cliente->isActive() ? "connected" : "not connected yet");
}

// An empty result means the wait was ended. On a parsing or identification error the raw text is
// returned with the reason in caixa.vERRO, so the caller must look at vERRO before treating the
// result as a box; only the last return gives the text built from the parsed fields and the
// pre-label number.
QString TLigacaoAplipack::ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    caixa.vERRO.clear();
    ciclo.Monitoragem(QStringLiteral("Aplipack"));
    ciclo.Monitoragem(QStringLiteral("Aguardando Valor"));
    const std::optional<QString> texto = ProximaMensagem(ciclo);
    if (!texto)
        return {};
    const DecisoesCaixa::TTextoAplipack lido = DecisoesCaixa::LerTextoAplipack(*texto);
    caixa.vERRO = lido.FErro;
    if (!caixa.vERRO.isEmpty())
        return *texto;
    const std::optional<qlonglong> pre = ciclo.IdentificarPreEtiquetaAlfa(lido.FIdAlfa, caixa, entre);
    if (!pre || !caixa.vERRO.isEmpty())
        return *texto;
    return DecisoesCaixa::CaixaAplipack(lido, *pre);
}

// Empty means nothing to report, which includes having no client at all. An inactive client at
// host plc1, port 5000, gives "esteira (plc1:5000)".
QString TLigacaoAplipack::Indisponivel() const
{
    TClientSocket *cliente = FDispositivos ? FDispositivos->ssClientAutomatizacao.data() : nullptr;
    if (!cliente || cliente->isActive())
        return {};
    return QStringLiteral("esteira (%1:%2)").arg(cliente->host()).arg(cliente->port());
}

// Handles silence first and reconnection second, so a client closed for silence can be opened
// again in the same pass. One still connecting is left alone, since another open would disturb the
// attempt under way.
void TLigacaoAplipack::Reabrir()
{
    TClientSocket *cliente = FDispositivos ? FDispositivos->ssClientAutomatizacao.data() : nullptr;
    if (!cliente)
        return;
    // A conveyor that stopped sending without closing (powered off, hung, a
    // link cut somewhere) looks connected for ever: past its limit of silence
    // it is taken as gone and connected to again.
    const qint64 silencio = qint64(TDispositivosEstacao::SegundosSilencioEsteira()) * 1000;
    // A limit of 0 seconds turns the check off. With 30 seconds, the client is closed from 30000
    // ms of silence on.
    if (silencio > 0 && cliente->silentMs() >= silencio) {
        qCWarning(lcDispositivos).noquote()
            << "conveyor" << cliente->host() + QLatin1Char(':') + QString::number(cliente->port())
            << "silent for" << cliente->silentMs() / 1000 << "s: connecting again";
        FEstado->Monitorar(QStringLiteral("Esteira sem comunicação há %1 s: conectando de novo")
                               .arg(cliente->silentMs() / 1000));
        cliente->close();
    }
    // A conveyor that went away is connected to again.
    if (!cliente->isActive() && !cliente->isConnecting())
        TDispositivosEstacao::TentarAbrir([cliente] { cliente->open(); });
}

void TLigacaoAplipack::Aguardando()
{
    emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
}

void TLigacaoAplipack::Sincronizar()
{
    emit FEstado->Status(QStringLiteral("Executando Processo..."));
}

// --- Vimbrel -------------------------------------------------------------------

TLigacaoVimbrel::TLigacaoVimbrel(std::shared_ptr<TEstadoEstacao> estado)
    : TLigacaoMensagens(estado, estado->vMensagensEsteira)
{}

// Sets up the listening server, reusing the set's one if present. Port, listen address, peers and
// limits are applied only while it is not active, so changed settings have no effect on a server
// that is already listening.
void TLigacaoVimbrel::Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
                            bool continuacao)
{
    FDispositivos = dispositivos;
    TServerSocket *servidor = FDispositivos->ssServerAutomatizacao;
    if (continuacao && servidor)
        return;
    const bool novo = servidor == nullptr;
    if (novo) {
        servidor = new TServerSocket(FDispositivos);
        auto estado = FEstado;
        const platform::CodePage pagina = FPagina;
        // The state and code page are captured by value, not through this link: the server stays
        // in the device set across a continuation and may accept connections after this object is
        // gone.
        QObject::connect(
            servidor, &TServerSocket::clientConnected, servidor, [estado, pagina](QTcpSocket *socket) {
                // Each connection gets its own receiver, so halves of messages from two peers
                // never mix. The connection's id travels with its messages for the answer, and the
                // quota bounds how much of the shared queue one peer can fill.
                auto *receptor =
                    new TReceptorMensagens(socket, estado, estado->vMensagensEsteira, true, pagina,
                                           TServerSocket::connectionId(socket), CotaPorConexao);
                QObject::connect(socket, &QTcpSocket::readyRead, receptor,
                                 [socket, receptor] { receptor->Receber(socket->readAll()); });
                qCInfo(lcThread).noquote() << "Vimbrel conveyor connected from"
                                           << platform::net::plainAddress(socket->peerAddress()).toString();
            });
        FDispositivos->ssServerAutomatizacao = servidor;
    }
    const int porta = ValorDaLinha(instantaneo, QStringLiteral("PORT_AUTOMATIZACAO")).toInt();
    // The old listener is closed before the settings change, and open comes last so that it starts
    // with the new port, filter and limits.
    if (!servidor->isActive()) {
        servidor->close();
        if (!novo)
            QThread::msleep(250);
        servidor->setPort(porta);
        servidor->setListenAddress(
            platform::Settings::value(QStringLiteral("automation/listenAddress")).toString());
        servidor->setPeerFilter(
            PeersPermitidos(ValorDaLinha(instantaneo, QStringLiteral("HOST_AUTOMATIZACAO")).toString()));
        servidor->setMaxConnections(MaximoConexoes);
        servidor->setIdleSeconds(SegundosDeSetting(QStringLiteral("automation/idleSeconds"), 600));
        try {
            servidor->open();
        } catch (const std::exception &e) {
            platform::ui::MessageService::warning(NaoFoiPossivelAbrir(QString::fromUtf8(e.what())));
        }
    }
    FDispositivos->Configurados = true;
    qCInfo(lcThread).noquote() << "Vimbrel conveyor server on port" << porta
                               << (servidor->isActive() ? "listening" : "not listening") << "for peers"
                               << servidor->peerFilter().toString();
}

// The message is passed on unparsed and without identifying the line. ProximaMensagem skips empty
// messages, so an empty result can only mean that the wait was ended.
QString TLigacaoVimbrel::ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &)
{
    caixa.vERRO.clear();
    const std::optional<QString> texto = ProximaMensagem(ciclo);
    return texto ? *texto : QString();
}

QString TLigacaoVimbrel::Indisponivel() const
{
    TServerSocket *servidor = FDispositivos ? FDispositivos->ssServerAutomatizacao.data() : nullptr;
    if (!servidor || servidor->isActive())
        return {};
    return QStringLiteral("servidor da esteira (porta %1)").arg(servidor->port());
}

// Opens with the port, filter and limits Abrir left on the server; no setting is read again here.
void TLigacaoVimbrel::Reabrir()
{
    // A server that could not listen (its port taken a moment) listens again.
    TServerSocket *servidor = FDispositivos ? FDispositivos->ssServerAutomatizacao.data() : nullptr;
    if (servidor && !servidor->isActive())
        TDispositivosEstacao::TentarAbrir([servidor] { servidor->open(); });
}

void TLigacaoVimbrel::Aguardando()
{
    emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TLigacaoVimbrel::Sincronizar()
{
    emit FEstado->Status(QStringLiteral("Lendo Peso..."));
}

// The setting replaces the line's host rather than adding to it: with "plc2" configured, a line
// host "plc1" is ignored, while a setting of blanks only counts as unset and "plc1" is used.
// Entries that cannot be read are logged and the rest still apply.
platform::net::PeerFilter TLigacaoVimbrel::PeersPermitidos(const QString &hostDaLinha)
{
    const QString configurado =
        platform::Settings::value(QStringLiteral("automation/allowedPeers")).toString();
    const QString lista = configurado.trimmed().isEmpty() ? hostDaLinha.trimmed() : configurado;
    QStringList ilegiveis;
    const platform::net::PeerFilter filtro = platform::net::PeerFilter::parse(lista, &ilegiveis);
    if (!ilegiveis.isEmpty())
        qCWarning(lcThread).noquote() << "conveyor peers that cannot be read (or looked up), left out:"
                                      << ilegiveis.join(QStringLiteral(", "));
    return filtro;
}

QString TLigacaoVimbrel::Resposta(const TCaixaProducao &caixa, bool aceita)
{
    return aceita ? QStringLiteral("200: Transação OK") : QStringLiteral("400: ") + caixa.vERRO;
}

// Must be called before the next ProximaMensagem, which overwrites FOrigem. The text is encoded
// and the connection id copied now, because the reading side may have moved on to another box by
// the time the queued call runs.
void TLigacaoVimbrel::Responder(const TCaixaProducao &caixa, bool aceita)
{
    if (!FDispositivos)
        return;
    const QByteArray resposta = FPagina.encode(Resposta(caixa, aceita));
    auto estado = FEstado;
    // The socket is the user-interface thread's; answers keep their order there.
    QMetaObject::invokeMethod(
        FDispositivos,
        [d = FDispositivos, resposta, estado, origem = FOrigem] {
            // Looked up when the call runs, not when it is queued: the server or the connection
            // may have gone in between.
            TServerSocket *servidor = d ? d->ssServerAutomatizacao.data() : nullptr;
            QTcpSocket *conexao = servidor ? servidor->connection(origem) : nullptr;
            if (!conexao) {
                // The box's connection has gone (another peer's must not get
                // its answer): the box is recorded all the same.
                qCWarning(lcThread) << "the Vimbrel connection of the box has gone: answer not sent";
                estado->Monitorar(QStringLiteral("Vimbrel sem conexão: resposta não enviada"));
                return;
            }
            conexao->write(resposta);
        },
        Qt::QueuedConnection);
}
