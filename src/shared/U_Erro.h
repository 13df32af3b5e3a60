#pragma once

#include <QDialog>
#include <exception>

class QPlainTextEdit;
class QPushButton;

// The library's error dialog: shows the operator's wording of an error and
// keeps the technical text.
class TF_Erro : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Erro(QWidget *parent = nullptr);

    // The library's handler of unhandled errors.
    void Translate(std::exception_ptr E);

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QString sMensagemTecnica;

private:
    QString TraduzirMensagem(const QString &mensagem) const;
};

extern TF_Erro *F_Erro;
