// Control rules (Westgard rules) over a sequence of values in X order, each
// rule on its own, against a mean and an SD: z = (y - mean) / SD with strict
// inequalities. The point that completes a pattern is flagged; a longer run
// flags every further point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "PointStore.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

enum TQcRule : std::uint16_t {
    qc_1_2s = 1 << 0,     // |z| > 2 (a warning)
    qc_1_3s = 1 << 1,     // |z| > 3
    qc_2_2s = 1 << 2,     // two consecutive beyond the same 2 SD limit
    qc_R_4s = 1 << 3,     // two consecutive, one above +2 SD, the other below -2 SD
    qc_4_1s = 1 << 4,     // four consecutive beyond the same 1 SD limit
    qc_10x = 1 << 5,      // ten consecutive on the same side of the mean
    qc_2of3_2s = 1 << 6,  // beyond 2 SD, and one of the two before beyond the same limit
    qc_3_1s = 1 << 7,     // three consecutive beyond the same 1 SD limit
    qc_6x = 1 << 8,       // six consecutive on the same side of the mean
    qc_9x = 1 << 9,       // nine consecutive on the same side of the mean
};
using TQcRules = std::uint16_t;
inline constexpr TQcRules kAllQcRules = (1 << 10) - 1;

// Only qc_1_2s is a warning; the others reject.
inline bool QcIsWarning(TQcRule rule) { return rule == qc_1_2s; }

struct TQcViolation {
    std::int32_t Position = 0;  // 0-based, in X order
    std::int32_t Id = 0;        // the point's Id
    TQcRule Rule = qc_1_2s;
};

namespace qc {

// The violations of the rules in `rules` by values y (ids alongside), in
// position order and, per position, in the order of the flags. sd must be
// positive; O(n).
std::vector<TQcViolation> Evaluate(std::span<const double> y, std::span<const std::int32_t> ids, double mean,
                                   double sd, TQcRules rules);
// The same over the Y values of the points of a store, read in place.
std::vector<TQcViolation> Evaluate(const TPointStore& points, double mean, double sd, TQcRules rules);

}  // namespace qc

PLOTEK_PUBLIC_END
