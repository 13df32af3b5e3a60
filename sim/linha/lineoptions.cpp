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
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value));
    };
    return {
        {o("line", "Production line whose pre-labels are sent (default 4).", "id"), 1, 999999,
         [](LineOptions &l, int v) { l.line = v; }},
        {o("boxes", "Send this many boxes, check and exit (default: until Ctrl-C; 0: only the devices).", "n"),
         0, 10000000, [](LineOptions &l, int v) { l.boxes = v; }},
        {o("interval-ms", "Least pause from one box to the next (default 500).", "ms"), 0, 3600000,
         [](LineOptions &l, int v) { l.intervalMs = v; }},
        {o("scale-interval-ms", "The scale repeats its frame this often (default 50).", "ms"), 1, 60000,
         [](LineOptions &l, int v) { l.scaleIntervalMs = v; }},
        {o("min-grams", "Lightest box (default 20000).", "g"), 1, 999999, [](LineOptions &l, int v) { l.minGrams = v; }},
        {o("max-grams", "Heaviest box (default 21500).", "g"), 1, 999999, [](LineOptions &l, int v) { l.maxGrams = v; }},
        {o("pieces", "Pieces in every box, 0-99 (default 1).", "n"), 0, 99, [](LineOptions &l, int v) { l.pieces = v; }},
        {o("tcp-port", "With --tcp-scale: the loopback port (default: any free one).", "port"), 0, 65535,
         [](LineOptions &l, int v) { l.tcpPort = quint16(v); }},
        {o("box-timeout-ms", "Resend a box whose record has not appeared after this long "
                             "(default: 3 x the line's TIMEOUT_PESAGEM + 2000).", "ms"),
         1, 3600000, [](LineOptions &l, int v) { l.boxTimeoutMs = v; }},
        {o("max-resends", "Resend a box at most this many times (default 3).", "n"), 0, 100,
         [](LineOptions &l, int v) { l.maxResends = v; }},
        {o("set-weighing-ms", "First set the line's TIMEOUT_PESAGEM (its weighing window) to this.", "ms"), 0,
         600000, [](LineOptions &l, int v) { l.setWeighingMs = v; }},
        {o("unknown-every", "Every Nth box carries a pre-label the ERP does not know (default 0: none).", "n"), 0,
         1000000, [](LineOptions &l, int v) { l.unknownEvery = v; }},
        {o("seed", "Seed of the box weights (default 1).", "n"), 0, 2147483647,
         [](LineOptions &l, int v) { l.seed = quint32(v); }},
    };
}

QString helpHeader()
{
    return QStringLiteral(
        "Packing-line simulator: feeds a running station with boxes and checks that\n"
        "each one was recorded exactly once in the ERP database.\n\n"
        "Mode (first argument or --mode): reader-scale (default), a barcode reader and a\n"
        "scale on pseudo-terminals (or the scale on loopback TCP with --tcp-scale).\n"
        "It prints the serial port aliases the station is to use, e.g.\n"
        "  PRODUCAO_SERIAL_COM1=/dev/pts/5   (the scale)\n"
        "  PRODUCAO_SERIAL_COM2=/dev/pts/6   (the reader)\n\n"
        "Exit codes: 0 every box recorded once, 1 the check failed, 2 bad arguments,\n"
        "3 database unreachable, 4 the devices could not be created.");
}

} // namespace

ParsedLineOptions parseLineOptions(const QStringList &arguments)
{
    ParsedLineOptions result;
    LineOptions &l = result.options;
    QCommandLineParser parser;
    parser.setApplicationDescription(helpHeader());
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("reader-scale"), QStringLiteral("[mode]"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("What the line is: reader-scale."),
                                  QStringLiteral("mode"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("ERP database: sqlite:FOLDER (required)."),
                                QStringLiteral("spec"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("ERP user (default OPERADOR)."),
                                  QStringLiteral("name"));
    const QCommandLineOption frame(QStringLiteral("frame"),
                                   QStringLiteral("Scale frame template (default \"%1\").").arg(kDefaultFrame),
                                   QStringLiteral("template"));
    const QCommandLineOption tcp(QStringLiteral("tcp-scale"), QStringLiteral("The scale listens on loopback TCP."));
    const QCommandLineOption scaleAlias(QStringLiteral("scale-port"),
                                        QStringLiteral("Port name of the scale in the ERP (default COM1)."),
                                        QStringLiteral("name"));
    const QCommandLineOption readerAlias(QStringLiteral("reader-port"),
                                         QStringLiteral("Port name of the reader in the ERP (default COM2)."),
                                         QStringLiteral("name"));
    const QCommandLineOption envFile(QStringLiteral("print-env-file"),
                                     QStringLiteral("Also write the alias lines to this file."),
                                     QStringLiteral("file"));
    parser.addOptions({mode, db, user, frame, tcp, scaleAlias, readerAlias, envFile});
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
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        result.error = QStringLiteral("unexpected argument: %1").arg(positional.at(1));
        return result;
    }
    if (!positional.isEmpty())
        l.mode = positional.first();
    if (parser.isSet(mode))
        l.mode = parser.value(mode);
    if (l.mode != QLatin1String("reader-scale")) {
        result.error = QStringLiteral("unknown mode '%1' (known: reader-scale)").arg(l.mode);
        return result;
    }
    for (const IntOption &i : ints) {
        if (!parser.isSet(i.option))
            continue;
        bool ok = false;
        const int v = parser.value(i.option).toInt(&ok);
        if (!ok || v < i.minimum || v > i.maximum) {
            result.error = QStringLiteral("--%1 takes a whole number from %2 to %3")
                               .arg(i.option.names().first())
                               .arg(i.minimum)
                               .arg(i.maximum);
            return result;
        }
        i.store(l, v);
    }
    if (!parser.isSet(db) || !parser.value(db).startsWith(QLatin1String("sqlite:")) ||
        parser.value(db).size() <= 7) {
        result.error = QStringLiteral("--db sqlite:FOLDER is required");
        return result;
    }
    l.databaseSpec = parser.value(db);
    if (l.minGrams > l.maxGrams) {
        result.error = QStringLiteral("--min-grams is above --max-grams");
        return result;
    }
    const auto parsed = FrameTemplate::parse(parser.isSet(frame) ? parser.value(frame) : kDefaultFrame, &result.error);
    if (!parsed) {
        result.error = QStringLiteral("--frame: ") + result.error;
        return result;
    }
    l.frame = *parsed;
    l.tcpScale = parser.isSet(tcp);
    if (parser.isSet(user))
        l.user = parser.value(user).toUpper();
    if (parser.isSet(scaleAlias))
        l.scaleAlias = parser.value(scaleAlias).toUpper();
    if (parser.isSet(readerAlias))
        l.readerAlias = parser.value(readerAlias).toUpper();
    l.envFile = parser.value(envFile);
    return result;
}

} // namespace sim
