#pragma once

#include "platform/db/query.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <optional>

// Lines, production orders, their items and products, as the reading thread
// reads them for a box. Rows come with their column names in upper case;
// an empty row means none.
class TOrdensSql
{
public:
    TOrdensSql();

    // The production line, when it is active, automated and the user's.
    QVariantMap Linha(double idLinha);
    // The company's production parameters (the start of its day among them).
    QVariantMap Parametros(const QVariant &empresa);
    // The line's default orders of the product for the day.
    QList<QVariantMap> OrdensPadrao(const QVariant &empresa, double produto, double linha, double processo,
                                    const QDateTime &dia);
    // The product's orders by their priority on the line.
    QList<QVariantMap> Prioridades(double linha, const QString &produto, double processo);
    // The first order among the candidates, with its item of the product.
    QVariantMap Ordem(const QString &produto, bool padraoPrimeiro);
    // The order item's product details for the box's origin.
    QVariantMap Detalhes(double ordem, const QVariant &item, double produto, const QString &origem);
    QVariantMap SituacaoItem(qlonglong item);
    // The destination of the sales order, or of the home market without one.
    QVariantMap Destino(const QVariant &ordemVenda);
    // The packaging's tare of the product; without a piece count the count
    // of the last box that had one stands.
    QVariantMap Tara(const QVariant &produto, const QVariant &item, std::optional<qlonglong> pecas);
    double PecasRestantes(const QString &produto, const QVariant &item);
    // The item's production so far: boxes, or kilograms.
    double QuantidadeProduzida(const QVariant &item, const QString &produto, bool porUnidade);
    // The quantity programmed for the item, without the tolerance.
    double QuantidadeProduzir(const QVariant &item);
    void ConcluirItem(const QVariant &item, const QVariant &sequencial);
    // The box label's layout: the order item's own (its reprocessing one when
    // `reprocesso`), else the product material's while active; 0 when none.
    // A null product or order reads no item.
    double Layout(const QVariant &codigoProduto, const QVariant &idTabelaPcp, bool reprocesso,
                  bool consultarOrdem);

    static QString SqlQuantidadeProduzir();

private:
    platform::db::Query Q_LinhaProducao, Q_Parametros, Q_OrdemProducaoDefault, Q_Prioridade_OP,
        Q_OrdemProducao, Q_DetalhesProduto, Q_SituacaoItem, Q_DestinoOrdemVenda, Q_DestinoMercadoInterno,
        Q_Tara, Q_ValidarEtiqueta, Q_QuantidadeProduzida, Q_QuantidadeProduzir, Q_ConcluirItem,
        Q_Layout_Ordem, Q_Layout;
};
