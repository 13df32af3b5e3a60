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
    static QString filePath();
    static QString environmentName(const QString &key);
};

} // namespace platform
