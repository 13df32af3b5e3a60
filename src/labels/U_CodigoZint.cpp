/*
 * Runs bytes through libzint and keeps the result as a grid of dark modules, which can then become
 * a path to fill. CodificarZint owns the zint symbol for the length of one call and copies out the
 * grid and text, so nothing in the result points into zint. CodificarDataMatrix only supplies it
 * with settings, and CaminhoModulos needs just the finished grid.
 */
#include "U_CodigoZint.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The modules of an encoded symbol, row by row, read from zint's vector
// output: whole modules, whatever scale the vector uses.
std::vector<std::vector<bool>> Modulos(const zint_symbol *s)
{
    std::vector<std::vector<bool>> grade(size_t(s->rows), std::vector<bool>(size_t(s->width), false));
    // Vector units per module: 42 units over 21 modules give 2, so a rectangle at x 6, 4 wide,
    // fills columns 3 and 4.
    const double fx = s->vector->width / s->width;
    const double fy = s->rows > 1 ? s->vector->height / s->rows : 0;
    for (const zint_vector_rect *r = s->vector->rectangles; r; r = r->next) {
        const int x0 = std::clamp(int(std::lround(r->x / fx)), 0, s->width);
        const int x1 = std::clamp(int(std::lround((r->x + r->width) / fx)), 0, s->width);
        // With a single row the bar's height is ignored, and fy, 0 then, is never a divisor.
        int y0 = 0;
        int y1 = 1;
        if (s->rows > 1) {
            y0 = std::clamp(int(std::lround(r->y / fy)), 0, s->rows);
            y1 = std::clamp(int(std::lround((r->y + r->height) / fy)), 0, s->rows);
        }
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                grade[size_t(y)][size_t(x)] = true;
    }
    return grade;
}

} // namespace

TCodigoZint CodificarZint(const QByteArray &dados, const std::function<void(zint_symbol *)> &configurar)
{
    TCodigoZint codigo;
    const std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> s{ZBarcode_Create(), ZBarcode_Delete};
    if (!s) {
        codigo.erro = QStringLiteral("no memory for the barcode");
        return codigo;
    }
    if (dados.isEmpty()) {
        codigo.erro = QStringLiteral("no data");
        return codigo;
    }
    if (configurar)
        configurar(s.get());
    // Set after configurar so that it cannot undo them: Modulos divides the full vector width by
    // the column count, which margins would falsify.
    s->show_hrt = 0;
    s->scale = 1;
    s->output_options |= BARCODE_NO_QUIET_ZONES;
    const int r = ZBarcode_Encode_and_Buffer_Vector(
        s.get(), reinterpret_cast<const unsigned char *>(dados.constData()), int(dados.size()), 0);
    // Warnings rank below ZINT_ERROR, so a symbol that has one is still used.
    if (r >= ZINT_ERROR || !s->vector || s->width <= 0 || s->rows <= 0) {
        codigo.erro = QString::fromLatin1(s->errtxt);
        if (codigo.erro.isEmpty())
            codigo.erro = QStringLiteral("not encoded");
        return codigo;
    }
    codigo.modulos = Modulos(s.get());
    codigo.legivel = QString::fromUtf8(reinterpret_cast<const char *>(s->text));
    return codigo;
}

TCodigoZint CodificarDataMatrix(const QByteArray &dados)
{
    return CodificarZint(dados, [](zint_symbol *s) {
        s->symbology = BARCODE_DATAMATRIX;
        // Takes the bytes as they are, with no character set conversion.
        s->input_mode = DATA_MODE;
        s->option_3 = DM_SQUARE;
    });
}

QPainterPath CaminhoModulos(const TCodigoZint &codigo, double modulo)
{
    QPainterPath caminho;
    caminho.setFillRule(Qt::WindingFill);
    for (size_t y = 0; y < codigo.modulos.size(); ++y) {
        const std::vector<bool> &linha = codigo.modulos[y];
        for (size_t x = 0; x < linha.size();) {
            if (!linha[x]) {
                ++x;
                continue;
            }
            // Dark, dark, light, dark at modulo 3 gives rectangles at x 0, 6 wide, and x 9, 3
            // wide.
            size_t fim = x;
            while (fim < linha.size() && linha[fim])
                ++fim;
            caminho.addRect(QRectF(double(x) * modulo, double(y) * modulo, double(fim - x) * modulo, modulo));
            x = fim;
        }
    }
    return caminho;
}
