#pragma once

#include "conveyorlink.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

// The Aplipack conveyor: a TCP server on loopback that the station connects
// to (and connects to again after losing it). Each box is one text ended by
// CR LF; the station answers nothing.
class AplipackLine : public ConveyorLink
{
    Q_OBJECT
public:
    explicit AplipackLine(quint16 port, QObject *parent = nullptr);
    ~AplipackLine() override;

    bool start(QString *error) override;
    quint16 port() const override { return m_server.serverPort(); }
    bool ready() const override;
    void encode(SentBox &box) const override;
    void send(const SentBox &box) override;
    QString where() const override;

private:
    void accept();

    quint16 m_port;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
};

} // namespace sim
