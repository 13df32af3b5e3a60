#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sim {

// Where a scripted box's pre-label comes from.
enum class ScriptLabel
{
    Next,           // the next pre-label of the product on the line not sent yet in this run
    Used,           // the pre-label of the run's most recent accepted box
    Unknown,        // a pre-label the ERP does not hold
    NoRead,         // the conveyor could not read the pre-label (Aplipack's NO LEIDO)
    GarbledProduct, // a next pre-label whose product part came garbled (not digits)
    GarbledWeight,  // a next pre-label whose weight part came garbled (not a number)
    Repeat,         // the previous message once more, as a conveyor repeating itself
    BadTag,         // a next pre-label with a PLC data tag that is not a character code (Asuan)
};

// The script's name of a kind of pre-label.
QString scriptLabelName(ScriptLabel label);

// One line of a box script: a group of like boxes and what the station is to make of them.
struct ScriptLine
{
    int lineNumber = 0; // in the file
    int repeat = 1;
    ScriptLabel label = ScriptLabel::Next;
    qint64 product = 0; // 0: '-' (from the pre-label, or the line's first product)
    int minGrams = 0;   // 0: GRAMS '-', the pre-label's own weight
    int maxGrams = 0;
    int pieces = 0;
    QStringList expect; // "ok", "none" (no record: a repeat) or error codes such as "ERROR_0008"
};

// A mix of boxes read from a file:
//   REPEAT  PRELABEL  PRODUCT  GRAMS  PIECES  EXPECT
// one group a line, '#' comments and blank lines ignored.
struct BoxScript
{
    QString file;
    QList<ScriptLine> lines;

    bool isEmpty() const { return lines.isEmpty(); }
    // The boxes of one pass through the script.
    int boxes() const;
    // The line of the box with this index (from 0), the script repeating itself.
    const ScriptLine &lineOfBox(int index) const;
    // The first line with one of these kinds of pre-label, or nullptr.
    const ScriptLine *firstOf(const QList<ScriptLabel> &labels) const;
};

// Reads a script; on error returns an empty one and sets `error` to "FILE:LINE: what".
BoxScript loadBoxScript(const QString &file, QString *error);
BoxScript parseBoxScript(const QString &file, const QString &text, QString *error);

// The accepted kind of record: what an accepted box's record says.
bool isAcceptedMessage(const QString &message);
// Whether a record's message is one of the expected outcomes.
bool outcomeMatches(const QStringList &expect, const QString &message);
// A box expected to leave no record (a repeated message).
bool expectsNoRecord(const QStringList &expect);

} // namespace sim
