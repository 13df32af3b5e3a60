/*
 * Shows the accounting inconsistencies in a grid and prints them. The constructor builds the
 * toolbar button, the grid and the total, then runs the query; ReabrirInconsistencias can run it
 * again later. The rows pass from the query into the model, and from then on the count and the
 * report read the model alone, so the paper carries what the last load brought. The printer and
 * PDF paths both end in Relatorio, which hands the rows to TRelatorioInconsistencia.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "U_RelatorioInconsistencia.h"
#include "platform/format.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"
#include "platform/ui/recordmodel.h"
#include "shared/U_Erro.h"
#include "shared/U_RotinasBanco.h"

#include <QHeaderView>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using platform::ui::RecordTableModel;

namespace {

// Tries the variant's own conversion, then a text in the fixed pattern, and at last returns the
// value's text unchanged, so an unreadable date still shows. A time of exactly midnight is left
// out; 14:30:00 is added after the date.
QString ComoData(const QVariant &v)
{
    QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return v.toString();
    const QString data = dt.date().toString(platform::formatSettings().shortDateFormat);
    return dt.time() == QTime(0, 0) ? data : data + dt.time().toString(QStringLiteral(" HH:mm:ss"));
}

// Whole numbers lose their decimals: 3.0 shows as "3", while 2.5 keeps the variant's own text.
// Null or non-numeric text converts to 0 and shows as "0".
QString ComoNumero(const QVariant &v)
{
    const double d = v.toDouble();
    return d == qRound64(d) ? QString::number(qRound64(d)) : v.toString();
}

} // namespace

QString TF_ProcessarContabilizacaoInconsistencia::SqlInconsistencia()
{
    // The grid's DESCRICAO is the first 250 characters of the error text; the full DESCRICAO_ERRO
    // comes along through i.* for the report.
    return QStringLiteral("select i.*, substr(i.descricao_erro, 1, 250) descricao\n"
                          "  from ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO i\n"
                          " order by i.data, i.especie");
}

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent)
    : TF_Single_Form5(parent)
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(900, 500);

    ToolBar1->addSeparator();
    B_Imprime = new QToolButton(ToolBar1);
    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setText(QStringLiteral("&Imprime"));
    B_Imprime->setToolTip(QStringLiteral("Imprimir o relatório"));
    ToolBar1->addWidget(B_Imprime);
    connect(B_Imprime, &QToolButton::clicked, this, platform::ui::guarded([this] { B_ImprimeClick(); }));

    DS_Inconsistencia = new RecordTableModel(this);
    const auto centro = Qt::AlignCenter;
    DS_Inconsistencia->setColumns({
        {QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("Empresa"), centro, ComoNumero},
        {QStringLiteral("DATA"), QStringLiteral("Data"), centro, ComoData},
        {QStringLiteral("CHAVE"), QStringLiteral("Chave"), Qt::AlignLeft | Qt::AlignVCenter, {}},
        {QStringLiteral("ESPECIE"), QStringLiteral("Espécie"), Qt::AlignLeft | Qt::AlignVCenter, {}},
        {QStringLiteral("DOCUMENTO"), QStringLiteral("Documento"), Qt::AlignLeft | Qt::AlignVCenter, {}},
        {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), Qt::AlignLeft | Qt::AlignVCenter, {}},
    });
    cxGrid1 = new QTableView(Conteudo);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(DS_Inconsistencia);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->verticalHeader()->hide();
    lblTotal = new QLabel(Conteudo);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    auto *layout = new QVBoxLayout(Conteudo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cxGrid1, 1);
    layout->addWidget(lblTotal);

    // Both ends of the period are the server's current day. Company and period are set here once;
    // reading the rows again does not change them.
    const QDateTime servidor = DataHoraServidor();
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const QString dia = servidor.date().toString(platform::formatSettings().shortDateFormat);
    sPeriodoContabil = dia + QStringLiteral(" a ") + dia;

    Q_Inconsistencia.setSql(SqlInconsistencia());
    // Comes last because it fills the model, sizes the grid's columns and writes the total, so all
    // three widgets must exist by now.
    ReabrirInconsistencias();
}

bool TF_ProcessarContabilizacaoInconsistencia::ReabrirInconsistencias()
{
    Q_Inconsistencia.close();
    Q_Inconsistencia.open();
    DS_Inconsistencia->load(Q_Inconsistencia);
    // The query is needed only while the model loads. The column widths and the total follow, as
    // they depend on the new rows.
    Q_Inconsistencia.close();
    cxGrid1->resizeColumnsToContents();
    AtualizarTotal();
    return QuantidadeInconsistencias() > 0;
}

int TF_ProcessarContabilizacaoInconsistencia::QuantidadeInconsistencias() const
{
    return DS_Inconsistencia->rowCount();
}

void TF_ProcessarContabilizacaoInconsistencia::AtualizarTotal()
{
    lblTotal->setText(QStringLiteral("Total:") +
                      platform::formatNumber(QuantidadeInconsistencias(), 0, true));
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    QPrinter impressora(QPrinter::HighResolution);
    const QPrinterInfo padrao = QPrinterInfo::defaultPrinter();
    if (!padrao.isNull()) {
        impressora.setPrinterName(padrao.printerName());
    } else {
        // The dialog sets the operator's choice on the same QPrinter; cancelling leaves before
        // anything is painted.
        QPrintDialog dialogo(&impressora, this);
        if (platform::ui::MessageService::showModal(
                &dialogo, {QStringLiteral("Imprimir"), dialogo.windowTitle()}) != QDialog::Accepted)
            return;
    }
    Relatorio(&impressora);
}

void TF_ProcessarContabilizacaoInconsistencia::ImprimirPdf(const QString &arquivo)
{
    QPdfWriter pdf(arquivo);
    // Must precede Relatorio, whose millimetre scale comes from the device's resolution: 300 /
    // 25.4 gives about 11.8 units per millimetre.
    pdf.setResolution(300);
    Relatorio(&pdf);
}

int TF_ProcessarContabilizacaoInconsistencia::Relatorio(QPagedPaintDevice *dispositivo)
{
    TRelatorioInconsistencia relatorio;
    relatorio.pplbEmpresa = sEmpresaContabil;
    relatorio.pplbPeriodo = sPeriodoContabil;
    for (int i = 0; i < DS_Inconsistencia->rowCount(); ++i) {
        // The values fill Linha by position, so their order must match its fields. The last is the
        // full DESCRICAO_ERRO, not the grid's shortened DESCRICAO.
        relatorio.linhas.append({ComoNumero(DS_Inconsistencia->value(i, QStringLiteral("CODIGO_EMPRESA"))),
                                 ComoData(DS_Inconsistencia->value(i, QStringLiteral("DATA"))),
                                 DS_Inconsistencia->value(i, QStringLiteral("CHAVE")).toString(),
                                 DS_Inconsistencia->value(i, QStringLiteral("ESPECIE")).toString(),
                                 DS_Inconsistencia->value(i, QStringLiteral("DOCUMENTO")).toString(),
                                 DS_Inconsistencia->value(i, QStringLiteral("DESCRICAO_ERRO")).toString()});
    }
    return relatorio.Imprimir(dispositivo);
}

void RegistrarRevisaoInconsistenciasContabeis()
{
    RegistrarRevisaoInconsistencias([] {
        auto janela = std::make_unique<TF_ProcessarContabilizacaoInconsistencia>();
        // Read before the window is moved into the result, since janela is null afterwards. The
        // constructor has already run the query, so the count is ready without showing the window.
        const int quantidade = janela->QuantidadeInconsistencias();
        return TRevisaoInconsistencias{std::move(janela), quantidade};
    });
}
