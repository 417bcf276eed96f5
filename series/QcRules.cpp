#include "QcRules.h"

#include <cmath>

#include "Exceptions.h"

namespace qc {

namespace {

// The rules over the values that each(f) passes to f in order; the
// violations carry their positions, and ids(out) fills in their Ids.
template <class Each>
std::vector<TQcViolation> EvaluateEach(Each each, double mean, double sd, TQcRules rules) {
    std::vector<TQcViolation> out;
    if (!(sd > 0) || rules == 0) return out;
    // Runs ending at the current point: beyond +1 / -1 SD, above / below the
    // mean; and the sides of the two points before it beyond 2 SD
    // (+1 above +2 SD, -1 below -2 SD, 0 otherwise).
    std::size_t above1 = 0, below1 = 0, above0 = 0, below0 = 0;
    int prev2 = 0, prevprev2 = 0;
    std::size_t i = 0;
    each([&](double y) {
        const double z = (y - mean) / sd;
        const int side2 = z > 2 ? 1 : z < -2 ? -1 : 0;
        above1 = z > 1 ? above1 + 1 : 0;
        below1 = z < -1 ? below1 + 1 : 0;
        above0 = z > 0 ? above0 + 1 : 0;
        below0 = z < 0 ? below0 + 1 : 0;
        const std::size_t beyond1 = above1 > below1 ? above1 : below1;
        const std::size_t side0 = above0 > below0 ? above0 : below0;
        auto flag = [&](TQcRule rule, bool violated) {
            if ((rules & rule) && violated) out.push_back({static_cast<std::int32_t>(i), 0, rule});
        };
        flag(qc_1_2s, std::fabs(z) > 2);
        flag(qc_1_3s, std::fabs(z) > 3);
        flag(qc_2_2s, side2 != 0 && prev2 == side2);
        flag(qc_R_4s, side2 != 0 && prev2 == -side2);
        flag(qc_4_1s, beyond1 >= 4);
        flag(qc_10x, side0 >= 10);
        flag(qc_2of3_2s, side2 != 0 && (prev2 == side2 || prevprev2 == side2));
        flag(qc_3_1s, beyond1 >= 3);
        flag(qc_6x, side0 >= 6);
        flag(qc_9x, side0 >= 9);
        prevprev2 = prev2;
        prev2 = side2;
        ++i;
    });
    return out;
}

}  // namespace

std::vector<TQcViolation> Evaluate(std::span<const double> y, std::span<const std::int32_t> ids, double mean,
                                   double sd, TQcRules rules) {
    if (y.size() != ids.size()) throw Exception("internal error: control rule arrays of different lengths");
    std::vector<TQcViolation> out = EvaluateEach(
        [y](auto f) {
            for (double v : y) f(v);
        },
        mean, sd, rules);
    for (TQcViolation& v : out) v.Id = ids[static_cast<std::size_t>(v.Position)];
    return out;
}

std::vector<TQcViolation> Evaluate(const TPointStore& points, double mean, double sd, TQcRules rules) {
    std::vector<TQcViolation> out = EvaluateEach(
        [&points](auto f) {
            points.EachXY([&f](double, double y) {
                f(y);
                return true;
            });
        },
        mean, sd, rules);
    // Only the flagged points' Ids are read: one walk in position order.
    TPointStore::const_iterator it = points.begin();
    std::size_t at = 0;
    for (TQcViolation& v : out) {
        const auto position = static_cast<std::size_t>(v.Position);
        it.Advance(position - at);
        at = position;
        v.Id = (*it).Id;
    }
    return out;
}

}  // namespace qc
