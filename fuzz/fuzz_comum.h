#pragma once

// What the fuzz targets share: a failed invariant stops the run where it
// failed, and the input read as Latin-1 or as UTF-16 text.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

inline void exigir(bool condicao)
{
    if (!condicao)
        __builtin_trap();
}

inline QString texto(const std::uint8_t *d, std::size_t n, bool utf16)
{
    if (!utf16)
        return QString::fromLatin1(reinterpret_cast<const char *>(d), static_cast<qsizetype>(n));
    QString t;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        t += QChar(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
    return t;
}

// The number `n` ASCII digits write, told apart from the station's own
// reading: nothing else is a number in a device's fixed field.
inline bool digitosAscii(const QString &t)
{
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The number of a field of `n` (up to 18) ASCII digits.
inline std::optional<qlonglong> digitosExatos(const QString &t, qsizetype n)
{
    if (t.size() != n || n > 18 || !digitosAscii(t))
        return std::nullopt;
    qlonglong v = 0;
    for (const QChar c : t)
        v = v * 10 + (c.unicode() - u'0');
    return v;
}

// Grams written plainly: digits, perhaps `decimal` and more digits, then "g"
// closing the text.
inline bool pesoSimples(const QString &t, QChar decimal)
{
    if (!t.endsWith(u'g'))
        return false;
    const QString n = t.chopped(1);
    const qsizetype s = n.indexOf(decimal);
    const QString inteiros = s < 0 ? n : n.left(s);
    const QString decimais = s < 0 ? QStringLiteral("0") : n.mid(s + 1);
    return digitosAscii(inteiros) && digitosAscii(decimais) && !inteiros.isEmpty() && !decimais.isEmpty();
}
