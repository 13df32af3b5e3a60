#pragma once

#include "station/ligacoes/U_LigacaoLinha.h"
#include "station/ligacoes/U_SessaoOPC.h"

#include <QPointer>
#include <memory>

class TDispositivosEstacao;

// The Asuan conveyor: its PLC holds each box string in 32 data tags, one
// character code each, and raises its data-ready flag (DTR); the station
// polls that flag, takes a box on its rising edge, and tells the PLC through
// its own flag (DSR) when it is busy ("0") or free for the next box ("1").
// The session with the tag server lives in the station's device set, so the
// periodic restart keeps it; the stop writes DSR "0" before it goes.
// The station says it is free only once it has read DTR "0" since its last
// box (or since it started): a PLC may drop and raise the flag for the next
// box while the station works on one, and a fall never seen would leave that
// rise never taken. A PLC that keeps DTR up is told DSR "1" all the same once
// `station/plcFallWaitMs` has passed since it saw DSR "0"; its next box then
// needs a real rise, as always.
class TLigacaoAsuan : public TLigacaoLinha
{
public:
    explicit TLigacaoAsuan(std::shared_ptr<TEstadoEstacao> estado);

    void Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
               bool continuacao) override;
    void Fechar() override;
    QString ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre) override;
    void Aguardando() override;
    void Sincronizar() override;
    // The PLC counts the box's pieces; its items are concluded by the line.
    bool ExigePecas() const override { return true; }
    bool ConcluiItemPorQuantidade() const override { return false; }

    std::shared_ptr<TSessaoOPC> Sessao() const { return FSessao; }

protected:
    // Its waits are pauses between polls of the PLC: the link's own.
    void AcordarDispositivos() override {}

private:
    void EscreverDSR(const QString &valor);
    // DSR "1" once the fall of DTR after the last box was seen, or the PLC
    // has had its time to drop it.
    void LiberarSePossivel(const QString &dtr);
    // An error of the set-up, recorded as a row of the chosen line.
    void GravarErroConfiguracao(const QString &erro);

    QPointer<TDispositivosEstacao> FDispositivos;
    std::shared_ptr<TSessaoOPC> FSessao;
    double FLinha = 0;
    int FPausaMs = 10;
    int FEsperaQuedaMs = 100;
    // DSR "1" was asked for and waits for the fall of DTR.
    bool FLivrePendente = false;
    // The DTR read failed on the pass before: the fault was recorded once.
    bool FFalhaDTR = false;
};
