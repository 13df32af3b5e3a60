#pragma once

#include "boxfeeder.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace sim {

// A scripted box whose record is not what the script expected.
struct Mismatch
{
    int box = 0; // from 1
    int scriptLine = 0;
    QString readerText;
    QString expected;
    QString got; // the record's message, or "(no record)"
};

// The end of a run: were the boxes sent recorded exactly once each, and as
// the script expected?
struct RunCheck
{
    int boxes = 0;
    int resends = 0;
    int records = 0;
    int missing = 0; // reader texts with fewer records than boxes sent
    int doubled = 0; // reader texts with more records than boxes sent
    int foreign = 0; // records of no box sent in this run
    QList<QPair<QString, int>> outcomes;
    QList<double> latenciesMs;
    QMap<QString, QList<double>> latenciesByOutcome;
    int scripted = 0; // boxes with an expected outcome
    QList<Mismatch> mismatches;
    QString failure; // the run stopped early for this

    bool recordedOnce() const { return missing == 0 && doubled == 0 && foreign == 0; }
    bool holds() const { return recordedOnce() && mismatches.isEmpty() && failure.isEmpty(); }
    QStringList report(int line) const;
};

// Compares what was sent with the records the station wrote since the run began.
RunCheck checkRun(const QList<SentBox> &boxes, int resends, ErpLine &erp, qint64 firstRecordBefore,
                  const QString &failure = {});

// The value below which `fraction` of the sorted values lie (nearest rank).
double percentile(QList<double> values, double fraction);

} // namespace sim
