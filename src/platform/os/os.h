#pragma once

#include <QString>

namespace platform::os {

// Environment variable, empty when unset.
QString environment(const QString &name);
// The computer's name as the system gives it to a buffer of `bufferSize`
// characters including the terminator (longer names are cut).
QString computerName(int bufferSize = 16);
// The user's temporary folder, ending in a path separator.
QString temporaryFolder();
// The system's default beep.
void beep();

} // namespace platform::os
