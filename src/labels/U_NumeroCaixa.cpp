/*
 * Builds box numbers from a database sequence, the company's numeric picture and, where the
 * company asks for it, the line's factory code. GerarNumeroCaixa collects these from the database
 * and stores the factory code in the job, then ComporNumeroCaixa joins them without any database
 * access. NovoNumeroParaEtiqueta only decides whether a label needs a new number.
 */
#include "U_NumeroCaixa.h"

#include "platform/db/query.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <cmath>

using platform::db::Query;

QString ComporNumeroCaixa(qlonglong sequencia, const TParametroNumeroCaixa &parametro,
                          const QString &codigoFabrica)
{
    // With the default picture, sequence value 1234 gives "00001234"; with factory code 7 printed
    // as well, the result is "00001234007".
    const QString base = platform::formatPicture(
        parametro.formato.isEmpty() ? QStringLiteral("00000000") : parametro.formato, sequencia);
    if (!parametro.imprimeEmpresa)
        return base;
    // The factory code must read as a number: an empty or garbled code gives
    // no number at all rather than one that claims factory 000.
    bool ok = false;
    const double fabrica = platform::strToFloat(codigoFabrica.trimmed(), &ok);
    // The limit of 1e15 keeps the value well inside the range of qRound64 and small enough for a
    // double to hold whole numbers exactly.
    if (!ok || !std::isfinite(fabrica) || std::fabs(fabrica) > 1e15)
        return {};
    return base + platform::formatPicture(QStringLiteral("000"), qRound64(fabrica));
}

namespace SqlNumeroCaixa {

QString CodigoFabrica()
{
    return QStringLiteral(
        "select lp.codigo_fabrica from orvex_pcp.linha_producao lp where lp.id_linha_producao = "
        ":id_linha_producao");
}

QString ParametroNumeroEtiqueta()
{
    return QStringLiteral(
        "select p.formato_numero_caixa, e.sif, p.imprime_empresa from orvex_pcp.parametro_numero_etiqueta p, "
        "orvex_fis.empresa e where p.codigo_empresa = e.codigo_empresa and e.codigo_empresa = "
        ":codigo_empresa");
}

} // namespace SqlNumeroCaixa

QString GerarNumeroCaixa(TEtiqueta &etiqueta, const QString &databaseName)
{
    // Has its own try so that a failed look-up does not stop the numbering. A line that is not
    // found differs from a failure: it clears the job's factory code.
    try {
        Query q(databaseName);
        q.setSql(SqlNumeroCaixa::CodigoFabrica());
        q.paramByName(QStringLiteral("id_linha_producao")).setFloat(double(etiqueta.idLinhaProducao));
        q.open();
        etiqueta.codigoFabricaCodBar = q.eof() ? QString() : q.field(0).asString();
    } catch (const std::exception &) {
        // The job keeps the factory code it came with.
    }
    try {
        Query empresa(databaseName);
        empresa.setSql(SqlRotinas::BuscaValor(QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO"),
                                              QStringLiteral("CODIGO_EMPRESA"),
                                              QStringLiteral("ID_LINHA_PRODUCAO"), {}));
        // With 15 significant digits, a line id of up to 15 digits is written out in full, without
        // an exponent.
        empresa.paramByName(QStringLiteral("1"))
            .setText(QString::number(double(etiqueta.idLinhaProducao), 'g', 15));
        empresa.open();
        const QVariant codigoEmpresa = empresa.eof() ? QVariant() : empresa.field(0).value();

        TParametroNumeroCaixa parametro;
        Query p(databaseName);
        p.setSql(SqlNumeroCaixa::ParametroNumeroEtiqueta());
        p.paramByName(QStringLiteral("codigo_empresa")).setValue(codigoEmpresa);
        p.open();
        // Without a row the defaults stand: eight digits and no factory code.
        if (!p.eof()) {
            parametro.formato = p.fieldByName(QStringLiteral("FORMATO_NUMERO_CAIXA")).asString();
            parametro.imprimeEmpresa = p.fieldByName(QStringLiteral("IMPRIME_EMPRESA")).asInteger() == 1;
        }

        // Drawn last, so that a failure in the reads above does not use up a number.
        Query sequencia(databaseName);
        sequencia.setSql(
            SqlRotinas::ProximoSequencial(sequencia.dialect(), QStringLiteral("ORVEX_PCP.SQ_NUMERO_CAIXA")));
        sequencia.open();
        if (sequencia.eof())
            return {};
        return ComporNumeroCaixa(sequencia.field(0).asInteger(), parametro, etiqueta.codigoFabricaCodBar);
    } catch (const std::exception &) {
        return {};
    }
}

bool NovoNumeroParaEtiqueta(const TEtiqueta &etiqueta, int iteracao)
{
    // Tested first, so an exempt job stays exempt on its later labels too.
    if (etiqueta.numeroCaixa.toUpper() == QLatin1String("ISENTO"))
        return false;
    // A job that came with "123" keeps it for iteration 1 and gets a new number from iteration 2
    // on.
    return etiqueta.numeroCaixa.isEmpty() || iteracao > 1;
}
