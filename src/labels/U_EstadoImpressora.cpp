#include "U_EstadoImpressora.h"

#include "U_TravaImpressao.h"

#include "platform/print/port.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

Q_LOGGING_CATEGORY(lcEstadoImpressora, "producao.labels.status", QtInfoMsg)

namespace {

// A real answer is under a hundred bytes: more is not one.
constexpr qsizetype MaximoResposta = 256;

int Configuracao(const char *chave, int padrao)
{
    bool ok = false;
    const int ms = platform::Settings::value(QLatin1String(chave), padrao).toInt(&ok);
    return ok && ms > 0 ? ms : padrao;
}

int PrazoRespostaMs()
{
    return Configuracao("labels/printerStatusTimeoutMs", 1500);
}

int IntervaloVigiaMs()
{
    return Configuracao("labels/printerStatusPollMs", 5000);
}

bool Digitos(const QByteArray &campo)
{
    for (const char c : campo)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The fields of one string, each of its width and digits only; `letra` (an
// index or -1) may also be an upper-case letter (print modes of newer
// printers).
bool CamposValidos(const QByteArrayList &campos, std::initializer_list<int> larguras, int letra = -1)
{
    if (campos.size() != qsizetype(larguras.size()))
        return false;
    int i = 0;
    for (const int largura : larguras) {
        const QByteArray &campo = campos[i];
        const bool letraAceita = i == letra && campo.size() == 1 && campo[0] >= 'A' && campo[0] <= 'Z';
        if (campo.size() != largura || !(Digitos(campo) || letraAceita))
            return false;
        ++i;
    }
    return true;
}

bool Bandeiras(const QByteArrayList &campos, std::initializer_list<int> indices)
{
    for (const int i : indices)
        if (campos[i] != "0" && campos[i] != "1")
            return false;
    return true;
}

struct TPortaObservada
{
    QString nome;
    TSituacaoImpressora publicada = TSituacaoImpressora::Pronta;
    TSituacaoImpressora ultima = TSituacaoImpressora::Pronta;
    QElapsedTimer desdeConsulta; // invalid: never asked
};

struct TEstado
{
    QMutex mutex;    // the ports and the idle check's thread
    QMutex consulta; // one question at a time: a printer's port takes one connection well
    QWaitCondition acordar;
    QHash<QString, TPortaObservada> portas;
    QThread *vigia = nullptr;
    std::atomic<bool> encerrando = false;
};

TEstado &Estado()
{
    static TEstado *estado = new TEstado; // outlives a worker still ending at exit
    return *estado;
}

bool EhFalha(TSituacaoImpressora s)
{
    return s != TSituacaoImpressora::Pronta && s != TSituacaoImpressora::NaoResponde;
}

// Asks one port's printer, one question at a time in the process.
TSituacaoImpressora Perguntar(const QString &chave)
{
    const std::optional<platform::print::SocketAddress> endereco = platform::print::socketPrinter(chave);
    if (!endereco)
        return TSituacaoImpressora::Pronta;
    TEstado &e = Estado();
    TSituacaoImpressora s;
    {
        QMutexLocker trava(&e.consulta);
        s = ConsultarImpressora(endereco->host, endereco->port, PrazoRespostaMs());
    }
    QMutexLocker trava(&e.mutex);
    TPortaObservada &p = e.portas[chave];
    p.ultima = s;
    p.desdeConsulta.start();
    return s;
}

void Vigiar()
{
    TEstado &e = Estado();
    QMutexLocker trava(&e.mutex);
    while (!e.encerrando) {
        const int intervalo = IntervaloVigiaMs();
        e.acordar.wait(&e.mutex, QDeadlineTimer(intervalo));
        if (e.encerrando)
            break;
        QStringList devidas;
        for (auto it = e.portas.cbegin(); it != e.portas.cend(); ++it)
            if (!it->desdeConsulta.isValid() || it->desdeConsulta.elapsed() >= intervalo)
                devidas << it.key();
        if (devidas.isEmpty())
            continue;
        trava.unlock();
        // A port job at work asks by itself before each job; a question now
        // would only meet its connection.
        if (TravaImpressao->TryEnter()) {
            for (const QString &chave : devidas) {
                if (e.encerrando)
                    break;
                const TSituacaoImpressora s = Perguntar(chave);
                QString nome;
                {
                    QMutexLocker t(&e.mutex);
                    nome = e.portas.value(chave).nome;
                }
                TEstadoImpressora::Instancia().Publicar(nome, s);
            }
            TravaImpressao->Leave();
        }
        trava.relock();
    }
}

void PararVigia()
{
    TEstado &e = Estado();
    QThread *vigia = nullptr;
    {
        QMutexLocker trava(&e.mutex);
        e.encerrando = true;
        e.acordar.wakeAll();
        vigia = std::exchange(e.vigia, nullptr);
    }
    if (vigia) {
        vigia->wait();
        delete vigia;
    }
}

} // namespace

std::optional<TRespostaHS> InterpretarRespostaHS(const QByteArray &resposta)
{
    QList<QByteArrayList> textos;
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (pos >= resposta.size() || resposta[pos] != '\x02')
            return std::nullopt;
        const qsizetype fim = resposta.indexOf('\x03', pos + 1);
        if (fim < 0 || resposta.mid(fim + 1, 2) != "\r\n")
            return std::nullopt;
        textos << resposta.mid(pos + 1, fim - pos - 1).split(',');
        pos = fim + 3;
    }
    if (pos != resposta.size())
        return std::nullopt;
    const QByteArrayList &um = textos[0];
    const QByteArrayList &dois = textos[1];
    const QByteArrayList &tres = textos[2];
    // aaa,b,c,dddd,eee,f,g,h,iii,j,k,l / mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www / xxxx,y
    if (!CamposValidos(um, {3, 1, 1, 4, 3, 1, 1, 1, 3, 1, 1, 1}) ||
        !Bandeiras(um, {1, 2, 5, 6, 7, 9, 10, 11}))
        return std::nullopt;
    if (!CamposValidos(dois, {3, 1, 1, 1, 1, 1, 1, 1, 8, 1, 3}, 5) || !Bandeiras(dois, {2, 3, 4, 7, 9}))
        return std::nullopt;
    if (!CamposValidos(tres, {4, 1}) || !Bandeiras(tres, {1}))
        return std::nullopt;
    TRespostaHS r;
    r.semPapel = um[1] == "1";
    r.pausada = um[2] == "1";
    r.formatosNoBuffer = um[4].toInt();
    r.cabecaAberta = dois[2] == "1";
    r.semFita = dois[3] == "1";
    r.etiquetasRestantes = dois[8].toInt();
    return r;
}

TSituacaoImpressora SituacaoDaResposta(const std::optional<TRespostaHS> &resposta)
{
    if (!resposta)
        return TSituacaoImpressora::NaoResponde;
    if (resposta->cabecaAberta)
        return TSituacaoImpressora::CabecaAberta;
    if (resposta->semPapel)
        return TSituacaoImpressora::SemPapel;
    if (resposta->semFita)
        return TSituacaoImpressora::SemFita;
    if (resposta->pausada)
        return TSituacaoImpressora::EmPausa;
    return TSituacaoImpressora::Pronta;
}

QString TextoSituacaoImpressora(const QString &porta, TSituacaoImpressora situacao)
{
    QString causa;
    switch (situacao) {
    case TSituacaoImpressora::Pronta:
        causa = QStringLiteral("pronta");
        break;
    case TSituacaoImpressora::SemPapel:
        causa = QStringLiteral("sem papel");
        break;
    case TSituacaoImpressora::SemFita:
        causa = QStringLiteral("sem fita");
        break;
    case TSituacaoImpressora::CabecaAberta:
        causa = QStringLiteral("cabeça aberta");
        break;
    case TSituacaoImpressora::EmPausa:
        causa = QStringLiteral("em pausa");
        break;
    case TSituacaoImpressora::NaoResponde:
        causa = QStringLiteral("não responde");
        break;
    }
    return QStringLiteral("Impressora ") + porta + QStringLiteral(": ") + causa;
}

TSituacaoImpressora ConsultarImpressora(const QString &host, quint16 porta, int prazoMs)
{
    const QDeadlineTimer prazo(prazoMs);
    QTcpSocket s;
    s.connectToHost(host, porta);
    if (!s.waitForConnected(int(prazo.remainingTime())))
        return TSituacaoImpressora::NaoResponde;
    s.write("~HS");
    QByteArray resposta;
    while (resposta.size() <= MaximoResposta && resposta.count("\x03\r\n") < 3) {
        if (s.bytesAvailable() == 0 &&
            (prazo.hasExpired() || !s.waitForReadyRead(int(prazo.remainingTime()))))
            break;
        resposta += s.read(MaximoResposta + 1 - resposta.size());
    }
    s.abort();
    const std::optional<TRespostaHS> r = InterpretarRespostaHS(resposta);
    // The bytes themselves are not logged: the third string holds the printer's password.
    if (!r)
        qCInfo(lcEstadoImpressora).noquote()
            << "printer" << host << porta << "gave no host status (" << resposta.size() << "bytes)";
    return SituacaoDaResposta(r);
}

TEstadoImpressora &TEstadoImpressora::Instancia()
{
    // Never freed: a worker thread may still publish while the process ends.
    static TEstadoImpressora *instancia = [] {
        auto *o = new TEstadoImpressora;
        if (QCoreApplication *app = QCoreApplication::instance())
            o->moveToThread(app->thread());
        return o;
    }();
    return *instancia;
}

int TEstadoImpressora::IntervaloRetencaoMs()
{
    return Configuracao("labels/printerStatusRetryMs", 2000);
}

bool TEstadoImpressora::Reter(const QString &porta)
{
    TEstado &e = Estado();
    if (e.encerrando || !platform::print::socketPrinter(porta))
        return false;
    const QString chave = porta.toUpper();
    {
        QMutexLocker trava(&e.mutex);
        TPortaObservada &p = e.portas[chave];
        p.nome = porta;
        if (p.ultima == TSituacaoImpressora::NaoResponde && p.desdeConsulta.isValid() &&
            p.desdeConsulta.elapsed() < IntervaloVigiaMs())
            return false;
        if (!e.vigia && !e.encerrando) {
            e.vigia = QThread::create(Vigiar);
            e.vigia->setObjectName(QStringLiteral("estado-impressoras"));
            e.vigia->start();
            // The idle check ends before the application's objects go.
            if (QCoreApplication::instance())
                qAddPostRoutine(PararVigia);
        }
    }
    const TSituacaoImpressora s = Perguntar(chave);
    Instancia().Publicar(porta, s);
    return EhFalha(s) && !e.encerrando;
}

void TEstadoImpressora::Encerrar()
{
    PararVigia();
}

bool TEstadoImpressora::Encerrando()
{
    return Estado().encerrando;
}

TSituacaoImpressora TEstadoImpressora::Situacao(const QString &porta)
{
    TEstado &e = Estado();
    QMutexLocker trava(&e.mutex);
    return e.portas.value(porta.toUpper()).publicada;
}

void TEstadoImpressora::Publicar(const QString &porta, TSituacaoImpressora situacao)
{
    TEstado &e = Estado();
    TSituacaoImpressora antes;
    {
        QMutexLocker trava(&e.mutex);
        TPortaObservada &p = e.portas[porta.toUpper()];
        antes = std::exchange(p.publicada, situacao);
    }
    const QString texto = TextoSituacaoImpressora(porta, situacao);
    if (situacao != antes) {
        if (situacao == TSituacaoImpressora::Pronta) {
            qCInfo(lcEstadoImpressora).noquote() << texto;
            emit Pronta(porta, texto);
        } else {
            qCWarning(lcEstadoImpressora).noquote() << texto;
            emit Falha(porta, texto);
        }
        emit TextoStatus(texto);
    } else if (EhFalha(situacao)) {
        emit TextoStatus(texto);
    }
}
