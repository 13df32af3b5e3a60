// The statements as the ERP's Oracle database receives them, and their
// translation for the databases we also run on.

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/db/sqldialect.h"
#include "shared/U_Erro.h"
#include "shared/U_RotinasBanco.h"

#include <QtTest>

using platform::db::Query;
using platform::db::SqlDialect;

class TestSqlDialect : public QObject
{
    Q_OBJECT
private slots:
    void oracleTexts_data();
    void oracleTexts();
    void blocksOnSqlite_data();
    void blocksOnSqlite();
    void placeholders_data();
    void placeholders();
    void dateHooks();
    void roleRefusesOddPasswords();
};

void TestSqlDialect::oracleTexts_data()
{
    const SqlDialect o(SqlDialect::Kind::Oracle);
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("NomeEmpresa") << SqlRotinas::NomeEmpresa()
                                 << "select RAZAO_SOCIAL NOME from ORVEX_FIS.EMPRESA WHERE Codigo_Empresa=:empresa";
    QTest::newRow("LogotipoEmpresa") << SqlRotinas::LogotipoEmpresa(o)
                                     << "SELECT LOGOTIPO FROM ORVEX_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = "
                                        "ORVEX.PKG_ORVEX.GET_EMPRESA";
    QTest::newRow("UsuarioAtual") << SqlRotinas::UsuarioAtual(o) << "select user \"USER\" from dual";
    QTest::newRow("BuscaValor") << SqlRotinas::BuscaValor("ORVEX_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA",
                                                          "ID_LINHA_PRODUCAO", {})
                                << "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1";
    QTest::newRow("BuscaValor condition")
        << SqlRotinas::BuscaValor("T", "C", "K", "ATIVA = 1") << "SELECT C FROM T WHERE K = :1\nAND (ATIVA = 1)";
    QTest::newRow("BuscaConfiguracao") << SqlRotinas::BuscaConfiguracao("utiliza_rendimento")
                                       << "SELECT utiliza_rendimento FROM ORVEX.CONFIG_ORVEX";
    QTest::newRow("EmpresaAtual") << SqlRotinas::EmpresaAtual(o)
                                  << "select ORVEX.PKG_ORVEX.Get_Empresa EMPRESA from dual";
    QTest::newRow("ProximoSequencial") << SqlRotinas::ProximoSequencial(o, "ORVEX_PCP.SQ_LOTE_ENTRADA")
                                       << "SELECT ORVEX_PCP.SQ_LOTE_ENTRADA.NEXTVAL SEQUENCIAL FROM DUAL";
    QTest::newRow("DataHoraServidor") << SqlRotinas::DataHoraServidor(o) << "SELECT SYSDATE \"Data\" FROM DUAL";
    QTest::newRow("ExcluiClausulaIn") << SqlRotinas::ExcluiClausulaIn(o)
                                      << "DELETE ORVEX.CLAUSULA_IN WHERE CHAVE = :Chave";
    QTest::newRow("InsereClausulaIn numero") << SqlRotinas::InsereClausulaIn(QVariant(7.5))
                                             << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( "
                                                ":CHAVE , :DADOS )";
    QTest::newRow("InsereClausulaIn data") << SqlRotinas::InsereClausulaIn(QVariant(QDate(2026, 1, 2)))
                                           << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nDATA )\nVALUES ( :CHAVE , "
                                              ":DADOS )";
    QTest::newRow("InsereClausulaIn texto") << SqlRotinas::InsereClausulaIn(QVariant(QStringLiteral("x")))
                                            << "INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \nCARACTER ) \nVALUES ( "
                                               ":CHAVE , :DADOS )";
    QTest::newRow("RegistraUsoLayout")
        << SqlRotinas::RegistraUsoLayout(o).join("|")
        << " begin \n   orvex_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ";
    QTest::newRow("LeParametrosSessao") << SqlRotinas::LeParametrosSessao()
                                        << "select * from orvex.orvex_session where name like '*BDE*%' order by n_value";
    QTest::newRow("ApagaParametrosSessao") << SqlRotinas::ApagaParametrosSessao(o)
                                           << "delete orvex.orvex_session where name like '*BDE*%'";
    QTest::newRow("SetEmpresa") << SqlRotinas::SetEmpresa(o).join("|")
                                << "BEGIN ORVEX.PKG_ORVEX.SET_EMPRESA(:empresa); END;";
    QTest::newRow("SetNlsParameters") << SqlRotinas::SetNlsParameters(o).join("|")
                                      << "BEGIN ORVEX.SET_NLS_PARAMETERS; END;";
    QTest::newRow("grava_inconsistencia")
        << TF_Erro::BlocoGravaInconsistencia()
        << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;";
    QTest::newRow("zera_inconsistencia") << TF_Erro::BlocoZeraInconsistencia()
                                         << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  "
                                            "DELETE ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO;END;";
    QTest::newRow("SetRole") << o.setRole("ORVEX_USER", "ABC123") << "SET ROLE ORVEX_USER IDENTIFIED BY ABC123";
}

void TestSqlDialect::oracleTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestSqlDialect::blocksOnSqlite_data()
{
    QTest::addColumn<QString>("plsql");
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("procedure with argument")
        << "BEGIN ORVEX.PKG_ORVEX.SET_EMPRESA(:empresa); END;"
        << QStringList{"SELECT orvex_pkg_orvex_set_empresa(:empresa)"};
    QTest::newRow("procedure without argument")
        << "BEGIN ORVEX.SET_NLS_PARAMETERS; END;" << QStringList{"SELECT orvex_set_nls_parameters()"};
    QTest::newRow("lines and blanks")
        << " begin \n   orvex_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "
        << QStringList{"SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(:id_layout_exp)"};
    QTest::newRow("call and delete, no line breaks")
        << "BEGIN  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
           "ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"
        << QStringList{"SELECT orvex_fis_pkg_inconsistencia_contabil_zera_inconsistencia()",
                       "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO"};
    QTest::newRow("semicolon inside a literal")
        << "BEGIN PKG.P('a;b', :x); END;" << QStringList{"SELECT pkg_p('a;b', :x)"};
}

void TestSqlDialect::blocksOnSqlite()
{
    QFETCH(QString, plsql);
    QFETCH(QStringList, statements);
    QCOMPARE(SqlDialect(SqlDialect::Kind::SQLite).block(plsql), statements);
    QCOMPARE(SqlDialect(SqlDialect::Kind::Oracle).block(plsql), QStringList{plsql});
}

void TestSqlDialect::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("named and numeric") << "select * from t where a = :a and b = :1" << QStringList{"a", "1"};
    QTest::newRow("inside literal and comment")
        << "select ':x' /* :y */ from t -- :z\n where c = :c" << QStringList{"c"};
    QTest::newRow("cast and assignment") << "select :a::int, x := 1 from t" << QStringList{"a"};
    QTest::newRow("time format") << "select TO_CHAR(d, 'HH24:MI') from t where k = :Chave" << QStringList{"Chave"};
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
    QCOMPARE(s.toChar("t.hora_inicio_dia", "HH24:MI"), "strftime('%H:%M', t.hora_inicio_dia)");
    QCOMPARE(s.toChar("d", "DD/MM/YYYY HH24:MI:SS"), "strftime('%d/%m/%Y %H:%M:%S', d)");
    QCOMPARE(o.truncDay("SYSDATE"), "TRUNC(SYSDATE)");
    QCOMPARE(o.addDays("d", "0.125"), "(d + 0.125)");
    QCOMPARE(s.nextValue("ORVEX_PCP.SQ_X"), "erp_nextval('ORVEX_PCP.SQ_X')");
    QCOMPARE(s.nextValue("A'B"), "erp_nextval('A''B')");
}

void TestSqlDialect::roleRefusesOddPasswords()
{
    const SqlDialect o(SqlDialect::Kind::Oracle);
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, o.setRole("ORVEX_USER", "X; DROP TABLE T"));
    QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, o.setRole("ORVEX_USER", ""));
}

QTEST_APPLESS_MAIN(TestSqlDialect)
#include "test_sqldialect.moc"
