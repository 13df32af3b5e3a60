/*
 * Builds the common frame of the application's windows: a white toolbar strip on top and an empty
 * content area below, centred on the first show. The single-window form adds a way out by button,
 * context menu or Escape, and makes Enter move between fields. For that it filters the events of
 * the whole application: eventFilter picks out Enter presses aimed at this window and TratarEnter
 * decides, by the kind of control, whether to consume them.
 */
#include "C_Form5.h"

#include "platform/ui/guard.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using platform::ui::guarded;

TF_Global_Form5::TF_Global_Form5(QWidget *parent) : QWidget(parent, Qt::Window)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel_ToolBar = new QWidget(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    // Without this a child widget does not paint its palette's window colour, and the white set
    // below would not show.
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette branco = Panel_ToolBar->palette();
    branco.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(branco);
    auto *barra = new QVBoxLayout(Panel_ToolBar);
    barra->setContentsMargins(0, 0, 0, 0);
    barra->setSpacing(0);
    Panel_TopToolBar = new QWidget(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    auto *topo = new QVBoxLayout(Panel_TopToolBar);
    topo->setContentsMargins(2, 2, 2, 2);
    ToolBar1 = new QToolBar(Panel_TopToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    topo->addWidget(ToolBar1);
    barra->addWidget(Panel_TopToolBar);
    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    barra->addWidget(Bevel_Panel);
    layout->addWidget(Panel_ToolBar);

    Conteudo = new QWidget(this);
    // The stretch of 1 gives Conteudo the height the toolbar leaves; it has no layout of its own
    // yet.
    layout->addWidget(Conteudo, 1);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void TF_Global_Form5::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centred once, so a window hidden and shown again stays where the user moved it.
    if (FCentralizado)
        return;
    FCentralizado = true;
    // With 1920x1040 available at the origin and an 800x600 window, the centres are (959, 519) and
    // (399, 299), so it moves to (560, 220).
    if (const QScreen *tela = screen())
        move(tela->availableGeometry().center() - rect().center());
}

TF_Single_Form5::TF_Single_Form5(QWidget *parent) : TF_Global_Form5(parent)
{
    // Replaces the whole set of flags from the base constructor, including the fixed-size hint, so
    // this window can be resized.
    setWindowFlags(Qt::Window);

    B_Sair = new QToolButton(ToolBar1);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(QStringLiteral("&Sair"));
    B_Sair->setToolTip(QStringLiteral("Fechar a tela"));
    ToolBar1->addWidget(B_Sair);
    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { close(); }));

    PopupMenu1 = new QMenu(this);
    QAction *sair = PopupMenu1->addAction(QStringLiteral("&Sair"));
    sair->setShortcut(Qt::Key_Escape);
    sair->setShortcutContext(Qt::WindowShortcut);
    // Added to the window itself so that Escape works while the popup menu is closed.
    addAction(sair);
    connect(sair, &QAction::triggered, this, guarded([this] { close(); }));

    // The window sees Enter before the focused control does.
    qApp->installEventFilter(this);
    // Pending events run here, before the constructor of a derived form has begun its body; clicks
    // and keys stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TF_Single_Form5::~TF_Single_Form5()
{
    // Ends the filtering before the base destructors start taking the window apart.
    qApp->removeEventFilter(this);
}

void TF_Single_Form5::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

bool TF_Single_Form5::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *tecla = static_cast<QKeyEvent *>(event);
    if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter)
        return false;
    // Key presses also pass through objects that are not widgets, and through other windows,
    // dialogs opened from this one included; those go on untouched.
    auto *alvo = qobject_cast<QWidget *>(watched);
    if (!alvo || alvo->window() != this)
        return false;
    // Set only when TratarEnter returns, so an exception leaves it false.
    bool consumido = false;
    platform::ui::runGuarded([&] { consumido = TratarEnter(alvo); });
    return consumido;
}

// Climbs from the focused control towards the window and the first editor or grid met decides.
// True means the control never sees the key.
bool TF_Single_Form5::TratarEnter(QWidget *foco)
{
    // The key event goes to the viewport of item views: look for the view.
    for (QWidget *w = foco; w && w != this; w = w->parentWidget()) {
        // Multi-line editors keep Enter for their line breaks.
        if (qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w))
            return false;
        if (auto *grade = qobject_cast<TGradeSimples *>(w)) {
            const QModelIndex atual = grade->currentIndex();
            // A grid with no current cell still swallows Enter, and the focus stays.
            if (!atual.isValid() || !grade->model())
                return true;
            const int colunas = grade->model()->columnCount();
            // Moves right and wraps within the same row: with 4 columns, column 3 goes to (3 + 1)
            // % 4 = 0. The qMax avoids a division by zero when there are no columns.
            grade->setCurrentIndex(atual.siblingAtColumn((atual.column() + 1) % qMax(1, colunas)));
            return true;
        }
    }
    // Other controls, buttons included, pass the focus on instead of reacting to Enter.
    focusNextChild();
    return true;
}
