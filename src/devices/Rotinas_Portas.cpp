// Port routines of unit Rotinas: configure, check, find and close the
// station's scale and reader ports.

#include "Rotinas.h"

#include "U_DispositivoBalanca.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "shared/U_RotinasBanco.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

// Brings the scale and reader ports from a settings record to an open connection, and releases
// them again. The configure routines release the port first, apply the record's values or the
// stored PORT.INI, check that a serial port exists and then open it; a socket only begins
// connecting and is confirmed by a separate wait. Releasing an open serial port writes PORT.INI,
// which a later configuration without a parametrized record reads back. Failures mostly end as a
// log entry or an operator warning plus a false result, so callers must look at the return value.
// Scale detection runs after configuration, because it starts from the name the port already
// holds.
Q_LOGGING_CATEGORY(lcPortas, "producao.devices.ports", QtWarningMsg)

using platform::serial::FlowControl;
using platform::serial::Parity;
using platform::serial::SerialError;
using platform::serial::StopBits;
using platform::ui::MessageService;

namespace MensagensPeriferico {

// Takes any text that identifies a port: a serial name such as COM3, or the host and port pair
// that VerificarConexaoSocket builds.
QString PortaIndisponivel(const QString &porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
        .arg(porta);
}

// The opening quote is never closed: the operator has always seen it so.
QString NaoFoiPossivelAbrir(const QString &host, int porta, const QString &erro)
{
    return QStringLiteral("Não foi possível abrir a porta de comunicação \"") + host + QLatin1Char(':') +
           QString::number(porta) + QLatin1Char('\r') + erro;
}

QString DispositivoDesconhecido()
{
    return QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");
}

QString BalancaNaoLocalizada()
{
    return QStringLiteral(
        "Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
        "Estação de Trabalho!!");
}

} // namespace MensagensPeriferico

namespace SqlPeriferico {
QStringList SetarPortaSerialBalanca(const SqlDialect &d)
{
    // The two bind names must stay the same as those SetarPortaSerialBalanca passes to
    // paramByName.
    return d.block(QStringLiteral(" begin ") +
                   QStringLiteral("orvex_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca("
                                  ":p_id_parametro_balanca_item, ") +
                   QStringLiteral(":p_porta); ") + QStringLiteral(" end; "));
}
} // namespace SqlPeriferico

namespace {

const QString kArquivoPortas = QStringLiteral("PORT.INI");
// Far more than a reader text (25 characters), so that a text of a wrong
// length still reaches the station and is reported as such.
constexpr qsizetype kTextoLeitorMaisLongo = 1024;

// Waits while the user interface keeps running; ends early when `fim` fires.
template <typename Origem, typename Sinal>
void AguardarProcessando(int milissegundos, const Origem *origem, Sinal fim)
{
    QEventLoop loop;
    // The loop is the timer's context object, so when the wait ends early and the loop is
    // destroyed, the pending shot is dropped with it.
    QTimer::singleShot(milissegundos, &loop, &QEventLoop::quit);
    if (origem)
        QObject::connect(origem, fim, &loop, &QEventLoop::quit);
    // Other events are handled in here too, so user actions and signals may run before the caller
    // continues.
    loop.exec();
}

} // namespace

// Returns the folder with its trailing slash, ready for a file name to be appended. An empty
// result means there is no usable folder, and the reason is left in motivo when the caller gave
// one.
QString DiretorioTemporario(QString *motivo)
{
    // Only under the user's private folder: a settings file another user
    // could write would choose the reader's port.
    const QString temporaria = PastaTemporariaSistema(motivo);
    if (temporaria.isEmpty()) {
        qCWarning(lcPortas).noquote()
            << "no temporary folder for the port settings:" << (motivo ? *motivo : QString());
        return {};
    }
    const QString pasta = temporaria + QStringLiteral("CORVALEN/");
    // Does nothing when the folder already exists, so calling this before each configuration is
    // harmless.
    QDir().mkpath(pasta);
    return pasta;
}

namespace {

// The settings file in the temporary folder; throws when that folder was refused.
QString ArquivoPortas()
{
    // The reason travels in the exception, so callers log why the folder was refused and not just
    // that a file is missing.
    QString motivo;
    const QString pasta = DiretorioTemporario(&motivo);
    if (pasta.isEmpty())
        throw platform::Error(motivo);
    return pasta + kArquivoPortas;
}

} // namespace

// Puts the line parameters on the port without opening it. An unlisted speed or a data size
// outside 5 to 8 keeps what the port had, while stop bits, parity and flow control are set on
// every call.
void AplicarConfiguracaoSerial(TComPort *porta, std::int32_t bitsSegundos, std::int32_t bitsDados,
                               double bitsParada, TParidadePeriferico paridade, TControleFluxo controleFluxo,
                               bool leitor)
{
    static const std::int32_t balanca[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                           19200, 38400, 56000, 57600, 115200, 128000, 256000};
    static const std::int32_t leitores[] = {2400, 4800, 9600, 14400, 19200, 38400};
    // Yields the position of the requested speed, or the list's end when it is absent. For
    // example, 57600 is found for a scale but not for a reader, so a reader's port keeps its
    // previous speed.
    const auto aceita = [&](auto &lista) {
        return std::find(std::begin(lista), std::end(lista), bitsSegundos);
    };
    if (leitor ? aceita(leitores) != std::end(leitores) : aceita(balanca) != std::end(balanca))
        porta->setBaudRate(bitsSegundos);
    if (bitsDados >= 5 && bitsDados <= 8)
        porta->setDataBits(bitsDados);
    // Exact comparison works because 1 and 1.5 have exact binary forms. Any other value, 0
    // included, selects two stop bits.
    porta->setStopBits(bitsParada == 1     ? StopBits::One
                       : bitsParada == 1.5 ? StopBits::OneAndHalf
                                           : StopBits::Two);
    static const Parity paridades[] = {Parity::None, Parity::Even, Parity::Odd, Parity::Mark, Parity::Space};
    // The enum value is used as the index, so the table must follow the order of
    // TParidadePeriferico. Values above ppEspaco are brought down to it and cannot read past the
    // table.
    porta->setParity(paridades[paridade <= ppEspaco ? paridade : ppEspaco]);
    porta->setFlowControl(controleFluxo == cfHardware   ? FlowControl::Hardware
                          : controleFluxo == cfSoftware ? FlowControl::Software
                                                        : FlowControl::None);
}

// Saves the port's settings in the given folder, or in the temporary one when pasta is blank.
// Errors are logged and not passed on, so LiberarDispositivo can go on to close the port even if
// saving failed.
void GravarConfiguracaoPorta(TComPort *serial, const QString &pasta, const QString &arquivo)
{
    if (!serial)
        return;
    try {
        QString motivo;
        const QString temporaria = pasta.trimmed().isEmpty() ? DiretorioTemporario(&motivo) : QString();
        // Caught by the handler below, so a refused folder becomes a log entry like any other
        // failed save.
        if (pasta.trimmed().isEmpty() && temporaria.isEmpty())
            throw platform::Error(motivo);
        // The temporary folder already ends in a slash; a caller's folder may not, so QDir adds
        // the separator where needed.
        const QString destino =
            pasta.trimmed().isEmpty() ? temporaria + arquivo : QDir(pasta).filePath(arquivo);
        serial->storeSettings(destino);
    } catch (const std::exception &e) {
        qCWarning(lcPortas) << "port settings not saved:" << e.what();
    }
}

// Saves, empties the buffers and closes, in that order, while the port is still open. A null or
// closed port is left alone, and PORT.INI then keeps its earlier content.
void LiberarDispositivo(TComPort *serial)
{
    if (!serial || !serial->isOpen())
        return;
    GravarConfiguracaoPorta(serial, QString(), kArquivoPortas);
    serial->clearBuffers();
    serial->close();
}

void LiberarDispositivo(TClientSocket *cliente)
{
    // A connection still under way is ended too: a released client must not
    // connect afterwards.
    if (cliente)
        cliente->close();
}

void LiberarDispositivo(TServerSocket *servidor)
{
    if (servidor && servidor->isActive())
        servidor->close();
}

void LiberarDispositivo(TDispositivoBalanca *balanca)
{
    // Fechar comes back to the overload for the device's own transport: the serial port or the
    // client socket.
    if (balanca)
        balanca->Fechar();
}

// An error during the check counts as an absent port, so callers need no handler of their own.
bool PortaSerialExiste(const QString &porta)
{
    try {
        return platform::serial::portAvailable(porta);
    } catch (const std::exception &e) {
        qCWarning(lcPortas) << "checking port" << porta << "failed:" << e.what();
        return false;
    }
}

// Works in two stages: settings, whose failure is only logged, and then opening, whose failure
// gives false. The caller must have closed the port first.
static bool ConfigurarBalancaSerial(TComPort *porta, const TParametrizacaoPeriferico &parametro)
{
    try {
        if (!parametro.Parametrizado) {
            porta->loadSettings(ArquivoPortas());
        } else {
            porta->setPort(parametro.PortaComunicacao);
            AplicarConfiguracaoSerial(porta, parametro.BitsSegundos, parametro.BitsDados,
                                      parametro.BitsParada, parametro.Paridade, parametro.ControleFluxo,
                                      false);
        }
    } catch (const std::exception &e) {
        // A missing or unreadable settings file leaves the port as it was.
        qCDebug(lcPortas) << "scale port settings:" << e.what();
    }
    // A record without a port name ends here quietly, with no warning to the operator.
    if (parametro.PortaComunicacao.isEmpty())
        return false;
    try {
        if (!PortaSerialExiste(parametro.PortaComunicacao)) {
            MessageService::warning(MensagensPeriferico::PortaIndisponivel(parametro.PortaComunicacao));
            return false;
        }
        porta->open();
        // Can only follow open; it drops what arrived before the station was ready to read.
        porta->clearBuffers();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcPortas) << "scale port" << parametro.PortaComunicacao << "not opened:" << e.what();
        return false;
    }
}

// The ERP keeps the TCP port in a 16-bit signed field: ports above 32767
// come back negative and are read again as the unsigned port they are.
static int PortaTcp(const TParametrizacaoPeriferico &parametro)
{
    // For example, -15536 becomes 65536 - 15536 = 50000, while 4001 stays 4001.
    return static_cast<std::uint16_t>(parametro.balancaIpPorta);
}

static void ConfigurarBalancaTcp(TClientSocket *socket, const TParametrizacaoPeriferico &parametro)
{
    try {
        socket->close();
        // Blocks the calling thread for a quarter of a second between closing and connecting
        // again; no events are handled meanwhile.
        QThread::msleep(250);
        socket->setHost(parametro.balancaIP);
        socket->setPort(PortaTcp(parametro));
        socket->open();
    } catch (const std::exception &e) {
        // platform::Error carries its text as a QString. Other exceptions offer only bytes, which
        // are read in the local encoding.
        const auto *erro = dynamic_cast<const platform::Error *>(&e);
        MessageService::warning(MensagensPeriferico::NaoFoiPossivelAbrir(
            parametro.balancaIP, PortaTcp(parametro),
            erro ? erro->message() : QString::fromLocal8Bit(e.what())));
    }
}

// The result is false on every call, so a configure routine can warn and fail in a single return.
static bool AvisarDispositivoDesconhecido()
{
    DiretorioTemporario();
    MessageService::warning(MensagensPeriferico::DispositivoDesconhecido());
    return false;
}

// Chosen at compile time for pointers without a closer overload. A TClientSocket passed as a plain
// QObject pointer lands here too, so callers must keep the concrete type.
bool ConfigurarPortaBalanca(QObject *, TParametrizacaoPeriferico)
{
    return AvisarDispositivoDesconhecido();
}

bool ConfigurarPortaBalanca(TComPort *serial, TParametrizacaoPeriferico parametro)
{
    if (!serial)
        return AvisarDispositivoDesconhecido();
    DiretorioTemporario();
    // Must come before the configuration: if the port was open, its current settings are written
    // to PORT.INI here, and an unparametrized record then loads them back.
    LiberarDispositivo(serial);
    return ConfigurarBalancaSerial(serial, parametro);
}

bool ConfigurarPortaBalanca(TClientSocket *socket, TParametrizacaoPeriferico parametro)
{
    if (!socket)
        return AvisarDispositivoDesconhecido();
    DiretorioTemporario();
    LiberarDispositivo(socket);
    // Connecting completes later; VerificarConexaoSocket tells.
    ConfigurarBalancaTcp(socket, parametro);
    // False means not connected yet, not failed. TBalancaTcp::Abrir ignores it and takes its
    // answer from VerificarConexaoSocket.
    return false;
}

bool ConfigurarPortaBalanca(TDispositivoBalanca *balanca, TParametrizacaoPeriferico parametro)
{
    if (!balanca)
        return AvisarDispositivoDesconhecido();
    // Abrir calls back into the TComPort or TClientSocket overload with the port it owns, so the
    // transport is picked by the object and not by the record.
    return balanca->Abrir(parametro);
}

bool ConfigurarPortaLeitor(QObject *, TComDataPacket *, TParametrizacaoPeriferico)
{
    return AvisarDispositivoDesconhecido();
}

// Prepares the port and the optional packet splitter before checking that the port exists. A false
// result can therefore leave a fully configured but closed port, which can be opened later without
// repeating this.
bool ConfigurarPortaLeitor(TComPort *serial, TComDataPacket *pacote, TParametrizacaoPeriferico parametro)
{
    if (!serial)
        return AvisarDispositivoDesconhecido();
    DiretorioTemporario();
    LiberarDispositivo(serial);
    QString vPorta = parametro.PortaComunicacaoLeitor;
    try {
        if (!parametro.Parametrizado) {
            // Has its own handler so that a missing PORT.INI does not skip the splitter setup
            // below, as the outer one would.
            try {
                serial->loadSettings(ArquivoPortas());
            } catch (const std::exception &e) {
                qCDebug(lcPortas) << "reader port settings:" << e.what();
            }
            // Read back after loading, because the name comes from the file or, if loading failed,
            // is the one the port already had.
            vPorta = serial->port();
        } else {
            // Settings first, even for a port that is not there now: the
            // station opens it as soon as it appears.
            serial->setPort(parametro.PortaComunicacaoLeitor);
            AplicarConfiguracaoSerial(serial, parametro.BitsSegundosLeitor, parametro.BitsDadosLeitor,
                                      parametro.BitsParadaLeitor, parametro.ParidadeLeitor,
                                      parametro.ControleFluxoLeitor, true);
        }
        if (pacote) {
            pacote->setPort(serial);
            pacote->setStartString(parametro.StringInicioLeitor);
            pacote->setStopString(parametro.StringFimLeitor);
            // A reader sends a text in one burst: what is left unfinished
            // longer than that, or grows past any text, is noise and must not
            // be glued to the next box's text.
            pacote->setMaxCharacterGap(
                qMax(0, platform::Settings::value(QStringLiteral("station/readerGapMs"), 300).toInt()));
            pacote->setMaxPartialLength(kTextoLeitorMaisLongo);
        }
    } catch (const std::exception &e) {
        qCWarning(lcPortas) << "reader port" << vPorta << "not configured:" << e.what();
        return false;
    }
    // Checked even without a name: the operator sees the empty quotes.
    if (!PortaSerialExiste(vPorta)) {
        MessageService::warning(MensagensPeriferico::PortaIndisponivel(vPorta));
        return false;
    }
    try {
        serial->open();
        serial->clearBuffers();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcPortas) << "reader port" << vPorta << "not opened:" << e.what();
        return false;
    }
}

// Tells whether an open port still has its device behind it. The open state alone is not enough,
// since an unplugged adapter can leave the port open while its system path is gone.
bool PortaSerialFunciona(TComPort *porta)
{
    if (!porta || !porta->isOpen())
        return false;
    if (QFileInfo::exists(platform::serial::systemLocation(porta->port())))
        return true;
    // Closed directly, so PORT.INI is not rewritten. TBalancaSerial::Reabrir then sees false and
    // tries to open the port again.
    porta->close();
    return false;
}

// Reopens under the name and settings the port already has. It shows no message; the reason goes
// to erro, which TBalancaSerial::Reabrir emits as a signal.
bool ReabrirPortaSerial(TComPort *porta, QString *erro)
{
    const auto falhou = [erro](const QString &porque) {
        if (erro)
            *erro = porque;
        return false;
    };
    if (!porta)
        return falhou(QStringLiteral("no port"));
    if (porta->port().trimmed().isEmpty())
        return falhou(QStringLiteral("the port has no name"));
    try {
        porta->close();
        porta->open();
        porta->clearBuffers();
        return true;
    } catch (const std::exception &e) {
        const auto *falha = dynamic_cast<const platform::Error *>(&e);
        return falhou(falha ? falha->message() : QString::fromLocal8Bit(e.what()));
    }
}

// Waits at most two rounds of 300 ms, 600 ms in all, and a connection ends the wait early. The
// socket must not be null. After a failure it is not closed, so an attempt still under way may
// complete later.
bool VerificarConexaoSocket(TClientSocket *socket)
{
    // The socket connects through the event loop: let it run meanwhile.
    for (int i = 0; i < 2 && !socket->isActive(); ++i)
        AguardarProcessando(300, socket, &TClientSocket::connected);
    if (socket->isActive())
        return true;
    MessageService::warning(MensagensPeriferico::PortaIndisponivel(socket->host() + QLatin1Char(':') +
                                                                   QString::number(socket->port())));
    return false;
}

// Returns whatever the named port sent, or an empty text for silence or a serial error. The port
// keeps the probed name afterwards, and stays open unless an error interrupted the probe.
QString TestarPortaSerial(TComPort *porta, const QString &nome)
{
    try {
        porta->close();
        porta->setPort(nome);
        porta->open();
        QString recebido;
        // Bounded: 31 short reads, so twenty silent ports take seconds, not minutes.
        for (int i = 0; i < 31 && recebido.isEmpty(); ++i) {
            // Adds up to 31 x 4 = 124 ms of sleep per silent port, about 2.5 s for twenty, besides
            // the time of the reads.
            QThread::msleep(4);
            recebido = porta->read(1024);
        }
        return recebido;
    } catch (const SerialError &e) {
        qCDebug(lcPortas) << "probe of" << nome << ":" << e.message();
        return {};
    }
}

// Looks for the port that is sending data, first under the current name and then from COM1 to
// COM20. It acts only when the record asks for it with 1.
void DetectarPortaSerialBalanca(TParametrizacaoPeriferico parametro, TComPort *porta)
{
    if (parametro.detectar_porta_serial != 1)
        return;
    // Kept because each probe renames the port, and this name is needed again if nothing is found.
    const QString configurada = porta->port();
    if (!TestarPortaSerial(porta, configurada).isEmpty())
        return;
    QString encontrada;
    for (int i = 1; i <= 20 && encontrada.isEmpty(); ++i) {
        const QString nome = QStringLiteral("COM%1").arg(i);
        // The first port that sends anything ends the search. If COM3 answers, COM4 is never tried
        // and the port remains open on COM3.
        if (!TestarPortaSerial(porta, nome).isEmpty())
            encontrada = nome;
    }
    if (encontrada.isEmpty()) {
        // A scale that was only quiet for a moment is still where the ERP
        // says it is: the port goes back there rather than to the last name tried.
        porta->close();
        porta->setPort(configurada);
        try {
            porta->open();
            porta->clearBuffers();
        } catch (const std::exception &e) {
            qCWarning(lcPortas) << "scale port" << configurada << "not reopened:" << e.what();
        }
        MessageService::warning(MensagensPeriferico::BalancaNaoLocalizada());
        return;
    }
    // The database is written only when the name changed: COM5 found against a recorded COM3 is
    // stored, an equal name is not.
    if (encontrada != parametro.PortaComunicacao)
        SetarPortaSerialBalanca(parametro, encontrada);
}

void SetarPortaSerialBalanca(TParametrizacaoPeriferico parametro, const QString &porta)
{
    // A blank name never replaces the one stored for the scale.
    if (porta.trimmed().isEmpty())
        return;
    platform::db::Query q(QStringLiteral("data_base"));
    // The statement is built for the dialect of this query's own connection, and must be set
    // before its parameters are filled in.
    q.setSql(SqlPeriferico::SetarPortaSerialBalanca(q.dialect()));
    q.paramByName(QStringLiteral("p_id_parametro_balanca_item"))
        .setFloat(parametro.id_parametro_balanca_item.toDouble());
    q.paramByName(QStringLiteral("p_porta")).setText(porta);
    q.execSql();
}
