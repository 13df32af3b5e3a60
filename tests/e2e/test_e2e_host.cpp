// The real erp-host loads the real plug-in on a database made by erp-db.

#include "erpfixture.h"

#include <QImage>
#include <QProcess>
#include <QtTest>

// Runs erp-host as a child process and judges it from outside, by its exit code, its stderr text,
// the screenshot it saves and the rows left in the database. Each test that starts the host makes
// its own ErpTestDatabase first, passes an address in the arguments and reads the Run that host()
// returns. The export test starts no host: it lists the plug-in's dynamic symbols with nm.
class TestE2eHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensTheStationAndConsumesTheSessionRows();
    void modalStationRefusedWhenServerClockIsOff();
    void clearErrors_data();
    void clearErrors();
    void pluginExportsOnlyItsEntries();

private:
    struct Run
    {
        // Stays -1 after a time-out or a crash, so it matches none of the exit codes the tests
        // expect.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run host(const QStringList &args, int timeoutMs = 60000);
};

TestE2eHost::Run TestE2eHost::host(const QStringList &args, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The tests search stderr for messages, so info output of the producao categories is switched
    // on.
    env.insert("QT_LOGGING_RULES", "producao.*.info=true");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ERP_HOST), args);
    Run r;
    // After a time-out the second wait lets the killed process end before p is destroyed. The Run
    // goes back with empty texts, so a failed check then prints nothing from the host.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestE2eHost::initTestCase()
{
    prepareTestEnvironment();
}

void TestE2eHost::opensTheStationAndConsumesTheSessionRows()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QTemporaryDir out;
    const QString shot = out.filePath("station.png");
    const Run r =
        host({"--db", erp.loginAddress(), "--language", "3", "--quit-after", "1500", "--screenshot", shot});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("synchronised with the host connection"), qPrintable(r.err));

    const QImage image(shot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 200 && image.height() > 100);

    QSqlDatabase db = erp.connect("check");
    QCOMPARE(ErpTestDatabase::scalar(db, "SELECT COUNT(*) FROM ORVEX.ORVEX_SESSION").toInt(), 0);
    // Drops this handle before the connection is closed by name.
    db = QSqlDatabase();
    ErpTestDatabase::disconnect("check");
}

void TestE2eHost::modalStationRefusedWhenServerClockIsOff()
{
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    // Four hours, 14400 s, set before the host starts.
    erp.shiftClock(4 * 3600);
    QTemporaryDir out;
    const QString shot = out.filePath("station.png");
    const Run r = host({"--db", erp.loginAddress(), "--modal", "--quit-after", "1500", "--screenshot", shot});
    // A refusal also ends with 0; the message and the absent screenshot tell it from a normal run.
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("Data/hora do servidor é muito diferente do computador local."),
             qPrintable(r.err));
    QVERIFY(!QFile::exists(shot));
}

void TestE2eHost::clearErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Code 2 stands for bad arguments, 3 for the database, 4 for the plug-in.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option";
    QTest::newRow("no database") << QStringList{"--db", "sqlite:/nonexistent/erp"} << 3
                                 << "no ERP database at";
    QTest::newRow("missing plug-in") << QStringList{"--library", "/nonexistent/libproducao.so"} << 4
                                     << "cannot load the station plug-in";
    QTest::newRow("bad quit-after") << QStringList{"--quit-after", "soon"} << 2 << "--quit-after";
}

void TestE2eHost::clearErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    // The "no database" row brings its own address and must keep it.
    if (!args.contains("--db"))
        args << "--db" << erp.loginAddress();
    const Run r = host(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestE2eHost::pluginExportsOnlyItsEntries()
{
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", PRODUCAO_PLUGIN});
    QVERIFY(nm.waitForFinished());
    QCOMPARE(nm.exitCode(), 0);
    QStringList ours;
    const QStringList lines = QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The name is the last field: "0000000000001139 T DBSync" gives "DBSync".
        const QString symbol = line.section(' ', -1);
        // What the linker adds to every shared object is not ours.
        if (symbol.startsWith("_init") || symbol.startsWith("_fini") || symbol == "_edata" ||
            symbol == "_end" || symbol == "__bss_start")
            continue;
        ours << symbol;
    }
    // Sorting makes nm's order irrelevant; the expected list must stay sorted too.
    ours.sort();
    QCOMPARE(ours, (QStringList{"DBSync", "Ex_F_ProducaoAutomatizada", "LibExit"}));
}

QTEST_GUILESS_MAIN(TestE2eHost)
#include "test_e2e_host.moc"
