// What every kind of line must do, whatever its devices: the real window and
// reading thread on a real ERP database, each line's other end played on
// pseudo-terminals, loopback sockets or a PLC tag server. One row per kind:
// a new kind of line without its row here fails everyKindHasARow.

#include "erpfixture.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "ptypair.h"
#include "shared/U_Datamodule_Library.h"
#include "simulatedscale.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"
#include "station/ligacoes/U_LigacaoLinha.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

namespace {

// A box string of the demo: product 12345, pre-label 1000000000 + `pre`
// (line 04's demo pre-labels), two pieces, `gramas` when the line weighs it.
QString CaixaDemo(int pre, int gramas = 20500)
{
    return QStringLiteral("000012345%1R1002%").arg(1000000000 + pre) + QString::number(gramas) +
           QLatin1Char('g');
}

quint16 PortaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// The other end of a line, as its kind meets the station.
class Par
{
public:
    virtual ~Par() = default;
    // The demo line that works with this kind.
    virtual int Linha() const = 0;
    // Points the ERP at the peer; before the station starts.
    virtual bool Preparar(QSqlDatabase host) = 0;
    // The station is up: the peer meets it.
    virtual bool Encontrar(TF_ProducaoAutomatizada &janela) = 0;
    // Puts box `pre` on the line.
    virtual void Caixa(TF_ProducaoAutomatizada &janela, int pre) = 0;
    // The line says the last box again, as lines do.
    virtual void Repetir(TF_ProducaoAutomatizada &janela) = 0;
    // Something that is no box.
    virtual void Lixo(TF_ProducaoAutomatizada &janela) = 0;
    // Goes away (a box then, where the line can still hand one), and comes back.
    virtual void Sumir(TF_ProducaoAutomatizada &janela, int pre) = 0;
    virtual bool Voltar(TF_ProducaoAutomatizada &janela) = 0;
    // The box string a box of this kind is recorded with.
    virtual QString Gravada(int pre) const { return CaixaDemo(pre); }
};

// A barcode reader and a serial scale on pseudo-terminals.
class ParLeitor : public Par
{
public:
    int Linha() const override { return 4; }
    bool Preparar(QSqlDatabase host) override
    {
        ErpTestDatabase::exec(host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 500 "
                                    "WHERE ID_LINHA_PRODUCAO = 4");
        m_balanca.setFrame("\x02S  020500\r");
        m_balanca.start();
        qputenv("PRODUCAO_SERIAL_COM1", m_balanca.portPath().toUtf8());
        qputenv("PRODUCAO_SERIAL_COM2", m_leitor.slavePath().toUtf8());
        return m_leitor.isValid() && m_balanca.isValid();
    }
    bool Encontrar(TF_ProducaoAutomatizada &) override { return true; }
    void Caixa(TF_ProducaoAutomatizada &janela, int pre) override
    {
        m_ultimo = QByteArray::number(12345).rightJustified(9, '0') + QByteArray::number(1000000000 + pre) +
                   "R1002%";
        Ler(janela, m_ultimo);
    }
    void Repetir(TF_ProducaoAutomatizada &janela) override { Ler(janela, m_ultimo); }
    void Lixo(TF_ProducaoAutomatizada &janela) override { Ler(janela, "HELLO WORLD"); }
    void Sumir(TF_ProducaoAutomatizada &janela, int pre) override
    {
        // The scale goes quiet: a box read meanwhile has no weight.
        m_balanca.stop();
        Caixa(janela, pre);
    }
    bool Voltar(TF_ProducaoAutomatizada &) override
    {
        m_balanca.start();
        return true;
    }

private:
    void Ler(TF_ProducaoAutomatizada &janela, const QByteArray &texto)
    {
        // The thread clears the reader's text before each box: the box is
        // read once the thread waits for it, after the window has emptied
        // the ports as the thread asked.
        QTRY_VERIFY_WITH_TIMEOUT(janela.Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
        QCoreApplication::processEvents();
        QVERIFY(m_leitor.write(texto + "\r"));
    }
    sim::PtyPair m_leitor;
    sim::SimulatedScale m_balanca{10};
    QByteArray m_ultimo;
};

// A conveyor whose messages are box strings on TCP; `Linha()`'s port.
class ParTcp : public Par
{
public:
    bool Voltar(TF_ProducaoAutomatizada &janela) override { return Encontrar(janela); }
    void Repetir(TF_ProducaoAutomatizada &) override { Escrever(m_ultimo); }

protected:
    void Escrever(const QByteArray &bytes)
    {
        m_ultimo = bytes;
        QVERIFY(m_conexao);
        m_conexao->write(bytes);
        QVERIFY(m_conexao->flush() || m_conexao->bytesToWrite() == 0);
    }
    std::unique_ptr<QTcpSocket> m_conexao;
    QByteArray m_ultimo;
};

// Vimbrel: the station listens; the conveyor connects and is answered.
class ParVimbrel : public ParTcp
{
public:
    int Linha() const override { return 3; }
    bool Preparar(QSqlDatabase host) override
    {
        m_porta = PortaLivre();
        ErpTestDatabase::exec(host,
                              "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ?, "
                              "HOST_AUTOMATIZACAO = '127.0.0.1' WHERE ID_LINHA_PRODUCAO = 3",
                              {m_porta});
        return m_porta != 0;
    }
    bool Encontrar(TF_ProducaoAutomatizada &) override
    {
        // The station's watch listens again should the port have been taken a moment.
        return QTest::qWaitFor(
            [this] {
                m_conexao = std::make_unique<QTcpSocket>();
                m_conexao->connectToHost(QHostAddress::LocalHost, m_porta);
                return m_conexao->waitForConnected(1000);
            },
            15000);
    }
    void Caixa(TF_ProducaoAutomatizada &, int pre) override { Escrever(CaixaDemo(pre).toLatin1()); }
    void Lixo(TF_ProducaoAutomatizada &) override { Escrever("HELLO WORLD\r\n"); }
    void Sumir(TF_ProducaoAutomatizada &, int) override { m_conexao->abort(); }

private:
    quint16 m_porta = 0;
};

// Aplipack: the conveyor listens; the station connects and only hears.
class ParAplipack : public ParTcp
{
public:
    int Linha() const override { return 2; }
    bool Preparar(QSqlDatabase host) override
    {
        if (!m_servidor.listen(QHostAddress::LocalHost))
            return false;
        ErpTestDatabase::exec(host,
                              "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', "
                              "PORT_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = 2",
                              {m_servidor.serverPort()});
        return true;
    }
    bool Encontrar(TF_ProducaoAutomatizada &) override
    {
        if (!QTest::qWaitFor([this] { return m_servidor.hasPendingConnections(); }, 15000))
            return false;
        m_conexao.reset(m_servidor.nextPendingConnection());
        m_conexao->setParent(nullptr);
        return true;
    }
    void Caixa(TF_ProducaoAutomatizada &, int pre) override
    {
        Escrever(QStringLiteral("01A%1;012345002;20.50\r\n").arg(pre, 6, 10, QLatin1Char('0')).toLatin1());
    }
    void Lixo(TF_ProducaoAutomatizada &) override { Escrever("01NO LEIDO\r\n"); }
    void Sumir(TF_ProducaoAutomatizada &, int) override { m_conexao->abort(); }

private:
    QTcpServer m_servidor;
};

// Asuan: the PLC's tags; a box is the rise of its data-ready flag.
class ParAsuan : public Par
{
public:
    int Linha() const override { return 1; }
    bool Preparar(QSqlDatabase host) override
    {
        ErpTestDatabase::exec(
            host,
            "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ?, PLC_TAG_IDENTIFICADOR = 'DTR', "
            "PLC_TAG_READ_ITEM1 = 'DADOS', PLC_TAG_WRITE_ITEM1 = 'DSR' "
            "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
            {m_plc.serverName()});
        m_plc.setValue("DTR", "0");
        return true;
    }
    bool Encontrar(TF_ProducaoAutomatizada &) override
    {
        return QTest::qWaitFor([this] { return m_plc.count("W DSR=1") >= 1; }, 10000);
    }
    void Caixa(TF_ProducaoAutomatizada &, int pre) override { Subir(CaixaDemo(pre)); }
    void Repetir(TF_ProducaoAutomatizada &) override
    {
        // The flag stays up: however long, the box was taken once.
        const int lidas = m_plc.count("R DTR=1");
        QTRY_VERIFY_WITH_TIMEOUT(m_plc.count("R DTR=1") >= lidas + 20, 5000);
    }
    void Lixo(TF_ProducaoAutomatizada &) override { Subir(CaixaDemo(93), "x"); }
    void Sumir(TF_ProducaoAutomatizada &, int) override
    {
        Descer();
        m_plc.close();
    }
    bool Voltar(TF_ProducaoAutomatizada &) override
    {
        const int livres = m_plc.count("W DSR=1");
        return m_plc.reopen() && QTest::qWaitFor([&] { return m_plc.count("W DSR=1") > livres; }, 10000);
    }

private:
    void Descer()
    {
        m_plc.setValue("DTR", "0");
        const int zeros = m_plc.count("R DTR=0");
        QTRY_VERIFY_WITH_TIMEOUT(m_plc.count("R DTR=0") > zeros, 5000);
    }
    void Subir(const QString &texto, const QString &estragado = {})
    {
        Descer();
        m_plc.run([&] {
            for (int i = 0; i < 32; ++i)
                m_plc.server().setValue(QString("DADOS[%1]").arg(i),
                                        i < texto.size() ? QString::number(texto.at(i).unicode())
                                                         : QString());
            if (!estragado.isEmpty())
                m_plc.server().setValue("DADOS[3]", estragado);
        });
        m_plc.setValue("DTR", "1");
    }
    static QStringList Itens()
    {
        QStringList n{"DSR", "DTR"};
        for (int i = 0; i < 32; ++i)
            n << QString("DADOS[%1]").arg(i);
        return n;
    }
    sim::PlcTagServerThread m_plc{Itens(), {"DTR"}};
};

// Every kind of the station's kinds table, by its supplier ("" is the scale and reader).
const std::map<QString, std::function<std::unique_ptr<Par>()>> &Pares()
{
    static const std::map<QString, std::function<std::unique_ptr<Par>()>> pares{
        {QString(), [] { return std::make_unique<ParLeitor>(); }},
        {QStringLiteral("Vimbrel"), [] { return std::make_unique<ParVimbrel>(); }},
        {QStringLiteral("Aplipack"), [] { return std::make_unique<ParAplipack>(); }},
        {QStringLiteral("Asuan"), [] { return std::make_unique<ParAsuan>(); }},
    };
    return pares;
}

} // namespace

class TestLigacoesContrato : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyKindHasARow();
    void everyKindKeepsTheContract_data();
    void everyKindKeepsTheContract();

private:
    QList<QStringList> recordsAfter(int id) const { return ErpTestDatabase::recordsAfter(m_host, id); }
    int lastId() const { return ErpTestDatabase::lastRecordId(m_host); }
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    QPointer<TF_ProducaoAutomatizada> m_janela;
    QTemporaryDir m_tmp;
};

void TestLigacoesContrato::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    qunsetenv("ClientName");
    // Box labels go to a file of the test's own, without the confirmation pause.
    qputenv("PRODUCAO_PRINTER_LPT1", m_tmp.filePath("LPT1").toUtf8());
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestLigacoesContrato::cleanupTestCase()
{
    closeHost(m_host, m_dm);
    platform::ui::MessageService::installRecorder(nullptr);
}

void TestLigacoesContrato::cleanup()
{
    if (QTest::currentTestFailed()) {
        for (const auto &m : m_recorder.messages())
            qWarning().noquote() << "message:" << m.caption << m.text;
        if (m_janela)
            for (const QString &l : m_janela->Estado()->LinhasMonitoradas())
                qWarning().noquote() << "log:" << l;
    }
    m_recorder.clear();
    if (m_janela) {
        m_janela->close();
        delete m_janela;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela, 10000);
}

void TestLigacoesContrato::everyKindHasARow()
{
    QStringList comPar;
    for (const auto &[fornecedor, fazer] : Pares())
        comPar << fornecedor;
    QStringList tipos = TLigacaoLinha::Fornecedores();
    tipos.sort();
    QCOMPARE(comPar, tipos);
    // The line each peer plays is of its kind.
    for (const auto &[fornecedor, fazer] : Pares()) {
        const QString doBanco =
            ErpTestDatabase::scalar(m_host,
                                    "SELECT COALESCE(FORNECEDOR_ESTEIRA_AUTOMAT, '') FROM "
                                    "ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = ?",
                                    {fazer()->Linha()})
                .toString();
        QVERIFY2(fornecedor.isEmpty() ? !TLigacaoLinha::Fornecedores().mid(1).contains(doBanco)
                                      : doBanco == fornecedor,
                 qPrintable(doBanco));
    }
}

void TestLigacoesContrato::everyKindKeepsTheContract_data()
{
    QTest::addColumn<QString>("fornecedor");
    QTest::addColumn<int>("pre");           // the first of the row's pre-labels (pre, pre + 3, pre + 6)
    QTest::addColumn<bool>("repeteGrava");  // the same box again is another reading
    QTest::addColumn<QString>("erroLixo");  // what a message that is no box is recorded as
    QTest::addColumn<QString>("erroSumiu"); // recorded while the peer is gone (empty: nothing)
    QTest::newRow("scale and reader")
        << QString() << 3 << true << ErrosProducao::ERROR_0019 << ErrosProducao::ERROR_0002;
    QTest::newRow("Vimbrel") << "Vimbrel" << 12 << false << ErrosProducao::ERROR_0001 << QString();
    QTest::newRow("Aplipack") << "Aplipack" << 21 << false << ErrosProducao::ERROR_0023 << QString();
    QTest::newRow("Asuan") << "Asuan" << 30 << false << ErrosProducao::ERROR_9997
                           << ErrosProducao::ERROR_9996;
}

void TestLigacoesContrato::everyKindKeepsTheContract()
{
    QFETCH(QString, fornecedor);
    QFETCH(int, pre);
    QFETCH(bool, repeteGrava);
    QFETCH(QString, erroLixo);
    QFETCH(QString, erroSumiu);
    const std::unique_ptr<Par> par = Pares().at(fornecedor)();
    QVERIFY(par->Preparar(m_host));
    const int antes = lastId();

    m_janela = new TF_ProducaoAutomatizada;
    m_janela->show();
    m_janela->cbMonitorar->setChecked(true);
    const int indice = m_janela->DBLookupComboBox1->findText(QStringLiteral("LINHA 0%1").arg(par->Linha()),
                                                             Qt::MatchStartsWith);
    QVERIFY(indice >= 0);
    m_janela->DBLookupComboBox1->setCurrentIndex(indice);
    m_janela->btnInicio->click();
    QVERIFY(m_janela->ThreadAtual());
    QVERIFY(par->Encontrar(*m_janela));

    // A box is recorded as accepted.
    QList<QStringList> esperados{{ErrosProducao::GeradoLoteEntrada, par->Gravada(pre)}};
    par->Caixa(*m_janela, pre);
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes), esperados, 10000);

    // The same box again: a conveyor repeating itself brings nothing new; a
    // reader reading the label again is a box of its own, not accepted twice.
    par->Repetir(*m_janela);
    if (repeteGrava) {
        QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), 2, 10000);
        QVERIFY(recordsAfter(antes).at(1).first() != ErrosProducao::GeradoLoteEntrada);
        esperados = recordsAfter(antes);
    }

    // What is no box is recorded as rejected, and the line goes on.
    par->Lixo(*m_janela);
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), esperados.size() + 1, 10000);
    QVERIFY2(recordsAfter(antes).last().first().startsWith(erroLixo),
             qPrintable(recordsAfter(antes).last().join('|')));
    esperados = recordsAfter(antes);

    // The peer goes away and comes back: the station meets it again by itself.
    par->Sumir(*m_janela, pre + 6);
    if (!erroSumiu.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes).size(), esperados.size() + 1, 15000);
        QVERIFY2(recordsAfter(antes).last().first().startsWith(erroSumiu),
                 qPrintable(recordsAfter(antes).last().join('|')));
        esperados = recordsAfter(antes);
    }
    QVERIFY(par->Voltar(*m_janela));
    par->Caixa(*m_janela, pre + 3);
    esperados << QStringList{ErrosProducao::GeradoLoteEntrada, par->Gravada(pre + 3)};
    QTRY_COMPARE_WITH_TIMEOUT(recordsAfter(antes), esperados, 15000);

    // A stop while the link waits for the next box ends the thread.
    QPointer<TThreadLeitura> thread = m_janela->ThreadAtual();
    QVERIFY(thread);
    m_janela->btnInicio->click();
    QTRY_VERIFY_WITH_TIMEOUT(!thread, 10000);
    QCOMPARE(m_janela->btnInicio->text(), QString("Iniciar"));
    QCOMPARE(recordsAfter(antes), esperados);
}

QTEST_MAIN(TestLigacoesContrato)
#include "test_ligacoes_contrato.moc"
