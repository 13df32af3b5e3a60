#pragma once

#include <QDialog>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The library's error dialog: shows the operator's wording of an error,
// keeps the technical text for copying, and turns errors of the accounting
// run into the review of their inconsistencies.
class TF_Erro : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Erro(QWidget *parent = nullptr);

    // The library's handler of unhandled errors. Never throws.
    void Translate(std::exception_ptr E);

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // The text that "Copiar informações técnicas" puts on the clipboard.
    QString InformacoesTecnicas() const;

    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QString sMensagemTecnica;

    // The anonymous blocks of the accounting review, as the ERP writes them.
    static QString BlocoGravaInconsistencia();
    static QString BlocoZeraInconsistencia();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString TraduzirMensagem(const QString &mensagem) const;
    void RevisarInconsistencias();
};

extern TF_Erro *F_Erro;

// The window of the accounting review belongs to a layer above this dialog:
// that layer registers how to open it. The window comes back with the count
// of inconsistencies it read, and is shown only when there are some.
struct TRevisaoInconsistencias
{
    std::unique_ptr<QWidget> janela;
    int quantidade = 0;
};
using TAbrirRevisaoInconsistencias = std::function<TRevisaoInconsistencias()>;

// Replaces the registered window; an empty function leaves none, and then
// the review only records and clears the inconsistencies.
void RegistrarRevisaoInconsistencias(TAbrirRevisaoInconsistencias abrir);
