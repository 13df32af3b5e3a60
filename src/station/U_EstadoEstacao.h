#pragma once

#include "devices/U_TextoRecebido.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

// What the station window shares with its reading threads. It outlives the
// window while a thread still runs, so a thread never touches a destroyed
// window: everything it tells the window goes through these signals, which
// Qt queues to the window's thread and drops once the window is gone.
class TEstadoEstacao : public QObject
{
    Q_OBJECT
public:
    // Created on the user-interface thread; freed there, whoever lets go last.
    static std::shared_ptr<TEstadoEstacao> Criar();

    // The last text received from each device (written by the receive handlers).
    TTextoRecebido vRetornoComPortLeitor;
    TTextoRecebido vRetornoComPortBalanca;
    TTextoRecebido vRetornossClientBalanca;
    TTextoRecebido vRetornossClientAutomatizacao;
    TTextoRecebido vRetornossServerAutomatizacao;
    // The last conveyor text already taken.
    QString vControleValor;

    // Held by a reading thread while it runs its loop: two threads never
    // process boxes at the same time.
    QMutex TravaCiclo;

    // The monitoring log: kept here so that a thread can save it after the
    // window is gone.
    std::atomic<bool> Monitorando{false};
    void Monitorar(const QString &linha);
    QStringList LinhasMonitoradas() const;
    void LimparMonitoramento();

signals:
    void Status(const QString &texto);
    void LinhaMonitorada(const QString &linha);
    void AtualizarGrade();
    // The reading thread ended on an unexpected error.
    void ErroThread();

private:
    TEstadoEstacao() = default;
    mutable QMutex FMutexLog;
    QStringList FLog;
};
