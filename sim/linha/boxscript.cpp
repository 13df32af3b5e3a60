/*
 * Turns the text of a box script into checked lines and answers questions about them.
 * parseBoxScript() cleans each row and passes it to parseColumns(), which hands most columns to a
 * parser of their own. These return an empty string when all is well, else what is wrong, and the
 * first error ends the parse with an empty script. The label is read before the product and the
 * expectation, because their rules depend on it. The functions at the end compare a record's
 * message with what a line expects.
 */
#include "boxscript.h"

#include "station/ciclo/U_ErrosProducao.h"

#include <QFile>
#include <QPair>
#include <QRegularExpression>
#include <optional>

namespace sim {

namespace {

constexpr int kMaxGrams = 999999; // six digits on the scale
constexpr qint64 kMaxProduct = 999999999;

// A whole number in [minimum, maximum], else nothing.
std::optional<qint64> number(const QString &text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // A number too large for 64 bits also leaves ok false, so nothing overflows before the range
    // test.
    if (!ok || v < minimum || v > maximum)
        return std::nullopt;
    return v;
}

// Used in both directions, from name to kind and back. A kind without an entry here could not be
// written in a script, and scriptLabelName() would return an empty string for it.
const QList<QPair<ScriptLabel, QString>> &labelNames()
{
    static const QList<QPair<ScriptLabel, QString>> names{
        {ScriptLabel::Next, QStringLiteral("next")},
        {ScriptLabel::Used, QStringLiteral("used")},
        {ScriptLabel::Unknown, QStringLiteral("unknown")},
        {ScriptLabel::NoRead, QStringLiteral("noread")},
        {ScriptLabel::GarbledProduct, QStringLiteral("garbled-product")},
        {ScriptLabel::GarbledWeight, QStringLiteral("garbled-weight")},
        {ScriptLabel::Repeat, QStringLiteral("repeat")},
        {ScriptLabel::BadTag, QStringLiteral("badtag")},
    };
    return names;
}

// Kinds that take the next pre-label of a product, so need its code.
bool takesNextLabel(ScriptLabel label)
{
    return label == ScriptLabel::Next || label == ScriptLabel::GarbledProduct ||
           label == ScriptLabel::GarbledWeight || label == ScriptLabel::BadTag;
}

QString parseLabel(const QString &text, ScriptLabel &label)
{
    QStringList known;
    for (const auto &[kind, name] : labelNames()) {
        if (text.compare(name, Qt::CaseInsensitive) == 0) {
            label = kind;
            return {};
        }
        known << name;
    }
    return QStringLiteral("PRELABEL '%1' is none of %2").arg(text, known.join(QStringLiteral(", ")));
}

QString parseProduct(const QString &text, ScriptLine &line)
{
    // '-' leaves the product at 0, which cannot clash with a code, as these start at 1. For
    // unknown and noread, BoxMaker then takes the product of the line's first pre-label.
    if (text == QLatin1String("-")) {
        if (takesNextLabel(line.label))
            return QStringLiteral("PRELABEL %1 needs a PRODUCT code").arg(scriptLabelName(line.label));
        return {};
    }
    const auto product = number(text, 1, kMaxProduct);
    if (!product)
        return QStringLiteral("PRODUCT '%1' is not a product code or '-'").arg(text);
    if (line.label == ScriptLabel::Used)
        return QStringLiteral("PRELABEL used takes its product from the used box: PRODUCT must be '-'");
    if (line.label == ScriptLabel::Repeat)
        return QStringLiteral("PRELABEL repeat sends the previous message again: PRODUCT must be '-'");
    line.product = *product;
    return {};
}

QString parseGrams(const QString &text, ScriptLine &line)
{
    // '-': the pre-label's own weight, as boxes without a script weigh.
    if (text == QLatin1String("-"))
        return {};
    // "500-800" gives 500 and 800, while "500" gives one part that serves as both ends. "-5"
    // splits into an empty part and 5, and the empty part is rejected.
    const QStringList grams = text.split(QLatin1Char('-'));
    const auto minGrams = number(grams.first(), 1, kMaxGrams);
    const auto maxGrams = grams.size() == 2 ? number(grams.last(), 1, kMaxGrams) : minGrams;
    if (grams.size() > 2 || !minGrams || !maxGrams || *minGrams > *maxGrams)
        return QStringLiteral("GRAMS '%1' is neither a weight, a range MIN-MAX of 1 to %2 g nor '-'")
            .arg(text)
            .arg(kMaxGrams);
    line.minGrams = int(*minGrams);
    line.maxGrams = int(*maxGrams);
    return {};
}

QString parseExpect(const QString &text, ScriptLine &line)
{
    // Codes need capitals and exactly four digits, while ok and none may be written in any case
    // and are stored in lower case, as the later comparisons need.
    static const QRegularExpression code(QStringLiteral("^ERROR_\\d{4}$"));
    for (const QString &e : text.split(QLatin1Char('|'))) {
        if (e.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0)
            line.expect << QStringLiteral("ok");
        else if (e.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            line.expect << QStringLiteral("none");
        else if (code.match(e).hasMatch())
            line.expect << e;
        else
            return QStringLiteral("EXPECT '%1': each alternative is ok, none or a code like ERROR_0008")
                .arg(text);
    }
    // A repeated message is no new box: it is expected to leave nothing, and only it.
    const bool none = line.expect.contains(QStringLiteral("none"));
    if (line.label == ScriptLabel::Repeat && (!none || line.expect.size() > 1))
        return QStringLiteral("PRELABEL repeat expects no record: EXPECT must be none");
    if (line.label != ScriptLabel::Repeat && none)
        return QStringLiteral("EXPECT none goes only with PRELABEL repeat");
    return {};
}

// Reads one line's columns into `line`; returns what is wrong with them.
QString parseColumns(const QStringList &c, ScriptLine &line)
{
    if (c.size() != 6)
        return QStringLiteral("expected 6 columns (REPEAT PRELABEL PRODUCT GRAMS PIECES EXPECT), found %1")
            .arg(c.size());
    const auto repeat = number(c.at(0), 1, 1000000);
    if (!repeat)
        return QStringLiteral("REPEAT '%1' is not a whole number from 1").arg(c.at(0));
    line.repeat = int(*repeat);

    QString wrong = parseLabel(c.at(1), line.label);
    if (wrong.isEmpty())
        wrong = parseProduct(c.at(2), line);
    if (wrong.isEmpty())
        wrong = parseGrams(c.at(3), line);
    if (!wrong.isEmpty())
        return wrong;

    // A repeat sends what went before, pieces and all.
    if (line.label == ScriptLabel::Repeat && c.at(4) == QLatin1String("-")) {
        line.pieces = 0;
    } else {
        // A repeat may give a number here too. It is checked but has no effect, because BoxMaker
        // copies the pieces of the box before.
        const auto pieces = number(c.at(4), 0, 99);
        if (!pieces)
            return QStringLiteral("PIECES '%1' is not a whole number from 0 to 99").arg(c.at(4));
        line.pieces = int(*pieces);
    }
    return parseExpect(c.at(5), line);
}

} // namespace

QString scriptLabelName(ScriptLabel label)
{
    for (const auto &[kind, name] : labelNames())
        if (kind == label)
            return name;
    return {};
}

// The pointer leads into lines, so it holds only until lines changes or the script goes away.
const ScriptLine *BoxScript::firstOf(const QList<ScriptLabel> &labels) const
{
    for (const ScriptLine &l : lines)
        if (labels.contains(l.label))
            return &l;
    return nullptr;
}

int BoxScript::boxes() const
{
    int n = 0;
    for (const ScriptLine &l : lines)
        n += l.repeat;
    return n;
}

const ScriptLine &BoxScript::lineOfBox(int index) const
{
    // Needs at least one line, as the pass length is the divisor; a parsed script has one, with
    // each repeat at least 1. With repeats 3 and 2, index 8 leaves rest 3: the first line takes 3
    // off, and rest 0 falls in the second line.
    int rest = index % boxes();
    for (const ScriptLine &l : lines) {
        if (rest < l.repeat)
            return l;
        rest -= l.repeat;
    }
    return lines.last();
}

BoxScript parseBoxScript(const QString &file, const QString &text, QString *error)
{
    BoxScript script;
    script.file = file;
    const QStringList rows = text.split(QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (int i = 0; i < rows.size(); ++i) {
        QString row = rows.at(i);
        row.truncate(row.indexOf(QLatin1Char('#')) >= 0 ? row.indexOf(QLatin1Char('#')) : row.size());
        // Blanks at the ends must go first, or split() would yield empty columns there and the
        // count of 6 would fail.
        row = row.trimmed();
        if (row.isEmpty())
            continue;
        ScriptLine line;
        // Blank and comment rows are counted too, so the number is the row's place in the file.
        line.lineNumber = i + 1;
        const QString wrong = parseColumns(row.split(blanks), line);
        if (!wrong.isEmpty()) {
            *error = QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(wrong);
            return {};
        }
        script.lines << line;
    }
    if (script.lines.isEmpty()) {
        *error = QStringLiteral("%1: no boxes in the script").arg(file);
        return {};
    }
    // One pass is counted in an int, as --boxes is.
    qint64 total = 0;
    // Summed in 64 bits, because a repeat may be 1000000 and 2148 such lines would overflow an int
    // before the limit is tested.
    for (const ScriptLine &l : std::as_const(script.lines))
        total += l.repeat;
    if (total > 10000000) {
        *error = QStringLiteral("%1: more than 10000000 boxes in one pass").arg(file);
        return {};
    }
    return script;
}

BoxScript loadBoxScript(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: cannot read the script: %2").arg(file, f.errorString());
        return {};
    }
    // Bytes that are not UTF-8 do not fail here: they become replacement characters, which are
    // dropped with a comment and rejected by the column checks elsewhere.
    return parseBoxScript(file, QString::fromUtf8(f.readAll()), error);
}

bool isAcceptedMessage(const QString &message)
{
    // The whole message must be equal, unlike error codes, which outcomeMatches() compares with
    // the start of the message.
    return message == ErrosProducao::GeradoLoteEntrada;
}

bool outcomeMatches(const QStringList &expect, const QString &message)
{
    for (const QString &e : expect) {
        if (e == QLatin1String("none"))
            continue; // a record is never what a repeat expects
        // One matching alternative is enough. ERROR_0008 also matches a message that goes on after
        // the code, and an empty list matches nothing.
        if (e == QLatin1String("ok") ? isAcceptedMessage(message) : message.startsWith(e))
            return true;
    }
    return false;
}

bool expectsNoRecord(const QStringList &expect)
{
    // parseExpect() lets none stand only by itself, so finding it means that no other outcome is
    // expected.
    return expect.contains(QStringLiteral("none"));
}

} // namespace sim
