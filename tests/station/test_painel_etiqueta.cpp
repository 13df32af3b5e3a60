// The station window's label panel on a real ERP database: labels printed by
// real label jobs (the demo box label, to a file port) reach the panel of the
// window's line, whose picture a scanner reads as the box's number; a row's
// double-click shows that box's label, or says there is none.

#include "codigosbarras.h"
#include "erpfixture.h"
#include "labels/U_EtiquetasImpressas.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEtiqueta.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using platform::ui::MessageRecorder;
using platform::ui::MessageService;

// Drives a real station window over a test database and reads barcodes back from the pictures it
// shows. initTestCase sets the environment, installs the message recorder and opens the database;
// Imprimir then runs a label job to its end, which TEtiquetasImpressas announces by a signal. The
// tests share the connection, the temporary folder and the recorder, so a message left by one
// would show up in the other. Results of prints and double-clicks come through the event loop, so
// the checks that depend on them wait with QTRY macros.
class TestPainelEtiqueta : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelShowsTheLastLabelOfTheLine();
    void doubleClickShowsTheBoxLabel();

private:
    // Prints the demo box label of a box on a line through a real label job.
    void Imprimir(double linha, const QString &numero);
    // The barcodes a scanner reads in a picture.
    QStringList Codigos(const QImage &imagem);
    void Escolher(TF_ProducaoAutomatizada &janela, const QString &linha);
    // Gives a point in the coordinates of the grid's viewport, or (-1, -1) when no row has the
    // box.
    QPoint CentroDaCaixa(TF_ProducaoAutomatizada &janela, const QString &numero);
    void DuploClique(TF_ProducaoAutomatizada &janela, const QPoint &ponto);

    // Members are destroyed from last to first, so the data module goes before the database it
    // works on.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    QTemporaryDir m_dir;
    MessageRecorder m_mensagens;
    // Numbers the saved pictures, so that one never overwrites another.
    int m_imagens = 0;
};

void TestPainelEtiqueta::initTestCase()
{
    // A skip in initTestCase skips the test slots as well, since their picture checks need a
    // barcode reader.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs zbar-tools)");
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    MessageService::installRecorder(&m_mensagens);
    // The environment is set before openHost, so that the values are in place when the data module
    // comes up.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    qputenv("PRODUCAO_LABELS_CONFIRMATIONPAUSEMS", "0");
    // On Unix, Qt takes its temporary path from TMPDIR, so temporary files land in a folder that
    // is removed with the test object.
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    // The printer is a file, through the installation's alias.
    qputenv("PRODUCAO_PRINTER_LP0", m_dir.filePath("lp0.prn").toLocal8Bit());
    // A value inherited from the shell that runs the tests must not reach the code under test.
    qunsetenv("ClientName");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestPainelEtiqueta::cleanupTestCase()
{
    // The label worker and its connection go before the database.
    TGeraEtiquetaTesteira::Encerrar(30000);
    // The recorder is a member of this object, so the service must let go of its pointer before
    // the object is destroyed.
    MessageService::installRecorder(nullptr);
    closeHost(m_host, m_dm);
}

void TestPainelEtiqueta::Imprimir(double linha, const QString &numero)
{
    // A failed QVERIFY in this helper returns from the helper alone. The calling test goes on,
    // although it is already marked as failed.
    TEtiqueta e;
    e.qtdEtiquetas = 1;
    e.numeroCaixa = numero;
    e.imprimeTesteira = true;
    e.portaImpressora = "LP0";
    e.idLayoutImpressao = 5;
    e.codigoProduto = "12345";
    // The internal product number is looked up by product code, so the test does not rely on the
    // number the database gave it.
    e.sequencialProduto =
        ErpTestDatabase::scalar(
            m_host, "SELECT SEQUENCIAL_PRODUTO FROM ORVEX_VEN.PRODUTO WHERE CODIGO_PRODUTO = 12345")
            .toDouble();
    e.idLinhaProducao = linha;
    // The company is read from the line's own record, so the label's line and company agree.
    e.codigoEmpresa = ErpTestDatabase::scalar(
        m_host, "SELECT CODIGO_EMPRESA FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = ?", {linha});
    e.qtdPC = 3;
    e.pesoLiquido = 18.25L;
    e.pesoBruto = 18.75L;
    e.dataProducao = QDateTime::currentDateTime();
    e.dataImpressa = e.dataProducao;
    e.dataValidade = e.dataProducao.addDays(90);
    e.numeroLote = 42;
    // The spy is in place before the job starts; a signal sent earlier would be missed and the
    // last wait would time out.
    QSignalSpy impressa(TEtiquetasImpressas::instancia(), &TEtiquetasImpressas::EtiquetaImpressa);
    const auto c = TGeraEtiquetaTesteira::CriarEtq(e);
    // The wait keeps the event loop running for up to 20 seconds, so what the label worker posts
    // to this thread is delivered meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(c->FprocessoTerminado(), 20000);
    // On failure the first recorded message explains why; value(0) gives an empty one when nothing
    // was recorded.
    QVERIFY2(c->retornoValidacaoTesteira(), qPrintable(m_mensagens.messages().value(0).text));
    // The job's end and its announcement are separate events, so the signal gets a wait of its
    // own.
    QTRY_COMPARE(impressa.size(), 1);
}

QStringList TestPainelEtiqueta::Codigos(const QImage &imagem)
{
    const QString png = m_dir.filePath(QStringLiteral("imagem%1.png").arg(++m_imagens));
    // A missing or unsaved picture gives an empty list, so the caller's contains check fails
    // instead of reading an old file.
    if (imagem.isNull() || !imagem.save(png))
        return {};
    QString erro;
    // Entries have the form type:text, such as CODE-128:00000444002. A reader error is logged as a
    // warning and whatever was read is still returned.
    const QStringList lidos = LerCodigos(png, erro);
    if (!erro.isEmpty())
        qWarning().noquote() << erro;
    return lidos;
}

void TestPainelEtiqueta::Escolher(TF_ProducaoAutomatizada &janela, const QString &linha)
{
    // The text must match the whole entry, accents and case included; findText gives -1 otherwise.
    const int i = janela.DBLookupComboBox1->findText(linha);
    QVERIFY(i >= 0);
    janela.DBLookupComboBox1->setCurrentIndex(i);
}

QPoint TestPainelEtiqueta::CentroDaCaixa(TF_ProducaoAutomatizada &janela, const QString &numero)
{
    TModeloCaixas *m = janela.MainTable;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, TModeloCaixas::Numero);
        if (m->data(i, Qt::DisplayRole).toString() == numero) {
            // Scrolling comes first, because visualRect depends on the scroll position and a click
            // outside the visible area would miss the row.
            janela.cxGrid1->scrollTo(i);
            return janela.cxGrid1->visualRect(i).center();
        }
    }
    return {-1, -1};
}

// As a mouse does it: the first click presses the row, the second one is the double-click.
void TestPainelEtiqueta::DuploClique(TF_ProducaoAutomatizada &janela, const QPoint &ponto)
{
    // The clicks go to the viewport rather than the grid, since the point is in viewport
    // coordinates and a header would shift it.
    QTest::mouseClick(janela.cxGrid1->viewport(), Qt::LeftButton, {}, ponto);
    QTest::mouseDClick(janela.cxGrid1->viewport(), Qt::LeftButton, {}, ponto);
}

void TestPainelEtiqueta::panelShowsTheLastLabelOfTheLine()
{
    TF_ProducaoAutomatizada janela;
    janela.show();
    // A maximized window would not take the new size, so it is put back to normal before the
    // resize.
    janela.showNormal();
    janela.resize(1280, 800);
    Escolher(janela, "LINHA 04 - BALANÇA E LEITOR");
    QSignalSpy desenhada(janela.pnEtiqueta, &TPainelEtiqueta::EtiquetaDesenhada);

    // Another line's label does not show.
    Imprimir(1, "00000111001");
    // Pending events are handled before the check; otherwise the panel could look hidden just
    // because the notice had not arrived yet.
    QCoreApplication::processEvents();
    QVERIFY(!janela.pnEtiqueta->isVisible());

    Imprimir(4, "00000444001");
    Imprimir(4, "00000444002");
    // Two labels were printed in a row, and the panel must end on the second one.
    QTRY_COMPARE(janela.pnEtiqueta->CaixaMostrada(), QString("00000444002"));
    QVERIFY(janela.pnEtiqueta->isVisible());
    QVERIFY(janela.pnEtiqueta->Legenda().startsWith("Caixa 00000444002 - impressa às "));
    QCOMPARE(desenhada.last().at(0).toString(), QString("00000444002"));
    for (const QList<QVariant> &d : desenhada)
        QVERIFY(d.at(0).toString() != "00000111001");
    QVERIFY(Codigos(janela.pnEtiqueta->Imagem()).contains("CODE-128:00000444002"));
    // What the operator sees: the picture fitted to the panel, upright.
    auto *mostrada = janela.pnEtiqueta->findChild<QLabel *>("lblImagemEtiqueta");
    QVERIFY(mostrada);
    QTRY_VERIFY(!mostrada->pixmap().isNull());
    // The picture must fit the width of its label, and being taller than wide shows that it was
    // not left on its side.
    QVERIFY(mostrada->pixmap().width() <= mostrada->width());
    QVERIFY(mostrada->pixmap().height() > mostrada->pixmap().width());
    QVERIFY(janela.grab().save(QDir(SCREENSHOT_DIR).filePath("janela-etiqueta-impressa.png")));

    // Choosing another line empties the panel until one of its labels comes;
    // "TODAS" shows every line's.
    Escolher(janela, "LINHA 01 - ESTEIRA ASUAN");
    // There is no wait here: the panel must be hidden by the time the selection call returns.
    QVERIFY(!janela.pnEtiqueta->isVisible());
    Escolher(janela, "TODAS");
    Imprimir(1, "00000111002");
    QTRY_COMPARE(janela.pnEtiqueta->CaixaMostrada(), QString("00000111002"));
    QVERIFY(janela.pnEtiqueta->isVisible());
    QVERIFY(Codigos(janela.pnEtiqueta->Imagem()).contains("CODE-128:00000111002"));
}

void TestPainelEtiqueta::doubleClickShowsTheBoxLabel()
{
    // Two boxes of today on line 04: one whose label was printed, one without.
    // Each box of its own pre-label of line 04: the database takes one accepted record per label.
    qlonglong preEtiqueta =
        ErpTestDatabase::scalar(
            m_host, "SELECT MIN(ID_PRE_ETIQUETA) FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_LINHA_PRODUCAO = 4")
            .toLongLong() -
        1;
    const QString agora = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
    int id = 990000;
    for (const char *numero : {"00000444003", "00000444099"}) {
        ++id;
        // The entry record goes in first, because the production record points to it. Both use the
        // same id, 990001 for the first box and 990002 for the second.
        ErpTestDatabase::exec(m_host,
                              "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, PESO, "
                              "QUANTIDADE, SEQUENCIAL_PRODUTO, DATA_PRODUCAO) VALUES (?, ?, 18.25, 3, 1, ?)",
                              {id, QString(numero), agora});
        ErpTestDatabase::exec(m_host,
                              "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, "
                              "ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_CRIACAO, "
                              "MENSAGEM_ERRO, STRING_PLC) VALUES (?, 4, ?, ?, ?, 'Gerado Lote Entrada', 'x')",
                              {id, ++preEtiqueta, id, agora});
    }
    // The label is printed before the window exists, so the double-click has to find it among the
    // labels already printed, not in something the window saw arrive.
    Imprimir(4, "00000444003");

    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.showNormal();
    janela.resize(1280, 800);
    Escolher(janela, "LINHA 04 - BALANÇA E LEITOR");
    // The window is refreshed after the line is chosen, so that the grid holds the two inserted
    // boxes.
    janela.btnatualizarClick();
    // Created after the setup, so the count of 1 below belongs to the double-click alone.
    QSignalSpy desenhada(janela.pnEtiqueta, &TPainelEtiqueta::EtiquetaDesenhada);

    const QPoint comEtiqueta = CentroDaCaixa(janela, "00000444003");
    QVERIFY(comEtiqueta.y() >= 0);
    DuploClique(janela, comEtiqueta);
    QTRY_COMPARE(desenhada.size(), 1);
    QCOMPARE(desenhada[0][0].toString(), QString("00000444003"));
    auto *dialogo = janela.findChild<QDialog *>("dlgEtiquetaCaixa");
    QVERIFY(dialogo);
    QVERIFY(dialogo->isVisible());
    QCOMPARE(dialogo->windowTitle(), QString("Etiqueta da caixa 00000444003"));
    auto *imagem = dialogo->findChild<QLabel *>("lblImagemEtiqueta");
    QVERIFY(imagem && !imagem->pixmap().isNull());
    // The barcode is read from the QImage kept as a property of the label, not from the pixmap on
    // screen.
    QVERIFY(Codigos(imagem->property("imagemEtiqueta").value<QImage>()).contains("CODE-128:00000444003"));
    QVERIFY(dialogo->findChild<QLabel *>("lblLegendaEtiqueta")->text().startsWith("Caixa 00000444003 - "));
    // The recorder is shared, so this also requires that the print above and the earlier test left
    // no message.
    QVERIFY(m_mensagens.messages().isEmpty());
    dialogo->close();
    // findChild also finds hidden dialogs, so this passes only once the closed one is destroyed,
    // which may take a turn of the event loop. The last check relies on it.
    QTRY_VERIFY(!janela.findChild<QDialog *>("dlgEtiquetaCaixa"));

    const QPoint semEtiqueta = CentroDaCaixa(janela, "00000444099");
    QVERIFY(semEtiqueta.y() >= 0);
    DuploClique(janela, semEtiqueta);
    // Exactly one message may appear for the box that has a row but no printed label.
    QTRY_COMPARE(m_mensagens.messages().size(), 1);
    QCOMPARE(m_mensagens.messages()[0].text,
             QString("Etiqueta da caixa 00000444099 não encontrada nas etiquetas impressas hoje!"));
    QVERIFY(!janela.findChild<QDialog *>("dlgEtiquetaCaixa"));
}

QTEST_MAIN(TestPainelEtiqueta)
#include "test_painel_etiqueta.moc"
