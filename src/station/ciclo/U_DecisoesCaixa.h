#pragma once

// What the reading thread decides about one box once the database has
// answered: plain functions of the values read, so that each rule can be
// tried on its own. Errors are the texts of U_ErrosProducao.h; an empty
// error means the box goes on.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace DecisoesCaixa {

// A number field of a device's text: exactly `largura` characters, each an
// ASCII digit. Signs, blanks, exponents, separators and other scripts' digits
// are not numbers here, whatever a number parser would make of them.
std::optional<qlonglong> LerDigitos(QStringView campo, qsizetype largura);

// A text cut to fit a text column of `largura`: whole characters (a
// surrogate pair is one), at most `largura` of them, and when the column
// counts bytes (Oracle's VARCHAR2) at most `largura` bytes of UTF-8, the
// widest the database's character set may take.
QString LimitarTexto(const QString &texto, qsizetype largura, bool contaBytes);

// --- The reader's text ------------------------------------------------------

struct TLeituraLeitor
{
    // The box string so far: the trimmed text, or 29 zeros and a 'g' when its
    // length is not the label's 25. Empty when nothing but blanks arrived.
    QString FTrabalho;
    // ERROR_0019 followed by ": " and the text, or ERROR_0001.
    QString FErro;
    // Positions 9-18, ten digits, when there is no error.
    QString FPreEtiqueta;
    qlonglong FNumeroPreEtiqueta = 0;
};

// An empty (or blank) text is no box: no working string and no error.
TLeituraLeitor LerTextoLeitor(const QString &texto);

// --- The Aplipack conveyor's text ------------------------------------------

// One text of the Aplipack conveyor, by positions (from 1): 3-9 the
// pre-label's alphanumeric id, 11-16 the product code, 17-19 three characters
// (a flag and the piece count) and 21-25 the net weight in kg with '.'.
struct TTextoAplipack
{
    QString FIdAlfa;        // positions 3-9, trimmed
    QString FCodigoProduto; // positions 11-16 as a whole number's text
    QString FPecas;         // positions 17-19 as they are
    QString FGramas;        // the weight in grams as a number's text
    // ERROR_0023 (the conveyor did not read the pre-label), ERROR_0001 (no
    // pre-label, or a product part that is not a number), ERROR_0002 (no
    // weight, or one that is not a number).
    QString FErro;
};

TTextoAplipack LerTextoAplipack(const QString &texto);
// The box string of a decoded text whose pre-label is `idPreEtiqueta`.
QString CaixaAplipack(const TTextoAplipack &lido, qlonglong idPreEtiqueta);
// Left-pads `texto` with zeros to `largura`; a longer text stays whole.
QString CompletarZeros(const QString &texto, int largura);

// --- The box string ---------------------------------------------------------

// Each field is filled only as far as the thread's own checks get: the box
// number only for a valid product, the contents only for a valid
// identification, the pieces only for a valid weight.
struct TCaixaLida
{
    QString FCodigoProduto; // positions 0-8 (nine digits) as a whole number's text; empty when not
    QString FNumeroCaixa;   // positions 9-18, untrimmed
    // The pre-label positions 9-18 name when they are ten digits; the one
    // number every later step uses for the box.
    std::optional<qlonglong> FIdPreEtiqueta;
    QString FTemperatura;    // position 19
    QString FTipoLinha;      // position 20
    QString FPeso;           // from position 25, without its first 'g'
    double FPesoKg = 0;      // FPeso read as grams, in kilograms; 0 when it is no number
    QString FPecas;          // positions 22-23
    qlonglong FQtdPecas = 0; // FPecas when it is two digits
    // ERROR_0001: product or box number.
    QString FErroIdentificacao;
    // ERROR_0002 (weight) or ERROR_0010 (pieces). The thread checks the
    // pre-label in the database between the two, so this one counts only when
    // that check passes.
    QString FErroConteudo;
};

// The thread takes the box string apart only when the reader step left no
// error. Each field is taken only when it is written as its position allows:
// product nine digits, pre-label ten, pieces two, the weight digits (with the
// process's decimal separator and more digits, perhaps) and then "g" closing
// the string. pecasObrigatorias: the line's link counts the pieces (the Asuan
// conveyor), so a box with 00 is rejected too.
TCaixaLida DesmontarCaixa(const QString &caixa, bool pecasObrigatorias);

// --- Tare -------------------------------------------------------------------

struct TPecasTara
{
    QString FErro; // ERROR_0010 for a piece text that is not a whole number
    // The count the tare query takes; none for an empty or "0" text.
    std::optional<qlonglong> FPecas;
};

TPecasTara PecasDaTara(const QString &pecas);

struct TEntradaTara
{
    // The tare query's row, null columns as 0.
    double FUtilizaEmbalagemPlastica = 0;
    double FPesoEmbalagem = 0;
    double FTaraEmbalagem = 0;
    double FPesoEmbalagemPlastica = 0;
    double FTaraEmbalagemPrg = 0;
    double FTaraTotal = 0;
    // The product details, converted as QVariant does (toString, toDouble, toInt).
    QString FTipoClassificacao;
    double FTaraCarretilha = 0;
    int FUtilizaGancheira = 0;
    double FTaraGancheira = 0;
    // The station's parameters, for a product without a tare of its own.
    double FTaraCarretilhaPadrao = 0;
    double FTaraGancheiraPadrao = 0;
};

struct TTara
{
    double FTara = 0; // p_tara: what the net weight deducts
    double FPesoCarretilha = 0;
    double FPesoGancheira = 0;
    double FPesoEmbalagemExterna = 0;
    double FTaraEmbalagem = 0;
    double FTaraAgregada = 0;
    double FPesoEmbalagemAgregado = 0;
    int FUtilizaEmbalagemPlastica = 0;
};

TTara CalcularTara(const TEntradaTara &e);

// --- Weight and pieces ------------------------------------------------------

struct TLimitesPeso
{
    double FPesoMinimo = 0;
    double FPesoMaximo = 0;
};

// The product's own limits, or 70 % and 170 % of its gross weight.
TLimitesPeso LimitesPeso(double pesoBruto, double limiteMinimo, double limiteMaximo);

struct TEntradaPesoPecas
{
    double FPesoBruto = 0; // kilograms, from the box string
    double FTara = 0;
    QString FPecas; // the box string's piece text
    double FPecaMinima = 0;
    double FPecaMaxima = 0;
    double FPesoMinimo = 0;
    double FPesoMaximo = 0;
    // The product's standard weight, converted as QVariant does.
    int FPermitePesoPadrao = 0;
    QString FTipoPesoPadrao;
    double FPesoLiquido = 0;
    double FVariacaoMinima = 0;
    double FVariacaoMaxima = 0;
};

struct TPesoPecas
{
    QString FErro;          // ERROR_0010, 0011, 0012, 0015, 0008 or 0009
    qlonglong FPecas = 0;   // the piece count, for the piece control
    double FPesoGravar = 0; // net weight, the standard weight, or the gross one when the pieces fail
    // The standard weight was tried: the three values below are the box's.
    bool FPesoPadrao = false;
    double FPesoPadraoReal = 0; // the measured net weight
    double FPesoPadraoMinimo = 0;
    double FPesoPadraoMaximo = 0;
};

TPesoPecas ValidarPesoPecas(const TEntradaPesoPecas &e);

// ERROR_0017 when the box has more pieces than the raw material left for.
QString ErroControlePecas(qlonglong pecas, double restante);

// --- Dates ------------------------------------------------------------------

struct TEntradaDatas
{
    // Detail columns: empty when null or an empty text, otherwise the column
    // as platform::db::Field::asDateTime reads it.
    std::optional<QDateTime> FDataProducao;
    std::optional<QDateTime> FDataAbate;
    std::optional<QDateTime> FDataEtiqueta;
    std::optional<QDateTime> FDataValidade;
    double FDiasValidade = 0; // DIAS_VALIDADE, null as 0
    QString FOperacao;        // the line's process type
    QString FOrigem;          // the box's origin
    QDate FDiaProducao;       // the production day, by the company's day start
    QDateTime FAgora;         // the server's clock
    // The product's own DIAS_VALIDADE; empty when null. Read only when
    // UsaDiasValidadeProduto says so.
    std::optional<qlonglong> FDiasValidadeProduto;
};

struct TDatas
{
    QDateTime FDataProducao; // also the date the expiry counts from
    QDateTime FDataAbate;
    QDateTime FDataImpressa;
    QVariant FDataValidade; // a QDateTime, or null when nothing gives one
};

// Whether the expiry comes from the product's own days.
bool UsaDiasValidadeProduto(const TEntradaDatas &e);
TDatas DefinirDatas(const TEntradaDatas &e);

// --- Separation lot ---------------------------------------------------------

// ERROR_0021 when the current lot would pass the order's quantity.
QString ErroPesoDaOrdem(double idLoteAtual, double totalPesoLiquido, double peso, double quantidadeProduzir);

struct TOrdemDestino
{
    double FIdTabelaPcp = 0;
    double FRestante = 0;
    double FPesoLiquido = 0;
};

// The active orders of the destination: ERROR_0021 when the box's own order
// has less left than the box; otherwise the ERROR_0022 text of another order
// that still has more than an average box to weigh (the last such one).
QString ErroOrdensDoDestino(double idTabelaPcp, double peso, double mediaPesoLiquido,
                            const QList<TOrdemDestino> &ordens);

struct TEntradaLote
{
    double FIdLoteAtual = 0;      // 0: no current lot
    bool FUltimaVazia = true;     // the order's pre-label summary had no row
    double FTotalPesoLiquido = 0; // of the order's boxes of the day
    double FMediaPesoLiquido = 0;
    double FUltimaSequencia = 0;
    double FTotalAmostraAutomatica = 0;
    QDateTime FCriacao; // the summary's DATA_CRIACAO; invalid when none
    double FPeso = 0;   // the box's net weight
    // The current lot's row and its samples taken.
    double FPesoLimiteLote = 0;
    double FTotalAmostras = 0;
    double FPesoProduzido = 0;
    double FQtdAmostras = 0;
    // The destination's row.
    double FTempoParadaLote = 0; // days
    bool FControlePorOrdem = false;
    double FQuantidadeProduzir = 0;
    double FQtdeMaximaKgLote = 0;
    double FColetaPrimeiraCaixa = 0;
    double FColetaUltimaCaixa = 0;
    double FQtdeCaixaColeta = 0;
    QDateTime FAgora; // the server's clock
};

struct TDecisaoLote
{
    bool FNovo = false;
    bool FFecharAtual = false; // a new lot closes the current one first
    double FSequencia = 0;     // the box's sequence in its lot
    double FAmostrasAutomaticas = 0;
    QString FSituacao;          // the lot's situation after the box: "F" full, "A" open
    double FPesoProduzido = 0;  // the lot's weight with the box
    double FPesoLimiteLote = 0; // the lot's limit: a new lot's, or the current one's as it is
    double FTotalAmostras = 0;  // the lot's samples to take, likewise
};

TDecisaoLote DecidirLote(const TEntradaLote &e);

struct TEntradaAmostra
{
    // The destination's row.
    double FUtilizaColetaLote = 0;
    double FColetaPrimeiraCaixa = 0;
    double FColetaUltimaCaixa = 0;
    double FColetaAleatoria = 0;
    double FQtdeCaixaColeta = 0;
    double FQuantidadeProduzir = 0;
    // The lot's row as the thread has it at this point: a new lot's row as
    // inserted (its weight is the box's), but the current lot's row as read
    // before the box was added to it. And the box's place in the lot.
    double FPesoProduzido = 0;
    double FPesoLimiteLote = 0;
    double FSequencia = 0;
    double FAmostrasAutomaticas = 0;
    double FMediaPesoLiquido = 0;
};

struct TAmostra
{
    bool FAmostra = false; // the box is set aside as a sample
    QString FErro;         // ERROR_0020 for a sample; ERROR_0018 (with a note) when none can be chosen
};

TAmostra EscolherAmostra(const TEntradaAmostra &e);

// 1 for the last box of the lot: its samples are all taken, or the order's
// quantity is reached with an average box more.
int UltimaEtiquetaLote(double qtdAmostras, double totalAmostras, double pesoProduzido,
                       double mediaPesoLiquido, double quantidadeProduzir);

} // namespace DecisoesCaixa
