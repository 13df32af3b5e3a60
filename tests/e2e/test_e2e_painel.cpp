// erp-painel against a database that two stations fill: the overview's tiles, read from the page as a
// browser draws it (headless Chromium), give the same figures as `erp-db stats`; the page refuses what
// it must refuse; screenshots of the overview and of one line's day are kept for people to look at.

#include "linharun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// erp-painel on a test database; where it listens is read from its first line.
class Painel
{
public:
    // A test that fails midway returns early with the program still running, so it is killed here;
    // the wait is bounded to 5 seconds.
    ~Painel()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const ErpTestDatabase &erp, const QStringList &args = {},
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        // Port 0 lets the system pick a free port, so the real one is known only from the line
        // that start() waits for.
        m_process.start(QStringLiteral(ERP_PAINEL),
                        QStringList{"--db", erp.loginAddress(), "--listen", "127.0.0.1:0"} + args);
        // The address must end in a slash to match, so one that has arrived only in part is not
        // taken for the whole. The slash stays in url(), which is why callers append "linha?id=4"
        // without one.
        static const QRegularExpression where(QStringLiteral("listening on (http://\\S+/)"));
        QElapsedTimer t;
        t.start();
        // Output is gathered in slices of 200 ms, since the line may come in pieces. The loop also
        // ends as soon as the process does, so a refused start returns false without using up the
        // 30 seconds, and output() then tells why.
        while (t.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
            const auto m = where.match(QString::fromUtf8(m_output));
            if (m.hasMatch()) {
                m_url = m.captured(1);
                return true;
            }
        }
        return false;
    }
    // What it said on standard error (and standard output) until now, or at its end.
    QString output()
    {
        // Standard output is kept in m_output, but standard error is handed out once: a later call
        // returns only what was written to it since.
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output + m_process.readAllStandardError());
    }
    const QString &url() const { return m_url; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_url;
};

struct Reply
{
    // Stays 0 when there was no connection or no status line to read, which matches no expected
    // HTTP status.
    int status = 0;
    QByteArray body;
};

// One GET on a connection of its own, as plain as a client can be.
Reply get(const QString &base, const QString &path, const QByteArray &authorization = {})
{
    // Only host and port are taken from base. The path goes into the request as given, without
    // QUrl tidying it, so "/../../etc/passwd" and "%20" reach the server exactly as the test wrote
    // them.
    const QUrl url(base);
    QTcpSocket s;
    s.connectToHost(url.host(), quint16(url.port()));
    if (!s.waitForConnected(5000))
        return {};
    QByteArray request =
        "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + "\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    s.write(request + "\r\n");
    QByteArray all;
    // The request asks for "Connection: close", so the end of the reply is the server closing, and
    // no length header is read. A server that stays quiet for 15 seconds ends the loop too.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(15000))
        all += s.readAll();
    // Bytes that arrived together with the close are still buffered once the state has changed,
    // and the loop no longer reads them.
    all += s.readAll();
    Reply r;
    const qsizetype end = all.indexOf("\r\n\r\n");
    // The second word of the first line is the status: "HTTP/1.1 401 Unauthorized" gives 401. An
    // empty reply splits into one empty word and gives 0.
    const QList<QByteArray> status = all.left(all.indexOf("\r\n")).split(' ');
    r.status = status.size() > 1 ? status.at(1).toInt() : 0;
    r.body = end < 0 ? QByteArray() : all.mid(end + 4);
    return r;
}

QString chromium()
{
    // The first name found on the PATH wins; an empty result makes the calling test fail with a
    // hint on installing it.
    for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The page as the browser left it after its scripts ran (virtual time, so the refresh has come).
QStringList browserArgs(const QString &profile)
{
    // The profile directory belongs to the test, so settings and cache of a browser already used
    // on the machine play no part, and neither does its proxy.
    return {"--headless=new",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--hide-scrollbars",
            "--no-proxy-server",
            "--user-data-dir=" + profile,
            "--virtual-time-budget=6000"};
}

QString dumpDom(const QString &browser, const QString &profile, const QString &url)
{
    QProcess p;
    p.start(browser, browserArgs(profile) + QStringList{"--dump-dom", url});
    // A browser that hangs is killed after 90 seconds; whatever it printed is returned, possibly
    // nothing, and the caller's checks on the text decide.
    if (!p.waitForFinished(90000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool screenshot(const QString &browser, const QString &profile, const QString &url, const QString &file,
                const QString &size)
{
    QProcess p;
    p.start(browser,
            browserArgs(profile) + QStringList{"--window-size=" + size, "--screenshot=" + file, url});
    if (!p.waitForFinished(90000))
        p.kill();
    // Success is judged by the picture and not by the exit code: a file that is missing or empty
    // has size 0.
    return QFileInfo(file).size() > 0;
}

// A tile's figure from the page: the text of `class="<field>"` inside the tile of the line.
QString tileFigure(const QString &dom, int line, const QString &field)
{
    const qsizetype start = dom.indexOf(QStringLiteral("data-line=\"%1\"").arg(line));
    if (start < 0)
        return {};
    // The 10 characters skipped are those of data-line= itself, so the search finds the next tile
    // and not this one again. Cutting there keeps a field missing from this tile from being read
    // out of its neighbour; the last tile runs to the end of the page.
    const qsizetype next = dom.indexOf(QStringLiteral("data-line=\""), start + 10);
    const QString tile = dom.mid(start, next < 0 ? -1 : next - start);
    const QRegularExpression re(QStringLiteral("class=\"%1\">([^<]*)<").arg(field));
    const auto m = re.match(tile);
    return m.hasMatch() ? m.captured(1) : QString();
}

// `erp-db stats` of a line today: its Total row and its day's rejects by code.
struct Stats
{
    // -1 means that no Total row has been read, which differs from a day with 0 boxes; erpStats()
    // also relies on it to tell the parts of the report apart.
    int boxes = -1;
    int rejected = -1;
    QMap<QString, int> rejects;
};

Stats erpStats(const ErpTestDatabase &erp, int line)
{
    QProcess p;
    p.start(QStringLiteral(ERP_DB_TOOL),
            {"stats", "--db", erp.loginAddress(), "--line", QString::number(line)});
    p.waitForFinished(60000);
    Stats s;
    const QStringList rows = QString::fromUtf8(p.readAllStandardOutput()).split(QStringLiteral("\r\n"));
    bool rejectsPart = false;
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char(','));
        // An empty row opens the rejects part, but only once the first part's Total has been read;
        // an empty row before that changes nothing.
        if (row.isEmpty()) {
            rejectsPart = s.boxes >= 0;
            continue;
        }
        if (f.value(0) != QLatin1String("Total"))
            continue;
        // The same word heads rows of both parts, with other columns. In the first,
        // "Total,x,60,y,8" gives 60 boxes and 8 rejected; in the second, "Total,x,R1,8" gives 8
        // boxes for code R1.
        if (!rejectsPart) {
            s.boxes = f.value(2).toInt();
            s.rejected = f.value(4).toInt();
        } else {
            s.rejects.insert(f.value(2), f.value(3).toInt());
        }
    }
    return s;
}

} // namespace

// Each test has its own ErpTestDatabase and its own Painel, so neither depends on what the other
// left behind.
class TestE2ePainel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareTestEnvironment(); }
    void tilesShowWhatTheStationsRecorded();
    void refusesWhatItMust();
};

// The page is read twice: once while boxes are being recorded, when only the presence of the tiles
// can be checked, and once after simulators and stations have ended, when the figures stand still
// and can be compared exactly.
void TestE2ePainel::tilesShowWhatTheStationsRecorded()
{
    const QString browser = chromium();
    QVERIFY2(!browser.isEmpty(), "Chromium is not installed (scripts/setup.sh installs it)");
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    struct Line
    {
        QString mode;
        int id;
        QStringList args;
    };
    // The id is not passed to the simulator. It must be the line on which that mode's station
    // records, because the tiles, erp-db and the page addresses are all looked up by it.
    const QList<Line> lines{
        {QStringLiteral("reader-scale"),
         4,
         {"--boxes", "60", "--unknown-every", "7", "--set-weighing-ms", "200", "--scale-interval-ms", "10",
          "--box-timeout-ms", "30000"}},
        {QStringLiteral("vimbrel"), 3, {"--script", SCRIPT_VIMBREL, "--box-timeout-ms", "30000"}},
    };
    QTemporaryDir printers;
    QVERIFY(printers.isValid());
    // Locals are destroyed in reverse order, so on an early return the stations go before the
    // simulators whose environment they were given, and both before the database.
    std::vector<std::unique_ptr<LinhaSim>> sims;
    std::vector<std::unique_ptr<StationHost>> hosts;
    for (const Line &line : lines) {
        auto sim = std::make_unique<LinhaSim>();
        QVERIFY2(
            sim->start(erp, QStringList{line.mode, "--shared-database", "--interval-ms", "50"} + line.args),
            qPrintable(sim->output()));
        QProcessEnvironment env = sim->stationEnvironment();
        // One printer file for each line, such as linha-4.zpl, keeps the two stations from writing
        // into the same one.
        env.insert("PRODUCAO_PRINTER_LPT1", printers.filePath(QStringLiteral("linha-%1.zpl").arg(line.id)));
        auto host = std::make_unique<StationHost>();
        host->start(env, erp);
        sims.push_back(std::move(sim));
        hosts.push_back(std::move(host));
    }

    Painel painel;
    QVERIFY2(painel.start(erp), qPrintable(painel.output()));
    QTemporaryDir profile;
    QVERIFY(profile.isValid());

    // While the stations record: the page answers, with a tile per line.
    TestConnection check(erp, "painel");
    // Waiting for 5 records makes sure that the first reading of the page meets a database already
    // in use.
    QVERIFY(waitForRecords(check.db(), 5, *sims[0], 120000));
    const QString during = dumpDom(browser, profile.path(), painel.url());
    for (const Line &line : lines)
        QVERIFY2(during.contains(QStringLiteral("data-line=\"%1\"").arg(line.id)),
                 qPrintable(during.left(3000)));

    // Simulators finish first and stations are stopped after them, so a station is not taken away
    // while its line still sends boxes.
    for (size_t i = 0; i < sims.size(); ++i) {
        const bool ended = sims[i]->waitForFinished(600000);
        QVERIFY2(ended && sims[i]->exitCode() == 0, qPrintable(sims[i]->output()));
    }
    for (auto &host : hosts)
        QVERIFY(host->terminate(60000));

    // Every box on the page as erp-db counts it, line by line, rejects by reason too.
    const QString dom = dumpDom(browser, profile.path(), painel.url());
    for (const Line &line : lines) {
        // If erp-db fails or prints no Total, boxes stays -1 and the next check stops the test
        // before any figure is compared.
        const Stats stats = erpStats(erp, line.id);
        QVERIFY2(stats.boxes > 0, qPrintable(QStringLiteral("no boxes on line %1").arg(line.id)));
        QCOMPARE(tileFigure(dom, line.id, QStringLiteral("f-boxes")).toInt(), stats.boxes);
        QCOMPARE(tileFigure(dom, line.id, QStringLiteral("f-rejected")).toInt(), stats.rejected);
        // A failed request leaves an empty body and so an empty object, whose 0 boxes cannot equal
        // the positive count just checked.
        const QJsonObject day =
            QJsonDocument::fromJson(get(painel.url(), QStringLiteral("/api/linha?id=%1").arg(line.id)).body)
                .object();
        QCOMPARE(day.value("boxes").toInt(), stats.boxes);
        // Maps on both sides make the comparison independent of the order in which reasons are
        // listed.
        QMap<QString, int> rejects;
        for (const QJsonValue &r : day.value("rejects").toArray())
            rejects.insert(r.toObject().value("code").toString(), r.toObject().value("boxes").toInt());
        QCOMPARE(rejects, stats.rejects);
        // The list is capped at 500 while the count is not: 60 boxes give 60 entries, 700 would
        // give 500 with "boxes" still at 700.
        QCOMPARE(day.value("list").toArray().size(), qMin(stats.boxes, 500));
    }

    const QString shots = QStringLiteral(SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(screenshot(browser, profile.path(), painel.url(), shots + "/painel-linhas.png", "1366,768"));
    QVERIFY(screenshot(browser, profile.path(), painel.url() + QStringLiteral("linha?id=4"),
                       shots + "/painel-linha-4.png", "1366,1000"));
    // The line's page, drawn: its list holds the day's boxes and its charts are there.
    const QString lineDom = dumpDom(browser, profile.path(), painel.url() + QStringLiteral("linha?id=4"));
    QVERIFY2(lineDom.contains(QStringLiteral("Linha 4 - ")), qPrintable(lineDom.left(2000)));
    QVERIFY(lineDom.count(QStringLiteral("<svg")) >= 3);
    // A single row could be just the heading, so more than one is asked for.
    QVERIFY(lineDom.count(QStringLiteral("<tr")) > 1);
}

void TestE2ePainel::refusesWhatItMust()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    {
        // Away from loopback without a password it does not start at all.
        Painel open;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A password set on the machine running the tests would otherwise reach the program and
        // spoil the case.
        env.remove(QStringLiteral("ERP_PAINEL_PASSWORD"));
        open.process().setProcessEnvironment(env);
        // Painel::start() is bypassed because it listens on loopback and waits for an address;
        // here the program has to exit by itself.
        open.process().start(QStringLiteral(ERP_PAINEL),
                             {"--db", erp.loginAddress(), "--listen", "0.0.0.0:0"});
        QVERIFY(open.process().waitForFinished(30000));
        QCOMPARE(open.process().exitCode(), 1);
        QVERIFY2(open.output().contains(QStringLiteral("needs a user and a password")),
                 qPrintable(open.output()));
    }

    Painel painel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ERP_PAINEL_PASSWORD"), QStringLiteral("s3nh@-do-painel"));
    // The idle limit is set to 2 seconds so that the silent client below is dropped within the
    // test's patience.
    QVERIFY2(painel.start(erp, {"--user", "supervisor", "--idle-seconds", "2"}, env),
             qPrintable(painel.output()));
    const QByteArray good = "Basic " + QByteArray("supervisor:s3nh@-do-painel").toBase64();
    const QByteArray bad = "Basic " + QByteArray("supervisor:errada").toBase64();

    struct Case
    {
        const char *path;
        QByteArray authorization;
        int status;
    };
    // One path is tried without, with wrong and with right credentials. Among the ids, a
    // well-formed but unknown number gives 404, while text after the number, a negative number or
    // no id at all gives 400.
    const QList<Case> cases{
        {"/api/linhas", {}, 401},
        {"/api/linhas", bad, 401},
        {"/api/linhas", good, 200},
        {"/", good, 200},
        {"/painel.js", good, 200},
        {"/api/linha?id=4", good, 200},
        {"/api/linha?id=999999", good, 404},
        {"/api/linha?id=4%20or%201=1", good, 400},
        {"/api/linha?id=-4", good, 400},
        {"/api/linha", good, 400},
        {"/../../etc/passwd", good, 404},
    };
    for (const Case &c : cases) {
        const Reply r = get(painel.url(), QString::fromLatin1(c.path), c.authorization);
        QVERIFY2(r.status == c.status,
                 qPrintable(QStringLiteral("%1: %2, not %3").arg(c.path).arg(r.status).arg(c.status)));
    }
    // The password is never echoed by the program.
    QVERIFY(!painel.output().contains(QStringLiteral("s3nh@")));

    // A client that connects and says nothing is let go at the liveness limit; one that floods is cut.
    const QUrl url(painel.url());
    QTcpSocket silent;
    silent.connectToHost(url.host(), quint16(url.port()));
    QVERIFY(silent.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 15000);
    QTcpSocket flood;
    flood.connectToHost(url.host(), quint16(url.port()));
    QVERIFY(flood.waitForConnected(5000));
    // The header line is never finished, so the server cannot answer the request and has to decide
    // on the amount received.
    flood.write("GET / HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'a'));
    // 1.5 seconds is less than the idle limit of 2, so a close within it comes from the flood and
    // not from the idle limit.
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 1500);
    // And it goes on answering.
    QCOMPARE(get(painel.url(), QStringLiteral("/api/linhas"), good).status, 200);
}

// No display is needed: the browser is a separate process, and the core application supplies the
// event loop that the sockets rely on.
QTEST_GUILESS_MAIN(TestE2ePainel)
#include "test_e2e_painel.moc"
