#pragma once

#include "U_DispositivosEstacao.h"
#include "U_EstadoEstacao.h"
#include "U_ProducaoAutomatizada.h"
#include "devices/Rotinas.h"
#include "devices/U_LeituraPeso.h"
#include "devices/U_RotinaBalanca.h"
#include "platform/db/query.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QLineEdit;

// The reading thread of a running station: built (and its devices opened)
// on the user-interface thread when the station starts; its loop processes
// one box at a time until it is told to stop. It frees itself when it ends.
//
// The thread never touches the window: it works from the window's rows as
// they were at the start and reaches the window only through the shared
// station state, whose signals Qt queues to the window and drops once the
// window is gone. The devices are the window's, opened and closed on its
// thread; the thread only reads the texts they received.
class TThreadLeitura : public QThread
{
    Q_OBJECT
public:
    // Runs the whole set-up; throws (a silent abort after a warning already
    // shown) when the station cannot start. A continuation follows a thread
    // that ended for the periodic restart: it takes the window's devices as
    // they are, with whatever text they received meanwhile.
    TThreadLeitura(TF_ProducaoAutomatizada *janela, QLineEdit *AEdit, bool continuacao = false);
    ~TThreadLeitura() override;

    // Tells every reading thread to stop and waits for each, its box
    // finished or undone, while the user-interface thread keeps serving
    // them; before the library frees what they use.
    static void EncerrarTodas();

    void ZeraVariaveisThread();
    // The per-box fields of ZeraVariaveisThread, without the received texts.
    void ZerarCaixa();
    // Closes every device; on the user-interface thread.
    void DesconectarThread();
    void FecharClienteEsteira();
    // Tells the thread to stop and wakes every wait; from any thread.
    void Terminar();
    bool Terminado() const { return FTerminado.load(); }
    // Asks the thread to end at its next pause between boxes, leaving the
    // devices open for the next thread (the periodic restart).
    void SolicitarReinicio();
    bool Reiniciando() const { return FReiniciar.load(); }
    // The thread ended for the restart, not for a stop or an error.
    bool ReinicioPronto() const { return FReinicioPronto.load(); }

    // Set by the window when it starts the thread.
    int utiliza_rendimento = 0;
    int idioma = 0;

    // Set-up results.
    QString vEsteira;
    int vImprimiEtiquetaErro = 0;
    bool vHabilitado_UE = false;
    bool parametrizado = false;
    TParametrizacaoPeriferico parametroPeriferico;

    // The box string of the current box, and what the cycle took from it.
    QString FRetorno;
    QString vERRO;
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN,
        FSequencialProduto;
    double Peso_Gravar = 0;
    double vLinhaProducao = 0;
    QString vDTRAnterior = QStringLiteral("0");
    std::atomic<bool> pesagemAtiva{false};
    QString numero_op;
    double vIdLoteEntrada = 0;
    QVariant data_producao, data_Validade, data_abate;
    double vPesoPadraoReal = 0;
    double vIdProcesso = 0;
    bool layout_padrao = true;
    double vLimite = 0;

    // What the box's pre-label, order item and product said (kept between
    // boxes where a box does not set them).
    QString Operacao, v_origem, Origem;
    double generica = 0;
    double idioma_padrao = 0;
    double parametro_lote = 0;
    QString operacao_lote, numero_lote;
    double peca_minima = 0, peca_maxima = 0, peso_minimo = 0, peso_maximo = 0;
    QString tipo_movimento;
    QVariant data_impressa;
    QDateTime p_data;
    QString sexo;
    bool utilizaControlePC = false;
    QVariant vEmpresaPreEtiqueta;
    QVariantMap FDetalhes; // Q_DetalhesProduto's row (empty: no row)
    QVariantMap FOrdem;    // Q_OrdemProducao's first row
    QVariantMap FLinha;    // Q_LinhaProducao's row of the box's line
    QVariant codigo_almoxarifado;
    // Tare and weights.
    double p_tara = 0, peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0;
    double taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    int vUtilizaEmbalagemPlastica = 0;
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0;
    QString numero_caixa;

    // Steps of the cycle, public for the tests that drive them one by one.
    QString LeituraCaixa();
    // Takes the box string apart and runs the checks; leaves the outcome in vERRO.
    void ValidarCaixa();
    // Everything the loop does with a box string once it has one (an empty
    // one is a rejected box when a check already failed): the checks, the
    // records, the window's refresh.
    void ProcessarCaixa();
    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar();
    void Monitoragem(const QString &mensagem);
    void VerificarPreEtiqueta();
    void DefinirOrigem();
    void BuscaOrdemProducao(const QString &codigo);
    void BuscaDetalhesProduto(const QString &codigo);
    void DefineDatas();
    void CalculaTara();
    void ValidarPesoQuantidade();
    void DefinirAlmoxarifado();
    void GravarLoteEntrada();
    QString NovoNumeroCaixa();
    void VerificaQuantidadeProduzida();
    void ControleLoteSeparacao();
    // The production day: the server's date, or the day before when the
    // server's time is before the company's start of day.
    QDate DiaProducao();

protected:
    void run() override;

private:
    void CriarConsultas();
    void VerificarPerifericos(TF_ProducaoAutomatizada *janela);
    void CriaListaBalanca(TF_ProducaoAutomatizada *janela);
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();
    QObject *PortaBalanca(int indice) const;
    void Execute();
    void FinalizarExecucao();
    QString LeituraLeitor();
    // Weighs the box whose reader text came when the scale's text was at
    // version `inicioCaixa`.
    QString Pesar(std::uint64_t inicioCaixa);
    QVariant LerPreEtiqueta(const QString &campo, const QVariant &valor, double &linha);
    bool LerLinhaProducao(double idLinha);
    void AguardarAtraso(int milissegundos);
    void LimparBuffersPortas();
    QVariantMap LerLote(double idLote);
    QVariantMap LerPreEtiquetasLote(double idPreEtiqueta, double ordem);
    enum class TVariante
    {
        Aceita,
        Rejeitada,
        Inesperada
    };
    void GravarProducaoAutomatica(TVariante variante);
    // Runs `passo` again from its start while the database is busy or its
    // connection lost, for up to FTempoNovasTentativasMs; then lets the
    // error through.
    void ComNovasTentativas(const std::function<void()> &passo);
    bool Parar() const { return FTerminado.load() || FReiniciar.load(); }

    std::shared_ptr<TEstadoEstacao> FEstado;
    TInstantaneoEstacao FJanela;
    std::atomic<bool> FTerminado{false};
    std::atomic<bool> FReiniciar{false};
    std::atomic<bool> FReinicioPronto{false};
    bool FContinuacao = false;
    int FTempoNovasTentativasMs = 60000;
    int FPausaNaCaixaMs = 0; // a pause inside a box's writes, for tests of a kill there

    // The thread's own statements.
    platform::db::Query Q_LinhaProducao, Q_Balanca, Q_ListaBalanca, Q_Aux, Q_InsereProducao_Automatica;
    platform::db::Query Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP, Q_OrdemProducaoDefault,
        Q_InsereLoteEntrada, Q_Tara, Q_ValidarEtiqueta, Q_Parametros;

    // Devices, owned by the window's device set (destroyed with it);
    // guarded pointers because the window may go first.
    QPointer<TDispositivosEstacao> FDispositivos;
    QPointer<TComPort> ComPortLeitor, ComPortBalanca;
    QPointer<TComDataPacket> DataPacketLeitor, DataPacketBalanca;
    QPointer<TClientSocket> ssClientBalanca, ssClientAutomatizacao;
    QPointer<TServerSocket> ssServerAutomatizacao;
    QList<QPointer<QObject>> FListaDeBalanca;
    // The default scale item (Q_Balanca's current row) and its port's index.
    double FItemBalanca = 0;
    int FIndiceBalanca = 0;
    std::unique_ptr<TBalanca> objBalanca;
    TContextoLeitura FContextoLeitura;
};
