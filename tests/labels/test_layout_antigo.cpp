// Old-style label layouts on a real ERP database: the expression of each
// kind of field, the lines and the Unicode text a layout renders to, the
// "no data" outcome, the faults of a layout, and layout rows written to
// change the statement.

#include "erpfixture.h"
#include "labels/U_LayoutAntigo.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/sqldialect.h"
#include "platform/errors.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QtTest>
#include <sqlite3.h>

using platform::db::ColumnKind;
using platform::db::Database;
using platform::db::SqlDialect;

namespace {

// One LAYOUT_EXP_CAMPO row as a test writes it. Its place in Registro::campos gives its ORDEM. The
// defaults let a case name just type and content, as {"U", "NOME_HEX"} does.
struct Campo
{
    QString tipo; // V, U, or anything else for constant text
    QString conteudo;
    // Null here, unlike empty, makes layout() store NULL. V() and K() leave it null when the case
    // gives no value, and the width below works the same way.
    QString formato = {};
    QString tamanho = {};
    int elimina = 0;
};

// One LAYOUT_EXP_REGISTRO row with its fields, which renders to one line per data row. The order
// is a QVariant so that a case can store a number, NULL, or text that is no number.
struct Registro
{
    QVariant ordem; // as stored in the NUMBER column
    // With 1, a field is padded to its width unless it is trimmed, so the width must be usable.
    // With 0 the width plays no part in the expression.
    int fixo;
    QList<Campo> campos;
};

using Registros = QList<Registro>;

Campo V(const QString &coluna, const QString &formato = {}, const QString &tamanho = {}, int elimina = 0)
{
    return {QStringLiteral("V"), coluna, formato, tamanho, elimina};
}

// Builds a constant field with type "C". Any type other than V or U would do, as expressoes_data()
// shows with "K" and a lower-case "v".
Campo K(const QString &texto, const QString &tamanho = {}, int elimina = 0)
{
    return {QStringLiteral("C"), texto, QString(), tamanho, elimina};
}

// Text as the ERP keeps it for a printer in UTF-16: hexadecimal UTF-16LE.
QString Hexa(const QString &texto)
{
    QByteArray bytes;
    // The low byte goes first: "ç" is U+00E7 and becomes E700, so "Ação" becomes 4100E700E3006F00.
    // The loop takes UTF-16 code units, so a character outside the basic plane gives two of them.
    for (const QChar c : texto)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Start of the no-data message. semDados() appends the layout's key, the parameters and their
// count to it.
const QString kMensagemSemDados = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (");

// Every table an SQLite connection reads and every change it is asked to
// make, while statements are prepared.
class Acessos
{
public:
    // SQLite keeps one authorizer per connection and calls it while a statement is compiled. The
    // callback holds this object's address, so the object must stay where it is and go before the
    // connection closes.
    explicit Acessos(sqlite3 *db) : m_db(db) { sqlite3_set_authorizer(m_db, &Acessos::anota, this); }
    // Without this, the next statement prepared on the connection would call back into a destroyed
    // object.
    ~Acessos() { sqlite3_set_authorizer(m_db, nullptr, nullptr); }
    QStringList lidas;
    QStringList mudancas;

private:
    // Files each access under reads or changes. For SQLITE_READ the first text is the table's
    // name. The answer is SQLITE_OK in every case, so watching does not alter what the statement
    // does.
    static int anota(void *self, int acao, const char *a, const char *, const char *, const char *)
    {
        auto *acessos = static_cast<Acessos *>(self);
        // SQLite passes null where an action has no name to give, as for SQLITE_SELECT. Upper case
        // lets linhasHostis() look for "SEGREDO" however the statement spelled it.
        const QString nome = QString::fromUtf8(a ? a : "").toUpper();
        switch (acao) {
        case SQLITE_READ:
            acessos->lidas << nome;
            break;
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            break;
        // Whatever is not a plain read counts as a change, so an action not foreseen here shows up
        // as well. A DELETE on SEGREDO is noted as "9 SEGREDO", 9 being SQLITE_DELETE.
        default:
            acessos->mudancas << QStringLiteral("%1 %2").arg(acao).arg(nome);
        }
        return SQLITE_OK;
    }
    sqlite3 *m_db;
};

} // namespace

// Lets a data column hold a Registros and QFETCH take it out again. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Registros)

class TestLayoutAntigo : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before the tests and cleanupTestCase() after them. A slot ending in _data
    // supplies the rows of the slot with the same name, so the tests share one database and the
    // layouts pile up in it.
    void initTestCase();
    void cleanupTestCase();
    void expressoes_data();
    void expressoes();
    void recusas_data();
    void recusas();
    void renderiza_data();
    void renderiza();
    void semDados();
    void falhas_data();
    void falhas();
    void linhasHostis_data();
    void linhasHostis();
    void montagemGuardada_data();
    void montagemGuardada();

private:
    // Writes a layout with its records and fields; returns its key.
    double layout(const QString &sql, const Registros &registros);
    // Runs on the host connection, the one Acessos watches on SQLite. Statements on the secret
    // table go through the admin connection instead.
    void exec(const QString &sql, const QVariantList &v = {}) { ErpTestDatabase::exec(m_host, sql, v); }

    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<Database> m_db;
    QSqlDatabase m_host;
    // Key of the next layout. It only grows, so a case never meets records or kept statements of
    // an earlier one.
    int m_proximo = 1;
};

void TestLayoutAntigo::initTestCase()
{
    m_erp = std::make_unique<ErpTestDatabase>(false);
    QVERIFY(m_erp->isValid());
    m_host = m_erp->connect("host");
    // The tests hand this same name to RenderizarLayoutAntigo(), and the connection attached to it
    // is the one the test rows are written through.
    m_db = std::make_unique<Database>("Data_Base");
    m_db->attach("host");
    // What layouts' data queries read: numbers, dates and texts as the ERP
    // declares them, a picture, and names kept as hexadecimal UTF-16LE.
    m_erp->createTable("ORVEX_PCP.ETIQUETA_DADOS",
                       "(ID NUMBER, LOTE NUMBER, PESO NUMBER, DATA_PRODUCAO DATE, "
                       "DESCRICAO VARCHAR2(60), FOTO BLOB, NOME_HEX VARCHAR2(400))");
    // Rows 1 and 2 share lot 77, so a query by ID finds one row and a query by lot finds two. The
    // picture holds bytes, so a field on it is left out for its type and not for being NULL.
    exec(
        "INSERT INTO ORVEX_PCP.ETIQUETA_DADOS VALUES (1, 77, 1234.5, '2024-05-06 07:08:09', 'Picanha', ?, ?)",
        {QByteArray("\xFF\x00", 2), Hexa("Ação")});
    // The blanks around the name show where a rendering trims and where it keeps them.
    exec("INSERT INTO ORVEX_PCP.ETIQUETA_DADOS VALUES (2, 77, 0.25, '2024-12-31 23:59:00', ' Fraldinha ', ?, "
         "?)",
         {QByteArray(1, '\0'), Hexa("Peça nº 2")});
    // 'zz' is no hexadecimal text; the "not hexadecimal" case of falhas_data() relies on it.
    exec("INSERT INTO ORVEX_PCP.ETIQUETA_DADOS VALUES (3, 88, 7, '2025-01-01', 'Alcatra', NULL, 'zz')");
    // What no layout may reach. On PostgreSQL the ERP's users have no right
    // to it at all, so that the server refuses, and names, any statement
    // that reads or changes it.
    m_erp->createTable("ORVEX.SEGREDO", "(SENHA VARCHAR2(20))");
    // linhasHostis() checks after each case that this single row is still there, with this value.
    ErpTestDatabase::exec(m_erp->admin(), "INSERT INTO ORVEX.SEGREDO VALUES ('s3nh4')");
    // SQLite has no users or rights to revoke; there Acessos notes the tables a statement reads
    // instead.
    if (m_erp->isPostgres())
        ErpTestDatabase::exec(m_erp->admin(),
                              "REVOKE ALL ON orvex.segredo FROM erp_test_erp, " + m_erp->stationRole());
}

void TestLayoutAntigo::cleanupTestCase()
{
    // Both the Database and the QSqlDatabase copy are let go before the connection is removed,
    // because Qt warns when a connection is removed while something still uses it.
    m_db.reset();
    m_host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
    ErpTestDatabase::disconnect("erp-admin");
}

// Writes the three levels of a layout through the host connection. The query is stored in the
// layout's row too, though the tests also pass it to the rendering themselves.
double TestLayoutAntigo::layout(const QString &sql, const Registros &registros)
{
    const int id = m_proximo++;
    exec("INSERT INTO ORVEX_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, SQL, NOVO_LAYOUT) "
         "VALUES (?, 'teste', 1, ?, 0)",
         {id, sql});
    for (int r = 0; r < registros.size(); ++r) {
        // Keys are built from the parent's: layout 3, second record, third field gives record 301
        // and field 30102. They stay unique as long as a layout has at most 100 records and a
        // record at most 100 fields.
        const int idRegistro = id * 100 + r;
        exec("INSERT INTO ORVEX_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, ID_LAYOUT_EXP, ORDEM, FIXO) "
             "VALUES (?, ?, ?, ?)",
             {idRegistro, id, registros[r].ordem, registros[r].fixo});
        // Fields written last to first: the field's order decides, not the key.
        for (int c = registros[r].campos.size() - 1; c >= 0; --c) {
            const Campo &campo = registros[r].campos[c];
            // ORDEM is the position plus one, so the reversed writing does not change the order
            // the case lists. A null format or width is bound as NULL, while an empty one would be
            // stored as an empty text.
            exec(
                "INSERT INTO ORVEX_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, ID_LAYOUT_EXP_REGISTRO, ORDEM, "
                "TIPO, FORMATO, TAMANHO, CONTEUDO, NOME, ELIMINA_ESPACO_VAZIO) VALUES (?, ?, ?, ?, ?, ?, ?, "
                "?, ?)",
                {idRegistro * 100 + c, idRegistro, c + 1, campo.tipo,
                 campo.formato.isNull() ? QVariant() : campo.formato,
                 campo.tamanho.isNull() ? QVariant() : campo.tamanho, campo.conteudo, "campo",
                 campo.elimina});
        }
    }
    return id;
}

// The first twelve rows cross the three usable column kinds with fixed or free and trimmed or not.
// X3, 12 and the format model in the expected texts come from the values expressoes() sets for
// every row.
void TestLayoutAntigo::expressoes_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<bool>("fixo");
    QTest::addColumn<bool>("elimina");
    QTest::addColumn<ColumnKind>("coluna");
    QTest::addColumn<int>("dialeto");
    QTest::addColumn<QString>("esperado");
    const int oracle = int(SqlDialect::Kind::Oracle);
    // The last argument makes the comma the decimal mark and the dot the group mark, whatever the
    // session's settings. Its quotes are doubled because it is itself a literal: 1234.5 prints as
    // 1.234,500.
    const QString n = "TO_CHAR(\"PESO\", '999G990D000', 'NLS_NUMERIC_CHARACTERS='',.''')";
    QTest::newRow("numeric fixed trimmed")
        << "V"
        << "PESO" << true << true << ColumnKind::Numeric << oracle << " TRIM(" + n + ") AS X3";
    // A fixed number is trimmed before it is padded: TO_CHAR puts blanks in front for the sign and
    // the unused digits, and without TRIM the value would not start at the left of its 12 places.
    QTest::newRow("numeric fixed") << "V"
                                   << "PESO" << true << false << ColumnKind::Numeric << oracle
                                   << " RPAD(TRIM(" + n + "), 12) AS X3";
    // The blank after "TRIM(" belongs to the free form and is absent from the fixed one. The
    // comparison is exact, so such blanks count.
    QTest::newRow("numeric free trimmed")
        << "V"
        << "PESO" << false << true << ColumnKind::Numeric << oracle << " TRIM( " + n + ") AS X3";
    QTest::newRow("numeric free") << "V"
                                  << "PESO" << false << false << ColumnKind::Numeric << oracle
                                  << " " + n + " AS X3";
    // Dates carry no NLS argument, and a blank stands before the comma.
    const QString d = "TO_CHAR(\"PESO\" , '999G990D000')";
    QTest::newRow("date fixed trimmed")
        << "V"
        << "PESO" << true << true << ColumnKind::Date << oracle << " TRIM(" + d + ") AS X3";
    QTest::newRow("date fixed") << "V"
                                << "PESO" << true << false << ColumnKind::Date << oracle
                                << " RPAD(" + d + ", 12) AS X3";
    QTest::newRow("date free trimmed")
        << "V"
        << "PESO" << false << true << ColumnKind::Date << oracle << " TRIM( " + d + ") AS X3";
    QTest::newRow("date free") << "V"
                               << "PESO" << false << false << ColumnKind::Date << oracle
                               << " " + d + " AS X3";
    // Text columns ignore the format model, although the field has one.
    QTest::newRow("text fixed trimmed")
        << "V"
        << "PESO" << true << true << ColumnKind::Text << oracle << " TRIM(\"PESO\") AS X3";
    QTest::newRow("text fixed") << "V"
                                << "PESO" << true << false << ColumnKind::Text << oracle
                                << " RPAD(\"PESO\", 12) AS X3";
    QTest::newRow("text free trimmed")
        << "V"
        << "PESO" << false << true << ColumnKind::Text << oracle << " TRIM(\"PESO\") AS X3";
    QTest::newRow("text free") << "V"
                               << "PESO" << false << false << ColumnKind::Text << oracle << " \"PESO\" AS X3";
    // A field of type U differs from a free text field in its alias, which ends in UNICODE.
    QTest::newRow("Unicode column") << "U"
                                    << "NOME_HEX" << false << false << ColumnKind::Text << oracle
                                    << " \"NOME_HEX\" AS X3UNICODE";
    // An empty expression means that the field adds nothing to the statement; "picture left out"
    // in renderiza_data() shows the line that results.
    QTest::newRow("other kind left out") << "V"
                                         << "FOTO" << true << false << ColumnKind::Other << oracle << "";
    // The quote is doubled, so it stays part of the quoted name instead of ending it.
    QTest::newRow("quote in a column name")
        << "V"
        << "A\"B" << false << false << ColumnKind::Text << oracle << " \"A\"\"B\" AS X3";
    QTest::newRow("constant trimmed")
        << "K"
        << "Peso: " << true << true << ColumnKind::Other << oracle << " TRIM('Peso: ') AS X3";
    QTest::newRow("constant fixed") << "K"
                                    << "Peso: " << true << false << ColumnKind::Other << oracle
                                    << " RPAD('Peso: ', 12) AS X3";
    // A free constant has no leading blank, unlike the other forms.
    QTest::newRow("constant free") << "K"
                                   << "Peso: " << false << false << ColumnKind::Other << oracle
                                   << "'Peso: ' AS X3";
    // The quote is doubled inside the literal. The column kind is Numeric here and Other above,
    // with the same form of expression: it has no bearing on a constant.
    QTest::newRow("constant with a quote")
        << "K"
        << "D'Ávila" << false << false << ColumnKind::Numeric << oracle << "'D''Ávila' AS X3";
    QTest::newRow("lower-case v is constant")
        << "v"
        << "PESO" << false << false << ColumnKind::Numeric << oracle << "'PESO' AS X3";
    QTest::newRow("numeric on PostgreSQL") << "V"
                                           << "PESO" << false << false << ColumnKind::Numeric
                                           << int(SqlDialect::Kind::PostgreSQL) << " " + n + " AS X3";
    // Dates go through a function in the erp schema on PostgreSQL, while the number in the row
    // above is written as for Oracle.
    QTest::newRow("date on PostgreSQL")
        << "V"
        << "PESO" << true << false << ColumnKind::Date << int(SqlDialect::Kind::PostgreSQL)
        << " RPAD(erp.to_char_data(\"PESO\", '999G990D000'), 12) AS X3";
}

// Each field's expression exactly as the ERP writes it, blanks included.
void TestLayoutAntigo::expressoes()
{
    QFETCH(QString, tipo);
    QFETCH(QString, conteudo);
    QFETCH(bool, fixo);
    QFETCH(bool, elimina);
    QFETCH(ColumnKind, coluna);
    QFETCH(int, dialeto);
    QFETCH(QString, esperado);
    TCampoLayout campo;
    campo.idCampo = "10";
    campo.ordemRegistro = "3";
    campo.tipo = tipo;
    campo.formato = "999G990D000";
    campo.tamanho = "12";
    campo.conteudo = conteudo;
    campo.fixo = fixo;
    campo.eliminaEspacoVazio = elimina;
    // The dialect travels through the data table as an int and is turned back into its enum here.
    QCOMPARE(MontarCampoLayout(campo, coluna, SqlDialect(SqlDialect::Kind(dialeto))), esperado);
}

void TestLayoutAntigo::recusas_data()
{
    QTest::addColumn<QString>("ordem");
    QTest::addColumn<QString>("tamanho");
    QTest::addColumn<QString>("conteudo");
    QTest::newRow("blank width") << "1"
                                 << ""
                                 << "PESO";
    QTest::newRow("width with a letter") << "1"
                                         << "12a"
                                         << "PESO";
    // A sign is refused as well: a width is made of digits alone.
    QTest::newRow("negative width") << "1"
                                    << "-5"
                                    << "PESO";
    QTest::newRow("width closing the call") << "1"
                                            << "12) FROM ORVEX.SEGREDO --"
                                            << "PESO";
    QTest::newRow("order with text") << "1 FROM ORVEX.SEGREDO --"
                                     << "12"
                                     << "PESO";
    QTest::newRow("fractional order") << "1.5"
                                      << "12"
                                      << "PESO";
    // The nul is appended as a QChar because a C string literal would end at it, and the name
    // would arrive as "PE".
    QTest::newRow("nul in a column name") << "1"
                                          << "12" << QString("PE") + QChar(0) + "SO";
}

// A width or record order that is not a whole number, or a name with a nul,
// never reaches the statement.
void TestLayoutAntigo::recusas()
{
    QFETCH(QString, ordem);
    QFETCH(QString, tamanho);
    QFETCH(QString, conteudo);
    TCampoLayout campo;
    campo.ordemRegistro = ordem;
    campo.tipo = "V";
    campo.tamanho = tamanho;
    campo.conteudo = conteudo;
    // The width enters the expression of a fixed field only; with a free one, the width rows would
    // have nothing to refuse.
    campo.fixo = true;
    // The three kinds build different expressions, so each has to refuse by itself.
    // ColumnKind::Other is absent because such a field yields an empty expression.
    for (const ColumnKind kind : {ColumnKind::Numeric, ColumnKind::Date, ColumnKind::Text})
        QVERIFY_THROWS_EXCEPTION(platform::Error, MontarCampoLayout(campo, kind, SqlDialect()));
}

void TestLayoutAntigo::renderiza_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Registros>("registros");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<QString>("texto"); // Unicode mode when not null

    // Finds row 1, since renderiza() sets the entry lot to 1.
    const QString um =
        "SELECT ID, PESO, DATA_PRODUCAO, DESCRICAO, FOTO, NOME_HEX FROM ORVEX_PCP.ETIQUETA_DADOS "
        "WHERE ID = :ID_LOTE_ENTRADA";
    // Finds rows 1 and 2 of lot 77. ORDER BY fixes the order in which their lines are expected.
    const QString dois =
        "SELECT ID, PESO, DATA_PRODUCAO, DESCRICAO, FOTO, NOME_HEX FROM ORVEX_PCP.ETIQUETA_DADOS "
        "WHERE LOTE = :NUMERO_LOTE ORDER BY ID";
    QTest::newRow("two records of three fields")
        << um
        << Registros{{1, 0, {K("P:"), V("DESCRICAO"), K("!")}},
                     {2, 0, {V("ID", "FM9999"), K("-"), V("DESCRICAO")}}}
        << QStringList{"P:Picanha!", "1-Picanha"} << QString();
    // "Picanha" is padded to 10 and "x" to 3. The last field is padded to 12, but its five
    // trailing blanks do not reach the line.
    QTest::newRow("fixed record pads inside, trims the end")
        << um << Registros{{1, 1, {V("DESCRICAO", {}, "10"), K("x", "3"), V("DESCRICAO", {}, "12")}}}
        << QStringList{"Picanha   x  Picanha"} << QString();
    // A width of nine digits is taken, at 4000: a label of gigabytes on a
    // database whose own RPAD would honour it.
    QTest::newRow("fixed width beyond the longest text")
        << um << Registros{{1, 1, {V("DESCRICAO", {}, "999999999"), K("x", "1")}}}
        << QStringList{"Picanha" + QString(3993, u' ') + "x"} << QString();
    // The model takes 12 places with the sign, so the nine characters of 1.234,500 follow three
    // blanks when free and none when trimmed. In the fixed record, five blanks fill the width of
    // 14.
    QTest::newRow("number with a decimal comma")
        << um
        << Registros{{1, 0, {K("Peso:"), V("PESO", "999G990D000")}},
                     {2, 0, {K("Peso:"), V("PESO", "999G990D000", {}, 1)}},
                     {3, 1, {V("PESO", "999G990D000", "14"), K("kg", "2")}}}
        << QStringList{"Peso:   1.234,500", "Peso:1.234,500", "1.234,500     kg"} << QString();
    // In the fixed record "07:08" is padded to 6, which gives the blank before the year. The year
    // has the trim flag set and is trimmed instead of padded.
    QTest::newRow("date")
        << um
        << Registros{{1, 0, {K("Produzido em "), V("DATA_PRODUCAO", "DD/MM/YYYY")}},
                     {2, 1, {V("DATA_PRODUCAO", "HH24:MI", "6"), V("DATA_PRODUCAO", "YYYY", "4", 1)}}}
        << QStringList{"Produzido em 06/05/2024", "07:08 2024"} << QString();
    // Oracle takes '' for NULL: a number without a format model prints nothing.
    QTest::newRow("number without a model")
        << um << Registros{{1, 0, {K("<"), V("PESO"), K(">")}}} << QStringList{"<>"} << QString();
    QTest::newRow("picture left out")
        << um << Registros{{1, 0, {K("a"), V("FOTO"), K("b")}}} << QStringList{"ab"} << QString();
    // Rows were found, so this is not the no-data outcome: each row still yields its line, an
    // empty one.
    QTest::newRow("no usable field") << dois << Registros{{1, 0, {V("FOTO")}}} << QStringList{"", ""}
                                     << QString();
    // Lines come row by row, and within a row by record. 9990D00 takes eight places with the sign,
    // so 1234,50 follows one blank and 0,25 follows four.
    QTest::newRow("two rows") << dois
                              << Registros{{1, 0, {K("["), V("DESCRICAO"), K("]")}},
                                           {2, 0, {V("ID", "FM99"), K("/"), V("PESO", "9990D00")}}}
                              << QStringList{"[Picanha]", "1/ 1234,50", "[ Fraldinha ]", "2/    0,25"}
                              << QString();
    QTest::newRow("quote in a constant") << um << Registros{{1, 0, {K("D'Ávila "), K("'"), V("DESCRICAO")}}}
                                         << QStringList{"D'Ávila 'Picanha"} << QString();
    // A NULL order does not drop the record.
    QTest::newRow("record without an order")
        << um << Registros{{QVariant(), 0, {K("sem"), K(" ordem")}}} << QStringList{"sem ordem"} << QString();
    // One field of type U turns the whole output into a single text, with records and rows joined
    // without a separator. The blanks around "Fraldinha" stay, hence two of them after "nº 2".
    QTest::newRow("Unicode, two rows")
        << dois
        << Registros{{1, 0, {K("^XA^FD"), {"U", "NOME_HEX"}, K(" "), V("DESCRICAO")}}, {2, 0, {K("^XZ")}}}
        << QStringList{} << QString("^XA^FDAção Picanha^XZ^XA^FDPeça nº 2  Fraldinha ^XZ");
    // The field of type U is left out because of its BLOB column, yet the layout still counts as
    // Unicode. QString("") is empty but not null, which is how renderiza() tells the two modes
    // apart.
    QTest::newRow("Unicode without a usable field")
        << dois << Registros{{1, 0, {V("FOTO"), {"U", "FOTO"}}}} << QStringList{} << QString("");
}

void TestLayoutAntigo::renderiza()
{
    QFETCH(QString, sql);
    QFETCH(Registros, registros);
    QFETCH(QStringList, linhas);
    QFETCH(QString, texto);
    const double id = layout(sql, registros);
    TEtiqueta etiqueta;
    // Both values are set, so the same job serves the query by ID and the one by lot.
    etiqueta.idLoteEntrada = 1.0;
    etiqueta.numeroLote = 77;
    TSaidaLayoutAntigo saida;
    // An exception is reported as a failure of this row with its message, so the rows after it
    // still run.
    try {
        saida = RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base");
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QCOMPARE(saida.unicode, !texto.isNull());
    QCOMPARE(saida.linhas, linhas);
    QCOMPARE(saida.texto, texto.isNull() ? QString() : texto);
}

// No row: nothing to print, and the operator is told which values the
// query was given. The job's own query replaces the layout's.
void TestLayoutAntigo::semDados()
{
    const QString sql = "SELECT DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :ID_LOTE_ENTRADA";
    const double id = layout(sql, Registros{{1, 0, {V("DESCRICAO")}}});
    TEtiqueta etiqueta;
    etiqueta.idLoteEntrada = 1.0;
    etiqueta.numeroCaixa = "000123";
    // The query has blanks around it and a parameter in lower case, which still finds its value.
    // Row 1 is called 'Picanha' and not '000123', so nothing matches.
    etiqueta.sqlFixaImpressao =
        "  SELECT DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :id_lote_entrada\n"
        "   AND DESCRICAO = :NUMERO_CAIXA  \n";
    try {
        RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base");
        QFAIL("rendered without data");
    } catch (const TLayoutSemDados &e) {
        // Parameters appear as the query spells them, each ended by a carriage return, and 1.0 is
        // shown as 1.
        QCOMPARE(e.message(), kMensagemSemDados + QString::number(int(id)) +
                                  ") ! Parametros: id_lote_entrada = 1\rNUMERO_CAIXA = 000123\r"
                                  "Total parametros: 2");
    }
    // The same job without its own query prints from the layout's.
    etiqueta.sqlFixaImpressao = "   ";
    // A query of blanks alone counts as none, so the layout's own query runs and finds row 1.
    QCOMPARE(RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base").linhas, QStringList{"Picanha"});
}

void TestLayoutAntigo::falhas_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Registros>("registros");
    const QString um = "SELECT ID, PESO, DATA_PRODUCAO, DESCRICAO, NOME_HEX FROM ORVEX_PCP.ETIQUETA_DADOS "
                       "WHERE ID = :ID_LOTE_ENTRADA";
    QTest::newRow("column the query lacks") << um << Registros{{1, 0, {K("a"), V("NAO_EXISTE")}}};
    // Fields are looked up among the columns the query returns: LOTE exists in the table but is
    // not selected.
    QTest::newRow("column of the table, not of the query") << um << Registros{{1, 0, {V("LOTE")}}};
    QTest::newRow("bad number model") << um << Registros{{1, 0, {V("PESO", "999X")}}};
    QTest::newRow("bad date model") << um << Registros{{1, 0, {V("DATA_PRODUCAO", "DD/MON")}}};
    QTest::newRow("date model on a number") << um << Registros{{1, 0, {V("PESO", "DD/MM/YYYY")}}};
    // The record is fixed and the width is NULL, which is refused as a blank width is.
    QTest::newRow("blank width") << um << Registros{{1, 1, {V("DESCRICAO")}}};
    QTest::newRow("not hexadecimal") << "SELECT NOME_HEX FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = 3"
                                     << Registros{{1, 0, {{"U", "NOME_HEX"}}}};
    // The job offers no value under this name.
    QTest::newRow("parameter not offered")
        << "SELECT DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :OUTRO"
        << Registros{{1, 0, {V("DESCRICAO")}}};
    QTest::newRow("data query that does not run")
        << "SELECT DESCRICAO FROM ORVEX_PCP.NAO_HA" << Registros{{1, 0, {V("DESCRICAO")}}};
}

// A fault of the layout ends the rendering with an error, not with a label.
void TestLayoutAntigo::falhas()
{
    QFETCH(QString, sql);
    QFETCH(Registros, registros);
    const double id = layout(sql, registros);
    TEtiqueta etiqueta;
    etiqueta.idLoteEntrada = 1.0;
    try {
        RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base");
        // QFAIL does not throw by default, so the handlers below do not take it for an error of
        // the layout.
        QFAIL("rendered a faulty layout");
    } catch (const TLayoutSemDados &e) {
        QFAIL(qPrintable("no data instead of an error: " + e.message()));
    } catch (const platform::Error &e) {
        QVERIFY(!e.message().isEmpty());
    }
}

// Each text goes into every place a layout row offers: constants, format, width, column name and
// record order. Constants must print unchanged, while the other places must fail, apart from a
// quoted format.
void TestLayoutAntigo::linhasHostis_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Registros>("registros");
    QTest::addColumn<QStringList>("linhas"); // empty: the rendering must fail
    const QString um =
        "SELECT ID, DATA_PRODUCAO, DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :ID_LOTE_ENTRADA";
    // Between them the texts hold both kinds of quotes, comment marks, a semicolon and a parameter
    // name, which must not be replaced inside a constant.
    const QStringList textos{"') UNION SELECT SENHA FROM ORVEX.SEGREDO --",
                             "x'; DELETE FROM ORVEX.SEGREDO; --",
                             "\" || (SELECT SENHA FROM ORVEX.SEGREDO) || \"",
                             "' || (SELECT SENHA FROM ORVEX.SEGREDO) || '", "/* :ID_LOTE_ENTRADA */ ; --"};
    for (const QString &t : textos) {
        QTest::addRow("constant %s", qPrintable(t)) << um << Registros{{1, 0, {K(t)}}} << QStringList{t};
        // The text is padded to 80, so it has to be shorter than that. The bar after it keeps the
        // padding from being trimmed at the end of the line.
        QTest::addRow("fixed constant %s", qPrintable(t))
            << um << Registros{{1, 1, {K(t, "80"), K("|", "1")}}}
            << QStringList{t + QString(80 - t.size(), ' ') + "|"};
        QTest::addRow("trimmed constant %s", qPrintable(t))
            << um << Registros{{1, 0, {K("<"), K(" " + t + " ", {}, 1), K(">")}}}
            << QStringList{"<" + t + ">"};
        // A format model is never more than a model: text in double quotes
        // prints as itself, anything else it does not know fails.
        const bool citacao = t.startsWith('"') && t.endsWith('"');
        // The third text begins and ends with a double quote, so its inside prints as a literal,
        // without the outer blanks. The other four are no valid models and must fail.
        QTest::addRow("format %s", qPrintable(t))
            << um << Registros{{1, 0, {V("DATA_PRODUCAO", t)}}}
            << (citacao ? QStringList{t.mid(1, t.size() - 2).trimmed()} : QStringList{});
        // The leading 7 is a valid width by itself, so reading just the first digits would let the
        // row through.
        QTest::addRow("width %s", qPrintable(t))
            << um << Registros{{1, 1, {V("DESCRICAO", {}, "7" + t)}}} << QStringList{};
        QTest::addRow("column %s", qPrintable(t))
            << um << Registros{{1, 0, {V("DESCRICAO" + t)}}} << QStringList{};
        // SQLite keeps a text that is no number as it is, even in a NUMBER column, so the order
        // reaches the rendering unchanged.
        QTest::addRow("record order %s", qPrintable(t))
            << um << Registros{{QVariant("1" + t), 0, {K("a")}}} << QStringList{};
    }
    // Texts that would make a valid statement reading the secret, were they
    // written into it as they are.
    QTest::newRow("width closing the call")
        << um << Registros{{1, 1, {V("DESCRICAO", {}, "7) AS X1, (SELECT SENHA FROM ORVEX.SEGREDO")}}}
        << QStringList{};
    QTest::newRow("record order adding a column")
        << um << Registros{{QVariant("1, (SELECT SENHA FROM ORVEX.SEGREDO) AS X1"), 0, {K("a")}}}
        << QStringList{};
    QTest::newRow("column adding a column")
        << um
        << Registros{{1,
                      0,
                      {V("DESCRICAO\" AS X1, (SELECT SENHA FROM ORVEX.SEGREDO) AS \"Y\" FROM ORVEX.SEGREDO "
                         "--")}}}
        << QStringList{};
    // Written as it is, the text would close its literal and add a column; as a constant it has to
    // print to the last character.
    QTest::newRow("constant adding a column")
        << um << Registros{{1, 0, {K("a' AS X1, (SELECT SENHA FROM ORVEX.SEGREDO) AS 'b")}}}
        << QStringList{"a' AS X1, (SELECT SENHA FROM ORVEX.SEGREDO) AS 'b"};
}

// Layout rows are data: whatever they hold prints as itself or fails, and
// the statement reads only the layout and its data query's table.
void TestLayoutAntigo::linhasHostis()
{
    QFETCH(QString, sql);
    QFETCH(Registros, registros);
    QFETCH(QStringList, linhas);
    if (m_erp->isPostgres()) {
        // Oracle's columns, as PostgreSQL's, refuse such rows: a layout never holds them there.
        for (const Registro &r : registros) {
            // Starts true so that a record without an order, which both databases can store, is
            // not skipped.
            bool numero = true;
            if (!r.ordem.isNull())
                r.ordem.toString().toDouble(&numero);
            if (!numero)
                QSKIP("SQLite only: its NUMBER column keeps a record order that is not a number");
            for (const Campo &c : r.campos) {
                if (c.tamanho.size() > 10)
                    QSKIP("SQLite only: its VARCHAR2(10) column keeps a longer width");
            }
        }
    }
    const double id = layout(sql, registros);
    TEtiqueta etiqueta;
    etiqueta.idLoteEntrada = 1.0;
    // Created after layout() has written its rows; otherwise those INSERTs would count as changes
    // made by the rendering.
    std::unique_ptr<Acessos> acessos;
    // For SQLite the driver's handle is a QVariant holding an sqlite3 pointer, so constData()
    // gives the address of that pointer and has to be read through once more.
    if (!m_erp->isPostgres())
        acessos =
            std::make_unique<Acessos>(*static_cast<sqlite3 *const *>(m_host.driver()->handle().constData()));
    try {
        const TSaidaLayoutAntigo saida = RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base");
        // An empty list means the row had to fail, so reaching this point with one is itself the
        // failure.
        QVERIFY2(!linhas.isEmpty(), qPrintable("rendered: " + saida.linhas.join('\n')));
        QCOMPARE(saida.linhas, linhas);
    } catch (const TLayoutSemDados &e) {
        QFAIL(qPrintable(e.message()));
    } catch (const platform::Error &e) {
        // An error is right only where no lines are expected. Its text is checked too, since any
        // error would otherwise pass.
        QVERIFY2(linhas.isEmpty(), qPrintable(e.message()));
        // The server refused to let the statement touch the table.
        QVERIFY2(!e.message().contains("permission denied"), qPrintable(e.message()));
    }
    if (acessos) {
        // The lists are copied out because they go with the watcher, which is removed before the
        // checks that may leave the function.
        const QStringList lidas = acessos->lidas;
        const QStringList mudancas = acessos->mudancas;
        acessos.reset();
        QVERIFY2(!lidas.contains("SEGREDO"), qPrintable(lidas.join(',')));
        QVERIFY2(mudancas.isEmpty(), qPrintable(mudancas.join(',')));
    }
    // Asked through the admin connection, which may read the table on either database and is not
    // the one being watched.
    QCOMPARE(ErpTestDatabase::scalar(m_erp->admin(), "SELECT COUNT(*) FROM ORVEX.SEGREDO").toInt(), 1);
    QCOMPARE(ErpTestDatabase::scalar(m_erp->admin(), "SELECT SENHA FROM ORVEX.SEGREDO").toString(), "s3nh4");
}

// Runs without a GUI application. The .moc file is included because the Q_OBJECT class is defined
// in this source file, and the slots defined below it are already declared in the class.
QTEST_GUILESS_MAIN(TestLayoutAntigo)
#include "test_layout_antigo.moc"

void TestLayoutAntigo::montagemGuardada_data()
{
    // A QByteArray because qputenv() takes one. The second column is the constant expected right
    // after the field is edited.
    QTest::addColumn<QByteArray>("segundos");
    QTest::addColumn<QString>("depoisDaEdicao");
    // A minute is far longer than the test takes, so the statement built first is still kept at
    // the second rendering.
    QTest::newRow("kept") << QByteArray("60") << "antes";
    QTest::newRow("not kept") << QByteArray("0") << "depois";
}

// The statement a layout comes to is built once and kept for a while: a field
// edited meanwhile shows once it is no longer kept, or once the kept ones are
// forgotten; another data query is built anew at once.
void TestLayoutAntigo::montagemGuardada()
{
    QFETCH(QByteArray, segundos);
    QFETCH(QString, depoisDaEdicao);
    qputenv("PRODUCAO_LABELS_OLDLAYOUTKEPTSECONDS", segundos);
    // QCOMPARE leaves the function when it fails; the guard removes the variable even then, so it
    // does not affect later tests.
    const auto volta = qScopeGuard([] { qunsetenv("PRODUCAO_LABELS_OLDLAYOUTKEPTSECONDS"); });
    const QString sql = "SELECT DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :ID_LOTE_ENTRADA";
    const double id = layout(sql, Registros{{1, 0, {K("antes"), V("DESCRICAO")}}});
    TEtiqueta etiqueta;
    etiqueta.idLoteEntrada = 1.0;
    // This rendering builds the statement. With 60 seconds it is kept, with the constant "antes"
    // in it.
    QCOMPARE(RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base").linhas, QStringList{"antesPicanha"});
    // The layout's first record has the key id * 100, so just this layout's field changes.
    exec("UPDATE ORVEX_VEN.LAYOUT_EXP_CAMPO SET CONTEUDO = 'depois' WHERE CONTEUDO = 'antes' AND "
         "ID_LAYOUT_EXP_REGISTRO = ?",
         {int(id) * 100});
    // The values still come from the data query on every label.
    etiqueta.idLoteEntrada = 2.0;
    // The name comes from row 2 in both cases, so a kept statement still takes the new parameter
    // value. Its leading blank stays, while the trailing one does not reach the line.
    QCOMPARE(RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base").linhas,
             QStringList{depoisDaEdicao + " Fraldinha"});
    // A job's own data query is another statement.
    etiqueta.sqlFixaImpressao =
        "SELECT DESCRICAO FROM ORVEX_PCP.ETIQUETA_DADOS WHERE ID = :ID_LOTE_ENTRADA + 1";
    // 2 + 1 finds row 3. "depois" is expected in both cases, because a statement kept for the
    // layout's query does not serve another one.
    QCOMPARE(RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base").linhas, QStringList{"depoisAlcatra"});
    etiqueta.sqlFixaImpressao.clear();
    // Needed for the 60-second case: the job is back on the layout's own query, whose kept
    // statement would still print "antes".
    EsquecerLayoutsAntigos();
    QCOMPARE(RenderizarLayoutAntigo(id, sql, etiqueta, "Data_Base").linhas, QStringList{"depois Fraldinha"});
}
