// The scale-and-reader line.

#include "station/ligacoes/U_LigacaoBalancaLeitor.h"

#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/dados/U_PerifericosSql.h"
#include "station/ligacoes/U_DispositivosEstacao.h"

#include <QLoggingCategory>
#include <chrono>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcThread)
Q_DECLARE_LOGGING_CATEGORY(lcDispositivos)

using Relogio = std::chrono::steady_clock;

// --- the scale and the reader ---------------------------------------------

namespace {

// The scale's text as it stood when a reader text came, everything the scale
// had sent by then included. The event loop may hand the reader's text over
// before a frame the scale sent a moment earlier (both waiting while the
// window was busy): that frame is delivered first, so it counts as before the
// box, never as its weight.
std::uint64_t VersaoBalancaAntesDoLeitor(TEstadoEstacao &estado, TDispositivosEstacao &dispositivos)
{
    TDispositivoBalanca *balanca = dispositivos.DispositivoBalanca.data();
    if (balanca)
        balanca->Entregar();
    return estado.vRetornoComPortBalanca.Versao();
}

} // namespace

TLigacaoBalancaLeitor::TLigacaoBalancaLeitor(std::shared_ptr<TEstadoEstacao> estado)
    : TLigacaoLinha(std::move(estado))
{}

void TLigacaoBalancaLeitor::Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
                                  bool)
{
    const int empresa = instantaneo.valor(instantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")).toInt();
    FDispositivos = dispositivos;
    const bool reaproveitar = FDispositivos->Configurados;
    auto estado = FEstado;
    if (reaproveitar) {
        ComPortLeitor = FDispositivos->ComPortLeitor;
        DataPacketLeitor = FDispositivos->DataPacketLeitor;
    } else {
        ComPortLeitor = new TComPort(FDispositivos);
        DataPacketLeitor = new TComDataPacket(FDispositivos);
        DataPacketLeitor->setPort(ComPortLeitor);
        QObject::connect(DataPacketLeitor, &TComDataPacket::packet, FDispositivos,
                         [estado, dispositivos = FDispositivos.data()](const QString &Str) {
                             estado->vRetornoComPortLeitor.Atribuir(
                                 TextoAparado(Str), VersaoBalancaAntesDoLeitor(*estado, *dispositivos));
                         });
    }

    const std::optional<TPerifericosSql::TBalancaPadrao> padrao =
        TPerifericosSql().BalancaPadrao(empresa, NomeEstacao());
    if (!padrao) {
        platform::ui::MessageService::warning(
            QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw platform::SilentAbort();
    }

    FItemBalanca = padrao->IdItem;
    FParametro = CarregarParametrizacaoPeriferico(empresa, NomeEstacao(), std::int32_t(FItemBalanca));
    CarregaParametrosPortas(empresa, NomeEstacao());
    // Devices handed over open stay as they are: closing them would lose
    // what arrives meanwhile.
    if (!reaproveitar || !ComPortLeitor || !ComPortLeitor->isOpen())
        ConfigurarPortaLeitor(ComPortLeitor, DataPacketLeitor, FParametro);
    if (FParametro.TipoRotinaBalanca == QLatin1String("G"))
        SetarConfiguracaoBalancaGenerica();
    CriaBalanca(reaproveitar ? FDispositivos->DispositivoBalanca.data() : nullptr);
    // A scale made now is closed; one handed over is set up again only when
    // it is not open.
    if (DispositivoBalanca && !DispositivoBalanca->Aberto())
        SetarConfiguracaoBalanca();
    FDispositivos->ComPortLeitor = ComPortLeitor;
    FDispositivos->DataPacketLeitor = DataPacketLeitor;
    FDispositivos->DispositivoBalanca = DispositivoBalanca;
    FDispositivos->Configurados = true;
    FEsperaPrimeiroQuadroMs =
        qMax(0, platform::Settings::value(QStringLiteral("station/firstFrameWaitMs"), 1000).toInt());
    FContextoLeitura.objBalanca = &FBalanca;
    FContextoLeitura.parametroPeriferico = &FParametro;
    qCInfo(lcThread) << "station set up: reader" << FParametro.PortaComunicacaoLeitor << "scale"
                     << FParametro.balancaComunicacao << (reaproveitar ? "(devices handed over)" : "");
}

void TLigacaoBalancaLeitor::CarregaParametrosPortas(int empresa, const QString &estacao)
{
    // Each of the station's ports is read in turn, its first item: the last
    // one read decides the scale's working parameters, kind included.
    const QList<std::int32_t> itens = TPerifericosSql().PrimeiroItemDePortas(empresa, estacao);
    for (const std::int32_t item : itens)
        FParametro = CarregarParametrizacaoPeriferico(empresa, estacao, item);
}

void TLigacaoBalancaLeitor::CriaBalanca(TDispositivoBalanca *entregue)
{
    TDispositivoBalanca *balanca = TDispositivoBalanca::Criar(FParametro, FDispositivos, entregue);
    if (entregue && entregue != balanca) {
        // The ERP names another kind of scale now: the one handed over goes.
        LiberarDispositivo(entregue);
        entregue->deleteLater();
    }
    DispositivoBalanca = balanca;
    if (!balanca || balanca == entregue)
        return;
    // The device hands whole frames only, on either transport: the reading
    // thread takes the latest one, so a text kept here is never a part of a
    // frame whose rest it might miss. Kept trimmed, as the box's weighing
    // reads them.
    QObject::connect(balanca, &TDispositivoBalanca::Recebido, FDispositivos,
                     [estado = FEstado](const QString &Str) {
                         estado->vRetornoComPortBalanca.Atribuir(TextoAparado(Str));
                     });
    // A transport error is not shown: the watch tells a scale that is down.
}

void TLigacaoBalancaLeitor::SetarConfiguracaoBalancaGenerica()
{
    FBalanca.FPosicaoCaracterEstabilizacao = std::int16_t(FParametro.PosicoesInicioEstab);
    FBalanca.FCaracterPesoEstavel = FParametro.CaracterEstab;
    FBalanca.FPosicaoInicioPeso = std::int16_t(FParametro.PosicoesInicioPeso);
    FBalanca.FTamanhoPeso = std::int16_t(FParametro.TamanhoString);
    FBalanca.FCasasDecimaisPeso = std::int16_t(FParametro.NumeroDecimais);
    FBalanca.FUtilizaEstabilizacaoBalanca = std::int16_t(FParametro.UtilizaEstabilizacaoBalanca);
    FBalanca.FQuantidadeVerificacoesPeso = std::int16_t(FParametro.QuantidadeVerificacaoPeso);
    FBalanca.FUtilizaProtocoloPrt1 = FParametro.protocoloCapturaPeso == 1;
    FBalanca.FTamanhoBuffer = std::int16_t(FParametro.TamanhoBuffer);
    FBalanca.FCaracterInicioString = FParametro.CaracterInicio;
}

void TLigacaoBalancaLeitor::SetarConfiguracaoBalanca()
{
    // A serial port found by detection is recorded on the default item.
    FParametro.id_parametro_balanca_item = FItemBalanca;
    ConfigurarPortaBalanca(DispositivoBalanca.data(), FParametro);
}

void TLigacaoBalancaLeitor::Fechar()
{
    FContextoLeitura.pesagemAtiva = false;
    LiberarDispositivo(ComPortLeitor);
    LiberarDispositivo(DispositivoBalanca);
}

void TLigacaoBalancaLeitor::AcordarDispositivos()
{
    FEstado->vRetornoComPortLeitor.Notificar();
    FEstado->vRetornoComPortBalanca.Notificar();
}

QString TLigacaoBalancaLeitor::Indisponivel() const
{
    QStringList faltam;
    if (ComPortLeitor && !ComPortLeitor->isOpen())
        faltam << QStringLiteral("leitor (%1)").arg(ComPortLeitor->port());
    if (DispositivoBalanca && !DispositivoBalanca->Aberto())
        faltam << QStringLiteral("balança (%1)").arg(DispositivoBalanca->Endereco());
    return faltam.join(QStringLiteral(", "));
}

void TLigacaoBalancaLeitor::Reabrir()
{
    if (ComPortLeitor && !PortaSerialFunciona(ComPortLeitor))
        ReabrirPortaSerial(ComPortLeitor);
    // A scale on the network that stopped sending without closing is taken
    // as gone past its limit of silence, like a conveyor.
    const qint64 silencioBalanca = qint64(TDispositivosEstacao::SegundosSilencioBalanca()) * 1000;
    if (DispositivoBalanca && silencioBalanca > 0 && DispositivoBalanca->SilencioMs() >= silencioBalanca) {
        const qint64 segundos = DispositivoBalanca->SilencioMs() / 1000;
        qCWarning(lcDispositivos).noquote()
            << "scale" << DispositivoBalanca->Endereco() << "silent for" << segundos << "s: connecting again";
        FEstado->Monitorar(
            QStringLiteral("Balança sem comunicação há %1 s: conectando de novo").arg(segundos));
        DispositivoBalanca->Fechar();
    }
    // A TCP scale connects through the event loop; the next round sees it.
    if (DispositivoBalanca)
        DispositivoBalanca->Reabrir();
}

void TLigacaoBalancaLeitor::Aguardando()
{
    emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TLigacaoBalancaLeitor::Sincronizar()
{
    emit FEstado->Status(QStringLiteral("Lendo Peso..."));
}

void TLigacaoBalancaLeitor::LimparBuffersPortas()
{
    if (!FDispositivos)
        return;
    QMetaObject::invokeMethod(
        FDispositivos,
        [l = ComPortLeitor, b = DispositivoBalanca] {
            if (l && l->isOpen())
                l->clearBuffers();
            if (b)
                b->LimparBuffers();
        },
        Qt::QueuedConnection);
}

QString TLigacaoBalancaLeitor::ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &entre)
{
    caixa.vERRO.clear();
    // A restart ends the wait only while no text is there: a box that has
    // arrived is processed first. The text is taken out as it is taken, so
    // that the next thread cannot take the same box again.
    std::optional<std::uint64_t> balancaNoLeitor;
    const auto leitura = FEstado->vRetornoComPortLeitor.Tomar(
        [&ciclo](const QString &t) { return ciclo.Parar() || !t.trimmed().isEmpty(); }, &balancaNoLeitor);
    const QString texto = leitura ? leitura->trimmed() : QString();
    const bool terminado = ciclo.SinalTerminado().load();
    if (terminado || texto.isEmpty()) {
        // A restart leaves the ports alone: what arrives now is the next thread's.
        if (terminado)
            LimparBuffersPortas();
        return {};
    }
    // What the scale sent after the reader text is this box's: the text
    // carries the scale's version of that moment; one stored without it
    // (never, from the reader port) counts from now.
    const std::uint64_t inicioCaixa = balancaNoLeitor.value_or(FEstado->vRetornoComPortBalanca.Versao());
    const DecisoesCaixa::TLeituraLeitor leitor = DecisoesCaixa::LerTextoLeitor(texto);
    const QString trabalho = leitor.FTrabalho;
    caixa.vERRO = leitor.FErro;
    QString resultado = trabalho;
    if (caixa.vERRO.isEmpty())
        ciclo.IdentificarLinha(leitor.FNumeroPreEtiqueta, caixa, entre);
    if (caixa.vERRO.isEmpty()) {
        const QString peso = Pesar(ciclo, inicioCaixa, entre.vLimite);
        if (ciclo.SinalTerminado().load()) {
            // Stopped while weighing: the box was not weighed, so it is not recorded.
            LimparBuffersPortas();
            return {};
        }
        if (peso.isEmpty())
            caixa.vERRO = ErrosProducao::ERROR_0002;
        else
            resultado = trabalho + peso + QLatin1Char('g');
    }
    LimparBuffersPortas();
    return resultado;
}

QString TLigacaoBalancaLeitor::Pesar(TCicloLeitura &ciclo, std::uint64_t inicioCaixa, double janelaMs)
{
    Sincronizar();
    FContextoLeitura.pesagemAtiva = true;
    FContextoLeitura.Aguardar = [&ciclo](int ms) { ciclo.AguardarAtraso(ms); };
    // Nothing of the previous box is a weight for this one.
    FBalanca.NovaPesagem();
    TTextoRecebido &origem = FEstado->vRetornoComPortBalanca;
    // The window is measured on a monotonic clock: midnight does not matter.
    const auto inicio = Relogio::now();
    const auto fimJanela = inicio + std::chrono::milliseconds(qMax<qint64>(0, qint64(janelaMs)));
    // A window shorter than the scale's period (a null one counts as 0) may
    // end before the box's first frame comes: the weighing waits for that
    // one, within a bound, and then keeps to the window.
    const auto fimPrimeiro = qMax(fimJanela, inicio + std::chrono::milliseconds(FEsperaPrimeiroQuadroMs));
    // Only texts the scale sent since the box's reader text count: the first
    // wait returns at once with one that came before the window opened.
    std::uint64_t versao = inicioCaixa;
    double gramas = 0;
    bool temPeso = false;
    bool temQuadro = false;
    for (;;) {
        const auto limite = temQuadro ? fimJanela : fimPrimeiro;
        const auto novo = origem.AguardarNovo(versao, limite, &versao, ciclo.SinalTerminado());
        if (!novo)
            break;
        FBalanca.FUltimaLeituraBalanca = QDateTime::currentDateTime();
        // A whole frame, as the scale's device cut it.
        const QString quadro = novo->trimmed();
        // A damaged frame falls back on this box's last good weight; it
        // never makes a weight of its own.
        if (!quadro.isEmpty()) {
            temQuadro = true;
            if (!LeituraGenerica(FContextoLeitura, quadro).isEmpty()) {
                temPeso = temPeso || FBalanca.FPesoLido;
                if (temPeso)
                    gramas = FContextoLeitura.Peso_Gravar * 1000.0;
            }
        }
        if (ciclo.SinalTerminado().load() || Relogio::now() >= (temQuadro ? fimJanela : fimPrimeiro))
            break;
    }
    FContextoLeitura.pesagemAtiva = false;
    FContextoLeitura.Aguardar = nullptr;
    return temPeso ? FormatarNumeroGeral(std::round(gramas * 1000.0) / 1000.0) : QString();
}
