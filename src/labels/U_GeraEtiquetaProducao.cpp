#include "U_GeraEtiquetaProducao.h"

#include "U_EtiquetaZPL.h"
#include "U_EtiquetasPendentes.h"
#include "U_FilaEtiquetas.h"
#include "U_LayoutEtiquetaSql.h"
#include "U_LinguagemEtiqueta.h"
#include "U_NumeroCaixa.h"
#include "U_TravaImpressao.h"

#include "platform/errors.h"
#include "platform/settings.h"
#include "shared/U_MensagemPadrao.h"
#include "shared/U_RotinasBanco.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <optional>

Q_LOGGING_CATEGORY(lcEtiqueta, "producao.labels.thread", QtInfoMsg)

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

void TConclusaoEtiqueta::Terminar()
{
    m_terminar = true;
    // A job held for its printer goes at once, without printing.
    TFilaEtiquetas::Acordar();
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

int PausaConfirmacaoMs()
{
    bool ok = false;
    const int ms = platform::Settings::value(QStringLiteral("labels/confirmationPauseMs"), 800).toInt(&ok);
    return ok && ms >= 0 ? ms : 800;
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
    if (!TFilaEtiquetas::Enfileirar(std::move(job), !NaFilaDaPorta(etq), idPendente))
        return nullptr;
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
    return TFilaEtiquetas::JobsPendentes();
}

bool TGeraEtiquetaTesteira::AguardarVaga(int limite, const std::atomic<bool> &parar)
{
    return TFilaEtiquetas::AguardarVaga(limite, parar);
}

void TGeraEtiquetaTesteira::Encerrar(int ms)
{
    TFilaEtiquetas::Encerrar(ms);
}

int TGeraEtiquetaTesteira::ThreadsAtivas()
{
    return TFilaEtiquetas::ThreadsAtivas();
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta &etq,
                                             std::shared_ptr<TConclusaoEtiqueta> conclusao, double idPendente)
    : etiqueta(etq), FConclusao(std::move(conclusao)), FIdPendente(idPendente)
{
    etiqueta.Q_ParametrosAdicionais = nullptr;
    etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
    etiqueta.etiquetaInterna = false;
    FPassosJanela = !etq.BarraProgressao.isNull() || !etq.BarraStatus.isNull() || etq.Q_Rastreabilidade ||
                    etq.Q_Resumo || etq.Q_BuscaPallet || etq.Q_SaldoProducao ||
                    !etq.pnlConfirmaPesagem.isNull();
    dataBaseNameThread =
        etq.dataBaseName.trimmed().isEmpty() ? QStringLiteral("data_base") : etq.dataBaseName.trimmed();
}

void TGeraEtiquetaTesteira::NaJanela(const std::function<void()> &passo)
{
    // Every window step touches only the parts the job names: with none, a
    // trip to the window's thread would only delay the label.
    if (!FPassosJanela)
        return;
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
                // No pause is no sleep at all: even a sleep of nothing gives the
                // core away, and on a busy machine gets it back late.
                if (const int pausa = PausaConfirmacaoMs(); pausa > 0)
                    QThread::msleep(ulong(pausa));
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
    const std::optional<TLayoutEtiqueta> layout = TLayoutEtiquetaSql(dataBaseNameThread).Layout(chave);
    if (!layout) {
        Mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + TextoIdLayout(chave) +
                     QStringLiteral(")!"),
                 20, true);
        FAbortar = true;
        etiquetaImpressa = false;
        return false;
    }
    TImpressaoEtiqueta impressao{
        etiqueta,
        dataBaseNameThread,
        secundaria,
        [this](const QString &texto, int fonte, bool som) { Mensagem(texto, fonte, som); },
        {}};
    etiquetaImpressa = LinguagemDoLayout(*layout).Imprimir(chave, *layout, impressao);
    return etiquetaImpressa;
}
