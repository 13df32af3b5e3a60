// linha-sim: the packing line beside a station. It puts boxes on a
// simulated reader and scale, or on a conveyor line, waits for the station
// to record each one and finally checks that every box sent was recorded
// exactly once.

#include "boxfeeder.h"
#include "erpline.h"
#include "fileevents.h"
#include "lineoptions.h"
#include "linerun.h"
#include "platform/os/stopsignals.h"
#include "ptypair.h"
#include "scaleoutput.h"
#include "summary.h"

#include "platform/settings.h"

#include <QCoreApplication>
#include <cstdio>

using namespace sim;

namespace {

// Builds one NAME=device line; for port COM1 the name is derived from the settings key
// "serial/COM1".
QString aliasLine(const QString &port, const QString &device)
{
    return platform::Settings::environmentName(QStringLiteral("serial/") + port) + QLatin1Char('=') + device;
}

// The lines a station's environment takes to find the simulated devices.
QStringList aliasLines(const LineOptions &o, const ScaleOutput &scale, const PtyPair &reader)
{
    QStringList lines;
    // A TCP scale has no device to alias, so its address goes out as a # line, which a shell
    // sourcing the file skips.
    if (scale.isSerial())
        lines << aliasLine(o.scaleAlias, scale.address());
    else
        lines << QStringLiteral("# scale on TCP %1").arg(scale.address());
    lines << aliasLine(o.readerAlias, reader.slavePath());
    return lines;
}

// The weighing window is written first because readLine turns the connection read-only; readLine
// then reads the window back, so weighingMs already holds the new value.
Prepared prepareLine(ErpLine &erp, const LineOptions &o)
{
    erp.open(o.database, o.user);
    if (o.setWeighingMs >= 0)
        erp.setWeighingWindow(o.line, o.setWeighingMs);
    return readLine(erp, o);
}

// Fills in what the options leave open. With a weighing window of 1500 ms and no time-out given, a
// box gets 3 * 1500 + 2000 = 6500 ms; a time-out of 0 is derived the same way. An explicit box
// count, even 0, wins over the script's length.
FeedSettings feedSettings(const LineOptions &o, int weighingMs)
{
    FeedSettings s;
    // A script without --boxes is sent once.
    s.boxes = o.boxes < 0 && !o.script.isEmpty() ? o.script.boxes() : o.boxes;
    s.intervalMs = o.intervalMs;
    s.settleMs = o.settleMs;
    // Past three weighing windows the box is surely lost.
    s.boxTimeoutMs = o.boxTimeoutMs > 0 ? o.boxTimeoutMs : 3 * weighingMs + 2000;
    s.maxResends = o.maxResends;
    s.waitStationMs = o.waitStationMs;
    s.making = boxMaking(o);
    return s;
}

int runLine(const LineOptions &o, ErpLine &erp, const Prepared &line)
{
    // Declared before the feeder, as are the scale and the events, so that they are destroyed
    // after the feeder that is handed them.
    PtyPair reader;
    auto scale = o.tcpScale ? ScaleOutput::tcp(o.frame, o.scaleIntervalMs, o.tcpPort)
                            : ScaleOutput::serial(o.frame, o.scaleIntervalMs);
    if (!reader.isValid() || !scale->start())
        return fail(4, QStringLiteral("cannot create the reader's pseudo-terminal or the scale"));
    FileEvents events;
    if (erp.isServer())
        events.pollWrites(kServerPollMs);
    // A server database has no folder to watch and is polled instead, but the reader's opening is
    // watched in both cases.
    if ((!erp.isServer() && !events.watchWrites(erp.folder())) || !events.watchOpens(reader.slavePath()))
        return fail(4, QStringLiteral("cannot watch the database folder or the reader"));
    const FeedSettings settings = feedSettings(o, line.weighingMs);
    BoxFeeder feeder(settings, erp, *scale, reader, events, line.labels, line.unknown);

    // The aliases are announced after the watches are set, so a station started from these lines
    // cannot open the reader unnoticed.
    const QStringList aliases = aliasLines(o, *scale, reader);
    for (const QString &a : aliases)
        say(a);
    if (!o.envFile.isEmpty() && !writeEnvFile(o.envFile, aliases))
        return fail(4, QStringLiteral("cannot write %1").arg(o.envFile));
    say(QStringLiteral("# line %1: %2 pre-labels, weighing window %3 ms, box time-out %4 ms")
            .arg(o.line)
            .arg(line.labels.size())
            .arg(line.weighingMs)
            .arg(settings.boxTimeoutMs));
    if (!o.script.isEmpty())
        say(QStringLiteral("# script %1: %2 boxes a pass, %3 boxes in all")
                .arg(o.script.file)
                .arg(o.script.boxes())
                .arg(settings.boxes));

    // A stop signal does not quit the program directly: it asks the feeder to stop, and the
    // feeder's finished signal ends the event loop, so the report below still runs.
    platform::os::StopSignals stop;
    QObject::connect(&stop, &platform::os::StopSignals::stopRequested, &feeder, &BoxFeeder::requestStop);
    QObject::connect(&feeder, &BoxFeeder::stationOpenedReader, &feeder,
                     [] { say(QStringLiteral("# the station opened the reader")); });
    if (o.progressEvery > 0)
        QObject::connect(&feeder, &BoxFeeder::boxFinished, &feeder, [&o, &feeder](int done) {
            // With progressEvery 50 this prints after 50, 100, 150 boxes; the check for a positive
            // value above also keeps this from dividing by zero.
            if (done % o.progressEvery == 0)
                say(QStringLiteral("# %1 boxes done, %2 resends").arg(done).arg(feeder.resends()));
        });
    QObject::connect(&feeder, &BoxFeeder::finished, &feeder, &QCoreApplication::quit);
    feeder.start();
    QCoreApplication::exec();
    FeedOutcome feed;
    feed.resends = feeder.resends();
    feed.failure = feeder.failure();
    // Passes settings.boxes, not o.boxes: for a script without --boxes the option is still -1, and
    // report would then not count a station that never came as a failure.
    return report(o, settings.boxes, feeder.boxes(), feed, feeder.stationSeen(), erp, line);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before the arguments are read from it and before the event loop runs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linha-sim"));
    const ParsedLineOptions parsed = parseLineOptions(QCoreApplication::arguments());
    if (parsed.help) {
        std::fputs(qPrintable(parsed.helpText), stdout);
        return 0;
    }
    if (!parsed.error.isEmpty())
        return fail(2, parsed.error + QStringLiteral(" (see --help)"));

    ErpLine erp;
    // The conveyor run gets the ErpLine unopened; prepareLine opens it for reader-scale alone.
    if (parsed.options.isConveyor())
        return runConveyor(parsed.options, erp);
    Prepared line;
    try {
        line = prepareLine(erp, parsed.options);
    } catch (const ErpLineMissing &e) {
        // A missing line exits with 2, like a wrong command line; other database trouble exits
        // with 3.
        return fail(2, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return fail(3, QStringLiteral("cannot use the ERP database: %1").arg(QString::fromUtf8(e.what())));
    }
    return runLine(parsed.options, erp, line);
}
