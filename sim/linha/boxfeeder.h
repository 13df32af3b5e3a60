#pragma once

#include "boxmaker.h"
#include "erpline.h"
#include "recordwatch.h"
#include "sentbox.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace sim {

class FileEvents;
class PtyPair;
class ScaleOutput;

struct FeedSettings
{
    int boxes = -1; // -1: until stopped
    int intervalMs = 0;
    int settleMs = 0;
    int boxTimeoutMs = 2000;
    int maxResends = 3;
    int waitStationMs = 60000;
    BoxMaking making;
};

// Puts the boxes on the line one at a time: the box's weight on the scale,
// then its pre-label through the reader, then waits until the station has
// recorded it. The station empties what the reader sent before every box,
// so a box that arrives while it is not waiting is lost: after a time-out
// the same box is sent again, a few times at most.
class BoxFeeder : public QObject
{
    Q_OBJECT
public:
    BoxFeeder(const FeedSettings &settings, ErpLine &erp, ScaleOutput &scale, PtyPair &reader,
              FileEvents &events, const QList<PreLabel> &labels, const PreLabel &unknown,
              QObject *parent = nullptr);

    void start();
    // No new boxes; the one on the line is still waited for, until a second request.
    void requestStop();

    const QList<SentBox> &boxes() const { return m_boxes; }
    int resends() const { return m_resends; }
    bool stationSeen() const { return m_stationSeen; }
    // Why the run stopped before its boxes were done (a script the line cannot follow).
    QString failure() const { return m_failure; }

signals:
    void stationOpenedReader();
    // A box was recorded or given up on; `done` boxes so far.
    void boxFinished(int done);
    void finished();

private:
    void readerOpened();
    void readerClosed();
    void sendNextWhenReady();
    void sendNext();
    void writeReaderText();
    void recorded(const ProductionRecord &record);
    void boxTimedOut();
    void boxDone();
    void finish();

    FeedSettings m_settings;
    ErpLine &m_erp;
    ScaleOutput &m_scale;
    PtyPair &m_reader;
    BoxMaker m_maker;
    RecordWatch m_watch;

    QList<SentBox> m_boxes;
    QString m_failure;
    int m_resends = 0;
    int m_readerHolders = 0;
    bool m_stationSeen = false;
    bool m_awaiting = false;
    bool m_stopping = false;
    bool m_finished = false;

    QElapsedTimer m_sentAt;      // the last write of the current box's reader text
    QElapsedTimer m_firstSentAt; // the current box's first write
    QTimer m_pause;              // until the next box may go
    QTimer m_boxTimer;           // until the current box is sent again
    QTimer m_stationTimer;       // until the station is given up on
};

} // namespace sim
