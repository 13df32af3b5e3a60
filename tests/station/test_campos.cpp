// Columns of the rows the reading thread reads, taken from a real ERP
// database: a column the row lacks is an error, a row that is not there
// reads as nulls.

#include "erpfixture.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "station/ciclo/U_CamposCiclo.h"

#include <QtTest>

using platform::db::Database;
using platform::db::Query;

namespace {
constexpr int LinhaInexistente = 999; // no line of the demo has it
}

// Each data row runs the same one-line query and asks Campo for one column, so a case differs only
// in the line number, the column name and the outcome.
class TestCampos : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void campo_data();
    void campo();

private:
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<Database> m_db;
};

void TestCampos::initTestCase()
{
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_erp->connect("host");
    m_db = std::make_unique<Database>("Data_Base");
    m_db->attach("host");
}

void TestCampos::cleanupTestCase()
{
    // Goes before the connection it is attached to is taken down.
    m_db.reset();
    ErpTestDatabase::disconnect("host");
}

void TestCampos::campo_data()
{
    QTest::addColumn<int>("linha");
    QTest::addColumn<QByteArray>("coluna");
    QTest::addColumn<bool>("falta");
    QTest::addColumn<QVariant>("esperado");
    // An invalid QVariant: isNull() is true and toString() is empty, which is what campo()
    // compares.
    const QVariant nulo;
    QTest::newRow("present") << 4 << QByteArray("DESCRICAO") << false
                             << QVariant(QString("LINHA 04 - BALANÇA E LEITOR"));
    QTest::newRow("present, named in lower case")
        << 4 << QByteArray("descricao") << false << QVariant(QString("LINHA 04 - BALANÇA E LEITOR"));
    // The query selects this column as a literal NULL, so the key is there with a null value and
    // must not count as lacking.
    QTest::newRow("present and null") << 4 << QByteArray("VAZIO") << false << nulo;
    QTest::newRow("misspelt, with a row") << 4 << QByteArray("DESCRICOA") << true << nulo;
    QTest::newRow("not selected, with a row") << 4 << QByteArray("CODIGO_EMPRESA") << true << nulo;
    QTest::newRow("no row") << LinhaInexistente << QByteArray("DESCRICAO") << false << nulo;
    // Without a row there are no column names to check against, so even a misspelling reads as
    // null instead of raising an error.
    QTest::newRow("misspelt, no row") << LinhaInexistente << QByteArray("DESCRICOA") << false << nulo;
}

void TestCampos::campo()
{
    QFETCH(int, linha);
    QFETCH(QByteArray, coluna);
    QFETCH(bool, falta);
    QFETCH(QVariant, esperado);
    Query q;
    q.setSql("select l.ID_LINHA_PRODUCAO, l.descricao, NULL vazio from ORVEX_PCP.LINHA_PRODUCAO l "
             "where l.ID_LINHA_PRODUCAO = :linha");
    q.paramByName("linha").setInteger(linha);
    q.open();
    const QVariantMap row = q.currentRow();
    QCOMPARE(row.isEmpty(), linha == LinhaInexistente);
    if (falta) {
        try {
            Campo(row, coluna.constData());
            QFAIL("a column the row lacks was read");
        } catch (const platform::Error &e) {
            // The error has to name the column, compared in upper case.
            QVERIFY2(e.message().contains(QString::fromLatin1(coluna).toUpper()), qPrintable(e.message()));
        }
        return;
    }
    const QVariant valor = Campo(row, coluna.constData());
    // Compared apart from the text, since a null and an empty string both turn into "".
    QCOMPARE(valor.isNull(), esperado.isNull());
    QCOMPARE(valor.toString(), esperado.toString());
}

QTEST_GUILESS_MAIN(TestCampos)
#include "test_campos.moc"
