// The library's entries and lifecycle against a host-like connection.

#include "erpfixture.h"
#include "library/U_Biblioteca.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "shared/U_Erro.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using platform::ui::MessageService;

class TestBiblioteca : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void dbSyncAdoptsTheHostParameters_data();
    void dbSyncAdoptsTheHostParameters();
    void clockComparison_data();
    void clockComparison();
    void clockCheckOnModalCalls_data();
    void clockCheckOnModalCalls();
    void twoModelessCallsGiveTwoWindows();
    void libExitFreesInOrder();

private:
    void writeSessionRows(const QStringList &lines);
    std::unique_ptr<ErpTestDatabase> m_erp;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_messages;
};

void TestBiblioteca::initTestCase()
{
    MessageService::installRecorder(&m_messages);
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_host = m_erp->connect("host", "OPERADOR", 1);
    InicializarBiblioteca();
    QVERIFY(DataModule_Library && F_Erro && AplicacaoBiblioteca);
}

void TestBiblioteca::cleanupTestCase()
{
    Biblioteca::LibExit();
    MessageService::installRecorder(nullptr);
    m_host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
}

void TestBiblioteca::init()
{
    m_messages.clear();
    m_erp->shiftClock(0);
}

void TestBiblioteca::writeSessionRows(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = lines.at(i).section('=', 0, 0);
        const QString value = lines.at(i).section('=', 1);
        ErpTestDatabase::exec(m_host,
                              "INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)",
                              {"*BDE*" + name, value, i + 1});
    }
}

void TestBiblioteca::dbSyncAdoptsTheHostParameters_data()
{
    QTest::addColumn<QString>("language"); // "<absent>": no LANGUAGE row
    QTest::addColumn<int>("active");
    QTest::newRow("absent") << "<absent>" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("not a number") << "pt" << 1;
    QTest::newRow("spanish") << "2" << 2;
    QTest::newRow("english") << "3" << 3;
    QTest::newRow("out of range") << "9" << 1;
}

void TestBiblioteca::dbSyncAdoptsTheHostParameters()
{
    QFETCH(QString, language);
    QFETCH(int, active);
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(2);
    QStringList lines{"SERVER NAME=" + m_erp->serverName(), "DRIVER NAME=" + m_erp->driverName(),
                      "USER NAME=OPERADOR", "DEFAULT COMPANY=1"};
    if (language != "<absent>")
        lines.insert(1, "LANGUAGE=" + language);
    writeSessionRows(lines);

    Biblioteca::DBSync("host");

    QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), active);
    QVERIFY(DataModule_Library->Database1.isAttached());
    // The design-time list is gone: exactly the host's lines remain.
    QCOMPARE(DataModule_Library->Database1.params(), lines);
    QCOMPARE(ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX.ORVEX_SESSION").toInt(), 0);
    QCOMPARE(DataModule_Library->EmpresaSessao(), QVariant(1));
}

void TestBiblioteca::clockComparison_data()
{
    QTest::addColumn<qint64>("localMinusServerMs");
    QTest::addColumn<bool>("divergent");
    const qint64 eighth = 3 * 3600 * 1000;
    QTest::newRow("same") << qint64(0) << false;
    QTest::newRow("exactly 0.125 day ahead") << eighth << false;
    QTest::newRow("exactly 0.125 day behind") << -eighth << false;
    QTest::newRow("just over, local ahead") << eighth + 1000 << true;
    QTest::newRow("just over, server ahead") << -eighth - 1000 << true;
    QTest::newRow("4 hours server ahead") << qint64(-4 * 3600 * 1000) << true;
    QTest::newRow("4 hours server behind") << qint64(4 * 3600 * 1000) << true;
}

void TestBiblioteca::clockComparison()
{
    QFETCH(qint64, localMinusServerMs);
    QFETCH(bool, divergent);
    const QDateTime server(QDate(2026, 12, 15), QTime(23, 30));
    QCOMPARE(RelogiosDivergentes(server, server.addMSecs(localMinusServerMs)), divergent);
}

void TestBiblioteca::clockCheckOnModalCalls_data()
{
    QTest::addColumn<int>("shiftHours");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("opens");
    QTest::newRow("4 h ahead, modal") << 4 << true << false;
    QTest::newRow("4 h behind, modal") << -4 << true << false;
    QTest::newRow("4 h ahead, modeless") << 4 << false << true;
    QTest::newRow("in step, modal") << 0 << true << true;
}

void TestBiblioteca::clockCheckOnModalCalls()
{
    QFETCH(int, shiftHours);
    QFETCH(bool, modal);
    QFETCH(bool, opens);
    writeSessionRows(
        {"SERVER NAME=" + m_erp->serverName(), "DRIVER NAME=" + m_erp->driverName(), "USER NAME=OPERADOR"});
    Biblioteca::DBSync("host");
    m_erp->shiftClock(qint64(shiftHours) * 3600);

    bool shownModally = false;
    if (modal) {
        QTimer::singleShot(0, this, [&] {
            if (TF_ProducaoAutomatizada *w = F_ProducaoAutomatizada) {
                shownModally = w->isVisible() && w->isModal();
                w->close();
            }
        });
    }
    Biblioteca::Ex_F_ProducaoAutomatizada(modal);

    const QString warning = "Data/hora do servidor é muito diferente do computador local.";
    const bool warned = !m_messages.messages().isEmpty() && m_messages.messages().first().text == warning;
    QCOMPARE(warned, !opens);
    if (modal) {
        QCOMPARE(shownModally, opens);
        QVERIFY(F_ProducaoAutomatizada.isNull()); // destroyed in both cases
    } else {
        QVERIFY(F_ProducaoAutomatizada && F_ProducaoAutomatizada->isVisible());
        F_ProducaoAutomatizada->close();
        QTRY_VERIFY(F_ProducaoAutomatizada.isNull());
    }
}

void TestBiblioteca::twoModelessCallsGiveTwoWindows()
{
    Biblioteca::Ex_F_ProducaoAutomatizada(false);
    QPointer<TF_ProducaoAutomatizada> first = F_ProducaoAutomatizada;
    Biblioteca::Ex_F_ProducaoAutomatizada(false);
    QPointer<TF_ProducaoAutomatizada> second = F_ProducaoAutomatizada;
    QVERIFY(first && second && first != second);
    QVERIFY(first->isVisible() && second->isVisible());
    QCOMPARE(F_ProducaoAutomatizada.data(), second.data());
    first->close();
    second->close();
    QTRY_VERIFY(first.isNull() && second.isNull());
}

void TestBiblioteca::libExitFreesInOrder()
{
    QStringList order;
    QObject::connect(F_Erro, &QObject::destroyed,
                     [&order] { order << (F_Erro ? "erro still set" : "erro"); });
    QObject::connect(DataModule_Library, &QObject::destroyed,
                     [&order] { order << (DataModule_Library ? "datamodule still set" : "datamodule"); });
    Biblioteca::LibExit();
    QCOMPARE(order, (QStringList{"erro", "datamodule"}));
    QVERIFY(!AplicacaoBiblioteca);
    // Loading again gives a fresh library for the remaining clean-up.
    InicializarBiblioteca();
    QVERIFY(DataModule_Library && F_Erro);
}

QTEST_MAIN(TestBiblioteca)
#include "test_biblioteca.moc"
