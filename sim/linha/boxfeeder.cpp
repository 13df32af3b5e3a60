/*
 * Drives the boxes through the station by timers and signals rather than a loop.
 * sendNextWhenReady() is the gate before a new box; sendNext() makes the box, sets the scale and
 * goes on to writeReaderText(). Then recorded() or boxTimedOut() leads to boxDone(), which starts
 * the pause back to the gate. While m_awaiting is true, m_boxes.last() is the box on the line.
 * finish() takes effect once, whatever path reaches it.
 */
#include "boxfeeder.h"

#include "boxtexts.h"
#include "fileevents.h"
#include "ptypair.h"
#include "scaleoutput.h"

#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcFeed, "linhasim.feed", QtInfoMsg)

namespace sim {

namespace {

constexpr int kAfterOpenMs = 500;
constexpr int kRetryMs = 100;

} // namespace

// The ERP line, scale and reader are kept as references, so they must outlive the feeder.
BoxFeeder::BoxFeeder(const FeedSettings &settings, ErpLine &erp, ScaleOutput &scale, PtyPair &reader,
                     FileEvents &events, const QList<PreLabel> &labels, const PreLabel &unknown,
                     QObject *parent)
    : QObject(parent), m_settings(settings), m_erp(erp), m_scale(scale), m_reader(reader),
      m_maker(settings.making, labels, unknown), m_watch(erp, events)
{
    m_pause.setSingleShot(true);
    m_boxTimer.setSingleShot(true);
    m_stationTimer.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &BoxFeeder::sendNextWhenReady);
    connect(&m_boxTimer, &QTimer::timeout, this, &BoxFeeder::boxTimedOut);
    connect(&m_stationTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcFeed) << "the station did not open the reader within" << m_settings.waitStationMs << "ms";
        finish();
    });
    connect(&m_watch, &RecordWatch::found, this, &BoxFeeder::recorded);
    connect(&events, &FileEvents::opened, this, &BoxFeeder::readerOpened);
    connect(&events, &FileEvents::closed, this, &BoxFeeder::readerClosed);
}

void BoxFeeder::start()
{
    sendNextWhenReady();
}

void BoxFeeder::requestStop()
{
    // A second request gives up on the box still on the line.
    if (!m_awaiting || m_stopping) {
        m_stopping = true;
        if (m_awaiting)
            boxDone();
        finish();
        return;
    }
    m_stopping = true;
}

void BoxFeeder::readerOpened()
{
    ++m_readerHolders;
    if (!m_stationSeen) {
        m_stationSeen = true;
        emit stationOpenedReader();
    }
    // The pause starts here only if the feeder was waiting for the station; at other times a box
    // may still be on the line.
    if (m_stationTimer.isActive()) {
        // The station opens its devices before its loop waits for a box.
        m_stationTimer.stop();
        m_pause.start(kAfterOpenMs);
    }
}

void BoxFeeder::readerClosed()
{
    // Held at 0, so that a close without a counted open cannot hide the next open.
    m_readerHolders = qMax(0, m_readerHolders - 1);
}

void BoxFeeder::sendNextWhenReady()
{
    if (m_stopping || m_finished)
        return;
    if (m_settings.boxes == 0)
        return; // only the devices: wait to be stopped
    if (m_settings.boxes > 0 && m_boxes.size() >= m_settings.boxes) {
        finish();
        return;
    }
    // Nothing reads the reader while the station is not running: wait for it.
    if (m_readerHolders == 0) {
        if (!m_stationTimer.isActive())
            m_stationTimer.start(m_settings.waitStationMs);
        return;
    }
    sendNext();
}

void BoxFeeder::sendNext()
{
    std::optional<SentBox> made = m_maker.next(m_boxes);
    if (!made) {
        m_failure = m_maker.failure();
        qCWarning(lcFeed).noquote() << m_failure;
        finish();
        return;
    }
    SentBox box = *made;
    // Product, pre-label, temperature flag, line type, a spare, pieces, "%".
    box.readerText = boxStringStart(box.label.product, box.label.id, box.pieces);
    // The box lies on the scale before its label passes the reader.
    m_scale.setWeight(box.grams);
    try {
        // Read before the write, so that the watch, which is given this id, starts from before any
        // record this box can cause.
        box.afterId = m_erp.lastRecordId();
    } catch (const std::exception &e) {
        qCWarning(lcFeed) << "cannot read the records:" << e.what();
        m_pause.start(kRetryMs);
        return;
    }
    m_boxes.append(box);
    m_firstSentAt.start();
    writeReaderText();
}

void BoxFeeder::writeReaderText()
{
    SentBox &box = m_boxes.last();
    ++box.sends;
    m_awaiting = true;
    m_sentAt.start();
    if (!m_reader.write(box.readerText + '\r'))
        qCWarning(lcFeed) << "the reader line did not take box" << m_boxes.size();
    // Started before check(), because a record found there can run recorded() and boxDone() at
    // once, and boxDone() must find this timer running to stop it.
    m_boxTimer.start(m_settings.boxTimeoutMs);
    // On a resend the watch is still on and keeps its first afterId, so a late record of an
    // earlier send counts too.
    if (!m_watch.watching())
        m_watch.watch(box.readerText, box.afterId);
    m_watch.check();
}

void BoxFeeder::recorded(const ProductionRecord &record)
{
    if (!m_awaiting)
        return;
    SentBox &box = m_boxes.last();
    box.recorded = true;
    box.recordId = record.id;
    box.outcome = record.message;
    box.latencyMs = double(m_sentAt.nsecsElapsed()) / 1e6;
    boxDone();
}

void BoxFeeder::boxTimedOut()
{
    m_watch.check();
    if (!m_awaiting)
        return;
    SentBox &box = m_boxes.last();
    // With maxResends 3, the time-outs after sends 1, 2 and 3 send the box again, and the one
    // after send 4 gives up.
    if (m_stopping || box.sends > m_settings.maxResends) {
        qCWarning(lcFeed).noquote() << "no record for box" << m_boxes.size() << box.readerText << "after"
                                    << box.sends << "sends";
        boxDone();
        return;
    }
    ++m_resends;
    qCInfo(lcFeed).noquote() << "box" << m_boxes.size() << box.readerText
                             << "not recorded yet: sending it again";
    writeReaderText();
}

void BoxFeeder::boxDone()
{
    // Cleared before the signal, so a slot that calls requestStop() directly goes to finish() and
    // not into boxDone() again.
    m_awaiting = false;
    m_boxTimer.stop();
    m_watch.stop();
    emit boxFinished(int(m_boxes.size()));
    if (m_stopping) {
        finish();
        return;
    }
    // The station finishes its pass (and empties its ports) after the record
    // is committed: a box sent at once could arrive before that and be lost.
    const qint64 wait = qMax<qint64>(m_settings.settleMs, m_settings.intervalMs - m_firstSentAt.elapsed());
    // With intervalMs 3000 and settleMs 500, a box done after 1200 ms leaves a pause of 1800 ms,
    // and one done after 2900 ms a pause of 500 ms.
    m_pause.start(int(wait));
}

void BoxFeeder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pause.stop();
    m_stationTimer.stop();
    // Queued, so that receivers run after the call chain that ended the run has returned.
    QMetaObject::invokeMethod(this, &BoxFeeder::finished, Qt::QueuedConnection);
}

} // namespace sim
