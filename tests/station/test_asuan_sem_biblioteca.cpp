// An Asuan station whose host folder has no PLC client library: this test
// runs from a folder of its own, without WTClient.so beside it.

#include "erpfixture.h"
#include "platform/opc/wtclient.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

class TestAsuanSemBiblioteca : public QObject
{
    Q_OBJECT
private slots:
    void missingLibraryIsRecordedAndNeverCalled();
};

void TestAsuanSemBiblioteca::missingLibraryIsRecordedAndNeverCalled()
{
    QVERIFY(
        !QFile::exists(QCoreApplication::applicationDirPath() + "/" + platform::opc::WtClient::fileName()));
    platform::ui::MessageRecorder recorder;
    platform::ui::MessageService::installRecorder(&recorder);
    QTemporaryDir tmp;
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", tmp.path().toUtf8());
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QSqlDatabase host = erp.connect("host");
    {
        TDataModule_Library dm;
        dm.Database1.attach("host");
        auto *janela = new TF_ProducaoAutomatizada;
        janela->show();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText("LINHA 01", Qt::MatchStartsWith));
        janela->btnInicio->click();
        // The set-up records the fault on the chosen line and goes on; the
        // station's reads then fail without calling into a library that is not there.
        QVERIFY(janela->ThreadAtual());
        QVERIFY(!platform::opc::WtClient::instance().loaded());
        QTRY_COMPARE_WITH_TIMEOUT(
            ErpTestDatabase::scalar(host,
                                    "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA "
                                    "WHERE MENSAGEM_ERRO = ?",
                                    {ErrosProducao::ERROR_9996})
                .toInt(),
            1, 10000);
        QCOMPARE(ErpTestDatabase::scalar(
                     host, "SELECT MENSAGEM_ERRO || '/' || ID_LINHA_PRODUCAO FROM "
                           "ORVEX_PCP.PRODUCAO_AUTOMATICA ORDER BY ID_PRODUCAO_AUTOMATICA LIMIT 1")
                     .toString(),
                 ErrosProducao::ERROR_9994 + "/1");
        // A read that keeps failing is one fault, not a record every poll.
        QTest::qWait(1500);
        QCOMPARE(ErpTestDatabase::scalar(host, "SELECT COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA").toInt(),
                 2);
        QVERIFY(recorder.messages().isEmpty());
        janela->close();
        delete janela;
        TThreadLeitura::EncerrarTodas();
    }
    host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
    platform::ui::MessageService::installRecorder(nullptr);
}

QTEST_MAIN(TestAsuanSemBiblioteca)
#include "test_asuan_sem_biblioteca.moc"
