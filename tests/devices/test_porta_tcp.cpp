// The scale reached over TCP: a real loopback server that sends its frames
// cut at arbitrary points, the station's client and its frame cutter.

#include "devices/Rotinas.h"
#include "devices/U_RotinaBalanca.h"
#include "platform/ui/messages.h"
#include "tcpscaleserver.h"

#include <QSignalSpy>
#include <QtTest>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// The port passes through a signed 16-bit field, so a high system-chosen port turns negative:
// 40000 is stored as -25536. The routines have to read it back as unsigned, since
// unreachableScaleWarns expects the original number in the warning.
TParametrizacaoPeriferico balancaTcp(const QString &ip, int porta)
{
    TParametrizacaoPeriferico r;
    r.Parametrizado = true;
    r.balancaComunicacao = QStringLiteral("I");
    r.balancaIP = ip;
    r.balancaIpPorta = static_cast<std::int16_t>(porta);
    return r;
}

// A port nobody listens on: taken from a server that closed it again.
int portaFechada()
{
    // Port 0 lets the system choose. The number must be read before close(), because a server that
    // is not listening reports port 0.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int porta = s.serverPort();
    s.close();
    return porta;
}

} // namespace

// One recorder takes the messages of the whole run and is cleared before each test and data row,
// so the counts compared below belong to a single run. It is a member of this object and is
// therefore uninstalled before the object goes away.
class TestPortaTcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MessageService::installRecorder(&m_mensagens); }
    void cleanupTestCase() { MessageService::installRecorder(nullptr); }
    void init() { m_mensagens.clear(); }
    void framesSplitAnywhere_data();
    void framesSplitAnywhere();
    void unreachableScaleWarns();
    void scaleWithoutAddressWarns();
    void unknownDeviceWarns();
    void serverSocketIsReleased();

private:
    MessageRecorder m_mensagens;
};

void TestPortaTcp::framesSplitAnywhere_data()
{
    QTest::addColumn<QList<int>>("cortes"); // positions where the stream is cut
    // Offsets refer to the 82-byte stream built in framesSplitAnywhere: noise at 0 and 1, start
    // characters at 2, 28 and 56, frames from 3, 29 and 57. Cutting at 3 and 29 leaves a start
    // character as the last byte of a piece.
    QTest::newRow("whole") << QList<int>{};
    QTest::newRow("inside the first frame") << QList<int>{7};
    QTest::newRow("right after a start character") << QList<int>{3, 29};
    QTest::newRow("every few bytes") << QList<int>{1, 2, 5, 11, 26, 27, 40, 52, 53, 70};
}

void TestPortaTcp::framesSplitAnywhere()
{
    QFETCH(QList<int>, cortes);
    sim::TcpScaleServer servidor;
    QVERIFY(servidor.listen());
    TClientSocket cliente;
    // Over TCP the result is false even with a listening server; VerificarConexaoSocket tells
    // whether the connection stands.
    QVERIFY(!ConfigurarPortaBalanca(&cliente, balancaTcp(QStringLiteral("127.0.0.1"), servidor.port())));
    QVERIFY(VerificarConexaoSocket(&cliente));
    QTRY_COMPARE(servidor.clientCount(), 1);

    // Three frames of 25 characters after noise; bytes above 0x7F pass as themselves.
    const QByteArray stx("\x02");
    const QList<QByteArray> frames{"S  001250 balanca 1 \xe7\xe3o  ", "M  002500 balanca 1 ok   ",
                                   "S  012345 balanca 1 ok   "};
    const QByteArray fluxo = "xy" + stx + frames[0] + stx + frames[1] + "\r\n" + stx + frames[2];
    QList<QByteArray> pedacos;
    int de = 0;
    for (int corte : cortes) {
        pedacos << fluxo.mid(de, corte - de);
        de = corte;
    }
    pedacos << fluxo.mid(de);

    TBalanca balanca;
    balanca.FCaracterInicioString = 2;
    QStringList recebidos;
    connect(&cliente, &TClientSocket::readyRead, this, [&] {
        // One frame per call; what is left waits for the next call.
        QString texto = cliente.readAll();
        for (;;) {
            // The text is replaced in place. A length of 25 means a frame came out, and the next
            // pass hands in an empty text to fetch a further frame from what is already held.
            balanca.geraStringLeitura(texto);
            if (texto.size() != 25)
                break;
            recebidos << texto;
            texto.clear();
        }
    });
    servidor.sendPieces(pedacos);
    QStringList esperados;
    for (const QByteArray &f : frames)
        esperados << QString::fromLatin1(f);
    QTRY_COMPARE(recebidos, esperados);
    // The stream ends on the last character of the third frame, so neither noise nor a partial
    // frame may remain.
    QCOMPARE(balanca.FStringSerial, QString());
}

void TestPortaTcp::unreachableScaleWarns()
{
    TClientSocket cliente;
    const int porta = portaFechada();
    QVERIFY(!ConfigurarPortaBalanca(&cliente, balancaTcp(QStringLiteral("127.0.0.1"), porta)));
    QVERIFY(!VerificarConexaoSocket(&cliente));
    // The two calls together may warn just once.
    const QList<platform::ui::Message> m = m_mensagens.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().text,
             QStringLiteral("Porta de Comunicação parametrizada \"127.0.0.1:%1\" não existe ou está "
                            "indisponível.")
                 .arg(porta));
    QCOMPARE(m.first().caption, QStringLiteral(".:: Advertência ::."));
}

void TestPortaTcp::scaleWithoutAddressWarns()
{
    TClientSocket cliente;
    // Here the configuration call itself reports the failure, with nothing before the colon where
    // the address would stand.
    QVERIFY(!ConfigurarPortaBalanca(&cliente, balancaTcp(QString(), 9104)));
    const QList<platform::ui::Message> m = m_mensagens.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().text,
             QStringLiteral("Não foi possível abrir a porta de comunicação \":9104\rHost not found"));
}

void TestPortaTcp::unknownDeviceWarns()
{
    // A plain QObject is neither port nor socket; each routine must refuse it with its own
    // message.
    QObject outro;
    QVERIFY(!ConfigurarPortaBalanca(&outro, balancaTcp(QStringLiteral("127.0.0.1"), 1)));
    QVERIFY(!ConfigurarPortaLeitor(&outro, nullptr, TParametrizacaoPeriferico()));
    const QList<platform::ui::Message> m = m_mensagens.messages();
    QCOMPARE(m.size(), 2);
    for (const auto &x : m)
        QCOMPARE(x.text,
                 QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"));
}

void TestPortaTcp::serverSocketIsReleased()
{
    TServerSocket servidor;
    servidor.setPort(0);
    servidor.open();
    QVERIFY(servidor.isActive());
    // The device is closed but not deleted: servidor lives on the stack and is still queried
    // afterwards.
    LiberarDispositivo(&servidor);
    QVERIFY(!servidor.isActive());
}

QTEST_GUILESS_MAIN(TestPortaTcp)
#include "test_porta_tcp.moc"
