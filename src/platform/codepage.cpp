/*
 * Turns 8-bit text into QString and back, one UTF-16 unit for one byte, under one of three code
 * pages. Decoding and encoding walk the text and look up the exceptions to Latin-1 in two small
 * tables; other values pass through by number. A page is chosen by its name, and the pages that
 * come from the settings fall back to Windows-1252, with a warning when the name is unknown.
 */
#include "codepage.h"

#include "settings.h"

#include <QLoggingCategory>
#include <array>

Q_LOGGING_CATEGORY(lcCodePage, "producao.platform.codepage", QtInfoMsg)

namespace platform {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; its five holes decode
// to the control character of the same code, as Windows does.
constexpr std::array<char16_t, 32> Cp1252Alto{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO-8859-15 differs from Latin-1 in eight places.
struct Troca
{
    unsigned char byte;
    char16_t caractere;
};
constexpr std::array<Troca, 8> Latin9Trocas{{{0xA4, 0x20AC},
                                             {0xA6, 0x0160},
                                             {0xA8, 0x0161},
                                             {0xB4, 0x017D},
                                             {0xB8, 0x017E},
                                             {0xBC, 0x0152},
                                             {0xBD, 0x0153},
                                             {0xBE, 0x0178}}};

// The tables hold just the exceptions; a byte they do not cover is its own Unicode number. Byte
// 0x80 gives U+20AC under Windows-1252, while 0xA4 gives U+20AC under Latin-9 and U+00A4 under the
// other two.
char16_t decodeByte(CodePage::Kind kind, unsigned char b)
{
    if (kind == CodePage::Kind::Windows1252 && b >= 0x80 && b < 0xA0)
        return Cp1252Alto[b - 0x80];
    if (kind == CodePage::Kind::Latin9)
        for (const Troca &t : Latin9Trocas)
            if (t.byte == b)
                return t.caractere;
    return char16_t(b);
}

char encodeChar(CodePage::Kind kind, char16_t c)
{
    switch (kind) {
    case CodePage::Kind::Windows1252:
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            return char(c);
        // Characters from U+0080 to U+009F come here too: U+0081 is in the table and goes back to
        // byte 0x81, while U+0080 is not and becomes '?'.
        for (std::size_t i = 0; i < Cp1252Alto.size(); ++i)
            if (Cp1252Alto[i] == c)
                return char(0x80 + i);
        return '?';
    case CodePage::Kind::Latin9:
        for (const Troca &t : Latin9Trocas) {
            if (t.caractere == c)
                return char(t.byte);
            if (t.byte == c)
                return '?'; // that byte means another character here
        }
        return c <= 0xFF ? char(c) : '?';
    case CodePage::Kind::Latin1:
        break;
    }
    return c <= 0xFF ? char(c) : '?';
}

} // namespace

// Reduces the name to lower-case letters and digits, so "ISO-8859-1" and "iso 8859_1" both become
// iso88591. *page is written only on success, which lets fromSetting keep its default page.
bool CodePage::fromName(const QString &name, CodePage *page)
{
    QString n;
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            n += c.toLower();
    Kind kind;
    if (n == QLatin1String("windows1252") || n == QLatin1String("cp1252"))
        kind = Kind::Windows1252;
    else if (n == QLatin1String("iso88591") || n == QLatin1String("latin1"))
        kind = Kind::Latin1;
    else if (n == QLatin1String("iso885915") || n == QLatin1String("latin9"))
        kind = Kind::Latin9;
    else
        return false;
    *page = CodePage(kind);
    return true;
}

namespace {

CodePage fromSetting(const QString &key)
{
    const QString name = Settings::value(key).toString();
    CodePage page;
    // An empty name counts as unset and takes the default silently; an unknown one is logged
    // first.
    if (!name.isEmpty() && !CodePage::fromName(name, &page))
        qCWarning(lcCodePage).noquote()
            << "unknown code page" << name << "in" << key << "- using Windows-1252";
    return page;
}

} // namespace

CodePage CodePage::configured()
{
    return fromSetting(QStringLiteral("automation/codePage"));
}

CodePage CodePage::ansi()
{
    return fromSetting(QStringLiteral("system/ansiCodePage"));
}

QString CodePage::name() const
{
    switch (m_kind) {
    case Kind::Latin1:
        return QStringLiteral("ISO-8859-1");
    case Kind::Latin9:
        return QStringLiteral("ISO-8859-15");
    case Kind::Windows1252:
        break;
    }
    return QStringLiteral("Windows-1252");
}

QString CodePage::decode(const QByteArray &bytes) const
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes)
        *out++ = QChar(decodeByte(m_kind, static_cast<unsigned char>(b)));
    return text;
}

// Works on UTF-16 units, so a character beyond U+FFFF is two surrogates and becomes two '?'.
QByteArray CodePage::encode(const QString &text) const
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text)
        *out++ = encodeChar(m_kind, c.unicode());
    return bytes;
}

} // namespace platform
