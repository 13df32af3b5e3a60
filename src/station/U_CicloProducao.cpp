// The loop of the reading thread: one box at a time, from its arrival to its
// outcome, until the thread is told to stop.

#include "U_CamposCiclo.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

using platform::db::Query;

void TThreadLeitura::run()
{
    // A thread that follows another (the periodic restart) starts its loop
    // only once the previous one has left its own.
    QMutexLocker trava(&FEstado->TravaCiclo);
    // The lock is held until Execute returns, its closing steps included, so the next thread
    // cannot touch the shared state before the restart decision is made.
    Execute();
}

void TThreadLeitura::Monitoragem(const QString &mensagem)
{
    FEstado->Monitorar(mensagem);
}

namespace {

const QString BaseDeDados = QStringLiteral("Data_Base");

} // namespace

void TThreadLeitura::ZeraVariaveisThread()
{
    // The first box of a thread that follows another keeps the texts that
    // arrived while the two changed places.
    if (FContinuacao) {
        // Only the first box is spared. From the second on, both port buffers are emptied before
        // each reading.
        FContinuacao = false;
    } else {
        FEstado->vRetornoComPortLeitor.Limpar();
        FEstado->vRetornoComPortBalanca.Limpar();
    }
    ZerarCaixa();
}

// Clears what belongs to one box. vLinhaProducao and vImprimiEtiquetaErro are not touched here,
// and FRetorno and vERRO are lost, which is why ProcessarCaixa puts all four back before a new
// try.
void TThreadLeitura::ZerarCaixa()
{
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FTemperatura.clear();
    FTipoLinha.clear();
    FPecas.clear();
    FPeso.clear();
    FPesoUN.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    layout_padrao = true;
    data_producao = data_Validade = data_abate = QVariant();
    numero_op.clear();
    vIdLoteEntrada = 0;
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
}

void TThreadLeitura::Aguardando()
{
    if (vEsteira == QLatin1String("Aplipack"))
        emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
    else if (vEsteira != QLatin1String("Asuan"))
        emit FEstado->Status(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TThreadLeitura::Sincronizar()
{
    if (vEsteira == QLatin1String("Aplipack"))
        emit FEstado->Status(QStringLiteral("Executando Processo..."));
    else if (vEsteira != QLatin1String("Asuan"))
        emit FEstado->Status(QStringLiteral("Lendo Peso..."));
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    emit FEstado->AtualizarGrade();
}

// Cuts FRetorno at fixed positions counted from 0: product at 0 to 8, box number at 9 to 18,
// temperature at 19, line type at 20, pieces at 22 and 23, weight from 25 on. Each group runs only
// while vERRO is empty, so the first error stops the groups after it and their fields stay empty.
void TThreadLeitura::ValidarCaixa()
{
    if (vERRO.isEmpty()) {
        // A product field that is not a number cannot identify the box.
        const QString produto = FRetorno.mid(0, 9);
        // Going through a number drops the leading zeros: "000001234" becomes "1234", and nine
        // zeros become "0", which is refused below.
        bool ok = false;
        const qlonglong codigo = produto.trimmed().toLongLong(&ok);
        FCodigoProduto = ok ? QString::number(codigo) : QString();
        if (FCodigoProduto.isEmpty() || FCodigoProduto == QLatin1String("0"))
            vERRO = ErrosProducao::ERROR_0001;
    }
    if (vERRO.isEmpty()) {
        FNumeroCaixa = FRetorno.mid(9, 10);
        if (FNumeroCaixa.isEmpty() || FNumeroCaixa == QLatin1String("0000000000"))
            vERRO = ErrosProducao::ERROR_0001;
        if (vERRO.isEmpty())
            VerificarPreEtiqueta();
    }
    if (vERRO.isEmpty()) {
        FTemperatura = FRetorno.mid(19, 1);
        FTipoLinha = FRetorno.mid(20, 1);
        FPeso = FRetorno.mid(25);
        // Takes out the first 'g'. Without one the position is the text's size, where remove does
        // nothing; a bare -1 would count from the end and cost the last digit.
        FPeso.remove(FPeso.indexOf(QLatin1Char('g')) >= 0 ? FPeso.indexOf(QLatin1Char('g')) : FPeso.size(),
                     1);
        bool ok = false;
        // "12500g" arrives here as "12500" and gives 12.5. Text that is not a number counts as 0
        // and is refused with the weights that are not positive.
        const double gramas = platform::strToFloat(FPeso, &ok);
        Peso_Gravar = ok ? gramas / 1000.0 : 0;
        if (Peso_Gravar <= 0)
            vERRO = ErrosProducao::ERROR_0002;
    }
    if (vERRO.isEmpty()) {
        FPecas = FRetorno.mid(22, 2);
        if (vEsteira == QLatin1String("Asuan") && (FPecas.isEmpty() || FPecas == QLatin1String("00")))
            vERRO = ErrosProducao::ERROR_0010;
    }
    if (vERRO.isEmpty()) {
        DefinirOrigem();
        BuscaDetalhesProduto(FCodigoProduto);
        if (vERRO.isEmpty())
            DefinirAlmoxarifado();
        if (vERRO.isEmpty())
            ValidarPesoQuantidade();
        // Runs even when one of the checks just above has set vERRO, so it must cope with a box
        // already refused.
        ControleLoteSeparacao();
    }
}

void TThreadLeitura::ComNovasTentativas(const std::function<void()> &passo)
{
    using Relogio = std::chrono::steady_clock;
    const auto limite = Relogio::now() + std::chrono::milliseconds(FTempoNovasTentativasMs);
    // The time limit is looked at only after a failure, so the step runs at least once, even with
    // a limit of 0, and a try begun just before the limit may end after it. The step must be able
    // to start over from the beginning.
    for (int tentativa = 1;; ++tentativa) {
        try {
            passo();
            if (tentativa > 1)
                qCInfo(lcThread) << "the database answered again after" << tentativa - 1 << "retries";
            return;
        } catch (const platform::DatabaseError &e) {
            // Rethrowing passes through ProcessarCaixa to the handler in Execute, which ends the
            // cycle. Errors that are not a DatabaseError are not caught here and take that way at
            // once.
            if (!e.transient() || Terminado() || Relogio::now() >= limite)
                throw;
            if (tentativa == 1)
                qCWarning(lcThread).noquote()
                    << "database busy or unreachable, retrying the box:" << e.message();
            Monitoragem(QStringLiteral("Banco de dados indisponível, nova tentativa: ") + e.message());
            emit FEstado->Status(
                QStringLiteral("ATENÇÃO! Banco de dados ocupado ou indisponível - nova tentativa (%1)...")
                    .arg(tentativa));
            // A lost connection is made anew; a busy one is simply waited for.
            if (auto *db = platform::db::Database::find(BaseDeDados);
                db && db->dialect().kind() != platform::db::SqlDialect::Kind::SQLite)
                db->dropThreadConnection();
            AguardarAtraso(1000);
        }
    }
}

void TThreadLeitura::ProcessarCaixa()
{
    // An empty reading that comes with an error goes on and is recorded as a rejected box.
    if (FRetorno.isEmpty() && vERRO.isEmpty())
        return; // nothing was read
    if (!FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        Monitoragem(QStringLiteral("Passo DSR = 0 "));
        Sincronizar();
    }
    // Every try of the box starts from what the reading step found.
    const QString erroLeitura = vERRO;
    const double linhaLeitura = vLinhaProducao;
    const int etiquetaErroLeitura = vImprimiEtiquetaErro;
    const QString retorno = FRetorno;
    bool primeira = true;
    bool aceita = false;
    // All writes of one box commit together with its outcome record, or none.
    ComNovasTentativas([&] {
        // A failed try may have left parsed fields, an error or another line number behind.
        // FRetorno and vERRO are restored after ZerarCaixa because it clears them.
        if (!primeira) {
            ZerarCaixa();
            FRetorno = retorno;
            vERRO = erroLeitura;
            vLinhaProducao = linhaLeitura;
            vImprimiEtiquetaErro = etiquetaErroLeitura;
        }
        primeira = false;
        // Made anew for each try. An exception leaves this scope before the commit, so the writes
        // of the failed try are undone and a repeated box is not recorded twice.
        platform::db::Transaction transacao(BaseDeDados);
        ValidarCaixa();
        // The outcome is settled here: an error text set by the writing steps below does not turn
        // the box into a rejected one.
        aceita = vERRO.isEmpty();
        if (aceita) {
            GravarLoteEntrada();
            // A pause above zero holds the transaction open after the entry lot and before the
            // outcome record.
            if (FPausaNaCaixaMs > 0) {
                qCInfo(lcThread) << "pausing inside the box's writes";
                QThread::msleep(static_cast<unsigned long>(FPausaNaCaixaMs));
            }
            if (vEsteira != QLatin1String("Asuan"))
                VerificaQuantidadeProduzida();
            GravarProducaoAutomatica(TVariante::Aceita);
        } else {
            GravarProducaoAutomatica(TVariante::Rejeitada);
        }
        transacao.commit();
    });
    // The messages come after the commit, so the operator is not told of a box whose writes were
    // undone.
    if (aceita) {
        Monitoragem(QStringLiteral("Gerado Lote Producao Automatizada"));
        Aguardando();
        Monitoragem(QStringLiteral("Setado DSR = 1"));
    } else {
        Aguardando();
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Execute()
{
    Monitoragem(QStringLiteral("Inicio do Execute "));
    vDTRAnterior = QStringLiteral("0");
    Monitoragem(QStringLiteral("Passo DSR = 1 "));
    Aguardando();
    Monitoragem(QStringLiteral("Inicia While"));
    // The try encloses the whole loop and not a single pass: an error that the retries do not
    // absorb ends the cycle after one last record.
    try {
        // A restart is taken only here, between boxes.
        while (!Parar()) {
            Monitoragem(QStringLiteral("Inicia ZeraVariaveisThread"));
            ZeraVariaveisThread();
            // The reading can leave its own error in vERRO, so the clearing has to come before it.
            FRetorno = LeituraCaixa();
            ProcessarCaixa();
        }
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        qCWarning(lcThread).noquote() << "the production cycle stopped on an unexpected error:" << texto;
        Monitoragem(QStringLiteral("Erro inesperado: ") + texto);
        emit FEstado->ErroThread();
        // The box's own writes were undone; its record says what happened
        // and names no stock entry.
        vIdLoteEntrada = 0;
        // An error already found for the box is kept, as it says more than the general one.
        if (vERRO.isEmpty())
            vERRO = ErrosProducao::ERROR_9999 + QStringLiteral(": ") + texto;
        // A failure to write this record is only logged, so that the grid refresh and
        // FinalizarExecucao still run.
        try {
            platform::db::Transaction transacao(BaseDeDados);
            GravarProducaoAutomatica(TVariante::Inesperada);
            transacao.commit();
        } catch (const std::exception &f) {
            qCWarning(lcThread).noquote() << "could not record the box of the unexpected error:" << f.what();
        }
        ExecutaBotaoAtualizar();
    }
    FinalizarExecucao();
}

void TThreadLeitura::FinalizarExecucao()
{
    pesagemAtiva = false;
    // A restart hands the open devices to the next thread. Otherwise they
    // belong to the window's thread and are closed there.
    FReinicioPronto = Reiniciando() && !Terminado();
    // A QThread object belongs to the thread that created it, so the queued call runs in that
    // thread's event loop and not in this one.
    if (!FReinicioPronto)
        QMetaObject::invokeMethod(
            this, [this] { DesconectarThread(); }, Qt::QueuedConnection);
    // Raised after FReinicioPronto is settled, so whoever waits for the end finds the restart
    // decision already made.
    FTerminado = true;
    FEstado->EncerrarArquivoMonitoramento();
}
