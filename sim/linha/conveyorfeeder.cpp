#include "conveyorfeeder.h"

#include "conveyorlink.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConveyor, "linhasim.conveyor", QtInfoMsg)

namespace sim {

namespace {

// The station starts its loop a moment after it met the line.
constexpr int kAfterReadyMs = 500;
constexpr int kRetryMs = 100;
// An answer has no terminator: once its box's record is there, a pause this
// long in the bytes ends it.
constexpr int kAnswerQuietMs = 20;
constexpr int kListedAnswers = 10;

} // namespace

ConveyorFeeder::ConveyorFeeder(const ConveyorSettings &settings, ErpLine &erp, ConveyorLink &link,
                               FileEvents &events, const QList<PreLabel> &labels, const PreLabel &unknown,
                               QObject *parent)
    : QObject(parent), m_settings(settings), m_erp(erp), m_link(link),
      m_maker(settings.making, labels, unknown), m_watch(erp, events)
{
    for (QTimer *t : {&m_pause, &m_boxTimer, &m_stationTimer, &m_answerQuiet, &m_answerTimer, &m_repeatTimer})
        t->setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &ConveyorFeeder::sendNextWhenReady);
    connect(&m_boxTimer, &QTimer::timeout, this, &ConveyorFeeder::boxTimedOut);
    connect(&m_stationTimer, &QTimer::timeout, this, [this] {
        // Boxes were still to go: the run did not do what it was asked.
        m_failure = QStringLiteral("no station was on the line for %1 ms").arg(m_settings.waitStationMs);
        qCWarning(lcConveyor).noquote() << m_failure;
        finish();
    });
    connect(&m_answerQuiet, &QTimer::timeout, this, &ConveyorFeeder::answerQuiet);
    connect(&m_answerTimer, &QTimer::timeout, this, &ConveyorFeeder::answerTimedOut);
    connect(&m_repeatTimer, &QTimer::timeout, this, &ConveyorFeeder::boxDone);
    connect(&m_watch, &RecordWatch::found, this, &ConveyorFeeder::recorded);
    connect(&link, &ConveyorLink::readyChanged, this, &ConveyorFeeder::linkReadyChanged);
    connect(&link, &ConveyorLink::delivered, this, &ConveyorFeeder::delivered);
    connect(&link, &ConveyorLink::answerBytes, this, &ConveyorFeeder::answerBytes);
}

FeedOutcome ConveyorFeeder::outcome() const
{
    FeedOutcome o;
    o.resends = m_resends;
    o.failure = m_failure;
    o.answers = m_link.answers();
    o.answersWithoutBox = m_answersWithoutBox;
    o.answersWithoutBoxTexts = m_answersWithoutBoxTexts;
    o.strayBytes = m_link.strayAnswerBytes();
    o.conveyor = true;
    o.burst = m_settings.burst;
    o.elapsedMs = m_elapsedMs;
    return o;
}

void ConveyorFeeder::start()
{
    if (m_link.ready())
        linkReadyChanged();
    sendNextWhenReady();
}

void ConveyorFeeder::requestStop()
{
    // A second request gives up on the box still on the line.
    const bool busy = m_waiting != Waiting::Nothing;
    if (!busy || m_stopping) {
        m_stopping = true;
        if (busy)
            boxDone();
        finish();
        return;
    }
    m_stopping = true;
}

void ConveyorFeeder::linkReadyChanged()
{
    if (!m_link.ready())
        return;
    if (!m_stationSeen) {
        m_stationSeen = true;
        emit stationConnected();
    }
    if (m_stationTimer.isActive()) {
        m_stationTimer.stop();
        m_pause.start(kAfterReadyMs);
    }
}

void ConveyorFeeder::sendNextWhenReady()
{
    if (m_stopping || m_finished)
        return;
    if (m_settings.boxes == 0)
        return; // only the line: wait to be stopped
    if (m_settings.boxes > 0 && m_boxes.size() >= m_settings.boxes) {
        finish();
        return;
    }
    if (!m_link.ready()) {
        if (!m_stationTimer.isActive())
            m_stationTimer.start(m_settings.waitStationMs);
        return;
    }
    sendNext();
}

void ConveyorFeeder::sendNext()
{
    // Where the records stand first: a box once made is the run's.
    qint64 afterId = 0;
    try {
        afterId = m_erp.lastRecordId();
    } catch (const std::exception &e) {
        qCWarning(lcConveyor) << "cannot read the records:" << e.what();
        m_pause.start(kRetryMs);
        return;
    }
    std::optional<SentBox> made = m_maker.next(m_boxes);
    if (!made) {
        m_failure = m_maker.failure();
        qCWarning(lcConveyor).noquote() << m_failure;
        finish();
        return;
    }
    SentBox box = *made;
    box.afterId = afterId;
    m_link.encode(box);
    // Only a repeat may say again what went before: the station would take
    // any other box that does as the conveyor repeating itself.
    for (int i = 0; box.expectsRecord() && !m_boxes.isEmpty() && box.wire == m_boxes.last().wire && i < 10;
         ++i) {
        box.grams += 10;
        m_link.encode(box);
    }
    // Bytes that came between boxes answer none of them.
    if (m_link.hasOpenAnswer())
        answerWithoutBox(m_link.takeOpenAnswer());
    if (m_boxes.isEmpty())
        m_runClock.start();
    m_boxes.append(box);
    m_answerBegun = false;
    m_firstSentAt.start();
    deliver();
}

void ConveyorFeeder::deliver()
{
    SentBox &box = m_boxes.last();
    ++box.sends;
    m_sentAt.start();
    m_waiting = box.expectsRecord() ? Waiting::Record : Waiting::Repeat;
    if (!m_watch.watching())
        m_watch.watch(box.readerText, box.afterId);
    if (box.expectsRecord())
        m_boxTimer.start(m_settings.boxTimeoutMs);
    else
        m_repeatTimer.start(m_settings.repeatWatchMs);
    m_link.send(box);
    m_watch.check();
}

void ConveyorFeeder::delivered()
{
    // Latencies count from the box's last byte (Asuan: its data-ready tag).
    if (m_waiting != Waiting::Nothing)
        m_sentAt.start();
}

void ConveyorFeeder::recorded(const ProductionRecord &record)
{
    if (m_waiting != Waiting::Record && m_waiting != Waiting::Repeat)
        return;
    SentBox &box = m_boxes.last();
    box.recorded = true;
    box.recordId = record.id;
    box.outcome = record.message;
    box.latencyMs = double(m_sentAt.nsecsElapsed()) / 1e6;
    if (m_waiting == Waiting::Repeat) {
        qCWarning(lcConveyor).noquote() << "the station recorded a repeated message:" << box.wire;
        return; // the watch runs its time
    }
    m_boxTimer.stop();
    if (!m_link.answers() || box.answered) {
        boxDone();
        return;
    }
    m_waiting = Waiting::Answer;
    m_answerTimer.start(m_settings.answerTimeoutMs);
    if (m_link.hasOpenAnswer())
        m_answerQuiet.start(kAnswerQuietMs);
}

bool ConveyorFeeder::boxWaitsForAnswer() const
{
    return (m_waiting == Waiting::Record || m_waiting == Waiting::Answer) && !m_boxes.last().answered;
}

void ConveyorFeeder::answerBytes(bool began)
{
    if (began && boxWaitsForAnswer() && !m_answerBegun) {
        m_answerBegun = true;
        m_boxes.last().answerLatencyMs = double(m_sentAt.nsecsElapsed()) / 1e6;
    }
    // Answers ended by the next one's start.
    const QStringList complete = m_link.takeCompleteAnswers();
    for (const QString &a : complete)
        takeAnswer(a);
    if (m_waiting == Waiting::Answer && m_link.hasOpenAnswer())
        m_answerQuiet.start(kAnswerQuietMs);
}

void ConveyorFeeder::takeAnswer(const QString &answer)
{
    if (!boxWaitsForAnswer() || !m_answerBegun) {
        answerWithoutBox(answer);
        return;
    }
    SentBox &box = m_boxes.last();
    box.answered = true;
    box.answer = answer;
    if (m_waiting == Waiting::Answer)
        boxDone();
}

void ConveyorFeeder::answerWithoutBox(const QString &answer)
{
    // A station that chatters must not grow the simulator: the count, and a few of the texts.
    if (++m_answersWithoutBox <= kListedAnswers) {
        qCWarning(lcConveyor).noquote() << "an answer no box waited for:" << answer;
        m_answersWithoutBoxTexts << answer;
    }
}

void ConveyorFeeder::answerQuiet()
{
    if (m_waiting == Waiting::Answer && m_link.hasOpenAnswer())
        takeAnswer(m_link.takeOpenAnswer());
}

void ConveyorFeeder::answerTimedOut()
{
    if (m_waiting != Waiting::Answer)
        return;
    if (m_link.hasOpenAnswer())
        takeAnswer(m_link.takeOpenAnswer());
    if (m_waiting != Waiting::Answer)
        return;
    qCWarning(lcConveyor).noquote() << "no answer for box" << m_boxes.size() << m_boxes.last().wire;
    boxDone();
}

void ConveyorFeeder::boxTimedOut()
{
    m_watch.check();
    if (m_waiting != Waiting::Record)
        return;
    SentBox &box = m_boxes.last();
    // An answered box was taken by the station: sent again it would be a second box.
    const bool taken = m_link.answers() && (m_answerBegun || box.answered);
    if (m_stopping || taken || box.sends > m_settings.maxResends) {
        qCWarning(lcConveyor).noquote()
            << "no record for box" << m_boxes.size() << box.wire << "after" << box.sends << "sends";
        if (boxWaitsForAnswer() && m_answerBegun && m_link.hasOpenAnswer())
            takeAnswer(m_link.takeOpenAnswer());
        boxDone();
        return;
    }
    ++m_resends;
    qCInfo(lcConveyor).noquote() << "box" << m_boxes.size() << box.wire
                                 << "not recorded yet: sending it again";
    deliver();
}

void ConveyorFeeder::boxDone()
{
    if (m_waiting == Waiting::Nothing)
        return;
    // A repeat's watch is over: what came meanwhile answered no box.
    if (m_waiting == Waiting::Repeat && m_link.hasOpenAnswer())
        answerWithoutBox(m_link.takeOpenAnswer());
    m_waiting = Waiting::Nothing;
    for (QTimer *t : {&m_boxTimer, &m_answerQuiet, &m_answerTimer, &m_repeatTimer})
        t->stop();
    m_watch.stop();
    m_link.boxDone();
    m_elapsedMs = double(m_runClock.nsecsElapsed()) / 1e6;
    emit boxFinished(int(m_boxes.size()));
    if (m_stopping) {
        finish();
        return;
    }
    if (m_settings.burst) {
        m_pause.start(0);
        return;
    }
    const qint64 wait = qMax<qint64>(m_settings.settleMs, m_settings.intervalMs - m_firstSentAt.elapsed());
    m_pause.start(int(wait));
}

void ConveyorFeeder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pause.stop();
    m_stationTimer.stop();
    QMetaObject::invokeMethod(this, &ConveyorFeeder::finished, Qt::QueuedConnection);
}

} // namespace sim
