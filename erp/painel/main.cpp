// erp-painel: one page with every line of a company, served from the ERP database.

#include "erpsession.h"
#include "painel.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <exception>

namespace {

// host:port, [v6]:port or a port alone (loopback then).
bool parseListen(const QString &text, QHostAddress &address, quint16 &port)
{
    QString host = QStringLiteral("127.0.0.1");
    QString portText = text;
    // The last colon is the separator because an IPv6 address has colons of its own: "[::1]:8090"
    // splits into "[::1]" and "8090", and the brackets are then removed for setAddress.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    // The range is checked before the cast to quint16, which would otherwise turn 65536 into 0.
    // setAddress takes literal addresses and resolves no names, so "localhost" is refused. `port`
    // is written only on success.
    if (!ok || p > 65535 || !address.setAddress(host))
        return false;
    port = quint16(p);
    return true;
}

} // namespace

// The listen address, idle limit and company code are checked before the session opens, so a bad
// value returns 2 without touching the database. An exception after that returns 1; otherwise the
// event loop's own code is returned.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("erp-painel"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves one page with every line of a company and each line's day, read from the ERP database.\n"
        "The password of --user comes from ERP_PAINEL_PASSWORD (or the setting painel/password), never\n"
        "from the command line. Away from loopback a user and a password are required."));
    parser.addHelpOption();
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("sqlite:FOLDER or postgresql://USER@HOST:PORT/DB"),
                                      QStringLiteral("address"));
    const QCommandLineOption companyOption(QStringLiteral("company"), QStringLiteral("The company (1)."),
                                           QStringLiteral("code"), QStringLiteral("1"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Where to listen: HOST:PORT, or PORT on loopback (127.0.0.1:8090)."),
        QStringLiteral("where"));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("The page's user (setting painel/user)."),
                                        QStringLiteral("name"));
    const QCommandLineOption erpUserOption(QStringLiteral("erp-user"),
                                           QStringLiteral("The ERP user the figures are read as."),
                                           QStringLiteral("name"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("A connection silent this long is closed (setting "
                                                       "painel/idleSeconds, 30)."),
                                        QStringLiteral("seconds"));
    parser.addOptions({dbOption, companyOption, listenOption, userOption, erpUserOption, idleOption});
    // process() ends the program itself for --help or an unknown option, so nothing below runs in
    // those cases.
    parser.process(app);

    painel::ServerOptions options;
    // The command line wins over the stored setting, and the setting over the built-in default.
    // The user and the idle limit follow the same order.
    const QString listen =
        parser.isSet(listenOption)
            ? parser.value(listenOption)
            : platform::Settings::value(QStringLiteral("painel/listen"), QStringLiteral("127.0.0.1:8090"))
                  .toString();
    if (!parseListen(listen, options.address, options.port)) {
        std::fprintf(stderr, "erp-painel: not an address and port: %s\n", qPrintable(listen));
        return 2;
    }
    options.user = parser.isSet(userOption)
                       ? parser.value(userOption)
                       : platform::Settings::value(QStringLiteral("painel/user")).toString();
    // The stored setting is used only when the variable is not set at all; a variable that is set
    // but empty gives an empty password.
    options.password = qEnvironmentVariable(
        "ERP_PAINEL_PASSWORD", platform::Settings::value(QStringLiteral("painel/password")).toString());
    bool idleOk = false;
    // Both sources become a QVariant so that one toInt() covers them. Text such as "30s" leaves
    // idleOk false and is refused below, as are 0 and 3601.
    options.idleSeconds =
        (parser.isSet(idleOption) ? QVariant(parser.value(idleOption))
                                  : platform::Settings::value(QStringLiteral("painel/idleSeconds"), 30))
            .toInt(&idleOk);
    if (!idleOk || options.idleSeconds < 1 || options.idleSeconds > 3600) {
        std::fprintf(stderr, "erp-painel: the idle limit is a number of seconds from 1 to 3600\n");
        return 2;
    }
    bool companyOk = false;
    const int company = parser.value(companyOption).toInt(&companyOk);
    if (!companyOk || company <= 0) {
        std::fprintf(stderr, "erp-painel: not a company code: %s\n", qPrintable(parser.value(companyOption)));
        return 2;
    }

    // The session opens its connection under this name, and the Database object called Data_Base
    // is then attached to it, so open() has to come before attach().
    const QString connection = QStringLiteral("erp-painel");
    HostSession session;
    session.address = parser.isSet(dbOption) ? parser.value(dbOption) : defaultDemoAddress();
    session.company = company;
    session.user = parser.value(erpUserOption);
    try {
        session.open(connection);
        platform::db::Database db(QStringLiteral("Data_Base"));
        db.attach(connection);
        // Declared before the server, so that on leaving the block the server is destroyed first,
        // then the figures, then the database object.
        painel::PlantFigures figures(company);
        // Each line's day is read whole before the first visitor, who would otherwise wait for it.
        figures.overview();
        painel::PainelServer server(figures, options);
        // The printed port is the one start() returns, not the one that was asked for.
        const quint16 port = server.start();
        // Tests and scripts read where the page is from this line.
        std::printf("erp-painel: listening on http://%s:%u/\n",
                    qPrintable(options.address.protocol() == QAbstractSocket::IPv6Protocol
                                   ? QStringLiteral("[%1]").arg(options.address.toString())
                                   : options.address.toString()),
                    unsigned(port));
        // Output to a pipe is usually held in a buffer, and exec() does not return while the page
        // is being served. Without the flush a waiting script would not see the address.
        std::fflush(stdout);
        const int rc = app.exec();
        session.close();
        return rc;
    } catch (...) {
        // The server, the figures and the database object are already destroyed when this handler
        // runs. The session is declared outside the try block so that it can still be closed here.
        std::fprintf(stderr, "erp-painel: %s\n",
                     platform::messageOf(std::current_exception()).toLocal8Bit().constData());
        session.close();
        return 1;
    }
}
