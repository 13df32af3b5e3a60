#include "format.h"

#include "settings.h"

#include <QLocale>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <cmath>

namespace platform {

namespace {
QReadWriteLock lock;
FormatSettings current;
} // namespace

FormatSettings formatSettings()
{
    QReadLocker r(&lock);
    return current;
}

void setFormatSettings(const FormatSettings &settings)
{
    QWriteLocker w(&lock);
    current = settings;
}

void loadFormatSettings()
{
    FormatSettings s = formatSettings();
    const QLocale locale = QLocale::system();
    s.decimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u',') : locale.decimalPoint().at(0);
    s.thousandSeparator = locale.groupSeparator().isEmpty() ? QChar(u'.') : locale.groupSeparator().at(0);
    const QString decimal = Settings::value(QStringLiteral("format/decimalSeparator")).toString();
    const QString thousand = Settings::value(QStringLiteral("format/thousandSeparator")).toString();
    if (!decimal.isEmpty())
        s.decimalSeparator = decimal.at(0);
    if (!thousand.isEmpty())
        s.thousandSeparator = thousand.at(0);
    setFormatSettings(s);
}

double strToFloat(const QString &text, bool *ok)
{
    const FormatSettings s = formatSettings();
    QString t = text.trimmed();
    if (t.isEmpty() || (t.contains(u'.') && s.decimalSeparator != u'.')) {
        if (ok)
            *ok = false;
        return 0;
    }
    t.replace(s.decimalSeparator, u'.');
    return QLocale::c().toDouble(t, ok);
}

} // namespace platform

namespace platform {

QString formatNumber(double value, int decimals, bool groupThousands)
{
    const FormatSettings s = formatSettings();
    QString text = QString::number(std::abs(value), 'f', decimals);
    QString integer = text.section(u'.', 0, 0);
    const QString fraction = decimals > 0 ? text.section(u'.', 1, 1) : QString();
    if (groupThousands)
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, s.thousandSeparator);
    text = integer;
    if (decimals > 0)
        text += s.decimalSeparator + fraction;
    const bool negative =
        value < 0 &&
        QString::number(std::abs(value), 'f', decimals).contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace platform

namespace platform {

QString formatPicture(const QString &picture, qlonglong value)
{
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    if (digits == QLatin1String("0"))
        digits.clear(); // '#' shows nothing for zero, '0' shows its zero
    QString out;
    qsizetype next = digits.size() - 1;
    qsizetype first = -1;
    for (qsizetype i = picture.size() - 1; i >= 0; --i) {
        const QChar c = picture.at(i);
        if (c == u'0' || c == u'#') {
            first = i;
            if (next >= 0)
                out.prepend(digits.at(next--));
            else if (c == u'0')
                out.prepend(u'0');
        } else {
            out.prepend(c);
        }
    }
    if (first < 0)
        return picture;
    if (next >= 0) {
        // The placeholders ran out: the rest goes where the first one stood.
        const qsizetype literalsBefore = first;
        out.insert(literalsBefore, digits.left(next + 1));
    }
    return negative ? QLatin1Char('-') + out : out;
}

} // namespace platform
