#pragma once

// What the fuzz targets share: a failed invariant stops the run where it
// failed, and the input read as Latin-1 or as UTF-16 text.

#include <QString>
#include <cstddef>
#include <cstdint>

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
