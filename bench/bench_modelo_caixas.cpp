// The station's box list with 50,000 boxes in the day on line 4: the first
// full load, then the refreshes the station makes after every box, with
// nothing new and after one more box (targets: under 1 ms and under 5 ms,
// median and p99), for the model alone (also with an id missing near the far
// end of the look-back for late boxes) and for the station window, whose
// grid also lays out and paints what changed (also with the line figures'
// panel shown, its charts drawn again). Beside the p99 of the time
// taken, the p99 of the CPU time of the thread: on a busy machine the first
// also holds the time the thread waited for a processor.
//   bench_modelo_caixas [BOXES=50000] [REFRESHES=200]

#include "bench_dia.h"
#include "bench_figuras.h"
#include "bench_sql.h"
#include "erpfixture.h"
#include "shared/U_Datamodule_Library.h"
#include "station/estatisticas/U_EstatisticasLinha.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEstatisticas.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QToolButton>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Sample
{
    std::vector<double> elapsed, cpu;
    void measure(const std::function<void()> &work)
    {
        const double before = threadCpuMilliseconds();
        elapsed.push_back(milliseconds(work));
        cpu.push_back(threadCpuMilliseconds() - before);
    }
    void print(const char *what, double target) const
    {
        const Figures e = figures(elapsed), c = figures(cpu);
        std::printf("%s: median %.3f ms, p99 %.3f ms (CPU p99 %.3f ms; target < %g ms)\n", what, e.median,
                    e.p99, c.p99, target);
    }
};

// Alternates a refresh after one more box with a refresh with nothing new.
void refreshes(const QSqlDatabase &db, const FillSql &sql, int &lastId, int count,
               const std::function<void()> &refresh, const char *what)
{
    Sample afterBox, idle;
    for (int i = 0; i < count; ++i) {
        addBox(db, sql, ++lastId);
        afterBox.measure(refresh);
        idle.measure(refresh);
    }
    idle.print((QByteArray(what) + ", refresh with nothing new").constData(), 1);
    afterBox.print((QByteArray(what) + ", refresh after one more box").constData(), 5);
}

// The grid lays out on a zero timer and then paints on a posted update:
// a few passes of the event loop see both through.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // What the station's event loop deletes once back in it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int boxes = argc > 1 ? qMax(1, atoi(argv[1])) : 50000;
    const int count = argc > 2 ? qMax(1, atoi(argv[2])) : 200;
    QTemporaryDir settings;
    qputenv("PRODUCAO_SETTINGS", settings.filePath("none.ini").toLocal8Bit());
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    QSqlDatabase db = erp.connect("host");
    const FillSql sql(erp.isPostgres());
    fillDay(db, sql, boxes);
    settleDatabase(erp);
    TDataModule_Library dm;
    dm.Database1.attach("host");
    const QDate today = QDate::currentDate();

    std::vector<double> loads, rebuilds;
    int rows = 0;
    qsizetype dayBoxes = 0;
    for (int i = 0; i < 5; ++i) {
        TModeloCaixas model;
        // The line's figures start over from the day the list reads whole, as the window's do.
        TEstatisticasLinha stats;
        QObject::connect(&model, &TModeloCaixas::Lidas, [&](const QList<TCaixaLista> &c, bool whole) {
            dayBoxes = c.size();
            rebuilds.push_back(milliseconds([&] { stats.Receber(c, whole); }));
        });
        loads.push_back(milliseconds([&] { model.Atualizar(today, 4); }));
        rows = model.rowCount();
        // The list keeps its newest rows (station/listMaxRows); the figures count the whole day.
        if (stats.Total().Caixas != dayBoxes || rows != qMin(dayBoxes, qsizetype(model.Maximo())) ||
            stats.Total().Doacao.Diferenca.Qtd() == 0) {
            std::printf("the figures do not hold the day's boxes\n");
            return 1;
        }
    }
    std::printf("box list on %s, %d boxes in the day on line 4 (%d rows shown): first full load %.1f ms "
                "(median of 5); %d refreshes of each kind\n",
                erp.isPostgres() ? "PostgreSQL" : "SQLite", boxes, rows, figures(loads).median, count);
    std::printf(
        "line figures rebuilt from the day's %d boxes: median %.2f ms, max %.2f ms (target < 200 ms); "
        "%.3fx the list's own full load\n",
        int(dayBoxes), figures(rebuilds).median, *std::max_element(rebuilds.begin(), rebuilds.end()),
        figures(rebuilds).median / figures(loads).median);

    // What a day's list costs in memory: the heap in use before and after a model takes the day, and
    // what of it the line figures keep.
    const size_t heapBefore = mallinfo2().uordblks;
    int lastId = boxes;
    TModeloCaixas model;
    TEstatisticasLinha stats;
    Sample updates;
    int updatesWhenIdle = 0;
    bool idle = false;
    double statsHeap = 0;
    QObject::connect(&model, &TModeloCaixas::Lidas, [&](const QList<TCaixaLista> &c, bool whole) {
        if (idle)
            ++updatesWhenIdle;
        if (whole) {
            const size_t before = mallinfo2().uordblks;
            stats.Receber(c, whole);
            statsHeap = double(mallinfo2().uordblks) - double(before);
        } else
            updates.measure([&] { stats.Receber(c, whole); });
    });
    model.Atualizar(today, 4);
    const double heapBytes = double(mallinfo2().uordblks) - double(heapBefore);
    std::printf("box list: the model holds %d rows in %.1f MB of heap, %.0f bytes a box, the line figures "
                "%.0f of them\n",
                model.rowCount(), heapBytes / 1e6, heapBytes / qMax(1, model.rowCount()),
                statsHeap / qMax(1, model.rowCount()));
    Sample afterBox, idleRefresh;
    for (int i = 0; i < count; ++i) {
        addBox(db, sql, ++lastId);
        afterBox.measure([&] { model.Atualizar(today, 4); });
        idle = true;
        idleRefresh.measure([&] { model.Atualizar(today, 4); });
        idle = false;
    }
    idleRefresh.print("model, refresh with nothing new", 1);
    afterBox.print("model, refresh after one more box (the figures' update included)", 5);
    updates.print("line figures, update per box", 0.1);
    std::printf("line figures: %.3fx the list's refresh after one more box; updates on %d refreshes with "
                "nothing new: %d (target 0)\n",
                figures(updates.elapsed).median / figures(afterBox.elapsed).median, count, updatesWhenIdle);
    if (stats.Total().Caixas != lastId || model.rowCount() > model.Maximo() ||
        model.rowCount() < qMin(lastId, model.Maximo() - model.Maximo() / 100)) {
        std::printf("the figures do not hold the list's boxes\n");
        return 1;
    }

    // An id drawn and never recorded (a box undone, or still in another station's transaction) is
    // watched for a late commit until it is a look-back behind the newest id: a refresh then walks
    // the ids from it on. Put near the far end of the look-back, it shows the most that costs.
    const int gap = TConsultaCaixas::JanelaPadrao - 10;
    ++lastId;
    db.transaction();
    for (int i = 0; i < gap; ++i)
        addBox(db, sql, ++lastId);
    db.commit();
    model.Atualizar(today, 4);
    Sample withGap;
    for (int i = 0; i < count; ++i)
        withGap.measure([&] { model.Atualizar(today, 4); });
    const QByteArray what =
        "model, refresh with nothing new, an id missing " + QByteArray::number(gap) + " ids back";
    withGap.print(what.constData(), 1);

    // The window at an operator's screen size, showing line 4; a refresh counts
    // until the grid has laid out and painted what changed.
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    janela.showNormal();
    janela.resize(1366, 768);
    janela.btnatualizarClick();
    settle();
    refreshes(
        db, sql, lastId, count,
        [&] {
            janela.btnatualizarClick();
            settle();
        },
        "window");
    // The line figures' panel shown: drawn once, its table and charts laid out and painted; then the
    // refreshes again, the panel drawn again when its interval is up.
    janela.btnEstatisticas->click();
    settle();
    Sample drawn;
    for (int i = 0; i < count; ++i)
        drawn.measure([&] {
            janela.pnEstatisticas->Desenhar();
            settle();
        });
    const Figures d = figures(drawn.elapsed), dc = figures(drawn.cpu);
    std::printf("line figures' panel, drawn once: median %.3f ms, p99 %.3f ms (CPU p99 %.3f ms)\n", d.median,
                d.p99, dc.p99);
    std::printf("line figures' panel: drawn at most every %d ms while boxes come, at most %.1f%% of the "
                "window's time (median)\n",
                TPainelEstatisticas::IntervaloDesenho,
                100.0 * d.median / TPainelEstatisticas::IntervaloDesenho);
    refreshes(
        db, sql, lastId, count,
        [&] {
            janela.btnatualizarClick();
            settle();
        },
        "window, line figures shown");
    std::printf("box list: %d rows in the model, %d in the window\n", model.rowCount(),
                janela.cxGrid1->model()->rowCount());
    return 0;
}
