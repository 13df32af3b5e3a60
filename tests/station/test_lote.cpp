// Separation lots on a real ERP database: the lot decision, sampling and the
// order control, box by box, and a day of 200 boxes.

#include "erpfixture.h"
#include "estacaofixture.h"
#include "platform/db/sqldialect.h"
#include "platform/format.h"
#include "platform/ui/messages.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

using namespace ErrosProducao;

namespace {
// The tests split this range among themselves: lote() fills it from PreBase + 1 + id * 50, boxes
// to be decided start at m_proxima = PreBase + 100, and aDayOfBoxes uses PreBase + 1 to PreBase +
// 200.
const qlonglong PreBase = 1000000300; // the demo's pre-labels of product 12347 are PreBase+1 .. PreBase+300
}

// Each test writes a starting state straight into the tables, sends one or more boxes through
// TCicloCaixa::ControleLoteSeparacao by way of caixa(), then reads the returned error and the rows
// left behind. Database, station fixture and cycle object are shared by all the tests, so init()
// has to undo whatever a test leaves in the tables.
class TestLote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstBoxOfTheDayOpensTheNextLotNumber();
    void fullLot_data();
    void fullLot();
    void idleLotIsReplaced();
    void boxAfterMidnightJoinsTheProductionDaysLot();
    void joinedLotClosesWhenTheNextBoxWouldNotFit_data();
    void joinedLotClosesWhenTheNextBoxWouldNotFit();
    void firstBoxIsTheSample();
    void intervalSampling_data();
    void intervalSampling();
    void intervalWithoutBoxesIsRefused();
    void orderControl();
    void otherOrderStillToPack();
    void aDayOfBoxes();

private:
    void exec(const QString &sql, const QVariantList &v = {}) { ErpTestDatabase::exec(m_host, sql, v); }
    QVariant scalar(const QString &sql, const QVariantList &v = {})
    {
        return ErpTestDatabase::scalar(m_host, sql, v);
    }
    // The text is spliced into the SQL as it stands, so pass only literals. The settings stay
    // until the next init(), and columns a test does not name keep the values init() gave them.
    void destino(const QString &set)
    {
        exec("UPDATE ORVEX_PEC.DESTINO_ABATE SET " + set + " WHERE ID_DESTINO_ABATE = 3");
    }
    // A lot of today with boxes of the given weights (the first `amostras` of them samples).
    void lote(int id, int sequencia, double limite, double produzido, int totalAmostras,
              const QList<double> &pesos, int amostras = 0, int automaticas = 0, const QString &criacao = {});
    void caixa(qlonglong pre, double peso, double ordem = 1004, QDate dia = QDate::currentDate());
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<EstacaoLinha4> m_estacao;
    QSqlDatabase m_host;
    platform::ui::MessageRecorder m_recorder;
    std::unique_ptr<TCicloCaixa> m_ciclo;
    // Empty means the box was taken with nothing to report. An error does not by itself mean a
    // refusal: ERROR_0020 comes back for a box that was recorded in its lot as a sample.
    QString m_erro; // the last box's separation lot check
    // lote() with id 1 starts at PreBase + 51, so it can hold 49 boxes before its last one would
    // be this pre-label; the largest test uses 47.
    qlonglong m_proxima = PreBase + 100;
};

// The order matters: the recorder is installed and the computer name set before the fixture is
// built, the fixture is built on the database, and the cycle works from the fixture's snapshot.
void TestLote::initTestCase()
{
    platform::ui::MessageService::installRecorder(&m_recorder);
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    m_erp = std::make_unique<ErpTestDatabase>();
    QVERIFY(m_erp->isValid());
    m_estacao = std::make_unique<EstacaoLinha4>(*m_erp);
    m_host = m_estacao->host();
    m_ciclo = std::make_unique<TCicloCaixa>(m_estacao->instantaneo());
}

// Teardown runs against the order of construction: the cycle first, then this object's copy of the
// connection handle, then the fixture the handle came from. The recorder is a member, so the
// service must let go of it before the test object dies.
void TestLote::cleanupTestCase()
{
    m_ciclo.reset();
    m_host = QSqlDatabase();
    m_estacao.reset();
    platform::ui::MessageService::installRecorder(nullptr);
}

// Qt Test runs this before every test and every data row, so each starts with no lots, unused
// pre-labels of 20 kg and neutral destination settings.
void TestLote::init()
{
    // Takes back the clock shift that idleLotIsReplaced and
    // boxAfterMidnightJoinsTheProductionDaysLot leave behind.
    m_erp->shiftClock(0);
    exec("DELETE FROM ORVEX_PCP.LOTE_SEPARACAO");
    exec("UPDATE ORVEX_PCP.PRE_ETIQUETA SET ID_LOTE_SEPARACAO = NULL, SEQUENCIA_ETIQUETA = NULL, AMOSTRA = "
         "'N', "
         "AMOSTRA_AUTOMATICA = NULL, DATA_CRIACAO = NULL, ID_TABELA_PCP = NULL, ULTIMA_ETIQUETA_LOTE = 0, "
         "PESO_LIQUIDO = 20");
    // Order 1005 and its item 5017 are added by otherOrderStillToPack. Removing them here rather
    // than there also covers a run of that test that stops halfway.
    exec("DELETE FROM ORVEX_PCP.TABELA_PCP WHERE ID_TABELA_PCP = 1005");
    exec("DELETE FROM ORVEX_PCP.ITEM_TABELA_PCP WHERE ID_ITEM_TABELA_PCP = 5017");
    // Lots of 500 kg, no sampling, no order control, never idle.
    destino("QTDE_MAXIMA_KG_LOTE = 500, TEMPO_PARADA_LOTE = 10, COLETA_PRIMEIRA_CAIXA_LOTE = 0, "
            "COLETA_ALEATORIA_CAIXA_LOTE = 0, QTDE_CAIXA_COLETA_LOTE = 0, COLETA_ULTIMA_CAIXA_LOTE = 0, "
            "UTILIZA_COLETA_LOTE = 0, CONTROLE_LOTE_POR_OP = 0");
    m_proxima = PreBase + 100;
}

// The lot row takes `produzido` as given and does not add up `pesos`, so a test can set them
// apart: intervalSampling says 124 kg while its four boxes weigh 80. The boxes all go to order
// 1004.
void TestLote::lote(int id, int sequencia, double limite, double produzido, int totalAmostras,
                    const QList<double> &pesos, int amostras, int automaticas, const QString &criacao)
{
    // This is the test process's own date, which shiftClock() does not change.
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    exec("INSERT INTO ORVEX_PCP.LOTE_SEPARACAO VALUES (?, 1, ?, 5, ?, ?, ?, ?, 'A')",
         {id, hoje + " 00:00:00", sequencia, limite, produzido, totalAmostras});
    // Box i gets label sequence i + 1, so the next box to join a lot of two must get 3. With id 1
    // the boxes are PreBase + 51 onwards. Without `criacao` they count as made just now, which
    // keeps the lot from looking idle.
    for (int i = 0; i < pesos.size(); ++i)
        exec("UPDATE ORVEX_PCP.PRE_ETIQUETA SET ID_LOTE_SEPARACAO = ?, SEQUENCIA_ETIQUETA = ?, PESO_LIQUIDO "
             "= ?, "
             "DATA_CRIACAO = ?, ID_TABELA_PCP = 1004, AMOSTRA = ?, AMOSTRA_AUTOMATICA = ? WHERE "
             "ID_PRE_ETIQUETA = ?",
             {id, i + 1, pesos.at(i),
              criacao.isEmpty() ? QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") : criacao,
              i < amostras ? "S" : "N", i < automaticas ? 1 : 0, PreBase + 1 + id * 50 + i});
}

void TestLote::caixa(qlonglong pre, double peso, double ordem, QDate dia)
{
    // Built anew for each box, so nothing passes from one box to the next here except through the
    // database and m_ciclo.
    TEntreCaixas entre;
    entre.FOrdem = {{"ID_TABELA_PCP", ordem}};
    entre.vLinhaProducao = 4;
    TCaixaProducao c;
    c.FSequencialProduto = "5";
    c.data_producao = dia.startOfDay();
    c.Peso_Gravar = peso;
    c.FNumeroCaixa = QString::number(pre);
    c.FIdPreEtiqueta = pre;
    c.vEmpresaPreEtiqueta = 1;
    c.FPecas = "02";
    c.FQtdPecas = 2;
    c.p_tara = 0.5;
    m_erro = m_ciclo->ControleLoteSeparacao(c, entre);
}

void TestLote::firstBoxOfTheDayOpensTheNextLotNumber()
{
    // Another product already has lot 4 today: numbers run across products.
    exec("INSERT INTO ORVEX_PCP.LOTE_SEPARACAO VALUES (90, 1, ?, 1, 4, 500, 100, 0, 'A')",
         {QDate::currentDate().toString("yyyy-MM-dd") + " 00:00:00"});
    caixa(PreBase + 1, 21.5);
    QCOMPARE(m_erro, QString());
    QSqlQuery q(m_host);
    QVERIFY(q.exec("SELECT SEQUENCIA_LOTE, PESO_PRODUZIDO, SITUACAO, PESO_LIMITE_LOTE, TOTAL_AMOSTRAS FROM "
                   "ORVEX_PCP.LOTE_SEPARACAO WHERE SEQUENCIAL_PRODUTO = 5"));
    QVERIFY(q.next());
    // Lot 4 belongs to product 1, yet product 5 gets 4 + 1 = 5 and not 1.
    QCOMPARE(q.value(0).toInt(), 5);
    QCOMPARE(q.value(1).toDouble(), 21.5);
    QCOMPARE(q.value(2).toString(), QString("A"));
    QCOMPARE(q.value(3).toDouble(), 500.0);
    // Releases the open SELECT before more statements run on the same connection.
    q.finish();
    QCOMPARE(scalar("SELECT SEQUENCIA_ETIQUETA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?",
                    {PreBase + 1})
                 .toInt(),
             1);
    // init() set every pre-label to 20 kg, so 21.5 can only come from this box.
    QCOMPARE(
        scalar("SELECT PESO_LIQUIDO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {PreBase + 1})
            .toDouble(),
        21.5);
    QCOMPARE(
        scalar("SELECT TARA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {PreBase + 1}).toDouble(),
        0.5);
}

// The lot holds 490 of 500 kg and wants 2 samples; a box of 12 kg would bring it to 502. Only the
// number of samples already taken differs between the rows.
void TestLote::fullLot_data()
{
    QTest::addColumn<int>("amostras");
    QTest::addColumn<bool>("novo");
    QTest::newRow("every sample taken: a new lot") << 2 << true;
    QTest::newRow("a sample missing: the full lot takes the box") << 1 << false;
}

void TestLote::fullLot()
{
    QFETCH(int, amostras);
    QFETCH(bool, novo);
    lote(1, 1, 500, 490, 2, {245, 245}, amostras);
    caixa(m_proxima, 12);
    QCOMPARE(m_erro, QString());
    const int loteDaCaixa =
        scalar("SELECT ID_LOTE_SEPARACAO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .toInt();
    // A box left without a lot would read as 0 and also differ from 1; the check for lot number 2
    // further down is what rules that out.
    QCOMPARE(loteDaCaixa != 1, novo);
    // The old lot ends closed in both rows, whether or not it took the box.
    QCOMPARE(scalar("SELECT SITUACAO FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = 1").toString(),
             QString("F"));
    if (!novo) {
        QCOMPARE(scalar("SELECT SEQUENCIA_ETIQUETA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?",
                        {m_proxima})
                     .toInt(),
                 3);
        // 490 + 12 = 502: a lot still owing a sample may pass its limit.
        QCOMPARE(scalar("SELECT PESO_PRODUZIDO FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = 1")
                     .toDouble(),
                 502.0);
    } else {
        QCOMPARE(scalar("SELECT SEQUENCIA_LOTE FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = ?",
                        {loteDaCaixa})
                     .toInt(),
                 2);
    }
}

void TestLote::idleLotIsReplaced()
{
    // The server says noon; the lot's last box was made at ten, and a lot may idle one hour.
    const QDateTime meioDia(QDate::currentDate(), QTime(12, 0));
    // The shift is in seconds and is negative when the test runs after noon.
    m_erp->shiftClock(QDateTime::currentDateTime().secsTo(meioDia));
    // The idle time is a fraction of a day: 0.0417 * 24 is about 1.0008 hours. The gap from ten to
    // noon is two hours, well past it.
    destino("TEMPO_PARADA_LOTE = 0.0417");
    // At 100 of 500 kg the lot has ample room and no samples due, so idleness is the only reason
    // left to replace it.
    lote(1, 1, 500, 100, 0, {50, 50}, 0, 0, QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00");
    caixa(m_proxima, 20);
    QVERIFY(
        scalar("SELECT ID_LOTE_SEPARACAO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .toInt() != 1);
    QCOMPARE(scalar("SELECT SITUACAO FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = 1").toString(),
             QString("F"));
}

void TestLote::boxAfterMidnightJoinsTheProductionDaysLot()
{
    // 05:30 with the day starting at 06:00: the production day is yesterday, and so is the open
    // lot, whose boxes were made since midnight. The next box goes on in that lot.
    const QDate hoje = QDate::currentDate(), ontem = hoje.addDays(-1);
    m_erp->shiftClock(QDateTime::currentDateTime().secsTo(QDateTime(hoje, QTime(5, 30))));
    // Inserted by hand because lote() would date the lot today.
    exec("INSERT INTO ORVEX_PCP.LOTE_SEPARACAO VALUES (1, 1, ?, 5, 1, 500, 100, 0, 'A')",
         {ontem.toString("yyyy-MM-dd") + " 00:00:00"});
    // The boxes are made at 05:00 and 05:01 today although their lot bears yesterday's date, so a
    // lookup that matched creation date to lot date would miss them.
    for (int i = 0; i < 2; ++i)
        exec("UPDATE ORVEX_PCP.PRE_ETIQUETA SET ID_LOTE_SEPARACAO = 1, SEQUENCIA_ETIQUETA = ?, PESO_LIQUIDO "
             "= 50, "
             "DATA_CRIACAO = ?, ID_TABELA_PCP = 1004 WHERE ID_PRE_ETIQUETA = ?",
             {i + 1, hoje.toString("yyyy-MM-dd") + " 05:0" + QString::number(i) + ":00", PreBase + 1 + i});
    caixa(m_proxima, 20, 1004, ontem);
    QCOMPARE(m_erro, QString());
    QCOMPARE(
        scalar("SELECT ID_LOTE_SEPARACAO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .toInt(),
        1);
    QCOMPARE(
        scalar("SELECT SEQUENCIA_ETIQUETA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .toInt(),
        3);
    // Still one lot: the box did not open a second one for either day.
    QCOMPARE(scalar("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO").toInt(), 1);
}

// T is the lot's weight before the box, W the box and M the weight of the boxes already there. 480
// + 10 + 12 = 502 closes the lot; 470 + 10 + 10 = 490 leaves it open. The earlier boxes of a row
// all weigh the same, so these rows do not tell a mean from a maximum.
void TestLote::joinedLotClosesWhenTheNextBoxWouldNotFit_data()
{
    QTest::addColumn<QList<double>>("pesos");
    QTest::addColumn<QString>("situacao");
    QList<double> doze, dez;
    for (int i = 0; i < 40; ++i)
        doze << 12; // T 480, M 12
    for (int i = 0; i < 47; ++i)
        dez << 10; // T 470, M 10
    QTest::newRow("T 480 + W 10 + M 12 > 500") << doze << "F";
    QTest::newRow("T 470 + W 10 + M 10 <= 500") << dez << "A";
}

void TestLote::joinedLotClosesWhenTheNextBoxWouldNotFit()
{
    QFETCH(QList<double>, pesos);
    QFETCH(QString, situacao);
    double total = 0;
    for (double p : pesos)
        total += p;
    lote(1, 1, 500, total, 0, pesos);
    caixa(m_proxima, 10);
    // The box itself fits in both rows, so it joins lot 1 even when that lot closes right after
    // it.
    QCOMPARE(
        scalar("SELECT ID_LOTE_SEPARACAO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .toInt(),
        1);
    QCOMPARE(scalar("SELECT SITUACAO FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = 1").toString(),
             situacao);
    QCOMPARE(
        scalar("SELECT PESO_PRODUZIDO FROM ORVEX_PCP.LOTE_SEPARACAO WHERE ID_LOTE_SEPARACAO = 1").toDouble(),
        total + 10);
}

void TestLote::firstBoxIsTheSample()
{
    // Interval and last-box sampling stay off from init(), leaving the first-box rule alone to
    // pick samples.
    destino("UTILIZA_COLETA_LOTE = 1, COLETA_PRIMEIRA_CAIXA_LOTE = 1");
    caixa(m_proxima, 20);
    // The error tells that the box was set aside as a sample; the row is written all the same, as
    // the checks below show.
    QCOMPARE(m_erro, ERROR_0020);
    QSqlQuery q(m_host);
    QVERIFY(q.exec(QString("SELECT AMOSTRA, AMOSTRA_AUTOMATICA, USER_SEPARACAO_AMOSTRA, ID_LOTE_SEPARACAO, "
                           "DATA_SEPARACAO_AMOSTRA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = %1")
                       .arg(m_proxima)));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("S"));
    QCOMPARE(q.value(1).toInt(), 1);
    QCOMPARE(q.value(2).toString(), QString("OPERADOR"));
    QVERIFY(!q.value(3).isNull()); // the box counts in its lot
    QVERIFY(!q.value(4).isNull());
    q.finish();
    // The second box of the lot is not the first: no sampling rule takes it, and no interval sampling either.
    caixa(m_proxima + 1, 20);
    QCOMPARE(m_erro, ERROR_0018);
}

// k is the number of automatic samples the lot already has, and the next one is due once the lot
// reaches k * 125 kg. The weight compared is the one before the box: with k 1 and 124 kg, a box of
// 20 would reach 144, yet it is not taken.
void TestLote::intervalSampling_data()
{
    QTest::addColumn<int>("automaticas");
    QTest::addColumn<double>("produzido");
    QTest::addColumn<bool>("amostra");
    // Limit 500, first and last box and 3 more: n = 4, steps of 125, 250 (k = 2), 375 (k = 3).
    QTest::newRow("k 1, 124 kg") << 1 << 124.0 << false;
    QTest::newRow("k 1, 125 kg") << 1 << 125.0 << true;
    QTest::newRow("k 1, 124.5 kg rounds to the even 124") << 1 << 124.5 << false;
    QTest::newRow("k 2, 249 kg") << 2 << 249.0 << false;
    QTest::newRow("k 2, 250 kg") << 2 << 250.0 << true;
    QTest::newRow("k 3, 375 kg") << 3 << 375.0 << true;
}

void TestLote::intervalSampling()
{
    QFETCH(int, automaticas);
    QFETCH(double, produzido);
    QFETCH(bool, amostra);
    destino("UTILIZA_COLETA_LOTE = 1, COLETA_PRIMEIRA_CAIXA_LOTE = 1, COLETA_ULTIMA_CAIXA_LOTE = 1, "
            "QTDE_CAIXA_COLETA_LOTE = 3, COLETA_ALEATORIA_CAIXA_LOTE = 1");
    // The 5 is the first box, the last and the 3 between. The first k boxes are marked both as
    // samples and as automatic ones, so the two counts agree.
    lote(1, 1, 500, produzido, 5, {20, 20, 20, 20}, automaticas, automaticas);
    caixa(m_proxima, 20);
    // With interval sampling on, a box that is not due passes without error; in
    // firstBoxIsTheSample, where it is off, the second box gets ERROR_0018.
    QCOMPARE(m_erro, amostra ? ERROR_0020 : QString());
    QCOMPARE(scalar("SELECT AMOSTRA FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
                 .toString(),
             QString(amostra ? "S" : "N"));
}

void TestLote::intervalWithoutBoxesIsRefused()
{
    // One box to collect, neither the first nor the last: no interval can be drawn.
    destino("UTILIZA_COLETA_LOTE = 1, QTDE_CAIXA_COLETA_LOTE = 1, COLETA_ALEATORIA_CAIXA_LOTE = 1");
    lote(1, 1, 500, 100, 1, {50, 50});
    caixa(m_proxima, 20);
    // Only the start is compared because explanatory text follows the code here.
    QVERIFY2(m_erro.startsWith(ERROR_0018), qPrintable(m_erro));
    QVERIFY(m_erro.contains("verifique o destino"));
}

void TestLote::orderControl()
{
    destino("CONTROLE_LOTE_POR_OP = 1");
    // Order 1004 has 495 of its 500 kg packed: 5 kg left, a box of 6 does not fit.
    QList<double> pesos;
    for (int i = 0; i < 33; ++i)
        pesos << 15;
    // A limit of 10000 kg keeps the lot itself from filling up, so only the order's 500 kg can
    // refuse the box.
    lote(1, 1, 10000, 495, 0, pesos);
    caixa(m_proxima, 6);
    QCOMPARE(m_erro, ERROR_0021);
    // Nothing was written.
    QVERIFY(
        scalar("SELECT ID_LOTE_SEPARACAO FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?", {m_proxima})
            .isNull());
    // The refusal left the pre-label unused, so it can be sent again. 495 + 5 = 500: a box that
    // completes the order exactly is accepted.
    caixa(m_proxima, 5);
    QCOMPARE(m_erro, QString());
}

void TestLote::otherOrderStillToPack()
{
    destino("CONTROLE_LOTE_POR_OP = 1");
    // Order 1005 of the same destination, line and day has 480 of 500 kg packed.
    exec("INSERT INTO ORVEX_PCP.TABELA_PCP (ID_TABELA_PCP, CODIGO_EMPRESA, ID_LINHA_PRODUCAO, "
         "DATA_PROGRAMACAO, SITUACAO, PRIORIDADE, ORIGEM, OPERACAO, ID_ORDEM_VENDA) "
         "VALUES (1005, 1, 4, ?, 'A', 2, 'P', 'P', 7002)",
         {platform::db::SqlDialect::forDriver(m_host.driverName())
              .bindDateTime(QDate::currentDate().startOfDay())});
    exec("INSERT INTO ORVEX_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, "
         "SITUACAO, "
         "QUANTIDADE_PRODUZIR, TIPO_UNIDADE_MEDIDA) VALUES (5017, 1005, 5, 'A', 500, 'P')");
    QList<double> pesos;
    for (int i = 0; i < 24; ++i)
        pesos << 20;
    lote(1, 1, 500, 480, 0, pesos);
    // lote() files its boxes under order 1004; moving them makes the 24 * 20 = 480 kg count for
    // order 1005.
    exec("UPDATE ORVEX_PCP.PRE_ETIQUETA SET ID_TABELA_PCP = 1005 WHERE ID_LOTE_SEPARACAO = 1");
    // The expected text has a decimal comma, so the separators are set here instead of being left
    // to the machine's locale. They apply to the whole process and stay set for the test that
    // follows.
    auto s = platform::formatSettings();
    s.decimalSeparator = u',';
    s.thousandSeparator = u'.';
    platform::setFormatSettings(s);
    // The box is for order 1004 and is refused because 1005 still lacks 500 - 480 = 20 kg.
    caixa(m_proxima, 20);
    QCOMPARE(m_erro, QString("ERROR_0022: Operação não permitida! A O.P ( 1005 ), falta pesar 20,00 Kg, é "
                             "necessário concluir a mesma!"));
}

void TestLote::aDayOfBoxes()
{
    // The demo destination: lots of 500 kg, first and last box and one more by interval as samples.
    destino("UTILIZA_COLETA_LOTE = 1, COLETA_PRIMEIRA_CAIXA_LOTE = 1, COLETA_ULTIMA_CAIXA_LOTE = 1, "
            "QTDE_CAIXA_COLETA_LOTE = 1, COLETA_ALEATORIA_CAIXA_LOTE = 1");
    // Since 7 and 9 share no factor, the weights run through all nine steps from 18 to 22 kg
    // before repeating. 22 rounds of 180 kg plus 18 and 21.5 make 3999.5 kg. Errors are not
    // checked box by box, as samples report ERROR_0020.
    for (int i = 0; i < 200; ++i)
        caixa(PreBase + 1 + i, 18 + (i * 7 % 9) * 0.5);
    // Every box in exactly one lot.
    QCOMPARE(scalar("SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA BETWEEN ? AND ? AND "
                    "ID_LOTE_SEPARACAO IS NOT NULL",
                    {PreBase + 1, PreBase + 200})
                 .toInt(),
             200);
    // Each lot's weight is the sum of its boxes.
    QCOMPARE(
        scalar("SELECT COUNT(*) FROM ORVEX_PCP.LOTE_SEPARACAO l WHERE abs(l.PESO_PRODUZIDO - (SELECT "
               "sum(p.PESO_LIQUIDO) "
               "FROM ORVEX_PCP.PRE_ETIQUETA p WHERE p.ID_LOTE_SEPARACAO = l.ID_LOTE_SEPARACAO)) > 0.0001")
            .toInt(),
        0);
    // Lot numbers of the day unique and increasing with the lots.
    QSqlQuery q(m_host);
    // Ordering by lot id gives the order of creation, which the numbering check below relies on.
    QVERIFY(
        q.exec("SELECT SEQUENCIA_LOTE, TOTAL_AMOSTRAS, (SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA p WHERE "
               "p.ID_LOTE_SEPARACAO = l.ID_LOTE_SEPARACAO AND p.AMOSTRA = 'S'), SITUACAO FROM "
               "ORVEX_PCP.LOTE_SEPARACAO l "
               "ORDER BY ID_LOTE_SEPARACAO"));
    int anterior = 0, lotes = 0;
    QList<QVariantList> linhas;
    while (q.next())
        linhas << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3)};
    q.finish();
    for (int i = 0; i < linhas.size(); ++i) {
        const int numero = linhas.at(i).at(0).toInt();
        // init() removed all lots, so numbers must start at 1 and leave no gap.
        QVERIFY2(numero == anterior + 1, qPrintable(QString("lot %1 after %2").arg(numero).arg(anterior)));
        anterior = numero;
        ++lotes;
        // Every lot a later one replaced gave all its samples; the open one no more than that.
        const bool ultimo = i == linhas.size() - 1;
        // A full lot is not replaced while it owes a sample, as fullLot shows, so every lot but
        // the last must have its full count.
        if (!ultimo)
            QCOMPARE(linhas.at(i).at(2).toInt(), linhas.at(i).at(1).toInt());
        else
            QVERIFY(linhas.at(i).at(2).toInt() <= linhas.at(i).at(1).toInt());
    }
    // 3999.5 / 500 is just under 8. Lots may close a little short of the limit or run past it
    // while waiting for a sample, so the bound is set one lower.
    QVERIFY(lotes >= 7); // about 4,000 kg in lots of 500
}

QTEST_MAIN(TestLote)
#include "test_lote.moc"
