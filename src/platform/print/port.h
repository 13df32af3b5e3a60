#pragma once

#include <QByteArray>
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

// A printer port opened for writing, in the manner of a file the system
// writes to: a device (character device, FIFO) is opened as it is, never
// created or truncated; "tcp://HOST:PORT" is a connection to a socket
// printer (connecting and each write give up after kSocketTimeoutMs). Any
// other path is created or truncated as a regular file only when the caller
// allows files (a path the installation chose); else it is refused, so that a
// mistyped or stored name never becomes a file. Writes go straight to the device, so a
// refusal shows at the write that met it. The blocking socket calls need no
// event loop: a label worker thread uses it as it is.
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

    QFile m_file;
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_error;
};

} // namespace platform::print
