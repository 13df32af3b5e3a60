// The loop of the reading thread: one box at a time, from its arrival to its
// outcome, until the thread is told to stop.

#include "U_CamposCiclo.h"
#include "U_ErrosProducao.h"
#include "U_ThreadLeitura.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

using platform::db::Query;

void TThreadLeitura::run()
{
    // A thread that follows another (the periodic restart) starts its loop
    // only once the previous one has left its own.
    QMutexLocker trava(&FEstado->TravaCiclo);
    Execute();
}

void TThreadLeitura::Monitoragem(const QString &mensagem)
{
    FEstado->Monitorar(mensagem);
}

void TThreadLeitura::ZeraVariaveisThread()
{
    FEstado->vRetornoComPortLeitor.Limpar();
    FEstado->vRetornoComPortBalanca.Limpar();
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

void TThreadLeitura::ValidarCaixa()
{
    if (vERRO.isEmpty()) {
        const QString produto = FRetorno.mid(0, 9);
        FCodigoProduto = produto.isEmpty() ? QString() : QString::number(ComoInteiro(produto));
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
        FPeso.remove(FPeso.indexOf(QLatin1Char('g')) >= 0 ? FPeso.indexOf(QLatin1Char('g')) : FPeso.size(), 1);
        bool ok = false;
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
        // The piece count goes into the checks and the records as a number.
        if (!FPecas.isEmpty())
            ComoInteiro(FPecas);
        DefinirOrigem();
        BuscaDetalhesProduto(FCodigoProduto);
        if (vERRO.isEmpty())
            DefinirAlmoxarifado();
        if (vERRO.isEmpty())
            ValidarPesoQuantidade();
        ControleLoteSeparacao();
    }
}

void TThreadLeitura::ProcessarCaixa()
{
    if (!FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        Monitoragem(QStringLiteral("Passo DSR = 0 "));
        Sincronizar();
        ValidarCaixa();
        if (vERRO.isEmpty()) {
            GravarLoteEntrada();
            if (vEsteira != QLatin1String("Asuan"))
                VerificaQuantidadeProduzida();
            GravarProducaoAutomatica(TVariante::Aceita);
            Monitoragem(QStringLiteral("Gerado Lote Producao Automatizada"));
            Aguardando();
            Monitoragem(QStringLiteral("Setado DSR = 1"));
            ExecutaBotaoAtualizar();
        }
    }
    if (!vERRO.isEmpty()) {
        GravarProducaoAutomatica(TVariante::Rejeitada);
        Aguardando();
        ExecutaBotaoAtualizar();
    }
}

void TThreadLeitura::Execute()
{
    Monitoragem(QStringLiteral("Inicio do Execute "));
    vDTRAnterior = QStringLiteral("0");
    Monitoragem(QStringLiteral("Passo DSR = 1 "));
    Aguardando();
    Monitoragem(QStringLiteral("Inicia While"));
    try {
        while (!Terminado()) {
            Monitoragem(QStringLiteral("Inicia ZeraVariaveisThread"));
            ZeraVariaveisThread();
            FRetorno = LeituraCaixa();
            ProcessarCaixa();
        }
    } catch (const std::exception &e) {
        qCWarning(lcThread).noquote() << "the production cycle stopped on an unexpected error:" << e.what();
        Monitoragem(QStringLiteral("Erro inesperado: ") + QString::fromUtf8(e.what()));
        emit FEstado->ErroThread();
        try {
            GravarProducaoAutomatica(TVariante::Inesperada);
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
    // The devices belong to the window's thread: they are closed there.
    QMetaObject::invokeMethod(this, [this] { DesconectarThread(); }, Qt::QueuedConnection);
    FTerminado = true;
    SalvarMonitoramento();
}

void TThreadLeitura::SalvarMonitoramento()
{
    const QString arquivo = PastaTemporariaSistema() + QStringLiteral("logEsteira") +
                            QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyy_HHmmss")) +
                            QStringLiteral(".doc");
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(lcThread) << "cannot write the monitoring log" << arquivo;
        return;
    }
    QTextStream out(&f);
    for (const QString &linha : FEstado->LinhasMonitoradas())
        out << linha << '\n';
}
