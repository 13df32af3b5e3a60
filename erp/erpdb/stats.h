#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace erpdb {

// Prints a line's figures of a day, or of the shift that starts at `shiftStart` on that day, as CSV:
// the figures the station window's panel shows, from the same records. `line` 0 takes every line.
int printStats(const QString &address, const QDate &day, double line, std::optional<QTime> shiftStart);

} // namespace erpdb
