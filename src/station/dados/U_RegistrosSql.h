#pragma once

#include "platform/db/query.h"

#include <QDateTime>
#include <QVariant>

// The stock entry of an accepted box, and the station's log of every box.
class TRegistrosSql
{
public:
    TRegistrosSql();

    // A stock entry as it is written (a null QVariant writes null).
    struct TLoteEntrada
    {
        double IdLoteEntrada = 0;
        QString NumeroCaixa;
        QVariant DataProducao, DataValidade, DataImpressa; // dates, or null
        double SequencialProduto = 0, Peso = 0, TaraTotal = 0, TaraEmbalagem = 0, TaraCaixa = 0;
        QString TipoMovimento, EspecieMovimento, Origem, NomeTerminal;
        qlonglong Quantidade = 0;
        QVariant CodigoAlmoxarifado, Sexo, IdTabelaPcp, IdItemTabelaPcp, CodigoSif, IdOrdemVenda;
        QDateTime DataEtiqueta, DataAbate; // DataAbate invalid: null
        double IdIdioma = 0, IdParametroLote = 0, IdLinhaProducao = 0;
        double PesoPadraoReal = 0, IdProcesso = 0; // 0 writes null
    };
    // A line of the station's log (a null QVariant writes null).
    struct TProducaoAutomatica
    {
        double IdProducaoAutomatica = 0;
        QVariant IdLinhaProducao, IdPreEtiqueta, IdLoteEntrada, DataProducao;
        QString StringPlc, MensagemErro;
        QVariant IdTabelaPcp;
    };
    struct TNumeroEtiqueta
    {
        QString Formato;
        bool ImprimeEmpresa = false;
    };

    double NovoIdLoteEntrada();
    double NovoIdProducaoAutomatica();
    void InserirLoteEntrada(const TLoteEntrada &l);
    void InserirProducaoAutomatica(const TProducaoAutomatica &p);
    // The factory's code of the line; empty when it has none.
    QString CodigoFabrica(double linha);
    TNumeroEtiqueta ParametroNumeroEtiqueta(const QVariant &empresa);

    static QString SqlInsereProducaoAutomatica(const platform::db::SqlDialect &d);

private:
    platform::db::Query Q_NovoIdLoteEntrada, Q_NovoIdProducaoAutomatica, Q_InsereLoteEntrada,
        Q_InsereProducao_Automatica, Q_CodigoFabrica, Q_ParametroNumeroEtiqueta;
};
