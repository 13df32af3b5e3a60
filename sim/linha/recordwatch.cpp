#include "recordwatch.h"

#include "fileevents.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWatch, "linhasim.watch", QtInfoMsg)

namespace sim {

namespace {

// A commit lands in the WAL file first and becomes visible a moment later,
// when its index is published: look again for a short while after a write.
constexpr int kBurstMs = 40;
constexpr int kSlowPollMs = 100;

} // namespace

RecordWatch::RecordWatch(ErpLine &erp, FileEvents &events, QObject *parent) : QObject(parent), m_erp(erp)
{
    m_poll.setInterval(kSlowPollMs);
    m_burst.setInterval(1);
    connect(&m_poll, &QTimer::timeout, this, &RecordWatch::check);
    connect(&m_burst, &QTimer::timeout, this, [this] {
        check();
        if (m_burstEnd.hasExpired())
            m_burst.stop();
    });
    connect(&events, &FileEvents::written, this, &RecordWatch::databaseWritten);
}

void RecordWatch::watch(const QByteArray &text, qint64 afterId)
{
    m_text = text;
    m_afterId = afterId;
    m_watching = true;
    m_poll.start();
}

void RecordWatch::stop()
{
    m_watching = false;
    m_poll.stop();
    m_burst.stop();
}

void RecordWatch::databaseWritten()
{
    if (!m_watching)
        return;
    m_burstEnd.setRemainingTime(kBurstMs);
    if (!m_burst.isActive())
        m_burst.start();
    check();
}

void RecordWatch::check()
{
    if (!m_watching)
        return;
    std::optional<ProductionRecord> record;
    try {
        record = m_erp.findRecord(m_text, m_afterId);
    } catch (const std::exception &e) {
        // A busy moment of the database: the next look will tell.
        qCWarning(lcWatch) << "cannot read the records:" << e.what();
        return;
    }
    if (!record)
        return;
    stop();
    emit found(*record);
}

} // namespace sim
