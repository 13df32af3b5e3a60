/*
 * Repeats the current frame on a thread of its own until stopped. One mutex guards the frame and
 * the stop flag between that thread and its callers.
 */
#include "simulatedscale.h"

#include <chrono>

namespace sim {

SimulatedScale::SimulatedScale(int intervalMs) : m_intervalMs(intervalMs) {}

SimulatedScale::~SimulatedScale()
{
    stop();
}

void SimulatedScale::setFrame(const QByteArray &frame)
{
    std::lock_guard lock(m_mutex);
    m_frame = frame;
}

void SimulatedScale::start()
{
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void SimulatedScale::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SimulatedScale::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Copied so that the write runs unlocked and setFrame() need not wait for the line.
        const QByteArray frame = m_frame;
        lock.unlock();
        m_line.write(frame);
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stopping; });
    }
}

} // namespace sim
