#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace platform::serial {

// The plain INI files the serial settings live in, as Windows programs write
// them: "[section]" lines and "key=value" lines. Section and key names match
// without regard to case; a section may have the empty name ("[]").
using IniEntries = QList<QPair<QString, QString>>;

// The entries of one section, in file order; `found` tells whether the file
// could be read. A missing section gives no entries.
IniEntries readIniSection(const QString &path, const QString &section, bool *found = nullptr);
// Replaces one section, keeping the rest of the file; false when the file
// cannot be written.
bool writeIniSection(const QString &path, const QString &section, const IniEntries &entries);
// The value of a key of `entries`, matched without regard to case.
QString iniValue(const IniEntries &entries, const QString &key, const QString &fallback = {});

} // namespace platform::serial
