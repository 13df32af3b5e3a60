// The station window on a real ERP database: lines, states, box list.

#include "erpfixture.h"
#include "labels/U_EstadoImpressora.h"
#include "platform/format.h"
#include "platform/ui/messages.h"
#include "platform/ui/recordmodel.h"
#include "shared/U_Datamodule_Library.h"
#include "shared/U_MensagemPadrao.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/estatisticas/U_EstatisticasLinha.h"
#include "station/janela/U_EditorData.h"
#include "station/janela/U_ListaAlarmes.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEstatisticas.h"
#include "station/janela/U_PainelEtiqueta.h"
#include "station/janela/U_ProducaoAutomatizada.h"
#include "station/janela/U_TabelaErros.h"
#include "windows/NumEdit.h"
#include "windows/U_Preview.h"
#include "zplprinter.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>

// Drives the station window TF_ProducaoAutomatizada and its box list model TModeloCaixas with Qt
// Test against a database that the slots share through m_host. initTestCase opens that database
// and installs a message recorder; Qt Test then runs the slots in the order declared, calling a
// slot once for every row of its _data partner. Most box tests write rows straight into
// PRODUCAO_AUTOMATICA through insertBox, then refresh a model or a window and compare row order,
// counts, texts and model signals. Because rows, environment variables and the server clock
// outlive a slot, the tests put back what they change, often through scope guards.
class TestJanelaEstacao : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowColours_data();
    void rowColours();
    void weightFormat_data();
    void weightFormat();
    void linesOfTheUserWithTodas();
    void userWithoutLinesHasOnlyTodas();
    void snapshotFollowsTheChosenLine_data();
    void snapshotFollowsTheChosenLine();
    void clearedDateDisablesStart();
    void captionFollowsTheSupplier();
    void noScaleItemsWarnsAndStaysStopped();
    void boxListReadsBothHalvesAndOnlyNewRows();
    void boxListReadsWhatWasRecordedSince_data();
    void boxListReadsWhatWasRecordedSince();
    void boxListTakesBoxesCommittedLate_data();
    void boxListTakesBoxesCommittedLate();
    void gridShowsTimeDescriptionAndMessage();
    void rejectedReasonInViewAndArrangementKept();
    void boxListFollowsTheServersDayWhileRunning();
    void boxListKeepsTheNewestRowsAndTheFiguresTheDay();
    void printerFaultInTheStatusLine();
    void alarmsWhileTheLineRuns();
    void errorTableButtonPreviewsTheTable();

private:
    // Records through m_host; the static overload below takes the connection instead, so a test
    // can record a box as another station would.
    void insertBox(double id, const QVariant &preEtiqueta, const QVariant &linha, const QString &mensagem,
                   const QString &criacao);
    static void insertBox(const QSqlDatabase &db, double id, const QVariant &preEtiqueta,
                          const QVariant &linha, const QString &mensagem, const QString &criacao);
    // Declared before the connections so that it is destroyed after them.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    // A member, not a local, because tests that install a recorder of their own hand the service
    // back to this one when they end.
    platform::ui::MessageRecorder m_recorder;
};

// Qt Test runs this once before the other slots; when a check fails here, the rest of the slots
// are not run.
void TestJanelaEstacao::initTestCase()
{
    // Installed before any window exists, so that a warning is recorded for the test to read and
    // does not wait for somebody to press OK.
    platform::ui::MessageService::installRecorder(&m_recorder);
    // The station name the window must show in edtestacao, whatever the real machine is called.
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    // Removes a value inherited from the session that starts the test, so the environment is the
    // same everywhere.
    qunsetenv("ClientName");
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestJanelaEstacao::cleanupTestCase()
{
    closeHost(m_host, m_dm);
    // The service holds a pointer into this object, so it is taken back before the object goes
    // away.
    platform::ui::MessageService::installRecorder(nullptr);
}

// An invalid QColor() as the expected value means that the row keeps the grid's own background.
void TestJanelaEstacao::rowColours_data()
{
    QTest::addColumn<QVariant>("mensagem");
    QTest::addColumn<QColor>("cor");
    const QColor red(255, 117, 117), yellow(255, 255, 128);
    // Code 5 is the one code in this table with a yellow row; the other rejection codes here give
    // red.
    QTest::newRow("used box") << QVariant(
                                     "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")
                              << yellow;
    QTest::newRow("line") << QVariant("ERROR_0014: Linha de produção não está ativa") << red;
    QTest::newRow("general") << QVariant("ERROR_9999: Erro geral") << red;
    // Blanks around the text must not hide the code at its start.
    QTest::newRow("first code") << QVariant("  ERROR_0001: x  ") << red;
    QTest::newRow("accepted") << QVariant("Gerado Lote Entrada") << QColor();
    QTest::newRow("null") << QVariant() << QColor();
    // ERROR_ alone is not enough: four letters in place of the digits leave the row uncoloured,
    // and so does the number zero in the next case.
    QTest::newRow("not a code") << QVariant("ERROR_ABCD") << QColor();
    QTest::newRow("code zero") << QVariant("ERROR_0000: nada") << QColor();
}

// CorDaMensagem is static, so the rule is checked without a model or any database row.
void TestJanelaEstacao::rowColours()
{
    QFETCH(QVariant, mensagem);
    QFETCH(QColor, cor);
    QCOMPARE(TModeloCaixas::CorDaMensagem(mensagem), cor);
}

// Expected texts use the decimal comma; weightFormat derives the other notation from them. The
// format has three decimals in each case, so 1234.5 is filled up to 1.234,500.
void TestJanelaEstacao::weightFormat_data()
{
    QTest::addColumn<double>("peso");
    QTest::addColumn<QString>("texto");
    // The comma here is the decimal mark: twelve and a bit, not twelve thousand.
    QTest::newRow("plain") << 12.345 << "12,345";
    QTest::newRow("thousands") << 1234.5 << "1.234,500";
    QTest::newRow("negative") << -0.25 << "-0,250";
    QTest::newRow("zero") << 0.0 << "0,000";
}

// Checks each weight under both separator conventions, which shows that FormatarPeso asks for the
// current settings at every call and keeps no copy of its own.
void TestJanelaEstacao::weightFormat()
{
    QFETCH(double, peso);
    QFETCH(QString, texto);
    // Works on a copy of the current settings, so that fields other than the two separators keep
    // their values.
    platform::FormatSettings s = platform::formatSettings();
    s.decimalSeparator = u',';
    s.thousandSeparator = u'.';
    platform::setFormatSettings(s);
    QCOMPARE(TModeloCaixas::FormatarPeso(peso), texto);
    s.decimalSeparator = u'.';
    s.thousandSeparator = u',';
    platform::setFormatSettings(s);
    // Swaps the two marks by way of a semicolon, since replacing one directly by the other would
    // merge them. 1.234,500 becomes 1;234,500, then 1;234.500, then 1,234.500.
    QCOMPARE(TModeloCaixas::FormatarPeso(peso),
             QString(texto).replace('.', ';').replace(',', '.').replace(';', ','));
}

// Checks the state of a window just opened: the choices offered, the station name, the date, the
// status text and a start panel ready for use.
void TestJanelaEstacao::linesOfTheUserWithTodas()
{
    TF_ProducaoAutomatizada janela;
    janela.show();
    QStringList linhas;
    for (int i = 0; i < janela.DBLookupComboBox1->count(); ++i)
        linhas << janela.DBLookupComboBox1->itemText(i);
    // The order matters beyond this test, since others choose a line by its index: 3 is LINHA 04,
    // 4 is LINHA 05 and 5 is TODAS, which comes after the real lines.
    QCOMPARE(linhas, (QStringList{"LINHA 01 - ESTEIRA ASUAN", "LINHA 02 - ESTEIRA APLIPACK",
                                  "LINHA 03 - ESTEIRA VIMBREL", "LINHA 04 - BALANÇA E LEITOR",
                                  "LINHA 05 - DESOSSA FILIAL", "TODAS"}));
    QCOMPARE(janela.edtestacao->text(), QString("ESTACAO01"));
    QCOMPARE(janela.cxDateEdit1->Data(), QDate::currentDate());
    QCOMPARE(janela.edtprogresso->text(), QString("Aguardando iniciar o processo..."));
    QVERIFY(janela.pnInicio->isEnabled());
}

// With no line linked to the user the window must still open, offer TODAS and allow a start, and
// its snapshot must hold the parameters of a company.
void TestJanelaEstacao::userWithoutLinesHasOnlyTodas()
{
    // Moves the user's links to another name instead of deleting them, so that the guard below can
    // give back exactly the same rows.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.USUARIO_LINHA_PRODUCAO SET USUARIO = 'SEM_LINHAS' "
                                  "WHERE USUARIO = 'OPERADOR'");
    // A failed QCOMPARE returns from the slot at once, so the guard restores the links on every
    // way out. It is declared before the window and therefore runs after the window is destroyed.
    const auto devolver = qScopeGuard([this] {
        ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.USUARIO_LINHA_PRODUCAO SET USUARIO = 'OPERADOR' "
                                      "WHERE USUARIO = 'SEM_LINHAS'");
    });
    TF_ProducaoAutomatizada janela;
    janela.show();
    QCOMPARE(janela.DBLookupComboBox1->count(), 1);
    QCOMPARE(janela.DBLookupComboBox1->currentText(), QString("TODAS"));
    QCOMPARE(janela.windowTitle(), QString("Produção Automática - Conexão Balança/Leitor Serial"));
    const TInstantaneoEstacao instantaneo = janela.Instantaneo();
    // Line number 0 stands for TODAS, the same value the box list takes to mean every line.
    QCOMPARE(instantaneo.Empresa.value("ID_LINHA_PRODUCAO").toDouble(), 0.0);
    // "TODAS" stands for the first company, whose parameters the thread reads.
    QCOMPARE(instantaneo.Parametros.value("PRODUCAO").toString(), QString("101"));
    QVERIFY(instantaneo.Processo.isEmpty());
    QVERIFY(instantaneo.LinhaAplipack.isEmpty());
    QVERIFY(janela.pnInicio->isEnabled());
}

void TestJanelaEstacao::snapshotFollowsTheChosenLine_data()
{
    QTest::addColumn<int>("de");   // the line chosen first
    QTest::addColumn<int>("para"); // the line chosen then
    QTest::addColumn<double>("linha");
    QTest::addColumn<QString>("producao"); // the company's production movement
    QTest::addColumn<QString>("sif");
    QTest::addColumn<double>("processo"); // first process weighed by hand; 0: none
    // Choosing index 0 twice changes nothing, and an unchanged index makes the combo box emit no
    // signal, so this row checks what the window loaded when it opened.
    QTest::newRow("first line as shown") << 0 << 0 << 1.0 << "101"
                                         << "SIF 1234" << 1.0;
    QTest::newRow("other company") << 0 << 4 << 5.0 << "201"
                                   << "SIF 4321" << 6.0;
    // The way back matters as much: values of the second company left over in the snapshot would
    // show here as 201 and SIF 4321.
    QTest::newRow("back from the other company") << 4 << 0 << 1.0 << "101"
                                                 << "SIF 1234" << 1.0;
    QTest::newRow("automatic output skipped") << 4 << 3 << 4.0 << "101"
                                              << "SIF 1234" << 5.0;
    QTest::newRow("all lines") << 3 << 5 << 0.0 << "101"
                               << "SIF 1234" << 0.0;
    // -1: the installation's automatic start chooses line 4 by itself.
    QTest::newRow("automatic start") << -1 << -1 << 4.0 << "101"
                                     << "SIF 1234" << 5.0;
}

// Opens a window, changes line twice unless the automatic start chooses, then compares the
// snapshot with the company, parameters and process expected for the last line.
void TestJanelaEstacao::snapshotFollowsTheChosenLine()
{
    QFETCH(int, de);
    QFETCH(int, para);
    QFETCH(double, linha);
    QFETCH(QString, producao);
    QFETCH(QString, sif);
    QFETCH(double, processo);
    if (de < 0)
        qputenv("PRODUCAO_STATION_AUTOSTARTLINE", "4");
    TF_ProducaoAutomatizada janela;
    janela.show(); // its start is queued, and never runs here
    // Removed as soon as the window is shown, so that the windows of later tests do not start by
    // themselves.
    qunsetenv("PRODUCAO_STATION_AUTOSTARTLINE");
    // Two choices in a row, because the test is about moving from one line to another and not only
    // about the line reached.
    if (de >= 0) {
        janela.DBLookupComboBox1->setCurrentIndex(de);
        janela.DBLookupComboBox1->setCurrentIndex(para);
    }
    const TInstantaneoEstacao instantaneo = janela.Instantaneo();
    QCOMPARE(instantaneo.Empresa.value("ID_LINHA_PRODUCAO").toDouble(), linha);
    QCOMPARE(instantaneo.Parametros.value("PRODUCAO").toString(), producao);
    QCOMPARE(instantaneo.Parametros.value("SIF").toString(), sif);
    // An expected process of 0 means that the snapshot must hold no process at all, not one
    // numbered zero.
    QCOMPARE(instantaneo.Processo.isEmpty(), processo == 0);
    QCOMPARE(instantaneo.Processo.value("ID_LINHA_PRODUCAO_PROCESSO").toDouble(), processo);
    // The Aplipack line does not follow the choice.
    QCOMPARE(instantaneo.LinhaAplipack.value("ID_LINHA_PRODUCAO").toDouble(), 2.0);
    QCOMPARE(instantaneo.LinhaAplipack.value("HOST_AUTOMATIZACAO").toString(), QString("127.0.0.1"));
}

// Starting depends on a date being chosen: without one the start panel is disabled and changes
// colour, and a new date enables it again.
void TestJanelaEstacao::clearedDateDisablesStart()
{
    TF_ProducaoAutomatizada janela;
    janela.show();
    QVERIFY(janela.pnInicio->isEnabled());
    QCOMPARE(janela.pnInicio->palette().color(QPalette::Window), TF_ProducaoAutomatizada::CorParado);
    janela.cxDateEdit1->clear();
    QVERIFY(!janela.pnInicio->isEnabled());
    QCOMPARE(janela.pnInicio->palette().color(QPalette::Window), TF_ProducaoAutomatizada::CorIndisponivel);
    // The keyboard must not get round the disabled panel: after F10 the button still reads Iniciar
    // and no thread exists.
    QTest::keyClick(&janela, Qt::Key_F10);
    QCOMPARE(janela.btnInicio->text(), QString("Iniciar"));
    QVERIFY(janela.ThreadAtual() == nullptr);
    janela.cxDateEdit1->SetarData(QDate::currentDate());
    QVERIFY(janela.pnInicio->isEnabled());
}

// The title names the conveyor's supplier as stored for the line, and falls back to the scale and
// reader text when there is none.
void TestJanelaEstacao::captionFollowsTheSupplier()
{
    TF_ProducaoAutomatizada janela;
    janela.show();
    // The demo's first line in order is the Asuan conveyor.
    QCOMPARE(janela.windowTitle(), QString("Produção Automática - Asuan"));
    // The supplier is taken away in the database while the first window is open; a second window
    // is opened to read the changed row.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET FORNECEDOR_ESTEIRA_AUTOMAT = NULL "
                                  "WHERE ID_LINHA_PRODUCAO = 1");
    TF_ProducaoAutomatizada outra;
    outra.show();
    QCOMPARE(outra.windowTitle(), QString("Produção Automática - Conexão Balança/Leitor Serial"));
    // Later tests expect the demo's supplier, so it is written back.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET FORNECEDOR_ESTEIRA_AUTOMAT = 'Asuan' "
                                  "WHERE ID_LINHA_PRODUCAO = 1");
}

void TestJanelaEstacao::noScaleItemsWarnsAndStaysStopped()
{
    // Unmarks the scale items of the whole table, so whichever scale belongs to the line, none is
    // left for it.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET PADRAO = 0");
    // The recorder is shared by the tests, so it is emptied for the count of one below to mean
    // this click alone.
    m_recorder.clear();
    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    janela.btnInicio->click();
    // Put back right after the click and before the checks, since a failed check would leave the
    // slot and the parameters would stay unmarked for the tests that follow.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET PADRAO = 1");
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(m_recorder.messages().first().text,
             QString("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
    QCOMPARE(m_recorder.messages().first().caption, QString(".:: Advertência ::."));
    QCOMPARE(janela.btnInicio->text(), QString("Iniciar"));
    QVERIFY(janela.ThreadAtual() == nullptr);
}

void TestJanelaEstacao::insertBox(double id, const QVariant &preEtiqueta, const QVariant &linha,
                                  const QString &mensagem, const QString &criacao)
{
    insertBox(m_host, id, preEtiqueta, linha, mensagem, criacao);
}

// An invalid QVariant is bound as NULL, which is how the tests record a box without a line or
// without a pre-label. The creation time is passed as text, so callers control the exact second.
void TestJanelaEstacao::insertBox(const QSqlDatabase &db, double id, const QVariant &preEtiqueta,
                                  const QVariant &linha, const QString &mensagem, const QString &criacao)
{
    // The values follow the order of the columns, not that of the parameters: line comes before
    // pre-label, and creation time before message.
    ErpTestDatabase::exec(
        db,
        "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
        "ID_PRE_ETIQUETA, DATA_CRIACAO, MENSAGEM_ERRO, STRING_PLC) VALUES (?, ?, ?, ?, ?, 'x')",
        {id, linha, preEtiqueta, criacao, mensagem});
}

// The halves are the boxes with a pre-label and those without: both must appear in one list,
// ordered by id. The test then checks that a refresh adds rows, while a change of day reads the
// list afresh.
void TestJanelaEstacao::boxListReadsBothHalvesAndOnlyNewRows()
{
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    const QString ontem = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    insertBox(1, 1000000001, 4, "Gerado Lote Entrada", hoje + " 06:00:00");
    insertBox(2, QVariant(), 4, "ERROR_0004: Código não gerado", hoje + " 06:01:00");
    insertBox(3, 1000000002, 1, "ERROR_0005: usada", hoje + " 06:02:00");
    insertBox(4, 1000000003, 4, "Gerado Lote Entrada", ontem + " 23:59:59");
    insertBox(5, QVariant(), QVariant(), "ERROR_0019: layout", hoje + " 00:00:00");

    TModeloCaixas todas;
    todas.Atualizar(QDate::currentDate(), 0);
    QCOMPARE(todas.rowCount(), 4);
    QCOMPARE(todas.MensagemDaLinha(0), QString("ERROR_0019: layout")); // newest first
    // Box 5 stands above box 3 although its time, 00:00:00, is the earliest of the day: the id
    // decides the order.
    QCOMPARE(todas.MensagemDaLinha(1), QString("ERROR_0005: usada"));
    QCOMPARE(todas.data(todas.index(1, TModeloCaixas::Serial), Qt::DisplayRole).toString(),
             QString("1000000002"));
    // The top row is box 5, which has no pre-label and so no serial to show.
    QVERIFY(todas.data(todas.index(0, TModeloCaixas::Serial), Qt::DisplayRole).toString().isEmpty());

    TModeloCaixas linha4;
    linha4.Atualizar(QDate::currentDate(), 4);
    QCOMPARE(linha4.rowCount(), 2);
    QCOMPARE(linha4.data(linha4.index(1, TModeloCaixas::Produto), Qt::DisplayRole).toString(),
             QString("12346"));

    // A refresh of the same day and line reads only what is new.
    insertBox(6, 1000000004, 4, "ERROR_0008: Peso abaixo do permitido", hoje + " 07:00:00");
    // The signals tell a refresh from a full read: a reset would cost a view its selection and
    // scroll position, an insert does not.
    QSignalSpy reset(&linha4, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&linha4, &QAbstractItemModel::rowsInserted);
    linha4.Atualizar(QDate::currentDate(), 4);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(linha4.rowCount(), 3);
    QCOMPARE(linha4.data(linha4.index(0, 0), Qt::BackgroundRole).value<QColor>(),
             TModeloCaixas::CorErroGeral);
    // Another day cannot be reached by adding rows, so the model resets once and holds yesterday's
    // single box.
    linha4.Atualizar(QDate::currentDate().addDays(-1), 4);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(linha4.rowCount(), 1);
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
}

// Each row records one more box after the list was read and says whether the next refresh must
// show it. The cases vary line, day, time and pre-label one after another.
void TestJanelaEstacao::boxListReadsWhatWasRecordedSince_data()
{
    QTest::addColumn<double>("linhaDaLista");
    QTest::addColumn<QVariant>("linha");
    QTest::addColumn<QVariant>("preEtiqueta");
    QTest::addColumn<int>("dia"); // days after the list's day
    QTest::addColumn<QString>("hora");
    QTest::addColumn<bool>("listada");
    QTest::newRow("later") << 4.0 << QVariant(4) << QVariant(1000000004) << 0 << "08:00:00" << true;
    // A server clock set back: the box is newer than the listed ones but looks older.
    QTest::newRow("earlier than the listed")
        << 4.0 << QVariant(4) << QVariant(1000000004) << 0 << "05:00:00" << true;
    QTest::newRow("no pre-label, first second")
        << 4.0 << QVariant(4) << QVariant() << 0 << "00:00:00" << true;
    QTest::newRow("no line, every line listed") << 0.0 << QVariant() << QVariant() << 0 << "08:00:00" << true;
    QTest::newRow("other line") << 4.0 << QVariant(1) << QVariant(1000000004) << 0 << "08:00:00" << false;
    // Midnight belongs to the day it starts, so 00:00:00 of the next day is already outside, just
    // as 23:59:59 of the day before is.
    QTest::newRow("next day") << 4.0 << QVariant(4) << QVariant(1000000004) << 1 << "00:00:00" << false;
    QTest::newRow("day before") << 4.0 << QVariant(4) << QVariant() << -1 << "23:59:59" << false;
}

// Starts from two boxes, adds box 13 from the data row and then box 14, refreshing after each, and
// checks that the list grows only by what belongs to it.
void TestJanelaEstacao::boxListReadsWhatWasRecordedSince()
{
    QFETCH(double, linhaDaLista);
    QFETCH(QVariant, linha);
    QFETCH(QVariant, preEtiqueta);
    QFETCH(int, dia);
    QFETCH(QString, hora);
    QFETCH(bool, listada);
    // The slot runs once per data row with the same ids 11 to 14, so an earlier run's boxes must
    // be gone first.
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    const QDate hoje = QDate::currentDate();
    const auto quando = [&](int dias, const char *h) {
        return hoje.addDays(dias).toString("yyyy-MM-dd") + ' ' + QLatin1String(h);
    };
    insertBox(11, 1000000002, 4, "Gerado Lote Entrada", quando(0, "06:00:00"));
    insertBox(12, QVariant(), 4, "ERROR_0004: Código não gerado", quando(0, "06:30:00"));
    TModeloCaixas modelo;
    modelo.Atualizar(hoje, linhaDaLista);
    const int antes = modelo.rowCount();
    QCOMPARE(antes, 2);
    QSignalSpy reset(&modelo, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&modelo, &QAbstractItemModel::rowsInserted);

    // A refresh with nothing new must leave the model silent.
    modelo.Atualizar(hoje, linhaDaLista);
    QCOMPARE(inserted.count(), 0);

    insertBox(13, preEtiqueta, linha, "ERROR_0009: Peso acima do permitido",
              hoje.addDays(dia).toString("yyyy-MM-dd ") + hora);
    modelo.Atualizar(hoje, linhaDaLista);
    QCOMPARE(modelo.rowCount(), antes + (listada ? 1 : 0));
    QCOMPARE(inserted.count(), listada ? 1 : 0);
    if (listada) {
        // Box 13 is on top by its id even in the case where its time, 05:00:00, lies before that
        // of the others.
        QCOMPARE(modelo.MensagemDaLinha(0), QString("ERROR_0009: Peso acima do permitido"));
        // The expected text is built from the current short date format, because weightFormat and
        // others may have changed the process-wide settings.
        QCOMPARE(modelo.data(modelo.index(0, TModeloCaixas::Registro), Qt::DisplayRole).toString(),
                 hoje.toString(platform::formatSettings().shortDateFormat) + ' ' + hora);
    }
    // Whether listed or passed over, the next box is found and the one before is not read twice.
    insertBox(14, 1000000005, 4, "Gerado Lote Entrada", quando(0, "09:00:00"));
    modelo.Atualizar(hoje, linhaDaLista);
    // From two boxes the list reaches four when box 13 was listed and three when it was passed
    // over; box 14 is added in both cases.
    QCOMPARE(modelo.rowCount(), antes + (listada ? 2 : 1));
    QCOMPARE(modelo.MensagemDaLinha(0), QString("Gerado Lote Entrada"));
    QCOMPARE(modelo.data(modelo.index(0, TModeloCaixas::Serial), Qt::DisplayRole).toString(),
             QString("1000000005"));
    QCOMPARE(reset.count(), 0);
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
}

// Look-back is how far behind the newest box a refresh still searches for boxes it has not seen.
void TestJanelaEstacao::boxListTakesBoxesCommittedLate_data()
{
    QTest::addColumn<int>("janela"); // station/listLookBack; -1: not set
    QTest::addColumn<int>("entre");  // boxes station B records while station A's box is pending
    QTest::addColumn<bool>("listada");
    QTest::newRow("one box between, default look-back") << -1 << 1 << true;
    // Three boxes are recorded after A drew its id, so A is three behind the newest and within a
    // look-back of four. In the next row it is four behind and already out.
    QTest::newRow("just inside the look-back") << 4 << 3 << true;
    QTest::newRow("past the look-back") << 4 << 4 << false;
    // With a look-back of zero only ids above the newest one listed are found, so a single box in
    // between is enough to miss A's.
    QTest::newRow("no look-back") << 0 << 1 << false;
}

// Two stations on one database: A draws its box's id first, B records boxes
// with greater ids and commits them, the list refreshes after each, and only
// then A's box commits. The list shows it once, at its place by id, while it
// is within the look-back; the boxes that drop out of the look-back later are
// never listed twice.
void TestJanelaEstacao::boxListTakesBoxesCommittedLate()
{
    QFETCH(int, janela);
    QFETCH(int, entre);
    QFETCH(bool, listada);
    const QByteArray ajuste = "PRODUCAO_STATION_LISTLOOKBACK";
    // The default case removes the variable instead of setting a value, so that the program's own
    // default is what gets tested.
    if (janela >= 0)
        qputenv(ajuste, QByteArray::number(janela));
    else
        qunsetenv(ajuste);
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    // Two connections of their own, since A's transaction has to stay open while B's boxes are
    // committed.
    QSqlDatabase a = m_erp->connect("estacaoA"), b = m_erp->connect("estacaoB");
    const auto fim = qScopeGuard([&] {
        qunsetenv(ajuste);
        // Qt wants no handle left on a connection when it is removed, so both variables are
        // emptied before the connections are closed.
        a = b = QSqlDatabase();
        ErpTestDatabase::disconnect("estacaoA");
        ErpTestDatabase::disconnect("estacaoB");
        ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    });
    const QDate hoje = QDate::currentDate();
    int segundo = 0;
    // Records a box one second after the previous one and returns its message. The id is part of
    // the text, so comparing messages identifies the boxes.
    const auto registrar = [&](const QSqlDatabase &db, double id, int linha) {
        const QString mensagem = QStringLiteral("ERROR_0009: caixa %1").arg(id);
        insertBox(db, id, QVariant(), linha, mensagem,
                  QDateTime(hoje, QTime(6, 0).addSecs(++segundo)).toString("yyyy-MM-dd HH:mm:ss"));
        return mensagem;
    };
    // Ids come from the database's own sequence, as they must be drawn in an order independent of
    // the commits; the test database supplies the SQL for it.
    const QString proximo =
        QStringLiteral("SELECT ") + m_erp->nextValueSql(QStringLiteral("ORVEX_PCP.SQ_PRODUCAO_AUTOMATICA"));
    const auto novoId = [&proximo](const QSqlDatabase &db) {
        return ErpTestDatabase::scalar(db, proximo).toDouble();
    };
    for (int i = 0; i < 3; ++i)
        registrar(b, novoId(b), 4);
    TModeloCaixas modelo;
    modelo.Atualizar(hoje, 4);
    QCOMPARE(modelo.rowCount(), 3);
    QSignalSpy reset(&modelo, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&modelo, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&modelo, &QAbstractItemModel::dataChanged);

    // SQLite takes one writer at a time: A's transaction begins first but writes its record only
    // after B's commits, as a server lets it when A's box takes longer.
    const double idA = novoId(a);
    // Opened before B records anything, while the id and the time of A's box are already fixed;
    // only its insert comes after the loop.
    QVERIFY(a.transaction());
    const QString segundoA = QDateTime(hoje, QTime(6, 0).addSecs(++segundo)).toString("yyyy-MM-dd HH:mm:ss");
    for (int i = 0; i < entre; ++i) {
        const QString mensagem = registrar(b, novoId(b), 4);
        inserted.clear();
        // Refreshing after every box of B moves the newest listed id past A's, which is what makes
        // A's box late.
        modelo.Atualizar(hoje, 4);
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are parent, first and last row; a first row of 0 means
        // that B's box went in at the top.
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(modelo.MensagemDaLinha(0), mensagem);
    }
    const QString mensagemA = QStringLiteral("ERROR_0009: caixa %1").arg(idA);
    insertBox(a, idA, 1000000002, 4, mensagemA, segundoA);
    QVERIFY(a.commit());
    inserted.clear();
    modelo.Atualizar(hoje, 4);
    QCOMPARE(modelo.rowCount(), 3 + entre + (listada ? 1 : 0));
    QCOMPARE(inserted.count(), listada ? 1 : 0);
    if (listada) {
        // Below B's boxes, whose ids are greater.
        QCOMPARE(inserted.first().at(1).toInt(), entre);
        // First and last are the same row, so A's box went in alone, at row number entre. With
        // three boxes between, that is row 3, under rows 0 to 2.
        QCOMPARE(inserted.first().at(2).toInt(), entre);
        QCOMPARE(modelo.MensagemDaLinha(entre), mensagemA);
        QCOMPARE(modelo.data(modelo.index(entre, TModeloCaixas::Serial), Qt::DisplayRole).toString(),
                 QString("1000000002"));
    }
    // A's box is still within the look-back here, so the refresh reads its range again and must
    // recognise it as listed.
    inserted.clear();
    modelo.Atualizar(hoje, 4);
    QCOMPARE(inserted.count(), 0);

    // More boxes, of this line and another: with a short look-back every box above drops out of it.
    const int mais = (janela >= 0 ? janela : 3) + 2;
    // The count is the look-back plus two: 6 boxes for a look-back of 4, 2 for none, 5 when it is
    // not set.
    for (int i = 0; i < mais; ++i) {
        const int linha = i % 2 ? 1 : 4;
        registrar(b, novoId(b), linha);
        inserted.clear();
        modelo.Atualizar(hoje, 4);
        QCOMPARE(inserted.count(), linha == 4 ? 1 : 0);
    }
    inserted.clear();
    modelo.Atualizar(hoje, 4);
    modelo.Atualizar(hoje, 4);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 0); // no box was read twice

    // Row by row what the day's whole read lists, A's box aside when it came too late.
    TModeloCaixas inteira;
    // A new model has nothing listed yet, so it reads the day in full and serves as the reference
    // for the list built up step by step.
    inteira.Atualizar(hoje, 4);
    QStringList esperadas, listadas;
    for (int r = 0; r < inteira.rowCount(); ++r)
        esperadas << inteira.MensagemDaLinha(r);
    QVERIFY(esperadas.contains(mensagemA));
    // A whole read finds A's box in any case, so it leaves the expected list only when the
    // refreshes were meant to miss it.
    if (!listada)
        esperadas.removeOne(mensagemA);
    for (int r = 0; r < modelo.rowCount(); ++r)
        listadas << modelo.MensagemDaLinha(r);
    // Compares the order as well as the contents, so a late box inserted at the wrong place would
    // fail here.
    QCOMPARE(listadas, esperadas);
}

// The station left running across the server's midnight: the list and its figures move to the new
// day by themselves; a stopped station, or a list showing another day, stays where it is.
void TestJanelaEstacao::boxListFollowsTheServersDayWhileRunning()
{
    const QDate dia = QDate::currentDate();
    const QString d = dia.toString("yyyy-MM-dd");
    // The server's clock ten seconds before its midnight.
    const qint64 ajuste = QDateTime::currentDateTime().secsTo(QDateTime(dia, QTime(23, 59, 50)));
    // The shift is in seconds and applies to the database's clock alone; the day must be taken
    // from the server and not from the computer the station runs on.
    m_erp->shiftClock(ajuste);
    const auto relogio = qScopeGuard([this] { m_erp->shiftClock(0); });
    insertBox(1, 1000000001, 4, "Gerado Lote Entrada", d + " 10:00:00");
    insertBox(2, 1000000002, 4, "Gerado Lote Entrada", d + " 23:59:50");
    insertBox(3, QVariant(), 4, "ERROR_0008: Peso abaixo do permitido", d + " 23:59:55");

    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    QCOMPARE(janela.cxDateEdit1->Data(), dia);
    // Puts the window in its running state directly instead of pressing start, since only the
    // state matters for following the day.
    janela.SetarExecucao(true);
    janela.AtualizarAposCaixa();
    QCOMPARE(janela.MainTable->rowCount(), 3);
    // Counts the rejected box too: two accepted and one below the permitted weight make three.
    QCOMPARE(janela.Estatisticas().Total().Caixas, qint64(3));

    // The first box past midnight: the list takes the new day, and the figures start it.
    insertBox(4, 1000000003, 4, "Gerado Lote Entrada", dia.addDays(1).toString("yyyy-MM-dd") + " 00:00:01");
    // Twenty seconds after 23:59:50 is 00:00:10 of the next day, so the box stamped 00:00:01 lies
    // just behind the server's clock.
    m_erp->shiftClock(ajuste + 20);
    janela.AtualizarAposCaixa();
    QCOMPARE(janela.cxDateEdit1->Data(), dia.addDays(1));
    QCOMPARE(janela.MainTable->rowCount(), 1);
    QCOMPARE(janela.MainTable->MensagemDaLinha(0), QString("Gerado Lote Entrada"));
    QCOMPARE(janela.Estatisticas().Total().Caixas, qint64(1));
    // The rejection of 23:59:55 stays with the old day; carried over, it would make this 1.
    QCOMPARE(janela.Estatisticas().Total().Rejeitadas(), qint64(0));

    // Stopped, the day stays; started on a day that is not the server's, so does the list's.
    janela.SetarExecucao(false);
    // A full day more: the server is now on the day after the one listed, and a stopped station
    // must not follow.
    m_erp->shiftClock(ajuste + 86400 + 20);
    janela.SeguirDia();
    QCOMPARE(janela.cxDateEdit1->Data(), dia.addDays(1));
    // Started while the list shows the server's previous day, which counts as a day the operator
    // chose to look at.
    janela.SetarExecucao(true);
    // A midnight passes while running, yet the date stays, because the list was not on the
    // server's day when the run began.
    m_erp->shiftClock(ajuste + 2 * 86400 + 20);
    janela.SeguirDia();
    QCOMPARE(janela.cxDateEdit1->Data(), dia.addDays(1));
    QCOMPARE(janela.MainTable->rowCount(), 1);
    janela.SetarExecucao(false);
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
}

// With a small row limit the list keeps the newest boxes, read whole or one by one (a box committed
// late below the kept rows is not listed), while the figures count every box of the day.
void TestJanelaEstacao::boxListKeepsTheNewestRowsAndTheFiguresTheDay()
{
    // Set before the window is created, so that its list is limited from the first read.
    qputenv("PRODUCAO_STATION_LISTMAXROWS", "3");
    const auto limite = qScopeGuard([] { qunsetenv("PRODUCAO_STATION_LISTMAXROWS"); });
    const QString d = QDate::currentDate().toString("yyyy-MM-dd");
    // Ids 10 to 50 in steps of ten leave room for a later box between them. Only box 20 is a
    // rejection.
    for (int id = 1; id <= 5; ++id)
        insertBox(id * 10, 1000000000 + id, 4, id == 2 ? "ERROR_0008: Peso abaixo" : "Gerado Lote Entrada",
                  d + QString(" 10:00:%1").arg(id, 2, 10, QChar('0')));
    // Lists the serials from the top row down, which shows both which boxes were kept and their
    // order.
    const auto ids = [](const TF_ProducaoAutomatizada &j) {
        QStringList serie;
        for (int r = 0; r < j.MainTable->rowCount(); ++r)
            serie << j.MainTable->data(j.MainTable->index(r, TModeloCaixas::Serial), Qt::DisplayRole)
                         .toString();
        return serie;
    };

    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    janela.btnatualizarClick();
    QCOMPARE(janela.MainTable->Maximo(), 3);
    QCOMPARE(ids(janela), (QStringList{"1000000005", "1000000004", "1000000003"}));
    // The two boxes beyond the limit of three still count, and one of them, box 20, is the
    // rejection expected on the next line.
    QCOMPARE(janela.Estatisticas().Total().Caixas, qint64(5));
    QCOMPARE(janela.Estatisticas().Total().Rejeitadas(), qint64(1));

    // Two new boxes and one committed late with an id below every kept row.
    insertBox(60, 1000000006, 4, "Gerado Lote Entrada", d + " 10:01:00");
    insertBox(70, 1000000007, 4, "ERROR_0009: Peso acima", d + " 10:01:01");
    // Its time is later than that of box 20 but its id is lower than those kept, and the id
    // decides its place.
    insertBox(15, 1000000008, 4, "Gerado Lote Entrada", d + " 10:00:30");
    QSignalSpy removidas(janela.MainTable, &QAbstractItemModel::rowsRemoved);
    janela.btnatualizarClick();
    // Boxes 70 and 60 enter at the top and push out 40 and 30. Box 15 would stand below 50,
    // outside the three rows.
    QCOMPARE(ids(janela), (QStringList{"1000000007", "1000000006", "1000000005"}));
    // The two rows fall off in a single removal.
    QCOMPARE(removidas.count(), 1);
    // Five boxes before and three now make eight, box 15 included although the list does not show
    // it. The rejections are boxes 20 and 70.
    QCOMPARE(janela.Estatisticas().Total().Caixas, qint64(8));
    QCOMPARE(janela.Estatisticas().Total().Rejeitadas(), qint64(2));
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
}

// Fills the grid with a linked lot and with messages of different length, then checks how the
// columns share the width and that long texts can be read in full in the tooltip.
void TestJanelaEstacao::gridShowsTimeDescriptionAndMessage()
{
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA = 990001");
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    // A lot with its own weight, quantity and tare gives the numeric columns real contents to
    // measure.
    ErpTestDatabase::exec(
        m_host, "INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, PESO, QUANTIDADE, "
                "TARA_TOTAL, ID_TABELA_PCP) VALUES (990001, '00012345001', 1234.5, 12, 0.75, 1001)");
    insertBox(21, 1000000003, 4, "Gerado Lote Entrada", hoje + " 06:00:00");
    // insertBox has no parameter for the lot, so the link to it is added afterwards.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.PRODUCAO_AUTOMATICA SET ID_LOTE_ENTRADA = 990001 "
                                  "WHERE ID_PRODUCAO_AUTOMATICA = 21");
    insertBox(22, 1000000004, 4, ErrosProducao::ERROR_0015, hoje + " 06:01:00");
    insertBox(23, QVariant(), 4, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)",
              hoje + " 06:02:00");
    insertBox(24, 1000000002, 4, "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)",
              hoje + " 06:03:00");

    TF_ProducaoAutomatizada janela;
    janela.show();
    janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    // A window that may have opened maximised is made normal first, so that the size set next
    // takes effect and the widths can be compared.
    janela.showNormal();
    janela.resize(1366, 768);
    janela.btnatualizarClick();
    QTableView *grade = janela.cxGrid1;
    QHeaderView *colunas = grade->horizontalHeader();
    // The widest cell of a column, as the view itself measures it.
    const auto conteudo = [grade](int c) {
        // QTableView declares this function protected, while its base class has it public; the
        // call through the base still reaches the table's own version.
        return static_cast<QAbstractItemView *>(grade)->sizeHintForColumn(c);
    };
    QCOMPARE(grade->model()->rowCount(), 4);
    // The description and the message take what the other columns leave, all of it.
    QTRY_COMPARE(colunas->length(), grade->viewport()->width());
    QCOMPARE(grade->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < grade->model()->columnCount(); ++c) {
        // These two columns stretch and so cannot be dragged; the others stay adjustable by hand
        // and must start wide enough for their widest cell.
        const bool divide = c == TModeloCaixas::Descricao || c == TModeloCaixas::Mensagem;
        QCOMPARE(colunas->sectionResizeMode(c), divide ? QHeaderView::Stretch : QHeaderView::Interactive);
        if (!divide)
            QVERIFY2(grade->columnWidth(c) >= conteudo(c),
                     qPrintable(grade->model()->headerData(c, Qt::Horizontal).toString()));
    }
    QVERIFY(grade->columnWidth(TModeloCaixas::Descricao) >= conteudo(TModeloCaixas::Descricao));
    // Cut or not, the description and the message show whole in their tooltips.
    for (int r = 0; r < grade->model()->rowCount(); ++r)
        for (int c : {int(TModeloCaixas::Descricao), int(TModeloCaixas::Mensagem)}) {
            const QModelIndex i = grade->model()->index(r, c);
            QCOMPARE(i.data(Qt::ToolTipRole).toString(), i.data(Qt::DisplayRole).toString());
        }
    // Newest first puts box 24 in row 0, so row 2 is box 22 with the ERROR_0015 text.
    QCOMPARE(grade->model()->index(2, TModeloCaixas::Mensagem).data(Qt::ToolTipRole).toString(),
             ErrosProducao::ERROR_0015);
    // Rows stay one line high, whatever they hold.
    QCOMPARE(grade->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(grade->rowHeight(2), grade->verticalHeader()->defaultSectionSize());

    // With this variable set, the grid is also saved as a picture to the path it names; unset,
    // nothing is written.
    const QString tela = qEnvironmentVariable("PRODUCAO_TELA_GRADE");
    if (!tela.isEmpty())
        QVERIFY(janela.grab().save(tela));
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA = 990001");
}

// Opens the window three times: the first checks that the reason for a rejection can be read and
// then changes the layout, the other two check that the layout left behind at closing comes back.
void TestJanelaEstacao::rejectedReasonInViewAndArrangementKept()
{
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA");
    const auto limpar =
        qScopeGuard([this] { ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"); });
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    const QStringList motivos{"ERROR_0009: Peso acima do permitido",
                              "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)",
                              ErrosProducao::ERROR_0015,
                              "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"};
    // Every third box is rejected, from i = 1 to i = 22, which makes eight. The reasons take
    // turns: i = 1 gets the first, i = 4 the second, and i = 13 the first again.
    for (int i = 0; i < 24; ++i) {
        const bool rejeitada = i % 3 == 1;
        insertBox(100 + i, rejeitada && i % 2 ? QVariant() : QVariant(1000000001 + i % 4), 4,
                  rejeitada ? motivos.at(i / 3 % motivos.size()) : QStringLiteral("Gerado Lote Entrada"),
                  hoje + QStringLiteral(" 07:%1:00").arg(i, 2, 10, QLatin1Char('0')));
    }
    const auto abrir = [](TF_ProducaoAutomatizada &janela, const QSize &tamanho) {
        janela.show();
        janela.DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
        janela.showNormal();
        janela.resize(tamanho);
        janela.btnatualizarClick();
        // The last label printed, beside the list, as on a running line.
        janela.pnEtiqueta->SetarLinha(4);
        janela.pnEtiqueta->EtiquetaImpressa(4, QStringLiteral("00012345001"),
                                            "^XA^FO40,40^A0N,50,50^FDCONTRAFILE 20,125 KG^FS"
                                            "^BY3^FO40,120^BCN,120,Y,N,N^FD00012345001^FS^XZ");
        QTRY_VERIFY(janela.pnEtiqueta->isVisible());
        auto *figura = janela.pnEtiqueta->findChild<QLabel *>("lblImagemEtiqueta");
        // Waits until the picture has been drawn, because the widths are measured only after it
        // takes its place.
        QTRY_VERIFY(figura && !figura->pixmap().isNull());
    };
    // Where a rejected row's reason starts and whether its error code is there to be read.
    const auto codigoVisivel = [](TF_ProducaoAutomatizada &janela, int linha) {
        QTableView *grade = janela.cxGrid1;
        const QModelIndex celula = grade->model()->index(linha, TModeloCaixas::Mensagem);
        const QRect onde = grade->visualRect(celula);
        const int codigo = grade->fontMetrics().horizontalAdvance(QStringLiteral("ERROR_0000"));
        // The cell must begin inside the viewport, be at least as wide as a code such as
        // ERROR_0000, and have that much of it before the right edge.
        return grade->viewport()->rect().contains(onde.topLeft()) && onde.width() >= codigo &&
               onde.left() + codigo <= grade->viewport()->width();
    };
    const QString telas = QStringLiteral(SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(telas));
    // Kept outside the blocks because the boxes do not change between the windows, so the rows
    // found in the first hold for the others.
    QList<int> vermelhas;
    {
        TF_ProducaoAutomatizada janela;
        abrir(janela, QSize(1366, 768));
        QTableView *grade = janela.cxGrid1;
        QCOMPARE(grade->model()->rowCount(), 24);
        // The reason comes right after the time; the columns keep their numbers.
        QCOMPARE(grade->horizontalHeader()->visualIndex(TModeloCaixas::Mensagem), 1);
        QCOMPARE(grade->horizontalHeader()->logicalIndex(0), int(TModeloCaixas::Registro));
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            if (TEstatisticasLinha::CodigoRejeicao(
                    grade->model()->index(r, TModeloCaixas::Mensagem).data().toString()) != QString())
                vermelhas << r;
        // Matches the eight rejections inserted above; a different count would mean that
        // CodigoRejeicao and the list disagree.
        QCOMPARE(vermelhas.size(), 8);
        // Rows that reach below the viewport are left out, since their cells cannot be visible
        // without scrolling.
        for (int r : std::as_const(vermelhas))
            if (grade->visualRect(grade->model()->index(r, 0)).bottom() < grade->viewport()->height())
                QVERIFY2(
                    codigoVisivel(janela, r),
                    qPrintable(
                        QStringLiteral("row %1: cell %2, viewport %3, message column %4 wide, picture %5")
                            .arg(r)
                            .arg(QString::number(
                                     grade->visualRect(grade->model()->index(r, TModeloCaixas::Mensagem))
                                         .x()) +
                                 "," +
                                 QString::number(
                                     grade->visualRect(grade->model()->index(r, TModeloCaixas::Mensagem))
                                         .width()))
                            .arg(grade->viewport()->width())
                            .arg(grade->columnWidth(TModeloCaixas::Mensagem))
                            .arg(janela.pnEtiqueta->width())));
        QVERIFY(janela.grab().save(telas + "/estacao-1366x768.png"));
        // Opens the figures panel, which takes room from the list; the code must still be readable
        // afterwards.
        janela.btnEstatisticasClick();
        QVERIFY(janela.pnEstatisticas->isVisible());
        QVERIFY(codigoVisivel(janela, vermelhas.first()));
        QVERIFY(janela.grab().save(telas + "/estacao-1366x768-estatisticas.png"));

        // The operator narrows the label's picture and widens the time column, and closes the window.
        const QList<int> antes = janela.spEtiqueta->sizes();
        // The two sizes add up to the former total, so the splitter can use them as they are and
        // does not have to scale them.
        janela.spEtiqueta->setSizes({antes.at(0) + antes.at(1) - 150, 150});
        grade->horizontalHeader()->resizeSection(TModeloCaixas::Registro, 180);
        // The window is closed explicitly, as an operator would, before the next one opens and is
        // compared with it.
        QVERIFY(janela.close());
    }
    {
        // The next run opens as it was left, figures shown.
        TF_ProducaoAutomatizada janela;
        abrir(janela, QSize(1366, 768));
        QVERIFY(janela.pnEstatisticas->isVisible());
        // Repeats the check until it holds, because the splitter's width settles while events are
        // processed.
        QTRY_COMPARE(janela.pnEtiqueta->width(), 150);
        QCOMPARE(janela.cxGrid1->columnWidth(TModeloCaixas::Registro), 180);
        QCOMPARE(janela.cxGrid1->horizontalHeader()->visualIndex(TModeloCaixas::Mensagem), 1);
        // Hidden altogether, and so kept.
        janela.spEtiqueta->setSizes({janela.spEtiqueta->width(), 0});
        // The figures were shown when this window opened, so this click hides them, and that state
        // too must be kept.
        janela.btnEstatisticasClick();
        QVERIFY(janela.close());
    }
    {
        // A larger window size must not undo what was hidden: the figures stay away and the
        // picture keeps a width of zero.
        TF_ProducaoAutomatizada janela;
        abrir(janela, QSize(1920, 1080));
        QVERIFY(!janela.pnEstatisticas->isVisible());
        QCOMPARE(janela.spEtiqueta->sizes().at(1), 0);
        // Back to the usual width for the larger screen's pictures.
        janela.spEtiqueta->setSizes({janela.spEtiqueta->width() - 340, 340});
        QVERIFY(codigoVisivel(janela, vermelhas.first()));
        QVERIFY(janela.grab().save(telas + "/estacao-1920x1080.png"));
        janela.btnEstatisticasClick();
        QVERIFY(codigoVisivel(janela, vermelhas.first()));
        QVERIFY(janela.grab().save(telas + "/estacao-1920x1080-estatisticas.png"));
        janela.close();
    }
}

void TestJanelaEstacao::printerFaultInTheStatusLine()
{
    // A socket printer's fault, as a label worker learns it, shows in the
    // status line until the printer is ready again.
    sim::ZplPrinter impressora;
    QVERIFY(impressora.listen());
    // Points the port name LPT6 at the simulated printer, so the window and the worker use the
    // name while the data goes over a socket.
    qputenv("PRODUCAO_PRINTER_LPT6", impressora.address().toLatin1());
    const auto limpar = qScopeGuard([] { qunsetenv("PRODUCAO_PRINTER_LPT6"); });
    TF_ProducaoAutomatizada janela;
    janela.show();
    // Returns true when the worker finished and was told to hold its labels; a question that runs
    // out of time counts as false.
    const auto perguntar = [] {
        // The worker's question blocks: on a thread of its own, as the worker's.
        bool retida = false;
        std::unique_ptr<QThread> t(QThread::create([&] { retida = TEstadoImpressora::Reter("LPT6"); }));
        t->start();
        // Waiting this way keeps processing events, so the window can go on working while the
        // other thread asks.
        const bool terminou = QTest::qWaitFor([&] { return t->isFinished(); }, 30000);
        // The thread writes to a local variable by reference, so it must have ended before the
        // function returns.
        t->wait();
        return terminou && retida;
    };
    impressora.setFault(sim::ZplPrinter::Fault::RibbonOut, true);
    QVERIFY(perguntar());
    // The news comes from another thread and reaches the status line by way of the event loop, so
    // the text is polled.
    QTRY_COMPARE(janela.edtprogresso->text(), QString("Impressora LPT6: sem fita"));
    impressora.clearFaults();
    QVERIFY(!perguntar());
    QTRY_COMPARE(janela.edtprogresso->text(), QString("Impressora LPT6: pronta"));
}

namespace {

// Counts the modal windows the station would have shown and waited on.
class JanelasContadas : public platform::ui::MessageRecorder
{
public:
    void recordWindow(QWidget *window, const platform::ui::Message &summary) override
    {
        // The base class still records the window, so the messages remain available beside the
        // count.
        MessageRecorder::recordWindow(window, summary);
        ++janelas;
    }
    // Atomic because a message comes from a worker's thread in these tests, while the test reads
    // the count on its own.
    std::atomic<int> janelas = 0;
};

// A label worker's standard message, from a thread of its own.
bool MensagemDeTrabalhador(const QString &texto)
{
    // The text is copied into the lambda, so the thread does not depend on the caller's string.
    std::unique_ptr<QThread> t(QThread::create([texto] { MostrarMensagemPadrao(texto, 20, true); }));
    t->start();
    const bool terminou = QTest::qWaitFor([&] { return t->isFinished(); }, 30000);
    t->wait();
    return terminou;
}

} // namespace

// While the line runs, a worker's message is an alarm in the window and
// nothing waits for an operator; the status line keeps its colour until the
// alarms are acknowledged. Stopped, the message is a message box again.
void TestJanelaEstacao::alarmsWhileTheLineRuns()
{
    // Declared before the window and the guard, so it is destroyed after both: the window is gone
    // and m_recorder installed again by then.
    JanelasContadas gravador;
    platform::ui::MessageService::installRecorder(&gravador);
    const auto restaurar =
        qScopeGuard([this] { platform::ui::MessageService::installRecorder(&m_recorder); });
    TF_ProducaoAutomatizada janela;
    janela.show();
    // The normal colour is remembered now, so that the test can tell whether acknowledging brings
    // back exactly this one.
    const QColor fundo = janela.edtprogresso->palette().color(QPalette::Base);
    QVERIFY(fundo != TF_ProducaoAutomatizada::CorAlarme);
    QVERIFY(!janela.pnAlarmes->isVisible());
    const QString porta = QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !");

    janela.SetarExecucao(true);
    QVERIFY(MensagemDeTrabalhador(porta));
    // The same text a second time must raise the count of the existing alarm and not add a row.
    QVERIFY(MensagemDeTrabalhador(porta));
    QTRY_COMPARE(janela.Alarmes->rowCount(), 1);
    QTRY_COMPARE(janela.Alarmes->Alarmes().first().vezes, 2);
    QCOMPARE(janela.Alarmes->Alarmes().first().texto, porta);
    // No modal window while running: one would stop the line until somebody answered it.
    QCOMPARE(int(gravador.janelas), 0);
    QVERIFY(janela.pnAlarmes->isVisible());
    // Reads the count through the grid's model as well, since that is the figure an operator sees.
    QCOMPARE(
        janela.gdAlarmes->model()->data(janela.gdAlarmes->model()->index(0, TListaAlarmes::Vezes)).toInt(),
        2);
    QCOMPARE(janela.edtprogresso->palette().color(QPalette::Base), TF_ProducaoAutomatizada::CorAlarme);
    // The status line's own texts change; its colour stays.
    janela.edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
    QCOMPARE(janela.edtprogresso->palette().color(QPalette::Base), TF_ProducaoAutomatizada::CorAlarme);

    janela.btnReconhecerAlarmes->click();
    QCOMPARE(janela.Alarmes->NaoReconhecidos(), 0);
    QCOMPARE(janela.edtprogresso->palette().color(QPalette::Base), fundo);
    QVERIFY(janela.pnAlarmes->isVisible()); // the acknowledged rows stay in sight

    // From here the same message must take the other path: one modal window, and an alarm list
    // that stays as it was.
    janela.SetarExecucao(false);
    QVERIFY(MensagemDeTrabalhador(porta));
    QCOMPARE(int(gravador.janelas), 1);
    // The count stays at two and nothing is left to acknowledge, so the third message did not
    // reach the list.
    QCOMPARE(janela.Alarmes->Alarmes().first().vezes, 2);
    QCOMPARE(janela.Alarmes->NaoReconhecidos(), 0);
}

namespace {

// Looks at the modal window the station would have shown, while it is alive.
class JanelasMostradas : public platform::ui::MessageRecorder
{
public:
    void recordWindow(QWidget *window, const platform::ui::Message &summary) override
    {
        MessageRecorder::recordWindow(window, summary);
        // An empty std::function throws when it is called, so a recorder without a callback only
        // records.
        if (aoMostrar)
            aoMostrar(window);
    }
    std::function<void(QWidget *)> aoMostrar;
};

} // namespace

// The right bar's error table button previews the whole table, modal and
// maximised, in the report preview; the preview goes with its window.
void TestJanelaEstacao::errorTableButtonPreviewsTheTable()
{
    TF_ProducaoAutomatizada janela;
    janela.show();
    QVERIFY(janela.btnTabelaErros);
    QCOMPARE(janela.btnTabelaErros->toolTip(), QStringLiteral("Tabela de Erros PLC/ERP"));

    // The table's own page count, printed apart.
    QTemporaryDir pasta;
    QPdfWriter pdf(pasta.filePath("tabela.pdf"));
    TppRListError tabela;
    // The layout has to be set before printing, because the page size and margins decide where the
    // table breaks and so how many pages it takes.
    pdf.setPageLayout(tabela.Pagina());
    const int paginas = tabela.Imprimir(&pdf);
    // At least two pages are needed, otherwise going to the last page would prove nothing.
    QVERIFY(paginas >= 2);

    JanelasMostradas janelas;
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the preview was released.
    QPointer<TF_Preview> vista;
    int vistas = 0;
    // Runs inside the button's click, while the preview exists. A failed check returns from this
    // lambda alone, so the code after the click still runs.
    janelas.aoMostrar = [&](QWidget *w) {
        ++vistas;
        vista = qobject_cast<TF_Preview *>(w);
        QVERIFY(vista);
        QCOMPARE(vista->parentWidget(), &janela);
        QCOMPARE(vista->windowTitle(), QStringLiteral("Visualização"));
        QVERIFY(vista->isModal());
        QVERIFY(vista->windowState() & Qt::WindowMaximized);
        // Closes the preview however the lambda is left, also after a failed check.
        const auto fechar = qScopeGuard([&] { vista->close(); });
        vista->show();
        // The preview must arrive at the same number of pages as the table printed to the PDF.
        QTRY_COMPARE(vista->ppViewer1->pageCount(), paginas);
        QTRY_COMPARE(vista->L_Status->text(), QStringLiteral("Página 1 de %1").arg(paginas));
        QDir().mkpath(SCREENSHOT_DIR);
        // The maximised state was checked above; a fixed size now gives the picture the same
        // dimensions on any screen.
        vista->resize(1366, 768);
        vista->FirstPage();
        // Lets the pending layout and painting happen before the window is saved as a picture.
        QCoreApplication::processEvents();
        QVERIFY(vista->grab().save(QDir(SCREENSHOT_DIR).filePath("preview-tabela-erros.png")));
        vista->LastPage();
        QTRY_COMPARE(vista->NumEdit1->Value(), double(paginas));
    };
    platform::ui::MessageService::installRecorder(&janelas);
    // Declared after the recorder, so it runs first and the service never points at a destroyed
    // local.
    const auto restaurar =
        qScopeGuard([this] { platform::ui::MessageService::installRecorder(&m_recorder); });
    janela.btnTabelaErros->click();
    // The count is already one when click returns, so the window is handed over during the click.
    // It also shows that the checks in the callback were reached.
    QCOMPARE(vistas, 1);
    QVERIFY(janelas.messages().size() == 1);
    // Released once the preview ended.
    QTRY_VERIFY(vista.isNull());
}

// Supplies the main function, which creates the application object and runs the slots. The moc
// file is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestJanelaEstacao)
#include "test_janela_estacao.moc"
