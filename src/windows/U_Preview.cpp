/*
 * Shows a report's pages on screen, lets the operator move, zoom and scroll through them, and
 * prints the report. Execute lends the report to the dialog for one modal showing; the page box's
 * first focus, or a timer, then has the viewer call back for the pages to be painted. Page changes
 * go through GotoPage, while AtualizarPagina copies the viewer's position to the page box and the
 * status line. An event filter on the page box turns its keys into scrolling and paging. Printing
 * runs the report again on a real printer instead of reusing the pages on screen.
 */
#include "U_Preview.h"

#include "NumEdit.h"
#include "U_Relatorio.h"
#include "platform/errors.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using platform::ui::guarded;

namespace {

QToolButton *NovoBotao(QWidget *pai, const char *nome, const QString &dica)
{
    auto *botao = new QToolButton(pai);
    botao->setObjectName(QLatin1String(nome));
    botao->setToolTip(dica);
    botao->setAutoRaise(true);
    // As speed buttons, they never take the focus from the page box.
    botao->setFocusPolicy(Qt::NoFocus);
    return botao;
}

} // namespace

const QList<TF_Preview::TZoom> &TF_Preview::Zooms()
{
    using Z = QPrintPreviewWidget;
    // The index in this list is also the index in the zoom box, which is filled from it in the
    // same order. Fator counts only for CustomZoom; the two fitting modes carry 0, which
    // AdrockComboBox1Change never passes on.
    static const QList<TZoom> zooms = {
        {QStringLiteral("Largura da Página"), Z::FitToWidth, 0},
        {QStringLiteral("Página Inteira"), Z::FitInView, 0},
        {QStringLiteral("Tamanho Normal"), Z::CustomZoom, 1.0},
        {QStringLiteral("10%"), Z::CustomZoom, 0.10},
        {QStringLiteral("25%"), Z::CustomZoom, 0.25},
        {QStringLiteral("50%"), Z::CustomZoom, 0.50},
        {QStringLiteral("75%"), Z::CustomZoom, 0.75},
        {QStringLiteral("100%"), Z::CustomZoom, 1.0},
        {QStringLiteral("150%"), Z::CustomZoom, 1.50},
    };
    return zooms;
}

TF_Preview::TF_Preview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowState(Qt::WindowMaximized);

    // The screen's pages are painted into pictures: no printer is asked
    // anything until the report is printed.
    FImpressoraTela = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FImpressoraTela->setOutputFormat(QPrinter::PdfFormat);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Called after the layout exists, because CriarBarra adds the bar to it, and before the viewer
    // is added, so that the bar ends up on top.
    CriarBarra();

    ppViewer1 = new QPrintPreviewWidget(FImpressoraTela.get(), this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setZoomMode(QPrintPreviewWidget::FitToWidth);
    layout->addWidget(ppViewer1, 1);
    QGraphicsView *visao = Visao();
    visao->scene()->setBackgroundBrush(palette().color(QPalette::Window));
    // A right click on the pages opens the window's menu.
    visao->setContextMenuPolicy(Qt::NoContextMenu);
    // Not wrapped in guarded like the other connections: the handler catches errors itself and
    // keeps them for PrintToDevices.
    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter *impressora) { ppViewer1PaintRequested(impressora); });
    connect(ppViewer1, &QPrintPreviewWidget::previewChanged, this, guarded([this] { AtualizarPagina(); }));
    // The viewer says nothing when scrolling takes it to another page.
    connect(visao->verticalScrollBar(), &QScrollBar::valueChanged, this,
            guarded([this] { AtualizarPagina(); }));

    auto *rodape = new QFrame(this);
    rodape->setObjectName(QStringLiteral("Panel_Status"));
    rodape->setFrameShape(QFrame::StyledPanel);
    auto *linhaRodape = new QHBoxLayout(rodape);
    linhaRodape->setContentsMargins(6, 3, 6, 3);
    L_Status = new QLabel(QStringLiteral("..."), rodape);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont negrito = L_Status->font();
    negrito.setBold(true);
    L_Status->setFont(negrito);
    linhaRodape->addWidget(L_Status, 1);
    layout->addWidget(rodape);

    CriarMenu();
    // Comes last, since the filter's handling of focus and keys needs the viewer and the status
    // label to exist.
    NumEdit1->installEventFilter(this);
}

// Without the explicit delete the order would be the reverse: members such as FImpressoraTela are
// destroyed before the QWidget base class deletes its children.
TF_Preview::~TF_Preview()
{
    // The pages on show are pictures the viewer's printer holds: the viewer
    // goes before the printer does.
    delete ppViewer1;
}

void TF_Preview::CriarBarra()
{
    auto *barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("Panel_ToolBar"));
    barra->setAutoFillBackground(true);
    QPalette branco = barra->palette();
    branco.setColor(QPalette::Window, Qt::white);
    barra->setPalette(branco);
    auto *linha = new QHBoxLayout(barra);
    linha->setContentsMargins(4, 2, 4, 2);

    B_Sair = NovoBotao(barra, "B_Sair", QStringLiteral("Fechar a janela"));
    B_Sair->setText(QStringLiteral("&Sair"));
    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { close(); }));
    B_Imprime = NovoBotao(barra, "B_Imprime", QStringLiteral("Imprimir o relatório"));
    B_Imprime->setText(QStringLiteral("&Imprime"));
    connect(B_Imprime, &QToolButton::clicked, this, guarded([this] { B_ImprimeClick(); }));
    linha->addWidget(B_Sair);
    linha->addWidget(B_Imprime);

    GB_Paginacao = new QGroupBox(QStringLiteral("Paginação"), barra);
    GB_Paginacao->setObjectName(QStringLiteral("GB_Paginacao"));
    auto *paginacao = new QHBoxLayout(GB_Paginacao);
    paginacao->setContentsMargins(4, 2, 4, 2);
    SpeedButton3 = NovoBotao(GB_Paginacao, "SpeedButton3", QStringLiteral("Primeira página"));
    SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    SpeedButton4 = NovoBotao(GB_Paginacao, "SpeedButton4", QStringLiteral("Página anterior"));
    SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    NumEdit1 = new TNumEdit(GB_Paginacao);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->SetAlignment(Qt::AlignHCenter);
    // Whole pages only: with 0 decimals the box refuses a decimal separator with a beep.
    NumEdit1->SetDecimals(0);
    NumEdit1->SetShowSeparator(true);
    NumEdit1->SetValue(1);
    NumEdit1->setFixedWidth(70);
    SpeedButton5 = NovoBotao(GB_Paginacao, "SpeedButton5", QStringLiteral("Próxima página"));
    SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    SpeedButton6 = NovoBotao(GB_Paginacao, "SpeedButton6", QStringLiteral("Última página"));
    SpeedButton6->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded([this] { FirstPage(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, guarded([this] { PriorPage(); }));
    connect(SpeedButton5, &QToolButton::clicked, this, guarded([this] { NextPage(); }));
    connect(SpeedButton6, &QToolButton::clicked, this, guarded([this] { LastPage(); }));
    // The order here is the order on screen: first, previous, page box, next, last. The casts give
    // the list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(SpeedButton3), static_cast<QWidget *>(SpeedButton4),
                       static_cast<QWidget *>(NumEdit1), static_cast<QWidget *>(SpeedButton5),
                       static_cast<QWidget *>(SpeedButton6)})
        paginacao->addWidget(w);
    linha->addWidget(GB_Paginacao);

    GB_Zoom = new QGroupBox(QStringLiteral("Zoom"), barra);
    GB_Zoom->setObjectName(QStringLiteral("GB_Zoom"));
    auto *zoom = new QHBoxLayout(GB_Zoom);
    zoom->setContentsMargins(4, 2, 4, 2);
    AdrockComboBox1 = new QComboBox(GB_Zoom);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    for (const TZoom &z : Zooms())
        AdrockComboBox1->addItem(z.Item);
    // Connected only after the items are in: adding the first one to an empty box already changes
    // the current index, and the handler would then reach for a viewer that the constructor has
    // not created yet.
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this,
            guarded([this](int indice) { AdrockComboBox1Change(indice); }));
    zoom->addWidget(AdrockComboBox1);
    linha->addWidget(GB_Zoom);
    linha->addStretch(1);

    // The cast relies on the constructor having installed a QVBoxLayout on the window.
    static_cast<QVBoxLayout *>(layout())->addWidget(barra);
}

void TF_Preview::CriarMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The shortcuts work in the whole window, with the menu closed.
    auto item = [this](const char *nome, const QString &texto, const QKeySequence &atalho, auto acao) {
        QAction *a = PopupMenu1->addAction(texto);
        a->setObjectName(QLatin1String(nome));
        a->setShortcut(atalho);
        a->setShortcutContext(Qt::WindowShortcut);
        // Adding the action to the window as well as to the menu keeps its shortcut live while the
        // menu is closed. It also puts it in actions(), the list eventFilter searches to decide
        // which keys belong to the window.
        addAction(a);
        connect(a, &QAction::triggered, this, guarded(std::move(acao)));
    };
    item("Imprime1", QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P),
         [this] { B_ImprimeClick(); });
    PopupMenu1->addSeparator();
    item("IrParaPagina1", QStringLiteral("Ir para página ..."), QKeySequence(Qt::CTRL | Qt::Key_G),
         [this] { NumEdit1->setFocus(Qt::ShortcutFocusReason); });
    item("Zoom1", QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z),
         [this] { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); });
    PopupMenu1->addSeparator();
    item("Sair1", QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape), [this] { close(); });
}

void TF_Preview::Execute(TRelatorio *Report)
{
    FRelatorio = Report;
    // The report is borrowed for this call only. The guard drops the pointer even when an error
    // leaves the method, so that PrintToDevices and B_ImprimeClick find null and do nothing
    // outside a showing.
    const auto soltar = qScopeGuard([this] { FRelatorio = nullptr; });
    if (FRelatorio)
        FImpressoraTela->setPageLayout(FRelatorio->Pagina());
    // Clears a minimized state left from before and keeps the other state flags.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    platform::ui::MessageService::showModal(this, {QStringLiteral("Relatório"), windowTitle()});
}

void TF_Preview::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for instance on restoring a minimized
    // window. It must not start a new showing, or the report would be generated again.
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    Executed = false;
    {
        // The viewer already starts at the page's width.
        const QSignalBlocker semZoom(AdrockComboBox1);
        AdrockComboBox1->setCurrentIndex(0);
    }
    // The page box's first focus generates the pages.
    NumEdit1->setFocus(Qt::OtherFocusReason);
    // A window the desktop does not make active (another application keeps
    // the focus) must not stay blank: the pages come a moment later anyway.
    QTimer::singleShot(250, this, guarded([this] {
                           if (isVisible() && !Executed) {
                               // Executed is shared with the FocusIn case of eventFilter, so once
                               // either has generated the pages the other does nothing. It is set
                               // after PrintToDevices returns: an error leaves it false.
                               PrintToDevices();
                               Executed = true;
                           }
                       }));
}

void TF_Preview::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

// Generates the screen pages. updatePreview emits paintRequested before it returns, so
// ppViewer1PaintRequested runs inside this call, while FGerando is true, and leaves any error in
// FErroGeracao.
void TF_Preview::PrintToDevices()
{
    if (!FRelatorio)
        return;
    FGerando = true;
    FErroGeracao = nullptr;
    {
        // Lowers the flag on every way out of the block, so that a later request from the viewer
        // itself does not run the report.
        const auto fim = qScopeGuard([this] { FGerando = false; });
        ppViewer1->updatePreview();
    }
    // Runs before the error is raised, so that the page box and the status line match the viewer
    // even after a failed generation.
    AtualizarPagina();
    if (FErroGeracao)
        std::rethrow_exception(std::exchange(FErroGeracao, nullptr));
}

void TF_Preview::ppViewer1PaintRequested(QPrinter *impressora)
{
    // The viewer also asks by itself the first time it is shown; the report
    // is generated only when PrintToDevices asks, once per showing.
    if (!FGerando || !FRelatorio)
        return;
    // An error must not unwind through the viewer, which is still in its
    // preview mode here: PrintToDevices raises it afterwards.
    try {
        FRelatorio->Imprimir(impressora);
    } catch (...) {
        FErroGeracao = std::current_exception();
    }
}

QString TF_Preview::Status() const
{
    const int paginas = ppViewer1->pageCount();
    // With no pages there is no position to show. Otherwise the second page of five reads "Página
    // 2 de 5".
    if (paginas == 0)
        return QStringLiteral("...");
    return QStringLiteral("Página %1 de %2").arg(ppViewer1->currentPage()).arg(paginas);
}

void TF_Preview::AtualizarPagina()
{
    // Page 0 stands for a viewer without pages; the box then keeps its number.
    const int pagina = ppViewer1->pageCount() > 0 ? ppViewer1->currentPage() : 0;
    // This runs on each scroll step, so the box is rewritten only when the page really changes.
    // Otherwise scrolling within a page would overwrite a number the operator is still typing.
    if (pagina != FPaginaMostrada) {
        FPaginaMostrada = pagina;
        if (pagina > 0)
            NumEdit1->SetValue(pagina);
    }
    const QString status = Status();
    if (L_Status->text() != status)
        L_Status->setText(status);
}

void TF_Preview::FirstPage()
{
    GotoPage(1);
}

void TF_Preview::PriorPage()
{
    // On page 1 this asks for page 0, which the viewer ignores; NextPage relies on the same past
    // the last page.
    GotoPage(ppViewer1->currentPage() - 1);
}

void TF_Preview::NextPage()
{
    GotoPage(ppViewer1->currentPage() + 1);
}

void TF_Preview::LastPage()
{
    GotoPage(ppViewer1->pageCount());
}

void TF_Preview::GotoPage(int pagina)
{
    // Pages that do not exist are ignored by the viewer.
    ppViewer1->setCurrentPage(pagina);
    // The viewer centres the page; a page taller than the window is read
    // from its top.
    if (pagina >= 1 && pagina <= ppViewer1->pageCount()) {
        const TAreaPagina area = AreaPagina(pagina);
        if (area.Fundo > area.Topo)
            Visao()->verticalScrollBar()->setValue(area.Topo);
    }
    AtualizarPagina();
}

void TF_Preview::IrParaPaginaDigitada()
{
    // Goes through text so that a number too large for an int is caught by toInt: 3000000000
    // raises the error below instead of wrapping round to some other page.
    const QString texto = QString::number(static_cast<double>(NumEdit1->Value()), 'f', 0);
    bool ok = false;
    const int pagina = texto.toInt(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    // GotoPage alone does not correct the box when the page stays the same. On page 2 of 5, typing
    // 9 leaves the viewer on 2 and FPaginaMostrada already holds 2, so AtualizarPagina skips the
    // box and the 9 would stay without the check below.
    GotoPage(pagina);
    // A page the report does not have leaves the box showing where the
    // viewer is.
    if (ppViewer1->pageCount() > 0 && pagina != ppViewer1->currentPage())
        NumEdit1->SetValue(ppViewer1->currentPage());
}

void TF_Preview::AdrockComboBox1Change(int indice)
{
    // A combo box reports index -1 when nothing is selected.
    if (indice < 0 || indice >= Zooms().size())
        return;
    const TZoom &zoom = Zooms().at(indice);
    // Read before the zoom changes, because the new scale can leave another page as the current
    // one.
    const int pagina = ppViewer1->currentPage();
    if (zoom.Modo == QPrintPreviewWidget::CustomZoom)
        ppViewer1->setZoomFactor(zoom.Fator);
    else
        ppViewer1->setZoomMode(zoom.Modo);
    // The page the operator was reading stays in sight.
    if (ppViewer1->pageCount() > 0 && ppViewer1->currentPage() != pagina)
        ppViewer1->setCurrentPage(pagina);
    AtualizarPagina();
    // Back to the page box, where the paging and scrolling keys are handled.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

bool TF_Preview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != NumEdit1)
        return QDialog::eventFilter(watched, event);
    // The filter's answer: true keeps the event from the box. Focus events leave it false, so
    // TNumEdit still formats, selects and repaints in its own handlers afterwards.
    bool consumido = false;
    platform::ui::runGuarded([&] {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The window's shortcuts come before the box's own editing
            // (Ctrl+Z is the zoom list's, not undo).
            const QKeySequence tecla(static_cast<QKeyEvent *>(event)->keyCombination());
            // A widget that accepts ShortcutOverride gets the key as plain input. Stopping the
            // event here keeps the box from accepting it, and the window's action fires instead.
            const QList<QAction *> acoes = actions();
            consumido = std::any_of(acoes.begin(), acoes.end(),
                                    [&](const QAction *a) { return a->shortcut() == tecla; });
            break;
        }
        case QEvent::KeyPress: {
            const auto *tecla = static_cast<QKeyEvent *>(event);
            consumido = TeclaNaCaixa(tecla->key(), tecla->modifiers());
            break;
        }
        case QEvent::FocusIn:
            // Only the first focus of a showing generates; showEvent resets Executed for the next
            // one.
            if (!Executed) {
                PrintToDevices();
                Executed = true;
            }
            break;
        case QEvent::FocusOut: {
            // Switching windows or opening a menu is not leaving the box.
            const Qt::FocusReason motivo = static_cast<QFocusEvent *>(event)->reason();
            // Any other reason, such as Tab or a click on another control, goes to the typed page
            // just as Enter does.
            if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason)
                IrParaPaginaDigitada();
            break;
        }
        default:
            break;
        }
    });
    return consumido;
}

QGraphicsView *TF_Preview::Visao() const
{
    // The viewer scrolls a graphics view of its own.
    return ppViewer1->findChild<QGraphicsView *>();
}

QGraphicsItem *TF_Preview::ItemPagina(int pagina) const
{
    QGraphicsView *visao = Visao();
    if (!visao || !visao->scene() || pagina < 1)
        return nullptr;
    // The viewer lays its pages out in one column, each as one item with the
    // grey space around it, in page order from the top.
    QList<QGraphicsItem *> itens = visao->scene()->items();
    // Keeps only top-level items, one per page; their children are parts of a page and would upset
    // the count.
    itens.removeIf([](const QGraphicsItem *i) { return i->parentItem() != nullptr; });
    if (pagina > itens.size())
        return nullptr;
    // The scene lists items by stacking order, not by position, so they are sorted by their top
    // edge. Page 3 is then index 2.
    std::sort(itens.begin(), itens.end(), [](const QGraphicsItem *a, const QGraphicsItem *b) {
        return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
    });
    return itens.at(pagina - 1);
}

// Gives the vertical scroll values that show the page's top (Topo) and its bottom (Fundo). Equal
// values mean there is nothing to scroll within the page, and callers test for that.
TF_Preview::TAreaPagina TF_Preview::AreaPagina(int pagina) const
{
    TAreaPagina area;
    QGraphicsView *visao = Visao();
    const QGraphicsItem *item = ItemPagina(pagina);
    if (!visao || !item)
        return area;
    const QScrollBar *barra = visao->verticalScrollBar();
    const QRect naTela = visao->mapFromScene(item->sceneBoundingRect()).boundingRect();
    // mapFromScene gives positions relative to the visible part, so the current scroll value is
    // added back. With the bar at 1000, a page 1500 high starting at -200 and a viewport of 600,
    // the page's bottom is at 1299, so Topo is 800 and Fundo is 1000 + 1299 - 600 = 1699.
    const int topo = barra->value() + naTela.top();
    const int fundo = barra->value() + naTela.bottom() - visao->viewport()->height();
    area.Topo = std::clamp(topo, barra->minimum(), barra->maximum());
    // A page shorter than the viewport would get a bottom above its top; the larger of the two
    // makes both equal.
    area.Fundo = std::clamp(std::max(fundo, topo), barra->minimum(), barra->maximum());
    return area;
}

void TF_Preview::IrParaPaginaNoFundo(int pagina)
{
    // GotoPage stops at the page's top; the step to the bottom follows, so that paging backwards
    // goes on reading from the end of the previous page.
    GotoPage(pagina);
    const TAreaPagina area = AreaPagina(pagina);
    if (area.Fundo > area.Topo)
        Visao()->verticalScrollBar()->setValue(area.Fundo);
    AtualizarPagina();
}

// Returns true only for Enter, which the box must not see. Keys without a case here leave at once,
// with no refresh.
bool TF_Preview::TeclaNaCaixa(int tecla, Qt::KeyboardModifiers modificadores)
{
    QGraphicsView *visao = Visao();
    QScrollBar *vertical = visao->verticalScrollBar();
    QScrollBar *horizontal = visao->horizontalScrollBar();
    // Keypad keys carry a modifier of their own, which is masked out so that Ctrl+Home and
    // Ctrl+End work there too.
    const bool soCtrl = (modificadores & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const int pagina = ppViewer1->currentPage();
    const bool temPaginas = ppViewer1->pageCount() > 0;
    switch (tecla) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        IrParaPaginaDigitada();
        return true;
    case Qt::Key_PageUp:
        if (temPaginas) {
            const TAreaPagina area = AreaPagina(pagina);
            // Ten steps at a time, but never past the page's top. With the top at 800, the bar at
            // 850 and steps of 20, 650 is raised to 800; the next press goes to the bottom of the
            // previous page.
            if (vertical->value() > area.Topo)
                vertical->setValue(std::max(vertical->value() - 10 * vertical->singleStep(), area.Topo));
            else if (pagina > 1)
                IrParaPaginaNoFundo(pagina - 1);
        }
        break;
    case Qt::Key_PageDown:
        if (temPaginas) {
            const TAreaPagina area = AreaPagina(pagina);
            // The mirror of PageUp: the page's bottom is reached exactly before a further press
            // turns the page.
            if (vertical->value() < area.Fundo)
                vertical->setValue(std::min(vertical->value() + 10 * vertical->singleStep(), area.Fundo));
            else if (pagina < ppViewer1->pageCount())
                GotoPage(pagina + 1); // at its top
        }
        break;
    case Qt::Key_Home:
        if (soCtrl)
            FirstPage();
        else if (temPaginas)
            vertical->setValue(AreaPagina(pagina).Topo);
        break;
    case Qt::Key_End:
        if (soCtrl)
            LastPage();
        else if (temPaginas)
            vertical->setValue(AreaPagina(pagina).Fundo);
        break;
    case Qt::Key_Left:
        // No limit is needed for the arrows: a scroll bar keeps its value within its own range.
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        break;
    case Qt::Key_Right:
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        break;
    case Qt::Key_Up:
        vertical->setValue(vertical->value() - vertical->singleStep());
        break;
    case Qt::Key_Down:
        vertical->setValue(vertical->value() + vertical->singleStep());
        break;
    default:
        return false;
    }
    AtualizarPagina();
    // The box still does its own editing with these keys.
    return false;
}

void TF_Preview::B_ImprimeClick()
{
    if (!FRelatorio)
        return;
    // A printer set in ImpressoraDestino comes first, without any dialog. Next is the system's
    // default printer; the operator is asked only when there is none.
    if (ImpressoraDestino) {
        ImprimirEm(ImpressoraDestino);
        return;
    }
    QPrinter impressora(QPrinter::HighResolution);
    const QPrinterInfo padrao = QPrinterInfo::defaultPrinter();
    if (!padrao.isNull()) {
        impressora.setPrinterName(padrao.printerName());
    } else {
        // Set before the dialog is created, so that it starts from the report's page. ImprimirEm
        // applies the same layout again after the choice of printer.
        impressora.setPageLayout(FRelatorio->Pagina());
        QPrintDialog dialogo(&impressora, this);
        if (platform::ui::MessageService::showModal(
                &dialogo, {QStringLiteral("Imprimir"), dialogo.windowTitle()}) != QDialog::Accepted)
            return;
    }
    ImprimirEm(&impressora);
}

// Needs FRelatorio set, which B_ImprimeClick checks first.
void TF_Preview::ImprimirEm(QPrinter *impressora)
{
    impressora->setPageLayout(FRelatorio->Pagina());
    const QString anterior = FRelatorio->DeviceType;
    FRelatorio->DeviceType = QStringLiteral("Printer");
    // Put back even when printing fails, so that the report does not keep "Printer" as its device
    // after this call.
    const auto volta = qScopeGuard([&] { FRelatorio->DeviceType = anterior; });
    FRelatorio->Imprimir(impressora);
}
