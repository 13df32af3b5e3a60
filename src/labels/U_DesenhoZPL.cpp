#include "U_DesenhoZPL.h"

#include "U_CodigoZint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Bounds that keep a hostile text cheap: the picture's size, coordinates
// (ZPL's own range), fonts, the text of one field and the fields drawn.
constexpr int MaxLado = 8000;
constexpr qint64 MaxPixels = 16LL * 1024 * 1024;
constexpr int MaxCoordenada = 32000;
constexpr int MaxFonte = 3000;
constexpr int MaxTextoCampo = 4000;
constexpr int MaxCampos = 5000;
constexpr int MaxNaoDesenhados = 100;
constexpr qint64 MaxCusto = 2'000'000; // glyphs and rectangles of one label

// One ZPL command: its name with its prefix ("^FO", "^A", "~JS") and what
// follows it up to the next command.
struct TComando
{
    QString nome;
    QString parametros;
    qsizetype posicao = 0;
};

// Splits a text into commands. Line breaks between and inside commands mean
// nothing to a printer. ^A takes its font as its first parameter (^A0N,30,30),
// and ^FD and ^FX run to the next caret (a comma or tilde is field text there).
std::vector<TComando> Comandos(const QString &zpl)
{
    std::vector<TComando> comandos;
    const qsizetype n = zpl.size();
    qsizetype i = 0;
    while (i < n && zpl[i] != u'^' && zpl[i] != u'~')
        ++i;
    while (i < n) {
        TComando c;
        c.posicao = i;
        const QChar prefixo = zpl[i++];
        c.nome = prefixo;
        while (i < n && c.nome.size() < 3) {
            const QChar ch = zpl[i];
            if (ch == u'^' || ch == u'~')
                break;
            if (ch == u'\r' || ch == u'\n') {
                ++i;
                continue;
            }
            c.nome += ch.toUpper();
            ++i;
            if (prefixo == u'^' && c.nome == QLatin1String("^A"))
                break; // ^A's second letter is its font
        }
        const bool ateCircunflexo = c.nome == QLatin1String("^FD") || c.nome == QLatin1String("^FX");
        const qsizetype inicio = i;
        while (i < n && zpl[i] != u'^' && (ateCircunflexo || zpl[i] != u'~'))
            ++i;
        c.parametros = zpl.mid(inicio, i - inicio);
        c.parametros.remove(u'\r');
        c.parametros.remove(u'\n');
        comandos.push_back(std::move(c));
    }
    return comandos;
}

// The parameters of a command, read with their defaults and ranges: an empty,
// malformed or out-of-range parameter takes the default, as a printer does.
class TParametros
{
public:
    explicit TParametros(const QString &texto) : m_partes(texto.split(u',')) {}

    QString Texto(int i) const { return i < m_partes.size() ? m_partes[i].trimmed() : QString(); }

    int Inteiro(int i, int padrao, int minimo, int maximo) const
    {
        bool ok = false;
        const int v = Texto(i).toInt(&ok);
        return ok && v >= minimo && v <= maximo ? v : padrao;
    }

    double Real(int i, double padrao, double minimo, double maximo) const
    {
        bool ok = false;
        const double v = Texto(i).toDouble(&ok);
        return ok && std::isfinite(v) && v >= minimo && v <= maximo ? v : padrao;
    }

    QChar Letra(int i, QChar padrao) const
    {
        const QString t = Texto(i);
        return t.isEmpty() ? padrao : t[0].toUpper();
    }

private:
    QStringList m_partes;
};

// A field drawn in its own coordinates, from (0, 0) to `tamanho`; `linhaBase`
// is where ^FT places it (a text's baseline, a barcode's bar bottom).
struct TCampo
{
    QSizeF tamanho;
    double linhaBase = 0;
    std::function<void(QPainter &, const QColor &)> desenhar;
    // What drawing it costs (glyphs, rectangles), against the label's budget.
    qint64 custo = 1;
};

// Font 0 of a printer is a bold condensed sans-serif; any such face does.
QFont FonteZebra(double altura)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setStretch(70);
    f.setPixelSize(std::max(1, qRound(altura)));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A text field of a font `altura` dots high, stretched to `largura` dots
// wide (a printer's default width is its height). With a field block, the
// text is wrapped to its width and lines; "\&" breaks a line there.
struct TBloco
{
    bool ativo = false;
    int largura = 0;
    int linhas = 1;
    int espaco = 0;
    QChar alinhamento = u'L';
};

TCampo CampoTexto(QString texto, double altura, double largura, const TBloco &bloco)
{
    texto.truncate(MaxTextoCampo);
    const QFont fonte = FonteZebra(altura);
    const QFontMetricsF m(fonte);
    const double escalaX = largura > 0 ? largura / altura : 1.0;
    // A printer's capitals start at the field origin and take three
    // quarters of the height; the rest is for descenders.
    const double base = altura * 0.76;
    const auto larguraDe = [m, escalaX](const QString &s) { return m.horizontalAdvance(s) * escalaX; };

    QStringList linhas;
    if (!bloco.ativo) {
        linhas << texto;
    } else {
        const QStringList paragrafos = texto.split(QStringLiteral("\\&"));
        for (const QString &p : paragrafos) {
            QString linha;
            for (const QString &palavra : p.split(u' ', Qt::SkipEmptyParts)) {
                const QString tentativa = linha.isEmpty() ? palavra : linha + u' ' + palavra;
                if (!linha.isEmpty() && larguraDe(tentativa) > bloco.largura) {
                    linhas << linha;
                    linha = palavra;
                } else {
                    linha = tentativa;
                }
                if (linhas.size() >= bloco.linhas)
                    break;
            }
            if (linhas.size() >= bloco.linhas)
                break;
            linhas << linha;
        }
        while (linhas.size() > bloco.linhas)
            linhas.removeLast();
    }
    const double passo = altura + (bloco.ativo ? bloco.espaco : 0);
    double larguraCampo = bloco.ativo ? bloco.largura : 0;
    if (!bloco.ativo)
        larguraCampo = larguraDe(texto);
    TCampo c;
    c.tamanho = QSizeF(larguraCampo, passo * std::max<qsizetype>(1, linhas.size()));
    c.custo = texto.size() + 1;
    c.linhaBase = bloco.ativo ? passo * (std::max<qsizetype>(1, linhas.size()) - 1) + base : base;
    c.desenhar = [=](QPainter &p, const QColor &tinta) {
        p.setFont(fonte);
        p.setPen(tinta);
        for (qsizetype i = 0; i < linhas.size(); ++i) {
            const double w = larguraDe(linhas[i]);
            double x = 0;
            if (bloco.ativo && bloco.alinhamento == u'C')
                x = (bloco.largura - w) / 2;
            else if (bloco.ativo && bloco.alinhamento == u'R')
                x = bloco.largura - w;
            p.save();
            p.translate(x, passo * i + base);
            p.scale(escalaX, 1);
            p.drawText(QPointF(0, 0), linhas[i]);
            p.restore();
        }
    };
    return c;
}

// ^GB: a box of `espessura` lines, filled when the lines meet, its corners
// rounded by `arredondamento` eighths of half its shorter side.
TCampo CampoCaixa(int largura, int altura, int espessura, bool branca, int arredondamento)
{
    largura = std::max(largura, espessura);
    altura = std::max(altura, espessura);
    TCampo c;
    c.tamanho = QSizeF(largura, altura);
    c.linhaBase = altura;
    c.desenhar = [=](QPainter &p, const QColor &tinta) {
        const double raio = std::min(largura, altura) / 2.0 * arredondamento / 8.0;
        QPainterPath caminho;
        caminho.addRoundedRect(QRectF(0, 0, largura, altura), raio, raio);
        if (2 * espessura < std::min(largura, altura)) {
            const double interno = std::max(0.0, raio - espessura);
            caminho.addRoundedRect(
                QRectF(espessura, espessura, largura - 2.0 * espessura, altura - 2.0 * espessura), interno,
                interno);
        }
        caminho.setFillRule(Qt::OddEvenFill);
        p.fillPath(caminho, branca ? QColor(Qt::white) : tinta);
    };
    return c;
}

// The barcode module settings of ^BY, kept from field to field.
struct TModulo
{
    int largura = 2;
    double razao = 3.0;
    int altura = 10;
};

// A linear barcode field: bars `moduloPontos` dots per module (a wide
// element of a two-width code `razao` times a narrow one), `alturaBarras`
// high, and its interpretation line under or over the bars.
TCampo CampoLinear(const TCodigoZint &codigo, const TModulo &modulo, int alturaBarras, bool duasLarguras,
                   bool interpretacao, bool acima, const QString &textoLegivel, int pontosPorMm)
{
    const std::vector<bool> &linha = codigo.modulos.front();
    std::vector<std::pair<bool, int>> corridas; // (bar, dots)
    for (size_t i = 0; i < linha.size();) {
        size_t j = i;
        while (j < linha.size() && linha[j] == linha[i])
            ++j;
        const int modulos = int(j - i);
        const int pontos =
            duasLarguras && modulos > 1 ? qRound(modulo.razao * modulo.largura) : modulos * modulo.largura;
        corridas.emplace_back(linha[i], pontos);
        i = j;
    }
    int largura = 0;
    for (const auto &c : corridas)
        largura += c.second;
    // The interpretation line: a monospaced font of the printer's own size.
    const double alturaTexto = 2.75 * pontosPorMm;
    const double faixaTexto = interpretacao ? alturaTexto + modulo.largura * 2 : 0;
    const double topoBarras = interpretacao && acima ? faixaTexto : 0;

    TCampo c;
    c.tamanho = QSizeF(largura, alturaBarras + faixaTexto);
    c.custo = qint64(corridas.size()) + textoLegivel.size();
    c.linhaBase = topoBarras + alturaBarras;
    c.desenhar = [=](QPainter &p, const QColor &tinta) {
        int x = 0;
        for (const auto &[barra, pontos] : corridas) {
            if (barra)
                p.fillRect(QRectF(x, topoBarras, pontos, alturaBarras), tinta);
            x += pontos;
        }
        if (interpretacao) {
            QFont fonte(QStringLiteral("DejaVu Sans Mono"));
            fonte.setStyleHint(QFont::Monospace);
            fonte.setPixelSize(std::max(1, qRound(alturaTexto / 0.73)));
            p.setFont(fonte);
            p.setPen(tinta);
            // A line longer than the bars is narrowed to their width.
            const double natural = QFontMetricsF(fonte).horizontalAdvance(textoLegivel);
            const double escalaX = natural > largura && natural > 0 ? largura / natural : 1.0;
            const double w = natural * escalaX;
            const double y = acima ? alturaTexto : alturaBarras + modulo.largura * 2 + alturaTexto;
            p.translate((largura - w) / 2, y);
            p.scale(escalaX, 1);
            p.drawText(QPointF(0, 0), textoLegivel);
        }
    };
    return c;
}

// A two-dimensional symbol, `moduloPontos` dots per module.
TCampo CampoMatriz(const TCodigoZint &codigo, int moduloPontos)
{
    const QPainterPath modulos = CaminhoModulos(codigo, moduloPontos);
    TCampo c;
    c.tamanho = QSizeF(double(codigo.Colunas()) * moduloPontos, double(codigo.Linhas()) * moduloPontos);
    c.linhaBase = c.tamanho.height();
    c.custo = qint64(codigo.Colunas()) * codigo.Linhas();
    c.desenhar = [=](QPainter &p, const QColor &tinta) { p.fillPath(modulos, tinta); };
    return c;
}

// The length of a GS1 application identifier's data, by its first digits:
// {identifier, identifier length, fixed data length or 0 when variable}.
struct TAi
{
    const char *prefixo;
    int tamanhoAi;
    int tamanhoDados;
};

constexpr TAi TabelaAi[] = {
    {"00", 2, 18}, {"01", 2, 14}, {"02", 2, 14}, {"03", 2, 14}, {"04", 2, 16}, {"10", 2, 0}, {"11", 2, 6},
    {"12", 2, 6},  {"13", 2, 6},  {"14", 2, 6},  {"15", 2, 6},  {"16", 2, 6},  {"17", 2, 6}, {"18", 2, 6},
    {"19", 2, 6},  {"20", 2, 2},  {"21", 2, 0},  {"22", 2, 0},  {"23", 3, 0},  {"24", 3, 0}, {"25", 3, 0},
    {"30", 2, 0},  {"31", 4, 6},  {"32", 4, 6},  {"33", 4, 6},  {"34", 4, 6},  {"35", 4, 6}, {"36", 4, 6},
    {"37", 2, 0},  {"39", 4, 0},  {"40", 3, 0},  {"41", 3, 13}, {"42", 3, 0},  {"43", 4, 0}, {"70", 4, 0},
    {"71", 3, 0},  {"72", 4, 0},  {"80", 4, 0},  {"81", 4, 0},  {"82", 4, 0},  {"90", 2, 0}, {"91", 2, 0},
    {"92", 2, 0},  {"93", 2, 0},  {"94", 2, 0},  {"95", 2, 0},  {"96", 2, 0},  {"97", 2, 0}, {"98", 2, 0},
    {"99", 2, 0},
};

// A GS1 element string as a printer takes it (application identifiers
// without brackets, a variable field ended by FNC1 — `>8` — or by the end)
// in zint's bracketed form: "0197891234567898" + "3102001825" becomes
// "[01]97891234567898[3102]001825". Empty when it is not one.
QString Gs1EntreColchetes(const QString &elementos)
{
    QString saida;
    qsizetype i = 0;
    const qsizetype n = elementos.size();
    while (i < n) {
        if (elementos.mid(i, 2) == QLatin1String(">8")) {
            i += 2;
            continue;
        }
        const TAi *ai = nullptr;
        for (const TAi &a : TabelaAi)
            if (elementos.mid(i, 2) == QLatin1String(a.prefixo))
                ai = &a;
        if (!ai || i + ai->tamanhoAi > n)
            return {};
        const QString id = elementos.mid(i, ai->tamanhoAi);
        i += ai->tamanhoAi;
        qsizetype fim = ai->tamanhoDados ? i + ai->tamanhoDados : elementos.indexOf(QLatin1String(">8"), i);
        if (fim < 0 || fim > n)
            fim = n;
        if (fim == i)
            return {};
        saida += u'[' + id + u']' + elementos.mid(i, fim - i);
        i = fim;
    }
    return saida;
}

// ^BC's field data in mode N: `>` starts the invocation codes (start and
// subset codes, `>8` FNC1, `>>` a `>`). Data that starts with FNC1 is a GS1
// element string. Returns the data for zint, whether it is GS1 and whether
// it stays in subset B: a printer packs digits in pairs (subset C) only
// where the data asks for it (start C `>;`, switch `>5`), so that is where
// the picture may too, or its bars would not be the printed ones.
QString DadosCode128(const QString &fd, bool &gs1, bool &subconjuntoB)
{
    QString d = fd;
    subconjuntoB = !d.startsWith(QLatin1String(">;")) && !d.contains(QLatin1String(">5"));
    // Start codes come first.
    while (d.size() >= 2 && d[0] == u'>' && (d[1] == u';' || d[1] == u':' || d[1] == u'9'))
        d.remove(0, 2);
    gs1 = d.startsWith(QLatin1String(">8"));
    if (gs1)
        return Gs1EntreColchetes(d.mid(2));
    QString saida;
    for (qsizetype i = 0; i < d.size(); ++i) {
        if (d[i] == u'>' && i + 1 < d.size()) {
            if (d[i + 1] == u'>')
                saida += u'>';
            ++i; // subset changes mean nothing to zint, which picks its own
            continue;
        }
        saida += d[i];
    }
    return saida;
}

class TDesenhista
{
public:
    TDesenhista(QImage &imagem, int pontosPorMm, QStringList &naoDesenhados)
        : m_imagem(imagem), m_pontosPorMm(pontosPorMm), m_naoDesenhados(naoDesenhados), m_p(&imagem)
    {
        m_p.setRenderHint(QPainter::Antialiasing, false);
        m_p.setRenderHint(QPainter::TextAntialiasing, true);
        m_p.setPen(Qt::black);
    }

    void Desenhar(const std::vector<TComando> &comandos)
    {
        bool dentro = false;
        bool terminou = false;
        for (const TComando &c : comandos) {
            if (!dentro || terminou) {
                if (!terminou && c.nome == QLatin1String("^XA"))
                    dentro = true;
                else
                    NaoDesenhado(c.nome + (terminou ? QStringLiteral(" (after ^XZ)")
                                                    : QStringLiteral(" (before ^XA)")));
                continue;
            }
            if (c.nome == QLatin1String("^XZ")) {
                terminou = true;
                continue;
            }
            Executar(c);
        }
    }

private:
    void Executar(const TComando &c)
    {
        const QString &n = c.nome;
        const TParametros p(c.parametros);
        if (n == QLatin1String("^FX") || n == QLatin1String("^CI")) {
            // A comment; text is UTF-8 already (^CI28) or a code page the
            // caller decoded.
        } else if (n == QLatin1String("^PW")) {
            m_larguraRotulo = p.Inteiro(0, m_larguraRotulo, 1, MaxCoordenada);
            AplicarCorte();
        } else if (n == QLatin1String("^LL")) {
            m_alturaRotulo = p.Inteiro(0, m_alturaRotulo, 1, MaxCoordenada);
            AplicarCorte();
        } else if (n == QLatin1String("^LH")) {
            m_inicio = QPoint(p.Inteiro(0, m_inicio.x(), 0, MaxCoordenada),
                              p.Inteiro(1, m_inicio.y(), 0, MaxCoordenada));
        } else if (n == QLatin1String("^FO") || n == QLatin1String("^FT")) {
            m_origem = QPoint(m_inicio.x() + p.Inteiro(0, 0, 0, MaxCoordenada),
                              m_inicio.y() + p.Inteiro(1, 0, 0, MaxCoordenada));
            m_porBase = n == QLatin1String("^FT");
        } else if (n == QLatin1String("^A")) {
            // "0N,36,36" (or "@N,36,36,E:FONT.TTF"): font, orientation,
            // height, width. Every font is drawn alike.
            const TParametros q(c.parametros.trimmed().mid(1));
            m_orientacao = q.Letra(0, m_orientacao);
            m_alturaFonte = q.Inteiro(1, m_alturaFonte, 1, MaxFonte);
            m_larguraFonte = q.Inteiro(2, q.Texto(1).isEmpty() ? m_larguraFonte : 0, 1, MaxFonte);
        } else if (n == QLatin1String("^CF")) {
            m_alturaPadrao = p.Inteiro(1, m_alturaPadrao, 1, MaxFonte);
            m_larguraPadrao = p.Inteiro(2, p.Texto(1).isEmpty() ? m_larguraPadrao : 0, 1, MaxFonte);
            m_alturaFonte = m_alturaPadrao;
            m_larguraFonte = m_larguraPadrao;
        } else if (n == QLatin1String("^FB")) {
            m_bloco.ativo = true;
            m_bloco.largura = p.Inteiro(0, 0, 0, MaxCoordenada);
            m_bloco.linhas = p.Inteiro(1, 1, 1, 9999);
            m_bloco.espaco = p.Inteiro(2, 0, -9999, 9999);
            m_bloco.alinhamento = p.Letra(3, u'L');
        } else if (n == QLatin1String("^FR")) {
            m_reverso = true;
        } else if (n == QLatin1String("^BY")) {
            m_modulo.largura = p.Inteiro(0, m_modulo.largura, 1, 10);
            m_modulo.razao = p.Real(1, m_modulo.razao, 2.0, 3.0);
            m_modulo.altura = p.Inteiro(2, m_modulo.altura, 1, MaxCoordenada);
        } else if (n == QLatin1String("^BC") || n == QLatin1String("^BE") || n == QLatin1String("^B2") ||
                   n == QLatin1String("^BQ")) {
            m_codigo = n;
            m_parametrosCodigo = c.parametros;
        } else if (n == QLatin1String("^GB")) {
            const int espessura = p.Inteiro(2, 1, 1, MaxCoordenada);
            Colocar(CampoCaixa(p.Inteiro(0, espessura, 1, MaxCoordenada),
                               p.Inteiro(1, espessura, 1, MaxCoordenada), espessura, p.Letra(3, u'B') == u'W',
                               p.Inteiro(4, 0, 0, 8)),
                    u'N', c.nome);
        } else if (n == QLatin1String("^FD")) {
            m_dados = c.parametros;
            m_temDados = true;
        } else if (n == QLatin1String("^FS")) {
            TerminarCampo();
        } else {
            NaoDesenhado(n);
            Marcar(m_origem);
        }
    }

    void TerminarCampo()
    {
        // An empty field prints nothing.
        if (m_temDados && !m_dados.isEmpty()) {
            if (!m_codigo.isEmpty())
                Codigo();
            else
                Colocar(CampoTexto(m_dados, m_alturaFonte, m_larguraFonte, m_bloco), m_orientacao,
                        QStringLiteral("^FD"));
        }
        // A field's own settings end with it; ^BY and ^CF stay.
        m_temDados = false;
        m_dados.clear();
        m_codigo.clear();
        m_bloco = TBloco();
        m_reverso = false;
        m_porBase = false;
        m_orientacao = u'N';
        m_alturaFonte = m_alturaPadrao;
        m_larguraFonte = m_larguraPadrao;
    }

    void Codigo()
    {
        const TParametros p(m_parametrosCodigo);
        const QChar orientacao = p.Letra(0, u'N');
        TCodigoZint codigo;
        if (m_codigo == QLatin1String("^BQ")) {
            // ^FD "QA,text": error correction (H, Q, M, L), input mode
            // (A automatic, M manual: a character mode letter before the text).
            QString dados = m_dados;
            QChar correcao = u'Q';
            const qsizetype virgula = dados.indexOf(u',');
            if (virgula >= 0 && virgula <= 2) {
                const QString cabeca = dados.left(virgula).toUpper();
                if (!cabeca.isEmpty() && QStringLiteral("HQML").contains(cabeca[0]))
                    correcao = cabeca[0];
                dados = dados.mid(virgula + 1);
                if (cabeca.size() == 2 && cabeca[1] == u'M' && !dados.isEmpty())
                    dados.remove(0, dados[0].toUpper() == u'B' ? 5 : 1);
            }
            const int padrao = m_pontosPorMm >= 24 ? 6 : m_pontosPorMm >= 12 ? 3 : m_pontosPorMm >= 8 ? 2 : 1;
            const int ampliacao = p.Inteiro(2, padrao, 1, 10);
            codigo = CodificarZint(dados.toUtf8(), [correcao](zint_symbol *s) {
                s->symbology = BARCODE_QRCODE;
                s->input_mode = DATA_MODE;
                s->option_1 = correcao == u'L' ? 1 : correcao == u'M' ? 2 : correcao == u'H' ? 4 : 3;
            });
            if (codigo.Valido()) {
                Colocar(CampoMatriz(codigo, ampliacao), orientacao, m_codigo);
                return;
            }
        } else {
            const bool bc = m_codigo == QLatin1String("^BC");
            const bool ean = m_codigo == QLatin1String("^BE");
            const int altura = p.Inteiro(1, m_modulo.altura, 1, MaxCoordenada);
            // ^B2 prints no interpretation line unless asked.
            const bool interpretacao = p.Letra(2, ean || bc ? u'Y' : u'N') == u'Y';
            const bool acima = p.Letra(3, u'N') == u'Y';
            QByteArray dados;
            int simbologia = BARCODE_C25INTER;
            int modoEntrada = DATA_MODE;
            if (bc) {
                const QChar modo = p.Letra(5, u'N');
                bool gs1 = false;
                bool subconjuntoB = false;
                QString texto;
                if (modo == u'D') {
                    // UCC/EAN mode: the element string, its identifiers in
                    // brackets or parentheses or bare.
                    texto = m_dados;
                    texto.remove(u' ');
                    if (texto.startsWith(u'(') || texto.startsWith(u'['))
                        texto.replace(u'(', u'[').replace(u')', u']');
                    else
                        texto = Gs1EntreColchetes(texto);
                    gs1 = true;
                } else {
                    texto = DadosCode128(m_dados, gs1, subconjuntoB);
                    // Automatic mode picks the subsets as zint does.
                    subconjuntoB = subconjuntoB && modo != u'A';
                }
                simbologia = gs1 ? BARCODE_GS1_128 : subconjuntoB ? BARCODE_CODE128B : BARCODE_CODE128;
                modoEntrada = gs1 ? GS1_MODE : UNICODE_MODE;
                dados = texto.toUtf8();
            } else if (ean) {
                // Twelve digits; the printer puts the check digit itself.
                simbologia = BARCODE_EANX;
                dados = m_dados.trimmed().left(12).toLatin1();
            } else {
                dados = m_dados.trimmed().toLatin1();
            }
            codigo = CodificarZint(dados, [simbologia, modoEntrada](zint_symbol *s) {
                s->symbology = simbologia;
                s->input_mode = modoEntrada;
            });
            if (codigo.Valido()) {
                Colocar(CampoLinear(codigo, m_modulo, altura, m_codigo == QLatin1String("^B2"), interpretacao,
                                    acima, codigo.legivel.isEmpty() ? m_dados : codigo.legivel,
                                    m_pontosPorMm),
                        orientacao, m_codigo);
                return;
            }
        }
        NaoDesenhado(m_codigo + QStringLiteral(" (") + codigo.erro + u')');
        Marcar(m_origem);
    }

    // Places a field at the current origin: its top left corner at a ^FO,
    // its baseline at a ^FT; rotated fields (R 90°, I 180°, B 270°) keep
    // their box's top left corner at the origin.
    void Colocar(const TCampo &campo, QChar orientacao, const QString &nome)
    {
        m_custo += campo.custo;
        if (++m_campos > MaxCampos || m_custo > MaxCusto) {
            NaoDesenhado(nome + QStringLiteral(" (too much to draw)"));
            return;
        }
        const double w = campo.tamanho.width();
        const double h = campo.tamanho.height();
        m_p.save();
        m_p.translate(m_origem);
        if (m_porBase && orientacao == u'N')
            m_p.translate(0, -campo.linhaBase);
        if (orientacao == u'R') {
            m_p.translate(h, 0);
            m_p.rotate(90);
        } else if (orientacao == u'I') {
            m_p.translate(w, h);
            m_p.rotate(180);
        } else if (orientacao == u'B') {
            m_p.translate(0, w);
            m_p.rotate(270);
        }
        if (m_reverso) {
            // Field reverse: the field flips black and white under it.
            m_p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            m_p.setRenderHint(QPainter::TextAntialiasing, false);
            campo.desenhar(m_p, Qt::white);
        } else {
            campo.desenhar(m_p, Qt::black);
        }
        m_p.restore();
    }

    void AplicarCorte() { m_p.setClipRect(QRect(0, 0, m_larguraRotulo, m_alturaRotulo)); }

    void NaoDesenhado(const QString &nome)
    {
        if (!m_naoDesenhados.contains(nome) && m_naoDesenhados.size() < MaxNaoDesenhados)
            m_naoDesenhados << nome;
    }

    // A red crossed box where something was not drawn.
    void Marcar(QPoint ponto)
    {
        if (++m_marcas > MaxCampos)
            return;
        const int lado = 3 * m_pontosPorMm;
        const QRect r(ponto, QSize(lado, lado));
        m_p.save();
        m_p.setPen(QPen(Qt::red, std::max(1, m_pontosPorMm / 4)));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawRect(r);
        m_p.drawLine(r.topLeft(), r.bottomRight());
        m_p.drawLine(r.topRight(), r.bottomLeft());
        m_p.restore();
    }

    QImage &m_imagem;
    const int m_pontosPorMm;
    QStringList &m_naoDesenhados;
    QPainter m_p;

    int m_larguraRotulo = MaxCoordenada;
    int m_alturaRotulo = MaxCoordenada;
    QPoint m_inicio;
    QPoint m_origem;
    bool m_porBase = false;
    QChar m_orientacao = u'N';
    int m_alturaPadrao = 9;
    int m_larguraPadrao = 0;
    int m_alturaFonte = 9;
    int m_larguraFonte = 0;
    TBloco m_bloco;
    bool m_reverso = false;
    TModulo m_modulo;
    QString m_codigo;
    QString m_parametrosCodigo;
    QString m_dados;
    bool m_temDados = false;
    int m_campos = 0;
    qint64 m_custo = 0;
    int m_marcas = 0;
};

int Pontos(double mm, int pontosPorMm)
{
    if (!std::isfinite(mm) || mm <= 0)
        return 1;
    return int(std::clamp(std::lround(mm * pontosPorMm), 1L, long(MaxLado)));
}

} // namespace

TDesenhoZPL DesenharZPL(const QString &zpl, int pontosPorMm, double larguraMm, double alturaMm)
{
    pontosPorMm = std::clamp(pontosPorMm, 1, 24);
    const int largura = Pontos(larguraMm, pontosPorMm);
    const int altura = int(std::min<qint64>(Pontos(alturaMm, pontosPorMm), MaxPixels / largura));
    TDesenhoZPL desenho;
    desenho.imagem = QImage(largura, std::max(1, altura), QImage::Format_RGB32);
    desenho.imagem.fill(Qt::white);
    // Printer dots, whatever the screen's resolution.
    const int dpm = qRound(pontosPorMm * 1000.0);
    desenho.imagem.setDotsPerMeterX(dpm);
    desenho.imagem.setDotsPerMeterY(dpm);
    {
        TDesenhista desenhista(desenho.imagem, pontosPorMm, desenho.naoDesenhados);
        desenhista.Desenhar(Comandos(zpl));
    }
    return desenho;
}
