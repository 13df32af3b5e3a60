// The line's figures: give-away, catch weights, rejects by reason, shifts,
// boxes per minute; kept box by box as the box list reads them, and the same
// as when rebuilt from the records.

#include "erpfixture.h"
#include "shared/U_Datamodule_Library.h"
#include "station/estatisticas/U_EstatisticasLinha.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEstatisticas.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QProcess>
#include <QTableWidget>
#include <QToolButton>

#include <QtTest>

namespace {

// Feeds hand-made boxes, and later real database records, to TEstatisticasLinha and compares the
// results with figures worked out by hand. The first tests need no database: compact strings
// become TCaixaLista values, go in through Incluir and are read back from the totals, shifts and
// orders. The last test writes records through two connections and lets TModeloCaixas signal what
// it read. It then expects the same CSV text from the figures kept along the way, a fresh reading,
// the command-line tool and the window. That test is one long sequence in which later counts rely
// on the ids and times recorded earlier.
const QString Aceita = QStringLiteral("Gerado Lote Entrada");

// "MESSAGE|net|weighed|price": net is the recorded weight (the standard weight when `weighed` is set).
TCaixaLista Caixa(double id, const QString &texto, const QDateTime &quando = {}, double op = 0)
{
    // Empty parts are kept by the split, so "OK|20||" gives a net weight of 20 with no weighed
    // weight and no price. A part left out altogether reads the same as an empty one.
    const QStringList p = texto.split(u'|');
    const auto opcional = [&p](int i) {
        return i < p.size() && !p.at(i).isEmpty() ? std::optional<double>(p.at(i).toDouble()) : std::nullopt;
    };
    TCaixaLista c;
    c.Id = id;
    // "OK" is shorthand for the accepted message; other text is taken as it stands and so becomes
    // a reject reason.
    c.Mensagem = p.at(0) == QLatin1String("OK") ? Aceita : p.at(0);
    c.PesoLiquido = opcional(1);
    c.PesoPadraoReal = opcional(2);
    c.PrecoKg = opcional(3);
    c.Registro = quando;
    // An op of 0 leaves the order unset instead of recording an order numbered 0.
    if (op != 0)
        c.OP = op;
    return c;
}

// Numbers the boxes 1, 2, 3... in list order and gives them no time and no order, so it suits the
// figures that depend on neither.
TEstatisticasLinha Figuras(const QStringList &caixas, int ultimas = 100)
{
    TEstatisticasLinha::TConfiguracao cfg;
    cfg.UltimasCaixas = ultimas;
    TEstatisticasLinha e(cfg);
    double id = 0;
    for (const QString &c : caixas)
        e.Incluir(Caixa(++id, c));
    return e;
}

} // namespace

// The slots run in the order declared and share no fields, so each test builds its own figures.
// Only the last one opens a database and a window.
class TestEstatisticas : public QObject
{
    Q_OBJECT
private slots:
    void giveAway_data();
    void giveAway();
    void catchWeightDistribution();
    void rejectsParetoFromMostToLeast();
    void shiftsAndBoxesPerMinute();
    void lastBoxesAreTheNewestByRecordId();
    void incrementalEqualsRebuiltAndThePanelShowsThem();
};

// Expected differences are in grams while the boxes are in kilograms; giveAway multiplies by 1000
// before it compares.
void TestEstatisticas::giveAway_data()
{
    QTest::addColumn<QStringList>("caixas");
    QTest::addColumn<qint64>("qtd");
    QTest::addColumn<double>("mediaG");
    QTest::addColumn<double>("percentual");
    QTest::addColumn<double>("desvioG");
    QTest::addColumn<double>("minimoG");
    QTest::addColumn<double>("maximoG");
    QTest::addColumn<double>("custo"); // -1: no box has a price
    // The boxes are 0.05, 0.10 and 0.15 kg over: mean 100 g, 0.30 kg on 30 kg is 1 %, and 0.30 kg
    // at 69.9 costs 20.97. The deviation of 50 g divides by n - 1, not by n.
    QTest::newRow("three boxes over a 10 kg standard")
        << QStringList{"OK|10|10.05|69.9", "OK|10|10.1|69.9", "OK|10|10.15|69.9"} << qint64(3) << 100.0 << 1.0
        << 50.0 << 50.0 << 150.0 << 20.97;
    // Differences of -100 g and +100 g: an underweight box counts as negative, so the mean is 0,
    // while the deviation is the square root of 20000 / 1, or 141.42 g.
    QTest::newRow("under and over cancel out") << QStringList{"OK|10|9.9|", "OK|10|10.1|"} << qint64(2) << 0.0
                                               << 0.0 << 141.4213562 << -100.0 << 100.0 << -1.0;
    // Only the first box counts: 0.4 kg over 20 kg is 2 %, and at a price of 10 it costs 4. A
    // single value has a deviation of 0.
    QTest::newRow("rejects and catch-weight boxes give nothing away")
        << QStringList{"OK|20|20.4|10", "ERROR_0015: fora|10||", "OK|19.5||", "ERROR_0009: acima|21||"}
        << qint64(1) << 400.0 << 2.0 << 0.0 << 400.0 << 400.0 << 4.0;
    // 0.2 kg given away on 25 kg of standard weight is 0.8 %; averaging the two boxes' own 2 % and
    // 0.5 % would give 1.25 %.
    QTest::newRow("two standards: percent of their sum")
        << QStringList{"OK|5|5.1|", "OK|20|20.1|"} << qint64(2) << 100.0 << 0.8 << 0.0 << 100.0 << 100.0
        << -1.0;
    // With nothing to average the figures must be plain zeros, not the result of a division by
    // zero.
    QTest::newRow("no box with a standard weight") << QStringList{"OK|19.5||", "ERROR_0008: abaixo|||"}
                                                   << qint64(0) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << -1.0;
}

void TestEstatisticas::giveAway()
{
    QFETCH(QStringList, caixas);
    const TEstatisticasLinha e = Figuras(caixas);
    const TDoacao &d = e.Total().Doacao;
    QFETCH(qint64, qtd);
    QCOMPARE(d.Diferenca.Qtd(), qtd);
    QFETCH(double, mediaG);
    QFETCH(double, percentual);
    QFETCH(double, desvioG);
    QFETCH(double, minimoG);
    QFETCH(double, maximoG);
    QFETCH(double, custo);
    // An absolute tolerance, because several expected values are 0 and QCOMPARE's relative
    // comparison of doubles would refuse a tiny rounding remainder there.
    const auto perto = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    QVERIFY2(perto(d.Diferenca.Media() * 1000, mediaG), qPrintable(QString::number(d.Diferenca.Media())));
    QVERIFY2(perto(d.Percentual(), percentual), qPrintable(QString::number(d.Percentual())));
    QVERIFY2(perto(d.Diferenca.Desvio() * 1000, desvioG), qPrintable(QString::number(d.Diferenca.Desvio())));
    QVERIFY(perto(d.Diferenca.Minimo() * 1000, minimoG));
    QVERIFY(perto(d.Diferenca.Maximo() * 1000, maximoG));
    // Whether any box had a price is checked apart from the cost, so a cost of 0 can be told from
    // no price at all.
    QCOMPARE(d.ComPreco > 0, custo >= 0);
    if (custo >= 0)
        QVERIFY2(perto(d.Custo, custo), qPrintable(QString::number(d.Custo)));
}

void TestEstatisticas::catchWeightDistribution()
{
    // Four boxes belong to the distribution: the one of 10.2 kg has a standard weight and the one
    // of 25 kg is a reject. The mean is 80.25 / 4 = 20.0625, and the deviation again divides by n
    // - 1.
    const TEstatisticasLinha e =
        Figuras({"OK|19.8||", "OK|20||", "OK|20.4||", "OK|20.05||", "OK|10|10.2|", "ERROR_0009: acima|25||"});
    const TSerieValores &p = e.Total().Pesos;
    QCOMPARE(p.Qtd(), qint64(4));
    QVERIFY(std::abs(p.Media() - 20.0625) < 1e-9);
    QVERIFY(std::abs(p.Desvio() - 0.2495830) < 1e-6);
    QCOMPARE(p.Minimo(), 19.8);
    QCOMPARE(p.Maximo(), 20.4);
    // 100 g classes by their lower end; 20.05 kg is in the class of 20 kg.
    const std::map<qint64, qint64> classes{{19800, 1}, {20000, 2}, {20400, 1}};
    // The keys are whole grams. 19.8 and 20.4 lie on the edge of a class, so cutting off a double
    // that falls just short of the edge would move a box one class down.
    QCOMPARE(e.Total().Classes, classes);
}

void TestEstatisticas::rejectsParetoFromMostToLeast()
{
    QStringList caixas;
    // Four accepted boxes beside the six rejects make the two bases of the percentages differ: all
    // ten boxes, or the rejects alone.
    for (int i = 0; i < 4; ++i)
        caixas << "OK|20||";
    caixas << "ERROR_0009: Peso acima do permitido|||"
           << "ERROR_0004: Código não gerado|||"
           << "ERROR_0009: Peso acima do permitido|||"
           << "ERROR_0008: Peso abaixo do permitido|||"
           << "ERROR_0004: Código não gerado|||"
           << "ERROR_0009: Peso acima do permitido|||";
    const TEstatisticasLinha e = Figuras(caixas);
    QCOMPARE(e.Total().Caixas, qint64(10));
    QCOMPARE(e.Total().Rejeitadas(), qint64(6));
    const QList<TRejeicao> p = TEstatisticasLinha::Pareto(e.Total());
    // The size is checked first because the lines below read positions 0 to 2 directly.
    QCOMPARE(p.size(), 3);
    const QStringList codigos{p.at(0).Codigo, p.at(1).Codigo, p.at(2).Codigo};
    // Ordered by count, 3, 2 and 1; order by code would put ERROR_0004 first.
    QCOMPARE(codigos, (QStringList{"ERROR_0009", "ERROR_0004", "ERROR_0008"}));
    QCOMPARE(p.at(0).Caixas, qint64(3));
    // Percentual is the share of all boxes, 3 of 10, while Acumulado runs over the rejects only: 3
    // of 6, then 5 of 6, then 6 of 6.
    QCOMPARE(p.at(0).Percentual, 30.0);
    QCOMPARE(p.at(0).Acumulado, 50.0);
    QCOMPARE(p.at(1).Percentual, 20.0);
    QVERIFY(std::abs(p.at(1).Acumulado - 500.0 / 6) < 1e-9);
    QCOMPARE(p.at(2).Acumulado, 100.0);
    // The code is what stands before the first colon, without the leading space; a second colon in
    // the detail changes nothing. The accepted message has no code.
    QCOMPARE(TEstatisticasLinha::CodigoRejeicao(" ERROR_9999: falha: detalhe"), QString("ERROR_9999"));
    QCOMPARE(TEstatisticasLinha::CodigoRejeicao(Aceita), QString());
}

void TestEstatisticas::shiftsAndBoxesPerMinute()
{
    TEstatisticasLinha::TConfiguracao cfg;
    // Given out of clock order on purpose: the shift limits below must come out right without a
    // sorted list.
    cfg.InicioTurnos = {QTime(22, 0), QTime(6, 0), QTime(14, 0)};
    TEstatisticasLinha e(cfg);
    const QDate dia(2026, 12, 16);
    const auto em = [&dia](int h, int m, int s = 0) { return QDateTime(dia, QTime(h, m, s)); };
    // Before the first shift of the day: the night shift that began the day before.
    QCOMPARE(e.InicioTurno(em(5, 59, 59)), QDateTime(dia.addDays(-1), QTime(22, 0)));
    // A shift includes its own start: 06:00:00 is already the new shift, and 13:59:59 is still the
    // same one.
    QCOMPARE(e.InicioTurno(em(6, 0)), em(6, 0));
    QCOMPARE(e.InicioTurno(em(13, 59, 59)), em(6, 0));
    QCOMPARE(e.InicioTurno(em(23, 30)), em(22, 0));
    // The last shift of the day ends at the first start of the next day, so its end falls on
    // another date.
    QCOMPARE(e.FimTurno(em(22, 0)), QDateTime(dia.addDays(1), QTime(6, 0)));
    QCOMPARE(e.FimTurno(em(6, 0)), em(14, 0));

    e.Incluir(Caixa(1, "OK|20||", em(5, 0), 1001));
    e.Incluir(Caixa(2, "ERROR_0009: acima|||", em(10, 0, 10), 1001));
    e.Incluir(Caixa(3, "OK|20||", em(10, 0, 50), 1002));
    e.Incluir(Caixa(4, "OK|21||", em(10, 2), 1002));
    // Shifts come oldest first, and the one of 14:00 is absent because it has no box.
    QCOMPARE(e.Turnos(), (QList<QDateTime>{QDateTime(dia.addDays(-1), QTime(22, 0)), em(6, 0)}));
    // The reject is counted among the shift's boxes as well as under its reason.
    QCOMPARE(e.Turno(em(6, 0))->Caixas, qint64(3));
    QCOMPARE(e.Turno(em(6, 0))->Rejeicoes.at("ERROR_0009"), qint64(1));
    // Order 1002 has boxes of 20 and 21 kg; the reject and the box of 5:00 belong to order 1001.
    QCOMPARE(e.Ordem(1002)->Pesos.Media(), 20.5);
    QCOMPARE(e.OrdemAtual(), 1002.0);
    // Clock minutes, oldest first, the last being the one that holds the given time: 9:59, 10:00,
    // 10:01 and 10:02. The two of 10:00 include the reject, so rejects count towards the pace.
    QCOMPARE(e.CaixasPorMinuto(em(10, 2, 30), 4), (QList<qint64>{0, 2, 0, 1}));
    // One entry per minute asked for, empty minutes included.
    QCOMPARE(e.CaixasPorMinuto(em(10, 2), 60).size(), 60);
}

void TestEstatisticas::lastBoxesAreTheNewestByRecordId()
{
    TEstatisticasLinha::TConfiguracao cfg;
    cfg.UltimasCaixas = 3;
    TEstatisticasLinha chegada(cfg);
    // Box 3 is committed late by another station; box 1 and a reject count for nothing here.
    const QList<TCaixaLista> caixas{Caixa(1, "OK|10|10.5|"), Caixa(2, "OK|10|10.1|"),
                                    Caixa(4, "OK|10|10.3|"), Caixa(6, "ERROR_0015: fora|10|11|"),
                                    Caixa(5, "OK|10|10.4|"), Caixa(3, "OK|10|10.2|")};
    for (const TCaixaLista &c : caixas)
        chegada.Incluir(c);
    chegada.Incluir(caixas.at(2)); // read again: counted once
    QCOMPARE(chegada.QtdUltimas(), qint64(3));
    // The differences are 0.2, 0.3 and 0.4 kg. The reject, box 6, is 1 kg over and would lift the
    // mean if it entered.
    QVERIFY(std::abs(chegada.DoacaoUltimas().Diferenca.Media() - 0.3) < 1e-9); // boxes 3, 4, 5
    // The total does include the reject, but not the second reading of box 4.
    QCOMPARE(chegada.Total().Caixas, qint64(6));
    TEstatisticasLinha inteira(cfg);
    // Takes the same list, still in order of arrival; comparing the exports as text covers what
    // they print in one check.
    inteira.Reconstruir(caixas);
    QCOMPARE(EstatisticasCsv(chegada, "4", QDate(2026, 12, 16)),
             EstatisticasCsv(inteira, "4", QDate(2026, 12, 16)));
}

// Two stations record boxes of line 4 (standard-weight and catch-weight products, rejects, two orders), one
// of them late; the figures kept from the list's refreshes are the figures of the day read whole, and the
// window's panel shows and exports them.
void TestEstatisticas::incrementalEqualsRebuiltAndThePanelShowsThem()
{
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    ErpTestDatabase erp;
    QVERIFY(erp.isValid());
    QSqlDatabase host = erp.connect("host");
    TDataModule_Library dm;
    dm.Database1.attach("host");
    const QDate hoje = QDate::currentDate();
    const auto exec = [&host](const char *sql, const QVariantList &v = {}) {
        ErpTestDatabase::exec(host, sql, v);
    };
    exec("INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO, CODIGO_PRODUTO,"
         " SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA) VALUES (2100000001, 'T1', 4, 12346, 2, 10, 'N'),"
         " (2100000002, 'T2', 4, 12345, 1, 20, 'N')");
    // Empties the table first, since the counts below start from zero.
    exec("DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    int segundo = 0;
    // Keeps the time of each record, so the shift and last-hour counts can be worked out later
    // without the code under test.
    QList<QDateTime> registros;
    // Writes one box the way its result demands: an accepted one gets a label, a lot and the
    // record, a reject the record alone. The weights go into the lot, so those passed for a reject
    // are not stored. A null `real` marks a catch-weight box.
    const auto registrar = [&](const QSqlDatabase &db, int id, double preEtiqueta, const QString &mensagem,
                               double peso, const QVariant &real, double op, QDateTime em = {}) {
        // Without a time given, boxes follow 30 seconds apart from 00:00:30 today, which keeps
        // them all in the night shift.
        if (!em.isValid())
            em = QDateTime(hoje, QTime(0, 0).addSecs(30 * ++segundo));
        registros << em;
        const QString quando = em.toString("yyyy-MM-dd HH:mm:ss");
        // Stays null for a reject, which has no lot.
        QVariant lote;
        QVariant pre = preEtiqueta;
        if (mensagem == Aceita) {
            lote = id;
            // One accepted record per pre-label, as the database keeps them: each accepted box
            // gets a label of its own, a copy of the given one.
            pre = 3000000000LL + id;
            ErpTestDatabase::exec(
                db,
                "INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO,"
                " CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA) SELECT ?, ID_ALFA,"
                " ID_LINHA_PRODUCAO, CODIGO_PRODUTO, SEQUENCIAL_PRODUTO, PESO_LIQUIDO, AMOSTRA"
                " FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?",
                {pre, preEtiqueta});
            ErpTestDatabase::exec(db,
                                  "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, PESO,"
                                  " PESO_PADRAO_REAL, ID_TABELA_PCP, TARA_TOTAL) VALUES (?, ?, ?, ?, ?, 0)",
                                  {id, QString::number(id), peso, real, op});
        }
        // Written last, as it refers to the label and the lot inserted above.
        ErpTestDatabase::exec(
            db,
            "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA,"
            " ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_CRIACAO, MENSAGEM_ERRO,"
            " ID_TABELA_PCP, STRING_PLC) VALUES (?, 4, ?, ?, ?, ?, ?, 'x')",
            {id, pre, lote, quando, mensagem, op});
    };
    TEstatisticasLinha mantidas;
    TModeloCaixas modelo;
    // The signal hands over both the boxes and the flag, and Receber decides what to do with them.
    // `mantidas` is declared before the model, so it outlives the object that signals into it.
    connect(&modelo, &TModeloCaixas::Lidas, this,
            [&mantidas](const QList<TCaixaLista> &c, bool dia) { mantidas.Receber(c, dia); });
    modelo.Atualizar(hoje, 4);
    QCOMPARE(mantidas.Total().Caixas, qint64(0));
    QSqlDatabase outra = erp.connect("outra");
    const int primeiro = 900000;
    int id = primeiro;
    for (int i = 0; i < 40; ++i) {
        ++id;
        if (i == 20) {
            // This box's transaction holds its id while the other station records two more.
            const int tardia = id;
            // At this point the late box is 900021, while 900022 and 900023 are recorded and read
            // before it is committed.
            QVERIFY(outra.transaction());
            id += 2;
            registrar(host, id - 1, 2100000002, Aceita, 19.9, QVariant(), 1001);
            registrar(host, id, 2100000001, "ERROR_0015: Utilização de peso padrão fora", 10, QVariant(),
                      1001);
            // Moves the list past the missing id; the refresh at the end of the loop must then
            // pick up a box with a lower id than those already read.
            modelo.Atualizar(hoje, 4);
            registrar(outra, tardia, 2100000001, Aceita, 10, 10.21, 1002);
            QVERIFY(outra.commit());
        } else if (i % 5 == 4) {
            registrar(host, id, 2100000002, "ERROR_0009: Peso acima do permitido", 25, QVariant(),
                      i < 25 ? 1001 : 1002);
        } else if (i % 2) {
            // The weighed value runs from 10 to 10.06 kg; exactly 10 is a give-away of zero, and
            // still a box with a standard weight.
            registrar(host, id, 2100000001, Aceita, 10, 10 + 0.01 * (i % 7), i < 25 ? 1001 : 1002);
        } else {
            registrar(host, id, 2100000002, Aceita, 19 + 0.1 * (i % 9), QVariant(), i < 25 ? 1001 : 1002);
        }
        // Refreshing after each box makes the kept figures grow in small steps, which is what is
        // compared with one full reading below.
        modelo.Atualizar(hoje, 4);
    }
    // Nothing new: nothing changes, and nothing is read for the figures.
    const QString antes = EstatisticasCsv(mantidas, "4", hoje);
    modelo.Atualizar(hoje, 4);
    QCOMPARE(EstatisticasCsv(mantidas, "4", hoje), antes);

    TEstatisticasLinha refeitas;
    TModeloCaixas inteira;
    connect(&inteira, &TModeloCaixas::Lidas, this,
            [&refeitas](const QList<TCaixaLista> &c, bool dia) { refeitas.Receber(c, dia); });
    inteira.Atualizar(hoje, 4);
    // The ids have no gaps, so the difference is the number of boxes: 39 turns with one box and
    // one turn with three give 42.
    QCOMPARE(refeitas.Total().Caixas, qint64(id - primeiro));
    // The minimum counts here and below keep the comparison of the exports from passing on figures
    // that are nearly empty.
    QVERIFY(refeitas.Total().Doacao.Diferenca.Qtd() > 10);
    QVERIFY(refeitas.Total().Doacao.ComPreco > 0); // the demo's price of product 12346
    QVERIFY(refeitas.Total().Pesos.Qtd() > 10);
    QCOMPARE(refeitas.Ordens().size(), size_t(2));
    const QString csv = EstatisticasCsv(refeitas, "4", hoje);
    QCOMPARE(EstatisticasCsv(mantidas, "4", hoje), csv);
    const QString total = QString::number(id - primeiro);
    QVERIFY(csv.contains("\r\nTotal," + hoje.toString(Qt::ISODate) + "," + total + ","));

    // erp-db gives the supervisor the same figures from the records: of the day, or of a shift. The boxes,
    // recorded after midnight, are of the night shift that began the day before.
    const auto estatisticas = [&erp](const QStringList &opcoes, int *codigo = nullptr) {
        QProcess p;
        p.start(ERP_DB_TOOL, QStringList{"stats", "--db", erp.loginAddress()} + opcoes);
        p.waitForFinished(60000);
        if (codigo)
            *codigo = p.exitCode();
        // Error output is appended, so the exact comparison with the CSV also fails if the tool
        // prints a complaint.
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    };
    QCOMPARE(estatisticas({"--line", "4"}), csv);
    const QString ontem = hoje.addDays(-1).toString(Qt::ISODate);
    // The last of the 42 boxes is at 00:21:00, so the shift that began yesterday at 22:00 holds
    // them all, and its row bears yesterday's date.
    const QString turno = estatisticas({"--line", "4", "--day", ontem, "--shift-start", "22:00"});
    QVERIFY2(turno.contains("\r\nTotal," + ontem + "," + total + ","), qPrintable(turno));
    // Without a shift start the same date means the calendar day, which has no boxes.
    QVERIFY(estatisticas({"--line", "4", "--day", ontem}).contains("\r\nTotal," + ontem + ",0,"));
    int codigo = 0;
    QVERIFY(estatisticas({"--shift-start", "07:00"}, &codigo).contains("--shift-start needs the start"));
    QCOMPARE(codigo, 2);

    // A few boxes in the last half hour, as on a running line (those that fall on the day): the current
    // shift and the boxes per minute have some.
    const QDateTime agora = QDateTime::currentDateTime().addSecs(-60);
    // Up to ten boxes three minutes apart, the oldest 28 minutes ago and the newest one minute
    // ago.
    for (int m = 27; m >= 0; m -= 3) {
        const QDateTime em = agora.addSecs(-60 * m);
        // Just after midnight the earlier ones are skipped without using up an id, so id -
        // primeiro remains the count of boxes.
        if (em.date() == hoje)
            registrar(host, ++id, 2100000002, Aceita, 19.5 + 0.05 * m, QVariant(), 1002, em);
    }
    modelo.Atualizar(hoje, 4);
    const QString csvAgora = EstatisticasCsv(mantidas, "4", hoje);

    // The window keeps the same figures from its own list; its panel shows them, hidden until F8,
    // and exports them.
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    janela.resize(1366, 900);
    janela.btnatualizarClick();
    QVERIFY(!janela.pnEstatisticas->isVisible());
    QTest::keyClick(&janela, Qt::Key_F8);
    QVERIFY(janela.pnEstatisticas->isVisible());
    QVERIFY(janela.btnEstatisticas->isChecked());
    // The window read the day by itself, so this compares its figures with those kept since the
    // first box.
    QCOMPARE(EstatisticasCsv(janela.Estatisticas(), "4", hoje), csvAgora);
    QTableWidget *tabela = janela.pnEstatisticas->tbFiguras;
    QCOMPARE(tabela->item(2, 0)->text(), QString::number(id - primeiro)); // the day's boxes
    // One instant serves both the shift and the minutes, so the expected counts and the window's
    // are taken at the same time.
    const QDateTime instante = QDateTime::currentDateTime();
    const QDateTime turnoAtual = janela.Estatisticas().InicioTurno(instante);
    // The hour's first minute, from its start.
    QDateTime desde = instante.addSecs(-59 * 60);
    desde.setTime(QTime(desde.time().hour(), desde.time().minute()));
    qint64 doTurno = 0, ultimaHora = 0;
    for (const QDateTime &r : std::as_const(registros)) {
        // A comparison adds 1 when true and 0 when false.
        doTurno += r >= turnoAtual;
        ultimaHora += r >= desde && r <= instante;
    }
    QCOMPARE(tabela->verticalHeaderItem(1)->text(), "Turno " + turnoAtual.time().toString("HH:mm"));
    QCOMPARE(tabela->item(1, 0)->text(), QString::number(doTurno));
    qint64 porMinuto = 0;
    for (qint64 n : janela.Estatisticas().CaixasPorMinuto(instante))
        porMinuto += n;
    QCOMPARE(porMinuto, ultimaHora);
    // The last box recorded is of order 1002, which makes it the current one. The rows are the
    // order, the shift and the day.
    QCOMPARE(tabela->verticalHeaderItem(0)->text(), QString("OP 1002"));
    // The day's standard-weight boxes, their give-away, and the catch-weight boxes' mean.
    QCOMPARE(tabela->item(2, 2)->text(),
             QString::number(janela.Estatisticas().Total().Doacao.Diferenca.Qtd()));
    QVERIFY(janela.Estatisticas().Total().Doacao.Diferenca.Qtd() > 10);
    QVERIFY(!tabela->item(2, 3)->text().isEmpty());
    QCOMPARE(tabela->item(2, 9)->text(), QString::number(janela.Estatisticas().Total().Pesos.Qtd()));
    QVERIFY(!tabela->item(2, 10)->text().isEmpty());
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath("estatisticas.csv");
    QVERIFY(janela.pnEstatisticas->ExportarCsv(arquivo));
    QFile exportado(arquivo);
    QVERIFY(exportado.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(exportado.readAll()), csvAgora);
    QString erro;
    // The folder does not exist, so the file cannot be created: the export must return false and
    // fill in the reason.
    QVERIFY(!janela.pnEstatisticas->ExportarCsv(pasta.filePath("nenhuma/pasta.csv"), &erro));
    QVERIFY(!erro.isEmpty());
    // The charts' scenes lay out on the event loop.
    QTest::qWait(200);
    janela.resize(1366, 900);
    QTest::qWait(200);
    // Drawn again after every box for days: the charts' scenes hold the same items after as before.
    const auto itens = [&janela] {
        TPainelEstatisticas *p = janela.pnEstatisticas;
        return QList<qsizetype>{p->chRejeicoes->scene()->items().size(),
                                p->chCaixasMinuto->scene()->items().size(),
                                p->chPesos->scene()->items().size()};
    };
    const QList<qsizetype> itensAntes = itens();
    for (int i = 0; i < 10; ++i) {
        // The wait after each redraw lets pending layout and deferred deletion run; items left
        // behind by a redraw would add up over ten rounds.
        janela.pnEstatisticas->Desenhar();
        QTest::qWait(10);
    }
    QCOMPARE(itens(), itensAntes);
    // A box recorded: the panel shows it within its redraw interval.
    registrar(host, ++id, 2100000001, Aceita, 10, 10.02, 1002,
              std::max(QDateTime::currentDateTime().addSecs(-1), hoje.startOfDay()));
    janela.btnatualizarClick();
    // Retries while the event loop runs, because the table is not redrawn at once on a refresh.
    QTRY_COMPARE(tabela->item(2, 0)->text(), QString::number(id - primeiro));
    QDir().mkpath(SCREENSHOT_DIR);
    QVERIFY(janela.grab().save(QDir(SCREENSHOT_DIR).filePath("estatisticas-linha.png")));
    QTest::keyClick(&janela, Qt::Key_F8);
    QVERIFY(!janela.pnEstatisticas->isVisible());
    // The handle is let go before its connection is removed; Qt warns that a connection is still
    // in use while a copy of it exists.
    outra = QSqlDatabase();
    ErpTestDatabase::disconnect("outra");
    host = QSqlDatabase();
}

// Supplies main with an application object, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestEstatisticas)
#include "test_estatisticas.moc"
