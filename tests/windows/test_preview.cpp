// The report preview, a real window on a real report of numbered pages: how
// it opens, paging with the buttons and the page box, the page box's keys,
// zoom, the context menu, when the report's pages are generated, and
// printing to a PDF file whose pages pdfinfo counts.

#include "platform/errors.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"
#include "windows/NumEdit.h"
#include "windows/U_Preview.h"
#include "windows/U_Relatorio.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

using platform::ui::Message;
using platform::ui::MessageService;

namespace {

// The number typed, counted and compared throughout the tests. It must stay at 4 or more, because
// rows with literal page numbers go as far as page 4; the rows for the last page use this constant
// and follow it.
constexpr int Paginas = 5;

// A4 pages, each with its number big in the middle; counts how often it is
// painted and on which device type.
class TRelatorioNumerado : public TRelatorio
{
public:
    // The paper is checked from two sides: PaginasDoPdf rejects a PDF whose page size pdfinfo does
    // not call A4, and normalSizeIsTheHundredPercentZoom works with 210 by 297 mm. Another size or
    // orientation here has to be matched there.
    QPageLayout Pagina() const override
    {
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                           QPageLayout::Millimeter);
    }

    // Paints on whatever device it is given and returns the number of pages, or 0 when the painter
    // cannot start. Lengths are fractions of the device's own width and height, so the same code
    // fills a screen page and a high resolution printer page alike.
    int Imprimir(QPagedPaintDevice *dispositivo) override
    {
        // Logged before the painter starts, so an attempt that fails to begin counts too. The
        // tests compare this list to prove how many times, and for which device, the report ran.
        Chamadas << DeviceType;
        QPainter p;
        if (!p.begin(dispositivo))
            return 0;
        const QRect area(0, 0, dispositivo->width(), dispositivo->height());
        QFont fonte = p.font();
        for (int pagina = 1; pagina <= Paginas; ++pagina) {
            // A paged device starts with its first page open, so the break belongs between pages.
            // Breaking before page 1 as well would put a blank sheet in front and make pdfinfo
            // count 6 instead of 5.
            if (pagina > 1)
                dispositivo->newPage();
            p.setPen(QPen(Qt::black, area.width() / 200));
            // QRect's right and bottom edges plus the outline would fall one pixel outside the
            // page; taking one off both keeps the border on the paper.
            p.drawRect(area.adjusted(0, 0, -1, -1));
            fonte.setPixelSize(area.height() / 40);
            p.setFont(fonte);
            p.drawText(area.adjusted(0, area.height() / 50, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                       QStringLiteral("Relatório de teste"));
            fonte.setPixelSize(area.height() / 3);
            p.setFont(fonte);
            p.drawText(area, Qt::AlignCenter, QString::number(pagina));
        }
        return Paginas;
    }

    // The device type of every painting, in order.
    QStringList Chamadas;
};

// Hands the window the preview shows modally to the test, alive.
class TJanelas : public platform::ui::MessageRecorder
{
public:
    // The base class records first, so the message list is complete by the time the hook runs. The
    // hook runs synchronously inside Execute, before the window is visible: the tests call show()
    // themselves and can look at the state before that.
    void recordWindow(QWidget *window, const Message &summary) override
    {
        MessageRecorder::recordWindow(window, summary);
        if (AoMostrar)
            AoMostrar(window);
    }
    // May be empty, and is then skipped. The tests' lambdas capture locals by reference, so the
    // hook must not be left set once the function that assigned it has returned; Executar and
    // cleanup both clear it.
    std::function<void(QWidget *)> AoMostrar;
};

// QPrintPreviewWidget has no public access to its scrolling view, so it is looked up among the
// child widgets. Scroll bars, viewport and page positions are all reached through it.
QGraphicsView *Visao(TF_Preview &janela)
{
    return janela.ppViewer1->findChild<QGraphicsView *>();
}

// Where page `pagina` is on the screen, in the viewer's viewport: the pages
// are the scene's items, one under the other.
QRect PaginaNaTela(TF_Preview &janela, int pagina)
{
    QGraphicsView *visao = Visao(janela);
    QList<QGraphicsItem *> itens = visao->scene()->items();
    // Keeps top-level items, one for a page, and drops anything drawn as a child of a page. The
    // scene lists items by stacking order, not by position, hence the sort by top edge: after it,
    // index 0 is page 1. A number outside the range gives an empty rectangle.
    itens.removeIf([](const QGraphicsItem *i) { return i->parentItem() != nullptr; });
    std::sort(itens.begin(), itens.end(), [](const QGraphicsItem *a, const QGraphicsItem *b) {
        return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
    });
    if (pagina < 1 || pagina > itens.size())
        return {};
    // The result is in viewport pixels and so changes with both scrolling and zoom; a rectangle
    // read before either of them no longer holds afterwards.
    return visao->mapFromScene(itens.at(pagina - 1)->sceneBoundingRect()).boundingRect();
}

// How far the view is scrolled into the page, from the page's top.
int Descida(TF_Preview &janela, int pagina)
{
    // A page whose top edge lies 300 pixels above the viewport has top() at -300, which gives 300.
    // The value is negative while the page's top is still below the viewport's top.
    return -PaginaNaTela(janela, pagina).top();
}

// Where Descida is when the page's bottom is at the viewport's bottom.
int DescidaNoFundo(TF_Preview &janela, int pagina)
{
    // Independent of the current scroll position, since it uses just the height of the page.
    // QRect's bottom() is top() + height - 1, so a page 1200 pixels tall in a viewport of 700
    // gives 1199 - 700 = 499. A page shorter than the viewport gives a negative number.
    return PaginaNaTela(janela, pagina).bottom() - PaginaNaTela(janela, pagina).top() -
           Visao(janela)->viewport()->height();
}

// The pages of a PDF file, as pdfinfo counts them; -1 when it cannot, or
// when they are not the report's A4.
int PaginasDoPdf(const QString &arquivo)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {arquivo});
    // waitForFinished is false when the program cannot be started as well as after 30 seconds, so
    // a machine without pdfinfo ends up at -1 and fails the comparison instead of hanging.
    if (!pdfinfo.waitForFinished(30000) || pdfinfo.exitCode() != 0)
        return -1;
    const QString saida = QString::fromUtf8(pdfinfo.readAllStandardOutput());
    // The multiline option lets ^ and $ match at line ends inside the whole output; without it the
    // patterns would have to match the entire text. The size must end in the name "(A4)".
    if (!QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)$"), QRegularExpression::MultilineOption)
             .match(saida)
             .hasMatch())
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(saida);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// Qt Test runs the slots by name: initTestCase and cleanupTestCase once, init and cleanup around
// every data row. Each row therefore starts with a new report and a new preview, while the
// recorder, the error list and the temporary directory last for the whole run.
class TestPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void opensModalMaximisedWithItsControls_data();
    void opensModalMaximisedWithItsControls();
    void pagingButtonsAndPageBoxFollowEachOther_data();
    void pagingButtonsAndPageBoxFollowEachOther();
    void pageBoxGoesToTheTypedPage_data();
    void pageBoxGoesToTheTypedPage();
    void pageBoxKeys_data();
    void pageBoxKeys();
    void zoomList_data();
    void zoomList();
    void normalSizeIsTheHundredPercentZoom();
    void contextMenu_data();
    void contextMenu();
    void pagesAreGeneratedOncePerShowing();
    void pagesComeWithoutTheFocus();
    void printsOncePerClick_data();
    void printsOncePerClick();
    void savesPictures();

private:
    // Runs the preview through Execute; `cenario` drives the window while
    // it is shown, once the report's pages are in the viewer.
    void Executar(const std::function<void(TF_Preview &)> &cenario);
    void Zoom(TF_Preview &janela, const QString &item);

    TJanelas m_janelas;
    // Handed to Execute as a plain pointer, so it has to outlive the preview that paints from it.
    // Being declared first, it is also destroyed after it.
    std::unique_ptr<TRelatorioNumerado> m_relatorio;
    std::unique_ptr<TF_Preview> m_preview;
    // Texts of the exceptions that reached the handler installed in initTestCase, emptied before
    // each row. A test that expects no error compares it with an empty list.
    QStringList m_erros;
    QTemporaryDir m_dir;
};

void TestPreview::initTestCase()
{
    // A failed check here makes Qt Test skip all the test functions, which is wanted when there is
    // nowhere to write the PDFs and pictures.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    // The recorder is passed by address and the handler captures this, so cleanupTestCase takes
    // both out again before the test object goes away.
    MessageService::installRecorder(&m_janelas);
    platform::ui::setExceptionHandler(
        [this](std::exception_ptr erro) { m_erros << platform::messageOf(erro); });
}

void TestPreview::init()
{
    m_erros.clear();
    m_janelas.clear();
    m_relatorio = std::make_unique<TRelatorioNumerado>();
    m_preview = std::make_unique<TF_Preview>();
}

void TestPreview::cleanup()
{
    // The hook goes first, as its lambda refers to locals of a test function that has already
    // returned. The preview goes before the report it was showing.
    m_janelas.AoMostrar = nullptr;
    m_preview.reset();
    m_relatorio.reset();
}

void TestPreview::cleanupTestCase()
{
    platform::ui::setExceptionHandler(nullptr);
    MessageService::installRecorder(nullptr);
}

// The checks in the hook leave just the lambda when they fail, not the test, and Execute carries
// on. That is why the window is closed by a scope guard, and why mostrada is verified afterwards:
// without it, a preview that never showed its window would pass with no scenario run.
void TestPreview::Executar(const std::function<void(TF_Preview &)> &cenario)
{
    bool mostrada = false;
    m_janelas.AoMostrar = [&](QWidget *w) {
        auto *janela = qobject_cast<TF_Preview *>(w);
        QVERIFY(janela);
        mostrada = true;
        const auto fechar = qScopeGuard([janela] { janela->close(); });
        janela->show();
        QVERIFY(QTest::qWaitForWindowActive(janela));
        // The scenario must not start before focus and pages are there, since both arrive through
        // the event loop after show(). The QTRY checks keep processing events until the condition
        // holds or their time runs out.
        QTRY_VERIFY(janela->NumEdit1->hasFocus());
        QTRY_COMPARE(janela->ppViewer1->pageCount(), Paginas);
        cenario(*janela);
    };
    // The hook, and with it the whole scenario, runs within this call, so the locals captured by
    // reference are still alive.
    m_preview->Execute(m_relatorio.get());
    m_janelas.AoMostrar = nullptr;
    QVERIFY(mostrada);
    QVERIFY(!m_preview->isVisible());
}

void TestPreview::Zoom(TF_Preview &janela, const QString &item)
{
    // The text must match an entry exactly, including case and accents. When it is missing, the
    // check below leaves Zoom alone and the caller goes on with the failure already noted.
    const int indice = janela.AdrockComboBox1->findText(item);
    QVERIFY(indice >= 0);
    // A change, even to the item already shown.
    janela.AdrockComboBox1->setCurrentIndex(-1);
    // The combo box signals a change only when the index differs. Coming from -1, the wanted entry
    // always differs, so choosing "Largura da Página" right after opening still runs the window's
    // zoom code.
    janela.AdrockComboBox1->setCurrentIndex(indice);
}

// What "texto" is compared with depends on the control: a button's text with its & mnemonic, a
// group box's title, the list's current entry, or the page box's displayed text. The paging
// buttons must have no text at all.
void TestPreview::opensModalMaximisedWithItsControls_data()
{
    QTest::addColumn<QString>("objeto");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("dica");
    QTest::newRow("B_Sair") << "B_Sair"
                            << "&Sair"
                            << "Fechar a janela";
    QTest::newRow("B_Imprime") << "B_Imprime"
                               << "&Imprime"
                               << "Imprimir o relatório";
    QTest::newRow("SpeedButton3") << "SpeedButton3"
                                  << ""
                                  << "Primeira página";
    QTest::newRow("SpeedButton4") << "SpeedButton4"
                                  << ""
                                  << "Página anterior";
    QTest::newRow("SpeedButton5") << "SpeedButton5"
                                  << ""
                                  << "Próxima página";
    QTest::newRow("SpeedButton6") << "SpeedButton6"
                                  << ""
                                  << "Última página";
    QTest::newRow("NumEdit1") << "NumEdit1"
                              << "1"
                              << "Ir para a página ...";
    QTest::newRow("AdrockComboBox1") << "AdrockComboBox1"
                                     << "Largura da Página"
                                     << "Zoom";
    QTest::newRow("GB_Paginacao") << "GB_Paginacao"
                                  << "Paginação"
                                  << "";
    QTest::newRow("GB_Zoom") << "GB_Zoom"
                             << "Zoom"
                             << "";
}

void TestPreview::opensModalMaximisedWithItsControls()
{
    QFETCH(QString, objeto);
    QFETCH(QString, texto);
    QFETCH(QString, dica);
    // Executar is not used here, because it shows the window straight away and this test first
    // inspects it unshown: modal, already set to maximised, status still "..." and no page
    // painted.
    m_janelas.AoMostrar = [&](QWidget *w) {
        QCOMPARE(w, m_preview.get());
        QCOMPARE(w->windowTitle(), QString("Visualização"));
        QVERIFY(w->isModal());
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        QCOMPARE(m_preview->L_Status->text(), QString("..."));
        QVERIFY(m_preview->L_Status->font().bold());
        QVERIFY(m_relatorio->Chamadas.isEmpty());

        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // A maximised window with its frame covers the screen less what the desktop reserves, such
        // as a task bar.
        QCOMPARE(w->frameGeometry(), w->screen()->availableGeometry());
        QTRY_COMPARE(m_preview->ppViewer1->pageCount(), Paginas);
        QCOMPARE(m_preview->L_Status->text(), QString("Página 1 de %1").arg(Paginas));
        QCOMPARE(m_preview->ppViewer1->zoomMode(), QPrintPreviewWidget::FitToWidth);

        QWidget *controle = w->findChild<QWidget *>(objeto);
        QVERIFY(controle);
        QCOMPARE(controle->toolTip(), dica);
        // The casts pick the property to compare. The last branch takes whatever is none of the
        // three types, which among the rows is NumEdit1 alone, so a row for another kind of
        // control needs a branch of its own.
        if (auto *botao = qobject_cast<QToolButton *>(controle))
            QCOMPARE(botao->text(), texto);
        else if (auto *grupo = qobject_cast<QGroupBox *>(controle))
            QCOMPARE(grupo->title(), texto);
        else if (auto *lista = qobject_cast<QComboBox *>(controle))
            QCOMPARE(lista->currentText(), texto);
        else
            QCOMPARE(m_preview->NumEdit1->TextoExibido(), texto);

        // Closing through the button ends the modal run.
        QTest::mouseClick(m_preview->B_Sair, Qt::LeftButton);
        QVERIFY(!w->isVisible());
    };
    m_preview->Execute(m_relatorio.get());
    // Exactly one window was reported for the run; a message box or a second window during it
    // would raise the count.
    QCOMPARE(m_janelas.messages().size(), 1);
    QCOMPARE(m_janelas.messages().at(0).caption, QString("Visualização"));

    // The page box and the zoom list as the window sets them up.
    QCOMPARE(m_preview->NumEdit1->Alignment(), Qt::AlignHCenter);
    QCOMPARE(m_preview->NumEdit1->Decimals(), 0);
    QVERIFY(m_preview->NumEdit1->ShowSeparator());
    QStringList itens;
    for (int i = 0; i < m_preview->AdrockComboBox1->count(); ++i)
        itens << m_preview->AdrockComboBox1->itemText(i);
    // Order counts as well as content. zoomList_data goes through these same nine texts, so a
    // renamed entry has to be changed in both places.
    QCOMPARE(itens, QStringList({"Largura da Página", "Página Inteira", "Tamanho Normal", "10%", "25%", "50%",
                                 "75%", "100%", "150%"}));
}

void TestPreview::pagingButtonsAndPageBoxFollowEachOther_data()
{
    // The buttons are clicked in order from page 1, and "pagina" is where that ends: last then
    // previous goes 1, 5, 4, which is Paginas - 1. The last two rows check that the ends hold,
    // without wrapping round or leaving the range.
    QTest::addColumn<QStringList>("botoes");
    QTest::addColumn<int>("pagina");
    QTest::newRow("next") << QStringList{"SpeedButton5"} << 2;
    QTest::newRow("next twice") << QStringList{"SpeedButton5", "SpeedButton5"} << 3;
    QTest::newRow("last") << QStringList{"SpeedButton6"} << Paginas;
    QTest::newRow("last, then previous") << QStringList{"SpeedButton6", "SpeedButton4"} << Paginas - 1;
    QTest::newRow("next twice, then first")
        << QStringList{"SpeedButton5", "SpeedButton5", "SpeedButton3"} << 1;
    QTest::newRow("previous on the first page") << QStringList{"SpeedButton4"} << 1;
    QTest::newRow("next on the last page") << QStringList{"SpeedButton6", "SpeedButton5"} << Paginas;
}

void TestPreview::pagingButtonsAndPageBoxFollowEachOther()
{
    QFETCH(QStringList, botoes);
    QFETCH(int, pagina);
    Executar([&](TF_Preview &janela) {
        for (const QString &nome : botoes) {
            auto *botao = janela.findChild<QToolButton *>(nome);
            QVERIFY(botao);
            // The click is handled before this call returns, so the page, the page box and the
            // status are compared at once, without waiting.
            QTest::mouseClick(botao, Qt::LeftButton);
        }
        QCOMPARE(janela.ppViewer1->currentPage(), pagina);
        QCOMPARE(int(janela.NumEdit1->Value()), pagina);
        QCOMPARE(janela.L_Status->text(), QString("Página %1 de %2").arg(pagina).arg(Paginas));
        // The page shown is the one at the top of the viewer.
        QVERIFY(PaginaNaTela(janela, pagina).contains(QPoint(PaginaNaTela(janela, pagina).center().x(), 1)));
        // The buttons never take the focus from the page box.
        QVERIFY(janela.NumEdit1->hasFocus());
    });
}

// The test types while page 2 is shown, so a 2 in "pagina" means the entry was refused. Both 6 and
// 0 are refused silently; 99999999999 is above the largest 32-bit integer, 2147483647, and is
// reported as an error.
void TestPreview::pageBoxGoesToTheTypedPage_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("saindo"); // leaves the box with Tab instead of Enter
    QTest::addColumn<int>("pagina");
    QTest::addColumn<QString>("erro");
    QTest::newRow("Enter") << "3" << false << 3 << "";
    QTest::newRow("leaving the box") << "4" << true << 4 << "";
    QTest::newRow("the last page") << QString::number(Paginas) << false << Paginas << "";
    QTest::newRow("past the last page") << QString::number(Paginas + 1) << false << 2 << "";
    QTest::newRow("page 0") << "0" << false << 2 << "";
    QTest::newRow("not a whole number")
        << "99999999999" << false << 2 << "'99999999999' is not a valid integer value";
}

void TestPreview::pageBoxGoesToTheTypedPage()
{
    QFETCH(QString, digitado);
    QFETCH(bool, saindo);
    QFETCH(int, pagina);
    QFETCH(QString, erro);
    Executar([&](TF_Preview &janela) {
        // Starting from page 2 tells a refused entry from one that went to page 1; from the first
        // page, staying and jumping to the start would look the same.
        QTest::mouseClick(janela.SpeedButton5, Qt::LeftButton);
        QCOMPARE(janela.ppViewer1->currentPage(), 2);
        QVERIFY(janela.NumEdit1->hasFocus());
        // Selecting everything makes the typed digits replace the 2 in the box instead of being
        // added to it.
        janela.NumEdit1->selectAll();
        QTest::keyClicks(janela.NumEdit1, digitado);
        QTest::keyClick(janela.NumEdit1, saindo ? Qt::Key_Tab : Qt::Key_Return);
        if (saindo)
            QTRY_VERIFY(janela.AdrockComboBox1->hasFocus());
        QCOMPARE(janela.ppViewer1->currentPage(), pagina);
        QCOMPARE(janela.L_Status->text(), QString("Página %1 de %2").arg(pagina).arg(Paginas));
        // Compares the whole list, so the valid rows also prove that no error was raised and the
        // bad one that it was raised once.
        QCOMPARE(m_erros, erro.isEmpty() ? QStringList() : QStringList{erro});
        // After a silent refusal the box must show the current page again, so typing 6 on page 2
        // ends with 2 in it. The box's content after a reported error is not checked.
        if (erro.isEmpty())
            QCOMPARE(int(janela.NumEdit1->Value()), pagina);
    });
}

void TestPreview::pageBoxKeys_data()
{
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("inicio"); // the page
    // Where on it: "topo", "fundo", "topo, à direita", or three increments
    // from the top or the bottom ("topo + 3", "fundo - 3").
    QTest::addColumn<QString>("lugar");
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificadores");
    QTest::addColumn<int>("pagina");       // the page afterwards
    QTest::addColumn<QString>("esperado"); // where on it (see pageBoxKeys), "" for anywhere

    const QString largura = "Largura da Página";
    // Plain integers because the column is an int. Adding ctrl and shift works as combining them,
    // since the two flags have no bits in common.
    const int nada = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("End: the page's bottom")
        << largura << 2 << "topo" << int(Qt::Key_End) << nada << 2 << "fundo";
    QTest::newRow("Ctrl+Shift+End: the page's bottom, not the last page")
        << largura << 2 << "topo" << int(Qt::Key_End) << ctrl + shift << 2 << "fundo";
    QTest::newRow("Ctrl+End: the last page")
        << largura << 2 << "topo" << int(Qt::Key_End) << ctrl << Paginas << "";
    QTest::newRow("Home: the page's top")
        << largura << 3 << "fundo" << int(Qt::Key_Home) << nada << 3 << "topo";
    QTest::newRow("Ctrl+Shift+Home: the page's top, not the first page")
        << largura << 3 << "fundo" << int(Qt::Key_Home) << ctrl + shift << 3 << "topo";
    QTest::newRow("Ctrl+Home: the first page")
        << largura << 3 << "fundo" << int(Qt::Key_Home) << ctrl << 1 << "";
    QTest::newRow("PageDown: ten increments down the page")
        << largura << 2 << "topo" << int(Qt::Key_PageDown) << nada << 2 << "topo + 10";
    // Three increments are left and PageDown moves ten, so the move has to be cut short at the
    // edge. It takes another press, as in the next row, to turn the page; PageUp mirrors this at
    // the top.
    QTest::newRow("PageDown near the bottom: stops at the page's bottom")
        << largura << 2 << "fundo - 3" << int(Qt::Key_PageDown) << nada << 2 << "fundo";
    QTest::newRow("PageDown at the bottom: the next page's top")
        << largura << 2 << "fundo" << int(Qt::Key_PageDown) << nada << 3 << "topo";
    QTest::newRow("PageDown at the last page's bottom stays")
        << largura << Paginas << "fundo" << int(Qt::Key_PageDown) << nada << Paginas << "fundo";
    QTest::newRow("PageUp: ten increments up the page")
        << largura << 3 << "fundo" << int(Qt::Key_PageUp) << nada << 3 << "fundo - 10";
    QTest::newRow("PageUp near the top: stops at the page's top")
        << largura << 3 << "topo + 3" << int(Qt::Key_PageUp) << nada << 3 << "topo";
    QTest::newRow("PageUp at the top: the previous page's bottom")
        << largura << 3 << "topo" << int(Qt::Key_PageUp) << nada << 2 << "fundo";
    QTest::newRow("PageUp at the first page's top stays")
        << largura << 1 << "topo" << int(Qt::Key_PageUp) << nada << 1 << "topo";
    QTest::newRow("Down: one increment")
        << largura << 2 << "topo" << int(Qt::Key_Down) << nada << 2 << "topo + 1";
    QTest::newRow("Up: one increment")
        << largura << 2 << "fundo" << int(Qt::Key_Up) << nada << 2 << "fundo - 1";
    // The horizontal rows use 150% because a page fitted to the width leaves nothing to scroll
    // sideways.
    QTest::newRow("Right: one increment")
        << "150%" << 2 << "topo" << int(Qt::Key_Right) << nada << 2 << "direita";
    QTest::newRow("Left: one increment")
        << "150%" << 2 << "topo, à direita" << int(Qt::Key_Left) << nada << 2 << "esquerda";
}

void TestPreview::pageBoxKeys()
{
    QFETCH(QString, zoom);
    QFETCH(int, inicio);
    QFETCH(QString, lugar);
    QFETCH(int, tecla);
    QFETCH(int, modificadores);
    QFETCH(int, pagina);
    QFETCH(QString, esperado);
    Executar([&](TF_Preview &janela) {
        // Zoom comes before the positioning, as it changes the size of the pages and with it all
        // the distances measured below.
        Zoom(janela, zoom);
        QVERIFY(janela.NumEdit1->hasFocus());
        QScrollBar *vertical = Visao(janela)->verticalScrollBar();
        QScrollBar *horizontal = Visao(janela)->horizontalScrollBar();
        janela.GotoPage(inicio);
        QCOMPARE(janela.ppViewer1->currentPage(), inicio);
        // The page is taller than the viewer, by more than ten increments.
        QVERIFY(DescidaNoFundo(janela, inicio) > 10 * vertical->singleStep());
        // The wanted distance from the page's top, in pixels. With a bottom at 499 and an
        // increment of 20, "fundo - 3" becomes 499 - 60 = 439. "topo, à direita" starts with
        // "topo", so vertically it is 0.
        int alvo = lugar.startsWith("topo") ? 0 : DescidaNoFundo(janela, inicio);
        if (lugar.endsWith("+ 3"))
            alvo += 3 * vertical->singleStep();
        else if (lugar.endsWith("- 3"))
            alvo -= 3 * vertical->singleStep();
        // The scroll bar counts from the start of all the pages, not of this one, so it is moved
        // by the difference: standing 10 pixels into the page and wanting 439, its value goes up
        // by 429.
        vertical->setValue(vertical->value() + alvo - Descida(janela, inicio));
        if (lugar.endsWith("direita"))
            horizontal->setValue(horizontal->maximum());
        // The scrolling itself must not have turned the page, or the key would be tested from the
        // wrong start.
        QCOMPARE(janela.ppViewer1->currentPage(), inicio);
        // Measured again after scrolling instead of reusing alvo, so that rounding does not enter
        // the exact comparisons of the increment rows.
        const int descida = Descida(janela, inicio);
        const int passo = vertical->singleStep();
        const int horizontalAntes = horizontal->value();

        // The key goes to the page box, which holds the focus, and not to the view; the box has to
        // pass the movement on to the viewer.
        QTest::keyClick(janela.NumEdit1, Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));

        QCOMPARE(janela.ppViewer1->currentPage(), pagina);
        QCOMPARE(int(janela.NumEdit1->Value()), pagina);
        QCOMPARE(janela.L_Status->text(), QString("Página %1 de %2").arg(pagina).arg(Paginas));
        const int agora = Descida(janela, pagina);
        // Page edges are rounded from scene coordinates, so positions at the top or bottom may be
        // one pixel off. Moves by increments are differences within one page and are compared
        // exactly.
        auto perto = [](int a, int b) { return qAbs(a - b) <= 1; }; // pixels rounded on the way
        if (esperado == "topo")
            QVERIFY2(perto(agora, 0), qPrintable(QString::number(agora)));
        else if (esperado == "fundo")
            QVERIFY2(perto(agora, DescidaNoFundo(janela, pagina)),
                     qPrintable(QString("%1 %2").arg(agora).arg(DescidaNoFundo(janela, pagina))));
        else if (esperado == "topo + 10")
            QCOMPARE(agora, descida + 10 * passo);
        else if (esperado == "fundo - 10")
            QCOMPARE(agora, descida - 10 * passo);
        else if (esperado == "topo + 1")
            QCOMPARE(agora, descida + passo);
        else if (esperado == "fundo - 1")
            QCOMPARE(agora, descida - passo);
        else if (esperado == "direita")
            QCOMPARE(horizontal->value(), horizontalAntes + horizontal->singleStep());
        else if (esperado == "esquerda")
            QCOMPARE(horizontal->value(), horizontalAntes - horizontal->singleStep());
        if (esperado == "direita" || esperado == "esquerda") {
            // The range must be wider than one increment, so that the step is a full one and is
            // not cut off by the end of the scroll bar. The vertical position must not change.
            QVERIFY(horizontal->maximum() > horizontal->singleStep());
            QCOMPARE(agora, descida);
        }
    });
}

void TestPreview::zoomList_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("modo");
    QTest::addColumn<double>("fator");
    const int custom = QPrintPreviewWidget::CustomZoom;
    // The two fitting modes compute their own factor from the window's size, so their 0.0 is a
    // filler that zoomList does not compare.
    QTest::newRow("Largura da Página") << "Largura da Página" << int(QPrintPreviewWidget::FitToWidth) << 0.0;
    QTest::newRow("Página Inteira") << "Página Inteira" << int(QPrintPreviewWidget::FitInView) << 0.0;
    QTest::newRow("Tamanho Normal") << "Tamanho Normal" << custom << 1.0;
    QTest::newRow("10%") << "10%" << custom << 0.10;
    QTest::newRow("25%") << "25%" << custom << 0.25;
    QTest::newRow("50%") << "50%" << custom << 0.50;
    QTest::newRow("75%") << "75%" << custom << 0.75;
    QTest::newRow("100%") << "100%" << custom << 1.0;
    QTest::newRow("150%") << "150%" << custom << 1.50;
}

void TestPreview::zoomList()
{
    QFETCH(QString, item);
    QFETCH(int, modo);
    QFETCH(double, fator);
    Executar([&](TF_Preview &janela) {
        // The focus is put on the list first; otherwise the page box would have it from the start
        // and the last check would prove nothing.
        janela.AdrockComboBox1->setFocus();
        QTRY_VERIFY(janela.AdrockComboBox1->hasFocus());
        Zoom(janela, item);
        QCOMPARE(int(janela.ppViewer1->zoomMode()), modo);
        const QRect pagina = PaginaNaTela(janela, janela.ppViewer1->currentPage());
        const QRect viewport = Visao(janela)->viewport()->rect();
        if (modo == QPrintPreviewWidget::FitToWidth) {
            QVERIFY2(qAbs(pagina.width() - viewport.width()) <= 2,
                     qPrintable(QString::number(pagina.width())));
        } else if (modo == QPrintPreviewWidget::FitInView) {
            // Inside the viewer, touching two of its sides (less the
            // viewer's margin of two pixels on each side).
            const QString medidas = QString("%1x%2 in %3x%4")
                                        .arg(pagina.width())
                                        .arg(pagina.height())
                                        .arg(viewport.width())
                                        .arg(viewport.height());
            QVERIFY2(viewport.contains(pagina), qPrintable(medidas));
            // Which pair of sides touches depends on the shape of the viewer: in one wider than
            // the page's proportions the height is the limit, in a narrow one the width. One of
            // the two is enough.
            QVERIFY2(qAbs(pagina.height() - viewport.height()) <= 4 ||
                         qAbs(pagina.width() - viewport.width()) <= 4,
                     qPrintable(medidas));
        } else {
            QCOMPARE(janela.ppViewer1->zoomFactor(), fator);
        }
        // Then the page box has the focus.
        QTRY_VERIFY(janela.NumEdit1->hasFocus());
    });
}

void TestPreview::normalSizeIsTheHundredPercentZoom()
{
    Executar([&](TF_Preview &janela) {
        Zoom(janela, "Tamanho Normal");
        const QRect normal = PaginaNaTela(janela, 1);
        Zoom(janela, "50%");
        QCOMPARE(PaginaNaTela(janela, 1).width(), normal.width() / 2);
        Zoom(janela, "100%");
        // Compares just the sizes, because the page's position may differ after going through 50%.
        QCOMPARE(PaginaNaTela(janela, 1).size(), normal.size());
        // The paper's real size on the screen (with the viewer's margin
        // around the page, 1/25 of its height on each side).
        const double mm = 210 + 2 * 297 / 25.0;
        // The width is 210 + 23.76 = 233.76 mm, or about 9.2 inches; at 96 dots per inch that is
        // some 883.5 pixels. The screen's logical resolution is read, not assumed, so the test
        // holds on scaled desktops.
        const double esperado = mm / 25.4 * janela.ppViewer1->logicalDpiX();
        QVERIFY2(qAbs(normal.width() - esperado) <= 2,
                 qPrintable(QString("%1 %2").arg(normal.width()).arg(esperado)));
    });
}

void TestPreview::contextMenu_data()
{
    QTest::addColumn<QString>("foco"); // who has the focus when the key is pressed
    QTest::addColumn<QKeySequence>("atalho");
    // "imprime" and "fecha" are handled by name in the test; any other value is the object name of
    // the control that must receive the focus. In those rows "foco" is a different control, so
    // that the move can be seen.
    QTest::addColumn<QString>("efeito");
    QTest::newRow("Imprime") << "NumEdit1" << QKeySequence("Ctrl+P") << "imprime";
    QTest::newRow("Ir para página ...") << "AdrockComboBox1" << QKeySequence("Ctrl+G") << "NumEdit1";
    QTest::newRow("Zoom, from the page box") << "NumEdit1" << QKeySequence("Ctrl+Z") << "AdrockComboBox1";
    QTest::newRow("Sair") << "NumEdit1" << QKeySequence("Esc") << "fecha";
}

void TestPreview::contextMenu()
{
    QFETCH(QString, foco);
    QFETCH(QKeySequence, atalho);
    QFETCH(QString, efeito);
    const QString pdf = m_dir.filePath(QString("menu-%1.pdf").arg(QTest::currentDataTag()));
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(pdf);
    // Sends the print to a PDF file. The printer is a local of the test and must stay alive for
    // the whole of Executar, as the preview has just its address.
    m_preview->ImpressoraDestino = &impressora;
    Executar([&](TF_Preview &janela) {
        // The menu's items, in order.
        QStringList itens;
        // An entry with no shortcut would leave a trailing space and not match, so the list checks
        // texts, shortcuts and separators together.
        for (const QAction *a : janela.PopupMenu1->actions())
            itens << (a->isSeparator() ? "-" : a->text() + " " + a->shortcut().toString());
        QCOMPARE(itens, QStringList({"Imprime Ctrl+P", "-", "Ir para página ... Ctrl+G", "Zoom Ctrl+Z", "-",
                                     "Sair Esc"}));
        // A right click on the page opens it.
        QWidget *pagina = Visao(janela)->viewport();
        // The event is built by hand and sent straight to the viewport, the widget under a real
        // click on a page; it carries both the local and the global position.
        QContextMenuEvent clique(QContextMenuEvent::Mouse, pagina->rect().center(),
                                 pagina->mapToGlobal(pagina->rect().center()));
        QApplication::sendEvent(pagina, &clique);
        QTRY_VERIFY(janela.PopupMenu1->isVisible());
        janela.PopupMenu1->close();
        // An open popup takes the keyboard, so the window has to be active again before the
        // shortcut is pressed.
        QTRY_VERIFY(janela.isActiveWindow());

        QWidget *focado = janela.findChild<QWidget *>(foco);
        focado->setFocus();
        QTRY_VERIFY(focado->hasFocus());
        // The pages on the screen are already counted, so the effect is measured as a difference:
        // one more painting for printing, none for moving the focus.
        const int chamadas = m_relatorio->Chamadas.size();
        QTest::keySequence(focado, atalho);
        if (efeito == "imprime") {
            QCOMPARE(m_relatorio->Chamadas.size(), chamadas + 1);
            QCOMPARE(m_relatorio->Chamadas.last(), QString("Printer"));
            QCOMPARE(PaginasDoPdf(pdf), Paginas);
        } else if (efeito == "fecha") {
            QTRY_VERIFY(!janela.isVisible());
        } else {
            QTRY_VERIFY(janela.findChild<QWidget *>(efeito)->hasFocus());
            QCOMPARE(m_relatorio->Chamadas.size(), chamadas);
        }
        QCOMPARE(m_erros, QStringList());
    });
}

void TestPreview::pagesAreGeneratedOncePerShowing()
{
    // Both rounds use the same preview and report, which shows that a window opened again
    // generates its pages anew. The list of paintings is not cleared in between, so its size
    // equals the round's number.
    for (int vez = 1; vez <= 2; ++vez) {
        Executar([&](TF_Preview &janela) {
            // The page box's first focus generated the pages, on the screen.
            QCOMPARE(m_relatorio->Chamadas.size(), vez);
            QCOMPARE(m_relatorio->Chamadas.last(), QString("Screen"));
            QVERIFY(janela.Executed);
            // Leaving the box and coming back, by the menu or the mouse, does
            // not generate them again.
            QTest::keyClick(janela.NumEdit1, Qt::Key_Tab);
            QTRY_VERIFY(janela.AdrockComboBox1->hasFocus());
            QTest::keySequence(janela.AdrockComboBox1, QKeySequence("Ctrl+G"));
            QTRY_VERIFY(janela.NumEdit1->hasFocus());
            janela.AdrockComboBox1->setFocus();
            QTRY_VERIFY(janela.AdrockComboBox1->hasFocus());
            QTest::mouseClick(janela.NumEdit1, Qt::LeftButton);
            QTRY_VERIFY(janela.NumEdit1->hasFocus());
            // A change of zoom rearranges the pages already generated and returns the focus to the
            // box; neither may paint the report again.
            Zoom(janela, "Página Inteira");
            QTRY_VERIFY(janela.NumEdit1->hasFocus());
            QCOMPARE(m_relatorio->Chamadas.size(), vez);
        });
    }
    QCOMPARE(m_relatorio->Chamadas, QStringList({"Screen", "Screen"}));
}

namespace {

class SemFoco : public QObject
{
public:
    // Returning true stops the event before the page box sees it; everything but FocusIn passes
    // through untouched.
    bool eventFilter(QObject *, QEvent *e) override { return e->type() == QEvent::FocusIn; }
};

} // namespace

// A preview the desktop does not make active (another application keeps the
// focus) still shows its pages, generated once.
void TestPreview::pagesComeWithoutTheFocus()
{
    bool mostrada = false;
    // Executar would wait for an active window and a focused page box, the very things this case
    // does without, so the hook is written out here with the same guard and flag.
    m_janelas.AoMostrar = [&](QWidget *w) {
        auto *janela = qobject_cast<TF_Preview *>(w);
        QVERIFY(janela);
        mostrada = true;
        const auto fechar = qScopeGuard([janela] { janela->close(); });
        // The page box never hears of a focus.
        SemFoco semFoco;
        janela->NumEdit1->installEventFilter(&semFoco);
        janela->show();
        QTRY_COMPARE(janela->ppViewer1->pageCount(), Paginas);
        QVERIFY(janela->Executed);
        // The filter is a local object, so it is taken off while both it and the page box exist.
        janela->NumEdit1->removeEventFilter(&semFoco);
        QCOMPARE(m_relatorio->Chamadas, QStringList({"Screen"}));
    };
    m_preview->Execute(m_relatorio.get());
    m_janelas.AoMostrar = nullptr;
    QVERIFY(mostrada);
}

void TestPreview::printsOncePerClick_data()
{
    QTest::addColumn<bool>("peloMenu");
    QTest::newRow("B_Imprime") << false;
    QTest::newRow("Ctrl+P") << true;
}

void TestPreview::printsOncePerClick()
{
    QFETCH(bool, peloMenu);
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    m_preview->ImpressoraDestino = &impressora;
    Executar([&](TF_Preview &janela) {
        // Printing twice through one preview and one printer shows that a click starts one job,
        // and that the first job leaves the window ready for the next.
        for (int vez = 1; vez <= 2; ++vez) {
            const QString pdf = m_dir.filePath(QString("impressao-%1-%2.pdf").arg(peloMenu).arg(vez));
            // A new name for each round, such as impressao-0-1.pdf and impressao-0-2.pdf for the
            // button; with a shared name, the first file could pass for the second.
            impressora.setOutputFileName(pdf);
            if (peloMenu)
                QTest::keySequence(&janela, QKeySequence("Ctrl+P"));
            else
                QTest::mouseClick(janela.B_Imprime, Qt::LeftButton);
            QCOMPARE(PaginasDoPdf(pdf), Paginas);
            // After the second round the list must be Screen, Printer, Printer: printing does not
            // paint the screen pages again.
            QCOMPARE(m_relatorio->Chamadas, QStringList({"Screen"}) + QStringList(vez, "Printer"));
            // Back to the screen once printed.
            QCOMPARE(m_relatorio->DeviceType, QString("Screen"));
        }
    });
}

// Writes two pictures for a person to look at; nothing compares their content. What is checked is
// that they can be saved and that page 2 stays current when the zoom changes, so both show the
// same page.
void TestPreview::savesPictures()
{
    Executar([&](TF_Preview &janela) {
        janela.GotoPage(2);
        QVERIFY(janela.grab().save(QDir(SCREENSHOT_DIR).filePath("preview-largura-pagina.png")));
        Zoom(janela, "Página Inteira");
        QCOMPARE(janela.ppViewer1->currentPage(), 2);
        QVERIFY(janela.grab().save(QDir(SCREENSHOT_DIR).filePath("preview-pagina-inteira.png")));
    });
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPreview)
#include "test_preview.moc"
