#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

// A pseudo-terminal pair standing in for a serial cable: the station opens
// the slave's path like any serial device, the simulated device writes and
// reads on the master. The pair starts in raw mode so every byte passes.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_path; }
    int masterFd() const { return m_master; }
    // The station's side, as the pair keeps it open: polling it tells when
    // bytes written on the master can be read there.
    int slaveFd() const { return m_slave; }

    // Bytes to the station; false when the line could not take them all.
    bool write(const QByteArray &bytes);
    // What the station sent, without waiting.
    QByteArray readAvailable();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the line never hangs up between station opens
    QString m_path;
};

} // namespace sim
