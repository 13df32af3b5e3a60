#pragma once

#include "labels/U_Etiqueta.h"
#include "station/ciclo/U_CaixaProducao.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/dados/U_LotesSql.h"
#include "station/dados/U_OrdensSql.h"
#include "station/dados/U_PreEtiquetasSql.h"
#include "station/dados/U_RegistrosSql.h"
#include "station/ligacoes/U_LigacaoLinha.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TDispositivosEstacao;

// The reading thread of a running station: built (and its line's link
// opened) on the user-interface thread when the station starts; its loop
// processes one box at a time until it is told to stop. It frees itself when
// it ends.
//
// The thread knows no window: it works from the window's rows as they were
// at the start (the snapshot) and reaches the window only through the shared
// station state, whose signals Qt queues to the window and drops once the
// window is gone. The devices are the station's device set, opened and
// closed on the user-interface thread; the thread only reads the texts they
// received.
class TThreadLeitura : public QThread, private TCicloLeitura
{
    Q_OBJECT
public:
    // Runs the whole set-up; throws (a silent abort after a warning already
    // shown) when the station cannot start. A continuation follows a thread
    // that ended for the periodic restart: it takes the devices as they are,
    // with whatever text they received meanwhile.
    TThreadLeitura(const TInstantaneoEstacao &instantaneo, std::shared_ptr<TEstadoEstacao> estado,
                   TDispositivosEstacao *dispositivos, bool continuacao = false);
    ~TThreadLeitura() override;

    // Tells every reading thread to stop and waits for each, its box
    // finished or undone, while the user-interface thread keeps serving
    // them; before the library frees what they use. Bounded: false when one
    // is still running after the wait.
    static bool EncerrarTodas();

    void ZeraVariaveisThread();
    // The per-box fields of ZeraVariaveisThread, without the received texts.
    void ZerarCaixa();
    // Closes the line's devices; on the user-interface thread.
    void DesconectarThread();
    // Tells the thread to stop and wakes every wait; from any thread.
    void Terminar();
    bool Terminado() const { return FTerminado.load(); }
    // Asks the thread to end at its next pause between boxes, leaving the
    // devices open for the next thread (the periodic restart).
    void SolicitarReinicio();
    bool Reiniciando() const { return FReiniciar.load(); }
    // The thread ended for the restart, not for a stop or an error.
    bool ReinicioPronto() const { return FReinicioPronto.load(); }

signals:
    // The thread has ended; on the user-interface thread, before the object
    // is deleted (later).
    void Encerrada(TThreadLeitura *thread);

public:
    // Set by the window when it starts the thread.
    int utiliza_rendimento = 0;
    int idioma = 0;

    // Set-up results.
    bool vHabilitado_UE = false;
    TLigacaoLinha &Ligacao() const { return *FLigacao; }

    // The box in progress, and what the previous boxes left to it.
    TCaixaProducao FCaixa;
    TEntreCaixas FEntreCaixas;
    QString vDTRAnterior = QStringLiteral("0");

    // Steps of the cycle, public for the tests that drive them one by one.
    QString LeituraCaixa();
    // Takes the box string apart and runs the checks; leaves the outcome in vERRO.
    void ValidarCaixa();
    // Everything the loop does with a box string once it has one (an empty
    // one is a rejected box when a check already failed): the checks, the
    // records, the window's refresh.
    void ProcessarCaixa();
    void ExecutaBotaoAtualizar();
    void Monitoragem(const QString &mensagem) override;
    void VerificarPreEtiqueta();
    void DefinirOrigem();
    void BuscaOrdemProducao(const QString &codigo);
    void BuscaDetalhesProduto(const QString &codigo);
    // The box's production, slaughter, print and expiry dates.
    void DefineDatas(const QString &codigo);
    void CalculaTara();
    void ValidarPesoQuantidade();
    void DefinirAlmoxarifado();
    void GravarLoteEntrada();
    QString NovoNumeroCaixa();
    void VerificaQuantidadeProduzida();
    void ControleLoteSeparacao();
    // The box label's layout: the order item's, else the product material's.
    double BuscaLayout();
    // Fills the accepted box's label job and keeps it, pending, inside the
    // box's writes. A job that cannot be filled or kept is ERROR_9992,
    // recorded with the box.
    void RotinaImpressao(int copias, const QString &numeroCaixa);
    // Hands the filled job to the label workers, once the box is committed.
    void EntregarEtiqueta();
    // Before the first box: queues the station's kept label jobs still
    // pending for its printer (boxes recorded before a stop or a crash).
    void RetomarEtiquetasPendentes();
    // Prints the error label of a rejected box, whose record `NumeroCaixa`
    // names, and waits until its job has ended. False when the job could not
    // be made or started.
    bool ImpressaoErro(int qtd, const QString &NumeroCaixa, double idioma);
    // The rejected box's error label, when its line asks for one.
    void EtiquetaDeErro(double idRegistro);
    // The production day: the server's date, or the day before when the
    // server's time is before the company's start of day.
    QDate DiaProducao();

protected:
    void run() override;

private:
    void Execute();
    void FinalizarExecucao();
    // TCicloLeitura: what the line's link uses while it obtains a box.
    const std::atomic<bool> &SinalTerminado() const override { return FTerminado; }
    bool Parar() const override { return FTerminado.load() || FReiniciar.load(); }
    void AguardarAtraso(int milissegundos) override;
    void IdentificarLinha(qlonglong numero, TCaixaProducao &caixa, TEntreCaixas &entre) override;
    std::optional<qlonglong> IdentificarPreEtiquetaAlfa(const QString &idAlfa, TCaixaProducao &caixa,
                                                        TEntreCaixas &entre) override;
    // The line's row of the pre-label's line: its weighing window and error-label flag.
    void LerLinhaDaPreEtiqueta(double linha, TCaixaProducao &caixa, TEntreCaixas &entre);
    enum class TVariante
    {
        Aceita,
        Rejeitada,
        Inesperada,
        EntregaEtiqueta // the label job could not be filled
    };
    void NaoEntregue(const QString &motivo);
    // Returns the new record's identifier.
    double GravarProducaoAutomatica(TVariante variante);
    // The accepted record of the box; raises TPreEtiquetaJaAceita (the
    // cycle's own) when another station's record of the pre-label came first.
    void GravarAceita();
    // Runs `passo` again from its start while the database is busy or its
    // connection lost, for up to FTempoNovasTentativasMs; then lets the
    // error through.
    void ComNovasTentativas(const std::function<void()> &passo);

    std::shared_ptr<TEstadoEstacao> FEstado;
    TInstantaneoEstacao FInstantaneo;
    std::atomic<bool> FTerminado{false};
    std::atomic<bool> FReiniciar{false};
    std::atomic<bool> FReinicioPronto{false};
    bool FContinuacao = false;
    int FTempoNovasTentativasMs = 60000;
    int FPausaNaCaixaMs = 0; // a pause inside a box's writes, for tests of a kill there
    int FMaxEtiquetasPendentes = 256;
    int FEsperaEtiquetaErroMs = 5000; // how long a rejected box waits for its error label
    QString FPortaImpressora;         // the station's first printer port
    std::optional<TEtiqueta> FEtiquetaPendente;

    // The thread's statements, by the tables they reach.
    TPreEtiquetasSql FPreEtiquetas;
    TOrdensSql FOrdens;
    TLotesSql FLotes;
    TRegistrosSql FRegistros;

    // The line's link, chosen at set-up; shared with the device watch, which
    // holds it weakly.
    std::shared_ptr<TLigacaoLinha> FLigacao;
};
