#pragma once

#include "conveyorlink.h"
#include "plctagserver.h"

namespace sim {

// The Asuan PLC: tags on a tag server that the station reads through its PLC
// client library. A box goes as the character codes of its box string in
// the data tags B[0]..B[31], under a handshake: once the station has said it
// is free (its tag DSR written "1") and has read the data-ready tag DTR as
// "0" since the last box, the data tags are filled and DTR rises to "1";
// when the station writes DSR "0" (busy with the box), DTR falls again. The
// station must see DTR low between two boxes, or it would miss the next rise.
class AsuanLine : public ConveyorLink
{
    Q_OBJECT
public:
    struct Tags
    {
        QString dataReady;    // DTR: PLC to station, "1" a box is in the data tags
        QString stationReady; // DSR: station to PLC, "1" free, "0" busy or stopped
        QString data;         // base name B of B[0]..B[31]
    };
    static constexpr int kDataTags = 32;

    AsuanLine(quint16 port, const Tags &tags, QObject *parent = nullptr);
    ~AsuanLine() override;

    bool start(QString *error) override;
    quint16 port() const override { return m_server.port(); }
    QString serverName() const { return m_server.serverName(); }
    bool ready() const override { return m_server.clientCount() > 0; }
    void encode(SentBox &box) const override;
    void send(const SentBox &box) override;
    void boxDone() override;
    QString where() const override;

private:
    QString dataTag(int index) const;
    void written(const QString &name, const QString &value);
    void read(const QString &name, const QString &value);
    void lower();
    void tryDeliver();

    Tags m_tags;
    quint16 m_wantedPort;
    PlcTagServer m_server;
    QByteArray m_pending; // the box waiting for the handshake; empty: none
    bool m_badTag = false;
    bool m_stationFree = false; // the station wrote DSR "1" since it was last busy
    bool m_seenLow = false;     // the station read DTR as "0" since it last rose
    bool m_raised = false;      // DTR is "1"
};

} // namespace sim
