// Order statistics of the pairwise slopes (y[j] - y[i]) / (x[j] - x[i]) of a
// point set without materialising the n (n - 1) / 2 slopes, for the
// Passing-Bablok estimator.
//
// The selection narrows an interval of slope values by counting, for a trial
// value t, the pairs whose slope lies below t as the inversions of y - t x in
// X order (merge sort, O(n log n)); trial values come from a random sample of
// pairs and bisection. One streaming pass over all pairs (O(n^2) time, O(1)
// memory besides the slopes inside the final interval) then counts the
// computed slopes below, inside and above the interval exactly, collects the
// few inside it, and accumulates their mean and spread. The result is thus the
// exact order statistic of the computed slopes, the same value a sort of all
// slopes gives; when the interval misses the wanted ranks (rounding in the
// counting keys, heavy ties) it is widened or narrowed and the pass repeated.
// The bounds of the confidence interval are two more order statistics, each
// with an interval of its own counted in the same pass. Every bisection and
// the retries are bounded: past the bound an internal error is raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Fits.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

namespace fits::slopes {

// Tuning of the selection; the defaults suit every size. Tests shrink them to
// drive the narrowing and its fallbacks on small data.
struct Options {
    std::size_t bandCapacity = 0;  // slopes kept inside the interval; 0: 16 n + 4096
    std::size_t margin = 0;        // ranks kept on either side of the wanted ones; 0: n / 4 + 16
    bool exactBisection = false;   // skip the narrowing: bisect with streaming passes only
    bool intervals = true;         // also select the confidence bounds of the slope
    double confidenceLevel = 0.95; // the level of those bounds
};

// What one computation did.
struct Trace {
    int counts = 0;          // inversion counts
    int passes = 0;          // streaming passes over all pairs
    bool bisected = false;   // the bisection by streaming passes was needed
    std::uint64_t band = 0;  // slopes collected inside the final interval
};

PassingBablokResult PassingBablok(std::span<const double> x, std::span<const double> y, const Options& options,
                                  Trace* trace = nullptr);

// The number of pairs i < j with x[i] != x[j] (x ascending) whose slope is
// below t, by counting inversions of y - t x: exact up to the rounding of
// those keys. t = -inf gives 0, t = +inf all such pairs.
std::uint64_t CountBelow(std::span<const double> x, std::span<const double> y, double t);

}  // namespace fits::slopes

PLOTEK_PUBLIC_END
