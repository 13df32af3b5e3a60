#pragma once

#include "platform/errors.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace platform::serial {

// Raised by the serial port for anything the device refused (missing, in use,
// settings it cannot take). Callers tell it apart from other errors.
class SerialError : public Error
{
public:
    using Error::Error;
};

enum class StopBits
{
    One,
    OneAndHalf,
    Two
};
enum class Parity
{
    None,
    Odd,
    Even,
    Mark,
    Space
};
enum class FlowControl
{
    None,
    Hardware,
    Software,
    Custom
};

// The basic settings of a port. A new port object is COM1 at 9600 baud,
// 8 data bits, one stop bit, no parity and no flow control.
struct SerialSettings
{
    QString port = QStringLiteral("COM1");
    int baudRate = 9600;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    FlowControl flowControl = FlowControl::None;
};

// The device path of a port name as the ERP stores it ("COM3"): the
// installation's alias table (setting "serial/COM3", keys matched without
// regard to case, or PRODUCAO_SERIAL_COM3), else /dev/ttyS{n-1} for COMn;
// any other name is a device path or a name under /dev.
QString systemLocation(const QString &portName);

// True when nobody holds the port: it can be opened for reading and writing
// right now. A port held by this or another program (Qt's lock file, an
// exclusive flock) counts as unavailable, as does a missing device.
bool portAvailable(const QString &portName);

// A serial port in the manner of the station's port component: settings kept
// on the object and applied when it opens; received bytes become characters
// one for one (Latin-1), never decoded.
//
// States: closed (settings may change freely) -> open (settings applied at
// once) -> closed. While open, received text goes out through received()
// when a listener asked for it (setDeliverReceived), else it waits for read().
class SerialPort : public QObject
{
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    const SerialSettings &settings() const { return m_settings; }
    void setSettings(const SerialSettings &settings);
    QString port() const { return m_settings.port; }
    void setPort(const QString &name);
    void setBaudRate(int rate);
    void setDataBits(int bits);
    void setStopBits(StopBits bits);
    void setParity(Parity parity);
    void setFlowControl(FlowControl flow);

    void open(); // throws SerialError
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    // Drops what was received and not read, and what was not yet sent.
    void clearBuffers();
    // Up to maxChars characters of what has arrived; never waits.
    QString read(int maxChars);
    void write(const QString &text);

    void setDeliverReceived(bool deliver) { m_deliver = deliver; }
    // Delivers now, through received(), whatever has arrived and was not
    // delivered yet: bytes in the system's buffer and in Qt's. The event
    // loop may hold this port's notification behind another's; a caller that
    // must see everything sent before some other event calls it first.
    void deliverWaiting();

    // Times the port opened its device again by itself since it was made: the
    // last resort when the line broke while a device of that name is still
    // there (an adapter plugged in again). At most once per loss, logged once.
    int reopenCount() const { return m_reopenCount; }

    // Basic settings in an INI file, in the section named after the object
    // (objectName(); an unnamed object uses the section with the empty name).
    // Both throw SerialError when the file cannot be read or written.
    void storeSettings(const QString &iniFile) const;
    void loadSettings(const QString &iniFile);

signals:
    void received(const QString &text);

private:
    enum class Line
    {
        Working,
        Broken, // hung up or failing, the device name still there
        Gone
    };
    // What became of the line since it stopped working, until bytes come again.
    enum class Loss
    {
        None,
        Reported,
        Reopened
    };

    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    Line lineState() const;
    void reopenLostLine();
    void openDevice();
    void applySettings();

    SerialSettings m_settings;
    QSerialPort m_port;
    QString m_path;
    bool m_deliver = false;
    int m_directReads = 0;
    Loss m_loss = Loss::None;
    int m_reopenCount = 0;
};

} // namespace platform::serial
