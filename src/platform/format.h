#pragma once

#include <QChar>
#include <QString>

namespace platform {

// The process's number and date formats, kept as the ERP's Windows runtime keeps them:
// one object for the whole process. Separators come from the system locale
// unless the installation fixes them ("format/decimalSeparator",
// "format/thousandSeparator"); plants run with a decimal comma.
struct FormatSettings
{
    QChar decimalSeparator = u',';
    QChar thousandSeparator = u'.';
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy"); // Qt's spelling of "dd/mm/yyyy"
};

FormatSettings formatSettings();
void setFormatSettings(const FormatSettings &settings);
// Separators from the locale and the installation's settings.
void loadFormatSettings();

// A number with the process's separators: `decimals` digits after the
// decimal separator, thousands grouped when asked ("#,##0.00" is
// formatNumber(v, 2, true)).
QString formatNumber(double value, int decimals, bool groupThousands);

// A whole number through a numeric picture of '0' (a digit, zero when
// there is none) and '#' (a digit when there is one); other characters are
// copied. Digits beyond the picture go before its first placeholder.
// formatPicture("00000000", 123) is "00000123".
QString formatPicture(const QString &picture, qlonglong value);

// Text to number with the process's decimal separator (thousand separators
// are not accepted, as the ERP's own text-to-number conversion refuses them).
double strToFloat(const QString &text, bool *ok);

} // namespace platform
