/*
 * Keeps the station's monitoring log, which any reading thread may feed while the window reads it.
 * A line passes from Monitorar to the bounded list and the file under one mutex, then to the
 * window by signal.
 */
#include "station/ciclo/U_EstadoEstacao.h"

#include "shared/U_RotinasBanco.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

std::shared_ptr<TEstadoEstacao> TEstadoEstacao::Criar()
{
    // The constructor is private, hence the plain new. deleteLater leaves the destruction to the
    // event loop of the object's own thread, even when a reading thread drops the last reference.
    return std::shared_ptr<TEstadoEstacao>(new TEstadoEstacao, [](TEstadoEstacao *e) { e->deleteLater(); });
}

void TEstadoEstacao::Monitorar(const QString &mensagem)
{
    if (!Monitorando.load())
        return;
    const QDateTime agora = QDateTime::currentDateTime();
    const QString linha =
        agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(": ") + mensagem;
    {
        QMutexLocker lock(&FMutexLog);
        FLog << linha;
        // With 2000 lines kept, the 2001st pushes out the oldest one.
        if (FLog.size() > LinhasRecentes)
            FLog.remove(0, FLog.size() - LinhasRecentes);
        // After a failed open the pointer stays null, so the next line tries again.
        if (!FArquivoLog) {
            // Only in the user's private folder: a name another user could
            // make first would take the log, or point it at another file.
            QString motivo;
            const QString pasta = PastaTemporariaSistema(&motivo);
            const QString nome = pasta + QStringLiteral("logEsteira") +
                                 agora.toString(QStringLiteral("ddMMyyyy_HHmmss")) + QStringLiteral(".doc");
            auto arquivo = std::make_unique<QFile>(nome);
            // Appended: two runs that start within one second share the name.
            if (pasta.isEmpty())
                qCWarning(lcThread).noquote() << "cannot write the monitoring log:" << motivo;
            else if (arquivo->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
                FArquivoLog = std::move(arquivo);
            else
                qCWarning(lcThread) << "cannot write the monitoring log" << nome;
        }
        if (FArquivoLog) {
            FArquivoLog->write(linha.toUtf8() + '\n');
            FArquivoLog->flush();
        }
    }
    // Emitted after the mutex is released: a directly connected slot that calls LinhasMonitoradas
    // would otherwise deadlock on it.
    emit LinhaMonitorada(linha);
}

QStringList TEstadoEstacao::LinhasMonitoradas() const
{
    QMutexLocker lock(&FMutexLog);
    return FLog;
}

void TEstadoEstacao::LimparMonitoramento()
{
    QMutexLocker lock(&FMutexLog);
    // Clears only the lines in memory; the file keeps its own.
    FLog.clear();
}

void TEstadoEstacao::EncerrarArquivoMonitoramento()
{
    QMutexLocker lock(&FMutexLog);
    FArquivoLog.reset();
}
