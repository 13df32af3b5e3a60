// The statements as the ERP's Oracle database receives them, and their
// translation for the databases we also run on.

#include "platform/db/query.h"
#include "platform/db/sqldialect.h"
#include "platform/errors.h"
#include "shared/U_Erro.h"
#include "shared/U_RotinasBanco.h"
#include "station/dados/U_CicloSql.h"

#include <QtTest>

using platform::db::Query;
using platform::db::SqlDialect;

// Compares generated SQL with fixed texts, without opening a database. The Oracle dialect is the
// reference: its statements must match character for character, and its PL/SQL blocks must pass
// through unchanged. For SQLite and PostgreSQL the same blocks have to become plain statements,
// and date functions, sequences and bound dates take forms those databases accept. Further tests
// cover finding placeholders in a statement, reading dates back from text and refusing unusable
// role passwords. Tests with a _data partner run once per row; the rows of oracleTexts hold
// finished statements, so those are built while the table is filled.
class TestSqlDialect : public QObject
{
    Q_OBJECT
private slots:
    void oracleTexts_data();
    void oracleTexts();
    void blocksAsStatements_data();
    void blocksAsStatements();
    void placeholders_data();
    void placeholders();
    void dateHooks();
    void numberToChar_data();
    void numberToChar();
    void dateTimesWrittenAsQtWritesThem();
    void dateTimesReadAsQtReadsThem();
    void roleRefusesOddPasswords();
};

void TestSqlDialect::oracleTexts_data()
{
    // Passed to the builders whose text depends on the database. Those called without it have no
    // dialect to consult, so their text cannot vary with one.
    const SqlDialect o(SqlDialect::Kind::Oracle);
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("NomeEmpresa")
        << SqlRotinas::NomeEmpresa()
        << "select RAZAO_SOCIAL NOME from ORVEX_FIS.EMPRESA WHERE Codigo_Empresa=:empresa";
    QTest::newRow("LogotipoEmpresa") << SqlRotinas::LogotipoEmpresa(o)
                                     << "SELECT LOGOTIPO FROM ORVEX_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = "
                                        "ORVEX.PKG_ORVEX.GET_EMPRESA";
    // USER is a reserved word in Oracle, so as a column name it has to be quoted.
    QTest::newRow("UsuarioAtual") << SqlRotinas::UsuarioAtual(o) << "select user \"USER\" from dual";
    QTest::newRow("BuscaValor")
        << SqlRotinas::BuscaValor("ORVEX_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO", {})
        << "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1";
    // The condition is wrapped in parentheses, so one containing OR stays a single operand of the
    // AND. Without them, K = :1 AND a OR b would also match rows with a different key.
    QTest::newRow("BuscaValor condition") << SqlRotinas::BuscaValor("T", "C", "K", "ATIVA = 1")
                                          << "SELECT C FROM T WHERE K = :1\nAND (ATIVA = 1)";
    QTest::newRow("BuscaConfiguracao") << SqlRotinas::BuscaConfiguracao("utiliza_rendimento")
                                       << "SELECT utiliza_rendimento FROM ORVEX.CONFIG_ORVEX";
    QTest::newRow("EmpresaAtual") << SqlRotinas::EmpresaAtual(o)
                                  << "select ORVEX.PKG_ORVEX.Get_Empresa EMPRESA from dual";
    QTest::newRow("ProximoSequencial") << SqlRotinas::ProximoSequencial(o, "ORVEX_PCP.SQ_LOTE_ENTRADA")
                                       << "SELECT ORVEX_PCP.SQ_LOTE_ENTRADA.NEXTVAL SEQUENCIAL FROM DUAL";
    // The quotes keep the mixed case of the column name; Oracle turns an unquoted name into upper
    // case.
    QTest::newRow("DataHoraServidor")
        << SqlRotinas::DataHoraServidor(o) << "SELECT SYSDATE \"Data\" FROM DUAL";
    QTest::newRow("ExcluiClausulaIn")
        << SqlRotinas::ExcluiClausulaIn(o) << "DELETE ORVEX.CLAUSULA_IN WHERE CHAVE = :Chave";
    // The type held by the variant selects the column: a double goes to NUMERO, a QDate to DATA
    // and a string to CARACTER. The placeholders stay the same, so a caller can bind all three
    // alike.
    QTest::newRow("InsereClausulaIn numero")
        << SqlRotinas::InsereClausulaIn(QVariant(7.5))
        << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( "
           ":CHAVE , :DADOS )";
    QTest::newRow("InsereClausulaIn data")
        << SqlRotinas::InsereClausulaIn(QVariant(QDate(2026, 1, 2)))
        << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nDATA )\nVALUES ( :CHAVE , "
           ":DADOS )";
    QTest::newRow("InsereClausulaIn texto")
        << SqlRotinas::InsereClausulaIn(QVariant(QStringLiteral("x")))
        << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nCARACTER ) \nVALUES ( "
           ":CHAVE , :DADOS )";
    // The builder returns a list of statements. Joining with a bar turns it into one text, and a
    // second statement would show up as a bar that the expected text lacks.
    QTest::newRow("RegistraUsoLayout")
        << SqlRotinas::RegistraUsoLayout(o).join("|")
        << " begin \n   orvex_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ";
    // In LIKE the asterisks are ordinary characters and % is the wildcard, so this finds names
    // that begin with *BDE*.
    QTest::newRow("LeParametrosSessao")
        << SqlRotinas::LeParametrosSessao()
        << "select * from orvex.orvex_session where name like '*BDE*%' order by n_value";
    // DELETE without FROM is accepted by Oracle; the dialect is passed because other databases
    // require the keyword.
    QTest::newRow("ApagaParametrosSessao")
        << SqlRotinas::ApagaParametrosSessao(o) << "delete orvex.orvex_session where name like '*BDE*%'";
    QTest::newRow("SetEmpresa") << SqlRotinas::SetEmpresa(o).join("|")
                                << "BEGIN ORVEX.PKG_ORVEX.SET_EMPRESA(:empresa); END;";
    QTest::newRow("SetNlsParameters")
        << SqlRotinas::SetNlsParameters(o).join("|") << "BEGIN ORVEX.SET_NLS_PARAMETERS; END;";
    QTest::newRow("grava_inconsistencia")
        << TF_Erro::BlocoGravaInconsistencia()
        << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;";
    // Blanks count too: the two spaces after BEGIN and before DELETE are part of the expected
    // text. The block translation below starts from this same text.
    QTest::newRow("zera_inconsistencia")
        << TF_Erro::BlocoZeraInconsistencia()
        << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  "
           "DELETE ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO;END;";
    QTest::newRow("already produced") << SqlCiclo::CaixaJaRegistrada()
                                      << "select id_lote_entrada from orvex_pcp.producao_automatica where "
                                         "id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null";
    // The two tables are joined through the line's id, so a pre-label whose line does not exist
    // returns no row.
    QTest::newRow("pre-label and line")
        << SqlCiclo::PreEtiquetaLinha()
        << "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, "
           "l.codigo_empresa "
           "from orvex_pcp.pre_Etiqueta pe, orvex_pcp.linha_producao l where l.id_linha_producao = "
           "pe.id_linha_producao and pe.id_pre_etiqueta = :id_pre_etiqueta";
    QTest::newRow("item state")
        << SqlCiclo::SituacaoItem()
        << "SELECT i.situacao, i.quantidade_produzida, i.id_processo FROM "
           "orvex_pcp.item_tabela_pcp i, orvex_ven.produto p WHERE i.sequencial_produto = "
           "p.sequencial_produto AND i.id_item_tabela_pcp = :id_item_tabela_pcp";
    QTest::newRow("destination of the sales order")
        << SqlCiclo::DestinoOrdemVenda()
        << "SELECT UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE FROM ORVEX_PEC.DESTINO_ABATE DA, "
           "ORVEX_VEN.ORDEM_VENDA OV WHERE OV.ID_DESTINO_ABATE = DA.ID_DESTINO_ABATE AND OV.ID_ORDEM_VENDA = "
           ":ID_ORDEM_VENDA";
    QTest::newRow("domestic destination") << SqlCiclo::DestinoMercadoInterno()
                                          << "SELECT UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE FROM "
                                             "ORVEX_PEC.DESTINO_ABATE DA WHERE DA.MERCADO_INTERNO = 1 AND "
                                             "DA.TIPO_DESTINO = 'D'";
    // Both the item and the product have to match, so an id paired with another product updates
    // nothing.
    QTest::newRow("conclude item")
        << SqlCiclo::ConcluirItem()
        << "update orvex_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp "
           "= :id_item_tabela_pcp and sequencial_produto = :sequencial_produto";
    QTest::newRow("factory code") << SqlCiclo::CodigoFabrica()
                                  << "select lp.codigo_fabrica from orvex_pcp.linha_producao lp where "
                                     "lp.id_linha_producao = :id_linha_producao";
    QTest::newRow("numbering") << SqlCiclo::ParametroNumeroEtiqueta()
                               << "select p.formato_numero_caixa, e.sif, p.imprime_empresa from "
                                  "orvex_pcp.parametro_numero_etiqueta p, "
                                  "orvex_fis.empresa e where p.codigo_empresa = e.codigo_empresa and "
                                  "e.codigo_empresa = :codigo_empresa";
    QTest::newRow("new automated-production id")
        << SqlCiclo::NovoIdProducaoAutomatica(o)
        << "select orvex_pcp.sq_producao_automatica.nextval id_producao_automatica from dual";
    // The password becomes part of the statement text instead of being bound, which is why
    // setRole() restricts what it accepts; the last test covers the refusals.
    QTest::newRow("SetRole") << o.setRole("ORVEX_USER", "ABC123")
                             << "SET ROLE ORVEX_USER IDENTIFIED BY ABC123";
}

void TestSqlDialect::oracleTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    // An exact comparison: upper and lower case, blanks and line breaks all have to agree.
    QCOMPARE(actual, expected);
}

void TestSqlDialect::blocksAsStatements_data()
{
    QTest::addColumn<QString>("plsql");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("onPostgres"); // a package member is a function of the package's schema
    // For SQLite every dot in the procedure's name becomes an underscore, for PostgreSQL the first
    // one stays as the schema separator. The name is put in lower case and the argument list is
    // kept as written.
    QTest::newRow("procedure with argument") << "BEGIN ORVEX.PKG_ORVEX.SET_EMPRESA(:empresa); END;"
                                             << QStringList{"SELECT orvex_pkg_orvex_set_empresa(:empresa)"}
                                             << QStringList{"SELECT orvex.pkg_orvex_set_empresa(:empresa)"};
    // A PL/SQL call may omit the parentheses, a function call in SELECT may not, so an empty pair
    // is added.
    QTest::newRow("procedure without argument")
        << "BEGIN ORVEX.SET_NLS_PARAMETERS; END;" << QStringList{"SELECT orvex_set_nls_parameters()"}
        << QStringList{"SELECT orvex.set_nls_parameters()"};
    // The blanks and line breaks around BEGIN, the call and END are dropped, leaving no empty
    // statements in the list.
    QTest::newRow("lines and blanks")
        << " begin \n   orvex_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "
        << QStringList{"SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(:id_layout_exp)"}
        << QStringList{"SELECT orvex_ven.pkg_layout_exp_setar_data_utilizacao(:id_layout_exp)"};
    // One block becomes two statements in their original order. The DELETE gains its FROM but
    // keeps its case and its schema dot, since the renaming applies to procedure calls.
    QTest::newRow("call and delete, no line breaks")
        << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
           "ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"
        << QStringList{"SELECT orvex_fis_pkg_inconsistencia_contabil_zera_inconsistencia()",
                       "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO"}
        << QStringList{"SELECT orvex_fis.pkg_inconsistencia_contabil_zera_inconsistencia()",
                       "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO"};
    // Cutting at each semicolon would split the call after 'a, so the splitter has to know when it
    // is inside quotes. The literal itself is left untouched.
    QTest::newRow("semicolon inside a literal")
        << "BEGIN PKG.P('a;b', :x); END;" << QStringList{"SELECT pkg_p('a;b', :x)"}
        << QStringList{"SELECT pkg.p('a;b', :x)"};
}

void TestSqlDialect::blocksAsStatements()
{
    QFETCH(QString, plsql);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, onPostgres);
    QCOMPARE(SqlDialect(SqlDialect::Kind::SQLite).block(plsql), statements);
    QCOMPARE(SqlDialect(SqlDialect::Kind::PostgreSQL).block(plsql), onPostgres);
    // Oracle runs the block itself, so it comes back whole as a list of one, with its blanks and
    // line breaks.
    QCOMPARE(SqlDialect(SqlDialect::Kind::Oracle).block(plsql), QStringList{plsql});
}

void TestSqlDialect::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    // A digit can name a placeholder just as a word can; names are returned without the colon, in
    // order of appearance.
    QTest::newRow("named and numeric") << "select * from t where a = :a and b = :1" << QStringList{"a", "1"};
    // A line comment ends at the line break, so :z is skipped but :c on the next line counts.
    QTest::newRow("inside literal and comment")
        << "select ':x' /* :y */ from t -- :z\n where c = :c" << QStringList{"c"};
    // The second colon of :: does not start a name, so int is not reported, and := is an
    // assignment because no name follows its colon.
    QTest::newRow("cast and assignment") << "select :a::int, x := 1 from t" << QStringList{"a"};
    // Without skipping literals, the :MI of the time format would be taken for a parameter that
    // nobody binds. The name Chave keeps its case.
    QTest::newRow("time format") << "select TO_CHAR(d, 'HH24:MI') from t where k = :Chave"
                                 << QStringList{"Chave"};
}

void TestSqlDialect::placeholders()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QCOMPARE(Query::placeholders(sql), names);
}

void TestSqlDialect::dateHooks()
{
    const SqlDialect o(SqlDialect::Kind::Oracle);
    const SqlDialect s(SqlDialect::Kind::SQLite);
    QCOMPARE(o.toChar("t.hora_inicio_dia", "HH24:MI"), "TO_CHAR(t.hora_inicio_dia, 'HH24:MI')");
    // Oracle writes minutes as MI and months as MM, strftime as %M and %m. The format therefore
    // has to be translated as whole elements, not letter by letter.
    QCOMPARE(s.toChar("t.hora_inicio_dia", "HH24:MI"), "strftime('%H:%M', t.hora_inicio_dia)");
    QCOMPARE(s.toChar("d", "DD/MM/YYYY HH24:MI:SS"), "strftime('%d/%m/%Y %H:%M:%S', d)");
    QCOMPARE(o.truncDay("SYSDATE"), "TRUNC(SYSDATE)");
    // The unit is a day, so 0.125 is three hours. The parentheses keep the sum together when the
    // result is placed in a larger expression.
    QCOMPARE(o.addDays("d", "0.125"), "(d + 0.125)");
    // SQLite has no sequences, so the name is handed as a string literal to a function that must
    // be registered on the connection.
    QCOMPARE(s.nextValue("ORVEX_PCP.SQ_X"), "erp_nextval('ORVEX_PCP.SQ_X')");
    // The quote in the name is doubled, as SQL requires inside a literal; otherwise the literal
    // would end after A.
    QCOMPARE(s.nextValue("A'B"), "erp_nextval('A''B')");
}

void TestSqlDialect::numberToChar_data()
{
    // The kind travels as an int, a type the test table handles without registration, and is cast
    // back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // Inside the last literal two quotes stand for one, so Oracle reads the setting as ',.': comma
    // for decimals, point for groups. 1234.5 then prints as 1.234,500, apart from leading blanks.
    const QString oracle = R"(TO_CHAR("PESO", '999G990D000', 'NLS_NUMERIC_CHARACTERS='',.'''))";
    QTest::newRow("Oracle") << int(SqlDialect::Kind::Oracle) << oracle;
    // The ERP's stored code takes Oracle's text as it is.
    QTest::newRow("SQLite") << int(SqlDialect::Kind::SQLite) << oracle;
    QTest::newRow("PostgreSQL") << int(SqlDialect::Kind::PostgreSQL) << oracle;
}

void TestSqlDialect::numberToChar()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    // Braces are needed here: with parentheses the line would declare a function taking a
    // parameter named kind.
    const SqlDialect d{SqlDialect::Kind(kind)};
    // The format and the language setting are passed with their SQL quotes already in place, so
    // they go into the text as they are.
    QCOMPARE(d.numberToChar(R"("PESO")", "'999G990D000'", "'NLS_NUMERIC_CHARACTERS='',.'''"), expected);
    // A subquery in FROM needs a name on PostgreSQL only.
    QCOMPARE("FROM (SELECT 1)" + d.subqueryAlias("D"),
             d.kind() == SqlDialect::Kind::PostgreSQL ? "FROM (SELECT 1) D" : "FROM (SELECT 1)");
}

// Bound on SQLite and PostgreSQL as toString("yyyy-MM-dd HH:mm:ss") writes
// them: the clock time, with no zone for the server to move it into.
void TestSqlDialect::dateTimesWrittenAsQtWritesThem()
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The samples sit on the edges: milliseconds that the format leaves out, the years 1000 and
    // 9999 with 999 and 12026 just beyond four digits, and a UTC time whose hour must not be
    // shifted.
    for (const SqlDialect d :
         {SqlDialect(SqlDialect::Kind::SQLite), SqlDialect(SqlDialect::Kind::PostgreSQL)})
        for (const QDateTime &dt :
             {QDateTime(QDate(2026, 12, 15), QTime(6, 0)),
              QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999)), QDateTime(QDate(1000, 1, 1), QTime(0, 0)),
              QDateTime(QDate(9999, 12, 31), QTime(12, 30, 5)), QDateTime(QDate(999, 6, 1), QTime(1, 2, 3)),
              QDateTime(QDate(12026, 6, 1), QTime(1, 2, 3)),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)})
            QCOMPARE(d.bindDateTime(dt).toString(), dt.toString(format));
    // Oracle's driver takes the date and time as they are.
    const QDateTime dt(QDate(2026, 12, 15), QTime(6, 0));
    // The variant still holds a QDateTime, not a string, so the comparison would fail if the value
    // had been turned into text.
    QCOMPARE(SqlDialect(SqlDialect::Kind::Oracle).bindDateTime(dt), QVariant(dt));
}

// Read from the text SQLite gives back as Qt's parser reads it, trying the
// formats in turn, also for texts that are no date.
void TestSqlDialect::dateTimesReadAsQtReadsThem()
{
    using platform::db::Field;
    // The reference for the test below: the first format giving a valid date wins, and Qt's ISO
    // parser has the last word on texts that none of them takes.
    const auto byQt = [](const QString &text) {
        for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                                   "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd"}) {
            const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
            if (dt.isValid())
                return dt;
        }
        return QDateTime::fromString(text, Qt::ISODate);
    };
    // Mixes real dates with near misses: 29 February exists in 2024 but not in 2026, and month 13,
    // hour 24, minute 60 and year 0 lie just outside the usual ranges.
    for (const char *text :
         {"2026-12-15 06:00:00", "2026-02-28 23:59:59", "2024-02-29 12:00:00", "2026-02-29 12:00:00",
          "2026-13-01 00:00:00", "2026-12-15 24:00:00", "2026-12-15 06:60:00", "0000-01-01 00:00:00",
          "2026-12-1x 06:00:00", "2026/12/15 06:00:00", " 2026-12-15 06:00:00 ", "2026-12-15T06:00:00",
          "2026-12-15"}) {
        const QString t = QString::fromLatin1(text);
        // The field gets the text with its surrounding blanks while the reference gets it trimmed,
        // so asDateTime() has to ignore them itself. Texts that are no date must give the same
        // result on both sides.
        QCOMPARE(Field(QStringLiteral("D"), t).asDateTime(), byQt(t.trimmed()));
    }
}

void TestSqlDialect::roleRefusesOddPasswords()
{
    const SqlDialect o(SqlDialect::Kind::Oracle);
    // A semicolon or blank would end the password early and change the statement, so setRole()
    // throws instead of returning a text. An empty password is refused too, as nothing would
    // follow IDENTIFIED BY.
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, o.setRole("ORVEX_USER", "X; DROP TABLE T"));
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, o.setRole("ORVEX_USER", ""));
}

// No application object is created, so code tested here must not rely on an event loop.
QTEST_APPLESS_MAIN(TestSqlDialect)
#include "test_sqldialect.moc"
