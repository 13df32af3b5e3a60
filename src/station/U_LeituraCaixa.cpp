// The first step of every pass: wait for the next box and build its box string.

#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "devices/Rotinas.h"

#include <chrono>
#include <cmath>

using Relogio = std::chrono::steady_clock;

namespace SqlLeituraCaixa {

QString PreEtiqueta(const QString &condicao)
{
    return QStringLiteral(
               "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
               "  from ORVEX_PCP.PRE_ETIQUETA pe\n"
               " where ") +
           condicao;
}

} // namespace SqlLeituraCaixa

void TThreadLeitura::AguardarAtraso(int milissegundos)
{
    // The scale's own delay; a stop ends it early.
    const auto limite = Relogio::now() + std::chrono::milliseconds(milissegundos);
    FEstado->vRetornoComPortLeitor.Aguardar([this](const QString &) { return Terminado(); }, limite);
}

void TThreadLeitura::LimparBuffersPortas()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (ComPortLeitor && ComPortLeitor->isOpen())
                ComPortLeitor->clearBuffers();
            if (ComPortBalanca && ComPortBalanca->isOpen())
                ComPortBalanca->clearBuffers();
        },
        Qt::QueuedConnection);
}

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
    vERRO.clear();
    if (vEsteira == QLatin1String("Asuan") || vEsteira == QLatin1String("Aplipack") ||
        vEsteira == QLatin1String("Vimbrel")) {
        // The conveyor links deliver their boxes elsewhere; here the thread
        // only waits to be stopped.
        FEstado->vRetornossServerAutomatizacao.Aguardar([this](const QString &) { return Terminado(); });
        return {};
    }
    return LeituraLeitor();
}

QString TThreadLeitura::LeituraLeitor()
{
    QString resultado;
    // A restart ends the wait only while no text is there: a box that has
    // arrived is processed first. The text is taken out as it is taken, so
    // that the next thread cannot take the same box again.
    const auto leitura = FEstado->vRetornoComPortLeitor.Tomar(
        [this](const QString &t) { return Parar() || !t.trimmed().isEmpty(); });
    const QString texto = leitura ? leitura->trimmed() : QString();
    if (Terminado() || texto.isEmpty()) {
        // A restart leaves the ports alone: what arrives now is the next thread's.
        if (Terminado())
            LimparBuffersPortas();
        return {};
    }
    // What the scale sends from now on is this box's.
    const bool porRede = parametroPeriferico.balancaComunicacao == QLatin1String("I");
    const std::uint64_t inicioCaixa =
        (porRede ? FEstado->vRetornossClientBalanca : FEstado->vRetornoComPortBalanca).Versao();
    QString trabalho = texto;
    if (texto.size() != 25) {
        trabalho = QString(29, QLatin1Char('0')) + QLatin1Char('g');
        vERRO = ErrosProducao::ERROR_0019 + QStringLiteral(": ") + texto;
    }
    resultado = trabalho;
    if (vERRO.isEmpty()) {
        const QString pre = trabalho.mid(9, 10).trimmed();
        // A pre-label that is not a number (noise, a damaged label) identifies nothing.
        if (pre.isEmpty() || pre == QLatin1String("0000000000") || SomenteDigitos(pre) != pre) {
            vERRO = ErrosProducao::ERROR_0001;
        } else {
            double linha = 0;
            ComNovasTentativas([&] {
                if (LerPreEtiqueta(QStringLiteral("id_pre_etiqueta"), QVariant(pre.toLongLong()), linha)
                        .isNull()) {
                    vERRO = ErrosProducao::ERROR_0004;
                    return;
                }
                vLinhaProducao = linha;
                if (LerLinhaProducao(vLinhaProducao)) {
                    vLimite = Q_LinhaProducao.fieldByName(QStringLiteral("timeout_pesagem")).asFloat();
                    vImprimiEtiquetaErro =
                        int(Q_LinhaProducao.fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger());
                } else {
                    vERRO = ErrosProducao::ERROR_0014;
                }
                Q_LinhaProducao.close();
            });
        }
    }
    if (vERRO.isEmpty()) {
        const QString peso = Pesar(inicioCaixa);
        if (Terminado()) {
            // Stopped while weighing: the box was not weighed, so it is not recorded.
            LimparBuffersPortas();
            return {};
        }
        if (peso.isEmpty())
            vERRO = ErrosProducao::ERROR_0002;
        else
            resultado = trabalho + peso + QLatin1Char('g');
    }
    LimparBuffersPortas();
    return resultado;
}

QString TThreadLeitura::Pesar(std::uint64_t inicioCaixa)
{
    pesagemAtiva = true;
    Sincronizar();
    FContextoLeitura.pesagemAtiva = true;
    FContextoLeitura.objBalanca = objBalanca.get();
    FContextoLeitura.parametroPeriferico = &parametroPeriferico;
    // Nothing of the previous box is a weight for this one.
    objBalanca->NovaPesagem();
    const bool porRede = parametroPeriferico.balancaComunicacao == QLatin1String("I");
    TTextoRecebido &origem = porRede ? FEstado->vRetornossClientBalanca : FEstado->vRetornoComPortBalanca;
    // The window is measured on a monotonic clock: midnight does not matter.
    const auto limite = Relogio::now() + std::chrono::milliseconds(qMax<qint64>(0, qint64(vLimite)));
    // Only texts the scale sent since the box's reader text count: the first
    // wait returns at once with one that came before the window opened.
    std::uint64_t versao = inicioCaixa;
    double gramas = 0;
    bool temPeso = false;
    for (;;) {
        const auto novo = origem.AguardarNovo(versao, limite, &versao, FTerminado);
        if (!novo)
            break;
        QString quadro;
        if (porRede) {
            objBalanca->FUltimaLeituraBalanca = QDateTime::currentDateTime();
            // Each chunk the socket delivered is handed to the frame cutter once.
            quadro = *novo;
            objBalanca->geraStringLeitura(quadro);
        } else {
            quadro = novo->trimmed();
        }
        // A damaged frame falls back on this box's last good weight; it
        // never makes a weight of its own.
        if (!quadro.isEmpty() && !LeituraGenerica(FContextoLeitura, quadro).isEmpty()) {
            temPeso = temPeso || objBalanca->FPesoLido;
            if (temPeso)
                gramas = FContextoLeitura.Peso_Gravar * 1000.0;
        }
        if (Terminado() || Relogio::now() >= limite)
            break;
    }
    FContextoLeitura.pesagemAtiva = false;
    pesagemAtiva = false;
    return temPeso ? FormatarNumeroGeral(std::round(gramas * 1000.0) / 1000.0) : QString();
}
