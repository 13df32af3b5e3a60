/*
 * Runs the ERP's SQL functions on SQLite databases and compares the values, errors and side
 * effects with expected ones. Each function whose name ends in _data fills a table of rows, and
 * the test of the same name runs once per row, fetching the columns by name. Tests that change the
 * clock, the layouts or the schema first make their own database through runErpDb(); the others
 * open the shared folders translationDir_ and demoDir_. seedTranslations() has to fill
 * translationDir_ before mensagemErro() reads it. Times are judged by clockMismatch(), between two
 * readings of the local clock taken around the call.
 */
#include "erp_test_support.h"
#include "test_erp_extension.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Wordings seedTranslations() writes; ID 10 has an empty excerpt, which must match nothing.
const QString kNeverShown = QStringLiteral("nunca deve aparecer");
// Belongs to ID 20, whose excerpt 'ORA-0229' is the beginning of ID 30's 'ORA-02292', so a
// child-record message matches both rows.
const QString kSequenceOrChild = QStringLiteral("Erro de sequência ou de registro dependente.");
const QString kHasChildren = QStringLiteral("Registro possui dependentes.");
const QString kAlreadyExists = QStringLiteral("Registro já existe.");

// sysdate() text must be the server clock: local time read around the call, shifted.
QString clockMismatch(const QVariant &value, qint64 before, qint64 after, qint64 shift)
{
    // Anchored at both ends, so a fraction of a second or a time zone after the seconds fails.
    static const QRegularExpression format(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    const QString text = value.toString();
    // The type is checked as well as the text: a number or a NULL from SQL must not pass by
    // converting to a string.
    if (value.typeId() != QMetaType::QString || !format.match(text).hasMatch())
        return QStringLiteral("not a server date: '%1'").arg(text);
    // The text carries no zone, so Qt reads it as local time, and the result can be compared with
    // the epoch seconds the callers took.
    const qint64 at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch();
    // One second of tolerance on each side. With before = after = 1000 and shift = 14400, the
    // accepted range is 15399 to 15401.
    if (at < before + shift - 1 || at > after + shift + 1)
        return QStringLiteral("%1 is not local time shifted by %2 s").arg(text).arg(shift);
    // An empty string means the value fits; callers test isEmpty() and otherwise print the text as
    // the failure message.
    return QString();
}

} // namespace

// Writes the rows that mensagemErro() expects wherever its demo column is false. The texts are
// bound as ?1 to ?4, so the order of the value list decides which wording goes with which ID.
void ErpExtensionTest::seedTranslations()
{
    ErpConnection db(mainFile(translationDir_));
    VERIFY_OPEN(db);
    // Inserted out of ID order on purpose: the lowest ID wins, not the first row written.
    VERIFY_SQL(
        db.query(QStringLiteral("INSERT INTO ORVEX.ERRO_TRADUCAO (ID, TRECHO, MENSAGEM) VALUES "
                                "(30, 'ORA-02292', ?1), (20, 'ORA-0229', ?2), (40, 'unique constraint', ?3), "
                                "(10, '', ?4)"),
                 {kHasChildren, kSequenceOrChild, kAlreadyExists, kNeverShown}));
}

void ErpExtensionTest::sysdate_data()
{
    QTest::addColumn<QString>("database"); // "fresh" (just created) or ":memory:" (no ERP tables)
    QTest::addColumn<QString>("setup");
    // An invalid QVariant means the tool is not run at all, while QVariant(0) runs it with a shift
    // of 0.
    QTest::addColumn<QVariant>("toolShift"); // given to erp-db clock after the connection is open
    QTest::addColumn<qlonglong>("shift");
    QTest::newRow("local time") << "fresh" << QString() << QVariant() << 0LL;
    QTest::newRow("four hours ahead") << "fresh" << QString() << QVariant(14400) << 14400LL;
    QTest::newRow("one hour behind") << "fresh" << QString() << QVariant(-3600) << -3600LL;
    // The row starts a day ahead and the tool then sets 0, so the expected shift is 0: the tool
    // replaces the old value, it does not add to it.
    QTest::newRow("ahead then back") << "fresh"
                                     << "UPDATE main.ERP_CLOCK SET SHIFT_SECONDS = 86400" << QVariant(0)
                                     << 0LL;
    // A clock table without its row counts as no shift, not as an error.
    QTest::newRow("clock row missing") << "fresh"
                                       << "DELETE FROM main.ERP_CLOCK" << QVariant() << 0LL;
    QTest::newRow("no clock table") << ":memory:" << QString() << QVariant() << 0LL;
}

// Reads sysdate() once per row. The clock may be changed by SQL on the open connection, by the
// tool from outside, or by both in that order.
void ErpExtensionTest::sysdate()
{
    QFETCH(QString, database);
    QFETCH(QString, setup);
    QFETCH(QVariant, toolShift);
    QFETCH(qlonglong, shift);
    const QString dir = folder(QStringLiteral("clock"));
    // Each row initialises the database again, because an earlier row may have shifted the clock
    // or deleted its row.
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + dir, "--force"}));
    const bool memory = database == QLatin1String(":memory:");
    // sysdate() is tried with the main database alone; no attached schema is needed for it.
    ErpConnection db(memory ? database : mainFile(dir), ErpConnection::MainOnly);
    VERIFY_OPEN(db);
    if (!setup.isEmpty())
        QCOMPARE(db.exec(setup), QString());
    // Run after the connection is open, so the test also shows that a shift written by another
    // process is seen without reconnecting.
    if (toolShift.isValid())
        VERIFY_RUN(runErpDb({"clock", "--db", "sqlite:" + dir, "--shift", toolShift.toString()}));
    // The two readings enclose only the query. Taking the first one before the tool runs would
    // widen the accepted range by the tool's run time.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const SqlResult now = db.query(QStringLiteral("SELECT sysdate()"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    VERIFY_SQL(now);
    const QString mismatch = clockMismatch(now.value(), before, after, shift);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void ErpExtensionTest::mensagemErro_data()
{
    QTest::addColumn<bool>("demo"); // demo wording, or the rows initTestCase wrote
    QTest::addColumn<QVariant>("message");
    QTest::addColumn<QVariant>("shown");
    const QString unique = QStringLiteral("ORA-00001: unique constraint (ORVEX.PK_EMPRESA) violated");
    const QString child =
        QStringLiteral("ORA-02292: integrity constraint (ORVEX.FK_X) violated - child record found");
    const QString upper = QStringLiteral("ora-00001: UNIQUE CONSTRAINT (ORVEX.PK_EMPRESA) violated");
    const QString other = QStringLiteral("Balança sem resposta na porta /dev/ttyS0");
    QTest::newRow("one match") << false << QVariant(unique) << QVariant(kAlreadyExists);
    // The message holds both 'ORA-02292' (ID 30) and 'ORA-0229' (ID 20); 20 is lower, so its
    // wording is expected although 30 was inserted first.
    QTest::newRow("lowest id wins") << false << QVariant(child) << QVariant(kSequenceOrChild);
    // 'unique constraint' must not match 'UNIQUE CONSTRAINT'. An excerpt search with SQLite's
    // LIKE, which ignores ASCII case by default, would break this row.
    QTest::newRow("case matters") << false << QVariant(upper) << QVariant(upper);
    QTest::newRow("no match") << false << QVariant(other) << QVariant(other);
    // Empty text and NULL are separate rows, because each must come back as what it was.
    QTest::newRow("empty message") << false << QVariant(QString("")) << QVariant(QString(""));
    QTest::newRow("null") << false << QVariant() << QVariant();
    QTest::newRow("demo wording") << true << QVariant(kMissingSequence)
                                  << QVariant(QStringLiteral("Sequência não encontrada no banco de dados."));
}

// Translates one message and expects the wording of the matching row, or the message itself when
// no excerpt is found in it.
void ErpExtensionTest::mensagemErro()
{
    QFETCH(bool, demo);
    QFETCH(QVariant, message);
    QFETCH(QVariant, shown);
    ErpConnection db(mainFile(demo ? demoDir_ : translationDir_));
    VERIFY_OPEN(db);
    const SqlResult translated =
        db.query(QStringLiteral("SELECT orvex_pkg_erro_mensagem_erro(?1)"), {message});
    VERIFY_SQL(translated);
    // Compared as variants, so the type counts too: an empty string in place of NULL would fail.
    QCOMPARE(translated.value(), shown);
}

void ErpExtensionTest::setarDataUtilizacao_data()
{
    QTest::addColumn<QVariant>("layout");
    QTest::addColumn<qlonglong>("stamped"); // 0: no layout has that id
    QTest::addColumn<qlonglong>("shift");
    QTest::newRow("numeric id") << QVariant(2) << 2LL << 0LL;
    // An id bound as text must find the same layout as the number would.
    QTest::newRow("id as text") << QVariant(QStringLiteral("3")) << 3LL << 0LL;
    QTest::newRow("unknown id") << QVariant(99) << 0LL << 0LL;
    QTest::newRow("server clock ahead") << QVariant(4) << 4LL << 7200LL;
}

// The stamp is the server's clock, and only the named layout gets it.
void ErpExtensionTest::setarDataUtilizacao()
{
    QFETCH(QVariant, layout);
    QFETCH(qlonglong, stamped);
    QFETCH(qlonglong, shift);
    const QString dir = folder(QStringLiteral("stamp"));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + dir, "--demo", "--force"}));
    VERIFY_RUN(runErpDb({"clock", "--db", "sqlite:" + dir, "--shift", QString::number(shift)}));
    ErpConnection db(mainFile(dir));
    VERIFY_OPEN(db);
    // The fixed order makes index i the same layout in the reading before the call and in the one
    // after it.
    const QString layouts =
        QStringLiteral("SELECT ID_LAYOUT_EXP, DATA_UTILIZACAO FROM ORVEX_VEN.LAYOUT_EXP ORDER BY 1");
    const SqlResult before = db.query(layouts);
    VERIFY_SQL(before);
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    const SqlResult call =
        db.query(QStringLiteral("SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(?1)"), {layout});
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    VERIFY_SQL(call);
    // The function is called for its effect and answers NULL, for an unknown id too.
    QCOMPARE(call.value(), QVariant());
    const SqlResult after = db.query(layouts);
    QCOMPARE(after.rows.size(), before.rows.size());
    bool found = false;
    for (int i = 0; i < after.rows.size(); ++i) {
        // With stamped = 0 the rows are expected to take this branch, so each is compared whole,
        // stamp included, with its earlier state.
        if (after.rows[i][0].toLongLong() != stamped) {
            QCOMPARE(after.rows[i], before.rows[i]);
            continue;
        }
        found = true;
        const QString mismatch = clockMismatch(after.rows[i][1], start, end, shift);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    // For id 99 nothing may have been stamped; for the other rows the named layout must really
    // have been met, otherwise the loop would pass without checking a stamp.
    QCOMPARE(found, stamped != 0);
}

void ErpExtensionTest::nestedErrors_data()
{
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("error");
    QTest::newRow("translation table absent")
        << false << QString() << "SELECT orvex_pkg_erro_mensagem_erro('ORA-00001')"
        << "no such table: ORVEX.ERRO_TRADUCAO";
    QTest::newRow("layout table absent")
        << false << QString() << "SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(1)"
        << "no such table: ORVEX_VEN.LAYOUT_EXP";
    // A temporary trigger may name a table of an attached schema and goes away with the
    // connection, so the failure is raised inside the function's own UPDATE.
    QTest::newRow("layout update refused")
        << true
        << "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON ORVEX_VEN.LAYOUT_EXP "
           "BEGIN SELECT RAISE(ABORT, 'layout bloqueado'); END"
        << "SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(1)"
        << "layout bloqueado";
    QTest::newRow("sequence update refused")
        << true
        << "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.ERP_SEQUENCE "
           "BEGIN SELECT RAISE(ABORT, 'sequência bloqueada'); END"
        << "SELECT erp_nextval('ORVEX_PCP.SQ_LOTE_ENTRADA')"
        << "sequência bloqueada";
    // The table is there but its column is not. Unlike an absent table or row, which sysdate()
    // takes as no shift, this must come out as an error.
    QTest::newRow("clock unreadable")
        << true << "ALTER TABLE main.ERP_CLOCK RENAME COLUMN SHIFT_SECONDS TO SEGUNDOS"
        << "SELECT sysdate()"
        << "no such column: SHIFT_SECONDS";
}

// A failing inner statement is the function's error, and leaves no statement behind.
void ErpExtensionTest::nestedErrors()
{
    QFETCH(bool, attach);
    QFETCH(QString, setup);
    QFETCH(QString, call);
    QFETCH(QString, error);
    const QString dir = folder(QStringLiteral("nested"));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + dir, "--demo", "--force"}));
    // Without the attached schemas the ORVEX names cannot be resolved, which is how the two "table
    // absent" rows get their error.
    ErpConnection db(mainFile(dir), attach ? ErpConnection::AttachSchemas : ErpConnection::MainOnly);
    VERIFY_OPEN(db);
    if (!setup.isEmpty())
        QCOMPARE(db.exec(setup), QString());
    // The whole text is compared, so the inner message has to arrive without a prefix or other
    // wording around it.
    QCOMPARE(db.query(call).error, error);
    // A statement left unfinalised would also keep SQLite from closing the connection.
    QCOMPARE(db.liveStatements(), 0);
}

void ErpExtensionTest::permittedCompanies_data()
{
    QTest::addColumn<QVariantList>("users"); // set one after the other on the same connection
    QTest::addColumn<QString>("companies");
    QTest::newRow("no user yet") << QVariantList{} << "";
    QTest::newRow("operador") << QVariantList{"operador"} << "1,2";
    QTest::newRow("supervisor") << QVariantList{"SUPERVISOR"} << "1";
    // The last user set replaces the earlier one: the answer is "1", not the two users' companies
    // together.
    QTest::newRow("switch user") << QVariantList{"OPERADOR", "supervisor"} << "1";
    // An invalid QVariant is bound as NULL, which ends the session user's permissions.
    QTest::newRow("back to none") << QVariantList{"OPERADOR", QVariant()} << "";
    QTest::newRow("unknown user") << QVariantList{"VISITANTE"} << "";
}

void ErpExtensionTest::permittedCompanies()
{
    QFETCH(QVariantList, users);
    QFETCH(QString, companies);
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    // With an empty list nothing is set, so the query below sees a connection that never had a
    // user.
    for (const QVariant &user : users)
        VERIFY_SQL(db.query(QStringLiteral("SELECT erp_set_session_user(?1)"), {user}));
    // group_concat() over no rows is NULL; coalesce makes that the empty text the data rows
    // expect. The inner ORDER BY feeds the companies in ascending order, giving "1,2".
    const SqlResult permitted = db.query(
        QStringLiteral("SELECT coalesce(group_concat(CODIGO_EMPRESA, ','), '') FROM "
                       "(SELECT CODIGO_EMPRESA FROM ORVEX.EMPRESAS_PERMITIDAS ORDER BY CODIGO_EMPRESA)"));
    VERIFY_SQL(permitted);
    QCOMPARE(permitted.value().toString(), companies);
}

// The path it reports loads the same extension into another connection.

void ErpExtensionTest::stringToRaw_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("charset");
    QTest::addColumn<QVariant>("hex"); // what RAWTOHEX makes of the result; invalid for NULL
    QTest::addColumn<QString>("error");
    const QVariant le = QStringLiteral("AL16UTF16LE");
    // Each character becomes two bytes, low byte first: C is U+0043, so 4300, and É is U+00C9, so
    // C900.
    QTest::newRow("accents, UTF-16LE") << QVariant(QStringLiteral("CONTRAFILÉ")) << le
                                       << QVariant("43004F004E0054005200410046004900"
                                                   "4C00C900")
                                       << "";
    QTest::newRow("charset in lower case")
        << QVariant(QStringLiteral("Açú")) << QVariant("al16utf16le") << QVariant("4100E700FA00") << "";
    QTest::newRow("UTF-16, big-endian")
        << QVariant(QStringLiteral("Açú")) << QVariant("AL16UTF16") << QVariant("004100E700FA") << "";
    // U+1D11E lies beyond 16 bits and splits into D834 and DD1E; with the low bytes first that is
    // 34D81EDD.
    QTest::newRow("beyond 16 bits: a surrogate pair")
        << QVariant(QStringLiteral("\U0001D11E")) << le << QVariant("34D81EDD") << "";
    QTest::newRow("UTF-8") << QVariant(QStringLiteral("É")) << QVariant("AL32UTF8") << QVariant("C389") << "";
    QTest::newRow("no charset: the database's")
        << QVariant(QStringLiteral("É")) << QVariant() << QVariant("C389") << "";
    // 18.5 is first turned into the text "18.5": 3100, 3800, 2E00, 3500.
    QTest::newRow("a number as its text") << QVariant(18.5) << le << QVariant("310038002E003500") << "";
    QTest::newRow("null") << QVariant() << le << QVariant() << "";
    // Bytes that are no UTF-8: a stray byte, an overlong form, a sequence cut short at the end.
    QTest::newRow("not UTF-8") << QVariant(QByteArray("A\xFF"
                                                      "B\xC0\xAF"
                                                      "C\xE2\x82",
                                                      8))
                               << le << QVariant("4100FDFF4200FDFFFDFF4300FDFF") << "";
    // A charset the function does not know has to be refused, not replaced by the default.
    QTest::newRow("unknown charset") << QVariant(QStringLiteral("A")) << QVariant("WE8MSWIN1252")
                                     << QVariant() << "ORA-01482: unsupported character set";
}

// Layouts print UTF-16LE text given as hexadecimal: RAWTOHEX(UTL_I18N.STRING_TO_RAW(text, charset)).
void ErpExtensionTest::stringToRaw()
{
    QFETCH(QVariant, text);
    QFETCH(QVariant, charset);
    QFETCH(QVariant, hex);
    QFETCH(QString, error);
    ErpConnection db(mainFile(demoDir_), ErpConnection::MainOnly);
    VERIFY_OPEN(db);
    const SqlResult r =
        db.query(QStringLiteral("SELECT rawtohex(utl_i18n_string_to_raw(?1, ?2))"), {text, charset});
    // Rows that should succeed have an empty error, so this line also catches an unexpected
    // failure before the value is read.
    QCOMPARE(r.error, error);
    if (!error.isEmpty())
        return;
    // In the row with broken UTF-8, FF gives one U+FFFD (FDFF), C0 AF gives two and the cut E2 82
    // gives one.
    QCOMPARE(r.value(), hex);
    // Text that was UTF-8 comes back whole through Qt's own UTF-16 reading.
    if (text.typeId() == QMetaType::QString && charset.toString().toUpper() == QLatin1String("AL16UTF16LE")) {
        // Turns the hex back into bytes; the condition above leaves out NULL, numbers and byte
        // arrays, which have no original text to compare with.
        const QByteArray raw = QByteArray::fromHex(r.value().toByteArray());
        // The length is in 16-bit units, hence the division by 2. fromUtf16() reads units without
        // a byte order mark in the host's order, which fits these bytes on a little-endian
        // machine.
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2),
                 text.toString());
    }
}
