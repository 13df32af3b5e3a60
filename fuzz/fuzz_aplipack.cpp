// The Aplipack conveyor's stream fed arbitrary bytes: decoded from its code
// page, framed read by read (fuzz_esteira.h), each message trimmed and read
// by positions, and a message read without error built into the box string
// that the thread then takes apart. Byte 0: bit 0 the decimal separator,
// bits 1-2 the code page, bits 3-6 the width of the pre-label's id.

#include "fuzz_esteira.h"
#include "platform/format.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QString>
#include <cmath>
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

platform::CodePage pagina(std::uint8_t opcoes)
{
    switch ((opcoes >> 1) & 3) {
    case 1:
        return platform::CodePage(platform::CodePage::Kind::Latin1);
    case 2:
        return platform::CodePage(platform::CodePage::Kind::Latin9);
    default:
        return platform::CodePage(platform::CodePage::Kind::Windows1252);
    }
}

// A pre-label id of 1 to 10 digits, another for each message.
qlonglong idPreEtiqueta(std::uint8_t opcoes, qsizetype indice)
{
    const int digitos = 1 + ((opcoes >> 3) & 15) % 10;
    qlonglong menor = 1;
    for (int i = 1; i < digitos; ++i)
        menor *= 10;
    return menor + (qlonglong(indice) * 7919 + 1) % (menor * 9);
}

void verificar(const QString &texto, qlonglong id)
{
    using namespace ErrosProducao;
    using DecisoesCaixa::TTextoAplipack;
    const TTextoAplipack lido = DecisoesCaixa::LerTextoAplipack(texto);
    exigir(lido.FErro.isEmpty() || lido.FErro == ERROR_0023 || lido.FErro == ERROR_0001 ||
           lido.FErro == ERROR_0002);
    if (texto.contains(QLatin1String("NO LEIDO"))) {
        exigir(lido.FErro == ERROR_0023);
        return;
    }
    const QString idAlfa = texto.mid(2, 7).trimmed();
    if (idAlfa.isEmpty() || idAlfa == QLatin1String("000000")) {
        exigir(lido.FErro == ERROR_0001);
        return;
    }
    // A weight the conveyor wrote as up to five characters of kg (digits and
    // at most one point between them) always has its grams; the product part
    // (six digits) is looked at only then.
    const QString campoPeso = texto.mid(20, 5);
    const qsizetype ponto = campoPeso.indexOf(u'.');
    const QString semPonto = ponto < 0 ? campoPeso : campoPeso.left(ponto) + campoPeso.mid(ponto + 1);
    const bool pesoEscrito =
        !semPonto.isEmpty() && digitosAscii(semPonto) && ponto != 0 && ponto != campoPeso.size() - 1;
    bool ok = false;
    const double kg = pesoEscrito ? campoPeso.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(kg)) {
        exigir(lido.FErro == ERROR_0002);
        return;
    }
    const QString produto = texto.mid(10, 6);
    if (!digitosExatos(produto, 6)) {
        exigir(lido.FErro == ERROR_0001);
        return;
    }
    exigir(lido.FErro.isEmpty());
    exigir(lido.FIdAlfa == idAlfa && lido.FPecas == texto.mid(16, 3) && lido.FPecas.size() == 3);
    // The product: digits with no leading zero, "0" for zeros.
    exigir(somenteDigitos(lido.FCodigoProduto) && !lido.FCodigoProduto.isEmpty() &&
           lido.FCodigoProduto.size() <= 6 &&
           (lido.FCodigoProduto == QLatin1String("0") || !lido.FCodigoProduto.startsWith(u'0')) &&
           lido.FCodigoProduto.toLongLong() == produto.toLongLong());
    // The grams: a number in the process's format, the kg to the milligram;
    // infinite only when the kg in grams is past a double's range. Zero
    // and negative weights pass here: the box step rejects them (below).
    bool okGramas = false;
    const double gramas = platform::strToFloat(lido.FGramas, &okGramas);
    exigir(okGramas && !lido.FGramas.contains(u'g') && !lido.FGramas.contains(u'%'));
    if (std::isfinite(gramas))
        exigir(std::abs(gramas - kg * 1000) <= 0.0005 + 1e-13 * std::abs(kg * 1000));
    else
        exigir(!std::isnan(gramas) && !std::isfinite(kg * 1000 * 1000));

    // The box string: fixed places, '%' at position 25, then the grams and 'g'.
    const QString caixa = DecisoesCaixa::CaixaAplipack(lido, id);
    const QString produto9 = DecisoesCaixa::CompletarZeros(lido.FCodigoProduto, 9);
    const QString numero10 = DecisoesCaixa::CompletarZeros(QString::number(id), 10);
    exigir(produto9.size() == 9 && numero10.size() == 10);
    exigir(caixa == produto9 + numero10 + QStringLiteral("R1") + lido.FPecas + u'%' + lido.FGramas + u'g');
    exigir(caixa.at(24) == u'%' && caixa.indexOf(u'g', 25) == caixa.size() - 1);

    // The box step reads it back as it was built.
    const DecisoesCaixa::TCaixaLida r = DecisoesCaixa::DesmontarCaixa(caixa, false);
    exigir(r.FCodigoProduto == lido.FCodigoProduto);
    if (lido.FCodigoProduto == QLatin1String("0")) {
        exigir(r.FErroIdentificacao == ERROR_0001);
        return;
    }
    exigir(r.FErroIdentificacao.isEmpty() && r.FNumeroCaixa == numero10);
    exigir(r.FTemperatura == QLatin1String("R") && r.FTipoLinha == QLatin1String("1"));
    exigir(r.FPeso == lido.FGramas);
    exigir(r.FPesoKg == gramas / 1000);
    // The box's record names the pre-label the conveyor's id was found as.
    exigir(r.FIdPreEtiqueta == id);
    if (!(std::isfinite(gramas) && gramas > 0) ||
        !pesoSimples(lido.FGramas + u'g', platform::formatSettings().decimalSeparator)) {
        exigir(r.FErroConteudo == ERROR_0002);
        return;
    }
    const bool pecas = digitosExatos(lido.FPecas.mid(1, 2), 2).has_value();
    exigir(r.FErroConteudo == (pecas ? QString() : ERROR_0010) && r.FPecas == lido.FPecas.mid(1, 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    platform::FormatSettings formato = platform::formatSettings();
    formato.decimalSeparator = (data[0] & 1) ? u'.' : u',';
    platform::setFormatSettings(formato);

    const TLeituraEsteira lida = lerEsteira(data, size, false, pagina(data[0]));
    const QStringList mensagens = enfileirar(lida.FMensagens);
    for (qsizetype i = 0; i < mensagens.size(); ++i)
        verificar(mensagens.at(i), idPreEtiqueta(data[0], i));
    return 0;
}
