// erp-host: stands in for the ERP's desktop program. It logs in to the ERP
// database, leaves its connection parameters for the station plug-in in the
// session table, loads the plug-in from its own folder and opens the station.

#include "erp_host_api.h"
#include "erpsession.h"
#include "platform/os/stopsignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// Hands the code back so that main can report and leave in one statement. The codes tell a script
// what failed: 2 the command line, 3 the database, 4 the plug-in.
int fail(int code, const QString &message)
{
    std::fprintf(stderr, "erp-host: %s\n", qPrintable(message));
    return code;
}

// Saves the visible top-level windows, one picture each. The first takes the name as given and
// later ones a number before the extension: with shot.png, the second window goes to shot-2.png.
// Hidden windows use up no number.
void saveScreenshots(const QString &file)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        QString target = file;
        if (n++ > 0)
            target.insert(target.lastIndexOf(QLatin1Char('.')), QStringLiteral("-%1").arg(n));
        w->grab().save(target);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a screen the station still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("erp-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Opens the automated production station of the ERP."));
    parser.addHelpOption();
    const QCommandLineOption dbOption(
        QStringLiteral("db"),
        QStringLiteral("ERP database: sqlite:FOLDER or postgresql://USER@HOST:PORT/DB (default: the "
                       "demo database, created on first run)."),
        QStringLiteral("address"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Database user."),
                                        QStringLiteral("name"));
    const QCommandLineOption companyOption(QStringLiteral("company"), QStringLiteral("Company to log in to."),
                                           QStringLiteral("code"), QStringLiteral("1"));
    const QCommandLineOption languageOption(
        QStringLiteral("language"), QStringLiteral("User language: 1 pt, 2 es, 3 en."), QStringLiteral("n"));
    const QCommandLineOption modalOption(QStringLiteral("modal"),
                                         QStringLiteral("Open the station modally."));
    const QCommandLineOption pluginOption(QStringLiteral("library"),
                                          QStringLiteral("Station plug-in (default: libproducao.so beside "
                                                         "erp-host)."),
                                          QStringLiteral("file"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after"),
                                        QStringLiteral("Close every window after this many milliseconds."),
                                        QStringLiteral("ms"));
    const QCommandLineOption shotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("On quitting (--quit-after, SIGTERM, SIGINT): save the open windows as PNG first."),
        QStringLiteral("file"));
    parser.addOptions({dbOption, userOption, companyOption, languageOption, modalOption, pluginOption,
                       quitOption, shotOption});
    // parse() leaves errors to the caller, where process() would print its own message and exit;
    // this way they end in fail() with code 2. The price is that help must be looked for by hand,
    // and showHelp() ends the program there.
    if (!parser.parse(QApplication::arguments()))
        return fail(2, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return fail(2, QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    // ok starts true so that a missing --quit-after passes the check, with -1 standing for no
    // timer. Zero is accepted and fires as soon as an event loop runs; "abc" and "-5" are refused.
    bool ok = true;
    const int quitAfter = parser.isSet(quitOption) ? parser.value(quitOption).toInt(&ok) : -1;
    if (!ok || (parser.isSet(quitOption) && quitAfter < 0))
        return fail(2, QStringLiteral("--quit-after takes a number of milliseconds"));
    // toInt() sets ok anew, so the earlier result does not linger. Without the option the default
    // "1" is converted.
    const int company = parser.value(companyOption).toInt(&ok);
    if (!ok)
        return fail(2, QStringLiteral("--company takes a company code"));

    HostSession session;
    session.address = parser.isSet(dbOption) ? parser.value(dbOption) : defaultDemoAddress();
    // Only the default demo database may be created. A mistyped --db folder must give an error,
    // not a new demo in the wrong place.
    session.createIfMissing = !parser.isSet(dbOption);
    // Empty when the option is missing, which makes open() fall back on the settings.
    session.user = parser.value(userOption);
    session.company = company;
    session.language = parser.value(languageOption);
    try {
        session.open(QStringLiteral("erp-host"));
        // The rows must be in the table before dbSync() below, which consumes them.
        session.writeSessionRows();
    } catch (const std::exception &e) {
        return fail(3, QString::fromUtf8(e.what()));
    }

    const QString pluginPath =
        parser.isSet(pluginOption)
            ? parser.value(pluginOption)
            : QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("libproducao.so"));
    QLibrary plugin(pluginPath);
    if (!plugin.load())
        return fail(4, QStringLiteral("cannot load the station plug-in: %1").arg(plugin.errorString()));
    // resolve() gives an untyped address, or null for a name the library does not export. Nothing
    // checks the signatures, so the types in erp_host_api.h must match the plug-in's functions
    // exactly.
    const auto dbSync = reinterpret_cast<DBSyncFn>(plugin.resolve("DBSync"));
    const auto openStation =
        reinterpret_cast<ExFProducaoAutomatizadaFn>(plugin.resolve("Ex_F_ProducaoAutomatizada"));
    const auto libExit = reinterpret_cast<LibExitFn>(plugin.resolve("LibExit"));
    // All three are required before the first is called, so the station is never opened without
    // the means to shut it down.
    if (!dbSync || !openStation || !libExit)
        return fail(4, QStringLiteral("%1 does not export the station's entries").arg(pluginPath));

    const QString shot = parser.value(shotOption);
    // The pictures come first because closed windows are no longer visible and saveScreenshots()
    // would skip them. The file name is captured by copy, so the lambda can be kept by the timer
    // and the signal connection.
    const auto quit = [shot] {
        if (!shot.isEmpty())
            saveScreenshots(shot);
        QApplication::closeAllWindows();
        // A zero timer lets the present handler return to the event loop before the program quits.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    // Armed before the station opens: a modal window runs its own event loop inside that call, and
    // the timer has to fire there too.
    if (quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, quit);
    // A script stops the host with SIGTERM and still gets its screenshot.
    platform::os::StopSignals stopSignals;
    QObject::connect(&stopSignals, &platform::os::StopSignals::stopRequested, &app, quit);

    // Must be the name given to session.open() above, since the plug-in looks the connection up by
    // it. The array is a variable so that the pointer stays valid during the call.
    const QByteArray connectionName = QByteArrayLiteral("erp-host");
    dbSync(nullptr, connectionName.constData(), nullptr);
    const bool modal = parser.isSet(modalOption);
    openStation(nullptr, modal ? 1 : 0);
    int code = 0;
    // A modal station is over by the time the call returns. Otherwise the loop runs only if some
    // window is showing: had the station failed to open, exec() would wait with no window for the
    // user to close. In both cases without a loop the exit code stays 0.
    const auto visible = QApplication::topLevelWidgets();
    if (!modal && std::any_of(visible.cbegin(), visible.cend(), [](QWidget *w) { return w->isVisible(); }))
        code = app.exec();
    // The plug-in shuts down while the host's connection still exists, because it was given that
    // connection to work on; only then is it closed and removed.
    libExit();
    session.close();
    return code;
}
