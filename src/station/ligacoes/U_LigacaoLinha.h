#pragma once

#include "devices/U_TextoRecebido.h"
#include "station/ciclo/U_CaixaProducao.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class TDispositivosEstacao;
class TEstadoEstacao;
struct TInstantaneoEstacao;

// What the reading thread lends its line's link while the link obtains a box.
class TCicloLeitura
{
public:
    virtual ~TCicloLeitura() = default;
    // Told to stop; a wait on a device text ends on it.
    virtual const std::atomic<bool> &SinalTerminado() const = 0;
    // Told to stop, or to end for the periodic restart.
    virtual bool Parar() const = 0;
    // Waits `milissegundos` or until told to stop.
    virtual void AguardarAtraso(int milissegundos) = 0;
    // Finds the pre-label `numero` and its line (retrying while the database
    // is busy); sets the box's error when either is missing.
    virtual void IdentificarLinha(qlonglong numero, TCaixaProducao &caixa, TEntreCaixas &entre) = 0;
    // The same for a pre-label known by its alphanumeric id; its number, or
    // nothing (the box's error set).
    virtual std::optional<qlonglong> IdentificarPreEtiquetaAlfa(const QString &idAlfa, TCaixaProducao &caixa,
                                                                TEntreCaixas &entre) = 0;
    // The station's monitoring log.
    virtual void Monitoragem(const QString &mensagem) = 0;
};

// How the station talks to its packing line: a scale and a barcode reader,
// or the line's conveyor automation. Chosen once, when the reading thread is
// set up, from the line's conveyor supplier; no step asks for the supplier
// again.
//
// States: made → Abrir (on the user-interface thread; throws a silent abort
// when the station cannot start) → ObterCaixa / Aguardando / Sincronizar /
// Responder (on the reading thread) → Fechar (user-interface thread).
// Each kind owns its waits: Acordar, from any thread, ends every one of them
// (the thread's stop and restart call it and know no kind). Its devices are
// watched through Indisponivel and Reabrir, on the user-interface thread.
//
// A new kind is one class and one row of the kinds table (U_LigacaoLinha.cpp).
class TLigacaoLinha
{
public:
    virtual ~TLigacaoLinha() = default;

    // The supplier the station's line works with: "TODAS" (no line chosen)
    // is an Aplipack station when the user has an Aplipack line.
    static QString Fornecedor(const TInstantaneoEstacao &instantaneo);
    // The link of the supplier's kind; any supplier not in the table has a
    // scale and a barcode reader.
    static std::unique_ptr<TLigacaoLinha> Criar(const QString &fornecedor,
                                                std::shared_ptr<TEstadoEstacao> estado);
    // The station window's title for a line of the supplier's kind.
    static QString TituloJanela(const QString &fornecedor);
    // The suppliers of the kinds table, the scale-and-reader one first (as "").
    static QStringList Fornecedores();

    // Opens the link's devices, or takes them over open from the thread
    // before (`continuacao`, the periodic restart).
    virtual void Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
                       bool continuacao) = 0;
    // Closes the link's devices; on the user-interface thread.
    virtual void Fechar() = 0;
    // Waits for the next box and returns its box string; empty when told to
    // stop or when nothing came. A box that came wrong returns with its
    // error in `caixa.vERRO` (and perhaps no box string).
    virtual QString ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre) = 0;
    // What the line is told (or the operator shown) while the station waits
    // for a box, and while it works on one.
    virtual void Aguardando() = 0;
    virtual void Sincronizar() = 0;
    // Answers the line with a box's outcome.
    virtual void Responder(const TCaixaProducao &caixa, bool aceita)
    {
        Q_UNUSED(caixa);
        Q_UNUSED(aceita);
    }
    // The line's box strings carry their pieces: a box without them is rejected.
    virtual bool ExigePecas() const { return false; }
    // An item whose programmed quantity is reached is concluded by the station.
    virtual bool ConcluiItemPorQuantidade() const { return true; }

    // Wakes every wait of the link (its pause and its devices' texts) so that
    // each looks at the thread's stop and restart flags again; from any thread.
    void Acordar();
    // Waits `milissegundos`, or less once `terminado` is set and Acordar called.
    void Pausar(int milissegundos, const std::atomic<bool> &terminado);

    // The watch, on the user-interface thread: what of the link's devices is
    // not working now, as the status line names it (empty when all is), and
    // one round of opening again what went away or fell silent.
    virtual QString Indisponivel() const { return {}; }
    virtual void Reabrir() {}

protected:
    explicit TLigacaoLinha(std::shared_ptr<TEstadoEstacao> estado) : FEstado(std::move(estado)) {}
    // The kind's waits on its devices' received texts or messages; every
    // kind says what it wakes, none can forget it.
    virtual void AcordarDispositivos() = 0;
    std::shared_ptr<TEstadoEstacao> FEstado;

private:
    TTextoRecebido FPausa; // never written: only waited on and woken
};
