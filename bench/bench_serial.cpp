// CPU the window's thread spends per scale frame while no box comes: a scale
// on a pseudo-terminal sends a frame at a steady pace, and the thread takes it
// in through
//  - a bare QSerialPort whose readyRead reads it and drops it (what Qt and the
//    kernel cost for a frame, whatever the station does with it);
//  - the station's own chain: SerialPort, PacketSplitter (start and stop
//    characters of the demo scale), the trimmed text stored in a
//    TTextoRecebido nobody waits on.
// The difference is the station's share. A second, silent port stands for the
// reader, polled beside the scale as in the station.
//   bench_serial [FRAMES=2000] [FRAME_MS=5] [ROUNDS=5]

#include "devices/Rotinas.h"
#include "devices/U_TextoRecebido.h"
#include "ptypair.h"

#include <QApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QByteArray kFrame = QByteArrayLiteral("\x02S  001250\r");

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Writes `frames` frames, one every `frameMs`, then returns.
void sendFrames(sim::PtyPair &scale, int frames, int frameMs)
{
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        next += std::chrono::milliseconds(frameMs);
        std::this_thread::sleep_until(next);
        scale.write(kFrame);
    }
}

// Runs the event loop until `received` frames arrived (or a generous
// deadline) and gives the thread's CPU per frame, in microseconds. The
// receiving slot calls `arrived` after counting a frame.
double cpuPerFrame(sim::PtyPair &scale, int frames, int frameMs, const std::atomic<int> &received,
                   std::function<void()> &arrived)
{
    QEventLoop loop;
    arrived = [&] {
        if (received.load() >= frames)
            loop.quit();
    };
    QTimer::singleShot(frames * frameMs * 4 + 10000, &loop, &QEventLoop::quit);
    const double cpu0 = threadCpuSeconds();
    std::thread sender([&] { sendFrames(scale, frames, frameMs); });
    loop.exec();
    const double cpu = threadCpuSeconds() - cpu0;
    sender.join();
    arrived = [] {};
    return received.load() > 0 ? 1e6 * cpu / received.load() : -1;
}

double bareQtPort(int frames, int frameMs)
{
    sim::PtyPair scale, reader;
    QSerialPort port, silent;
    port.setPortName(scale.slavePath());
    silent.setPortName(reader.slavePath());
    if (!port.open(QIODevice::ReadWrite) || !silent.open(QIODevice::ReadWrite))
        return -1;
    std::atomic<int> received = 0;
    std::function<void()> arrived = [] {};
    qsizetype bytes = 0;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        bytes += port.readAll().size();
        received = int(bytes / kFrame.size());
        arrived();
    });
    return cpuPerFrame(scale, frames, frameMs, received, arrived);
}

double stationChain(int frames, int frameMs)
{
    sim::PtyPair scale, reader;
    TComPort port, silent;
    TComDataPacket splitter, readerSplitter;
    port.setPort(scale.slavePath());
    silent.setPort(reader.slavePath());
    try {
        port.open();
        silent.open();
    } catch (const std::exception &) {
        return -1;
    }
    splitter.setPort(&port);
    splitter.setStartString(QStringLiteral("\x02"));
    splitter.setStopString(QStringLiteral("\r"));
    readerSplitter.setPort(&silent);
    readerSplitter.setStopString(QStringLiteral("\r"));
    readerSplitter.setMaxCharacterGap(300);
    readerSplitter.setMaxPartialLength(1024);
    TTextoRecebido texto;
    std::atomic<int> received = 0;
    std::function<void()> arrived = [] {};
    QObject::connect(&splitter, &TComDataPacket::packet, &splitter, [&](const QString &s) {
        texto.Atribuir(TextoAparado(s));
        ++received;
        arrived();
    });
    return cpuPerFrame(scale, frames, frameMs, received, arrived);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // The station runs in a widgets application; its event loop is the one measured.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    const int frameMs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    std::vector<double> bare, chain;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(bareQtPort(frames, frameMs));
        chain.push_back(stationChain(frames, frameMs));
    }
    const auto range = [](const std::vector<double> &v) {
        return QStringLiteral("%1-%2")
            .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
    };
    std::printf("window thread CPU per scale frame (%d frames every %d ms, median of %d rounds):\n", frames,
                frameMs, rounds);
    std::printf("  bare QSerialPort, frame dropped: %.1f us (%s)\n", median(bare), qPrintable(range(bare)));
    std::printf("  station chain (port, splitter, received text): %.1f us (%s)\n", median(chain),
                qPrintable(range(chain)));
    std::printf("  station's share: %.1f us per frame\n", median(chain) - median(bare));
    return 0;
}
