// The reading thread of a scale-and-reader station on real pseudo-terminals:
// the window starts it, a simulated reader and scale feed it boxes, and the
// outcomes land in a real ERP database.

#include "erpfixture.h"
#include "impressorafifo.h"
#include "labels/U_EtiquetasImpressas.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "ptypair.h"
#include "shared/U_Datamodule_Library.h"
#include "simulatedscale.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/dados/U_OrdensSql.h"
#include "station/janela/U_EditorData.h"
#include "station/janela/U_ListaAlarmes.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEtiqueta.h"
#include "station/janela/U_ProducaoAutomatizada.h"
#include "station/ligacoes/U_DispositivosEstacao.h"
#include "tcpscaleserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// STX, stability marker, two fillers and six digits of grams, CR: the demo
// station's scale frame.
QByteArray Quadro(int gramas)
{
    return "\x02S  " + QByteArray::number(gramas).rightJustified(6, '0') + "\r";
}

// A 25-character reader text for a pre-label of the demo.
QByteArray TextoLeitor(qlonglong preEtiqueta, const QByteArray &pecas = "02", int produto = 12345)
{
    return QByteArray::number(produto).rightJustified(9, '0') + QByteArray::number(preEtiqueta) + "R10" +
           pecas + "%";
}

// The demo line's scale on the network at `porta` while it lives; serial again after.
class BalancaNaRede
{
public:
    BalancaNaRede(QSqlDatabase db, quint16 porta) : m_db(std::move(db))
    {
        ErpTestDatabase::exec(
            m_db,
            "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'I', IP = '127.0.0.1', "
            "IP_PORTA = ? WHERE ID_PARAMETRO_BALANCA_ITEM = 1",
            {int(porta)});
    }
    ~BalancaNaRede()
    {
        ErpTestDatabase::exec(m_db,
                              "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'S', IP = NULL, "
                              "IP_PORTA = NULL WHERE ID_PARAMETRO_BALANCA_ITEM = 1");
    }
    BalancaNaRede(const BalancaNaRede &) = delete;
    BalancaNaRede &operator=(const BalancaNaRede &) = delete;

private:
    QSqlDatabase m_db;
};

// A printer that reads what the station sends stands at LPT1 for one case;
// the case's own file takes its place again afterwards.
struct ImpressoraNaPorta
{
    explicit ImpressoraNaPorta(const QTemporaryDir &pasta)
        : impressora(pasta.filePath("impressora")), arquivo(pasta.filePath("LPT1"))
    {
        qputenv("PRODUCAO_PRINTER_LPT1", impressora.caminho().toUtf8());
    }
    ~ImpressoraNaPorta() { qputenv("PRODUCAO_PRINTER_LPT1", arquivo.toUtf8()); }
    ImpressoraNaPorta(const ImpressoraNaPorta &) = delete;
    ImpressoraNaPorta &operator=(const ImpressoraNaPorta &) = delete;

    ImpressoraFifo impressora;
    QString arquivo;
};

} // namespace

class TestCiclo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void boxStringTakenApart_data();
    void boxStringTakenApart();
    void acceptedBoxKeepsTheLastWeightOfTheWindow();
    void readerTextOfTheWrongLength();
    void silentScale();
    void unknownPreLabel();
    void stopWhileWaitingRecordsNothingAndSavesTheLog();
    void unexpectedErrorStopsTheStation();
    void stopWhileWeighingRecordsNothing();
    void readerThatAppearsLaterIsUsed();
    void scaleCases_data();
    void scaleCases();
    void networkScale_data();
    void networkScale();
    void networkScaleFrameApartInTime_data();
    void networkScaleFrameApartInTime();
    void silentNetworkScaleIsConnectedAgain();
    void readerInputs_data();
    void readerInputs();
    void frameSentJustBeforeTheReaderText_data();
    void frameSentJustBeforeTheReaderText();
    void weighingWindowAgainstScalePeriod_data();
    void weighingWindowAgainstScalePeriod();
    void periodicRestartUsesANewThread();
    void closingTheWindowWhileRunning();
    void acceptedBoxGetsItsLabel();
    void labelPrintedAgainFromItsPicture();
    void fullLabelQueueIsAnAlarm();
    void labelJobThatCannotBeFilled_data();
    void labelJobThatCannotBeFilled();
    void refusedLookupInsideTheBox();
    void layoutOfTheBox_data();
    void layoutOfTheBox();
    void hostileBoxStrings_data();
    void hostileBoxStrings();
    void oneLabelStockedOnceWhateverItsSpelling();
    void twoStationsGivenOneLabelAtOnce();

private:
    void start();
    void lerCaixa(const QByteArray &texto);
    void janelaDePesagem(const QVariant &ms);
    int records() const;
    QVariantList lastRecord() const;
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    std::unique_ptr<sim::PtyPair> m_leitor;
    std::unique_ptr<sim::SimulatedScale> m_balanca;
    QPointer<TF_ProducaoAutomatizada> m_janela;
    QTemporaryDir m_tmp;
};

void TestCiclo::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    qunsetenv("ClientName");
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_host = m_erp->connect("host");
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 1500 "
                                  "WHERE ID_LINHA_PRODUCAO = 4");
    m_dm = std::make_unique<TDataModule_Library>();
    m_dm->Database1.attach("host");
    // Box labels go to a file of the test's own, without the confirmation pause.
    qputenv("PRODUCAO_PRINTER_LPT1", m_tmp.filePath("LPT1").toUtf8());
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
}

void TestCiclo::cleanupTestCase()
{
    TGeraEtiquetaTesteira::Encerrar(30000);
    m_dm.reset();
    m_host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
    ErpTestDatabase::disconnect("erp-admin");
    platform::ui::MessageService::installRecorder(nullptr);
}

void TestCiclo::init()
{
    m_recorder.clear();
    m_leitor = std::make_unique<sim::PtyPair>();
    m_balanca = std::make_unique<sim::SimulatedScale>(10);
    QVERIFY(m_leitor->isValid() && m_balanca->isValid());
    qputenv("PRODUCAO_SERIAL_COM1", m_balanca->portPath().toUtf8());
    qputenv("PRODUCAO_SERIAL_COM2", m_leitor->slavePath().toUtf8());
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
}

void TestCiclo::cleanup()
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
    // Every thread has left before the devices go.
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela, 10000);
    // The case's labels are printed before the next case points the printer port elsewhere.
    QTRY_COMPARE_WITH_TIMEOUT(TGeraEtiquetaTesteira::JobsPendentes(), 0, 10000);
    m_balanca.reset();
    m_leitor.reset();
    qunsetenv("PRODUCAO_STATION_RESTARTINTERVALMS");
    qunsetenv("PRODUCAO_STATION_FIRSTFRAMEWAITMS");
    qunsetenv("PRODUCAO_SCALE_SILENCESECONDS");
    janelaDePesagem(1500);
}

void TestCiclo::start()
{
    m_janela = new TF_ProducaoAutomatizada;
    m_janela->show();
    m_janela->cbMonitorar->setChecked(true);
    m_janela->DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    m_janela->btnInicio->click();
    QVERIFY2(m_janela->ThreadAtual(),
             qPrintable(m_recorder.messages().isEmpty() ? QString("no thread")
                                                        : m_recorder.messages().first().text));
    QCOMPARE(m_janela->btnInicio->text(), QString("Parar"));
    QVERIFY(m_janela->isVisible()); // changing the title bar's buttons must not hide it
}

void TestCiclo::lerCaixa(const QByteArray &texto)
{
    // The thread clears what the reader sent before each box: the box is
    // sent once the thread waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
    // The thread asked this (the window's) thread to empty the ports after the last box
    // before it waited again: that runs first, as it does at once in a station whose window
    // thread is not busy in a test, so the new box is not flushed with the old one.
    QCoreApplication::processEvents();
    QVERIFY(m_leitor->write(texto + "\r"));
}

void TestCiclo::janelaDePesagem(const QVariant &ms)
{
    ErpTestDatabase::exec(
        m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = ? WHERE ID_LINHA_PRODUCAO = 4", {ms});
}

int TestCiclo::records() const
{
    return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA").toInt();
}

QVariantList TestCiclo::lastRecord() const
{
    QSqlQuery q(m_host);
    q.exec("SELECT MENSAGEM_ERRO, STRING_PLC, ID_PRE_ETIQUETA, ID_LINHA_PRODUCAO FROM "
           "ORVEX_PCP.PRODUCAO_AUTOMATICA "
           "ORDER BY ID_PRODUCAO_AUTOMATICA DESC");
    if (!q.next())
        return {};
    return {q.value(0), q.value(1), q.value(2), q.value(3)};
}

void TestCiclo::boxStringTakenApart_data()
{
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<QString>("esteira");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("produto");
    QTest::addColumn<double>("peso");
    // Product 12345 on the demo's order 1001: 14 to 34 kg net, 1 to 10 pieces, a 0.5 kg box.
    QTest::newRow("good") << "0000123451000000003R1002%20500g"
                          << ""
                          << ""
                          << "12345" << 20.0;
    QTest::newRow("product zeros") << "0000000001000000003R1002%20500g"
                                   << "" << ErrosProducao::ERROR_0001 << "0" << 0.0;
    QTest::newRow("pre-label zeros") << "0000123450000000000R1002%20500g"
                                     << "" << ErrosProducao::ERROR_0001 << "12345" << 0.0;
    QTest::newRow("weight zero") << "0000123451000000003R1002%0g"
                                 << "" << ErrosProducao::ERROR_0002 << "12345" << 0.0;
    QTest::newRow("weight g alone") << "0000123451000000003R1002%g"
                                    << "" << ErrosProducao::ERROR_0002 << "12345" << 0.0;
    QTest::newRow("asuan pieces 00") << "0000123451000000003R1000%20500g"
                                     << "Asuan" << ErrosProducao::ERROR_0010 << "12345" << 20.5;
    QTest::newRow("asuan pieces 02") << "0000123451000000003R1002%20500g"
                                     << "Asuan"
                                     << ""
                                     << "12345" << 20.0;
    QTest::newRow("other supplier pieces 00") << "0000123451000000003R1000%20500g"
                                              << "" << ErrosProducao::ERROR_0011 << "12345" << 20.5;
}

void TestCiclo::boxStringTakenApart()
{
    QFETCH(QString, caixa);
    QFETCH(QString, esteira);
    QFETCH(QString, erro);
    QFETCH(QString, produto);
    QFETCH(double, peso);
    // An Asuan line's link sets up its PLC's tags.
    std::optional<sim::PlcTagServerThread> plc;
    if (esteira == QLatin1String("Asuan")) {
        QStringList itens{"DSR", "DTR"};
        for (int i = 0; i < 32; ++i)
            itens << QString("DADOS[%1]").arg(i);
        plc.emplace(itens, QStringList());
        ErpTestDatabase::exec(m_host,
                              "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ? WHERE ESTACAO = "
                              "'ESTACAO01' AND CODIGO_EMPRESA = 1",
                              {plc->serverName()});
    }
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3);
    // The line's supplier decides its link once, when the thread is set up.
    TInstantaneoEstacao instantaneo = janela.Instantaneo();
    instantaneo.Empresa.insert(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"), esteira);
    TThreadLeitura thread(instantaneo, janela.Estado(), janela.Dispositivos());
    TCicloCaixa ciclo(instantaneo);
    TCaixaProducao lida;
    lida.FRetorno = caixa;
    const TPassoCaixa r = ciclo.Validar(lida, ciclo.EntreCaixasIniciais(), thread.Ligacao().ExigePecas());
    QCOMPARE(r.Erro, erro);
    QCOMPARE(r.Caixa.FCodigoProduto, produto);
    if (erro.isEmpty() || erro == ErrosProducao::ERROR_0010)
        QCOMPARE(r.Caixa.Peso_Gravar, peso);
    thread.DesconectarThread();
}

void TestCiclo::acceptedBoxKeepsTheLastWeightOfTheWindow()
{
    m_balanca->setFrame(Quadro(20500));
    m_balanca->start();
    start();
    // The status line says when the weighing window opened.
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(m_janela->edtprogresso->text(), QString("Lendo Peso..."), 5000);
    m_balanca->setFrame(Quadro(20505));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000003)) + "20505g");
    QCOMPARE(r.at(2).toLongLong(), 1000000003LL);
    QCOMPARE(r.at(3).toInt(), 4);
    // The window lists the box.
    QTRY_COMPARE(m_janela->MainTable->rowCount(), 1);
}

void TestCiclo::readerTextOfTheWrongLength()
{
    m_balanca->setFrame(Quadro(12340));
    m_balanca->start();
    start();
    const QByteArray curto = TextoLeitor(1000000001).left(24);
    lerCaixa(curto);
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::ERROR_0019 + ": " + curto);
    QCOMPARE(r.at(1).toString(), QString(29, '0') + "g");
    QVERIFY(r.at(2).isNull());
}

void TestCiclo::silentScale()
{
    start();
    lerCaixa(TextoLeitor(1000000002));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::ERROR_0002);
    QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000002)));
}

void TestCiclo::unknownPreLabel()
{
    m_balanca->setFrame(Quadro(12340));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1999999999));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::ERROR_0004);
    QVERIFY(r.at(2).isNull());
}

void TestCiclo::stopWhileWaitingRecordsNothingAndSavesTheLog()
{
    start();
    QPointer<TThreadLeitura> thread = m_janela->ThreadAtual();
    QTRY_VERIFY(thread->isRunning());
    m_janela->btnInicio->click();
    QCOMPARE(m_janela->btnInicio->text(), QString("Iniciar"));
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    QCOMPARE(records(), 0);
    QCOMPARE(m_janela->edtprogresso->text(), QString("Parado"));
    const QStringList logs = QDir(m_tmp.path()).entryList({"logEsteira*.doc"});
    QVERIFY(!logs.isEmpty());
    QVERIFY(QRegularExpression("^logEsteira\\d{8}_\\d{6}\\.doc$").match(logs.last()).hasMatch());
    QFile f(QDir(m_tmp.path()).filePath(logs.last()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(": Inicio do Execute "));
}

void TestCiclo::unexpectedErrorStopsTheStation()
{
    // A statement the database refuses for good (not busy, not a lost
    // connection) ends the loop; the box's writes are undone. Only the
    // table's owner may rename it.
    ErpTestDatabase::exec(m_erp->admin(), "ALTER TABLE ORVEX_PCP.LOTE_ENTRADA RENAME TO LOTE_ENTRADA_FORA");
    struct Restaurar
    {
        QSqlDatabase db;
        ~Restaurar()
        {
            ErpTestDatabase::exec(db, "ALTER TABLE ORVEX_PCP.LOTE_ENTRADA_FORA RENAME TO LOTE_ENTRADA");
        }
    } restaurar{m_erp->admin()};
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QVERIFY2(r.at(0).toString().startsWith(ErrosProducao::ERROR_9999 + ": "), qPrintable(r.at(0).toString()));
    QVERIFY(r.at(0).toString().contains("LOTE_ENTRADA", Qt::CaseInsensitive));
    QSqlQuery q(m_host);
    QVERIFY(q.exec("SELECT ID_LOTE_ENTRADA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"));
    QVERIFY(q.next());
    QVERIFY(q.value(0).isNull()); // names no stock entry that was never written
    QTRY_COMPARE_WITH_TIMEOUT(m_janela->btnInicio->text(), QString("Iniciar"), 5000);
    QVERIFY(m_janela->ThreadAtual() == nullptr);
}

void TestCiclo::periodicRestartUsesANewThread()
{
    qputenv("PRODUCAO_STATION_RESTARTINTERVALMS", "800");
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    QPointer<TThreadLeitura> primeira = m_janela->ThreadAtual();
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->ThreadAtual() != primeira.data() && m_janela->ThreadAtual(), 5000);
    QCOMPARE(m_janela->btnInicio->text(), QString("Parar"));
    QTRY_VERIFY_WITH_TIMEOUT(primeira.isNull(), 5000);
    // The new thread works with freshly opened devices.
    m_janela->TimerThread->stop();
    lerCaixa(TextoLeitor(1000000006));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::GeradoLoteEntrada);
}

void TestCiclo::closingTheWindowWhileRunning()
{
    start();
    QPointer<TThreadLeitura> thread = m_janela->ThreadAtual();
    QTRY_VERIFY(thread->isRunning());
    m_janela->close();
    delete m_janela;
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    QCOMPARE(records(), 0);
}

void TestCiclo::stopWhileWeighingRecordsNothing()
{
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    QPointer<TThreadLeitura> thread = m_janela->ThreadAtual();
    lerCaixa(TextoLeitor(1000000021));
    QTRY_COMPARE_WITH_TIMEOUT(m_janela->edtprogresso->text(), QString("Lendo Peso..."), 5000);
    m_janela->btnInicio->click();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    // The box was not weighed to the end: it is neither accepted nor rejected.
    QCOMPARE(records(), 0);
}

void TestCiclo::readerThatAppearsLaterIsUsed()
{
    // The reader is not there when the station starts (its adapter not plugged in yet).
    const QString caminho = m_tmp.filePath("leitor-ainda-ausente");
    qputenv("PRODUCAO_SERIAL_COM2", caminho.toUtf8());
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    QCOMPARE(m_recorder.messages().size(), 1); // the operator is told once
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->edtprogresso->text().contains("leitor (COM2)"), 5000);
    QVERIFY(QFile::link(m_leitor->slavePath(), caminho));
    QTRY_COMPARE_WITH_TIMEOUT(m_janela->edtprogresso->text(), QString("ERP Disponível - Aguardando..."),
                              TDispositivosEstacao::IntervaloNovaTentativaMs + 5000);
    lerCaixa(TextoLeitor(1000000024));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QFile::remove(caminho);
}

void TestCiclo::scaleCases_data()
{
    QTest::addColumn<QByteArray>("quadro"); // what the scale sends for the second box; empty: nothing
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("caixa"); // the second box's box string, when accepted
    QTest::newRow("own weight") << Quadro(21000) << QString() << QString(TextoLeitor(1000000012)) + "21000g";
    QTest::newRow("scale silent after the last box")
        << QByteArray() << ErrosProducao::ERROR_0002 << QString();
    QTest::newRow("damaged frames") << QByteArray("\x02S  0A1000\r") << ErrosProducao::ERROR_0002
                                    << QString();
    QTest::newRow("negative weight") << QByteArray("\x02S  -21000\r") << ErrosProducao::ERROR_0002
                                     << QString();
}

void TestCiclo::scaleCases()
{
    QFETCH(QByteArray, quadro);
    QFETCH(QString, erro);
    QFETCH(QString, caixa);
    // A first box leaves its weight behind.
    m_balanca->setFrame(Quadro(23456));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000009));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(lastRecord().at(1).toString(), QString(TextoLeitor(1000000009)) + "23456g");
    if (quadro.isEmpty()) {
        m_balanca->stop();
        QTest::qWait(100); // frames already on the line arrive before the next box
    } else {
        m_balanca->setFrame(quadro);
        const QString pacote = QString::fromLatin1(quadro.mid(1, quadro.size() - 2)).trimmed();
        QTRY_COMPARE_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortBalanca.Texto(), pacote, 5000);
    }
    lerCaixa(TextoLeitor(1000000012));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 2, 10000);
    const QVariantList r = lastRecord();
    if (erro.isEmpty()) {
        QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
        QCOMPARE(r.at(1).toString(), caixa);
    } else {
        QCOMPARE(r.at(0).toString(), erro);
        QVERIFY(!r.at(1).toString().endsWith("23456g"));
    }
}

void TestCiclo::networkScale_data()
{
    QTest::addColumn<QByteArray>("quadro"); // 25 characters between the start and end characters
    QTest::addColumn<int>("pedacos");       // each frame goes out cut in this many pieces
    QTest::addColumn<bool>("ligadaNoInicio");
    QTest::addColumn<QString>("erro"); // empty: accepted with the frame's weight
    const QByteArray bom = QByteArray("S  021000").leftJustified(25, ' ');
    QTest::newRow("whole frames") << bom << 1 << true << QString();
    QTest::newRow("frames in pieces") << bom << 3 << true << QString();
    QTest::newRow("damaged frames") << QByteArray("S  0A1000").leftJustified(25, ' ') << 1 << true
                                    << ErrosProducao::ERROR_0002;
    QTest::newRow("scale reached only after the start") << bom << 1 << false << QString();
}

void TestCiclo::networkScale()
{
    QFETCH(QByteArray, quadro);
    QFETCH(int, pedacos);
    QFETCH(bool, ligadaNoInicio);
    QFETCH(QString, erro);
    auto servidor = std::make_unique<sim::TcpScaleServer>();
    QVERIFY(servidor->listen());
    const quint16 porta = servidor->port();
    if (!ligadaNoInicio)
        servidor.reset();
    // The line's scale is on the network for this case only.
    const BalancaNaRede naRede(m_host, porta);
    // The scale repeats its frame at its own pace, cut as the network may cut it.
    QList<QByteArray> partes;
    const QByteArray fluxo = "\x02" + quadro + "\r";
    const qsizetype passo = (fluxo.size() + pedacos - 1) / pedacos;
    for (qsizetype i = 0; i < fluxo.size(); i += passo)
        partes << fluxo.mid(i, passo);
    QTimer balanca;
    connect(&balanca, &QTimer::timeout, this, [&servidor, &partes] {
        if (servidor)
            servidor->sendPieces(partes);
    });
    balanca.start(10);

    start();
    const QString endereco = QStringLiteral("127.0.0.1:%1").arg(porta);
    if (!ligadaNoInicio) {
        QCOMPARE(m_recorder.messages().size(), 1); // the operator is told once
        QVERIFY(m_recorder.messages().first().text.contains(endereco));
        QTRY_VERIFY_WITH_TIMEOUT(m_janela->edtprogresso->text().contains("balança (" + endereco + ")"), 5000);
        servidor = std::make_unique<sim::TcpScaleServer>();
        QVERIFY(servidor->listen(porta));
        QTRY_COMPARE_WITH_TIMEOUT(m_janela->edtprogresso->text(), QString("ERP Disponível - Aguardando..."),
                                  TDispositivosEstacao::IntervaloNovaTentativaMs + 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela->Estado()->vRetornoComPortBalanca.Texto().isEmpty(), 5000);
    QVERIFY(m_janela->Dispositivos()->DispositivoBalanca->PorRede()); // the frames came over the network
    lerCaixa(TextoLeitor(1000000027));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    if (erro.isEmpty()) {
        QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
        QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000027)) + "21000g");
    } else {
        QCOMPARE(r.at(0).toString(), erro);
    }
}

void TestCiclo::networkScaleFrameApartInTime_data()
{
    // Sent once the box is being weighed, each piece a while after the one
    // before, all within the weighing window.
    QTest::addColumn<QByteArrayList>("pedacos");
    QTest::addColumn<QString>("erro"); // empty: accepted with 21000 g
    const QByteArray quadro = Quadro(21000);
    QTest::newRow("a frame in two pieces") << QByteArrayList{quadro.left(6), quadro.mid(6)} << QString();
    QTest::newRow("only the beginning of a frame")
        << QByteArrayList{quadro.left(quadro.size() - 2)} << ErrosProducao::ERROR_0002;
    QTest::newRow("a frame, then the beginning of the next")
        << QByteArrayList{quadro, Quadro(3000).left(6)} << QString();
    QTest::newRow("a new start before the end") << QByteArrayList{quadro.left(6), quadro} << QString();
    QTest::newRow("a long start without an end, then a frame")
        << QByteArrayList{"\x02" + QByteArray(5000, '9'), quadro} << QString();
}

// A frame the network delivers in pieces far apart in time is taken whole
// or not at all: the station never weighs a box with a part of one.
void TestCiclo::networkScaleFrameApartInTime()
{
    QFETCH(QByteArrayList, pedacos);
    QFETCH(QString, erro);
    sim::TcpScaleServer servidor;
    QVERIFY(servidor.listen());
    const BalancaNaRede naRede(m_host, servidor.port());
    start();
    // A frame before the box tells the scale is reached; it is no weight for the box.
    QTRY_COMPARE_WITH_TIMEOUT(servidor.clientCount(), 1, 5000);
    // The thread clears the scale's text before each box: the frame comes once it waits for one.
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
    servidor.sendPieces({Quadro(9000)});
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela->Estado()->vRetornoComPortBalanca.Texto().isEmpty(), 5000);
    lerCaixa(TextoLeitor(1000000027));
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortBalanca.Esperando() > 0, 5000);
    for (qsizetype i = 0; i < pedacos.size(); ++i) {
        if (i > 0)
            QTest::qWait(300); // long enough for the station to look at what came so far
        servidor.sendPieces({pedacos.at(i)});
    }
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    if (erro.isEmpty()) {
        QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
        QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000027)) + "21000g");
    } else {
        QCOMPARE(r.at(0).toString(), erro);
    }
}

// A scale on the network that stops sending and never closes (hung, or a link
// cut somewhere) is dropped past its limit of silence, connected to again and
// weighs the next box.
void TestCiclo::silentNetworkScaleIsConnectedAgain()
{
    qputenv("PRODUCAO_SCALE_SILENCESECONDS", "1");
    sim::TcpScaleServer servidor;
    QVERIFY(servidor.listen());
    const BalancaNaRede naRede(m_host, servidor.port());
    QSignalSpy conexoes(&servidor, &sim::TcpScaleServer::clientConnected);
    start();
    QTRY_COMPARE_WITH_TIMEOUT(servidor.clientCount(), 1, 5000);
    // The thread clears the scale's text before each box: the frame comes once it waits for one.
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
    servidor.sendPieces({Quadro(9000)});
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela->Estado()->vRetornoComPortBalanca.Texto().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(conexoes.size() >= 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(servidor.clientCount(), 1, 5000);
    QVERIFY(!m_janela->Estado()->LinhasMonitoradas().filter("Balança sem comunicação há").isEmpty());

    lerCaixa(TextoLeitor(1000000027));
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortBalanca.Esperando() > 0, 5000);
    servidor.sendPieces({Quadro(21000)});
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000027)) + "21000g");
}

void TestCiclo::frameSentJustBeforeTheReaderText_data()
{
    QTest::addColumn<bool>("naRede");  // the scale on the network rather than on a serial port
    QTest::addColumn<int>("antesMs");  // how long before the reader text the previous box's frame was sent
    QTest::addColumn<int>("janelaMs"); // the line's weighing window; the scale sends every 100 ms
    for (const bool naRede : {false, true}) {
        for (const int janela : {20, 300}) {
            for (const int antes : {0, 1, 5}) {
                const QByteArray nome = QByteArray(naRede ? "network scale, " : "serial scale, ") +
                                        QByteArray::number(antes) + " ms before, window of " +
                                        QByteArray::number(janela) + " ms";
                QTest::newRow(nome.constData()) << naRede << antes << janela;
            }
        }
    }
}

void TestCiclo::frameSentJustBeforeTheReaderText()
{
    QFETCH(bool, naRede);
    QFETCH(int, antesMs);
    QFETCH(int, janelaMs);
    constexpr int periodoMs = 100;
    janelaDePesagem(janelaMs);
    // Long enough that a busy test machine never ends the wait for the box's own frame.
    qputenv("PRODUCAO_STATION_FIRSTFRAMEWAITMS", "10000");
    sim::PtyPair serial;
    QVERIFY(serial.isValid());
    qputenv("PRODUCAO_SERIAL_COM1", serial.slavePath().toUtf8());
    sim::TcpScaleServer servidor;
    QVERIFY(servidor.listen());
    std::optional<BalancaNaRede> pelaRede;
    if (naRede)
        pelaRede.emplace(m_host, servidor.port());
    const auto enviar = [&](int gramas) {
        if (naRede)
            servidor.sendPieces({Quadro(gramas)});
        else
            QVERIFY(serial.write(Quadro(gramas)));
    };
    start();
    TTextoRecebido &quadros = m_janela->Estado()->vRetornoComPortBalanca;
    if (naRede) {
        // A frame before the box tells the scale is reached; it is no weight for the box.
        QTRY_COMPARE_WITH_TIMEOUT(servidor.clientCount(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
        enviar(9000);
        QTRY_VERIFY_WITH_TIMEOUT(!quadros.Texto().isEmpty(), 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
    QCoreApplication::processEvents();
    // A slow refresh of the window after the reader text: it holds the window's
    // thread until the reading thread weighs, so a frame still waiting behind
    // the reader's would only be handled then.
    QPointer<TComDataPacket> leitor = m_janela->Dispositivos()->DataPacketLeitor;
    QVERIFY(leitor);
    bool atualizou = false;
    const QMetaObject::Connection lenta = connect(leitor, &TComDataPacket::packet, this, [&] {
        QElapsedTimer espera;
        espera.start();
        while (quadros.Esperando() == 0 && !espera.hasExpired(5000))
            QThread::yieldCurrentThread();
        atualizou = true;
    });
    // The previous box's last frame, then the next box's label: the window's
    // thread is busy writing both, so they wait together.
    enviar(15851);
    QElapsedTimer antes;
    antes.start();
    while (antes.nsecsElapsed() < qint64(antesMs) * 1000000)
        QThread::yieldCurrentThread();
    QVERIFY(m_leitor->write(TextoLeitor(1000000003) + "\r"));
    // The scale's next frame, a period later, weighs the new box.
    QTimer::singleShot(periodoMs - antesMs, this, [&enviar] { enviar(21413); });
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 15000);
    disconnect(lenta);
    QVERIFY(atualizou);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QCOMPARE(r.at(1).toString(), QString(TextoLeitor(1000000003)) + "21413g");
}

void TestCiclo::weighingWindowAgainstScalePeriod_data()
{
    QTest::addColumn<QVariant>("janelaMs"); // the line's weighing window; null as the demo's line 5
    QTest::addColumn<int>("periodoMs");     // how often the scale sends; 0: it is silent
    QTest::addColumn<QString>("erro");
    const QVariant nula(QMetaType::fromType<int>());
    QTest::newRow("null window, scale every 10 ms") << nula << 10 << QString();
    QTest::newRow("null window, scale every 50 ms") << nula << 50 << QString();
    QTest::newRow("window 0, scale every 50 ms") << QVariant(0) << 50 << QString();
    QTest::newRow("window 20 ms, scale every 50 ms") << QVariant(20) << 50 << QString();
    QTest::newRow("window 20 ms, scale every 10 ms") << QVariant(20) << 10 << QString();
    QTest::newRow("window 300 ms, scale every 50 ms") << QVariant(300) << 50 << QString();
    QTest::newRow("null window, silent scale") << nula << 0 << ErrosProducao::ERROR_0002;
    QTest::newRow("window 20 ms, silent scale") << QVariant(20) << 0 << ErrosProducao::ERROR_0002;
}

void TestCiclo::weighingWindowAgainstScalePeriod()
{
    QFETCH(QVariant, janelaMs);
    QFETCH(int, periodoMs);
    QFETCH(QString, erro);
    janelaDePesagem(janelaMs);
    // A silent scale ends the wait for the box's first frame within this.
    qputenv("PRODUCAO_STATION_FIRSTFRAMEWAITMS", periodoMs ? "10000" : "200");
    if (periodoMs) {
        m_balanca = std::make_unique<sim::SimulatedScale>(periodoMs);
        QVERIFY(m_balanca->isValid());
        qputenv("PRODUCAO_SERIAL_COM1", m_balanca->portPath().toUtf8());
        m_balanca->setFrame(Quadro(21413));
        m_balanca->start();
    }
    start();
    for (const qlonglong preEtiqueta : {1000000003LL, 1000000006LL}) {
        const int antes = records();
        lerCaixa(TextoLeitor(preEtiqueta));
        QTRY_COMPARE_WITH_TIMEOUT(records(), antes + 1, 15000);
        const QVariantList r = lastRecord();
        if (erro.isEmpty()) {
            QCOMPARE(r.at(0).toString(), ErrosProducao::GeradoLoteEntrada);
            QCOMPARE(r.at(1).toString(), QString(TextoLeitor(preEtiqueta)) + "21413g");
        } else {
            QCOMPARE(r.at(0).toString(), erro);
            QCOMPARE(r.at(1).toString(), QString(TextoLeitor(preEtiqueta)));
        }
    }
}

void TestCiclo::readerInputs_data()
{
    QTest::addColumn<QByteArrayList>("partes"); // written apart, with `pausa` between them
    QTest::addColumn<int>("pausa");
    QTest::addColumn<QString>("erro"); // the box's outcome; empty: accepted
    const QByteArray bom = TextoLeitor(1000000015) + "\r";
    QTest::newRow("stray byte long before") << QByteArrayList{"x", bom} << 800 << QString();
    QTest::newRow("NUL before the text") << QByteArrayList{QByteArray(1, '\0') + bom} << 0 << QString();
    QTest::newRow("split within the gap") << QByteArrayList{bom.left(10), bom.mid(10)} << 20 << QString();
    QTest::newRow("200 KB without a line end before")
        << QByteArrayList{QByteArray(200 * 1024, 'z'), bom} << 800 << QString();
    QByteArray altos = bom;
    altos.replace(4, 2, "\xC3\xA9");
    QTest::newRow("high bytes in the product") << QByteArrayList{altos} << 0 << ErrosProducao::ERROR_0001;
    QByteArray letras = bom;
    letras[14] = 'A';
    QTest::newRow("letters in the pre-label") << QByteArrayList{letras} << 0 << ErrosProducao::ERROR_0001;
    QTest::newRow("piece count not a number")
        << QByteArrayList{TextoLeitor(1000000015, "A1") + "\r"} << 0 << ErrosProducao::ERROR_0010;
    QTest::newRow("overlong text") << QByteArrayList{QByteArray(300, '7') + "\r"} << 0
                                   << ErrosProducao::ERROR_0019 + ": " + QString(300, '7');
    // A pre-label is its ten digits: any other spelling of a number is none.
    const auto preEtiqueta = [&bom](const QByteArray &campo) {
        QByteArray t = bom;
        t.replace(9, 10, campo);
        return QByteArrayList{t};
    };
    QTest::newRow("exponent in the pre-label") << preEtiqueta("10000001e1") << 0 << ErrosProducao::ERROR_0001;
    QTest::newRow("sign in the pre-label") << preEtiqueta("+100000015") << 0 << ErrosProducao::ERROR_0001;
    QTest::newRow("blanks in the pre-label") << preEtiqueta(" 100000015") << 0 << ErrosProducao::ERROR_0001;
    QTest::newRow("decimal point in the pre-label")
        << preEtiqueta("100000001.") << 0 << ErrosProducao::ERROR_0001;
}

void TestCiclo::readerInputs()
{
    QFETCH(QByteArrayList, partes);
    QFETCH(int, pausa);
    QFETCH(QString, erro);
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Estado()->vRetornoComPortLeitor.Esperando() > 0, 10000);
    QCoreApplication::processEvents(); // as in lerCaixa
    for (qsizetype i = 0; i < partes.size(); ++i) {
        if (i > 0)
            QTest::qWait(pausa); // the reader's own timing, part of the input
        // In pieces the line takes while the station reads it (a full line
        // refuses a piece; only the filler is ever long enough for that).
        for (qsizetype j = 0; j < partes.at(i).size(); j += 1024) {
            QElapsedTimer espera;
            espera.start();
            while (!m_leitor->write(partes.at(i).mid(j, 1024))) {
                QVERIFY(espera.elapsed() < 10000);
                QTest::qWait(2);
            }
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(lastRecord().at(0).toString(), erro.isEmpty() ? ErrosProducao::GeradoLoteEntrada : erro);
    // The station goes on: the next good box is taken.
    lerCaixa(TextoLeitor(1000000018));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 2, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QCOMPARE(m_janela->btnInicio->text(), QString("Parar"));
}

void TestCiclo::hostileBoxStrings_data()
{
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<QString>("erro");
    // Around the demo's good box of pre-label 1000000003 (product 12345, 20.5 kg, 2 pieces).
    const auto caixa = [](const QString &produto, const QString &pre, const QString &pecas,
                          const QString &peso) { return produto + pre + "R10" + pecas + "%" + peso; };
    const QString p = "000012345", n = "1000000003", q = "02", w = "20500g";
    const QString largos = QString(10, QChar(0xFF11)); // fullwidth digits
    const QString arabes = QString(5, QChar(0x0662));  // Arabic-Indic digits
    QTest::newRow("pre-label exponent") << caixa(p, "10000000e0", q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("pre-label sign") << caixa(p, "+100000003", q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("pre-label blanks") << caixa(p, " 100000003", q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("pre-label decimal point") << caixa(p, "100000003.", q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("pre-label letters") << caixa(p, "10000000AB", q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("pre-label other digits") << caixa(p, largos, q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("product exponent") << caixa("0012345e0", n, q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("product sign") << caixa("+00012345", n, q, w) << ErrosProducao::ERROR_0001;
    QTest::newRow("weight exponent") << caixa(p, n, q, "205e2g") << ErrosProducao::ERROR_0002;
    QTest::newRow("weight sign") << caixa(p, n, q, "+20500g") << ErrosProducao::ERROR_0002;
    QTest::newRow("weight blanks") << caixa(p, n, q, " 20500g") << ErrosProducao::ERROR_0002;
    QTest::newRow("weight letters") << caixa(p, n, q, "20A00g") << ErrosProducao::ERROR_0002;
    QTest::newRow("weight other digits") << caixa(p, n, q, arabes + "g") << ErrosProducao::ERROR_0002;
    QTest::newRow("weight overlong") << caixa(p, n, q, QString(300, 'x') + "g") << ErrosProducao::ERROR_0002;
    QTest::newRow("pieces letters") << caixa(p, n, "A1", w) << ErrosProducao::ERROR_0010;
    QTest::newRow("pieces sign") << caixa(p, n, "+2", w) << ErrosProducao::ERROR_0010;
    QTest::newRow("pieces blank") << caixa(p, n, " 2", w) << ErrosProducao::ERROR_0010;
}

void TestCiclo::hostileBoxStrings()
{
    // Each through the cycle's own steps and records, from its box string on.
    QFETCH(QString, caixa);
    QFETCH(QString, erro);
    const auto estoque = [this] {
        return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt();
    };
    const int antes = estoque();
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3);
    TThreadLeitura thread(janela.Instantaneo(), janela.Estado(), janela.Dispositivos());
    TCaixaProducao lida;
    lida.FRetorno = caixa;
    thread.ProcessarCaixa(lida);
    thread.DesconectarThread();
    QCOMPARE(records(), 1);
    const QVariantList r = lastRecord();
    QCOMPARE(r.at(0).toString(), erro);
    // The record keeps what arrived (as far as its column holds), and names no
    // pre-label the text did not spell as one: only a box whose ten digits
    // were good and that failed later names its label.
    QCOMPARE(r.at(1).toString(), caixa.left(100));
    if (erro == ErrosProducao::ERROR_0001)
        QVERIFY(r.at(2).isNull());
    else
        QCOMPARE(r.at(2).toLongLong(), 1000000003LL);
    QCOMPARE(estoque(), antes);
}

void TestCiclo::oneLabelStockedOnceWhateverItsSpelling()
{
    // 1000000120 written with an exponent, twice, then as its digits, twice:
    // one stock entry, and the one accepted record names the label.
    const auto estoque = [this] {
        return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt();
    };
    const int antes = estoque();
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3);
    TThreadLeitura thread(janela.Instantaneo(), janela.Estado(), janela.Dispositivos());
    const QStringList caixas{"00001234510000012e1R1002%20500g", "00001234510000012e1R1002%20500g",
                             "0000123451000000120R1002%20500g", "0000123451000000120R1002%20500g"};
    const QStringList erros{ErrosProducao::ERROR_0001, ErrosProducao::ERROR_0001,
                            ErrosProducao::GeradoLoteEntrada, ErrosProducao::ERROR_0005};
    for (qsizetype i = 0; i < caixas.size(); ++i) {
        TCaixaProducao lida;
        lida.FRetorno = caixas.at(i);
        thread.ProcessarCaixa(lida);
        QCOMPARE(lastRecord().at(0).toString(), erros.at(i));
    }
    thread.DesconectarThread();
    QCOMPARE(estoque(), antes + 1);
    QSqlQuery q(m_host);
    QVERIFY(q.exec(
        "SELECT ID_PRE_ETIQUETA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE ID_LOTE_ENTRADA IS NOT NULL"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 1000000120LL);
    QVERIFY(!q.next());
}

void TestCiclo::twoStationsGivenOneLabelAtOnce()
{
    // Two stations' cycles, each on a thread and a connection of its own,
    // given the same box at the same moment, label after label: the database
    // lets one record it, and the other rejects it as a label already used.
    QList<int> etiquetas;
    for (int i = 123; etiquetas.size() < 8; i += 3)
        if (i % 17 != 5) // a label of the demo's overweight ones
            etiquetas << 1000000000 + i;
    const auto estoque = [this] {
        return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt();
    };
    const int antes = estoque();
    TF_ProducaoAutomatizada janelaA, janelaB;
    for (TF_ProducaoAutomatizada *j : {&janelaA, &janelaB}) {
        j->show();
        j->DBLookupComboBox1->setCurrentIndex(3);
    }
    TThreadLeitura a(janelaA.Instantaneo(), janelaA.Estado(), janelaA.Dispositivos());
    TThreadLeitura b(janelaB.Instantaneo(), janelaB.Estado(), janelaB.Dispositivos());
    std::atomic<int> prontas{0}, feitas{0};
    const auto estacao = [&](TThreadLeitura *t) {
        for (const int e : std::as_const(etiquetas)) {
            TCaixaProducao lida;
            lida.FRetorno = "000012345" + QString::number(e) + "R1002%20500g";
            // Both wait for each other before every box.
            const int vez = prontas.fetch_add(1) / 2;
            while (prontas.load() < 2 * (vez + 1))
                std::this_thread::yield();
            t->ProcessarCaixa(lida);
        }
        feitas.fetch_add(1);
    };
    std::thread ta(estacao, &a), tb(estacao, &b);
    QTRY_COMPARE_WITH_TIMEOUT(feitas.load(), 2, 60000);
    ta.join();
    tb.join();
    a.DesconectarThread();
    b.DesconectarThread();
    for (const int e : std::as_const(etiquetas)) {
        QSqlQuery q(m_host);
        QVERIFY(q.exec(
            QString("SELECT MENSAGEM_ERRO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1 "
                    "ORDER BY MENSAGEM_ERRO")
                .arg(e)));
        QStringList mensagens;
        while (q.next())
            mensagens << q.value(0).toString();
        QCOMPARE(mensagens, (QStringList{ErrosProducao::ERROR_0005, ErrosProducao::GeradoLoteEntrada}));
    }
    // One stock entry per label: nothing the losing box wrote is left behind.
    QCOMPARE(estoque(), antes + int(etiquetas.size()));
}

QTEST_MAIN(TestCiclo)
#include "test_ciclo.moc"

void TestCiclo::acceptedBoxGetsItsLabel()
{
    ImpressoraNaPorta naPorta(m_tmp);
    ImpressoraFifo &impressora = naPorta.impressora;
    m_balanca->setFrame(Quadro(20500));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    // A rejected box (a pre-label already recorded) gets no label.
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 2, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::ERROR_0005);

    const QList<QByteArray> textos = impressora.textos(1, 10000);
    QCOMPARE(textos.size(), 1);
    const QString numero = ErpTestDatabase::scalar(m_host, "SELECT NUMERO_CAIXA FROM ORVEX_PCP.LOTE_ENTRADA "
                                                           "ORDER BY ID_LOTE_ENTRADA DESC")
                               .toString();
    QVERIFY(!numero.isEmpty());
    // The box label of the product's material, with the box's own number.
    QVERIFY2(textos.first().contains("^FD" + numero.toLatin1() + "^FS"), textos.first().constData());
    // 20.5 kg on the scale less the box's 0.5 kg tare.
    QVERIFY2(textos.first().contains("^FD20,00 KG^FS"), textos.first().constData());
    QTest::qWait(300);
    QVERIFY(impressora.textos().isEmpty());
    // The monitor's lines, without their time.
    QStringList log;
    for (const QString &l : m_janela->Estado()->LinhasMonitoradas())
        log << l.section(QStringLiteral(": "), 1);
    const qsizetype entrando = log.indexOf(QString("Entrando na Rotina Impressão"));
    QVERIFY(entrando > 0);
    QCOMPARE(log.value(entrando - 1), QString("Gerado Lote Producao Automatizada"));
    QCOMPARE(log.value(entrando + 1), QString("Saiu da Rotina Impressão"));
}

// A damaged label is printed again from the box's picture: the same box's
// label through the printer's queue, marked as a reprint, with who asked and
// when; once per click.
void TestCiclo::labelPrintedAgainFromItsPicture()
{
    ImpressoraNaPorta naPorta(m_tmp);
    ImpressoraFifo &impressora = naPorta.impressora;
    m_balanca->setFrame(Quadro(20500));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    // Taken while the window's thread goes on: the label worker has steps there.
    const auto receber = [&impressora](QList<QByteArray> &textos) {
        textos += impressora.textos();
        return !textos.isEmpty();
    };
    QList<QByteArray> primeira;
    QTRY_VERIFY_WITH_TIMEOUT(receber(primeira), 10000);
    QCOMPARE(primeira.size(), 1);
    QVERIFY2(!primeira.first().contains("REIMPRESS"), primeira.first().constData());
    const QVariant idLote =
        ErpTestDatabase::scalar(m_host, "SELECT MAX(ID_LOTE_ENTRADA) FROM ORVEX_PCP.LOTE_ENTRADA");
    const QString numero = ErpTestDatabase::scalar(m_host,
                                                   "SELECT NUMERO_CAIXA FROM ORVEX_PCP.LOTE_ENTRADA "
                                                   "WHERE ID_LOTE_ENTRADA = ?",
                                                   {idLote})
                               .toString();
    QVERIFY(!numero.isEmpty());
    m_recorder.clear();

    // Kept once the printer has it.
    QTRY_VERIFY_WITH_TIMEOUT(!TEtiquetasImpressas::LerTrabalho(numero).isEmpty(), 5000);
    m_janela->pnEtiqueta->MostrarEtiquetaCaixa(numero);
    QPointer<QDialog> dialogo = m_janela->findChild<QDialog *>("dlgEtiquetaCaixa");
    QVERIFY(dialogo);
    auto *reimprimir = dialogo->findChild<QPushButton *>("btnReimprimir");
    QVERIFY(reimprimir);
    reimprimir->click();
    reimprimir->click(); // a second click on the same dialog prints nothing more
    QList<QByteArray> segunda;
    QTRY_VERIFY_WITH_TIMEOUT(receber(segunda), 10000);
    QTest::qWait(300);
    segunda += impressora.textos();
    QCOMPARE(segunda.size(), 1);
    const QString texto = QString::fromUtf8(segunda.first());
    QVERIFY2(texto.contains("^FD" + numero + "^FS"), qPrintable(texto));
    QVERIFY2(texto.contains(QString::fromUtf8("^FDREIMPRESSÃO^FS")), qPrintable(texto));
    QCOMPARE(ErpTestDatabase::scalar(m_host,
                                     "SELECT REIMPRESSAO FROM ORVEX_PCP.LOTE_ENTRADA WHERE "
                                     "ID_LOTE_ENTRADA = ?",
                                     {idLote})
                 .toInt(),
             1);
    const auto reimpressao = [&](const char *coluna) {
        return ErpTestDatabase::scalar(m_host,
                                       QStringLiteral("SELECT %1 FROM ORVEX_PCP.REIMPRESSAO_ETIQUETA WHERE "
                                                      "ID_LOTE_ENTRADA = ?")
                                           .arg(coluna),
                                       {idLote});
    };
    QCOMPARE(reimpressao("NUMERO_CAIXA").toString(), numero);
    QCOMPARE(reimpressao("NOME_TERMINAL").toString(), QString("ESTACAO01"));
    QVERIFY(!reimpressao("USUARIO").toString().isEmpty());
    QVERIFY(!reimpressao("DATA_REIMPRESSAO").isNull());
    QCOMPARE(ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.REIMPRESSAO_ETIQUETA").toInt(),
             1);
    QVERIFY(m_recorder.messages().isEmpty());
    dialogo->close();

    // A box whose label was not kept today has nothing to print again.
    m_janela->ReimprimirEtiqueta(QStringLiteral("999999999"));
    QCOMPARE(m_recorder.messages().size(), 1);
    QVERIFY2(m_recorder.messages().first().text.contains("999999999"),
             qPrintable(m_recorder.messages().first().text));
    m_recorder.clear();
    QTest::qWait(300);
    QVERIFY(impressora.textos().isEmpty());
}

// A printer that takes nothing holds the line once the label queue is full:
// an alarm in the window says why, and the status line keeps its colour. The
// printer's reader going away ends the job with its message, another alarm.
void TestCiclo::fullLabelQueueIsAnAlarm()
{
    const QString fifo = m_tmp.filePath("parada.fifo");
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(leitor >= 0);
    QVERIFY(::fcntl(leitor, F_SETPIPE_SZ, 4096) > 0);
    {
        // Full before the first label comes.
        const int cheio = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(cheio >= 0);
        const QByteArray bloco(4096, 'x');
        QCOMPARE(::write(cheio, bloco.constData(), bloco.size()), ssize_t(bloco.size()));
        ::close(cheio);
    }
    qputenv("PRODUCAO_PRINTER_LPT1", fifo.toUtf8());
    qputenv("PRODUCAO_LABELS_MAXPENDINGJOBS", "1");
    qputenv("PRODUCAO_LABELS_DEVICETIMEOUTMS", "60000");
    const auto restaurar = qScopeGuard([&] {
        if (leitor >= 0)
            ::close(leitor);
        qputenv("PRODUCAO_PRINTER_LPT1", m_tmp.filePath("LPT1").toUtf8());
        qunsetenv("PRODUCAO_LABELS_MAXPENDINGJOBS");
        qunsetenv("PRODUCAO_LABELS_DEVICETIMEOUTMS");
    });
    m_balanca->setFrame(Quadro(21000));
    m_balanca->start();
    start();
    // The first box's label waits for the printer; the second one's finds the queue full.
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    lerCaixa(TextoLeitor(1000000024));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 2, 10000);
    const QString espera = QStringLiteral("ATENÇÃO! Aguardando a impressora - 1 etiquetas pendentes...");
    QTRY_VERIFY_WITH_TIMEOUT(!m_janela->Alarmes->Alarmes().isEmpty(), 10000);
    QCOMPARE(m_janela->Alarmes->Alarmes().first().texto, espera);
    QCOMPARE(m_janela->edtprogresso->palette().color(QPalette::Base), TF_ProducaoAutomatizada::CorAlarme);
    QVERIFY(m_janela->pnAlarmes->isVisible());
    // The printer goes away: the job fails, the line goes on.
    ::close(leitor);
    leitor = -1;
    const QString porta = QStringLiteral("Problemas ao abrir conexão com a porta LPT1 da impressora !");
    QTRY_VERIFY_WITH_TIMEOUT(m_janela->Alarmes->Alarmes().first().texto == porta, 10000);
    QCOMPARE(m_janela->Alarmes->NaoReconhecidos(), 2);
    lerCaixa(TextoLeitor(1000000027));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 3, 10000);
}

void TestCiclo::labelJobThatCannotBeFilled_data()
{
    QTest::addColumn<QStringList>("preparo"); // run by the tables' owner
    QTest::addColumn<QStringList>("desfaz");
    QTest::newRow("no shelf life anywhere")
        << QStringList{"UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = NULL WHERE "
                       "ID_ITEM_TABELA_PCP = "
                       "5001",
                       "UPDATE ORVEX_VEN.PRODUTO SET DIAS_VALIDADE = NULL WHERE CODIGO_PRODUTO = 12345"}
        << QStringList{
               "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = 0 WHERE ID_ITEM_TABELA_PCP = 5001",
               "UPDATE ORVEX_VEN.PRODUTO SET DIAS_VALIDADE = 90 WHERE CODIGO_PRODUTO = 12345"};
}

void TestCiclo::labelJobThatCannotBeFilled()
{
    QFETCH(QStringList, preparo);
    QFETCH(QStringList, desfaz);
    // The box's stock entry stands, its label cannot be made.
    for (const QString &sql : preparo)
        ErpTestDatabase::exec(m_erp->admin(), sql);
    struct Restaurar
    {
        QSqlDatabase db;
        QStringList desfaz;
        ~Restaurar()
        {
            for (const QString &sql : desfaz)
                ErpTestDatabase::exec(db, sql);
        }
    } restaurar{m_erp->admin(), desfaz};
    const int entradas =
        ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt();
    m_balanca->setFrame(Quadro(20500));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 3, 10000);
    QSqlQuery q(m_host);
    QVERIFY(q.exec("SELECT MENSAGEM_ERRO, ID_LOTE_ENTRADA, ID_PRE_ETIQUETA, ID_LINHA_PRODUCAO "
                   "FROM ORVEX_PCP.PRODUCAO_AUTOMATICA ORDER BY ID_PRODUCAO_AUTOMATICA"));
    QStringList mensagens;
    QVariant lote;
    while (q.next()) {
        mensagens << q.value(0).toString();
        if (lote.isNull())
            lote = q.value(1);
        QCOMPARE(q.value(1), lote); // every record names the box's stock entry
        QCOMPARE(q.value(2).toLongLong(), 1000000003LL);
        QCOMPARE(q.value(3).toInt(), 4);
    }
    QCOMPARE(mensagens, QStringList({ErrosProducao::GeradoLoteEntrada, ErrosProducao::ERROR_9992,
                                     ErrosProducao::ERROR_9992}));
    QVERIFY(!lote.isNull());
    QCOMPARE(ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt(),
             entradas + 1);
    // The station goes on with the next box.
    QVERIFY(m_janela->ThreadAtual() != nullptr);
}

// A statement the database refuses inside the box's writes, whose failure the
// cycle takes in its stride (the sales order's destination unreadable: no
// piece control), leaves the box's other writes standing; PostgreSQL would
// refuse every statement after it in the transaction.
void TestCiclo::refusedLookupInsideTheBox()
{
    const QSqlDatabase dono = m_erp->admin();
    ErpTestDatabase::exec(dono, "ALTER TABLE ORVEX_PEC.DESTINO_ABATE RENAME COLUMN UTILIZA_CONTROLE_PECA TO "
                                "CONTROLE_PECA_FORA");
    struct Restaurar
    {
        QSqlDatabase db;
        ~Restaurar()
        {
            ErpTestDatabase::exec(db,
                                  "ALTER TABLE ORVEX_PEC.DESTINO_ABATE RENAME COLUMN CONTROLE_PECA_FORA TO "
                                  "UTILIZA_CONTROLE_PECA");
        }
    } restaurar{dono};
    const int entradas =
        ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt();
    m_balanca->setFrame(Quadro(20500));
    m_balanca->start();
    start();
    lerCaixa(TextoLeitor(1000000003));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::GeradoLoteEntrada);
    QCOMPARE(ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_PCP.LOTE_ENTRADA").toInt(),
             entradas + 1);
    // The station goes on with the next box.
    lerCaixa(TextoLeitor(1000000006));
    QTRY_COMPARE_WITH_TIMEOUT(records(), 2, 10000);
    QCOMPARE(lastRecord().at(0).toString(), ErrosProducao::GeradoLoteEntrada);
}

void TestCiclo::layoutOfTheBox_data()
{
    QTest::addColumn<QString>("preparo");
    QTest::addColumn<bool>("reprocesso");
    QTest::addColumn<bool>("consultarOrdem");
    QTest::addColumn<double>("layout");
    // Product 12345 is item 5001 of order 1001; its material's layout is 5.
    QTest::newRow("material") << QString() << false << true << 5.0;
    QTest::newRow("item's own") << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 4" << false << true
                                << 4.0;
    QTest::newRow("item's reprocessing")
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 4, ID_LAYOUT_EXP_REPROCESSO = 2" << true
        << true << 2.0;
    QTest::newRow("reprocessing asked, item has none")
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 4" << true << true << 5.0;
    QTest::newRow("item's layout inactive still chosen")
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 4; "
           "UPDATE ORVEX_VEN.LAYOUT_EXP SET ATIVO = 0 WHERE ID_LAYOUT_EXP = 4"
        << false << true << 4.0;
    QTest::newRow("item without one, material's inactive")
        << "UPDATE ORVEX_VEN.LAYOUT_EXP SET ATIVO = 0 WHERE ID_LAYOUT_EXP = 5" << false << true << 0.0;
    QTest::newRow("item's layout that does not exist")
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 999" << false << true << 5.0;
    QTest::newRow("order not asked (RE)")
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = 4" << false << false << 5.0;
}

void TestCiclo::layoutOfTheBox()
{
    QFETCH(QString, preparo);
    QFETCH(bool, reprocesso);
    QFETCH(bool, consultarOrdem);
    QFETCH(double, layout);
    struct Desfazer
    {
        QSqlDatabase db;
        QList<std::pair<QVariant, QVariant>> ativos;
        ~Desfazer()
        {
            ErpTestDatabase::exec(db, "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = NULL, "
                                      "ID_LAYOUT_EXP_REPROCESSO = NULL WHERE ID_ITEM_TABELA_PCP = 5001");
            for (const auto &[id, ativo] : ativos) {
                QSqlQuery q(db);
                q.prepare("UPDATE ORVEX_VEN.LAYOUT_EXP SET ATIVO = ? WHERE ID_LAYOUT_EXP = ?");
                q.addBindValue(ativo);
                q.addBindValue(id);
                q.exec();
            }
        }
    } desfazer{m_host, {}};
    QSqlQuery ativos(m_host);
    QVERIFY(ativos.exec("SELECT ID_LAYOUT_EXP, ATIVO FROM ORVEX_VEN.LAYOUT_EXP"));
    while (ativos.next())
        desfazer.ativos.append({ativos.value(0), ativos.value(1)});
    for (const QString &comando : preparo.split(';', Qt::SkipEmptyParts))
        ErpTestDatabase::exec(
            m_host,
            comando + (comando.contains("ITEM_TABELA_PCP") ? " WHERE ID_ITEM_TABELA_PCP = 5001" : QString()));
    TOrdensSql ordens;
    QCOMPARE(ordens.Layout(12345, 1001, reprocesso, consultarOrdem), layout);
}
