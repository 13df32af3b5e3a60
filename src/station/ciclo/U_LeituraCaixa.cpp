// The first step of every pass: the line's link waits for the next box and builds its box string.

#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <cmath>

void TThreadLeitura::AguardarAtraso(int milissegundos)
{
    // The scale's own delay, the PLC's polling pause; a stop ends it early.
    FLigacao->Pausar(milissegundos, FTerminado);
}

QString TThreadLeitura::LeituraCaixa(TCaixaProducao &caixa)
{
    return FLigacao->ObterCaixa(*this, caixa, FEntreCaixas);
}

// The outcome comes back through the references: caixa.vERRO holds ERROR_0004 when the pre-label
// gives no line and ERROR_0014 when the line has no row, so a caller must look there.
void TThreadLeitura::IdentificarLinha(qlonglong numero, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    // An attempt may be run again, so it starts from these copies; otherwise the error or line of
    // an attempt that broke off would stay in the box.
    const TCaixaProducao antes = caixa;
    const TEntreCaixas entreAntes = entre;
    ComNovasTentativas([&] {
        caixa = antes;
        entre = entreAntes;
        const std::optional<double> linha = FCiclo->LinhaDaPreEtiqueta(numero);
        if (!linha) {
            caixa.vERRO = ErrosProducao::ERROR_0004;
            return;
        }
        const TPassoCaixa lida = FCiclo->LerLinhaDaPreEtiqueta(*linha, caixa, entre);
        caixa = lida.Caixa;
        entre = lida.EntreCaixas;
        if (lida.Falhou())
            caixa.vERRO = lida.Erro;
    });
}

// Works on copies and hands them back in the result. When the line has no row, EntreCaixas already
// carries the new line number and an empty FLinha, while vLimite and vImprimiEtiquetaErro keep the
// values they came in with.
TPassoCaixa TCicloCaixa::LerLinhaDaPreEtiqueta(double linha, const TCaixaProducao &caixa,
                                               const TEntreCaixas &entre)
{
    TPassoCaixa r{caixa, entre, {}};
    r.EntreCaixas.vLinhaProducao = linha;
    const QVariantMap dados = FOrdens.Linha(linha);
    r.EntreCaixas.FLinha = dados; // the error label's layout is the line's read last
    if (dados.isEmpty()) {
        r.Erro = ErrosProducao::ERROR_0014;
        return r;
    }
    r.EntreCaixas.vLimite = Campo(dados, "TIMEOUT_PESAGEM").toDouble();
    r.EntreCaixas.vImprimiEtiquetaErro = Campo(dados, "IMPRIME_ETIQUETA_ERRO").toInt();
    return r;
}

std::optional<double> TCicloCaixa::LinhaDaPreEtiqueta(qlonglong numero)
{
    return FPreEtiquetas.Linha(numero);
}

std::optional<TPreEtiquetasSql::TPreEtiquetaAlfa> TCicloCaixa::PreEtiquetaAlfa(const QString &idAlfa)
{
    return FPreEtiquetas.PorIdAlfa(idAlfa);
}

// Returns no number only when the id is unknown. A known pre-label whose line has no row still
// returns its Id, with ERROR_0014 in caixa.vERRO, so a number alone does not mean success.
std::optional<qlonglong>
TThreadLeitura::IdentificarPreEtiquetaAlfa(const QString &idAlfa, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    std::optional<qlonglong> numero;
    const TCaixaProducao antes = caixa;
    const TEntreCaixas entreAntes = entre;
    ComNovasTentativas([&] {
        caixa = antes;
        entre = entreAntes;
        // Clears the number an earlier attempt may have set before it broke off.
        numero.reset();
        const std::optional<TPreEtiquetasSql::TPreEtiquetaAlfa> pre = FCiclo->PreEtiquetaAlfa(idAlfa);
        if (!pre) {
            caixa.vERRO = ErrosProducao::ERROR_0004;
            return;
        }
        numero = pre->Id;
        const TPassoCaixa lida = FCiclo->LerLinhaDaPreEtiqueta(pre->Linha, caixa, entre);
        caixa = lida.Caixa;
        entre = lida.EntreCaixas;
        if (lida.Falhou())
            caixa.vERRO = lida.Erro;
    });
    return numero;
}
