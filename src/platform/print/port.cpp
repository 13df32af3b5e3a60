#include "port.h"

#include "platform/settings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace platform::print {

// How long a named pipe may have no reader before it counts as gone.
constexpr int kFifoReaderWaitMs = 2000;
namespace {

const QLatin1String kSocketScheme("tcp://");

bool hostCharacter(QChar c, bool bracketed)
{
    if (c.unicode() >= 128)
        return false;
    if (bracketed)
        return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.';
    return c.isLetterOrNumber() || c == u'.' || c == u'-';
}

} // namespace

bool portAliased(const QString &portName)
{
    return !Settings::alias(QStringLiteral("printer"), portName).isEmpty();
}

QString portPath(const QString &portName)
{
    const QString alias = Settings::alias(QStringLiteral("printer"), portName);
    if (!alias.isEmpty())
        return alias;
    // A host comes from the installation only, never from a name the ERP stores.
    if (portName.startsWith(kSocketScheme, Qt::CaseInsensitive))
        return {};
    return portName;
}

std::optional<SocketAddress> parseSocketAddress(const QString &path)
{
    if (!path.startsWith(kSocketScheme, Qt::CaseInsensitive))
        return std::nullopt;
    const QString rest = path.mid(kSocketScheme.size());
    const bool bracketed = rest.startsWith(u'[');
    const qsizetype colon = bracketed ? rest.indexOf(QStringLiteral("]:")) + 1 : rest.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const QString host = bracketed ? rest.mid(1, colon - 2) : rest.left(colon);
    const QString port = rest.mid(colon + 1);
    if (host.isEmpty() || host.size() > 253 || port.isEmpty() || port.size() > 5)
        return std::nullopt;
    for (const QChar c : host)
        if (!hostCharacter(c, bracketed))
            return std::nullopt;
    for (const QChar c : port)
        if (!c.isDigit() || c.unicode() >= 128)
            return std::nullopt;
    const int number = port.toInt();
    if (number < 1 || number > 65535)
        return std::nullopt;
    return SocketAddress{host, quint16(number)};
}

std::optional<SocketAddress> socketPrinter(const QString &portName)
{
    return parseSocketAddress(Settings::alias(QStringLiteral("printer"), portName));
}

PortWriter::PortWriter() = default;

void PortWriter::setTimeout(int ms)
{
    m_timeoutMs = qMax(1, ms);
}
PortWriter::~PortWriter() = default;

bool PortWriter::isOpen() const
{
    return m_file.isOpen() || (m_socket && m_socket->state() == QAbstractSocket::ConnectedState);
}

bool PortWriter::openSocket(const QString &path)
{
    const std::optional<SocketAddress> address = parseSocketAddress(path);
    if (!address) {
        m_error = QStringLiteral("not a printer address (tcp://HOST:PORT)");
        return false;
    }
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(address->host, address->port, QIODevice::WriteOnly);
    if (!m_socket->waitForConnected(kSocketTimeoutMs)) {
        m_error = m_socket->error() == QAbstractSocket::SocketTimeoutError
                      ? QStringLiteral("no connection within %1 ms").arg(kSocketTimeoutMs)
                      : m_socket->errorString();
        m_socket.reset();
        return false;
    }
    return true;
}

bool PortWriter::open(const QString &path, Files files)
{
    m_error.clear();
    if (isOpen()) {
        m_error = QStringLiteral("the port is already open");
        return false;
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("no port name");
        return false;
    }
    if (path.startsWith(kSocketScheme, Qt::CaseInsensitive))
        return openSocket(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (files == Files::Allowed && (!exists || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        // A regular file, or a path that does not exist yet: created or emptied.
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            m_error = m_file.errorString();
            return false;
        }
        return true;
    }
    if (!exists) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        m_error = QStringLiteral("not a printer device (a character device or a named pipe)");
        return false;
    }
    // Never created nor truncated; a terminal must not become this
    // process's controlling terminal. What was opened is checked again: the
    // name may have been swapped for a file since it was looked at.
    // Non-blocking, so that neither a jammed printer nor a pipe nobody reads
    // holds the open or a write for ever. A pipe without a reader is a
    // printer gone, but the reader may be just reopening it: a short while
    // is allowed.
    m_deadline = QDeadlineTimer(m_timeoutMs);
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    QElapsedTimer espera;
    espera.start();
    while ((fd = ::open(native.constData(), flags)) < 0 && errno == ENXIO && S_ISFIFO(st.st_mode) &&
           espera.elapsed() < kFifoReaderWaitMs && !m_deadline.hasExpired())
        QThread::msleep(10);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode))) {
        ::close(fd);
        m_error = QStringLiteral("not a printer device (a character device or a named pipe)");
        return false;
    }
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        m_error = m_file.errorString();
        ::close(fd);
        return false;
    }
    m_device = true;
    return true;
}

bool PortWriter::writeDevice(const QByteArray &bytes)
{
    // A pipe whose reader went away answers EPIPE; the signal that comes
    // with it would end the process. Blocked on this thread for the write,
    // and taken back when the write raised it.
    sigset_t sigpipe, before;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &before);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const bool written = writeDeviceBlocked(bytes);
    sigemptyset(&pending);
    sigpending(&pending);
    if (!alreadyPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        while (sigtimedwait(&sigpipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

bool PortWriter::writeDeviceBlocked(const QByteArray &bytes)
{
    const int fd = m_file.handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Full: wait until the device takes more, or its time is up.
        pollfd p{fd, POLLOUT, 0};
        const qint64 left = m_deadline.remainingTime();
        const int r = left == 0 ? 0 : ::poll(&p, 1, int(qMin<qint64>(left, 1000)));
        if (r < 0 && errno != EINTR) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (r == 0 && m_deadline.hasExpired()) {
            m_error = QStringLiteral("the device did not take the data within %1 ms (%2 of %3 bytes)")
                          .arg(m_timeoutMs)
                          .arg(done)
                          .arg(bytes.size());
            return false;
        }
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            m_error = QStringLiteral("the device went away");
            return false;
        }
    }
    return true;
}

bool PortWriter::write(const QByteArray &bytes)
{
    m_error.clear();
    if (m_socket) {
        if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->write(bytes) == bytes.size()) {
            while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kSocketTimeoutMs)) {
            }
            if (m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
                return true;
        }
        m_error = m_socket->error() == QAbstractSocket::SocketTimeoutError
                      ? QStringLiteral("the printer took nothing for %1 ms").arg(kSocketTimeoutMs)
                      : m_socket->errorString();
        return false;
    }
    if (m_device && m_file.isOpen())
        return writeDevice(bytes);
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
    if (m_socket) {
        // What is still waiting goes out before the connection ends.
        m_socket->disconnectFromHost();
        const bool closed = m_socket->state() == QAbstractSocket::UnconnectedState ||
                            m_socket->waitForDisconnected(kSocketTimeoutMs);
        if (!closed)
            m_error = m_socket->errorString();
        m_socket.reset();
        return closed;
    }
    if (!m_file.isOpen())
        return true;
    const int fd = m_file.handle();
    bool dropped = false;
    if (std::exchange(m_device, false) && ::isatty(fd)) {
        // Closing a terminal waits until its queue has gone out, which a
        // printer holding the line back makes last: what is left when the
        // time is up is dropped.
        int queued = 0;
        while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !m_deadline.hasExpired())
            QThread::msleep(5);
        if (queued > 0) {
            ::tcflush(fd, TCOFLUSH);
            dropped = true;
        }
    }
    m_file.unsetError();
    m_file.close();
    if (dropped) {
        m_error = QStringLiteral("the device did not take the data within %1 ms").arg(m_timeoutMs);
        return false;
    }
    if (m_file.error() == QFileDevice::NoError)
        return true;
    m_error = m_file.errorString();
    return false;
}

} // namespace platform::print
