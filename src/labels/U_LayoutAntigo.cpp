#include "U_LayoutAntigo.h"

#include "U_ParametrosEtiqueta.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/sqldialect.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "shared/U_RotinasBanco.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <optional>

using platform::db::ColumnKind;
using platform::db::Query;
using platform::db::SqlDialect;

namespace {

// Oracle writes a decimal comma and a dot between thousands with it.
const QString kNlsVirgula = QStringLiteral("'NLS_NUMERIC_CHARACTERS='',.'''");

QString LiteralSql(QString texto)
{
    texto.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + texto + QLatin1Char('\'');
}

QString IdentificadorSql(QString nome)
{
    nome.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + nome + QLatin1Char('"');
}

bool SoDigitos(const QString &texto)
{
    return std::all_of(texto.cbegin(), texto.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The longest text a field may pad to: Oracle's longest text in SQL. Every
// database gets the cap, so that no width in a row can make a label of
// gigabytes where the database's own RPAD would honour it.
constexpr qlonglong kLarguraMaxima = 4000;

// The width goes into the statement as it is: only a whole number may.
QString Tamanho(const TCampoLayout &campo)
{
    const QString t = campo.tamanho.trimmed();
    if (t.isEmpty() || t.size() > 9 || !SoDigitos(t))
        throw platform::Error(
            QStringLiteral("Tamanho (%1) do campo %2 do Layout de Etiqueta não é um número inteiro.")
                .arg(campo.tamanho, campo.idCampo));
    return t.toLongLong() > kLarguraMaxima ? QString::number(kLarguraMaxima) : t;
}

// The record's order names its columns (X1, X2...): a whole number, or
// nothing for a record without one.
QString Ordem(const TCampoLayout &campo)
{
    if (campo.ordemRegistro.size() > 18 || !SoDigitos(campo.ordemRegistro))
        throw platform::Error(
            QStringLiteral(
                "Ordem (%1) do registro do campo %2 do Layout de Etiqueta não é um número inteiro.")
                .arg(campo.ordemRegistro, campo.idCampo));
    return campo.ordemRegistro;
}

} // namespace

QString MontarCampoLayout(const TCampoLayout &campo, ColumnKind tipoColuna, const SqlDialect &dialeto)
{
    for (const QString *texto : {&campo.conteudo, &campo.formato}) {
        if (texto->contains(QChar(0)))
            throw platform::Error(QStringLiteral("O campo %1 do Layout de Etiqueta contém um caractere nulo.")
                                      .arg(campo.idCampo));
    }
    const bool unicode = campo.tipo == QLatin1String("U");
    const QString alias =
        QStringLiteral(" AS X") + Ordem(campo) + (unicode ? QStringLiteral("UNICODE") : QString());
    const bool fixo = campo.fixo;
    const bool apara = campo.eliminaEspacoVazio;

    if (!unicode && campo.tipo != QLatin1String("V")) {
        const QString q = LiteralSql(campo.conteudo);
        if (apara)
            return QStringLiteral(" TRIM(") + q + QLatin1Char(')') + alias;
        if (fixo)
            return QStringLiteral(" RPAD(") + q + QStringLiteral(", ") + Tamanho(campo) + QLatin1Char(')') +
                   alias;
        return q + alias;
    }

    const QString c = IdentificadorSql(campo.conteudo);
    QString expressao;
    switch (tipoColuna) {
    case ColumnKind::Numeric: {
        const QString texto = dialeto.numberToChar(c, LiteralSql(campo.formato), kNlsVirgula);
        if (fixo && apara)
            expressao = QStringLiteral("TRIM(") + texto + QLatin1Char(')');
        else if (fixo)
            expressao = QStringLiteral("RPAD(TRIM(") + texto + QStringLiteral("), ") + Tamanho(campo) +
                        QLatin1Char(')');
        else if (apara)
            expressao = QStringLiteral("TRIM( ") + texto + QLatin1Char(')');
        else
            expressao = texto;
        break;
    }
    case ColumnKind::Date: {
        const QString texto = dialeto.dateToChar(c, LiteralSql(campo.formato));
        if (fixo && apara)
            expressao = QStringLiteral("TRIM(") + texto + QLatin1Char(')');
        else if (fixo)
            expressao =
                QStringLiteral("RPAD(") + texto + QStringLiteral(", ") + Tamanho(campo) + QLatin1Char(')');
        else if (apara)
            expressao = QStringLiteral("TRIM( ") + texto + QLatin1Char(')');
        else
            expressao = texto;
        break;
    }
    case ColumnKind::Text:
        if (apara)
            expressao = QStringLiteral("TRIM(") + c + QLatin1Char(')');
        else if (fixo)
            expressao =
                QStringLiteral("RPAD(") + c + QStringLiteral(", ") + Tamanho(campo) + QLatin1Char(')');
        else
            expressao = c;
        break;
    case ColumnKind::Other:
        // A column a label cannot show (a picture, raw bytes) is left out.
        return {};
    }
    return QLatin1Char(' ') + expressao + alias;
}

namespace {

// The data query's column a field names, found as a field by name is (any
// letter case); a name the query lacks is an error of the layout.
int ColunaDados(const Query &dados, const QString &nome)
{
    for (int i = 0; i < dados.fieldCount(); ++i) {
        if (dados.field(i).name().compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw platform::DatabaseError(QStringLiteral("Field '%1' not found").arg(nome));
}

// The key of a result column: its name up to the first underscore. The
// fields of one record share it, so they make one line.
QString Chave(const QString &nome)
{
    return nome.section(QLatin1Char('_'), 0, 0);
}

// A line loses the blanks and control characters at both ends.
QString AparaLinha(const QString &linha)
{
    qsizetype inicio = 0;
    qsizetype fim = linha.size();
    while (inicio < fim && linha.at(inicio).unicode() <= u' ')
        ++inicio;
    while (fim > inicio && linha.at(fim - 1).unicode() <= u' ')
        --fim;
    return linha.mid(inicio, fim - inicio);
}

QString DecodificaUnicode(const QString &nomeColuna, const QString &hexa)
{
    const qsizetype usados = hexa.size() / 2 * 2;
    for (qsizetype i = 0; i < usados; ++i) {
        const char16_t c = hexa.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            throw platform::Error(
                QStringLiteral("Texto hexadecimal inválido na coluna %1 do Layout de Etiqueta.")
                    .arg(nomeColuna));
    }
    return HexParaTexto(hexa.toLatin1());
}

// File mode: the columns of one row, a line per record. Consecutive columns
// with one key are one record's fields; each line is written once, trimmed.
void AcrescentaLinhas(QStringList &linhas, const Query &layout)
{
    QString linha;
    QString chave = Chave(layout.field(0).name());
    for (int i = 0; i < layout.fieldCount(); ++i) {
        const platform::db::Field f = layout.field(i);
        QString chaveColuna = Chave(f.name());
        if (chaveColuna != chave) {
            linhas << AparaLinha(linha);
            linha.clear();
        }
        linha += f.asString();
        chave = std::move(chaveColuna);
    }
    linhas << AparaLinha(linha);
}

// Unicode mode: the columns of one row, one after the other as they are;
// those of hexadecimal UTF-16LE text decoded (PostgreSQL gives their names
// in lower case).
void AcrescentaTexto(QString &texto, const Query &layout)
{
    for (int i = 0; i < layout.fieldCount(); ++i) {
        const platform::db::Field f = layout.field(i);
        texto += f.name().contains(QLatin1String("UNICODE"), Qt::CaseInsensitive)
                     ? DecodificaUnicode(f.name(), f.asString())
                     : f.asString();
    }
}

QString SemDados(double idLayout, Query &dados)
{
    QString mensagem = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") +
                       QString::number(idLayout, 'g', QLocale::FloatingPointShortest) +
                       QStringLiteral(") ! Parametros: ");
    for (const platform::db::Param &p : dados.params())
        mensagem += p.name() + QStringLiteral(" = ") + TextoValorParametro(p.value()) + QLatin1Char('\r');
    return mensagem + QStringLiteral("Total parametros: ") + QString::number(dados.params().size());
}

} // namespace

namespace {

// What a layout comes to: one statement over its data query, and whether its
// rows make one text (Unicode mode) or lines.
struct TLayoutMontado
{
    QString sql;
    bool unicode = false;
};

// The statements built, by database, layout and data query, each with its age.
struct TLayoutsMontados
{
    QMutex mutex;
    QHash<QString, std::pair<TLayoutMontado, QElapsedTimer>> montados;
};

TLayoutsMontados &Montados()
{
    static TLayoutsMontados m;
    return m;
}

qint64 IdadeMaximaMs()
{
    bool ok = false;
    const int s = platform::Settings::value(QStringLiteral("labels/oldLayoutKeptSeconds"), 60).toInt(&ok);
    return ok && s >= 0 ? qint64(s) * 1000 : 60000;
}

std::optional<TLayoutMontado> Lembrado(const QString &chave)
{
    TLayoutsMontados &m = Montados();
    QMutexLocker trava(&m.mutex);
    const auto it = m.montados.constFind(chave);
    if (it == m.montados.cend() || it->second.elapsed() >= IdadeMaximaMs())
        return std::nullopt;
    return it->first;
}

void Lembrar(const QString &chave, const TLayoutMontado &montado)
{
    TLayoutsMontados &m = Montados();
    QMutexLocker trava(&m.mutex);
    // Layouts are few; data queries that change from label to label (a job's
    // own query) must not pile up.
    if (m.montados.size() >= 256)
        m.montados.clear();
    QElapsedTimer idade;
    idade.start();
    m.montados.insert(chave, {montado, idade});
}

// Which database a name stands for now: one name may be given to another
// database (a connection made anew elsewhere), whose layouts are its own.
QString ChaveBanco(const QString &databaseName)
{
    platform::db::Database *banco = platform::db::Database::find(databaseName);
    if (!banco)
        return databaseName.toLower();
    const QSqlDatabase c = banco->connection();
    return databaseName.toLower() + QLatin1Char('\n') + c.driverName() + QLatin1Char('\n') + c.hostName() +
           QLatin1Char(':') + QString::number(c.port()) + QLatin1Char('/') + c.databaseName();
}

// Builds the statement: the data query, opened only to learn its columns'
// kinds, and one expression per field, in record and field order, over its
// rows.
TLayoutMontado Montar(double idLayout, const QString &sqlDados, const TEtiqueta &etiqueta,
                      const QString &databaseName)
{
    Query dados(databaseName);
    dados.setSql(sqlDados);
    for (const TParametrosEtiqueta &p : ParametrosOferecidos(etiqueta, sqlDados, databaseName, true))
        VincularParametro(dados.paramByName(p.nome), p.tipoDados, p.valor);
    dados.open();
    const SqlDialect dialeto = dados.dialect();

    TLayoutMontado montado;
    QString lista;
    for (TCampoLayout &campo : TLayoutEtiquetaSql(databaseName).Campos(idLayout)) {
        const bool coluna = campo.tipo == QLatin1String("V") || campo.tipo == QLatin1String("U");
        montado.unicode = montado.unicode || campo.tipo == QLatin1String("U");
        ColumnKind tipo = ColumnKind::Other;
        if (coluna) {
            const int indice = ColunaDados(dados, campo.conteudo);
            tipo = dados.columnKind(indice);
            // Quoted, the name must be spelled as the data query gives it:
            // PostgreSQL folds the query's names to lower case, Oracle to upper.
            if (!dialeto.isOracle())
                campo.conteudo = dados.serverColumnName(indice);
        }
        const QString expressao = MontarCampoLayout(campo, tipo, dialeto);
        if (expressao.trimmed().isEmpty())
            continue;
        lista += (lista.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral(", \r")) + expressao;
    }
    dados.close();
    const QString fim = QLatin1Char(')') + dialeto.subqueryAlias(QStringLiteral("DADOS"));
    montado.sql = lista.isEmpty() ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlDados + fim
                                  : lista + QStringLiteral("   FROM (") + sqlDados + fim;
    return montado;
}

} // namespace

void EsquecerLayoutsAntigos()
{
    TLayoutsMontados &m = Montados();
    QMutexLocker trava(&m.mutex);
    m.montados.clear();
}

TSaidaLayoutAntigo RenderizarLayoutAntigo(double idLayout, const QString &sqlLayout,
                                          const TEtiqueta &etiqueta, const QString &databaseName)
{
    const QString sqlFixa = etiqueta.sqlFixaImpressao.trimmed();
    const QString sqlDados = sqlFixa.isEmpty() ? sqlLayout : sqlFixa;

    const QString chave = ChaveBanco(databaseName) + QLatin1Char('\n') + QString::number(idLayout, 'g', 17) +
                          QLatin1Char('\n') + sqlDados;
    const std::optional<TLayoutMontado> lembrado = Lembrado(chave);
    const TLayoutMontado montado = lembrado ? *lembrado : Montar(idLayout, sqlDados, etiqueta, databaseName);

    // The layout's own statement runs with the data query's values.
    Query layout(databaseName);
    layout.setSql(montado.sql);
    for (const TParametrosEtiqueta &p : ParametrosOferecidos(etiqueta, sqlDados, databaseName, true))
        VincularParametro(layout.paramByName(p.nome), p.tipoDados, p.valor);
    layout.open();
    // Kept once it ran: a statement the database refuses is built again next time.
    if (!lembrado)
        Lembrar(chave, montado);
    if (layout.eof())
        throw TLayoutSemDados(SemDados(idLayout, layout));

    TSaidaLayoutAntigo saida;
    saida.unicode = montado.unicode;
    for (; !layout.eof(); layout.next()) {
        if (saida.unicode)
            AcrescentaTexto(saida.texto, layout);
        else
            AcrescentaLinhas(saida.linhas, layout);
    }
    return saida;
}
