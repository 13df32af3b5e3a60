#pragma once

#include "devices/Rotinas.h"
#include "devices/U_DispositivoBalanca.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class TEstadoEstacao;
class TLigacaoLinha;
class TSessaoOPC;

// The devices of a running station: the reader, the scale (a serial port or
// a TCP client behind one interface) and the conveyor sockets. They live on the user-interface
// thread, owned by this object, which the window keeps from the start of
// the station to its stop: the periodic restart of the reading thread hands
// them, open, to the next thread, so that no text is lost in between and
// nothing piles up restart after restart.
//
// While the station runs it watches the devices of the running thread's
// link, which knows them: one that is not open (unplugged, not there at the
// start, a conveyor that went away) is shown in the status line and opened
// again every few seconds, and used as soon as it answers. The Aplipack
// conveyor never hears from the station, so a connection that has brought
// nothing for SegundosSilencioEsteira() is dropped and made again.
class TDispositivosEstacao : public QObject
{
    Q_OBJECT
public:
    explicit TDispositivosEstacao(std::shared_ptr<TEstadoEstacao> estado, QObject *parent = nullptr);

    QPointer<TComPort> ComPortLeitor;
    QPointer<TComDataPacket> DataPacketLeitor;
    QPointer<TDispositivoBalanca> DispositivoBalanca;
    QPointer<TClientSocket> ssClientAutomatizacao;
    QPointer<TServerSocket> ssServerAutomatizacao;
    // The Asuan PLC's session (the library itself stays loaded for the process).
    std::shared_ptr<TSessaoOPC> SessaoOPC;
    // The first thread has created and configured them.
    bool Configurados = false;

    // Starts watching the devices of `ligacao` (the link of the thread that
    // runs now; a restart's thread hands over its own).
    void Vigiar(std::weak_ptr<TLigacaoLinha> ligacao);
    // Closes every device and stops watching.
    void Fechar();
    // What is not working now, for the status line; empty when all is.
    QString Indisponiveis() const;
    // One round of the watch; public for the tests.
    void VerificarDispositivos();

    static constexpr int IntervaloNovaTentativaMs = 3000;
    // How long the Aplipack conveyor may send nothing before its connection
    // is taken as lost (automation/silenceSeconds; 0: never).
    static int SegundosSilencioEsteira();
    static constexpr int SilencioEsteiraPadrao = 600;
    // How long a scale on the network may send nothing before its connection
    // is taken as lost (scale/silenceSeconds; 0: never). A scale sends
    // several frames a second while it is on.
    static int SegundosSilencioBalanca();
    static constexpr int SilencioBalancaPadrao = 60;

    // Opens what `abrir` opens, a failure only logged: the watch tries again.
    static void TentarAbrir(const std::function<void()> &abrir);

private:
    std::shared_ptr<TEstadoEstacao> FEstado;
    std::weak_ptr<TLigacaoLinha> FLigacao;
    QTimer FVigia;
    QString FAvisado; // the last state logged, so a down device is logged once
};
