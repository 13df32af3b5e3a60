#include "test_erp_extension.h"

#include "erp_test_support.h"

#include <QFileInfo>
#include <QMap>
#include <QtTest>

namespace {

const QString kBadNumber = QStringLiteral("ORA-06502: PL/SQL: numeric or value error");
const QString kBadRole = QStringLiteral("ORA-01979: missing or invalid password for role 'ORVEX_USER'");

QMap<QString, qlonglong> sequences(const ErpConnection &db)
{
    QMap<QString, qlonglong> values;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT NAME, VALUE FROM main.ERP_SEQUENCE")).rows)
        values.insert(row[0].toString(), row[1].toLongLong());
    return values;
}

} // namespace

void ErpExtensionTest::initTestCase()
{
    QVERIFY(temp_.isValid());
    demoDir_ = folder(QStringLiteral("demo"));
    sequenceDir_ = folder(QStringLiteral("sequences"));
    translationDir_ = folder(QStringLiteral("translation"));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + demoDir_, "--demo"}));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + sequenceDir_}));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + translationDir_}));
    seedTranslations();
}

void ErpExtensionTest::nextval_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("one sequence") << QStringList{"ORVEX_PCP.SQ_LOTE_ENTRADA", "ORVEX_PCP.SQ_LOTE_ENTRADA",
                                                 "ORVEX_PCP.SQ_LOTE_ENTRADA"};
    QTest::newRow("any letter case") << QStringList{"orvex_pcp.sq_numero_caixa", "ORVEX_PCP.SQ_NUMERO_CAIXA",
                                                    "Orvex_Pcp.Sq_Numero_Caixa"};
    QTest::newRow("interleaved") << QStringList{
        "ORVEX_PCP.SQ_LOTE_SEPARACAO", "ORVEX_PCP.SQ_PRODUCAO_AUTOMATICA", "ORVEX_PCP.SQ_LOTE_SEPARACAO",
        "orvex_pcp.sq_lote_entrada", "ORVEX_PCP.SQ_LOTE_SEPARACAO"};
}

// Each call moves only its own sequence, by one, and returns the new value as an integer.
void ErpExtensionTest::nextval()
{
    QFETCH(QStringList, calls);
    ErpConnection db(mainFile(sequenceDir_));
    VERIFY_OPEN(db);
    QMap<QString, qlonglong> expected = sequences(db);
    QCOMPARE(expected.size(), 4);
    for (const QString &name : calls) {
        const SqlResult next = db.query(QStringLiteral("SELECT erp_nextval(?1)"), {name});
        VERIFY_SQL(next);
        QVERIFY2(expected.contains(name.toUpper()), qPrintable(name));
        QCOMPARE(next.value().typeId(), QMetaType::LongLong);
        QCOMPARE(next.value().toLongLong(), ++expected[name.toUpper()]);
    }
    QCOMPARE(sequences(db), expected);
}

void ErpExtensionTest::nextvalErrors_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::newRow("unknown") << QVariant(QStringLiteral("ORVEX_PCP.SQ_INEXISTENTE"));
    QTest::newRow("leading space") << QVariant(QStringLiteral(" ORVEX_PCP.SQ_LOTE_ENTRADA"));
    QTest::newRow("trailing space") << QVariant(QStringLiteral("ORVEX_PCP.SQ_LOTE_ENTRADA "));
    QTest::newRow("underscore for dot") << QVariant(QStringLiteral("ORVEX_PCP_SQ_LOTE_ENTRADA"));
    QTest::newRow("without schema") << QVariant(QStringLiteral("SQ_LOTE_ENTRADA"));
    QTest::newRow("empty") << QVariant(QString(""));
    QTest::newRow("null") << QVariant();
}

void ErpExtensionTest::nextvalErrors()
{
    QFETCH(QVariant, name);
    ErpConnection db(mainFile(sequenceDir_));
    VERIFY_OPEN(db);
    const QMap<QString, qlonglong> before = sequences(db);
    const SqlResult next = db.query(QStringLiteral("SELECT erp_nextval(?1)"), {name});
    QCOMPARE(next.error, kMissingSequence);
    QCOMPARE(sequences(db), before);
}

// Two connections share one counter; rows of one statement each draw their own value.
void ErpExtensionTest::nextvalAcrossConnectionsAndRows()
{
    const QString name = QStringLiteral("ORVEX_PCP.SQ_PRODUCAO_AUTOMATICA");
    ErpConnection first(mainFile(sequenceDir_));
    ErpConnection second(mainFile(sequenceDir_));
    VERIFY_OPEN(first);
    VERIFY_OPEN(second);
    const qlonglong start = sequences(first).value(name);
    for (int call = 1; call <= 6; ++call) {
        const ErpConnection &db = call % 2 ? first : second;
        const SqlResult next = db.query(QStringLiteral("SELECT erp_nextval(?1)"), {name});
        VERIFY_SQL(next);
        QCOMPARE(next.value().toLongLong(), start + call);
    }
    VERIFY_SQL(first.query(QStringLiteral("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, NUMERO) "
                                          "SELECT 7, erp_nextval(?1) FROM (VALUES (1), (2), (3))"),
                           {name}));
    const SqlResult drawn =
        first.query(QStringLiteral("SELECT NUMERO FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 7 ORDER BY NUMERO"));
    VERIFY_SQL(drawn);
    QCOMPARE(drawn.rows.size(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(drawn.rows[row][0].toLongLong(), start + 7 + row);
}

namespace {

// One piece of session state: how each of two connections sets it, how it reads, what each then reads.
struct SessionProbe
{
    const char *name;
    QString setFirst;
    QString setSecond; // empty: the second connection leaves it alone
    QString read;
    QVariant initial;
    QVariant first;
    QVariant second;
};

const QList<SessionProbe> &sessionProbes()
{
    static const QList<SessionProbe> probes{
        {"user", "SELECT erp_set_session_user('operador')", "SELECT erp_set_session_user('Supervisor')",
         "SELECT erp_user()", QVariant(), QStringLiteral("OPERADOR"), QStringLiteral("SUPERVISOR")},
        {"company", "SELECT orvex_pkg_orvex_set_empresa(1)", "SELECT orvex_pkg_orvex_set_empresa(2)",
         "SELECT orvex_pkg_orvex_get_empresa()", QVariant(), qlonglong(1), qlonglong(2)},
        {"national settings", "SELECT orvex_set_nls_parameters()", QString(), "SELECT erp_nls_prepared()",
         qlonglong(0), qlonglong(1), qlonglong(0)},
        {"role", "SELECT erp_set_role('ORVEX_USER', hex(randomblob(8)))", QString(),
         "SELECT erp_role_enabled()", qlonglong(0), qlonglong(1), qlonglong(0)},
    };
    return probes;
}

} // namespace

void ErpExtensionTest::sessionState_data()
{
    QTest::addColumn<int>("probe");
    for (int i = 0; i < sessionProbes().size(); ++i)
        QTest::newRow(sessionProbes()[i].name) << i;
}

// What one connection sets is its own: the other connection and a new one do not see it, and setting
// one piece of state leaves the others as they were.
void ErpExtensionTest::sessionState()
{
    QFETCH(int, probe);
    const SessionProbe &tested = sessionProbes()[probe];
    ErpConnection a(mainFile(demoDir_)), b(mainFile(demoDir_));
    VERIFY_OPEN(a);
    VERIFY_OPEN(b);
    QCOMPARE(a.query(tested.read).value(), tested.initial);
    for (const auto &[db, set] : {std::pair{&a, tested.setFirst}, std::pair{&b, tested.setSecond}}) {
        if (set.isEmpty())
            continue;
        const SqlResult done = db->query(set);
        VERIFY_SQL(done);
        QCOMPARE(done.value(), QVariant());
    }
    QCOMPARE(a.query(tested.read).value(), tested.first);
    QCOMPARE(b.query(tested.read).value(), tested.second);
    ErpConnection fresh(mainFile(demoDir_));
    VERIFY_OPEN(fresh);
    QCOMPARE(fresh.query(tested.read).value(), tested.initial);
    for (const SessionProbe &other : sessionProbes()) {
        if (&other != &tested)
            QCOMPARE(a.query(other.read).value(), other.initial);
    }
}

void ErpExtensionTest::setEmpresa_data()
{
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<QVariant>("stored"); // invalid: rejected, the previous company stays
    QTest::newRow("integer") << QVariant(7) << QVariant(qlonglong(7));
    QTest::newRow("digits as text") << QVariant(QStringLiteral("12")) << QVariant(qlonglong(12));
    QTest::newRow("whole real") << QVariant(4.0) << QVariant(qlonglong(4));
    QTest::newRow("whole real as text") << QVariant(QStringLiteral("5.0")) << QVariant(qlonglong(5));
    QTest::newRow("fraction") << QVariant(1.5) << QVariant();
    QTest::newRow("word") << QVariant(QStringLiteral("abc")) << QVariant();
    QTest::newRow("digits then letters") << QVariant(QStringLiteral("12abc")) << QVariant();
    QTest::newRow("empty text") << QVariant(QString("")) << QVariant();
    QTest::newRow("blob") << QVariant(QByteArray("\x01", 1)) << QVariant();
}

void ErpExtensionTest::setEmpresa()
{
    QFETCH(QVariant, code);
    QFETCH(QVariant, stored);
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    VERIFY_SQL(db.query(QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(99)")));
    const SqlResult set = db.query(QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(?1)"), {code});
    const SqlResult current = db.query(QStringLiteral("SELECT orvex_pkg_orvex_get_empresa()"));
    VERIFY_SQL(current);
    if (stored.isValid()) {
        VERIFY_SQL(set);
        QCOMPARE(current.value().typeId(), QMetaType::LongLong);
        QCOMPARE(current.value(), stored);
    } else {
        QCOMPARE(set.error, kBadNumber);
        QCOMPARE(current.value(), QVariant(qlonglong(99)));
    }
    // NULL is a value too: it leaves the session without a company.
    VERIFY_SQL(db.query(QStringLiteral("SELECT orvex_pkg_orvex_set_empresa(NULL)")));
    QCOMPARE(db.query(QStringLiteral("SELECT orvex_pkg_orvex_get_empresa()")).value(), QVariant());
}

void ErpExtensionTest::setRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("password"); // SQL expressions; real passwords are drawn at random
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper case") << "'ORVEX_USER'"
                                << "hex(randomblob(8))" << true;
    QTest::newRow("lower case") << "'orvex_user'"
                                << "hex(randomblob(8))" << true;
    QTest::newRow("empty password") << "'ORVEX_USER'"
                                    << "''" << false;
    QTest::newRow("null password") << "'ORVEX_USER'"
                                   << "NULL" << false;
    QTest::newRow("number as password") << "'ORVEX_USER'"
                                        << "1234" << false;
    QTest::newRow("other role") << "'DBA'"
                                << "hex(randomblob(8))" << false;
    QTest::newRow("role with a space") << "' ORVEX_USER'"
                                       << "hex(randomblob(8))" << false;
    QTest::newRow("null role") << "NULL"
                               << "hex(randomblob(8))" << false;
}

void ErpExtensionTest::setRole()
{
    QFETCH(QString, role);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    const SqlResult set = db.query(QStringLiteral("SELECT erp_set_role(%1, %2)").arg(role, password));
    if (accepted) {
        VERIFY_SQL(set);
        QCOMPARE(set.value(), QVariant());
    } else {
        QCOMPARE(set.error, kBadRole);
    }
    QCOMPARE(db.query(QStringLiteral("SELECT erp_role_enabled()")).value(),
             QVariant(qlonglong(accepted ? 1 : 0)));
}

void ErpExtensionTest::extensionPath()
{
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    const QString path = db.query(QStringLiteral("SELECT erp_extension_path()")).value().toString();
    QCOMPARE(path, QFileInfo(QStringLiteral(ERP_SQLITE_EXTENSION)).canonicalFilePath());
    ErpConnection other(mainFile(demoDir_), ErpConnection::AttachSchemas, path);
    VERIFY_OPEN(other);
    QCOMPARE(other.query(QStringLiteral("SELECT erp_extension_path()")).value().toString(), path);
    VERIFY_SQL(other.query(QStringLiteral("SELECT erp_set_session_user('operador')")));
    QCOMPARE(other.query(QStringLiteral("SELECT count(*) FROM ORVEX.EMPRESAS_PERMITIDAS")).value(),
             QVariant(qlonglong(2)));
}

QTEST_GUILESS_MAIN(ErpExtensionTest)
