#include "packetsplitter.h"

#include "serialport.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)

namespace platform::serial {

namespace {
// A device that never sends the stop text must not grow the buffer forever.
constexpr qsizetype kMaxBuffer = 64 * 1024;

// Start and stop texts are mostly one control character (STX, CR), searched
// in every frame: that search costs the least.
qsizetype find(const QString &text, const QString &what, qsizetype from)
{
    return what.size() == 1 ? text.indexOf(what.front(), from) : text.indexOf(what, from);
}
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

void PacketSplitter::setPacketLength(qsizetype length)
{
    m_length = qMax(qsizetype(0), length);
    reset();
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

qsizetype PacketSplitter::startBefore(const QString &data, qsizetype from, qsizetype end) const
{
    // A start text that is also the stop text ends the packet instead.
    if (m_start.isEmpty() || m_start == m_stop)
        return -1;
    const qsizetype at = find(data, m_start, from);
    return at >= 0 && at < end ? at : -1;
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
    // With nothing pending the received text is cut where it lies: a scale
    // sends one whole frame per read, many times a second, and only its
    // packet is copied. Otherwise it joins what is pending.
    const QString *data = &text;
    if (!m_buffer.isEmpty()) {
        m_buffer += text;
        data = &m_buffer;
    }
    qsizetype pos = 0; // what lies before it in *data is done with
    // What is left from `from` on waits for the next text.
    const auto keep = [&](qsizetype from) {
        if (data != &m_buffer) {
            if (from < data->size())
                m_buffer = data->sliced(from);
        } else if (from < m_buffer.size()) {
            m_buffer.remove(0, from);
        } else {
            m_buffer.clear();
        }
    };
    const qsizetype maxLength = m_maxLength > 0 ? m_maxLength : kMaxBuffer;
    for (;;) {
        if (m_discarding) {
            const qsizetype at = find(*data, m_stop, pos);
            if (at < 0) {
                // Keep what could be the beginning of the stop text.
                keep(qMax(pos, data->size() - (m_stop.size() - 1)));
                return;
            }
            pos = at + m_stop.size();
            m_discarding = false;
        }
        if (!m_inPacket) {
            if (!m_start.isEmpty()) {
                const qsizetype at = find(*data, m_start, pos);
                if (at < 0) {
                    // Keep what could be the beginning of a start text.
                    keep(qMax(pos, data->size() - (m_start.size() - 1)));
                    return;
                }
                pos = at + m_start.size();
            }
            m_inPacket = true;
        }
        // Where the packet ends if it is all there; a packet that is every
        // piece of text as it comes has no end to wait for.
        const qsizetype end = !m_stop.isEmpty() ? find(*data, m_stop, pos)
                              : m_length > 0    ? qMin(data->size(), pos + m_length)
                                                : -1;
        const bool waitsForEnd = !m_stop.isEmpty() || m_length > 0;
        const qsizetype again = waitsForEnd ? startBefore(*data, pos, end < 0 ? data->size() : end) : -1;
        if (again >= 0) {
            logDropped(again - pos, "a start text came before its end");
            pos = again + m_start.size();
            continue;
        }
        QString found;
        if (m_stop.isEmpty() && m_length > 0) {
            if (data->size() - pos < m_length) {
                keep(pos);
                return;
            }
            found = data->sliced(pos, m_length);
            pos += m_length;
        } else if (m_stop.isEmpty()) {
            if (pos == data->size()) {
                keep(pos);
                return;
            }
            found = pos == 0 ? *data : data->sliced(pos);
            pos = data->size();
        } else {
            const qsizetype at = end;
            if (at < 0) {
                const qsizetype partial = data->size() - pos;
                if (partial > maxLength) {
                    logDropped(partial, "no stop text within the longest packet");
                    pos = data->size();
                    m_inPacket = false;
                    // The rest of it is still on its way; a start text would end it sooner.
                    m_discarding = m_start.isEmpty();
                }
                keep(pos);
                return;
            }
            if (at - pos > maxLength) {
                logDropped(at - pos, "longer than the longest packet");
                pos = at + m_stop.size();
                m_inPacket = false;
                continue;
            }
            found = data->sliced(pos, at - pos);
            pos = at + m_stop.size();
        }
        // A listener may feed, reset or set this splitter up again: it sees
        // what is pending in the buffer, and the cutting goes on from there.
        keep(pos);
        data = &m_buffer;
        pos = 0;
        m_inPacket = false;
        m_dropLogged = false;
        emit packet(found);
    }
}

} // namespace platform::serial
