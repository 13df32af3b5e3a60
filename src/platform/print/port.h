#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

class QTcpSocket;

namespace platform::print {

// The path behind a printer port name as the ERP stores it ("LPT1"): the
// installation's alias table (setting "printer/LPT1", keys matched without
// regard to case, or PRODUCAO_PRINTER_LPT1), else the name as written, which
// may only name a device (see PortWriter::Files). An alias may also name a printer
// on the network, "tcp://HOST:PORT"; a port name of that form that is not in
// the table leads nowhere (empty), so that only the installation picks hosts.
QString portPath(const QString &portName);

// A printer reached by a raw TCP connection, as a label printer's port 9100.
struct SocketAddress
{
    QString host;
    quint16 port = 0;
};

// "tcp://HOST:PORT" (a name, an IPv4 address or an IPv6 one in brackets, a
// port from 1 to 65535); nothing else.
std::optional<SocketAddress> parseSocketAddress(const QString &path);

// Whether the installation's alias table maps the port name.
bool portAliased(const QString &portName);

// The socket printer behind a port name, when its alias names one.
std::optional<SocketAddress> socketPrinter(const QString &portName);

// How long connecting to a socket printer, or one write to it, may take.
constexpr int kSocketTimeoutMs = 3000;

// How long a device (character device, named pipe) may take from opening to
// the last byte of what is written, unless the writer is given another time.
constexpr int kDeviceTimeoutMs = 10000;

// A printer port opened for writing, in the manner of a file the system
// writes to: a device (character device, FIFO) is opened as it is, never
// created or truncated; "tcp://HOST:PORT" is a connection to a socket
// printer (connecting and each write give up after kSocketTimeoutMs). Any
// other path is created or truncated as a regular file only when the caller
// allows files (a path the installation chose); else it is refused, so that a
// mistyped or stored name never becomes a file. Writes go straight to the device, so a
// refusal shows at the write that met it. The blocking socket calls need no
// event loop: a label worker thread uses it as it is. A device never blocks
// its writer for longer than the writer's time (setTimeout): a jammed printer
// or a pipe nobody reads fails the write, and output still waiting in a
// terminal's queue is dropped at closing, after that time.
//
// States: closed -> open -> closed.
class PortWriter
{
public:
    PortWriter();
    ~PortWriter();
    PortWriter(const PortWriter &) = delete;
    PortWriter &operator=(const PortWriter &) = delete;

    enum class Files
    {
        Refused, // only a character device or a named pipe
        Allowed, // also a regular file, created or emptied
    };

    // The time a device has, from open() to the end of close(); at least 1 ms.
    void setTimeout(int ms);

    // Opens the port's path; false with the reason when it cannot.
    bool open(const QString &path, Files files = Files::Refused);
    // Writes all the bytes; false with the reason when the port refused.
    bool write(const QByteArray &bytes);
    // Closes the port; false with the reason when closing failed (what was
    // written may not have arrived). Closing a closed port succeeds.
    bool close();

    bool isOpen() const;
    QString errorString() const { return m_error; }

private:
    bool openSocket(const QString &path);
    bool writeDevice(const QByteArray &bytes);
    bool writeDeviceBlocked(const QByteArray &bytes); // SIGPIPE blocked

    QFile m_file;
    bool m_device = false; // m_file holds a non-blocking device
    int m_timeoutMs = kDeviceTimeoutMs;
    QDeadlineTimer m_deadline;
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_error;
};

} // namespace platform::print
