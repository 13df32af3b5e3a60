#pragma once

#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"

#include <QDate>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class TEditorData;
class TListaAlarmes;
class TDispositivosEstacao;
class TEstacaoSql;
class TEstatisticasLinha;
class TModeloCaixas;
class TPainelEstatisticas;
class TPainelEtiqueta;
class TThreadLeitura;

namespace platform::ui {
class RecordTableModel;
}

// The station window that runs beside an automated packing line.
class TF_ProducaoAutomatizada : public QWidget
{
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget *parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Header
    QComboBox *DBLookupComboBox1 = nullptr;
    TEditorData *cxDateEdit1 = nullptr;
    QLineEdit *edtestacao = nullptr;
    QFrame *pnInicio = nullptr;
    QPushButton *btnInicio = nullptr;
    QLineEdit *edtprogresso = nullptr;
    QToolButton *btnatualizar = nullptr;
    QToolButton *btnTabelaErros = nullptr;
    // The line's figures, below the list; hidden until asked for (the button or F8).
    QToolButton *btnEstatisticas = nullptr;
    TPainelEstatisticas *pnEstatisticas = nullptr;
    // Centre and bottom
    QTableView *cxGrid1 = nullptr;
    TModeloCaixas *MainTable = nullptr;
    // The last label printed on the line; a row's double-click shows its box's.
    TPainelEtiqueta *pnEtiqueta = nullptr;
    // The box list and the label's picture side by side: the operator may narrow the picture or
    // hide it. Its position, the columns and whether the figures show are kept per station.
    QSplitter *spEtiqueta = nullptr;
    QFrame *pnERROR_9999 = nullptr;
    QFrame *pnERROR_0005 = nullptr;
    QCheckBox *cbMonitorar = nullptr;
    QPlainTextEdit *mmMonitorar = nullptr;
    // What the running line's threads would have put up as message boxes:
    // shown when the first one comes; a double-click acknowledges a row,
    // the button every row.
    TListaAlarmes *Alarmes = nullptr;
    QFrame *pnAlarmes = nullptr;
    QTableView *gdAlarmes = nullptr;
    QPushButton *btnReconhecerAlarmes = nullptr;
    QTimer *TimerThread = nullptr;
    // While the station runs: the server's clock read again, for the day to roll over on a quiet line.
    QTimer *TimerDia = nullptr;

    // Statements and current rows
    platform::ui::RecordTableModel *Q_Empresa = nullptr;
    platform::ui::RecordTableModel *Q_ValidaTodasLinhasAplipack = nullptr;
    platform::ui::RecordTableModel *Q_Processo = nullptr;
    QVariantMap Q_Parametros;

    std::shared_ptr<TEstadoEstacao> Estado() const { return FEstado; }
    bool vErroThread = false;

    // The window's current rows, for a reading thread.
    TInstantaneoEstacao Instantaneo() const;
    QVariantMap LinhaAtual() const;
    int ProcessoAtual = 0;
    TThreadLeitura *ThreadAtual() const;
    // The devices of the running station, made on first use; kept across
    // the periodic restart, closed and let go when the station stops.
    TDispositivosEstacao *Dispositivos();

    void FormShow();
    void AtualizarBotaoInicio();
    void SetarExecucao(bool executando);
    void ExecutarDepoisThread(TThreadLeitura *Sender);
    void Monitoragem(const QString &mensagem);
    void btnInicioClick();
    void btnatualizarClick();
    // The list refreshed after a box the reading thread recorded.
    void AtualizarAposCaixa();
    // While the station runs and the list shows the server's current day: past midnight on the
    // server's clock, the list (and its figures) move to the new day. Called before each box's
    // refresh and by TimerDia.
    void SeguirDia();
    // The station's error table, previewed.
    void btnTabelaErrosClick();
    // Shows or hides the line's figures.
    void btnEstatisticasClick();
    const TEstatisticasLinha &Estatisticas() const { return *FEstatisticas; }
    void cbMonitorarClick();
    void Q_EmpresaAfterScroll();
    void TimerThreadTimer();
    void cxGrid1DblClick(const QModelIndex &indice);
    // A box's label once more, through its printer's queue, marked as a reprint.
    void ReimprimirEtiqueta(const QString &numeroCaixa);
    void ReabrirParametros();
    void IniciarAutomaticamente();

    static const QColor CorParado;
    static const QColor CorExecutando;
    static const QColor CorIndisponivel;
    // The status line's background while an alarm is not acknowledged.
    static const QColor CorAlarme;

signals:
    void fechado();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The window's arrangement as the operator left it on this station (QSettings, per station).
    void RestaurarDisposicao();
    void GuardarDisposicao();
    QTimer *TimerDisposicao = nullptr;
    void MontarCabecalho();
    void MontarLegenda();
    void MontarAlarmes();
    // While the line runs, other threads' messages go to the alarm list.
    void ReceberAlarmes(bool receber);
    void PintarPainel(const QColor &cor, bool habilitado);
    void edtprogressoChange();
    void ReabrirLinhas();
    bool IniciarThread(bool continuacao);
    void LiberarDispositivos();
    // The window's statements, set up on first use.
    TEstacaoSql &Sql();

    std::shared_ptr<TEstadoEstacao> FEstado;
    std::unique_ptr<TEstacaoSql> FSql;
    // Kept from what the box list reads, whether the panel is shown or not.
    std::unique_ptr<TEstatisticasLinha> FEstatisticas;
    QPointer<TThreadLeitura> FThread;
    QPointer<TDispositivosEstacao> FDispositivos;
    bool FMostrado = false;
    // The server's day the list last followed.
    QDate FDiaServidor;
    bool FRecebendoAlarmes = false;
};

// The latest station window; null once it is gone.
extern QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;
