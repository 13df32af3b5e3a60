// An Asuan station against a PLC that keeps the handshake as fast as it can:
// DTR falls as soon as the station says it is busy (DSR "0"), and the next
// box rises at any moment of the station's poll pause after the station says
// it is free (DSR "1"). The real window and reading thread, the real PLC
// client library and the sim's tag server on loopback: every box is taken,
// once, in order.

#include "erpfixture.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>

namespace {

QStringList Itens()
{
    QStringList n{"DSR", "DTR"};
    for (int i = 0; i < 32; ++i)
        n << QString("DADOS[%1]").arg(i);
    return n;
}

// Box `i`: a pre-label the ERP does not know, so its record is quick to
// write ("ERROR_0004") and tells the boxes apart.
// The station's reads of the first data tag: one for each box it took.
int LeiturasDaCaixa(sim::PlcTagServerThread &plc)
{
    int n = 0;
    for (const QString &e : plc.log())
        n += e.startsWith(QLatin1String("R DADOS[0]=")) ? 1 : 0;
    return n;
}

QString Caixa(int i)
{
    return QStringLiteral("000012345%1R1002%20500g").arg(9000000000LL + i);
}

// Serves the window's events (the station's flag writes run there, as soon
// as they are queued) until `pronto`, or `ms` have passed.
bool Esperar(const std::function<bool()> &pronto, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop laco;
    QTimer tique;
    QObject::connect(&tique, &QTimer::timeout, &laco, [&] {
        if (pronto() || t.elapsed() > ms)
            laco.quit();
    });
    tique.start(20);
    if (!pronto())
        laco.exec();
    return pronto();
}

} // namespace

class TestAsuanSubidas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyRiseTakenOnce_data();
    void everyRiseTakenOnce();

private:
    QList<QStringList> recordsAfter(int id) const { return ErpTestDatabase::recordsAfter(m_host, id); }
    int lastId() const { return ErpTestDatabase::lastRecordId(m_host); }
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    QPointer<TF_ProducaoAutomatizada> m_janela;
    std::unique_ptr<sim::PlcTagServerThread> m_plc;
    QTemporaryDir m_tmp;
};

void TestAsuanSubidas::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    qunsetenv("ClientName");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestAsuanSubidas::cleanupTestCase()
{
    closeHost(m_host, m_dm);
    platform::ui::MessageService::installRecorder(nullptr);
}

void TestAsuanSubidas::cleanup()
{
    if (QTest::currentTestFailed()) {
        for (const auto &m : m_recorder.messages())
            qWarning().noquote() << "message:" << m.caption << m.text;
        if (m_plc)
            qWarning().noquote() << "PLC:" << m_plc->log().mid(m_plc->log().size() - 40).join(", ");
    }
    m_recorder.clear();
    // The station stops while its PLC still answers.
    if (m_janela) {
        m_janela->close();
        delete m_janela;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela, 10000);
    m_plc.reset();
    qunsetenv("PRODUCAO_STATION_PLCPOLLMS");
    qunsetenv("PRODUCAO_STATION_PLCFALLWAITMS");
}

void TestAsuanSubidas::everyRiseTakenOnce_data()
{
    // The station's poll pause, and how long the PLC takes to drop DTR
    // once it sees DSR "0" (the station's wait for it set well above).
    QTest::addColumn<int>("pausa");
    QTest::addColumn<int>("queda");
    QTest::newRow("default pause") << 10 << 0;
    QTest::newRow("short pause") << 3 << 0;
    QTest::newRow("slow fall") << 10 << 40;
}

void TestAsuanSubidas::everyRiseTakenOnce()
{
    QFETCH(int, pausa);
    QFETCH(int, queda);
    qputenv("PRODUCAO_STATION_PLCPOLLMS", QByteArray::number(pausa));
    qputenv("PRODUCAO_STATION_PLCFALLWAITMS", "10000");
    // Every offset from 0 to the pause, several times over.
    const int caixas = (pausa + 1) * 6;
    m_plc = std::make_unique<sim::PlcTagServerThread>(Itens(), QStringList{"DTR", "DADOS[0]"});
    sim::PlcTagServerThread &plc = *m_plc;
    ErpTestDatabase::exec(
        m_host,
        "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ?, PLC_TAG_IDENTIFICADOR = 'DTR', "
        "PLC_TAG_READ_ITEM1 = 'DADOS', PLC_TAG_WRITE_ITEM1 = 'DSR' "
        "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
        {plc.serverName()});
    plc.setValue("DTR", "0");

    // The PLC, on its server's thread: DTR down `queda` ms after DSR "0"; on
    // DSR "1" the next box into the data tags and DTR up `i % (pausa + 1)` ms
    // later.
    // Shared with the server's thread, which may outlive this function.
    const auto enviadas = std::make_shared<std::atomic<int>>(0);
    plc.run([&] {
        sim::PlcTagServer &s = plc.server();
        auto fora = std::make_shared<bool>(false); // a box is up, or about to rise
        QObject::connect(
            &s, &sim::PlcTagServer::itemWritten, &s,
            [&s, enviadas, fora, caixas, pausa, queda](const QString &nome, const QString &valor) {
                if (nome != QLatin1String("DSR"))
                    return;
                if (valor == QLatin1String("0")) {
                    *fora = false;
                    if (queda == 0)
                        s.setValue("DTR", "0");
                    else
                        QTimer::singleShot(queda, Qt::PreciseTimer, &s, [&s] { s.setValue("DTR", "0"); });
                    return;
                }
                if (*fora || *enviadas >= caixas)
                    return;
                const int i = (*enviadas)++;
                const QString texto = Caixa(i);
                for (int t = 0; t < 32; ++t)
                    s.setValue(QString("DADOS[%1]").arg(t),
                               t < texto.size() ? QString::number(texto.at(t).unicode()) : QString());
                *fora = true;
                const int atraso = i % (pausa + 1);
                if (atraso == 0)
                    s.setValue("DTR", "1");
                else
                    QTimer::singleShot(atraso, Qt::PreciseTimer, &s, [&s] { s.setValue("DTR", "1"); });
            },
            Qt::DirectConnection);
    });

    const int antes = lastId();
    m_janela = new TF_ProducaoAutomatizada;
    m_janela->show();
    m_janela->DBLookupComboBox1->setCurrentIndex(
        m_janela->DBLookupComboBox1->findText("LINHA 01", Qt::MatchStartsWith));
    m_janela->btnInicio->click();
    QVERIFY(m_janela->ThreadAtual());

    // Box by box: a rise never taken stalls the line, and shows here.
    for (int feitas = 0; feitas < caixas; feitas = int(recordsAfter(antes).size())) {
        if (!Esperar([&] { return int(recordsAfter(antes).size()) > feitas; }, 10000))
            QFAIL(qPrintable(QString("box %1 of %2 was never taken (raised %3 ms after DSR 1)")
                                 .arg(feitas + 1)
                                 .arg(caixas)
                                 .arg(feitas % (pausa + 1))));
    }
    // The last box done, the station free again: nothing more comes.
    QVERIFY(Esperar([&] { return plc.count("W DSR=1") > caixas; }, 10000));

    const QList<QStringList> registros = recordsAfter(antes);
    QCOMPARE(registros.size(), caixas);
    for (int i = 0; i < caixas; ++i)
        QCOMPARE(registros.at(i), (QStringList{ErrosProducao::ERROR_0004, Caixa(i)}));
    QCOMPARE(LeiturasDaCaixa(plc), caixas);
    // Busy, then the fall of DTR seen, then free: never free on a fall unseen.
    const QStringList log = plc.log();
    bool ocupada = false, vistaBaixa = false;
    for (const QString &e : log) {
        if (e == QLatin1String("W DSR=0")) {
            ocupada = true;
            vistaBaixa = false;
        } else if (e == QLatin1String("R DTR=0")) {
            vistaBaixa = true;
        } else if (e == QLatin1String("W DSR=1") && ocupada) {
            QVERIFY2(vistaBaixa, "DSR 1 written before DTR was seen down");
            ocupada = false;
        }
    }
}

QTEST_MAIN(TestAsuanSubidas)
#include "test_asuan_subidas.moc"
