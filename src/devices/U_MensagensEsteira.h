#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// Cuts a conveyor's byte stream (already decoded to characters) into its
// messages. The plants' conveyors send one message per box and the networks
// usually deliver it in one read, but TCP may join two messages in one read
// or split one over two: a message ends at a line end (CR or LF), NUL or ETX,
// or, when `fimNaCaixa`, right after the "g" that ends a box string (the
// first "g" after a "%"). Text with no end yet waits for more, or for the
// caller to take it whole after a quiet time (Esvaziar). A message longer
// than `maximo` characters is cut there and the rest, up to its end (of
// either kind), is dropped, so the held text never grows past `maximo`.
class TEnquadradorMensagens
{
public:
    explicit TEnquadradorMensagens(bool fimNaCaixa, int maximo = TamanhoMaximo)
        : FFimNaCaixa(fimNaCaixa), FMaximo(maximo)
    {}

    // The messages the piece completes, in order (never empty ones).
    QStringList Receber(const QString &pedaco);
    // Text held that has no end yet.
    bool Pendente() const { return !FAtual.isEmpty(); }
    // Takes the text held as a whole message (the peer went quiet).
    QString Esvaziar();
    void Limpar();

    static constexpr int TamanhoMaximo = 512;

private:
    void Encerrar(QStringList &saida);

    bool FFimNaCaixa;
    int FMaximo;
    QString FAtual;
    bool FViuPercentual = false;
    bool FDescartando = false; // the current message was cut: drop up to its end
};

// The conveyor's messages not taken yet, handed from the user-interface
// thread (the socket's handler adds them) to the reading thread (which takes
// them one by one, in order). Bounded: a peer that floods the station loses
// its oldest messages, never the station's memory.
//
// Each message keeps where it came from (`origem`, a connection's number; 0
// for a conveyor with one link), and each origin may hold at most `cota`
// messages: a connection that floods the queue drops its own oldest
// messages, never another's.
class TFilaMensagens
{
public:
    // Adds a message; false when its origin's share (or the whole queue) was
    // full and a message went: the origin's oldest, or when the queue as a
    // whole is full, the oldest of the origin holding the most.
    bool Adicionar(const QString &mensagem, quint64 origem = 0, int cota = Capacidade);
    // Waits for the next message and takes it; nothing when `parar` held with
    // no message there (looked at on every Notificar), or when `terminado` is
    // set: a stopped station leaves the message where it is. `origem`, when
    // given, receives where the message came from.
    std::optional<QString> Tomar(const std::function<bool()> &parar, const std::atomic<bool> &terminado,
                                 quint64 *origem = nullptr);
    // The last message added (kept after it was taken), for the monitor.
    QString Ultima() const;
    int Tamanho() const;
    void Limpar();
    // Wakes a waiting Tomar so that it looks at its stop condition again.
    void Notificar();

    static constexpr int Capacidade = 256;

private:
    mutable std::mutex FMutex;
    std::condition_variable FMudou;
    struct TMensagem
    {
        QString Texto;
        quint64 Origem;
    };
    void DescartarDe(quint64 origem);

    std::deque<TMensagem> FFila;
    std::map<quint64, int> FPorOrigem; // messages waiting, per origin
    QString FUltima;
};
