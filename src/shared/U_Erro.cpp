/*
 * Shows an error to the operator: Translate gets the exception's text, asks the database for a
 * readable version and runs this dialog through MessageService. Errors whose text contains
 * CTB_ONLINE take another path: a database block records them, a window made by a registered
 * function shows them, and a second block clears them. The technical text is kept beside the
 * readable one so that the context menu can copy both. Standard exceptions on the way are logged
 * and not passed on.
 */
#include "U_Erro.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcErro, "producao.shared.errors", QtWarningMsg)

using platform::db::Query;
using platform::ui::guarded;

TF_Erro *F_Erro = nullptr;

namespace {
// Set when the library loads, read by the error dialog: both on the
// interface's thread.
TAbrirRevisaoInconsistencias &AbrirRevisao()
{
    // A static inside the function is built on first use, so registering works while the library
    // loads, whatever the order in which global objects are built.
    static TAbrirRevisaoInconsistencias abrir;
    return abrir;
}
} // namespace

void RegistrarRevisaoInconsistencias(TAbrirRevisaoInconsistencias abrir)
{
    // The last registration wins, and an empty function takes the window away again.
    AbrirRevisao() = std::move(abrir);
}

TF_Erro::TF_Erro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    // Without a frame no title bar is drawn; the title set above still serves as the caption
    // handed to MessageService.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);

    Image1 = new QLabel(this); // the background is painted by paintEvent
    Image1->hide();
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    Image2->setAlignment(Qt::AlignTop);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An unfilled viewport and the transparent base colour below let the dialog's gradient show
    // behind the text.
    Memo1->viewport()->setAutoFillBackground(false);
    QPalette azul = Memo1->palette();
    azul.setColor(QPalette::Text, QColor(0, 0, 128));
    azul.setColor(QPalette::Base, Qt::transparent);
    Memo1->setPalette(azul);
    // Replaces the editor's standard menu: Qt now emits customContextMenuRequested, which opens
    // PopupMenu1.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    QAction *copiar = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    copiar->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    QAction *fechar = PopupMenu1->addAction(QStringLiteral("Fechar"));
    fechar->setObjectName(QStringLiteral("Fechar1"));
    fechar->setShortcut(Qt::Key_Return);
    connect(copiar, &QAction::triggered, this, guarded([this] { Copiarinformaestcnicas1Click(); }));
    connect(fechar, &QAction::triggered, this, guarded([this] { SpeedButton1Click(); }));
    // For a scroll area Qt gives the position in viewport coordinates, so it is mapped from the
    // viewport and not from Memo1.
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(p)); });

    SpeedButton1 = new QPushButton(QStringLiteral("&OK"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setDefault(true);
    connect(SpeedButton1, &QPushButton::clicked, this, guarded([this] { SpeedButton1Click(); }));

    auto *corpo = new QHBoxLayout;
    corpo->addWidget(Image2);
    // The stretch of 1 gives the text all the width that the icon leaves.
    corpo->addWidget(Memo1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(corpo, 1);
    layout->addWidget(SpeedButton1, 0, Qt::AlignRight);
}

void TF_Erro::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient fundo(0, 0, 0, height());
    fundo.setColorAt(0, QColor(245, 248, 255));
    fundo.setColorAt(1, QColor(206, 218, 240));
    p.fillRect(rect(), fundo);
    p.setPen(QColor(90, 110, 150));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size. At a
    // width of 479 the rectangle is cut to 478, which puts the right edge on column 478, the last
    // visible one.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString TF_Erro::BlocoGravaInconsistencia()
{
    // The pieces are joined without line breaks, so the leading spaces are what separates BEGIN
    // from the procedure's name.
    return QStringLiteral("BEGIN") +
           QStringLiteral("  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") +
           QStringLiteral("END;");
}

QString TF_Erro::BlocoZeraInconsistencia()
{
    // The DELETE has no condition: it empties the whole table, not just the rows of the current
    // error.
    return QStringLiteral("BEGIN") +
           QStringLiteral("  ORVEX_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;") +
           QStringLiteral("  DELETE ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;");
}

void TF_Erro::SpeedButton1Click()
{
    // Ends the modal run begun in Translate; the OK button and the menu's close entry both come
    // here.
    done(QDialog::Accepted);
}

QString TF_Erro::InformacoesTecnicas() const
{
    // The empty string becomes a blank line between the displayed and the technical part.
    return QStringList{QStringLiteral("****** Mensagem Exibida ******"), Memo1->toPlainText(), QString(),
                       QStringLiteral("****** Mensagem Técnica ******"), sMensagemTecnica}
        .join(QLatin1Char('\n'));
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    QGuiApplication::clipboard()->setText(InformacoesTecnicas());
}

QString TF_Erro::TraduzirMensagem(const QString &mensagem) const
{
    // The database may be what failed: then the technical text is shown.
    try {
        Query q;
        const auto d = q.dialect();
        // The dialect builds the function call and the "from dual" part, so the text of the query
        // depends on the database in use. The alias "mensagem" is the name the result is read by
        // below.
        q.setSql(QStringLiteral("select ") +
                 d.function(QStringLiteral("orvex.pkg_erro.mensagem_erro"), QStringLiteral(":1")) +
                 QStringLiteral(" mensagem") + d.fromDual(QStringLiteral("from dual")));
        // Bound as a parameter, so quotes inside the error text need no escaping.
        q.paramByName(QStringLiteral("1")).setText(mensagem);
        q.open();
        // No row or a null means there is no translation, and the original text is returned.
        if (q.eof() || q.fieldByName(QStringLiteral("mensagem")).isNull())
            return mensagem;
        return q.fieldByName(QStringLiteral("mensagem")).asString();
    } catch (const std::exception &e) {
        qCWarning(lcErro).noquote() << "could not translate an error message:" << e.what();
        return mensagem;
    }
}

void TF_Erro::RevisarInconsistencias()
{
    // Each block gets a Query of its own, and errors are left to the caller, which logs them under
    // the step that failed.
    const auto executar = [](const QString &bloco) {
        Query q;
        q.setSql(q.dialect().block(bloco));
        q.execSql();
    };
    // Recording has its own catch, so a failure here still lets the window open and the clearing
    // run.
    try {
        executar(BlocoGravaInconsistencia());
    } catch (const std::exception &e) {
        qCWarning(lcErro).noquote() << "could not record the accounting inconsistencies:" << e.what();
    }
    // Declared outside the try block so that the window it owns lives until the reset below.
    TRevisaoInconsistencias revisao;
    if (const auto &abrir = AbrirRevisao()) {
        try {
            revisao = abrir();
            // No window, or a count of zero, shows nothing. With a count of 3 the summary reads "3
            // inconsistência(s)".
            if (revisao.janela && revisao.quantidade > 0)
                platform::ui::MessageService::showModal(
                    revisao.janela.get(), {QStringLiteral("%1 inconsistência(s)").arg(revisao.quantidade),
                                           revisao.janela->windowTitle()});
        } catch (const std::exception &e) {
            qCWarning(lcErro).noquote() << "could not show the accounting inconsistencies:" << e.what();
        }
    } else {
        qCInfo(lcErro) << "no window is registered for the accounting inconsistencies: not shown";
    }
    // The window is destroyed before the rows it was opened for are deleted.
    revisao.janela.reset();
    // Cleared in every case, also when the window could not be shown.
    try {
        executar(BlocoZeraInconsistencia());
    } catch (const std::exception &e) {
        qCWarning(lcErro).noquote() << "could not clear the accounting inconsistencies:" << e.what();
    }
}

// E must hold an exception, because rethrowing a null pointer is undefined. The call returns after
// the operator has closed the window, or at once when a recorder takes it.
void TF_Erro::Translate(std::exception_ptr E)
{
    try {
        // The inner try only sorts the exception: SilentAbort ends the call without a message, and
        // anything else falls through the empty catch to be reported below.
        try {
            std::rethrow_exception(E);
        } catch (const platform::SilentAbort &) {
            return;
        } catch (...) {
        }
        const QString mensagem = platform::messageOf(E);
        // The test is case-sensitive and matches anywhere in the text. On this path the message
        // itself is not displayed; the review window takes its place.
        if (mensagem.contains(QLatin1String("CTB_ONLINE"))) {
            RevisarInconsistencias();
            return;
        }
        // Stored before the dialog opens, since the copy command reads it while the dialog is up.
        sMensagemTecnica = mensagem;
        Memo1->setPlainText(TraduzirMensagem(mensagem));
        // Centres the dialog in the area left free by taskbars. On a free area of 1920 by 1040 at
        // the origin the centres are (959, 519) and (239, 103), so the dialog moves to (720, 416).
        if (const QScreen *tela = screen())
            move(tela->availableGeometry().center() - rect().center());
        // Going through the service lets a recorder take the text where no dialog can be shown;
        // otherwise the dialog's own exec() runs.
        platform::ui::MessageService::showModal(
            this, {Memo1->toPlainText(), windowTitle(), platform::ui::MessageIcon::Error});
    } catch (const std::exception &e) {
        qCCritical(lcErro).noquote() << "the error handler failed:" << e.what();
    } catch (...) {
        qCCritical(lcErro) << "the error handler failed";
    }
}
