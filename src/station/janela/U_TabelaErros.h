#pragma once

#include "windows/U_Relatorio.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// One row of the station's error table: the code, what it means, and what
// the automation shows when it happens: the scale frame as the automation
// reports it (LABEL1) and the identification string (LABEL2). In the
// examples C is a product code character, S a box number digit, T and PP the
// type and pieces.
struct TLinhaErro
{
    QString CODIGO;
    QString DESCRICAO;
    QString LABEL1;
    QString LABEL2;
};

// The operator's reference of the station's error codes: 30 rows, from
// ERROR_0001 to ERROR_9999, in the order the table is printed. It is not the
// recorded messages' list (their texts differ here and there, and ERROR_0023
// has no row).
const QList<TLinhaErro> &Q_ListError();

// The printable error table, fed by Q_ListError: Letter paper, a header with
// the company logo, the title and the column headings, one row per error
// with its code also as a Data Matrix symbol (so that a handheld scanner
// reads a code off the sheet), and a footer with the page, the printing
// date and time and the system's caption.
class TppRListError : public TRelatorio
{
public:
    QPageLayout Pagina() const override;

    // Loads the logo as the report starts (ppRListErrorBeforePrint), then
    // paints every page; returns the number of pages.
    int Imprimir(QPagedPaintDevice *dispositivo) override;

    // Puts the company logo into the header image while the image is
    // visible. No logo, or any failure reading it, leaves the image empty
    // and shows nothing: the table matters, not the logo.
    void ppRListErrorBeforePrint();

    // The header image, top left of every page.
    QImage ppImageLogotipo;
    bool ppImageLogotipoVisivel = true;

    // Where the header image is drawn, in millimetres from the top left
    // corner inside the margins.
    static QRectF AreaLogotipo();

private:
    struct Geometria;
    struct Linha;
    void Cabecalho(QPainter &p, const Geometria &g) const;
    void Detalhe(QPainter &p, const Geometria &g, const Linha &l, double y) const;
    void Rodape(QPainter &p, const Geometria &g, int pagina, int paginas, const QString &emissao) const;
};
