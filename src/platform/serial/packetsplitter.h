#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace platform::serial {

class SerialPort;

// Cuts a port's received text into packets: what lies between the start text
// and the stop text, without them. No start text: a packet starts at once;
// no stop text: every piece of received text is a packet.
class PacketSplitter : public QObject
{
    Q_OBJECT
public:
    explicit PacketSplitter(QObject *parent = nullptr);

    // Binds to a port (null unbinds); the port then hands its text here.
    void setPort(SerialPort *port);
    SerialPort *port() const { return m_port; }
    void setStartString(const QString &text);
    void setStopString(const QString &text);
    QString startString() const { return m_start; }
    QString stopString() const { return m_stop; }

    void feed(const QString &text);
    void reset();

signals:
    void packet(const QString &text);

private:
    QPointer<SerialPort> m_port;
    QMetaObject::Connection m_connection;
    QString m_start;
    QString m_stop;
    QString m_buffer;
    bool m_inPacket = false;
};

} // namespace platform::serial
