#pragma once

// How the station's statement classes read their results: a statement is
// opened, read and closed in one go, so that none stays open on a connection
// (an open one would pin its snapshot of the database).

#include "platform/db/query.h"

#include <QList>
#include <QVariantMap>

// The first row (column names in upper case); empty when there is none.
inline QVariantMap PrimeiraLinha(platform::db::Query &q)
{
    q.open();
    QVariantMap linha = q.currentRow();
    q.close();
    return linha;
}

inline QList<QVariantMap> TodasLinhas(platform::db::Query &q)
{
    q.open();
    QList<QVariantMap> linhas;
    for (; !q.eof(); q.next())
        linhas << q.currentRow();
    q.close();
    return linhas;
}

// A number bound as the ERP's number columns expect, or null for 0.
inline void NumeroOuNulo(platform::db::Param &p, double v)
{
    if (v == 0)
        p.setNull();
    else
        p.setFloat(v);
}

// A date and time, or null when there is none.
inline void DataOuNulo(platform::db::Param &p, const QVariant &v)
{
    if (v.isNull() || !v.toDateTime().isValid())
        p.setNull();
    else
        p.setDateTime(v.toDateTime());
}
