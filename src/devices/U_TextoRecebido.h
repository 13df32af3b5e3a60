#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The latest text a device delivered, handed from the user-interface thread
// (the receive handlers replace it) to the reading thread (which copies it or
// waits for it). A text is always replaced and copied whole; a waiting reader
// sleeps until a new text, its deadline or an interruption.
class TTextoRecebido
{
public:
    using Relogio = std::chrono::steady_clock;

    void Atribuir(const QString &texto);
    // The same, with a number kept beside the text until the next one (what
    // another field's version was when this text came): Tomar hands it out
    // with the text, so the two always belong together.
    void Atribuir(const QString &texto, std::uint64_t marca);
    QString Texto() const;
    void Limpar();
    // Counts the texts stored so far; a waiter compares it to see a new one.
    std::uint64_t Versao() const;

    // Waits until `aceito` holds for the current text; nothing when the
    // deadline passed or the wait was interrupted first.
    std::optional<QString> Aguardar(const std::function<bool(const QString &)> &aceito,
                                    std::optional<Relogio::time_point> limite = std::nullopt) const;
    // As Aguardar, and a text accepted is also taken out (the field is left
    // empty), so that each text is handed over once, whoever waits next.
    // `marca`, when given, receives the number stored with the text taken
    // (nothing when it was stored without one).
    std::optional<QString> Tomar(const std::function<bool(const QString &)> &aceito,
                                 std::optional<std::uint64_t> *marca = nullptr);
    // Waits for a text stored after version `vista`; the same outcomes.
    std::optional<QString> AguardarNovo(std::uint64_t vista, Relogio::time_point limite,
                                        std::uint64_t *versao = nullptr) const;

    // The same, also ended when `parar` is set (and Notificar is called).
    std::optional<QString> AguardarNovo(std::uint64_t vista, Relogio::time_point limite,
                                        std::uint64_t *versao, const std::atomic<bool> &parar) const;
    // Wakes every wait so that it looks at its stop condition again.
    void Notificar();
    // How many threads are waiting on this text now.
    int Esperando() const;

    // Ends every wait, present and to come, until Rearmar.
    void Interromper();
    void Rearmar();
    bool Interrompido() const;

private:
    mutable std::mutex FMutex;
    mutable std::condition_variable FMudou;
    QString FTexto;
    std::uint64_t FVersao = 0;
    std::optional<std::uint64_t> FMarca;
    bool FInterrompido = false;
    mutable int FEsperando = 0;
};
