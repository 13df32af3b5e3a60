#pragma once

#include "C_Form5.h"
#include "platform/db/query.h"

class QLabel;
class QPagedPaintDevice;
namespace platform::ui {
class RecordTableModel;
}

// The accounting inconsistencies the last failed accounting run left, in a
// grid the operator can print.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5
{
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *parent = nullptr);

    QToolButton *B_Imprime = nullptr;
    QTableView *cxGrid1 = nullptr;
    QLabel *lblTotal = nullptr;
    platform::db::Query Q_Inconsistencia;
    platform::ui::RecordTableModel *DS_Inconsistencia = nullptr;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    // Reads the inconsistencies again; returns whether there are any.
    bool ReabrirInconsistencias();
    int QuantidadeInconsistencias() const;

    // The report on the printer (the default one, else the one the operator picks).
    void B_ImprimeClick();
    // The report as a PDF file.
    void ImprimirPdf(const QString &arquivo);
    // Paints the report's pages; returns how many.
    int Relatorio(QPagedPaintDevice *dispositivo);

    static QString SqlInconsistencia();

private:
    void AtualizarTotal();
};

// Makes this window the error dialog's accounting review. Called where the
// library loads.
void RegistrarRevisaoInconsistenciasContabeis();
