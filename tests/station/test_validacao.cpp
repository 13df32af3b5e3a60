// How a box is tied to its order item and validated, on a real ERP database:
// the reading thread's steps driven one box at a time.

#include "erpfixture.h"
#include "estacaofixture.h"
#include "platform/db/query.h"
#include "platform/db/sqldialect.h"
#include "platform/format.h"
#include "platform/ui/messages.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/dados/U_CicloSql.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

using namespace ErrosProducao;

// Drives a TCicloCaixa one box at a time against a test ERP database and compares the step it
// returns. Most tests hand a box string to caixa(), which runs Validar with the between-boxes
// state of the step before and keeps the result in m_passo, so state passes from box to box and
// also from test to test. The database, station and cycle are built once and shared, so a test
// that changes rows by SQL has to put them back, mostly before its comparisons, because a failed
// QCOMPARE leaves the function at once. The remaining-pieces test works on a database of its own,
// and the picture test needs none.
class TestValidacao : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two names must change together.
    void productionDay_data();
    void productionDay();
    void defaultOrderOrPriorityOrders_data();
    void defaultOrderOrPriorityOrders();
    void boxes_data();
    void boxes();
    void plasticPackagingAndTrolleyTares();
    void expiryFromTheProduct();
    void lotAndLanguageBetweenBoxes();
    void unitItemConcludesAtTheLastBox();
    void boxNumber_data();
    void boxNumber();
    void picture_data();
    void picture();
    void remainingPieces_data();
    void remainingPieces();

private:
    void exec(const QString &sql, const QVariantList &v = {}) { ErpTestDatabase::exec(m_host, sql, v); }
    // Leaves its whole result in m_passo, so the order of calls within a test is part of what is
    // tested.
    void caixa(const QString &texto);
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<EstacaoLinha4> m_estacao;
    // A copy of the station's connection handle, which has to be dropped before the station goes.
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    std::unique_ptr<TCicloCaixa> m_ciclo;
    // The last box as the cycle's checks left it, and what it leaves to the next.
    TPassoCaixa m_passo;
};

// The order matters: recorder and environment first, then the database, the station on that
// database, and last the cycle on the station's snapshot.
void TestValidacao::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    // This name must come back in NOME_TERMINAL of a recorded box. ClientName is removed so that a
    // value inherited from the machine running the tests plays no part.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qunsetenv("ClientName");
    m_erp = std::make_unique<ErpTestDatabase>();
    // A failure here makes Qt Test skip all the test functions, so none of them has to check the
    // database again.
    QVERIFY(m_erp->isValid());
    m_estacao = std::make_unique<EstacaoLinha4>(*m_erp);
    m_host = m_estacao->host();
    m_ciclo = std::make_unique<TCicloCaixa>(m_estacao->instantaneo());
    // The first box has no box before it, so its between-boxes state comes from the cycle instead
    // of a default-constructed step.
    m_passo.EntreCaixas = m_ciclo->EntreCaixasIniciais();
}

// Takes things down in the reverse order of use: the cycle, the connection handle, then the
// station that supplied both.
void TestValidacao::cleanupTestCase()
{
    m_ciclo.reset();
    // Qt complains when a connection is removed while a QSqlDatabase copy still refers to it, so
    // the copy is emptied before the station is destroyed.
    m_host = QSqlDatabase();
    m_estacao.reset();
    // The service holds a pointer to a member of this object, so it has to let go before the
    // object dies.
    platform::ui::MessageService::installRecorder(nullptr);
}

// Runs before every data row, not just every test. It undoes a clock shift and empties the
// produced boxes and lots, which the duplicate check and the box count read. m_passo is left
// alone, so the between-boxes state survives from one row to the next.
void TestValidacao::init()
{
    m_erp->shiftClock(0);
    exec("DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    exec("DELETE FROM ORVEX_PCP.LOTE_ENTRADA");
}

// Fills only FRetorno, so everything else about the box has to come from parsing the string. In
// "0000123451000000003R1002%20500g" the product is 12345, the pre-label 1000000003, the pieces 002
// and the gross weight 20500 g.
void TestValidacao::caixa(const QString &texto)
{
    TCaixaProducao lida;
    lida.FRetorno = texto;
    // A scale and reader line: the box string's pieces are not required.
    m_passo = m_ciclo->Validar(lida, m_passo.EntreCaixas, false);
}

// The production day starts at 06:00 inclusive: 05:30 still belongs to the day before (-1), 06:00
// already to the calendar day (0).
void TestValidacao::productionDay_data()
{
    QTest::addColumn<QTime>("servidor");
    QTest::addColumn<int>("dias");
    QTest::newRow("05:30, before the start of day") << QTime(5, 30) << -1;
    QTest::newRow("06:00, the start of day") << QTime(6, 0) << 0;
    QTest::newRow("14:00") << QTime(14, 0) << 0;
}

void TestValidacao::productionDay()
{
    QFETCH(QTime, servidor);
    QFETCH(int, dias);
    // The shift is a number of seconds from now and may be negative. In a run at 15:00:00, the
    // 05:30 row gives -34200, plus 1, so the database clock reads 05:30:01.
    const QDateTime alvo(QDate::currentDate(), servidor);
    // A second past the mark: the clock moves on while the test runs, never back.
    m_erp->shiftClock(QDateTime::currentDateTime().secsTo(alvo) + 1);
    QCOMPARE(m_ciclo->DiaProducao(), QDate::currentDate().addDays(dias));
}

// Both rows run on the same orders and parameters. Only the line's process type differs, so it
// alone decides between 1010 and 1001.
void TestValidacao::defaultOrderOrPriorityOrders_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("ordem");
    QTest::newRow("line type E: the company's default order") << "E" << 1010;
    QTest::newRow("line type I: the priority orders") << "I" << 1001;
}

// Calls the pre-label check and the order search directly instead of going through caixa(), so the
// search can be seen without the weight and piece checks.
void TestValidacao::defaultOrderOrPriorityOrders()
{
    QFETCH(QString, tipo);
    QFETCH(int, ordem);
    // 10:00: the day's order 1001 is a candidate beside the default order, whatever the hour of the run.
    m_erp->shiftClock(QDateTime::currentDateTime().secsTo(QDateTime(QDate::currentDate(), QTime(10, 0))));
    // A generic default order with an open item of the product, on the line, behind order 1001 in priority.
    exec("INSERT INTO ORVEX_PCP.TABELA_PCP (ID_TABELA_PCP, CODIGO_EMPRESA, ID_LINHA_PRODUCAO, SITUACAO, "
         "PRIORIDADE, "
         "ORIGEM, OPERACAO) VALUES (1010, 1, 4, 'A', 9, 'P', 'P')");
    exec("INSERT INTO ORVEX_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, "
         "SITUACAO, "
         "PRIORIDADE, ID_PROCESSO, QUANTIDADE_PRODUZIR) VALUES (5010, 1010, 1, 'A', 1, 3, 100)");
    exec("UPDATE ORVEX_PCP.PARAMETROS SET ID_TABELA_PCP = 1010 WHERE CODIGO_EMPRESA = 1");
    exec("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIPO_PROCESSO = ? WHERE ID_LINHA_PRODUCAO = 4", {tipo});
    // No string is parsed here, so the fields the two steps need are filled by hand, the label
    // number both as text and as a number.
    TCaixaProducao c;
    c.FNumeroCaixa = "1000000003";
    c.FIdPreEtiqueta = 1000000003;
    c.FCodigoProduto = "12345";
    // Each step returns a new TPassoCaixa instead of changing its arguments. The search must
    // therefore get the box from this result, and the origin worked out from its between-boxes
    // state.
    const TPassoCaixa verificada = m_ciclo->VerificarPreEtiqueta(c, m_passo.EntreCaixas);
    const TPassoCaixa busca = m_ciclo->BuscaOrdemProducao(
        verificada.Caixa, TCicloCaixa::DefinirOrigem(verificada.EntreCaixas), "12345");
    // Taking over the search's step would lose an error of the pre-label check, so that error is
    // copied in when the search itself succeeded. If both failed, the search's error stands.
    m_passo = busca;
    if (!busca.Falhou())
        m_passo.Erro = verificada.Erro;
    // The shared rows are restored before the first QCOMPARE, so a failing row cannot leave the
    // line on another type or order 1010 in place for later tests.
    exec("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIPO_PROCESSO = 'D' WHERE ID_LINHA_PRODUCAO = 4");
    exec("UPDATE ORVEX_PCP.PARAMETROS SET ID_TABELA_PCP = NULL WHERE CODIGO_EMPRESA = 1");
    exec("DELETE FROM ORVEX_PCP.ITEM_TABELA_PCP WHERE ID_ITEM_TABELA_PCP = 5010");
    exec("DELETE FROM ORVEX_PCP.TABELA_PCP WHERE ID_TABELA_PCP = 1010");
    QCOMPARE(m_passo.Erro, QString());
    QCOMPARE(m_passo.EntreCaixas.FOrdem.value("ID_TABELA_PCP").toInt(), ordem);
    // generica is a flag kept as a double: 1.0 when the order found is the default one, 0.0 for a
    // priority order.
    QCOMPARE(m_passo.EntreCaixas.generica, ordem == 1010 ? 1.0 : 0.0);
}

// Each row is a box string, the expected error (empty for an accepted box) and the expected
// weight. The weight also shows how far the checks got: net after the tare, gross when they
// stopped before it.
void TestValidacao::boxes_data()
{
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<QString>("setup"); // SQL run before the box, undone by `undo`
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<double>("peso"); // negative: the check ends before the weight
    // Product 12345: peso_bruto 20 → limits 14..34 kg; a 0.5 kg box; 1 to 10 pieces.
    QTest::newRow("gross 20.500, tare 0.5") << "0000123451000000003R1002%20500g"
                                            << ""
                                            << ""
                                            << "" << 20.0;
    // The limits are inclusive: 14.500 gross less the 0.5 box is exactly 14.0 and passes.
    QTest::newRow("net exactly the minimum") << "0000123451000000003R1002%14500g"
                                             << ""
                                             << ""
                                             << "" << 14.0;
    // One gram less, 14.499 - 0.5 = 13.999, is rejected, and the net weight stays in the step.
    QTest::newRow("net 0.001 below the minimum") << "0000123451000000003R1002%14499g"
                                                 << ""
                                                 << "" << ERROR_0008 << 13.999;
    QTest::newRow("net exactly the maximum") << "0000123451000000003R1002%34500g"
                                             << ""
                                             << ""
                                             << "" << 34.0;
    // 34.501 - 0.5 = 34.001, one gram over the maximum that the row before accepts.
    QTest::newRow("net above the maximum") << "0000123451000000003R1002%34501g"
                                           << ""
                                           << "" << ERROR_0009 << 34.001;
    // "R1000" carries 0 pieces, under the minimum of 1. The expected 20.5 is the gross weight,
    // because the piece check rejects the box before the tare is taken off.
    QTest::newRow("pieces below the minimum") << "0000123451000000003R1000%20500g"
                                              << ""
                                              << "" << ERROR_0011 << 20.5;
    QTest::newRow("pieces above the maximum") << "0000123451000000003R1011%20500g"
                                              << ""
                                              << "" << ERROR_0012 << 20.5;
    // A maximum of 0 is a real limit and does not mean "no limit": 3 pieces against 0 are
    // rejected.
    QTest::newRow("maximum pieces 0")
        << "0000300011000000003R1003%20500g"
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET QTD_MAXIMA_PECAS = 0 WHERE ID_ITEM_TABELA_PCP = 5004"
        << "UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET QTD_MAXIMA_PECAS = 2 WHERE ID_ITEM_TABELA_PCP = 5004"
        << ERROR_0012 << 20.5;
    // Product 12346: standard weight 10 kg, -0.2/+0.3.
    QTest::newRow("standard weight in the band") << "0000123461000000001R1002%10750g"
                                                 << ""
                                                 << ""
                                                 << "" << 10.0;
    // 10.810 - 0.5 = 10.31 lies over 10 + 0.3, so the box is rejected with its weighed 10.31. The
    // row before weighs 10.25, lies in the band 9.8 to 10.3 and gets the standard 10.0 instead.
    QTest::newRow("standard weight out of the band") << "0000123461000000001R1002%10810g"
                                                     << ""
                                                     << "" << ERROR_0015 << 10.31;
    // A produced box is recognised by its pre-label number in PRODUCAO_AUTOMATICA, so one row with
    // that number is enough to make this box a duplicate.
    QTest::newRow("already produced") << "0000123451000000003R1002%20500g"
                                      << "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, "
                                         "ID_PRE_ETIQUETA, ID_LOTE_ENTRADA) VALUES (90, 1000000003, 5)"
                                      << "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA" << ERROR_0005 << -1.0;
    QTest::newRow("unknown pre-label") << "0000123451999999999R1002%20500g"
                                       << ""
                                       << "" << ERROR_0004 << -1.0;
    // The right to a line is a row linking line and user. Removing it rejects the box, and the
    // undo has to insert the same pair again.
    QTest::newRow("line not of the user")
        << "0000123451000000003R1002%20500g"
        << "DELETE FROM ORVEX_PCP.USUARIO_LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = 4"
        << "INSERT INTO ORVEX_PCP.USUARIO_LINHA_PRODUCAO VALUES (4, 'OPERADOR')" << ERROR_0014 << -1.0;
    // AMOSTRA 'S' alone blocks the box. The next row adds a collection date to the same label and
    // the box passes, so the missing date is what rejects it.
    QTest::newRow("sample not collected")
        << "0000123451000000003R1002%20500g"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'S' WHERE ID_PRE_ETIQUETA = 1000000003"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'N' WHERE ID_PRE_ETIQUETA = 1000000003" << ERROR_0018
        << -1.0;
    QTest::newRow("sample collected")
        << "0000123451000000003R1002%20500g"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'S', DATA_COLETA_AMOSTRA = '2026-01-01 10:00:00' "
           "WHERE ID_PRE_ETIQUETA = 1000000003"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'N', DATA_COLETA_AMOSTRA = NULL WHERE "
           "ID_PRE_ETIQUETA = 1000000003"
        << "" << 20.0;
    // Both faults are present at once, and the sample's error is the one reported, not ERROR_0014.
    // Setup and undo hold two statements each, separated by "; ".
    QTest::newRow("sample replaces the line's message")
        << "0000123451000000003R1002%20500g"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'S' WHERE ID_PRE_ETIQUETA = 1000000003; DELETE FROM "
           "ORVEX_PCP.USUARIO_LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = 4"
        << "UPDATE ORVEX_PCP.PRE_ETIQUETA SET AMOSTRA = 'N' WHERE ID_PRE_ETIQUETA = 1000000003; INSERT INTO "
           "ORVEX_PCP.USUARIO_LINHA_PRODUCAO VALUES (4, 'OPERADOR')"
        << ERROR_0018 << -1.0;
    // The pre-label is a valid one, but product 99999 has no order item. The search runs after the
    // gross weight is read and before the tare, hence 20.5.
    QTest::newRow("product without an order") << "0000999991000000003R1002%20500g"
                                              << ""
                                              << "" << ERROR_0006 << 20.5;
    // An order of another origin is treated as if it did not exist: the error is the same as for a
    // product without an order.
    QTest::newRow("origin of the order differs")
        << "0000123451000000003R1002%20500g"
        << "UPDATE ORVEX_PCP.TABELA_PCP SET ORIGEM = 'E' WHERE ID_TABELA_PCP = 1001"
        << "UPDATE ORVEX_PCP.TABELA_PCP SET ORIGEM = 'P' WHERE ID_TABELA_PCP = 1001" << ERROR_0006 << 20.5;
}

// Runs setup, box and undo first and compares afterwards, so a failing row still leaves the
// database as it found it.
void TestValidacao::boxes()
{
    QFETCH(QString, caixa);
    QFETCH(QString, setup);
    QFETCH(QString, undo);
    QFETCH(QString, erro);
    QFETCH(double, peso);
    // Each part is sent as a statement of its own. An empty column gives no parts and so no SQL,
    // and a statement must not contain "; " inside itself.
    for (const QString &sql : setup.split("; ", Qt::SkipEmptyParts))
        exec(sql);
    // The fetched column has the same name as the method and hides it, so the call needs this->.
    this->caixa(caixa);
    for (const QString &sql : undo.split("; ", Qt::SkipEmptyParts))
        exec(sql);
    QCOMPARE(m_passo.Erro, erro);
    // Weights are compared as whole grams, so the rounding error of a subtraction such as 14.499 -
    // 0.5 cannot fail a row. A negative expected weight skips the comparison.
    if (peso >= 0)
        QCOMPARE(qRound64(m_passo.Caixa.Peso_Gravar * 1000), qRound64(peso * 1000));
    // A rejected box may have stopped before its warehouse and origin were found, so only accepted
    // boxes are checked for them.
    if (erro.isEmpty()) {
        QCOMPARE(m_passo.Caixa.codigo_almoxarifado.toInt(), 12); // the line's process decides
        QCOMPARE(m_passo.EntreCaixas.Origem, QString("P"));
    }
}

// Checks how the total tare is put together for two kinds of product, again in whole grams.
void TestValidacao::plasticPackagingAndTrolleyTares()
{
    // Plastic bag: packaging 0.8 with a 0.05 bag, 0.9 programmed → 0.9 - 0.75.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET TARA_EMBALAGEM = 0.9 WHERE ID_ITEM_TABELA_PCP = 5003");
    caixa("0000200101000000002R1002%15000g");
    // The programmed tare is cleared as soon as the box is validated, since item 5003 is used
    // again by the lot and language test.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET TARA_EMBALAGEM = NULL WHERE ID_ITEM_TABELA_PCP = 5003");
    QCOMPARE(m_passo.Erro, QString());
    // The packaging without its bag is 0.8 - 0.05 = 0.75, and the programmed 0.9 less that leaves
    // 0.15 kg, or 150 g.
    QCOMPARE(qRound64(m_passo.Caixa.p_tara * 1000), 150LL);
    QCOMPARE(qRound64(m_passo.Caixa.taraAgregada * 1000), 800LL);
    QCOMPARE(qRound64(m_passo.Caixa.peso_embalagem_agregado * 1000), 50LL);
    // "CCO": the plant's trolley (0.5) and hanger (1.2) tares on top of the 0.5 kg box.
    caixa("0000300011000000003R1002%100000g");
    QCOMPARE(qRound64(m_passo.Caixa.p_pesoCarretilha * 1000), 500LL);
    QCOMPARE(qRound64(m_passo.Caixa.p_pesoGancheira * 1000), 1200LL);
    // 0.5 box + 0.5 trolley + 1.2 hanger = 2.2 kg.
    QCOMPARE(qRound64(m_passo.Caixa.p_tara * 1000), 2200LL);
    // The product's own hanger tare wins over the plant's.
    exec("UPDATE ORVEX_VEN.PRODUTO SET TARA_GANCHEIRA = 2 WHERE CODIGO_PRODUTO = 30001");
    caixa("0000300011000000003R1002%100000g");
    exec("UPDATE ORVEX_VEN.PRODUTO SET TARA_GANCHEIRA = 0 WHERE CODIGO_PRODUTO = 30001");
    // The product's 2 kg replaces the plant's 1.2 and is not added to it.
    QCOMPARE(qRound64(m_passo.Caixa.p_pesoGancheira * 1000), 2000LL);
}

void TestValidacao::expiryFromTheProduct()
{
    // Item 5001 has no expiry days of its own and no label date: the product's 90 days count.
    caixa("0000123451000000003R1002%20500g");
    QCOMPARE(m_passo.Erro, QString());
    // The expiry is counted from the box's own p_data, so the comparison holds whatever day the
    // test runs.
    QCOMPARE(m_passo.Caixa.data_Validade.toDateTime(), m_passo.Caixa.p_data.addDays(90));
    // The weight limits are kept in the between-boxes state, not in the box: 14 and 34 for a
    // product with a gross weight of 20.
    QCOMPARE(m_passo.EntreCaixas.peso_maximo, 34.0);
    QCOMPARE(m_passo.EntreCaixas.peso_minimo, 14.0);
    // The item's own days win.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = 30 WHERE ID_ITEM_TABELA_PCP = 5001");
    caixa("0000123451000000003R1002%20500g");
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = 0 WHERE ID_ITEM_TABELA_PCP = 5001");
    QCOMPARE(m_passo.Caixa.data_Validade.toDateTime(), m_passo.Caixa.p_data.addDays(30));
}

// Checks which parts of the between-boxes state a new box overwrites and which it inherits. The
// boxes must stay in this order, since each one starts from what the one before left.
void TestValidacao::lotAndLanguageBetweenBoxes()
{
    // Contrafilé (item 5001, lot 123, language 2), then fraldinha (item 5003, no lot parameter).
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET NUMERO_LOTE = '123', ID_IDIOMA = 2 WHERE ID_ITEM_TABELA_PCP = "
         "5001");
    caixa("0000123451000000003R1002%20500g");
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET NUMERO_LOTE = NULL, ID_IDIOMA = NULL WHERE ID_ITEM_TABELA_PCP "
         "= 5001");
    QCOMPARE(m_passo.Erro, QString());
    QCOMPARE(m_passo.EntreCaixas.numero_lote, QString("123"));
    // parametro_lote is a flag held as a double: 1.0 for an item that has the lot parameter, 0.0
    // for one that has not.
    QCOMPARE(m_passo.EntreCaixas.parametro_lote, 1.0);
    QCOMPARE(m_passo.EntreCaixas.idioma_padrao, 2.0);

    caixa("0000200101000000002R1002%15000g");
    QCOMPARE(m_passo.Erro, QString());
    QCOMPARE(m_passo.EntreCaixas.numero_lote, QString()); // not the contrafilé's 123
    QCOMPARE(m_passo.EntreCaixas.operacao_lote, QString());
    // The flag has to fall back together with the lot number, or the second product would be
    // handled as one with a lot.
    QCOMPARE(m_passo.EntreCaixas.parametro_lote, 0.0);

    // A box rejected before its item is read keeps the language of the box before for its error label.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_IDIOMA = 3 WHERE ID_ITEM_TABELA_PCP = 5003");
    caixa("0000200101000000002R1002%15000g");
    // The language is removed from the item before the next box, so a 3 seen after that can only
    // come from the state carried over.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_IDIOMA = NULL WHERE ID_ITEM_TABELA_PCP = 5003");
    QCOMPARE(m_passo.EntreCaixas.idioma_padrao, 3.0);
    // This pre-label does not exist, so the check ends before any item could supply a language.
    caixa("0000123451999999999R1002%20500g");
    QCOMPARE(m_passo.Erro, ERROR_0004);
    QCOMPARE(m_passo.EntreCaixas.idioma_padrao, 3.0);
}

// Checks that an item is concluded by recorded boxes and not by validated ones, and what the
// recorded row contains.
void TestValidacao::unitItemConcludesAtTheLastBox()
{
    // Item 5002 counts boxes and programs 100: 99 are already produced.
    for (int i = 0; i < 99; ++i)
        exec("INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, ID_ITEM_TABELA_PCP, "
             "PESO, PRODUCAO, "
             "QUANTIDADE) VALUES (?, 2, 5002, 10, 1, 2)",
             {9000 + i});
    // The conclusion is written to the item's row and not returned, so the status is read from the
    // database again on each call.
    const auto situacao = [this] {
        return ErpTestDatabase::scalar(
                   m_host, "SELECT SITUACAO FROM ORVEX_PCP.ITEM_TABELA_PCP WHERE ID_ITEM_TABELA_PCP = 5002")
            .toString();
    };
    caixa("0000123461000000001R1002%10750g");
    QCOMPARE(m_passo.Erro, QString());
    // The box is validated but not recorded, so the count is still 99 of 100 and the item stays
    // open. Those 99 lots hold 2 pieces each, 198 in all, so counting pieces would already have
    // concluded it.
    m_ciclo->VerificaQuantidadeProduzida(m_passo.Caixa);
    QCOMPARE(situacao(), QString("A"));
    // Records the hundredth box. The returned box replaces the old one, so the next check works
    // with what the recording filled in.
    m_passo.Caixa = m_ciclo->GravarLoteEntrada(m_passo.Caixa, m_passo.EntreCaixas);
    m_ciclo->VerificaQuantidadeProduzida(m_passo.Caixa);
    QCOMPARE(situacao(), QString("C"));
    // The recorded box carries the standard weight and the weighed one.
    QSqlQuery q(m_host);
    // The prepared lots have the numbers 9000 to 9098 and init() emptied the table, so a number
    // below 9000 picks out the box just recorded.
    QVERIFY(
        q.exec("SELECT PESO, PESO_PADRAO_REAL, CODIGO_ALMOXARIFADO, TARA_TOTAL, ID_TABELA_PCP, QUANTIDADE, "
               "NOME_TERMINAL, ESPECIE_MOVIMENTO FROM ORVEX_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA < 9000"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), 10.0);
    // The weighed net weight, 10.75 - 0.5 = 10.25, is kept beside the standard 10.0 that is
    // recorded as PESO.
    QCOMPARE(q.value(1).toDouble(), 10.25);
    QCOMPARE(q.value(2).toInt(), 12);
    QCOMPARE(q.value(3).toDouble(), 0.5);
    QCOMPARE(q.value(4).toInt(), 1001);
    QCOMPARE(q.value(5).toInt(), 2);
    QCOMPARE(q.value(6).toString(), QString("ESTACAO01"));
    QCOMPARE(q.value(7).toString(), QString("ENT"));
    // Ends the open SELECT before the same connection updates a table.
    q.finish();
    // Opens item 5002 again, because later boxes of product 12346 need an open item.
    exec("UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET SITUACAO = 'A' WHERE ID_ITEM_TABELA_PCP = 5002");
}

// The sequence always yields 123. By default it is padded to eight digits, and the factory code is
// appended in three when the company's parameter asks for it: 00000123 followed by 007.
void TestValidacao::boxNumber_data()
{
    QTest::addColumn<QVariant>("formato");
    QTest::addColumn<int>("imprimeEmpresa");
    QTest::addColumn<QString>("fabrica");
    QTest::addColumn<QString>("numero");
    QTest::newRow("default picture and factory") << QVariant() << 1 << "7"
                                                 << "00000123007";
    QTest::newRow("default picture only") << QVariant() << 0 << "7"
                                          << "00000123";
    QTest::newRow("own picture") << QVariant("CX#000000") << 0 << "7"
                                 << "CX000123";
    // A factory code that is needed and is not a number gives no number at
    // all, as the label thread's numbering does.
    QTest::newRow("no factory code") << QVariant() << 1 << ""
                                     << "";
    QTest::newRow("factory code not a number") << QVariant() << 1 << "A7"
                                               << "";
    // The same unusable code does no harm here, because the factory is not printed and so is never
    // converted.
    QTest::newRow("factory code unused") << QVariant() << 0 << "A7"
                                         << "00000123";
}

void TestValidacao::boxNumber()
{
    QFETCH(QVariant, formato);
    QFETCH(int, imprimeEmpresa);
    QFETCH(QString, fabrica);
    QFETCH(QString, numero);
    // Sets the last value used, so the next number drawn is 123 in each row.
    m_erp->setSequence("ORVEX_PCP.SQ_NUMERO_CAIXA", 122);
    // A null QVariant is stored as NULL, which selects the default picture.
    exec("UPDATE ORVEX_PCP.PARAMETRO_NUMERO_ETIQUETA SET FORMATO_NUMERO_CAIXA = ?, IMPRIME_EMPRESA = ? "
         "WHERE CODIGO_EMPRESA = 1",
         {formato, imprimeEmpresa});
    // An empty factory column in the test data stands for NULL in the database, not for an empty
    // text.
    exec("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = ? WHERE ID_LINHA_PRODUCAO = 4",
         {fabrica.isEmpty() ? QVariant() : QVariant(fabrica)});
    m_passo.EntreCaixas.vLinhaProducao = 4;
    QCOMPARE(m_ciclo->NovoNumeroCaixa(m_passo.EntreCaixas.vLinhaProducao), numero);
    exec("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = '001' WHERE ID_LINHA_PRODUCAO = 4");
}

// A 0 in the picture always prints a digit, a # only when there is one. With "##000", 7 gives 007.
// Digits beyond the picture are kept and not cut, and other characters are copied as they stand.
void TestValidacao::picture_data()
{
    QTest::addColumn<QString>("mascara");
    QTest::addColumn<qlonglong>("valor");
    QTest::addColumn<QString>("texto");
    QTest::newRow("zeros") << "00000000" << 123LL << "00000123";
    QTest::newRow("hashes") << "#####" << 123LL << "123";
    QTest::newRow("mixed") << "##000" << 7LL << "007";
    QTest::newRow("longer than the picture") << "000" << 123456LL << "123456";
    QTest::newRow("literal") << "CX-0000" << 42LL << "CX-0042";
    QTest::newRow("zero") << "000" << 0LL << "000";
}

void TestValidacao::picture()
{
    QFETCH(QString, mascara);
    QFETCH(qlonglong, valor);
    QFETCH(QString, texto);
    QCOMPARE(platform::formatPicture(mascara, valor), texto);
}

// The result is pieces in less pieces out, and it may go below zero. Each row lists the SQL that
// adds to one side or the other.
void TestValidacao::remainingPieces_data()
{
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<double>("restante");
    // Ties a production order to order 1002 and raw material 800 to group 12, so that deboning
    // weighings can count for the item.
    const QStringList op{"INSERT INTO ORVEX_PCP.ORDEM_PRODUCAO VALUES (1, 1002, 4)",
                         "INSERT INTO ORVEX_PCP.GRUPO_MATERIA_PRIMA VALUES (12, 800)"};
    // A slaughter line and a slaughter for carcasses to belong to. The :hoje mark is filled in by
    // remainingPieces().
    const QStringList abate{"INSERT INTO ORVEX_PCP.LINHA_PRODUCAO (ID_LINHA_PRODUCAO, CODIGO_EMPRESA, "
                            "DESCRICAO, TIPO_PROCESSO) VALUES (30, 1, 'ABATE', 'M')",
                            // Slaughtered on the order's day, today.
                            "INSERT INTO ORVEX_PEC.ORDEM_COMPRA_GADO VALUES (1, 1, :hoje)",
                            "INSERT INTO ORVEX_PEC.REGISTRO_ABATE VALUES (1, 1, 1)"};
    // Item 5004 of order 1002 (product 30001, group 12, sold to the EU: traceability "S").
    QTest::newRow("nothing in, nothing out") << QStringList() << 0.0;
    // Each weighing counts as one piece whatever its weight, so two of them give 2.
    QTest::newRow("deboning of the group")
        << op + QStringList{"INSERT INTO ORVEX_PEC.PESAGEM_DESOSSA VALUES (1, 1, 800, 10)",
                            "INSERT INTO ORVEX_PEC.PESAGEM_DESOSSA VALUES (2, 1, 800, 10)"}
        << 2.0;
    QTest::newRow("deboning outside the group")
        << op + QStringList{"INSERT INTO ORVEX_PEC.PESAGEM_DESOSSA VALUES (1, 1, 801, 10)"} << 1.0;
    // Of the two carcasses, one 'EX' and one 'NR', only one counts for this item's destination.
    QTest::newRow("carcasses of the destination")
        << abate + QStringList{"INSERT INTO ORVEX_PEC.CARCACA_PESAGEM VALUES (1, 1, 30, 5004, 'EX', 100)",
                               "INSERT INTO ORVEX_PEC.CARCACA_PESAGEM VALUES (2, 1, 30, 5004, 'NR', 100)"}
        << 1.0;
    // With the sales order gone from both item and order, the single carcass counts once per
    // domestic destination. The added destination 9 brings that to 2.
    QTest::newRow("carcasses without sales order, per domestic destination")
        << abate +
               QStringList{"UPDATE ORVEX_PCP.ITEM_TABELA_PCP SET ID_ORDEM_VENDA = NULL WHERE "
                           "ID_ITEM_TABELA_PCP = 5004",
                           "UPDATE ORVEX_PCP.TABELA_PCP SET ID_ORDEM_VENDA = NULL WHERE ID_TABELA_PCP = 1002",
                           "INSERT INTO ORVEX_PEC.DESTINO_ABATE (ID_DESTINO_ABATE, DESCRICAO, "
                           "MERCADO_INTERNO, TIPO_DESTINO) VALUES (9, 'OUTRO', 1, 'D')",
                           "INSERT INTO ORVEX_PEC.CARCACA_PESAGEM VALUES (1, 1, 30, 5004, 'NR', 100)"}
        << 2.0;
    // One weighing in and a box of 3 pieces out: 1 - 3 = -2.
    QTest::newRow("the product's own boxes")
        << op + QStringList{"INSERT INTO ORVEX_PEC.PESAGEM_DESOSSA VALUES (1, 1, 800, 10)",
                            "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, ID_TABELA_PCP, "
                            "SEQUENCIAL_PRODUTO, QUANTIDADE) VALUES (1, 1002, 4, 3)"}
        << -2.0;
    // Boxes of another product in the group are converted by their item's factor: 6 pieces / 4 =
    // 1.5 taken off, with nothing coming in.
    QTest::newRow("boxes of the group, by their factor")
        << QStringList{"UPDATE ORVEX_VEN.PRODUTO SET ID_GRUPO = 12 WHERE CODIGO_PRODUTO = 20010",
                       "INSERT INTO ORVEX_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, "
                       "SEQUENCIAL_PRODUTO, FATOR_RASTREABILIDADE_DESOSSA) VALUES (6000, 1002, 3, 4)",
                       "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, ID_TABELA_PCP, "
                       "SEQUENCIAL_PRODUTO, ID_ITEM_TABELA_PCP, QUANTIDADE) VALUES (1, 1002, 3, 6000, 6)"}
        << -1.5;
    // The quantities of both products are added up and taken off: 4 + 5 = 9.
    QTest::newRow("composition")
        << QStringList{"INSERT INTO ORVEX_PCP.FAMILIA_COMPOSICAO_PRODUTO VALUES (30001, 11)",
                       "INSERT INTO ORVEX_PCP.FAMILIA_COMPOSICAO_PRODUTO VALUES (12345, 12)",
                       "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, ID_TABELA_PCP, "
                       "SEQUENCIAL_PRODUTO, QUANTIDADE) VALUES (1, 1002, 3, 4)",
                       "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, ID_TABELA_PCP, "
                       "SEQUENCIAL_PRODUTO, QUANTIDADE) VALUES (2, 1002, 1, 5)"}
        << -9.0;
}

// Runs the SQL of ValidarEtiqueta by itself, without the station or the cycle.
void TestValidacao::remainingPieces()
{
    QFETCH(QStringList, fixture);
    QFETCH(double, restante);
    // A fresh database per case: the fixtures change shared rows.
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    {
        // The handle lives in an inner block so that it is gone before the connection is removed
        // below.
        QSqlDatabase db = erp.connect("pecas");
        // How a date is bound depends on the driver, so the dialect turns the start of today into
        // the right value.
        const QVariant hoje = platform::db::SqlDialect::forDriver(db.driverName())
                                  .bindDateTime(QDate::currentDate().startOfDay());
        // Only a statement that contains :hoje gets the date. The others are run with an empty
        // list, so that no value is bound without a place for it.
        for (const QString &sql : fixture)
            ErpTestDatabase::exec(db, sql, sql.contains(":hoje") ? QVariantList{hoje} : QVariantList());
        // The two parameters are replaced in the SQL text by plain numbers, since both are fixed
        // for all rows, and nothing is left to bind.
        const QVariant valor = ErpTestDatabase::scalar(db, QString(SqlCiclo::ValidarEtiqueta())
                                                               .replace(":CODIGO_PRODUTO", "30001")
                                                               .replace(":ID_ITEM_TABELA_PCP", "5004"));
        QCOMPARE(valor.toDouble(), restante);
    }
    ErpTestDatabase::disconnect("pecas");
}

// A Q_OBJECT class defined in a .cpp needs its moc output included in the same file, after the
// class.
QTEST_MAIN(TestValidacao)
#include "test_validacao.moc"
