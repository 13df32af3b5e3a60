/*
 * Collects alarms raised on whatever thread into a table model with the newest row on top. alarm()
 * writes the log and queues Adicionar to the model's thread, which merges a repeated text into its
 * row or inserts a new one. Changes to the rows are announced to the views through the model's
 * signals and then through Alterada. AlarmesNoLog gives a sink that writes only the log and keeps
 * no rows.
 */
#include "station/janela/U_ListaAlarmes.h"

#include <QBrush>
#include <QColor>
#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAlarmes, "producao.station.alarms", QtInfoMsg)

namespace {

// One line in the list, whatever line ends the message had.
QString UmaLinha(const QString &texto)
{
    return texto.simplified();
}

class TAlarmesNoLog : public platform::ui::AlarmSink
{
public:
    void alarm(const platform::ui::Message &message) override
    {
        qCWarning(lcAlarmes).noquote() << "alarm, nobody at the window:" << UmaLinha(message.text);
    }
};

} // namespace

platform::ui::AlarmSink &AlarmesNoLog()
{
    // Built at the first call, which C++ guards when several threads come at once; one sink
    // without fields serves all callers.
    static TAlarmesNoLog noLog;
    return noLog;
}

TListaAlarmes::TListaAlarmes(QObject *parent) : QAbstractTableModel(parent) {}

void TListaAlarmes::alarm(const platform::ui::Message &message)
{
    // Taken on the calling thread, so the row shows when the alarm was raised and not when the
    // queue got to it.
    const QDateTime hora = QDateTime::currentDateTime();
    qCWarning(lcAlarmes).noquote() << "alarm:" << UmaLinha(message.text);
    // Queued even when the caller is on the model's own thread, so the row is not there yet when
    // this returns. The lambda holds its own copy of the text, as the message may be gone by then.
    QMetaObject::invokeMethod(
        this, [this, texto = message.text, hora] { Adicionar(texto, hora); }, Qt::QueuedConnection);
}

void TListaAlarmes::Adicionar(const QString &texto, const QDateTime &hora)
{
    const QString linha = UmaLinha(texto);
    for (int i = 0; i < FAlarmes.size(); ++i) {
        if (FAlarmes[i].texto != linha)
            continue;
        // Copied before the move, after which index i holds another alarm.
        TAlarme a = FAlarmes[i];
        a.hora = hora;
        ++a.vezes;
        a.reconhecido = false;
        // Row 0 is already in place, and beginMoveRows refuses a move of a row onto itself.
        // Otherwise rows A, B, C with C raised again become C, A, B.
        if (i > 0) {
            beginMoveRows({}, i, i, {}, 0);
            FAlarmes.move(i, 0);
            endMoveRows();
        }
        FAlarmes[0] = a;
        // The move tells the views only about the position; the new time, count and colour need
        // this signal.
        emit dataChanged(index(0, 0), index(0, Colunas - 1));
        emit Alterada();
        return;
    }
    if (FAlarmes.size() >= MaximoLinhas) {
        // The oldest acknowledged row goes, else the oldest of all.
        qsizetype sai = FAlarmes.size() - 1;
        // Searched from the bottom, so the first acknowledged row met is the oldest by its last
        // occurrence; with none, sai stays at the bottom row.
        for (qsizetype i = FAlarmes.size() - 1; i >= 0; --i) {
            if (FAlarmes[i].reconhecido) {
                sai = i;
                break;
            }
        }
        beginRemoveRows({}, int(sai), int(sai));
        FAlarmes.removeAt(sai);
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    FAlarmes.prepend({hora, linha, 1, false});
    endInsertRows();
    emit Alterada();
}

void TListaAlarmes::Reconhecer(int linha)
{
    if (linha < 0 || linha >= FAlarmes.size() || FAlarmes[linha].reconhecido)
        return;
    FAlarmes[linha].reconhecido = true;
    emit dataChanged(index(linha, 0), index(linha, Colunas - 1));
    emit Alterada();
}

void TListaAlarmes::ReconhecerTodos()
{
    // Also covers the empty list, which would give dataChanged a last row of -1.
    if (NaoReconhecidos() == 0)
        return;
    for (TAlarme &a : FAlarmes)
        a.reconhecido = true;
    emit dataChanged(index(0, 0), index(int(FAlarmes.size()) - 1, Colunas - 1));
    emit Alterada();
}

int TListaAlarmes::NaoReconhecidos() const
{
    return int(
        std::count_if(FAlarmes.cbegin(), FAlarmes.cend(), [](const TAlarme &a) { return !a.reconhecido; }));
}

int TListaAlarmes::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FAlarmes.size());
}

int TListaAlarmes::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Colunas;
}

QVariant TListaAlarmes::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FAlarmes.size())
        return {};
    const TAlarme &a = FAlarmes[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Hora:
            return a.hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        case Texto:
            return a.texto;
        case Vezes:
            return a.vezes;
        case Reconhecido:
            return a.reconhecido ? QStringLiteral("Sim") : QStringLiteral("Não");
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole && !a.reconhecido)
        return QBrush(QColor(Qt::red));
    return {};
}

QVariant TListaAlarmes::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Hora:
        return QStringLiteral("Hora");
    case Texto:
        return QStringLiteral("Alarme");
    case Vezes:
        return QStringLiteral("Vezes");
    case Reconhecido:
        return QStringLiteral("Reconhecido");
    default:
        return {};
    }
}
