// A label printer's answer to ~HS, read as the label worker reads it: any
// bytes must give a situation without crashing, and what it takes for a host
// status must have the three strings' shape.

#include "labels/U_RespostaHS.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray resposta(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<TRespostaHS> r = InterpretarRespostaHS(resposta);
    const TSituacaoImpressora s = SituacaoDaResposta(r);
    if (r && (resposta.count('\x02') != 3 || resposta.count('\x03') != 3 || !resposta.endsWith("\x03\r\n") ||
              resposta.size() != 82))
        std::abort();
    if (!r && s != TSituacaoImpressora::NaoResponde)
        std::abort();
    if (TextoSituacaoImpressora(QStringLiteral("LPT1"), s).isEmpty())
        std::abort();
    return 0;
}
