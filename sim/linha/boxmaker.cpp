/*
 * Makes the next box from the list of those already sent, either by cycling through the line's
 * pre-labels or by following the script. next() picks the way, and a new box gets its weight from
 * grams(), which draws on one seeded generator, so the same seed and calls give the same weights.
 * m_sentLabels holds the pre-labels handed out, and nextOf() reads it so as not to give one twice.
 * When a script line cannot be met, the result is empty and m_failure says why.
 */
#include "boxmaker.h"

#include <cmath>

namespace sim {

BoxMaker::BoxMaker(const BoxMaking &settings, const QList<PreLabel> &labels, const PreLabel &unknown)
    : m_settings(settings), m_labels(labels), m_unknown(unknown), m_random(settings.seed)
{}

int BoxMaker::labelGrams(const PreLabel &label, int pieces)
{
    // With 10 kg net, 0.5 kg tare and 2 pieces of 0.05 kg, kg is 10.6, and a spread of +0.01 gives
    // 10706 g. The bounds keep the result from 1 g to six digits.
    const double kg = label.netKg + label.tareKg + pieces * label.pieceTareKg;
    const double spread = std::uniform_real_distribution<double>(-kSpread, kSpread)(m_random);
    return qBound(1, int(std::lround(kg * (1 + spread) * 1000)), 999999);
}

int BoxMaker::grams(const PreLabel &label, int pieces, int minGrams, int maxGrams)
{
    // Without a minimum the pre-label decides the weight. Otherwise both ends of the range are
    // possible, and minGrams must not exceed maxGrams.
    if (minGrams <= 0)
        return labelGrams(label, pieces);
    return std::uniform_int_distribution<int>(minGrams, maxGrams)(m_random);
}

PreLabel BoxMaker::likeProduct(qint64 product) const
{
    for (const PreLabel &l : m_labels)
        if (l.product == product)
            return l;
    return m_labels.first();
}

std::optional<PreLabel> BoxMaker::nextOf(qint64 product)
{
    // The line's pre-labels come without a record first.
    for (const PreLabel &l : std::as_const(m_labels))
        if (l.product == product && !m_sentLabels.contains(l.id))
            return l;
    return std::nullopt;
}

std::optional<SentBox> BoxMaker::next(const QList<SentBox> &sent)
{
    if (!m_settings.script.isEmpty())
        return fromScript(sent);
    const int index = int(sent.size());
    // Needs at least one pre-label, as the size of the list is the divisor.
    PreLabel label = m_labels.at(m_nextLabel % m_labels.size());
    // With unknownEvery 5, the boxes with index 4, 9 and 14 are unknown. Such a box borrows
    // product and weights from the pre-label whose turn it is, and m_nextLabel stays put, so the
    // next known box still gets that pre-label.
    if (m_settings.unknownEvery > 0 && (index + 1) % m_settings.unknownEvery == 0) {
        label.id = m_unknown.id;
        label.alfa = m_unknown.alfa;
        label.inErp = false;
    } else {
        ++m_nextLabel;
    }
    SentBox box;
    box.label = label;
    box.pieces = m_settings.pieces;
    box.grams = grams(label, box.pieces, m_settings.minGrams, m_settings.maxGrams);
    m_sentLabels.insert(label.id);
    return box;
}

std::optional<SentBox> BoxMaker::fromScript(const QList<SentBox> &sent)
{
    const ScriptLine &line = m_settings.script.lineOfBox(int(sent.size()));
    const QString where = QStringLiteral("%1:%2").arg(m_settings.script.file).arg(line.lineNumber);
    SentBox box;
    std::optional<PreLabel> label;
    switch (line.label) {
    case ScriptLabel::Next:
    case ScriptLabel::GarbledProduct:
    case ScriptLabel::GarbledWeight:
    case ScriptLabel::BadTag:
        label = nextOf(line.product);
        if (!label)
            m_failure =
                QStringLiteral("%1: no pre-label of product %2 left on the line that this run has not sent")
                    .arg(where)
                    .arg(line.product);
        box.kind = line.label == ScriptLabel::GarbledProduct  ? BoxKind::GarbledProduct
                   : line.label == ScriptLabel::GarbledWeight ? BoxKind::GarbledWeight
                   : line.label == ScriptLabel::BadTag        ? BoxKind::BadTag
                                                              : BoxKind::Normal;
        break;
    case ScriptLabel::Used:
        // Goes from the newest box back and stops at the first accepted one.
        for (auto it = sent.crbegin(); it != sent.crend() && !label; ++it)
            if (it->recorded && isAcceptedMessage(it->outcome))
                label = it->label;
        if (!label)
            m_failure = QStringLiteral("%1: a used pre-label, but no box of this run has been accepted yet")
                            .arg(where);
        break;
    case ScriptLabel::Unknown:
    case ScriptLabel::NoRead:
        label = likeProduct(line.product != 0 ? line.product : m_labels.first().product);
        // Id 0 stands for a pre-label that was not read, and is kept out of m_sentLabels below.
        label->id = line.label == ScriptLabel::Unknown ? m_unknown.id : 0;
        label->alfa = line.label == ScriptLabel::Unknown ? m_unknown.alfa : QString();
        label->inErp = false;
        box.kind = line.label == ScriptLabel::NoRead ? BoxKind::NoRead : BoxKind::Normal;
        break;
    case ScriptLabel::Repeat:
        if (sent.isEmpty() || !sent.last().expectsRecord()) {
            m_failure = QStringLiteral("%1: a repeat needs a box right before it to repeat").arg(where);
            return std::nullopt;
        }
        // A repeat copies the message and weight as they were and returns here, so it draws no
        // random number and uses up no pre-label.
        box.kind = BoxKind::Repeat;
        box.readerText = sent.last().readerText;
        box.wire = sent.last().wire;
        box.label = sent.last().label;
        box.pieces = sent.last().pieces;
        box.grams = sent.last().grams;
        box.expect = line.expect;
        box.scriptLine = line.lineNumber;
        return box;
    }
    if (!label)
        return std::nullopt;
    if (label->id != 0)
        m_sentLabels.insert(label->id);
    box.label = *label;
    box.pieces = line.pieces;
    box.grams = grams(*label, line.pieces, line.minGrams, line.maxGrams);
    box.expect = line.expect;
    box.scriptLine = line.lineNumber;
    return box;
}

} // namespace sim
