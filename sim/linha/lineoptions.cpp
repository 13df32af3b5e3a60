#include "lineoptions.h"

#include <QCommandLineParser>
#include <functional>

namespace sim {

namespace {

const QString kDefaultFrame = QStringLiteral("\\x02S  %06d\\r");

struct IntOption
{
    QCommandLineOption option;
    int minimum;
    int maximum;
    std::function<void(LineOptions &, int)> store;
};

QList<IntOption> intOptions()
{
    auto o = [](const char *name, const char *help, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                  QString::fromLatin1(value));
    };
    return {
        {o("line", "Production line whose pre-labels are sent (default 4).", "id"), 1, 999999,
         [](LineOptions &l, int v) { l.line = v; }},
        {o("boxes", "Send this many boxes, check and exit (default: until Ctrl-C; 0: only the devices).",
           "n"),
         0, 10000000, [](LineOptions &l, int v) { l.boxes = v; }},
        {o("interval-ms", "Least pause from one box to the next (default 500).", "ms"), 0, 3600000,
         [](LineOptions &l, int v) { l.intervalMs = v; }},
        {o("settle-ms", "Least pause from a box's record to the next box (default 100).", "ms"), 0, 60000,
         [](LineOptions &l, int v) { l.settleMs = v; }},
        {o("scale-interval-ms", "The scale repeats its frame this often (default 50).", "ms"), 1, 60000,
         [](LineOptions &l, int v) { l.scaleIntervalMs = v; }},
        {o("min-grams", "Lightest box (default 20000).", "g"), 1, 999999,
         [](LineOptions &l, int v) { l.minGrams = v; }},
        {o("max-grams", "Heaviest box (default 21500).", "g"), 1, 999999,
         [](LineOptions &l, int v) { l.maxGrams = v; }},
        {o("pieces", "Pieces in every box, 0-99 (default 1).", "n"), 0, 99,
         [](LineOptions &l, int v) { l.pieces = v; }},
        {o("tcp-port", "With --tcp-scale: the loopback port (default: any free one).", "port"), 0, 65535,
         [](LineOptions &l, int v) { l.tcpPort = quint16(v); }},
        {o("box-timeout-ms",
           "Resend a box whose record has not appeared after this long "
           "(default: 3 x the line's TIMEOUT_PESAGEM + 2000).",
           "ms"),
         1, 3600000, [](LineOptions &l, int v) { l.boxTimeoutMs = v; }},
        {o("max-resends", "Resend a box at most this many times (default 3).", "n"), 0, 100,
         [](LineOptions &l, int v) { l.maxResends = v; }},
        {o("wait-station-ms",
           "Give up when the station has not opened the reader after this long "
           "(default 60000).",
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
    };
}

QString helpHeader()
{
    return QStringLiteral("Packing-line simulator: feeds a running station with boxes and checks that\n"
                          "each one was recorded exactly once in the ERP database.\n\n"
                          "Mode (first argument or --mode): reader-scale (default), a barcode reader and a\n"
                          "scale on pseudo-terminals (or the scale on loopback TCP with --tcp-scale).\n"
                          "It prints the serial port aliases the station is to use, e.g.\n"
                          "  PRODUCAO_SERIAL_COM1=/dev/pts/5   (the scale)\n"
                          "  PRODUCAO_SERIAL_COM2=/dev/pts/6   (the reader)\n\n"
                          "Exit codes: 0 every box recorded once (with --script: each as the script\n"
                          "expects), 1 the check failed, 2 bad arguments (a malformed script too),\n"
                          "3 database unreachable, 4 the devices could not be created.");
}

// Options with a text value; each returns an error text when the value is wrong.
struct TextOption
{
    QCommandLineOption option;
    std::function<QString(LineOptions &, const QString &)> store;
};

QList<TextOption> textOptions()
{
    auto o = [](const char *name, const QString &help, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), help, QString::fromLatin1(value));
    };
    return {
        {o("mode", QStringLiteral("What the line is: reader-scale."), "mode"),
         [](LineOptions &l, const QString &v) {
             l.mode = v;
             return QString();
         }},
        {o("db", QStringLiteral("ERP database: sqlite:FOLDER (required)."), "sqlite:FOLDER"),
         [](LineOptions &l, const QString &v) {
             l.database = v;
             return QString();
         }},
        {o("user", QStringLiteral("ERP user (default OPERADOR)."), "name"),
         [](LineOptions &l, const QString &v) {
             l.user = v.toUpper();
             return QString();
         }},
        {o("frame", QStringLiteral("Scale frame template (default \"%1\").").arg(kDefaultFrame), "template"),
         [](LineOptions &l, const QString &v) {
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
        {o("print-env-file", QStringLiteral("Also write the alias lines to this file."), "file"),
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
               "the run's most recent accepted box) or unknown (a pre-label the ERP does not hold). "
               "PRODUCT: a product code; - for used; - or a code for unknown (-: the product of the "
               "line's first pre-label). GRAMS: a weight or a range MIN-MAX drawn with --seed. "
               "PIECES: 0-99. EXPECT: ok (accepted) or an error code such as ERROR_0008, "
               "alternatives joined by |.\n"
               "The script is sent once, or cycled through until --boxes boxes; a box whose record "
               "does not match fails the check. Refused with --unknown-every, --min-grams, "
               "--max-grams and --pieces: the script says all that."),
           "file"),
         [](LineOptions &l, const QString &v) {
             QString error;
             l.script = loadBoxScript(v, &error);
             return l.script.isEmpty() ? QStringLiteral("--script: ") + error : QString();
         }},
    };
}

QString readIntOptions(const QCommandLineParser &parser, const QList<IntOption> &ints, LineOptions &l)
{
    for (const IntOption &i : ints) {
        if (!parser.isSet(i.option))
            continue;
        bool ok = false;
        const int v = parser.value(i.option).toInt(&ok);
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
        const QString error = t.store(l, parser.value(t.option));
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// What the options say together.
QString checkOptions(const QStringList &positional, LineOptions &l)
{
    if (positional.size() > 1)
        return QStringLiteral("unexpected argument: %1").arg(positional.at(1));
    if (!positional.isEmpty() && l.mode == QLatin1String("reader-scale"))
        l.mode = positional.first();
    if (l.mode != QLatin1String("reader-scale"))
        return QStringLiteral("unknown mode '%1' (known: reader-scale)").arg(l.mode);
    if (!l.database.startsWith(QLatin1String("sqlite:")) || l.database.size() <= 7)
        return QStringLiteral("--db sqlite:FOLDER is required");
    if (l.minGrams > l.maxGrams)
        return QStringLiteral("--min-grams is above --max-grams");
    return {};
}

// The script says what each box is: options that would say it too are refused.
QString checkScriptOptions(const QCommandLineParser &parser, const LineOptions &l)
{
    if (l.script.isEmpty())
        return {};
    for (const char *name : {"unknown-every", "min-grams", "max-grams", "pieces"})
        if (parser.isSet(QString::fromLatin1(name)))
            return QStringLiteral("--script and --%1 do not go together").arg(QString::fromLatin1(name));
    return {};
}

} // namespace

ParsedLineOptions parseLineOptions(const QStringList &arguments)
{
    ParsedLineOptions result;
    QCommandLineParser parser;
    parser.setApplicationDescription(helpHeader());
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("reader-scale"),
                                 QStringLiteral("[mode]"));
    const QCommandLineOption tcp(QStringLiteral("tcp-scale"),
                                 QStringLiteral("The scale listens on loopback TCP."));
    parser.addOption(tcp);
    const QList<TextOption> texts = textOptions();
    for (const TextOption &t : texts)
        parser.addOption(t.option);
    const QList<IntOption> ints = intOptions();
    for (const IntOption &i : ints)
        parser.addOption(i.option);
    result.helpText = parser.helpText();

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.help = true;
        return result;
    }
    LineOptions &l = result.options;
    l.frame = *FrameTemplate::parse(kDefaultFrame, &result.error);
    l.tcpScale = parser.isSet(tcp);
    result.error = readTextOptions(parser, texts, l);
    if (result.error.isEmpty())
        result.error = readIntOptions(parser, ints, l);
    if (result.error.isEmpty())
        result.error = checkOptions(parser.positionalArguments(), l);
    if (result.error.isEmpty())
        result.error = checkScriptOptions(parser, l);
    return result;
}

} // namespace sim
