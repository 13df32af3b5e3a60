// The Asuan conveyor's PLC tags.

#include "station/ligacoes/U_LigacaoAsuan.h"

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_ErrosProducao.h"
#include "station/ciclo/U_EstadoEstacao.h"
#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/dados/U_PerifericosSql.h"
#include "station/dados/U_RegistrosSql.h"
#include "station/ligacoes/U_DispositivosEstacao.h"

#include <QLoggingCategory>
#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

namespace {

// How long the reading thread waits before asking the PLC again while a
// DTR read keeps failing (the fault is recorded once, not once a poll).
constexpr int PausaFalhaMs = 1000;

qint64 AgoraMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TLigacaoAsuan::TLigacaoAsuan(std::shared_ptr<TEstadoEstacao> estado) : TLigacaoLinha(std::move(estado))
{
    // The PLC's flag is polled with a short pause between reads: a box is seen
    // within a pause and a read, and an idle station costs next to nothing.
    FPausaMs = qBound(0, platform::Settings::value(QStringLiteral("station/plcPollMs"), 10).toInt(), 1000);
    // A PLC that keeps the handshake drops DTR within its scan of DSR "0".
    FEsperaQuedaMs =
        qBound(0, platform::Settings::value(QStringLiteral("station/plcFallWaitMs"), 100).toInt(), 60000);
}

void TLigacaoAsuan::GravarErroConfiguracao(const QString &erro)
{
    TRegistrosSql registros;
    TRegistrosSql::TProducaoAutomatica r;
    r.IdProducaoAutomatica = registros.NovoIdProducaoAutomatica();
    r.IdLinhaProducao = FLinha;
    r.MensagemErro = erro;
    registros.InserirProducaoAutomatica(r);
    FEstado->Monitorar(erro);
    qCWarning(lcThread).noquote() << "PLC set-up:" << erro;
}

void TLigacaoAsuan::Abrir(const TInstantaneoEstacao &instantaneo, TDispositivosEstacao *dispositivos,
                          bool continuacao)
{
    FDispositivos = dispositivos;
    FLinha = instantaneo.valor(instantaneo.Empresa, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble();
    if (continuacao && FDispositivos->SessaoOPC) {
        FSessao = FDispositivos->SessaoOPC;
        return;
    }
    FSessao = std::make_shared<TSessaoOPC>();
    FDispositivos->SessaoOPC = FSessao;
    FDispositivos->Configurados = true;

    std::optional<TPerifericosSql::TParametrosPLC> plc;
    try {
        QString erro;
        if (!TSessaoOPC::CarregarBiblioteca(&erro))
            throw platform::Error(erro);
        const int empresa = instantaneo.valor(instantaneo.Empresa, QStringLiteral("CODIGO_EMPRESA")).toInt();
        plc = TPerifericosSql().ParametrosPLC(empresa, NomeEstacao());
        if (!plc)
            throw platform::Error(QStringLiteral("no PLC parameters for the station"));
    } catch (const platform::DatabaseError &) {
        throw; // the start button's handler shows it
    } catch (const std::exception &e) {
        qCWarning(lcThread) << "PLC library or tag names:" << e.what();
        plc.reset();
        GravarErroConfiguracao(ErrosProducao::ERROR_9994);
    }
    // Without the library or the names nothing of the library is called; the
    // station runs and its reads fail (ERROR_9996).
    if (!plc)
        return;

    if (!FSessao->ConectarServidorOPC(plc->TagServer)) {
        if (FSessao->Conexao() == -1) {
            platform::ui::MessageService::warning(ErrosProducao::ERROR_9995);
            FDispositivos->SessaoOPC.reset();
            throw platform::SilentAbort();
        }
        FEstado->Monitorar(ErrosProducao::ERROR_9995);
    }
    if (!FSessao->AdicionarItemOPC(plc->TagWrite, TSessaoOPC::TagDSR) ||
        !FSessao->AdicionarItemOPC(plc->TagIdent, TSessaoOPC::TagDTR))
        GravarErroConfiguracao(ErrosProducao::ERROR_9996);
    for (int i = 0; i <= TSessaoOPC::QtdeTagLeitura; ++i) {
        const QString nome = plc->TagRead + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        // A base name that leaves no room for the index makes no item names.
        if (plc->TagRead.trimmed().isEmpty() || nome.size() > 100) {
            GravarErroConfiguracao(ErrosProducao::ERROR_9993);
            break;
        }
        if (!FSessao->AdicionarItemOPC(nome, i))
            GravarErroConfiguracao(ErrosProducao::ERROR_9996);
    }
    qCInfo(lcThread).noquote() << "Asuan PLC at" << plc->TagServer << "-" << FSessao->ItensRegistrados()
                               << "items registered";
}

void TLigacaoAsuan::Fechar()
{
    if (FSessao)
        FSessao->Encerrar();
}

void TLigacaoAsuan::EscreverDSR(const QString &valor)
{
    if (!FDispositivos || !FSessao)
        return;
    if (valor == QLatin1String("0"))
        FSessao->OcupadoDesdeMs = -1;
    // The flag is written on the window's thread, in the order asked.
    QMetaObject::invokeMethod(
        FDispositivos,
        [s = FSessao, valor] {
            s->EscreverItemOPC(TSessaoOPC::TagDSR, valor);
            if (valor == QLatin1String("0"))
                s->OcupadoDesdeMs = AgoraMs();
        },
        Qt::QueuedConnection);
}

void TLigacaoAsuan::Aguardando()
{
    FLivrePendente = FSessao && FSessao->DTRAnterior != QLatin1String("0");
    if (!FLivrePendente)
        EscreverDSR(QStringLiteral("1"));
}

void TLigacaoAsuan::LiberarSePossivel(const QString &dtr)
{
    if (!FLivrePendente)
        return;
    if (dtr != QLatin1String("0")) {
        const qint64 ocupado = FSessao->OcupadoDesdeMs;
        if (ocupado < 0 || AgoraMs() - ocupado < FEsperaQuedaMs)
            return;
        qCInfo(lcThread) << "the PLC kept DTR up" << FEsperaQuedaMs
                         << "ms after DSR 0: free all the same, its next box on a new rise";
    }
    FLivrePendente = false;
    EscreverDSR(QStringLiteral("1"));
}

void TLigacaoAsuan::Sincronizar()
{
    EscreverDSR(QStringLiteral("0"));
}

QString TLigacaoAsuan::ObterCaixa(TCicloLeitura &ciclo, TCaixaProducao &caixa, TEntreCaixas &)
{
    caixa.vERRO.clear();
    ciclo.Monitoragem(QStringLiteral("Inicio GetValue(PLC)"));
    ciclo.Monitoragem(QStringLiteral(
        "Info: Aguardando DSR = Valida DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\""));
    QString dtr;
    const TSessaoOPC::TLeitura lida = FSessao->LerItemOPC(TSessaoOPC::TagDTR, &dtr);
    if (lida == TSessaoOPC::TLeitura::Encerrada)
        return {};
    ciclo.Monitoragem(QStringLiteral("Valor DTR(PLC) Dentro For: ") + dtr);
    ciclo.Monitoragem(QStringLiteral("Valor DTR(PLC) Fora For: ") + dtr);
    if (lida == TSessaoOPC::TLeitura::Falhou) {
        // A PLC that does not answer is one fault, recorded once, not a box
        // every poll; it is asked again now and then, and used when it answers.
        const bool nova = !FFalhaDTR;
        FFalhaDTR = true;
        if (nova) {
            caixa.vERRO = ErrosProducao::ERROR_9996;
            emit FEstado->Status(ErrosProducao::ERROR_9996);
        } else {
            ciclo.AguardarAtraso(PausaFalhaMs);
        }
        return {};
    }
    if (FFalhaDTR) {
        FFalhaDTR = false;
        FEstado->Monitorar(QStringLiteral("PLC respondendo novamente"));
        Aguardando();
    }
    if (dtr == QLatin1String("0")) {
        FSessao->DTRAnterior = QStringLiteral("0");
        ciclo.Monitoragem(QStringLiteral("vDTRAnterior = 0"));
    }
    LiberarSePossivel(dtr);
    ciclo.Monitoragem(QStringLiteral("GetValue Posições 0 - 31"));
    if (dtr != QLatin1String("1") || FSessao->DTRAnterior != QLatin1String("0")) {
        ciclo.AguardarAtraso(FPausaMs);
        return {};
    }
    FSessao->DTRAnterior = QStringLiteral("1");
    ciclo.Monitoragem(QStringLiteral("vDTRAnterior = 1"));
    static const platform::CodePage pagina = platform::CodePage::configured();
    QString resultado;
    for (int i = 0; i <= TSessaoOPC::QtdeTagLeitura; ++i) {
        QString valor;
        const TSessaoOPC::TLeitura r = FSessao->LerItemOPC(i, &valor);
        if (r == TSessaoOPC::TLeitura::Encerrada)
            return {};
        if (r == TSessaoOPC::TLeitura::Falhou) {
            caixa.vERRO = ErrosProducao::ERROR_9997;
            break;
        }
        ciclo.Monitoragem(QStringLiteral("\"GetValue myitemdata%1\" : valor retornado ").arg(i) + valor);
        if (valor.isEmpty())
            continue;
        bool ok = false;
        const int codigo = valor.trimmed().toInt(&ok);
        // A character code is one byte of the plant's code page.
        if (!ok || codigo < 0 || codigo > 255) {
            caixa.vERRO = ErrosProducao::ERROR_9997;
            break;
        }
        resultado += pagina.decode(QByteArray(1, char(codigo)));
    }
    return resultado;
}
