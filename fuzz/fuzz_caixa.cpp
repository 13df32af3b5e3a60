// The box string fed arbitrary characters: the first byte chooses the
// decimal separator, whether the pieces are required and Latin-1 or UTF-16.
// DesmontarCaixa must never crash, and every field it fills must be the
// slice U_DecisoesCaixa.h names, every error one of the station's codes.

#include "fuzz_comum.h"
#include "platform/format.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool mesmoNumero(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    platform::FormatSettings formato = platform::formatSettings();
    formato.decimalSeparator = (data[0] & 2) ? u'.' : u',';
    platform::setFormatSettings(formato);
    const bool pecasObrigatorias = data[0] & 4;
    const QString caixa = texto(data + 1, size - 1, data[0] & 1);

    const DecisoesCaixa::TCaixaLida r = DecisoesCaixa::DesmontarCaixa(caixa, pecasObrigatorias);
    using namespace ErrosProducao;
    exigir(r.FErroIdentificacao.isEmpty() || r.FErroIdentificacao == ERROR_0001);
    exigir(r.FErroConteudo.isEmpty() || r.FErroConteudo == ERROR_0002 || r.FErroConteudo == ERROR_0010);

    // The product is nine digits, or nothing.
    const std::optional<qlonglong> codigo = digitosExatos(caixa.mid(0, 9), 9);
    exigir(r.FCodigoProduto == (codigo ? QString::number(*codigo) : QString()));
    const bool produto = codigo && *codigo != 0;
    const std::optional<qlonglong> numero = digitosExatos(caixa.mid(9, 10), 10);

    if (!r.FErroIdentificacao.isEmpty()) {
        // Nothing past the failed field is read.
        exigir(r.FErroConteudo.isEmpty() && r.FTemperatura.isEmpty() && r.FTipoLinha.isEmpty() &&
               r.FPeso.isEmpty() && r.FPecas.isEmpty() && r.FPesoKg == 0 && r.FQtdPecas == 0);
        if (produto)
            exigir(r.FNumeroCaixa == caixa.mid(9, 10) && (!numero || *numero == 0));
        else
            exigir(r.FNumeroCaixa.isEmpty() && !r.FIdPreEtiqueta);
        return 0;
    }
    exigir(produto);
    // An identified box names the pre-label its ten digits spell, and only it:
    // the number written back as ten digits is the very field.
    exigir(numero && *numero != 0 && r.FIdPreEtiqueta == numero);
    exigir(QString::number(*r.FIdPreEtiqueta).rightJustified(10, u'0') == caixa.mid(9, 10));
    exigir(r.FNumeroCaixa == caixa.mid(9, 10));
    exigir(r.FTemperatura == caixa.mid(19, 1) && r.FTipoLinha == caixa.mid(20, 1));
    QString peso = caixa.mid(25);
    if (const qsizetype g = peso.indexOf(u'g'); g >= 0)
        peso.remove(g, 1);
    exigir(r.FPeso == peso);
    bool ok = false;
    const double gramas = platform::strToFloat(peso, &ok);
    exigir(mesmoNumero(r.FPesoKg, ok ? gramas / 1000.0 : 0));

    const bool pesoValido = std::isfinite(r.FPesoKg) && r.FPesoKg > 0 &&
                            pesoSimples(caixa.mid(25), platform::formatSettings().decimalSeparator);
    if (r.FErroConteudo == ERROR_0002) {
        exigir(!pesoValido && r.FPecas.isEmpty() && r.FQtdPecas == 0);
        return 0;
    }
    exigir(pesoValido);
    exigir(r.FPecas == caixa.mid(22, 2));
    const std::optional<qlonglong> pecas = digitosExatos(r.FPecas, 2);
    exigir((r.FErroConteudo == ERROR_0010) == (!pecas || (pecasObrigatorias && *pecas == 0)));
    exigir(r.FQtdPecas == (r.FErroConteudo.isEmpty() ? *pecas : 0));
    return 0;
}
