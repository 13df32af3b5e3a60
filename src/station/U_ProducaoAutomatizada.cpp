/*
 * Builds the station window in code: a disabled station name, a start panel and a large status
 * line. The status text drives its own colour through textChanged, so whoever sets it need not
 * touch the palette. An accepted close ends in the fechado signal, which tells others that the
 * window has closed.
 */
#include "U_ProducaoAutomatizada.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    resize(1024, 700);

    auto *cabecalho = new QHBoxLayout;
    auto *campos = new QFormLayout;
    edtestacao = new QLineEdit(this);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    campos->addRow(QStringLiteral("Estação de Trabalho"), edtestacao);
    cabecalho->addLayout(campos, 1);

    pnInicio = new QFrame(this);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setAutoFillBackground(true);
    auto *painel = new QHBoxLayout(pnInicio);
    btnInicio = new QPushButton(QStringLiteral("Iniciar"), pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    painel->addWidget(btnInicio);
    // Disabling the panel also disables btnInicio inside it, so the button cannot be clicked until
    // the panel is enabled.
    pnInicio->setEnabled(false);
    cabecalho->addWidget(pnInicio);

    edtprogresso = new QLineEdit(QStringLiteral("Parado"), this);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    QFont fonte = edtprogresso->font();
    fonte.setPointSize(16);
    edtprogresso->setFont(fonte);
    connect(edtprogresso, &QLineEdit::textChanged, this, [this] { edtprogressoChange(); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(cabecalho);
    layout->addWidget(edtprogresso);
    layout->addStretch(1);
    // The starting text was set before textChanged was connected, so its colour has to be applied
    // here once.
    edtprogressoChange();
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() = default;

void TF_ProducaoAutomatizada::edtprogressoChange()
{
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, edtprogresso->text() == QLatin1String("Parado") ? Qt::red : Qt::black);
    edtprogresso->setPalette(p);
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent *event)
{
    // The base class runs first because it settles whether the close is accepted; a refused close
    // must not emit fechado().
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit fechado();
}
