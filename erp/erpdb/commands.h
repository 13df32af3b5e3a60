// The erp-db commands; each returns the process exit code and reports failures as one stderr line.
#pragma once

#include <QString>

namespace erpdb {

// Builds the whole SQLite database (schemas, and the demo plant when asked) in an empty folder.
void buildSqliteDatabase(const QString &dir, bool demo);

int initDatabase(const QString &dir, bool demo, bool force);
int shiftClock(const QString &dir, qint64 seconds);

} // namespace erpdb
