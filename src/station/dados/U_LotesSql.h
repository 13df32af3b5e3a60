#pragma once

#include "platform/db/query.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>

// Separation lots: a product's boxes of a day grouped by weight, and the
// pre-labels that go into them. Rows come with their column names in upper
// case; an empty row means none.
class TLotesSql
{
public:
    TLotesSql();

    // The destination of the order's item of the product: whether and how it separates lots.
    QVariantMap Destino(double ordem, double sequencial);
    // Lot `id`, or the product's last lot of the day when `id` is 0.
    QVariantMap Lote(double id, const QDateTime &dia, double sequencial);
    double QuantidadeAmostras(double lote);
    // The lot figures of the product's last pre-label of the day for the
    // order (`idPreEtiqueta` 0), or of one pre-label.
    QVariantMap PreEtiquetas(double idPreEtiqueta, double ordem, double sequencial, const QDateTime &dia);
    // The orders of the destination still open on the line for the day.
    QList<QVariantMap> OrdensAtivas(double sequencial, double linha, const QVariant &destino,
                                    const QDateTime &dia);
    void AtualizaLote(double id, double pesoProduzido, const QString &situacao);
    void FechaLote(double id);
    double UltimaSequencia(const QDateTime &dia);

    struct TLoteNovo
    {
        double Id = 0;
        QVariant Empresa;
        QDateTime Dia;
        double Sequencial = 0, Sequencia = 0, PesoLimite = 0, PesoProduzido = 0, TotalAmostras = 0;
    };
    void InsereLote(const TLoteNovo &l);

    struct TPreEtiquetaNoLote
    {
        double IdPreEtiqueta = 0, PesoLiquido = 0, Tara = 0, Lote = 0, Sequencia = 0, Ordem = 0;
        qlonglong Pecas = 0;
        QDateTime Criacao;
        QString Amostra;
        QVariant AmostraAutomatica, UsuarioSeparacao, DataSeparacao;
        int UltimaEtiqueta = 0;
    };
    void AlteraPreEtiqueta(const TPreEtiquetaNoLote &p);

private:
    platform::db::Query Q_DestinoOP, Q_LoteSeparacao, Q_PreEtiquetaQtdAmostra, Q_PreEtiquetaUltima,
        Q_PreEtiquetaUma, Q_BuscaOPAtiva, Q_AtualizaLote, Q_FechaLote, Q_UltimaSequencia,
        Q_InsereLoteSeparacao, Q_AlteraPreEtiqueta;
};
