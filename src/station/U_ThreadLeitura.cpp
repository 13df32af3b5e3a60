/*
 * Prepares a station's reading thread and controls its life. The constructor runs on the
 * user-interface thread, sets the SQL texts and then, except for Aplipack and Vimbrel conveyors,
 * sets up the reader and scale or takes over those of the thread before it. The devices belong to
 * the shared FDispositivos and their packets land in the received texts of the shared FEstado, so
 * both can outlast one thread. Stopping is cooperative: Terminar() sets a flag and wakes the
 * waits, and the destructor or EncerrarTodas() then waits for the thread to end.
 */
#include "U_ThreadLeitura.h"

#include "U_CicloSql.h"
#include "U_ErrosProducao.h"
#include "U_ProducaoAutomatizadaSql.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcThread, "producao.station.thread", QtInfoMsg)

using platform::db::Query;

namespace SqlLeitura {

// The station's default scale items, with each item's position among the
// station's distinct ports (a port is PORTA, or IP:IP_PORTA without one).
QString Balanca()
{
    // The rank is taken in the inner query, before PADRAO = 1 filters the rows, so ports of
    // non-default items count too. With COM1 and COM2 set up and the default item on COM2, INDICE
    // is 1.
    return QStringLiteral(
        "select x.DESCRICAO_BALANCA, x.ID_BALANCA, x.ID_PARAMETRO_BALANCA_ITEM, x.PORTA, "
        "x.ID_PARAMETRO_BALANCA,\n"
        "       x.INDICE, x.PADRAO, x.CODIGO_EMPRESA, x.NOME_MODELO_BALANCA\n"
        "  from (select PB.DESCRICAO_BALANCA, PB.ID_BALANCA, PB.ID_PARAMETRO_BALANCA_ITEM, PB.PORTA,\n"
        "               PB.ID_PARAMETRO_BALANCA, PB.PADRAO, P.CODIGO_EMPRESA, B.NOME_MODELO_BALANCA,\n"
        "               DENSE_RANK() OVER (ORDER BY CASE WHEN PB.PORTA IS NULL THEN 1 ELSE 0 END, PB.PORTA,\n"
        "                                           PB.IP_PORTA, PB.IP) - 1 INDICE\n"
        "          from ORVEX_PCP.PARAMETRO_BALANCA_ITEM PB\n"
        "          join ORVEX_PCP.PARAMETRO_BALANCA P on P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA\n"
        "          left join ORVEX_PCP.BALANCA B on B.ID_BALANCA = PB.ID_BALANCA\n"
        "         where P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "           and P.ESTACAO = :NOME_ESTACAO) x\n"
        " where x.PADRAO = 1\n"
        " order by x.PADRAO desc");
}

// The station's distinct ports, in order, with the first item of each.
QString ListaBalanca()
{
    // Items without a port form one group and sort last, as they do in Balanca(), so a serial port
    // gets the same INDICE from both statements: COM1, COM2 and a null port give 0, 1 and 2.
    // SetarConfiguracaoBalanca() relies on this match to find the default item's port in
    // FListaDeBalanca.
    return QStringLiteral(
        "select y.PORTA, DENSE_RANK() OVER (ORDER BY CASE WHEN y.PORTA IS NULL THEN 1 ELSE 0 END, y.PORTA) - "
        "1 INDICE,\n"
        "       y.ID_PARAMETRO_BALANCA_ITEM\n"
        "  from (select PB.PORTA, MIN(PB.ID_PARAMETRO_BALANCA_ITEM) ID_PARAMETRO_BALANCA_ITEM\n"
        "          from ORVEX_PCP.PARAMETRO_BALANCA_ITEM PB\n"
        "          join ORVEX_PCP.PARAMETRO_BALANCA P on P.ID_PARAMETRO_BALANCA = PB.ID_PARAMETRO_BALANCA\n"
        "         where P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "           and P.ESTACAO = :NOME_ESTACAO\n"
        "         group by PB.PORTA) y\n"
        " order by CASE WHEN y.PORTA IS NULL THEN 1 ELSE 0 END, y.PORTA");
}

} // namespace SqlLeitura

namespace {

// The reading threads that have not finished yet (user-interface thread only).
QList<QPointer<TThreadLeitura>> &ThreadsAtivas()
{
    // An entry turns null by itself when its thread object is deleted; the constructor sweeps such
    // entries out.
    static QList<QPointer<TThreadLeitura>> ativas;
    return ativas;
}

} // namespace

TThreadLeitura::TThreadLeitura(TF_ProducaoAutomatizada *janela, QLineEdit *AEdit, bool continuacao)
    : FEstado(janela->Estado()), FJanela(janela->Instantaneo()), FContinuacao(continuacao)
{
    Q_UNUSED(AEdit); // the status line is reached through the station state
    setObjectName(QStringLiteral("TThreadLeitura"));
    // The window's termination handler runs on its thread before the object goes.
    QPointer<TF_ProducaoAutomatizada> alvo(janela);
    connect(this, &QThread::finished, janela, [alvo, this] {
        if (alvo)
            alvo->ExecutarDepoisThread(this);
    });
    // The receiver is the thread object, which lives on the thread that created it, so the
    // deletion happens there and not inside the finishing thread.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // Negative settings are raised to 0. Without a setting the retry time is 60000 ms, one minute,
    // and the pause is 0.
    FTempoNovasTentativasMs =
        qMax(0, platform::Settings::value(QStringLiteral("station/busyRetryMs"), 60000).toInt());
    FPausaNaCaixaMs =
        qMax(0, platform::Settings::value(QStringLiteral("station/pauseInsideBoxMs"), 0).toInt());

    FRetorno.clear();
    vEsteira = FJanela.valor(FJanela.Empresa, QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
    vImprimiEtiquetaErro = FJanela.valor(FJanela.Empresa, QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toInt();
    // The texts must be in place before VerificarPerifericos(), which just binds parameters and
    // opens the queries.
    CriarConsultas();
    FContextoLeitura.Aguardar = [this](int ms) { AguardarAtraso(ms); };
    try {
        VerificarPerifericos(janela);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the devices are
        // released here. A continuing thread leaves them alone, as they were handed over to it.
        if (!FContinuacao)
            DesconectarThread();
        throw;
    }
    // The thread is listed once its set-up has succeeded, so EncerrarTodas() does not meet a
    // half-built one.
    ThreadsAtivas().removeAll(nullptr);
    ThreadsAtivas() << QPointer<TThreadLeitura>(this);
}

TThreadLeitura::~TThreadLeitura()
{
    // The stop request must come before wait(), which has no time limit. Destroying a QThread that
    // is still running would bring the program down.
    Terminar();
    wait();
}

void TThreadLeitura::EncerrarTodas()
{
    // A copy is walked because the events served below may change the shared list.
    QList<QPointer<TThreadLeitura>> ativas = ThreadsAtivas();
    // All threads are told to stop before the first wait, so they wind down side by side within
    // the same 30 seconds.
    for (const auto &t : std::as_const(ativas))
        if (TThreadLeitura *thread = t.data(); thread != nullptr)
            thread->Terminar();
    const auto pendente = [&ativas] {
        for (const auto &t : std::as_const(ativas))
            if (t && t->isRunning())
                return true;
        return false;
    };
    // A thread may be waiting for this thread (a message, a device call):
    // events are served meanwhile. Bounded, so a hung driver cannot keep
    // the host from closing.
    QElapsedTimer relogio;
    relogio.start();
    while (pendente() && relogio.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const auto &t : std::as_const(ativas))
            if (t && t->isRunning())
                t->wait(QDeadlineTimer(5));
    }
    // A thread that outlasts the limit is reported and left running, not killed.
    for (const auto &t : std::as_const(ativas))
        if (t && t->isRunning())
            qCWarning(lcThread) << "a reading thread did not stop in time";
    ThreadsAtivas().clear();
}

void TThreadLeitura::SolicitarReinicio()
{
    // The flag is set before the wake-ups, so a woken wait already finds it true. Waits on the
    // scale's texts are not woken here.
    FReiniciar = true;
    FEstado->vRetornoComPortLeitor.Notificar();
    FEstado->vRetornossServerAutomatizacao.Notificar();
}

// Sets the statement texts once per thread; the other methods just bind parameters and run them.
// One query's dialect serves them all, so these queries must share the same kind of database.
void TThreadLeitura::CriarConsultas()
{
    const auto d = Q_LinhaProducao.dialect();
    Q_LinhaProducao.setSql(SqlProducao::LinhaProducao(d));
    Q_Balanca.setSql(SqlLeitura::Balanca());
    Q_ListaBalanca.setSql(SqlLeitura::ListaBalanca());
    Q_DetalhesProduto.setSql(SqlCiclo::DetalhesProduto(d));
    Q_OrdemProducao.setSql(SqlCiclo::OrdemProducao(d));
    Q_Prioridade_OP.setSql(SqlCiclo::PrioridadeOP(d));
    Q_OrdemProducaoDefault.setSql(SqlCiclo::OrdemProducaoDefault(d));
    Q_InsereLoteEntrada.setSql(SqlCiclo::InsereLoteEntrada(d));
    Q_Tara.setSql(SqlCiclo::Tara(d));
    // The piece count of the tare keeps the value of an earlier box when a box has none.
    Q_Tara.paramByName(QStringLiteral("p_qtd_pc")).setNull();
    Q_ValidarEtiqueta.setSql(SqlCiclo::ValidarEtiqueta());
    Q_Parametros.setSql(SqlProducao::Parametros(d));
}

// Returns whether the line exists and leaves the query open on its record, so the caller must
// close it after reading.
bool TThreadLeitura::LerLinhaProducao(double idLinha)
{
    Q_LinhaProducao.close();
    Q_LinhaProducao.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinha);
    Q_LinhaProducao.open();
    return !Q_LinhaProducao.eof();
}

// Sets up the devices in steps that build on each other: reader, default scale item, scale
// objects, list of ports, then their configuration. A station without a default scale item gets a
// warning, and SilentAbort leaves through the constructor.
void TThreadLeitura::VerificarPerifericos(TF_ProducaoAutomatizada *janela)
{
    const double idLinha = FJanela.valor(FJanela.Empresa, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble();
    const int empresa = FJanela.valor(FJanela.Empresa, QStringLiteral("CODIGO_EMPRESA")).toInt();
    LerLinhaProducao(idLinha);
    // No statement stays open on a connection: an open one would pin its
    // snapshot of the database.
    Q_LinhaProducao.close();
    vHabilitado_UE = FJanela.valor(FJanela.Parametros, QStringLiteral("HABILITADO_UE")).toInt() == 1;
    // "TODAS" is an Aplipack station when the user has an Aplipack line.
    if (idLinha == 0 && !FJanela.LinhaAplipack.isEmpty())
        vEsteira = QStringLiteral("Aplipack");

    if (vEsteira == QLatin1String("Aplipack") || vEsteira == QLatin1String("Vimbrel")) {
        // The conveyor links are opened by the conveyor set-up; nothing else here.
        return;
    }

    FDispositivos = janela->Dispositivos();
    // Configurados turns true at the very end of this method, so devices from a set-up that failed
    // halfway are not reused.
    const bool reaproveitar = FDispositivos->Configurados;
    // The handlers below capture the station state and not this thread, because the devices may go
    // on receiving after the thread is gone.
    auto estado = FEstado;
    if (reaproveitar) {
        ComPortLeitor = FDispositivos->ComPortLeitor;
        DataPacketLeitor = FDispositivos->DataPacketLeitor;
    } else {
        ComPortLeitor = new TComPort(FDispositivos);
        DataPacketLeitor = new TComDataPacket(FDispositivos);
        DataPacketLeitor->setPort(ComPortLeitor);
        connect(DataPacketLeitor, &TComDataPacket::packet, FDispositivos,
                [estado](const QString &Str) { estado->vRetornoComPortLeitor.Atribuir(TextoAparado(Str)); });
    }

    Q_Balanca.close();
    Q_Balanca.paramByName(QStringLiteral("NOME_ESTACAO")).setText(NomeEstacao());
    Q_Balanca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(empresa);
    Q_Balanca.open();
    if (Q_Balanca.eof()) {
        platform::ui::MessageService::warning(
            QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw platform::SilentAbort();
    }

    if (reaproveitar) {
        ComPortBalanca = FDispositivos->ComPortBalanca;
        DataPacketBalanca = FDispositivos->DataPacketBalanca;
        ssClientBalanca = FDispositivos->ssClientBalanca;
        FListaDeBalanca = FDispositivos->FListaDeBalanca;
    } else {
        ComPortBalanca = new TComPort(FDispositivos);
        DataPacketBalanca = new TComDataPacket(FDispositivos);
        connect(DataPacketBalanca, &TComDataPacket::packet, FDispositivos,
                [estado](const QString &Str) { estado->vRetornoComPortBalanca.Atribuir(TextoAparado(Str)); });
        ssClientBalanca = new TClientSocket(FDispositivos);
        connect(ssClientBalanca, &TClientSocket::readyRead, FDispositivos, [estado, s = ssClientBalanca]() {
            if (s)
                estado->vRetornossClientBalanca.Atribuir(s->readAll());
        });
        // A socket error is cleared without a message.
        connect(ssClientBalanca, &TClientSocket::errorOccurred, FDispositivos, [] {});
    }
    // This object is made anew for the thread even when devices are taken over, and must exist
    // before SetarConfiguracaoBalancaGenerica() fills it.
    objBalanca = std::make_unique<TBalanca>();
    parametrizado = true;

    FItemBalanca = Q_Balanca.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asFloat();
    FIndiceBalanca = int(Q_Balanca.fieldByName(QStringLiteral("INDICE")).asInteger());
    Q_Balanca.close();
    parametroPeriferico =
        CarregarParametrizacaoPeriferico(empresa, NomeEstacao(), std::int32_t(FItemBalanca));
    // This has to precede the configuration calls: it fills FListaDeBalanca and leaves the
    // parameters of the last port read in parametroPeriferico, which those calls use.
    CriaListaBalanca(janela);
    // Devices handed over open stay as they are: closing them would lose
    // what arrives meanwhile.
    if (!reaproveitar || !ComPortLeitor || !ComPortLeitor->isOpen())
        SetarConfiguracaoLeitor();
    if (parametroPeriferico.TipoRotinaBalanca == QLatin1String("G"))
        SetarConfiguracaoBalancaGenerica();
    pesagemAtiva = false;
    const bool balancaAberta = parametroPeriferico.balancaComunicacao == QLatin1String("I")
                                   ? ssClientBalanca && ssClientBalanca->isActive()
                                   : ComPortBalanca && ComPortBalanca->isOpen();
    if (!reaproveitar || !balancaAberta)
        SetarConfiguracaoBalanca();
    // The devices are handed back after the configuration, since SetarConfiguracaoBalanca() may
    // have replaced ComPortBalanca with a port from the list.
    FDispositivos->ComPortLeitor = ComPortLeitor;
    FDispositivos->DataPacketLeitor = DataPacketLeitor;
    FDispositivos->ComPortBalanca = ComPortBalanca;
    FDispositivos->DataPacketBalanca = DataPacketBalanca;
    FDispositivos->ssClientBalanca = ssClientBalanca;
    FDispositivos->FListaDeBalanca = FListaDeBalanca;
    FDispositivos->Configurados = true;
    FDispositivos->Vigiar(parametroPeriferico.balancaComunicacao);
    qCInfo(lcThread) << "station set up: reader" << parametroPeriferico.PortaComunicacaoLeitor << "scale"
                     << parametroPeriferico.balancaComunicacao
                     << (reaproveitar ? "(devices handed over)" : "");
}

void TThreadLeitura::CriaListaBalanca(TF_ProducaoAutomatizada *)
{
    // A list handed over by the previous thread is kept; its ports'
    // parameters are read all the same, as they decide the working ones.
    const bool criar = FListaDeBalanca.isEmpty();
    const int empresa = FJanela.valor(FJanela.Empresa, QStringLiteral("CODIGO_EMPRESA")).toInt();
    Q_ListaBalanca.close();
    Q_ListaBalanca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(empresa);
    Q_ListaBalanca.paramByName(QStringLiteral("NOME_ESTACAO")).setText(NomeEstacao());
    Q_ListaBalanca.open();
    for (; !Q_ListaBalanca.eof(); Q_ListaBalanca.next()) {
        parametroPeriferico = CarregarParametrizacaoPeriferico(
            empresa, NomeEstacao(),
            Q_ListaBalanca.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger());
        if (!criar)
            continue;
        if (parametroPeriferico.balancaComunicacao == QLatin1String("S"))
            FListaDeBalanca << QPointer<QObject>(new TComPort(FDispositivos));
        else if (parametroPeriferico.balancaComunicacao == QLatin1String("I"))
            FListaDeBalanca << QPointer<QObject>(new TClientSocket(FDispositivos));
    }
    Q_ListaBalanca.close();
}

// Gives null for an index outside the list and for a device deleted since, so callers must test
// the result.
QObject *TThreadLeitura::PortaBalanca(int indice) const
{
    return indice >= 0 && indice < FListaDeBalanca.size() ? FListaDeBalanca.at(indice).data() : nullptr;
}

void TThreadLeitura::SetarConfiguracaoLeitor()
{
    ConfigurarPortaLeitor(ComPortLeitor, DataPacketLeitor, parametroPeriferico);
}

// Copies the scale's string layout into objBalanca. The numbers are narrowed to 16 bits, so they
// must not exceed 32767.
void TThreadLeitura::SetarConfiguracaoBalancaGenerica()
{
    objBalanca->FPosicaoCaracterEstabilizacao = std::int16_t(parametroPeriferico.PosicoesInicioEstab);
    objBalanca->FCaracterPesoEstavel = parametroPeriferico.CaracterEstab;
    objBalanca->FPosicaoInicioPeso = std::int16_t(parametroPeriferico.PosicoesInicioPeso);
    objBalanca->FTamanhoPeso = std::int16_t(parametroPeriferico.TamanhoString);
    objBalanca->FCasasDecimaisPeso = std::int16_t(parametroPeriferico.NumeroDecimais);
    objBalanca->FUtilizaEstabilizacaoBalanca = std::int16_t(parametroPeriferico.UtilizaEstabilizacaoBalanca);
    objBalanca->FQuantidadeVerificacoesPeso = std::int16_t(parametroPeriferico.QuantidadeVerificacaoPeso);
    objBalanca->FUtilizaProtocoloPrt1 = parametroPeriferico.protocoloCapturaPeso == 1;
    objBalanca->FTamanhoBuffer = std::int16_t(parametroPeriferico.TamanhoBuffer);
    objBalanca->FCaracterInicioString = parametroPeriferico.CaracterInicio;
}

void TThreadLeitura::SetarConfiguracaoBalanca()
{
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        LiberarDispositivo(ssClientBalanca);
        // The cast gives null when the list holds a socket or nothing at this index; the current
        // port then stays as it is.
        auto *porta = qobject_cast<TComPort *>(PortaBalanca(FIndiceBalanca));
        if (!porta)
            return;
        // The port made in VerificarPerifericos() gives way to the one from the list. When both
        // are the same object it must survive, hence the comparison.
        if (ComPortBalanca && ComPortBalanca != porta)
            ComPortBalanca->deleteLater();
        ComPortBalanca = porta;
        DataPacketBalanca->setPort(porta);
        // A zero character means no marker and becomes an empty string; the stop character is
        // treated alike.
        DataPacketBalanca->setStartString(parametroPeriferico.CaracterInicio
                                              ? QString(QChar(parametroPeriferico.CaracterInicio))
                                              : QString());
        DataPacketBalanca->setStopString(
            parametroPeriferico.CaracterFim ? QString(QChar(parametroPeriferico.CaracterFim)) : QString());
        if (porta->isOpen())
            porta->close();
        ConfigurarPortaBalanca(porta, parametroPeriferico);
        // parametroPeriferico may describe another item after CriaListaBalanca(), so the default
        // item's id is put back before the port detection gets it.
        parametroPeriferico.id_parametro_balanca_item = FItemBalanca;
        DetectarPortaSerialBalanca(parametroPeriferico, porta);
    } else if (parametroPeriferico.balancaComunicacao == QLatin1String("I")) {
        // A live connection is kept, so nothing on its way from the scale is lost.
        if (ssClientBalanca && ssClientBalanca->isActive())
            return;
        LiberarDispositivo(ComPortBalanca);
        ConfigurarPortaBalanca(ssClientBalanca, parametroPeriferico);
        VerificarConexaoSocket(ssClientBalanca);
    }
}

// Releases the reader, scale and conveyor devices. The pointers may be null, as a conveyor station
// sets up no reader or scale, so empty ones are passed over.
void TThreadLeitura::DesconectarThread()
{
    pesagemAtiva = false;
    for (QObject *d :
         {static_cast<QObject *>(ComPortLeitor.data()), static_cast<QObject *>(ComPortBalanca.data()),
          static_cast<QObject *>(ssClientBalanca.data()),
          static_cast<QObject *>(ssClientAutomatizacao.data()),
          static_cast<QObject *>(ssServerAutomatizacao.data())})
        if (d)
            LiberarDispositivo(d);
}

// Drops just the client link to the conveyor; the server side and the other devices stay. Without
// a client it does nothing.
void TThreadLeitura::FecharClienteEsteira()
{
    if (ssClientAutomatizacao)
        LiberarDispositivo(ssClientAutomatizacao);
}

void TThreadLeitura::Terminar()
{
    // The flag goes up before the wake-ups; the other way round, a wait could wake, find it still
    // false and go back to sleep. This method does not wait for the thread to end.
    FTerminado = true;
    // Wake every wait on the received texts; the waits check the flag.
    for (TTextoRecebido *t : {&FEstado->vRetornoComPortLeitor, &FEstado->vRetornoComPortBalanca,
                              &FEstado->vRetornossClientBalanca, &FEstado->vRetornossClientAutomatizacao,
                              &FEstado->vRetornossServerAutomatizacao})
        t->Notificar();
}
