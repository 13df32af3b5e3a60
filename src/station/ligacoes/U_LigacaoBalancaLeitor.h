#pragma once

#include "devices/Rotinas.h"
#include "devices/U_DispositivoBalanca.h"
#include "devices/U_LeituraPeso.h"
#include "devices/U_RotinaBalanca.h"
#include "station/ligacoes/U_LigacaoLinha.h"

#include <QPointer>
#include <cstdint>

// A line with a barcode reader and a scale (serial or TCP): a box is the
// reader's text, weighed by the scale's frames that come after it within the
// line's weighing window. The devices are the window's device set, opened and
// closed on its thread; the reading thread only takes the texts they received.
class TLigacaoBalancaLeitor : public TLigacaoLinha
{
public:
    explicit TLigacaoBalancaLeitor(std::shared_ptr<TEstadoEstacao> estado);

    void Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
               bool continuacao) override;
    void Fechar() override;
    QString ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre) override;
    void Aguardando() override;
    void Sincronizar() override;
    QString Indisponivel() const override;
    void Reabrir() override;

    const TParametrizacaoPeriferico &Parametros() const { return FParametro; }

protected:
    void AcordarDispositivos() override;

private:
    void CarregaParametrosPortas(int empresa, const QString &estacao);
    void CriaBalanca(TDispositivoBalanca *entregue);
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();
    void LimparBuffersPortas();
    // Weighs the box whose reader text came when the scale's text was at
    // version `inicioCaixa`, for `janelaMs`.
    QString Pesar(TCicloLeitura &ciclo, std::uint64_t inicioCaixa, double janelaMs);

    TParametrizacaoPeriferico FParametro;
    QPointer<TDispositivosEstacao> FDispositivos;
    QPointer<TComPort> ComPortLeitor;
    QPointer<TComDataPacket> DataPacketLeitor;
    QPointer<TDispositivoBalanca> DispositivoBalanca;
    // The default scale item.
    double FItemBalanca = 0;
    // How long a weighing whose window ended waits for the box's first frame.
    int FEsperaPrimeiroQuadroMs = 1000;
    TBalanca FBalanca;
    TContextoLeitura FContextoLeitura;
};
