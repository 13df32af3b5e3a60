/*
 * Offers the values of a label job as named, typed parameters for a layout's data query, and binds
 * such values to a statement. ParametrosOferecidos finds the placeholders in the SQL and works out
 * only the values they ask for, some through a database look-up. PreencherParametrosEtiqueta
 * copies the set for printer templates into a list that owns its items, and VincularParametro
 * converts a value to its declared type. The `layoutAntigo` flag changes which names are offered
 * and the form of a few values.
 */
#include "U_ParametrosEtiqueta.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"

#include <QLocale>
#include <QSet>

using platform::db::Param;
using platform::db::Query;

int TParametrosEtiquetaList::Add(TParametrosEtiqueta *item)
{
    // The list's smart pointer takes ownership of `item`, so the caller must not delete it.
    FItens.emplace_back(item);
    return int(FItens.size()) - 1;
}

TParametrosEtiqueta *TParametrosEtiquetaList::Get(int index) const
{
    // Checked while the index is still signed: cast to size_t, -1 would become a huge position.
    if (index < 0 || index >= Count())
        throw platform::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FItens[size_t(index)].get();
}

TParametrosEtiqueta *TParametrosEtiquetaList::GetParam(const QString &nome) const
{
    const QLocale locale;
    // Both names are raised to upper case by the default locale's rules. The first match wins, and
    // the returned pointer still belongs to the list.
    const QString procurado = locale.toUpper(nome);
    for (const auto &item : FItens) {
        if (locale.toUpper(item->nome) == procurado)
            return item.get();
    }
    return nullptr;
}

namespace {

QVariant Buscar(const QString &databaseName, const QString &tabela, const QString &campo,
                const QString &chave, const QVariant &valor)
{
    // The key is bound as text to the parameter named "1". Only the first row is read, and no row
    // gives an invalid variant.
    Query q(databaseName);
    q.setSql(SqlRotinas::BuscaValor(tabela, campo, chave, {}));
    q.paramByName(QStringLiteral("1")).setText(valor.toString());
    q.open();
    return q.eof() ? QVariant() : q.field(0).value();
}

QVariant Numero(long double v)
{
    // QVariant has no constructor for long double, so the weights are narrowed to double here.
    return QVariant(double(v));
}

QVariant DataHora(const QDateTime &d)
{
    // An unset date becomes an empty variant, which VincularParametro binds as NULL instead of
    // refusing it as a bad date.
    return d.isValid() ? QVariant(d) : QVariant();
}

// Empty text counts as empty, but zero does not, since its text is "0".
bool Vazio(const QVariant &v)
{
    return v.isNull() || !v.isValid() || v.toString().isEmpty();
}

} // namespace

QList<TParametrosEtiqueta> ParametrosOferecidos(const TEtiqueta &e, const QString &sql,
                                                const QString &databaseName, bool layoutAntigo)
{
    // Placeholders are stored in upper case, so ":peso" matches "PESO"; the names offered below
    // must therefore be written in upper case. A placeholder used twice still yields one
    // parameter.
    QSet<QString> presentes;
    for (const QString &p : Query::placeholders(sql))
        presentes.insert(p.toUpper());

    QList<TParametrosEtiqueta> saida;
    // `valor` is a function, called only when the statement has the placeholder. A layout without
    // MAQUINA, for instance, causes no look-up of the station.
    auto oferecer = [&](const char *nome, quint8 tipo, auto valor) {
        const QString n = QString::fromLatin1(nome);
        if (presentes.contains(n))
            saida.append({n, valor(), tipo});
    };
    auto empresaDaLinha = [&]() -> QVariant {
        if (e.idLinhaProducao == 0)
            return e.codigoEmpresa;
        const QVariant v =
            Buscar(databaseName, QStringLiteral("ORVEX_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                   QStringLiteral("ID_LINHA_PRODUCAO"), double(e.idLinhaProducao));
        return layoutAntigo && Vazio(v) ? e.codigoEmpresa : v;
    };

    oferecer("ID_LOTE_ENTRADA", tdFloat, [&] { return e.idLoteEntrada; });
    oferecer("NUMERO_CAIXA", tdString, [&] { return QVariant(e.numeroCaixa); });
    oferecer("ID_IDIOMA", tdFloat, [&] { return e.idIdioma; });
    oferecer("MAQUINA", tdString, [&] {
        const QVariant v =
            Buscar(databaseName, QStringLiteral("ORVEX_PCP.PARAMETRO_BALANCA"),
                   QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"), NomeEstacao());
        // Old-style layouts take the machine's key as text.
        return layoutAntigo && !v.isNull() ? QVariant(TextoValorParametro(v)) : v;
    });
    oferecer("DATA_IMPRESSA", tdDateTime, [&] { return DataHora(e.dataImpressa); });
    oferecer("DATA_PRODUCAO", tdDateTime, [&] { return DataHora(e.dataProducao); });
    // The production date under a second name, offered to printer templates only.
    if (!layoutAntigo)
        oferecer("DATA", tdDateTime, [&] { return DataHora(e.dataProducao); });
    // Carries the net weight, the same value as PESO_LIQUIDO below.
    oferecer("PESO", tdFloat, [&] { return Numero(e.pesoLiquido); });
    oferecer("NUMERO_LOTE", tdFloat, [&] { return QVariant(e.numeroLote); });
    oferecer("DATA_VALIDADE", tdDateTime, [&] {
        // Old-style layouts get the expiry date at midnight: 14:30 on a day becomes 00:00 of that
        // day. Printer templates keep the time.
        if (!layoutAntigo || !e.dataValidade.isValid())
            return DataHora(e.dataValidade);
        return QVariant(QDateTime(e.dataValidade.date(), QTime(0, 0)));
    });
    oferecer("QUANTIDADE", tdFloat, [&] { return QVariant(double(e.qtdPC)); });
    oferecer("CODIGO_PRODUTO", tdString, [&] { return QVariant(e.codigoProduto); });
    oferecer("TARA_CAIXA", tdFloat, [&] { return Numero(e.taraCaixa); });
    oferecer("TARA_EMBALAGEM", tdFloat, [&] { return Numero(e.taraEmbalagem); });
    oferecer("PESO_BRUTO", tdFloat, [&] { return Numero(e.pesoBruto); });
    oferecer("PESO_LIQUIDO", tdFloat, [&] { return Numero(e.pesoLiquido); });
    oferecer("SEQUENCIAL_PRODUTO", tdFloat, [&] { return QVariant(e.sequencialProduto); });
    oferecer("CODIGO_EMPRESA", tdFloat, empresaDaLinha);
    oferecer("EMPRESA", tdFloat, empresaDaLinha);
    oferecer("CLIENTE", tdFloat, [&] { return e.codigoCliente; });
    oferecer("CODIGO_FABRICA", tdString, [&] { return QVariant(e.codigoFabricaCodBar); });
    oferecer("PRODUTO_SIMILAR", tdString, [&] { return e.codigoProdutoSimilar; });
    oferecer("SEQUENCIAL_PRODUTO_SIMILAR", tdFloat, [&] { return e.sequencialProdutoSimilar; });
    oferecer("ID_CARCACA_PESAGEM", tdFloat, [&] { return e.idCarcacaPesagem; });
    oferecer("CRACHA", tdString, [&] { return QVariant(e.cracha); });
    oferecer("DATA_ABATE", tdDateTime, [&] { return e.dataAbate; });
    oferecer("EMPRESA_CONECTADA", tdFloat, [&] { return EmpresaAtual(); });
    oferecer("ID_PALLET", tdFloat, [&] { return e.idPallet; });
    oferecer("ID_GANCHEIRA", tdFloat, [&] { return e.idGancheira; });
    oferecer("BANDA", tdInteger, [&] { return QVariant(e.banda); });
    // An old-style statement that uses one of these names gets no parameter for it from this
    // function.
    if (!layoutAntigo) {
        oferecer("RASTREABILIDADE", tdString, [&] { return QVariant(e.rastreabilidade); });
        oferecer("ID_TABELA_PCP", tdFloat, [&] { return e.idTabelaPcp; });
        oferecer("ID_ITEM_TABELA_PCP", tdFloat, [&] { return e.idItemTabelaPcp; });
    }
    return saida;
}

void PreencherParametrosEtiqueta(TParametrosEtiquetaList &lista, const TEtiqueta &etiqueta,
                                 const QString &sql, const QString &databaseName)
{
    // The fixed `false` selects the rules for printer templates. Each parameter is copied to the
    // heap, and the list takes over the copy.
    for (const TParametrosEtiqueta &p : ParametrosOferecidos(etiqueta, sql, databaseName, false))
        lista.Add(new TParametrosEtiqueta(p));
}

QString TextoValorParametro(const QVariant &valor)
{
    if (valor.isNull() || !valor.isValid())
        return {};
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". Values from 1e15 up come
    // out with an exponent.
    if (valor.typeId() == QMetaType::Double)
        return QString::number(valor.toDouble(), 'g', 15);
    if (valor.typeId() == QMetaType::QDateTime)
        return valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return valor.toString();
}

void VincularParametro(Param &param, quint8 tipoDados, const QVariant &valor)
{
    // Always throws, so the code after a call to it can rely on the check having passed.
    const auto falha = [&] {
        throw platform::Error(
            QStringLiteral("Could not convert variant to parameter type %1").arg(tipoDados));
    };
    // The type is checked before the null test, so an unknown type fails even when the value is
    // empty.
    if (tipoDados != tdString && tipoDados != tdInteger && tipoDados != tdFloat && tipoDados != tdDateTime)
        falha();
    if (valor.isNull() || !valor.isValid()) {
        param.setNull();
        return;
    }
    bool ok = false;
    switch (tipoDados) {
    case tdString:
        // Doubles are written with the same 15 digits as in TextoValorParametro, rather than with
        // QVariant's own conversion.
        param.setText(valor.typeId() == QMetaType::Double ? QString::number(valor.toDouble(), 'g', 15)
                                                          : valor.toString());
        return;
    case tdInteger: {
        const double d = valor.toDouble(&ok);
        // `d != d` is true only for NaN. The bounds lie just inside the 64-bit range (about
        // 9.22e18), so the rounding cannot overflow; 2.5 is bound as 3.
        if (!ok || d != d || d > 9.2e18 || d < -9.2e18)
            falha();
        param.setInteger(qRound64(d));
        return;
    }
    case tdFloat: {
        const double d = valor.toDouble(&ok);
        if (!ok)
            falha();
        param.setFloat(d);
        return;
    }
    // Only tdDateTime gets here, since the check at the top refused every other type. A plain date
    // is taken at midnight and text must be in ISO form; a value of another type leaves `d`
    // invalid and fails below.
    default: {
        QDateTime d;
        if (valor.typeId() == QMetaType::QDateTime)
            d = valor.toDateTime();
        else if (valor.typeId() == QMetaType::QDate)
            d = QDateTime(valor.toDate(), QTime(0, 0));
        else if (valor.typeId() == QMetaType::QString)
            d = QDateTime::fromString(valor.toString(), Qt::ISODate);
        if (!d.isValid())
            falha();
        param.setDateTime(d);
        return;
    }
    }
}
