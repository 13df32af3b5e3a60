#pragma once

#include "boxscript.h"
#include "frametemplate.h"

#include <QString>
#include <QStringList>

namespace sim {

// What a run of the line simulator does, from its command line.
struct LineOptions
{
    QString mode = QStringLiteral("reader-scale"); // or aplipack, vimbrel, asuan
    QString database;                              // sqlite:FOLDER
    int line = 4; // ID_LINHA_PRODUCAO whose pre-labels are sent (by mode: 4, 2, 3, 1)
    QString user = QStringLiteral("OPERADOR"); // the ERP user the simulator logs in as
    int boxes = -1;                            // -1: until stopped; 0: devices only
    int intervalMs = 500;                      // least time from one box to the next
    int settleMs = 100;                        // least time from a box's record to the next box
    int scaleIntervalMs = 50;                  // the scale repeats its frame this often
    int minGrams = 0;                          // 0 (both): each box weighs what its pre-label says
    int maxGrams = 0;
    int pieces = 1;
    FrameTemplate frame;
    bool tcpScale = false;
    quint16 tcpPort = 0; // 0: any free loopback port
    QString scaleAlias = QStringLiteral("COM1");
    QString readerAlias = QStringLiteral("COM2");
    int boxTimeoutMs = -1; // -1: from the line's weighing window
    int maxResends = 3;
    int waitStationMs = 60000;   // give up when the station never opens the reader
    int setWeighingMs = -1;      // -1: leave the line's window as it is
    int unknownEvery = 0;        // every Nth box carries an unknown pre-label
    bool sharedDatabase = false; // other stations' records are not this line's
    quint32 seed = 1;
    int progressEvery = 0; // 0: no progress lines
    QString envFile;
    BoxScript script; // empty: every box alike, from the options above

    // Conveyor lines.
    int port = 0;               // where the conveyor (or the PLC's tag server) is met; 0: a free port
    bool burst = false;         // each box as soon as the one before is done
    bool crlf = false;          // Vimbrel: CR LF after each box string
    int answerTimeoutMs = 3000; // Vimbrel: how long an answer may take after its box's record
    int repeatWatchMs = 1000;   // how long a repeated message is watched for a record or an answer
    QString station = QStringLiteral("ESTACAO01"); // the station (computer name) the run is for
    QString dataReadyTag = QStringLiteral("DTR");
    QString stationReadyTag = QStringLiteral("DSR");
    QString dataTag = QStringLiteral("DADOS");

    bool isConveyor() const { return mode != QLatin1String("reader-scale"); }
};

// The line a mode plays when --line does not say.
int defaultLine(const QString &mode);
// The conveyor supplier of a mode as the ERP names it ("Aplipack"), empty for reader-scale.
QString modeSupplier(const QString &mode);

struct ParsedLineOptions
{
    LineOptions options;
    QString error; // not empty: the command line is wrong
    bool help = false;
    QString helpText;
};

ParsedLineOptions parseLineOptions(const QStringList &arguments);

} // namespace sim
