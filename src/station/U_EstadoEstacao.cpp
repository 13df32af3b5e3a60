/*
 * Stamps monitoring lines with the time, keeps them under a mutex and signals them, and creates
 * the shared state with a deleter that leaves destruction to the object's own thread.
 */
#include "U_EstadoEstacao.h"

#include <QDateTime>

std::shared_ptr<TEstadoEstacao> TEstadoEstacao::Criar()
{
    return std::shared_ptr<TEstadoEstacao>(new TEstadoEstacao, [](TEstadoEstacao *e) { e->deleteLater(); });
}

void TEstadoEstacao::Monitorar(const QString &mensagem)
{
    if (!Monitorando.load())
        return;
    const QString linha =
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(": ") + mensagem;
    {
        // Released before the signal, so a directly connected slot can read the log without
        // deadlock.
        QMutexLocker lock(&FMutexLog);
        FLog << linha;
    }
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
    FLog.clear();
}
