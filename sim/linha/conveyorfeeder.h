#pragma once

#include "boxmaker.h"
#include "erpline.h"
#include "recordwatch.h"
#include "sentbox.h"
#include "summary.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace sim {

class ConveyorLink;
class FileEvents;

struct ConveyorSettings
{
    int boxes = -1; // -1: until stopped
    int intervalMs = 0;
    int settleMs = 0;
    int boxTimeoutMs = 5000;
    int maxResends = 3;
    int waitStationMs = 60000;
    int answerTimeoutMs = 3000;
    int repeatWatchMs = 1000;
    bool burst = false;
    BoxMaking making;
};

// Puts boxes on a conveyor line one at a time and waits for each one's
// record (and, on a line that answers, for its answer) before the next. A box
// whose record does not come in time goes again, unless the line answered it:
// the station took it then. A repeated message is watched for a while for the
// record or answer it must not get.
class ConveyorFeeder : public QObject
{
    Q_OBJECT
public:
    ConveyorFeeder(const ConveyorSettings &settings, ErpLine &erp, ConveyorLink &link, FileEvents &events,
                   const QList<PreLabel> &labels, const PreLabel &unknown, QObject *parent = nullptr);

    void start();
    // No new boxes; the one on the line is still waited for, until a second request.
    void requestStop();

    const QList<SentBox> &boxes() const { return m_boxes; }
    bool stationSeen() const { return m_stationSeen; }
    FeedOutcome outcome() const;

signals:
    void stationConnected();
    // A box was done with or given up on; `done` boxes so far.
    void boxFinished(int done);
    void finished();

private:
    enum class Waiting
    {
        Nothing,
        Record, // the box's record (and its answer, which may come first)
        Answer, // the rest of the box's answer, its record being there
        Repeat, // the watch of a repeated message
    };

    void linkReadyChanged();
    void sendNextWhenReady();
    void sendNext();
    void deliver();
    void delivered();
    void recorded(const ProductionRecord &record);
    void answerBytes(bool began);
    void takeAnswer(const QString &answer);
    void answerQuiet();
    void answerTimedOut();
    void boxTimedOut();
    void boxDone();
    void finish();
    bool boxWaitsForAnswer() const;

    ConveyorSettings m_settings;
    ErpLine &m_erp;
    ConveyorLink &m_link;
    BoxMaker m_maker;
    RecordWatch m_watch;

    QList<SentBox> m_boxes;
    QString m_failure;
    void answerWithoutBox(const QString &answer);
    int m_answersWithoutBox = 0;
    QStringList m_answersWithoutBoxTexts; // the first few
    int m_resends = 0;
    Waiting m_waiting = Waiting::Nothing;
    bool m_answerBegun = false; // an answer began while the current box waited
    bool m_stationSeen = false;
    bool m_stopping = false;
    bool m_finished = false;

    QElapsedTimer m_sentAt;      // the current box's last byte
    QElapsedTimer m_firstSentAt; // the current box's first send
    QElapsedTimer m_runClock;    // from the run's first box
    double m_elapsedMs = 0;
    QTimer m_pause;        // until the next box may go
    QTimer m_boxTimer;     // until the current box goes again
    QTimer m_stationTimer; // until the station is given up on
    QTimer m_answerQuiet;  // no byte for a moment: the answer is whole
    QTimer m_answerTimer;  // until the box's answer is given up on
    QTimer m_repeatTimer;  // until a repeat's watch ends
};

} // namespace sim
