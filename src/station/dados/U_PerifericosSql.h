#pragma once

#include "platform/db/query.h"

#include <QList>
#include <QString>
#include <optional>

// The station's scale items: which one is the default, and the first item of
// each of the station's ports. The statements bind their own values.
class TPerifericosSql
{
public:
    TPerifericosSql();

    struct TBalancaPadrao
    {
        double IdItem = 0; // ID_PARAMETRO_BALANCA_ITEM
        int Indice = 0;    // its port's position among the station's ports
    };
    // The default item of the station; none when the station has no scale.
    std::optional<TBalancaPadrao> BalancaPadrao(int empresa, const QString &estacao);
    // The first item of each of the station's ports, in the ports' order.
    QList<std::int32_t> PrimeiroItemDePortas(int empresa, const QString &estacao);

    // The station's PLC tags (an "Asuan" line): the tag server, the PLC's
    // data-ready flag, the base name of the data tags and the station's flag.
    struct TParametrosPLC
    {
        QString TagServer, TagIdent, TagRead, TagWrite;
    };
    // Nothing when the station has no parameter row for the company.
    std::optional<TParametrosPLC> ParametrosPLC(int empresa, const QString &estacao);

    static QString SqlBalanca();
    static QString SqlParametrosPLC();
    static QString SqlListaBalanca();

private:
    platform::db::Query Q_Balanca, Q_ListaBalanca, Q_ParametrosPLC;
};
