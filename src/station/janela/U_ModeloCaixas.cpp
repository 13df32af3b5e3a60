#include "station/janela/U_ModeloCaixas.h"

#include "platform/format.h"
#include "platform/settings.h"

#include <algorithm>

const QColor TModeloCaixas::CorErroGeral(255, 117, 117);
const QColor TModeloCaixas::CorCaixaUsada(255, 255, 128);

namespace {

const char *const Titulos[] = {"Registro",     "Serial", "Produto", "Descrição", "Peso Bruto", "Tara",
                               "Peso Liquido", "Qtd",    "OP",      "Número",    "Mensagem"};

bool EhPeso(int coluna)
{
    return coluna == TModeloCaixas::PesoBruto || coluna == TModeloCaixas::Tara ||
           coluna == TModeloCaixas::PesoLiquido;
}

QString Inteiro(const std::optional<double> &v)
{
    if (!v)
        return QString();
    return *v == qRound64(*v) ? QString::number(qRound64(*v)) : QVariant(*v).toString();
}

QString Peso(const std::optional<double> &v)
{
    return v ? TModeloCaixas::FormatarPeso(*v) : QString();
}

QString FormatarRegistro(const QDateTime &quando)
{
    return quando.isValid()
               ? quando.toString(platform::formatSettings().shortDateFormat + QStringLiteral(" HH:mm:ss"))
               : QString();
}

QString Texto(const TCaixaLista &c, int coluna)
{
    switch (coluna) {
    case TModeloCaixas::Registro:
        return FormatarRegistro(c.Registro);
    case TModeloCaixas::Serial:
        return c.Serial;
    case TModeloCaixas::Produto:
        return Inteiro(c.Produto);
    case TModeloCaixas::Descricao:
        return c.Descricao;
    case TModeloCaixas::PesoBruto:
        return Peso(c.PesoBruto);
    case TModeloCaixas::Tara:
        return Peso(c.Tara);
    case TModeloCaixas::PesoLiquido:
        return Peso(c.PesoLiquido);
    case TModeloCaixas::Qtd:
        return Inteiro(c.Qtd);
    case TModeloCaixas::OP:
        return Inteiro(c.OP);
    case TModeloCaixas::Numero:
        return c.Numero;
    case TModeloCaixas::Mensagem:
        return c.Mensagem;
    default:
        return QString();
    }
}

} // namespace

TModeloCaixas::TModeloCaixas(QObject *parent) : QAbstractTableModel(parent)
{
    bool ok = false;
    const int maximo =
        platform::Settings::nonNegativeInt(QStringLiteral("station/listMaxRows"), MaximoPadrao, &ok);
    FMaximo = ok && maximo > 0 ? maximo : MaximoPadrao;
}

QColor TModeloCaixas::CorDaMensagem(const QVariant &mensagem)
{
    if (mensagem.isNull())
        return {};
    const QString texto = mensagem.toString().trimmed();
    if (!texto.contains(QLatin1String("ERROR")))
        return {};
    bool ok = false;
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

QString TModeloCaixas::AmostraDaColuna(int coluna)
{
    switch (coluna) {
    case Registro:
        return FormatarRegistro(QDateTime(QDate(2000, 12, 28), QTime(20, 28, 28)));
    case Serial:
        return QStringLiteral("0000000000");
    case Produto:
        return QStringLiteral("000000");
    case PesoBruto:
    case Tara:
    case PesoLiquido:
        return FormatarPeso(9999.999);
    case Qtd:
        return QStringLiteral("0000");
    case OP:
        return QStringLiteral("00000000");
    case Numero:
        // Eight digits of the sequence, three of the plant.
        return QStringLiteral("00000000000");
    default:
        return QString();
    }
}

void TModeloCaixas::Limpar()
{
    beginResetModel();
    FLinhas.clear();
    FConsulta.Esquecer();
    FData = QDate();
    FLinha = -1;
    endResetModel();
    emit Lidas({}, true);
}

void TModeloCaixas::Atualizar(const QDate &data, double idLinha)
{
    const auto linha = [](TCaixaLista &&c) {
        const QColor cor = CorDaMensagem(c.Mensagem.isNull() ? QVariant() : QVariant(c.Mensagem));
        return Linha{std::move(c), cor};
    };
    if (data == FData && idLinha == FLinha && data.isValid()) {
        QList<TCaixaLista> novas = FConsulta.Novas();
        if (novas.isEmpty())
            return;
        emit Lidas(novas, false);
        // Newest first from the statement: those past the newest row go to the top in one block,
        // the others (committed late by another station) each in its place by id.
        qsizetype topo = 0;
        while (topo < novas.size() && (FLinhas.empty() || novas.at(topo).Id > FLinhas.back().Caixa.Id))
            ++topo;
        for (qsizetype i = topo; i < novas.size(); ++i)
            Colocar(linha(std::move(novas[i])));
        if (topo == 0)
            return;
        // Inserted at the top: the view moves the rows below without reading them again.
        beginInsertRows({}, 0, int(topo) - 1);
        for (qsizetype i = topo - 1; i >= 0; --i)
            FLinhas.push_back(linha(std::move(novas[i])));
        endInsertRows();
        Aparar();
        return;
    }
    QList<TCaixaLista> caixas = FConsulta.Caixas(data, idLinha);
    emit Lidas(caixas, true);
    beginResetModel();
    FLinhas.clear();
    // Newest first from the statement, oldest first here; only the newest that are kept.
    const qsizetype mantidas = std::min<qsizetype>(caixas.size(), FMaximo);
    for (qsizetype i = mantidas - 1; i >= 0; --i)
        FLinhas.push_back(linha(std::move(caixas[i])));
    FData = data;
    FLinha = idLinha;
    endResetModel();
}

void TModeloCaixas::Colocar(Linha &&nova)
{
    // Older than every row of a full list: it would be dropped at once.
    if (FLinhas.size() >= size_t(FMaximo) && !FLinhas.empty() && nova.Caixa.Id < FLinhas.front().Caixa.Id)
        return;
    const auto onde = std::lower_bound(FLinhas.begin(), FLinhas.end(), nova.Caixa.Id,
                                       [](const Linha &l, double id) { return l.Caixa.Id < id; });
    const bool listada = onde != FLinhas.end() && onde->Caixa.Id == nova.Caixa.Id;
    // Row r is FLinhas[size - 1 - r]: the row of `onde`, or of the box that goes in before it.
    const int linha = int(FLinhas.end() - onde) - (listada ? 1 : 0);
    if (listada) {
        // Listed already: the record as it is now.
        *onde = std::move(nova);
        emit dataChanged(index(linha, 0), index(linha, columnCount() - 1));
        return;
    }
    beginInsertRows({}, linha, linha);
    FLinhas.insert(onde, std::move(nova));
    endInsertRows();
}

void TModeloCaixas::Aparar()
{
    if (FLinhas.size() <= size_t(FMaximo))
        return;
    // The oldest are the bottom rows, at the deque's front. A full list drops a hundredth of its rows
    // at a time, so that the view takes a removal once in many boxes rather than with each.
    const int mantidas = FMaximo - FMaximo / 100;
    const size_t excesso = FLinhas.size() - size_t(mantidas);
    beginRemoveRows({}, mantidas, int(FLinhas.size()) - 1);
    FLinhas.erase(FLinhas.begin(), FLinhas.begin() + qsizetype(excesso));
    endRemoveRows();
}

const TModeloCaixas::Linha *TModeloCaixas::LinhaNa(int linha) const
{
    return linha >= 0 && size_t(linha) < FLinhas.size() ? &FLinhas[FLinhas.size() - 1 - size_t(linha)]
                                                        : nullptr;
}

int TModeloCaixas::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FLinhas.size());
}

int TModeloCaixas::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 11;
}

QString TModeloCaixas::MensagemDaLinha(int linha) const
{
    const Linha *l = LinhaNa(linha);
    return l ? l->Caixa.Mensagem : QString();
}

QVariant TModeloCaixas::data(const QModelIndex &index, int role) const
{
    const Linha *l = index.isValid() ? LinhaNa(index.row()) : nullptr;
    if (!l)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Texto(l->Caixa, index.column());
    case Qt::ToolTipRole:
        // The description and the message share what the other columns leave and may be cut.
        if (index.column() == Descricao || index.column() == Mensagem) {
            const QString texto = Texto(l->Caixa, index.column());
            return texto.isEmpty() ? QVariant() : QVariant(texto);
        }
        return {};
    case Qt::BackgroundRole:
        return l->Cor.isValid() ? QVariant(l->Cor) : QVariant();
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
