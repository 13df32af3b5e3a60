#pragma once

#include "Rotinas.h"

#include <QObject>
#include <QString>

// A scale as the station reaches it, whatever the transport: bytes come in,
// whole frames go out through Recebido(), each one frame as the packet
// splitter (TComDataPacket) cut it between the model's start and end
// characters, untrimmed; never a part of one. One implementation per
// transport, made by Criar() from the kind of scale the ERP names:
//   "S"  a serial port (TComPort) feeding the splitter;
//   "I"  a TCP client (TClientSocket) feeding it each chunk as the network
//        delivered it.
// Criar() is the one place that looks at the kind: the station asks the
// device everything else.
//
// States:
//   made      closed, nothing set up; Aberto() false.
//   Abrir     closes the device, sets it up from the record and opens it;
//             answers Aberto(). What goes wrong is told to the operator or
//             logged as the port routines do. The serial port then looks for
//             the scale on other ports when the record asks for it
//             (DetectarPortaSerialBalanca); the TCP client waits a moment
//             for its connection (VerificarConexaoSocket) and, when that was
//             not enough, goes on connecting: it may turn open later.
//   open      Aberto() true; Recebido() carries what arrives.
//   down      the device stopped working (unplugged, the connection lost).
//             Aberto() turns false once the transport notices; a serial port
//             whose device went away still reads as open until Reabrir.
//   Reabrir   a device that works is left as it is; any other is opened
//             again with the settings of the last Abrir (the serial port on
//             the port detection left it on), with no word to the operator:
//             the station's watch calls it every few seconds. Answers
//             whether it is open; a TCP client connects through the event
//             loop, so it answers false and Aberto() turns true later.
//   Fechar    closed on return; nothing arrives until Abrir or Reabrir. A
//             serial port keeps its settings in PORT.INI first.
// Erro() tells a failure of the transport when it happens, in the
// transport's words (a socket error; a serial port that did not open again);
// it changes nothing: Aberto() tells the state.
//
// A device lives on its owner's thread (the window's): it is called there
// and its signals come from there.
class TDispositivoBalanca : public QObject
{
    Q_OBJECT
public:
    // The device for the kind of scale `parametro` names: `atual` (one handed
    // over by the thread before) while it is of that kind, else a new closed
    // device owned by `dono`. Null for any other kind.
    static TDispositivoBalanca *Criar(const TParametrizacaoPeriferico &parametro, QObject *dono,
                                      TDispositivoBalanca *atual = nullptr);

    virtual bool Abrir(const TParametrizacaoPeriferico &parametro) = 0;
    virtual void Fechar() = 0;
    virtual bool Aberto() const = 0;
    virtual bool Reabrir() = 0;

    // Drops what the transport received and has not delivered yet (a TCP
    // client delivers each chunk as it arrives: nothing waits there).
    virtual void LimparBuffers() = 0;
    // Delivers at once, through Recebido(), the whole frames of what the
    // transport has received and not delivered yet, so that a caller sees
    // everything the scale sent before the moment it calls: bytes waiting in
    // the serial port or the socket and in the system behind them.
    virtual void Entregar() = 0;
    // How long an open connection has brought nothing (a scale on the network
    // that stopped sending without closing looks connected for ever); 0 where
    // the transport cannot tell or nothing is open.
    virtual qint64 SilencioMs() const { return 0; }
    // Where the scale is, as the status line names it: "COM1", "10.0.0.5:9104".
    virtual QString Endereco() const = 0;
    // Whether the scale is reached over the network (its frames are the
    // window's socket text) rather than on a serial port.
    virtual bool PorRede() const = 0;

signals:
    void Recebido(const QString &texto);
    void Erro(const QString &mensagem);

protected:
    explicit TDispositivoBalanca(const QString &comunicacao, QObject *dono)
        : QObject(dono), FComunicacao(comunicacao)
    {}

private:
    QString FComunicacao; // the kind of scale it was made for
};
