/*
 * Feeds a table view with the boxes of one day and one production line, held in memory as raw
 * values plus a row colour. Atualizar() loads them: a new day or line resets the model, while a
 * repeat of the same pair passes the first row's id to the query and puts what comes back on top.
 * data() then formats the held values without going to the database. The list must run newest
 * first, and that order has to come from the query.
 */
#include "U_ModeloCaixas.h"

#include "U_ProducaoAutomatizadaSql.h"
#include "platform/db/query.h"
#include "platform/format.h"

using platform::db::Query;

const QColor TModeloCaixas::CorErroGeral(255, 117, 117);
const QColor TModeloCaixas::CorCaixaUsada(255, 255, 128);

namespace {

// The order must match the column numbers of the class (PesoBruto, Mensagem and so on), since
// values and titles are both reached by column number. Adding a column also means changing the 11s
// in this code.
const char *const Campos[] = {"DATA_CRIACAO", "ID_PRE_ETIQUETA", "CODIGO_PRODUTO", "DESCPRODUTO",
                              "PESO",         "TARA",            "PESO_LIQUIDO",   "QTD_PECAS",
                              "OP",           "NUMERO_CAIXA",    "MENSAGEM"};
const char *const Titulos[] = {"Registro", "Serial", "Produto", "Descrição", "Peso Bruto", "Tara",
                               "Peso Liquido", "Qtd", "OP", "Número", "Mensagem"};

bool EhPeso(int coluna)
{
    return coluna == TModeloCaixas::PesoBruto || coluna == TModeloCaixas::Tara ||
           coluna == TModeloCaixas::PesoLiquido;
}

// Drops an empty decimal part: 12.0 shows as 12, while 12.5 and text that is no number stay as
// they came.
QString Inteiro(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d == qRound64(d) ? QString::number(qRound64(d)) : v.toString();
}

} // namespace

TModeloCaixas::TModeloCaixas(QObject *parent) : QAbstractTableModel(parent) {}

QColor TModeloCaixas::CorDaMensagem(const QVariant &mensagem)
{
    if (mensagem.isNull())
        return {};
    const QString texto = mensagem.toString().trimmed();
    if (!texto.contains(QLatin1String("ERROR")))
        return {};
    bool ok = false;
    // The number sits in characters 6 to 9: a text starting ERROR_0005 gives 5 and CorCaixaUsada,
    // one starting ERROR_0012 gives 12 and CorErroGeral. With no number there, or 0000, the row
    // stays uncoloured.
    const int codigo = texto.mid(6, 4).toInt(&ok);
    if (!ok || codigo == 0)
        return {};
    return codigo == 5 ? CorCaixaUsada : CorErroGeral;
}

QString TModeloCaixas::FormatarPeso(const QVariant &peso)
{
    if (peso.isNull())
        return {};
    return platform::formatNumber(peso.toDouble(), 3, true);
}

void TModeloCaixas::Limpar()
{
    beginResetModel();
    FCaixas.clear();
    // With no valid date held, the next Atualizar() cannot take the incremental path and loads
    // everything anew.
    FData = QDate();
    FLinha = -1;
    endResetModel();
}

void TModeloCaixas::Atualizar(const QDate &data, double idLinha)
{
    const bool incremental = data == FData && idLinha == FLinha && data.isValid();
    const double ultimo = incremental && !FCaixas.isEmpty() ? FCaixas.first().id : 0;

    Query q;
    q.setSql(SqlProducao::MainTable());
    q.paramByName(QStringLiteral("data_inicio")).setDateTime(data.startOfDay());
    q.paramByName(QStringLiteral("data_fim")).setDateTime(data.addDays(1).startOfDay());
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinha);
    q.paramByName(QStringLiteral("ultimo_id")).setFloat(ultimo);
    q.open();
    // The rows are gathered apart from the model, so a failing query leaves the rows on view as
    // they were.
    QList<Caixa> novas;
    for (; !q.eof(); q.next()) {
        Caixa c;
        c.id = q.fieldByName(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).asFloat();
        for (int i = 0; i < 11; ++i)
            c.valores[i] = q.fieldByName(QLatin1String(Campos[i])).value();
        c.cor = CorDaMensagem(c.valores[Mensagem]);
        novas << c;
    }
    q.close();

    if (incremental) {
        // beginInsertRows() needs a last row not below the first; with no new boxes it would get 0
        // and -1.
        if (novas.isEmpty())
            return;
        // Walking backwards keeps the query's order: with 7, 6 held and 9, 8 read, 8 goes in first
        // and then 9, giving 9, 8, 7, 6.
        beginInsertRows({}, 0, int(novas.size()) - 1);
        // Prepending in place: the day's rows are not copied for every box.
        for (auto c = novas.crbegin(); c != novas.crend(); ++c)
            FCaixas.prepend(*c);
        endInsertRows();
        return;
    }
    beginResetModel();
    FCaixas = novas;
    FData = data;
    FLinha = idLinha;
    endResetModel();
}

int TModeloCaixas::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FCaixas.size());
}

int TModeloCaixas::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 11;
}

QString TModeloCaixas::MensagemDaLinha(int linha) const
{
    return linha >= 0 && linha < FCaixas.size() ? FCaixas.at(linha).valores[Mensagem].toString() : QString();
}

QVariant TModeloCaixas::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FCaixas.size())
        return {};
    const Caixa &c = FCaixas.at(index.row());
    const QVariant &v = c.valores[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        if (v.isNull())
            return QString();
        if (EhPeso(index.column()))
            return FormatarPeso(v);
        if (index.column() == Registro) {
            // The date is parsed from its text form; one in another layout is shown as it came.
            const QDateTime quando = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            return quando.isValid() ? quando.toString(platform::formatSettings().shortDateFormat +
                                                      QStringLiteral(" HH:mm:ss"))
                                    : v.toString();
        }
        if (index.column() == Produto || index.column() == Qtd || index.column() == OP)
            return Inteiro(v);
        return v.toString();
    case Qt::BackgroundRole:
        return c.cor.isValid() ? QVariant(c.cor) : QVariant();
    case Qt::TextAlignmentRole:
        return EhPeso(index.column()) || index.column() == Qtd
                   ? QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    default:
        return {};
    }
}

QVariant TModeloCaixas::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 11)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Titulos[section]);
    if (role == Qt::TextAlignmentRole && EhPeso(section))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}
