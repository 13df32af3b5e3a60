#pragma once

#include "labels/U_Etiqueta.h"

#include <QDateTime>
#include <QString>

// A box label job of the demo database: product 12345 on line 4, printed with
// the demo box label (layout 5) to `porta`.
inline TEtiqueta EtiquetaDemo(const QString &porta, const QString &numero, int etiquetas = 1)
{
    TEtiqueta e;
    e.qtdEtiquetas = etiquetas;
    e.numeroCaixa = numero;
    e.imprimeTesteira = true;
    e.portaImpressora = porta;
    e.idLayoutImpressao = 5;
    e.sequencialProduto = 1;
    e.codigoProduto = "12345";
    e.pesoLiquido = 18.25L;
    e.pesoBruto = 18.75L;
    e.qtdPC = 3;
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.dataImpressa = e.dataProducao;
    e.dataValidade = QDateTime(QDate(2027, 3, 15), QTime(0, 0));
    e.numeroLote = 42;
    e.idLinhaProducao = 4;
    e.codigoEmpresa = 1;
    return e;
}
