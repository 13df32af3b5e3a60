// The query layer on a real ERP database: parameters, fields, refusals, the
// statements each connection keeps prepared, the connections of other
// threads, what the log gets of a statement the database refused, and the
// values read back as the layers above were written against.

#include "erpfixture.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/statementobserver.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

using platform::db::Database;
using platform::db::Query;
using platform::db::StatementCache;

namespace {

// Every message logged while the object lives.
class CapturedLog
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    CapturedLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QList<Message> messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_current->messages.append({type, QString::fromLatin1(context.category), text});
        s_current->m_previous(type, context, text);
    }
    static inline CapturedLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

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
    void columnNamesAsWritten();
    void dateTimeKeepsItsClockTime();
    void databaseNameIgnoresCase();
    void columnKinds_data();
    void columnKinds();
    void keptStatementTakesNewValues_data();
    void keptStatementTakesNewValues();
    void keptStatementGivesTheRowsOfNewValues();
    void sameTextNestedInItself();
    void selectLeftOpenHoldsNoSnapshot();
    void schemaChangeFromAnotherConnection();
    void columnsFromAStarAreNotKept_data();
    void columnsFromAStarAreNotKept();
    void keptStatementsAreBounded();
    void otherThreadsGetAClosedOnExitClone();
    void refusedStatementUnderASavepoint();
    void observerSeesWhatItsThreadSends();
    void paramsRefusedWhileAttached();
    void refusedStatementLogsItsTextNotItsValues_data();
    void refusedStatementLogsItsTextNotItsValues();
    void valuesReadBack_data();
    void valuesReadBack();
    void busyTransactionIsTriedAgain();
    void keptStatementAfterTheConnectionReopened();
    void statementWithoutRowsRunsOnce();

private:
    QSqlDatabase other(); // a second connection, as another station's
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Database> m_noWait; // on a connection that never waits for a lock
    bool m_tipos = false;               // the host connection's table of column types is made
};

void TestQuery::initTestCase()
{
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_erp->connect("host");
    m_db = std::make_unique<Database>("Data_Base");
    m_db->attach("host");
    // Rows every connection sees, as another station's would be (the ERP's own scratch table is
    // private to each session).
    m_erp->createTable("LINHAS_TESTE", "(CHAVE NUMBER NOT NULL, NUMERO NUMBER, CARACTER VARCHAR2(4000))");
    ErpTestDatabase::exec(m_erp->connect("nowait"),
                          m_erp->isPostgres() ? "SET lock_timeout = 1" : "PRAGMA busy_timeout = 0");
    m_noWait = std::make_unique<Database>("NoWait_Base");
    m_noWait->attach("nowait");
}

void TestQuery::cleanupTestCase()
{
    m_noWait.reset();
    m_db.reset();
    ErpTestDatabase::disconnect("nowait");
    ErpTestDatabase::disconnect("host");
    ErpTestDatabase::disconnect("other");
    ErpTestDatabase::disconnect("erp-admin");
}

QSqlDatabase TestQuery::other()
{
    const QSqlDatabase db = QSqlDatabase::database("other", false);
    return db.isValid() ? db : m_erp->connect("other");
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
    QTest::newRow("never bound") << "SELECT 1 FROM LINHAS_TESTE WHERE CHAVE = :chave"
                                 << ""
                                 << "chave";
    QTest::newRow("second of two") << "SELECT 1 FROM LINHAS_TESTE WHERE CHAVE = :a AND NUMERO = :b"
                                   << "a"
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
    const QString hostile = "x'); DELETE FROM LINHAS_TESTE; --";
    Query q;
    q.setSql("INSERT INTO LINHAS_TESTE (CHAVE, CARACTER) VALUES (:chave, :texto)");
    q.paramByName("chave").setInteger(901);
    q.paramByName("texto").setText(hostile);
    q.execSql();
    q.execSql();
    q.setSql("SELECT CARACTER, COUNT(*) N FROM LINHAS_TESTE WHERE CHAVE = :chave GROUP BY CARACTER");
    q.paramByName("chave").setInteger(901);
    q.open();
    QCOMPARE(q.fieldByName("CARACTER").asString(), hostile);
    QCOMPARE(q.fieldByName("N").asInteger(), 2);
}

void TestQuery::parameterNamesIgnoreCase()
{
    Query q;
    q.setSql("SELECT CAST(:Valor AS NUMERIC) + :valor V");
    q.paramByName("VALOR").setInteger(21);
    QCOMPARE(q.params().size(), 1);
    q.open();
    QCOMPARE(q.fieldByName("v").asInteger(), 42);
}

void TestQuery::nullsAndTypes()
{
    Query q;
    // PostgreSQL gives a parameter the type its place asks for: alone in a select list, a cast.
    q.setSql(m_erp->isPostgres() ? "SELECT CAST(:texto AS VARCHAR) T, CAST(:inteiro AS NUMERIC) I, "
                                   "CAST(:real AS NUMERIC) R, CAST(:data AS TIMESTAMP) D, "
                                   "CAST(:nulo AS VARCHAR) N"
                                 : "SELECT :texto T, :inteiro I, :real R, :data D, :nulo N");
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

// A label template names its columns as the statement wrote them. PostgreSQL
// folds a name that is not quoted to lower case: it comes back folded the
// other way, as Oracle folds it.
void TestQuery::columnNamesAsWritten()
{
    Query q;
    q.setSql("SELECT 1 um, 2 \"Dois\", 3 TRES, 4 QUATRO_4");
    q.open();
    QStringList names;
    for (int i = 0; i < q.fieldCount(); ++i)
        names << q.field(i).name();
    QCOMPARE(names, QStringList({m_erp->isPostgres() ? "UM" : "um", "Dois", "TRES", "QUATRO_4"}));
    QCOMPARE(q.fieldByName("Um").asInteger(), 1);
    QCOMPARE(q.currentRow().value("DOIS").toInt(), 2);
}

// A date and time is the station's clock time, as an Oracle DATE holds it:
// stored and read back as it was bound, and seen so by the server, even when
// the server's time zone is not the station's.
void TestQuery::dateTimeKeepsItsClockTime()
{
    const QDateTime momento(QDate(2026, 12, 15), QTime(6, 0));
    const QSqlDatabase host = QSqlDatabase::database("host");
    if (m_erp->isPostgres())
        ErpTestDatabase::exec(host, momento.offsetFromUtc() == -3 * 3600
                                        ? "SET TimeZone = 'Asia/Tokyo'"
                                        : "SET TimeZone = 'America/Sao_Paulo'");
    const auto zona = qScopeGuard([&] {
        if (m_erp->isPostgres())
            ErpTestDatabase::exec(host, "RESET TimeZone");
    });
    Query q;
    q.setSql("DELETE FROM ORVEX.CLAUSULA_IN WHERE CHAVE = :k");
    q.paramByName("k").setInteger(77);
    q.execSql();
    q.setSql("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, DATA) VALUES (:k, :d)");
    q.paramByName("k").setInteger(77);
    q.paramByName("d").setDateTime(momento);
    q.execSql();
    q.setSql("SELECT DATA, CASE WHEN DATA = '2026-12-15 06:00:00' THEN 1 ELSE 0 END NO_SERVIDOR "
             "FROM ORVEX.CLAUSULA_IN WHERE CHAVE = :k AND DATA >= :de");
    q.paramByName("k").setInteger(77);
    q.paramByName("de").setDateTime(momento);
    q.open();
    QVERIFY(!q.eof());
    QCOMPARE(q.fieldByName("DATA").asDateTime(), momento);
    QCOMPARE(q.fieldByName("NO_SERVIDOR").asInteger(), 1);
}

void TestQuery::columnKinds_data()
{
    using platform::db::ColumnKind;
    QTest::addColumn<QString>("sql");
    QTest::addColumn<ColumnKind>("kind");
    QTest::addColumn<bool>("declared");
    const bool postgres = ErpTestDatabase::onPostgres();
    // Oracle's type names, as the ERP's tables declare them; SQLite's driver
    // record takes NUMBER and DATE for text. PostgreSQL has the ERP's own
    // translation of them.
    QTest::newRow("NUMBER") << "SELECT N FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("NUMBER holding text") << "SELECT NT FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("INTEGER") << "SELECT I FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("REAL") << "SELECT R FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("FLOAT") << "SELECT F FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("NUMERIC") << "SELECT NU FROM TIPOS" << ColumnKind::Numeric << true;
    QTest::newRow("DATE") << "SELECT D FROM TIPOS" << ColumnKind::Date << true;
    QTest::newRow("TIMESTAMP") << "SELECT TS FROM TIPOS" << ColumnKind::Date << true;
    QTest::newRow("VARCHAR2") << "SELECT V FROM TIPOS" << ColumnKind::Text << true;
    QTest::newRow("CHAR") << "SELECT C FROM TIPOS" << ColumnKind::Text << true;
    QTest::newRow("CLOB") << "SELECT L FROM TIPOS" << ColumnKind::Text << true;
    QTest::newRow("BLOB") << "SELECT B FROM TIPOS" << ColumnKind::Other << true;
    QTest::newRow("through a subquery and an alias")
        << "SELECT X FROM (SELECT D X FROM TIPOS) S" << ColumnKind::Date << true;
    QTest::newRow("ERP table NUMBER")
        << "SELECT ID_LAYOUT_EXP FROM ORVEX_VEN.LAYOUT_EXP" << ColumnKind::Numeric << true;
    QTest::newRow("ERP table DATE") << "SELECT DATA_UTILIZACAO FROM ORVEX_VEN.LAYOUT_EXP" << ColumnKind::Date
                                    << true;
    // On SQLite expressions have no declared type: the first row's value
    // tells. PostgreSQL types every expression.
    QTest::newRow("numeric expression") << "SELECT N * 2 FROM TIPOS" << ColumnKind::Numeric << false;
    QTest::newRow("text expression") << "SELECT V || 'x' FROM TIPOS" << ColumnKind::Text << false;
    QTest::newRow("date expression") << (postgres ? "SELECT orvex.sysdate()" : "SELECT sysdate()")
                                     << (postgres ? ColumnKind::Date : ColumnKind::Text) << false;
    QTest::newRow("blob expression") << (postgres ? "SELECT decode('01', 'hex')" : "SELECT x'01'")
                                     << ColumnKind::Other << false;
    QTest::newRow("null expression") << "SELECT NULL" << ColumnKind::Text << false;
    QTest::newRow("expression without rows")
        << "SELECT 1 WHERE 1 = 0" << (postgres ? ColumnKind::Numeric : ColumnKind::Text) << false;
    QTest::newRow("declared type without rows")
        << "SELECT N FROM TIPOS WHERE 1 = 0" << ColumnKind::Numeric << true;
}

void TestQuery::columnKinds()
{
    QFETCH(QString, sql);
    QFETCH(platform::db::ColumnKind, kind);
    QFETCH(bool, declared);
    const bool postgres = m_erp->isPostgres();
    if (postgres && QByteArray(QTest::currentDataTag()) == "NUMBER holding text")
        QSKIP("SQLite only: a column there holds any value, whatever its declared type");
    const QSqlDatabase host = QSqlDatabase::database("host");
    // On PostgreSQL the same columns as erp-db makes them there.
    if (!m_tipos)
        ErpTestDatabase::exec(host, postgres
                                        ? "CREATE TEMP TABLE TIPOS (N NUMERIC, NT NUMERIC, I INTEGER, "
                                          "R REAL, F FLOAT, NU NUMERIC(10,2), D TIMESTAMP(0), TS TIMESTAMP, "
                                          "V VARCHAR(10), C CHAR(3), L TEXT, B BYTEA)"
                                        : "CREATE TEMP TABLE TIPOS (N NUMBER, NT NUMBER, I INTEGER, R REAL, "
                                          "F FLOAT, NU NUMERIC(10,2), D DATE, TS TIMESTAMP, V VARCHAR2(10), "
                                          "C CHAR(3), L CLOB, B BLOB)");
    m_tipos = true;
    ErpTestDatabase::exec(host, "DELETE FROM TIPOS");
    const QString momento = "2026-01-02 03:04:05";
    ErpTestDatabase::exec(host, "INSERT INTO TIPOS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          {1.5, postgres ? QVariant(7) : QVariant("abc"), 2, 2.5, 3.5, 4, momento, momento,
                           "v", "c", "l", QByteArray(1, '\0')});
    Query q;
    q.setSql(sql);
    q.open();
    QCOMPARE(q.columnKind(0), kind);
    // The kind is the column's, not the row's: it holds after the last row.
    if (declared) {
        while (!q.eof())
            q.next();
        QCOMPARE(q.columnKind(0), kind);
    }
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, q.columnKind(1));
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

// One text run with values of every type in turn: each run takes its own.
void TestQuery::keptStatementTakesNewValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storedAs");
    QTest::newRow("integer") << QVariant(qlonglong(7)) << "integer";
    QTest::newRow("float") << QVariant(2.5) << "real";
    QTest::newRow("text") << QVariant(QString("ação")) << "text";
    QTest::newRow("null") << QVariant() << "null";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 12, 15), QTime(6, 0))) << "text";
    QTest::newRow("integer again") << QVariant(qlonglong(-3)) << "integer";
}

void TestQuery::keptStatementTakesNewValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, storedAs);
    // On PostgreSQL a parameter's type is fixed when the statement is prepared (text here): each
    // run still takes its own value, as the database writes it.
    const bool postgres = m_erp->isPostgres();
    const QString sql = postgres ? "SELECT CAST(:v AS TEXT) V" : "SELECT typeof(:v) T, :v V";
    {
        Query warm;
        warm.setSql(sql);
        warm.paramByName("v").setText("before");
        warm.open();
    }
    const int kept = m_db->cachedStatementCount();
    QVERIFY(kept > 0);
    Query q;
    q.setSql(sql);
    q.paramByName("v").setValue(value);
    q.open();
    if (!postgres)
        QCOMPARE(q.fieldByName("T").asString(), storedAs);
    if (value.isNull())
        QVERIFY(q.fieldByName("V").isNull());
    else if (postgres && value.typeId() != QMetaType::QDateTime)
        QCOMPARE(q.fieldByName("V").asString(), value.toString());
    else if (value.typeId() == QMetaType::QDateTime)
        QCOMPARE(q.fieldByName("V").asDateTime(), value.toDateTime());
    else
        QCOMPARE(q.fieldByName("V").value(), value);
    q.close();
    QCOMPARE(m_db->cachedStatementCount(), kept); // run again, not prepared again
}

void TestQuery::keptStatementGivesTheRowsOfNewValues()
{
    const int before = m_db->cachedStatementCount();
    for (int chave = 911; chave <= 915; ++chave) {
        Query insert;
        insert.setSql("INSERT INTO LINHAS_TESTE (CARACTER, CHAVE) VALUES (:texto, :chave)");
        insert.paramByName("chave").setInteger(chave);
        insert.paramByName("texto").setText(QString("linha %1").arg(chave));
        insert.execSql();
        QCOMPARE(insert.rowsAffected(), 1);
    }
    const QList<QPair<int, int>> ranges{{911, 912}, {914, 915}, {913, 913}, {916, 920}, {911, 915}};
    for (const auto &[from, to] : ranges) {
        Query q;
        q.setSql("SELECT CHAVE, CARACTER FROM LINHAS_TESTE WHERE CHAVE BETWEEN :de AND :ate ORDER BY CHAVE");
        q.paramByName("de").setInteger(from);
        q.paramByName("ate").setInteger(to);
        q.open();
        QList<int> keys;
        for (; !q.eof(); q.next()) {
            keys << int(q.fieldByName("CHAVE").asInteger());
            QCOMPARE(q.fieldByName("CARACTER").asString(), QString("linha %1").arg(keys.last()));
        }
        QList<int> expected;
        for (int k = from; k <= std::min(to, 915); ++k)
            expected << k;
        QCOMPARE(keys, expected);
    }
    QCOMPARE(m_db->cachedStatementCount(), before + 2);
}

// A query opened while another still reads the same text gets a statement
// of its own; neither disturbs the other's rows.
void TestQuery::sameTextNestedInItself()
{
    const QString sql = "SELECT NUMERO FROM LINHAS_TESTE WHERE CHAVE = 930 AND NUMERO BETWEEN :de AND :ate "
                        "ORDER BY NUMERO";
    {
        Query insert;
        insert.setSql("INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (930, :n)");
        for (int n = 1; n <= 4; ++n) {
            insert.paramByName("n").setInteger(n);
            insert.execSql();
        }
    }
    const int before = m_db->cachedStatementCount();
    Query outer;
    outer.setSql(sql);
    outer.paramByName("de").setInteger(1);
    outer.paramByName("ate").setInteger(4);
    outer.open();
    QList<int> seen;
    for (; !outer.eof(); outer.next()) {
        const int n = int(outer.fieldByName("NUMERO").asInteger());
        seen << n;
        Query inner;
        inner.setSql(sql);
        inner.paramByName("de").setInteger(n);
        inner.paramByName("ate").setInteger(n + 1);
        inner.open();
        QCOMPARE(inner.fieldByName("NUMERO").asInteger(), n);
        inner.next();
        if (n < 4) {
            QCOMPARE(inner.fieldByName("NUMERO").asInteger(), n + 1);
            inner.next();
        }
        QVERIFY(inner.eof());
    }
    QCOMPARE(seen, QList<int>({1, 2, 3, 4}));
    outer.close();
    QCOMPARE(m_db->cachedStatementCount(), before + 1); // kept once
}

// A select closed before its last row must not keep the connection reading
// an old state of the database.
void TestQuery::selectLeftOpenHoldsNoSnapshot()
{
    const QString count = "SELECT COUNT(*) N FROM LINHAS_TESTE WHERE CHAVE = :chave";
    ErpTestDatabase::exec(other(), "INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (940, 1), (940, 2)");
    Query partly;
    partly.setSql("SELECT NUMERO FROM LINHAS_TESTE WHERE CHAVE = :chave ORDER BY NUMERO");
    partly.paramByName("chave").setInteger(940);
    partly.open();
    QCOMPARE(partly.fieldByName("NUMERO").asInteger(), 1);
    partly.close();
    ErpTestDatabase::exec(other(), "INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (940, 3)");
    Query q;
    q.setSql(count);
    q.paramByName("chave").setInteger(940);
    q.open();
    QCOMPARE(q.fieldByName("N").asInteger(), 3);
}

// Another connection changes a table under a kept statement: the database
// prepares it again by itself, and a statement whose column went away fails
// without spoiling the next one.
void TestQuery::schemaChangeFromAnotherConnection()
{
    // The table's owner changes it (on SQLite any connection may).
    const QSqlDatabase owner = m_erp->admin();
    m_erp->createTable("CACHE_ALTERADA", "(A INTEGER, B TEXT)");
    ErpTestDatabase::exec(other(), "INSERT INTO CACHE_ALTERADA (A, B) VALUES (1, 'um'), (2, 'dois')");
    const auto readB = [](int a) {
        Query q;
        q.setSql("SELECT B FROM CACHE_ALTERADA WHERE A = :a");
        q.paramByName("a").setInteger(a);
        q.open();
        return q.fieldByName("B").asString();
    };
    // Its number of columns changes with the table.
    const auto columns = [] {
        Query q;
        q.setSql("SELECT * FROM CACHE_ALTERADA WHERE A = :a");
        q.paramByName("a").setInteger(1);
        q.open();
        return q.fieldByName("A").asInteger() == 1 ? q.fieldCount() : -1;
    };
    QCOMPARE(readB(1), QString("um"));
    QCOMPARE(columns(), 2);
    ErpTestDatabase::exec(owner, "ALTER TABLE CACHE_ALTERADA ADD COLUMN C INTEGER DEFAULT 7");
    QCOMPARE(readB(2), QString("dois"));
    QCOMPARE(columns(), 3);

    ErpTestDatabase::exec(owner, "ALTER TABLE CACHE_ALTERADA DROP COLUMN B");
    try {
        readB(1);
        QFAIL("a statement on a dropped column ran");
    } catch (const platform::DatabaseError &e) {
        QVERIFY2(e.message().contains(m_erp->isPostgres() ? "column \"b\" does not exist" : "no such column"),
                 qPrintable(e.message()));
    }
    Query good;
    good.setSql("SELECT C FROM CACHE_ALTERADA WHERE A = :a");
    good.paramByName("a").setInteger(2);
    good.open();
    QCOMPARE(good.fieldByName("C").asInteger(), 7);
    good.close(); // an open select reads the database as it was when opened
    QCOMPARE(columns(), 2);

    ErpTestDatabase::exec(owner, "ALTER TABLE CACHE_ALTERADA ADD COLUMN B TEXT DEFAULT 'de novo'");
    QCOMPARE(readB(1), QString("de novo"));
}

void TestQuery::columnsFromAStarAreNotKept_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("kept");
    QTest::newRow("star") << "SELECT * FROM LINHAS_TESTE WHERE CHAVE = :k" << false;
    QTest::newRow("table's star") << "select c.* from LINHAS_TESTE c where c.CHAVE = :k" << false;
    QTest::newRow("star after a column") << "SELECT CHAVE,* FROM LINHAS_TESTE WHERE CHAVE = :k" << false;
    QTest::newRow("distinct star") << "SELECT DISTINCT\n * FROM LINHAS_TESTE WHERE CHAVE = :k" << false;
    QTest::newRow("count") << "SELECT COUNT(*) QUANTOS FROM LINHAS_TESTE WHERE CHAVE = :k" << true;
    QTest::newRow("product") << "SELECT CHAVE * 2 N FROM LINHAS_TESTE WHERE CHAVE = :k" << true;
    QTest::newRow("quoted and commented")
        << "SELECT '*' S /* , * */ FROM LINHAS_TESTE WHERE CHAVE = :k" << true;
}

void TestQuery::columnsFromAStarAreNotKept()
{
    QFETCH(QString, sql);
    QFETCH(bool, kept);
    const int before = m_db->cachedStatementCount();
    for (int i = 0; i < 2; ++i) {
        Query q;
        q.setSql(sql);
        q.paramByName("k").setInteger(901);
        q.open();
        QVERIFY(!q.eof());
    }
    QCOMPARE(m_db->cachedStatementCount(), before + (kept ? 1 : 0));
}

// Statements whose text changes every time cannot grow the cache past its
// cap; the most recent stay.
void TestQuery::keptStatementsAreBounded()
{
    const int extra = 50;
    for (int i = 0; i < StatementCache::capacity + extra; ++i) {
        Query q;
        q.setSql(QString("SELECT :v + %1 N").arg(i));
        q.paramByName("v").setInteger(1);
        q.open();
        QCOMPARE(q.fieldByName("N").asInteger(), i + 1);
        q.close();
        QVERIFY(m_db->cachedStatementCount() <= StatementCache::capacity);
    }
    QCOMPARE(m_db->cachedStatementCount(), StatementCache::capacity);
    const std::shared_ptr<StatementCache> kept = m_db->statementCache();
    const QString newest = QString("SELECT ? + %1 N").arg(StatementCache::capacity + extra - 1);
    const QString oldest = QString("SELECT ? + %1 N").arg(0);
    QVERIFY(kept->take(newest));
    QVERIFY(!kept->take(oldest));
}

void TestQuery::otherThreadsGetAClosedOnExitClone()
{
    QThread *setupThread = nullptr;
    m_db->sessionSetup = [&setupThread] { setupThread = QThread::currentThread(); };
    QString cloneName;
    QString user;
    QString error;
    QList<int> kept; // by the clone: after a statement, after letting it go, after another
    QThread *worker = QThread::create([&] {
        try {
            Query q;
            q.setSql("SELECT COUNT(*) N, " + m_db->dialect().databaseUser() +
                     " U FROM ORVEX_PCP.LINHA_PRODUCAO");
            q.open();
            user = q.fieldByName("U").asString();
            for (const QString &name : QSqlDatabase::connectionNames())
                if (name.contains(":clone"))
                    cloneName = name;
            q.close();
            kept << m_db->cachedStatementCount();
            m_db->dropThreadConnection();
            kept << m_db->cachedStatementCount();
            q.open();
            q.close();
            kept << m_db->cachedStatementCount();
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
    QCOMPARE(kept, QList<int>({1, 0, 1}));
    QVERIFY(!cloneName.isEmpty());
    delete worker;
    QVERIFY(!QSqlDatabase::connectionNames().contains(cloneName));
}

// A statement refused inside a transaction, by work whose failure the caller
// takes in its stride, leaves the transaction's other writes standing and the
// transaction open for more (PostgreSQL refuses everything after an error
// unless the work ran under a savepoint).
void TestQuery::refusedStatementUnderASavepoint()
{
    const auto insert = [](int numero) {
        Query q;
        q.setSql("INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (960, :n)");
        q.paramByName("n").setInteger(numero);
        q.execSql();
    };
    {
        platform::db::Transaction transaction("Data_Base");
        insert(1);
        try {
            platform::db::Savepoint lookup;
            Query q;
            q.setSql("SELECT NAO_EXISTE FROM LINHAS_TESTE WHERE CHAVE = :k");
            q.paramByName("k").setInteger(960);
            q.open();
            lookup.release();
            QFAIL("a statement on a missing column ran");
        } catch (const platform::DatabaseError &e) {
            QVERIFY(!e.transient());
        }
        insert(2);
        {
            platform::db::Savepoint done;
            insert(3);
            done.release();
        }
        transaction.commit();
    }
    QCOMPARE(ErpTestDatabase::scalar(other(), "SELECT COUNT(*) FROM LINHAS_TESTE WHERE CHAVE = 960").toInt(),
             3);
    // Outside a transaction it stands aside.
    platform::db::Savepoint alone;
    insert(4);
    alone.release();
    QCOMPARE(ErpTestDatabase::scalar(other(), "SELECT COUNT(*) FROM LINHAS_TESTE WHERE CHAVE = 960").toInt(),
             4);
}

namespace {

// Each statement seen as one line: text, values, whether it ran; savepoint
// names without their serial number.
class RecordingObserver : public platform::db::StatementObserver
{
public:
    void statement(const QString &sql, const QList<QVariant> &values, bool ok) override
    {
        static const QRegularExpression serial(QStringLiteral("producao_\\d+"));
        QStringList shown;
        for (const QVariant &v : values)
            shown << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        seen << QString(sql).replace(serial, QStringLiteral("producao_N")) + " | " + shown.join(", ") +
                    (ok ? "" : " | refused");
    }
    QStringList seen;
};

} // namespace

// The observer of a thread sees what that thread sends, as sent, and the
// values bound, in order: a transaction's own statements, a refused one, the
// savepoints PostgreSQL needs. Other threads' statements, and any once it is
// taken away, go unseen.
void TestQuery::observerSeesWhatItsThreadSends()
{
    using platform::db::StatementObserver;
    RecordingObserver observer;
    QCOMPARE(StatementObserver::install(&observer), nullptr);
    auto uninstall = qScopeGuard([] { StatementObserver::install(nullptr); });
    {
        platform::db::Transaction transaction("Data_Base");
        Query q;
        q.setSql("INSERT INTO LINHAS_TESTE (CHAVE, NUMERO, CARACTER) VALUES (:k, :n, :c)");
        q.paramByName("k").setInteger(961);
        q.paramByName("n").setNull();
        q.paramByName("c").setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        q.execSql();
        try {
            platform::db::Savepoint lookup;
            Query missing;
            missing.setSql("SELECT NAO_EXISTE FROM LINHAS_TESTE WHERE CHAVE = :k");
            missing.paramByName("k").setText("x'y");
            missing.open();
            QFAIL("a statement on a missing column ran");
        } catch (const platform::DatabaseError &) {
        }
        QThread *worker = QThread::create([] {
            Query elsewhere;
            elsewhere.setSql("SELECT COUNT(*) FROM ORVEX_PCP.LINHA_PRODUCAO");
            elsewhere.open();
        });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        transaction.commit();
    }
    const QString insert = "INSERT INTO LINHAS_TESTE (CHAVE, NUMERO, CARACTER) VALUES (?, ?, ?) | "
                           "961, NULL, 2024-05-06 07:08:09";
    const QString select = "SELECT NAO_EXISTE FROM LINHAS_TESTE WHERE CHAVE = ? | x'y | refused";
    const QStringList expected = m_erp->isPostgres()
                                     ? QStringList{"BEGIN | ",
                                                   insert,
                                                   "SAVEPOINT producao_N | ",
                                                   select,
                                                   "ROLLBACK TO SAVEPOINT producao_N | ",
                                                   "RELEASE SAVEPOINT producao_N | ",
                                                   "COMMIT | "}
                                     : QStringList{"BEGIN IMMEDIATE | ", insert, select, "COMMIT | "};
    QCOMPARE(observer.seen, expected);

    QCOMPARE(StatementObserver::install(nullptr), &observer);
    Query after;
    after.setSql("DELETE FROM LINHAS_TESTE WHERE CHAVE = 961");
    after.execSql();
    QCOMPARE(observer.seen.size(), expected.size());
}

void TestQuery::paramsRefusedWhileAttached()
{
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, m_db->setParams({"LANGUAGE=2"}));
    m_db->detach();
    m_db->setParams({"LANGUAGE=2"});
    QCOMPARE(m_db->param("language"), QString("2"));
    m_db->attach("host");
}

// The log shows the statement, on one line, and the database's reason; never a
// value, bound or written into the text. A locked database is tried again by
// the station, so it is logged as information, not as a warning.
void TestQuery::refusedStatementLogsItsTextNotItsValues_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("secret"); // bound to :v when the statement has it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("locked");
    const bool postgres = ErpTestDatabase::onPostgres();
    QTest::newRow("misspelt table") << "SELECT CARACTER FROM ORVEX.LINHAS_TESTEE WHERE CARACTER = :v"
                                    << "Segredo-4711"
                                    << "SELECT CARACTER FROM ORVEX.LINHAS_TESTEE WHERE CARACTER = :v"
                                    << (postgres ? "relation \"orvex.linhas_testee\" does not exist"
                                                 : "no such table: ORVEX.LINHAS_TESTEE")
                                    << false;
    // PostgreSQL names the row's values on a line of their own, which the log leaves out.
    QTest::newRow("constraint against a bound value")
        << "INSERT INTO LINHAS_TESTE (CHAVE, CARACTER)\n     VALUES (NULL, :v)"
        << "Segredo-4711"
        << "INSERT INTO LINHAS_TESTE (CHAVE, CARACTER) VALUES (NULL, :v)"
        << (postgres
                ? "null value in column \"chave\" of relation \"linhas_teste\" violates not-null constraint"
                : "NOT NULL constraint failed: LINHAS_TESTE.CHAVE")
        << false;
    // The SQLite extension's role call; PostgreSQL has no such function, and its error quotes the
    // statement on a line of its own.
    QTest::newRow("password written into a call")
        << "SELECT erp_set_role('OUTRO_PAPEL', 'Segredo4711')"
        << "Segredo4711"
        << "SELECT erp_set_role('***', '***')"
        << (postgres ? "function erp_set_role(unknown, unknown) does not exist" : "ORA-01979") << false;
    QTest::newRow("password clause") << "SET ROLE ORVEX_USER\n  IDENTIFIED BY Segredo4711"
                                     << "Segredo4711"
                                     << "SET ROLE ORVEX_USER IDENTIFIED BY ***"
                                     << "syntax error" << false;
    QTest::newRow("database locked") << "INSERT INTO LINHAS_TESTE (CHAVE, CARACTER) VALUES (950, :v)"
                                     << "Segredo-4711"
                                     << "INSERT INTO LINHAS_TESTE (CHAVE, CARACTER) VALUES (950, :v)"
                                     << (postgres ? "canceling statement due to lock timeout"
                                                  : "database is locked")
                                     << true;
}

void TestQuery::refusedStatementLogsItsTextNotItsValues()
{
    QFETCH(QString, sql);
    QFETCH(QString, secret);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    QFETCH(bool, locked);
    // Another station holds the table: SQLite's write lock, PostgreSQL's lock on the table.
    if (locked) {
        ErpTestDatabase::exec(other(), "BEGIN" + QString(m_erp->isPostgres() ? "" : " IMMEDIATE"));
        if (m_erp->isPostgres())
            ErpTestDatabase::exec(other(), "LOCK TABLE LINHAS_TESTE IN EXCLUSIVE MODE");
    }
    const auto unlock = qScopeGuard([&] {
        if (locked)
            ErpTestDatabase::exec(other(), "ROLLBACK");
    });
    CapturedLog log;
    Query q(locked ? "NoWait_Base" : "Data_Base");
    q.setSql(sql);
    if (q.hasParam("v"))
        q.paramByName("v").setText(secret);
    try {
        q.execSql();
        QFAIL("the database took the statement");
    } catch (const platform::DatabaseError &e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        // Only a busy database is worth trying the box again; a refused
        // statement would be refused again until the retries run out.
        QCOMPARE(e.transient(), locked);
    }
    QList<CapturedLog::Message> ours;
    for (const CapturedLog::Message &m : std::as_const(log.messages)) {
        QVERIFY2(!m.text.contains(secret), qPrintable(m.text));
        if (m.category == "producao.platform.db.query")
            ours << m;
    }
    QCOMPARE(ours.size(), 1);
    QCOMPARE(ours.first().type, locked ? QtInfoMsg : QtWarningMsg);
    QVERIFY2(ours.first().text.contains(shown), qPrintable(ours.first().text));
    QVERIFY2(ours.first().text.contains(reason), qPrintable(ours.first().text));
}

namespace {

// The values a statement was sent with, as the driver got them.
class LastValues : public platform::db::StatementObserver
{
public:
    void statement(const QString &sql, const QList<QVariant> &values, bool) override
    {
        lastSql = sql;
        lastValues = values;
    }
    QString lastSql;
    QList<QVariant> lastValues;
};

} // namespace

void TestQuery::valuesReadBack_data()
{
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");
    QTest::addColumn<QVariant>("bound"); // to :v when the statement has it
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("expected");
    const QString any = "SELECT :v V";
    QTest::newRow("integer") << "SELECT 42 V"
                             << "SELECT 42 V" << QVariant() << "integer" << QVariant(42);
    // Beyond a double's 53 bits: read as an integer, never through a double.
    QTest::newRow("large integer bound")
        << any << "SELECT CAST(:v AS BIGINT) V" << QVariant(qlonglong(9007199254740993LL)) << "integer"
        << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("real bound") << any << "SELECT CAST(:v AS DOUBLE PRECISION) V" << QVariant(2.5) << "real"
                                << QVariant(2.5);
    QTest::newRow("real computed") << "SELECT 1.0 / 4 V"
                                   << "SELECT 1.0 / 4 V" << QVariant() << "real" << QVariant(0.25);
    QTest::newRow("text bound") << any << "SELECT CAST(:v AS VARCHAR) V" << QVariant("ação ü € 箱") << "text"
                                << QVariant("ação ü € 箱");
    QTest::newRow("empty text bound")
        << any << "SELECT CAST(:v AS VARCHAR) V" << QVariant(QString("")) << "text" << QVariant(QString(""));
    QTest::newRow("null") << "SELECT NULL V"
                          << "SELECT CAST(NULL AS VARCHAR) V" << QVariant() << "null" << QVariant();
    QTest::newRow("null bound") << any << "SELECT CAST(:v AS VARCHAR) V" << QVariant() << "null"
                                << QVariant();
    QTest::newRow("blob") << "SELECT X'00FF41' V"
                          << "SELECT CAST('\\x00ff41' AS BYTEA) V" << QVariant() << "blob"
                          << QVariant(QByteArray("\x00\xff\x41", 3));
    QTest::newRow("date bound") << any << "SELECT CAST(:v AS TIMESTAMP) V"
                                << QVariant(QDateTime(QDate(2026, 12, 15), QTime(6, 0, 59))) << "date"
                                << QVariant(QDateTime(QDate(2026, 12, 15), QTime(6, 0, 59)));
}

// What a column gives back, through the layer, on either database; on SQLite
// the very value (its type too) Qt's driver gives for the same statement and
// values, which the layers above were written against.
void TestQuery::valuesReadBack()
{
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    QFETCH(QVariant, bound);
    QFETCH(QString, kind);
    QFETCH(QVariant, expected);
    using platform::db::StatementObserver;
    LastValues sent;
    StatementObserver::install(&sent);
    auto uninstall = qScopeGuard([] { StatementObserver::install(nullptr); });
    Query q;
    q.setSql(m_erp->isPostgres() ? postgres : sqlite);
    if (q.hasParam("v"))
        q.paramByName("v").setValue(bound);
    for (int run = 0; run < 2; ++run) { // prepared, then kept
        q.open();
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldCount(), 1);
        const platform::db::Field f = q.field(0);
        QCOMPARE(f.name().toUpper(), QString("V"));
        QCOMPARE(f.isNull(), kind == "null");
        if (kind == "integer")
            QCOMPARE(f.asInteger(), expected.toLongLong());
        else if (kind == "real")
            QCOMPARE(f.asFloat(), expected.toDouble());
        else if (kind == "text")
            QCOMPARE(f.asString(), expected.toString());
        else if (kind == "blob")
            QCOMPARE(f.value().toByteArray(), expected.toByteArray());
        else if (kind == "date")
            QCOMPARE(f.asDateTime(), expected.toDateTime());
        QCOMPARE(q.currentRow().value("V"), f.value());
        q.next();
        QVERIFY(q.eof());
        if (!m_erp->isPostgres()) {
            QSqlQuery driver(QSqlDatabase::database("host", false));
            QVERIFY(driver.prepare(sent.lastSql));
            for (int i = 0; i < sent.lastValues.size(); ++i)
                driver.bindValue(i, sent.lastValues.at(i));
            QVERIFY2(driver.exec() && driver.next(), qPrintable(driver.lastError().text()));
            QCOMPARE(f.value().metaType(), driver.value(0).metaType());
            QCOMPARE(f.value().isNull(), driver.value(0).isNull());
            QCOMPARE(f.value(), driver.value(0));
            QCOMPARE(f.name(), driver.record().fieldName(0));
        }
        q.close();
    }
}

// A transaction that finds the database held by another station fails with an
// error worth trying again, and the same work, tried again once the other
// let go, goes through with its kept statements.
void TestQuery::busyTransactionIsTriedAgain()
{
    ErpTestDatabase::exec(other(), "BEGIN" + QString(m_erp->isPostgres() ? "" : " IMMEDIATE"));
    if (m_erp->isPostgres())
        ErpTestDatabase::exec(other(), "LOCK TABLE LINHAS_TESTE IN EXCLUSIVE MODE");
    auto unlock = qScopeGuard([&] { ErpTestDatabase::exec(other(), "ROLLBACK"); });
    const auto work = [] {
        platform::db::Transaction transaction("NoWait_Base");
        Query q("NoWait_Base");
        q.setSql("INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (:k, :n)");
        q.paramByName("k").setInteger(970);
        q.paramByName("n").setFloat(1.5);
        q.execSql();
        QCOMPARE(q.rowsAffected(), 1);
        transaction.commit();
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            work();
            QFAIL("the statement ran on a database another held");
        } catch (const platform::DatabaseError &e) {
            QVERIFY2(e.transient(), qPrintable(e.message()));
        }
    }
    unlock.dismiss();
    ErpTestDatabase::exec(other(), "ROLLBACK");
    work();
    QCOMPARE(ErpTestDatabase::scalar(other(), "SELECT NUMERO FROM LINHAS_TESTE WHERE CHAVE = 970").toDouble(),
             1.5);
    ErpTestDatabase::exec(other(), "DELETE FROM LINHAS_TESTE WHERE CHAVE = 970");
}

// A kept statement outlives nothing of its connection: once the connection is
// closed and opened again, the same text runs, with its new values, on the new
// one, and the old connection closed cleanly.
void TestQuery::keptStatementAfterTheConnectionReopened()
{
    if (m_erp->isPostgres())
        QSKIP("PostgreSQL: a statement kept on the connection before it was closed behind the layer's back "
              "is taken for one of the new connection (the server no longer knows it); not mended yet");
    auto gone = qScopeGuard([] { ErpTestDatabase::disconnect("reopened"); });
    QSqlDatabase connection = m_erp->connect("reopened");
    Database reopened("Reopened_Base");
    reopened.attach("reopened");
    const auto read = [](qlonglong n) {
        Query q("Reopened_Base");
        q.setSql("SELECT CAST(:n AS INTEGER) * 2 D");
        q.paramByName("n").setInteger(n);
        q.open();
        return q.fieldByName("D").asInteger();
    };
    QCOMPARE(read(3), 6);
    QCOMPARE(reopened.cachedStatementCount(), 1);
    connection.close();
    QVERIFY2(!connection.lastError().isValid(), qPrintable(connection.lastError().text()));
    QVERIFY(connection.open());
    QCOMPARE(read(5), 10);
    QCOMPARE(read(7), 14);
    reopened.detach();
}

// Opening a statement that gives no row runs it once: reading past its end
// must not start it again (a data change opened would change twice).
void TestQuery::statementWithoutRowsRunsOnce()
{
    ErpTestDatabase::exec(other(), "INSERT INTO LINHAS_TESTE (CHAVE, NUMERO) VALUES (971, 0)");
    auto cleanup =
        qScopeGuard([&] { ErpTestDatabase::exec(other(), "DELETE FROM LINHAS_TESTE WHERE CHAVE = 971"); });
    for (int run = 1; run <= 2; ++run) { // prepared, then kept
        Query q;
        q.setSql("UPDATE LINHAS_TESTE SET NUMERO = NUMERO + 1 WHERE CHAVE = :k");
        q.paramByName("k").setInteger(971);
        q.open();
        QVERIFY(q.eof());
        q.next();
        QVERIFY(q.eof());
        q.close();
        QCOMPARE(
            ErpTestDatabase::scalar(other(), "SELECT NUMERO FROM LINHAS_TESTE WHERE CHAVE = 971").toInt(),
            run);
    }
}

QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
