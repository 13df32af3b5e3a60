#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform::print {

// The path behind a printer port name as the ERP stores it ("LPT1"): the
// installation's alias table (setting "printer/LPT1", keys matched without
// regard to case, or PRODUCAO_PRINTER_LPT1), else the name as written (a
// device, a file, a mounted printer share).
QString portPath(const QString &portName);

// A printer port opened for writing, in the manner of a file the system
// writes to: a device (character device, FIFO, socket) is opened as it is,
// never created or truncated; any other path is created or truncated.
// Writes go straight to the device, so a refusal shows at the write that
// met it.
//
// States: closed -> open -> closed.
class PortWriter
{
public:
    // Opens the port's path; false with the reason when it cannot.
    bool open(const QString &path);
    // Writes all the bytes; false with the reason when the port refused.
    bool write(const QByteArray &bytes);
    // Closes the port; false with the reason when closing failed (what was
    // written may not have arrived). Closing a closed port succeeds.
    bool close();

    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_error; }

private:
    QFile m_file;
    QString m_error;
};

} // namespace platform::print
