// An "Asuan" station against its PLC: the CPU the running station uses while
// no box comes (it polls the PLC's data-ready flag), and the time from the
// flag's rise to the station's first read of the box's data tags. Beside
// them, in the same run, the floor of the same work: a bare loop that polls
// the flag through the same library with the same pause and reads the first
// data tag on a rise, with no station around it.
//   bench_asuan [IDLE_SECONDS=10] [RISES=200]

#include "erpfixture.h"
#include "platform/opc/wtclient.h"
#include "platform/ui/messages.h"
#include "plctagserverthread.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using Relogio = std::chrono::steady_clock;

double cpuProcesso()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double cpuThread()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double percentil(std::vector<double> v, double f)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(f * double(v.size())))];
}

QStringList Itens()
{
    QStringList n{"DSR", "DTR"};
    for (int i = 0; i < 32; ++i)
        n << QString("DADOS[%1]").arg(i);
    return n;
}

// Times each rise of DTR (set on the server's thread) to the next read of DADOS[0].
struct Subidas
{
    std::atomic<Relogio::time_point::rep> subiu{0};
    std::vector<double> ms;
    QMutex mutex;
    void lido()
    {
        const auto t = subiu.exchange(0);
        if (t == 0)
            return;
        QMutexLocker l(&mutex);
        ms.push_back(double(Relogio::now().time_since_epoch().count() - t) / 1e6);
    }
};

// On the server's thread.
void subirNoServidor(sim::PlcTagServerThread &plc, Subidas &s)
{
    plc.server().setValue("DTR", "1");
    s.subiu = Relogio::now().time_since_epoch().count();
}

void subir(sim::PlcTagServerThread &plc, Subidas &s)
{
    plc.run([&] { subirNoServidor(plc, s); });
}

int lidas(sim::PlcTagServerThread &plc)
{
    int n = 0;
    for (const QString &e : plc.log())
        n += e.startsWith(QLatin1String("R DADOS[0]=")) ? 1 : 0;
    return n;
}

// Waits, serving events, until `pronto` holds; false after `ms`.
bool esperar(const std::function<bool()> &pronto, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pronto()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The station's CPU over `segundos`: the process's less the PLC thread's.
double cpuEstacao(sim::PlcTagServerThread &plc, int segundos)
{
    double servidor0 = 0, servidor1 = 0;
    plc.run([&] { servidor0 = cpuThread(); });
    const double p0 = cpuProcesso();
    QElapsedTimer t;
    t.start();
    // The window's thread waits in its event loop, as in the host (a test's
    // qWait would wake it every few ms).
    QEventLoop espera;
    QTimer::singleShot(segundos * 1000, &espera, &QEventLoop::quit);
    espera.exec();
    const double p1 = cpuProcesso();
    plc.run([&] { servidor1 = cpuThread(); });
    return 100.0 * ((p1 - p0) - (servidor1 - servidor0)) / (double(t.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int segundos = argc > 1 ? QString(argv[1]).toInt() : 10;
    const int subidas = argc > 2 ? QString(argv[2]).toInt() : 200;
    QTemporaryDir tmp;
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("TMPDIR", tmp.path().toUtf8());
    platform::ui::MessageRecorder recorder;
    platform::ui::MessageService::installRecorder(&recorder);

    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    QSqlDatabase host = erp.connect("host");
    sim::PlcTagServerThread plc(Itens(), {"DTR", "DADOS[0]"});
    bool perdida = false;
    Subidas estacao;
    plc.onEntry = [&estacao](const QString &e) {
        if (e.startsWith("R DADOS[0]"))
            estacao.lido();
    };
    ErpTestDatabase::exec(
        host,
        "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ?, PLC_TAG_IDENTIFICADOR = 'DTR', "
        "PLC_TAG_READ_ITEM1 = 'DADOS', PLC_TAG_WRITE_ITEM1 = 'DSR' "
        "WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1",
        {plc.serverName()});
    plc.setValue("DTR", "0");
    double cpuIdle = 0;
    {
        TDataModule_Library dm;
        dm.Database1.attach("host");
        auto *janela = new TF_ProducaoAutomatizada;
        janela->show();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText("LINHA 01", Qt::MatchStartsWith));
        janela->btnInicio->click();
        if (!janela->ThreadAtual()) {
            std::fprintf(stderr, "bench_asuan: the station did not start\n");
            delete janela;
            return 1;
        }
        QTest::qWait(1000);
        cpuIdle = cpuEstacao(plc, segundos);

        // Each rise carries a box the ERP does not know (its record is quick
        // to write and says ERROR_0004). The PLC keeps the handshake as a
        // fast one would, on its server's thread: DTR falls as soon as the
        // station says it is busy (DSR "0"), and the next box rises 0 to 10 ms
        // after the station says it is free (DSR "1"), at any moment of the
        // station's pause.
        const QString caixa = "0000123459999999999R1002%20500g";
        plc.run([&] {
            for (int i = 0; i < 32; ++i)
                plc.server().setValue(QString("DADOS[%1]").arg(i),
                                      i < caixa.size() ? QString::number(caixa.at(i).unicode()) : QString());
        });
        std::atomic<int> enviadas{0};
        QMetaObject::Connection ligacao;
        plc.run([&] {
            sim::PlcTagServer &s = plc.server();
            ligacao = QObject::connect(
                &s, &sim::PlcTagServer::itemWritten, &s,
                [&](const QString &nome, const QString &valor) {
                    if (nome != QLatin1String("DSR") || enviadas == 0)
                        return;
                    if (valor == QLatin1String("0")) {
                        s.setValue("DTR", "0");
                        return;
                    }
                    if (valor != QLatin1String("1") || enviadas >= subidas)
                        return;
                    ++enviadas;
                    const int atraso = std::rand() % 11;
                    if (atraso == 0)
                        subirNoServidor(plc, estacao);
                    else
                        QTimer::singleShot(atraso, Qt::PreciseTimer, &s,
                                           [&] { subirNoServidor(plc, estacao); });
                },
                Qt::DirectConnection);
        });
        enviadas = 1;
        subir(plc, estacao);
        // A rise the station does not take stalls the line: reported, and the
        // figures of the boxes before it still printed.
        for (int feitas = 0; feitas < subidas; feitas = lidas(plc)) {
            if (!esperar([&] { return lidas(plc) > feitas; })) {
                std::fprintf(stderr, "bench_asuan: box %d was not taken\n", feitas + 1);
                perdida = true;
                break;
            }
        }
        // The last box done before the station stops.
        if (!perdida)
            esperar([&] { return plc.count("W DSR=1") > subidas; });
        janela->close();
        delete janela;
        TThreadLeitura::EncerrarTodas();
        plc.run([&] { QObject::disconnect(ligacao); });
    }

    // The floor: the same polls from a bare loop on a thread of its own.
    platform::opc::WtClient &b = platform::opc::WtClient::instance();
    Subidas piso;
    plc.onEntry = [&piso](const QString &e) {
        if (e.startsWith("R DADOS[0]"))
            piso.lido();
    };
    std::atomic<bool> parar{false};
    std::atomic<double> cpuPiso{0};
    std::atomic<int> lidas{0};
    const QByteArray servidor = plc.serverName().toLatin1();
    std::thread laco([&] {
        int32_t taxa = 0;
        float banda = 0;
        const int32_t c = b.ConnectOPC("", servidor.constData(), -1);
        const int32_t g = b.AddOPCGroup(c, "", &taxa, &banda);
        const int32_t dtr = b.AddOPCItem(c, g, "DTR");
        const int32_t dado = b.AddOPCItem(c, g, "DADOS[0]");
        char anterior = '1';
        const double inicio = cpuThread();
        while (!parar) {
            WTVariant v{};
            WTFileTime quando{};
            int32_t q = 0;
            b.ReadOPCItem(c, g, dtr, &v, &quando, &q);
            const char agora = v.texto[0];
            if (agora == '1' && anterior == '0') {
                b.ReadOPCItem(c, g, dado, &v, &quando, &q);
                ++lidas;
            }
            anterior = agora;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cpuPiso = cpuThread() - inicio;
        b.DisconnectOPC(c);
    });
    QElapsedTimer t;
    t.start();
    QThread::sleep(static_cast<unsigned long>(segundos));
    const double janela = double(t.elapsed()) / 1000.0;
    for (int i = 0; i < subidas; ++i) {
        const int antes = lidas;
        subir(plc, piso);
        esperar([&] { return lidas > antes; });
        plc.setValue("DTR", "0");
        QThread::msleep(25);
    }
    parar = true;
    laco.join();
    const double pisoIdle = 100.0 * cpuPiso / (janela + double(subidas) * 0.03);

    std::printf("bench_asuan: idle station polling the PLC every 10 ms: %.3f %% of a core "
                "(goal < 0.5 %%); bare poll loop %.3f %% (ratio %.1f)\n",
                cpuIdle, pisoIdle, pisoIdle > 0 ? cpuIdle / pisoIdle : 0.0);
    std::printf(
        "bench_asuan: DTR rise to the first data read, %d rises: station median %.2f ms, p99 %.2f ms, "
        "max %.2f ms (goal <= 20 ms); bare loop median %.2f ms, p99 %.2f ms\n",
        int(estacao.ms.size()), percentil(estacao.ms, 0.5), percentil(estacao.ms, 0.99),
        percentil(estacao.ms, 1.0), percentil(piso.ms, 0.5), percentil(piso.ms, 0.99));
    host = QSqlDatabase();
    ErpTestDatabase::disconnect("host");
    return perdida ? 1 : 0;
}
