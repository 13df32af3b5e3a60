/*
 * Keeps the steps a run needs before and after its boxes: printing, writing the environment file,
 * reading the line's state and judging the result. readLine notes the last record and stock ids
 * before a box is sent, and report passes those marks on to checkRun, which measures the run's own
 * records from them.
 */
#include "linerun.h"

#include <QSaveFile>
#include <cstdio>

namespace sim {

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "linha-sim: %s\n", qPrintable(message));
    return code;
}

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    // Standard output into a pipe or file is buffered in blocks, so without the flush a script
    // reading along would not see the line yet.
    std::fflush(stdout);
}

bool writeEnvFile(const QString &file, const QStringList &lines)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return out.commit();
}

Prepared readLine(ErpLine &erp, const LineOptions &o)
{
    // Has to follow a change of the weighing window, since nothing can be written through this
    // connection afterwards.
    erp.makeReadOnly();
    Prepared p;
    p.weighingMs = erp.weighingWindowMs(o.line);
    p.labels = erp.preLabels(o.line);
    // Each line its own unknown codes: two lines on one database must not send the same box text.
    p.unknown.id = erp.unknownPreLabel(o.line);
    p.unknown.alfa = erp.unknownAlfa(o.line);
    p.unknown.inErp = false;
    p.start.lastRecord = erp.lastRecordId();
    p.start.lastStock = erp.lastStockId();
    return p;
}

BoxMaking boxMaking(const LineOptions &o)
{
    BoxMaking m;
    m.minGrams = o.minGrams;
    m.maxGrams = o.maxGrams;
    m.pieces = o.pieces;
    m.unknownEvery = o.unknownEvery;
    m.seed = o.seed;
    m.script = o.script;
    return m;
}

int report(const LineOptions &o, int boxesAsked, const QList<SentBox> &boxes, const FeedOutcome &feed,
           bool stationSeen, ErpLine &erp, const Prepared &line)
{
    try {
        const RunCheck check = checkRun(boxes, erp, line.start, feed, o.sharedDatabase);
        // Exit codes: 0 when all holds, 1 when a check fails, 3 when the records cannot be read.
        for (const QString &l : check.report(o.line))
            say(QStringLiteral("linha-sim: ") + l);
        // Boxes were asked for: a station that never came is a failure.
        return check.holds() && (boxesAsked <= 0 || stationSeen) ? 0 : 1;
    } catch (const std::exception &e) {
        return fail(3, QStringLiteral("cannot check the records: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace sim
