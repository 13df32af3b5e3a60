#pragma once

#include <QImage>
#include <QStringList>

// A picture of a printed label, drawn from the ZPL text the printer got.
struct TDesenhoZPL
{
    QImage imagem;
    // Commands the picture does not show (each name once, in the order met):
    // commands this renderer does not know, barcodes it could not encode and
    // anything outside the first ^XA ... ^XZ. Each leaves a red crossed box
    // on the picture where it was met.
    QStringList naoDesenhados;
};

// Draws the first label of a ZPL text into an image of the label's size at the
// printer's resolution (`pontosPorMm`: 8, 12 or 24 dots per millimetre; one
// image pixel is one printer dot). Fonts are drawn as a plain sans-serif of the
// requested size, barcodes with libzint at the module width the label asks
// for, so that a scanner reads them as it reads the printed label. Any input
// is safe: sizes are bounded and malformed parameters take their defaults.
TDesenhoZPL DesenharZPL(const QString &zpl, int pontosPorMm, double larguraMm, double alturaMm);
