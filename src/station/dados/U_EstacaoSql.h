#pragma once

#include "platform/db/query.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform::ui {
class RecordTableModel;
}

// What the station window reads from the database: the user's lines, the
// chosen line's processes, its company's parameters, the yield setting and the
// server's clock.
// Each statement is set up once and binds its own values; none stays open
// after a call, since an open one would pin its snapshot of the database.
class TEstacaoSql
{
public:
    explicit TEstacaoSql(const QString &banco = QStringLiteral("Data_Base"));

    // The user's active automated lines, with the synthetic "TODAS", by description.
    void Linhas(platform::ui::RecordTableModel &modelo);
    // The same lines, Aplipack conveyors only.
    void LinhasAplipack(platform::ui::RecordTableModel &modelo);
    // The production parameters of a company, field names in upper case;
    // empty when the company has none.
    QVariantMap Parametros(const QVariant &codigoEmpresa);
    // The line's processes whose output is weighed by hand, in sequence.
    void Processos(platform::ui::RecordTableModel &modelo, const QVariant &idLinha);
    // The ERP's "utiliza_rendimento" setting; 0 when it is not set.
    int UtilizaRendimento();
    QDateTime DataHoraServidor();

private:
    platform::db::Query FLinhas, FLinhasAplipack, FParametros, FProcessos, FRendimento, FDataHora;
};
