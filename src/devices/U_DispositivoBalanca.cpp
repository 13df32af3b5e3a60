// The scale's device, one implementation per transport.

#include "U_DispositivoBalanca.h"

namespace {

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
        FPacote->setStartString(parametro.CaracterInicio ? QString(QChar(parametro.CaracterInicio))
                                                         : QString());
        FPacote->setStopString(parametro.CaracterFim ? QString(QChar(parametro.CaracterFim)) : QString());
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

    QString Endereco() const override { return FPorta->port(); }
    bool QuadrosInteiros() const override { return true; }

private:
    TComPort *FPorta;
    TComDataPacket *FPacote;
};

// A scale on the network: the client, whose chunks go out as they arrive.
class TBalancaTcp final : public TDispositivoBalanca
{
public:
    TBalancaTcp(const QString &comunicacao, QObject *dono)
        : TDispositivoBalanca(comunicacao, dono), FCliente(new TClientSocket(this))
    {
        connect(FCliente, &TClientSocket::readyRead, this, [this] { emit Recebido(FCliente->readAll()); });
        connect(FCliente, &TClientSocket::errorOccurred, this, &TDispositivoBalanca::Erro);
    }

    bool Abrir(const TParametrizacaoPeriferico &parametro) override
    {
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
            FCliente->open();
        } catch (const std::exception &e) {
            const auto *falha = dynamic_cast<const platform::Error *>(&e);
            emit Erro(falha ? falha->message() : QString::fromLocal8Bit(e.what()));
        }
        return false;
    }

    void LimparBuffers() override {}
    QString Endereco() const override
    {
        return FCliente->host() + QLatin1Char(':') + QString::number(FCliente->port());
    }
    bool QuadrosInteiros() const override { return false; }

private:
    TClientSocket *FCliente;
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
