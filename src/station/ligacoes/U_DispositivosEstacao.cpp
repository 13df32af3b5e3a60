/*
 * Keeps a running station's devices working: a timer lets the current thread's link reopen what is
 * missing and reports the outcome to the log and the status line. Vigiar starts the rounds with a
 * link, VerificarDispositivos is one round, and Fechar ends them and releases the devices. The
 * link is held weakly, so a round that finds it gone changes nothing.
 */
#include "station/ligacoes/U_DispositivosEstacao.h"

#include "platform/settings.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ligacoes/U_LigacaoLinha.h"
#include "station/ligacoes/U_SessaoOPC.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDispositivos, "producao.station.devices", QtInfoMsg)

TDispositivosEstacao::TDispositivosEstacao(std::shared_ptr<TEstadoEstacao> estado, QObject *parent)
    : QObject(parent), FEstado(std::move(estado))
{
    FVigia.setInterval(IntervaloNovaTentativaMs);
    connect(&FVigia, &QTimer::timeout, this, &TDispositivosEstacao::VerificarDispositivos);
}

void TDispositivosEstacao::Vigiar(std::weak_ptr<TLigacaoLinha> ligacao)
{
    FLigacao = std::move(ligacao);
    FVigia.start();
    VerificarDispositivos();
}

void TDispositivosEstacao::Fechar()
{
    // Stopped first, so that no later round reopens a device released here.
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
    const std::shared_ptr<TLigacaoLinha> ligacao = FLigacao.lock();
    return ligacao ? ligacao->Indisponivel() : QString();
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
        // Shown only when debug output is enabled for this category, whose default level is info.
        qCDebug(lcDispositivos) << "cannot open yet:" << e.what();
    }
}

void TDispositivosEstacao::VerificarDispositivos()
{
    // Between a thread and the next one of a restart the round waits for
    // the next thread's link: the status line stays as it was.
    const std::shared_ptr<TLigacaoLinha> ligacao = FLigacao.lock();
    if (!ligacao)
        return;
    // Reopening comes before the question, so a device that opens at once can already be left out
    // of the report.
    ligacao->Reabrir();
    const QString faltam = ligacao->Indisponivel();
    if (faltam != FAvisado) {
        if (faltam.isEmpty())
            qCInfo(lcDispositivos) << "every device of the station is working again";
        else
            qCWarning(lcDispositivos).noquote() << "not working:" << faltam << "- trying again every"
                                                << IntervaloNovaTentativaMs / 1000 << "s";
    }
    // Repeated in each round while something is missing, whereas the log above speaks only on a
    // change. The ready text goes out once, when the list becomes empty again.
    if (!faltam.isEmpty())
        emit FEstado->Status(QStringLiteral("ATENÇÃO! Sem comunicação: %1. Nova tentativa em %2 s...")
                                 .arg(faltam)
                                 .arg(IntervaloNovaTentativaMs / 1000));
    else if (!FAvisado.isEmpty())
        emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
    // Set last, because both the log and the ready text compare with the previous round.
    FAvisado = faltam;
}
