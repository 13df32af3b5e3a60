#pragma once

// Unit Rotinas: the station's peripheral parameters and the routines that
// configure, check, find and close its scale and reader ports.

#include "platform/db/sqldialect.h"
#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "platform/serial/packetsplitter.h"
#include "platform/serial/serialport.h"

#include <QString>
#include <QVariant>
#include <cstdint>

using TComPort = platform::serial::SerialPort;
using TComDataPacket = platform::serial::PacketSplitter;
using TClientSocket = platform::net::TcpClient;
using TServerSocket = platform::net::TcpServer;

enum TParidadePeriferico : std::uint8_t
{
    ppNenhum,
    ppPar,
    ppImpar,
    ppMarca,
    ppEspaco
};
enum TControleFluxo : std::uint8_t
{
    cfNenhum,
    cfHardware,
    cfSoftware
};

// Column text to enumeration, upper-cased first. Any other parity text is
// ppEspaco; any other flow-control text leaves `atual`.
TParidadePeriferico ParidadeDoTexto(const QString &texto);
TControleFluxo ControleFluxoDoTexto(const QString &texto, TControleFluxo atual = cfNenhum);

// The station's peripherals as the ERP configures them: station row, scale
// row and scale model in one value (see CarregarParametrizacaoPeriferico for
// which row wins).
struct TParametrizacaoPeriferico
{
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    std::int32_t TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    std::int32_t UtilizaEstabilizacaoBalanca = 1;
    std::int32_t UtilizaEstabilizacaoBalancao = 1;
    std::int32_t TamanhoBuffer = 0;
    std::int32_t TamanhoString = 0;
    std::int32_t NumeroDecimais = 0;
    std::int32_t CaracterInicio = 0;
    std::int32_t CaracterFim = 0;
    std::int32_t PosicoesInicioPeso = 0;
    std::int32_t PosicoesInicioEstab = 0;
    std::int32_t QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    std::int32_t BitsSegundos = 0;
    std::int32_t BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    std::int32_t IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    std::int32_t BitsSegundosLeitor = 0;
    std::int32_t BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    std::int32_t EnviarFeedBackLeitorSerial = 0;
    std::int32_t FormaEnvioPeso = 0;
    std::int32_t PosicaoInicioIndicadorPesagem = 0;
    std::int32_t TamanhoIndicadorPesagem = 0;
    std::int32_t AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    std::int32_t BitsSegundosLeitor2 = 0;
    std::int32_t BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    std::int32_t EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    std::int32_t BitsSegundosLeitorPH = 0;
    std::int32_t BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    std::int32_t TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    std::int32_t TamanhoMedicaoPH = 0;
    std::int32_t PosicaoInicioMedicaoPH = 0;
    std::int32_t NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    std::int32_t TerminalSemPortaSerial = 0;
    std::int32_t utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    std::int32_t EquipClasBitsSegundos = 0;
    std::int32_t EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    std::int16_t PosicaoInicialToucinho = 0;
    std::int16_t TamanhoToucinho = 0;
    std::int16_t PosicaoInicialLombo = 0;
    std::int16_t TamanhoLombo = 0;
    std::int16_t PosicaoCarneMagra = 0;
    std::int16_t TamanhoCarneMagra = 0;
    std::int16_t ComandoLeituraPrix = 0;
    std::int16_t protocoloBalancaPrix = 0;
    std::int16_t trocarProdBalancaZerada = 0;
    std::int16_t protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    std::int16_t balancaIpPorta = 0;
    std::int16_t terminalDIF = 0;
    std::int16_t detectar_porta_serial = 0;
    QVariant id_parametro_balanca_item = 0.0;
    QVariant id_parametro_balanca = 0.0;
};

// The station's configuration for one scale row (0: the station's default
// scale). Always a record; Parametrizado tells whether a row was found.
// Database errors propagate.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(std::int32_t codigo_empresa,
                                                           const QString &nome_estacao,
                                                           std::int32_t item_balanca);

class TDispositivoBalanca;

// Port routines. Each takes its own copy of the record. A warning goes to the
// operator through the message service and the routine answers false.
//
// The device's own type picks the routine, when the call is compiled: a
// serial port opens at once (true when open); a TCP client only starts
// connecting (always false: VerificarConexaoSocket tells); a scale device
// does its transport's whole set-up (TDispositivoBalanca::Abrir). Any other
// object is no device the station knows: the operator is told so.
bool ConfigurarPortaBalanca(TComPort *porta, TParametrizacaoPeriferico parametro);
bool ConfigurarPortaBalanca(TClientSocket *socket, TParametrizacaoPeriferico parametro);
bool ConfigurarPortaBalanca(TDispositivoBalanca *balanca, TParametrizacaoPeriferico parametro);
bool ConfigurarPortaBalanca(QObject *desconhecido, TParametrizacaoPeriferico parametro);
bool ConfigurarPortaLeitor(TComPort *porta, TComDataPacket *pacote, TParametrizacaoPeriferico parametro);
bool ConfigurarPortaLeitor(QObject *desconhecido, TComDataPacket *pacote,
                           TParametrizacaoPeriferico parametro);
// Closes an open device, or a TCP client still connecting (a null one is left
// alone); a serial port's settings are kept in PORT.INI first.
void LiberarDispositivo(TComPort *porta);
void LiberarDispositivo(TClientSocket *socket);
void LiberarDispositivo(TServerSocket *servidor);
void LiberarDispositivo(TDispositivoBalanca *balanca);
void GravarConfiguracaoPorta(TComPort *porta, const QString &pasta, const QString &arquivo);
bool PortaSerialExiste(const QString &porta);
// An open port whose device is still there. One whose device went away (a
// cable or adapter pulled) still reads as open: it is closed here, so that it
// can be opened again once the device is back.
bool PortaSerialFunciona(TComPort *porta);
// Opens a port again with the settings it has, closing it first; false, with
// the reason in `erro`, when it has no name or does not open.
bool ReabrirPortaSerial(TComPort *porta, QString *erro = nullptr);
bool VerificarConexaoSocket(TClientSocket *socket);
QString TestarPortaSerial(TComPort *porta, const QString &nome);
void DetectarPortaSerialBalanca(TParametrizacaoPeriferico parametro, TComPort *porta);
void SetarPortaSerialBalanca(TParametrizacaoPeriferico parametro, const QString &porta);
// The serial settings' folder under the user's private temporary folder,
// made when missing; empty when that folder was refused (`motivo` says why).
QString DiretorioTemporario(QString *motivo = nullptr);

// Record settings to port settings: the scale takes more baud rates than the
// reader; a value outside the lists leaves the port's setting as it was.
void AplicarConfiguracaoSerial(TComPort *porta, std::int32_t bitsSegundos, std::int32_t bitsDados,
                               double bitsParada, TParidadePeriferico paridade, TControleFluxo controleFluxo,
                               bool leitor);

// A device's text without the spaces and control characters (NUL, CR, LF,
// any code up to the blank) at either end, as the receive handlers keep it.
QString TextoAparado(const QString &texto);

// Number routines.
QString SomenteDigitos(const QString &texto);
double ConverterNumero(const QString &texto, double padrao);
// A number as the general format writes it: shortest form, at most 15
// significant digits, the process's decimal separator.
QString FormatarNumeroGeral(double valor);

// Warnings of the port routines, as the operator reads them.
namespace MensagensPeriferico {
QString PortaIndisponivel(const QString &porta);
QString NaoFoiPossivelAbrir(const QString &host, int porta, const QString &erro);
QString DispositivoDesconhecido();
QString BalancaNaoLocalizada();
} // namespace MensagensPeriferico

// The statements of the routines above, for the database's dialect.
namespace SqlPeriferico {
using platform::db::SqlDialect;
QString CarregarParametrizacaoPeriferico(const SqlDialect &d, bool itemInformado);
QStringList SetarPortaSerialBalanca(const SqlDialect &d);
} // namespace SqlPeriferico
