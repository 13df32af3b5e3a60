// erp-db on a PostgreSQL server: the same ERP database as the SQLite folder, as schemas of one database.
#pragma once

#include <QString>

namespace erpdb {

int initPostgres(const QString &url, bool demo, bool force);
int shiftPostgresClock(const QString &url, qint64 seconds);
// Drops a database made by initPostgres (the tests' throwaway databases).
int dropPostgres(const QString &url);

} // namespace erpdb
