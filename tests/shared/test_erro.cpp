// The error dialog, the standard message dialog and the accounting review,
// on the offscreen platform against a real ERP database.

#include "erpfixture.h"
#include "platform/db/postgresurl.h"
#include "platform/errors.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"
#include "platform/ui/recordmodel.h"
#include "shared/U_Datamodule_Library.h"
#include "shared/U_Erro.h"
#include "shared/U_MensagemPadrao.h"
#include "windows/U_ProcessarContabilizacaoInconsistencia.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QThread>
#include <QToolButton>
#include <QtTest>

using platform::ui::Message;
using platform::ui::MessageService;

namespace {

// Records like the headless station does, and lets a test look at (or fail)
// the windows the system shows.
class Recorder : public platform::ui::MessageRecorder
{
public:
    // Called by recordWindow once the window is recorded. A test sets it to inspect the window, or
    // to throw as if showing it had failed; left empty, the window is only recorded.
    std::function<void(QWidget *)> onWindow;
    QStringList windowTitles;
    void recordWindow(QWidget *window, const Message &summary) override
    {
        // The title is stored before anything that can throw, so a test whose onWindow fails can
        // still see that the window was reached.
        windowTitles << window->windowTitle();
        MessageRecorder::recordWindow(window, summary);
        // Calling an empty std::function throws std::bad_function_call, so tests that set no
        // callback depend on this check.
        if (onWindow)
            onWindow(window);
    }
};

} // namespace

// Drives error translation, the standard message and the accounting review through the global
// F_Erro and free functions, then reads what Recorder collected instead of looking at a screen.
// initTestCase installs the recorder, opens the database and routes exceptions from guarded slots
// to F_Erro; cleanupTestCase undoes this. init resets the recorder but not the database, so rows a
// test adds must be gone when it ends, either because Translate cleared them or because the test
// deletes them.
class TestErro : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void accountingErrorOpensTheReview_data();
    void accountingErrorOpensTheReview();
    void translatedMessages_data();
    void translatedMessages();
    void failingTranslationShowsTheTechnicalText();
    void clipboardHoldsTheTechnicalInformation();
    void silentAbortShowsNothing();
    void exceptionInASlotReachesTheHandler();
    void standardMessage();
    void standardMessageFromAWorkerWaitsOnTheInterface();
    void missingSoundFileBeeps();
    void enterMovesFocusOnFromTheGrid();
    void enterInAPlainGridMovesToTheNextColumn();
    void reportPeriodAndPages();
    void screenshots();

private:
    void addPending(int count);
    int countRows(const QString &table);
    // Declared before the module and the connection, so it is destroyed after them and the
    // database outlasts what uses it.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    // MessageService is handed the plain address of this member, so cleanupTestCase must take it
    // out before the object dies.
    Recorder m_recorder;
};

void TestErro::initTestCase()
{
    // Installed first, so a message raised while the database opens is also recorded.
    MessageService::installRecorder(&m_recorder);
    QVERIFY(openHost(m_erp, m_host, m_dm));
    F_Erro = new TF_Erro;
    // The lambda reads the global F_Erro when an exception arrives, not now, so the handler may
    // stay installed only while that object exists.
    platform::ui::setExceptionHandler([](std::exception_ptr e) { F_Erro->Translate(e); });
}

void TestErro::cleanupTestCase()
{
    // The handler goes before F_Erro is deleted; the other way round, a late exception would be
    // translated through a dead object.
    platform::ui::setExceptionHandler(nullptr);
    delete F_Erro;
    F_Erro = nullptr;
    closeHost(m_host, m_dm);
    MessageService::installRecorder(nullptr);
}

// Qt Test runs this before each test function and again before each data row, so message counts
// start from zero for every row.
void TestErro::init()
{
    m_recorder.clear();
    m_recorder.windowTitles.clear();
    // The callbacks capture locals of the test by reference; one kept past its test would write
    // into a stack frame that is gone.
    m_recorder.onWindow = nullptr;
}

// Inserts count rows for company 1, or none for zero. Dates cycle through 10 to 14 December 2026
// and the error text is repeated one to four times, giving rows of different heights. For i = 7
// the day is 10 + 2 = 12 and the text appears 1 + 3 = 4 times. Keys restart at CH-0 on each call,
// so calling it while earlier rows remain repeats their keys.
void TestErro::addPending(int count)
{
    for (int i = 0; i < count; ++i)
        ErpTestDatabase::exec(
            m_host,
            "INSERT INTO ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE (CODIGO_EMPRESA, DATA, CHAVE, "
            "ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (1, ?, ?, 'NF', ?, ?)",
            {QString("2026-12-%1 00:00:00").arg(10 + i % 5, 2, 10, QChar('0')), QString("CH-%1").arg(i),
             QString("DOC %1").arg(i),
             QString("Conta contábil não parametrizada para o item %1. ").arg(i).repeated(1 + i % 4)});
}

// The table name is joined into the statement because SQL cannot bind an identifier; callers pass
// fixed names.
int TestErro::countRows(const QString &table)
{
    return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM " + table).toInt();
}

// The CTB_ONLINE marker counts wherever it stands in the message, but the review opens only if
// there are pending rows. In the last row the window throws, yet windowShown is true because the
// title is recorded before the throw.
void TestErro::accountingErrorOpensTheReview_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("windowFails");
    QTest::addColumn<bool>("windowShown");
    QTest::newRow("marker first, rows") << "CTB_ONLINE: lote 12 recusado" << 3 << false << true;
    QTest::newRow("marker inside, rows")
        << "ORA-20001: erro CTB_ONLINE na contabilização" << 1 << false << true;
    QTest::newRow("marker, no rows") << "ORA-20001: CTB_ONLINE" << 0 << false << false;
    QTest::newRow("window fails") << "CTB_ONLINE" << 2 << true << true;
}

void TestErro::accountingErrorOpensTheReview()
{
    QFETCH(QString, message);
    QFETCH(int, pending);
    QFETCH(bool, windowFails);
    QFETCH(bool, windowShown);
    addPending(pending);
    // Starts at -1 so that a review that never opened cannot be mistaken for one that opened with
    // no rows.
    int rowsInWindow = -1;
    m_recorder.onWindow = [&](QWidget *w) {
        // The cast gives null for other windows, so only the review sets the count. It is taken
        // before the throw below, which lets the failing row check it too.
        if (auto *review = qobject_cast<TF_ProcessarContabilizacaoInconsistencia *>(w))
            rowsInWindow = review->QuantidadeInconsistencias();
        if (windowFails)
            throw platform::Error("the window could not be shown");
    };
    // Translate has to contain whatever the window throws; an exception escaping from here would
    // fail the test.
    F_Erro->Translate(std::make_exception_ptr(platform::Error(message)));

    QCOMPARE(m_recorder.windowTitles.contains("Inconsistências Contábeis"), windowShown);
    QVERIFY(!m_recorder.windowTitles.contains("Mensagem")); // no error dialog
    if (windowShown)
        QCOMPARE(rowsInWindow, pending);
    // Cleared in every case.
    QCOMPARE(countRows("ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO"), 0);
    // Both tables must be empty even when the window failed or never opened. The next data row
    // relies on it, since its expected count covers only its own rows.
    QCOMPARE(countRows("ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE"), 0);
}

// Without a translation the technical text itself is shown; with one, the stored text replaces it,
// line breaks included.
void TestErro::translatedMessages_data()
{
    QTest::addColumn<QString>("technical");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no translation") << "Falha ao gravar a caixa 123"
                                    << "Falha ao gravar a caixa 123";
    QTest::newRow("translated") << "ORA-00001: unique constraint (ORVEX_PCP.PK) violated"
                                << "Registro já existe.";
    QTest::newRow("several lines")
        << "ORA-03113: end-of-file on communication channel"
        << "A conexão com o banco de dados foi perdida.\nFeche a tela e entre novamente.";
}

void TestErro::translatedMessages()
{
    QFETCH(QString, technical);
    QFETCH(QString, shown);
    F_Erro->Translate(std::make_exception_ptr(platform::DatabaseError(technical)));
    QCOMPARE(m_recorder.windowTitles, QStringList{"Mensagem"});
    // One error must give exactly one dialog and one message; a second would mean it was reported
    // twice.
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(m_recorder.messages().first().text, shown);
    QCOMPARE(F_Erro->Memo1->toPlainText(), shown);
    // The original text is kept beside the translated one, because the clipboard copy needs both.
    QCOMPARE(F_Erro->sMensagemTecnica, technical);
}

// Looking up a translation needs the database, so an error about the database itself must still
// reach the user in its raw form. The module is pointed at a database that does not exist, and
// Translate must fall back without raising a second message.
void TestErro::failingTranslationShowsTheTechnicalText()
{
    m_dm->Database1.close(); // the database is what failed: one that is not there
    // On PostgreSQL the server stays the same and only the database name is wrong; otherwise a
    // path that does not exist is used.
    const QString servidor =
        m_erp->isPostgres()
            ? platform::db::PostgresUrl::parse(m_erp->serverName()).withDatabase("erp_nao_existe").toString()
            : QString("/nonexistent/erp");
    m_dm->Database1.setParams(
        {"SERVER NAME=" + servidor, "DRIVER NAME=" + m_erp->driverName(), "USER NAME=OPERADOR"});
    F_Erro->Translate(std::make_exception_ptr(platform::DatabaseError("ORA-00001: unique constraint")));
    // Reattached before the checks, because a failing QCOMPARE leaves the function at once and
    // later tests would be without their connection.
    m_dm->Database1.attach("host");
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(m_recorder.messages().first().text, QString("ORA-00001: unique constraint"));
}

void TestErro::clipboardHoldsTheTechnicalInformation()
{
    F_Erro->Translate(std::make_exception_ptr(platform::DatabaseError("ORA-00001: unique constraint")));
    // Copies the texts left in F_Erro by the Translate call just above, so the order matters.
    F_Erro->Copiarinformaestcnicas1Click();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // The whole layout is compared: heading, shown text, blank line, heading, technical text.
    // Extra or missing lines change the list and fail.
    QCOMPARE(lines, (QStringList{"****** Mensagem Exibida ******", "Registro já existe.", "",
                                 "****** Mensagem Técnica ******", "ORA-00001: unique constraint"}));
}

// SilentAbort means stop without telling the user, so Translate must return without recording a
// message.
void TestErro::silentAbortShowsNothing()
{
    F_Erro->Translate(std::make_exception_ptr(platform::SilentAbort()));
    QVERIFY(m_recorder.messages().isEmpty());
}

void TestErro::exceptionInASlotReachesTheHandler()
{
    TF_Single_Form5 janela;
    auto *botao = new QToolButton(&janela);
    int calls = 0;
    // guarded catches what the lambda throws and passes it to the handler set in initTestCase,
    // since an exception must not travel through Qt's signal delivery. The first click throws an
    // error with text, the second a silent abort.
    QObject::connect(botao, &QToolButton::clicked, &janela, platform::ui::guarded([&calls] {
                         if (++calls == 1)
                             throw platform::Error("Falha no botão");
                         throw platform::SilentAbort();
                     }));
    // The connection is direct within one thread, so the handler has finished and the message is
    // recorded when click returns.
    botao->click();
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(m_recorder.messages().first().text, QString("Falha no botão"));
    botao->click(); // a silent abort after a warning already shown
    QCOMPARE(m_recorder.messages().size(), 1);
    QCOMPARE(calls, 2);
}

void TestErro::standardMessage()
{
    // A QVERIFY inside the lambda only leaves the lambda. This flag, set on its last line, proves
    // that the window came up and that every check in it passed.
    bool checked = false;
    m_recorder.onWindow = [&checked](QWidget *w) {
        auto *d = qobject_cast<TF_MensagemPadrao *>(w);
        QVERIFY(d);
        QCOMPARE(d->lblMsg->text(), QString("Etiqueta não impressa"));
        QCOMPARE(d->lblMsg->font().pointSize(), 28);
        // isHidden tells a button that was hidden itself from one that is off screen only because
        // its window is not shown, which isVisible cannot do.
        QVERIFY(!d->btnOk->isHidden());
        QVERIFY(d->btnSim->isHidden());
        QVERIFY(d->btnNao->isHidden());
        QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(d->DisparaSomErro);
        checked = true;
    };
    // The blanks and the line break around the text must be trimmed, in the label and in the
    // recorded message alike.
    MostrarMensagemPadrao("   Etiqueta não impressa \n ", 28, true);
    QVERIFY(checked);
    QCOMPARE(m_recorder.messages().first().text, QString("Etiqueta não impressa"));
    QVERIFY(m_recorder.messages().first().playSound);
}

// Widgets may be used only on the interface thread. A worker calling MostrarMensagemPadrao must
// therefore have the window shown there and go on only after the call is done.
void TestErro::standardMessageFromAWorkerWaitsOnTheInterface()
{
    QThread *shownOn = nullptr;
    m_recorder.onWindow = [&shownOn](QWidget *) { shownOn = QThread::currentThread(); };
    bool returned = false;
    QThread *worker = QThread::create([&returned] {
        MostrarMensagemPadrao("Impressora sem papel", 20, false);
        returned = true;
    });
    worker->start();
    // QTRY_VERIFY keeps processing events while it waits, so this thread can serve the window the
    // worker asks for. A blocking wait here would leave both threads waiting for each other.
    QTRY_VERIFY(worker->isFinished());
    delete worker;
    QVERIFY(returned);
    // shownOn stays null if no window was recorded, so this also fails when the message is lost.
    QCOMPARE(shownOn, QThread::currentThread());
}

// A path that leads nowhere and a null path both fall back to the beep and report it in the return
// value.
void TestErro::missingSoundFileBeeps()
{
    QCOMPARE(TocarSomErro(QDir::temp().filePath("nao-existe-erro.wav")), TSomErro::Bipe);
    QCOMPARE(TocarSomErro(QString()), TSomErro::Bipe);
}

void TestErro::enterMovesFocusOnFromTheGrid()
{
    addPending(2);
    // Run after the pending rows go in and before the window is built, as the test then selects
    // the first row of the window's data.
    ErpTestDatabase::exec(
        m_host, "SELECT " + m_erp->functionSql("ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA"));
    TF_ProcessarContabilizacaoInconsistencia janela;
    janela.show();
    // Keyboard focus is given only within an active window, so the key presses below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    janela.cxGrid1->setFocus();
    janela.cxGrid1->setCurrentIndex(janela.DS_Inconsistencia->index(0, 0));
    QTRY_COMPARE(QApplication::focusWidget(), janela.cxGrid1);
    QTest::keyClick(janela.cxGrid1, Qt::Key_Return);
    QVERIFY(QApplication::focusWidget() != janela.cxGrid1);
    QCOMPARE(janela.cxGrid1->currentIndex().row(), 0); // the grid did not move on itself

    // A text box beside the grid shows the limit of the rule: there Enter keeps its own meaning,
    // types a line break and leaves the focus where it is.
    auto *memo = new QPlainTextEdit(janela.cxGrid1->parentWidget());
    memo->show();
    memo->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), memo);
    QTest::keyClick(memo, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), memo);
    QCOMPARE(memo->toPlainText(), QString("\n"));
    // This window was opened directly and not through Translate, which would have cleared the
    // tables, so the test removes the rows itself.
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO");
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE");
}

// In TGradeSimples Enter walks along the columns instead of leaving the grid. With one row and
// three columns, it goes from column 1 to 2, then back to 0. Return and the keypad's Enter are
// separate Qt keys, so each is pressed once.
void TestErro::enterInAPlainGridMovesToTheNextColumn()
{
    TF_Single_Form5 janela;
    QStandardItemModel modelo(1, 3);
    auto *grade = new TGradeSimples(&janela);
    grade->setModel(&modelo);
    grade->setCurrentIndex(modelo.index(0, 1));
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    grade->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), grade);
    QTest::keyClick(grade, Qt::Key_Return);
    QCOMPARE(grade->currentIndex().column(), 2);
    QTest::keyClick(grade, Qt::Key_Enter);
    QCOMPARE(grade->currentIndex().column(), 0); // wraps
    QCOMPARE(QApplication::focusWidget(), grade);
}

void TestErro::reportPeriodAndPages()
{
    // Enough rows, with texts of uneven length, to force the report over several pages.
    addPending(120);
    ErpTestDatabase::exec(
        m_host, "SELECT " + m_erp->functionSql("ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA"));
    TF_ProcessarContabilizacaoInconsistencia janela;
    const QString day = QDate::currentDate().toString("dd/MM/yyyy");
    // The period runs from today to today, although the rows are dated in December 2026.
    QCOMPARE(janela.sPeriodoContabil, day + " a " + day);
    QCOMPARE(janela.sEmpresaContabil, QString("FRIGORÍFICO MODELO LTDA"));
    QCOMPARE(janela.QuantidadeInconsistencias(), 120);
    QCOMPARE(janela.lblTotal->text(), QString("Total:120"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("inconsistencias.pdf");
    QPdfWriter writer(pdf);
    writer.setResolution(300);
    // Relatorio draws on the device it is given and returns the page count. Only a minimum is
    // checked, because the exact number depends on font metrics.
    const int pages = janela.Relatorio(&writer);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO");
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE");
    janela.ImprimirPdf(pdf);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these five characters, which is enough to tell a written report from
    // an empty file.
    QVERIFY(file.read(5) == "%PDF-");
}

void TestErro::screenshots()
{
    // SCREENSHOT_DIR comes from the build and must be a string literal, as QStringLiteral accepts
    // nothing else.
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    // Saves each window under its object name, so the file names checked at the end depend on
    // those names. The window is shown for the grab and hidden again afterwards.
    m_recorder.onWindow = [&folder](QWidget *w) {
        w->show();
        QVERIFY(w->grab().save(QDir(folder).filePath(w->objectName() + ".png")));
        w->hide();
    };
    F_Erro->Translate(
        std::make_exception_ptr(platform::DatabaseError("ORA-00001: unique constraint violated")));
    // Without pending rows the marker would open no review, and there would be no picture of it.
    addPending(6);
    F_Erro->Translate(std::make_exception_ptr(platform::Error("CTB_ONLINE")));
    MostrarMensagemPadrao("Etiqueta não impressa: impressora sem papel", 24, false);
    // QImage is null for a missing or unreadable file, so each picture is loaded again rather than
    // only looked up.
    for (const char *name :
         {"F_Erro.png", "F_ProcessarContabilizacaoInconsistencia.png", "F_MensagemPadrao.png"})
        QVERIFY2(!QImage(QDir(folder).filePath(name)).isNull(), name);
}

QTEST_MAIN(TestErro)
#include "test_erro.moc"
