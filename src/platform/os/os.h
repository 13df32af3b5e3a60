#pragma once

#include <QString>

namespace platform::os {

// Environment variable, empty when unset.
QString environment(const QString &name);
// The computer's name as the system gives it to a buffer of `bufferSize`
// characters including the terminator (longer names are cut).
QString computerName(int bufferSize = 16);
// The user's own temporary folder, ending in a path separator: the system's
// temporary folder ($TMPDIR, else /tmp) when only this user can use it, else
// a folder of this user's inside it ("producao-UID", mode 0700), made when
// missing. Files written there can be neither read, swapped nor planted by
// another local user. Empty when that folder is someone else's, a link or
// open to others; `error` then says so, for the operator.
QString privateTemporaryFolder(QString *error = nullptr);
// The system's default beep.
void beep();

} // namespace platform::os
