// The box label of an accepted box: its job is filled and kept inside the
// box's writes, so that a job that cannot be filled is recorded with the box
// and a recorded box always has its job, and handed to the label workers once
// the box is committed, so that a box undone (and tried again) never gets a
// label.

#include "devices/Rotinas.h"
#include "labels/U_EtiquetasPendentes.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_CamposCiclo.h"
#include "station/ciclo/U_CicloCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_RotinaImpressao.h"
#include "station/ciclo/U_ThreadLeitura.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

double TCicloCaixa::BuscaLayout(const TCaixaProducao &caixa, const TEntreCaixas &entre)
{
    const QVariantMap &d = caixa.FDetalhes;
    QVariant produto = d.isEmpty() ? QVariant() : Campo(d, "CODIGO_PRODUTO");
    const QVariant ordem = d.isEmpty() ? QVariant() : Campo(d, "ID_TABELA_PCP");
    const bool consultarOrdem = entre.Operacao != QLatin1String("RE");
    const bool reprocesso =
        FInstantaneo.valor(FInstantaneo.Parametros, QStringLiteral("INFORMAR_LAYOUT_REPROCESSO")).toInt() ==
            1 &&
        entre.Operacao == QLatin1String("RP");
    if (produto.isNull())
        produto = caixa.FCodigoProduto;
    return FOrdens.Layout(produto, ordem, reprocesso, consultarOrdem);
}

TEtiquetaCaixa TCicloCaixa::RotinaImpressao(const TCaixaProducao &caixa, const TEntreCaixas &entre,
                                            int copias, const QString &numeroCaixa, int utilizaRendimento)
{
    TEtiquetaCaixa r;
    if (caixa.FCodigoProduto.trimmed().isEmpty())
        return r;
    try {
        platform::db::Savepoint preenchimento;
        RotinaImpressao::TEntradaEtiqueta entrada;
        entrada.copias = copias;
        entrada.numeroCaixa = numeroCaixa;
        entrada.idLayout = BuscaLayout(caixa, entre);
        entrada.portaImpressora = FPortaImpressora;
        entrada.utilizaRendimento = utilizaRendimento;
        entrada.especieMovimento = caixa.v_especieMovimento;
        const QVariant produto = caixa.FDetalhes.isEmpty() ? QVariant(caixa.FCodigoProduto)
                                                           : Campo(caixa.FDetalhes, "CODIGO_PRODUTO");
        entrada.diasValidadeProduto = [produto] {
            return BuscaValor(QStringLiteral("ORVEX_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                              QStringLiteral("CODIGO_PRODUTO"), produto);
        };
        r.Etiqueta = RotinaImpressao::PreencherEtiqueta(caixa, entre, FInstantaneo, entrada);
        EtiquetasPendentes::Gravar(*r.Etiqueta, caixa.vIdLoteEntrada, QStringLiteral("Data_Base"));
        preenchimento.release();
    } catch (const platform::DatabaseError &e) {
        if (e.transient())
            throw; // the whole box is tried again
        r.Falha = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        r.Falha = QString::fromUtf8(e.what());
    }
    if (!r.Falha.isEmpty()) {
        qCWarning(lcThread).noquote()
            << "the label job of box" << caixa.numero_caixa << "could not be filled:" << r.Falha;
        r.Etiqueta.reset();
        GravarProducaoAutomatica(caixa, entre, TVarianteRegistro::EntregaEtiqueta, ErrosProducao::ERROR_9992);
    }
    return r;
}

void TThreadLeitura::EntregarEtiqueta(const TEtiqueta &job, double idLoteEntrada)
{
    // A printer that stopped holds the line here, not in an ever longer queue.
    if (TGeraEtiquetaTesteira::JobsPendentes() >= FMaxEtiquetasPendentes) {
        Monitoragem(QStringLiteral("Aguardando a impressora: etiquetas pendentes"));
        const QString aviso = QStringLiteral("ATENÇÃO! Aguardando a impressora - %1 etiquetas pendentes...")
                                  .arg(FMaxEtiquetasPendentes);
        emit FEstado->Status(aviso);
        // The status line changes with the next box; the alarm stays until acknowledged.
        platform::ui::MessageService::raiseAlarm(
            {aviso, QStringLiteral(".:: Advertência ::."), platform::ui::MessageIcon::Warning});
        if (!TGeraEtiquetaTesteira::AguardarVaga(FMaxEtiquetasPendentes, FTerminado))
            qCWarning(lcThread) << "stopping while waiting for the printer: the label of box"
                                << job.numeroCaixa << "is still handed over";
    }
    try {
        TGeraEtiquetaTesteira::CriarEtq(job, idLoteEntrada);
    } catch (const std::exception &e) {
        qCWarning(lcThread).noquote()
            << "the label job could not be started:" << e.what() << "(it stays pending for the next start)";
    }
}

void TThreadLeitura::RetomarEtiquetasPendentes()
{
    try {
        const int retomadas = TGeraEtiquetaTesteira::RetomarPendentes(
            FCiclo->Instantaneo().NomeEstacao, FCiclo->PortaImpressora(), QStringLiteral("Data_Base"));
        if (retomadas > 0) {
            Monitoragem(QStringLiteral("Etiquetas pendentes reenviadas à impressora: %1").arg(retomadas));
            qCInfo(lcThread) << retomadas << "label jobs still pending from before go to the printer first";
        }
    } catch (const std::exception &e) {
        // They stay pending: the next start tries again.
        qCWarning(lcThread).noquote() << "the pending label jobs could not be read:" << e.what();
    }
}

bool TThreadLeitura::ImpressaoErro(int qtd, const QString &NumeroCaixa, double idioma,
                                   const TEntreCaixas &entre)
{
    // A line without an error layout has no error label to print: asking for layout 0 would only put
    // up a message for every rejected box. Said once per line, not once per box.
    if (Campo(entre.FLinha, "ID_LAYOUT_PRE_ETQ_ERRO").toDouble() == 0) {
        static QMutex mutex;
        static QSet<qlonglong> avisadas;
        const qlonglong linha = qRound64(entre.vLinhaProducao);
        QMutexLocker trava(&mutex);
        if (!avisadas.contains(linha)) {
            avisadas.insert(linha);
            Monitoragem(
                QStringLiteral("Linha %1 sem layout de etiqueta de erro: caixas rejeitadas sem etiqueta")
                    .arg(linha));
            qCWarning(lcThread) << "line" << linha
                                << "has no error label layout: its rejected boxes get no error label";
        }
        return false;
    }
    std::shared_ptr<TConclusaoEtiqueta> conclusao;
    try {
        RotinaImpressao::TEntradaEtiquetaErro entrada;
        entrada.quantidade = qtd;
        entrada.numero = NumeroCaixa;
        entrada.idioma = idioma;
        entrada.linha = entre.FLinha;
        entrada.portaImpressora = FCiclo->PortaImpressora();
        entrada.codigoEmpresa = EmpresaAtual();
        entrada.nomeTerminal = FCiclo->Instantaneo().NomeEstacao;
        conclusao = TGeraEtiquetaTesteira::CriarEtq(RotinaImpressao::PreencherEtiquetaErro(entrada));
    } catch (const std::exception &e) {
        qCWarning(lcThread).noquote()
            << "the error label of record" << NumeroCaixa << "could not be started:" << e.what();
        return false;
    }
    // The error label goes before the next box, as the box's own label would; but a job held by a
    // message or a printer that does not answer holds the line only for a while, and never a stop.
    // Its end is shared with this side, so it stays readable after the worker has let the job go.
    QElapsedTimer espera;
    espera.start();
    while (!conclusao->Aguardar(50)) {
        if (FTerminado || espera.elapsed() >= FEsperaEtiquetaErroMs) {
            qCWarning(lcThread).noquote()
                << "the error label of record" << NumeroCaixa << "was not printed within" << espera.elapsed()
                << "ms: the line goes on without waiting for it";
            return false;
        }
    }
    return conclusao->retornoValidacaoTesteira();
}
