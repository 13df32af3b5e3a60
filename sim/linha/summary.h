#pragma once

#include "boxfeeder.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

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

// Where the run began: the last record and the last stock entry before it.
struct RunStart
{
    qint64 lastRecord = 0;
    qint64 lastStock = 0;
};

// The run's accepted records against the stock entries it made: one entry
// each, holding the weight the box was sent with.
struct StockCheck
{
    int entries = 0;        // stock entries made in the run
    int accepted = 0;       // accepted records in the run
    int withoutStock = 0;   // accepted records naming no stock entry of the run
    int unrecorded = 0;     // stock entries of the run that no accepted record names
    int namedTwice = 0;     // stock entries named by more than one accepted record
    int preLabelsTwice = 0; // pre-labels with more than one accepted record
    int weighed = 0;        // accepted boxes whose stock entry's weight was compared
    int wrongWeight = 0;
    QStringList findings; // the first few of each kind

    bool holds() const
    {
        return withoutStock == 0 && unrecorded == 0 && namedTwice == 0 && preLabelsTwice == 0 &&
               wrongWeight == 0;
    }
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
    StockCheck stock;
    QString failure; // the run stopped early for this

    bool recordedOnce() const { return missing == 0 && doubled == 0 && foreign == 0; }
    bool holds() const
    {
        return recordedOnce() && mismatches.isEmpty() && stock.holds() && failure.isEmpty();
    }
    QStringList report(int line) const;
};

// Compares what was sent with the records the station wrote since the run began.
RunCheck checkRun(const QList<SentBox> &boxes, int resends, ErpLine &erp, const RunStart &start,
                  const QString &failure = {});

// The stock entries the run made against its accepted records and the boxes' weights.
StockCheck checkStock(const QList<SentBox> &boxes, ErpLine &erp, const RunStart &start);

// A stock entry's gross weight in grams: its net weight (the real one behind a
// standard weight) plus its tare; nothing when it holds no weight.
std::optional<double> stockGrams(const AcceptedRecord &record);

// The value below which `fraction` of the sorted values lie (nearest rank).
double percentile(QList<double> values, double fraction);

} // namespace sim
