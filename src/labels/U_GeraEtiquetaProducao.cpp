#include "U_GeraEtiquetaProducao.h"

#include "U_EstadoImpressora.h"
#include "U_EtiquetaZPL.h"
#include "U_EtiquetasImpressas.h"
#include "U_EtiquetasPendentes.h"
#include "U_LayoutAntigo.h"
#include "U_NumeroCaixa.h"
#include "U_ParametrosEtiqueta.h"
#include "U_TravaImpressao.h"

#include "platform/codepage.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "shared/U_MensagemPadrao.h"
#include "shared/U_RotinasBanco.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <deque>

Q_LOGGING_CATEGORY(lcEtiqueta, "producao.labels.thread", QtInfoMsg)

using platform::db::Query;

bool TConclusaoEtiqueta::Aguardar(int ms)
{
    QMutexLocker trava(&m_mutex);
    if (ms < 0) {
        while (!m_terminado)
            m_fim.wait(&m_mutex);
        return true;
    }
    QDeadlineTimer prazo(ms);
    while (!m_terminado) {
        if (!m_fim.wait(&m_mutex, prazo))
            return m_terminado;
    }
    return true;
}

void TConclusaoEtiqueta::Concluir(bool retorno)
{
    QMutexLocker trava(&m_mutex);
    m_retorno = retorno;
    m_terminado = true;
    m_fim.wakeAll();
}

namespace {

// How many times a label is made again when the database went away under it (a second apart).
constexpr int TentativasBanco = 10;

// The jobs waiting for a worker, and the workers alive: one for the jobs that
// print to a port (they would only queue on the print lock), a few for the
// spooler's.
struct TFila
{
    QMutex mutex;
    std::deque<std::unique_ptr<TGeraEtiquetaTesteira>> porta, spool;
    int trabalhadoresPorta = 0;
    int trabalhadoresSpool = 0;
    int emExecucao = 0;
    QWaitCondition vaga;     // a job has ended
    QWaitCondition trabalho; // a job has come
    bool encerrando = false; // idle workers leave at once
    // The workers' threads, waited for on closing: a worker that no longer
    // counts may still be in its thread's last steps.
    QList<QPointer<QThread>> threads;
    // The kept jobs (by stock entry) now queued or at work: a box's job is in the queue once.
    QSet<qint64> pendentes;
};

// How long a worker without jobs stays for the next one: a line's next box
// comes within seconds, and a new worker costs a thread and a database
// connection of its own.
int TempoOciosoMs()
{
    bool ok = false;
    const int ms = platform::Settings::value(QStringLiteral("labels/workerIdleMs"), 30000).toInt(&ok);
    return ok && ms >= 0 ? ms : 30000;
}

constexpr int MaxTrabalhadoresSpool = 2;

TFila &Fila()
{
    static TFila *fila = new TFila; // outlives any worker still ending at exit
    return *fila;
}

// How often a worker whose jobs all wait for their printers looks at them
// again (a stop, a new job for another port).
constexpr int PassoRetencaoMs = 100;

// Ports whose socket printer reported a fault, each with the time since it
// was asked last (port worker only).
using TRetidas = QHash<QString, QElapsedTimer>;

QString ChavePorta(const TGeraEtiquetaTesteira &job)
{
    return job.etiqueta.portaImpressora.toUpper();
}

// A job waits while its port is held, unless it was asked to stop (it ends
// without printing) or prints nothing.
bool Retido(const TGeraEtiquetaTesteira &job, const TRetidas &retidas)
{
    return job.etiqueta.imprimeTesteira && !job.Conclusao()->TerminoSolicitado() &&
           retidas.contains(ChavePorta(job));
}

// Asks the held printers whose pause passed; a ready one, one that no longer
// answers (its jobs meet the port's own messages) or a stopping process
// lets their jobs go.
void ReverRetidas(TRetidas &retidas)
{
    const int intervalo = TEstadoImpressora::IntervaloRetencaoMs();
    for (auto it = retidas.begin(); it != retidas.end();) {
        if (TEstadoImpressora::Encerrando()) {
            it = retidas.erase(it);
        } else if (it->elapsed() < intervalo) {
            ++it;
        } else if (TEstadoImpressora::Reter(it.key())) {
            it->start();
            ++it;
        } else {
            it = retidas.erase(it);
        }
    }
}

void Trabalhar(bool spool)
{
    TFila &f = Fila();
    TRetidas retidas;
    bool encerrarConexoes = false;
    for (;;) {
        if (encerrarConexoes)
            platform::db::Database::releaseThreadConnections();
        ReverRetidas(retidas);
        std::unique_ptr<TGeraEtiquetaTesteira> job;
        qsizetype lugar = 0;
        {
            QMutexLocker trava(&f.mutex);
            auto &fila = spool ? f.spool : f.porta;
            if (fila.empty() && !encerrarConexoes) {
                const QDeadlineTimer ocioso(TempoOciosoMs());
                while (fila.empty() && !f.encerrando && !ocioso.hasExpired())
                    f.trabalho.wait(&f.mutex, ocioso);
            }
            if (fila.empty() && !encerrarConexoes) {
                // Its connections close before it counts as gone: LibExit waits for that count,
                // and the program may be ending by the time the thread itself ends.
                encerrarConexoes = true;
                continue;
            }
            if (fila.empty()) {
                --(spool ? f.trabalhadoresSpool : f.trabalhadoresPorta);
                return;
            }
            encerrarConexoes = false;
            // The first job whose printer is not held: a port's jobs keep
            // their order, other ports' jobs go meanwhile.
            const auto livre =
                std::find_if(fila.begin(), fila.end(), [&](const auto &j) { return !Retido(*j, retidas); });
            if (livre != fila.end()) {
                lugar = livre - fila.begin();
                job = std::move(*livre);
                fila.erase(livre);
                ++f.emExecucao;
            }
        }
        if (!job) {
            QThread::msleep(PassoRetencaoMs);
            continue;
        }
        // A socket printer that reports a fault keeps the job, neither sent
        // nor dropped, in its place until the printer is ready.
        if (!spool && job->etiqueta.imprimeTesteira && !job->Conclusao()->TerminoSolicitado() &&
            TEstadoImpressora::Reter(job->etiqueta.portaImpressora)) {
            retidas[ChavePorta(*job)].start();
            QMutexLocker trava(&f.mutex);
            f.porta.insert(f.porta.begin() + lugar, std::move(job));
            --f.emExecucao;
            continue;
        }
        job->Execute();
        const qint64 pendente = qRound64(job->IdPendente());
        job.reset();
        QMutexLocker trava(&f.mutex);
        f.pendentes.remove(pendente);
        --f.emExecucao;
        f.vaga.wakeAll();
    }
}

void IniciarTrabalhador(bool spool)
{
    QThread *t = QThread::create([spool] { Trabalhar(spool); });
    t->setObjectName(spool ? QStringLiteral("etiquetas-spool") : QStringLiteral("etiquetas-porta"));
    TFila &f = Fila(); // its mutex is held by the caller
    f.threads.removeAll(nullptr);
    f.threads << QPointer<QThread>(t);
    if (QCoreApplication::instance()) {
        t->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    }
    t->start();
}

int PausaConfirmacaoMs()
{
    bool ok = false;
    const int ms = platform::Settings::value(QStringLiteral("labels/confirmationPauseMs"), 800).toInt(&ok);
    return ok && ms >= 0 ? ms : 800;
}

// A box number names a file: nothing in it may leave the folder.
QString NomeSeguro(const QString &texto)
{
    QString nome;
    for (const QChar c : texto)
        nome += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : QChar(u'_');
    return nome;
}

QString SqlLayout()
{
    return QStringLiteral(
        "SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL,\n"
        "       L.ATIVO, COALESCE(L.NOVO_LAYOUT, 0) AS NOVO_LAYOUT\n"
        "  FROM ORVEX_VEN.LAYOUT_EXP L\n"
        " WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT");
}

} // namespace

QString PastaEtiquetas()
{
    // Only under the user's private folder: a label file another user could
    // swap for a link would print what it points to.
    QString motivo;
    const QString temporaria = PastaTemporariaSistema(&motivo);
    if (temporaria.isEmpty())
        throw platform::Error(motivo);
    return temporaria + QStringLiteral("ORVEX/");
}

bool TGeraEtiquetaTesteira::NaFilaDaPorta(const TEtiqueta &etq)
{
    // A job that names a printer port queues behind that printer's other jobs, whichever way it
    // prints: on a print-and-apply line a label that went ahead would land on another box.
    return !etq.usaSpoolImpressora || !etq.portaImpressora.trimmed().isEmpty();
}

std::shared_ptr<TConclusaoEtiqueta> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta &etq, double idPendente)
{
    auto conclusao = std::make_shared<TConclusaoEtiqueta>();
    auto job = std::make_unique<TGeraEtiquetaTesteira>(etq, conclusao, idPendente);
    const bool spool = !NaFilaDaPorta(etq);
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    if (idPendente > 0) {
        const qint64 id = qRound64(idPendente);
        if (f.pendentes.contains(id))
            return nullptr;
        f.pendentes.insert(id);
    }
    (spool ? f.spool : f.porta).push_back(std::move(job));
    f.trabalho.wakeAll();
    int &trabalhadores = spool ? f.trabalhadoresSpool : f.trabalhadoresPorta;
    if (trabalhadores < (spool ? MaxTrabalhadoresSpool : 1)) {
        ++trabalhadores;
        IniciarTrabalhador(spool);
    }
    return conclusao;
}

int TGeraEtiquetaTesteira::RetomarPendentes(const QString &terminal, const QString &porta,
                                            const QString &base)
{
    // One station's lines share its printer: they take its kept jobs one after another, each once.
    static QMutex retomada;
    QMutexLocker trava(&retomada);
    int retomadas = 0;
    for (const EtiquetasPendentes::TPendente &p : EtiquetasPendentes::Ler(terminal, porta, base)) {
        if (CriarEtq(p.etiqueta, p.idLoteEntrada)) {
            ++retomadas;
            qCInfo(lcEtiqueta).noquote() << "the label of box" << p.etiqueta.numeroCaixa
                                         << "was still pending: printing it before new boxes";
        }
    }
    return retomadas;
}

int TGeraEtiquetaTesteira::JobsPendentes()
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    return int(f.porta.size() + f.spool.size()) + f.emExecucao;
}

bool TGeraEtiquetaTesteira::AguardarVaga(int limite, const std::atomic<bool> &parar)
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    while (int(f.porta.size() + f.spool.size()) + f.emExecucao >= qMax(1, limite)) {
        if (parar.load())
            return false;
        // A stop does not wake the condition: look at it now and then.
        f.vaga.wait(&f.mutex, 200);
    }
    return true;
}

void TGeraEtiquetaTesteira::Encerrar(int ms)
{
    TFila &f = Fila();
    QElapsedTimer relogio;
    relogio.start();
    const auto pendentes = [&f] {
        QMutexLocker trava(&f.mutex);
        return int(f.porta.size() + f.spool.size()) + f.emExecucao;
    };
    while (pendentes() > 0 && relogio.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    {
        QMutexLocker trava(&f.mutex);
        for (auto *fila : {&f.porta, &f.spool}) {
            for (const auto &job : *fila) {
                if (job->FIdPendente > 0)
                    qCWarning(lcEtiqueta).noquote()
                        << "closing: the label of box" << job->etiqueta.numeroCaixa
                        << "was not printed: it stays pending for the next start";
                else
                    qCWarning(lcEtiqueta).noquote()
                        << "closing: the label of box" << job->etiqueta.numeroCaixa << "was not printed";
                f.pendentes.remove(qRound64(job->FIdPendente));
                job->FConclusao->Concluir(false);
            }
            fila->clear();
        }
        f.encerrando = true;
        f.trabalho.wakeAll();
    }
    // The job at work ends at its next label; its window steps still need
    // this thread.
    QList<QPointer<QThread>> threads;
    while (relogio.elapsed() < ms + 30000) {
        {
            QMutexLocker trava(&f.mutex);
            if (f.trabalhadoresPorta + f.trabalhadoresSpool == 0) {
                f.encerrando = false; // a library loaded again starts afresh
                threads = std::exchange(f.threads, {});
                break;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (relogio.elapsed() >= ms + 30000) {
        qCWarning(lcEtiqueta) << "closing: a label worker did not end in time";
        return;
    }
    // The program may end next: no worker thread may be left in its last steps.
    for (const auto &t : std::as_const(threads))
        if (t && !t->wait(QDeadlineTimer(5000)))
            qCWarning(lcEtiqueta) << "closing: a label worker's thread did not end in time";
}

int TGeraEtiquetaTesteira::ThreadsAtivas()
{
    TFila &f = Fila();
    QMutexLocker trava(&f.mutex);
    return f.trabalhadoresPorta + f.trabalhadoresSpool;
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta &etq,
                                             std::shared_ptr<TConclusaoEtiqueta> conclusao, double idPendente)
    : etiqueta(etq), FConclusao(std::move(conclusao)), FIdPendente(idPendente)
{
    etiqueta.Q_ParametrosAdicionais = nullptr;
    etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
    etiqueta.etiquetaInterna = false;
    dataBaseNameThread =
        etq.dataBaseName.trimmed().isEmpty() ? QStringLiteral("data_base") : etq.dataBaseName.trimmed();
}

void TGeraEtiquetaTesteira::NaJanela(const std::function<void()> &passo)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        passo();
    else
        QMetaObject::invokeMethod(app, passo, Qt::BlockingQueuedConnection);
}

void TGeraEtiquetaTesteira::MostrarMensagem()
{
    MostrarMensagemPadrao(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
}

void TGeraEtiquetaTesteira::Mensagem(const QString &texto, int fonte, bool som)
{
    mensagemSincronizada = texto;
    tamanhoFonteMsg = fonte;
    disparaSomErro = som;
    qCInfo(lcEtiqueta).noquote() << "label message:" << texto;
    MostrarMensagem();
}

void TGeraEtiquetaTesteira::IniciarProcesso()
{
    etiqueta.iteracaoEtiquetas = 0;
    const int quantidade = etiqueta.qtdEtiquetas;
    NaJanela([this, quantidade] {
        if (QStatusBar *barra = etiqueta.BarraStatus) {
            barra->clearMessage();
            barra->showMessage(QStringLiteral("Etiquetas : 1 de ") + QString::number(quantidade));
        }
    });
    if (etiqueta.qtdEtiquetas <= 0)
        etiqueta.qtdEtiquetas = 1;
    NaJanela([this] {
        if (QProgressBar *barra = etiqueta.BarraProgressao) {
            barra->setMaximum(etiqueta.qtdEtiquetas);
            barra->setValue(0);
        }
    });
}

void TGeraEtiquetaTesteira::Execute()
{
    const bool porta = NaFilaDaPorta(etiqueta);
    if (porta)
        TravaImpressao->Enter();
    bool tentada = false;  // a label of the job was tried
    bool impressas = true; // every label tried was printed
    bool registrada = false;
    try {
        IniciarProcesso();
        for (int i = 0; i < etiqueta.qtdEtiquetas; ++i) {
            if (FConclusao->TerminoSolicitado()) {
                impressas = false;
                break;
            }
            tentada = true;
            ++etiqueta.iteracaoEtiquetas;
            // A database that went away (its server restarted) before anything of
            // the label reached the printer: the label is made again on a new
            // connection, for a while, rather than lost.
            for (int tentativa = 1;; ++tentativa) {
                try {
                    if (NovoNumeroParaEtiqueta(etiqueta, etiqueta.iteracaoEtiquetas))
                        etiqueta.numeroCaixa = GerarNumeroCaixa(etiqueta, dataBaseNameThread);
                    validouEtq = true;
                    etiqueta.retornoValidacaoTesteira = true;
                    etiquetaImpressa = false;
                    if (etiqueta.imprimeTesteira && ImprimirEtiqueta(false))
                        ImprimirEtiqueta(true);
                    break;
                } catch (const platform::DatabaseError &e) {
                    if (!e.transient() || etiquetaImpressa || tentativa >= TentativasBanco ||
                        FConclusao->TerminoSolicitado())
                        throw;
                    qCInfo(lcEtiqueta).noquote()
                        << "label job: the database did not answer, trying again:" << e.what();
                    QThread::msleep(1000);
                }
            }
            if (FAbortar) {
                // The label was not printed: a waiter must not read success.
                etiqueta.retornoValidacaoTesteira = false;
                impressas = false;
                break;
            }
            if (!etiquetaImpressa && etiqueta.imprimeTesteira)
                impressas = false;
            // Marked as soon as the last label is out, not after the confirmation pause: a process
            // ended meanwhile must not print the box again at its next start.
            if (impressas && i == etiqueta.qtdEtiquetas - 1 && FIdPendente > 0) {
                RegistrarPendente(true);
                registrada = true;
            }

            NaJanela([this] {
                if (QProgressBar *barra = etiqueta.BarraProgressao)
                    barra->setValue(barra->value() + 1);
                if (QStatusBar *barra = etiqueta.BarraStatus)
                    barra->showMessage(QStringLiteral("Etiquetas Impressas: ") +
                                       QString::number(etiqueta.iteracaoEtiquetas) + QStringLiteral(" de ") +
                                       QString::number(etiqueta.qtdEtiquetas));
                for (TConjuntoDados *d : {etiqueta.Q_Rastreabilidade, etiqueta.Q_Resumo}) {
                    if (d)
                        d->Reabrir();
                }
                if (etiqueta.Q_BuscaPallet && !etiqueta.Q_BuscaPallet->Reabrir())
                    Mensagem(QStringLiteral("Problemas com a impressão da Etiqueta Pallet!"), 20, true);
                if (etiqueta.Q_SaldoProducao)
                    etiqueta.Q_SaldoProducao->Reabrir();
            });

            if (etiquetaImpressa || !etiqueta.imprimeTesteira) {
                NaJanela([this] {
                    if (QWidget *painel = etiqueta.pnlConfirmaPesagem) {
                        painel->setVisible(true);
                        painel->repaint();
                    }
                });
                QThread::msleep(ulong(PausaConfirmacaoMs()));
                NaJanela([this] {
                    if (QWidget *painel = etiqueta.pnlConfirmaPesagem)
                        painel->setVisible(false);
                });
            } else {
                etiqueta.retornoValidacaoTesteira = false;
            }
        }
    } catch (const std::exception &e) {
        // A step outside the handled ones failed: the run ends here.
        qCWarning(lcEtiqueta).noquote() << "label job aborted:" << e.what();
        etiqueta.retornoValidacaoTesteira = false;
        if (mensagemSincronizada.isEmpty())
            mensagemSincronizada = QString::fromUtf8(e.what());
    }
    if (FIdPendente > 0 && tentada && !registrada)
        RegistrarPendente(false);
    FConclusao->Concluir(etiqueta.retornoValidacaoTesteira);
    if (porta)
        TravaImpressao->Leave();
}

void TGeraEtiquetaTesteira::RegistrarPendente(bool impressa)
{
    const QString motivo =
        mensagemSincronizada.isEmpty() ? QStringLiteral("Etiqueta não impressa") : mensagemSincronizada;
    if (!impressa)
        qCWarning(lcEtiqueta).noquote()
            << "the label of box" << etiqueta.numeroCaixa << "was not printed; it stays pending:" << motivo;
    try {
        // A busy or restarting database is waited for, as for the label itself: a printed
        // label left pending would print again.
        for (int tentativa = 1;; ++tentativa) {
            try {
                if (impressa)
                    EtiquetasPendentes::MarcarImpressa(FIdPendente, dataBaseNameThread);
                else
                    EtiquetasPendentes::RegistrarFalha(FIdPendente, motivo, dataBaseNameThread);
                return;
            } catch (const platform::DatabaseError &e) {
                if (!e.transient() || tentativa >= TentativasBanco)
                    throw;
                QThread::msleep(1000);
            }
        }
    } catch (const std::exception &e) {
        // The row keeps its last state: a label printed but not marked prints again at the next
        // start rather than never.
        qCWarning(lcEtiqueta).noquote()
            << "the label job of box" << etiqueta.numeroCaixa << "could not be recorded as"
            << (impressa ? "printed:" : "failed:") << e.what();
    }
}

bool TGeraEtiquetaTesteira::ImprimirEtiqueta(bool secundaria)
{
    double chave = etiqueta.idLayoutImpressao;
    if (secundaria) {
        if (std::trunc(etiqueta.idLayoutImpressaoSecundaria) < 1)
            return true;
        chave = etiqueta.idLayoutImpressaoSecundaria;
    }
    const QString id = TextoIdLayout(chave);

    Query layout(dataBaseNameThread);
    layout.setSql(SqlLayout());
    layout.paramByName(QStringLiteral("ID_LAYOUT")).setFloat(chave);
    layout.open();
    if (layout.eof()) {
        Mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + id + QStringLiteral(")!"),
                 20, true);
        FAbortar = true;
        etiquetaImpressa = false;
        return false;
    }
    const QString sql = layout.fieldByName(QStringLiteral("SQL")).asString();
    const QString descricao = layout.fieldByName(QStringLiteral("DESCRICAO")).asString();
    const bool novo = layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asInteger() == 1;
    const bool ativo = layout.fieldByName(QStringLiteral("ATIVO")).asInteger() != 0;
    layout.close();

    if (novo) {
        TParametrosEtiquetaList lista;
        try {
            PreencherParametrosEtiqueta(lista, etiqueta, sql, dataBaseNameThread);
            QByteArray enviado;
            etiquetaImpressa = ImprimirEtiquetaZPL(lista, etiqueta.portaImpressora, etiqueta.sqlFixaImpressao,
                                                   {}, chave, dataBaseNameThread, &enviado);
            // The window shows the box's own label: a secondary layout would
            // take its place under the same number, and a job of no line (an
            // error label, numbered by its record) is no box's.
            if (etiquetaImpressa && !secundaria && !enviado.isEmpty() && etiqueta.idLinhaProducao != 0)
                TEtiquetasImpressas::instancia()->Registrar(etiqueta.idLinhaProducao, etiqueta.numeroCaixa,
                                                            enviado,
                                                            EtiquetasPendentes::Serializar(etiqueta));
        } catch (const std::exception &e) {
            Mensagem(QString::fromUtf8(e.what()), 20, true);
            etiquetaImpressa = false;
        }
        return etiquetaImpressa;
    }
    etiquetaImpressa = ImprimirLayoutAntigo(chave, descricao, sql, ativo);
    return etiquetaImpressa;
}

bool TGeraEtiquetaTesteira::ImprimirLayoutAntigo(double chave, const QString &descricao, const QString &sql,
                                                 bool ativo)
{
    const QString id = TextoIdLayout(chave);
    bool impresso = false;
    QString arquivo;
    QByteArray conteudo; // the file's bytes: what is printed
    bool arquivoCriado = false;
    bool arquivoCompleto = false;
    const auto mostrador = [this](const QString &texto, int fonte, bool som) { Mensagem(texto, fonte, som); };
    try {
        const QString pasta = PastaEtiquetas();
        if (!QDir().mkpath(pasta))
            throw platform::Error(QStringLiteral("Não foi possível criar a pasta ") + pasta);
        const QString base = pasta + QStringLiteral("etiqueta_") + NomeSeguro(etiqueta.numeroCaixa);
        arquivo = base;
        for (int i = 0; i < 11 && QFile::exists(arquivo); ++i)
            arquivo = base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_hh_mm_ss"));
        if (QFile::exists(arquivo))
            throw platform::Error(QStringLiteral("Arquivo de etiqueta já existe: ") + arquivo);
        if (!ativo) {
            Mensagem(QStringLiteral("O Layout Informado(") + id +
                         QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                     20, true);
            throw platform::Error(QStringLiteral("Layout inativo"));
        }
        const TSaidaLayoutAntigo saida = RenderizarLayoutAntigo(chave, sql, etiqueta, dataBaseNameThread);
        Impressaodll = saida.unicode;
        if (saida.unicode) {
            try {
                EnviarParaPortaImpressora(saida.texto, etiqueta.portaImpressora);
                impresso = true;
            } catch (const std::exception &e) {
                qCWarning(lcEtiqueta).noquote() << "label not printed:" << e.what();
            }
        } else {
            QFile f(arquivo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw platform::Error(f.errorString());
            arquivoCriado = true;
            const platform::CodePage pagina = platform::CodePage::ansi();
            for (const QString &linha : saida.linhas)
                conteudo += pagina.encode(linha) + "\r\n";
            if (f.write(conteudo) != conteudo.size() || !f.flush())
                throw platform::Error(f.errorString());
            arquivoCompleto = true;
        }
    } catch (const TLayoutSemDados &e) {
        Mensagem(e.message(), 20, true);
    } catch (const std::exception &e) {
        Mensagem(QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r") + id +
                     QStringLiteral(" - ") + descricao + QStringLiteral("!\r\r") +
                     QString::fromUtf8(e.what()),
                 9, true);
    }
    if (chave != 0) {
        try {
            RegistraUsoLayout(dataBaseNameThread, chave);
        } catch (const std::exception &e) {
            qCWarning(lcEtiqueta).noquote() << "layout use not recorded:" << e.what();
        }
    }
    // Printed from the bytes written, never read back from the file's name.
    if (arquivoCompleto) {
        impresso = etiqueta.usaSpoolImpressora
                       ? ImprimirEtiquetaSpool(conteudo, QFileInfo(arquivo).fileName(), {}, mostrador) == 0
                       : !ImprimirEtiquetaPorta(conteudo, etiqueta.portaImpressora, mostrador);
    }
    // Only the file this label wrote goes: a name still taken is someone else's.
    if (arquivoCriado)
        QFile::remove(arquivo);
    Impressaodll = false;
    return impresso;
}
