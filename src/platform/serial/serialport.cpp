#include "serialport.h"

#include "inifile.h"
#include "platform/settings.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <poll.h>
#include <sys/file.h>

Q_LOGGING_CATEGORY(lcSerial, "producao.platform.serial", QtWarningMsg)

namespace platform::serial {

namespace {

const int kNamedRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                           19200, 38400, 56000, 57600, 115200, 128000, 256000};

// An exclusive flock is how programs outside Qt's lock files claim a port.
bool claim(int handle)
{
    return handle >= 0 && ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

QSerialPort::StopBits toQt(StopBits bits)
{
    switch (bits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::Parity toQt(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl toQt(FlowControl flow)
{
    switch (flow) {
    case FlowControl::Hardware:
        return QSerialPort::HardwareControl;
    case FlowControl::Software:
        return QSerialPort::SoftwareControl;
    case FlowControl::None:
    case FlowControl::Custom: // custom line settings are not kept here
        break;
    }
    return QSerialPort::NoFlowControl;
}

const char *const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char *const kFlowNames[] = {"None", "Hardware", "Software", "Custom"};
const char *const kStopNames[] = {"1", "1.5", "2"};

// Index of `text` among `names` without regard to case, or -1.
template <size_t N> int indexOf(const char *const (&names)[N], const QString &text)
{
    for (size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

QString systemLocation(const QString &portName)
{
    const QString name = portName.trimmed();
    if (name.isEmpty())
        return {};
    const QString alias = Settings::alias(QStringLiteral("serial"), name);
    if (!alias.isEmpty())
        return alias;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,4})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(name);
    if (m.hasMatch() && m.captured(1).toInt() >= 1)
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
}

bool portAvailable(const QString &portName)
{
    const QString path = systemLocation(portName);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QSerialPort probe;
    probe.setPortName(path);
    if (!probe.open(QIODevice::ReadWrite)) {
        qCDebug(lcSerial) << portName << "is not available:" << probe.errorString();
        return false;
    }
    const bool free = claim(static_cast<int>(probe.handle()));
    if (free)
        ::flock(static_cast<int>(probe.handle()), LOCK_UN);
    probe.close();
    return free;
}

SerialPort::SerialPort(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_port.isOpen()) {
        qCDebug(lcSerial) << m_settings.port << "error" << error << m_port.errorString();
        return;
    }
    switch (lineState()) {
    case Line::Working:
        // Qt takes a read that finds the line empty for a failed one and reports whatever errno an
        // earlier call on this thread left; EAGAIN, EIO or EBADF make it a lost resource and Qt stops
        // watching the line. Such a read follows every flush (clearBuffers, mostly from a queued
        // call) that lands between the event loop's poll and the read notification. The line is
        // fine: watch it again (setting the read buffer size restarts Qt's read notifier).
        if (error == QSerialPort::ResourceError)
            m_port.setReadBufferSize(m_port.readBufferSize());
        qCDebug(lcSerial) << m_settings.port << "read found the line empty (" << m_port.errorString()
                          << "); still reading";
        return;
    case Line::Gone:
        if (m_loss == Loss::None) {
            qCWarning(lcSerial) << m_settings.port << "is gone";
            m_loss = Loss::Reported;
        }
        return;
    case Line::Broken:
        if (m_loss == Loss::Reopened)
            return;
        m_loss = Loss::Reopened;
        qCWarning(lcSerial) << m_settings.port << "lost its line; reopening it";
        // Not from inside Qt's read notification: closing deletes its notifier.
        QMetaObject::invokeMethod(this, &SerialPort::reopenLostLine, Qt::QueuedConnection);
        return;
    }
}

SerialPort::Line SerialPort::lineState() const
{
    pollfd line{static_cast<int>(m_port.handle()), POLLIN, 0};
    const bool broken = ::poll(&line, 1, 0) < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!broken)
        return Line::Working;
    return QFileInfo::exists(m_path) ? Line::Broken : Line::Gone;
}

void SerialPort::reopenLostLine()
{
    if (!m_port.isOpen())
        return; // closed by its owner meanwhile
    ++m_reopenCount;
    m_port.close();
    try {
        openDevice();
    } catch (const std::exception &e) {
        qCWarning(lcSerial) << m_settings.port << "could not be reopened:" << e.what();
    }
}

SerialPort::~SerialPort() = default;

void SerialPort::setSettings(const SerialSettings &settings)
{
    // A new port name takes effect at the next open.
    m_settings = settings;
    if (isOpen())
        applySettings();
}

void SerialPort::setPort(const QString &name)
{
    // Takes effect at the next open, as a port cannot change device while open.
    m_settings.port = name;
}

void SerialPort::setBaudRate(int rate)
{
    m_settings.baudRate = rate;
    if (isOpen())
        applySettings();
}

void SerialPort::setDataBits(int bits)
{
    m_settings.dataBits = bits;
    if (isOpen())
        applySettings();
}

void SerialPort::setStopBits(StopBits bits)
{
    m_settings.stopBits = bits;
    if (isOpen())
        applySettings();
}

void SerialPort::setParity(Parity parity)
{
    m_settings.parity = parity;
    if (isOpen())
        applySettings();
}

void SerialPort::setFlowControl(FlowControl flow)
{
    m_settings.flowControl = flow;
    if (isOpen())
        applySettings();
}

void SerialPort::applySettings()
{
    const bool ok = m_port.setBaudRate(m_settings.baudRate) &&
                    m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_settings.dataBits)) &&
                    m_port.setStopBits(toQt(m_settings.stopBits)) &&
                    m_port.setParity(toQt(m_settings.parity)) &&
                    m_port.setFlowControl(toQt(m_settings.flowControl));
    if (!ok)
        throw SerialError(
            QStringLiteral("Port %1 refused its settings: %2").arg(m_settings.port, m_port.errorString()));
}

void SerialPort::open()
{
    if (isOpen())
        return;
    m_loss = Loss::None;
    openDevice();
}

void SerialPort::openDevice()
{
    const QString path = systemLocation(m_settings.port);
    if (path.isEmpty())
        throw SerialError(QStringLiteral("No serial port name"));
    m_port.setPortName(path);
    if (!m_port.open(QIODevice::ReadWrite))
        throw SerialError(
            QStringLiteral("Cannot open port %1 (%2): %3").arg(m_settings.port, path, m_port.errorString()));
    if (!claim(static_cast<int>(m_port.handle()))) {
        m_port.close();
        throw SerialError(
            QStringLiteral("Port %1 (%2) is in use by another program").arg(m_settings.port, path));
    }
    try {
        applySettings();
    } catch (...) {
        m_port.close();
        throw;
    }
    m_path = path;
    qCDebug(lcSerial) << "opened" << m_settings.port << "as" << path;
}

void SerialPort::close()
{
    m_loss = Loss::None;
    if (m_port.isOpen())
        m_port.close();
}

void SerialPort::clearBuffers()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::AllDirections);
}

QString SerialPort::read(int maxChars)
{
    if (!m_port.isOpen() || maxChars <= 0)
        return {};
    // Text fetched here is the caller's: keep it from the listeners meanwhile.
    ++m_directReads;
    m_port.waitForReadyRead(0);
    const QByteArray data = m_port.read(maxChars);
    m_port.clearError();
    --m_directReads;
    return QString::fromLatin1(data);
}

void SerialPort::deliverWaiting()
{
    if (!m_port.isOpen() || !m_deliver || m_directReads > 0)
        return;
    // Qt reads what the system holds and hands it to onReadyRead at once; a
    // poll that finds nothing leaves a timeout error behind, which means nothing.
    if (!m_port.waitForReadyRead(0))
        m_port.clearError();
    if (m_port.bytesAvailable() > 0)
        onReadyRead();
}

void SerialPort::write(const QString &text)
{
    if (m_port.isOpen())
        m_port.write(text.toLatin1());
}

void SerialPort::onReadyRead()
{
    m_loss = Loss::None; // bytes came: the line works again
    if (m_directReads > 0 || !m_deliver)
        return;
    // A scale sends a frame every few milliseconds for as long as the station
    // runs: exactly what has arrived is copied out of Qt's buffer, which then
    // keeps its block for the next frame (readAll would take the block and
    // grow a copy of it every time).
    const qint64 available = m_port.bytesAvailable();
    if (available <= 0)
        return;
    QVarLengthArray<char, 1024> data(available);
    const qint64 got = m_port.read(data.data(), available);
    if (got > 0)
        emit received(QString::fromLatin1(data.constData(), got));
}

void SerialPort::storeSettings(const QString &iniFile) const
{
    IniEntries entries{{QStringLiteral("Port"), m_settings.port}};
    const bool named = std::find(std::begin(kNamedRates), std::end(kNamedRates), m_settings.baudRate) !=
                       std::end(kNamedRates);
    entries.append({QStringLiteral("BaudRate"),
                    named ? QString::number(m_settings.baudRate) : QStringLiteral("Custom")});
    if (!named)
        entries.append({QStringLiteral("CustomBaudRate"), QString::number(m_settings.baudRate)});
    entries.append({QStringLiteral("StopBits"), QLatin1String(kStopNames[int(m_settings.stopBits)])});
    entries.append({QStringLiteral("DataBits"), QString::number(m_settings.dataBits)});
    entries.append({QStringLiteral("Parity"), QLatin1String(kParityNames[int(m_settings.parity)])});
    entries.append({QStringLiteral("FlowControl"), QLatin1String(kFlowNames[int(m_settings.flowControl)])});
    if (!writeIniSection(iniFile, objectName(), entries))
        throw SerialError(QStringLiteral("Cannot write the port settings to %1").arg(iniFile));
}

void SerialPort::loadSettings(const QString &iniFile)
{
    bool found = false;
    const IniEntries e = readIniSection(iniFile, objectName(), &found);
    if (!found)
        throw SerialError(QStringLiteral("Cannot read the port settings from %1").arg(iniFile));
    // A value this port does not know leaves the setting as it was.
    SerialSettings s = m_settings;
    s.port = iniValue(e, QStringLiteral("Port"), s.port);
    const QString rate = iniValue(e, QStringLiteral("BaudRate"));
    bool ok = false;
    const int number = rate.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0
                           ? iniValue(e, QStringLiteral("CustomBaudRate")).toInt(&ok)
                           : rate.toInt(&ok);
    if (ok && number > 0)
        s.baudRate = number;
    const int bits = iniValue(e, QStringLiteral("DataBits")).toInt(&ok);
    if (ok && bits >= 5 && bits <= 8)
        s.dataBits = bits;
    if (const int i = indexOf(kStopNames, iniValue(e, QStringLiteral("StopBits"))); i >= 0)
        s.stopBits = StopBits(i);
    if (const int i = indexOf(kParityNames, iniValue(e, QStringLiteral("Parity"))); i >= 0)
        s.parity = Parity(i);
    if (const int i = indexOf(kFlowNames, iniValue(e, QStringLiteral("FlowControl"))); i >= 0)
        s.flowControl = FlowControl(i);
    setSettings(s);
}

} // namespace platform::serial
