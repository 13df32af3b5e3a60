// Number routines of unit Rotinas.

#include "Rotinas.h"

#include "platform/format.h"

QString TextoAparado(const QString &texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= u' ')
        ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= u' ')
        --fim;
    return texto.mid(inicio, fim - inicio);
}

QString SomenteDigitos(const QString &texto)
{
    QString digitos;
    digitos.reserve(texto.size());
    for (const QChar c : texto)
        if (c >= u'0' && c <= u'9')
            digitos += c;
    return digitos;
}

// Pre-label numbers and weights typed with thousands separators: with a
// decimal comma the points are dropped, with a decimal point the commas are,
// so digits-only numbers give their value under either separator.
double ConverterNumero(const QString &texto, double padrao)
{
    const QChar decimal = platform::formatSettings().decimalSeparator;
    QString copia = texto;
    copia.remove(decimal == u',' ? QChar(u'.') : QChar(u','));
    bool ok = false;
    const double valor = platform::strToFloat(copia, &ok);
    return ok ? valor : padrao;
}

QString FormatarNumeroGeral(double valor)
{
    if (valor == 0)
        return QStringLiteral("0");
    QString texto = QString::number(valor, 'g', 15);
    const qsizetype e = texto.indexOf(u'e');
    if (e >= 0) {
        // 1e+20 is written 1E20, 1e-05 is written 1E-5.
        const int expoente = texto.mid(e + 1).toInt();
        texto = texto.left(e) + QLatin1Char('E') + QString::number(expoente);
    }
    texto.replace(u'.', platform::formatSettings().decimalSeparator);
    return texto;
}
