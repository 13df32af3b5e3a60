#include "boxtexts.h"

#include <QtGlobal>

namespace sim {

namespace {

QByteArray digits(qint64 value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0', true);
}

// The weight part of an Aplipack text: kg, two decimals, five characters.
QByteArray aplipackKg(int grams)
{
    const int tens = aplipackGrams(grams) / 10;
    return (QByteArray::number(tens / 100) + '.' + digits(tens % 100, 2)).rightJustified(5, '0');
}

} // namespace

QByteArray boxStringStart(qint64 product, qint64 preLabel, int pieces)
{
    return digits(product, 9) + digits(preLabel, 10) + "R" + "1" + "0" + digits(pieces, 2) + "%";
}

QByteArray boxString(qint64 product, qint64 preLabel, int pieces, int grams)
{
    return boxStringStart(product, preLabel, pieces) + QByteArray::number(grams) + "g";
}

int aplipackGrams(int grams)
{
    return qBound(0, (grams + 5) / 10 * 10, 99990);
}

QByteArray aplipackText(const QString &alfa, qint64 product, int pieces, int grams)
{
    return "01" + alfa.toLatin1().leftJustified(7, ' ', true) + ";" + digits(product, 6) + "0" +
           digits(pieces, 2) + ";" + aplipackKg(grams);
}

QByteArray aplipackNoRead(qint64 product, int pieces, int grams)
{
    // "NO LEIDO" takes the code's place and its separator's.
    return "01NO LEIDO" + digits(product, 6) + "0" + digits(pieces, 2) + ";" + aplipackKg(grams);
}

QByteArray garbleProduct(QByteArray text, int productStart)
{
    // The product's last digit, which is never a padding zero.
    text[productStart + (productStart == kAplipackProduct ? 5 : 8)] = 'X';
    return text;
}

QByteArray garbleWeight(QByteArray text, int weightStart)
{
    // An O for the weight's first digit, as a dirty print reads.
    text[weightStart] = 'O';
    return text;
}

} // namespace sim
