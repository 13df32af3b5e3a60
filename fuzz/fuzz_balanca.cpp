// TBalanca fed arbitrary bytes: the first bytes choose its settings, the rest
// is cut into frames and TCP text. It must never crash, hang or raise.

#include "devices/U_RotinaBalanca.h"
#include "platform/format.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::int16_t curto(const std::uint8_t *d)
{
    std::int16_t v;
    std::memcpy(&v, d, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t kCabecalho = 16;
    if (size < kCabecalho)
        return 0;
    platform::FormatSettings formato = platform::formatSettings();
    formato.decimalSeparator = (data[0] & 1) ? u'.' : u',';
    platform::setFormatSettings(formato);

    TBalanca b;
    // Small values most of the time, any value now and then.
    b.FPosicaoInicioPeso = (data[1] & 0x80) ? curto(data + 2) : data[1] % 40;
    b.FTamanhoPeso = (data[4] & 0x80) ? curto(data + 5) : data[4] % 40;
    b.FCasasDecimaisPeso = (data[7] & 0x80) ? curto(data + 8) : data[7] % 8;
    b.FPosicaoCaracterEstabilizacao = static_cast<std::int16_t>(static_cast<std::int8_t>(data[10]));
    b.FCaracterPesoEstavel = QString(QChar(static_cast<char16_t>(data[11])));
    b.FUtilizaEstabilizacaoBalanca = data[12] % 3;
    b.FQuantidadeVerificacoesPeso = data[13] % 4;
    b.FUtilizaProtocoloPrt1 = data[12] & 0x80;
    b.FTamanhoBuffer = (data[14] & 0x80) ? static_cast<std::int16_t>(data[14] - 200) : data[14] % 40;
    b.FCaracterInicioString = data[15];

    // Pieces separated by 0xFE: alternately frames and TCP text, as Latin-1.
    std::size_t de = kCabecalho;
    bool quadro = true;
    for (std::size_t i = kCabecalho; i <= size; ++i) {
        if (i < size && data[i] != 0xFE)
            continue;
        const QString texto =
            QString::fromLatin1(reinterpret_cast<const char *>(data + de), static_cast<qsizetype>(i - de));
        if (quadro) {
            b.processarString(texto);
            if (std::isnan(static_cast<double>(b.FPeso)))
                std::abort(); // a weight is a number, whatever arrived
        } else {
            QString str = texto;
            b.geraStringLeitura(str);
            if (b.FStringSerial.size() > 200 + 1 + (b.FTamanhoBuffer > 0 ? b.FTamanhoBuffer : 25))
                std::abort(); // the framing buffer stays bounded
        }
        quadro = !quadro;
        de = i + 1;
    }
    return 0;
}
