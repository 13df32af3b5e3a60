#pragma once

#include <QString>
#include <QVariantMap>

// The rows of the station window that a reading thread works with, copied
// when the station starts (the window keeps them fixed while it runs anyway).
struct TInstantaneoEstacao
{
    QVariantMap Empresa;       // the chosen line (Q_Empresa's current row)
    QVariantMap Parametros;    // Q_Parametros
    QVariantMap Processo;      // Q_Processo's current row (empty when none)
    QVariantMap LinhaAplipack; // first row of Q_ValidaTodasLinhasAplipack (empty when none)
    QString NomeEstacao;       // edtestacao
    QVariantMap LinhaProducao; // the chosen line as the reading thread read it at its set-up (empty: none)
    QVariant valor(const QVariantMap &linha, const QString &campo) const
    {
        return linha.value(campo.toUpper());
    }
};
