#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

namespace platform::serial {

class SerialPort;

// Cuts a port's received text into packets: what lies between the start text
// and the stop text, without them. No start text: a packet starts at once;
// no stop text: a packet is the packet length's characters after its start
// (with no length set, every piece of received text is a packet).
//
// Only a whole packet ever goes out: an unfinished one waits for the rest,
// within the limits below, and is dropped when another start text comes
// first (the device began again; its unfinished packet will never end).
//
// Noise is kept out of the packets after it: an unfinished packet is dropped
// when the line was silent longer than the gap allowed between its characters
// (when one is set) and when it grows past the longest packet. What follows an
// overlong packet is still part of it up to the next stop text and is dropped
// too; with a start text, the next start text begins a packet sooner.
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
    // Longest silence, in milliseconds, between two characters of one packet;
    // 0 (the default) lets a packet take any time.
    void setMaxCharacterGap(int ms);
    int maxCharacterGap() const { return m_maxGap; }
    // Longest packet, in characters; 0 (the default) means 64 KB.
    void setMaxPartialLength(qsizetype length);
    qsizetype maxPartialLength() const { return m_maxLength; }
    // Characters of a packet when there is no stop text; 0 (the default):
    // every piece of received text is a packet.
    void setPacketLength(qsizetype length);
    qsizetype packetLength() const { return m_length; }

    void feed(const QString &text);
    void reset();

signals:
    void packet(const QString &text);

private:
    bool holdsPartial() const;
    qsizetype startBefore(const QString &data, qsizetype from, qsizetype end) const;
    void logDropped(qsizetype length, const char *why);

    QPointer<SerialPort> m_port;
    QMetaObject::Connection m_connection;
    QString m_start;
    QString m_stop;
    QString m_buffer;
    bool m_inPacket = false;
    bool m_discarding = false; // inside an overlong packet, waiting for its stop text
    int m_maxGap = 0;
    qsizetype m_maxLength = 0;
    qsizetype m_length = 0;
    QElapsedTimer m_lastFed;
    bool m_dropLogged = false; // since the last packet
};

} // namespace platform::serial
