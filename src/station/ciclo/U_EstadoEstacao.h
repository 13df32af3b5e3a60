#pragma once

#include "devices/U_MensagensEsteira.h"
#include "devices/U_TextoRecebido.h"

#include <QFile>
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

    // What the line's devices received, written by their receive handlers on
    // the user-interface thread and taken by the reading thread's link. Kept
    // here, not in a link, because the periodic restart hands them over.
    // The reader's last text.
    TTextoRecebido vRetornoComPortLeitor;
    // The scale's last whole frame, whatever its transport (serial or TCP).
    TTextoRecebido vRetornoComPortBalanca;
    // The conveyor's messages not taken yet, in order (whichever conveyor
    // the line has: one station runs one line).
    TFilaMensagens vMensagensEsteira;
    // The last conveyor message already taken (reading thread only): the
    // same message again is the conveyor repeating itself, not a new box.
    QString vControleValor;

    // Held by a reading thread while it runs its loop: two threads never
    // process boxes at the same time.
    QMutex TravaCiclo;

    // The monitoring log. Each line goes once, as it comes, to the file of
    // the current reading thread (made on its first line, so a run with
    // nothing monitored leaves no file); the window's memo and the recent
    // lines kept here are bounded.
    std::atomic<bool> Monitorando{false};
    void Monitorar(const QString &linha);
    // The latest lines (at most LinhasRecentes).
    QStringList LinhasMonitoradas() const;
    void LimparMonitoramento();
    // Closes the current file: the next line starts another.
    void EncerrarArquivoMonitoramento();
    static constexpr int LinhasRecentes = 2000;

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
    std::unique_ptr<QFile> FArquivoLog;
};
