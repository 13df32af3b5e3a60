// Box label jobs as the station hands them over, on the demo database's box
// label, printed to a device port (a named pipe drained by a thread, as a
// printer takes its bytes):
//  - labels per second with the operator's 800 ms confirmation pause and
//    without it (a burst of jobs, first handed over to last bytes out);
//  - the time from an accepted box's record (its commit) to its label's bytes
//    at the port, one box at a time, beside the floor of the same commit and
//    the finished label written to the same pipe by a thread woken for it;
//  - threads and memory while a label message waits for the operator and
//    1,000 boxes arrive, handed over as the reading thread does (it waits
//    while 256 jobs are pending), beside one blocked thread per box.
//   bench_fila_etiquetas [LABELS=300] [PAUSED_LABELS=8] [BOXES=1000]

#include "bench_figuras.h"
#include "erpfixture.h"
#include "etiquetademo.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Relogio = std::chrono::steady_clock;

double Ms(Relogio::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The printer: a named pipe read by a thread that notes when each label
// (one text ending in CR LF) has come.
class Impressora
{
public:
    explicit Impressora(const QString &caminho) : m_caminho(caminho)
    {
        ::mkfifo(caminho.toLocal8Bit().constData(), 0600);
        m_leitor.reset(QThread::create([this] {
            QByteArray resto;
            while (!m_fim) {
                QFile f(m_caminho);
                if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    return;
                char bloco[65536];
                qint64 n;
                while ((n = f.read(bloco, sizeof bloco)) > 0) {
                    resto.append(bloco, n);
                    for (qsizetype fim; (fim = resto.indexOf("\r\n")) >= 0;) {
                        resto.remove(0, fim + 2);
                        {
                            QMutexLocker trava(&m_mutex);
                            m_chegadas.push_back(Relogio::now());
                        }
                        // Wakes the main thread's event loop, as any event would.
                        QMetaObject::invokeMethod(
                            qApp, [] {}, Qt::QueuedConnection);
                    }
                }
            }
        }));
        m_leitor->start();
    }
    ~Impressora()
    {
        m_fim = true;
        QFile f(m_caminho);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        m_leitor->wait();
    }
    const QString &caminho() const { return m_caminho; }
    int recebidas()
    {
        QMutexLocker trava(&m_mutex);
        return int(m_chegadas.size());
    }
    Relogio::time_point chegada(int i)
    {
        QMutexLocker trava(&m_mutex);
        return m_chegadas.at(size_t(i));
    }
    // Waits until `n` labels came, serving this thread's events meanwhile (the
    // jobs' window steps) as an idle window's event loop does: woken by each
    // event, never polling.
    bool aguardar(int n, int ms = 600000)
    {
        QElapsedTimer t;
        t.start();
        QTimer vigia; // wakes the loop now and then, so that the time limit holds
        vigia.start(100);
        while (recebidas() < n) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

private:
    QString m_caminho;
    std::atomic<bool> m_fim = false;
    QMutex m_mutex;
    std::vector<Relogio::time_point> m_chegadas;
    std::unique_ptr<QThread> m_leitor;
};

// A field of /proc/self/status, in its unit (kB for memory).
long Status(const char *campo)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linha : f.readAll().split('\n'))
        if (linha.startsWith(campo))
            return linha.mid(qstrlen(campo)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The operator: while a message window waits (its own event loop turning,
// as a modal dialog's does), `enquantoEspera` runs; the answer comes when it
// returns.
class Operador : public platform::ui::MessageRecorder
{
public:
    void recordWindow(QWidget *, const platform::ui::Message &) override
    {
        if (auto f = std::exchange(enquantoEspera, nullptr))
            f();
    }
    std::function<void()> enquantoEspera;
};

TEtiqueta Caixa(const QString &porta, int n)
{
    return EtiquetaDemo(porta, QString::number(42000000 + n).rightJustified(11, u'0'));
}

// Labels per second of a burst of `n` jobs.
double Rajada(Impressora &impressora, int n)
{
    const int antes = impressora.recebidas();
    const auto inicio = Relogio::now();
    for (int i = 0; i < n; ++i)
        TGeraEtiquetaTesteira::CriarEtq(Caixa(impressora.caminho(), i));
    if (!impressora.aguardar(antes + n))
        return 0;
    return n / (Ms(impressora.chegada(antes + n - 1) - inicio) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    // No screen needed, as the other benchmarks that open windows.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int labels = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int pausadas = argc > 2 ? std::max(2, std::atoi(argv[2])) : 8;
    const int caixas = argc > 3 ? std::max(300, std::atoi(argv[3])) : 1000;
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    prepareTestEnvironment();
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    QSqlDatabase host = erp.connect("host");
    TDataModule_Library dm;
    dm.Database1.attach("host");
    Operador operador;
    platform::ui::MessageService::installRecorder(&operador);
    Impressora impressora(dir.filePath("lp0"));

    std::printf("bench_fila_etiquetas: the demo box label to a device port\n");
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    Rajada(impressora, 20); // warm-up
    const double semPausa = Rajada(impressora, labels);
    std::printf("  labels per second, no confirmation pause (%d labels):      %8.1f\n", labels, semPausa);
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "800");
    const double comPausa = Rajada(impressora, pausadas);
    std::printf("  labels per second, 800 ms confirmation pause (%d labels):   %8.2f\n", pausadas, comPausa);
    std::printf("  a line of 150 boxes per minute needs 2.50 labels per second\n");
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");

    // Record to label: the box's record committed, its job handed over, its
    // bytes at the port; one box at a time.
    std::vector<double> latencias, piso;
    QSqlQuery gravar(host);
    gravar.prepare("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                   "STRING_PLC, MENSAGEM_ERRO, DATA_CRIACAO) VALUES (?, 4, 'bench', 'Gerado Lote Entrada', "
                   "CURRENT_TIMESTAMP)");
    int id = 900000000;
    const auto registrar = [&] {
        host.transaction();
        gravar.addBindValue(++id);
        gravar.exec();
        host.commit();
        return Relogio::now();
    };
    QByteArray pronta;
    {
        // A file as the port goes through the installation's alias.
        qputenv("PRODUCAO_PRINTER_PRONTA", dir.filePath("pronta.zpl").toLocal8Bit());
        const TEtiqueta e = Caixa(QStringLiteral("PRONTA"), 0);
        const auto fim = TGeraEtiquetaTesteira::CriarEtq(e);
        while (!fim->FprocessoTerminado())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (int i = 0; i < labels; ++i) {
        const int antes = impressora.recebidas();
        const auto gravado = registrar();
        TGeraEtiquetaTesteira::CriarEtq(Caixa(impressora.caminho(), i));
        if (!impressora.aguardar(antes + 1))
            return 1;
        latencias.push_back(Ms(impressora.chegada(antes) - gravado));
    }
    {
        QFile f(dir.filePath("pronta.zpl"));
        if (f.open(QIODevice::ReadOnly))
            pronta = f.readAll();
    }
    // The floor: a thread already waiting, as the label worker is, woken to
    // write the finished label.
    QSemaphore pedido;
    std::atomic<bool> sair = false;
    std::thread escritor([&] {
        for (;;) {
            pedido.acquire();
            if (sair)
                return;
            QFile f(impressora.caminho());
            if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                f.write(pronta);
        }
    });
    for (int i = 0; i < labels; ++i) {
        const int antes = impressora.recebidas();
        const auto gravado = registrar();
        pedido.release();
        if (!impressora.aguardar(antes + 1))
            return 1;
        piso.push_back(Ms(impressora.chegada(antes) - gravado));
    }
    sair = true;
    pedido.release();
    escritor.join();
    const Figures l = figures(latencias), p = figures(piso);
    std::printf(
        "  record to label bytes at the port:  median %7.3f ms  p99 %7.3f ms  (%.1fx the floor's median)\n",
        l.median, l.p99, l.median / p.median);
    std::printf(
        "  floor, the finished label written by a waiting thread woken:  median %7.3f ms  p99 %7.3f ms\n",
        p.median, p.p99);

    // A message waits for the operator while the boxes keep coming.
    const long threads0 = Status("Threads:"), rss0 = Status("VmRSS:");
    std::atomic<int> entregues = 0;
    std::atomic<bool> parar = false;
    const int recebidasAntes = impressora.recebidas();
    std::thread leitura;
    long threads1 = 0, rss1 = 0;
    int pendentes = 0, trabalhadores = 0, retidas = 0;
    bool esperou = false;
    operador.enquantoEspera = [&] {
        esperou = true;
        leitura = std::thread([&] {
            for (int i = 1; i <= caixas && !parar; ++i) {
                if (!TGeraEtiquetaTesteira::AguardarVaga(256, parar))
                    break;
                TGeraEtiquetaTesteira::CriarEtq(Caixa(impressora.caminho(), i));
                ++entregues;
            }
        });
        // The boxes come for a while; the reading thread is held at the limit.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        threads1 = Status("Threads:");
        rss1 = Status("VmRSS:");
        pendentes = TGeraEtiquetaTesteira::JobsPendentes();
        trabalhadores = TGeraEtiquetaTesteira::ThreadsAtivas();
        retidas = entregues;
    };
    // The first label cannot reach its port: its message waits.
    TGeraEtiquetaTesteira::CriarEtq(Caixa(dir.filePath("sem-pasta/lp0"), 0));
    while (!esperou)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto liberado = Relogio::now();
    if (!impressora.aguardar(recebidasAntes + caixas))
        return 1;
    leitura.join();
    const double escoar = Ms(Relogio::now() - liberado);
    while (TGeraEtiquetaTesteira::ThreadsAtivas() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const long threads2 = Status("Threads:"), rss2 = Status("VmRSS:");
    std::printf("a label message waits while %d boxes arrive (the reading thread waits at 256 pending):\n",
                caixas);
    std::printf("  while it waits: %d boxes handed over, %d jobs pending, %d label workers; process threads "
                "%ld -> %ld, RSS %ld kB -> %ld kB (+%ld kB)\n",
                retidas, pendentes, trabalhadores, threads0, threads1, rss0, rss1, rss1 - rss0);
    std::printf("  once the operator answers: all %d labels out in %.0f ms; threads %ld, RSS %ld kB\n",
                caixas, escoar, threads2, rss2);

    // The other way: one thread per job, each blocked on the print lock.
    {
        QMutex trava;
        trava.lock();
        std::atomic<int> prontas = 0;
        std::vector<std::unique_ptr<QThread>> bloqueadas;
        for (int i = 0; i < caixas; ++i) {
            const TEtiqueta job = Caixa(impressora.caminho(), i);
            bloqueadas.emplace_back(QThread::create([&trava, &prontas, job] {
                ++prontas;
                QMutexLocker espera(&trava);
                (void)job.numeroCaixa;
            }));
            bloqueadas.back()->start();
        }
        while (prontas < caixas)
            QThread::msleep(5);
        QThread::msleep(200);
        const long threads3 = Status("Threads:"), rss3 = Status("VmRSS:");
        trava.unlock();
        for (auto &b : bloqueadas)
            b->wait();
        std::printf("  one blocked thread per box instead: process threads %ld, RSS %ld kB (+%ld kB over the "
                    "idle process)\n",
                    threads3, rss3, rss3 - rss2);
    }
    platform::ui::MessageService::installRecorder(nullptr);
    TGeraEtiquetaTesteira::Encerrar(10000);
    return 0;
}
