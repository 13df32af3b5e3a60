#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

// The texts a packing line sends for a box. The box string, as the reader
// and the Vimbrel and Asuan conveyors send it and as the station records
// it: product (9 digits), pre-label (10), temperature flag, line type, a
// spare, pieces (2), "%", then the weight in grams and "g".
QByteArray boxStringStart(qint64 product, qint64 preLabel, int pieces);
QByteArray boxString(qint64 product, qint64 preLabel, int pieces, int grams);

// Aplipack's text, positions from 1: 1-2 "01", 3-9 the pre-label's code
// (ID_ALFA), 10 ";", 11-16 the product (6 digits), 17-19 "0" and the pieces,
// 20 ";", 21-25 the net weight in kg with two decimals ("20.50"). Its
// weight goes to 10 g, so a box's grams are rounded to that first.
QByteArray aplipackText(const QString &alfa, qint64 product, int pieces, int grams);
// The text of a box whose pre-label the conveyor could not read.
QByteArray aplipackNoRead(qint64 product, int pieces, int grams);
// Grams as Aplipack's weight can carry them: to 10 g, at most 99.99 kg.
int aplipackGrams(int grams);

// The same texts with the product or the weight part made unreadable, as a
// dirty label or a line's noise leaves them: a letter in place of a digit.
QByteArray garbleProduct(QByteArray text, int productStart);
QByteArray garbleWeight(QByteArray text, int weightStart);

// Where the parts lie in each text (from 0).
constexpr int kBoxStringProduct = 0;
constexpr int kBoxStringWeight = 25;
constexpr int kAplipackProduct = 10;
constexpr int kAplipackWeight = 20;

} // namespace sim
