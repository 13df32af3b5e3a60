// The record of printed labels (TEtiquetasImpressas) on real files under the
// label folder: each box's text kept and read back, box numbers that would
// name a file elsewhere, oversized texts, and earlier days' folders removed
// without touching anything the record did not make.

#include "labels/U_EtiquetasImpressas.h"
#include "labels/U_GeraEtiquetaProducao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every file and link below a folder, relative to it, sorted.
QStringList Arvore(const QString &raiz)
{
    QStringList nomes;
    QDirIterator it(raiz, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        nomes << QDir(raiz).relativeFilePath(it.next());
    nomes.sort();
    return nomes;
}

QString Dia(const QDate &d)
{
    return "impressas-" + d.toString("yyyyMMdd");
}

} // namespace

class TestEtiquetasImpressas : public QObject
{
    Q_OBJECT
private slots:
    void registraELe_data();
    void registraELe();
    void removeSoDiasAnterioresDoRegistro();
    void guardaOsDiasDaConfiguracao_data();
    void guardaOsDiasDaConfiguracao();
};

void TestEtiquetasImpressas::registraELe_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<QString>("arquivo"); // in today's folder; empty: none
    const int max = int(TEtiquetasImpressas::TamanhoMaximo);
    QTest::newRow("box number") << "00000777001" << 2000 << "00000777001.zpl";
    QTest::newRow("letters, dash, underscore") << "Cx-12_a" << 10 << "Cx-12_a.zpl";
    QTest::newRow("climbs out") << "../../../../../etc/passwd" << 10 << "_______________etc_passwd.zpl";
    QTest::newRow("absolute") << "/tmp/x" << 10 << "_tmp_x.zpl";
    QTest::newRow("drive and backslashes") << "C:\\x\\y" << 10 << "C__x_y.zpl";
    QTest::newRow("dot names") << ".." << 10 << "__.zpl";
    QTest::newRow("accents and blanks") << "cx ção\t1" << 10 << "cx___o_1.zpl";
    QTest::newRow("NUL inside") << QString::fromUtf8("a\0b", 3) << 10 << "a_b.zpl";
    QTest::newRow("very long") << QString(5000, 'a') << 10 << QString(100, 'a') + ".zpl";
    QTest::newRow("no number") << "" << 10 << "";
    QTest::newRow("at the bound") << "00000777002" << max << "00000777002.zpl";
    QTest::newRow("over the bound") << "00000777003" << max + 1 << "";
}

// A label's text comes back for its box and nowhere else; the signal carries
// the line, the number and the text whatever became of the file.
void TestEtiquetasImpressas::registraELe()
{
    QFETCH(QString, numero);
    QFETCH(int, tamanho);
    QFETCH(QString, arquivo);
    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    qputenv("TMPDIR", raiz.path().toLocal8Bit());
    QVERIFY(PastaEtiquetas().startsWith(raiz.path()));

    QByteArray texto(tamanho, 'x');
    texto.replace(0, 3, "^XA");
    TEtiquetasImpressas *impressas = TEtiquetasImpressas::instancia();
    QSignalSpy spy(impressas, &TEtiquetasImpressas::EtiquetaImpressa);
    impressas->Registrar(4.0L, numero, texto);
    QVERIFY(spy.isEmpty()); // queued, never inside the label job
    QTRY_COMPARE(spy.size(), 1);
    const bool guardado = tamanho <= TEtiquetasImpressas::TamanhoMaximo;
    QCOMPARE(spy[0][0].toDouble(), 4.0);
    QCOMPARE(spy[0][1].toString(), numero);
    QCOMPARE(spy[0][2].toByteArray(), guardado ? texto : QByteArray());

    const QString hoje = "ORVEX/" + Dia(QDate::currentDate()) + "/";
    QCOMPARE(Arvore(raiz.path()), arquivo.isEmpty() ? QStringList() : QStringList{hoje + arquivo});
    QCOMPARE(TEtiquetasImpressas::Ler(numero), arquivo.isEmpty() ? QByteArray() : texto);
    QCOMPARE(TEtiquetasImpressas::Quando(numero).isValid(), !arquivo.isEmpty());
    if (arquivo.isEmpty())
        return;

    // A reprint replaces the box's label; one too large leaves none behind.
    impressas->Registrar(4.0L, numero, "^XA^FDsegunda^FS^XZ\r\n");
    QCOMPARE(TEtiquetasImpressas::Ler(numero), QByteArray("^XA^FDsegunda^FS^XZ\r\n"));
    impressas->Registrar(4.0L, numero, QByteArray(TEtiquetasImpressas::TamanhoMaximo + 1, 'y'));
    QCOMPARE(TEtiquetasImpressas::Ler(numero), QByteArray());
    QTRY_COMPARE(spy.size(), 3);
}

// The first label of a day removes the earlier days' folders, and only those:
// other folders, files and whatever a link in the record's name points to stay.
void TestEtiquetasImpressas::removeSoDiasAnterioresDoRegistro()
{
    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    qputenv("TMPDIR", raiz.path().toLocal8Bit());
    // Today's folder only: every earlier day goes.
    qputenv("PRODUCAO_LABELS_KEPTDAYS", "1");
    const auto semDias = qScopeGuard([] { qunsetenv("PRODUCAO_LABELS_KEPTDAYS"); });
    const QDir dir(raiz.path());
    const QDate hoje = QDate::currentDate();
    const auto criar = [&](const QString &caminho) {
        QVERIFY(dir.mkpath(QFileInfo(dir.filePath(caminho)).path()));
        QFile f(dir.filePath(caminho));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    criar("ORVEX/" + Dia(QDate(2000, 1, 1)) + "/a.zpl");
    criar("ORVEX/" + Dia(hoje.addDays(-1)) + "/b.zpl");
    criar("ORVEX/" + Dia(hoje.addDays(-1)) + "/dentro/c.zpl");
    criar("ORVEX/" + Dia(hoje) + "/d.zpl");
    criar("ORVEX/impressas-abc/e.zpl");
    criar("ORVEX/impressas-2000010/f.zpl");
    criar("ORVEX/outra/g.zpl");
    criar("ORVEX/etiqueta_123");
    criar("fora/h.txt");
    QVERIFY(QFile::link(dir.filePath("fora"), dir.filePath("ORVEX/" + Dia(QDate(1999, 1, 1)))));

    TEtiquetasImpressas::instancia()->Registrar(1.0L, "123", "^XA^XZ\r\n");
    const QString deHoje = "ORVEX/" + Dia(hoje) + "/";
    QStringList ficam{deHoje + "123.zpl",
                      deHoje + "d.zpl",
                      "ORVEX/etiqueta_123",
                      "ORVEX/impressas-2000010/f.zpl",
                      "ORVEX/impressas-abc/e.zpl",
                      "ORVEX/outra/g.zpl",
                      "fora/h.txt"};
    ficam.sort();
    QCOMPARE(Arvore(raiz.path()), ficam);
    QVERIFY(!QFileInfo::exists(dir.filePath("ORVEX/" + Dia(QDate(1999, 1, 1)))));
}

void TestEtiquetasImpressas::guardaOsDiasDaConfiguracao_data()
{
    QTest::addColumn<QByteArray>("dias");
    QTest::addColumn<int>("guardados"); // today's folder and the days before it that stay
    QTest::newRow("default: today and yesterday") << QByteArray() << 2;
    QTest::newRow("today only") << QByteArray("1") << 1;
    QTest::newRow("three days") << QByteArray("3") << 3;
    QTest::newRow("not a number: the default") << QByteArray("dois") << 2;
    QTest::newRow("zero: today all the same") << QByteArray("0") << 1;
}

// The folders of the kept days stay when a new day's first label comes, and a
// box of one of them is still read back (the grid lists yesterday's boxes
// until the window moves to the new day); older ones go.
void TestEtiquetasImpressas::guardaOsDiasDaConfiguracao()
{
    QFETCH(QByteArray, dias);
    QFETCH(int, guardados);
    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    qputenv("TMPDIR", raiz.path().toLocal8Bit());
    if (dias.isNull())
        qunsetenv("PRODUCAO_LABELS_KEPTDAYS");
    else
        qputenv("PRODUCAO_LABELS_KEPTDAYS", dias);
    const auto semDias = qScopeGuard([] { qunsetenv("PRODUCAO_LABELS_KEPTDAYS"); });
    const QDir dir(raiz.path());
    const QDate hoje = QDate::currentDate();
    for (int d = 1; d <= 4; ++d) {
        const QString caminho = "ORVEX/" + Dia(hoje.addDays(-d)) + QString("/caixa%1.zpl").arg(d);
        QVERIFY(dir.mkpath(QFileInfo(dir.filePath(caminho)).path()));
        QFile f(dir.filePath(caminho));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("^XA^FDdia ") + QByteArray::number(d) + "^FS^XZ");
    }
    QCOMPARE(TEtiquetasImpressas::DiasGuardados(), guardados);

    TEtiquetasImpressas::instancia()->Registrar(1.0L, "hoje", "^XA^FDhoje^FS^XZ");
    QCOMPARE(TEtiquetasImpressas::Ler("hoje"), QByteArray("^XA^FDhoje^FS^XZ"));
    for (int d = 1; d <= 4; ++d) {
        const bool fica = d < guardados;
        const QString numero = QString("caixa%1").arg(d);
        QVERIFY2(QFileInfo::exists(dir.filePath("ORVEX/" + Dia(hoje.addDays(-d)))) == fica,
                 qPrintable(numero));
        QCOMPARE(TEtiquetasImpressas::Ler(numero),
                 fica ? QByteArray("^XA^FDdia ") + QByteArray::number(d) + "^FS^XZ" : QByteArray());
        QCOMPARE(TEtiquetasImpressas::Quando(numero).isValid(), fica);
    }
}

QTEST_MAIN(TestEtiquetasImpressas)
#include "test_etiquetas_impressas.moc"
