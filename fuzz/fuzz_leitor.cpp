// The reader's text fed arbitrary characters, as Latin-1 or as UTF-16: the
// first byte chooses. LerTextoLeitor must never crash, and its answer must
// keep to what U_DecisoesCaixa.h promises; the box step must agree with it.

#include "fuzz_comum.h"
#include "platform/format.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace {

bool somenteDigitos(const QString &t)
{
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    platform::FormatSettings formato = platform::formatSettings();
    formato.decimalSeparator = (data[0] & 2) ? u'.' : u',';
    platform::setFormatSettings(formato);
    const QString lido = texto(data + 1, size - 1, data[0] & 1);

    const DecisoesCaixa::TLeituraLeitor r = DecisoesCaixa::LerTextoLeitor(lido);
    const QString aparado = lido.trimmed();
    exigir(r.FErro.isEmpty() || r.FErro.startsWith(QLatin1String("ERROR_")));
    exigir(r.FErro.isEmpty() || (r.FPreEtiqueta.isEmpty() && r.FNumeroPreEtiqueta == 0));
    if (aparado.isEmpty()) {
        // Nothing but blanks is no box.
        exigir(r.FTrabalho.isEmpty() && r.FErro.isEmpty() && r.FPreEtiqueta.isEmpty());
        return 0;
    }
    if (aparado.size() != 25) {
        exigir(r.FTrabalho == QString(29, u'0') + u'g');
        exigir(r.FErro == ErrosProducao::ERROR_0019 + QStringLiteral(": ") + aparado);
        // The stand-in string never identifies a box.
        exigir(DecisoesCaixa::DesmontarCaixa(r.FTrabalho, data[0] & 4).FErroIdentificacao ==
               ErrosProducao::ERROR_0001);
        return 0;
    }
    exigir(r.FTrabalho == aparado);
    const QString pre = aparado.mid(9, 10);
    const std::optional<qlonglong> numero = digitosExatos(pre, 10);
    const bool valido = numero && *numero != 0;
    if (!valido) {
        exigir(r.FErro == ErrosProducao::ERROR_0001);
        return 0;
    }
    exigir(r.FErro.isEmpty());
    exigir(r.FPreEtiqueta == pre);
    exigir(r.FNumeroPreEtiqueta == *numero && somenteDigitos(pre));
    // A pre-label the reader takes is a box number the box step takes, once
    // the product is a number and the weight is appended.
    const DecisoesCaixa::TCaixaLida c =
        DecisoesCaixa::DesmontarCaixa(r.FTrabalho + QStringLiteral("1000g"), false);
    if (!c.FCodigoProduto.isEmpty() && c.FCodigoProduto != QLatin1String("0")) {
        exigir(c.FErroIdentificacao.isEmpty());
        // The box's record names the pre-label the reader's digits spell.
        exigir(c.FNumeroCaixa == r.FPreEtiqueta && c.FIdPreEtiqueta == r.FNumeroPreEtiqueta);
        const bool pecas = digitosExatos(r.FTrabalho.mid(22, 2), 2).has_value();
        exigir(c.FErroConteudo == (pecas ? QString() : ErrosProducao::ERROR_0010) && c.FPesoKg == 1.0);
    }
    return 0;
}
