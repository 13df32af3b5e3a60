/*
 * Prints a reference table of error codes, each with its text and a scannable symbol, over as many
 * pages as it needs. Imprimir works in two passes: it measures each entry of Q_ListError into a
 * Linha and divides the rows into pages, then paints header, rows and footer page by page.
 * Geometria, filled from the paint device, turns the millimetre constants into device units for
 * both passes. Measuring and painting have to use the same fonts, widths and padding, or texts
 * would overflow the cells sized for them.
 */
#include "station/janela/U_TabelaErros.h"

#include "labels/U_CodigoZint.h"
#include "platform/format.h"
#include "shared/U_RotinasBanco.h"

#include <QDateTime>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// The examples of a box string: product code, box number, type and pieces.
const QString Quadro3 = QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g");
// The part after % repeats the frame's weight. Entries that show a failed reading put zeros in the
// field that was not read, such as 00000g for the weight or 00 for the pieces.
const QString Caixa3 = QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%12345g");

TLinhaErro SemExemplo(const char *codigo, const char *descricao)
{
    // The descriptions carry accents, so the literals are read as UTF-8. The empty examples later
    // measure zero height, which leaves the row's height to the code cell or the description.
    return {QString::fromUtf8(codigo), QString::fromUtf8(descricao), {}, {}};
}

TLinhaErro ComoErro3(const char *codigo, const char *descricao)
{
    return {QString::fromUtf8(codigo), QString::fromUtf8(descricao), Quadro3, Caixa3};
}

// Geometry in millimetres, inside the margins (Letter: 203.2 × 266.7 mm).
constexpr double LarguraUtil = 215.9 - 2 * 6.35;
// Rows start 29 mm down: the heading band runs from 20 to 27 mm, which leaves 2 mm of white under
// its lower line. A change to one of these values has to be checked against the others.
constexpr double AlturaCabecalho = 29;
constexpr double TopoTitulos = 20;
constexpr double AlturaTitulos = 7;
constexpr double AlturaRodape = 9;
constexpr double Folga = 1.5;                       // inside each cell
constexpr double Colunas[] = {0, 40, 119.2, 203.2}; // code, description, examples
// A Data Matrix module: 4.7 pixels at 150 dpi, enough for a handheld scanner
// and for a picture of the sheet.
constexpr double Modulo = 0.8;

QFont Fonte(double pontos, bool negrito = false)
{
    QFont f(QStringLiteral("Sans"));
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

// The examples are strings of fixed-width fields: a monospaced font keeps
// their columns.
QFont FonteExemplo()
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(7);
    return f;
}

} // namespace

const QList<TLinhaErro> &Q_ListError()
{
    // Built at the first call and kept for the life of the program, so Imprimir can hold pointers
    // to its rows. The entries copy Quadro3 and Caixa3, which must be constructed by then: do not
    // call this from another file's static initialisers.
    static const QList<TLinhaErro> lista = {
        {QStringLiteral("ERROR_0001"), QStringLiteral("Não leitura de pré-etiqueta na balança"),
         QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g"),
         QStringLiteral("0000000000000000000000%12345g")},
        {QStringLiteral("ERROR_0002"), QStringLiteral("Não leitura de peso na balança"),
         QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g"),
         QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g")},
        ComoErro3("ERROR_0003", "Peso fora do range ou diferente com o primário"),
        ComoErro3("ERROR_0004", "Código não gerado no encaixotamento (Caixa não existe)"),
        ComoErro3("ERROR_0005", "Código com etiqueta de caixa gerada (Caixa já utilizada)"),
        // No order: the identification string is all there is, no weight.
        {QStringLiteral("ERROR_0006"), QStringLiteral("Código sem ordem de produção"), Quadro3,
         QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP")},
        ComoErro3("ERROR_0007", "Peso médio não coincide com pesagem"),
        ComoErro3("ERROR_0008", "Peso abaixo do permitido"),
        ComoErro3("ERROR_0009", "Peso acima do permitido"),
        {QStringLiteral("ERROR_0010"), QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"),
         Quadro3, QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g")},
        SemExemplo("ERROR_0011", "Quantidade de peças abaixo do permitido"),
        SemExemplo("ERROR_0012", "Quantidade de peças acima do permitido"),
        SemExemplo("ERROR_0013", "Quantidade de OP acima do permitido"),
        SemExemplo("ERROR_0014", "Linha de produção não está ativa ou não pertence a linha automática"),
        SemExemplo("ERROR_0015", "Utilização de peso padrão fora do limite mínimo e máximo permitidos"),
        SemExemplo("ERROR_0016", "Item já concluído!"),
        SemExemplo("ERROR_0017", "Quantidade de peça informada ultrapassou a quantidade restante possível em "
                                 "relação a matéria prima que entrou na produção!"),
        SemExemplo("ERROR_0018", "Coleta de amostra não realizada!"),
        SemExemplo("ERROR_0019", "Layout de etiqueta com diferença no tamanho de caracteres permitidos."),
        SemExemplo("ERROR_0020", "Caixa selecionada para Coleta de Amostra."),
        SemExemplo("ERROR_0021", "O.P já atingiu a quantidade de peso programada para este produto."),
        SemExemplo("ERROR_0022", "Falta pesar o restante da O.P"),
        SemExemplo("ERROR_9992", "Erro na impressão da etiqueta testeira"),
        SemExemplo("ERROR_9993", "Erro ao montar estrutura de leitura: Quantidade de tag's divergente"),
        SemExemplo("ERROR_9994", "Erro ao buscar nomes da tag's na tabela de parâmetros"),
        SemExemplo("ERROR_9995", "Tag referente ao servidor divergente ou não parametrizada"),
        SemExemplo("ERROR_9996", "Tag referente ao identificador de leitura divergente ou não parametrizada"),
        SemExemplo("ERROR_9997", "Tag referente aos dados da balança divergente ou não parametrizada"),
        SemExemplo("ERROR_9998", "Tag referente a confirmação de leitura divergente ou não parametrizada"),
        SemExemplo("ERROR_9999", "Erro geral"),
    };
    return lista;
}

// The page in device units.
struct TppRListError::Geometria
{
    double mm = 1; // device units per millimetre
    double largura = 0;
    double altura = 0;

    // Column edges scale with the device's real width, not with mm, so the last edge lands on the
    // right side of the printable area. On a device 2032 units wide the edge at 40 mm falls at
    // 400.
    double x(int coluna) const { return Colunas[coluna] * largura / LarguraUtil; }
    QRectF Celula(int coluna, double y, double h) const
    {
        return QRectF(x(coluna), y, x(coluna + 1) - x(coluna), h);
    }
    // Must match the width Dentro leaves, since text wrapped at another width could need more
    // lines than were measured.
    double LarguraTexto(int coluna) const { return x(coluna + 1) - x(coluna) - 2 * Folga * mm; }
    QRectF Dentro(const QRectF &celula) const
    {
        return celula.adjusted(Folga * mm, Folga * mm, -Folga * mm, -Folga * mm);
    }
    double Topo() const { return AlturaCabecalho * mm; }
    // On Letter paper the rows end at 266.7 - 9 = 257.7 mm, which leaves 228.7 mm for them below
    // the header.
    double Fundo() const { return altura - AlturaRodape * mm; }
};

// A detail row as laid out before painting, so that every footer can say
// how many pages there are.
struct TppRListError::Linha
{
    const TLinhaErro *erro = nullptr;
    TCodigoZint simbolo;
    double alturaCodigo = 0;
    double alturaDescricao = 0;
    double alturaLabel1 = 0;
    double alturaLabel2 = 0;
    double altura = 0;
};

QRectF TppRListError::AreaLogotipo()
{
    return QRectF(0, 0, 45, 17);
}

QPageLayout TppRListError::Pagina() const
{
    // These margins and the Letter width are also built into LarguraUtil, so a change here needs
    // the same change there.
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                       QPageLayout::Millimeter);
}

void TppRListError::ppRListErrorBeforePrint()
{
    if (!ppImageLogotipoVisivel)
        return;
    // A missing logo, or one that cannot be read, is an empty image.
    ppImageLogotipo = LogotipoEmpresa();
}

void TppRListError::Cabecalho(QPainter &p, const Geometria &g) const
{
    const double mm = g.mm;
    if (ppImageLogotipoVisivel && !ppImageLogotipo.isNull()) {
        // The logo keeps its proportions inside its area, at the area's left.
        const QRectF area(AreaLogotipo().topLeft() * mm, AreaLogotipo().size() * mm);
        QSizeF tamanho = ppImageLogotipo.size();
        // A logo of 400 × 100 pixels becomes 45 × 11.25 mm and is set (17 - 11.25) / 2 = 2.875 mm
        // down, centred in the area's height.
        tamanho.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF destino(area.left(), area.top() + (area.height() - tamanho.height()) / 2,
                             tamanho.width(), tamanho.height());
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(destino, ppImageLogotipo);
        p.restore();
    }
    p.setFont(Fonte(14, true));
    p.drawText(QRectF(AreaLogotipo().right() * mm, 0, g.largura - AreaLogotipo().right() * mm, 10 * mm),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Tabela de Erros do PLC / ERP"));

    const double topo = TopoTitulos * mm;
    const double fundo = (TopoTitulos + AlturaTitulos) * mm;
    p.setPen(QPen(Qt::black, 0.4 * mm));
    p.drawLine(QPointF(0, topo), QPointF(g.largura, topo));
    p.drawLine(QPointF(0, fundo), QPointF(g.largura, fundo));
    p.setFont(Fonte(9, true));
    p.drawText(QRectF(g.x(0), topo, g.x(1) - g.x(0), fundo - topo), Qt::AlignCenter,
               QStringLiteral("Código DataMatrix"));
    // The description's heading spans the examples as well.
    p.drawText(g.Dentro(QRectF(g.x(1), topo, g.x(3) - g.x(1), fundo - topo)),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Descrição do Erro"));
}

void TppRListError::Detalhe(QPainter &p, const Geometria &g, const Linha &l, double y) const
{
    const double mm = g.mm;
    p.setPen(QPen(Qt::gray, 0.2 * mm));
    for (int c = 0; c < 3; ++c)
        p.drawRect(g.Celula(c, y, l.altura));
    // Text is drawn with the pen, so the grey of the cell borders has to be replaced first.
    p.setPen(Qt::black);

    // The code, and under it the same code for a scanner.
    const QRectF codigo = g.Dentro(g.Celula(0, y, l.altura));
    p.setFont(Fonte(9, true));
    p.drawText(QRectF(codigo.left(), codigo.top(), codigo.width(), l.alturaCodigo), Qt::AlignCenter,
               l.erro->CODIGO);
    if (l.simbolo.Valido()) {
        // With 14 columns the symbol is 14 × 0.8 = 11.2 mm wide and starts 5.6 mm left of the
        // cell's centre. The translation moves the path's origin there, and restore undoes it
        // before the other cells are drawn in page coordinates.
        const double lado = l.simbolo.Colunas() * Modulo * mm;
        p.save();
        p.translate(codigo.center().x() - lado / 2, codigo.top() + l.alturaCodigo + Folga * mm);
        p.fillPath(CaminhoModulos(l.simbolo, Modulo * mm), Qt::black);
        p.restore();
    }

    const QRectF descricao = g.Dentro(g.Celula(1, y, l.altura));
    p.setFont(Fonte(9));
    p.drawText(descricao, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.erro->DESCRICAO);

    const QRectF exemplos = g.Dentro(g.Celula(2, y, l.altura));
    p.setFont(FonteExemplo());
    p.drawText(QRectF(exemplos.left(), exemplos.top(), exemplos.width(), l.alturaLabel1),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.erro->LABEL1);
    // The second example starts where the measured height of the first ends; without a first one
    // that height is 0.
    p.drawText(QRectF(exemplos.left(), exemplos.top() + l.alturaLabel1, exemplos.width(), l.alturaLabel2),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.erro->LABEL2);
}

void TppRListError::Rodape(QPainter &p, const Geometria &g, int pagina, int paginas,
                           const QString &emissao) const
{
    // The line sits 2 mm below the row limit. The 6 mm left under it hold three texts that share
    // one band and are kept apart by their alignment.
    const double topo = g.Fundo() + 2 * g.mm;
    p.setPen(QPen(Qt::black, 0.3 * g.mm));
    p.drawLine(QPointF(0, topo), QPointF(g.largura, topo));
    p.setFont(Fonte(7));
    const QRectF faixa(0, topo + g.mm, g.largura, g.altura - topo - g.mm);
    p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Orvex - Sistemas Corporativos - Produção Automatizada"));
    p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Emissão: ") + emissao);
    p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Página %1 de %2").arg(pagina).arg(paginas));
}

int TppRListError::Imprimir(QPagedPaintDevice *dispositivo)
{
    ppRListErrorBeforePrint();
    const QDateTime agora = QDateTime::currentDateTime();
    const QString emissao = agora.date().toString(platform::formatSettings().shortDateFormat) + u' ' +
                            agora.time().toString(QStringLiteral("hh:mm:ss"));

    QPainter p(dispositivo);
    // A painter that could not start on the device prints nothing, and the caller gets 0 pages.
    if (!p.isActive())
        return 0;
    Geometria g;
    // At 150 dpi a millimetre is 150 / 25.4 = 5.91 units. Lengths in both directions use this
    // vertical resolution, so the device is expected to have the same one across.
    g.mm = dispositivo->logicalDpiY() / 25.4;
    g.largura = dispositivo->width();
    g.altura = dispositivo->height();

    // Every row's height first: the code cell holds the code and its
    // symbol, the others grow with their texts.
    std::vector<Linha> linhas;
    for (const TLinhaErro &erro : Q_ListError()) {
        Linha l;
        l.erro = &erro;
        l.simbolo = CodificarDataMatrix(erro.CODIGO.toLatin1());
        // boundingRect measures with the painter's current font, so each font is set before its
        // text and has to be the one Detalhe uses. The height of 1e6 lets the wrapped text take as
        // many lines as it needs.
        p.setFont(Fonte(9, true));
        l.alturaCodigo = p.boundingRect(QRectF(0, 0, g.x(1), 1e6), Qt::AlignCenter, erro.CODIGO).height();
        // A symbol of 14 rows adds 1.5 + 11.2 = 12.7 mm to the height of the code's text. The
        // cell's padding, 3 mm in total, is added with the row's height below.
        const double celulaCodigo = l.alturaCodigo + (Folga + l.simbolo.Linhas() * Modulo) * g.mm;
        p.setFont(Fonte(9));
        l.alturaDescricao =
            p.boundingRect(QRectF(0, 0, g.LarguraTexto(1), 1e6), Qt::TextWordWrap, erro.DESCRICAO).height();
        p.setFont(FonteExemplo());
        if (!erro.LABEL1.isEmpty())
            l.alturaLabel1 =
                p.boundingRect(QRectF(0, 0, g.LarguraTexto(2), 1e6), Qt::TextWordWrap, erro.LABEL1).height();
        if (!erro.LABEL2.isEmpty())
            l.alturaLabel2 =
                p.boundingRect(QRectF(0, 0, g.LarguraTexto(2), 1e6), Qt::TextWordWrap, erro.LABEL2).height();
        l.altura =
            std::max({celulaCodigo, l.alturaDescricao, l.alturaLabel1 + l.alturaLabel2}) + 2 * Folga * g.mm;
        linhas.push_back(std::move(l));
    }

    // Pages: a row that does not fit goes whole to the next page.
    std::vector<std::vector<const Linha *>> paginas(1);
    double y = g.Topo();
    for (const Linha &l : linhas) {
        // A page that is still empty takes the row whatever its height; otherwise a row taller
        // than a page would leave a blank page before it. With rows of 20 mm, eleven end at 29 +
        // 220 = 249 mm and a twelfth would reach 269, past 257.7, so it moves on.
        if (y + l.altura > g.Fundo() && !paginas.back().empty()) {
            paginas.emplace_back();
            y = g.Topo();
        }
        // The pages point into linhas, which must not grow or move from here on.
        paginas.back().push_back(&l);
        y += l.altura;
    }

    const int total = int(paginas.size());
    for (int n = 0; n < total; ++n) {
        // The device already stands on its first page once the painter is active, so a new one is
        // asked for from the second on.
        if (n > 0)
            dispositivo->newPage();
        Cabecalho(p, g);
        // Starts at the same height as the division into pages and adds the same row heights, so
        // each row lands where it was found to fit.
        y = g.Topo();
        for (const Linha *l : paginas[size_t(n)]) {
            Detalhe(p, g, *l, y);
            y += l->altura;
        }
        Rodape(p, g, n + 1, total, emissao);
    }
    return total;
}
