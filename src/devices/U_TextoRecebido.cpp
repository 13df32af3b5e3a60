/*
 * Hands the latest text between threads through one mutex and one condition variable. Storing a
 * text raises the version and wakes the waiters, which test the text itself or compare versions.
 * Interruption outranks a text that is ready, and lasts until Rearmar.
 */
#include "U_TextoRecebido.h"

void TTextoRecebido::Atribuir(const QString &texto)
{
    {
        std::lock_guard lock(FMutex);
        FTexto = texto;
        // Without this, Tomar would hand out the previous text's number with this one.
        FMarca.reset();
        ++FVersao;
    }
    FMudou.notify_all();
}

void TTextoRecebido::Atribuir(const QString &texto, std::uint64_t marca)
{
    {
        std::lock_guard lock(FMutex);
        FTexto = texto;
        FMarca = marca;
        ++FVersao;
    }
    FMudou.notify_all();
}

QString TTextoRecebido::Texto() const
{
    std::lock_guard lock(FMutex);
    return FTexto;
}

void TTextoRecebido::Limpar()
{
    // An empty text is stored like any other: with version 4 seen, AguardarNovo returns an empty
    // string, not nothing.
    Atribuir(QString());
}

std::uint64_t TTextoRecebido::Versao() const
{
    std::lock_guard lock(FMutex);
    return FVersao;
}

std::optional<QString> TTextoRecebido::Aguardar(const std::function<bool(const QString &)> &aceito,
                                                std::optional<Relogio::time_point> limite) const
{
    std::unique_lock lock(FMutex);
    // `aceito` runs with FMutex held and possibly several times, so it must not call back into
    // this object.
    const auto pronto = [&] { return FInterrompido || aceito(FTexto); };
    ++FEsperando;
    // Lowers the count even if `aceito` throws; declared after the lock, it is destroyed while the
    // mutex is still held.
    struct Saida
    {
        int &n;
        ~Saida() { --n; }
    } saida{FEsperando};
    if (limite)
        FMudou.wait_until(lock, *limite, pronto);
    else
        FMudou.wait(lock, pronto);
    if (FInterrompido || !aceito(FTexto))
        return std::nullopt;
    return FTexto;
}

std::optional<QString> TTextoRecebido::Tomar(const std::function<bool(const QString &)> &aceito,
                                             std::optional<std::uint64_t> *marca)
{
    std::unique_lock lock(FMutex);
    ++FEsperando;
    FMudou.wait(lock, [&] { return FInterrompido || aceito(FTexto); });
    --FEsperando;
    if (FInterrompido || !aceito(FTexto))
        return std::nullopt;
    QString texto;
    texto.swap(FTexto);
    if (marca)
        *marca = FMarca;
    FMarca.reset();
    // Emptying the field counts as a change; taking an already empty text does not.
    if (!texto.isEmpty())
        ++FVersao;
    return texto;
}

std::optional<QString> TTextoRecebido::AguardarNovo(std::uint64_t vista, Relogio::time_point limite,
                                                    std::uint64_t *versao) const
{
    std::unique_lock lock(FMutex);
    // The condition is tested before sleeping: with `vista` 7 and FVersao 9 it returns at once
    // with the latest text, and the one between is skipped.
    const bool novo = FMudou.wait_until(lock, limite, [&] { return FInterrompido || FVersao != vista; });
    if (versao)
        *versao = FVersao;
    if (!novo || FInterrompido)
        return std::nullopt;
    return FTexto;
}

void TTextoRecebido::Interromper()
{
    {
        std::lock_guard lock(FMutex);
        FInterrompido = true;
    }
    FMudou.notify_all();
}

void TTextoRecebido::Rearmar()
{
    std::lock_guard lock(FMutex);
    FInterrompido = false;
}

bool TTextoRecebido::Interrompido() const
{
    std::lock_guard lock(FMutex);
    return FInterrompido;
}

std::optional<QString> TTextoRecebido::AguardarNovo(std::uint64_t vista, Relogio::time_point limite,
                                                    std::uint64_t *versao,
                                                    const std::atomic<bool> &parar) const
{
    std::unique_lock lock(FMutex);
    ++FEsperando;
    const bool novo =
        FMudou.wait_until(lock, limite, [&] { return FInterrompido || parar.load() || FVersao != vista; });
    --FEsperando;
    if (versao)
        *versao = FVersao;
    // A stop wins over a new text, though `versao` has already received the current number.
    if (!novo || FInterrompido || parar.load() || FVersao == vista)
        return std::nullopt;
    return FTexto;
}

void TTextoRecebido::Notificar()
{
    {
        // `parar` changes outside the mutex; without this lock the wake-up could fall between a
        // waiter's test and its sleep, and be lost.
        std::lock_guard lock(FMutex);
    }
    FMudou.notify_all();
}

int TTextoRecebido::Esperando() const
{
    std::lock_guard lock(FMutex);
    return FEsperando;
}
