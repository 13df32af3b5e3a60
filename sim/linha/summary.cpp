#include "summary.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace sim {

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(fraction * double(values.size())));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

RunCheck checkRun(const QList<SentBox> &boxes, int resends, ErpLine &erp, qint64 firstRecordBefore,
                  const QString &failure)
{
    RunCheck check;
    check.boxes = int(boxes.size());
    check.resends = resends;
    check.failure = failure;
    QHash<QString, int> expected;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const SentBox &box = boxes.at(i);
        ++expected[QString::fromLatin1(box.readerText)];
        if (box.recorded) {
            check.latenciesMs << box.latencyMs;
            check.latenciesByOutcome[box.outcome] << box.latencyMs;
        }
        if (box.expect.isEmpty())
            continue;
        ++check.scripted;
        if (!box.recorded || !outcomeMatches(box.expect, box.outcome))
            check.mismatches << Mismatch{int(i + 1), box.scriptLine, QString::fromLatin1(box.readerText),
                                         box.expect.join(QLatin1Char('|')),
                                         box.recorded ? box.outcome : QStringLiteral("(no record)")};
    }
    QHash<QString, int> found;
    const auto byText = erp.recordsByReaderText(firstRecordBefore);
    for (const auto &[text, count] : byText) {
        check.records += count;
        if (expected.contains(text))
            found[text] = count;
        else
            check.foreign += count;
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int got = found.value(it.key());
        check.missing += qMax(0, it.value() - got);
        check.doubled += qMax(0, got - it.value());
    }
    check.outcomes = erp.recordsByMessage(firstRecordBefore);
    return check;
}

QStringList RunCheck::report(int line) const
{
    QStringList lines;
    lines << QStringLiteral("boxes sent: %1 on line %2, resends: %3").arg(boxes).arg(line).arg(resends);
    lines << QStringLiteral("records: %1 (missing %2, doubled %3, of no box sent %4)")
                 .arg(records)
                 .arg(missing)
                 .arg(doubled)
                 .arg(foreign);
    for (const auto &[message, count] : outcomes)
        lines << QStringLiteral("  %1 x %2")
                     .arg(count, 5)
                     .arg(message.isEmpty() ? QStringLiteral("(no message)") : message);
    if (!latenciesMs.isEmpty())
        lines << QStringLiteral(
                     "latency from reader text to record: median %1 ms, p99 %2 ms, max %3 ms (%4 boxes)")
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
    lines << (recordedOnce() ? QStringLiteral("check: every box sent has exactly one record")
                             : QStringLiteral("check FAILED: not every box sent has exactly one record"));
    if (scripted > 0)
        lines << (mismatches.isEmpty() ? QStringLiteral("check: every box's outcome is as the script expects")
                                       : QStringLiteral("check FAILED: %1 boxes not as the script expects")
                                             .arg(mismatches.size()));
    if (!failure.isEmpty())
        lines << QStringLiteral("check FAILED: the run stopped before its boxes were done: %1").arg(failure);
    return lines;
}

} // namespace sim
