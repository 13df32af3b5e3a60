#include "U_SaidaImpressora.h"

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/print/port.h"
#include "platform/print/spooler.h"
#include "platform/print/textdevice.h"
#include "platform/settings.h"
#include "shared/U_MensagemPadrao.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcSaidaImpressora, "producao.labels.print", QtWarningMsg)

namespace print = platform::print;

namespace {

const int kFonteMensagemPorta = 20;
const int kFonteMensagemSpool = 9;

const QString kCodigoTecnico = QStringLiteral("\r\rCódigo Técnico do Erro => ");

// The port names that mean the current printer's text device.
bool DispositivoTexto(const QString &porta, bool aceitaPrn)
{
    return porta == QLatin1String("TSPRN") || (aceitaPrn && porta == QLatin1String("PRN"));
}

bool PortaGeneric(const QString &porta)
{
    return porta.toUpper() == QLatin1String("GENERIC");
}

QString MsgAbrirConexao(const QString &porta)
{
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
           QStringLiteral(" da impressora !");
}

// Which step of writing to a port failed.
enum class TFalhaPorta
{
    Nenhuma,
    Conexao, // the name leads nowhere
    Abertura,
    Escrita,
    Fechamento
};

// One lock per device path, for as long as the process lives (a station has
// a handful of printers).
QMutex *TravaDoCaminho(const QString &caminho)
{
    static QMutex guarda;
    static std::map<QString, std::unique_ptr<QMutex>> travas;
    QMutexLocker trava(&guarda);
    std::unique_ptr<QMutex> &m = travas[caminho];
    if (!m)
        m = std::make_unique<QMutex>();
    return m.get();
}

// Writes `dados` (already in the port's encoding) to a device or file;
// `texto` is the same for the text device, which prints characters.
TFalhaPorta EscreverPorta(const QString &porta, bool dispositivoTexto, const QString &texto,
                          const QByteArray &dados)
{
    if (dispositivoTexto) {
        print::TextDevice dispositivo;
        QString motivo;
        if (!dispositivo.open(print::currentPrinter(), &motivo)) {
            qCWarning(lcSaidaImpressora).noquote()
                << "text device of port" << porta << "not opened:" << motivo;
            return TFalhaPorta::Abertura;
        }
        const bool escreveu = dispositivo.write(texto);
        const print::JobResult trabalho = dispositivo.close();
        if (!escreveu)
            return TFalhaPorta::Escrita;
        if (!trabalho.ok()) {
            qCWarning(lcSaidaImpressora).noquote()
                << "text device of port" << porta << ":" << trabalho.describe();
            return TFalhaPorta::Fechamento;
        }
        return TFalhaPorta::Nenhuma;
    }
    const QString caminho = print::portPath(porta);
    if (caminho.isEmpty())
        return TFalhaPorta::Conexao;
    // Jobs that do not take the print lock (error labels) may write to the
    // device a box label is written to: each label goes whole.
    QMutexLocker umaPorVez(TravaDoCaminho(caminho));
    print::PortWriter saida;
    // A jammed printer or a pipe nobody reads fails the label after this
    // long, instead of holding the label worker.
    saida.setTimeout(platform::Settings::nonNegativeInt(QStringLiteral("labels/deviceTimeoutMs"),
                                                        print::kDeviceTimeoutMs));
    // A file only where the installation put one: a name from the ERP's
    // rows must name a device.
    if (!saida.open(caminho, print::portAliased(porta) ? print::PortWriter::Files::Allowed
                                                       : print::PortWriter::Files::Refused)) {
        qCWarning(lcSaidaImpressora).noquote()
            << "port" << porta << "(" << caminho << ") not opened:" << saida.errorString();
        return TFalhaPorta::Abertura;
    }
    TFalhaPorta falha = TFalhaPorta::Nenhuma;
    if (!saida.write(dados)) {
        qCWarning(lcSaidaImpressora).noquote()
            << "port" << porta << "(" << caminho << ") refused the data:" << saida.errorString();
        falha = TFalhaPorta::Escrita;
    }
    // Closed also after a failed write; the write's failure is the one told.
    if (!saida.close() && falha == TFalhaPorta::Nenhuma) {
        qCWarning(lcSaidaImpressora).noquote()
            << "port" << porta << "(" << caminho << ") not closed:" << saida.errorString();
        falha = TFalhaPorta::Fechamento;
    }
    return falha;
}

// A label's lines, read in the ANSI code page, as one text without line ends.
QString TextoEtiqueta(const QByteArray &bytes)
{
    QString texto = platform::CodePage::ansi().decode(bytes);
    texto.remove(u'\r');
    texto.remove(u'\n');
    return texto;
}

// The label file as one text: its lines joined without separators, read in
// the ANSI code page. False when it could not be opened or read whole; what
// was read stays in `texto`.
bool LerArquivoEtiqueta(const QString &arquivo, QString *texto)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *texto = TextoEtiqueta(f.readAll());
    return f.error() == QFileDevice::NoError;
}

// Queue matched by the last search of each filter, so that the next job with
// the same filter skips listing the queues while that queue is still the
// current printer. A job it refuses as missing searches again.
struct TBuscaGeneric
{
    QMutex trava;
    QString filtro;
    QString fila;
};

TBuscaGeneric &UltimaBusca()
{
    static TBuscaGeneric busca;
    return busca;
}

// The first queue matching the filter becomes the current printer. True when
// the last search's answer was taken instead of searching (`buscar` false).
bool EscolherFila(const QString &filtro, bool buscar)
{
    TBuscaGeneric &busca = UltimaBusca();
    const QString chave = filtro.toUpper();
    if (!buscar) {
        QMutexLocker trava(&busca.trava);
        if (busca.filtro == chave && !busca.fila.isEmpty() && busca.fila == print::currentPrinter())
            return true;
    }
    // An empty filter matches no queue, as a search for nothing finds nothing.
    const QString fila = filtro.isEmpty() ? QString() : print::findPrinter(filtro);
    if (!fila.isEmpty())
        print::setCurrentPrinter(fila);
    QMutexLocker trava(&busca.trava);
    busca.filtro = chave;
    busca.fila = fila;
    return false;
}

} // namespace

TMostrarMensagemImpressao MensagemPadraoImpressao()
{
    return [](const QString &texto, int tamanhoFonte, bool somErro) {
        MostrarMensagemPadrao(texto, tamanhoFonte, somErro);
    };
}

bool ImprimirRawSpooler(const QString &filtro, const QString &texto, QString *erro)
{
    const QByteArray dados = texto.toUtf8();
    const bool lembrada = EscolherFila(filtro, false);
    QString fila = print::currentPrinter();
    print::JobResult trabalho = print::printData(fila, dados, QStringLiteral("Spooler Document Name"));
    if (lembrada && trabalho.failedStep == print::JobStep::FindPrinter) {
        // The remembered queue may be gone: search the installed ones again.
        EscolherFila(filtro, true);
        const QString outra = print::currentPrinter();
        if (outra != fila) {
            fila = outra;
            trabalho = print::printData(fila, dados, QStringLiteral("Spooler Document Name"));
        }
    }
    if (trabalho.ok())
        return true;
    // Our own decision: on the Windows station a raw job that failed was lost
    // without a word; here the caller learns of it, and it is logged.
    const QString motivo =
        fila.isEmpty()
            ? QStringLiteral("no printer matches \"%1\" and there is no current printer").arg(filtro)
            : QStringLiteral("raw job to %1: %2").arg(fila, trabalho.describe());
    qCWarning(lcSaidaImpressora).noquote() << motivo;
    if (erro)
        *erro = motivo;
    return false;
}

namespace {

// The label text to the port; true when it failed (told through `avisar`).
bool EnviarTextoEtiqueta(const QString &texto, const QString &porta,
                         const std::function<void(const QString &)> &avisar)
{
    if (PortaGeneric(porta)) {
        if (!ImprimirRawSpooler(porta, texto)) {
            avisar(QStringLiteral("Problemas ao enviar dados para a impressora !"));
            return true;
        }
        return false;
    }
    const QString linha = texto + QStringLiteral("\r\n");
    const bool dispositivoTexto = DispositivoTexto(porta, true);
    const QByteArray dados = dispositivoTexto ? QByteArray() : platform::CodePage::ansi().encode(linha);
    switch (EscreverPorta(porta, dispositivoTexto, linha, dados)) {
    case TFalhaPorta::Nenhuma:
        return false;
    case TFalhaPorta::Conexao:
        avisar(MsgAbrirConexao(porta));
        break;
    case TFalhaPorta::Abertura:
        avisar(QStringLiteral("Problemas ao abrir a porta ") + porta + QStringLiteral(" da impressora !"));
        break;
    case TFalhaPorta::Escrita:
        avisar(QStringLiteral("Problemas ao enviar dados para a impressora !"));
        break;
    case TFalhaPorta::Fechamento:
        avisar(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
        break;
    }
    return true;
}

// Tells the spooler's failure to the operator; the spooler's code, 0 when the job went.
int AvisarSpool(const print::JobResult &trabalho, const QString &fila, const QString &documento,
                const TMostrarMensagemImpressao &mostrar)
{
    QString mensagem;
    switch (trabalho.failedStep) {
    case print::JobStep::None:
        return 0;
    case print::JobStep::FindPrinter:
        mensagem = QStringLiteral(
            "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma "
            "ou use impressão diretamente para porta da Impressora selecionando por exemplo a "
            "porta \"LPT1\"!");
        break;
    case print::JobStep::CreateJob:
        mensagem = QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!") +
                   kCodigoTecnico + QString::number(trabalho.status);
        break;
    case print::JobStep::SendData:
        mensagem = QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!") +
                   kCodigoTecnico + QString::number(trabalho.status);
        break;
    case print::JobStep::Schedule:
        mensagem = QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!") + kCodigoTecnico +
                   QString::number(trabalho.status);
        break;
    }
    qCWarning(lcSaidaImpressora).noquote()
        << "spooled" << documento << "to" << (fila.isEmpty() ? QStringLiteral("(none)") : fila) << ":"
        << trabalho.describe();
    mostrar(mensagem, kFonteMensagemSpool, true);
    return trabalho.status;
}

} // namespace

bool ImprimirArquivoPorta(const QString &arquivo, const QString &porta,
                          const TMostrarMensagemImpressao &mostrar)
{
    bool disparaSomErro = false;
    const auto avisar = [&](const QString &texto) {
        disparaSomErro = true;
        mostrar(texto, kFonteMensagemPorta, true);
    };
    if (!QFileInfo::exists(arquivo))
        return true;

    QString texto;
    if (!LerArquivoEtiqueta(arquivo, &texto))
        avisar(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
               QStringLiteral("\"!"));
    if (texto.isEmpty())
        return disparaSomErro;
    EnviarTextoEtiqueta(texto, porta, avisar);
    return disparaSomErro;
}

bool ImprimirEtiquetaPorta(const QByteArray &conteudo, const QString &porta,
                           const TMostrarMensagemImpressao &mostrar)
{
    const QString texto = TextoEtiqueta(conteudo);
    if (texto.isEmpty())
        return false;
    return EnviarTextoEtiqueta(texto, porta,
                               [&](const QString &aviso) { mostrar(aviso, kFonteMensagemPorta, true); });
}

int ImprimirEtiquetaSpool(const QByteArray &conteudo, const QString &titulo, const QString &impressora,
                          const TMostrarMensagemImpressao &mostrar)
{
    const QString fila = impressora.isEmpty() ? print::currentPrinter() : impressora;
    return AvisarSpool(print::printData(fila, conteudo, titulo), fila, titulo, mostrar);
}

int ImprimirArquivoSpool(const QString &arquivo, const QString &impressora,
                         const TMostrarMensagemImpressao &mostrar)
{
    const QString fila = impressora.isEmpty() ? print::currentPrinter() : impressora;
    return AvisarSpool(print::printFile(fila, arquivo, QFileInfo(arquivo).fileName()), fila, arquivo,
                       mostrar);
}

void EnviarParaPortaImpressora(const QString &texto, const QString &porta)
{
    if (texto.trimmed().isEmpty())
        return;
    if (PortaGeneric(porta)) {
        if (!ImprimirRawSpooler(QStringLiteral("Generic"), texto))
            throw platform::Error(MsgAbrirConexao(porta));
        return;
    }
    const QString linha = texto + QStringLiteral("\r\n");
    const bool dispositivoTexto = DispositivoTexto(porta, false);
    if (EscreverPorta(porta, dispositivoTexto, linha, dispositivoTexto ? QByteArray() : linha.toUtf8()) !=
        TFalhaPorta::Nenhuma)
        throw platform::Error(MsgAbrirConexao(porta));
}
