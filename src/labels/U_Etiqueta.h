#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

class QProgressBar;
class QStatusBar;
class QTimer;
class QWidget;

// A list the station window shows, which a label refreshes after printing.
// Only the window's thread touches it.
class TConjuntoDados
{
public:
    virtual ~TConjuntoDados() = default;
    // Closes and opens the list again; false when opening failed.
    virtual bool Reabrir() = 0;
};

// A slaughter lot carried by a label job for its creator.
struct TLoteAbate
{
    QVariant idLoteAbate;
    QString descricao;
};

// One label job: what a box's label needs, filled by whoever asks for the
// label and copied whole into the label thread, which works on its own copy.
// It carries more than the label subsystem reads: the job creators fill the
// rest for their own use. Fields in their ERP order; "extended" floating
// fields are long double.
struct TEtiqueta
{
    QPointer<QProgressBar> BarraProgressao;
    QPointer<QStatusBar> BarraStatus;
    TConjuntoDados *Q_Rastreabilidade = nullptr;
    TConjuntoDados *Q_Resumo = nullptr;
    TConjuntoDados *Q_BuscaPallet = nullptr;
    TConjuntoDados *Q_SaldoProducao = nullptr;
    qint32 iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;
    bool geraProducaoAutomatica = false;
    bool validaTesteira = false;
    bool seta2ViaImpressa = false;
    QVariant idMotivoSegundaVia;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    bool retornoValidacaoTesteira = false;
    qint32 qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    qint32 qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    qint32 qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    long double pesoMinimo = 0;
    long double pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    QVariant idLoteEntradaGerado;
    QString origemProcessoLinha;
    QString operacaoProcessoTela;
    double sequencialProduto = 0;
    QString codigoProduto;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    QString portaImpressora;
    qint32 qtdPC = 0;
    bool validaTara = false;
    long double tara = 0;
    long double taraEmbalagem = 0;
    long double taraCaixa = 0;
    bool validaPeso = false;
    long double pesoLiquido = 0;
    long double pesoBruto = 0;
    QDateTime dataProducao;
    QDateTime dataImpressa;
    bool validarDataValidade = false;
    QDateTime dataValidade;
    QVariant dataAbate;
    QVariant dataCongelamento;
    QVariant sexo;
    qint32 producao = 0;
    qint32 reimpressao = 0;
    qint32 reprocessamento = 0;
    qint32 reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString numeroCaixa;
    QString codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    QVariant idLocalProducao;
    QVariant tipoEmbalagem;
    QVariant idOrdemVenda;
    QVariant idTabelaPcp;
    QVariant idItemTabelaPcp;
    QVariant idLoteAnteriorRep;
    QString cracha;
    QVariant idCarcacaPesagem;
    QVariant idLoteEntrada;
    qint32 banda = 0;
    long double idLinhaProducao = 0;
    QVariant codigoEmpresa;
    bool validaIdiomaProduto = false;
    QVariant idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;
    QVariant codigoCliente;
    QVariant codigoProdutoSimilar;
    QVariant sequencialProdutoSimilar;
    QVariant idPallet;
    QVariant idGancheira;
    qint16 atualizaLoteAbate = 0;
    QString nomeTerminal;
    QList<std::pair<QString, std::shared_ptr<TLoteAbate>>> listaLoteAbate;
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    QPointer<QWidget> pnlConfirmaPesagem;
    QPointer<QTimer> TimerConfirmaPesagem;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    TConjuntoDados *Q_EtiquetaInterna = nullptr;
    QString rastreabilidade;
    TConjuntoDados *Q_ParametrosAdicionais = nullptr;
    bool etiquetaInterna = false;
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QString dataBaseName;
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;
    QString codigoBarrasEtiquetaInterna;
    QVariant idRecepcaoOrigem;
    QVariant idRastreioOrigem;
};
