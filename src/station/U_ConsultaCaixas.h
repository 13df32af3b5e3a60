#pragma once

#include "platform/db/query.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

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
};
Q_DECLARE_TYPEINFO(TCaixaLista, Q_RELOCATABLE_TYPE);

// The statements of the station's box list: the boxes of a day on a line,
// newest first, and then only those recorded since.
//
// Caixas() reads the whole day and marks the newest box the database holds;
// Novas() reads past that mark for the same day and line and moves it on.
// When nothing was recorded since, Novas() costs one lookup on the key; when
// something was, the day's statement runs only over the time those boxes were
// recorded in, so that a refresh does not grow with the day.
class TConsultaCaixas
{
public:
    explicit TConsultaCaixas(const QString &banco = QStringLiteral("Data_Base"));

    // Every box of the day on the line (0: every line), newest first.
    QList<TCaixaLista> Caixas(const QDate &data, double idLinha);
    // The boxes of the last Caixas()'s day and line recorded since the last read, newest first.
    QList<TCaixaLista> Novas();
    // Forgets the day, line and mark: Novas() reads nothing until the next Caixas().
    void Esquecer();

private:
    QList<TCaixaLista> Ler(const QDateTime &inicio, double ultimoId);

    platform::db::Query FDia;    // the day's boxes (SqlProducao::MainTable)
    platform::db::Query FUltimo; // the newest box id
    platform::db::Query FDesde;  // what was recorded past an id, and from when
    QDate FData;
    double FLinha = 0;
    double FUltimoLido = 0;
    bool FLido = false;
};
