// The TCP server and client on real loopback sockets: which peers get in,
// how many connections are kept, and that every link has keepalive on.

#include "platform/net/sockets.h"
#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using platform::net::PeerFilter;
using platform::net::TcpClient;
using platform::net::TcpServer;

namespace {

// Gives -1 when getsockopt fails, for instance on a closed descriptor. No test here expects -1 for
// an option, so a failed call shows up as a mismatch and is not taken for a setting.
int Opcao(qintptr fd, int nivel, int nome)
{
    int valor = -1;
    socklen_t tamanho = sizeof valor;
    if (::getsockopt(int(fd), nivel, nome, &valor, &tamanho) != 0)
        return -1;
    return valor;
}

// A client of `server` from `from` (a loopback address), connected.
std::unique_ptr<QTcpSocket> Conectar(quint16 porta, const QString &from = QStringLiteral("127.0.0.1"))
{
    auto s = std::make_unique<QTcpSocket>();
    if (!s->bind(QHostAddress(from)))
        return nullptr;
    s->connectToHost(QHostAddress::LocalHost, porta);
    // This returns once the kernel has finished the handshake, which can be before the server's
    // event loop has picked the connection up. A non-null result therefore doesn't mean the server
    // kept the peer, and callers wait for clientConnected or for the socket's state.
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

} // namespace

class TestTcp : public QObject
{
    Q_OBJECT
private slots:
    void peerFilter_data();
    void peerFilter();
    void refusedPeerIsClosed();
    void fullServerClosesTheQuietest();
    void idleConnectionIsClosed();
    void everyLinkHasKeepAlive();
};

void TestTcp::peerFilter_data()
{
    QTest::addColumn<QString>("lista");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("admitido");
    QTest::addColumn<QString>("ilegiveis");
    QTest::newRow("unset admits any") << ""
                                      << "10.1.2.3" << true << "";
    QTest::newRow("any") << "any"
                         << "10.1.2.3" << true << "";
    QTest::newRow("star beside an address") << "127.0.0.1, *"
                                            << "10.1.2.3" << true << "";
    QTest::newRow("the address") << "127.0.0.1"
                                 << "127.0.0.1" << true << "";
    QTest::newRow("another address") << "127.0.0.1"
                                     << "127.0.0.2" << false << "";
    // An IPv4 peer shows up in this mapped form on a socket that serves both families, so it has
    // to match the plain IPv4 rule.
    QTest::newRow("IPv4 through IPv6") << "127.0.0.1"
                                       << "::ffff:127.0.0.1" << true << "";
    QTest::newRow("IPv4 rule, IPv6 peer") << "127.0.0.1"
                                          << "::1" << false << "";
    QTest::newRow("IPv6 address") << "::1"
                                  << "::1" << true << "";
    QTest::newRow("in the range") << "10.0.4.0/24"
                                  << "10.0.4.77" << true << "";
    QTest::newRow("past the range") << "10.0.4.0/24"
                                    << "10.0.5.1" << false << "";
    QTest::newRow("list, second item") << "10.0.4.21; 127.0.0.0/30 ::1"
                                       << "127.0.0.3" << true << "";
    // An IPv4 prefix has at most 32 bits. The bad entry is reported word for word, and the rest of
    // the list still counts.
    QTest::newRow("unreadable range left out") << "10.0.0.0/99, 127.0.0.2"
                                               << "127.0.0.2" << true << "10.0.0.0/99";
    // A list whose entries are all unreadable must not turn into an open door: it admits nobody,
    // unlike a list that was never set.
    QTest::newRow("nothing readable admits nobody") << "10.0.0.0/99"
                                                    << "127.0.0.1" << false << "10.0.0.0/99";
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1" << true << "";
}

void TestTcp::peerFilter()
{
    QFETCH(QString, lista);
    QFETCH(QString, peer);
    QFETCH(bool, admitido);
    QFETCH(QString, ilegiveis);
    QStringList invalidos;
    const PeerFilter filtro = PeerFilter::parse(lista, &invalidos);
    QCOMPARE(filtro.admits(QHostAddress(peer)), admitido);
    QCOMPARE(invalidos.join(QLatin1Char(',')), ilegiveis);
}

void TestTcp::refusedPeerIsClosed()
{
    TcpServer servidor;
    // Port 0 lets the system pick a free one, so the real number can be read only after open().
    servidor.setPort(0);
    servidor.setListenAddress("127.0.0.1");
    servidor.setPeerFilter(PeerFilter::parse("127.0.0.1"));
    servidor.open();
    QSignalSpy aceitas(&servidor, &TcpServer::clientConnected);
    const quint16 porta = quint16(servidor.serverPort());
    // Closed at once, each time; logged once for the address.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("from 127\\.0\\.0\\.2 .*refused"));
    // The ignored message above uses up one warning. A second one that matches fails the test,
    // which is how "logged once" is checked across the two rounds.
    QTest::failOnWarning(QRegularExpression("refused"));
    for (int i = 0; i < 2; ++i) {
        auto estranho = Conectar(porta, "127.0.0.2");
        // The connection itself succeeds even for a refused peer, since the server can look at the
        // address only after accepting.
        QVERIFY(estranho);
        estranho->write("0000123451000000003R1002%20500g");
        QTRY_COMPARE_WITH_TIMEOUT(estranho->state(), QAbstractSocket::UnconnectedState, 5000);
    }
    // A refused peer must never be announced through clientConnected.
    QCOMPARE(aceitas.size(), 0);
    auto esteira = Conectar(porta);
    QVERIFY(esteira);
    QTRY_COMPARE_WITH_TIMEOUT(aceitas.size(), 1, 5000);
    QCOMPARE(servidor.connections().size(), 1);
    QCOMPARE(esteira->state(), QAbstractSocket::ConnectedState);
}

void TestTcp::fullServerClosesTheQuietest()
{
    TcpServer servidor;
    servidor.setListenAddress("127.0.0.1");
    servidor.setMaxConnections(3);
    servidor.open();
    QSignalSpy aceitas(&servidor, &TcpServer::clientConnected);
    std::vector<std::unique_ptr<QTcpSocket>> c;
    for (int i = 0; i < 3; ++i) {
        c.push_back(Conectar(quint16(servidor.serverPort())));
        QVERIFY(c.back());
        // Waiting for each acceptance before the next connect keeps the orders equal: entry i of
        // the spy is the server's side of c[i].
        QTRY_COMPARE_WITH_TIMEOUT(aceitas.size(), i + 1, 5000);
    }
    // The first speaks after the others connected: the second is now the quietest.
    QTcpSocket *primeira = aceitas.at(0).at(0).value<QTcpSocket *>();
    c[0]->write("x");
    // The byte must have reached the server before the fourth peer arrives, or the first
    // connection would still count as the quietest. Nothing reads it here, so it stays available.
    QTRY_VERIFY_WITH_TIMEOUT(primeira->bytesAvailable() > 0, 5000);
    // The number is taken while the second socket still exists. After the server closes it, the
    // pointer kept in the spy may no longer be used.
    const quint64 idSegunda = TcpServer::connectionId(aceitas.at(1).at(0).value<QTcpSocket *>());
    QVERIFY(idSegunda != 0);

    c.push_back(Conectar(quint16(servidor.serverPort())));
    QVERIFY(c.back());
    QTRY_COMPARE_WITH_TIMEOUT(aceitas.size(), 4, 5000);
    // The newcomer is let in and the limit of 3 is kept by closing c[1], the one silent for
    // longest.
    QTRY_COMPARE_WITH_TIMEOUT(c[1]->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!servidor.connection(idSegunda));
    QCOMPARE(servidor.connections().size(), 3);
    QCOMPARE(c[0]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(c[2]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(c[3]->state(), QAbstractSocket::ConnectedState);
    // Numbers are never reused.
    const quint64 idNova = TcpServer::connectionId(aceitas.at(3).at(0).value<QTcpSocket *>());
    QVERIFY(idNova > idSegunda);
    QCOMPARE(servidor.connection(idNova), aceitas.at(3).at(0).value<QTcpSocket *>());
}

void TestTcp::idleConnectionIsClosed()
{
    TcpServer servidor;
    servidor.setListenAddress("127.0.0.1");
    servidor.setIdleSeconds(1);
    servidor.open();
    QSignalSpy aceitas(&servidor, &TcpServer::clientConnected);
    auto calada = Conectar(quint16(servidor.serverPort()));
    QVERIFY(calada);
    QTRY_COMPARE_WITH_TIMEOUT(aceitas.size(), 1, 5000);
    // The limit is 1 second; the 10 seconds here only leave room for a slow machine and for the
    // server's own checking interval.
    QTRY_COMPARE_WITH_TIMEOUT(calada->state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY(servidor.connections().isEmpty());
}

void TestTcp::everyLinkHasKeepAlive()
{
    // Set before either side is created and opened, so that both ends pick up the same 45 seconds.
    qputenv("PRODUCAO_NETWORK_KEEPALIVESECONDS", "45");
    TcpServer servidor;
    servidor.setListenAddress("127.0.0.1");
    servidor.open();
    QSignalSpy aceitas(&servidor, &TcpServer::clientConnected);
    TcpClient cliente;
    QSignalSpy conectado(&cliente, &TcpClient::connected);
    cliente.setHost("127.0.0.1");
    cliente.setPort(servidor.serverPort());
    cliente.open();
    QTRY_COMPARE_WITH_TIMEOUT(conectado.size(), 1, 5000);
    // The client can report its connection before the server has accepted it, so both signals are
    // awaited before the descriptors are read.
    QTRY_COMPARE_WITH_TIMEOUT(aceitas.size(), 1, 5000);
    const qintptr lados[] = {cliente.socketDescriptor(),
                             aceitas.at(0).at(0).value<QTcpSocket *>()->socketDescriptor()};
    for (const qintptr fd : lados) {
        QVERIFY(fd >= 0);
        QCOMPARE(Opcao(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(Opcao(fd, IPPROTO_TCP, TCP_KEEPIDLE), 45);
        QCOMPARE(Opcao(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(Opcao(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
        // In milliseconds, and equal to the full keepalive span: 45 s idle plus 3 probes 10 s
        // apart is 75 s.
        QCOMPARE(Opcao(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 75000);
    }
    // The environment belongs to the whole process, so the setting is taken out again for whatever
    // runs next.
    qunsetenv("PRODUCAO_NETWORK_KEEPALIVESECONDS");
}

// The test class with Q_OBJECT is declared in this source file, so its moc output has to be
// included below.
QTEST_MAIN(TestTcp)
#include "test_tcp.moc"
