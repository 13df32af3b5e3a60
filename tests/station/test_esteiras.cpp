// The conveyor lines end to end inside the station: the real window and
// reading thread on a real ERP database, the conveyor played by a socket of
// the test on loopback.

#include "erpfixture.h"
#include "platform/codepage.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"
#include "station/ligacoes/U_DispositivosEstacao.h"
#include "station/ligacoes/U_LigacaoAsuan.h"
#include "station/ligacoes/U_LigacaoEsteiraTcp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace {

// Demo pre-labels of line 04: 1000000003 (A000003) and 1000000006 (A000006)
// are product 12345, accepted from 14.5 to 34.5 kg with 1 to 10 pieces.
QString CaixaVimbrel(int preEtiqueta, int gramas, int pecas = 2)
{
    // The fields are pre-label, pieces on two digits and weight in grams, and the lone % before %3
    // stays in the text. CaixaVimbrel(3, 20500) gives "0000123451000000003R1002%20500g", 31
    // characters, so it also fits the 32 data tags of the PLC.
    return QStringLiteral("000012345%1R10%2%%3g")
        .arg(1000000000 + preEtiqueta)
        .arg(pecas, 2, 10, QLatin1Char('0'))
        .arg(gramas);
}

// Builds the other conveyor's text, ended by CR LF: pre-label on six digits, product followed by
// 002 for the pieces, weight in kilos. TextoAplipack(21, "20.50") is "01A000021;012345002;20.50",
// which the station records as "0000123451000000021R1002%20500g". Weight and product are strings
// so that a case can pass ones that are no number.
QByteArray TextoAplipack(int preEtiqueta, const QString &peso, const QString &produto = "012345")
{
    return (QStringLiteral("01A%1;").arg(preEtiqueta, 6, 10, QLatin1Char('0')) + produto + "002;" + peso +
            "\r\n")
        .toLatin1();
}

// A conveyor's connection to the station from `de` (a loopback address).
std::unique_ptr<QTcpSocket> Conectar(quint16 porta, const QString &de = QStringLiteral("127.0.0.1"))
{
    // Binding before connecting fixes the source address the station sees; the port is left to the
    // system. A null result means the bind or the connection failed, so callers check the pointer
    // before using it. A connection made here is not yet an admitted one: the system completes it
    // before the station can look at the peer.
    auto s = std::make_unique<QTcpSocket>();
    if (!s->bind(QHostAddress(de)))
        return nullptr;
    s->connectToHost(QHostAddress::LocalHost, porta);
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

// Kept as bytes in the plant's code page because the cases compare it with what the socket
// received. The answer has no terminator, so its length is what tells a reader that it is
// complete.
const QByteArray Ok = platform::CodePage().encode(QStringLiteral("200: Transação OK"));

// Listening without a port number lets the system pick one. The server closes on return, so the
// number is likely to be free but not reserved.
quint16 PortaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

} // namespace

// Qt Test runs the slots in the order declared, with init() and cleanup() around each case and
// each data row. They share one database, so a case takes lastId() first and looks only at the
// records after it. Each case and row also has pre-labels of its own, so none meets a box that an
// earlier one left recorded.
class TestEsteiras : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void vimbrelFramesAnswersAndRepeats();
    void vimbrelWithoutClient();
    void aplipackDecodesAndReconnects();
    void aplipackSilentConveyorIsConnectedAgain();
    void vimbrelAdmitsOnlyAllowedPeers_data();
    void vimbrelAdmitsOnlyAllowedPeers();
    void vimbrelAnswersOnTheBoxConnection();
    void vimbrelFullMakesRoomForTheConveyor();
    void vimbrelFloodLosesOnlyItsOwnMessages();
    void asuanTakesBoxesOnTheRisingEdge();
    void asuanWithoutServerDoesNotStart();

private:
    void start(int linha);
    quint16 startVimbrel();
    int records() const;
    // One entry per record, oldest first: the result code, then the text it was recorded for.
    QList<QStringList> recordsAfter(int id) const { return ErpTestDatabase::recordsAfter(m_host, id); }
    int lastId() const { return ErpTestDatabase::lastRecordId(m_host); }
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    // Becomes null by itself when the window is deleted, which is what cleanup() relies on to tell
    // whether there is one left.
    QPointer<TF_ProducaoAutomatizada> m_janela;
    QTemporaryDir m_tmp;
};

void TestEsteiras::initTestCase()
{
    // Messages go to the recorder, where start(), cleanup() and the last case read them back.
    platform::ui::MessageService::installRecorder(&m_recorder);
    // The name is the key of the station's row in PARAMETRO_BALANCA, the one the Asuan cases
    // update. It is set before the host opens so that nothing starts under the machine's real
    // name.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    qunsetenv("ClientName");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestEsteiras::cleanupTestCase()
{
    closeHost(m_host, m_dm);
    // The recorder is a member of this object, so the service must let go of the pointer before
    // the object is destroyed.
    platform::ui::MessageService::installRecorder(nullptr);
}

void TestEsteiras::init()
{
    // Without this a message of an earlier case would spoil the count of exactly one in
    // asuanWithoutServerDoesNotStart().
    m_recorder.clear();
}

void TestEsteiras::cleanup()
{
    // Runs after a failed case too, so settings made by one case don't reach the next. Ports and
    // the PLC server are not put back: the cases that need them write their own before starting.
    for (const char *chave : {"PRODUCAO_AUTOMATION_ALLOWEDPEERS", "PRODUCAO_AUTOMATION_SILENCESECONDS"})
        qunsetenv(chave);
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1' "
                                  "WHERE ID_LINHA_PRODUCAO = 3");
    // The window must still exist here, as the monitored lines are read from its state; hence the
    // report comes before the window is deleted.
    if (QTest::currentTestFailed()) {
        for (const auto &m : m_recorder.messages())
            qWarning().noquote() << "message:" << m.caption << m.text;
        if (m_janela)
            for (const QString &l : m_janela->Estado()->LinhasMonitoradas())
                qWarning().noquote() << "log:" << l;
    }
    if (m_janela) {
        m_janela->close();
        delete m_janela;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela, 10000);
}

void TestEsteiras::start(int linha)
{
    m_janela = new TF_ProducaoAutomatizada;
    m_janela->show();
    // Monitoring is switched on before the start because cleanup() and the silent conveyor case
    // read the monitored lines.
    m_janela->cbMonitorar->setChecked(true);
    const int indice =
        m_janela->DBLookupComboBox1->findText(QStringLiteral("LINHA 0%1").arg(linha), Qt::MatchStartsWith);
    QVERIFY(indice >= 0);
    m_janela->DBLookupComboBox1->setCurrentIndex(indice);
    m_janela->btnInicio->click();
    // The click either leaves a reading thread or a message saying why not, and the first message
    // becomes the failure text. A failed check here marks the case as failed but returns from this
    // helper only.
    QVERIFY2(m_janela->ThreadAtual(),
             qPrintable(m_recorder.messages().isEmpty() ? QString("no thread")
                                                        : m_recorder.messages().first().text));
}

// Line 3's Vimbrel server on a free port, started.
quint16 TestEsteiras::startVimbrel()
{
    const quint16 porta = PortaLivre();
    // Written before start(), so that the station finds the new port when it opens the line.
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? "
                          "WHERE ID_LINHA_PRODUCAO = 3",
                          {porta});
    start(3);
    // The port was free a moment ago; a parallel test's outgoing connection may
    // have taken it as its own since. The station's watch listens again every
    // few seconds: the case goes on once it does.
    // A port never taken shows in the case's own checks, as before.
    static_cast<void>(QTest::qWaitFor(
        [this] {
            TDispositivosEstacao *d = m_janela ? m_janela->Dispositivos() : nullptr;
            return d && d->ssServerAutomatizacao && d->ssServerAutomatizacao->isActive();
        },
        15000));
    return porta;
}

void TestEsteiras::vimbrelFramesAnswersAndRepeats()
{
    const quint16 porta = PortaLivre();
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? "
                          "WHERE ID_LINHA_PRODUCAO = 3",
                          {porta});
    // Taken before the start, so that anything recorded from the first moment of the run counts.
    const int antes = lastId();
    start(3);
    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(esteira.waitForConnected(5000));

    // Two box strings in one write, a third split over two writes, the third
    // again (the conveyor repeating itself), a text that is no box string, a
    // light box.
    const QString a = CaixaVimbrel(3, 20500), b = CaixaVimbrel(6, 21000), c = CaixaVimbrel(9, 22000);
    // The two strings arrive with nothing between them, so the station has to find the end of the
    // first by its own format.
    esteira.write((a + b).toLatin1());
    // The cut after 12 characters falls inside the pre-label: "000012345100" now, the other 19
    // characters later. The flush and the short wait send the first piece on its own, so the
    // station has to keep it until the rest comes.
    esteira.write(c.left(12).toLatin1());
    esteira.flush();
    QTest::qWait(20);
    esteira.write(c.mid(12).toLatin1());
    // The third box has to be recorded before it is sent again, otherwise the next write would not
    // test a repeat.
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 3, 10000);
    esteira.write(c.toLatin1());
    esteira.write("HELLO WORLD\r\n");
    esteira.write(CaixaVimbrel(12, 10000).toLatin1());
    // Three more texts but only two more records: the repeat of c leaves none. The light box
    // weighs 10 kg, under the 14.5 kg accepted, and is recorded as an error.
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 5, 10000);

    const QList<QStringList> registros = recordsAfter(antes);
    QCOMPARE(registros.at(0), (QStringList{ErrosProducao::GeradoLoteEntrada, a}));
    QCOMPARE(registros.at(1), (QStringList{ErrosProducao::GeradoLoteEntrada, b}));
    QCOMPARE(registros.at(2), (QStringList{ErrosProducao::GeradoLoteEntrada, c}));
    QCOMPARE(registros.at(3), (QStringList{ErrosProducao::ERROR_0001, "HELLO WORLD"}));
    QCOMPARE(registros.at(4).first(), ErrosProducao::ERROR_0008);

    // Every box answered, in order, in the plant's code page, with no terminator.
    const platform::CodePage cp1252;
    const QByteArray esperado =
        cp1252.encode(QStringLiteral("200: Transação OK").repeated(3) + "400: " + ErrosProducao::ERROR_0001 +
                      "400: " + ErrosProducao::ERROR_0008);
    QByteArray recebido;
    // The condition is evaluated again at each poll, so the += gathers an answer that comes in
    // several pieces. Waiting for the size and comparing afterwards also shows any bytes beyond
    // those expected.
    QTRY_VERIFY_WITH_TIMEOUT((recebido += esteira.readAll()).size() >= esperado.size(), 5000);
    QCOMPARE(recebido, esperado);
    // ç and ã must each be one byte, E7 and E3; in UTF-8 they would take two each.
    QVERIFY(recebido.contains("Transa\xe7\xe3o"));
    // Rejected texts must not stop the line: the thread is still there and the button still offers
    // the stop.
    QVERIFY(m_janela->ThreadAtual());
    QCOMPARE(m_janela->btnInicio->text(), QString("Parar"));
}

void TestEsteiras::vimbrelWithoutClient()
{
    const quint16 porta = PortaLivre();
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? "
                          "WHERE ID_LINHA_PRODUCAO = 3",
                          {porta});
    const int antes = lastId();
    start(3);
    {
        QTcpSocket esteira;
        esteira.connectToHost(QHostAddress::LocalHost, porta);
        QVERIFY(esteira.waitForConnected(5000));
        esteira.write(CaixaVimbrel(15, 20500).toLatin1());
        // abort() throws away what is still in the socket's buffer, so the box has to leave before
        // it.
        esteira.waitForBytesWritten(1000);
        esteira.abort(); // gone before its answer
    }
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 1, 10000);
    // The answer found nobody: the box stays recorded and the station goes on.
    QTcpSocket outra;
    outra.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(outra.waitForConnected(5000));
    outra.write(CaixaVimbrel(18, 20500).toLatin1());
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 2, 10000);
    QByteArray recebido;
    QTRY_COMPARE_WITH_TIMEOUT(recebido += outra.readAll(), platform::CodePage().encode("200: Transação OK"),
                              5000);
}

void TestEsteiras::aplipackDecodesAndReconnects()
{
    // Here the roles are reversed: the conveyor listens and the station connects. The server must
    // be listening, and its port written to the line, before start().
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', "
                          "PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = 2",
                          {servidor.serverPort()});
    const int antes = lastId();
    start(2);
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 5000);
    // The socket is also a child of the server. Declared after it, the pointer deletes the socket
    // first, and the server then has nothing left to delete twice.
    std::unique_ptr<QTcpSocket> estacao(servidor.nextPendingConnection());

    // Two texts in one write; the same text again; one the conveyor could not read.
    estacao->write(TextoAplipack(21, "20.50") + TextoAplipack(24, "21.00"));
    estacao->write(TextoAplipack(24, "21.00"));
    estacao->write("01NO LEIDO\r\n");
    estacao->write(TextoAplipack(27, "2O.5O"));           // weight not a number
    estacao->write(TextoAplipack(30, "20.50", "12A45X")); // product not a number
    estacao->write(TextoAplipack(999999, "20.50"));       // no such pre-label
    // Seven texts give six records, as the repeated 24 leaves none. They are checked in the order
    // sent.
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 6, 10000);
    const QList<QStringList> r = recordsAfter(antes);
    QCOMPARE(r.at(0), (QStringList{ErrosProducao::GeradoLoteEntrada, "0000123451000000021R1002%20500g"}));
    QCOMPARE(r.at(1), (QStringList{ErrosProducao::GeradoLoteEntrada, "0000123451000000024R1002%21000g"}));
    QCOMPARE(r.at(2), (QStringList{ErrosProducao::ERROR_0023, "01NO LEIDO"}));
    QCOMPARE(r.at(3).first(), ErrosProducao::ERROR_0002);
    QCOMPARE(r.at(4).first(), ErrosProducao::ERROR_0001);
    // The refused text is recorded as it came, less its CR LF, while an accepted one is recorded
    // in the converted form.
    QCOMPARE(r.at(5), (QStringList{ErrosProducao::ERROR_0004, "01A999999;012345002;20.50"}));

    // The conveyor's server goes away and comes back: the station connects again by itself.
    estacao->abort();
    // The earlier connection was already taken from the queue, so a pending one can only be new.
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 10000);
    estacao.reset(servidor.nextPendingConnection());
    estacao->write(TextoAplipack(33, "19.00"));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 7, 10000);
    QCOMPARE(recordsAfter(antes).at(6).first(), ErrosProducao::GeradoLoteEntrada);
}

void TestEsteiras::aplipackSilentConveyorIsConnectedAgain()
{
    // Set before the start and kept at one second so that the case doesn't have to wait long;
    // cleanup() removes it.
    qputenv("PRODUCAO_AUTOMATION_SILENCESECONDS", "1");
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', "
                          "PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = 2",
                          {servidor.serverPort()});
    const int antes = lastId();
    start(2);
    QSignalSpy status(m_janela->Estado().get(), &TEstadoEstacao::Status);
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 5000);
    std::unique_ptr<QTcpSocket> calada(servidor.nextPendingConnection());
    // A box goes through first, which proves that the link worked before it fell silent.
    calada->write(TextoAplipack(93, "20.50"));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 1, 10000);

    // The conveyor sends nothing more and never closes: past its limit the
    // station drops the link, says so and connects again.
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 10000);
    // The old link must have been closed from the station's side, not just left open beside the
    // new one.
    QTRY_COMPARE_WITH_TIMEOUT(calada->state(), QAbstractSocket::UnconnectedState, 5000);
    const QString esteira = QStringLiteral("esteira (127.0.0.1:%1)").arg(servidor.serverPort());
    // Looks for the warning among the status texts emitted since the spy was made. It is checked
    // without waiting, as it must have been given by the time the station has connected again.
    const auto avisou = [&] {
        for (const QList<QVariant> &s : std::as_const(status))
            if (s.at(0).toString().startsWith("ATENÇÃO! Sem comunicação: " + esteira))
                return true;
        return false;
    };
    QVERIFY(avisou());
    QVERIFY(m_janela->Estado()->LinhasMonitoradas().filter("Esteira sem comunicação há").size() >= 1);
    std::unique_ptr<QTcpSocket> nova(servidor.nextPendingConnection());
    nova->write(TextoAplipack(96, "20.50"));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 2, 10000);
    QCOMPARE(recordsAfter(antes).at(1),
             (QStringList{ErrosProducao::GeradoLoteEntrada, "0000123451000000096R1002%20500g"}));
}

// Each row starts a station of its own. The rows cover the line's host as the default rule, no
// host at all, and the setting taking precedence over the host.
void TestEsteiras::vimbrelAdmitsOnlyAllowedPeers_data()
{
    QTest::addColumn<QString>("permitidos");  // automation/allowedPeers
    QTest::addColumn<QString>("hostDaLinha"); // empty: none
    QTest::addColumn<QString>("de");
    QTest::addColumn<bool>("admitido");
    QTest::addColumn<QString>("depois"); // an admitted peer, for a refused row
    QTest::addColumn<int>("preEtiqueta");
    QTest::newRow("line's host, a stranger") << ""
                                             << "127.0.0.1"
                                             << "127.0.0.2" << false << "127.0.0.1" << 48;
    QTest::newRow("line's host, the conveyor") << ""
                                               << "127.0.0.1"
                                               << "127.0.0.1" << true << "" << 51;
    QTest::newRow("no host on the line: any") << ""
                                              << ""
                                              << "127.0.0.2" << true << "" << 54;
    QTest::newRow("a range of the setting") << "127.0.0.2/31"
                                            << "127.0.0.1"
                                            << "127.0.0.3" << true << "" << 57;
    QTest::newRow("the setting over the line's host") << "127.0.0.3, ::1"
                                                      << "127.0.0.1"
                                                      << "127.0.0.1" << false << "127.0.0.3" << 60;
}

void TestEsteiras::vimbrelAdmitsOnlyAllowedPeers()
{
    QFETCH(QString, permitidos);
    QFETCH(QString, hostDaLinha);
    QFETCH(QString, de);
    QFETCH(bool, admitido);
    QFETCH(QString, depois);
    QFETCH(int, preEtiqueta);
    if (!permitidos.isEmpty())
        qputenv("PRODUCAO_AUTOMATION_ALLOWEDPEERS", permitidos.toUtf8());
    // A null variant of string type writes NULL to the column, so the row tests a line with no
    // host rather than one with an empty text. It has to be in place before the start; cleanup()
    // restores the host.
    ErpTestDatabase::exec(
        m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = 3",
        {hostDaLinha.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(hostDaLinha)});
    const int antes = lastId();
    const quint16 porta = startVimbrel();
    const QString caixa = CaixaVimbrel(preEtiqueta, 20500);

    auto esteira = Conectar(porta, de);
    QVERIFY(esteira);
    esteira->write(caixa.toLatin1());
    if (admitido) {
        QByteArray recebido;
        QTRY_COMPARE_WITH_TIMEOUT(recebido += esteira->readAll(), Ok, 10000);
        // No wait is needed: the case expects the record to be there by the time the answer
        // arrives. Comparing the whole list also rules out a second record.
        QCOMPARE(recordsAfter(antes), (QList<QStringList>{{ErrosProducao::GeradoLoteEntrada, caixa}}));
        return;
    }
    // Closed at once, its box never read: the same box from an admitted peer
    // is the only record.
    QTRY_COMPARE_WITH_TIMEOUT(esteira->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(esteira->readAll(), QByteArray());
    auto permitida = Conectar(porta, depois);
    QVERIFY(permitida);
    permitida->write(caixa.toLatin1());
    QByteArray recebido;
    QTRY_COMPARE_WITH_TIMEOUT(recebido += permitida->readAll(), Ok, 10000);
    QCOMPARE(recordsAfter(antes), (QList<QStringList>{{ErrosProducao::GeradoLoteEntrada, caixa}}));
}

void TestEsteiras::vimbrelAnswersOnTheBoxConnection()
{
    const int antes = lastId();
    const quint16 porta = startVimbrel();
    // A connection made first that stays idle (another peer, or the
    // conveyor's own from before a power cut) and the conveyor's new one.
    auto antiga = Conectar(porta);
    auto nova = Conectar(porta);
    QVERIFY(antiga && nova);
    nova->write(CaixaVimbrel(63, 20500).toLatin1());
    QByteArray recebido;
    QTRY_COMPARE_WITH_TIMEOUT(recebido += nova->readAll(), Ok, 10000);
    QCOMPARE(recordsAfter(antes).size(), 1);
    // Each connection gets its own boxes' answers, and only those.
    antiga->write("HELLO WORLD\r\n");
    nova->write(CaixaVimbrel(66, 20500).toLatin1());
    QByteArray daAntiga, daNova;
    const QByteArray erro = platform::CodePage().encode("400: " + ErrosProducao::ERROR_0001);
    QTRY_VERIFY_WITH_TIMEOUT((daAntiga += antiga->readAll()).size() >= erro.size() &&
                                 (daNova += nova->readAll()).size() >= Ok.size(),
                             10000);
    QCOMPARE(recordsAfter(antes).size(), 3);
    // An exact match also proves that the first box's answer never came here: this is the first
    // time the idle connection is read.
    QCOMPARE(daAntiga, erro);
    QCOMPARE(daNova, Ok);
}

void TestEsteiras::vimbrelFullMakesRoomForTheConveyor()
{
    const int antes = lastId();
    const quint16 porta = startVimbrel();
    // As many idle connections as the station keeps; the first one then
    // sends a box, so the second is the one quiet the longest.
    std::vector<std::unique_ptr<QTcpSocket>> ociosas;
    // Filled exactly to the limit, so the next connection is the first that needs room made for
    // it.
    for (int i = 0; i < TLigacaoVimbrel::MaximoConexoes; ++i) {
        ociosas.push_back(Conectar(porta));
        QVERIFY(ociosas.back());
    }
    ociosas[0]->write(CaixaVimbrel(69, 20500).toLatin1());
    QByteArray recebido;
    // The answer shows that the station has dealt with the box, so this connection counts as
    // recently used before the next one arrives.
    QTRY_COMPARE_WITH_TIMEOUT(recebido += ociosas[0]->readAll(), Ok, 10000);

    auto esteira = Conectar(porta);
    QVERIFY(esteira);
    esteira->write(CaixaVimbrel(72, 20500).toLatin1());
    recebido.clear();
    // Being connected would not prove admission, but an answer does.
    QTRY_COMPARE_WITH_TIMEOUT(recebido += esteira->readAll(), Ok, 10000);
    QCOMPARE(recordsAfter(antes).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(ociosas[1]->state(), QAbstractSocket::UnconnectedState, 5000);
    // Exactly one connection pays for the new one. The wait above ran the event loop, so another
    // close would have had its chance to show in these states.
    for (size_t i = 0; i < ociosas.size(); ++i)
        if (i != 1)
            QCOMPARE(ociosas[i]->state(), QAbstractSocket::ConnectedState);
}

void TestEsteiras::vimbrelFloodLosesOnlyItsOwnMessages()
{
    const int antes = lastId();
    const quint16 porta = startVimbrel();
    auto inundacao = Conectar(porta);
    auto esteira = Conectar(porta);
    QVERIFY(inundacao && esteira);
    // Gives 1000 numbered lines from `de`: lixo(0) is LIXO 0 to LIXO 999 and lixo(1000) goes on to
    // LIXO 1999. Distinct numbers keep a line from being taken for a repeat of the one before.
    const auto lixo = [](int de) {
        QByteArray b;
        for (int i = de; i < de + 1000; ++i)
            b += "LIXO " + QByteArray::number(i) + "\r\n";
        return b;
    };
    const QList<int> caixas{75, 78, 81, 84, 87};
    QByteArray boxes;
    for (int p : caixas)
        boxes += CaixaVimbrel(p, 20500).toLatin1();
    // Junk on one connection before and after the conveyor's boxes on the other.
    inundacao->write(lixo(0));
    // write() only fills the socket's buffer; this pushes the junk out now, before the boxes are
    // written on the other connection.
    inundacao->waitForBytesWritten(5000);
    esteira->write(boxes);
    esteira->waitForBytesWritten(5000);
    inundacao->write(lixo(1000));

    QByteArray recebido;
    // The long limit leaves time for the junk that the station does keep and has to work through
    // between the boxes.
    QTRY_VERIFY_WITH_TIMEOUT((recebido += esteira->readAll()).size() >= Ok.size() * caixas.size(), 120000);
    QCOMPARE(recebido, Ok.repeated(caixas.size()));
    QStringList gravadas, lixoGravado;
    // Sorted by the text, not by the code, so a box recorded with an error would land among the
    // boxes and fail the comparison.
    for (const QStringList &r : recordsAfter(antes))
        (r.at(1).startsWith("LIXO") ? lixoGravado : gravadas) << r.join('|');
    QStringList esperadas;
    for (int p : caixas)
        esperadas << ErrosProducao::GeradoLoteEntrada + '|' + CaixaVimbrel(p, 20500);
    QCOMPARE(gravadas, esperadas);
    // The flood lost most of its own lines.
    QVERIFY2(lixoGravado.size() < 1000, qPrintable(QString::number(lixoGravado.size())));
}

namespace {

// The Asuan PLC: the station's flag, the PLC's flag and the 32 data tags.
class PlcNaThread : public sim::PlcTagServerThread
{
public:
    PlcNaThread() : PlcTagServerThread(itens(), {"DTR"}) {}
    // Static because the constructor calls it before the object exists. The order matters too: the
    // Asuan case compares it with the names the station registered.
    static QStringList itens()
    {
        QStringList n{"DSR", "DTR"};
        for (int i = 0; i < 32; ++i)
            n << QString("DADOS[%1]").arg(i);
        return n;
    }
    // The box string in the data tags, one character code each.
    void caixa(const QString &texto, const QString &estragado = {})
    {
        // The whole text is set in one run(). A character goes in as its decimal code, "0" as
        // "48", and tags beyond the text are emptied. `estragado` is written last, over the fourth
        // character.
        run([&] {
            for (int i = 0; i < 32; ++i)
                server().setValue(QString("DADOS[%1]").arg(i),
                                  i < texto.size() ? QString::number(texto.at(i).unicode()) : QString());
            if (!estragado.isEmpty())
                server().setValue("DADOS[3]", estragado);
        });
    }
};

} // namespace

void TestEsteiras::asuanTakesBoxesOnTheRisingEdge()
{
    PlcNaThread plc;
    ErpTestDatabase::exec(
        m_host,
        "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ?, PLC_TAG_IDENTIFICADOR = 'DTR', "
        "PLC_TAG_READ_ITEM1 = 'DADOS', PLC_TAG_WRITE_ITEM1 = 'DSR' "
        "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
        {plc.serverName()});
    // A flag already up when the station starts is no box.
    plc.caixa(CaixaVimbrel(36, 20500));
    plc.setValue("DTR", "1");
    const int antes = lastId();
    start(1);
    auto *ligacao = dynamic_cast<TLigacaoAsuan *>(&m_janela->ThreadAtual()->Ligacao());
    QVERIFY(ligacao);
    QCOMPARE(ligacao->Sessao()->NomesRegistrados(), PlcNaThread::itens());
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("W DSR=1") >= 1, 5000);
    // Twenty readings of a raised flag give the station ample chance to take the box by mistake.
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("R DTR=1") >= 20, 5000);
    QCOMPARE(recordsAfter(antes).size(), 0);

    // Down, then up: one box, however long the flag stays up.
    plc.setValue("DTR", "0");
    // The station polls the flag, so a drop between two readings would go unseen. Waiting for a
    // reading of 0 makes sure that the next 1 is an edge.
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("R DTR=0") >= 1, 5000);
    plc.setValue("DTR", "1");
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 1, 10000);
    const int leiturasAntes = plc.count("R DTR=1");
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("R DTR=1") >= leiturasAntes + 20, 5000);
    QCOMPARE(recordsAfter(antes).size(), 1);
    QCOMPARE(recordsAfter(antes).at(0),
             (QStringList{ErrosProducao::GeradoLoteEntrada, CaixaVimbrel(36, 20500)}));
    // Busy while it worked on the box, free again after it.
    QStringList dsr = plc.log().filter("W DSR");
    // The last two writes are compared because DSR was also set when the station started.
    QCOMPARE(dsr.mid(dsr.size() - 2), (QStringList{"W DSR=0", "W DSR=1"}));

    // A box without pieces, then a data tag that is no character code.
    const auto proxima = [&](const QString &texto, const QString &estragado = {}) {
        plc.setValue("DTR", "0");
        const int zeros = plc.count("R DTR=0");
        QTRY_VERIFY(plc.count("R DTR=0") > zeros);
        plc.caixa(texto, estragado);
        plc.setValue("DTR", "1");
    };
    proxima(CaixaVimbrel(39, 20500, 0));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 2, 10000);
    proxima(CaixaVimbrel(42, 20500), "x");
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 3, 10000);
    // The box with 0 pieces falls outside the 1 to 10 accepted. In the next one DADOS[3] holds
    // "x", so the record keeps the three characters read before it, "000".
    QCOMPARE(recordsAfter(antes).at(1).first(), ErrosProducao::ERROR_0010);
    QCOMPARE(recordsAfter(antes).at(2), (QStringList{ErrosProducao::ERROR_9997, "000"}));

    // The PLC goes away: one fault recorded, however long it is gone; back,
    // it is used again without anyone.
    plc.setValue("DTR", "0");
    QTRY_VERIFY(plc.count("R DTR=0") > 0);
    plc.close();
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 4, 10000);
    QCOMPARE(recordsAfter(antes).at(3).first(), ErrosProducao::ERROR_9996);
    // Long enough for further attempts to connect, none of which may add a record.
    QTest::qWait(2500);
    QCOMPARE(recordsAfter(antes).size(), 4);
    QVERIFY(plc.reopen());
    // Counted after the reopening, so the next DSR=1 shows the station ready on the new connection
    // and not on the old one.
    const int dsrAntes = plc.count("W DSR=1");
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("W DSR=1") > dsrAntes, 10000);
    proxima(CaixaVimbrel(45, 21000));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 5, 10000);
    QCOMPARE(recordsAfter(antes).at(4).first(), ErrosProducao::GeradoLoteEntrada);

    // The stop tells the PLC first, then lets go of the connection.
    const int desconexoes = plc.count("disconnected");
    const int eventosAntes = int(plc.log().size());
    m_janela->btnInicio->click();
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("disconnected") > desconexoes, 5000);
    const QStringList e = plc.log().mid(eventosAntes);
    // The stop writes DSR once, to 0, and does so while the connection still stands, so the PLC
    // isn't left seeing a station that is ready.
    QCOMPARE(e.filter("W DSR"), QStringList{"W DSR=0"});
    QVERIFY(e.indexOf("W DSR=0") < e.indexOf("disconnected"));
}

void TestEsteiras::asuanWithoutServerDoesNotStart()
{
    // PortaLivre() has closed its server again, so nobody should be listening at this address.
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ? "
                          "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
                          {QString("127.0.0.1:%1").arg(PortaLivre())});
    // start() can't be used here, since it requires a thread after the click and this case
    // requires that there is none.
    m_janela = new TF_ProducaoAutomatizada;
    m_janela->show();
    m_janela->DBLookupComboBox1->setCurrentIndex(
        m_janela->DBLookupComboBox1->findText("LINHA 01", Qt::MatchStartsWith));
    m_janela->btnInicio->click();
    QVERIFY(!m_janela->ThreadAtual());
    QCOMPARE(m_janela->btnInicio->text(), QString("Iniciar"));
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(m_recorder.messages().first().text, ErrosProducao::ERROR_9995);
    QCOMPARE(m_recorder.messages().first().caption, QString(".:: Advertência ::."));
}

// The window and its widgets need the QApplication that this main creates before it runs the
// cases.
QTEST_MAIN(TestEsteiras)
#include "test_esteiras.moc"
