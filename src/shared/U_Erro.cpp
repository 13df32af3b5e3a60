#include "U_Erro.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/messages.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TF_Erro *F_Erro = nullptr;

TF_Erro::TF_Erro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    resize(479, 208);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    SpeedButton1 = new QPushButton(QStringLiteral("&OK"), this);
    connect(SpeedButton1, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(SpeedButton1, 0, Qt::AlignRight);
}

QString TF_Erro::TraduzirMensagem(const QString &mensagem) const
{
    // The database may be what failed: then the technical text is shown.
    try {
        platform::db::Query q;
        q.setSql(QStringLiteral("select ") +
                 q.dialect().function(QStringLiteral("orvex.pkg_erro.mensagem_erro"), QStringLiteral(":1")) +
                 QStringLiteral(" mensagem") + q.dialect().fromDual(QStringLiteral("from dual")));
        q.paramByName(QStringLiteral("1")).setText(mensagem);
        q.open();
        return q.eof() ? mensagem : q.fieldByName(QStringLiteral("mensagem")).asString();
    } catch (...) {
        return mensagem;
    }
}

void TF_Erro::Translate(std::exception_ptr E)
{
    try {
        std::rethrow_exception(E);
    } catch (const platform::SilentAbort &) {
        return;
    } catch (...) {
    }
    sMensagemTecnica = platform::messageOf(E);
    Memo1->setPlainText(TraduzirMensagem(sMensagemTecnica));
    if (platform::ui::MessageService::recorder()) {
        platform::ui::MessageService::show(
            {Memo1->toPlainText(), windowTitle(), platform::ui::MessageIcon::Error});
        return;
    }
    exec();
}
