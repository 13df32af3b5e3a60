// The run of a conveyor line: the line's end of the link, where the ERP tells
// the station to find it, the boxes and the check.

#include "aplipackline.h"
#include "asuanline.h"
#include "conveyorfeeder.h"
#include "fileevents.h"
#include "linerun.h"
#include "platform/os/stopsignals.h"
#include "platform/settings.h"
#include "vimbrelline.h"

#include <QCoreApplication>
#include <memory>

namespace sim {

namespace {

// Without a weighing window to go by: a conveyor's box is recorded within
// moments, and one sent again too early could become two.
constexpr int kConveyorBoxTimeoutMs = 10000;

// A mode other than aplipack and vimbrel ends up as the Asuan line. tellErp's last branch casts
// the link on that same assumption, so a new mode needs its own branch in both functions.
std::unique_ptr<ConveyorLink> makeLink(const LineOptions &o)
{
    const auto port = quint16(o.port);
    if (o.mode == QLatin1String("aplipack"))
        return std::make_unique<AplipackLine>(port);
    if (o.mode == QLatin1String("vimbrel"))
        return std::make_unique<VimbrelLine>(port, o.crlf);
    return std::make_unique<AsuanLine>(port, AsuanLine::Tags{o.dataReadyTag, o.stationReadyTag, o.dataTag});
}

// The line must be the mode's supplier's; then the ERP is told where the station meets it.
void tellErp(ErpLine &erp, const LineOptions &o, const ConveyorLink &link)
{
    const ErpLine::Line line = erp.line(o.line);
    // The check runs before the first update, so a line of another supplier leaves the ERP as it
    // was. line() gives an empty supplier for a null column, and the message then says "none".
    if (line.supplier != modeSupplier(o.mode))
        throw ErpLineMissing(
            QStringLiteral("line %1's conveyor is %2, not %3")
                .arg(o.line)
                .arg(line.supplier.isEmpty() ? QStringLiteral("none") : line.supplier, modeSupplier(o.mode))
                .toStdString());
    // Zero is a value to write; a negative option leaves the line's window untouched.
    if (o.setWeighingMs >= 0)
        erp.setWeighingWindow(o.line, o.setWeighingMs);
    // Aplipack gets both host and port. Vimbrel's empty host makes setConveyorEndpoint change the
    // port alone. The rest is an AsuanLine, as makeLink built it, so the static_cast holds.
    if (o.mode == QLatin1String("aplipack"))
        erp.setConveyorEndpoint(o.line, QStringLiteral("127.0.0.1"), link.port());
    else if (o.mode == QLatin1String("vimbrel"))
        erp.setConveyorEndpoint(o.line, QString(), link.port());
    else
        erp.setPlcTags(line.company, o.station,
                       {static_cast<const AsuanLine &>(link).serverName(), o.dataReadyTag, o.stationReadyTag,
                        o.dataTag});
}

ConveyorSettings conveyorSettings(const LineOptions &o)
{
    ConveyorSettings s;
    // A negative count with a script means one pass of it: -1 with a 12-box script gives 12, while
    // an explicit 30 stays 30. Zero is kept too, and the feeder then holds the line without
    // sending boxes.
    s.boxes = o.boxes < 0 && !o.script.isEmpty() ? o.script.boxes() : o.boxes;
    s.intervalMs = o.burst ? 0 : o.intervalMs;
    s.settleMs = o.burst ? 0 : o.settleMs;
    s.boxTimeoutMs = o.boxTimeoutMs > 0 ? o.boxTimeoutMs : kConveyorBoxTimeoutMs;
    s.maxResends = o.maxResends;
    s.waitStationMs = o.waitStationMs;
    s.answerTimeoutMs = o.answerTimeoutMs;
    s.repeatWatchMs = o.repeatWatchMs;
    s.burst = o.burst;
    s.making = boxMaking(o);
    return s;
}

// What the station's environment needs: the line it starts by itself and the station it is.
QStringList environmentLines(const LineOptions &o, const ConveyorLink &link)
{
    return {platform::Settings::environmentName(QStringLiteral("station/autoStartLine")) + QLatin1Char('=') +
                QString::number(o.line),
            QStringLiteral("PRODUCAO_COMPUTERNAME=") + o.station, QStringLiteral("# ") + link.where()};
}

} // namespace

int runConveyor(const LineOptions &o, ErpLine &erp)
{
    // The feeder keeps a reference to the link, so the link is declared first and destroyed after
    // it.
    const std::unique_ptr<ConveyorLink> link = makeLink(o);
    QString error;
    // Starting the link settles its port, which tellErp writes next; the two cannot change places.
    if (!link->start(&error))
        return fail(4, error);
    Prepared line;
    try {
        erp.open(o.database, o.user);
        tellErp(erp, o, *link);
        line = readLine(erp, o);
    } catch (const ErpLineMissing &e) {
        // Exit code 2 stands for something the ERP lacks, 3 for a database that cannot be used, 4
        // for a failure on the simulator's own side.
        return fail(2, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return fail(3, QStringLiteral("cannot use the ERP database: %1").arg(QString::fromUtf8(e.what())));
    }
    FileEvents events;
    // A server has no folder whose writes could be watched, so it is polled at a fixed interval
    // instead.
    if (erp.isServer())
        events.pollWrites(kServerPollMs);
    else if (!events.watchWrites(erp.folder()))
        return fail(4, QStringLiteral("cannot watch the database folder"));
    const ConveyorSettings settings = conveyorSettings(o);
    ConveyorFeeder feeder(settings, erp, *link, events, line.labels, line.unknown);

    const QStringList environment = environmentLines(o, *link);
    for (const QString &l : environment)
        say(l);
    if (!o.envFile.isEmpty() && !writeEnvFile(o.envFile, environment))
        return fail(4, QStringLiteral("cannot write %1").arg(o.envFile));
    say(QStringLiteral("# line %1: %2 pre-labels, box time-out %3 ms%4")
            .arg(o.line)
            .arg(line.labels.size())
            .arg(settings.boxTimeoutMs)
            .arg(o.burst ? QStringLiteral(", boxes back to back") : QString()));
    if (!o.script.isEmpty())
        say(QStringLiteral("# script %1: %2 boxes a pass, %3 boxes in all")
                .arg(o.script.file)
                .arg(o.script.boxes())
                .arg(settings.boxes));

    platform::os::StopSignals stop;
    QObject::connect(&stop, &platform::os::StopSignals::stopRequested, &feeder, &ConveyorFeeder::requestStop);
    QObject::connect(&feeder, &ConveyorFeeder::stationConnected, &feeder,
                     [] { say(QStringLiteral("# the station is on the line")); });
    // The test also keeps the modulo from dividing by zero. With 50, a line is printed after boxes
    // 50, 100 and so on.
    if (o.progressEvery > 0)
        QObject::connect(&feeder, &ConveyorFeeder::boxFinished, &feeder, [&o, &feeder](int done) {
            if (done % o.progressEvery == 0)
                say(QStringLiteral("# %1 boxes done, %2 resends").arg(done).arg(feeder.outcome().resends));
        });
    // The feeder queues its finished signal, so even a run that ends inside start() quits from
    // within exec(); a quit before exec() would be lost.
    QObject::connect(&feeder, &ConveyorFeeder::finished, &feeder, &QCoreApplication::quit);
    // The link opens once the feeder is connected to its signals, so no readiness change is
    // missed. start() looks at ready() itself as well, for a station already there.
    link->open();
    feeder.start();
    QCoreApplication::exec();
    return report(o, settings.boxes, feeder.boxes(), feeder.outcome(), feeder.stationSeen(), erp, line);
}

} // namespace sim
