#include "U_EtiquetaZPL.h"

#include "U_LayoutEtiquetaSql.h"
#include "U_SaidaImpressora.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"

#include <QHash>
#include <QLocale>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEtiqueta)

using platform::db::Query;

namespace {

QString SqlResolucao()
{
    return QStringLiteral("select RESOLUCAO_IMPRESSORA_ZEBRA from orvex_pcp.parametro_balanca\n"
                          " where codigo_empresa = :codigo_empresa\n"
                          "   and estacao = :estacao");
}

QString ResolucaoEstacao(const QString &databaseName)
{
    Query q(databaseName);
    q.setSql(SqlResolucao());
    const QVariant empresa = EmpresaAtual();
    if (empresa.isNull())
        q.paramByName(QStringLiteral("codigo_empresa")).setNull();
    else
        q.paramByName(QStringLiteral("codigo_empresa")).setInteger(empresa.toLongLong());
    q.paramByName(QStringLiteral("estacao")).setText(NomeEstacao());
    q.open();
    // A station that never chose a resolution has the printers' default,
    // as one without a row has: an empty code would print nothing at all.
    const QString codigo = q.eof() ? QString() : q.field(0).asString().trimmed();
    return codigo.isEmpty() ? QStringLiteral("1") : codigo;
}

// A column's value in the text a placeholder takes: numbers in their shortest
// form, dates as the process writes them (the time only when there is one).
QString TextoColuna(const platform::db::Field &f)
{
    const QVariant &v = f.value();
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                       : d.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return f.asString();
    }
}

} // namespace

QString TextoIdLayout(double idLayout)
{
    return QString::number(idLayout, 'g', QLocale::FloatingPointShortest);
}

QString TextoParaZPL(const QString &valor)
{
    // A value is text on the label: the printer's command prefixes would end
    // its field (and the label) and start commands of the value's own, and a
    // control character would break the line the label travels on.
    QString texto = valor;
    for (QChar &c : texto) {
        if (c == u'^' || c == u'~' || c.category() == QChar::Other_Control)
            c = u' ';
    }
    return texto;
}

QString RenderizarModeloZPL(const QString &modelo, const QStringList &colunas, const QStringList &valores)
{
    // The column each placeholder name stands for: a column counts when the
    // template spells its placeholder in the column's own case; the first
    // such column of a name wins, as it would when replaced one by one.
    const QLatin1String prefixoUnicode("UNICODE ");
    struct TAlvo
    {
        qsizetype coluna;
        bool unicode;
    };
    QHash<QString, TAlvo> primeiros;
    for (qsizetype i = 0; i < colunas.size() && i < valores.size(); ++i) {
        for (const bool unicode : {false, true}) {
            const QString nome = unicode ? prefixoUnicode + colunas[i] : colunas[i];
            const QString chave = nome.toCaseFolded();
            if (!primeiros.contains(chave) &&
                modelo.contains(QStringLiteral("<<") + nome + QStringLiteral(">>"), Qt::CaseSensitive))
                primeiros.insert(chave, TAlvo{i, unicode});
        }
    }

    // One pass over the template: what a value brings is never read as a
    // placeholder, nor as a command.
    QString texto;
    texto.reserve(modelo.size());
    qsizetype pos = 0;
    while (pos < modelo.size()) {
        const qsizetype inicio = modelo.indexOf(QLatin1String("<<"), pos);
        if (inicio < 0)
            break;
        const qsizetype fim = modelo.indexOf(QLatin1String(">>"), inicio + 2);
        if (fim < 0)
            break;
        const QString nome = modelo.mid(inicio + 2, fim - inicio - 2);
        const auto alvo = primeiros.constFind(nome.toCaseFolded());
        if (alvo == primeiros.cend()) {
            // Not a placeholder of this row: its first "<" stays, and the
            // search goes on from the next character.
            texto += modelo.mid(pos, inicio + 1 - pos);
            pos = inicio + 1;
            continue;
        }
        texto += modelo.mid(pos, inicio - pos);
        const QString &valor = valores[alvo->coluna];
        // Hex digits are plain ASCII in every code page: anything else ends
        // the decoding where it stands.
        texto += TextoParaZPL(alvo->unicode ? HexParaTexto(valor.toLatin1()) : valor);
        pos = fim + 2;
    }
    texto += modelo.mid(pos);
    return texto;
}

bool ImprimirEtiquetaZPL(TParametrosEtiquetaList &parametros, const QString &portaImpressora,
                         const QString &sqlFixa, const QString &resolucao, double idLayout,
                         const QString &databaseName, QByteArray *enviado)
{
    if (enviado)
        enviado->clear();
    const QString id = TextoIdLayout(idLayout);
    const QString codigo = resolucao.isEmpty() ? ResolucaoEstacao(databaseName) : resolucao;

    const std::optional<TModelosZPL> layout = TLayoutEtiquetaSql(databaseName).ModelosZPL(idLayout);
    if (!layout)
        throw platform::Error(QStringLiteral("Layout Etiqueta (") + id +
                              QStringLiteral(") não localizado. Por favor verifique."));
    const QString sqlLayout = layout->Sql;
    const auto vazio = [](const QString &s) { return s.trimmed().isEmpty(); };
    const auto falta = [&](const QString &campo) {
        return platform::Error(QStringLiteral("O campo ") + campo + QStringLiteral(" do Layout Etiqueta (") +
                               id + QStringLiteral(") está vazio. Por favor verifique."));
    };
    if (vazio(sqlLayout))
        throw falta(QStringLiteral("Comando SQL"));
    const QString &zpl203 = layout->Zpl203;
    const QString &zpl300 = layout->Zpl300;
    const QString &zpl600 = layout->Zpl600;
    if (codigo == QLatin1String("1") && vazio(zpl203))
        throw falta(QStringLiteral("Código ZPL 203 dpi"));
    if (codigo == QLatin1String("2") && vazio(zpl300))
        throw falta(QStringLiteral("Código ZPL 300 dpi"));
    if (codigo == QLatin1String("3") && vazio(zpl600))
        throw falta(QStringLiteral("Código ZPL 600 dpi"));
    // A code with no template would print nothing: a label not printed, not
    // one that printed blank.
    if (codigo != QLatin1String("1") && codigo != QLatin1String("2") && codigo != QLatin1String("3"))
        throw platform::Error(QStringLiteral("A resolução (") + codigo +
                              QStringLiteral(") da impressora não tem Código ZPL no Layout Etiqueta (") + id +
                              QStringLiteral("). Por favor verifique."));
    const QString modelo = codigo == QLatin1String("1")   ? zpl203
                           : codigo == QLatin1String("2") ? zpl300
                                                          : zpl600;

    const QString sql = sqlFixa.isEmpty() ? sqlLayout : sqlFixa;
    const QStringList nomes = Query::placeholders(sql);
    const QLocale locale;
    for (const QString &nome : nomes) {
        const TParametrosEtiqueta *p = parametros.GetParam(locale.toUpper(nome));
        if (!p || locale.toUpper(p->nome) != locale.toUpper(nome))
            throw platform::Error(QStringLiteral("Parâmetro (") + nome +
                                  QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                                  QStringLiteral(") não previsto na Rotina de Impressão"));
    }

    Query dados(databaseName);
    dados.setSql(sql);
    for (const QString &nome : nomes) {
        const TParametrosEtiqueta *p = parametros.GetParam(locale.toUpper(nome));
        try {
            VincularParametro(dados.paramByName(nome), p->tipoDados, p->valor);
        } catch (const std::exception &) {
            throw platform::Error(QStringLiteral("Atenção Problemas no parâmetro ") + nome +
                                  QStringLiteral(" com valor ") + TextoValorParametro(p->valor) +
                                  QStringLiteral(" e tipo de dados ") + QString::number(p->tipoDados));
        }
    }
    dados.open();
    // Placeholders name the columns as the ERP's database gives them.
    const platform::db::SqlDialect dialeto = dados.dialect();
    QStringList colunas;
    for (int i = 0; i < dados.fieldCount(); ++i)
        colunas << dialeto.resultColumnName(dados.field(i).name());
    // No row is no label: the box would go out unlabelled.
    if (dados.eof())
        throw platform::Error(QStringLiteral("O Comando SQL do Layout Etiqueta (") + id +
                              QStringLiteral(") não retornou dados. Por favor verifique."));
    QStringList valores;
    for (; !dados.eof(); dados.next()) {
        valores.clear();
        for (int i = 0; i < dados.fieldCount(); ++i)
            valores << TextoColuna(dados.field(i));
        const QString texto = RenderizarModeloZPL(modelo, colunas, valores);
        EnviarParaPortaImpressora(texto, portaImpressora);
        // A text of blanks sends nothing.
        if (enviado && !texto.trimmed().isEmpty())
            *enviado += (texto + QStringLiteral("\r\n")).toUtf8();
        // The label is out: the layout's last use is bookkeeping, and a write
        // that meets the station's own box writes (SQLite's one writer) must not
        // turn a printed label into a failed one.
        try {
            RegistraUsoLayout(databaseName, idLayout);
        } catch (const platform::DatabaseError &e) {
            qCWarning(lcEtiqueta).noquote() << "layout use not recorded:" << e.message();
        }
    }
    return true;
}
