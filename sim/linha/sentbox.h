#pragma once

#include "erpline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sim {

// What kind of box a box is, as the line puts it to the station.
enum class BoxKind
{
    Normal,         // a pre-label of the line (or an unknown one) with its weight
    NoRead,         // the conveyor could not read the pre-label
    GarbledProduct, // the product part is not digits
    GarbledWeight,  // the weight part is not a number
    Repeat,         // the previous message once more: no new box
    BadTag,         // a PLC data tag holds something that is no character code
};

// One box put on the line and what became of it.
struct SentBox
{
    BoxKind kind = BoxKind::Normal;
    // What the box's record's box string starts with: on a reader line the
    // reader's text, on a conveyor line the box string's first 25 characters
    // or, for a text the station could not decode, the whole text.
    QByteArray readerText;
    QByteArray wire; // conveyors: the message as it goes to the station
    PreLabel label;
    int pieces = 1;
    int grams = 0;
    qint64 afterId = 0; // the station's records before this box
    int sends = 0;
    bool recorded = false;
    qint64 recordId = 0;
    double latencyMs = -1; // from the last write of the box to its record
    QString outcome;       // the record's message
    QStringList expect;    // scripted boxes: the outcomes that match
    int scriptLine = 0;    // scripted boxes: the script's line

    // Lines that answer every box (Vimbrel).
    bool answered = false;
    QString answer;
    double answerLatencyMs = -1; // from the box's last byte to its answer's first

    // A repeated message is no box of its own: it must leave no record.
    bool expectsRecord() const { return kind != BoxKind::Repeat; }
};

} // namespace sim
