#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// The installation's settings: one INI file plus environment variables.
// The file is $PRODUCAO_SETTINGS, else "producao.ini" beside the executable.
// Every key can be overridden from the environment: "database/password" is
// read from PRODUCAO_DATABASE_PASSWORD first. Secrets (database and role
// passwords) are read here and nowhere else, and never logged.
class Settings
{
public:
    static QVariant value(const QString &key, const QVariant &defaultValue = {});
    // A count or a duration that cannot be negative: the default when the key
    // is missing or its value is no such number (`valid` then false).
    static int nonNegativeInt(const QString &key, int defaultValue, bool *valid = nullptr);
    // An entry of an alias table such as [serial] or [printer]: the
    // environment (PRODUCAO_SERIAL_COM3) first, then the file's group, whose
    // keys match without regard to case. Empty when unmapped; trimmed.
    static QString alias(const QString &group, const QString &name);
    static QString filePath();
    static QString environmentName(const QString &key);
};

} // namespace platform
