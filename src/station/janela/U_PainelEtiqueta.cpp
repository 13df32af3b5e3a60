/*
 * Turns the text sent to the label printer into pictures, for a panel that follows the printing
 * and for a dialog per box. Each request takes a number from one counter, goes by signal to a
 * worker in a thread of its own and comes back with the same number, which tells a dialog's
 * picture from the panel's. The panel has one drawing under way and at most one label waiting, and
 * the answer to the first starts the second. The bookkeeping stays in the panel's thread and needs
 * no lock.
 */
#include "station/janela/U_PainelEtiqueta.h"

#include "labels/U_EtiquetasImpressas.h"
#include "platform/ui/messages.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Eight dots make a millimetre, so a ^PW of 800 is read as a label 100 mm wide.
constexpr int PontosPorMm = 8;
constexpr double LarguraPadraoMm = 100;
constexpr double AlturaPadraoMm = 150;
constexpr int LarguraPainel = 340;
constexpr int LarguraMinima = 120;

QString TextoLegenda(const QString &numeroCaixa, const QDateTime &quando)
{
    return QStringLiteral("Caixa ") + numeroCaixa + QStringLiteral(" - impressa às ") +
           quando.toString(QStringLiteral("HH:mm:ss"));
}

void Encaixar(QLabel *label, const QImage &imagem)
{
    // A null picture or a label without room leaves what is shown as it was. The scaling keeps the
    // proportions: 800 x 1200 in a room of 300 x 300 becomes 200 x 300.
    if (imagem.isNull() || label->contentsRect().isEmpty())
        return;
    label->setPixmap(QPixmap::fromImage(
        imagem.scaled(label->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

TDesenhoZPL DesenharEtiquetaImpressa(const QByteArray &texto)
{
    QString zpl = QString::fromUtf8(texto);
    // A job of several rows sent several labels: the picture is of the first.
    const qsizetype fim = zpl.indexOf(QLatin1String("^XZ"), 0, Qt::CaseInsensitive);
    // The 3 keeps the ^XZ itself. A text without one is drawn whole.
    if (fim >= 0)
        zpl.truncate(fim + 3);
    // Reads the number after the first such command, in either case and with spaces allowed
    // between: "^PW800" gives 800. A missing command gives 0, which selects the default size
    // below. As the text is already cut, a later label's size is not picked up.
    const auto pontos = [&](const char *comando) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\^%1\\s*(\\d{1,5})").arg(QLatin1String(comando)),
                               QRegularExpression::CaseInsensitiveOption)
                .match(zpl);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    const int largura = pontos("PW");
    const int altura = pontos("LL");
    return DesenharZPL(zpl, PontosPorMm, largura > 0 ? double(largura) / PontosPorMm : LarguraPadraoMm,
                       altura > 0 ? double(altura) / PontosPorMm : AlturaPadraoMm);
}

// Runs in the panel's drawing thread, so it must not touch a widget. The request number goes back
// unchanged, as Desenhada finds the receiver by it.
void TDesenhistaEtiqueta::Desenhar(quint64 pedido, const QByteArray &texto)
{
    const TDesenhoZPL desenho = DesenharEtiquetaImpressa(texto);
    emit Desenhada(pedido, desenho.imagem, desenho.naoDesenhados);
}

TPainelEtiqueta::TPainelEtiqueta(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnEtiqueta"));
    setFrameShape(QFrame::StyledPanel);
    // The operator may narrow it, or hide it, beside the box list; it opens at its usual width.
    setMinimumWidth(LarguraMinima);
    setMaximumWidth(2 * LarguraPainel);
    auto *layout = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Última etiqueta impressa"), this);
    QFont negrito = titulo->font();
    negrito.setBold(true);
    titulo->setFont(negrito);
    layout->addWidget(titulo);
    FImagemLabel = new QLabel(this);
    FImagemLabel->setObjectName(QStringLiteral("lblImagemEtiqueta"));
    FImagemLabel->setAlignment(Qt::AlignCenter);
    // The picture follows the panel's size, never the other way round.
    FImagemLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    FImagemLabel->setMinimumSize(1, 1);
    FImagemLabel->installEventFilter(this);
    layout->addWidget(FImagemLabel, 1);
    FLegendaLabel = new QLabel(this);
    FLegendaLabel->setObjectName(QStringLiteral("lblLegendaEtiqueta"));
    FLegendaLabel->setWordWrap(true);
    layout->addWidget(FLegendaLabel);
    hide();

    FDesenhista = new TDesenhistaEtiqueta;
    // An object with a parent cannot be moved to another thread, so the worker is made without one
    // and deleted by hand in the destructor. With the two ends in different threads, both
    // connections below are queued.
    FDesenhista->moveToThread(&FThread);
    connect(this, &TPainelEtiqueta::PedirDesenho, FDesenhista, &TDesenhistaEtiqueta::Desenhar);
    connect(FDesenhista, &TDesenhistaEtiqueta::Desenhada, this, &TPainelEtiqueta::Desenhada);
    FThread.setObjectName(QStringLiteral("desenho-etiqueta"));
    FThread.start();
}

TPainelEtiqueta::~TPainelEtiqueta()
{
    // A drawing under way ends first; its result goes nowhere.
    FThread.quit();
    // The worker is deleted after its thread has stopped, as it could otherwise still be drawing.
    FThread.wait();
    delete FDesenhista;
}

QString TPainelEtiqueta::Legenda() const
{
    return FLegendaLabel->text();
}

void TPainelEtiqueta::SetarLinha(double idLinha)
{
    if (idLinha == FLinha)
        return;
    FLinha = idLinha;
    FEsperando.reset();
    // FPedidoPainel is left as it is: the worker still answers that request, and a label of the
    // new line that comes before the answer has to wait in FEsperando.
    FMostrarEmCurso = false;
    FImagem = QImage();
    FCaixaMostrada.clear();
    FImagemLabel->clear();
    FLegendaLabel->clear();
    hide();
}

void TPainelEtiqueta::EtiquetaImpressa(double idLinha, const QString &numeroCaixa, const QByteArray &texto)
{
    if (FLinha != 0 && idLinha != FLinha)
        return;
    TPedido pedido{numeroCaixa, TextoLegenda(numeroCaixa, QDateTime::currentDateTime()), texto};
    if (texto.isEmpty()) {
        // Too large to keep: the operator still learns which box was labelled,
        // and no older picture still being drawn takes its place.
        FEsperando.reset();
        FMostrarEmCurso = false;
        FImagem = QImage();
        FCaixaMostrada = numeroCaixa;
        FImagemLabel->setText(QStringLiteral("Etiqueta grande demais para mostrar"));
        FLegendaLabel->setText(pedido.legenda);
        show();
        return;
    }
    // If B and C are printed while A is drawn, C overwrites B here, and the panel goes from A to
    // C.
    if (FPedidoPainel != 0) {
        FEsperando = std::move(pedido);
        return;
    }
    Pedir(std::move(pedido));
}

void TPainelEtiqueta::Pedir(TPedido pedido)
{
    // Call this with no panel drawing under way, or the earlier answer would no longer match
    // FPedidoPainel. The label is kept because the worker returns just the picture, and Desenhada
    // takes the caption and box number from here.
    FEmCurso = std::move(pedido);
    FMostrarEmCurso = true;
    FPedidoPainel = ++FUltimoPedido;
    emit PedirDesenho(FPedidoPainel, FEmCurso.texto);
}

void TPainelEtiqueta::MostrarEtiquetaCaixa(const QString &numeroCaixa)
{
    const QString numero = numeroCaixa.trimmed();
    const QByteArray texto = TEtiquetasImpressas::Ler(numero);
    if (texto.isEmpty()) {
        platform::ui::MessageService::warning(
            numero.isEmpty() ? QStringLiteral("Caixa sem número: nenhuma etiqueta foi impressa para ela!")
                             : QStringLiteral("Etiqueta da caixa ") + numero +
                                   QStringLiteral(" não encontrada nas etiquetas impressas hoje!"));
        return;
    }
    auto *dialogo = new QDialog(window());
    dialogo->setObjectName(QStringLiteral("dlgEtiquetaCaixa"));
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setWindowTitle(QStringLiteral("Etiqueta da caixa ") + numero);
    auto *layout = new QVBoxLayout(dialogo);
    auto *imagem = new QLabel(QStringLiteral("Desenhando a etiqueta..."), dialogo);
    imagem->setObjectName(QStringLiteral("lblImagemEtiqueta"));
    imagem->setAlignment(Qt::AlignCenter);
    imagem->setFixedSize(400, 600);
    layout->addWidget(imagem);
    auto *legenda = new QLabel(TextoLegenda(numero, TEtiquetasImpressas::Quando(numero)), dialogo);
    legenda->setObjectName(QStringLiteral("lblLegendaEtiqueta"));
    layout->addWidget(legenda);
    auto *botoes = new QDialogButtonBox(QDialogButtonBox::Close, dialogo);
    botoes->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    connect(botoes, &QDialogButtonBox::rejected, dialogo, &QDialog::reject);
    QPushButton *reimprimir = botoes->addButton(QStringLiteral("Reimprimir"), QDialogButtonBox::ActionRole);
    reimprimir->setObjectName(QStringLiteral("btnReimprimir"));
    // Once per dialog: a second click must not print a third label.
    connect(reimprimir, &QPushButton::clicked, this, [this, reimprimir, numero] {
        reimprimir->setEnabled(false);
        emit ReimprimirCaixa(numero);
    });
    layout->addWidget(botoes);
    // Dialogs and panel share the counter, so their numbers cannot be confused. The entry is
    // stored before the request goes out.
    const quint64 pedido = ++FUltimoPedido;
    FDialogos.insert(pedido, TDialogo{dialogo, imagem, numero});
    dialogo->show();
    emit PedirDesenho(pedido, texto);
}

void TPainelEtiqueta::Desenhada(quint64 pedido, const QImage &imagem, const QStringList &naoDesenhados)
{
    Q_UNUSED(naoDesenhados); // the picture marks them itself
    if (const auto d = FDialogos.constFind(pedido); d != FDialogos.cend()) {
        // Copied before the entry is erased, which ends the iterator's validity.
        const TDialogo dialogo = *d;
        FDialogos.erase(d);
        // Null when the operator closed the dialog, which deletes itself, before its picture came.
        if (dialogo.imagem) {
            dialogo.imagem->setProperty("imagemEtiqueta", imagem);
            Encaixar(dialogo.imagem, imagem);
            emit EtiquetaDesenhada(dialogo.numeroCaixa);
        }
        return;
    }
    if (pedido != FPedidoPainel)
        return;
    FPedidoPainel = 0;
    // A line changed meanwhile leaves nothing to show.
    if (FMostrarEmCurso) {
        FImagem = imagem;
        FCaixaMostrada = FEmCurso.numeroCaixa;
        FLegendaLabel->setText(FEmCurso.legenda);
        // Shown before fitting, since a label without room takes no picture; a later resize fits
        // it through the event filter.
        show();
        Ajustar();
        emit EtiquetaDesenhada(FCaixaMostrada);
    }
    // Done even when the finished picture was dropped, as the waiting label may belong to the
    // newly chosen line.
    if (FEsperando) {
        TPedido proximo = std::move(*FEsperando);
        FEsperando.reset();
        Pedir(std::move(proximo));
    }
}

bool TPainelEtiqueta::eventFilter(QObject *objeto, QEvent *evento)
{
    // The caption's lines may change the picture's room without the panel changing size.
    if (objeto == FImagemLabel && evento->type() == QEvent::Resize)
        Ajustar();
    return QFrame::eventFilter(objeto, evento);
}

void TPainelEtiqueta::Ajustar()
{
    Encaixar(FImagemLabel, FImagem);
}
