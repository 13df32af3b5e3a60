#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

// A scale on a serial line: it repeats its current frame on its own thread at
// a steady pace, as scales do whether anyone listens or not.
class SimulatedScale
{
public:
    explicit SimulatedScale(int intervalMs = 10);
    ~SimulatedScale();

    bool isValid() const { return m_line.isValid(); }
    QString portPath() const { return m_line.slavePath(); }
    // The bytes sent from now on, framing characters included.
    void setFrame(const QByteArray &frame);
    void start();
    void stop();

private:
    void run();

    PtyPair m_line;
    int m_intervalMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_frame;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sim
