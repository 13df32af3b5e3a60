/*
 * Stops the operator with one modal message in large letters and, on request, an error sound. A
 * call first offers the text to the alarm path; if that takes it, only the sound is left to do and
 * the caller goes on. Otherwise the box is built on the user-interface thread, directly when the
 * caller is already there and through a blocking call when it is not. The sound starts as the box
 * appears, so the flag that asks for it is set before showing.
 */
#include "U_MensagemPadrao.h"

#include "platform/os/os.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

TF_MensagemPadrao::TF_MensagemPadrao(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    resize(710, 295);

    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QFont fonte(QStringLiteral("Verdana"));
    fonte.setBold(true);
    lblMsg->setFont(fonte);
    QPalette vermelho = lblMsg->palette();
    vermelho.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(vermelho);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnSim = new QPushButton(QStringLiteral("&Sim"), this);
    btnSim->setObjectName(QStringLiteral("btnSim"));
    btnNao = new QPushButton(QStringLiteral("&Não"), this);
    btnNao->setObjectName(QStringLiteral("btnNao"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Accepted is 1, so these two answers close with 6 and 7, and a caller can tell them from Ok,
    // which gives 1.
    connect(btnSim, &QPushButton::clicked, this, [this] { done(QDialog::Accepted + 5); });
    connect(btnNao, &QPushButton::clicked, this, [this] { done(QDialog::Accepted + 6); });

    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnOk);
    botoes->addWidget(btnSim);
    botoes->addWidget(btnNao);
    botoes->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMsg, 1);
    layout->addLayout(botoes);
    PlayerErro = ArquivoSomErro();
}

void TF_MensagemPadrao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (DisparaSomErro)
        TocarSomErro(PlayerErro);
}

QString ArquivoSomErro()
{
    return platform::Settings::value(QStringLiteral("sound/errorFile")).toString();
}

TSomErro TocarSomErro(const QString &arquivo)
{
    // The player is started detached and not waited for: Arquivo means that aplay was started, not
    // that the sound has ended.
    try {
        if (!arquivo.isEmpty() && QFileInfo(arquivo).isFile()) {
            // ALSA's player is on every Debian desktop; a missing player falls back to the beep.
            if (QProcess::startDetached(QStringLiteral("aplay"), {QStringLiteral("-q"), arquivo}))
                return TSomErro::Arquivo;
        }
        platform::os::beep();
        return TSomErro::Bipe;
    } catch (...) {
        return TSomErro::Nenhum;
    }
}

namespace {

void MostrarNaInterface(const QString &texto, int tamanhoFonte, bool tocarSom)
{
    auto *dialogo = new TF_MensagemPadrao;
    // The box has no parent to delete it, so this pointer frees it when showModal returns or
    // throws.
    std::unique_ptr<TF_MensagemPadrao> liberar(dialogo);
    QFont fonte = dialogo->lblMsg->font();
    // Zero or less keeps the label's own size, since a point size must be positive.
    if (tamanhoFonte > 0)
        fonte.setPointSize(tamanhoFonte);
    dialogo->lblMsg->setFont(fonte);
    dialogo->lblMsg->setText(texto.trimmed());
    dialogo->DisparaSomErro = tocarSom;
    dialogo->btnSim->setVisible(false);
    dialogo->btnNao->setVisible(false);
    dialogo->btnOk->setVisible(true);
    platform::ui::MessageService::showModal(
        dialogo,
        {texto.trimmed(), dialogo->windowTitle(), platform::ui::MessageIcon::None, tamanhoFonte, tocarSom});
}

} // namespace

void MostrarMensagemPadrao(const QString &texto, int tamanhoFonte, bool tocarSom)
{
    // A running line's threads raise an alarm instead; the sound still calls the operator.
    if (platform::ui::MessageService::divertToAlarm({texto.trimmed(), QStringLiteral("Mensagem"),
                                                     platform::ui::MessageIcon::None, tamanhoFonte,
                                                     tocarSom})) {
        if (tocarSom)
            TocarSomErro(ArquivoSomErro());
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so the user-interface
    // thread opens the box directly.
    if (!app || QThread::currentThread() == app->thread()) {
        MostrarNaInterface(texto, tamanhoFonte, tocarSom);
        return;
    }
    // The worker sleeps until the lambda returns, that is, until the box is closed. The
    // user-interface thread must not be waiting for this worker at that time, or both hang.
    QMetaObject::invokeMethod(
        app, [=] { MostrarNaInterface(texto, tamanhoFonte, tocarSom); }, Qt::BlockingQueuedConnection);
}
