#pragma once

#include "station/dados/U_ConsultaCaixas.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

// Running sums of a series of values: count, mean, deviation, least and most.
// Welford's update keeps the deviation sound over a whole day of boxes.
class TSerieValores
{
public:
    void Incluir(double v);
    qint64 Qtd() const { return FQtd; }
    double Media() const { return FMedia; }
    // The sample's standard deviation (0 for fewer than two values).
    double Desvio() const;
    double Minimo() const { return FMinimo; }
    double Maximo() const { return FMaximo; }
    double Soma() const { return FSoma; }

private:
    qint64 FQtd = 0;
    double FMedia = 0;
    double FM2 = 0;
    double FSoma = 0;
    double FMinimo = 0;
    double FMaximo = 0;
};

// Product given away on the boxes recorded with their product's standard
// weight: what each weighed above (or below) the weight on its label.
struct TDoacao
{
    TSerieValores Diferenca; // weighed − standard, kg
    double SomaPadrao = 0;   // the standard weights, kg
    double Custo = 0;        // difference × price per kg, boxes with a price
    qint64 ComPreco = 0;     // boxes with a price

    void Incluir(double pesado, double padrao, std::optional<double> precoKg);
    // The difference over the standard weights, in percent (0 with none).
    double Percentual() const;
};

// What a set of boxes gave: how many, why some were rejected, the product
// given away and how catch-weight boxes weighed.
struct TFigurasCaixas
{
    qint64 Caixas = 0;
    qint64 Aceitas = 0;
    std::map<QString, qint64> Rejeicoes; // error code → boxes
    TDoacao Doacao;
    TSerieValores Pesos;              // catch-weight boxes' net weights, kg
    std::map<qint64, qint64> Classes; // catch-weight boxes by weight class (its lower end in grams)
    double ClasseGramas = 100;

    void Incluir(const TCaixaLista &c);
    qint64 Rejeitadas() const { return Caixas - Aceitas; }
};

// A reject reason of a Pareto chart: most boxes first.
struct TRejeicao
{
    QString Codigo;
    qint64 Caixas = 0;
    double Percentual = 0; // of every box
    double Acumulado = 0;  // this and the reasons before it, percent of the rejected boxes
};

// The figures of a line's boxes, per order, per shift, for the day and for
// the last boxes, kept box by box from the rows the station's box list reads:
// a box costs a few additions, and nothing is read for them. A whole day read
// again rebuilds them.
class TEstatisticasLinha
{
public:
    struct TConfiguracao
    {
        QList<QTime> InicioTurnos{QTime(6, 0), QTime(14, 0), QTime(22, 0)};
        int UltimasCaixas = 100;
        double ClasseGramas = 100;
    };
    // stats/shifts ("06:00,14:00,22:00"), stats/lastBoxes (100), stats/classGrams (100).
    static TConfiguracao ConfiguracaoPadrao();

    explicit TEstatisticasLinha(TConfiguracao configuracao = ConfiguracaoPadrao());

    // Forgets every box.
    void Limpar();
    // A box recorded; one counted already is not counted again.
    void Incluir(const TCaixaLista &c);
    // The figures of these boxes only (newest or oldest first, either way).
    void Reconstruir(const QList<TCaixaLista> &caixas);
    // What the box list read (TModeloCaixas::Lidas): a whole day rebuilds, new boxes add up.
    void Receber(const QList<TCaixaLista> &caixas, bool diaInteiro);

    const TConfiguracao &Configuracao() const { return FConfiguracao; }
    const TFigurasCaixas &Total() const { return FTotal; }
    // The order of the newest box that named one (0: none yet).
    double OrdemAtual() const { return FOrdemAtual; }
    const TFigurasCaixas *Ordem(double op) const;
    const std::map<double, TFigurasCaixas> &Ordens() const { return FOrdens; }
    // When the shift of a moment started: the last shift start at or before it.
    QDateTime InicioTurno(const QDateTime &quando) const;
    QDateTime FimTurno(const QDateTime &inicio) const;
    const TFigurasCaixas *Turno(const QDateTime &inicio) const;
    QList<QDateTime> Turnos() const;
    // The last boxes recorded with a standard weight (stats/lastBoxes of them).
    TDoacao DoacaoUltimas() const;
    qint64 QtdUltimas() const { return qint64(FUltimas.size()); }
    // Boxes per minute over the `minutos` minutes up to `ate` (its minute last).
    QList<qint64> CaixasPorMinuto(const QDateTime &ate, int minutos = 60) const;

    static QList<TRejeicao> Pareto(const TFigurasCaixas &f);
    // The code of a record's message: "ERROR_0009" of "ERROR_0009: Peso acima do permitido"; empty
    // for an accepted box.
    static QString CodigoRejeicao(const QString &mensagem);

private:
    struct TUltima
    {
        double Pesado;
        double Padrao;
        std::optional<double> PrecoKg;
    };

    TConfiguracao FConfiguracao;
    TFigurasCaixas FTotal;
    std::map<double, TFigurasCaixas> FOrdens;
    // Times as minutes of the local clock (a day's Julian number × 1440 + its minute): a QDateTime
    // asks the time zone at every turn, which a day of boxes rebuilt at start would pay for each box.
    static qint64 MinutoLocal(const QDateTime &quando);
    static QDateTime DeMinuto(qint64 minuto);
    qint64 InicioTurnoMinuto(qint64 minuto) const;

    std::vector<int> FInicios; // the shifts' starts, minutes of the day, in order
    std::map<qint64, TFigurasCaixas> FTurnos;
    std::map<qint64, qint64> FMinutos;  // boxes by minute
    std::map<qint64, TUltima> FUltimas; // by record id, the newest stats/lastBoxes
    std::unordered_set<qint64> FContadas;
    double FOrdemAtual = 0;
    double FIdOrdemAtual = 0;
};

// The figures as CSV for a spreadsheet (RFC 4180, a point for decimals):
// a table of figures per scope, then the reject reasons per scope.
QString EstatisticasCsv(const TEstatisticasLinha &e, const QString &linha, const QDate &dia);
