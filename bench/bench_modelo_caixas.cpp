// The station's box list with 50,000 boxes in the day on line 4: the first
// full load, and the refresh after one more box (the station refreshes after
// every box, so that one must stay cheap: target under 30 ms).
//   bench_modelo_caixas [BOXES=50000]

#include "erpfixture.h"
#include "shared/U_Datamodule_Library.h"
#include "station/U_ModeloCaixas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// A day of boxes: most accepted with their stock entry, some rejected, a few
// without a pre-label, spread over the day up to now.
void fillDay(const QSqlDatabase &db, int boxes)
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ErpTestDatabase::exec(
        db,
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                       " INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA,"
                       " ID_LINHA_PRODUCAO, CODIGO_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                       " SELECT 2000000000 + i, printf('C%06d', i), 4,"
                       " CASE i % 3 WHEN 0 THEN 12345 WHEN 1 THEN 12346 ELSE 20010 END, 20, 'N'"
                       " FROM n"),
        {boxes + 1000});
    ErpTestDatabase::exec(
        db,
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                       " INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA,"
                       " DATA_PRODUCAO, SEQUENCIAL_PRODUTO, PESO, QUANTIDADE, TARA_TOTAL)"
                       " SELECT i, printf('%010d', i), ?, 1 + i % 3, 20.125, 1, 0.5 FROM n"
                       " WHERE i % 10 < 8"),
        {boxes, day});
    ErpTestDatabase::exec(
        db,
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO,"
            " ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_PRODUCAO, DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC,"
            " MENSAGEM_ERRO)"
            " SELECT i, 4, CASE WHEN i % 20 = 19 THEN NULL ELSE 2000000000 + i END,"
            " CASE WHEN i % 10 < 8 THEN i END, ?,"
            " strftime('%Y-%m-%d %H:%M:%S', ?, '+' || (i * 86000 / ?) || ' seconds'), 'OPERADOR',"
            " printf('%09d%010dR1001%%20125g', 12345, 2000000000 + i),"
            " CASE WHEN i % 10 < 8 THEN 'Gerado Lote Entrada' WHEN i % 20 = 19"
            " THEN 'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)'"
            " ELSE 'ERROR_0009: Peso acima do permitido' END FROM n"),
        {boxes, day, day + QStringLiteral(" 00:00:00"), boxes});
}

void addBox(const QSqlDatabase &db, int id)
{
    ErpTestDatabase::exec(
        db,
        QStringLiteral("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA,"
                       " ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, DATA_CRIACAO, STRING_PLC, MENSAGEM_ERRO)"
                       " VALUES (?, 4, ?, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), 'x',"
                       " 'ERROR_0008: Peso abaixo do permitido')"),
        {id, 2000000000 + id});
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int boxes = argc > 1 ? qMax(1, atoi(argv[1])) : 50000;
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath("none.ini").toLocal8Bit());
    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    QSqlDatabase db = erp.connect("host");
    fillDay(db, boxes);
    TDataModule_Library dm;
    dm.Database1.attach("host");
    const QDate today = QDate::currentDate();

    std::vector<double> loads;
    int rows = 0;
    for (int i = 0; i < 5; ++i) {
        TModeloCaixas model;
        loads.push_back(milliseconds([&] { model.Atualizar(today, 4); }));
        rows = model.rowCount();
    }
    std::printf("box list, %d boxes in the day on line 4 (%d rows shown): first full load %.1f ms "
                "(median of 5)\n",
                boxes, rows, median(loads));

    TModeloCaixas model;
    model.Atualizar(today, 4);
    std::vector<double> refreshes, idle;
    for (int i = 0; i < 21; ++i) {
        addBox(db, boxes + 1 + i);
        refreshes.push_back(milliseconds([&] { model.Atualizar(today, 4); }));
        idle.push_back(milliseconds([&] { model.Atualizar(today, 4); }));
    }
    std::printf("box list: refresh after one more box %.2f ms (median of 21, target < 30 ms), "
                "refresh with nothing new %.2f ms; %d rows\n",
                median(refreshes), median(idle), model.rowCount());
    return 0;
}
