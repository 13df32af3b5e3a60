/*
 * Decides whether a job for a network printer must wait, by asking the printer for its host
 * status. A job's call to Reter records the port, starts the idle thread on first use and asks;
 * the thread in Vigiar then repeats the question for recorded ports when it can take the print
 * lock. Both paths get the answer through Perguntar and hand it to Publicar, which compares it
 * with the last published situation to choose the signals. The shared state sits behind one mutex,
 * released before any network question or signal.
 */
#include "U_EstadoImpressora.h"

#include "U_FilaEtiquetas.h"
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

// Text that is not a number, zero and negative values all give the default, so no deadline or
// interval can be zero or endless.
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

struct TPortaObservada
{
    QString nome;
    // What the signals last told, while `ultima` is the newest answer and sets the pace of
    // questions. Both start as Pronta, so a first good answer emits nothing.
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

// Silence is not a fault here: a printer may print and yet not answer ~HS, and its jobs would be
// held without end.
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
    // Looked up only after the answer, since other threads may have changed the hash meanwhile;
    // the pause counts from the end of the question.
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
        for (auto it = e.portas.cbegin(); it != e.portas.cend(); ++it) {
            // A printer that takes labels but not ~HS would keep the print
            // lock for a whole deadline each time: it is asked less often.
            const qint64 pausa =
                it->ultima == TSituacaoImpressora::NaoResponde ? 6 * qint64(intervalo) : intervalo;
            // With an interval of 5000, a port asked 3000 ms ago is skipped until the next round,
            // and a silent one rests 30000 ms.
            if (!it->desdeConsulta.isValid() || it->desdeConsulta.elapsed() >= pausa)
                devidas << it.key();
        }
        if (devidas.isEmpty())
            continue;
        // Perguntar and Publicar lock this mutex themselves, so keeping it would deadlock. If the
        // print lock is taken, the due ports simply stay due for the next round.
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

// Taking the pointer out under the lock makes a second call harmless. The wait comes after the
// unlock, because the thread needs the mutex to leave its own wait.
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

TSituacaoImpressora ConsultarImpressora(const QString &host, quint16 porta, int prazoMs)
{
    // One deadline covers connecting and reading: if connecting takes 400 of 1500 ms, 1100 remain
    // for the answer.
    const QDeadlineTimer prazo(prazoMs);
    QTcpSocket s;
    s.connectToHost(host, porta);
    if (!s.waitForConnected(int(prazo.remainingTime())))
        return TSituacaoImpressora::NaoResponde;
    s.write("~HS");
    QByteArray resposta;
    // Ends at the third string's ending, at 257 bytes, or when nothing more comes in time; a
    // partial answer still goes to the interpreter.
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
        // The first caller may be a worker, and the object must not stay tied to a thread that
        // ends.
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
        // The flag is checked again under the mutex: PararVigia may have run since the first
        // check, and nobody would then wait for a new thread.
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
    // Stopping may have begun during the question, and then even a faulty printer holds nothing.
    return EhFalha(s) && !e.encerrando;
}

void TEstadoImpressora::Encerrar()
{
    // The flag must be set before the queue wakes, or a held job could ask again and be held once
    // more.
    PararVigia();
    // Jobs held for their printers go now.
    TFilaEtiquetas::Acordar();
}

bool TEstadoImpressora::Encerrando()
{
    return Estado().encerrando;
}

TSituacaoImpressora TEstadoImpressora::Situacao(const QString &porta)
{
    TEstado &e = Estado();
    QMutexLocker trava(&e.mutex);
    // Reading with value() adds no entry, so asking about an unknown port does not make it
    // watched.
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
    // From here the mutex is free, so a directly connected slot may call Situacao without
    // deadlock.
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
        // Ready, fault, fault, ready gives one Falha, one Pronta and three status texts; repeated
        // silence adds none.
        emit TextoStatus(texto);
    }
}
