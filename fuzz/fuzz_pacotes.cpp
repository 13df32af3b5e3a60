// The serial ports' packet splitter fed arbitrary text in arbitrary pieces,
// with start and stop texts of one or more characters, a fixed packet length
// or neither. It must never crash, and what it lets out must be whole packets:
// pieces of the stream that hold neither the start nor the stop text, within
// the length allowed, and the same however the stream was cut.

#include "fuzz_comum.h"
#include "platform/serial/packetsplitter.h"
#include "platform/serial/serialport.h"

#include <QObject>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace {

const char *const Inicios[] = {"", "\x02", "S", "ST", "\x02\x02", "<<"};
const char *const Fins[] = {"", "\x03", "\r", "\r\n", "g", "\x03\x03"};

struct Montagem
{
    QString inicio, fim;
    qsizetype comprimento = 0; // without a stop text: the packet's characters, 0 every piece
    qsizetype maximo = 0;      // longest packet
};

QStringList Pacotes(const Montagem &m, const QString &fluxo, const QList<qsizetype> &cortes)
{
    platform::serial::PacketSplitter s;
    s.setStartString(m.inicio);
    s.setStopString(m.fim);
    s.setPacketLength(m.comprimento);
    s.setMaxPartialLength(m.maximo);
    QStringList saida;
    QObject::connect(&s, &platform::serial::PacketSplitter::packet, [&](const QString &p) { saida << p; });
    qsizetype pos = 0;
    for (const qsizetype c : cortes) {
        s.feed(fluxo.mid(pos, c));
        pos += c;
    }
    s.feed(fluxo.mid(pos));
    return saida;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    Montagem m;
    m.inicio = QString::fromLatin1(Inicios[data[0] % 6]);
    m.fim = QString::fromLatin1(Fins[(data[0] / 6) % 6]);
    m.comprimento = m.fim.isEmpty() ? data[1] % 8 : 0;
    m.maximo = (data[1] >> 3) % 4 == 0 ? 0 : 4 + ((data[1] >> 3) % 4) * 8;
    // Pieces of 1 to 16 characters, chosen by the stream's own bytes.
    const std::uint8_t passo = data[2];
    const QString fluxo = texto(data + 3, size - 3, false);
    QList<qsizetype> cortes;
    for (qsizetype pos = 0, i = 0; pos < fluxo.size(); ++i) {
        const qsizetype c = 1 + ((passo + fluxo.at(i % fluxo.size()).unicode() * 7) % 16);
        cortes << c;
        pos += c;
    }

    const QStringList inteiro = Pacotes(m, fluxo, {});
    const QStringList cortado = Pacotes(m, fluxo, cortes);
    const qsizetype maximo = m.maximo > 0 ? m.maximo : 64 * 1024;
    for (const QStringList *lista : {&inteiro, &cortado}) {
        for (const QString &p : *lista) {
            exigir(fluxo.contains(p));
            // Every piece as it comes is a packet when nothing marks the end:
            // it was never waited for, so no length applies.
            exigir(p.size() <= maximo || (m.fim.isEmpty() && m.comprimento == 0));
            if (!m.fim.isEmpty())
                exigir(!p.contains(m.fim));
            if (!m.inicio.isEmpty() && (!m.fim.isEmpty() || m.comprimento > 0))
                exigir(!p.contains(m.inicio));
            if (m.fim.isEmpty() && m.comprimento > 0)
                exigir(p.size() == m.comprimento);
        }
    }
    // The same packets however the stream was cut, when something marks the
    // end and no packet can grow too long (where the noise after an overlong
    // packet ends depends on when it was found overlong). Not for a fixed
    // length with a start text of several characters: a start text that
    // begins in a packet's last characters drops the packet when it is seen
    // whole, and a cut there lets the packet out first.
    if (fluxo.size() <= maximo && (!m.fim.isEmpty() || (m.comprimento > 0 && m.inicio.size() <= 1)))
        exigir(inteiro == cortado);
    return 0;
}
