/*
 * Runs the day's box statement in two ways: from midnight with an id mark of 0, or from the
 * creation time of the first newer record with the last seen id as the mark. Both paths go through
 * Ler(), which binds the parameters, finds the columns by name and turns rows into TCaixaLista.
 * Caixas() leaves behind the day, line and mark that Novas() works from, so it has to run first.
 * Null database values stay apart from zero and from empty text all the way to the list.
 */
#include "U_ConsultaCaixas.h"

#include "U_ProducaoAutomatizadaSql.h"

#include <algorithm>

using platform::db::Field;
using platform::db::Query;

namespace {

// On an empty table max() still returns one row, holding null.
const QString UltimoId = QStringLiteral("select max(pa.ID_PRODUCAO_AUTOMATICA) ULTIMO_ID\n"
                                        "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa");

// Walks the key past :ultimo_id only, so that it costs what was recorded since.
const QString Desde =
    QStringLiteral("select max(pa.ID_PRODUCAO_AUTOMATICA) ULTIMO_ID, min(pa.DATA_CRIACAO) DATA_INICIO\n"
                   "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa\n"
                   " where pa.ID_PRODUCAO_AUTOMATICA > :ultimo_id");

// Each value is an index into Campos, so the two lists must keep the same order and length.
enum Coluna
{
    Id,
    Registro,
    Serial,
    Produto,
    Descricao,
    PesoBruto,
    Tara,
    PesoLiquido,
    Qtd,
    OP,
    Numero,
    Mensagem
};
const char *const Campos[] = {"ID_PRODUCAO_AUTOMATICA",
                              "DATA_CRIACAO",
                              "ID_PRE_ETIQUETA",
                              "CODIGO_PRODUTO",
                              "DESCPRODUTO",
                              "PESO",
                              "TARA",
                              "PESO_LIQUIDO",
                              "QTD_PECAS",
                              "OP",
                              "NUMERO_CAIXA",
                              "MENSAGEM"};
constexpr int NumeroCampos = int(std::size(Campos));

// Builds the number digit by digit: "03" gives 0, then 0 * 10 + 3 = 3. Returns -1 at the first
// character that is not a digit, and the caller must make sure that de + n lies within the text.
int Digitos(const QString &t, int de, int n)
{
    int v = 0;
    for (int i = de; i < de + n; ++i) {
        const int d = t.at(i).unicode() - u'0';
        if (d < 0 || d > 9)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

// SQLite hands dates back as "yyyy-MM-dd HH:mm:ss": read directly, since a
// full day goes through here; anything else the general way.
QDateTime Quando(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        // The length and separators are checked first, so the fixed positions below never run past
        // the end of the text.
        if (t.size() == 19 && t.at(4) == u'-' && t.at(7) == u'-' && t.at(10) == u' ' && t.at(13) == u':' &&
            t.at(16) == u':') {
            const QDate dia(Digitos(t, 0, 4), Digitos(t, 5, 2), Digitos(t, 8, 2));
            const QTime hora(Digitos(t, 11, 2), Digitos(t, 14, 2), Digitos(t, 17, 2));
            // Values out of range, such as month 13 or hour 25, drop through to the general
            // conversion.
            if (dia.isValid() && hora.isValid())
                return QDateTime(dia, hora);
        }
    }
    return Field(QString(), v).asDateTime();
}

// A null must not become 0: a box without a tare is not a box with a tare of 0.
std::optional<double> Opcional(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

QString Texto(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

TConsultaCaixas::TConsultaCaixas(const QString &banco) : FDia(banco), FUltimo(banco), FDesde(banco)
{
    // The statements are set once here; later reads change just the parameters.
    FDia.setSql(SqlProducao::MainTable());
    FUltimo.setSql(UltimoId);
    FDesde.setSql(Desde);
}

// Lowering FLido is what stops Novas(), which tests it before touching the database.
void TConsultaCaixas::Esquecer()
{
    FLido = false;
    FData = QDate();
    FLinha = 0;
    FUltimoLido = 0;
}

QList<TCaixaLista> TConsultaCaixas::Caixas(const QDate &data, double idLinha)
{
    // Forgetting first means that a read that throws leaves FLido false, so Novas() cannot run
    // with a new day and an old mark.
    Esquecer();
    FData = data;
    FLinha = idLinha;
    // Marked before the day is read: a box recorded meanwhile is read now or by the next Novas().
    FUltimo.open();
    const double ultimo = FUltimo.fieldByName(QStringLiteral("ULTIMO_ID")).asFloat();
    FUltimo.close();
    QList<TCaixaLista> caixas = Ler(data.startOfDay(), 0);
    // The list is newest first, so its first box has the highest id. If the mark was 500 and box
    // 503 came in before the day was read, the mark becomes 503 and Novas() does not return that
    // box twice.
    FUltimoLido = std::max(ultimo, caixas.isEmpty() ? 0.0 : caixas.first().Id);
    FLido = true;
    return caixas;
}

QList<TCaixaLista> TConsultaCaixas::Novas()
{
    if (!FLido || !FData.isValid())
        return {};
    FDesde.paramByName(QStringLiteral("ultimo_id")).setFloat(FUltimoLido);
    FDesde.open();
    const Field maior = FDesde.fieldByName(QStringLiteral("ULTIMO_ID"));
    const Field desde = FDesde.fieldByName(QStringLiteral("DATA_INICIO"));
    FDesde.close();
    // No id lies past the mark, so the mark stays where it is.
    if (maior.isNull())
        return {};
    // The boxes since the mark were recorded from `desde` on, whatever their line and day: the day's
    // statement only needs to look from there. A box with no creation date is in no day.
    QList<TCaixaLista> novas;
    if (!desde.isNull()) {
        const QDateTime quando = Quando(desde.value());
        // Records newer than the mark may belong to an earlier day; the start is then raised to
        // midnight of FData. An unreadable date also falls back to midnight, which reads more but
        // misses nothing.
        const QDateTime inicio = quando.isValid() ? std::max(quando, FData.startOfDay()) : FData.startOfDay();
        // If the earliest new record is from the next day or later, the day's statement is not run
        // at all.
        if (inicio < FData.addDays(1).startOfDay())
            novas = Ler(inicio, FUltimoLido);
    }
    // The mark moves even when no box matched: if another line records 504 after mark 503, the
    // mark becomes 504 and that record is not looked at again.
    FUltimoLido = std::max(maior.asFloat(), novas.isEmpty() ? 0.0 : novas.first().Id);
    return novas;
}

// Reads from inicio up to the midnight after FData, for the line in FLinha and past ultimoId.
// FData and FLinha must already be set.
QList<TCaixaLista> TConsultaCaixas::Ler(const QDateTime &inicio, double ultimoId)
{
    FDia.paramByName(QStringLiteral("data_inicio")).setDateTime(inicio);
    FDia.paramByName(QStringLiteral("data_fim")).setDateTime(FData.addDays(1).startOfDay());
    FDia.paramByName(QStringLiteral("id_linha_producao")).setFloat(FLinha);
    FDia.paramByName(QStringLiteral("ultimo_id")).setFloat(ultimoId);
    FDia.open();
    // Columns by position, found once: a day has tens of thousands of rows.
    int indice[NumeroCampos];
    for (int c = 0; c < NumeroCampos; ++c) {
        // -1 stands for a column the result does not have; valor() then gives a null value instead
        // of reading a wrong column.
        indice[c] = -1;
        for (int i = 0; i < FDia.fieldCount() && indice[c] < 0; ++i)
            if (FDia.field(i).name().compare(QLatin1String(Campos[c]), Qt::CaseInsensitive) == 0)
                indice[c] = i;
    }
    const auto valor = [&](int c) { return indice[c] < 0 ? QVariant() : FDia.field(indice[c]).value(); };
    QList<TCaixaLista> caixas;
    for (; !FDia.eof(); FDia.next()) {
        TCaixaLista c;
        c.Id = valor(Id).toDouble();
        c.Registro = Quando(valor(Registro));
        c.Serial = Texto(valor(Serial));
        c.Produto = Opcional(valor(Produto));
        c.Descricao = Texto(valor(Descricao));
        c.PesoBruto = Opcional(valor(PesoBruto));
        c.Tara = Opcional(valor(Tara));
        c.PesoLiquido = Opcional(valor(PesoLiquido));
        c.Qtd = Opcional(valor(Qtd));
        c.OP = Opcional(valor(OP));
        c.Numero = Texto(valor(Numero));
        c.Mensagem = Texto(valor(Mensagem));
        caixas << c;
    }
    FDia.close();
    return caixas;
}
