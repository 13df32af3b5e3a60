/*
 * Looks pre-labels up by numeric or alphanumeric id and tells whether a box of one was already
 * recorded. The constructor gives the four queries their SQL once; from then on a method binds its
 * one parameter and takes the first row through PrimeiraLinha. The queries are members shared by
 * the object's calls, so a method has to bind its value before it reads.
 */
#include "station/dados/U_PreEtiquetasSql.h"

#include "station/ciclo/U_CamposCiclo.h"
#include "station/dados/U_CicloSql.h"
#include "station/dados/U_ConsultaLinhas.h"

TPreEtiquetasSql::TPreEtiquetasSql()
{
    Q_PreEtiqueta.setSql(SqlPreEtiqueta());
    Q_PreEtiquetaAlfa.setSql(SqlPreEtiquetaAlfa());
    Q_CaixaJaRegistrada.setSql(SqlCiclo::CaixaJaRegistrada());
    Q_PreEtiquetaLinha.setSql(SqlCiclo::PreEtiquetaLinha());
}

QString TPreEtiquetasSql::SqlPreEtiqueta()
{
    return QStringLiteral(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
        "  from ORVEX_PCP.PRE_ETIQUETA pe\n"
        " where pe.id_pre_etiqueta = :id_pre_etiqueta");
}

QString TPreEtiquetasSql::SqlPreEtiquetaAlfa()
{
    return QStringLiteral(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
        "  from ORVEX_PCP.PRE_ETIQUETA pe\n"
        " where pe.id_alfa = :vIdAlfanumerico");
}

std::optional<TPreEtiquetasSql::TPreEtiquetaAlfa> TPreEtiquetasSql::PorIdAlfa(const QString &idAlfa)
{
    Q_PreEtiquetaAlfa.paramByName(QStringLiteral("vIdAlfanumerico"))
        .setText(idAlfa.isEmpty() ? QStringLiteral("0") : idAlfa);
    const QVariantMap pre = PrimeiraLinha(Q_PreEtiquetaAlfa);
    // A missing row and a row with a null id both end as nullopt, so the caller needs a single
    // test for "no such pre-label".
    if (pre.isEmpty() || Campo(pre, "ID_PRE_ETIQUETA").isNull())
        return std::nullopt;
    return TPreEtiquetaAlfa{qlonglong(Campo(pre, "ID_PRE_ETIQUETA").toDouble()),
                            Campo(pre, "ID_LINHA_PRODUCAO").toDouble()};
}

std::optional<double> TPreEtiquetasSql::Linha(qlonglong id)
{
    Q_PreEtiqueta.paramByName(QStringLiteral("id_pre_etiqueta")).setValue(QVariant(id));
    const QVariantMap pre = PrimeiraLinha(Q_PreEtiqueta);
    if (pre.isEmpty() || Campo(pre, "ID_PRE_ETIQUETA").isNull())
        return std::nullopt;
    // A pre-label found with a null line gives 0 here, not nullopt: nullopt is kept for a
    // pre-label that was not found.
    return Campo(pre, "ID_LINHA_PRODUCAO").toDouble();
}

bool TPreEtiquetasSql::JaRegistrada(double id)
{
    Q_CaixaJaRegistrada.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(id);
    return !PrimeiraLinha(Q_CaixaJaRegistrada).isEmpty();
}

QVariantMap TPreEtiquetasSql::ComLinha(double id)
{
    Q_PreEtiquetaLinha.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(id);
    return PrimeiraLinha(Q_PreEtiquetaLinha);
}
