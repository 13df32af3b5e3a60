#include "U_Biblioteca.h"

#include "labels/U_EstadoImpressora.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/settings.h"
#include "platform/ui/guard.h"
#include "platform/ui/messages.h"
#include "shared/U_Datamodule_Library.h"
#include "shared/U_Erro.h"
#include "shared/U_RotinasBanco.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ListaAlarmes.h"
#include "station/janela/U_ProducaoAutomatizada.h"
#include "windows/U_ProcessarContabilizacaoInconsistencia.h"

#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBiblioteca, "producao.library", QtInfoMsg)

TAplicacaoBiblioteca *AplicacaoBiblioteca = nullptr;

namespace {

// A host without Qt of its own gets the library's application object, whose
// event dispatch hands every escaping exception to the handler.
class TAplicacaoQt : public QApplication
{
public:
    TAplicacaoQt() : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override
    {
        bool resultado = false;
        platform::ui::runGuarded([&] { resultado = QApplication::notify(receiver, event); });
        return resultado;
    }

private:
    static inline int argc = 1;
    static inline char nome[] = "producao";
    static inline char *argv[] = {nome, nullptr};
};

} // namespace

void InicializarBiblioteca()
{
    if (AplicacaoBiblioteca)
        return;
    if (!QCoreApplication::instance())
        new TAplicacaoQt;
    AplicacaoBiblioteca = new TAplicacaoBiblioteca;
    AplicacaoBiblioteca->setObjectName(QStringLiteral("AplicacaoBiblioteca"));
    F_Erro = new TF_Erro;
    RegistrarRevisaoInconsistenciasContabeis();
    DataModule_Library = new TDataModule_Library(AplicacaoBiblioteca);
    platform::loadFormatSettings();
    auto formato = platform::formatSettings();
    formato.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    platform::setFormatSettings(formato);
}

int IdiomaDosParametros(const QString &valor)
{
    bool ok = false;
    const int idioma = valor.trimmed().toInt(&ok);
    return ok ? idioma : 1;
}

void Biblioteca::DBSync(const QString &conexaoHost)
{
    InicializarBiblioteca();
    // 1. Qt needs no hidden window for the application object.
    // 2. From here on unhandled errors reach the error dialog.
    AplicacaoBiblioteca->tratadorInstalado = true;
    platform::ui::setExceptionHandler([](std::exception_ptr erro) { TratarExcecao(erro); });
    auto &db = DataModule_Library->Database1;
    // 3-4. Adopt the host's connection.
    db.closeDatasets();
    db.close();
    db.attach(conexaoHost);
    // 5. The parameters the host left for us in the session table.
    const QString parametros = LeParametrosSessao();
    // 6-8. The parameter list cannot change while attached.
    db.detach();
    db.setParams(parametros.isEmpty() ? QStringList() : parametros.split(QLatin1Char('\n')));
    db.attach(conexaoHost);
    // 9. The user's language.
    if (!DataModule_Library->siLangDispatcher_Main.setActiveLanguage(
            IdiomaDosParametros(db.param(QStringLiteral("LANGUAGE")))))
        DataModule_Library->siLangDispatcher_Main.setActiveLanguage(1);
    // Connections of other threads repeat the company the host's session is on.
    DataModule_Library->LembrarEmpresaSessao(EmpresaAtual());
    qCInfo(lcBiblioteca) << "synchronised with the host connection" << conexaoHost;
}

bool RelogiosDivergentes(const QDateTime &servidor, const QDateTime &local)
{
    constexpr qint64 oitavoDeDia = 3 * 60 * 60 * 1000; // 0.125 day
    const qint64 diferenca = servidor.msecsTo(local);
    return diferenca < -oitavoDeDia || diferenca > oitavoDeDia;
}

bool MostrarProducaoAutomatizada(TF_ProducaoAutomatizada *janela, bool modal)
{
    if (!modal) {
        janela->setAttribute(Qt::WA_DeleteOnClose);
        janela->show();
        return true;
    }
    struct Destruir
    {
        TF_ProducaoAutomatizada *janela;
        ~Destruir() { delete janela; }
    } destruir{janela};
    if (RelogiosDivergentes(DataHoraServidor(), QDateTime::currentDateTime())) {
        platform::ui::MessageService::show(
            {QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
             QStringLiteral("Aviso"), platform::ui::MessageIcon::Warning});
        return false;
    }
    janela->setWindowModality(Qt::ApplicationModal);
    QEventLoop laco;
    QObject::connect(janela, &TF_ProducaoAutomatizada::fechado, &laco, &QEventLoop::quit);
    janela->show();
    laco.exec();
    return true;
}

void Biblioteca::Ex_F_ProducaoAutomatizada(bool modal)
{
    InicializarBiblioteca();
    auto *janela = new TF_ProducaoAutomatizada;
    F_ProducaoAutomatizada = janela;
    MostrarProducaoAutomatizada(janela, modal);
}

void Biblioteca::LibExit()
{
    // Nobody answers a message while the library closes: what a thread
    // still at work has to say goes to the log, and it goes on.
    platform::ui::MessageService::installAlarmSink(&AlarmesNoLog());
    // Labels held for a printer that reported a fault go first: a reading
    // thread may be waiting for its error label.
    TEstadoImpressora::Encerrar();
    // A reading thread still at work uses the data module's connection:
    // it finishes (or undoes) its box before anything is freed.
    const bool leituraEncerrada = TThreadLeitura::EncerrarTodas();
    // Recorded boxes still waiting for their labels get them, for a while.
    TGeraEtiquetaTesteira::Encerrar(
        qMax(0, platform::Settings::value(QStringLiteral("labels/shutdownWaitMs"), 60000).toInt()));
    const bool etiquetasEncerradas = TGeraEtiquetaTesteira::ThreadsAtivas() == 0;
    platform::ui::setExceptionHandler(nullptr);
    if (!leituraEncerrada || !etiquetasEncerradas) {
        // Every wait above is bounded; a thread stuck beyond them (a driver
        // call that never returns) must not find its data freed under it.
        qCCritical(lcBiblioteca) << "closing with a thread still at work: the data module is left in place";
        return;
    }
    platform::ui::MessageService::installAlarmSink(nullptr);
    if (TF_Erro *erro = F_Erro) {
        F_Erro = nullptr;
        delete erro;
    }
    if (TDataModule_Library *dm = DataModule_Library) {
        DataModule_Library = nullptr;
        delete dm;
    }
    delete AplicacaoBiblioteca;
    AplicacaoBiblioteca = nullptr;
}

void TratarExcecao(std::exception_ptr erro)
{
    if (AplicacaoBiblioteca && AplicacaoBiblioteca->tratadorInstalado && F_Erro) {
        try {
            F_Erro->Translate(erro);
            return;
        } catch (...) {
        }
    }
    try {
        std::rethrow_exception(erro);
    } catch (const platform::SilentAbort &) {
        return;
    } catch (...) {
    }
    qCCritical(lcBiblioteca).noquote() << platform::messageOf(erro);
}

void TratarExcecaoAtual()
{
    TratarExcecao(std::current_exception());
}
