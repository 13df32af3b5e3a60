#include "format.h"

#include "settings.h"

#include <QLocale>
#include <QReadWriteLock>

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
