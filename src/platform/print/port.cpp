#include "port.h"

#include "platform/settings.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::print {

// How long a named pipe may have no reader before it counts as gone.
constexpr int kFifoReaderWaitMs = 2000;

QString portPath(const QString &portName)
{
    const QString alias = Settings::alias(QStringLiteral("printer"), portName);
    return alias.isEmpty() ? portName : alias;
}

bool PortWriter::open(const QString &path)
{
    m_error.clear();
    if (m_file.isOpen()) {
        m_error = QStringLiteral("the port is already open");
        return false;
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("no port name");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    const bool device = ::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!device) {
        // A regular file, or a path that does not exist yet: created or emptied.
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            m_error = m_file.errorString();
            return false;
        }
        return true;
    }
    // A terminal must not become this process's controlling terminal.
    int fd = -1;
    if (S_ISFIFO(st.st_mode)) {
        // A pipe nobody reads would hold the open for ever: a printer gone.
        // The reader may be just reopening it: a short while is allowed.
        QElapsedTimer espera;
        espera.start();
        while ((fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 &&
               errno == ENXIO && espera.elapsed() < kFifoReaderWaitMs)
            QThread::msleep(10);
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        m_error = m_file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool PortWriter::write(const QByteArray &bytes)
{
    m_error.clear();
    qint64 done = 0;
    while (m_file.isOpen() && done < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done == bytes.size())
        return true;
    m_error = m_file.isOpen() ? m_file.errorString() : QStringLiteral("the port is not open");
    return false;
}

bool PortWriter::close()
{
    m_error.clear();
    if (!m_file.isOpen())
        return true;
    m_file.unsetError();
    m_file.close();
    if (m_file.error() == QFileDevice::NoError)
        return true;
    m_error = m_file.errorString();
    return false;
}

} // namespace platform::print
