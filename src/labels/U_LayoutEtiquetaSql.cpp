/*
 * Reads label layouts, their fields and their printer templates from the ERP through three queries
 * that live as long as the object. Every read takes the same path: set the statement's text on
 * first use, bind the layout's id, open, look up the column positions once, copy the data into
 * plain structs, close. The positions are reused by later calls, so they hold only while the
 * statement's select list stays the same.
 */
#include "U_LayoutEtiquetaSql.h"

#include "platform/errors.h"

using platform::db::Query;

namespace {

// The index of each named column of the open statement, in the order given.
QList<int> Colunas(const Query &q, std::initializer_list<const char *> nomes)
{
    // Callers index this list by the place of a name in their own call, so its order must stay
    // that of `nomes`.
    QList<int> indices;
    for (const char *nome : nomes) {
        const QString n = QString::fromLatin1(nome);
        int achada = -1;
        // The comparison ignores case, so a database that returns the alias ordem_registro in
        // upper case still matches. If two columns share a name, the first one is taken.
        for (int i = 0; i < q.fieldCount() && achada < 0; ++i) {
            if (q.field(i).name().compare(n, Qt::CaseInsensitive) == 0)
                achada = i;
        }
        // A -1 must not get into the list, because callers pass the positions to field() without
        // checking them.
        if (achada < 0)
            throw platform::DatabaseError(QStringLiteral("Field '%1' not found").arg(n));
        indices << achada;
    }
    return indices;
}

} // namespace

QString TLayoutEtiquetaSql::SqlLayout()
{
    // The COALESCE turns a null NOVO_LAYOUT into 0, which Layout() reads as an old-style layout.
    return QStringLiteral(
        "SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL,\n"
        "       L.ATIVO, COALESCE(L.NOVO_LAYOUT, 0) AS NOVO_LAYOUT\n"
        "  FROM ORVEX_VEN.LAYOUT_EXP L\n"
        " WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT");
}

QString TLayoutEtiquetaSql::SqlCamposLayout()
{
    // Both tables have an ORDEM column, so the record's is aliased to keep the two apart by name.
    // The inner join leaves out records that have no fields.
    return QStringLiteral(
        "SELECT r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO, l.ORDEM, l.TIPO,\n"
        "       l.FORMATO, l.TAMANHO, l.CONTEUDO, l.NOME, l.ELIMINA_ESPACO_VAZIO, r.FIXO\n"
        "  FROM ORVEX_VEN.LAYOUT_EXP_REGISTRO r\n"
        "  JOIN ORVEX_VEN.LAYOUT_EXP_CAMPO l ON l.id_layout_exp_registro = r.id_layout_exp_registro\n"
        " WHERE r.id_layout_exp = :ID_LAYOUT_EXP\n"
        " ORDER BY r.ordem, l.ordem");
}

QString TLayoutEtiquetaSql::SqlModelosZPL()
{
    return QStringLiteral("SELECT SQL, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300dpi, LAYOUT_ETIQUETA_600dpi\n"
                          "  FROM ORVEX_VEN.LAYOUT_EXP\n"
                          " WHERE ID_LAYOUT_EXP = :ID_LAYOUT_EXP\n"
                          "   AND NOVO_LAYOUT = 1");
}

TLayoutEtiquetaSql::TLayoutEtiquetaSql(const QString &databaseName)
    : Q_Layout(databaseName), Q_Campos(databaseName), Q_Modelos(databaseName)
{}

std::optional<TModelosZPL> TLayoutEtiquetaSql::ModelosZPL(double idLayout)
{
    if (Q_Modelos.statements().isEmpty())
        Q_Modelos.setSql(SqlModelosZPL());
    Q_Modelos.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setFloat(idLayout);
    Q_Modelos.open();
    // Positions can be found only after open(). If a name is missing, the exception leaves the
    // list empty and the next call looks again.
    if (FColunasModelos.isEmpty())
        FColunasModelos = Colunas(
            Q_Modelos, {"SQL", "LAYOUT_ETIQUETA", "LAYOUT_ETIQUETA_300dpi", "LAYOUT_ETIQUETA_600dpi"});
    std::optional<TModelosZPL> linha;
    if (!Q_Modelos.eof()) {
        linha.emplace();
        linha->Sql = Q_Modelos.field(FColunasModelos[0]).asString();
        linha->Zpl203 = Q_Modelos.field(FColunasModelos[1]).asString();
        linha->Zpl300 = Q_Modelos.field(FColunasModelos[2]).asString();
        linha->Zpl600 = Q_Modelos.field(FColunasModelos[3]).asString();
    }
    Q_Modelos.close();
    return linha;
}

std::optional<TLayoutEtiqueta> TLayoutEtiquetaSql::Layout(double idLayout)
{
    if (Q_Layout.statements().isEmpty())
        Q_Layout.setSql(SqlLayout());
    Q_Layout.paramByName(QStringLiteral("ID_LAYOUT")).setFloat(idLayout);
    Q_Layout.open();
    if (FColunasLayout.isEmpty())
        FColunasLayout = Colunas(Q_Layout, {"DESCRICAO", "SQL", "ATIVO", "NOVO_LAYOUT"});
    std::optional<TLayoutEtiqueta> linha;
    if (!Q_Layout.eof()) {
        linha.emplace();
        linha->Descricao = Q_Layout.field(FColunasLayout[0]).asString();
        linha->Sql = Q_Layout.field(FColunasLayout[1]).asString();
        // The two flags are read differently: any non-zero ATIVO is active, but only exactly 1
        // makes a printer template. A NOVO_LAYOUT of 2 is therefore treated as old-style.
        linha->Ativo = Q_Layout.field(FColunasLayout[2]).asInteger() != 0;
        linha->NovoLayout = Q_Layout.field(FColunasLayout[3]).asInteger() == 1;
    }
    Q_Layout.close();
    return linha;
}

QList<TCampoLayout> TLayoutEtiquetaSql::Campos(double idLayout)
{
    if (Q_Campos.statements().isEmpty())
        Q_Campos.setSql(SqlCamposLayout());
    Q_Campos.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setFloat(idLayout);
    Q_Campos.open();
    if (FColunasCampos.isEmpty())
        FColunasCampos = Colunas(Q_Campos, {"ID_LAYOUT_EXP_CAMPO", "ordem_registro", "TIPO", "FORMATO",
                                            "TAMANHO", "CONTEUDO", "ELIMINA_ESPACO_VAZIO", "FIXO"});
    const QList<int> &c = FColunasCampos;
    QList<TCampoLayout> campos;
    // A layout without fields gives an empty list, not an error.
    for (; !Q_Campos.eof(); Q_Campos.next()) {
        TCampoLayout campo;
        campo.idCampo = Q_Campos.field(c[0]).asString();
        // The record order and the width stay text here; whether they are whole numbers is checked
        // where the select list is built.
        campo.ordemRegistro = Q_Campos.field(c[1]).asString();
        campo.tipo = Q_Campos.field(c[2]).asString();
        campo.formato = Q_Campos.field(c[3]).asString();
        campo.tamanho = Q_Campos.field(c[4]).asString();
        campo.conteudo = Q_Campos.field(c[5]).asString();
        campo.eliminaEspacoVazio = Q_Campos.field(c[6]).asInteger() == 1;
        campo.fixo = Q_Campos.field(c[7]).asInteger() == 1;
        campos << campo;
    }
    Q_Campos.close();
    return campos;
}
