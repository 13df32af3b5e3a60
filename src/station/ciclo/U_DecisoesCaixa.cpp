// The box's decisions without the database; U_DecisoesCaixa.h says what
// each answers.

#include "station/ciclo/U_DecisoesCaixa.h"

#include "devices/Rotinas.h"
#include "platform/format.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <cmath>

namespace DecisoesCaixa {

namespace {

// The length of a pre-label as the label printer writes it.
constexpr qsizetype TamanhoEtiqueta = 25;

// Digits, perhaps the decimal separator and more digits, then "g" ending the text.
bool PesoEscrito(QStringView texto)
{
    if (!texto.endsWith(u'g'))
        return false;
    const QStringView numero = texto.chopped(1);
    const QChar decimal = platform::formatSettings().decimalSeparator;
    qsizetype inteiros = 0, decimais = 0;
    bool separador = false;
    for (const QChar c : numero) {
        if (c >= u'0' && c <= u'9') {
            ++(separador ? decimais : inteiros);
        } else if (c == decimal && !separador) {
            separador = true;
        } else {
            return false;
        }
    }
    return inteiros > 0 && (!separador || decimais > 0);
}

// Up to five characters (fewer where the text ends): digits with at most one
// decimal point between them.
bool PesoAplipack(QStringView peso)
{
    if (peso.isEmpty() || peso.startsWith(u'.') || peso.endsWith(u'.') || peso.count(u'.') > 1)
        return false;
    for (const QChar c : peso)
        if (c != u'.' && (c < u'0' || c > u'9'))
            return false;
    return true;
}

} // namespace

std::optional<qlonglong> LerDigitos(QStringView campo, qsizetype largura)
{
    // Eighteen digits always fit a qlonglong.
    if (campo.size() != largura || largura < 1 || largura > 18)
        return std::nullopt;
    qlonglong n = 0;
    for (const QChar c : campo) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

QString LimitarTexto(const QString &texto, qsizetype largura, bool contaBytes)
{
    qsizetype fim = 0, caracteres = 0, bytes = 0;
    while (fim < texto.size() && caracteres < largura) {
        const char32_t c =
            texto.at(fim).isHighSurrogate() && fim + 1 < texto.size() && texto.at(fim + 1).isLowSurrogate()
                ? QChar::surrogateToUcs4(texto.at(fim), texto.at(fim + 1))
                : char32_t(texto.at(fim).unicode());
        const qsizetype unidades = c > 0xFFFF ? 2 : 1;
        const qsizetype tamanho = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (contaBytes && bytes + tamanho > largura)
            break;
        bytes += tamanho;
        ++caracteres;
        fim += unidades;
    }
    return texto.left(fim);
}

TLeituraLeitor LerTextoLeitor(const QString &texto)
{
    TLeituraLeitor r;
    const QString aparado = texto.trimmed();
    if (aparado.isEmpty())
        return r;
    if (aparado.size() != TamanhoEtiqueta) {
        // The box goes on as one without a pre-label, so that its rejection is recorded.
        r.FTrabalho = QString(29, QLatin1Char('0')) + QLatin1Char('g');
        r.FErro = ErrosProducao::ERROR_0019 + QStringLiteral(": ") + aparado;
        return r;
    }
    r.FTrabalho = aparado;
    const QString pre = aparado.mid(9, 10);
    // A pre-label that is not its ten digits (noise, a damaged label, a
    // number in another spelling) identifies nothing.
    const std::optional<qlonglong> numero = LerDigitos(pre, 10);
    if (!numero || *numero == 0) {
        r.FErro = ErrosProducao::ERROR_0001;
        return r;
    }
    r.FPreEtiqueta = pre;
    r.FNumeroPreEtiqueta = *numero;
    return r;
}

QString CompletarZeros(const QString &texto, int largura)
{
    return texto.size() >= largura ? texto : QString(largura - texto.size(), QLatin1Char('0')) + texto;
}

TTextoAplipack LerTextoAplipack(const QString &texto)
{
    TTextoAplipack r;
    if (texto.contains(QLatin1String("NO LEIDO"))) {
        r.FErro = ErrosProducao::ERROR_0023;
        return r;
    }
    r.FIdAlfa = texto.mid(2, 7).trimmed();
    r.FPecas = texto.mid(16, 3);
    if (r.FIdAlfa.isEmpty() || r.FIdAlfa == QLatin1String("000000")) {
        r.FErro = ErrosProducao::ERROR_0001;
        return r;
    }
    // The conveyor writes the weight as up to five characters of kg, digits
    // and perhaps one decimal point, whatever the station's locale; anything else
    // (blanks, a sign, an exponent) is a box without weight.
    const QString peso = texto.mid(20, 5);
    bool ok = PesoAplipack(peso);
    const double kg = ok ? peso.toDouble(&ok) : 0;
    if (ok && std::isfinite(kg))
        r.FGramas = FormatarNumeroGeral(std::round(kg * 1000.0 * 1000.0) / 1000.0);
    if (r.FGramas.isEmpty() || r.FGramas == QLatin1String("00000") || r.FGramas == QLatin1String("000000")) {
        r.FErro = ErrosProducao::ERROR_0002;
        return r;
    }
    const std::optional<qlonglong> produto = LerDigitos(QStringView(texto).mid(10, 6), 6);
    if (!produto) {
        r.FErro = ErrosProducao::ERROR_0001;
        return r;
    }
    r.FCodigoProduto = QString::number(*produto);
    return r;
}

QString CaixaAplipack(const TTextoAplipack &lido, qlonglong idPreEtiqueta)
{
    return CompletarZeros(lido.FCodigoProduto, 9) + CompletarZeros(QString::number(idPreEtiqueta), 10) +
           QStringLiteral("R1") + lido.FPecas + QLatin1Char('%') + lido.FGramas + QLatin1Char('g');
}

TCaixaLida DesmontarCaixa(const QString &caixa, bool pecasObrigatorias)
{
    TCaixaLida r;
    // A product field that is not its nine digits cannot identify the box.
    const std::optional<qlonglong> codigo = LerDigitos(QStringView(caixa).left(9), 9);
    r.FCodigoProduto = codigo ? QString::number(*codigo) : QString();
    if (!codigo || *codigo == 0) {
        r.FErroIdentificacao = ErrosProducao::ERROR_0001;
        return r;
    }
    // Nor one whose pre-label is not its ten digits: read otherwise, one
    // label could be stocked once for each way of writing its number.
    r.FNumeroCaixa = caixa.mid(9, 10);
    r.FIdPreEtiqueta = LerDigitos(r.FNumeroCaixa, 10);
    if (!r.FIdPreEtiqueta || *r.FIdPreEtiqueta == 0) {
        r.FErroIdentificacao = ErrosProducao::ERROR_0001;
        return r;
    }
    r.FTemperatura = caixa.mid(19, 1);
    r.FTipoLinha = caixa.mid(20, 1);
    r.FPeso = caixa.mid(25);
    const qsizetype g = r.FPeso.indexOf(QLatin1Char('g'));
    if (g >= 0)
        r.FPeso.remove(g, 1);
    bool ok = false;
    const double gramas = platform::strToFloat(r.FPeso, &ok);
    r.FPesoKg = ok ? gramas / 1000.0 : 0;
    // A weight is grams written plainly and above zero: "nan", "inf", an
    // exponent or a sign read as numbers would pass limits no scale sent.
    if (!PesoEscrito(QStringView(caixa).mid(25)) || !(std::isfinite(r.FPesoKg) && r.FPesoKg > 0)) {
        r.FErroConteudo = ErrosProducao::ERROR_0002;
        return r;
    }
    r.FPecas = caixa.mid(22, 2);
    const std::optional<qlonglong> pecas = LerDigitos(r.FPecas, 2);
    if (!pecas || (pecasObrigatorias && *pecas == 0))
        r.FErroConteudo = ErrosProducao::ERROR_0010;
    else
        r.FQtdPecas = *pecas;
    return r;
}

TPecasTara PecasDaTara(const QString &pecas)
{
    TPecasTara r;
    if (pecas.isEmpty() || pecas == QLatin1String("0"))
        return r;
    // A piece count that is not a number is a box whose pieces were not read.
    bool ok = false;
    const qlonglong n = pecas.trimmed().toLongLong(&ok);
    if (ok)
        r.FPecas = n;
    else
        r.FErro = ErrosProducao::ERROR_0010;
    return r;
}

TTara CalcularTara(const TEntradaTara &e)
{
    TTara r;
    r.FUtilizaEmbalagemPlastica = int(e.FUtilizaEmbalagemPlastica);
    r.FPesoEmbalagemExterna = e.FPesoEmbalagem;
    r.FTaraEmbalagem = e.FTaraEmbalagem;
    // A plastic bag inside the box: the outer box's weight is aggregated and
    // only the difference to the bag leaves the tare.
    double deducao = 0;
    if (r.FUtilizaEmbalagemPlastica == 1) {
        r.FPesoEmbalagemAgregado = e.FPesoEmbalagemPlastica;
        r.FTaraAgregada = r.FPesoEmbalagemExterna;
        deducao = r.FPesoEmbalagemExterna - r.FPesoEmbalagemAgregado;
    }
    r.FTara = (e.FTaraEmbalagemPrg > 0 ? e.FTaraEmbalagemPrg : e.FTaraTotal) - deducao;
    // Carcass classification weighs the trolley, and the hooks when used.
    if (e.FTipoClassificacao == QLatin1String("CCO")) {
        r.FPesoCarretilha = e.FTaraCarretilha > 0 ? e.FTaraCarretilha : e.FTaraCarretilhaPadrao;
        if (e.FUtilizaGancheira == 1)
            r.FPesoGancheira = e.FTaraGancheira > 0 ? e.FTaraGancheira : e.FTaraGancheiraPadrao;
    }
    r.FTara = r.FTara + r.FPesoCarretilha + r.FPesoGancheira;
    return r;
}

TLimitesPeso LimitesPeso(double pesoBruto, double limiteMinimo, double limiteMaximo)
{
    TLimitesPeso r;
    r.FPesoMaximo = limiteMaximo > 0 ? limiteMaximo : pesoBruto * 1.7;
    r.FPesoMinimo = limiteMinimo > 0 ? limiteMinimo : pesoBruto * 0.7;
    return r;
}

TPesoPecas ValidarPesoPecas(const TEntradaPesoPecas &e)
{
    TPesoPecas r;
    r.FPesoGravar = e.FPesoBruto;
    bool lidas = false;
    r.FPecas = (e.FPecas.isEmpty() ? QStringLiteral("0") : e.FPecas).trimmed().toLongLong(&lidas);
    if (!lidas)
        r.FErro = ErrosProducao::ERROR_0010;
    else if (r.FPecas < e.FPecaMinima)
        r.FErro = ErrosProducao::ERROR_0011;
    else if (r.FPecas > e.FPecaMaxima)
        r.FErro = ErrosProducao::ERROR_0012;
    if (!r.FErro.isEmpty())
        return r;
    // Grams of the scale minus the tare; kept to the gram so that the limits compare exactly.
    const double liquido = std::round((e.FPesoBruto - e.FTara) * 1000.0) / 1000.0;
    r.FPesoGravar = liquido;
    if (e.FPermitePesoPadrao == 1 && e.FTipoPesoPadrao == QLatin1String("V")) {
        // A box within the variation is recorded with the product's standard weight.
        r.FPesoPadrao = true;
        r.FPesoPadraoReal = liquido;
        r.FPesoPadraoMinimo = e.FPesoLiquido - e.FVariacaoMinima;
        r.FPesoPadraoMaximo = e.FPesoLiquido + e.FVariacaoMaxima;
        if (r.FPesoPadraoMinimo <= liquido && liquido <= r.FPesoPadraoMaximo)
            r.FPesoGravar = e.FPesoLiquido;
        else
            r.FErro = ErrosProducao::ERROR_0015;
    } else if (liquido < e.FPesoMinimo) {
        r.FErro = ErrosProducao::ERROR_0008;
    } else if (liquido > e.FPesoMaximo) {
        r.FErro = ErrosProducao::ERROR_0009;
    }
    return r;
}

QString ErroControlePecas(qlonglong pecas, double restante)
{
    return pecas > restante ? ErrosProducao::ERROR_0017 : QString();
}

bool UsaDiasValidadeProduto(const TEntradaDatas &e)
{
    return e.FOperacao != QLatin1String("RE") && e.FOrigem != QLatin1String("T") && !e.FDataValidade &&
           !(e.FDiasValidade > 0);
}

TDatas DefinirDatas(const TEntradaDatas &e)
{
    TDatas r;
    r.FDataProducao = e.FDataProducao ? *e.FDataProducao : e.FDiaProducao.startOfDay();
    r.FDataAbate = e.FDataAbate ? *e.FDataAbate : e.FAgora;
    if (e.FDataEtiqueta)
        r.FDataImpressa = *e.FDataEtiqueta;
    else
        r.FDataImpressa = r.FDataProducao;

    if (e.FOperacao != QLatin1String("RE") && e.FOrigem != QLatin1String("T")) {
        if (e.FDataValidade)
            r.FDataValidade = *e.FDataValidade;
        else if (e.FDiasValidade > 0)
            r.FDataValidade = r.FDataProducao.addDays(qint64(e.FDiasValidade));
        else if (e.FDiasValidadeProduto)
            r.FDataValidade = r.FDataProducao.addDays(*e.FDiasValidadeProduto);
    } else {
        // Reprocessing and transfers keep the item's days, none meaning the production date itself.
        r.FDataValidade = r.FDataProducao.addDays(qint64(e.FDiasValidade));
    }
    return r;
}

QString ErroPesoDaOrdem(double idLoteAtual, double totalPesoLiquido, double peso, double quantidadeProduzir)
{
    return idLoteAtual != 0 && totalPesoLiquido + peso > quantidadeProduzir ? ErrosProducao::ERROR_0021
                                                                            : QString();
}

QString ErroOrdensDoDestino(double idTabelaPcp, double peso, double mediaPesoLiquido,
                            const QList<TOrdemDestino> &ordens)
{
    for (const TOrdemDestino &o : ordens)
        if (o.FIdTabelaPcp == idTabelaPcp && o.FRestante - peso < 0)
            return ErrosProducao::ERROR_0021;
    // Another order of the destination must be finished first.
    QString erro;
    for (const TOrdemDestino &o : ordens)
        if (o.FRestante - mediaPesoLiquido > 0 && o.FPesoLiquido > 0 && o.FIdTabelaPcp != idTabelaPcp)
            erro = QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") +
                   QString::number(qRound64(o.FIdTabelaPcp)) + QStringLiteral(" ), falta pesar ") +
                   platform::formatNumber(o.FRestante, 2, true) +
                   QStringLiteral(" Kg, é necessário concluir a mesma!");
    return erro;
}

TDecisaoLote DecidirLote(const TEntradaLote &e)
{
    TDecisaoLote r;
    const double parado = e.FCriacao.isValid() ? e.FCriacao.msecsTo(e.FAgora) / 86400000.0 : 0;
    // A full lot is closed only once its samples are taken.
    r.FNovo = e.FIdLoteAtual == 0 || e.FUltimaVazia ||
              (e.FTotalPesoLiquido + e.FPeso > e.FPesoLimiteLote && e.FQtdAmostras == e.FTotalAmostras) ||
              parado > e.FTempoParadaLote;
    if (!r.FNovo) {
        r.FSequencia = e.FUltimaSequencia + 1;
        r.FAmostrasAutomaticas = e.FTotalAmostraAutomatica;
        r.FPesoProduzido = e.FPesoProduzido + e.FPeso;
        r.FPesoLimiteLote = e.FPesoLimiteLote;
        r.FTotalAmostras = e.FTotalAmostras;
        // Full when an average box more would not fit.
        r.FSituacao = e.FTotalPesoLiquido + e.FPeso + e.FMediaPesoLiquido > e.FPesoLimiteLote
                          ? QStringLiteral("F")
                          : QStringLiteral("A");
        return r;
    }
    r.FFecharAtual = e.FIdLoteAtual != 0;
    r.FSequencia = 1;
    r.FAmostrasAutomaticas = 0;
    r.FPesoProduzido = e.FPeso;
    r.FPesoLimiteLote = e.FControlePorOrdem ? e.FQuantidadeProduzir : e.FQtdeMaximaKgLote;
    r.FTotalAmostras = e.FColetaPrimeiraCaixa + e.FColetaUltimaCaixa + e.FQtdeCaixaColeta;
    r.FSituacao = QStringLiteral("A");
    return r;
}

TAmostra EscolherAmostra(const TEntradaAmostra &e)
{
    TAmostra r;
    if (e.FUtilizaColetaLote != 1)
        return r;
    const double primeira = e.FColetaPrimeiraCaixa;
    const double ultima = e.FColetaUltimaCaixa;
    const double P = e.FPesoProduzido;
    const double M = e.FMediaPesoLiquido;
    bool selecionada = (primeira == 1 && e.FSequencia == 1) ||
                       (ultima == 1 && (P + M == e.FPesoLimiteLote || P + M >= e.FQuantidadeProduzir));
    if (!selecionada) {
        if (e.FColetaAleatoria != 1) {
            r.FErro = ErrosProducao::ERROR_0018;
        } else {
            const double n = primeira + ultima + e.FQtdeCaixaColeta - 1;
            if (n <= 0) {
                // No interval can be drawn from such a setting: the box is not taken as a sample.
                r.FErro =
                    ErrosProducao::ERROR_0018 +
                    QStringLiteral(" Amostragem por intervalo sem caixas a coletar: verifique o destino.");
            } else {
                // One sample each Lim / n kilograms of the lot, counting the samples already taken.
                double passo = std::nearbyint(e.FPesoLimiteLote / n);
                const double k = e.FAmostrasAutomaticas - primeira + 1;
                if (k > 1)
                    passo = k * passo;
                selecionada = std::nearbyint(P) >= passo;
            }
        }
    }
    if (selecionada) {
        r.FAmostra = true;
        r.FErro = ErrosProducao::ERROR_0020;
    }
    return r;
}

int UltimaEtiquetaLote(double qtdAmostras, double totalAmostras, double pesoProduzido,
                       double mediaPesoLiquido, double quantidadeProduzir)
{
    return (qtdAmostras == totalAmostras || pesoProduzido + mediaPesoLiquido >= quantidadeProduzir) ? 1 : 0;
}

} // namespace DecisoesCaixa
