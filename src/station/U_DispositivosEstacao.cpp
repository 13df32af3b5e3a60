/*
 * Keeps the station's devices open by checking them on a timer. Vigiar() stores how the scale is
 * connected ("S" for the serial port, "I" for the network client), starts the timer and runs a
 * first round at once. A round closes ports whose device is gone, tries to open what is closed,
 * and then lists what still does not work. FAvisado holds the list of the previous round, which
 * decides what is logged and when the ready message is shown.
 */
#include "U_DispositivosEstacao.h"

#include "U_EstadoEstacao.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDispositivos, "producao.station.devices", QtInfoMsg)

namespace {

// A port whose device is gone (a cable or adapter pulled) still reads as
// open: it is closed so that the watch opens it again once it is back.
bool PortaFunciona(TComPort *porta)
{
    if (!porta || !porta->isOpen())
        return false;
    if (QFileInfo::exists(platform::serial::systemLocation(porta->port())))
        return true;
    porta->close();
    return false;
}

// A failed opening is an expected result here, so the exception becomes false and the next round
// tries again.
bool ReabrirPorta(TComPort *porta)
{
    if (!porta || porta->port().trimmed().isEmpty())
        return false;
    try {
        porta->open();
        porta->clearBuffers();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

TDispositivosEstacao::TDispositivosEstacao(std::shared_ptr<TEstadoEstacao> estado, QObject *parent)
    : QObject(parent), FEstado(std::move(estado))
{
    FVigia.setInterval(IntervaloNovaTentativaMs);
    connect(&FVigia, &QTimer::timeout, this, &TDispositivosEstacao::VerificarDispositivos);
}

void TDispositivosEstacao::Vigiar(const QString &comunicacaoBalanca)
{
    // Must be set before the first round, which uses it to choose the scale's device.
    FComunicacaoBalanca = comunicacaoBalanca;
    FVigia.start();
    VerificarDispositivos();
}

void TDispositivosEstacao::Fechar()
{
    // The timer stops first, so no later round reopens a device that is being released.
    FVigia.stop();
    for (QObject *d :
         {static_cast<QObject *>(ComPortLeitor.data()), static_cast<QObject *>(ComPortBalanca.data()),
          static_cast<QObject *>(ssClientBalanca.data()),
          static_cast<QObject *>(ssClientAutomatizacao.data()),
          static_cast<QObject *>(ssServerAutomatizacao.data())})
        if (d)
            LiberarDispositivo(d);
}

// The scale counts only on the connection in use, and devices that do not exist are skipped. An
// empty text means that nothing is missing; two closed ports give "leitor (COM3), balança (COM4)".
QString TDispositivosEstacao::Indisponiveis() const
{
    QStringList faltam;
    if (ComPortLeitor && !ComPortLeitor->isOpen())
        faltam << QStringLiteral("leitor (%1)").arg(ComPortLeitor->port());
    if (FComunicacaoBalanca == QLatin1String("S") && ComPortBalanca && !ComPortBalanca->isOpen())
        faltam << QStringLiteral("balança (%1)").arg(ComPortBalanca->port());
    if (FComunicacaoBalanca == QLatin1String("I") && ssClientBalanca && !ssClientBalanca->isActive())
        faltam << QStringLiteral("balança (%1:%2)").arg(ssClientBalanca->host()).arg(ssClientBalanca->port());
    return faltam.join(QStringLiteral(", "));
}

void TDispositivosEstacao::VerificarDispositivos()
{
    if (ComPortLeitor && !PortaFunciona(ComPortLeitor))
        ReabrirPorta(ComPortLeitor);
    if (FComunicacaoBalanca == QLatin1String("S") && ComPortBalanca && !PortaFunciona(ComPortBalanca))
        ReabrirPorta(ComPortBalanca);
    if (FComunicacaoBalanca == QLatin1String("I") && ssClientBalanca && !ssClientBalanca->isActive()) {
        try {
            // Connecting completes through the event loop; the next round sees it.
            ssClientBalanca->close();
            ssClientBalanca->open();
        } catch (const std::exception &) {
        }
    }
    const QString faltam = Indisponiveis();
    // Logged only when the list changes, so a device that stays away does not fill the log.
    if (faltam != FAvisado) {
        if (faltam.isEmpty())
            qCInfo(lcDispositivos) << "every device of the station is working again";
        else
            qCWarning(lcDispositivos).noquote() << "not working:" << faltam << "- trying again every"
                                                << IntervaloNovaTentativaMs / 1000 << "s";
    }
    // The warning is repeated each round while something is missing; the ready message goes out
    // once, when the list becomes empty.
    if (!faltam.isEmpty())
        emit FEstado->Status(QStringLiteral("ATENÇÃO! Sem comunicação: %1. Nova tentativa em %2 s...")
                                 .arg(faltam)
                                 .arg(IntervaloNovaTentativaMs / 1000));
    else if (!FAvisado.isEmpty())
        emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
    FAvisado = faltam;
}
