/*
 * Parses a scale's frame template into a prefix, a weight field and a suffix, and builds frames
 * from them. The text is first split at its one % field, and only then are the backslash escapes
 * of the two halves resolved. So a percent sign written as \x25 is a plain byte and cannot start a
 * field.
 */
#include "frametemplate.h"

#include <cctype>

namespace sim {

namespace {

// The bytes of a template piece with its backslash escapes resolved.
std::optional<QByteArray> unescape(const QByteArray &text, QString *error)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then passes it.
        if (++i >= text.size()) {
            *error = QStringLiteral("the frame ends in a lone backslash");
            return std::nullopt;
        }
        switch (text.at(i)) {
        case 'r':
            out.append('\r');
            break;
        case 'n':
            out.append('\n');
            break;
        case 't':
            out.append('\t');
            break;
        case '\\':
            out.append('\\');
            break;
        case 'x': {
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            // At the end of the text mid() returns fewer than two characters, so \x2 is refused
            // even though it reads as a number.
            if (!ok || text.mid(i + 1, 2).size() != 2) {
                *error = QStringLiteral("\\x takes two hexadecimal digits");
                return std::nullopt;
            }
            out.append(char(value));
            i += 2;
            break;
        }
        default:
            *error = QStringLiteral("unknown escape \\%1").arg(QChar::fromLatin1(text.at(i)));
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::optional<FrameTemplate> FrameTemplate::parse(const QString &text, QString *error)
{
    const QByteArray raw = text.toLatin1();
    QByteArray before, after;
    FrameTemplate t;
    bool haveField = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray &piece = haveField ? after : before;
        if (raw.at(i) != '%') {
            piece.append(raw.at(i));
            continue;
        }
        if (i + 1 < raw.size() && raw.at(i + 1) == '%') {
            piece.append('%');
            ++i;
            continue;
        }
        if (haveField) {
            *error = QStringLiteral("the frame may hold only one %d field");
            return std::nullopt;
        }
        qsizetype j = i + 1;
        // The leading zero sets the padding and also stays in the width: %06d gives "06", read as
        // 6, while %0d gives width 0.
        t.m_zeroPad = j < raw.size() && raw.at(j) == '0';
        QByteArray width;
        while (j < raw.size() && std::isdigit(static_cast<unsigned char>(raw.at(j))))
            width.append(raw.at(j++));
        // More than two digits are refused, so the width is at most 99.
        if (j >= raw.size() || raw.at(j) != 'd' || width.size() > 2) {
            *error = QStringLiteral("the weight field must be %d, %Nd or %0Nd");
            return std::nullopt;
        }
        t.m_width = width.isEmpty() ? 0 : width.toInt();
        haveField = true;
        i = j;
    }
    if (!haveField) {
        *error = QStringLiteral("the frame has no %d field for the weight");
        return std::nullopt;
    }
    const auto prefix = unescape(before, error);
    // A failed prefix leaves the suffix empty too, so the one test below covers both and the first
    // error text is kept.
    const auto suffix = prefix ? unescape(after, error) : std::nullopt;
    if (!suffix)
        return std::nullopt;
    t.m_prefix = *prefix;
    t.m_suffix = *suffix;
    return t;
}

QByteArray FrameTemplate::frame(int grams) const
{
    // The width is a minimum: with %06d, 850 becomes 000850, and 1234567 keeps its seven digits.
    const QByteArray digits = QByteArray::number(grams).rightJustified(m_width, m_zeroPad ? '0' : ' ');
    return m_prefix + digits + m_suffix;
}

} // namespace sim
