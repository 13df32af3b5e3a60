#include "os.h"

#include <QDir>
#include <QSysInfo>
#include <cstdio>
#include <unistd.h>

namespace platform::os {

QString environment(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString computerName(int bufferSize)
{
    // PRODUCAO_COMPUTERNAME stands in for a renamed computer, as tests need.
    QString name = qEnvironmentVariable("PRODUCAO_COMPUTERNAME");
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    return bufferSize > 1 ? name.left(bufferSize - 1) : QString();
}

QString temporaryFolder()
{
    QString path = QDir::toNativeSeparators(QDir::tempPath());
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

void beep()
{
    // The terminal bell is the one beep every Linux box has.
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

} // namespace platform::os
