/*
 * Paints the list of inconsistencies as A4 pages with QPainter. Imprimir sets the page layout,
 * works out the geometry in device units once, then places the rows from top to bottom, measuring
 * each before painting it. Cabecalho and Rodape frame the pages from the same Pagina values, so
 * the space they take and the space left for rows agree.
 */
#include "U_RelatorioInconsistencia.h"

#include "platform/format.h"

#include <QDate>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

struct TRelatorioInconsistencia::Pagina
{
    double mm; // device units per millimetre
    int largura;
    int altura;
    int xs[7]; // column edges
    int alturaCabecalho;
    int alturaRodape;
};

namespace {

// Fractions of the printable width: seven edges bound six columns, column c lying between edges c
// and c + 1. Titulos and the campos array in Imprimir follow the same order.
constexpr double Colunas[] = {0.0, 0.08, 0.20, 0.36, 0.48, 0.62, 1.0};
const char *const Titulos[] = {"Empresa", "Data", "Chave", "Espécie", "Documento", "Descrição"};

QFont Fonte(int pontos, bool negrito = false)
{
    QFont f(QStringLiteral("Sans"));
    f.setPointSize(pontos);
    f.setBold(negrito);
    return f;
}

} // namespace

void TRelatorioInconsistencia::Cabecalho(QPainter &p, const Pagina &pg) const
{
    // Four lines of 6 mm fill 24 of the header's 26 mm; the rule sits 1 mm above its end.
    const int linha = int(6 * pg.mm);
    p.setFont(Fonte(12, true));
    p.drawText(QRect(0, 0, pg.largura, linha), Qt::AlignCenter,
               QStringLiteral("Relação Inconsistências Contabilização"));
    p.setFont(Fonte(9));
    p.drawText(QRect(0, linha, pg.largura, linha), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Empresa: ") + pplbEmpresa);
    p.drawText(QRect(0, 2 * linha, pg.largura, linha), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Período: ") + pplbPeriodo);
    p.setFont(Fonte(8, true));
    for (int c = 0; c < 6; ++c)
        p.drawText(QRect(pg.xs[c], 3 * linha, pg.xs[c + 1] - pg.xs[c], linha),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(Titulos[c]));
    p.drawLine(0, pg.alturaCabecalho - int(pg.mm), pg.largura, pg.alturaCabecalho - int(pg.mm));
}

void TRelatorioInconsistencia::Rodape(QPainter &p, const Pagina &pg, int numero) const
{
    const int topo = pg.altura - pg.alturaRodape;
    p.drawLine(0, topo, pg.largura, topo);
    p.setFont(Fonte(7));
    const QRect faixa(0, topo + int(pg.mm), pg.largura, pg.alturaRodape - int(pg.mm));
    p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvex - Sistemas Corporativos - RB"));
    p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Emissão: ") +
                   QDate::currentDate().toString(platform::formatSettings().shortDateFormat));
    p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pag.: %1").arg(numero));
}

int TRelatorioInconsistencia::Imprimir(QPagedPaintDevice *dispositivo) const
{
    // Set before the painter starts, so that width() and height() below give the area inside these
    // margins.
    dispositivo->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                           QMarginsF(6.35, 6.35, 6.35, 19.05), QPageLayout::Millimeter));
    QPainter p(dispositivo);
    Pagina pg{};
    pg.mm = dispositivo->logicalDpiY() / 25.4;
    pg.largura = dispositivo->width();
    pg.altura = dispositivo->height();
    for (int c = 0; c < 7; ++c)
        pg.xs[c] = int(Colunas[c] * pg.largura);
    pg.alturaCabecalho = int(26 * pg.mm);
    pg.alturaRodape = int(6 * pg.mm);

    int pagina = 1;
    Cabecalho(p, pg);
    int y = pg.alturaCabecalho;
    const int margem = int(0.8 * pg.mm);
    p.setFont(Fonte(8));
    for (const Linha &l : linhas) {
        const QString campos[] = {l.empresa, l.data, l.chave, l.especie, l.documento, l.descricao};
        // The description is a memo that grows with its text.
        int altura = int(4.5 * pg.mm);
        // The tallest of the six wrapped cells sets the row's height, with 4.5 mm as the least.
        // The box is so tall that only the width limits the text. The measure uses the painter's
        // current font, which must be the row font.
        for (int c = 0; c < 6; ++c) {
            const QRect caixa(0, 0, pg.xs[c + 1] - pg.xs[c] - margem, 100000);
            altura = qMax(altura, p.boundingRect(caixa, Qt::TextWordWrap, campos[c]).height() + margem);
        }
        // A row that would reach into the footer moves to a new page, unless it is the first on
        // its page: one too tall for any page would otherwise leave an empty page before it.
        if (y + altura > pg.altura - pg.alturaRodape && y > pg.alturaCabecalho) {
            // The footer must be painted before newPage(), with the number of the page being
            // closed.
            Rodape(p, pg, pagina++);
            dispositivo->newPage();
            Cabecalho(p, pg);
            // Cabecalho leaves its bold font set.
            p.setFont(Fonte(8));
            y = pg.alturaCabecalho;
        }
        for (int c = 0; c < 6; ++c)
            p.drawText(QRect(pg.xs[c], y, pg.xs[c + 1] - pg.xs[c] - margem, altura),
                       Qt::TextWordWrap | Qt::AlignTop, campos[c]);
        y += altura;
    }
    // Closes the last page; an empty list still gives one page with header and footer.
    Rodape(p, pg, pagina);
    return pagina;
}
