#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <QString>

#include <functional>
#include <vector>

struct zint_symbol;

// A barcode encoded by libzint, kept as its modules so that each picture draws
// it at its own scale: a label in its printer's dots, a report in millimetres.
struct TCodigoZint
{
    // The dark modules row by row; a linear code has one row.
    std::vector<std::vector<bool>> modulos;
    // The human-readable text zint made of the data (check digits included).
    QString legivel;
    // Why it could not be encoded; empty when it was.
    QString erro;

    bool Valido() const { return erro.isEmpty() && !modulos.empty(); }
    int Linhas() const { return int(modulos.size()); }
    int Colunas() const { return modulos.empty() ? 0 : int(modulos.front().size()); }
};

// Encodes `dados` in the symbology and with the options that `configurar` sets
// on zint's symbol; no quiet zone and no human-readable line (the caller draws
// its own).
TCodigoZint CodificarZint(const QByteArray &dados, const std::function<void(zint_symbol *)> &configurar);

// A square Data Matrix (ECC 200) of the bytes, as handheld scanners read it.
TCodigoZint CodificarDataMatrix(const QByteArray &dados);

// The dark modules as one path, `modulo` units a side, from (0, 0), each row's
// runs as one rectangle: filled at once, neighbouring modules leave no seam
// when a page is rasterised.
QPainterPath CaminhoModulos(const TCodigoZint &codigo, double modulo);
