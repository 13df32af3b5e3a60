#include "os.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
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

namespace {

// A folder only this user can list, enter or change: a directory itself (not
// a link to one), owned by the process's user, closed to group and others.
bool isPrivateFolder(const QByteArray &path, struct stat *st)
{
    return ::lstat(path.constData(), st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
           (st->st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

QString privateTemporaryFolder(QString *error)
{
    if (error)
        error->clear();
    const QString base = QDir::tempPath();
    struct stat st
    {
    };
    QString folder = base;
    if (!isPrivateFolder(QFile::encodeName(base), &st)) {
        // A shared folder (/tmp): this user's own folder inside it, made
        // closed; one that someone else made first, or left open, is refused.
        folder = QDir(base).filePath(QStringLiteral("producao-%1").arg(::geteuid()));
        const QByteArray native = QFile::encodeName(folder);
        const int failure = ::mkdir(native.constData(), 0700) == 0 ? 0 : errno;
        if (failure != 0 && failure != EEXIST) {
            if (error)
                *error = QStringLiteral("Não foi possível criar a pasta temporária \"%1\": %2")
                             .arg(folder, QString::fromLocal8Bit(std::strerror(failure)));
            return {};
        }
        if (!isPrivateFolder(native, &st)) {
            if (error) {
                const bool link = S_ISLNK(st.st_mode);
                *error = QStringLiteral("A pasta temporária \"%1\" não é só deste usuário (%2); "
                                        "apague-a ou corrija-a para dono %3 e permissões 0700.")
                             .arg(folder, link ? QStringLiteral("é um atalho")
                                               : QStringLiteral("dono %1, permissões %2")
                                                     .arg(st.st_uid)
                                                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')))
                             .arg(::geteuid());
            }
            return {};
        }
    }
    QString path = QDir::toNativeSeparators(folder);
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
