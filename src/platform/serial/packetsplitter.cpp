#include "packetsplitter.h"

#include "serialport.h"

namespace platform::serial {

namespace {
// A device that never sends the stop text must not grow the buffer forever.
constexpr qsizetype kMaxBuffer = 64 * 1024;
} // namespace

PacketSplitter::PacketSplitter(QObject *parent) : QObject(parent) {}

void PacketSplitter::setPort(SerialPort *port)
{
    if (m_port)
        disconnect(m_connection);
    m_port = port;
    reset();
    if (port) {
        m_connection = connect(port, &SerialPort::received, this, &PacketSplitter::feed);
        port->setDeliverReceived(true);
    }
}

void PacketSplitter::setStartString(const QString &text)
{
    m_start = text;
    reset();
}

void PacketSplitter::setStopString(const QString &text)
{
    m_stop = text;
    reset();
}

void PacketSplitter::reset()
{
    m_buffer.clear();
    m_inPacket = false;
}

void PacketSplitter::feed(const QString &text)
{
    m_buffer += text;
    for (;;) {
        if (!m_inPacket) {
            if (!m_start.isEmpty()) {
                const qsizetype at = m_buffer.indexOf(m_start);
                if (at < 0) {
                    // Keep what could be the beginning of a start text.
                    m_buffer = m_buffer.right(m_start.size() - 1);
                    return;
                }
                m_buffer.remove(0, at + m_start.size());
            }
            m_inPacket = true;
        }
        QString found;
        if (m_stop.isEmpty()) {
            if (m_buffer.isEmpty())
                return;
            found = m_buffer;
            m_buffer.clear();
        } else {
            const qsizetype at = m_buffer.indexOf(m_stop);
            if (at < 0) {
                if (m_buffer.size() > kMaxBuffer)
                    reset();
                return;
            }
            found = m_buffer.left(at);
            m_buffer.remove(0, at + m_stop.size());
        }
        m_inPacket = false;
        emit packet(found);
    }
}

} // namespace platform::serial
