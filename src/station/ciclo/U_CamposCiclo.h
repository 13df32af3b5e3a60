#pragma once

// Small conversions the reading thread's steps share.

#include "platform/errors.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A column of a row read with Query::currentRow (names in upper case). An
// empty map is no row, whose columns are all null; a row without the column
// means a misspelt name or a column the statement does not select, which
// would otherwise read as zero or empty.
inline QVariant Campo(const QVariantMap &m, const char *nome)
{
    if (m.isEmpty())
        return {};
    const QString coluna = QString::fromLatin1(nome).toUpper();
    const auto valor = m.constFind(coluna);
    if (valor == m.constEnd())
        throw platform::Error(QStringLiteral("Column %1 is not in the row read").arg(coluna));
    return valor.value();
}

// A text of digits as a whole number; anything else is an error of the
// cycle, as the ERP's text-to-integer conversion raises.
inline qlonglong ComoInteiro(const QString &texto)
{
    bool ok = false;
    const qlonglong n = texto.trimmed().toLongLong(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    return n;
}
