#pragma once

#include "erpline.h"
#include "sentbox.h"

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
    int labelled = 0;      // accepted boxes whose record's pre-label was compared
    int wrongPreLabel = 0; // of them, records naming a pre-label other than the box's own
    QStringList findings;  // the first few of each kind

    bool holds() const
    {
        return withoutStock == 0 && unrecorded == 0 && namedTwice == 0 && preLabelsTwice == 0 &&
               wrongWeight == 0 && wrongPreLabel == 0;
    }
};

// A line's answers against its boxes' records: "200: Transação OK" for an
// accepted box, "400: " and the record's message for a rejected one.
struct AnswerCheck
{
    bool checked = false; // the line answers its boxes
    int answers = 0;
    int matched = 0;
    int mismatched = 0;         // answers that do not say what the box's record says
    int withoutBox = 0;         // answers that came when no box was waiting for one
    int boxesWithoutAnswer = 0; // boxes that waited for an answer in vain
    qint64 strayBytes = 0;      // bytes that were part of no answer
    QStringList findings;       // the first few of each kind
    QList<double> latenciesMs;  // from a box's last byte to its answer's first

    bool holds() const
    {
        return mismatched == 0 && withoutBox == 0 && boxesWithoutAnswer == 0 && strayBytes == 0;
    }
};

// What a feeder knows of the run beyond its boxes.
struct FeedOutcome
{
    int resends = 0;
    QString failure;                    // the run stopped early for this
    bool answers = false;               // the line answers its boxes (Vimbrel)
    int answersWithoutBox = 0;          // answers that came when no box was waiting for one
    QStringList answersWithoutBoxTexts; // the first of them
    qint64 strayBytes = 0;              // answer bytes outside any answer
    bool conveyor = false;
    bool burst = false;
    double elapsedMs = 0; // from the first box sent to the last one done
};

// The end of a run: were the boxes sent recorded exactly once each, and as
// the script expected?
struct RunCheck
{
    int boxes = 0;
    int resends = 0;
    int records = 0;
    int missing = 0;             // reader texts with fewer records than boxes sent
    int doubled = 0;             // reader texts with more records than boxes sent
    int foreign = 0;             // records of no box sent in this run
    bool sharedDatabase = false; // then those are other stations' records, not a fault
    int repeats = 0;             // repeated messages sent, which are no boxes
    int repeatsRecorded = 0;     // of them, those the station recorded all the same
    QList<QPair<QString, int>> outcomes;
    QList<double> latenciesMs;
    QMap<QString, QList<double>> latenciesByOutcome;
    int scripted = 0; // boxes with an expected outcome
    QList<Mismatch> mismatches;
    StockCheck stock;
    AnswerCheck answers;
    QString failure; // the run stopped early for this
    bool conveyor = false;
    bool burst = false;
    double elapsedMs = 0;

    bool recordedOnce() const
    {
        return missing == 0 && doubled == 0 && (foreign == 0 || sharedDatabase) && repeatsRecorded == 0;
    }
    bool holds() const
    {
        return recordedOnce() && mismatches.isEmpty() && stock.holds() && answers.holds() &&
               failure.isEmpty();
    }
    QStringList report(int line) const;
};

// Compares what was sent with the records the station wrote since the run began.
RunCheck checkRun(const QList<SentBox> &boxes, ErpLine &erp, const RunStart &start, const FeedOutcome &feed,
                  bool sharedDatabase = false);

// The answers each box got against its record.
AnswerCheck checkAnswers(const QList<SentBox> &boxes, const FeedOutcome &feed);
// The answer a box's record calls for.
QString expectedAnswer(const SentBox &box);

// The stock entries the run made against its accepted records and the boxes' weights.
StockCheck checkStock(const QList<SentBox> &boxes, ErpLine &erp, const RunStart &start);

// A stock entry's gross weight in grams: its net weight (the real one behind a
// standard weight) plus its tare; nothing when it holds no weight.
std::optional<double> stockGrams(const AcceptedRecord &record);

// The value below which `fraction` of the sorted values lie (nearest rank).
double percentile(QList<double> values, double fraction);

} // namespace sim
