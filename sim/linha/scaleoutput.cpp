/*
 * Offers the simulated scale over a serial line or TCP behind one interface, with a frame for 0 g
 * set before the first box. Setting a weight swaps the frame to be repeated, so over TCP the new
 * weight goes out at the next timer tick, not at once. Over TCP, start has to succeed before the
 * address is of use.
 */
#include "scaleoutput.h"

namespace sim {

std::unique_ptr<ScaleOutput> ScaleOutput::serial(const FrameTemplate &frame, int intervalMs)
{
    return std::make_unique<SerialScaleOutput>(frame, intervalMs);
}

std::unique_ptr<ScaleOutput> ScaleOutput::tcp(const FrameTemplate &frame, int intervalMs, quint16 port)
{
    return std::make_unique<TcpScaleOutput>(frame, intervalMs, port);
}

SerialScaleOutput::SerialScaleOutput(const FrameTemplate &frame, int intervalMs)
    : m_frame(frame), m_scale(intervalMs)
{}

bool SerialScaleOutput::start()
{
    if (!m_scale.isValid())
        return false;
    // An empty scale still sends its frames.
    m_scale.setFrame(m_frame.frame(0));
    m_scale.start();
    return true;
}

void SerialScaleOutput::setWeight(int grams)
{
    m_scale.setFrame(m_frame.frame(grams));
}

TcpScaleOutput::TcpScaleOutput(const FrameTemplate &frame, int intervalMs, quint16 port)
    : m_frame(frame), m_port(port), m_current(frame.frame(0))
{
    m_repeat.setInterval(intervalMs);
    // Ticks go on without a client but send nothing; a station that connects later gets the weight
    // current at that time.
    QObject::connect(&m_repeat, &QTimer::timeout, &m_server, [this] {
        if (m_server.clientCount() > 0)
            m_server.sendPieces({m_current});
    });
}

bool TcpScaleOutput::start()
{
    if (!m_server.listen(m_port))
        return false;
    m_repeat.start();
    return true;
}

void TcpScaleOutput::setWeight(int grams)
{
    m_current = m_frame.frame(grams);
}

QString TcpScaleOutput::address() const
{
    // Asks the server for its port because m_port may be 0, which means any free one.
    return QStringLiteral("127.0.0.1:%1").arg(m_server.port());
}

} // namespace sim
