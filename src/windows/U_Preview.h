#pragma once

#include <QDialog>
#include <QPrintPreviewWidget>
#include <exception>
#include <memory>

class QComboBox;
class QGraphicsItem;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QMenu;
class QPrinter;
class QToolButton;
class TNumEdit;
class TRelatorio;

// The library's report preview: a modal, maximised window that shows a
// report page by page and lets the operator page through it, zoom, jump to a
// page and print it.
class TF_Preview : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Preview(QWidget *parent = nullptr);
    ~TF_Preview() override;

    // Binds the report (prepared by the caller, who keeps owning it) and
    // shows the window modally; returns once it is closed.
    void Execute(TRelatorio *Report);

    // Where printing goes. Null: the default printer, else the one the
    // operator picks; a caller may name a printer or a PDF file instead.
    // Not owned.
    QPrinter *ImpressoraDestino = nullptr;

    // Generates the report's pages again for the viewer.
    void PrintToDevices();

    // The viewer's paging, as the buttons and the page box use it.
    void FirstPage();
    void PriorPage();
    void NextPage();
    void LastPage();
    void GotoPage(int pagina);
    // What the status line shows: the page and how many there are.
    QString Status() const;

    void B_ImprimeClick();

    QPrintPreviewWidget *ppViewer1 = nullptr;
    QToolButton *B_Sair = nullptr;
    QToolButton *B_Imprime = nullptr;
    QGroupBox *GB_Paginacao = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    TNumEdit *NumEdit1 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QGroupBox *GB_Zoom = nullptr;
    QComboBox *AdrockComboBox1 = nullptr;
    QLabel *L_Status = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // The report's pages were generated since the window was shown.
    bool Executed = false;

    // The zoom list's items, in order, with what each sets (a factor of 1
    // is the page's real size).
    struct TZoom
    {
        QString Item;
        QPrintPreviewWidget::ZoomMode Modo;
        qreal Fator;
    };
    static const QList<TZoom> &Zooms();

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CriarBarra();
    void CriarMenu();
    void ppViewer1PaintRequested(QPrinter *impressora);
    void AtualizarPagina();
    void AdrockComboBox1Change(int indice);
    void IrParaPaginaDigitada();
    bool TeclaNaCaixa(int tecla, Qt::KeyboardModifiers modificadores);
    void ImprimirEm(QPrinter *impressora);

    // A page's own scroll box inside the viewer's one column of pages: the
    // vertical scroll bar's positions that show the page's top and its
    // bottom (the same when the whole page fits).
    struct TAreaPagina
    {
        int Topo = 0;
        int Fundo = 0;
    };
    QGraphicsView *Visao() const;
    QGraphicsItem *ItemPagina(int pagina) const;
    TAreaPagina AreaPagina(int pagina) const;
    void IrParaPaginaNoFundo(int pagina);

    std::unique_ptr<QPrinter> FImpressoraTela;
    TRelatorio *FRelatorio = nullptr;
    bool FGerando = false;
    std::exception_ptr FErroGeracao;
    int FPaginaMostrada = 0;
};
