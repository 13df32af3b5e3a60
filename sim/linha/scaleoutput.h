#pragma once

#include "frametemplate.h"
#include "simulatedscale.h"
#include "tcpscaleserver.h"

#include <QString>
#include <QTimer>
#include <memory>

namespace sim {

// The line's scale as the simulator drives it: it shows one weight at a
// time and repeats that frame at its own pace, on a serial line or TCP.
class ScaleOutput
{
public:
    virtual ~ScaleOutput() = default;
    virtual bool start() = 0;
    virtual void setWeight(int grams) = 0;
    // Where the station finds it: a device path, or 127.0.0.1:port.
    virtual QString address() const = 0;
    virtual bool isSerial() const = 0;

    static std::unique_ptr<ScaleOutput> serial(const FrameTemplate &frame, int intervalMs);
    static std::unique_ptr<ScaleOutput> tcp(const FrameTemplate &frame, int intervalMs, quint16 port);
};

class SerialScaleOutput : public ScaleOutput
{
public:
    SerialScaleOutput(const FrameTemplate &frame, int intervalMs);
    bool start() override;
    void setWeight(int grams) override;
    QString address() const override { return m_scale.portPath(); }
    bool isSerial() const override { return true; }

private:
    FrameTemplate m_frame;
    SimulatedScale m_scale;
};

class TcpScaleOutput : public ScaleOutput
{
public:
    TcpScaleOutput(const FrameTemplate &frame, int intervalMs, quint16 port);
    bool start() override;
    void setWeight(int grams) override;
    QString address() const override;
    bool isSerial() const override { return false; }

private:
    FrameTemplate m_frame;
    quint16 m_port;
    QByteArray m_current;
    TcpScaleServer m_server;
    QTimer m_repeat;
};

} // namespace sim
