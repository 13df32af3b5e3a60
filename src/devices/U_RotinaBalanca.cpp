#include "U_RotinaBalanca.h"

#include "Rotinas.h"
#include "platform/format.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

// Frames never carry their line breaks into the fields.
QString semQuebras(const QString &frame)
{
    QString s = frame;
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

// A piece of text from a 1-based position, as the platform's copy routine
// takes it: a position below 1 counts from the first character, a position
// past the end or a count below 1 gives nothing, a count past the end is cut.
QString copiar(const QString &s, qsizetype posicao, qsizetype quantidade)
{
    posicao = std::max<qsizetype>(posicao, 1);
    if (quantidade < 1 || posicao > s.size())
        return {};
    return s.mid(posicao - 1, quantidade);
}

void removerPrimeiro(QString &s, QChar c)
{
    const qsizetype at = s.indexOf(c);
    if (at >= 0)
        s.remove(at, 1);
}

// The field as a number with the process's decimal separator; blanks around
// it are allowed, blanks inside are not.
std::optional<long double> converter(const QString &campo)
{
    const QChar decimal = platform::formatSettings().decimalSeparator;
    QString t = campo.trimmed();
    if (t.isEmpty() || (decimal != u'.' && t.contains(u'.')))
        return std::nullopt;
    t.replace(decimal, u'.');
    const QByteArray texto = t.toLatin1();
    long double valor = 0;
    const char *fim = texto.constData() + texto.size();
    const auto r = std::from_chars(texto.constData(), fim, valor, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != fim)
        return std::nullopt;
    return valor;
}

} // namespace

long double TBalanca::fatorCasasDecimais() const
{
    return std::pow(10.0L, static_cast<long double>(FCasasDecimaisPeso));
}

std::optional<long double> TBalanca::extrairPeso(const QString &frame, bool &proprio) const
{
    proprio = false;
    QString campo = copiar(semQuebras(frame), FPosicaoInicioPeso, FTamanhoPeso);
    // The scale's own separators are dropped; the decimals come from the settings.
    removerPrimeiro(campo, u',');
    removerPrimeiro(campo, u'.');
    QString verificacao = campo;
    removerPrimeiro(verificacao, u'.');
    verificacao.remove(u' ');
    if (SomenteDigitos(campo) != verificacao)
        return FPesoAnterior; // signs, letters, control characters
    const std::optional<long double> valor = converter(campo);
    if (!valor)
        return FPesoAnterior;
    const long double fator = fatorCasasDecimais();
    const long double peso = *valor / fator;
    if (!std::isfinite(fator) || fator == 0 || !std::isfinite(peso))
        return std::nullopt;
    proprio = true;
    return peso;
}

QString TBalanca::obterCaracterEstabilizacao(const QString &frame) const
{
    return copiar(semQuebras(frame), FPosicaoCaracterEstabilizacao, 1);
}

void TBalanca::NovaPesagem() noexcept
{
    FPesoAnterior = 0;
    FPeso = 0;
    FPesoEstavelAnterior = false;
    FPesoEstavel = false;
    FPesoLido = false;
    QuantidadeVezesPesoVerificado = 0;
    FStringSerial.clear();
}

void TBalanca::processarString(const QString &stringBalanca) noexcept
{
    FStringProcessada = false;
    FPesoLido = false;
    try {
        if (FTamanhoBuffer > 0 && stringBalanca.size() != FTamanhoBuffer) {
            FPeso = FPesoAnterior;
            FPesoEstavel = FPesoEstavelAnterior;
            return;
        }
        bool proprio = false;
        const std::optional<long double> peso = extrairPeso(stringBalanca, proprio);
        if (!peso) {
            FPeso = FPesoAnterior;
            FPesoEstavel = FPesoEstavelAnterior;
            return;
        }
        FPeso = *peso;
        // A damaged frame gives the previous weight back, so it counts as a repetition.
        if (FPeso == FPesoAnterior)
            QuantidadeVezesPesoVerificado += QuantidadeVezesPesoVerificado < INT32_MAX ? 1 : 0;
        else
            QuantidadeVezesPesoVerificado = 0;
        if (FUtilizaEstabilizacaoBalanca == 1)
            FPesoEstavel = obterCaracterEstabilizacao(stringBalanca) == FCaracterPesoEstavel;
        else if (FUtilizaEstabilizacaoBalanca == 0)
            FPesoEstavel = FQuantidadeVerificacoesPeso != 0 &&
                           QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
        else
            FPesoEstavel = false;
        if (FUtilizaProtocoloPrt1)
            FPesoEstavel = true;
        FPesoAnterior = FPeso;
        FPesoEstavelAnterior = FPesoEstavel;
        FStringProcessada = true;
        FPesoLido = proprio;
    } catch (...) {
        FPeso = FPesoAnterior;
        FPesoEstavel = FPesoEstavelAnterior;
        FStringProcessada = false;
    }
}

void TBalanca::geraStringLeitura(QString &str) noexcept
{
    try {
        // A frame length below 1 is not a setting anyone means: TCP frames are 25 characters then.
        const qsizetype tamanho = FTamanhoBuffer > 0 ? FTamanhoBuffer : 25;
        FStringSerial += str;
        if (FStringSerial.size() < tamanho)
            return;
        const qsizetype inicio =
            FCaracterInicioString >= 0 && FCaracterInicioString <= 0xFFFF
                ? FStringSerial.indexOf(QChar(static_cast<char16_t>(FCaracterInicioString)))
                : -1;
        if (inicio < 0) {
            str.clear();
        } else if (FStringSerial.size() - (inicio + 1) >= tamanho) {
            str = FStringSerial.mid(inicio + 1, tamanho);
            FStringSerial.remove(0, inicio + 1 + tamanho);
        } else {
            // The partial frame waits for the rest, its start character first.
            str.clear();
            FStringSerial.remove(0, inicio);
        }
        // Long frames still fit whole in what is kept.
        const qsizetype limite = std::max<qsizetype>(200, tamanho + 1);
        if (FStringSerial.size() > limite)
            FStringSerial = FStringSerial.right(limite);
    } catch (...) {
        FStringSerial.clear();
        str.clear();
    }
}
