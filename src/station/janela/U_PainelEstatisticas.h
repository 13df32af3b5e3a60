#pragma once

#include "station/estatisticas/U_EstatisticasLinha.h"

#include <QDate>
#include <QWidget>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QTimer;
class QValueAxis;

// The line's figures beside its box list: what is given away per order,
// shift, day and last boxes, why boxes are rejected (a Pareto chart), how
// many come a minute over the last hour and how catch-weight boxes weigh.
// Drawn only while shown; the figures themselves are kept by the window as
// the list reads its boxes.
class TPainelEstatisticas : public QWidget
{
    Q_OBJECT
public:
    TPainelEstatisticas(const TEstatisticasLinha &estatisticas, QWidget *parent = nullptr);

    // Drawn again at most this often while boxes come (ms).
    static constexpr int IntervaloDesenho = 250;

    // The figures changed (a box, or the day read again): drawn again when shown, within
    // IntervaloDesenho.
    void Atualizar();
    // Draws the figures now.
    void Desenhar();
    // The day and line the figures are of, for the export.
    void DefinirDia(const QDate &dia, const QString &linha);
    // The figures as CSV into a file; false, with the reason, when it cannot be written.
    bool ExportarCsv(const QString &arquivo, QString *erro = nullptr) const;

    QTableWidget *tbFiguras = nullptr;
    QComboBox *cbEscopoRejeicoes = nullptr;
    QChartView *chRejeicoes = nullptr;
    QChartView *chCaixasMinuto = nullptr;
    QChartView *chPesos = nullptr;
    QPushButton *btnExportar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void DesenharFiguras();
    void DesenharRejeicoes();
    void DesenharCaixasMinuto();
    void DesenharPesos();
    void btnExportarClick();
    // The scope the reject chart shows: the current order, shift or the day.
    const TFigurasCaixas *EscopoRejeicoes() const;

    // The charts' series and axes, made once: drawing again changes their values.
    QBarSet *FBarrasRejeicoes = nullptr;
    QBarCategoryAxis *FCodigos = nullptr;
    QValueAxis *FEscalaRejeicoes = nullptr;
    QLineSeries *FAcumulado = nullptr;
    QBarSet *FBarrasMinutos = nullptr;
    QValueAxis *FEscalaMinutos = nullptr;
    QBarSet *FBarrasPesos = nullptr;
    QCategoryAxis *FClasses = nullptr;
    QValueAxis *FEscalaPesos = nullptr;

    const TEstatisticasLinha &FEstatisticas;
    QTimer *FMinuto = nullptr;    // the per-minute chart moves on with the clock
    QTimer *FRedesenho = nullptr; // a redraw due
    QDate FDia;
    QString FLinha;
};
