/*
 * Turns the command line into LineOptions, or into a help request or an error text. Two tables,
 * one for text values and one for whole numbers, pair each option with a function that stores its
 * value; the same tables register the options with the parser and read them back. parseLineOptions
 * then runs three checks on what the options say together: the general ones, which also settle the
 * mode and the line, those that depend on the mode, and those on the script. Throughout, an empty
 * string means success, and the first error text ends the work.
 */
#include "lineoptions.h"

#include <QCommandLineParser>
#include <functional>

namespace sim {

namespace {

// The backslashes are doubled so that the string holds the escapes as a user would type them.
// FrameTemplate::parse resolves them, and the help of --frame shows them in this same form.
const QString kDefaultFrame = QStringLiteral("\\x02S  %06d\\r");

// A whole-number option with its range, both ends included. readIntOptions tests the range before
// it calls store, so a store function may rely on it: tcp-port, for instance, is at most 65535 and
// fits the quint16 it is cast to.
struct IntOption
{
    QCommandLineOption option;
    int minimum;
    int maximum;
    std::function<void(LineOptions &, int)> store;
};

// A new whole-number option needs just a row here, since registration, the range check and the
// storing all run over this list. The defaults named in the help texts are not set here: a row's
// function runs only when its option was given, so a changed default has to be changed in the text
// as well.
QList<IntOption> intOptions()
{
    auto o = [](const char *name, const char *help, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                  QString::fromLatin1(value));
    };
    return {
        {o("line",
           "Production line whose pre-labels are sent (default: reader-scale 4, asuan 1, aplipack 2, "
           "vimbrel 3).",
           "id"),
         1, 999999, [](LineOptions &l, int v) { l.line = v; }},
        {o("boxes", "Send this many boxes, check and exit (default: until Ctrl-C; 0: only the devices).",
           "n"),
         0, 10000000, [](LineOptions &l, int v) { l.boxes = v; }},
        {o("interval-ms", "Least pause from one box to the next (default 500).", "ms"), 0, 3600000,
         [](LineOptions &l, int v) { l.intervalMs = v; }},
        {o("settle-ms", "Least pause from a box's record to the next box (default 100).", "ms"), 0, 60000,
         [](LineOptions &l, int v) { l.settleMs = v; }},
        {o("scale-interval-ms", "The scale repeats its frame this often (default 50).", "ms"), 1, 60000,
         [](LineOptions &l, int v) { l.scaleIntervalMs = v; }},
        {o("min-grams",
           "Lightest box, with --max-grams (default: each box weighs its pre-label's net weight and "
           "its packaging, give or take 1 %).",
           "g"),
         1, 999999, [](LineOptions &l, int v) { l.minGrams = v; }},
        {o("max-grams", "Heaviest box, with --min-grams.", "g"), 1, 999999,
         [](LineOptions &l, int v) { l.maxGrams = v; }},
        {o("pieces", "Pieces in every box, 0-99 (default 1).", "n"), 0, 99,
         [](LineOptions &l, int v) { l.pieces = v; }},
        {o("tcp-port", "With --tcp-scale: the loopback port (default: any free one).", "port"), 0, 65535,
         [](LineOptions &l, int v) { l.tcpPort = quint16(v); }},
        {o("box-timeout-ms",
           "Resend a box whose record has not appeared after this long "
           "(default: 3 x the line's TIMEOUT_PESAGEM + 2000; conveyors 10000).",
           "ms"),
         1, 3600000, [](LineOptions &l, int v) { l.boxTimeoutMs = v; }},
        {o("max-resends", "Resend a box at most this many times (default 3).", "n"), 0, 100,
         [](LineOptions &l, int v) { l.maxResends = v; }},
        {o("wait-station-ms",
           "Give up when the station has not opened the reader (or come to the conveyor line) "
           "after this long (default 60000).",
           "ms"),
         1, 3600000, [](LineOptions &l, int v) { l.waitStationMs = v; }},
        {o("set-weighing-ms", "First set the line's TIMEOUT_PESAGEM (its weighing window) to this.", "ms"), 0,
         600000, [](LineOptions &l, int v) { l.setWeighingMs = v; }},
        {o("unknown-every",
           "Every Nth box carries a pre-label the ERP does not know (default 0: none; not with --script).",
           "n"),
         0, 1000000, [](LineOptions &l, int v) { l.unknownEvery = v; }},
        {o("seed", "Seed of the box weights (default 1).", "n"), 0, 2147483647,
         [](LineOptions &l, int v) { l.seed = quint32(v); }},
        {o("progress", "Print a line every n boxes done (default 0: none).", "n"), 0, 10000000,
         [](LineOptions &l, int v) { l.progressEvery = v; }},
        {o("port",
           "Conveyors: aplipack listens there, vimbrel expects the station there, asuan's tag server "
           "listens there; written into the ERP before the run (default 0: a free port).",
           "port"),
         0, 65535, [](LineOptions &l, int v) { l.port = v; }},
        {o("answer-timeout-ms",
           "Vimbrel: a box whose answer has not come this long after its record has none (default 3000).",
           "ms"),
         1, 600000, [](LineOptions &l, int v) { l.answerTimeoutMs = v; }},
        {o("repeat-watch-ms",
           "Conveyors: how long a repeated message is watched for a record or an answer it must not get "
           "(default 1000).",
           "ms"),
         1, 600000, [](LineOptions &l, int v) { l.repeatWatchMs = v; }},
    };
}

QString helpHeader()
{
    // The parser prints this as the description above its list of options. The modes named here
    // have to agree with modes(), which decides what is accepted.
    return QStringLiteral(
        "Packing-line simulator: feeds a running station with boxes and checks that\n"
        "each one was recorded exactly once in the ERP database.\n\n"
        "Mode (first argument or --mode):\n"
        "  reader-scale (default) a barcode reader and a scale on pseudo-terminals (or the\n"
        "               scale on loopback TCP with --tcp-scale); it prints the serial port\n"
        "               aliases the station is to use, e.g.\n"
        "                 PRODUCAO_SERIAL_COM1=/dev/pts/5   (the scale)\n"
        "                 PRODUCAO_SERIAL_COM2=/dev/pts/6   (the reader)\n"
        "  aplipack     the Aplipack conveyor: a TCP server the station connects to, one text\n"
        "               per box; it writes HOST/PORT_AUTOMATIZACAO of the line first\n"
        "  vimbrel      the Vimbrel conveyor: connects to the station's server (the port it\n"
        "               writes into PORT_AUTOMATIZACAO), sends box strings and checks every\n"
        "               answer against the box's record\n"
        "  asuan        the Asuan PLC: a tag server the station reads box strings from; it\n"
        "               writes the server and tag names into the station's peripheral row\n"
        "Conveyor modes print the environment the station needs, e.g.\n"
        "  PRODUCAO_STATION_AUTOSTARTLINE=2\n\n"
        "Exit codes: 0 every box recorded once (with --script: each as the script\n"
        "expects; on vimbrel every answer as its record), 1 the check failed, 2 bad\n"
        "arguments (a malformed script too), 3 database unreachable, 4 the devices could\n"
        "not be created.");
}

// A PLC tag name: the tag server's names hold no spaces.
QString tagName(QString &into, const QString &value, const char *option)
{
    // The target keeps its earlier name when the value is refused. The option's name is passed in
    // only for the error text.
    if (value.isEmpty() || value.contains(QLatin1Char(' ')))
        return QStringLiteral("--%1 takes a name without spaces").arg(QString::fromLatin1(option));
    into = value;
    return {};
}

// Options with a text value; each returns an error text when the value is wrong.
struct TextOption
{
    QCommandLineOption option;
    // Does its own checking, as text has no common range to test: it returns an empty string when
    // the value is taken and the error text otherwise.
    std::function<QString(LineOptions &, const QString &)> store;
};

// The rows are read in this order whatever the order on the command line, so with several wrong
// values the error shown is that of the earliest row.
QList<TextOption> textOptions()
{
    // Takes the help as a QString, unlike its counterpart for whole numbers, because the help of
    // --frame is put together at run time.
    auto o = [](const char *name, const QString &help, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), help, QString::fromLatin1(value));
    };
    return {
        {o("mode", QStringLiteral("What the line is: reader-scale, aplipack, vimbrel or asuan."), "mode"),
         [](LineOptions &l, const QString &v) {
             // Taken as it is: checkOptions tests the mode later, once a mode given as plain
             // argument has been considered too.
             l.mode = v;
             return QString();
         }},
        {o("db",
           QStringLiteral("ERP database: sqlite:FOLDER or postgresql://USER@HOST:PORT/DB (required; the "
                          "password from the setting database/password or PGPASSWORD)."),
           "database"),
         [](LineOptions &l, const QString &v) {
             // The form of the address is tested in checkOptions and not here, because that test
             // must also run when --db was left out.
             l.database = v;
             return QString();
         }},
        {o("user", QStringLiteral("ERP user (default OPERADOR)."), "name"),
         [](LineOptions &l, const QString &v) {
             // Upper case makes "operador" and "OPERADOR" the same user. The port and station
             // names below are treated alike, so com1 is stored as COM1.
             l.user = v.toUpper();
             return QString();
         }},
        {o("frame", QStringLiteral("Scale frame template (default \"%1\").").arg(kDefaultFrame), "template"),
         [](LineOptions &l, const QString &v) {
             // A template that does not parse leaves the default frame in place, and the parser's
             // text is passed on with the option's name in front.
             QString error;
             const auto parsed = FrameTemplate::parse(v, &error);
             if (parsed)
                 l.frame = *parsed;
             return parsed ? QString() : QStringLiteral("--frame: ") + error;
         }},
        {o("scale-port", QStringLiteral("Port name of the scale in the ERP (default COM1)."), "name"),
         [](LineOptions &l, const QString &v) {
             l.scaleAlias = v.toUpper();
             return QString();
         }},
        {o("reader-port", QStringLiteral("Port name of the reader in the ERP (default COM2)."), "name"),
         [](LineOptions &l, const QString &v) {
             l.readerAlias = v.toUpper();
             return QString();
         }},
        {o("station",
           QStringLiteral("Conveyors: the station (computer name) the run is for, printed as "
                          "PRODUCAO_COMPUTERNAME; on asuan its peripheral row gets the tag server and tags "
                          "(default ESTACAO01)."),
           "name"),
         [](LineOptions &l, const QString &v) {
             // An empty name is stored too, but the error returned with it stops parseLineOptions
             // before the options are checked any further.
             l.station = v.toUpper();
             return v.isEmpty() ? QStringLiteral("--station takes a name") : QString();
         }},
        {o("dtr-tag", QStringLiteral("Asuan: the PLC's \"data ready\" tag (default DTR)."), "name"),
         [](LineOptions &l, const QString &v) { return tagName(l.dataReadyTag, v, "dtr-tag"); }},
        {o("dsr-tag", QStringLiteral("Asuan: the station's \"free\" tag (default DSR)."), "name"),
         [](LineOptions &l, const QString &v) { return tagName(l.stationReadyTag, v, "dsr-tag"); }},
        {o("data-tag", QStringLiteral("Asuan: base name B of the data tags B[0]..B[31] (default DADOS)."),
           "name"),
         [](LineOptions &l, const QString &v) { return tagName(l.dataTag, v, "data-tag"); }},
        {o("print-env-file", QStringLiteral("Also write the environment lines to this file."), "file"),
         [](LineOptions &l, const QString &v) {
             l.envFile = v;
             return QString();
         }},
        {o("script",
           QStringLiteral(
               "Send the mix of boxes this file describes and check each box's outcome. One group "
               "of boxes a line, '#' comments and blank lines ignored:\n"
               "  REPEAT PRELABEL PRODUCT GRAMS PIECES EXPECT\n"
               "REPEAT: boxes of the group (1 or more). PRELABEL: next (the next pre-label of "
               "PRODUCT on the line not sent yet in this run), used (the pre-label and product of "
               "the run's most recent accepted box) or unknown (a pre-label the ERP does not hold); "
               "on conveyors also garbled-product and garbled-weight (a next pre-label whose product "
               "or weight part comes unreadable), repeat (the previous message again: no new box, "
               "EXPECT none), on aplipack noread (NO LEIDO) and on asuan badtag (a data tag holding "
               "no character code). "
               "PRODUCT: a product code; - for used and repeat; - or a code for unknown and noread "
               "(-: the product of the line's first pre-label). GRAMS: a weight, a range MIN-MAX "
               "drawn with --seed, or - (the pre-label's own weight). "
               "PIECES: 0-99. EXPECT: ok (accepted), none (no record, for repeat) or an error code "
               "such as ERROR_0008, alternatives joined by |.\n"
               "The script is sent once, or cycled through until --boxes boxes; a box whose record "
               "does not match fails the check. Refused with --unknown-every, --min-grams, "
               "--max-grams and --pieces: the script says all that."),
           "file"),
         [](LineOptions &l, const QString &v) {
             // The script file is loaded while the options are being read, so its errors come out
             // like those of any other option. A result without lines counts as failure; the later
             // checks can therefore take an empty script to mean that --script was not given.
             QString error;
             l.script = loadBoxScript(v, &error);
             return l.script.isEmpty() ? QStringLiteral("--script: ") + error : QString();
         }},
    };
}

QString readIntOptions(const QCommandLineParser &parser, const QList<IntOption> &ints, LineOptions &l)
{
    for (const IntOption &i : ints) {
        // An option that was not given is skipped, so its field keeps the value it already has.
        if (!parser.isSet(i.option))
            continue;
        bool ok = false;
        const int v = parser.value(i.option).toInt(&ok);
        // toInt fails on text such as "12x" and on numbers too large for an int, and the range
        // test catches the rest: --pieces 100 is above 99 and gives "--pieces takes a whole number
        // from 0 to 99".
        if (!ok || v < i.minimum || v > i.maximum)
            return QStringLiteral("--%1 takes a whole number from %2 to %3")
                .arg(i.option.names().first())
                .arg(i.minimum)
                .arg(i.maximum);
        i.store(l, v);
    }
    return {};
}

QString readTextOptions(const QCommandLineParser &parser, const QList<TextOption> &texts, LineOptions &l)
{
    for (const TextOption &t : texts) {
        if (!parser.isSet(t.option))
            continue;
        // Values stored before the failing one stay in l, so after an error the options are only
        // partly filled.
        const QString error = t.store(l, parser.value(t.option));
        if (!error.isEmpty())
            return error;
    }
    return {};
}

const QStringList &modes()
{
    // Serves both as the test for a known mode and as the list shown in the error text, so a mode
    // added here appears in both.
    static const QStringList names{QStringLiteral("reader-scale"), QStringLiteral("aplipack"),
                                   QStringLiteral("vimbrel"), QStringLiteral("asuan")};
    return names;
}

// What the options say together.
QString checkOptions(const QCommandLineParser &parser, LineOptions &l)
{
    const QStringList positional = parser.positionalArguments();
    // At most one plain argument is taken, the mode; the error names the second, the first one too
    // many.
    if (positional.size() > 1)
        return QStringLiteral("unexpected argument: %1").arg(positional.at(1));
    // The plain argument counts only while the mode is reader-scale: "aplipack" alone selects
    // aplipack, but with "--mode vimbrel aplipack" the mode stays vimbrel.
    if (!positional.isEmpty() && l.mode == QLatin1String("reader-scale"))
        l.mode = positional.first();
    // Tested after both ways of giving the mode have been merged, so a misspelt plain argument is
    // caught as well.
    if (!modes().contains(l.mode))
        return QStringLiteral("unknown mode '%1' (known: %2)")
            .arg(l.mode, modes().join(QStringLiteral(", ")));
    const bool postgres = l.database.startsWith(QLatin1String("postgresql://")) ||
                          l.database.startsWith(QLatin1String("postgres://"));
    // "sqlite:" has 7 characters, so anything up to that length names no folder: "sqlite:" is
    // refused and "sqlite:a", with 8, goes through. An address that is empty fails the prefix
    // test, which is what makes --db required. For a server only the prefix is looked at here.
    if (!postgres && (!l.database.startsWith(QLatin1String("sqlite:")) || l.database.size() <= 7))
        return QStringLiteral("--db sqlite:FOLDER or --db postgresql://USER@HOST:PORT/DB is required");
    // The two differ when just one of them was given; both or neither passes.
    if (parser.isSet(QStringLiteral("min-grams")) != parser.isSet(QStringLiteral("max-grams")))
        return QStringLiteral("--min-grams and --max-grams go together");
    // Equal bounds are accepted and describe boxes of a single weight.
    if (l.minGrams > l.maxGrams)
        return QStringLiteral("--min-grams is above --max-grams");
    // The default line depends on the mode, so it can be filled in only now that the mode is
    // final. A line given by the user is kept.
    if (!parser.isSet(QStringLiteral("line")))
        l.line = defaultLine(l.mode);
    return {};
}

// Options that belong to other modes are refused rather than ignored.
QString checkModeOptions(const QCommandLineParser &parser, const LineOptions &l)
{
    // Gathers the names of all options foreign to this mode; the first of them that was given is
    // reported. The names must be spelt as in the option tables, since the parser looks them up by
    // name. l.mode has to be final, so checkOptions runs before this.
    QStringList foreign;
    if (l.isConveyor())
        foreign << QStringLiteral("tcp-scale") << QStringLiteral("tcp-port") << QStringLiteral("frame")
                << QStringLiteral("scale-interval-ms") << QStringLiteral("scale-port")
                << QStringLiteral("reader-port");
    else
        foreign << QStringLiteral("port") << QStringLiteral("burst") << QStringLiteral("repeat-watch-ms");
    // These two concern the box strings and answers of vimbrel alone, so the other conveyors
    // refuse them as well.
    if (l.mode != QLatin1String("vimbrel"))
        foreign << QStringLiteral("crlf") << QStringLiteral("answer-timeout-ms");
    if (!l.isConveyor())
        foreign << QStringLiteral("station");
    if (l.mode != QLatin1String("asuan"))
        foreign << QStringLiteral("dtr-tag") << QStringLiteral("dsr-tag") << QStringLiteral("data-tag");
    for (const QString &name : std::as_const(foreign))
        if (parser.isSet(name))
            return QStringLiteral("--%1 does not go with mode %2").arg(name, l.mode);
    // The kinds of box each line can produce.
    QList<ScriptLabel> refused;
    // The labels are collected like the options above, then looked for in the script in one go.
    // Without a script there is nothing to find and the check passes.
    if (!l.isConveyor())
        refused << ScriptLabel::GarbledProduct << ScriptLabel::GarbledWeight << ScriptLabel::Repeat;
    if (l.mode != QLatin1String("aplipack"))
        refused << ScriptLabel::NoRead;
    if (l.mode != QLatin1String("asuan"))
        refused << ScriptLabel::BadTag;
    // Asuan's handshake takes every box it is given: it has no repeated message.
    if (l.mode == QLatin1String("asuan"))
        refused << ScriptLabel::Repeat;
    // The message starts with the script's file and line number, so the user can go straight to
    // the offending group.
    if (const ScriptLine *line = l.script.firstOf(refused))
        return QStringLiteral("%1:%2: PRELABEL %3 is not something a %4 line sends")
            .arg(l.script.file)
            .arg(line->lineNumber)
            .arg(scriptLabelName(line->label), l.mode);
    return {};
}

// The script says what each box is: options that would say it too are refused.
QString checkScriptOptions(const QCommandLineParser &parser, const LineOptions &l)
{
    // The options tested below are refused only beside a script; without one they are allowed.
    if (l.script.isEmpty())
        return {};
    // Only the first group can lack a box before it, as each later group follows another one. This
    // can be tested as soon as the script is loaded, before anything is sent.
    if (l.script.lines.first().label == ScriptLabel::Repeat)
        return QStringLiteral("%1:%2: a repeat needs a box right before it to repeat")
            .arg(l.script.file)
            .arg(l.script.lines.first().lineNumber);
    for (const char *name : {"unknown-every", "min-grams", "max-grams", "pieces"})
        if (parser.isSet(QString::fromLatin1(name)))
            return QStringLiteral("--script and --%1 do not go together").arg(QString::fromLatin1(name));
    return {};
}

} // namespace

// The production line used when --line is not given. A mode that is not listed falls through to 4,
// which is meant for reader-scale: checkOptions has refused unknown modes before it calls this.
// The help text of --line repeats these numbers, so both must be changed together.
int defaultLine(const QString &mode)
{
    if (mode == QLatin1String("asuan"))
        return 1;
    if (mode == QLatin1String("aplipack"))
        return 2;
    if (mode == QLatin1String("vimbrel"))
        return 3;
    return 4;
}

// The conveyor supplier that belongs to a mode. It is empty for reader-scale, just as
// ErpLine::Line has an empty supplier for a scale-and-reader line, so the two can be compared
// directly.
QString modeSupplier(const QString &mode)
{
    if (mode == QLatin1String("asuan"))
        return QStringLiteral("Asuan");
    if (mode == QLatin1String("aplipack"))
        return QStringLiteral("Aplipack");
    if (mode == QLatin1String("vimbrel"))
        return QStringLiteral("Vimbrel");
    return {};
}

// The caller should look at help and error first: the options are complete only when help is false
// and error is empty. Each return path carries the help text, so it can be shown beside an error
// too.
ParsedLineOptions parseLineOptions(const QStringList &arguments)
{
    ParsedLineOptions result;
    QCommandLineParser parser;
    parser.setApplicationDescription(helpHeader());
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"),
                                 QStringLiteral("reader-scale, aplipack, vimbrel, asuan"),
                                 QStringLiteral("[mode]"));
    const QCommandLineOption tcp(QStringLiteral("tcp-scale"),
                                 QStringLiteral("The scale listens on loopback TCP."));
    const QCommandLineOption burst(
        QStringLiteral("burst"),
        QStringLiteral("Conveyors: each box as soon as the one before is answered (vimbrel) or recorded, "
                       "and the throughput and answer latency printed."));
    const QCommandLineOption crlf(QStringLiteral("crlf"),
                                  QStringLiteral("Vimbrel: end each box string with CR LF (the plant's "
                                                 "conveyor sends it bare)."));
    const QCommandLineOption shared(
        QStringLiteral("shared-database"),
        QStringLiteral("Other stations record boxes on the same database at the same time: their records "
                       "are not taken for this line's (its own are still checked, each box once)."));
    // Every option has to be registered before the help text is built and the arguments are
    // parsed: the parser reports a name it does not know as an error.
    parser.addOptions({tcp, burst, crlf, shared});
    const QList<TextOption> texts = textOptions();
    for (const TextOption &t : texts)
        parser.addOption(t.option);
    const QList<IntOption> ints = intOptions();
    for (const IntOption &i : ints)
        parser.addOption(i.option);
    result.helpText = parser.helpText();

    // parse() reports a problem through its return value, whereas process() would print it and end
    // the program. It takes the first argument to be the program's name and skips it. An unknown
    // option is reported even when --help is there as well, because help is looked at afterwards.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.help = true;
        return result;
    }
    LineOptions &l = result.options;
    // The default goes in first so that --frame can replace it. The result is dereferenced without
    // a test, so kDefaultFrame must remain a template that parses.
    l.frame = *FrameTemplate::parse(kDefaultFrame, &result.error);
    l.tcpScale = parser.isSet(tcp);
    l.burst = parser.isSet(burst);
    l.crlf = parser.isSet(crlf);
    l.sharedDatabase = parser.isSet(shared);
    // From here on each step runs only while the error is empty, so the first problem found is the
    // one reported. The values are read before the checks, which compare them with each other, and
    // checkOptions comes before checkModeOptions because it may still change the mode.
    result.error = readTextOptions(parser, texts, l);
    if (result.error.isEmpty())
        result.error = readIntOptions(parser, ints, l);
    if (result.error.isEmpty())
        result.error = checkOptions(parser, l);
    if (result.error.isEmpty())
        result.error = checkModeOptions(parser, l);
    if (result.error.isEmpty())
        result.error = checkScriptOptions(parser, l);
    return result;
}

} // namespace sim
