#pragma once

// What erp-painel serves: every line of a company with its day's figures, and one line's day, read
// through the station's own box list and line figures. Each line's list is read whole once a day and
// then only what is new, as the station's window reads it, so a refresh does not grow with the day.

#include "platform/db/query.h"
#include "station/dados/U_ConsultaCaixas.h"
#include "station/estatisticas/U_EstatisticasLinha.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace painel {

class PlantFigures
{
public:
    // Boxes of a line's day kept for its page, newest first.
    static constexpr int ListedBoxes = 500;
    // A line with a box within this many seconds is producing.
    static constexpr int ProducingSeconds = 120;

    explicit PlantFigures(int company, QString database = QStringLiteral("Data_Base"));

    // Every active line of the company as a tile: state, last box, boxes per minute over the last
    // hour, rejects by reason and give-away of the day.
    QJsonObject overview();
    // One line's day: its tile, the newest boxes, the day's weights by class. Empty for a line the
    // company does not have.
    std::optional<QJsonObject> lineDay(qint64 line);

private:
    struct Line
    {
        qint64 Id = 0;
        QString Descricao;
        QString Esteira; // the conveyor's supplier, empty for a reader and a scale
        QDate Dia;
        std::unique_ptr<TConsultaCaixas> Consulta;
        std::unique_ptr<TEstatisticasLinha> Figuras;
        QList<TCaixaLista> Ultimas; // newest first, ListedBoxes at most
        QDateTime UltimaCaixa;
    };

    QDateTime serverNow();
    void readLines();
    void follow(Line &line, const QDateTime &now);
    QJsonObject tile(const Line &line, const QDateTime &now) const;

    int m_company;
    QString m_database;
    platform::db::Query m_lines;
    platform::db::Query m_clock;
    std::map<qint64, Line> m_byId;
    QDateTime m_linesRead;
};

// A box of the list as the page shows it.
QJsonObject boxJson(const TCaixaLista &box);

} // namespace painel
