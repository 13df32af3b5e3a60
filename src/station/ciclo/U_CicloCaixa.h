#pragma once

// One box through the station's cycle, as steps. Each step takes what it
// reads (the box so far, what the boxes before it left) and returns what it
// made of them: the box's new fields, or the check that failed. No step keeps
// anything between calls; the statement classes it runs are the cycle's
// only state, and they hold prepared statements, not boxes.

#include "labels/U_Etiqueta.h"
#include "station/ciclo/U_CaixaProducao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/dados/U_LotesSql.h"
#include "station/dados/U_OrdensSql.h"
#include "station/dados/U_PreEtiquetasSql.h"
#include "station/dados/U_RegistrosSql.h"

#include <QDate>
#include <functional>
#include <optional>

// What a step made of a box: the box and what it leaves to the next box as
// the step left them, and the failing check's whole text from the station's
// error table (empty while every check passed).
struct TPassoCaixa
{
    TCaixaProducao Caixa;
    TEntreCaixas EntreCaixas;
    QString Erro;
    bool Falhou() const { return !Erro.isEmpty(); }
};

// The accepted box's label job, filled and kept with the box's writes; or,
// when it could not be, why (the box is then recorded as ERROR_9992 besides).
struct TEtiquetaCaixa
{
    std::optional<TEtiqueta> Etiqueta;
    QString Falha;
};

// The kind of a box's record in the station's log.
enum class TVarianteRegistro
{
    Aceita,
    Rejeitada,
    Inesperada,
    EntregaEtiqueta // the label job could not be filled
};

// The database refused a box's accepted record because the pre-label has one
// already, written by another station after this box's check had run.
struct TPreEtiquetaJaAceita
{
};

// What one box's writes came to: the box as they left it, whether its stock
// entry is recorded, the record of its error (for its error label), and its
// label job, to be handed over once the writes are committed.
struct TCaixaRegistrada
{
    TPassoCaixa Passo;
    bool Aceita = false;
    double IdRejeitada = 0;
    std::optional<TEtiqueta> Etiqueta;
};

// What the station's line and settings ask of a box's writes.
struct TOpcoesRegistro
{
    bool ExigePecas = false;   // the line's box strings carry their pieces
    bool ConcluiItem = true;   // the station concludes an item whose quantity is reached
    int UtilizaRendimento = 0; // the ERP's "utiliza_rendimento"
    int PausaNaCaixaMs = 0;    // a pause inside the writes, for tests of a kill there
};

class TCicloCaixa
{
public:
    using TMonitor = std::function<void(const QString &)>;

    // Reads the station's chosen line into the snapshot (see Instantaneo())
    // and finds the station's printer.
    TCicloCaixa(const TInstantaneoEstacao &instantaneo, TMonitor monitor = {});

    const TInstantaneoEstacao &Instantaneo() const { return FInstantaneo; }
    const QString &PortaImpressora() const { return FPortaImpressora; }
    // What the boxes of a fresh station start from: the chosen line, read as
    // a box's line is read later.
    TEntreCaixas EntreCaixasIniciais() const;

    // The checks of a box string the line's link read (its own finding in
    // `caixa.vERRO`), from the pre-label to the separation lot; they stop at
    // the first that fails. Writes only the separation lot's rows.
    // `aposPasso` hears the box as each step leaves it: what an unexpected
    // error's record tells.
    TPassoCaixa Validar(const TCaixaProducao &caixa, const TEntreCaixas &entre, bool exigePecas,
                        const std::function<void(const TPassoCaixa &)> &aposPasso = {});

    // All writes of one box, inside the caller's transaction: the checks,
    // then the stock entry, the accepted record and the label job, or the
    // rejected record. A label job that cannot be filled leaves the box
    // accepted with ERROR_9992 as its error.
    TCaixaRegistrada Registrar(const TCaixaProducao &lida, const TEntreCaixas &entre,
                               const TOpcoesRegistro &opcoes,
                               const std::function<void(const TPassoCaixa &)> &aposPasso = {});

    // The steps Validar runs, in its order.
    TPassoCaixa VerificarPreEtiqueta(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    static TEntreCaixas DefinirOrigem(const TEntreCaixas &entre);
    TPassoCaixa BuscaOrdemProducao(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                   const QString &codigo);
    TPassoCaixa BuscaDetalhesProduto(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                     const QString &codigo);
    // The box's production, slaughter, print and expiry dates.
    TCaixaProducao DefineDatas(const TCaixaProducao &caixa, const TEntreCaixas &entre, const QString &codigo);
    TPassoCaixa CalculaTara(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    TPassoCaixa ValidarPesoQuantidade(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    QVariant DefinirAlmoxarifado(const TEntreCaixas &entre) const;
    // The failing check of the separation lot, if any; writes the lot and the pre-label.
    QString ControleLoteSeparacao(const TCaixaProducao &caixa, const TEntreCaixas &entre);

    // The production day: the server's date, or the day before when the
    // server's time is before the company's start of day.
    QDate DiaProducao();

    // The line of the pre-label `linha` names: its weighing window and its
    // error-label flag, or ERROR_0014.
    TPassoCaixa LerLinhaDaPreEtiqueta(double linha, const TCaixaProducao &caixa, const TEntreCaixas &entre);
    // The line of pre-label `numero`; none when there is no such pre-label.
    std::optional<double> LinhaDaPreEtiqueta(qlonglong numero);
    std::optional<TPreEtiquetasSql::TPreEtiquetaAlfa> PreEtiquetaAlfa(const QString &idAlfa);

    // The accepted box's writes, in their order.
    QString NovoNumeroCaixa(double linha);
    // The stock entry; the box with its identifier, number and movement kind.
    TCaixaProducao GravarLoteEntrada(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    // Concludes the box's order item once its programmed quantity is produced.
    void VerificaQuantidadeProduzida(const TCaixaProducao &caixa);
    // The accepted record; throws TPreEtiquetaJaAceita when another
    // station's record of the pre-label came first.
    void GravarAceita(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    // The box label's layout: the order item's, else the product material's.
    double BuscaLayout(const TCaixaProducao &caixa, const TEntreCaixas &entre);
    // Fills the accepted box's label job and keeps it, pending, inside the
    // box's writes. A job that cannot be filled or kept is told in Falha.
    TEtiquetaCaixa RotinaImpressao(const TCaixaProducao &caixa, const TEntreCaixas &entre, int copias,
                                   const QString &numeroCaixa, int utilizaRendimento);
    // The box's record in the station's log, with `erro` as its message
    // unless accepted; returns the record's identifier.
    double GravarProducaoAutomatica(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                    TVarianteRegistro variante, const QString &erro);

private:
    void Monitoragem(const QString &mensagem) const;

    TInstantaneoEstacao FInstantaneo;
    TMonitor FMonitor;
    QString FPortaImpressora; // the station's first printer port

    // The cycle's statements, by the tables they reach.
    TPreEtiquetasSql FPreEtiquetas;
    TOrdensSql FOrdens;
    TLotesSql FLotes;
    TRegistrosSql FRegistros;
};
