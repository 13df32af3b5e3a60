#include "boxfeeder.h"

#include "fileevents.h"
#include "ptypair.h"
#include "scaleoutput.h"

#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcFeed, "linhasim.feed", QtInfoMsg)

namespace sim {

namespace {

// A commit lands in the WAL file first and becomes visible a moment later,
// when its index is published: look again for a short while after a write.
constexpr int kBurstMs = 40;
constexpr int kSlowPollMs = 100;
constexpr int kAfterOpenMs = 500;

QByteArray digits(qint64 value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

QByteArray readerText(const PreLabel &label, int pieces)
{
    // Product, pre-label, temperature flag, line type, a spare, pieces, "%".
    return digits(label.product, 9) + digits(label.id, 10) + "R" + "1" + "0" + digits(pieces, 2) + "%";
}

} // namespace

BoxFeeder::BoxFeeder(const FeedSettings &settings, ErpLine &erp, ScaleOutput &scale, PtyPair &reader,
                     FileEvents &events, const QList<PreLabel> &labels, qint64 unknownPreLabel,
                     QObject *parent)
    : QObject(parent), m_settings(settings), m_erp(erp), m_scale(scale), m_reader(reader), m_labels(labels),
      m_unknownPreLabel(unknownPreLabel), m_random(settings.seed)
{
    m_pause.setSingleShot(true);
    m_boxTimer.setSingleShot(true);
    m_stationTimer.setSingleShot(true);
    m_poll.setInterval(kSlowPollMs);
    m_burst.setInterval(1);
    connect(&m_pause, &QTimer::timeout, this, &BoxFeeder::sendNextWhenReady);
    connect(&m_boxTimer, &QTimer::timeout, this, &BoxFeeder::boxTimedOut);
    connect(&m_stationTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcFeed) << "the station did not open the reader within" << m_settings.waitStationMs << "ms";
        finish();
    });
    connect(&m_poll, &QTimer::timeout, this, &BoxFeeder::checkRecord);
    connect(&m_burst, &QTimer::timeout, this, [this] {
        checkRecord();
        if (m_burstEnd.hasExpired())
            m_burst.stop();
    });
    connect(&events, &FileEvents::written, this, &BoxFeeder::databaseWritten);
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
    if (m_stationTimer.isActive()) {
        // The station opens its devices before its loop waits for a box.
        m_stationTimer.stop();
        m_pause.start(kAfterOpenMs);
    }
}

void BoxFeeder::readerClosed()
{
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

std::optional<SentBox> BoxFeeder::makeBox()
{
    if (!m_settings.script.isEmpty())
        return makeScriptedBox();
    const int index = int(m_boxes.size());
    PreLabel label = m_labels.at(m_nextLabel % m_labels.size());
    if (m_settings.unknownEvery > 0 && (index + 1) % m_settings.unknownEvery == 0)
        label.id = m_unknownPreLabel;
    else
        ++m_nextLabel;
    SentBox box;
    box.label = label;
    box.readerText = readerText(label, m_settings.pieces);
    box.grams = std::uniform_int_distribution<int>(m_settings.minGrams, m_settings.maxGrams)(m_random);
    return box;
}

std::optional<SentBox> BoxFeeder::makeScriptedBox()
{
    const ScriptLine &line = m_settings.script.lineOfBox(int(m_boxes.size()));
    const QString where = QStringLiteral("%1:%2").arg(m_settings.script.file).arg(line.lineNumber);
    std::optional<PreLabel> label;
    switch (line.label) {
    case ScriptLabel::Next:
        // The line's pre-labels come without a record first.
        for (const PreLabel &l : std::as_const(m_labels))
            if (l.product == line.product && !m_sentLabels.contains(l.id)) {
                label = l;
                break;
            }
        if (!label)
            m_failure =
                QStringLiteral("%1: no pre-label of product %2 left on the line that this run has not sent")
                    .arg(where)
                    .arg(line.product);
        break;
    case ScriptLabel::Used:
        for (auto it = m_boxes.crbegin(); it != m_boxes.crend() && !label; ++it)
            if (it->recorded && isAcceptedMessage(it->outcome))
                label = it->label;
        if (!label)
            m_failure = QStringLiteral("%1: a used pre-label, but no box of this run has been accepted yet")
                            .arg(where);
        break;
    case ScriptLabel::Unknown:
        label = PreLabel{m_unknownPreLabel, line.product != 0 ? line.product : m_labels.first().product};
        break;
    }
    if (!label)
        return std::nullopt;
    SentBox box;
    box.label = *label;
    box.readerText = readerText(*label, line.pieces);
    box.grams = std::uniform_int_distribution<int>(line.minGrams, line.maxGrams)(m_random);
    box.expect = line.expect;
    box.scriptLine = line.lineNumber;
    return box;
}

void BoxFeeder::sendNext()
{
    const std::optional<SentBox> made = makeBox();
    if (!made) {
        qCWarning(lcFeed).noquote() << m_failure;
        finish();
        return;
    }
    SentBox box = *made;
    // The box lies on the scale before its label passes the reader.
    m_scale.setWeight(box.grams);
    try {
        box.afterId = m_erp.lastRecordId();
    } catch (const std::exception &e) {
        qCWarning(lcFeed) << "cannot read the records:" << e.what();
        m_pause.start(kSlowPollMs);
        return;
    }
    m_sentLabels.insert(box.label.id);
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
    m_boxTimer.start(m_settings.boxTimeoutMs);
    m_poll.start();
    checkRecord();
}

void BoxFeeder::databaseWritten()
{
    if (!m_awaiting)
        return;
    m_burstEnd.setRemainingTime(kBurstMs);
    if (!m_burst.isActive())
        m_burst.start();
    checkRecord();
}

void BoxFeeder::checkRecord()
{
    if (!m_awaiting)
        return;
    SentBox &box = m_boxes.last();
    std::optional<ProductionRecord> record;
    try {
        record = m_erp.findRecord(box.readerText, box.afterId);
        if (!record)
            return;
    } catch (const std::exception &e) {
        // A busy moment of the database: the next look will tell.
        qCWarning(lcFeed) << "cannot read the records:" << e.what();
        return;
    }
    box.recorded = true;
    box.recordId = record->id;
    box.outcome = record->message;
    box.latencyMs = double(m_sentAt.nsecsElapsed()) / 1e6;
    boxDone();
}

void BoxFeeder::boxTimedOut()
{
    checkRecord();
    if (!m_awaiting)
        return;
    SentBox &box = m_boxes.last();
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
    m_awaiting = false;
    m_boxTimer.stop();
    m_poll.stop();
    m_burst.stop();
    emit boxFinished(int(m_boxes.size()));
    if (m_stopping) {
        finish();
        return;
    }
    // The station finishes its pass (and empties its ports) after the record
    // is committed: a box sent at once could arrive before that and be lost.
    const qint64 wait = qMax<qint64>(m_settings.settleMs, m_settings.intervalMs - m_firstSentAt.elapsed());
    m_pause.start(int(wait));
}

void BoxFeeder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pause.stop();
    m_stationTimer.stop();
    QMetaObject::invokeMethod(this, &BoxFeeder::finished, Qt::QueuedConnection);
}

} // namespace sim
