// impressora-sim: a ZPL label printer on a loopback port, for demos and for
// trying the station's printer status by hand. It prints the line a station's
// environment takes to send a port there, keeps every label it prints (in
// --dir, when given) and takes control lines on its standard input to put
// the printer into a fault and back (see applyControlLine).

#include "platform/os/stopsignals.h"
#include "platform/settings.h"
#include "zplprinter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The operator's lines on standard input, each cut at 256 bytes.
class ControlInput : public QObject
{
public:
    explicit ControlInput(sim::ZplPrinter &printer)
        : m_printer(printer), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
    }

private:
    void readSome()
    {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // No more input (a demo in the background): the printer stays as it is.
            m_notifier.setEnabled(false);
            return;
        }
        m_line.append(chunk, n);
        for (qsizetype end; (end = m_line.indexOf('\n')) >= 0;) {
            const QString line = QString::fromLocal8Bit(m_line.left(end)).trimmed();
            m_line.remove(0, end + 1);
            if (line == QLatin1String("quit"))
                QCoreApplication::quit();
            else if (!line.isEmpty())
                say(QStringLiteral("# ") + sim::applyControlLine(m_printer, line));
        }
        if (m_line.size() > 256)
            m_line.clear();
    }

    sim::ZplPrinter &m_printer;
    QSocketNotifier m_notifier;
    QByteArray m_line;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A ZPL label printer on 127.0.0.1 that answers ~HS. Control lines on standard input: "
                       "paper-out|ribbon-out|head-open|pause on|off, ready, status, quit."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port (default 0: a free one)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Folder the printed labels are written to."),
                      QStringLiteral("FOLDER")});
    parser.addOption({QStringLiteral("name"),
                      QStringLiteral("The printer port name the station uses (default LPT1)."),
                      QStringLiteral("PORT"), QStringLiteral("LPT1")});
    parser.process(app);

    bool ok = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "impressora-sim: bad --port\n");
        return 2;
    }
    sim::ZplPrinter printer;
    if (!printer.setFolder(parser.value(QStringLiteral("dir")))) {
        std::fprintf(stderr, "impressora-sim: cannot create the folder\n");
        return 2;
    }
    if (!printer.listen(quint16(port))) {
        std::fprintf(stderr, "impressora-sim: cannot listen on port %d\n", port);
        return 4;
    }
    say(platform::Settings::environmentName(QStringLiteral("printer/") +
                                            parser.value(QStringLiteral("name"))) +
        QLatin1Char('=') + printer.address());
    say(QStringLiteral("# ZPL printer listening on %1; control lines on standard input")
            .arg(printer.address()));
    QObject::connect(&printer, &sim::ZplPrinter::labelPrinted, &printer,
                     [](const QByteArray &label, qint64 n) {
                         say(QStringLiteral("# printed label %1 (%2 bytes)").arg(n).arg(label.size()));
                     });
    QObject::connect(&printer, &sim::ZplPrinter::labelHeld, &printer, [&printer](const QByteArray &) {
        say(QStringLiteral("# label held while faulted (%1 waiting)").arg(printer.heldCount()));
    });
    ControlInput control(printer);
    platform::os::StopSignals stop;
    QObject::connect(&stop, &platform::os::StopSignals::stopRequested, &app, &QCoreApplication::quit);
    return app.exec();
}
