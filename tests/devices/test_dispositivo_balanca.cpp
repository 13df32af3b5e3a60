// The scale's device on both transports, through the one interface: a
// simulated scale on a pseudo-terminal reached through the alias table, and
// one on a loopback TCP server.

#include "devices/U_DispositivoBalanca.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "simulatedscale.h"
#include "tcpscaleserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

namespace {

// STX, stability marker, two fillers, six digits of grams, CR; with bytes
// around it that are no part of any frame.
QByteArray Quadro(int gramas)
{
    return "xy\x02S  " + QByteArray::number(gramas).rightJustified(6, '0') + "\rz";
}

QString Lido(int gramas)
{
    return QStringLiteral("S  ") + QString::number(gramas).rightJustified(6, u'0');
}

// A scale on either transport that repeats its frame at its own pace, and
// that can be taken away and brought back: the serial one loses its
// device's name (an adapter pulled), the TCP one its server.
class BalancaDeTeste
{
public:
    BalancaDeTeste(const QString &comunicacao, const QString &pasta)
        : m_comunicacao(comunicacao), m_link(pasta + QStringLiteral("/balanca-com5"))
    {
        if (serial()) {
            m_serial = std::make_unique<sim::SimulatedScale>(10);
            QFile::remove(m_link);
            const QByteArray nome =
                platform::Settings::environmentName(QStringLiteral("serial/COM5")).toLatin1();
            qputenv(nome.constData(), QFile::encodeName(m_link));
            recolocar();
        } else {
            m_servidor = std::make_unique<sim::TcpScaleServer>();
            m_servidor->listen();
            m_porta = m_servidor->port();
            QObject::connect(&m_repetir, &QTimer::timeout, [this] {
                if (m_servidor && !m_pedacos.isEmpty())
                    m_servidor->sendPieces({m_pedacos.at(m_proximo++ % m_pedacos.size())});
            });
        }
    }

    bool valida() const { return serial() ? m_serial->isValid() && QFile::exists(m_link) : m_porta != 0; }

    TParametrizacaoPeriferico parametros() const
    {
        TParametrizacaoPeriferico r;
        r.Parametrizado = true;
        r.balancaComunicacao = m_comunicacao;
        r.PortaComunicacao = QStringLiteral("COM5");
        r.BitsSegundos = 9600;
        r.BitsDados = 8;
        r.BitsParada = 1;
        r.CaracterInicio = 2;
        r.CaracterFim = 13;
        r.balancaIP = QStringLiteral("127.0.0.1");
        r.balancaIpPorta = static_cast<std::int16_t>(m_porta);
        return r;
    }

    QString endereco() const
    {
        return serial() ? QStringLiteral("COM5") : QStringLiteral("127.0.0.1:%1").arg(m_porta);
    }

    // Sends `quadro` from now on; over TCP cut in `pedacos` pieces that
    // leave the scale apart in time, as a busy network may deliver them.
    void enviar(const QByteArray &quadro, int pedacos = 1)
    {
        if (serial()) {
            m_serial->setFrame(quadro);
            m_serial->start();
            return;
        }
        m_pedacos.clear();
        m_proximo = 0;
        const qsizetype passo = (quadro.size() + pedacos - 1) / pedacos;
        for (qsizetype i = 0; i < quadro.size(); i += passo)
            m_pedacos << quadro.mid(i, passo);
        m_repetir.start(pedacos > 1 ? 30 : 10);
    }

    void retirar()
    {
        if (serial())
            QFile::remove(m_link);
        else
            m_servidor.reset();
    }

    bool recolocar()
    {
        if (serial())
            return QFile::link(m_serial->portPath(), m_link);
        m_servidor = std::make_unique<sim::TcpScaleServer>();
        return m_servidor->listen(m_porta);
    }

private:
    bool serial() const { return m_comunicacao == QLatin1String("S"); }

    QString m_comunicacao;
    QString m_link;
    std::unique_ptr<sim::SimulatedScale> m_serial;
    std::unique_ptr<sim::TcpScaleServer> m_servidor;
    quint16 m_porta = 0;
    QList<QByteArray> m_pedacos;
    qsizetype m_proximo = 0;
    QTimer m_repetir;
};

// What the station makes of a scale's texts, whichever the transport: each
// one a whole frame, trimmed.
class Consumidor
{
public:
    explicit Consumidor(TDispositivoBalanca *dispositivo)
    {
        QObject::connect(dispositivo, &TDispositivoBalanca::Recebido,
                         [this](const QString &texto) { quadros << TextoAparado(texto); });
    }

    QStringList quadros;
};

} // namespace

class TestDispositivoBalanca : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_mensagens.clear(); }
    void madeForTheKindOfScale_data();
    void madeForTheKindOfScale();
    void framesReachOneConsumer_data();
    void framesReachOneConsumer();
    void reopenBringsBackTheScale_data();
    void reopenBringsBackTheScale();
    void closingEndsAConnectionUnderWay();

private:
    QTemporaryDir m_tmp;
    MessageRecorder m_mensagens;
};

void TestDispositivoBalanca::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    MessageService::installRecorder(&m_mensagens);
}

void TestDispositivoBalanca::cleanupTestCase()
{
    MessageService::installRecorder(nullptr);
}

void TestDispositivoBalanca::madeForTheKindOfScale_data()
{
    QTest::addColumn<QString>("entregue"); // the kind of the device handed over; empty: none
    QTest::addColumn<QString>("comunicacao");
    QTest::addColumn<QString>("resultado"); // "none", "handed over" or "new"
    QTest::addColumn<bool>("porRede");
    QTest::newRow("serial") << ""
                            << "S"
                            << "new" << false;
    QTest::newRow("TCP") << ""
                         << "I"
                         << "new" << true;
    QTest::newRow("no kind") << ""
                             << ""
                             << "none" << false;
    QTest::newRow("unknown kind") << ""
                                  << "X"
                                  << "none" << false;
    QTest::newRow("lower case is unknown") << ""
                                           << "s"
                                           << "none" << false;
    QTest::newRow("serial kept") << "S"
                                 << "S"
                                 << "handed over" << false;
    QTest::newRow("TCP kept") << "I"
                              << "I"
                              << "handed over" << true;
    QTest::newRow("serial now TCP") << "S"
                                    << "I"
                                    << "new" << true;
    QTest::newRow("TCP now serial") << "I"
                                    << "S"
                                    << "new" << false;
    QTest::newRow("serial now unknown") << "S"
                                        << "X"
                                        << "none" << false;
}

void TestDispositivoBalanca::madeForTheKindOfScale()
{
    QFETCH(QString, entregue);
    QFETCH(QString, comunicacao);
    QFETCH(QString, resultado);
    QObject dono;
    TParametrizacaoPeriferico anterior;
    anterior.balancaComunicacao = entregue;
    TDispositivoBalanca *atual = entregue.isEmpty() ? nullptr : TDispositivoBalanca::Criar(anterior, &dono);
    QCOMPARE(atual != nullptr, !entregue.isEmpty());
    TParametrizacaoPeriferico agora;
    agora.balancaComunicacao = comunicacao;
    TDispositivoBalanca *feito = TDispositivoBalanca::Criar(agora, &dono, atual);
    if (resultado == QLatin1String("none")) {
        QVERIFY(!feito);
        return;
    }
    QVERIFY(feito);
    QCOMPARE(feito == atual, resultado == QLatin1String("handed over"));
    QCOMPARE(feito->parent(), &dono);
    QTEST(feito->PorRede(), "porRede");
    QVERIFY(!feito->Aberto());
}

void TestDispositivoBalanca::framesReachOneConsumer_data()
{
    QTest::addColumn<QString>("comunicacao");
    QTest::addColumn<int>("pedacos");
    QTest::newRow("serial") << "S" << 1;
    QTest::newRow("TCP") << "I" << 1;
    QTest::newRow("TCP, frames in pieces apart in time") << "I" << 4;
}

// Only whole frames come out, never a piece of one, however the transport
// delivers the bytes.
void TestDispositivoBalanca::framesReachOneConsumer()
{
    QFETCH(QString, comunicacao);
    QFETCH(int, pedacos);
    BalancaDeTeste balanca(comunicacao, m_tmp.path());
    QVERIFY(balanca.valida());
    QObject dono;
    TDispositivoBalanca *dispositivo = TDispositivoBalanca::Criar(balanca.parametros(), &dono);
    QVERIFY(dispositivo);
    Consumidor consumidor(dispositivo);
    balanca.enviar(Quadro(1250), pedacos);
    QVERIFY(dispositivo->Abrir(balanca.parametros()));
    QVERIFY(dispositivo->Aberto());
    QCOMPARE(dispositivo->Endereco(), balanca.endereco());
    QTRY_VERIFY(consumidor.quadros.size() >= 3);
    for (const QString &q : std::as_const(consumidor.quadros))
        QCOMPARE(q, Lido(1250));
    dispositivo->LimparBuffers();
    QVERIFY(dispositivo->Aberto());
    dispositivo->Fechar();
    QVERIFY(!dispositivo->Aberto());
    QVERIFY(m_mensagens.messages().isEmpty());
}

void TestDispositivoBalanca::reopenBringsBackTheScale_data()
{
    QTest::addColumn<QString>("comunicacao");
    // Whether the device notices by itself that the scale went away.
    QTest::addColumn<bool>("percebeQueda");
    QTest::newRow("serial") << "S" << false;
    QTest::newRow("TCP") << "I" << true;
}

void TestDispositivoBalanca::reopenBringsBackTheScale()
{
    QFETCH(QString, comunicacao);
    QFETCH(bool, percebeQueda);
    BalancaDeTeste balanca(comunicacao, m_tmp.path());
    QVERIFY(balanca.valida());
    QObject dono;
    TDispositivoBalanca *dispositivo = TDispositivoBalanca::Criar(balanca.parametros(), &dono);
    QVERIFY(dispositivo);
    Consumidor consumidor(dispositivo);
    QSignalSpy erros(dispositivo, &TDispositivoBalanca::Erro);
    balanca.enviar(Quadro(1250));
    QVERIFY(dispositivo->Abrir(balanca.parametros()));
    QTRY_VERIFY(!consumidor.quadros.isEmpty());
    QVERIFY(dispositivo->Reabrir()); // working: left as it is
    QVERIFY(erros.isEmpty());

    balanca.retirar();
    if (percebeQueda)
        QTRY_VERIFY(!dispositivo->Aberto());
    else
        QVERIFY(dispositivo->Aberto()); // the port is still open on a device that went away
    QVERIFY(!dispositivo->Reabrir());
    QVERIFY(!dispositivo->Aberto());
    QTRY_VERIFY(!erros.isEmpty());

    QVERIFY(balanca.recolocar());
    balanca.enviar(Quadro(2500));
    dispositivo->Reabrir();
    QTRY_VERIFY(dispositivo->Aberto());
    QTRY_VERIFY(consumidor.quadros.contains(Lido(2500)));
    QCOMPARE(dispositivo->Endereco(), balanca.endereco());
    // The watch reopens in silence: the operator only sees the status line.
    QVERIFY(m_mensagens.messages().isEmpty());
}

void TestDispositivoBalanca::closingEndsAConnectionUnderWay()
{
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    TParametrizacaoPeriferico r;
    r.Parametrizado = true;
    r.balancaComunicacao = QStringLiteral("I");
    r.balancaIP = QStringLiteral("127.0.0.1");
    r.balancaIpPorta = static_cast<std::int16_t>(servidor.serverPort());
    QObject dono;
    TDispositivoBalanca *dispositivo = TDispositivoBalanca::Criar(r, &dono);
    QVERIFY(dispositivo);
    QVERIFY(dispositivo->Abrir(r));
    QTRY_VERIFY(servidor.hasPendingConnections());
    delete servidor.nextPendingConnection();
    dispositivo->Fechar();
    QVERIFY(!dispositivo->Aberto());

    // Connecting again: the network has connected, the client does not know yet.
    QVERIFY(!dispositivo->Reabrir());
    QVERIFY(servidor.waitForNewConnection(5000));
    QTcpSocket *conexao = nullptr;
    while (QTcpSocket *c = servidor.nextPendingConnection())
        conexao = c;
    QVERIFY(conexao);
    dispositivo->Fechar();
    // The closed device lets go of that connection and never turns open.
    QTRY_COMPARE(conexao->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!dispositivo->Aberto());
}

QTEST_GUILESS_MAIN(TestDispositivoBalanca)
#include "test_dispositivo_balanca.moc"
