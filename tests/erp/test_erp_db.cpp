#include "erp_test_support.h"
#include "test_erp_extension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// What a database folder must hold once erp-db is done: erp.sqlite and one file per schema, nothing else.
QStringList expectedFiles()
{
    QStringList files{QStringLiteral("erp.sqlite")};
    for (const QString &schema : erpSchemas())
        files << schema.toLower() + QStringLiteral(".sqlite");
    files.sort();
    return files;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

int lineCount(const QString &text)
{
    return int(text.trimmed().split(QLatin1Char('\n')).size());
}

} // namespace

void ErpExtensionTest::fileLayout()
{
    const QString dir = folder(QStringLiteral("layout/nested/db"));
    const ToolRun run = runErpDb({"init", "--db", "sqlite:" + dir, "--demo"});
    VERIFY_RUN(run);
    QCOMPARE(entries(dir), expectedFiles());
    ErpConnection db(mainFile(dir));
    VERIFY_OPEN(db);
    for (const QString &schema : QStringList{QStringLiteral("main")} + erpSchemas()) {
        const SqlResult mode = db.query(QStringLiteral("PRAGMA %1.journal_mode").arg(schema));
        VERIFY_SQL(mode);
        QCOMPARE(mode.value().toString() + " " + schema, QStringLiteral("wal ") + schema);
    }
}

void ErpExtensionTest::initAgain_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("demo");
    QTest::newRow("no --force") << QStringList{} << true << false;
    QTest::newRow("--demo without --force") << QStringList{"--demo"} << true << false;
    QTest::newRow("--force") << QStringList{"--force"} << false << false;
    QTest::newRow("--force --demo") << QStringList{"--force", "--demo"} << false << true;
}

// A second init leaves the data alone unless --force asks for a new database.
void ErpExtensionTest::initAgain()
{
    QFETCH(QStringList, options);
    QFETCH(bool, kept);
    QFETCH(bool, demo);
    const QString dir = folder(QStringLiteral("again"));
    VERIFY_RUN(runErpDb({"init", "--db", "sqlite:" + dir, "--force"}));
    {
        ErpConnection db(mainFile(dir));
        VERIFY_OPEN(db);
        QCOMPARE(db.exec(QStringLiteral("INSERT INTO ORVEX_FIS.EMPRESA (CODIGO_EMPRESA) VALUES (777);"
                                        "SELECT erp_nextval('ORVEX_PCP.SQ_LOTE_ENTRADA');")),
                 QString());
    }
    const ToolRun again = runErpDb(QStringList{"init", "--db", "sqlite:" + dir} + options);
    VERIFY_RUN(again);
    if (kept)
        QCOMPARE(again.out.trimmed(),
                 QStringLiteral("erp-db: database already exists at %1 (use --force to recreate)").arg(dir));
    QCOMPARE(entries(dir), expectedFiles());
    ErpConnection db(mainFile(dir));
    VERIFY_OPEN(db);
    const SqlResult state = db.query(
        QStringLiteral("SELECT (SELECT count(*) FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 777), "
                       "(SELECT VALUE FROM main.ERP_SEQUENCE WHERE NAME = 'ORVEX_PCP.SQ_LOTE_ENTRADA'), "
                       "(SELECT count(*) FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA IN (1, 2))"));
    VERIFY_SQL(state);
    const qlonglong expectKept = kept ? 1 : 0;
    QCOMPARE(state.rows.value(0), (QVariantList{expectKept, expectKept, qlonglong(demo ? 2 : 0)}));
}

void ErpExtensionTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // %NEW, %DEMO, %FILE, %BLOCKED, %MISSING: folders
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneLine");
    const QString usage = QStringLiteral("Usage:");
    QTest::newRow("help") << QStringList{"--help"} << 0 << true << usage << false;
    QTest::newRow("nothing") << QStringList{} << 2 << false << usage << false;
    QTest::newRow("unknown command") << QStringList{"upgrade", "--db", "sqlite:%NEW"} << 2 << false << usage
                                     << false;
    QTest::newRow("two commands") << QStringList{"init", "clock", "--db", "sqlite:%NEW"} << 2 << false
                                  << usage << false;
    QTest::newRow("no --db") << QStringList{"init"} << 2 << false << usage << false;
    QTest::newRow("unknown option") << QStringList{"init", "--db", "sqlite:%NEW", "--fast"} << 2 << false
                                    << usage << false;
    QTest::newRow("empty folder") << QStringList{"init", "--db", "sqlite:"} << 2 << false << usage << false;
    QTest::newRow("other back end") << QStringList{"init", "--db", "oracle:erp"} << 2 << false << usage
                                    << false;
    QTest::newRow("postgres without the address form")
        << QStringList{"init", "--db", "postgres:dbname=erp"} << 2 << false << usage << false;
    // The password would be left in process lists and logs; the message must not repeat it.
    QTest::newRow("password in the address")
        << QStringList{"init", "--db", "postgresql://erp:s3gr3d0@localhost/erp"} << 1 << false
        << "a password does not belong in the address" << true;
    QTest::newRow("address without a database")
        << QStringList{"init", "--db", "postgresql://erp@localhost:5432"} << 1 << false << "names no database"
        << true;
    QTest::newRow("no server there") << QStringList{"init", "--db",
                                                    "postgresql://erp@%2Fnonexistent%2Fsocket/erp"}
                                     << 1 << false
                                     << "cannot connect to postgresql://erp@%2Fnonexistent%2Fsocket/" << true;
    QTest::newRow("drop on a folder")
        << QStringList{"drop", "--db", "sqlite:%DEMO"} << 2 << false << usage << false;
    QTest::newRow("clock without --shift")
        << QStringList{"clock", "--db", "sqlite:%DEMO"} << 2 << false << usage << false;
    QTest::newRow("shift in words") << QStringList{"clock", "--db", "sqlite:%DEMO", "--shift", "4h"} << 2
                                    << false << usage << false;
    QTest::newRow("--shift on init") << QStringList{"init", "--db", "sqlite:%NEW", "--shift", "60"} << 2
                                     << false << usage << false;
    QTest::newRow("--force on clock")
        << QStringList{"clock", "--db", "sqlite:%DEMO", "--shift", "60", "--force"} << 2 << false << usage
        << false;
    QTest::newRow("clock without database")
        << QStringList{"clock", "--db", "sqlite:%MISSING", "--shift", "60"} << 1 << false << "no database"
        << true;
    QTest::newRow("folder is a file")
        << QStringList{"init", "--db", "sqlite:%FILE"} << 1 << false << "cannot create folder" << true;
    QTest::newRow("schema file is a folder")
        << QStringList{"init", "--db", "sqlite:%BLOCKED"} << 1 << false << "is a folder" << true;
}

// Refused command lines change nothing; failures say so in one line and leave no partial database.
void ErpExtensionTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QString, text);
    QFETCH(bool, oneLine);
    const QString base = folder(QStringLiteral("cli/") + QString::fromLatin1(QTest::currentDataTag()));
    const QString file = base + QStringLiteral("/file"), blocked = base + QStringLiteral("/blocked");
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/orvex_pcp.sqlite")));
    QFile marker(blocked + QStringLiteral("/orvex_pcp.sqlite/keep")), plain(file);
    QVERIFY(marker.open(QIODevice::WriteOnly) && plain.open(QIODevice::WriteOnly));
    const QList<std::pair<QString, QString>> folders{{"%NEW", base + "/new"},
                                                     {"%DEMO", demoDir_},
                                                     {"%FILE", file},
                                                     {"%BLOCKED", blocked},
                                                     {"%MISSING", base + "/missing"}};
    for (QString &argument : arguments) {
        for (const auto &[name, path] : folders)
            argument.replace(name, path);
    }
    const ToolRun run = runErpDb(arguments);
    QCOMPARE(run.exitCode, exitCode);
    const QString &stream = onStdout ? run.out : run.err;
    QVERIFY2(stream.contains(text), qPrintable(run.describe()));
    QVERIFY2(!run.out.contains(QLatin1String("s3gr3d0")) && !run.err.contains(QLatin1String("s3gr3d0")),
             qPrintable(run.describe()));
    if (oneLine)
        QCOMPARE(lineCount(run.err), 1);
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/new")));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/missing")));
    QCOMPARE(entries(blocked), QStringList{QStringLiteral("orvex_pcp.sqlite")});
    ErpConnection demo(mainFile(demoDir_));
    VERIFY_OPEN(demo);
    QCOMPARE(demo.query(QStringLiteral("SELECT SHIFT_SECONDS FROM main.ERP_CLOCK")).value(),
             QVariant(qlonglong(0)));
}

void ErpExtensionTest::demoData_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariant>("expected");
    // The lines a station offers its user: active, automated, of a permitted company, assigned to the user.
    const QString offered =
        QStringLiteral("SELECT %1 FROM ORVEX_PCP.LINHA_PRODUCAO L "
                       "JOIN ORVEX_PCP.USUARIO_LINHA_PRODUCAO U ON U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO "
                       "WHERE U.USUARIO = erp_user() AND L.ATIVA = 1 AND L.UTILIZA_ESTEIRA_AUTOMATIZADA = 1 "
                       "AND L.CODIGO_EMPRESA IN (SELECT CODIGO_EMPRESA FROM ORVEX.EMPRESAS_PERMITIDAS)");
    const QString modelo = QStringLiteral("FRIGORÍFICO MODELO LTDA");
    QTest::newRow("lines for OPERADOR") << "OPERADOR" << offered.arg("count(*)") << QVariant(5);
    QTest::newRow("lines for SUPERVISOR")
        << "SUPERVISOR" << offered.arg("group_concat(L.ID_LINHA_PRODUCAO)") << QVariant("4");
    QTest::newRow("filtered lines are assigned")
        << "OPERADOR"
        << "SELECT count(*) FROM ORVEX_PCP.USUARIO_LINHA_PRODUCAO WHERE USUARIO = 'OPERADOR' "
           "AND ID_LINHA_PRODUCAO NOT IN (1, 2, 3, 4, 5)"
        << QVariant(2);
    QTest::newRow("suppliers") << ""
                               << "SELECT group_concat(coalesce(FORNECEDOR_ESTEIRA_AUTOMAT, '-')) FROM "
                                  "(SELECT * FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO <= 5 "
                                  "ORDER BY ID_LINHA_PRODUCAO)"
                               << QVariant("Asuan,Aplipack,Vimbrel,-,-");
    QTest::newRow("network lines") << ""
                                   << "SELECT group_concat(ID_LINHA_PRODUCAO || '=' || HOST_AUTOMATIZACAO "
                                      "|| ':' || PORT_AUTOMATIZACAO) FROM (SELECT * FROM "
                                      "ORVEX_PCP.LINHA_PRODUCAO WHERE HOST_AUTOMATIZACAO IS NOT NULL "
                                      "ORDER BY 1)"
                                   << QVariant("2=127.0.0.1:9102,3=127.0.0.1:9103");
    QTest::newRow("weighing timeouts") << ""
                                       << "SELECT group_concat(ID_LINHA_PRODUCAO || '=' || TIMEOUT_PESAGEM) "
                                          "FROM (SELECT * FROM ORVEX_PCP.LINHA_PRODUCAO WHERE "
                                          "ID_LINHA_PRODUCAO IN (1, 4) ORDER BY 1)"
                                       << QVariant("1=7000,4=3000");
    QTest::newRow("error labels") << ""
                                  << "SELECT group_concat(ID_LINHA_PRODUCAO) FROM (SELECT * FROM "
                                     "ORVEX_PCP.LINHA_PRODUCAO WHERE IMPRIME_ETIQUETA_ERRO = 1 AND "
                                     "ID_LINHA_PRODUCAO <= 5 ORDER BY 1)"
                                  << QVariant("3");
    QTest::newRow("branch line") << ""
                                 << "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO "
                                    "WHERE ID_LINHA_PRODUCAO = 5"
                                 << QVariant(2);
    QTest::newRow("process and plant")
        << ""
        << "SELECT count(*) FROM ORVEX_PCP.LINHA_PRODUCAO WHERE "
           "TIPO_PROCESSO NOT IN ('D', 'E', 'M', 'I', 'T') OR CODIGO_FABRICA IS NOT '001'"
        << QVariant(0);
    QTest::newRow("accented names") << ""
                                    << "SELECT RAZAO_SOCIAL || '|' || length(RAZAO_SOCIAL) FROM "
                                       "ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1"
                                    << QVariant(modelo + "|" + QString::number(modelo.size()));
    QTest::newRow("second company") << ""
                                    << "SELECT RAZAO_SOCIAL FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 2"
                                    << QVariant(QStringLiteral("FRIGORÍFICO SERRA VERDE LTDA"));
    QTest::newRow("inspection numbers")
        << ""
        << "SELECT count(DISTINCT SIF) FROM ORVEX_FIS.EMPRESA WHERE SIF <> ''" << QVariant(2);
    QTest::newRow("configuration")
        << ""
        << "SELECT count(*) || ':' || max(UTILIZA_RENDIMENTO) FROM ORVEX.CONFIG_ORVEX" << QVariant("1:0");
    QTest::newRow("wording") << ""
                             << "SELECT MENSAGEM FROM ORVEX.ERRO_TRADUCAO WHERE TRECHO = 'ORA-00001'"
                             << QVariant(QStringLiteral("Registro já existe."));
    QTest::newRow("clock") << ""
                           << "SELECT count(*) || ':' || sum(SHIFT_SECONDS) FROM main.ERP_CLOCK"
                           << QVariant("1:0");
    QTest::newRow("schema version") << ""
                                    << "SELECT count(*) FROM main.ERP_INFO WHERE CHAVE = 'SCHEMA_VERSION' "
                                       "AND VALOR <> ''"
                                    << QVariant(1);
}

void ErpExtensionTest::demoData()
{
    QFETCH(QString, user);
    QFETCH(QString, sql);
    QFETCH(QVariant, expected);
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    VERIFY_SQL(db.query(QStringLiteral("SELECT erp_set_session_user(?1)"), {user}));
    const SqlResult result = db.query(sql);
    VERIFY_SQL(result);
    QCOMPARE(result.value().toString(), expected.toString());
}

void ErpExtensionTest::indexes_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::newRow("lines by company") << "SELECT * FROM ORVEX_PCP.LINHA_PRODUCAO WHERE CODIGO_EMPRESA = 1";
    QTest::newRow("line by id") << "SELECT * FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = 1";
    QTest::newRow("lines by user")
        << "SELECT * FROM ORVEX_PCP.USUARIO_LINHA_PRODUCAO WHERE USUARIO = 'OPERADOR'";
    QTest::newRow("companies by user") << "SELECT * FROM ORVEX.USUARIO_EMPRESA WHERE USUARIO = 'OPERADOR'";
    QTest::newRow("in-list by key") << "SELECT * FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 1";
    QTest::newRow("session value by name") << "SELECT * FROM ORVEX.ORVEX_SESSION WHERE NAME = 'X'";
    QTest::newRow("company by code") << "SELECT * FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1";
    QTest::newRow("layout by id") << "SELECT * FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 1";
    QTest::newRow("sequence by name") << "SELECT * FROM main.ERP_SEQUENCE WHERE NAME = 'X'";
}

// Every lookup the station makes by key goes through an index, never a table scan.
void ErpExtensionTest::indexes()
{
    QFETCH(QString, lookup);
    ErpConnection db(mainFile(demoDir_));
    VERIFY_OPEN(db);
    const SqlResult plan = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + lookup);
    VERIFY_SQL(plan);
    QVERIFY(!plan.rows.isEmpty());
    for (const QVariantList &step : plan.rows) {
        const QString detail = step.value(3).toString();
        QVERIFY2(detail.startsWith(QLatin1String("SEARCH")) && detail.contains(QLatin1String(" USING ")),
                 qPrintable(detail));
    }
}
