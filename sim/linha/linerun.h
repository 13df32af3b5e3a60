#pragma once

#include "boxmaker.h"
#include "erpline.h"
#include "lineoptions.h"
#include "sentbox.h"
#include "summary.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sim {

// What both kinds of run share: their output, the line read from the ERP
// before the run, and the check at its end.

int fail(int code, const QString &message);
void say(const QString &line);
// Whole or not at all: a script waits for the file and sources it.
bool writeEnvFile(const QString &file, const QStringList &lines);

struct Prepared
{
    int weighingMs = 0;
    QList<PreLabel> labels;
    PreLabel unknown; // a pre-label the ERP does not hold
    RunStart start;
};

// Reads the line's pre-labels and where the records stand; the connection
// only reads from here on.
Prepared readLine(ErpLine &erp, const LineOptions &o);

BoxMaking boxMaking(const LineOptions &o);

// Prints the outcome of the run; returns the exit code. `boxesAsked`: the
// boxes the run was to send (a script's too), -1 until stopped.
int report(const LineOptions &o, int boxesAsked, const QList<SentBox> &boxes, const FeedOutcome &feed,
           bool stationSeen, ErpLine &erp, const Prepared &line);

// The run of a conveyor line (aplipack, vimbrel, asuan).
int runConveyor(const LineOptions &o, ErpLine &erp);

} // namespace sim
