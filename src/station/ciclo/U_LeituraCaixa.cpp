// The first step of every pass: the line's link waits for the next box and builds its box string.

#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <cmath>

void TThreadLeitura::AguardarAtraso(int milissegundos)
{
    // The scale's own delay, the PLC's polling pause; a stop ends it early.
    FLigacao->Pausar(milissegundos, FTerminado);
}

QString TThreadLeitura::LeituraCaixa()
{
    return FLigacao->ObterCaixa(*this, FCaixa, FEntreCaixas);
}

void TThreadLeitura::IdentificarLinha(qlonglong numero, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    ComNovasTentativas([&] {
        const std::optional<double> linha = FPreEtiquetas.Linha(numero);
        if (!linha) {
            caixa.vERRO = ErrosProducao::ERROR_0004;
            return;
        }
        LerLinhaDaPreEtiqueta(*linha, caixa, entre);
    });
}

void TThreadLeitura::LerLinhaDaPreEtiqueta(double linha, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    entre.vLinhaProducao = linha;
    const QVariantMap dados = FOrdens.Linha(entre.vLinhaProducao);
    entre.FLinha = dados; // the error label's layout is the line's read last
    if (dados.isEmpty()) {
        caixa.vERRO = ErrosProducao::ERROR_0014;
        return;
    }
    entre.vLimite = Campo(dados, "TIMEOUT_PESAGEM").toDouble();
    entre.vImprimiEtiquetaErro = Campo(dados, "IMPRIME_ETIQUETA_ERRO").toInt();
}

std::optional<qlonglong>
TThreadLeitura::IdentificarPreEtiquetaAlfa(const QString &idAlfa, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    std::optional<qlonglong> numero;
    const TCaixaProducao antes = caixa;
    const TEntreCaixas entreAntes = entre;
    ComNovasTentativas([&] {
        caixa = antes;
        entre = entreAntes;
        numero.reset();
        const std::optional<TPreEtiquetasSql::TPreEtiquetaAlfa> pre = FPreEtiquetas.PorIdAlfa(idAlfa);
        if (!pre) {
            caixa.vERRO = ErrosProducao::ERROR_0004;
            return;
        }
        numero = pre->Id;
        LerLinhaDaPreEtiqueta(pre->Linha, caixa, entre);
    });
    return numero;
}
