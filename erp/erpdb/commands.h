// The erp-db commands; each returns the process exit code and reports failures as one stderr line.
#pragma once

#include <QString>

namespace erpdb {

int initDatabase(const QString &dir, bool demo, bool force);
int shiftClock(const QString &dir, qint64 seconds);

} // namespace erpdb
