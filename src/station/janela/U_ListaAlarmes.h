#pragma once

#include "platform/ui/messages.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

// What a running line has to tell the operator, kept in the station window
// instead of a message box that would hold the line until someone clicks:
// newest first, the same text again raises its count and time (and wants
// acknowledging again) instead of adding a row. Bounded, as a station runs
// for weeks: the oldest rows go first, acknowledged ones before the others.
//
// Messages arrive from any thread (AlarmSink); the rows change on the
// model's thread.
class TListaAlarmes : public QAbstractTableModel, public platform::ui::AlarmSink
{
    Q_OBJECT
public:
    enum Coluna
    {
        Hora,
        Texto,
        Vezes,
        Reconhecido,
        Colunas
    };

    struct TAlarme
    {
        QDateTime hora;
        QString texto;
        int vezes = 1;
        bool reconhecido = false;
    };

    static constexpr int MaximoLinhas = 200;

    explicit TListaAlarmes(QObject *parent = nullptr);

    // AlarmSink: queued to the model's thread; never waits.
    void alarm(const platform::ui::Message &message) override;
    // On the model's thread.
    void Adicionar(const QString &texto, const QDateTime &hora = QDateTime::currentDateTime());
    void Reconhecer(int linha);
    void ReconhecerTodos();
    int NaoReconhecidos() const;
    const QList<TAlarme> &Alarmes() const { return FAlarmes; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // Rows added, counted again or acknowledged.
    void Alterada();

private:
    QList<TAlarme> FAlarmes;
};

// Takes the messages of a run's threads still at work once nobody looks at
// the window (it closed during a run, or the library is closing): they go to
// the log, and the thread goes on.
platform::ui::AlarmSink &AlarmesNoLog();
