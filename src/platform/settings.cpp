/*
 * Looks up installation settings by key, trying a derived environment variable first and opening
 * the INI file only when that variable is not set. No state is kept between calls: each lookup
 * builds the variable name and its own QSettings again.
 */
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace platform {

QString Settings::environmentName(const QString &key)
{
    // Keys that differ only in case or punctuation share one variable: "a/b-c" and "a/b_c" both
    // become PRODUCAO_A_B_C.
    QString name = QStringLiteral("PRODUCAO_") + key.toUpper();
    for (QChar &c : name)
        if (!c.isLetterOrNumber())
            c = u'_';
    return name;
}

QString Settings::filePath()
{
    const QString fromEnvironment = qEnvironmentVariable("PRODUCAO_SETTINGS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("producao.ini"));
}

int Settings::nonNegativeInt(const QString &key, int defaultValue, bool *valid)
{
    bool ok = false;
    const int n = value(key, defaultValue).toInt(&ok);
    // With a default of 10, the text "-5" converts but fails here, so the result is 10 and `valid`
    // is false. A missing key yields the default itself, which counts as valid when it is not
    // negative.
    ok = ok && n >= 0;
    if (valid)
        *valid = ok;
    return ok ? n : defaultValue;
}

QVariant Settings::value(const QString &key, const QVariant &defaultValue)
{
    const QByteArray env = environmentName(key).toLatin1();
    // A variable that is set but empty still wins over the file.
    if (qEnvironmentVariableIsSet(env.constData()))
        return qEnvironmentVariable(env.constData());
    QSettings file(filePath(), QSettings::IniFormat);
    return file.value(key, defaultValue);
}

QString Settings::alias(const QString &group, const QString &name)
{
    const QByteArray env = environmentName(group + u'/' + name).toLatin1();
    if (qEnvironmentVariableIsSet(env.constData()))
        return qEnvironmentVariable(env.constData()).trimmed();
    QSettings file(filePath(), QSettings::IniFormat);
    file.beginGroup(group);
    const QStringList keys = file.childKeys();
    for (const QString &key : keys)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return file.value(key).toString().trimmed();
    return {};
}

} // namespace platform
