#include "U_MensagensEsteira.h"

#include <algorithm>

namespace {

bool FimDeMensagem(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0) || c == QChar(3);
}

} // namespace

void TEnquadradorMensagens::Encerrar(QStringList &saida)
{
    if (!FAtual.isEmpty())
        saida << FAtual;
    FAtual.clear();
    FViuPercentual = false;
    FDescartando = false;
}

QStringList TEnquadradorMensagens::Receber(const QString &pedaco)
{
    QStringList saida;
    for (const QChar c : pedaco) {
        if (FimDeMensagem(c)) {
            Encerrar(saida);
            continue;
        }
        if (!FDescartando) {
            if (FAtual.size() >= FMaximo) {
                // Cut: what was held goes as it is; the rest of the message,
                // up to its end, is dropped.
                saida << FAtual;
                FAtual.clear();
                FDescartando = true;
            } else {
                FAtual += c;
            }
        }
        if (c == QLatin1Char('%')) {
            FViuPercentual = true;
        } else if (FFimNaCaixa && FViuPercentual && c == QLatin1Char('g')) {
            // The end of a box string ends a cut message's rest too, so the
            // boxes after it are not lost.
            Encerrar(saida);
        }
    }
    return saida;
}

QString TEnquadradorMensagens::Esvaziar()
{
    QString texto;
    texto.swap(FAtual);
    FViuPercentual = false;
    FDescartando = false;
    return texto;
}

void TEnquadradorMensagens::Limpar()
{
    Esvaziar();
}

void TFilaMensagens::DescartarDe(quint64 origem)
{
    const auto i =
        std::find_if(FFila.begin(), FFila.end(), [origem](const TMensagem &m) { return m.Origem == origem; });
    if (i == FFila.end())
        return;
    FFila.erase(i);
    if (--FPorOrigem[origem] <= 0)
        FPorOrigem.erase(origem);
}

bool TFilaMensagens::Adicionar(const QString &mensagem, quint64 origem, int cota)
{
    bool cabia = true;
    {
        std::lock_guard lock(FMutex);
        const auto propria = FPorOrigem.find(origem);
        if (propria != FPorOrigem.end() && propria->second >= std::max(1, cota)) {
            DescartarDe(origem);
            cabia = false;
        } else if (int(FFila.size()) >= Capacidade) {
            const auto maior =
                std::max_element(FPorOrigem.begin(), FPorOrigem.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
            DescartarDe(maior->first);
            cabia = false;
        }
        FFila.push_back({mensagem, origem});
        ++FPorOrigem[origem];
        FUltima = mensagem;
    }
    FMudou.notify_all();
    return cabia;
}

std::optional<QString> TFilaMensagens::Tomar(const std::function<bool()> &parar,
                                             const std::atomic<bool> &terminado, quint64 *origem)
{
    std::unique_lock lock(FMutex);
    FMudou.wait(lock, [&] { return !FFila.empty() || parar() || terminado.load(); });
    // A message that is there is taken on a restart (the box goes first),
    // not on a stop.
    if (FFila.empty() || terminado.load())
        return std::nullopt;
    TMensagem m = std::move(FFila.front());
    FFila.pop_front();
    if (--FPorOrigem[m.Origem] <= 0)
        FPorOrigem.erase(m.Origem);
    if (origem)
        *origem = m.Origem;
    return std::move(m.Texto);
}

QString TFilaMensagens::Ultima() const
{
    std::lock_guard lock(FMutex);
    return FUltima;
}

int TFilaMensagens::Tamanho() const
{
    std::lock_guard lock(FMutex);
    return int(FFila.size());
}

void TFilaMensagens::Limpar()
{
    std::lock_guard lock(FMutex);
    FFila.clear();
    FPorOrigem.clear();
}

void TFilaMensagens::Notificar()
{
    // Taking the lock orders the wake-up after a waiter's look at its condition.
    {
        std::lock_guard lock(FMutex);
    }
    FMudou.notify_all();
}
