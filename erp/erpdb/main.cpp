// erp-db: creates and adjusts the stand-in for the ERP's Oracle database, a SQLite folder or a
// PostgreSQL database.

#include "commands.h"
#include "postgres.h"

#include "platform/db/postgresurl.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "Usage:\n"
    "  erp-db init  --db DATABASE [--demo] [--force]\n"
    "  erp-db clock --db DATABASE --shift SECONDS\n"
    "  erp-db drop  --db postgresql://USER@HOST:PORT/DB\n"
    "\n"
    "  DATABASE is sqlite:DIR (a folder: erp.sqlite and one file per schema) or\n"
    "  postgresql://USER@HOST:PORT/DB (created when missing; the password comes from the\n"
    "  setting database/password, PRODUCAO_DATABASE_PASSWORD or PGPASSWORD, never the address)\n"
    "\n"
    "  init   create the database; --demo adds a small demo plant, --force recreates an existing one\n"
    "  clock  run the server clock SECONDS (signed) ahead of local time\n"
    "  drop   remove a PostgreSQL database made by init\n";

struct Arguments
{
    QString command;
    QString database; // a SQLite folder or a PostgreSQL address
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

bool isPostgres(const QString &db)
{
    return platform::db::PostgresUrl::looksLikeOne(db);
}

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

void checkOptionsFit(const Arguments &arguments, const QCommandLineParser &parser)
{
    const bool isInit = arguments.command == QLatin1String("init");
    const bool isClock = arguments.command == QLatin1String("clock");
    if (!isClock && parser.isSet(QStringLiteral("shift")))
        throw UsageError{QStringLiteral("--shift belongs to the clock command")};
    if (!isInit && (arguments.demo || arguments.force))
        throw UsageError{QStringLiteral("--demo and --force belong to the init command")};
    if (isClock && !arguments.shift)
        throw UsageError{QStringLiteral("clock needs --shift SECONDS")};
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
                       {{QStringLiteral("h"), QStringLiteral("help")}, QString()}});
    if (!parser.parse(commandLine))
        throw UsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help")))
        throw UsageError{QString(), 0, true};

    Arguments arguments;
    const QStringList positional = parser.positionalArguments();
    static const QStringList commands{QStringLiteral("init"), QStringLiteral("clock"),
                                      QStringLiteral("drop")};
    if (positional.size() != 1 || !commands.contains(positional[0]))
        throw UsageError{QStringLiteral("expected one command: init, clock or drop")};
    arguments.command = positional[0];
    if (!parser.isSet(QStringLiteral("db")))
        throw UsageError{QStringLiteral("--db is required")};
    arguments.database = checkDatabase(parser.value(QStringLiteral("db")));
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
    const bool postgres = isPostgres(arguments.database);
    if (arguments.command == QLatin1String("init"))
        return postgres ? erpdb::initPostgres(arguments.database, arguments.demo, arguments.force)
                        : erpdb::initDatabase(arguments.database, arguments.demo, arguments.force);
    if (arguments.command == QLatin1String("drop"))
        return erpdb::dropPostgres(arguments.database);
    return postgres ? erpdb::shiftPostgresClock(arguments.database, *arguments.shift)
                    : erpdb::shiftClock(arguments.database, *arguments.shift);
}
