#pragma once

#include "sentbox.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace sim {

// The simulator's end of a conveyor line: how the station is met (a server
// it connects to, a server of its own, a PLC's tags) and how a box goes to
// it. The feeder decides which boxes go and when.
class ConveyorLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Listens, or picks the port the station is to listen on; false (with the reason) when it cannot.
    virtual bool start(QString *error) = 0;
    // The port written into the ERP for the station.
    virtual quint16 port() const = 0;
    // Starts meeting the station, once the ERP says where (Vimbrel connects then).
    virtual void open() {}
    // A station is there to take a box.
    virtual bool ready() const = 0;
    // Fills the box's message and the text its record's box string will start with.
    virtual void encode(SentBox &box) const = 0;
    // Puts the box's message on the line; `delivered` follows once it went out.
    virtual void send(const SentBox &box) = 0;
    // A line told a box's end (Asuan's handshake) lowers what it raised.
    virtual void boxDone() {}
    // What the run's summary says about where the line is met.
    virtual QString where() const = 0;

    // Lines that answer every box (Vimbrel): the answers cut out of the connection.
    virtual bool answers() const { return false; }
    virtual QStringList takeCompleteAnswers() { return {}; }
    virtual bool hasOpenAnswer() const { return false; }
    virtual QString takeOpenAnswer() { return {}; }
    virtual qint64 strayAnswerBytes() const { return 0; }

signals:
    void readyChanged();
    // The box's last byte went out (Asuan: its data-ready tag rose).
    void delivered();
    // Bytes of the line's answers came; `began` when they start a new answer.
    void answerBytes(bool began);
};

} // namespace sim
