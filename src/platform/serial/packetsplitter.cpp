#include "packetsplitter.h"

#include "serialport.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)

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

void PacketSplitter::setMaxCharacterGap(int ms)
{
    m_maxGap = qMax(0, ms);
}

void PacketSplitter::setMaxPartialLength(qsizetype length)
{
    m_maxLength = qMax(qsizetype(0), length);
}

void PacketSplitter::reset()
{
    m_buffer.clear();
    m_inPacket = false;
    m_discarding = false;
    m_lastFed.invalidate();
}

bool PacketSplitter::holdsPartial() const
{
    // Without a start text every byte opens a packet, so an empty one holds nothing.
    return !m_buffer.isEmpty() || m_discarding || (m_inPacket && !m_start.isEmpty());
}

void PacketSplitter::logDropped(qsizetype length, const char *why)
{
    // Once per run of noise: a line that keeps sending it must not flood the log.
    if (!m_dropLogged)
        qCInfo(lcSerial) << "dropped" << length << "characters of a packet:" << why;
    m_dropLogged = true;
}

void PacketSplitter::feed(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_maxGap > 0 && m_lastFed.isValid() && m_lastFed.elapsed() > m_maxGap && holdsPartial()) {
        logDropped(m_buffer.size(), "the line paused longer than the gap between characters");
        reset();
    }
    m_lastFed.start();
    m_buffer += text;
    const qsizetype maxLength = m_maxLength > 0 ? m_maxLength : kMaxBuffer;
    for (;;) {
        if (m_discarding) {
            const qsizetype at = m_buffer.indexOf(m_stop);
            if (at < 0) {
                // Keep what could be the beginning of the stop text.
                m_buffer = m_buffer.right(m_stop.size() - 1);
                return;
            }
            m_buffer.remove(0, at + m_stop.size());
            m_discarding = false;
        }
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
                if (m_buffer.size() > maxLength) {
                    logDropped(m_buffer.size(), "no stop text within the longest packet");
                    m_buffer.clear();
                    m_inPacket = false;
                    // The rest of it is still on its way; a start text would end it sooner.
                    m_discarding = m_start.isEmpty();
                }
                return;
            }
            if (at > maxLength) {
                logDropped(at, "longer than the longest packet");
                m_buffer.remove(0, at + m_stop.size());
                m_inPacket = false;
                continue;
            }
            found = m_buffer.left(at);
            m_buffer.remove(0, at + m_stop.size());
        }
        m_inPacket = false;
        m_dropLogged = false;
        emit packet(found);
    }
}

} // namespace platform::serial
