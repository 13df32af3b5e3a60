// The ERP database on PostgreSQL beside the same database on SQLite: the same tables, views and columns,
// the same demo rows, the packages answering alike, and the session-private tables private on both.
// The comparisons need a server: they run where PRODUCAO_TEST_POSTGRESQL names one.

#include "erpfixture.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// SQLite's names for the attached databases. "main" has no such name on PostgreSQL, where the same
// tables are in schema ERP, so the catalogue and the row comparison translate it.
const QStringList kSchemas{"main", "ORVEX", "ORVEX_PCP", "ORVEX_VEN", "ORVEX_PEC", "ORVEX_FIS", "ORVEX_MAT"};

// Reduces a declared type to a family, since the two databases spell the same type differently.
// VARCHAR2(30) and "character varying" both contain "char" and give text; "timestamp without time
// zone" and DATE give date. What fits no test, such as NUMBER(10) or numeric, is a number, so a
// new kind of type needs its own test before the last line.
QString family(const QString &declared)
{
    const QString t = declared.toLower();
    if (t.contains(QLatin1String("char")) || t == QLatin1String("text") || t == QLatin1String("clob"))
        return QStringLiteral("text");
    if (t.startsWith(QLatin1String("timestamp")) || t == QLatin1String("date"))
        return QStringLiteral("date");
    if (t == QLatin1String("blob") || t == QLatin1String("bytea"))
        return QStringLiteral("blob");
    // SQLite reports no type for some columns, such as an expression in a view; these get an empty
    // family instead of falling through to number.
    if (t.isEmpty())
        return QString();
    return QStringLiteral("number");
}

// Runs one query and returns all its rows, with values bound in order to the ? marks. A failing
// statement stops the whole program through qFatal(), so callers never have to tell an error from
// an empty result.
QList<QVariantList> rows(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    // A statement without values is not prepared but sent as it stands, and then counts as
    // prepared here.
    const bool prepared = values.isEmpty() || q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // If prepare() failed, exec() is not tried, and lastError() still tells why the prepare went
    // wrong.
    if (!prepared || !(values.isEmpty() ? q.exec(sql) : q.exec()))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QList<QVariantList> result;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        result << row;
    }
    return result;
}

// One value as both databases can agree on it: SQLite gives dates as text and whole numbers as integers,
// PostgreSQL gives date-times and doubles.
QString normal(const QVariant &v)
{
    // Tested before the type, because a driver may give a NULL that still has a type. The marker
    // keeps NULL apart from an empty text.
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        // A pure date gets midnight, so it equals the date with time that SQLite holds as text.
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Going through double makes the integer 7 and the double 7.0 both "7". Fifteen digits
        // drop the last noise of binary fractions: 0.1 + 0.2 becomes "0.3". Whole numbers with
        // more than fifteen digits are rounded, so differences beyond that are not seen.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        // Hex keeps bytes comparable whatever their encoding: C3 89 becomes "c389".
        return QString::fromLatin1(v.toByteArray().toHex());
    default:
        break;
    }
    // Numbers kept as text by SQLite's NUMBER affinity arrive as strings on neither side; dates do.
    const QString text = v.toString();
    // Not anchored at the end, so a fraction or a zone may follow; the first 19 characters are
    // kept. "2026-12-16T07:08:09.000" becomes "2026-12-16 07:08:09".
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d"));
    if (isoDate.match(text).hasMatch())
        return text.left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

// Makes a row one string that can be sorted and compared: 7, NULL and "A" give "7|<null>|A".
QString normalRow(const QVariantList &row)
{
    QStringList cells;
    for (const QVariant &v : row)
        cells << normal(v);
    return cells.join(QLatin1Char('|'));
}

} // namespace

// Holds one ERP database per server kind for the whole run and puts the same questions to both.
// The words "sqlite" and "postgresql" choose the database and also name its shared connection;
// tests that need separate sessions add a suffix and open their own. Qt Test runs the slots in the
// order they are declared, after initTestCase().
class TestErpPostgres : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameTablesViewsAndColumns();
    void sameDemoRows();
    void packagesAnswerAlike_data();
    void packagesAnswerAlike();
    void sessionRowsArePrivate_data();
    void sessionRowsArePrivate();
    void stationLoginRights_data();
    void stationLoginRights();
    void stationRoleIsTheDatabasesOwn();

private:
    // SQLite's tables and views, SCHEMA.NAME → COLUMN:family in order; main is the stand-in's schema ERP.
    QMap<QString, QStringList> sqliteCatalogue(bool tablesOnly = false);
    // Has the same form of key and column as sqliteCatalogue(), so the two maps can be compared
    // directly.
    QMap<QString, QStringList> postgresCatalogue();
    QSqlDatabase on(const QString &where);
    ErpTestDatabase &database(const QString &where);

    // Both pointers stay null when the run is skipped; database() and on() may be used only after
    // initTestCase() has succeeded.
    std::unique_ptr<ErpTestDatabase> m_postgres;
    std::unique_ptr<ErpTestDatabase> m_sqlite;
};

void TestErpPostgres::initTestCase()
{
    // A skip in initTestCase() skips all the tests, the rows for SQLite alone included.
    if (!ErpTestDatabase::onPostgres())
        QSKIP("PRODUCAO_TEST_POSTGRESQL names no PostgreSQL server");
    // Both get the same first argument, so they are set up alike; only the second one names its
    // place.
    m_postgres = std::make_unique<ErpTestDatabase>(true);
    m_sqlite = std::make_unique<ErpTestDatabase>(true, ErpTestDatabase::Where::SQLite);
    // Checks that each database really is of its kind. Two of the same kind would agree with each
    // other and prove nothing.
    QVERIFY(m_postgres->isValid() && m_postgres->isPostgres());
    QVERIFY(m_sqlite->isValid() && !m_sqlite->isPostgres());
}

// Closes whatever is still open, including connections of a test that stopped at a failed check.
// It runs before the object and its two databases are destroyed.
void TestErpPostgres::cleanupTestCase()
{
    for (const QString &name : QSqlDatabase::connectionNames())
        ErpTestDatabase::disconnect(name);
}

// Any word other than "postgresql" gives the SQLite database, so a misspelt name would compare
// SQLite with itself.
ErpTestDatabase &TestErpPostgres::database(const QString &where)
{
    return where == QLatin1String("postgresql") ? *m_postgres : *m_sqlite;
}

// Opens the connection on first use and hands out the same one afterwards, so tests using it share
// one session.
QSqlDatabase TestErpPostgres::on(const QString &where)
{
    if (QSqlDatabase::contains(where))
        return QSqlDatabase::database(where);
    return database(where).connect(where);
}

QMap<QString, QStringList> TestErpPostgres::sqliteCatalogue(bool tablesOnly)
{
    QMap<QString, QStringList> catalogue;
    const QSqlDatabase db = on(QStringLiteral("sqlite"));
    for (const QString &schema : kSchemas) {
        const QString kinds = tablesOnly ? QStringLiteral("('table')") : QStringLiteral("('table', 'view')");
        // Tables named sqlite_... belong to SQLite itself and have no counterpart. The % in that
        // pattern is followed by a quote, not a digit, so arg() does not take it for a place
        // marker.
        for (const QVariantList &object :
             rows(db, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN %2 AND name NOT LIKE "
                                     "'sqlite_%' ORDER BY name")
                          .arg(schema, kinds))) {
            const QString name = object.at(0).toString().toUpper();
            if (schema == QLatin1String("main") && name == QLatin1String("ERP_SEQUENCE"))
                continue; // real sequences on PostgreSQL
            QStringList columns;
            // table_info gives the columns in their declared order, with the name in field 1 and
            // the declared type in field 2.
            for (const QVariantList &c :
                 rows(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, name)))
                columns << c.at(1).toString().toUpper() + QLatin1Char(':') + family(c.at(2).toString());
            // main is entered as ERP, the schema that holds the same tables on PostgreSQL.
            catalogue.insert((schema == QLatin1String("main") ? QStringLiteral("ERP") : schema) +
                                 QLatin1Char('.') + name,
                             columns);
        }
    }
    return catalogue;
}

// Gets tables and views together from information_schema.columns, one result row per column. The
// map entry is created at an object's first column and the later ones are appended, so
// ordinal_position in the ORDER BY is what keeps the column order comparable.
QMap<QString, QStringList> TestErpPostgres::postgresCatalogue()
{
    QMap<QString, QStringList> catalogue;
    // As the owner: the catalogue shows a login only what it has rights on.
    for (const QVariantList &c :
         rows(m_postgres->admin(QStringLiteral("owner-postgresql")),
              QStringLiteral("SELECT upper(table_schema), upper(table_name), upper(column_name), data_type"
                             "  FROM information_schema.columns"
                             " WHERE table_schema IN ('erp', 'orvex', 'orvex_pcp', 'orvex_ven', 'orvex_pec',"
                             "                        'orvex_fis', 'orvex_mat')"
                             " ORDER BY 1, 2, ordinal_position")))
        catalogue[c.at(0).toString() + QLatin1Char('.') + c.at(1).toString()]
            << c.at(2).toString() + QLatin1Char(':') + family(c.at(3).toString());
    return catalogue;
}

// The tables come from the same scripts; views and session-private tables are written twice, so this
// is where the two forms must agree.
void TestErpPostgres::sameTablesViewsAndColumns()
{
    const QMap<QString, QStringList> lite = sqliteCatalogue();
    const QMap<QString, QStringList> pg = postgresCatalogue();
    // Differences are collected, not checked one by one, so a single run shows all of them.
    QStringList differences;
    for (auto it = lite.cbegin(); it != lite.cend(); ++it) {
        // The lists are compared in order: the same columns in another order count as a
        // difference, since code may rely on SELECT * or on an INSERT without names.
        if (!pg.contains(it.key()))
            differences << it.key() + QStringLiteral(" is missing on PostgreSQL");
        else if (pg.value(it.key()) != it.value())
            differences << QStringLiteral("%1: SQLite %2, PostgreSQL %3")
                               .arg(it.key(), it.value().join(QLatin1Char(',')),
                                    pg.value(it.key()).join(QLatin1Char(',')));
    }
    // The first loop walks only SQLite's names, so objects that exist only on PostgreSQL need this
    // second pass.
    for (auto it = pg.cbegin(); it != pg.cend(); ++it)
        if (!lite.contains(it.key()))
            differences << it.key() + QStringLiteral(" is only on PostgreSQL");
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    // Two empty catalogues would be equal as well; a known name and a minimum size show that
    // something was really read.
    QVERIFY(lite.contains(QStringLiteral("ORVEX.CLAUSULA_IN")));
    QVERIFY(lite.size() > 40);
}

// Compares the contents of each table as sets of normalised lines. Views are left out, as the
// catalogue is asked for tables only, and ERP_SEQUENCE is missing from it already.
void TestErpPostgres::sameDemoRows()
{
    const QSqlDatabase lite = on(QStringLiteral("sqlite"));
    // Read as the owner, because a station's login has no right to some of these tables, such as
    // erp.erp_clock.
    const QSqlDatabase pg = m_postgres->admin();
    int compared = 0;
    for (const QString &table : sqliteCatalogue(true).keys()) {
        // Goes back from the catalogue's name to SQLite's: mid(3) keeps the dot, so ERP.ERP_CLOCK
        // becomes main.ERP_CLOCK.
        const QString sqliteName =
            table.startsWith(QLatin1String("ERP.")) ? QStringLiteral("main") + table.mid(3) : table;
        QStringList left, right;
        for (const QVariantList &row : rows(lite, QStringLiteral("SELECT * FROM %1").arg(sqliteName)))
            left << normalRow(row);
        for (const QVariantList &row : rows(pg, QStringLiteral("SELECT * FROM %1").arg(table)))
            right << normalRow(row);
        // Sorted here and not by SQL, because the two servers may order text differently.
        // Duplicates stay in the lists, so a row that occurs twice on one side only is noticed.
        left.sort();
        right.sort();
        QVERIFY2(left == right,
                 qPrintable(QStringLiteral("%1 differs: %2 rows on SQLite, %3 on PostgreSQL%4")
                                .arg(table)
                                .arg(left.size())
                                .arg(right.size())
                                .arg(left.size() == right.size()
                                         ? QStringLiteral("; first SQLite row not on PostgreSQL: ") +
                                               [&] {
                                                   // Gives the first line, in sorted order, that
                                                   // PostgreSQL lacks. It can be empty although the
                                                   // lists differ: with A, A, B against A, B, B each
                                                   // line occurs on both sides.
                                                   for (const QString &r : left)
                                                       if (!right.contains(r))
                                                           return r;
                                                   return QString();
                                               }()
                                         : QString())));
        // Counted over all tables, as a single table may rightly be empty.
        compared += int(left.size());
    }
    QVERIFY2(compared > 1000, qPrintable(QString::number(compared))); // the demo plant, not empty tables
}

void TestErpPostgres::packagesAnswerAlike_data()
{
    // With a routine, the expression is only its argument list and functionSql() builds the call
    // for each database. Without one, the expression is the whole call and must be valid SQL on
    // both.
    QTest::addColumn<QString>("routine"); // a package member, or empty for a built-in written as is
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariantList>("values");
    // As the station binds a date-time on SQLite (SqlDialect::bindDateTime); PostgreSQL reads it as well.
    const QString moment = QStringLiteral("2026-12-16 07:08:09");
    QTest::newRow("error wording, known")
        << "ORVEX.PKG_ERRO.MENSAGEM_ERRO"
        << "?" << QVariantList{QStringLiteral("ORA-00001: unique constraint")};
    QTest::newRow("error wording, unknown") << "ORVEX.PKG_ERRO.MENSAGEM_ERRO"
                                            << "?" << QVariantList{QStringLiteral("algo que ninguém traduz")};
    QTest::newRow("shift may see the order") << "ORVEX_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO"
                                             << "?, ?, ?" << QVariantList{1001, 4, QStringLiteral("I")};
    for (int order : {1001, 1002, 1003}) {
        QTest::addRow("order %d started", order)
            << "ORVEX_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP"
            << "?" << QVariantList{order};
        QTest::addRow("order %d history", order)
            << "ORVEX_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_HISTORICO"
            << "?" << QVariantList{order};
    }
    QTest::newRow("gross packaging weight") << "ORVEX_VEN.PESO_BRUTO_PRODUTO"
                                            << "?, 0, ?, 1, ?" << QVariantList{1, 6, 0.25};
    // The missing format is a NULL that still has the type text, not an untyped one.
    QTest::newRow("lot label without a format")
        << "ORVEX_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE"
        << "?, ?, ?, ?" << QVariantList{moment, 12345, 7, QVariant(QMetaType(QMetaType::QString))};
    QTest::newRow("lot label with a format")
        << "ORVEX_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE"
        << "?, ?, ?, ?" << QVariantList{moment, 12345, 7, QStringLiteral("L{LOTE}/{PRODUTO}/{DATA}")};
    // The euro sign fits in one unit (AC20), while U+1F600 needs the pair D83D DE00, written
    // 3DD800DE; both kinds are in one text.
    QTest::newRow("text as UTF-16 for a printer")
        << QString() << "rawtohex(utl_i18n_string_to_raw(?, 'AL16UTF16LE'))"
        << QVariantList{QStringLiteral("AÇÃO €\U0001F600")};
    // Zero padding, a negative number and left alignment: the answer should read "000123|-45|7
    // |".
    QTest::newRow("printf of a whole number")
        << QString() << "printf('%06d|%d|%-4d|', ?, ?, ?)" << QVariantList{123, -45, 7};
    // 20.456 has to be rounded, 2.5 with no decimals is a tie, where rounding rules may part, and
    // -1.25 in width 8 takes its zeros after the sign: -001.250.
    QTest::newRow("printf of decimals")
        << QString() << "printf('%.2f|%.0f|%08.3f', ?, ?, ?)" << QVariantList{20.456, 2.5, -1.25};
    // Fields without separators, where a wrong width would shift everything after it: "000012345",
    // "1000000001", "R10", "03" and a percent sign from %%.
    QTest::newRow("printf of a reader text")
        << QString() << "printf('%09d%010dR10%02d%%', ?, ?, ?)" << QVariantList{12345, 1000000001, 3};
    // The day comes first in the result: 16/12/2026 07:08:09.
    QTest::newRow("strftime") << QString() << "strftime('%d/%m/%Y %H:%M:%S', ?)" << QVariantList{moment};
    // SQLite's strftime knows no %y: nothing at all rather than a wrong text.
    QTest::newRow("strftime, unknown conversion") << QString() << "strftime('%y', ?)" << QVariantList{moment};
}

// The same call with the same values gives the same answer on both databases.
void TestErpPostgres::packagesAnswerAlike()
{
    QFETCH(QString, routine);
    QFETCH(QString, expression);
    QFETCH(QVariantList, values);
    QStringList answers;
    // SQLite comes first, so answers[0] is the reference and answers[1] is PostgreSQL's.
    for (const QString &where : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const QString call =
            routine.isEmpty() ? expression : database(where).functionSql(routine, expression);
        // Both databases get the same ? marks and values, so only the text around the arguments
        // can differ.
        const QList<QVariantList> result = rows(on(where), QStringLiteral("SELECT ") + call, values);
        QCOMPARE(result.size(), 1);
        answers << normal(result.first().first());
    }
    QCOMPARE(answers.at(1), answers.at(0));
    // Two NULLs would agree even if neither function did its work. NULL is accepted only for
    // SITUACAO_HISTORICO, the one routine here ending that way, and for the unknown strftime
    // conversion.
    QVERIFY(answers.at(0) != QLatin1String("<null>") || routine.endsWith(QLatin1String("HISTORICO")) ||
            expression == QLatin1String("strftime('%y', ?)"));
}

void TestErpPostgres::sessionRowsArePrivate_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// Two stations fill key 9 of CLAUSULA_IN with their own candidate orders at the same time; each reads
// back only its own, and what a finished session left is taken away.
void TestErpPostgres::sessionRowsArePrivate()
{
    QFETCH(QString, where);
    ErpTestDatabase &erp = database(where);
    const bool pg = erp.isPostgres();
    // Two new connections instead of on(), because each one has to be a session of its own.
    const QSqlDatabase a = erp.connect(where + QStringLiteral("-a"));
    const QSqlDatabase b = erp.connect(where + QStringLiteral("-b"));
    // Asks for the key without naming a session; keeping the sessions apart is left to CLAUSULA_IN
    // itself.
    const QString numbers =
        QStringLiteral("SELECT NUMERO FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9 ORDER BY NUMERO");
    for (int n : {1, 2})
        ErpTestDatabase::exec(
            a, QStringLiteral("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, NUMERO) VALUES (9, ?)"), {n});
    ErpTestDatabase::exec(b, QStringLiteral("INSERT INTO ORVEX.CLAUSULA_IN (CHAVE, NUMERO) VALUES (9, ?)"),
                          {3});
    ErpTestDatabase::exec(a, QStringLiteral("INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) "
                                            "VALUES ('*BDE*USER NAME', 'A', 1)"));
    QCOMPARE(rows(a, numbers).size(), 2);
    // value(0) on an empty list gives an invalid value and so "<null>", which makes a missing row
    // a failed check and not a crash.
    QCOMPARE(normal(rows(b, numbers).value(0).value(0)), QStringLiteral("3"));
    QCOMPARE(rows(b, QStringLiteral("SELECT NAME FROM ORVEX.ORVEX_SESSION")).size(), 0);
    QCOMPARE(rows(a, QStringLiteral("SELECT C_VALUE FROM ORVEX.ORVEX_SESSION")).size(), 1);

    // A station's delete of its key leaves the other's rows alone.
    ErpTestDatabase::exec(a, QStringLiteral("DELETE FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9"));
    QCOMPARE(rows(a, numbers).size(), 0);
    QCOMPARE(rows(b, numbers).size(), 1);

    // A session that ends leaves rows behind; the next session's set-up (PostgreSQL) or the next row
    // written (SQLite) takes them away.
    const QVariant sessionA =
        rows(a, pg ? QStringLiteral("SELECT pg_backend_pid()") : QStringLiteral("SELECT erp_session()"))
            .first()
            .first();
    ErpTestDatabase::disconnect(where + QStringLiteral("-a"));
    // The tables ending in _SESSAO hold the rows of all sessions. On PostgreSQL the owner reads
    // them, while on SQLite the connection B can do so.
    const QSqlDatabase owner = pg ? erp.admin(QStringLiteral("owner-") + where) : b;
    const QString leftBehind =
        QStringLiteral("SELECT (SELECT count(*) FROM ORVEX.CLAUSULA_IN_SESSAO WHERE SESSAO = ?) + "
                       "(SELECT count(*) FROM ORVEX.ORVEX_SESSION_SESSAO WHERE SESSAO = ?)");
    // A deleted its CLAUSULA_IN rows above, so only its one ORVEX_SESSION row is left: 0 + 1. This
    // also shows that disconnecting alone cleans nothing up.
    QCOMPARE(normal(rows(owner, leftBehind, {sessionA, sessionA}).first().first()), QStringLiteral("1"));
    // Tried again for up to ten seconds, because a PostgreSQL backend may live on for a moment
    // after its client has gone, and until then its rows still belong to a running session. Each
    // try opens a new session C, since the cleaning is done by a session that starts or writes.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QSqlDatabase c = erp.connect(where + QStringLiteral("-c"));
            if (pg)
                ErpTestDatabase::exec(c, QStringLiteral("SELECT orvex.set_nls_parameters()"));
            else
                ErpTestDatabase::exec(
                    c, QStringLiteral("INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) "
                                      "VALUES ('X', 'C', 1)"));
            ErpTestDatabase::disconnect(where + QStringLiteral("-c"));
            // Counts only rows with A's session number, so the row that C has just written on
            // SQLite does not disturb the result.
            return normal(rows(owner, leftBehind, {sessionA, sessionA}).first().first()) ==
                   QLatin1String("0");
        }(),
        10000);
    // B is still connected, so the cleaning must have spared its row.
    QCOMPARE(rows(b, numbers).size(), 1);
    ErpTestDatabase::disconnect(where + QStringLiteral("-b"));
}

void TestErpPostgres::stationLoginRights_data()
{
    QTest::addColumn<QString>("statement");
    // True means PostgreSQL must refuse the statement for lack of a right; false means it must
    // run.
    QTest::addColumn<bool>("refused");
    // What a station's statements need.
    QTest::newRow("server time") << "SELECT orvex.sysdate()" << false;
    QTest::newRow("session set-up") << "SELECT orvex.set_nls_parameters()" << false;
    // Allowed, while setval() on the same sequence is refused further down: PostgreSQL lets USAGE
    // on a sequence take the next value but wants UPDATE to set one.
    QTest::newRow("next stock id") << "SELECT nextval('orvex_pcp.sq_lote_entrada')" << false;
    QTest::newRow("own session rows")
        << "INSERT INTO orvex.clausula_in (chave, numero) VALUES (9, 1)" << false;
    QTest::newRow("stock entry") << "INSERT INTO orvex_pcp.lote_entrada (id_lote_entrada) VALUES (-1)"
                                 << false;
    // Only the weighing columns may be written. The row that changes codigo_produto in the same
    // table is refused, so the right has to be given by column.
    QTest::newRow("pre-label weighing")
        << "UPDATE orvex_pcp.pre_etiqueta SET peso_liquido = 1, tara = 0" << false;
    QTest::newRow("lot closed") << "UPDATE orvex_pcp.lote_separacao SET situacao = 'F'" << false;
    QTest::newRow("box's label job kept") << "INSERT INTO orvex_pcp.etiqueta_pendente (id_lote_entrada, "
                                             "situacao, dados) VALUES (-1, 'PENDENTE', 'x')"
                                          << false;
    // Adding 1 to tentativas also reads the column, so the login needs SELECT on it as well as
    // UPDATE.
    QTest::newRow("label job printed")
        << "UPDATE orvex_pcp.etiqueta_pendente SET situacao = 'IMPRESSA', dados = NULL, data_impressao = "
           "orvex.sysdate(), tentativas = tentativas + 1, ultimo_erro = 'x'"
        << false;
    // What none of them does.
    QTest::newRow("clock shifted") << "UPDATE erp.erp_clock SET shift_seconds = -86400" << true;
    // Not even reading is allowed, though orvex.sysdate() may be called.
    QTest::newRow("clock read") << "SELECT shift_seconds FROM erp.erp_clock" << true;
    QTest::newRow("sequence set back") << "SELECT setval('orvex_pcp.sq_lote_entrada', 1)" << true;
    // Such a lock needs a right on the whole table. UPDATE on some columns is not enough, so the
    // weighing right does not let a station block the others.
    QTest::newRow("pre-label table locked")
        << "LOCK TABLE orvex_pcp.pre_etiqueta IN ACCESS EXCLUSIVE MODE" << true;
    // SHARE mode would let others read but hold up every insert into the table.
    QTest::newRow("stock table locked") << "LOCK TABLE orvex_pcp.lote_entrada IN SHARE MODE" << true;
    QTest::newRow("parameters locked") << "LOCK TABLE orvex_pcp.parametros IN ACCESS EXCLUSIVE MODE" << true;
    QTest::newRow("pre-label's product changed")
        << "UPDATE orvex_pcp.pre_etiqueta SET codigo_produto = 1" << true;
    QTest::newRow("stock deleted") << "DELETE FROM orvex_pcp.lote_entrada" << true;
    QTest::newRow("label jobs deleted") << "DELETE FROM orvex_pcp.etiqueta_pendente" << true;
    QTest::newRow("label job's box changed")
        << "UPDATE orvex_pcp.etiqueta_pendente SET numero_caixa = 'x'" << true;
    QTest::newRow("records emptied") << "TRUNCATE orvex_pcp.producao_automatica" << true;
    QTest::newRow("line changed") << "UPDATE orvex_pcp.linha_producao SET descricao = 'x'" << true;
    // A station may write through CLAUSULA_IN, but not reach the table below it, where the other
    // sessions' rows are.
    QTest::newRow("other sessions' rows") << "DELETE FROM orvex.clausula_in_sessao" << true;
    QTest::newRow("table made") << "CREATE TABLE orvex_pcp.estranha (a integer)" << true;
}

// An ERP login has the station's rights and no more: the clock, the sequences' values and table locks
// that would stop every other station are refused. Each statement runs in a transaction that is rolled
// back, so the rows stay as they were.
void TestErpPostgres::stationLoginRights()
{
    QFETCH(QString, statement);
    QFETCH(bool, refused);
    const QString name = QStringLiteral("postgresql-login");
    // Opened by the first row and kept for the rest, so RESET ROLE is sent once for the whole
    // series.
    if (!QSqlDatabase::contains(name)) {
        // The login's own rights, as erp-host's connection has them (not the tests' role).
        ErpTestDatabase::exec(m_postgres->connect(name), QStringLiteral("RESET ROLE"));
    }
    QSqlDatabase login = QSqlDatabase::database(name);
    // The refused statements are tried for real, so should one be accepted by mistake, its change
    // is undone as well. A number taken by nextval() is not given back by a rollback.
    QVERIFY(login.transaction());
    QSqlQuery q(login);
    const bool ok = q.exec(statement);
    // The outcome is kept and the transaction ended before the first check on it, because a failed
    // check leaves the function and the next row uses the same connection.
    const QSqlError error = q.lastError();
    QVERIFY(login.rollback());
    if (!refused) {
        QVERIFY2(ok, qPrintable(error.text()));
        return;
    }
    // Two steps: the statement must fail, and the code must be 42501, PostgreSQL's "insufficient
    // privilege". A misspelt table name would fail too, but with another code.
    QVERIFY2(!ok, qPrintable(statement));
    // Refused for want of the right, not for anything else.
    QCOMPARE(error.nativeErrorCode(), QStringLiteral("42501"));
}

// The ERP's role is one of this database's: taking it gives the station's rights and nothing more, and a
// login that is not its member cannot even connect.
void TestErpPostgres::stationRoleIsTheDatabasesOwn()
{
    const QSqlDatabase owner = m_postgres->admin(QStringLiteral("owner-postgresql"));
    const QString database = owner.databaseName();
    // The name is asked from the database and not built here, so the next check tests what the
    // database really uses.
    const QString role =
        rows(owner, QStringLiteral("SELECT erp.erp_station_role()")).value(0).value(0).toString();
    // Roles belong to the whole server, not to one database, so the database's name in the role's
    // name keeps two ERP databases on one server apart.
    QCOMPARE(role, QStringLiteral("orvex_user_") + database);

    const QSqlDatabase login = m_postgres->connect(QStringLiteral("postgresql-role"));
    // Checked before and after erp_set_role(): 0 first, so that the 1 below is known to come from
    // that call.
    QCOMPARE(normal(rows(login, QStringLiteral("SELECT erp.erp_role_enabled()")).value(0).value(0)),
             QStringLiteral("0"));
    ErpTestDatabase::exec(login, QStringLiteral("SELECT erp.erp_set_role('ORVEX_USER')"));
    // The caller names ORVEX_USER, yet the role in force is the one with this database's name.
    QCOMPARE(rows(login, QStringLiteral("SELECT current_user")).value(0).value(0).toString(), role);
    QCOMPARE(normal(rows(login, QStringLiteral("SELECT erp.erp_role_enabled()")).value(0).value(0)),
             QStringLiteral("1"));
    QSqlQuery q(login);
    // Taking the role must not open the clock, which the login could not write before either.
    QVERIFY(!q.exec(QStringLiteral("UPDATE erp.erp_clock SET shift_seconds = 1")));
    QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
    // Only the ERP's own role may be taken; another name is refused.
    QVERIFY(!q.exec(QStringLiteral("SELECT erp.erp_set_role('DBA')")));
    ErpTestDatabase::disconnect(QStringLiteral("postgresql-role"));

    // A login of the same server that is not one of this database's ERP users.
    const QString stranger = QStringLiteral("estranho_%1").arg(QCoreApplication::applicationPid());
    ErpTestDatabase::exec(owner, QStringLiteral("CREATE ROLE %1 LOGIN").arg(stranger));
    // Declared outside the block so that the checks can wait until the role is dropped. A failed
    // QVERIFY returns at once and would leave the role on the server.
    bool refused = false;
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("stranger"));
        db.setHostName(owner.hostName());
        db.setPort(owner.port());
        db.setDatabaseName(database);
        db.setUserName(stranger);
        // Opened by hand and not through connect(), because here the failure is the expected
        // result.
        refused = !db.open();
        why = db.lastError().text();
    }
    ErpTestDatabase::disconnect(QStringLiteral("stranger"));
    ErpTestDatabase::exec(owner, QStringLiteral("DROP ROLE %1").arg(stranger));
    QVERIFY(refused);
    // The wording shows that the server knew the login and refused it this database. A failed
    // sign-in or an unreachable server would give another text. PostgreSQL lets every role connect
    // by default, so this right must have been taken away.
    QVERIFY2(why.contains(QLatin1String("permission denied for database")), qPrintable(why));
}

// The guiless form starts a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestErpPostgres)
#include "test_erp_postgres.moc"
