// The conveyor lines end to end inside the station: the real window and
// reading thread on a real ERP database, the conveyor played by a socket of
// the test on loopback.

#include "erpfixture.h"
#include "platform/codepage.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "shared/U_Datamodule_Library.h"
#include "station/U_ErrosProducao.h"
#include "station/U_LigacaoAsuan.h"
#include "station/U_ProducaoAutomatizada.h"
#include "station/U_ThreadLeitura.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace {

// Demo pre-labels of line 04: 1000000003 (A000003) and 1000000006 (A000006)
// are product 12345, accepted from 14.5 to 34.5 kg with 1 to 10 pieces.
QString CaixaVimbrel(int preEtiqueta, int gramas, int pecas = 2)
{
    return QStringLiteral("000012345%1R10%2%%3g")
        .arg(1000000000 + preEtiqueta)
        .arg(pecas, 2, 10, QLatin1Char('0'))
        .arg(gramas);
}

QByteArray TextoAplipack(int preEtiqueta, const QString &peso, const QString &produto = "012345")
{
    return (QStringLiteral("01A%1;").arg(preEtiqueta, 6, 10, QLatin1Char('0')) + produto + "002;" + peso +
            "\r\n")
        .toLatin1();
}

quint16 PortaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

} // namespace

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
    void asuanTakesBoxesOnTheRisingEdge();
    void asuanWithoutServerDoesNotStart();

private:
    void start(int linha);
    int records() const;
    QList<QStringList> recordsAfter(int id) const;
    int lastId() const;
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    QPointer<TF_ProducaoAutomatizada> m_janela;
    QTemporaryDir m_tmp;
};

void TestEsteiras::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    qunsetenv("ClientName");
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_host = m_erp->connect("host");
    m_dm = std::make_unique<TDataModule_Library>();
    m_dm->Database1.attach("host");
}

void TestEsteiras::cleanupTestCase()
{
    m_dm.reset();
    m_host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
    platform::ui::MessageService::installRecorder(nullptr);
}

void TestEsteiras::init()
{
    m_recorder.clear();
}

void TestEsteiras::cleanup()
{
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
    m_janela->cbMonitorar->setChecked(true);
    const int indice =
        m_janela->DBLookupComboBox1->findText(QStringLiteral("LINHA 0%1").arg(linha), Qt::MatchStartsWith);
    QVERIFY(indice >= 0);
    m_janela->DBLookupComboBox1->setCurrentIndex(indice);
    m_janela->btnInicio->click();
    QVERIFY2(m_janela->ThreadAtual(),
             qPrintable(m_recorder.messages().isEmpty() ? QString("no thread")
                                                        : m_recorder.messages().first().text));
}

int TestEsteiras::lastId() const
{
    return ErpTestDatabase::scalar(
               m_host, "SELECT COALESCE(MAX(ID_PRODUCAO_AUTOMATICA), 0) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA")
        .toInt();
}

// Message and box string of each record after `id`, oldest first.
QList<QStringList> TestEsteiras::recordsAfter(int id) const
{
    QSqlQuery q(m_host);
    q.prepare("SELECT MENSAGEM_ERRO, STRING_PLC FROM ORVEX_PCP.PRODUCAO_AUTOMATICA "
              "WHERE ID_PRODUCAO_AUTOMATICA > ? ORDER BY ID_PRODUCAO_AUTOMATICA");
    q.addBindValue(id);
    q.exec();
    QList<QStringList> r;
    while (q.next())
        r << QStringList{q.value(0).toString(), q.value(1).toString()};
    return r;
}

void TestEsteiras::vimbrelFramesAnswersAndRepeats()
{
    const quint16 porta = PortaLivre();
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ? "
                          "WHERE ID_LINHA_PRODUCAO = 3",
                          {porta});
    const int antes = lastId();
    start(3);
    QTcpSocket esteira;
    esteira.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(esteira.waitForConnected(5000));

    // Two box strings in one write, a third split over two writes, the third
    // again (the conveyor repeating itself), a text that is no box string, a
    // light box.
    const QString a = CaixaVimbrel(3, 20500), b = CaixaVimbrel(6, 21000), c = CaixaVimbrel(9, 22000);
    esteira.write((a + b).toLatin1());
    esteira.write(c.left(12).toLatin1());
    esteira.flush();
    QTest::qWait(20);
    esteira.write(c.mid(12).toLatin1());
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 3, 10000);
    esteira.write(c.toLatin1());
    esteira.write("HELLO WORLD\r\n");
    esteira.write(CaixaVimbrel(12, 10000).toLatin1());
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
    QTRY_VERIFY_WITH_TIMEOUT((recebido += esteira.readAll()).size() >= esperado.size(), 5000);
    QCOMPARE(recebido, esperado);
    QVERIFY(recebido.contains("Transa\xe7\xe3o"));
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
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', "
                          "PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = 2",
                          {servidor.serverPort()});
    const int antes = lastId();
    start(2);
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 5000);
    std::unique_ptr<QTcpSocket> estacao(servidor.nextPendingConnection());

    // Two texts in one write; the same text again; one the conveyor could not read.
    estacao->write(TextoAplipack(21, "20.50") + TextoAplipack(24, "21.00"));
    estacao->write(TextoAplipack(24, "21.00"));
    estacao->write("01NO LEIDO\r\n");
    estacao->write(TextoAplipack(27, "2O.5O"));           // weight not a number
    estacao->write(TextoAplipack(30, "20.50", "12A45X")); // product not a number
    estacao->write(TextoAplipack(999999, "20.50"));       // no such pre-label
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 6, 10000);
    const QList<QStringList> r = recordsAfter(antes);
    QCOMPARE(r.at(0), (QStringList{ErrosProducao::GeradoLoteEntrada, "0000123451000000021R1002%20500g"}));
    QCOMPARE(r.at(1), (QStringList{ErrosProducao::GeradoLoteEntrada, "0000123451000000024R1002%21000g"}));
    QCOMPARE(r.at(2), (QStringList{ErrosProducao::ERROR_0023, "01NO LEIDO"}));
    QCOMPARE(r.at(3).first(), ErrosProducao::ERROR_0002);
    QCOMPARE(r.at(4).first(), ErrosProducao::ERROR_0001);
    QCOMPARE(r.at(5), (QStringList{ErrosProducao::ERROR_0004, "01A999999;012345002;20.50"}));

    // The conveyor's server goes away and comes back: the station connects again by itself.
    estacao->abort();
    QTRY_VERIFY_WITH_TIMEOUT(servidor.hasPendingConnections(), 10000);
    estacao.reset(servidor.nextPendingConnection());
    estacao->write(TextoAplipack(33, "19.00"));
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 7, 10000);
    QCOMPARE(recordsAfter(antes).at(6).first(), ErrosProducao::GeradoLoteEntrada);
}

namespace {

// The Asuan PLC: the station's flag, the PLC's flag and the 32 data tags.
class PlcNaThread : public sim::PlcTagServerThread
{
public:
    PlcNaThread() : PlcTagServerThread(itens(), {"DTR"}) {}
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
    QTRY_VERIFY_WITH_TIMEOUT(plc.count("R DTR=1") >= 20, 5000);
    QCOMPARE(recordsAfter(antes).size(), 0);

    // Down, then up: one box, however long the flag stays up.
    plc.setValue("DTR", "0");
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
    QCOMPARE(recordsAfter(antes).at(1).first(), ErrosProducao::ERROR_0010);
    QCOMPARE(recordsAfter(antes).at(2), (QStringList{ErrosProducao::ERROR_9997, "000"}));

    // The PLC goes away: one fault recorded, however long it is gone; back,
    // it is used again without anyone.
    plc.setValue("DTR", "0");
    QTRY_VERIFY(plc.count("R DTR=0") > 0);
    plc.close();
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 4, 10000);
    QCOMPARE(recordsAfter(antes).at(3).first(), ErrosProducao::ERROR_9996);
    QTest::qWait(2500);
    QCOMPARE(recordsAfter(antes).size(), 4);
    QVERIFY(plc.reopen());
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
    QCOMPARE(e.filter("W DSR"), QStringList{"W DSR=0"});
    QVERIFY(e.indexOf("W DSR=0") < e.indexOf("disconnected"));
}

void TestEsteiras::asuanWithoutServerDoesNotStart()
{
    ErpTestDatabase::exec(m_host,
                          "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ? "
                          "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
                          {QString("127.0.0.1:%1").arg(PortaLivre())});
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

QTEST_MAIN(TestEsteiras)
#include "test_esteiras.moc"
