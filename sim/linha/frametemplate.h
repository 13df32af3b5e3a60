#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace sim {

// A scale's frame as a printf-like template with one weight field, e.g.
// "\x02S  %06d\r": backslash escapes (\xHH, \r, \n, \t, \\) give the framing
// bytes and %d, %Nd or %0Nd the weight in grams (%% is a plain percent).
// Only this small subset is understood, so a template from the command line
// never reaches the C library's printf.
class FrameTemplate
{
public:
    static std::optional<FrameTemplate> parse(const QString &text, QString *error);
    QByteArray frame(int grams) const;

private:
    QByteArray m_prefix;
    QByteArray m_suffix;
    int m_width = 0;
    bool m_zeroPad = false;
};

} // namespace sim
