#pragma once

#include "platform/db/query.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// A box of the station's list. Boxes without a pre-label, or without a
// stock entry, leave the missing values empty.
struct TCaixaLista
{
    double Id = 0;                     // ID_PRODUCAO_AUTOMATICA
    QDateTime Registro;                // DATA_CRIACAO
    QString Serial;                    // ID_PRE_ETIQUETA
    std::optional<double> Produto;     // CODIGO_PRODUTO
    QString Descricao;                 // DESCPRODUTO
    std::optional<double> PesoBruto;   // PESO
    std::optional<double> Tara;        // TARA
    std::optional<double> PesoLiquido; // PESO_LIQUIDO
    std::optional<double> Qtd;         // QTD_PECAS
    std::optional<double> OP;          // OP
    QString Numero;                    // NUMERO_CAIXA
    QString Mensagem;                  // MENSAGEM: null when the record has none
    // What a box recorded with its product's standard weight weighed (PESO_LIQUIDO holds the
    // standard weight then), and its product's price per kg: for the line's figures.
    std::optional<double> PesoPadraoReal; // PESO_PADRAO_REAL
    std::optional<double> PrecoKg;        // PRECO_KG
};
Q_DECLARE_TYPEINFO(TCaixaLista, Q_RELOCATABLE_TYPE);

// The statements of the station's box list: the boxes of a day on a line,
// newest first, and then only those recorded since.
//
// Caixas() reads the whole day and marks the newest box the database holds;
// Novas() reads what is new for the same day and line and moves the mark on.
//
// Several stations (or a station's threads) write to one database: an id is
// drawn when a box's transaction starts, but the transactions commit in
// another order, so a box with a smaller id can appear after a larger one was
// read. Novas() therefore keeps the ids the database held within a look-back
// below the mark (setting station/listLookBack, default 1,000 ids) and reads
// any that appear there late. Ids come from a sequence: a late box can only
// take an id that is missing, so the check looks from the first missing id
// on, and costs one lookup on the key when none is missing and nothing was
// recorded since. When something was, the day's statement runs only over the
// time those boxes were recorded in, so that a refresh does not grow with
// the day. A box is returned once.
class TConsultaCaixas
{
public:
    static constexpr int JanelaPadrao = 1000;
    static constexpr int JanelaMaxima = 100000;

    explicit TConsultaCaixas(const QString &banco = QStringLiteral("Data_Base"));

    // Every box of the day on the line (0: every line), newest first.
    QList<TCaixaLista> Caixas(const QDate &data, double idLinha);
    // The boxes of the last Caixas()'s day and line recorded since the last read, newest first:
    // past the mark, and those committed late within the look-back below it.
    QList<TCaixaLista> Novas();
    // Forgets the day, line and mark: Novas() reads nothing until the next Caixas().
    void Esquecer();

private:
    struct TRecente
    {
        double Id = 0;
        QVariant Criacao;
    };
    QList<TCaixaLista> Ler(const QDateTime &inicio, double ultimoId);
    // The ids past `desdeId` and when they were recorded, by id.
    QList<TRecente> Recentes(double desdeId);
    // Keeps only the known ids inside the look-back below the mark, and finds where the check starts.
    void AjustarConhecidos();

    platform::db::Query FDia;         // the day's boxes (SqlProducao::MainTable)
    platform::db::Query FUltimo;      // the newest box id
    platform::db::Query FConferencia; // the look-back's ids, counted and added up, and the newest
    platform::db::Query FRecentes;    // the ids past one and when they were recorded
    QDate FData;
    double FLinha = 0;
    double FUltimoLido = 0;
    // The ids the database held in (FUltimoLido - FJanela, FUltimoLido], of any day and line, sorted:
    // those of the list are in it already.
    std::vector<double> FConhecidos;
    // The check looks past FInicioConferencia, below which no id is missing in the look-back, and
    // expects the known ids there: how many, and their sum.
    double FInicioConferencia = 0;
    double FQtdConferida = 0;
    double FSomaConferida = 0;
    int FJanela = JanelaPadrao;
    bool FLido = false;
};
