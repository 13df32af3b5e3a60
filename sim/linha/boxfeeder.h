#pragma once

#include "boxscript.h"
#include "erpline.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <optional>
#include <random>

namespace sim {

class FileEvents;
class PtyPair;
class ScaleOutput;

// One box put on the line and what became of it.
struct SentBox
{
    QByteArray readerText;
    PreLabel label;
    int grams = 0;
    qint64 afterId = 0; // the station's records before this box
    int sends = 0;
    bool recorded = false;
    qint64 recordId = 0;
    double latencyMs = -1; // from the last write of the reader text to its record
    QString outcome;       // the record's message
    QStringList expect;    // scripted boxes: the outcomes that match
    int scriptLine = 0;    // scripted boxes: the script's line
};

struct FeedSettings
{
    int boxes = -1; // -1: until stopped
    int intervalMs = 0;
    int settleMs = 0;
    int boxTimeoutMs = 2000;
    int maxResends = 3;
    int waitStationMs = 60000;
    int minGrams = 1;
    int maxGrams = 1;
    int pieces = 1;
    int unknownEvery = 0;
    quint32 seed = 1;
    BoxScript script; // not empty: the boxes come from it instead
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
              FileEvents &events, const QList<PreLabel> &labels, qint64 unknownPreLabel,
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
    void databaseWritten();
    void checkRecord();
    void boxTimedOut();
    void boxDone();
    void finish();
    std::optional<SentBox> makeBox();
    std::optional<SentBox> makeScriptedBox();

    FeedSettings m_settings;
    ErpLine &m_erp;
    ScaleOutput &m_scale;
    PtyPair &m_reader;
    QList<PreLabel> m_labels;
    qint64 m_unknownPreLabel;
    std::mt19937 m_random;

    QList<SentBox> m_boxes;
    QSet<qint64> m_sentLabels;
    QString m_failure;
    int m_nextLabel = 0;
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
    QTimer m_poll;               // a slow look at the records while waiting
    QTimer m_burst;              // quick looks right after the database was written
    QDeadlineTimer m_burstEnd;
};

} // namespace sim
