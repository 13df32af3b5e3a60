// erp-painel with a day of boxes on one line (50,000 by default): the time the overview and the
// line's day take to answer, through a real HTTP connection to the real program, beside the same
// connection fetching the page's style sheet (the server's floor: no database, no figures).
// Target: the overview under 100 ms.
//   bench_painel [BOXES=50000] [REQUESTS=200]

#include "bench_dia.h"
#include "bench_figuras.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// One GET on a kept connection; the answer's body length is checked by the caller.
class Client
{
public:
    bool connect(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(5000);
    }
    // Sends one request and blocks until its whole answer is in; no event loop runs here, so the
    // waitFor calls drive the socket. Requests must go one at a time, as bytes past the body's end
    // are dropped. An empty result means a timeout, a closed connection or an empty body.
    QByteArray get(const QByteArray &path)
    {
        m_socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray all;
        qsizetype bodyAt = -1, length = -1;
        // The 30 seconds limit each wait for more bytes, not the answer as a whole.
        while (m_socket.waitForReadyRead(30000)) {
            all += m_socket.readAll();
            // Searches all bytes so far, since the blank line may be split between two reads. With
            // it at 120 and a length of 500, the body starts at 124 and is complete once 624 bytes
            // are in.
            if (bodyAt < 0 && (bodyAt = all.indexOf("\r\n\r\n")) >= 0) {
                static const QRegularExpression len(QStringLiteral("(?i)content-length: *(\\d+)"));
                const auto m = len.match(QString::fromLatin1(all.left(bodyAt)));
                // Without a length header the body counts as empty, which the caller takes for no
                // answer.
                length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
                bodyAt += 4;
            }
            if (bodyAt >= 0 && all.size() - bodyAt >= length)
                return all.mid(bodyAt, length);
        }
        return {};
    }

private:
    QTcpSocket m_socket;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi, so it runs with 1 box, not the default.
    const int boxes = argc > 1 ? qMax(1, atoi(argv[1])) : 50000;
    const int requests = argc > 2 ? qMax(1, atoi(argv[2])) : 200;
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath("none.ini").toLocal8Bit());
    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    {
        // The inner scope destroys this handle before removeDatabase, which needs the connection
        // to be out of use.
        QSqlDatabase db = erp.connect("fill");
        fillDay(db, FillSql(erp.isPostgres()), boxes);
    }
    QSqlDatabase::removeDatabase("fill");
    settleDatabase(erp);

    // Declared after erp and so destroyed before it: on an early return, QProcess's destructor
    // kills the program while erp still exists.
    QProcess painel;
    painel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer started;
    started.start();
    // Port 0 lets the system pick a free port; the real one is read from the program's output.
    painel.start(QStringLiteral(ERP_PAINEL), {"--db", erp.loginAddress(), "--listen", "127.0.0.1:0"});
    quint16 port = 0;
    QByteArray said;
    while (port == 0 && painel.waitForReadyRead(30000)) {
        said += painel.readAllStandardOutput();
        // The closing slash keeps a port cut short by a partial read, such as 431 of 43127, from
        // matching.
        static const QRegularExpression where(QStringLiteral("listening on http://127.0.0.1:(\\d+)/"));
        const auto m = where.match(QString::fromUtf8(said));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    const double startMs = double(started.elapsed());
    Client client;
    if (port == 0 || !client.connect(port)) {
        std::printf("erp-painel did not start: %s\n", said.constData());
        return 1;
    }
    const auto timed = [&](const QByteArray &path, QByteArray *body = nullptr) {
        QElapsedTimer t;
        t.start();
        const QByteArray b = client.get(path);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (body)
            *body = b;
        // A negative time marks an unanswered request.
        return b.isEmpty() ? -1.0 : ms;
    };
    QByteArray first;
    const double cold = timed("/api/linhas", &first);
    if (cold < 0 || !first.contains("\"boxes\":" + QByteArray::number(boxes))) {
        std::printf("the overview does not hold the day's %d boxes: %s\n", boxes,
                    first.left(400).constData());
        return 1;
    }
    const double coldLine = timed("/api/linha?id=4");
    std::vector<double> floor, overview, line;
    // The three requests take turns, so a change in the machine's load falls on all of them alike.
    for (int i = 0; i < requests; ++i) {
        floor.push_back(timed("/painel.css"));
        overview.push_back(timed("/api/linhas"));
        line.push_back(timed("/api/linha?id=4"));
    }
    // Checked before the figures are worked out, as a -1 among the times would lower the medians.
    for (const auto *v : {&floor, &overview, &line})
        for (double ms : *v)
            if (ms < 0) {
                std::printf("a request went unanswered\n");
                return 1;
            }
    const Figures f = figures(floor), o = figures(overview), l = figures(line);
    std::printf("erp-painel on %s, %d boxes in the day on line 4, %d requests each on one connection\n",
                erp.isPostgres() ? "PostgreSQL" : "SQLite", boxes, requests);
    std::printf(
        "  erp-painel reads each line's day before it listens: started in %.0f ms; first overview %.1f ms, "
        "first line's day %.1f ms\n",
        startMs, cold, coldLine);
    std::printf("  floor, the style sheet: median %.3f ms, p99 %.3f ms\n", f.median, f.p99);
    std::printf("  overview: median %.3f ms, p99 %.3f ms (%.1fx the floor; target < 100 ms)\n", o.median,
                o.p99, o.median / f.median);
    std::printf("  line's day (500 boxes listed): median %.3f ms, p99 %.3f ms\n", l.median, l.p99);
    painel.terminate();
    if (!painel.waitForFinished(10000))
        painel.kill();
    return 0;
}
