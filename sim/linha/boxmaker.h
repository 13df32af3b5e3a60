#pragma once

#include "boxscript.h"
#include "erpline.h"
#include "sentbox.h"

#include <QList>
#include <QSet>
#include <optional>
#include <random>

namespace sim {

// What the boxes of a run are, when no script says it box by box.
struct BoxMaking
{
    int minGrams = 0; // 0: each box weighs what its pre-label says (see BoxMaker::labelGrams)
    int maxGrams = 0;
    int pieces = 1;
    int unknownEvery = 0; // every Nth box carries a pre-label the ERP does not know
    quint32 seed = 1;
    BoxScript script; // not empty: the boxes come from it instead
};

// Decides the boxes of a run one after the other: which pre-label, how many
// pieces, how heavy, and what the script expects of it. How a box goes to
// the station is the line's business.
class BoxMaker
{
public:
    // `unknown`: a pre-label the ERP does not hold (its number and code).
    BoxMaker(const BoxMaking &settings, const QList<PreLabel> &labels, const PreLabel &unknown);

    // The box that follows `sent`; nothing when the script cannot go on (see failure()).
    std::optional<SentBox> next(const QList<SentBox> &sent);
    QString failure() const { return m_failure; }

    // A box of this pre-label as boxing filled it: the net weight it was
    // printed for plus the packaging, give or take kSpread.
    int labelGrams(const PreLabel &label, int pieces);
    static constexpr double kSpread = 0.01;

private:
    std::optional<SentBox> fromScript(const QList<SentBox> &sent);
    std::optional<PreLabel> nextOf(qint64 product);
    // A pre-label of the product, or the line's first, to lend an unknown box its weights.
    PreLabel likeProduct(qint64 product) const;
    int grams(const PreLabel &label, int pieces, int minGrams, int maxGrams);

    BoxMaking m_settings;
    QList<PreLabel> m_labels;
    PreLabel m_unknown;
    std::mt19937 m_random;
    QSet<qint64> m_sentLabels;
    int m_nextLabel = 0;
    QString m_failure;
};

} // namespace sim
