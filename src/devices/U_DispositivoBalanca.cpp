// The scale's device, one implementation per transport.

#include "U_DispositivoBalanca.h"

namespace {

// Where a scale's frame begins and ends, whatever the transport: between the
// model's start and end characters. A model with no end character sends
// frames of a fixed length after the start character; `tamanhoSemFim` is
// the transport's length when the record gives none (0: each text as it comes).
// Only whole frames reach the station: one cut short by a pause of the line
// waits for its end, and is dropped when the scale starts a new one.
void DefinirQuadros(TComDataPacket *pacote, const TParametrizacaoPeriferico &parametro,
                    qsizetype tamanhoSemFim)
{
    pacote->setStartString(parametro.CaracterInicio ? QString(QChar(parametro.CaracterInicio)) : QString());
    pacote->setStopString(parametro.CaracterFim ? QString(QChar(parametro.CaracterFim)) : QString());
    const qsizetype tamanho = parametro.TamanhoBuffer > 0 ? parametro.TamanhoBuffer : tamanhoSemFim;
    pacote->setPacketLength(parametro.CaracterFim ? 0 : tamanho);
}

// A serial scale: the port, and the splitter that cuts its frames.
class TBalancaSerial final : public TDispositivoBalanca
{
public:
    TBalancaSerial(const QString &comunicacao, QObject *dono)
        : TDispositivoBalanca(comunicacao, dono), FPorta(new TComPort(this)),
          FPacote(new TComDataPacket(this))
    {
        FPacote->setPort(FPorta);
        connect(FPacote, &TComDataPacket::packet, this, &TDispositivoBalanca::Recebido);
    }

    bool Abrir(const TParametrizacaoPeriferico &parametro) override
    {
        DefinirQuadros(FPacote, parametro, 0);
        // Closed without writing PORT.INI: only a port being released keeps its settings there.
        if (FPorta->isOpen())
            FPorta->close();
        ConfigurarPortaBalanca(FPorta, parametro);
        DetectarPortaSerialBalanca(parametro, FPorta);
        return FPorta->isOpen();
    }

    void Fechar() override { LiberarDispositivo(FPorta); }
    bool Aberto() const override { return FPorta->isOpen(); }

    bool Reabrir() override
    {
        if (PortaSerialFunciona(FPorta))
            return true;
        QString erro;
        if (ReabrirPortaSerial(FPorta, &erro))
            return true;
        emit Erro(erro);
        return false;
    }

    void LimparBuffers() override
    {
        if (FPorta->isOpen())
            FPorta->clearBuffers();
    }

    void Entregar() override { FPorta->deliverWaiting(); }

    QString Endereco() const override { return FPorta->port(); }
    bool PorRede() const override { return false; }

private:
    TComPort *FPorta;
    TComDataPacket *FPacote;
};

// A scale on the network: the client, and the same splitter as a serial
// scale's, fed every chunk in the order the network delivers them.
class TBalancaTcp final : public TDispositivoBalanca
{
public:
    TBalancaTcp(const QString &comunicacao, QObject *dono)
        : TDispositivoBalanca(comunicacao, dono), FCliente(new TClientSocket(this)),
          FPacote(new TComDataPacket(this))
    {
        connect(FCliente, &TClientSocket::readyRead, this, [this] { FPacote->feed(FCliente->readAll()); });
        connect(FCliente, &TClientSocket::errorOccurred, this, &TDispositivoBalanca::Erro);
        connect(FPacote, &TComDataPacket::packet, this, &TDispositivoBalanca::Recebido);
    }

    bool Abrir(const TParametrizacaoPeriferico &parametro) override
    {
        // Frames of 25 characters when the record tells neither an end nor a length.
        DefinirQuadros(FPacote, parametro, 25);
        ConfigurarPortaBalanca(FCliente, parametro);
        return VerificarConexaoSocket(FCliente);
    }

    void Fechar() override { LiberarDispositivo(FCliente); }
    bool Aberto() const override { return FCliente->isActive(); }

    bool Reabrir() override
    {
        if (FCliente->isActive())
            return true;
        try {
            // Connecting completes through the event loop: Aberto() tells later.
            FCliente->close();
            // A new connection starts mid-stream: nothing of the old one is
            // the beginning of its first frame.
            FPacote->reset();
            FCliente->open();
        } catch (const std::exception &e) {
            const auto *falha = dynamic_cast<const platform::Error *>(&e);
            emit Erro(falha ? falha->message() : QString::fromLocal8Bit(e.what()));
        }
        return false;
    }

    // Nothing waits on the socket; an unfinished frame goes on in what comes next.
    void LimparBuffers() override {}
    void Entregar() override { FCliente->deliverWaiting(); }
    qint64 SilencioMs() const override { return FCliente->silentMs(); }
    QString Endereco() const override
    {
        return FCliente->host() + QLatin1Char(':') + QString::number(FCliente->port());
    }
    bool PorRede() const override { return true; }

private:
    TClientSocket *FCliente;
    TComDataPacket *FPacote;
};

} // namespace

TDispositivoBalanca *TDispositivoBalanca::Criar(const TParametrizacaoPeriferico &parametro, QObject *dono,
                                                TDispositivoBalanca *atual)
{
    const QString &comunicacao = parametro.balancaComunicacao;
    if (atual && atual->FComunicacao == comunicacao)
        return atual;
    if (comunicacao == QLatin1String("S"))
        return new TBalancaSerial(comunicacao, dono);
    if (comunicacao == QLatin1String("I"))
        return new TBalancaTcp(comunicacao, dono);
    return nullptr;
}
