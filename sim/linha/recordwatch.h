#pragma once

#include "erpline.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

namespace sim {

class FileEvents;

// Looks for the station's record of one box: right after every write to the
// database folder, and slowly in between.
class RecordWatch : public QObject
{
    Q_OBJECT
public:
    RecordWatch(ErpLine &erp, FileEvents &events, QObject *parent = nullptr);

    // Looks for the first record after `afterId` whose box string starts with `text`.
    void watch(const QByteArray &text, qint64 afterId);
    void stop();
    bool watching() const { return m_watching; }
    // Looks at once; `found` comes before it returns when the record is there.
    void check();

signals:
    void found(const sim::ProductionRecord &record);

private:
    void databaseWritten();

    ErpLine &m_erp;
    QByteArray m_text;
    qint64 m_afterId = 0;
    bool m_watching = false;
    QTimer m_poll;  // a slow look at the records while waiting
    QTimer m_burst; // quick looks right after the database was written
    QDeadlineTimer m_burstEnd;
};

} // namespace sim
