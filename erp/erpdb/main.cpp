// erp-db: creates and adjusts the stand-in for the ERP's Oracle database, a SQLite folder or a
// PostgreSQL database.

#include "commands.h"
#include "postgres.h"
#include "stats.h"

#include "platform/db/postgresurl.h"

#include "station/estatisticas/U_EstatisticasLinha.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// Differs from the 1 that initDatabase and shiftClock return on failure, so a calling script can
// tell a mistyped command from one that failed.
constexpr int kUsageError = 2;

const char kUsage[] =
    "Usage:\n"
    "  erp-db init  --db DATABASE [--demo] [--force]\n"
    "  erp-db clock --db DATABASE --shift SECONDS\n"
    "  erp-db drop  --db postgresql://USER@HOST:PORT/DB\n"
    "  erp-db stats --db DATABASE [--day YYYY-MM-DD] [--line ID] [--shift-start HH:MM]\n"
    "\n"
    "  DATABASE is sqlite:DIR (a folder: erp.sqlite and one file per schema) or\n"
    "  postgresql://USER@HOST:PORT/DB (created when missing; the password comes from the\n"
    "  setting database/password, PRODUCAO_DATABASE_PASSWORD or PGPASSWORD, never the address)\n"
    "\n"
    "  init   create the database; --demo adds a small demo plant, --force recreates an existing one\n"
    "  clock  run the server clock SECONDS (signed) ahead of local time\n"
    "  drop   remove a PostgreSQL database made by init, and its station role\n"
    "  stats  print a line's figures (give-away, weights, rejects by reason) as CSV: of the day (today\n"
    "         unless --day), of every line unless --line, or of the shift starting at --shift-start\n"
    "         (one of the setting stats/shifts)\n"
    "\n"
    "  Roles on PostgreSQL: the address's user of init owns the database and alone changes the ERP's\n"
    "  settings, the clock and the sequences; orvex_user_DB (DB: the database's name) holds what a\n"
    "  station needs there and nothing more (reads, its records and stock entries, the columns it\n"
    "  updates, sequences' next values; nothing on the clock or the session tables, no table locks);\n"
    "  each ERP user of the database gets a login (lower case, no password) that is its member.\n"
    "  SET ROLE asks no password on PostgreSQL: database/rolePassword protects nothing there.\n";

struct Arguments
{
    QString command;
    QString database; // a SQLite folder or a PostgreSQL address
    bool demo = false;
    bool force = false;
    // Optional because 0 is a real request, a clock without shift, and must differ from a missing
    // --shift.
    std::optional<qint64> shift;
    QString address; // --db as given
    QDate day;
    double line = 0;
    std::optional<QTime> shiftStart;
};

// Thrown for anything wrong on the command line; the message precedes the usage text.
struct UsageError
{
    QString message;
    // Help is thrown as a UsageError too, with exit code 0 here.
    int exitCode = kUsageError;
    bool showUsage = true;
};

bool isPostgres(const QString &db)
{
    return platform::db::PostgresUrl::looksLikeOne(db);
}

// Returns what the commands work with: a PostgreSQL address unchanged, or the folder without its
// scheme, so sqlite:/srv/erp becomes /srv/erp. A bare path is refused, and so is sqlite: with
// nothing after it.
QString checkDatabase(const QString &db)
{
    if (isPostgres(db))
        return db;
    const QLatin1String scheme("sqlite:");
    const QString dir = db.mid(scheme.size());
    if (!db.startsWith(scheme) || dir.isEmpty())
        throw UsageError{QStringLiteral("--db must be sqlite:DIR or postgresql://USER@HOST:PORT/DB")};
    return dir;
}

// Checks the options against the command once all values are parsed. A misplaced option is an
// error and is not ignored, so a --force given to clock stops the run before anything is touched.
void checkOptionsFit(const Arguments &arguments, const QCommandLineParser &parser)
{
    const bool isInit = arguments.command == QLatin1String("init");
    const bool isClock = arguments.command == QLatin1String("clock");
    if (!isClock && parser.isSet(QStringLiteral("shift")))
        throw UsageError{QStringLiteral("--shift belongs to the clock command")};
    if (!isInit && (arguments.demo || arguments.force))
        throw UsageError{QStringLiteral("--demo and --force belong to the init command")};
    // main dereferences shift for the clock command without looking, and relies on this check.
    if (isClock && !arguments.shift)
        throw UsageError{QStringLiteral("clock needs --shift SECONDS")};
    const bool isStats = arguments.command == QLatin1String("stats");
    for (const char *option : {"day", "line", "shift-start"})
        if (!isStats && parser.isSet(QString::fromLatin1(option)))
            throw UsageError{QStringLiteral("--%1 belongs to the stats command").arg(QLatin1String(option))};
    // Needs the database already resolved by checkDatabase, because only a PostgreSQL address can
    // be dropped.
    if (arguments.command == QLatin1String("drop") && !isPostgres(arguments.database))
        throw UsageError{
            QStringLiteral("drop is for PostgreSQL databases; remove a SQLite folder as a folder")};
}

Arguments parseArguments(QCommandLineParser &parser, const QStringList &commandLine)
{
    parser.addOptions({{QStringLiteral("db"), QString(), QStringLiteral("database")},
                       {QStringLiteral("demo"), QString()},
                       {QStringLiteral("force"), QString()},
                       {QStringLiteral("shift"), QString(), QStringLiteral("seconds")},
                       {QStringLiteral("day"), QString(), QStringLiteral("day")},
                       {QStringLiteral("line"), QString(), QStringLiteral("line")},
                       {QStringLiteral("shift-start"), QString(), QStringLiteral("time")},
                       {{QStringLiteral("h"), QStringLiteral("help")}, QString()}});
    // parse() only reports a problem, whereas process() would print and exit by itself. Errors and
    // --help can therefore go through UsageError and get this tool's text and exit codes.
    if (!parser.parse(commandLine))
        throw UsageError{parser.errorText()};
    // Comes before the checks for a command and --db, so that erp-db --help works alone.
    if (parser.isSet(QStringLiteral("help")))
        throw UsageError{QString(), 0, true};

    Arguments arguments;
    const QStringList positional = parser.positionalArguments();
    static const QStringList commands{QStringLiteral("init"), QStringLiteral("clock"), QStringLiteral("drop"),
                                      QStringLiteral("stats")};
    // Exactly one positional argument is accepted, so both a bare erp-db and erp-db init clock end
    // here. The match is case-sensitive.
    if (positional.size() != 1 || !commands.contains(positional[0]))
        throw UsageError{QStringLiteral("expected one command: init, clock, drop or stats")};
    arguments.command = positional[0];
    if (!parser.isSet(QStringLiteral("db")))
        throw UsageError{QStringLiteral("--db is required")};
    // Both forms are kept: stats receives the address with its scheme, the other commands the
    // value without sqlite: in front.
    arguments.address = parser.value(QStringLiteral("db"));
    arguments.database = checkDatabase(arguments.address);
    // Today is the default for stats; the other commands never read the day.
    arguments.day = QDate::currentDate();
    if (parser.isSet(QStringLiteral("day"))) {
        // Impossible dates such as 2023-02-30 give an invalid QDate and are refused along with
        // malformed text.
        arguments.day = QDate::fromString(parser.value(QStringLiteral("day")), Qt::ISODate);
        if (!arguments.day.isValid())
            throw UsageError{QStringLiteral("--day needs a date as YYYY-MM-DD")};
    }
    if (parser.isSet(QStringLiteral("line"))) {
        bool ok = false;
        // Parsed as a whole number although the field is a double, so 1.5 is refused, as are
        // negative ids.
        arguments.line = parser.value(QStringLiteral("line")).toInt(&ok);
        if (!ok || arguments.line < 0)
            throw UsageError{QStringLiteral("--line needs a line's id")};
    }
    if (parser.isSet(QStringLiteral("shift-start"))) {
        const QTime start =
            QTime::fromString(parser.value(QStringLiteral("shift-start")), QStringLiteral("HH:mm"));
        // A well-formed time is not enough: it must equal one of the configured shift starts. With
        // starts at 06:00 and 14:00, for example, 07:00 is refused.
        if (!start.isValid() || !TEstatisticasLinha::ConfiguracaoPadrao().InicioTurnos.contains(start))
            throw UsageError{QStringLiteral("--shift-start needs the start of a shift (HH:MM) of the setting "
                                            "stats/shifts")};
        arguments.shiftStart = start;
    }
    arguments.demo = parser.isSet(QStringLiteral("demo"));
    arguments.force = parser.isSet(QStringLiteral("force"));
    if (parser.isSet(QStringLiteral("shift"))) {
        bool ok = false;
        // The sign is kept, so -3600 puts the server clock an hour behind local time. Text such as
        // 1.5 or 60s fails the conversion.
        arguments.shift = parser.value(QStringLiteral("shift")).toLongLong(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--shift needs a whole number of seconds")};
    }
    // Runs last because it reads demo, force, shift and database from the filled struct. A badly
    // written value is therefore reported before an option that does not fit the command.
    checkOptionsFit(arguments, parser);
    return arguments;
}

// Turns a UsageError into output and an exit code. Requested help goes to stdout and drops the
// empty message; real errors go to stderr, message first, so that stdout, where stats prints its
// CSV, stays free of them.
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

// Parses the command line, then hands over to one command whose result becomes the exit code. Only
// UsageError is caught here; initDatabase and shiftClock report their own Failure.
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
    // The form of the address picks the backend for init and clock. drop needs no such choice,
    // since checkOptionsFit has already refused it for a folder.
    const bool postgres = isPostgres(arguments.database);
    if (arguments.command == QLatin1String("init"))
        return postgres ? erpdb::initPostgres(arguments.database, arguments.demo, arguments.force)
                        : erpdb::initDatabase(arguments.database, arguments.demo, arguments.force);
    if (arguments.command == QLatin1String("drop"))
        return erpdb::dropPostgres(arguments.database);
    // Gets the address as typed, not the resolved database, so the scheme is still there to tell
    // the two kinds apart.
    if (arguments.command == QLatin1String("stats"))
        return erpdb::printStats(arguments.address, arguments.day, arguments.line, arguments.shiftStart);
    // parseArguments accepts four commands and three have returned above, so this is clock and
    // shift holds a value.
    return postgres ? erpdb::shiftPostgresClock(arguments.database, *arguments.shift)
                    : erpdb::shiftClock(arguments.database, *arguments.shift);
}
