#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace platform::os {

// SIGINT and SIGTERM as a Qt signal, for the programs that stop cleanly on
// them (the host saves its screenshot, the simulator checks what it sent).
// The handler only writes to a pipe;
// the event loop turns that into stopRequested().
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform::os
