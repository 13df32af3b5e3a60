// The query layer on a real ERP database: parameters, fields, refusals, and
// the connections of other threads.

#include "erpfixture.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"

#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

using platform::db::Database;
using platform::db::Query;

class TestQuery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void namedAndNumericParameters();
    void unboundParametersAreRefused_data();
    void unboundParametersAreRefused();
    void outsideTextStaysAValue();
    void parameterNamesIgnoreCase();
    void nullsAndTypes();
    void databaseNameIgnoresCase();
    void otherThreadsGetAClosedOnExitClone();
    void paramsRefusedWhileAttached();

private:
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<Database> m_db;
};

void TestQuery::initTestCase()
{
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_erp->connect("host");
    m_db = std::make_unique<Database>("Data_Base");
    m_db->attach("host");
}

void TestQuery::cleanupTestCase()
{
    m_db.reset();
    ErpTestDatabase::disconnect("host");
}

void TestQuery::namedAndNumericParameters()
{
    Query q;
    q.setSql("SELECT DESCRICAO, CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1 "
             "AND CODIGO_EMPRESA = :empresa");
    q.paramByName("1").setText("4");
    q.paramByName("empresa").setInteger(1);
    q.open();
    QVERIFY(!q.eof());
    QCOMPARE(q.fieldByName("descricao").asString(), QString("LINHA 04 - BALANÇA E LEITOR"));
    QCOMPARE(q.fieldByName("CODIGO_EMPRESA").asInteger(), 1);
    q.next();
    QVERIFY(q.eof());
}

void TestQuery::unboundParametersAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("bind");
    QTest::addColumn<QString>("missing");
    QTest::newRow("never bound") << "SELECT 1 FROM ORVEX.CLAUSULA_IN WHERE CHAVE = :chave" << "" << "chave";
    QTest::newRow("second of two") << "SELECT 1 FROM ORVEX.CLAUSULA_IN WHERE CHAVE = :a AND NUMERO = :b" << "a"
                                   << "b";
}

void TestQuery::unboundParametersAreRefused()
{
    QFETCH(QString, sql);
    QFETCH(QString, bind);
    QFETCH(QString, missing);
    Query q;
    q.setSql(sql);
    if (!bind.isEmpty())
        q.paramByName(bind).setInteger(1);
    try {
        q.open();
        QFAIL("the statement ran with a parameter unbound");
    } catch (const platform::DatabaseError &e) {
        QVERIFY2(e.message().contains("'" + missing + "'"), qPrintable(e.message()));
    }
    // A misspelled name is no parameter of the statement.
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, q.paramByName("chaev"));
}

void TestQuery::outsideTextStaysAValue()
{
    const QString hostile = "x'); DELETE FROM ORVEX.CLAUSULA_IN; --";
    Query q;
    q.setSql("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, CARACTER) VALUES (:chave, :texto)");
    q.paramByName("chave").setInteger(901);
    q.paramByName("texto").setText(hostile);
    q.execSql();
    q.execSql();
    q.setSql("SELECT CARACTER, COUNT(*) N FROM ORVEX.CLAUSULA_IN WHERE CHAVE = :chave GROUP BY CARACTER");
    q.paramByName("chave").setInteger(901);
    q.open();
    QCOMPARE(q.fieldByName("CARACTER").asString(), hostile);
    QCOMPARE(q.fieldByName("N").asInteger(), 2);
}

void TestQuery::parameterNamesIgnoreCase()
{
    Query q;
    q.setSql("SELECT :Valor + :valor V");
    q.paramByName("VALOR").setInteger(21);
    QCOMPARE(q.params().size(), 1);
    q.open();
    QCOMPARE(q.fieldByName("v").asInteger(), 42);
}

void TestQuery::nullsAndTypes()
{
    Query q;
    q.setSql("SELECT :texto T, :inteiro I, :real R, :data D, :nulo N");
    q.paramByName("texto").setText("ação");
    q.paramByName("inteiro").setInteger(7);
    q.paramByName("real").setFloat(2.5);
    q.paramByName("data").setDateTime(QDateTime(QDate(2026, 12, 15), QTime(6, 0)));
    q.paramByName("nulo").setNull();
    q.open();
    QCOMPARE(q.fieldByName("T").asString(), QString("ação"));
    QCOMPARE(q.fieldByName("I").asInteger(), 7);
    QCOMPARE(q.fieldByName("R").asFloat(), 2.5);
    QCOMPARE(q.fieldByName("D").asDateTime(), QDateTime(QDate(2026, 12, 15), QTime(6, 0)));
    QVERIFY(q.fieldByName("N").isNull());
    QVERIFY(!q.fieldByName("T").isNull());
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, q.fieldByName("nope"));
}

void TestQuery::databaseNameIgnoresCase()
{
    Query q("data_base");
    q.setSql("SELECT 1 UM");
    q.open();
    QCOMPARE(q.fieldByName("UM").asInteger(), 1);
    Query unknown("Other_Base");
    unknown.setSql("SELECT 1");
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, unknown.open());
}

void TestQuery::otherThreadsGetAClosedOnExitClone()
{
    QThread *setupThread = nullptr;
    m_db->sessionSetup = [&setupThread] { setupThread = QThread::currentThread(); };
    QString cloneName;
    QString user;
    QString error;
    QThread *worker = QThread::create([&] {
        try {
            Query q;
            q.setSql("SELECT COUNT(*) N, erp_user() U FROM ORVEX_PCP.LINHA_PRODUCAO");
            q.open();
            user = q.fieldByName("U").asString();
            for (const QString &name : QSqlDatabase::connectionNames())
                if (name.contains(":clone"))
                    cloneName = name;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    worker->start();
    QVERIFY(worker->wait(30000));
    m_db->sessionSetup = nullptr;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(setupThread, worker);
    QCOMPARE(user, QString("OPERADOR"));
    QVERIFY(!cloneName.isEmpty());
    delete worker;
    QVERIFY(!QSqlDatabase::connectionNames().contains(cloneName));
}

void TestQuery::paramsRefusedWhileAttached()
{
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, m_db->setParams({"LANGUAGE=2"}));
    m_db->detach();
    m_db->setParams({"LANGUAGE=2"});
    QCOMPARE(m_db->param("language"), QString("2"));
    m_db->attach("host");
}

QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
