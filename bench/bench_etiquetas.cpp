// Rendering and sending one box label: a new-style layout (a ZPL template
// with sixteen placeholders over a one-row data query) printed to a device
// port (a named pipe drained by a thread, as a printer takes its bytes), to
// a regular file and, when a private CUPS can be started, to a raw CUPS queue; and an
// old-style layout (records of fields turned into one query) rendered to its
// lines. Goal: render + send under 1 ms per label, excluding the printer.
// Beside the station's routine, the floor: the same statements prepared once
// and run directly, the same replacements and the same write, by hand.
//   bench_etiquetas [LABELS=2000]

#include "bench_figuras.h"
#include "cupsfixture.h"
#include "erpfixture.h"
#include "labels/U_EtiquetaZPL.h"
#include "labels/U_LayoutAntigo.h"
#include "labels/U_ParametrosEtiqueta.h"
#include "labels/U_SaidaImpressora.h"
#include "platform/db/query.h"
#include "shared/U_Datamodule_Library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

Figures measure(int n, const std::function<void()> &work)
{
    for (int i = 0; i < std::min(n / 10 + 1, 50); ++i)
        work(); // warm-up: statements prepared, files opened once
    std::vector<double> ms;
    ms.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return figures(std::move(ms));
}

void print(const char *what, const Figures &f, const Figures *floor = nullptr)
{
    std::printf("  %-52s median %7.3f ms  p99 %7.3f ms", what, f.median, f.p99);
    if (floor && floor->median > 0)
        std::printf("  (%.1fx the floor's median)", f.median / floor->median);
    std::printf("\n");
}

const char *const zpl =
    "^XA^CI28^PW800^LL1200\n"
    "^FO40,40^A0N,40,40^FD<<EMPRESA>>^FS\n"
    "^FO40,100^A0N,30,30^FDProduto: <<CODIGO_PRODUTO>> <<DESCRICAO>>^FS\n"
    "^FO40,150^A0N,30,30^FDPeso liquido: <<PESO_LIQUIDO>> kg  Peso bruto: <<PESO_BRUTO>> kg^FS\n"
    "^FO40,200^A0N,30,30^FDProducao: <<DATA_PRODUCAO>>  Validade: <<DATA_VALIDADE>>^FS\n"
    "^FO40,250^A0N,30,30^FDLote: <<LOTE>>  Caixa: <<NUMERO_CAIXA>>^FS\n"
    "^FO40,300^A0N,30,30^FD<<UNICODE DESCRICAO_HEX>>^FS\n"
    "^FO40,360^BY3^BCN,120,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n"
    "^FO40,560^BY3^BCN,160,Y,N,N^FD>;>8" // GS1-128
    "01<<GTIN>>3102<<PESO_GS1>>11<<DATA_GS1>>17<<VALIDADE_GS1>>10<<LOTE>>^FS\n"
    "^XZ";

const char *const sqlLayout =
    "select e.RAZAO_SOCIAL EMPRESA, p.CODIGO_PRODUTO, p.DESCRICAO, "
    "printf('%.3f', :PESO_LIQUIDO) PESO_LIQUIDO, printf('%.3f', :PESO_BRUTO) PESO_BRUTO, "
    "strftime('%d/%m/%Y', :DATA_PRODUCAO) DATA_PRODUCAO, strftime('%d/%m/%Y', :DATA_VALIDADE) DATA_VALIDADE, "
    "printf('%d', :NUMERO_LOTE) LOTE, :NUMERO_CAIXA NUMERO_CAIXA, "
    "'43004F004E0054005200410046004900C9000000' DESCRICAO_HEX, '0' || p.CODIGO_BARRA GTIN, "
    "printf('%06d', round(:PESO_LIQUIDO * 100)) PESO_GS1, strftime('%y%m%d', :DATA_PRODUCAO) DATA_GS1, "
    "strftime('%y%m%d', :DATA_VALIDADE) VALIDADE_GS1 "
    "from ORVEX_VEN.PRODUTO p, ORVEX_FIS.EMPRESA e "
    "where p.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO and e.CODIGO_EMPRESA = :CODIGO_EMPRESA";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int labels = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    prepareTestEnvironment();
    ErpTestDatabase erp;
    if (!erp.isValid())
        return 1;
    QSqlDatabase host = erp.connect("host");
    TDataModule_Library dm;
    dm.Database1.attach("host");
    ErpTestDatabase::exec(
        host,
        "INSERT INTO ORVEX_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, NOVO_LAYOUT, SQL, "
        "LAYOUT_ETIQUETA) VALUES (990, 'BENCH', 1, 1, ?, ?)",
        {QString::fromLatin1(sqlLayout), QString::fromLatin1(zpl)});

    TEtiqueta e;
    e.sequencialProduto = 1;
    e.numeroCaixa = "00000042001";
    e.pesoLiquido = 18.25L;
    e.pesoBruto = 18.75L;
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.dataValidade = QDateTime(QDate(2027, 3, 15), QTime(0, 0));
    e.numeroLote = 1215;
    e.idLinhaProducao = 4;
    e.codigoEmpresa = 1;

    QTemporaryDir dir;
    const QString porta = dir.filePath("lp0");
    ::mkfifo(porta.toLocal8Bit().constData(), 0600);
    std::atomic<bool> fim = false;
    std::unique_ptr<QThread> impressora(QThread::create([&] {
        while (!fim) {
            QFile f(porta);
            if (!f.open(QIODevice::ReadOnly))
                return;
            f.readAll();
        }
    }));
    impressora->start();
    std::printf("bench_etiquetas: %d labels per figure\n", labels);
    std::printf("new-style label, rendered and sent to a device port:\n");

    const Figures estacao = measure(labels, [&] {
        TParametrosEtiquetaList lista;
        PreencherParametrosEtiqueta(lista, e, QString::fromLatin1(sqlLayout), "Data_Base");
        ImprimirEtiquetaZPL(lista, porta, {}, {}, 990);
    });

    // The floor: what any program must do for the same label on the same
    // database: the layout's row, the data row, the last-use stamp, the
    // replacements and one write, with every statement prepared once.
    QSqlQuery layout(host), dados(host), uso(host);
    layout.prepare("SELECT SQL, LAYOUT_ETIQUETA FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = ?");
    dados.prepare(QString::fromLatin1(sqlLayout));
    uso.prepare("SELECT orvex_ven_pkg_layout_exp_setar_data_utilizacao(?)");
    const Figures piso = measure(labels, [&] {
        layout.bindValue(0, 990);
        layout.exec();
        layout.next();
        QString texto = layout.value(1).toString();
        layout.finish();
        dados.bindValue(":PESO_LIQUIDO", 18.25);
        dados.bindValue(":PESO_BRUTO", 18.75);
        dados.bindValue(":DATA_PRODUCAO", "2026-12-15T06:30:00.000");
        dados.bindValue(":DATA_VALIDADE", "2027-03-15T00:00:00.000");
        dados.bindValue(":NUMERO_LOTE", 1215.0);
        dados.bindValue(":NUMERO_CAIXA", "00000042001");
        dados.bindValue(":SEQUENCIAL_PRODUTO", 1.0);
        dados.bindValue(":CODIGO_EMPRESA", 1.0);
        dados.exec();
        while (dados.next()) {
            for (int i = 0; i < dados.record().count(); ++i)
                texto.replace("<<" + dados.record().fieldName(i) + ">>", dados.value(i).toString());
            QFile f(porta);
            f.open(QIODevice::WriteOnly);
            f.write(texto.toUtf8() + "\r\n");
        }
        dados.finish();
        uso.bindValue(0, 990);
        uso.exec();
        uso.finish();
    });
    // Every label stamps its layout's last use: one commit, which
    // both sides pay and which is the database's, not the rendering's.
    const Figures carimbo = measure(labels, [&] {
        uso.bindValue(0, 990);
        uso.exec();
        uso.finish();
    });
    print("the station's routine", estacao, &piso);
    print("floor: same statements and write, by hand", piso);
    print("of which the last-use stamp (one commit)", carimbo);
    std::printf("  render + send without the stamp: station %.3f ms, floor %.3f ms (medians)\n",
                estacao.median - carimbo.median, piso.median - carimbo.median);

    // A regular file as the port is rewritten for every label, and the file
    // system may flush a file truncated on rewrite: the disk's time, not ours.
    // The file is the port through the installation's alias, as a station's would be.
    const QString arquivo = dir.filePath("etiqueta.prn");
    qputenv("PRODUCAO_PRINTER_ARQUIVO", arquivo.toLocal8Bit());
    std::printf("the same label to a regular file as the port:\n");
    print("the station's routine", measure(labels / 4, [&] {
              TParametrosEtiquetaList lista;
              PreencherParametrosEtiqueta(lista, e, QString::fromLatin1(sqlLayout), "Data_Base");
              ImprimirEtiquetaZPL(lista, "ARQUIVO", {}, {}, 990);
          }));

    // A raw job to a CUPS queue ("GENERIC"): the job's creation, its bytes
    // and its end are round trips to the scheduler, which is the spooler's
    // time; the floor is the same raw job of the finished text, by hand.
    CupsFixture cups;
    if (!cups.error().isEmpty() || cups.addFileQueue("ZEBRA_GENERIC").isEmpty()) {
        std::printf("CUPS raw queue: skipped (%s)\n", qPrintable(cups.error()));
    } else {
        std::printf("the same label as a raw job to a CUPS queue (private cupsd):\n");
        const int jobs = std::max(10, labels / 10);
        const Figures raw = measure(jobs, [&] {
            TParametrosEtiquetaList lista;
            PreencherParametrosEtiqueta(lista, e, QString::fromLatin1(sqlLayout), "Data_Base");
            ImprimirEtiquetaZPL(lista, "GENERIC", {}, {}, 990);
        });
        const QByteArray pronto = QByteArray(900, 'x');
        const Figures rawPiso =
            measure(jobs, [&] { ImprimirRawSpooler("Generic", QString::fromLatin1(pronto)); });
        print("the station's routine", raw, &rawPiso);
        print("floor: a raw job of a finished text", rawPiso);
        cups.waitIdle("ZEBRA_GENERIC");
    }

    // An old-style layout: eight records of three fields (constants, padded
    // and trimmed texts, numbers and dates in Oracle format models) over the
    // same data query, rendered to its lines. The floor runs the select list
    // the layout comes to, prepared once, and joins each record's columns.
    ErpTestDatabase::exec(host,
                          "INSERT INTO ORVEX_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, NOVO_LAYOUT, "
                          "SQL) VALUES (991, 'BENCH ANTIGO', 1, 0, ?)",
                          {QString::fromLatin1(sqlLayout)});
    const char *const campos[][4] = {
        // TIPO, FORMATO, TAMANHO, CONTEUDO
        {"C", "", "", "^XA^CI28"},
        {"C", "", "", "^FO40,40^A0N,40,40^FD"},
        {"V", "", "", "EMPRESA"},
        {"V", "", "12", "CODIGO_PRODUTO"},
        {"V", "", "40", "DESCRICAO"},
        {"C", "", "", "^FS"},
        {"C", "", "", "^FO40,150^FDPL "},
        {"V", "", "10", "PESO_LIQUIDO"},
        {"C", "", "", "^FS"},
        {"C", "", "", "^FO40,200^FDPB "},
        {"V", "", "10", "PESO_BRUTO"},
        {"C", "", "", "^FS"},
        {"C", "", "", "^FO40,250^FD"},
        {"V", "", "", "DATA_PRODUCAO"},
        {"V", "", "", "DATA_VALIDADE"},
        {"C", "", "", "^FO40,300^FD"},
        {"V", "", "", "LOTE"},
        {"C", "", "", "^FS"},
        {"C", "", "", "^FO40,360^BCN,120^FD"},
        {"V", "", "", "NUMERO_CAIXA"},
        {"C", "", "", "^FS"},
        {"C", "", "", "^FO40,560^FD"},
        {"V", "", "", "GTIN"},
        {"C", "", "", "^FS^XZ"},
    };
    for (int r = 0; r < 8; ++r) {
        ErpTestDatabase::exec(
            host,
            "INSERT INTO ORVEX_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, ID_LAYOUT_EXP, "
            "ORDEM, FIXO) VALUES (?, 991, ?, ?)",
            {9910 + r, r + 1, r % 2});
        for (int c = 0; c < 3; ++c) {
            const auto &k = campos[r * 3 + c];
            ErpTestDatabase::exec(
                host,
                "INSERT INTO ORVEX_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, ID_LAYOUT_EXP_REGISTRO, ORDEM, "
                "TIPO, "
                "FORMATO, TAMANHO, CONTEUDO, ELIMINA_ESPACO_VAZIO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {99100 + r * 3 + c, 9910 + r, c + 1, k[0], k[1], *k[2] ? QVariant(k[2]) : QVariant(), k[3],
                 *k[2] ? 0 : 1});
        }
    }
    std::printf("an old-style layout (8 records, 24 fields) rendered to its lines:\n");
    int linhas = 0;
    const Figures antigo = measure(labels, [&] {
        linhas = RenderizarLayoutAntigo(991, QString::fromLatin1(sqlLayout), e, "Data_Base").linhas.size();
    });

    // The floor: the statement the layout comes to, made once from the same
    // field expressions and prepared once, its record columns joined by hand.
    platform::db::Query dadosAntigos("Data_Base");
    dadosAntigos.setSql(QString::fromLatin1(sqlLayout));
    const QList<TParametrosEtiqueta> valores =
        ParametrosOferecidos(e, QString::fromLatin1(sqlLayout), "Data_Base", true);
    for (const TParametrosEtiqueta &p : valores)
        VincularParametro(dadosAntigos.paramByName(p.nome), p.tipoDados, p.valor);
    dadosAntigos.open();
    QStringList expressoes;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 3; ++c) {
            const auto &k = campos[r * 3 + c];
            TCampoLayout campo;
            campo.ordemRegistro = QString::number(r + 1);
            campo.tipo = k[0];
            campo.formato = k[1];
            campo.tamanho = k[2];
            campo.conteudo = k[3];
            campo.eliminaEspacoVazio = !*k[2];
            campo.fixo = r % 2;
            platform::db::ColumnKind tipo = platform::db::ColumnKind::Text;
            for (int i = 0; i < dadosAntigos.fieldCount(); ++i) {
                if (dadosAntigos.field(i).name() == campo.conteudo)
                    tipo = dadosAntigos.columnKind(i);
            }
            expressoes << MontarCampoLayout(campo, tipo, dadosAntigos.dialect());
        }
    }
    dadosAntigos.close();
    QSqlQuery final(host);
    final.prepare("SELECT " + expressoes.join(", \r") + "   FROM (" + QString::fromLatin1(sqlLayout) + ")");
    const Figures antigoPiso = measure(labels, [&] {
        for (const TParametrosEtiqueta &p : valores)
            final.bindValue(":" + p.nome, p.valor);
        final.exec();
        QStringList saida;
        while (final.next()) {
            const QSqlRecord rec = final.record();
            QString linha, chave = rec.fieldName(0).section('_', 0, 0);
            for (int i = 0; i < rec.count(); ++i) {
                const QString k = rec.fieldName(i).section('_', 0, 0);
                if (k != chave) {
                    saida << linha.trimmed();
                    linha.clear();
                    chave = k;
                }
                linha += final.value(i).toString();
            }
            saida << linha.trimmed();
        }
        final.finish();
        linhas = int(saida.size());
    });
    print("the station's renderer", antigo, &antigoPiso);
    print("floor: the statement it comes to, prepared once", antigoPiso);
    std::printf("  (%d lines per label)\n", linhas);
    fim = true;
    QFile f(porta);
    f.open(QIODevice::WriteOnly); // lets the drain see its end
    f.close();
    impressora->wait();
    return 0;
}
