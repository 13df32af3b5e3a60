// The first step of every pass: the line's link waits for the next box and builds its box string.

#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"

#include <chrono>
#include <cmath>

using Relogio = std::chrono::steady_clock;

namespace SqlLeituraCaixa {

// The condition becomes part of the SQL text, so values belong in parameters and not in it.
QString PreEtiqueta(const QString &condicao)
{
    return QStringLiteral(
               "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
               "  from ORVEX_PCP.PRE_ETIQUETA pe\n"
               " where ") +
           condicao;
}

} // namespace SqlLeituraCaixa

// The condition ignores the received text and looks just at Terminado(), so a reading that arrives
// during the delay does not cut it short.
void TThreadLeitura::AguardarAtraso(int milissegundos)
{
    // The scale's own delay; a stop ends it early.
    const auto limite = Relogio::now() + std::chrono::milliseconds(milissegundos);
    FEstado->vRetornoComPortLeitor.Aguardar([this](const QString &) { return Terminado(); }, limite);
}

// campo serves as both column and parameter name: "id_pre_etiqueta" gives "pe.id_pre_etiqueta =
// :id_pre_etiqueta". When no row matches, the result is null and linha keeps the caller's value.
QVariant TThreadLeitura::LerPreEtiqueta(const QString &campo, const QVariant &valor, double &linha)
{
    Q_Aux.setSql(
        SqlLeituraCaixa::PreEtiqueta(QStringLiteral("pe.") + campo + QStringLiteral(" = :") + campo));
    Q_Aux.paramByName(campo).setValue(valor);
    Q_Aux.open();
    QVariant id;
    if (!Q_Aux.eof()) {
        id = Q_Aux.fieldByName(QStringLiteral("id_pre_etiqueta")).value();
        linha = Q_Aux.fieldByName(QStringLiteral("id_linha_producao")).asFloat();
    }
    Q_Aux.close();
    return id;
}

QString TThreadLeitura::LeituraCaixa()
{
    return FLigacao->ObterCaixa(*this, FCaixa, FEntreCaixas);
}

void TThreadLeitura::IdentificarLinha(qlonglong numero, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    double linha = 0;
    // The block may run more than once, so it assigns values and does not accumulate them.
    ComNovasTentativas([&] {
        if (LerPreEtiqueta(QStringLiteral("id_pre_etiqueta"), QVariant(numero), linha).isNull()) {
            caixa.vERRO = ErrosProducao::ERROR_0004;
            return;
        }
        entre.vLinhaProducao = linha;
        if (LerLinhaProducao(entre.vLinhaProducao)) {
            entre.vLimite = Q_LinhaProducao.fieldByName(QStringLiteral("timeout_pesagem")).asFloat();
            entre.vImprimiEtiquetaErro =
                int(Q_LinhaProducao.fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger());
        } else {
            caixa.vERRO = ErrosProducao::ERROR_0014;
        }
        Q_LinhaProducao.close();
    });
}
