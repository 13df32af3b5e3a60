// Figures for the scale reader: frames parsed per second by TBalanca, and the
// CPU a reading thread uses while it waits 10 s on the received text.

#include "devices/U_RotinaBalanca.h"
#include "devices/U_TextoRecebido.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Readings are meant to be subtracted from one another. With CLOCK_THREAD_CPUTIME_ID the clock is
// the calling thread's own, so both readings must come from the thread being measured.
double segundos(clockid_t relogio)
{
    timespec t{};
    clock_gettime(relogio, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Sets up one reader before the clock starts, then feeds it the frames in rotation, so five frames
// are parsed 400,000 times each. The list must not be empty, since its size is the divisor of the
// index.
double quadrosPorSegundo(const QStringList &quadros)
{
    TBalanca b;
    b.FPosicaoInicioPeso = 4;
    b.FTamanhoPeso = 6;
    b.FCasasDecimaisPeso = 3;
    b.FPosicaoCaracterEstabilizacao = 1;
    b.FCaracterPesoEstavel = QStringLiteral("S");
    b.FUtilizaEstabilizacaoBalanca = 1;
    constexpr int kQuadros = 2000000;
    const auto inicio = std::chrono::steady_clock::now();
    for (int i = 0; i < kQuadros; ++i)
        b.processarString(quadros.at(i % quadros.size()));
    const std::chrono::duration<double> tempo = std::chrono::steady_clock::now() - inicio;
    return kQuadros / tempo.count();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1 second; the 10 applies only when no
    // argument is given.
    const int segundosOcioso = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QStringList quadros{QStringLiteral("S  001250"), QStringLiteral("M  012345"),
                              QStringLiteral("S  01.250"), QStringLiteral("S  00-125"),
                              QStringLiteral("S  001250\r\n")};
    std::vector<double> medidas;
    for (int i = 0; i < 5; ++i)
        medidas.push_back(quadrosPorSegundo(quadros));
    // Sorted so that index 2 of the five is the median, which one disturbed run cannot shift much.
    std::sort(medidas.begin(), medidas.end());
    std::printf("TBalanca::processarString: %.0f frames/s (median of 5 runs of 2,000,000 frames)\n",
                medidas[2]);

    // Nothing here puts text into it, so the wait below runs to its deadline.
    TTextoRecebido texto;
    double cpu = 0, parede = 0;
    std::thread leitor([&] {
        const double cpu0 = segundos(CLOCK_THREAD_CPUTIME_ID);
        const double parede0 = segundos(CLOCK_MONOTONIC);
        texto.Aguardar([](const QString &t) { return !t.isEmpty(); },
                       TTextoRecebido::Relogio::now() + std::chrono::seconds(segundosOcioso));
        cpu = segundos(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        parede = segundos(CLOCK_MONOTONIC) - parede0;
    });
    // The thread writes cpu and parede through references, so they may be read only after this
    // join.
    leitor.join();
    std::printf("idle reading thread: %.3f ms CPU over %.1f s of waiting (%.5f%% of one core)\n", cpu * 1000,
                parede, 100 * cpu / parede);
    return 0;
}
