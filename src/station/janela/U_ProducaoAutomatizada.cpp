/*
 * Runs a production station's window: the operator picks a line and a day, starts or stops the
 * reading of boxes and follows the list, labels, alarms and figures. The start button's text,
 * "Iniciar" or "Parar", is itself the running state that other methods test. Starting gives a
 * reading thread a snapshot of the form; its news comes back through FEstado, and its end reaches
 * ExecutarDepoisThread, which starts a successor or puts the window back to stopped. The devices
 * outlive such a change of threads and are released on a stop, a failed start or closing.
 */
#include "station/janela/U_ProducaoAutomatizada.h"

#include "labels/U_EstadoImpressora.h"
#include "labels/U_EtiquetasImpressas.h"
#include "labels/U_ReimpressaoEtiqueta.h"
#include "platform/errors.h"
#include "platform/os/os.h"
#include "platform/settings.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"
#include "platform/ui/recordmodel.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/dados/U_EstacaoSql.h"
#include "station/estatisticas/U_EstatisticasLinha.h"
#include "station/janela/U_EditorData.h"
#include "station/janela/U_ListaAlarmes.h"
#include "station/janela/U_ModeloCaixas.h"
#include "station/janela/U_PainelEstatisticas.h"
#include "station/janela/U_PainelEtiqueta.h"
#include "station/janela/U_TabelaErros.h"
#include "station/ligacoes/U_DispositivosEstacao.h"
#include "station/ligacoes/U_LigacaoLinha.h"
#include "windows/U_Preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using platform::ui::guarded;
using platform::ui::RecordTableModel;

Q_DECLARE_LOGGING_CATEGORY(lcThread)

QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

// The first three paint the panel around the start button: ready to start, running, and not able
// to start. The last is the background of the status line while an alarm waits to be acknowledged.
const QColor TF_ProducaoAutomatizada::CorParado(0, 128, 0);
const QColor TF_ProducaoAutomatizada::CorExecutando(204, 0, 0);
const QColor TF_ProducaoAutomatizada::CorIndisponivel(128, 128, 128);
const QColor TF_ProducaoAutomatizada::CorAlarme(255, 191, 0);

namespace {

// edtprogressoChange compares the status text with this constant to colour it red, so the stopped
// state has to be written with it and not with a similar text.
const QString Parado = QStringLiteral("Parado");

QFrame *Amostra(QWidget *pai, const QColor &cor, const QString &nome)
{
    auto *f = new QFrame(pai);
    f->setObjectName(nome);
    f->setFixedSize(24, 16);
    f->setFrameShape(QFrame::Box);
    // Without this the frame would not paint the palette's window colour, and the sample would
    // look empty.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, cor);
    f->setPalette(p);
    return f;
}

// Copies the named fields of one row into a map with upper-case keys. A row outside the model,
// such as -1 for no choice, gives an empty map, whose values then read as empty text or 0.
QVariantMap LinhaDoModelo(const RecordTableModel *modelo, int linha, const QStringList &campos)
{
    QVariantMap r;
    if (linha < 0 || linha >= modelo->rowCount())
        return r;
    for (const QString &campo : campos)
        r.insert(campo.toUpper(), modelo->value(linha, campo));
    return r;
}

} // namespace

// Builds the widgets and connects them without calling Sql(): the reading of lines, dates and
// parameters starts in FormShow, when the window is first shown.
TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent)
    : QWidget(parent, Qt::Window), FEstado(TEstadoEstacao::Criar())
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(TLigacaoLinha::TituloJanela(QString()));
    resize(1200, 760);
    // A station's only window: maximised from its first showing, not only once it has been shown.
    setWindowState(windowState() | Qt::WindowMaximized);

    // The combo box shows the model's first column, so the description is the one column set here.
    // The other fields of a line are read by name in LinhaAtual.
    Q_Empresa = new RecordTableModel(this);
    Q_Empresa->setColumns(
        {{QStringLiteral("DESCRICAO"), QStringLiteral("Linha"), Qt::AlignLeft | Qt::AlignVCenter, {}}});
    Q_ValidaTodasLinhasAplipack = new RecordTableModel(this);
    Q_Processo = new RecordTableModel(this);

    // Has to come before the other parts, because it creates the window's layout, to which the
    // code below, MontarLegenda and MontarAlarmes add their rows.
    MontarCabecalho();

    MainTable = new TModeloCaixas(this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(MainTable);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->verticalHeader()->hide();
    // Rows of one line at a fixed height: sizing rows to their contents lays out every row of
    // the day again on each refresh, which a day of thousands of boxes makes slow.
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxGrid1->verticalHeader()->setDefaultSectionSize(cxGrid1->fontMetrics().height() + 6);
    // One line per box: a cut text ends in "..." and shows whole in its tooltip.
    cxGrid1->setWordWrap(false);
    // The time, the numbers and the codes as wide as their widest value, measured once on the
    // font rather than on the rows, which a refresh would have to go through; the description
    // and the message share the rest.
    QHeaderView *colunas = cxGrid1->horizontalHeader();
    colunas->setStretchLastSection(false);
    const QFontMetrics letras = cxGrid1->fontMetrics();
    // The cell's own margins and a little air.
    const int margem = letras.horizontalAdvance(QStringLiteral("00"));
    for (int coluna = 0; coluna < MainTable->columnCount(); ++coluna) {
        const QString amostra = TModeloCaixas::AmostraDaColuna(coluna);
        // A column without a sample text shares the width that is left; one with a sample gets a
        // starting width that the operator can change.
        if (amostra.isEmpty()) {
            colunas->setSectionResizeMode(coluna, QHeaderView::Stretch);
            continue;
        }
        colunas->setSectionResizeMode(coluna, QHeaderView::Interactive);
        // The wider of sample and heading wins: a sample of 80 pixels with a margin of 14 needs
        // 94, but a heading that needs 100 makes the column 100.
        colunas->resizeSection(
            coluna, qMax(letras.horizontalAdvance(amostra) + margem, colunas->sectionSizeHint(coluna)));
    }
    // A rejected box's reason right after its time, where the eye already is: its row is red and
    // the first thing read on it is why. An accepted row reads "Gerado Lote Entrada" there, and its
    // product and weights follow as before. Moved on the header only: the columns keep their numbers.
    colunas->moveSection(colunas->visualIndex(TModeloCaixas::Mensagem), 1);

    mmMonitorar = new QPlainTextEdit(this);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    // Days of monitoring must not pile up in the window.
    mmMonitorar->setMaximumBlockCount(TEstadoEstacao::LinhasRecentes);
    mmMonitorar->hide();

    pnEtiqueta = new TPainelEtiqueta(this);

    spEtiqueta = new QSplitter(Qt::Horizontal, this);
    spEtiqueta->setObjectName(QStringLiteral("spEtiqueta"));
    spEtiqueta->addWidget(cxGrid1);
    spEtiqueta->addWidget(pnEtiqueta);
    // Extra width goes to the list when the window grows. The operator can drag the label panel
    // shut, but not the list.
    spEtiqueta->setStretchFactor(0, 1);
    spEtiqueta->setStretchFactor(1, 0);
    spEtiqueta->setCollapsible(0, false);
    spEtiqueta->setCollapsible(1, true);
    auto *centro = new QHBoxLayout;
    centro->addWidget(spEtiqueta, 1);
    auto *barraDireita = new QVBoxLayout;
    btnatualizar = new QToolButton(this);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setText(QStringLiteral("Atualizar"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    barraDireita->addWidget(btnatualizar);
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setText(QStringLiteral("Erros"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    btnTabelaErros->setToolButtonStyle(Qt::ToolButtonTextOnly);
    barraDireita->addWidget(btnTabelaErros);
    btnEstatisticas = new QToolButton(this);
    btnEstatisticas->setObjectName(QStringLiteral("btnEstatisticas"));
    btnEstatisticas->setText(QStringLiteral("Estatísticas"));
    btnEstatisticas->setToolTip(QStringLiteral("Doação, rejeições e caixas por minuto da linha (F8)"));
    btnEstatisticas->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnEstatisticas->setCheckable(true);
    barraDireita->addWidget(btnEstatisticas);
    barraDireita->addStretch(1);
    centro->addLayout(barraDireita);

    // Made before the panel, which keeps a reference to these figures and not a copy of them.
    FEstatisticas = std::make_unique<TEstatisticasLinha>();
    pnEstatisticas = new TPainelEstatisticas(*FEstatisticas, this);
    pnEstatisticas->hide();

    // The order of these calls is the order on the screen: list, figures, legend, alarms and, at
    // the bottom, the monitoring text.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    layout->addLayout(centro, 1);
    layout->addWidget(pnEstatisticas, 1);
    MontarLegenda();
    MontarAlarmes();
    layout->addWidget(mmMonitorar, 1);

    // Left without an interval here: FormShow sets it from the settings, and SetarExecucao starts
    // and stops the timer with the line.
    TimerThread = new QTimer(this);
    TimerThread->setObjectName(QStringLiteral("TimerThread"));
    TimerDia = new QTimer(this);
    TimerDia->setObjectName(QStringLiteral("TimerDia"));
    // Once a minute, so that a change of day is noticed even when no box comes.
    TimerDia->setInterval(60000);

    // What the operator arranges is kept a moment after the last change, and when the window closes.
    TimerDisposicao = new QTimer(this);
    TimerDisposicao->setSingleShot(true);
    TimerDisposicao->setInterval(1000);
    connect(TimerDisposicao, &QTimer::timeout, this, [this] { GuardarDisposicao(); });
    // Each start sets the single-shot timer back to a full second, so a drag that sends many
    // signals over three seconds is written once, about a second after its end.
    connect(spEtiqueta, &QSplitter::splitterMoved, TimerDisposicao, qOverload<>(&QTimer::start));
    connect(colunas, &QHeaderView::sectionResized, TimerDisposicao, qOverload<>(&QTimer::start));
    connect(colunas, &QHeaderView::sectionMoved, TimerDisposicao, qOverload<>(&QTimer::start));
    // Follows toggled and not clicked, because F8 changes the button through setChecked, which
    // sends no click.
    connect(btnEstatisticas, &QToolButton::toggled, TimerDisposicao, qOverload<>(&QTimer::start));

    connect(btnatualizar, &QToolButton::clicked, this, guarded([this] { btnatualizarClick(); }));
    connect(btnTabelaErros, &QToolButton::clicked, this, guarded([this] { btnTabelaErrosClick(); }));
    // Follows clicked and not toggled: the handler sets the button's checked state itself, and
    // toggled would call it again from within and undo the change.
    connect(btnEstatisticas, &QToolButton::clicked, this, guarded([this] { btnEstatisticasClick(); }));
    // The figures follow the list: the whole day when it reads the whole day, else each new box.
    connect(MainTable, &TModeloCaixas::Lidas, this,
            [this](const QList<TCaixaLista> &caixas, bool diaInteiro) {
                // The figures take the boxes in first; the panel, which reads them by reference,
                // is told afterwards.
                FEstatisticas->Receber(caixas, diaInteiro);
                pnEstatisticas->Atualizar();
            });
    connect(btnInicio, &QPushButton::clicked, this, guarded([this] { btnInicioClick(); }));
    connect(cbMonitorar, &QCheckBox::toggled, this, guarded([this] { cbMonitorarClick(); }));
    connect(TimerThread, &QTimer::timeout, this, guarded([this] { TimerThreadTimer(); }));
    connect(TimerDia, &QTimer::timeout, this, guarded([this] {
                // A database away for a moment: the next tick tries again.
                try {
                    SeguirDia();
                } catch (const platform::DatabaseError &e) {
                    // Just a passing fault is swallowed here. Any other database error goes on to
                    // guarded, as it would from the other slots.
                    if (!e.transient())
                        throw;
                    qCWarning(lcThread).noquote() << "the server's day was not read:" << e.message();
                }
            }));
    connect(DBLookupComboBox1, &QComboBox::currentIndexChanged, this,
            guarded([this] { Q_EmpresaAfterScroll(); }));
    connect(cxDateEdit1, &TEditorData::DataAlterada, this, guarded([this] { AtualizarBotaoInicio(); }));
    connect(edtprogresso, &QLineEdit::textChanged, this, [this] { edtprogressoChange(); });
    connect(cxGrid1, &QTableView::doubleClicked, this,
            guarded([this](const QModelIndex &indice) { cxGrid1DblClick(indice); }));
    connect(pnEtiqueta, &TPainelEtiqueta::ReimprimirCaixa, this,
            guarded([this](const QString &numeroCaixa) { ReimprimirEtiqueta(numeroCaixa); }));
    // The panel is the context object, so the call runs in the panel's thread whichever thread
    // reports the label, and the connection ends when the panel is destroyed.
    connect(TEtiquetasImpressas::instancia(), &TEtiquetasImpressas::EtiquetaImpressa, pnEtiqueta,
            guarded([this](double idLinha, const QString &numeroCaixa, const QByteArray &texto) {
                pnEtiqueta->EtiquetaImpressa(idLinha, numeroCaixa, texto);
            }));

    // What the reading threads tell the window.
    connect(FEstado.get(), &TEstadoEstacao::Status, edtprogresso, &QLineEdit::setText);
    connect(FEstado.get(), &TEstadoEstacao::LinhaMonitorada, mmMonitorar, &QPlainTextEdit::appendPlainText);
    connect(FEstado.get(), &TEstadoEstacao::AtualizarGrade, this, guarded([this] { AtualizarAposCaixa(); }));
    // Only noted here. ExecutarDepoisThread reads the flag when the thread ends and then stops the
    // line instead of starting a successor.
    connect(FEstado.get(), &TEstadoEstacao::ErroThread, this, [this] { vErroThread = true; });
    // A label printer's fault, and its end, in the same status line.
    connect(&TEstadoImpressora::Instancia(), &TEstadoImpressora::TextoStatus, edtprogresso,
            &QLineEdit::setText);
    // The first text was set before textChanged was connected, so the colours are applied once by
    // hand.
    edtprogressoChange();
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    // The message service must not keep a pointer to an alarm list that is about to be destroyed
    // with the window. After closeEvent this does nothing, as the flag is already false.
    ReceberAlarmes(false);
    if (TThreadLeitura *t = FThread)
        t->Terminar();
}

void TF_ProducaoAutomatizada::MontarCabecalho()
{
    auto *layout = new QVBoxLayout(this);
    auto *cabecalho = new QGridLayout;
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setModel(Q_Empresa);
    DBLookupComboBox1->setMinimumWidth(280);
    cxDateEdit1 = new TEditorData(this);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    edtestacao = new QLineEdit(this);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    cabecalho->addWidget(new QLabel(QStringLiteral("Linha de Produção"), this), 0, 0);
    cabecalho->addWidget(DBLookupComboBox1, 1, 0);
    cabecalho->addWidget(new QLabel(QStringLiteral("Data de Produção"), this), 0, 1);
    cabecalho->addWidget(cxDateEdit1, 1, 1);
    cabecalho->addWidget(new QLabel(QStringLiteral("Estação de Trabalho"), this), 0, 2);
    cabecalho->addWidget(edtestacao, 1, 2);

    pnInicio = new QFrame(this);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setAutoFillBackground(true);
    pnInicio->setFrameShape(QFrame::Panel);
    auto *painel = new QHBoxLayout(pnInicio);
    btnInicio = new QPushButton(QStringLiteral("Iniciar"), pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setMinimumSize(120, 40);
    painel->addWidget(btnInicio);
    // Spans both rows of the header, so the button stands beside the captions and their fields.
    cabecalho->addWidget(pnInicio, 0, 3, 2, 1);
    cabecalho->setColumnStretch(0, 2);
    cabecalho->setColumnStretch(2, 1);
    layout->addLayout(cabecalho);

    edtprogresso = new QLineEdit(Parado, this);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    QFont fonte = edtprogresso->font();
    fonte.setPointSize(18);
    fonte.setBold(true);
    edtprogresso->setFont(fonte);
    layout->addWidget(edtprogresso);
    // Grey and disabled until FormShow has filled in the line, the day and the station's name.
    PintarPainel(CorIndisponivel, false);
}

void TF_ProducaoAutomatizada::MontarLegenda()
{
    auto *legenda = new QHBoxLayout;
    legenda->addWidget(new QLabel(QStringLiteral("Legendas:"), this));
    // The samples take their colours from TModeloCaixas instead of repeating the values here.
    pnERROR_9999 = Amostra(this, TModeloCaixas::CorErroGeral, QStringLiteral("pnERROR_9999"));
    legenda->addWidget(pnERROR_9999);
    legenda->addWidget(new QLabel(QStringLiteral("Erros gerais"), this));
    pnERROR_0005 = Amostra(this, TModeloCaixas::CorCaixaUsada, QStringLiteral("pnERROR_0005"));
    legenda->addWidget(pnERROR_0005);
    legenda->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), this));
    // The key is handled in keyPressEvent, which presses the same button, so F10 also starts a
    // line that is stopped.
    auto *f10 = new QLabel(QStringLiteral("F10"), this);
    QFont negrito = f10->font();
    negrito.setBold(true);
    f10->setFont(negrito);
    legenda->addWidget(f10);
    legenda->addWidget(new QLabel(QStringLiteral("- Parar Automação Asuan"), this));
    legenda->addStretch(1);
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), this);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    legenda->addWidget(cbMonitorar);
    qobject_cast<QVBoxLayout *>(layout())->addLayout(legenda);
}

void TF_ProducaoAutomatizada::MontarAlarmes()
{
    Alarmes = new TListaAlarmes(this);
    pnAlarmes = new QFrame(this);
    pnAlarmes->setObjectName(QStringLiteral("pnAlarmes"));
    auto *painel = new QVBoxLayout(pnAlarmes);
    painel->setContentsMargins(0, 0, 0, 0);
    auto *titulo = new QHBoxLayout;
    titulo->addWidget(new QLabel(QStringLiteral("Alarmes"), pnAlarmes));
    titulo->addStretch(1);
    btnReconhecerAlarmes = new QPushButton(QStringLiteral("Reconhecer alarmes"), pnAlarmes);
    btnReconhecerAlarmes->setObjectName(QStringLiteral("btnReconhecerAlarmes"));
    titulo->addWidget(btnReconhecerAlarmes);
    painel->addLayout(titulo);
    gdAlarmes = new QTableView(pnAlarmes);
    gdAlarmes->setObjectName(QStringLiteral("gdAlarmes"));
    gdAlarmes->setModel(Alarmes);
    gdAlarmes->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdAlarmes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdAlarmes->setWordWrap(false);
    gdAlarmes->verticalHeader()->hide();
    gdAlarmes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Set after the call for all columns, which would otherwise put the text column back to the
    // width of its contents.
    gdAlarmes->horizontalHeader()->setSectionResizeMode(TListaAlarmes::Texto, QHeaderView::Stretch);
    // Eight text heights at most, so that a long list of alarms scrolls and does not push the box
    // list off the screen.
    gdAlarmes->setMaximumHeight(gdAlarmes->fontMetrics().height() * 8);
    painel->addWidget(gdAlarmes);
    pnAlarmes->hide();
    qobject_cast<QVBoxLayout *>(layout())->addWidget(pnAlarmes);

    connect(btnReconhecerAlarmes, &QPushButton::clicked, Alarmes, &TListaAlarmes::ReconhecerTodos);
    connect(gdAlarmes, &QTableView::doubleClicked, Alarmes,
            [this](const QModelIndex &indice) { Alarmes->Reconhecer(indice.row()); });
    // Both things depend on the list: the panel is visible while there is at least one alarm, and
    // the status line changes colour when the last one is acknowledged or a new one comes.
    connect(Alarmes, &TListaAlarmes::Alterada, this, [this] {
        pnAlarmes->setVisible(Alarmes->rowCount() > 0);
        edtprogressoChange();
    });
}

// While the line runs, the message service is given the alarm list; a null sink takes it away
// again. The flag remembers the last choice, so asking twice for the same one leaves the installed
// sink alone.
void TF_ProducaoAutomatizada::ReceberAlarmes(bool receber)
{
    if (receber == FRecebendoAlarmes)
        return;
    FRecebendoAlarmes = receber;
    platform::ui::MessageService::installAlarmSink(receber ? Alarmes : nullptr);
}

// Disabling the frame also disables the button inside it. IniciarAutomaticamente and keyPressEvent
// look at the frame to learn whether a start is possible.
void TF_ProducaoAutomatizada::PintarPainel(const QColor &cor, bool habilitado)
{
    QPalette p = pnInicio->palette();
    p.setColor(QPalette::Window, cor);
    pnInicio->setPalette(p);
    pnInicio->setEnabled(habilitado);
}

void TF_ProducaoAutomatizada::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FMostrado)
        return;
    // Set before FormShow, which changes the window's flags and shows it again and so can bring a
    // further show event. SetarExecucao does the same on each start and stop, and the form must
    // not be set up anew then.
    FMostrado = true;
    platform::ui::runGuarded([this] { FormShow(); });
}

// Made at the first call and kept for the later ones, so callers go through this method and not
// through FSql, which may still be null.
TEstacaoSql &TF_ProducaoAutomatizada::Sql()
{
    if (!FSql)
        FSql = std::make_unique<TEstacaoSql>();
    return *FSql;
}

// Refilling the first model can move the combo box's choice and send its signal, which is why
// FormShow blocks the signals around this call.
void TF_ProducaoAutomatizada::ReabrirLinhas()
{
    Sql().Linhas(*Q_Empresa);
    Sql().LinhasAplipack(*Q_ValidaTodasLinhasAplipack);
}

void TF_ProducaoAutomatizada::FormShow()
{
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    showMaximized();
    RestaurarDisposicao();
    {
        // The first line is taken below, once; the automatic start's choice
        // must reach the line's rows as an operator's does.
        const QSignalBlocker bloqueio(DBLookupComboBox1);
        ReabrirLinhas();
        DBLookupComboBox1->setCurrentIndex(Q_Empresa->rowCount() > 0 ? 0 : -1);
    }
    setWindowTitle(TLigacaoLinha::TituloJanela(
        LinhaAtual().value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString()));
    // The station's name is still empty here, so the button stays grey. Q_EmpresaAfterScroll
    // repeats the check further down, when the name and the day are set.
    AtualizarBotaoInicio();
    cxDateEdit1->SetarData(Sql().DataHoraServidor().date());
    // Starts equal to the day in the date field, by which SeguirDia recognises a list that follows
    // the server's day.
    FDiaServidor = cxDateEdit1->Data();
    edtestacao->setText(NomeEstacao());
    ReabrirParametros();
    // Called by hand, because the choice of the first line was made with the combo box's signals
    // blocked.
    Q_EmpresaAfterScroll();
    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    TimerThread->stop();
    // How long a reading thread runs before it is asked to give way to a new one. Without a
    // setting this is 1,500,000 ms, or 25 minutes. The timer itself starts with the line.
    TimerThread->setInterval(
        platform::Settings::value(QStringLiteral("station/restartIntervalMs"), 1500000).toInt());
    // Comes last, as it needs the line list loaded and the button enabled, which takes the day and
    // the station's name.
    IniciarAutomaticamente();
}

void TF_ProducaoAutomatizada::IniciarAutomaticamente()
{
    // An unattended station starts by itself on the line the installation
    // names, e.g. after the computer restarted.
    const QVariant linha = platform::Settings::value(QStringLiteral("station/autoStartLine"));
    if (!linha.isValid() || linha.toString().isEmpty())
        return;
    for (int i = 0; i < Q_Empresa->rowCount(); ++i) {
        // Compared as numbers, so a setting written as the text "3" matches a field that holds
        // 3.0.
        if (Q_Empresa->value(i, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble() == linha.toDouble()) {
            // A changed index calls Q_EmpresaAfterScroll at once, so the parameters and the
            // button's state already belong to this line at the next check. When the line was
            // chosen already, FormShow has loaded them.
            DBLookupComboBox1->setCurrentIndex(i);
            // The start is posted to the event loop and not called here, so FormShow and the show
            // event finish first.
            if (pnInicio->isEnabled() && btnInicio->text() == QLatin1String("Iniciar"))
                QTimer::singleShot(0, this, guarded([this] { btnInicioClick(); }));
            return;
        }
    }
    // Reached when no line has the configured number: the window stays stopped on the first line,
    // and the text goes to the monitoring.
    Monitoragem(QStringLiteral("Linha de início automático não encontrada: ") + linha.toString());
}

// Gives a copy of the chosen line's record, or an empty map when none is chosen. Callers need no
// check of their own: a missing line number reads as 0, which the label panel takes as all lines.
QVariantMap TF_ProducaoAutomatizada::LinhaAtual() const
{
    QStringList campos;
    const int linha = DBLookupComboBox1->currentIndex();
    if (linha < 0)
        return {};
    // Every field of the line's record.
    for (const char *campo : {"ID_LINHA_PRODUCAO",
                              "CODIGO_EMPRESA",
                              "DESCRICAO",
                              "CODIGO_ALMOXARIFADO_PRODUCAO",
                              "FORNECEDOR_ESTEIRA_AUTOMAT",
                              "UTILIZA_ESTEIRA_AUTOMATIZADA",
                              "ID_LAYOUT_PRE_ETQ_PRODUTO",
                              "LAYOUT_PRE_ETQ_QUANTIDADE",
                              "TIPO_PROCESSO",
                              "CODIGO_FABRICA",
                              "DESATIVAR_CONTROLE_PC_PRODUZ",
                              "PERMITE_SELECIONAR_OP",
                              "LOTE_ABATE_ETIQUETA_OP_DESTINO",
                              "INFORMAR_QTDE_PECAS",
                              "POSSUI_ETAPAS_PRODUCAO",
                              "LOCALIZA_OP_SAID_PROD_CODBARRA",
                              "IDENTIFICA_PRODUTO_PRODUZIR",
                              "PERMITE_ALT_DT_IMPRES_SD_PRD",
                              "ID_LAYOUT_ETQ_ENTRADA_DESOSSA",
                              "ID_LAYOUT_PRE_ETQ_ERRO",
                              "IMPRIME_ETIQUETA_ERRO",
                              "TIMEOUT_PESAGEM",
                              "HOST_AUTOMATIZACAO",
                              "PORT_AUTOMATIZACAO"})
        campos << QLatin1String(campo);
    return LinhaDoModelo(Q_Empresa, linha, campos);
}

void TF_ProducaoAutomatizada::ReabrirParametros()
{
    // A failed read leaves no other company's parameters behind.
    Q_Parametros.clear();
    Q_Parametros = Sql().Parametros(LinhaAtual().value(QStringLiteral("CODIGO_EMPRESA")));
}

void TF_ProducaoAutomatizada::AtualizarBotaoInicio()
{
    // Station, line and day must all be filled in before the button can be used; with one of them
    // empty the panel is grey. When all are there, the button's text decides between running and
    // stopped.
    if (!edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty() &&
        !cxDateEdit1->Vazio()) {
        if (btnInicio->text() == QLatin1String("Parar"))
            PintarPainel(CorExecutando, true);
        else
            PintarPainel(CorParado, true);
    } else {
        PintarPainel(CorIndisponivel, false);
    }
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll()
{
    AtualizarBotaoInicio();
    // The production parameters follow the chosen line's company.
    ReabrirParametros();
    Sql().Processos(*Q_Processo, LinhaAtual().value(QStringLiteral("ID_LINHA_PRODUCAO")));
    // The line's first process is taken. With none, -1 makes LinhaDoModelo return an empty map for
    // the snapshot.
    ProcessoAtual = Q_Processo->rowCount() > 0 ? 0 : -1;
    // "TODAS", or no line at all, shows every line's labels.
    pnEtiqueta->SetarLinha(LinhaAtual().value(QStringLiteral("ID_LINHA_PRODUCAO")).toDouble());
}

// Gathers in the window's thread what a reading thread needs to know of the form, so that it gets
// plain values instead of widgets and models. A continuation takes a new snapshot, as
// IniciarThread calls this each time.
TInstantaneoEstacao TF_ProducaoAutomatizada::Instantaneo() const
{
    TInstantaneoEstacao i;
    i.Empresa = LinhaAtual();
    i.Parametros = Q_Parametros;
    static const QStringList camposProcesso{QStringLiteral("ID_LINHA_PRODUCAO_PROCESSO"),
                                            QStringLiteral("ID_LINHA_PRODUCAO"),
                                            QStringLiteral("ID_PROCESSO"),
                                            QStringLiteral("DESCRICAO_PROCESSO"),
                                            QStringLiteral("SEQUENCIA"),
                                            QStringLiteral("AGRUPAR"),
                                            QStringLiteral("IMPRIMIR_ETIQUETA"),
                                            QStringLiteral("CODIGO_ALMOXARIFADO"),
                                            QStringLiteral("POSSUI_PROCESSO_IRMAO")};
    i.Processo = LinhaDoModelo(Q_Processo, ProcessoAtual, camposProcesso);
    static const QStringList camposAplipack{
        QStringLiteral("ID_LINHA_PRODUCAO"),  QStringLiteral("CODIGO_EMPRESA"),
        QStringLiteral("DESCRICAO"),          QStringLiteral("TIMEOUT_PESAGEM"),
        QStringLiteral("HOST_AUTOMATIZACAO"), QStringLiteral("PORT_AUTOMATIZACAO")};
    // The first row of the list is used, whichever line is chosen above; an empty list gives an
    // empty map.
    i.LinhaAplipack = LinhaDoModelo(Q_ValidaTodasLinhasAplipack, 0, camposAplipack);
    i.NomeEstacao = edtestacao->text();
    return i;
}

TThreadLeitura *TF_ProducaoAutomatizada::ThreadAtual() const
{
    return FThread;
}

// Made at the first need and then handed to each following thread, so a continuation works on the
// same devices. After LiberarDispositivos the next call makes a new object.
TDispositivosEstacao *TF_ProducaoAutomatizada::Dispositivos()
{
    if (!FDispositivos)
        FDispositivos = new TDispositivosEstacao(FEstado, this);
    return FDispositivos;
}

void TF_ProducaoAutomatizada::LiberarDispositivos()
{
    if (TDispositivosEstacao *d = FDispositivos) {
        // Cleared before closing, so that a call arriving meanwhile does not find devices that are
        // going away. The object itself is deleted later, from the event loop.
        FDispositivos = nullptr;
        d->Fechar();
        d->deleteLater();
    }
}

// Makes, prepares and starts a reading thread. False means that the start was given up silently;
// other errors pass to the caller, and each caller handles both cases: btnInicioClick releases the
// devices, ExecutarDepoisThread stops the line.
bool TF_ProducaoAutomatizada::IniciarThread(bool continuacao)
{
    TThreadLeitura *nova = nullptr;
    try {
        nova = new TThreadLeitura(Instantaneo(), FEstado, Dispositivos(), continuacao);
    } catch (const platform::SilentAbort &) {
        return false; // the operator has been told why
    }
    // The window's termination handler runs on its thread before the thread object goes.
    connect(nova, &TThreadLeitura::Encerrada, this, &TF_ProducaoAutomatizada::ExecutarDepoisThread);
    FThread = nova;
    // A continuation keeps the texts that arrived while the threads changed.
    if (!continuacao)
        nova->ZeraVariaveisThread();
    // Both fields are set before start(), as afterwards the thread is running and they would
    // change under it.
    nova->utiliza_rendimento = Sql().UtilizaRendimento();
    nova->idioma = 0;
    nova->start();
    return true;
}

void TF_ProducaoAutomatizada::btnInicioClick()
{
    if (btnInicio->text() == QLatin1String("Iniciar")) {
        // The thread is started before the window changes to running, so after a failure the
        // button still reads "Iniciar" and the fields remain open. Devices made for the attempt
        // are released on both ways out, and an exception then goes on to guarded.
        try {
            if (!IniciarThread(false)) {
                LiberarDispositivos();
                return;
            }
        } catch (...) {
            LiberarDispositivos();
            throw;
        }
        SetarExecucao(true);
    } else {
        SetarExecucao(false);
    }
}

// Changes the whole window between running and stopped. On a start the thread is already running
// when this is called; on a stop the thread is ended here.
void TF_ProducaoAutomatizada::SetarExecucao(bool executando)
{
    // Changing a window's flags hides it: it is shown again when it was visible.
    const bool visivel = isVisible();
    if (executando) {
        // A running line has no close button and no system menu, so the operator stops it before
        // closing the window.
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setWindowFlag(Qt::WindowSystemMenuHint, false);
        if (visivel)
            show();
        // An error of the previous run must not keep this one from being continued.
        vErroThread = false;
        ReceberAlarmes(true);
        edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        btnInicio->setText(QStringLiteral("Parar"));
        PintarPainel(CorExecutando, true);
        TimerThread->start();
        // The thread works on a snapshot of these fields, so they are locked while it runs and
        // open again after the stop.
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        // The day the list shows follows the server's from now on, when it is that day.
        try {
            // When this read fails, the day known before is kept. The error is just logged,
            // whatever its kind, because the line is already running and need not stop for it.
            FDiaServidor = Sql().DataHoraServidor().date();
        } catch (const platform::DatabaseError &e) {
            qCWarning(lcThread).noquote() << "the server's day was not read:" << e.message();
        }
        TimerDia->start();
        return;
    }
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    setWindowFlag(Qt::WindowSystemMenuHint, true);
    if (visivel)
        show();
    ReceberAlarmes(false);
    edtprogresso->setText(Parado);
    // The text changes before the thread is told to end: ExecutarDepoisThread starts a successor
    // only while it reads "Parar", and would otherwise continue a line that was just stopped.
    btnInicio->setText(QStringLiteral("Iniciar"));
    PintarPainel(CorParado, true);
    TimerThread->stop();
    TimerDia->stop();
    // The thread is told to end before its devices are released below. When ExecutarDepoisThread
    // calls this after the current thread's end, FThread is already null and the step is skipped.
    if (TThreadLeitura *t = FThread) {
        if (!t->Terminado()) {
            t->DesconectarThread();
            t->Terminar();
        }
    }
    LiberarDispositivos();
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
    // Replaces the green set above with what the fields allow, which may be grey.
    AtualizarBotaoInicio();
}

void TF_ProducaoAutomatizada::TimerThreadTimer()
{
    // The running thread ends at its next pause between boxes; the next one
    // starts from ExecutarDepoisThread on the same, still open, devices.
    if (TThreadLeitura *t = FThread)
        t->SolicitarReinicio();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(TThreadLeitura *Sender)
{
    // A thread that was replaced or let go in the meantime can still report its end. It is not the
    // current one, so it gets no successor and leaves FThread alone.
    const bool atual = Sender == FThread;
    if (atual)
        FThread = nullptr;
    // A successor needs all four: this is the current thread, it ended because a restart was asked
    // for, no error was reported, and the operator has not stopped the line.
    if (atual && Sender->ReinicioPronto() && !vErroThread && btnInicio->text() == QLatin1String("Parar")) {
        bool iniciada = false;
        // The error is shown here because this slot is connected without guarded, and an exception
        // must not leave it and reach Qt's event loop.
        try {
            iniciada = IniciarThread(true);
        } catch (...) {
            platform::ui::handleException(std::current_exception());
        }
        if (iniciada)
            return;
        // A successor that could not start counts as an error, so the code below stops the line
        // instead of leaving it marked as running without a thread.
        vErroThread = true;
    }
    edtprogresso->setText(Parado);
    if (vErroThread)
        SetarExecucao(false);
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent *event)
{
    // F8 does what a click on the figures button does. Event handlers are called by Qt directly,
    // so each action is wrapped in runGuarded to hold its exceptions.
    if (event->key() == Qt::Key_F8) {
        platform::ui::runGuarded([this] { btnEstatisticasClick(); });
        return;
    }
    if (event->key() == Qt::Key_F10) {
        // With the panel grey the key does nothing, just as the disabled button would.
        if (pnInicio->isEnabled())
            platform::ui::runGuarded([this] { btnInicioClick(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent *event)
{
    // Saved while the window is still visible: once it is hidden, the figures panel would report
    // itself as not visible, and that would be stored as the operator's choice.
    GuardarDisposicao();
    // Closed while the line runs: its threads may still have something to
    // say while they end, and nobody is there to answer a message box.
    if (FRecebendoAlarmes) {
        // The flag is cleared by hand because ReceberAlarmes(false) would install no sink at all.
        // With it false, the destructor's call changes nothing, and late messages keep going to
        // the log.
        FRecebendoAlarmes = false;
        platform::ui::MessageService::installAlarmSink(&AlarmesNoLog());
    }
    TimerThread->stop();
    TimerDia->stop();
    if (TThreadLeitura *t = FThread) {
        if (!t->Terminado())
            t->Terminar();
    }
    // Forgotten at once, so that the thread's end, if it is still reported, is not taken for that
    // of the current thread and starts no successor.
    FThread = nullptr;
    LiberarDispositivos();
    QWidget::closeEvent(event);
    // Told to others after the base class has handled the event, and just when the closing was
    // accepted.
    if (event->isAccepted())
        emit fechado();
}

void TF_ProducaoAutomatizada::AtualizarAposCaixa()
{
    // A database that is away for a moment (its server restarting) is no
    // message for an operator who may not be there: the reading thread says
    // so in the status line, and the next box refreshes the list again.
    try {
        // The day comes first, so that a box recorded after midnight is looked for on its own day
        // and not on the one before.
        SeguirDia();
        btnatualizarClick();
    } catch (const platform::DatabaseError &e) {
        if (!e.transient())
            throw;
        qCWarning(lcThread).noquote() << "the box list was not refreshed:" << e.message();
    }
}

// Moves the list to the server's new day while the line runs. Called by the minute timer and after
// each box; on a stopped line, or with the server's day not yet known, it does nothing.
void TF_ProducaoAutomatizada::SeguirDia()
{
    if (btnInicio->text() != QLatin1String("Parar") || !FDiaServidor.isValid())
        return;
    const QDate hoje = Sql().DataHoraServidor().date();
    if (hoje == FDiaServidor)
        return;
    // The list follows the day it was showing; a day the operator chose stays as it is. Its rows are
    // matched on the day their box was recorded, so it moves at the server's midnight.
    const bool seguindo = cxDateEdit1->Data() == FDiaServidor;
    // Updated after the comparison above, which needs the old day. With the server going from day
    // 10 to 11, a list on day 10 moves to 11, while one on day 8 stays there; the new day is
    // remembered in both cases.
    FDiaServidor = hoje;
    if (!seguindo)
        return;
    qCInfo(lcThread).noquote() << "the box list moves to the new day" << hoje.toString(Qt::ISODate);
    cxDateEdit1->SetarData(hoje);
    btnatualizarClick();
}

void TF_ProducaoAutomatizada::btnatualizarClick()
{
    const double linha = LinhaAtual().value(QStringLiteral("ID_LINHA_PRODUCAO")).toDouble();
    pnEstatisticas->DefinirDia(cxDateEdit1->Data(), linha != 0 ? QString::number(qint64(linha)) : QString());
    MainTable->Atualizar(cxDateEdit1->Data(), linha);
}

namespace {

// One file per station: two stations on one computer, or one user on several, keep their own.
std::unique_ptr<QSettings> DisposicaoDaEstacao()
{
    // In upper case, so that the same name in another spelling finds the same file. A computer
    // without a name uses a fixed one.
    const QString estacao = platform::os::computerName().toUpper();
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("producao"),
                                       QStringLiteral("janela-") +
                                           (estacao.isEmpty() ? QStringLiteral("estacao") : estacao));
}

} // namespace

void TF_ProducaoAutomatizada::RestaurarDisposicao()
{
    const auto disposicao = DisposicaoDaEstacao();
    const QByteArray divisor = disposicao->value(QStringLiteral("janela/divisor")).toByteArray();
    if (divisor.isEmpty() || !spEtiqueta->restoreState(divisor)) {
        // A sixth of the window for the picture on a first run, so that on a 1366-pixel screen the
        // list keeps room for its reasons; the operator widens it when wanted.
        const int figura = qBound(pnEtiqueta->minimumWidth(), width() / 6, pnEtiqueta->maximumWidth() / 2);
        // At a width of 1366 the picture gets 227 pixels and the list 1139. At 2400 a sixth would
        // be 400, but half of the panel's greatest width, 340, is the limit.
        spEtiqueta->setSizes({qMax(1, width() - figura), figura});
    }
    const QByteArray colunas = disposicao->value(QStringLiteral("janela/colunas")).toByteArray();
    // A state from a grid with other columns is left aside: the columns keep their defaults.
    if (!colunas.isEmpty()) {
        QHeaderView *cabecalho = cxGrid1->horizontalHeader();
        // The header's present state is kept first, because a stored state can be accepted and
        // still not fit the number of columns; then this one is put back.
        const QByteArray padrao = cabecalho->saveState();
        if (!cabecalho->restoreState(colunas) || cabecalho->count() != MainTable->columnCount())
            cabecalho->restoreState(padrao);
    }
    // The click method flips the panel, so it is called just when the stored state differs from
    // the present one. Without a stored value the panel stays closed.
    if (disposicao->value(QStringLiteral("janela/estatisticas"), false).toBool() !=
        pnEstatisticas->isVisible())
        btnEstatisticasClick();
    // Restoring is not a change of the operator's.
    TimerDisposicao->stop();
}

void TF_ProducaoAutomatizada::GuardarDisposicao()
{
    if (!spEtiqueta)
        return;
    // A save still pending from the timer is dropped, as this one already covers it.
    TimerDisposicao->stop();
    const auto disposicao = DisposicaoDaEstacao();
    disposicao->setValue(QStringLiteral("janela/divisor"), spEtiqueta->saveState());
    disposicao->setValue(QStringLiteral("janela/colunas"), cxGrid1->horizontalHeader()->saveState());
    disposicao->setValue(QStringLiteral("janela/estatisticas"), pnEstatisticas->isVisible());
}

void TF_ProducaoAutomatizada::btnEstatisticasClick()
{
    pnEstatisticas->setVisible(!pnEstatisticas->isVisible());
    // The button is set from what the panel now shows. A mouse click has already switched it and
    // F8 has not, and both end with the two in agreement.
    btnEstatisticas->setChecked(pnEstatisticas->isVisible());
}

void TF_ProducaoAutomatizada::cxGrid1DblClick(const QModelIndex &indice)
{
    if (!indice.isValid())
        return;
    // Reads the box number from its own column, whichever cell of the row was clicked. Columns are
    // addressed by their number in the model, so moving them in the header makes no difference.
    pnEtiqueta->MostrarEtiquetaCaixa(
        MainTable->data(MainTable->index(indice.row(), TModeloCaixas::Numero), Qt::DisplayRole).toString());
}

void TF_ProducaoAutomatizada::ReimprimirEtiqueta(const QString &numeroCaixa)
{
    // A refused reprint is shown to the operator as a warning and ends here, so the line below is
    // written just for a reprint that was handed over.
    try {
        ReimpressaoEtiqueta::Reimprimir(numeroCaixa, QStringLiteral("Data_Base"));
    } catch (const platform::Error &e) {
        platform::ui::MessageService::warning(e.message());
        return;
    }
    FEstado->Monitorar(
        QStringLiteral("Etiqueta da caixa %1 enviada para reimpressão").arg(numeroCaixa.trimmed()));
}

// Colours the status line by two separate rules: the letters by the text, the background by the
// alarms. It therefore runs when either of them changes.
void TF_ProducaoAutomatizada::edtprogressoChange()
{
    QPalette p = edtprogresso->palette();
    // Red takes the exact stopped text; a longer message that merely contains the word stays
    // black.
    p.setColor(QPalette::Text, edtprogresso->text() == Parado ? Qt::red : Qt::black);
    // An alarm nobody acknowledged yet colours the line, whatever it says.
    p.setColor(QPalette::Base, Alarmes && Alarmes->NaoReconhecidos() > 0
                                   ? CorAlarme
                                   : QApplication::palette(edtprogresso).color(QPalette::Base));
    // The normal background above comes from the application's palette, because the line's own
    // palette may still hold the alarm colour and would keep it after the acknowledgement.
    edtprogresso->setPalette(p);
}

void TF_ProducaoAutomatizada::cbMonitorarClick()
{
    if (cbMonitorar->isChecked()) {
        // The old lines are cleared before monitoring is switched on, so that the first new ones
        // are not wiped out with them.
        mmMonitorar->clear();
        FEstado->LimparMonitoramento();
        FEstado->Monitorando = true;
        mmMonitorar->show();
    } else {
        FEstado->Monitorando = false;
        mmMonitorar->hide();
    }
}

void TF_ProducaoAutomatizada::Monitoragem(const QString &mensagem)
{
    FEstado->Monitorar(mensagem);
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick()
{
    // The table is a fixed list: nothing to read before it is shown.
    TppRListError relatorio;
    relatorio.DeviceType = QStringLiteral("Screen");
    // The window goes when the preview ends, however it ends.
    const auto visualizacao = std::make_unique<TF_Preview>(this);
    // The preview gets the address of a local report. It is declared after the report and so
    // destroyed before it, and does not outlive what it points to.
    visualizacao->Execute(&relatorio);
}
