// A PostgreSQL address and the connection made from it: a password typed into the address is never
// echoed, and a server that stops answering is given up within the limits the settings give, instead of
// holding the station for ever. The keepalive test needs a server (PRODUCAO_TEST_POSTGRESQL), reached
// through a loopback TCP relay of the test's own, which can stop relaying as a stopped server would.

#include "erpfixture.h"
#include "platform/db/postgresurl.h"
#include "platform/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

using platform::db::PostgresUrl;

namespace {

// Relays loopback TCP connections to the server's unix socket, on a thread of its own: opening a
// connection blocks the test's thread. Once stopped it still accepts connections and keeps every socket
// open, but passes nothing on, as a server stopped with SIGSTOP would.
class Relay : public QThread
{
public:
    explicit Relay(QString socketPath) : m_socketPath(std::move(socketPath)) {}
    ~Relay() override
    {
        quit();
        wait();
    }

    // The port it listens on, once it does (0 when it could not).
    quint16 start()
    {
        QThread::start();
        while (!m_ready.load())
            QThread::yieldCurrentThread();
        return m_port.load();
    }
    void stop() { m_stopped.store(true); }

protected:
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            m_port.store(server.serverPort());
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                if (m_stopped.load())
                    continue; // left open, never read
                auto *upstream = new QLocalSocket(client);
                // What arrives before the server's socket is connected waits in the client's buffer.
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
                    if (!m_stopped.load() && upstream->state() == QLocalSocket::ConnectedState)
                        upstream->write(client->readAll());
                });
                QObject::connect(upstream, &QLocalSocket::readyRead, client, [this, client, upstream] {
                    if (!m_stopped.load())
                        client->write(upstream->readAll());
                });
                QObject::connect(upstream, &QLocalSocket::connected, client,
                                 [client, upstream] { upstream->write(client->readAll()); });
                upstream->connectToServer(m_socketPath);
            }
        });
        m_ready.store(true);
        exec();
    }

private:
    QString m_socketPath;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<quint16> m_port{0};
};

// This process's TCP socket connected to the loopback port, or -1.
int socketConnectedTo(quint16 port)
{
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

int socketOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, level, option, &value, &length) == 0 ? value : -1;
}

// A connection to the loopback port as the plug-in makes one.
QSqlDatabase connectionTo(const QString &name, quint16 port, const QString &database)
{
    PostgresUrl url;
    url.host = QStringLiteral("127.0.0.1");
    url.port = port;
    url.database = database;
    url.user = QStringLiteral("operador");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    url.applyTo(db);
    return db;
}

} // namespace

class TestPostgresUrl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void silentServerGivenUp();
    void keepalivesOnTheConnection();
};

void TestPostgresUrl::init()
{
    for (const char *key :
         {"PRODUCAO_DATABASE_CONNECTTIMEOUTSECONDS", "PRODUCAO_DATABASE_KEEPALIVESIDLESECONDS",
          "PRODUCAO_DATABASE_KEEPALIVESINTERVALSECONDS", "PRODUCAO_DATABASE_KEEPALIVESCOUNT"})
        qunsetenv(key);
}

void TestPostgresUrl::passwordNeverShown_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("secrets");
    QTest::newRow("plain password") << "postgresql://op:Segredo4711@localhost/erp"
                                    << "postgresql://…@localhost/erp" << QStringList{"Segredo4711"};
    QTest::newRow("password holding @")
        << "postgresql://op:Seg@redo@4711@localhost:5433/erp"
        << "postgresql://…@localhost:5433/erp" << QStringList{"Seg", "redo", "4711"};
    QTest::newRow("password holding / and @")
        << "postgres://op:Se/gr@edo4711@localhost/erp"
        << "postgresql://…@localhost/erp" << QStringList{"Se/gr", "gr@edo", "edo4711"};
    QTest::newRow("password without its @") << "postgresql://op:Segredo4711/erp"
                                            << "postgresql://op:…/erp" << QStringList{"Segredo4711"};
    QTest::newRow("password and a fragment")
        << "postgresql://op:Segredo4711@localhost/erp#x"
        << "postgresql://…@localhost/erp#x" << QStringList{"Segredo4711"};
}

void TestPostgresUrl::passwordNeverShown()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QFETCH(QStringList, secrets);
    QString message;
    try {
        PostgresUrl::parse(address);
    } catch (const platform::DatabaseError &e) {
        message = e.message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("Invalid PostgreSQL address %1: ").arg(shown)),
             qPrintable(message));
    for (const QString &secret : secrets)
        QVERIFY2(!message.contains(secret), qPrintable(message));
}

// A peer that takes the connection and never answers (a stopped server: its kernel still accepts) fails
// the open once connectTimeoutSeconds has passed. Without the limit the open would never return.
void TestPostgresUrl::silentServerGivenUp()
{
    qputenv("PRODUCAO_DATABASE_CONNECTTIMEOUTSECONDS", "2");
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    bool opened = true;
    QString why;
    qint64 ms = 0;
    {
        QSqlDatabase db = connectionTo(QStringLiteral("silent"), silent.serverPort(), QStringLiteral("erp"));
        QElapsedTimer clock;
        clock.start();
        opened = db.open();
        ms = clock.elapsed();
        why = db.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("silent"));
    QVERIFY(!opened);
    QVERIFY2(why.contains(QLatin1String("timeout expired")), qPrintable(why));
    // Well within ctest's limit: what is caught here is an open that waits for ever.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
}

// The keepalive settings reach the connection's socket, so that a server whose host or link is gone is
// given up after idle + interval × count seconds; and once the server stops answering, the connection
// made anew in its place (as the station does after losing one) fails within the connect limit.
void TestPostgresUrl::keepalivesOnTheConnection()
{
    const QString server = qEnvironmentVariable("PRODUCAO_TEST_POSTGRESQL");
    if (server.isEmpty())
        QSKIP("PRODUCAO_TEST_POSTGRESQL names no PostgreSQL server");
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    const PostgresUrl where = PostgresUrl::parse(erp.address());
    QVERIFY2(where.host.startsWith(QLatin1Char('/')), "the test server is reached by its socket folder");
    Relay relay(QStringLiteral("%1/.s.PGSQL.%2").arg(where.host).arg(where.port > 0 ? where.port : 5432));
    const quint16 port = relay.start();
    QVERIFY(port != 0);

    qputenv("PRODUCAO_DATABASE_CONNECTTIMEOUTSECONDS", "2");
    qputenv("PRODUCAO_DATABASE_KEEPALIVESIDLESECONDS", "7");
    qputenv("PRODUCAO_DATABASE_KEEPALIVESINTERVALSECONDS", "3");
    qputenv("PRODUCAO_DATABASE_KEEPALIVESCOUNT", "4");
    {
        QSqlDatabase db = connectionTo(QStringLiteral("relayed"), port, where.database);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT 1")) && q.next());
        const int fd = socketConnectedTo(port);
        QVERIFY(fd >= 0);
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
        // A statement sent into a cut link is given up after the same 7 + 3 × 4 seconds.
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 19000);

        relay.stop();
        db.close();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!db.open());
        QVERIFY2(db.lastError().text().contains(QLatin1String("timeout expired")),
                 qPrintable(db.lastError().text()));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("relayed"));
}

QTEST_GUILESS_MAIN(TestPostgresUrl)
#include "test_postgresurl.moc"
