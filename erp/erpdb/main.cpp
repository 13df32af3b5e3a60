// erp-db: creates and adjusts the SQLite stand-in for the ERP's Oracle database.

#include "commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

constexpr int kUsageError = 2;

const char kUsage[] = "Usage:\n"
                      "  erp-db init  --db sqlite:DIR [--demo] [--force]\n"
                      "  erp-db clock --db sqlite:DIR --shift SECONDS\n"
                      "\n"
                      "  init   create the database folder DIR (erp.sqlite and one file per schema);\n"
                      "         --demo adds a small demo plant, --force recreates an existing database\n"
                      "  clock  run the server clock SECONDS (signed) ahead of local time\n";

struct Arguments
{
    QString command;
    QString dir;
    bool demo = false;
    bool force = false;
    std::optional<qint64> shift;
};

// Thrown for anything wrong on the command line; the message precedes the usage text.
struct UsageError
{
    QString message;
    int exitCode = kUsageError;
    bool showUsage = true;
};

QString sqliteFolder(const QString &db)
{
    // The usage would not help with a back end that is still to come.
    if (db.startsWith(QLatin1String("postgres:")))
        throw UsageError{QStringLiteral("PostgreSQL is not supported yet"), kUsageError, false};
    const QLatin1String scheme("sqlite:");
    const QString dir = db.mid(scheme.size());
    if (!db.startsWith(scheme) || dir.isEmpty())
        throw UsageError{QStringLiteral("--db must be sqlite:DIR")};
    return dir;
}

void checkOptionsFit(const Arguments &arguments, const QCommandLineParser &parser)
{
    const bool isInit = arguments.command == QLatin1String("init");
    if (isInit && parser.isSet(QStringLiteral("shift")))
        throw UsageError{QStringLiteral("--shift belongs to the clock command")};
    if (!isInit && (arguments.demo || arguments.force))
        throw UsageError{QStringLiteral("--demo and --force belong to the init command")};
    if (!isInit && !arguments.shift)
        throw UsageError{QStringLiteral("clock needs --shift SECONDS")};
}

Arguments parseArguments(QCommandLineParser &parser, const QStringList &commandLine)
{
    parser.addOptions({{QStringLiteral("db"), QString(), QStringLiteral("database")},
                       {QStringLiteral("demo"), QString()},
                       {QStringLiteral("force"), QString()},
                       {QStringLiteral("shift"), QString(), QStringLiteral("seconds")},
                       {{QStringLiteral("h"), QStringLiteral("help")}, QString()}});
    if (!parser.parse(commandLine))
        throw UsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help")))
        throw UsageError{QString(), 0, true};

    Arguments arguments;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 ||
        (positional[0] != QLatin1String("init") && positional[0] != QLatin1String("clock")))
        throw UsageError{QStringLiteral("expected one command: init or clock")};
    arguments.command = positional[0];
    if (!parser.isSet(QStringLiteral("db")))
        throw UsageError{QStringLiteral("--db is required")};
    arguments.dir = sqliteFolder(parser.value(QStringLiteral("db")));
    arguments.demo = parser.isSet(QStringLiteral("demo"));
    arguments.force = parser.isSet(QStringLiteral("force"));
    if (parser.isSet(QStringLiteral("shift"))) {
        bool ok = false;
        arguments.shift = parser.value(QStringLiteral("shift")).toLongLong(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--shift needs a whole number of seconds")};
    }
    checkOptionsFit(arguments, parser);
    return arguments;
}

int reportUsage(const UsageError &error)
{
    if (error.exitCode == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fprintf(stderr, "erp-db: %s\n", error.message.toLocal8Bit().constData());
    if (error.showUsage)
        std::fputs(kUsage, stderr);
    return error.exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    Arguments arguments;
    try {
        arguments = parseArguments(parser, app.arguments());
    } catch (const UsageError &error) {
        return reportUsage(error);
    }
    if (arguments.command == QLatin1String("init"))
        return erpdb::initDatabase(arguments.dir, arguments.demo, arguments.force);
    return erpdb::shiftClock(arguments.dir, *arguments.shift);
}
