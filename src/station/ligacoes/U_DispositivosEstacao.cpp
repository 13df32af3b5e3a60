#include "station/ligacoes/U_DispositivosEstacao.h"

#include "platform/settings.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ligacoes/U_SessaoOPC.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDispositivos, "producao.station.devices", QtInfoMsg)

TDispositivosEstacao::TDispositivosEstacao(std::shared_ptr<TEstadoEstacao> estado, QObject *parent)
    : QObject(parent), FEstado(std::move(estado))
{
    FVigia.setInterval(IntervaloNovaTentativaMs);
    connect(&FVigia, &QTimer::timeout, this, &TDispositivosEstacao::VerificarDispositivos);
}

void TDispositivosEstacao::Vigiar()
{
    FVigia.start();
    VerificarDispositivos();
}

void TDispositivosEstacao::Fechar()
{
    FVigia.stop();
    LiberarDispositivo(ComPortLeitor);
    LiberarDispositivo(DispositivoBalanca);
    LiberarDispositivo(ssClientAutomatizacao);
    LiberarDispositivo(ssServerAutomatizacao);
    if (SessaoOPC)
        SessaoOPC->Encerrar();
}

QString TDispositivosEstacao::Indisponiveis() const
{
    QStringList faltam;
    if (ComPortLeitor && !ComPortLeitor->isOpen())
        faltam << QStringLiteral("leitor (%1)").arg(ComPortLeitor->port());
    if (DispositivoBalanca && !DispositivoBalanca->Aberto())
        faltam << QStringLiteral("balança (%1)").arg(DispositivoBalanca->Endereco());
    if (ssClientAutomatizacao && !ssClientAutomatizacao->isActive())
        faltam << QStringLiteral("esteira (%1:%2)")
                      .arg(ssClientAutomatizacao->host())
                      .arg(ssClientAutomatizacao->port());
    if (ssServerAutomatizacao && !ssServerAutomatizacao->isActive())
        faltam << QStringLiteral("servidor da esteira (porta %1)").arg(ssServerAutomatizacao->port());
    return faltam.join(QStringLiteral(", "));
}

int TDispositivosEstacao::SegundosSilencioEsteira()
{
    return platform::Settings::nonNegativeInt(QStringLiteral("automation/silenceSeconds"),
                                              SilencioEsteiraPadrao);
}

int TDispositivosEstacao::SegundosSilencioBalanca()
{
    return platform::Settings::nonNegativeInt(QStringLiteral("scale/silenceSeconds"), SilencioBalancaPadrao);
}

void TDispositivosEstacao::TentarAbrir(const std::function<void()> &abrir)
{
    try {
        abrir();
    } catch (const std::exception &e) {
        qCDebug(lcDispositivos) << "cannot open yet:" << e.what();
    }
}

void TDispositivosEstacao::VerificarDispositivos()
{
    if (ComPortLeitor && !PortaSerialFunciona(ComPortLeitor))
        ReabrirPortaSerial(ComPortLeitor);
    // A scale on the network that stopped sending without closing is taken
    // as gone past its limit of silence, like the conveyor below.
    const qint64 silencioBalanca = qint64(SegundosSilencioBalanca()) * 1000;
    if (DispositivoBalanca && silencioBalanca > 0 && DispositivoBalanca->SilencioMs() >= silencioBalanca) {
        const qint64 segundos = DispositivoBalanca->SilencioMs() / 1000;
        qCWarning(lcDispositivos).noquote()
            << "scale" << DispositivoBalanca->Endereco() << "silent for" << segundos << "s: connecting again";
        FEstado->Monitorar(
            QStringLiteral("Balança sem comunicação há %1 s: conectando de novo").arg(segundos));
        DispositivoBalanca->Fechar();
    }
    // A TCP scale connects through the event loop; the next round sees it.
    if (DispositivoBalanca)
        DispositivoBalanca->Reabrir();
    // A conveyor that stopped sending without closing (powered off, hung, a
    // link cut somewhere) looks connected for ever: past its limit of silence
    // it is taken as gone and connected to again.
    const qint64 silencio = qint64(SegundosSilencioEsteira()) * 1000;
    if (ssClientAutomatizacao && silencio > 0 && ssClientAutomatizacao->silentMs() >= silencio) {
        qCWarning(lcDispositivos).noquote()
            << "conveyor"
            << ssClientAutomatizacao->host() + QLatin1Char(':') +
                   QString::number(ssClientAutomatizacao->port())
            << "silent for" << ssClientAutomatizacao->silentMs() / 1000 << "s: connecting again";
        FEstado->Monitorar(QStringLiteral("Esteira sem comunicação há %1 s: conectando de novo")
                               .arg(ssClientAutomatizacao->silentMs() / 1000));
        ssClientAutomatizacao->close();
    }
    // A conveyor that went away is connected to, or listened for, again.
    if (ssClientAutomatizacao && !ssClientAutomatizacao->isActive() && !ssClientAutomatizacao->isConnecting())
        TentarAbrir([this] { ssClientAutomatizacao->open(); });
    if (ssServerAutomatizacao && !ssServerAutomatizacao->isActive())
        TentarAbrir([this] { ssServerAutomatizacao->open(); });
    const QString faltam = Indisponiveis();
    if (faltam != FAvisado) {
        if (faltam.isEmpty())
            qCInfo(lcDispositivos) << "every device of the station is working again";
        else
            qCWarning(lcDispositivos).noquote() << "not working:" << faltam << "- trying again every"
                                                << IntervaloNovaTentativaMs / 1000 << "s";
    }
    if (!faltam.isEmpty())
        emit FEstado->Status(QStringLiteral("ATENÇÃO! Sem comunicação: %1. Nova tentativa em %2 s...")
                                 .arg(faltam)
                                 .arg(IntervaloNovaTentativaMs / 1000));
    else if (!FAvisado.isEmpty())
        emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
    FAvisado = faltam;
}
