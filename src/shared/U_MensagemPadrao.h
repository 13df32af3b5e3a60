#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A large stay-on-top box with one message in big red letters, to stop the
// operator; optionally with the error sound.
class TF_MensagemPadrao : public QDialog
{
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget *parent = nullptr);

    QLabel *lblMsg = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnSim = nullptr;
    QPushButton *btnNao = nullptr;
    QString PlayerErro; // the error sound file
    bool DisparaSomErro = false;

protected:
    void showEvent(QShowEvent *event) override;
};

enum class TSomErro
{
    Arquivo,
    Bipe,
    Nenhum
};

// Plays the error sound file when it exists, else the system beep. Never fails.
TSomErro TocarSomErro(const QString &arquivo);
// The error sound file of the installation (setting "sound/errorFile").
QString ArquivoSomErro();

// Shows the message modally and waits until the operator closes it. From a
// worker thread, the wait happens on the user-interface thread; while the
// station window runs a line, a worker thread's message is an alarm in the
// window instead (with the sound), and nothing waits.
void MostrarMensagemPadrao(const QString &texto, int tamanhoFonte, bool tocarSom);
