#pragma once

// Small conversions the reading thread's steps share.

#include "platform/errors.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A column of a row read with Query::currentRow (names in upper case).
inline QVariant Campo(const QVariantMap &m, const char *nome)
{
    return m.value(QLatin1String(nome));
}

// A text of digits as a whole number; anything else is an error of the
// cycle, as the original conversion raises.
inline qlonglong ComoInteiro(const QString &texto)
{
    bool ok = false;
    const qlonglong n = texto.trimmed().toLongLong(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    return n;
}
