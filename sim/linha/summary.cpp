/*
 * Judges a finished run by setting the boxes sent against what the ERP holds. checkRun counts
 * records per box text, compares scripted outcomes, and then has checkStock follow accepted
 * records to their stock entries and checkAnswers compare a conveyor's answers with the records.
 * The ids in RunStart, taken before the first box, separate the run's rows from older ones. The
 * results gather in a RunCheck, whose report method turns them into text without reading the
 * database again.
 */
#include "summary.h"

#include "boxscript.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace sim {

// Nearest-rank percentile, so the result is one of the values and not an average. For ten values,
// 0.5 gives rank 5 and index 4, and 0.99 gives ceil(9.9) = 10 and index 9. The clamp keeps a
// fraction of 0 on the first value; an empty list gives 0. The list is taken by value because it
// is sorted here.
double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(fraction * double(values.size())));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

namespace {

// Findings listed per kind; the counts say how many there were.
constexpr int kListed = 10;

// Counts without limit but keeps the text of the first ten per counter, so one frequent kind of
// finding cannot crowd the others out of the shared list.
void note(int &count, QStringList &findings, const QString &line)
{
    if (++count <= kListed)
        findings << line;
}

} // namespace

// The gross weight in grams that a record stands for: net plus tare, from kilograms. The real net
// goes before the plain net when it is set: net 12.5, real net 12.3 and tare 0.4 give 12700 g.
// With both nets null there is no weight to compare; a null tare counts as 0.
std::optional<double> stockGrams(const AcceptedRecord &record)
{
    const QVariant &net = record.realNet.isNull() ? record.net : record.realNet;
    if (net.isNull())
        return std::nullopt;
    return (net.toDouble() + record.tare.toDouble()) * 1000.0;
}

// Checks both directions, from accepted records to stock entries and back, and then goes through
// the boxes to compare the pre-label and weight sent with those recorded.
StockCheck checkStock(const QList<SentBox> &boxes, ErpLine &erp, const RunStart &start)
{
    StockCheck c;
    const QList<AcceptedRecord> records = erp.acceptedRecords(start.lastRecord);
    const QList<qint64> entries = erp.stockEntries(start.lastStock);
    c.accepted = int(records.size());
    c.entries = int(entries.size());

    QHash<qint64, qsizetype> byId; // record → its index in `records`
    // Holds entries newer than the run's start mark alone; a record naming an older one is counted
    // under withoutStock and does not enter the check for entries named twice.
    QMap<qint64, int> naming;      // stock entry of the run → accepted records naming it
    for (qsizetype i = 0; i < records.size(); ++i) {
        const AcceptedRecord &r = records.at(i);
        byId.insert(r.id, i);
        const auto which = [&r] {
            return QStringLiteral("accepted record %1 (%2)").arg(r.id).arg(r.boxString);
        };
        // The order matters for the wording: 0 means no entry is named, then comes an id that does
        // not exist, then one that exists but is too old. A record falls into one of these at
        // most.
        if (r.stockId == 0)
            note(c.withoutStock, c.findings, which() + QStringLiteral(" names no stock entry"));
        else if (!r.stockFound)
            note(c.withoutStock, c.findings,
                 which() + QStringLiteral(" names stock entry %1, which does not exist").arg(r.stockId));
        else if (r.stockId <= start.lastStock)
            note(c.withoutStock, c.findings,
                 which() + QStringLiteral(" names stock entry %1, made before the run").arg(r.stockId));
        else
            ++naming[r.stockId];
    }
    // Counts entries, not surplus records: an entry named by three records is one finding that
    // mentions 3.
    for (auto it = naming.cbegin(); it != naming.cend(); ++it)
        if (it.value() > 1)
            note(c.namedTwice, c.findings,
                 QStringLiteral("stock entry %1 is named by %2 accepted records")
                     .arg(it.key())
                     .arg(it.value()));
    // The reverse direction: stock booked during the run that no accepted record accounts for.
    for (const qint64 id : entries)
        if (!naming.contains(id))
            note(c.unrecorded, c.findings, QStringLiteral("stock entry %1 has no accepted record").arg(id));
    const auto twice = erp.preLabelsAcceptedTwice(start.lastRecord);
    for (const auto &[label, count] : twice)
        note(c.preLabelsTwice, c.findings,
             QStringLiteral("pre-label %1 has %2 accepted records").arg(label).arg(count));

    // The weight the box lay on the scale with, not just any box's.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const SentBox &box = boxes.at(i);
        // The contains test is needed because value() would return 0 for an unknown id and so
        // silently pick the first accepted record.
        if (!box.recorded || !isAcceptedMessage(box.outcome) || !byId.contains(box.recordId))
            continue;
        const AcceptedRecord &r = records.at(byId.value(box.recordId));
        // The pre-label the box was sent with, not another spelling's number.
        ++c.labelled;
        // A wrong pre-label does not end the box's checks; its weight is still compared below.
        if (r.preLabel != box.label.id)
            note(c.wrongPreLabel, c.findings,
                 QStringLiteral("box %1: pre-label %2 sent, accepted record %3 (%4) names %5")
                     .arg(i + 1)
                     .arg(box.label.id)
                     .arg(r.id)
                     .arg(r.boxString)
                     .arg(r.preLabel));
        // Such a record was already noted above as lacking a stock entry. Leaving it out of
        // weighed keeps it from being reported a second time as a weight fault.
        if (!r.stockFound || r.stockId <= start.lastStock)
            continue;
        ++c.weighed;
        const std::optional<double> grams = stockGrams(r);
        // Half a gram of tolerance absorbs the rounding of kilograms held as floating point, while
        // a difference of one whole gram still shows. A record without a weight does not pass here
        // and is noted as holding none.
        if (grams && qAbs(*grams - box.grams) <= 0.5)
            continue;
        // Whose weight it is, when one of the boxes just before weighed that.
        QString whose;
        // Looks back over at most five boxes, nearest first: for index 7 it tries 6 down to 2. A
        // match suggests that the station took the weight of an earlier box. The first box has
        // none before it, and without a weight the loop does not start.
        for (qsizetype j = i - 1; grams && j >= qMax<qsizetype>(0, i - 5) && whose.isEmpty(); --j)
            if (qAbs(*grams - boxes.at(j).grams) <= 0.5)
                whose = QStringLiteral(", the weight of box %1").arg(j + 1);
        note(
            c.wrongWeight, c.findings,
            QStringLiteral(
                "box %1: %2 g sent, stock entry %3 of record %4 (%5) holds %6 (net %7%8 + tare %9 kg)%10")
                .arg(i + 1)
                .arg(box.grams)
                .arg(r.stockId)
                .arg(r.id)
                .arg(r.boxString)
                .arg(grams ? QStringLiteral("%1 g").arg(*grams, 0, 'f', 1) : QStringLiteral("no weight"))
                .arg(r.net.toString())
                .arg(r.realNet.isNull() ? QString() : QStringLiteral(", really %1").arg(r.realNet.toString()))
                .arg(r.tare.toString())
                .arg(whose));
    }
    return c;
}

// An accepted record calls for the fixed 200 text; for other outcomes the answer must repeat the
// record's message word for word after "400: ".
QString expectedAnswer(const SentBox &box)
{
    return isAcceptedMessage(box.outcome) ? QStringLiteral("200: Transação OK")
                                          : QStringLiteral("400: ") + box.outcome;
}

// Returns an unchecked result at once when the feed has no answers to judge, and report then
// leaves the answer lines out.
AnswerCheck checkAnswers(const QList<SentBox> &boxes, const FeedOutcome &feed)
{
    AnswerCheck c;
    c.checked = feed.answers;
    if (!c.checked)
        return c;
    c.strayBytes = feed.strayBytes;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const SentBox &box = boxes.at(i);
        const QString which = QStringLiteral("box %1 (%2)").arg(i + 1).arg(QString::fromLatin1(box.wire));
        if (!box.expectsRecord())
            continue; // a repeat's answer would have been counted as one without a box
        // An unanswered box goes into its own counter and neither into answers nor into
        // mismatched.
        if (!box.answered) {
            note(c.boxesWithoutAnswer, c.findings, which + QStringLiteral(": no answer"));
            continue;
        }
        ++c.answers;
        // A negative latency means that none was measured; counting it would pull the figures
        // down.
        if (box.answerLatencyMs >= 0)
            c.latenciesMs << box.answerLatencyMs;
        // The record is tested first because the outcome, from which the expected answer is built,
        // comes from the record.
        if (!box.recorded)
            note(c.mismatched, c.findings,
                 which + QStringLiteral(": answered \"%1\" but has no record").arg(box.answer));
        else if (box.answer != expectedAnswer(box))
            note(c.mismatched, c.findings,
                 which + QStringLiteral(": answered \"%1\", its record calls for \"%2\"")
                             .arg(box.answer, expectedAnswer(box)));
        else
            ++c.matched;
    }
    for (const QString &a : feed.answersWithoutBoxTexts)
        note(c.withoutBox, c.findings, QStringLiteral("an answer no box waited for: \"%1\"").arg(a));
    // Replaces what note counted from the texts by the feeder's own total, so the number does not
    // depend on how many texts were kept.
    c.withoutBox = feed.answersWithoutBox;
    // Keeps the sum whole: answers equals matched plus mismatched plus withoutBox.
    c.answers += feed.answersWithoutBox;
    return c;
}

// Compares by counts per text rather than box by box, since several boxes may carry the same text.
RunCheck checkRun(const QList<SentBox> &boxes, ErpLine &erp, const RunStart &start, const FeedOutcome &feed,
                  bool sharedDatabase)
{
    RunCheck check;
    check.sharedDatabase = sharedDatabase;
    check.boxes = int(boxes.size());
    check.resends = feed.resends;
    check.failure = feed.failure;
    check.conveyor = feed.conveyor;
    check.burst = feed.burst;
    check.elapsedMs = feed.elapsedMs;
    QHash<QString, int> expected;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const SentBox &box = boxes.at(i);
        // A repeated message is no box: it must leave no record of its own.
        if (!box.expectsRecord()) {
            ++check.repeats;
            if (box.recorded)
                ++check.repeatsRecorded;
        } else {
            ++expected[QString::fromLatin1(box.readerText)];
        }
        // Boxes without a record have no latency to give, and a recorded repeat is left out
        // because it should have had no record.
        if (box.recorded && box.expectsRecord()) {
            check.latenciesMs << box.latencyMs;
            check.latenciesByOutcome[box.outcome] << box.latencyMs;
        }
        if (box.expect.isEmpty())
            continue;
        ++check.scripted;
        // Here the expectation is turned round: a record is the mismatch. In the other branch a
        // missing record is one, as is an outcome the script does not list. A box adds one
        // mismatch at most.
        if (expectsNoRecord(box.expect)) {
            if (box.recorded)
                check.mismatches << Mismatch{int(i + 1), box.scriptLine, QString::fromLatin1(box.readerText),
                                             box.expect.join(QLatin1Char('|')), box.outcome};
        } else if (!box.recorded || !outcomeMatches(box.expect, box.outcome))
            check.mismatches << Mismatch{int(i + 1), box.scriptLine, QString::fromLatin1(box.readerText),
                                         box.expect.join(QLatin1Char('|')),
                                         box.recorded ? box.outcome : QStringLiteral("(no record)")};
    }
    QHash<QString, int> found;
    const auto byText = erp.recordsByReaderText(start.lastRecord);
    for (const auto &[text, count] : byText) {
        check.records += count;
        // Records whose text belongs to no box sent are counted apart, so they neither make up for
        // a missing record nor pass as a doubled one.
        if (expected.contains(text))
            found[text] = count;
        else
            check.foreign += count;
    }
    // A text sent three times with two records adds 1 to missing; with five records it adds 2 to
    // doubled. Since texts are compared one by one, a surplus for one cannot hide a gap in
    // another, even when the totals agree.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int got = found.value(it.key());
        check.missing += qMax(0, it.value() - got);
        check.doubled += qMax(0, got - it.value());
    }
    check.outcomes = erp.recordsByMessage(start.lastRecord);
    check.stock = checkStock(boxes, erp, start);
    check.answers = checkAnswers(boxes, feed);
    return check;
}

// The figures and findings come first and the verdicts last. The line number serves the text
// alone.
QStringList RunCheck::report(int line) const
{
    QStringList lines;
    // boxes counts repeated messages too, so they are taken off here and get a line of their own.
    lines << QStringLiteral("boxes sent: %1 on line %2, resends: %3")
                 .arg(boxes - repeats)
                 .arg(line)
                 .arg(resends);
    if (repeats > 0)
        lines << QStringLiteral("repeated messages sent: %1, recorded as boxes: %2")
                     .arg(repeats)
                     .arg(repeatsRecorded);
    lines << QStringLiteral("records: %1 (missing %2, doubled %3, of no box sent %4)")
                 .arg(records)
                 .arg(missing)
                 .arg(doubled)
                 .arg(foreign);
    if (sharedDatabase && foreign > 0)
        lines << QStringLiteral(
                     "  (the database is shared: the %1 records of no box sent are other stations')")
                     .arg(foreign);
    for (const auto &[message, count] : outcomes)
        lines << QStringLiteral("  %1 x %2")
                     .arg(count, 5)
                     .arg(message.isEmpty() ? QStringLiteral("(no message)") : message);
    if (!latenciesMs.isEmpty())
        lines << QStringLiteral("latency from %1 to record: median %2 ms, p99 %3 ms, max %4 ms (%5 boxes)")
                     .arg(conveyor ? QStringLiteral("box") : QStringLiteral("reader text"))
                     .arg(percentile(latenciesMs, 0.5), 0, 'f', 1)
                     .arg(percentile(latenciesMs, 0.99), 0, 'f', 1)
                     .arg(percentile(latenciesMs, 1.0), 0, 'f', 1)
                     .arg(latenciesMs.size());
    // Outcomes take different roads through the station: each its own figures.
    if (latenciesByOutcome.size() > 1)
        for (auto it = latenciesByOutcome.cbegin(); it != latenciesByOutcome.cend(); ++it)
            lines << QStringLiteral("  median %1 ms, p99 %2 ms (%3 boxes): %4")
                         .arg(percentile(it.value(), 0.5), 0, 'f', 1)
                         .arg(percentile(it.value(), 0.99), 0, 'f', 1)
                         .arg(it.value().size())
                         .arg(it.key().isEmpty() ? QStringLiteral("(no message)") : it.key().left(40));
    if (scripted > 0) {
        // The difference cannot go below zero, as mismatches come from scripted boxes alone.
        lines << QStringLiteral("script: %1 of %2 boxes as expected, %3 not")
                     .arg(scripted - mismatches.size())
                     .arg(scripted)
                     .arg(mismatches.size());
        for (const Mismatch &m : mismatches)
            lines << QStringLiteral("  box %1 (script line %2) %3: expected %4, got %5")
                         .arg(m.box)
                         .arg(m.scriptLine)
                         .arg(m.readerText, m.expected, m.got);
    }
    lines << QStringLiteral(
                 "stock: %1 entries made for %2 accepted records (records without an entry of their "
                 "own %3, entries without a record %4, entries named twice %5, pre-labels "
                 "accepted twice %6)")
                 .arg(stock.entries)
                 .arg(stock.accepted)
                 .arg(stock.withoutStock)
                 .arg(stock.unrecorded)
                 .arg(stock.namedTwice)
                 .arg(stock.preLabelsTwice);
    // Rejected boxes and those whose record lacks an entry from this run are not in weighed, so
    // the second number can be smaller than the number of accepted records.
    lines << QStringLiteral("weights: %1 of %2 accepted boxes' stock entries hold the weight sent")
                 .arg(stock.weighed - stock.wrongWeight)
                 .arg(stock.weighed);
    lines << QStringLiteral("pre-labels: %1 of %2 accepted boxes' records name the pre-label sent")
                 .arg(stock.labelled - stock.wrongPreLabel)
                 .arg(stock.labelled);
    for (const QString &f : stock.findings)
        lines << QStringLiteral("  ") + f;
    if (answers.checked) {
        lines << QStringLiteral("answers: %1, as the box's record says %2 (not %3, without a box %4, boxes "
                                "without an answer %5, stray bytes %6)")
                     .arg(answers.answers)
                     .arg(answers.matched)
                     .arg(answers.mismatched)
                     .arg(answers.withoutBox)
                     .arg(answers.boxesWithoutAnswer)
                     .arg(answers.strayBytes);
        if (!answers.latenciesMs.isEmpty())
            lines << QStringLiteral(
                         "answer latency from the box's last byte: median %1 ms, p99 %2 ms, max %3 ms")
                         .arg(percentile(answers.latenciesMs, 0.5), 0, 'f', 1)
                         .arg(percentile(answers.latenciesMs, 0.99), 0, 'f', 1)
                         .arg(percentile(answers.latenciesMs, 1.0), 0, 'f', 1);
        for (const QString &f : answers.findings)
            lines << QStringLiteral("  ") + f;
    }
    // Repeated messages count towards the rate: 150 messages in 12000 ms give 12.00 s and 12.5
    // boxes/s. The test for a positive time avoids a division by zero.
    if (burst && elapsedMs > 0)
        lines << QStringLiteral("burst: %1 boxes in %2 s, %3 boxes/s")
                     .arg(boxes)
                     .arg(elapsedMs / 1000.0, 0, 'f', 2)
                     .arg(boxes * 1000.0 / elapsedMs, 0, 'f', 1);
    // From here on come the verdicts. The exit code does not depend on this text: it is taken from
    // holds() by the caller that prints these lines.
    lines << (recordedOnce() ? QStringLiteral("check: every box sent has exactly one record")
                             : QStringLiteral("check FAILED: not every box sent has exactly one record"));
    lines << (stock.holds() ? QStringLiteral("check: every accepted record has one stock entry of its own, "
                                             "with its box's weight")
                            : QStringLiteral("check FAILED: stock entries and accepted records do not match "
                                             "one to one with the boxes' weights"));
    if (scripted > 0)
        lines << (mismatches.isEmpty() ? QStringLiteral("check: every box's outcome is as the script expects")
                                       : QStringLiteral("check FAILED: %1 boxes not as the script expects")
                                             .arg(mismatches.size()));
    if (answers.checked)
        lines << (answers.holds()
                      ? QStringLiteral("check: every answer says what its box's record says")
                      : QStringLiteral("check FAILED: answers and records do not match one to one"));
    // Added to the verdicts above, not instead of them, so the reason for an early stop stands
    // beside the gaps it may have left.
    if (!failure.isEmpty())
        lines << QStringLiteral("check FAILED: the run stopped before its boxes were done: %1").arg(failure);
    return lines;
}

} // namespace sim
