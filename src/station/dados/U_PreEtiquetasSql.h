#pragma once

#include "platform/db/query.h"

#include <QVariantMap>
#include <optional>

// The pre-labels a box carries: whether one exists, on which line, and
// whether a box of it was already recorded.
class TPreEtiquetasSql
{
public:
    TPreEtiquetasSql();

    // The line of pre-label `id`; none when there is no such pre-label.
    std::optional<double> Linha(qlonglong id);
    struct TPreEtiquetaAlfa
    {
        qlonglong Id = 0;
        double Linha = 0;
    };
    // The pre-label whose alphanumeric id is `idAlfa` ("0" when empty), with its line.
    std::optional<TPreEtiquetaAlfa> PorIdAlfa(const QString &idAlfa);
    // A box of pre-label `id` was already recorded.
    bool JaRegistrada(double id);
    // The pre-label with its line's company; empty when there is none.
    QVariantMap ComLinha(double id);

    static QString SqlPreEtiqueta();
    static QString SqlPreEtiquetaAlfa();

private:
    platform::db::Query Q_PreEtiqueta, Q_PreEtiquetaAlfa, Q_CaixaJaRegistrada, Q_PreEtiquetaLinha;
};
