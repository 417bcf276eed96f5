#include "SlopeSelection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Exceptions.h"
#include "Numeric.h"

namespace fits::slopes {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The pair structure of the input: x ascending, so the points with the same X
// as point i end just before groupEnd[i], and the pairs (i, j) with distinct X
// are those with j >= groupEnd[i].
struct PointSet {
    std::span<const double> x, y;
    std::vector<std::size_t> groupEnd;
    std::uint64_t pairs = 0;  // pairs with distinct X
    bool hasGroups = false;   // some X value occurs more than once

    PointSet(std::span<const double> xs, std::span<const double> ys) : x(xs), y(ys), groupEnd(xs.size()) {
        const std::size_t n = x.size();
        std::size_t i = 0;
        while (i < n) {
            std::size_t e = i + 1;
            while (e < n && x[e] == x[i]) ++e;
            if (e - i > 1) hasGroups = true;
            for (std::size_t k = i; k < e; ++k) {
                groupEnd[k] = e;
                pairs += n - e;
            }
            i = e;
        }
    }
    std::size_t size() const { return x.size(); }
};

// Doubles mapped to unsigned integers in the same order, for bisection over
// every representable value between two bounds. Both zeros share one key
// (they compare equal, so a bound cannot move from one to the other), and the
// keys of the non-NaN values are contiguous: from -inf to +inf every key
// names a double.
std::uint64_t OrderedBits(double v) {
    if (v == 0) v = 0.0;  // -0 as +0
    const auto b = std::bit_cast<std::uint64_t>(v);
    return (b >> 63) ? ~b + 1 : b | (std::uint64_t{1} << 63);
}

double FromOrderedBits(std::uint64_t k) {
    const std::uint64_t b = (k >> 63) ? k & ~(std::uint64_t{1} << 63) : ~(k - 1);
    return std::bit_cast<double>(b);
}

// Inversion counting of the keys y - t x in X order. Within a group of equal
// X the keys are put in ascending order first, so those pairs never count.
class InversionCounter {
public:
    explicit InversionCounter(const PointSet& points) : p_(points), keys_(points.size()), work_(points.size()) {}

    std::uint64_t Below(double t) {
        if (t == -kInf) return 0;
        if (t == kInf) return p_.pairs;
        ++counts;
        const std::size_t n = p_.size();
        for (std::size_t i = 0; i < n; ++i) keys_[i] = p_.y[i] - t * p_.x[i];
        if (p_.hasGroups)
            for (std::size_t i = 0; i < n; i = p_.groupEnd[i])
                if (p_.groupEnd[i] - i > 1) std::sort(keys_.begin() + i, keys_.begin() + p_.groupEnd[i]);
        return SortCounting();
    }

    // The number of pairs with distinct X whose keys y - t x are equal: the
    // slopes equal to t, up to the rounding of the keys.
    std::uint64_t Ties(double t) {
        ++counts;
        const std::size_t n = p_.size();
        auto pairsOfEqual = [](const double* a, std::size_t m) {
            std::uint64_t ties = 0;
            for (std::size_t i = 0; i < m;) {
                std::size_t e = i + 1;
                while (e < m && a[e] == a[i]) ++e;
                ties += static_cast<std::uint64_t>(e - i) * (e - i - 1) / 2;
                i = e;
            }
            return ties;
        };
        for (std::size_t i = 0; i < n; ++i) keys_[i] = p_.y[i] - t * p_.x[i];
        std::uint64_t within = 0;  // equal keys inside a group of equal X
        if (p_.hasGroups)
            for (std::size_t i = 0; i < n; i = p_.groupEnd[i])
                if (p_.groupEnd[i] - i > 1) {
                    std::sort(keys_.begin() + i, keys_.begin() + p_.groupEnd[i]);
                    within += pairsOfEqual(keys_.data() + i, p_.groupEnd[i] - i);
                }
        std::sort(keys_.begin(), keys_.end());
        return pairsOfEqual(keys_.data(), n) - within;
    }

    int counts = 0;

private:
    std::uint64_t SortCounting() {
        const std::size_t n = keys_.size();
        constexpr std::size_t kRun = 32;
        std::uint64_t inversions = 0;
        double* a = keys_.data();
        // Insertion sort of short runs: each element passes the strictly
        // greater ones before it.
        for (std::size_t lo = 0; lo < n; lo += kRun) {
            const std::size_t hi = std::min(lo + kRun, n);
            for (std::size_t i = lo + 1; i < hi; ++i) {
                const double v = a[i];
                std::size_t j = i;
                while (j > lo && a[j - 1] > v) {
                    a[j] = a[j - 1];
                    --j;
                }
                a[j] = v;
                inversions += i - j;
            }
        }
        double* src = a;
        double* dst = work_.data();
        for (std::size_t width = kRun; width < n; width *= 2) {
            for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                std::size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi) {
                    if (src[j] < src[i]) {
                        inversions += mid - i;
                        dst[k++] = src[j++];
                    } else {
                        dst[k++] = src[i++];
                    }
                }
                while (i < mid) dst[k++] = src[i++];
                while (j < hi) dst[k++] = src[j++];
            }
            std::swap(src, dst);
        }
        return inversions;
    }

    const PointSet& p_;
    std::vector<double> keys_, work_;
};

// Up to kMaxIntervals intervals [lo, hi] are counted in one pass: one around
// the median, and one around each bound of the confidence interval. An
// interval with NaN bounds counts nothing.
constexpr std::size_t kMaxIntervals = 3;

struct Interval {
    double lo = -kInf, hi = kInf;
    std::vector<double> band;  // the slopes strictly inside, when they fit
    std::uint64_t ltLo = 0, eqLo = 0, inside = 0, eqHi = 0;
    bool overflow = false;  // more inside than the band can hold
};

// Exact counts of the computed slopes against the intervals, with the sums
// for their mean and spread about a shift c.
struct PassResult {
    std::uint64_t below = 0;     // slopes below -1
    std::uint64_t minusOne = 0;  // slopes of exactly -1
    long double sum = 0, sumSquares = 0;  // of s - c over the slopes other than -1
};

// The per-block counters. The block loops work on vectors of four slopes (two
// SSE2 registers, or one AVX2 register in the clone picked at run time on
// processors that have it), with separate accumulators per counter so the
// loop carries no serial dependency. The first loop counts, per interval,
// only the slopes below lo and those up to hi; the few blocks with a slope
// in [lo, hi] are run again for the slopes equal to a bound and inside.
constexpr std::size_t kBlock = 512;

struct BlockSums {
    std::uint64_t below = 0, minusOne = 0;
    std::uint64_t ltLo[kMaxIntervals] = {}, leHi[kMaxIntervals] = {};
    double sum = 0, sumSquares = 0;
};

struct BlockDetail {
    std::uint64_t eqLo = 0, inside = 0, eqHi = 0;
};

inline double Slope(double xi, double yi, double xj, double yj) { return (yi - yj) / (xi - xj); }

typedef double Vec __attribute__((vector_size(32)));
typedef decltype(Vec{} < Vec{}) Mask;  // lanes of all ones (true) or zero
constexpr std::size_t kWidth = sizeof(Vec) / sizeof(double);

// The first block loop for M intervals, inlined into each instruction-set
// clone.
template <std::size_t M>
__attribute__((always_inline)) inline void SumBlockOf(const double* xj, const double* yj, std::size_t m, double xi,
                                                      double yi, double c, const double* lo, const double* hi,
                                                      BlockSums& out) {
    Mask below{}, minusOne{}, ltLo[M]{}, leHi[M]{};
    Vec sum{}, squares{};
    const Vec zero{};
    const Vec vxi = zero + xi, vyi = zero + yi, vc = zero + c, vm1 = zero - 1.0;
    Vec vlo[M], vhi[M];
    for (std::size_t k = 0; k < M; ++k) {
        vlo[k] = zero + lo[k];
        vhi[k] = zero + hi[k];
    }
    std::size_t j = 0;
    for (; j + kWidth <= m; j += kWidth) {
        Vec x, y;
        std::memcpy(&x, xj + j, sizeof x);
        std::memcpy(&y, yj + j, sizeof y);
        const Vec s = (vyi - y) / (vxi - x);
        const Mask isMinusOne = s == vm1;
        // Counters step by subtracting the all-ones (-1) lanes.
        below -= s < vm1;
        minusOne -= isMinusOne;
        for (std::size_t k = 0; k < M; ++k) {
            ltLo[k] -= s < vlo[k];
            leHi[k] -= s <= vhi[k];
        }
        const Vec d = (Vec)((Mask)(s - vc) & ~isMinusOne);
        sum += d;
        squares += d * d;
    }
    for (std::size_t l = 0; l < kWidth; ++l) {
        out.below += static_cast<std::uint64_t>(below[l]);
        out.minusOne += static_cast<std::uint64_t>(minusOne[l]);
        for (std::size_t k = 0; k < M; ++k) {
            out.ltLo[k] += static_cast<std::uint64_t>(ltLo[k][l]);
            out.leHi[k] += static_cast<std::uint64_t>(leHi[k][l]);
        }
        out.sum += sum[l];
        out.sumSquares += squares[l];
    }
    for (; j < m; ++j) {
        const double s = Slope(xi, yi, xj[j], yj[j]);
        out.below += s < -1.0;
        out.minusOne += s == -1.0;
        for (std::size_t k = 0; k < M; ++k) {
            out.ltLo[k] += s < lo[k];
            out.leHi[k] += s <= hi[k];
        }
        if (s != -1.0) {
            out.sum += s - c;
            out.sumSquares += (s - c) * (s - c);
        }
    }
}

__attribute__((target_clones("avx2", "default"))) void SumBlock1(const double* xj, const double* yj, std::size_t m,
                                                                   double xi, double yi, double c, const double* lo,
                                                                   const double* hi, BlockSums& out) {
    SumBlockOf<1>(xj, yj, m, xi, yi, c, lo, hi, out);
}

__attribute__((target_clones("avx2", "default"))) void SumBlock3(const double* xj, const double* yj, std::size_t m,
                                                                   double xi, double yi, double c, const double* lo,
                                                                   const double* hi, BlockSums& out) {
    SumBlockOf<3>(xj, yj, m, xi, yi, c, lo, hi, out);
}

// The second block loop, for one interval: the counts of the slopes equal to
// a bound and inside, and the inside ones written to `inside` (room for m).
__attribute__((target_clones("avx2", "default"))) void DetailBlock(const double* xj, const double* yj, std::size_t m,
                                                                     double xi, double yi, double lo, double hi,
                                                                     BlockDetail& out, double* inside) {
    Mask eqLo{}, eqHi{};
    const Vec zero{};
    const Vec vxi = zero + xi, vyi = zero + yi, vlo = zero + lo, vhi = zero + hi;
    std::size_t j = 0, found = 0;
    for (; j + kWidth <= m; j += kWidth) {
        Vec x, y;
        std::memcpy(&x, xj + j, sizeof x);
        std::memcpy(&y, yj + j, sizeof y);
        const Vec s = (vyi - y) / (vxi - x);
        eqLo -= s == vlo;
        eqHi -= s == vhi;
        const Mask in = (s > vlo) & (s < vhi);
        if ((in[0] | in[1] | in[2] | in[3]) != 0)
            for (std::size_t l = 0; l < kWidth; ++l)
                if (in[l]) inside[found++] = s[l];
    }
    for (std::size_t l = 0; l < kWidth; ++l) {
        out.eqLo += static_cast<std::uint64_t>(eqLo[l]);
        out.eqHi += static_cast<std::uint64_t>(eqHi[l]);
    }
    for (; j < m; ++j) {
        const double s = Slope(xi, yi, xj[j], yj[j]);
        out.eqLo += s == lo;
        out.eqHi += s == hi;
        if (s > lo && s < hi) inside[found++] = s;
    }
    out.inside = found;
}

// One pass over every pair with distinct X, counting against the first
// `count` intervals (1 or 3) and collecting their bands up to capacity each.
PassResult StreamPass(const PointSet& p, double c, Interval* intervals, std::size_t count, std::size_t capacity) {
    PassResult r;
    double lo[kMaxIntervals], hi[kMaxIntervals];
    for (std::size_t k = 0; k < count; ++k) {
        Interval& v = intervals[k];
        v.band.clear();
        v.ltLo = v.eqLo = v.inside = v.eqHi = 0;
        v.overflow = false;
        lo[k] = v.lo;
        hi[k] = v.hi;
    }
    const std::size_t n = p.size();
    const double* x = p.x.data();
    const double* y = p.y.data();
    double found[kBlock];
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i];
        for (std::size_t jb = p.groupEnd[i]; jb < n; jb += kBlock) {
            const std::size_t m = std::min(kBlock, n - jb);
            BlockSums b;
            if (count == 1)
                SumBlock1(x + jb, y + jb, m, xi, yi, c, lo, hi, b);
            else
                SumBlock3(x + jb, y + jb, m, xi, yi, c, lo, hi, b);
            r.below += b.below;
            r.minusOne += b.minusOne;
            r.sum += b.sum;
            r.sumSquares += b.sumSquares;
            for (std::size_t k = 0; k < count; ++k) {
                Interval& v = intervals[k];
                v.ltLo += b.ltLo[k];
                // Slopes in [lo, hi] (or an inverted interval): count them
                // by kind, and collect those inside.
                if (std::isnan(lo[k]) || (b.leHi[k] <= b.ltLo[k] && lo[k] < hi[k])) continue;
                if (lo[k] == hi[k] && b.leHi[k] == b.ltLo[k]) continue;
                BlockDetail d;
                DetailBlock(x + jb, y + jb, m, xi, yi, lo[k], hi[k], d, found);
                v.eqLo += d.eqLo;
                v.inside += d.inside;
                v.eqHi += d.eqHi;
                if (d.inside == 0) continue;
                if (v.overflow || v.band.size() + d.inside > capacity) {
                    v.overflow = true;
                    continue;
                }
                v.band.insert(v.band.end(), found, found + d.inside);
            }
        }
    }
    return r;
}

// Trial values of one bisection over the doubles between two bounds. The
// first kArithmeticSteps are arithmetic midpoints (with a growing step away
// from a finite bound towards an infinite one), which reach the scale of the
// data quickly; every later one is the midpoint in the order of
// representations, which halves the number of doubles between the bounds.
// The caller moves one bound onto each trial value, so at most 64 of those
// steps leave no double between the bounds: a bisection that takes more than
// kMaxSteps steps is a fault and raises an internal error instead of running
// on.
class Bisection {
public:
    static constexpr int kArithmeticSteps = 128;
    static constexpr int kMaxSteps = kArithmeticSteps + 66;

    // A value strictly between lo and hi, or NaN when there is none (the
    // bounds are adjacent or equal, -0 and +0 counting as equal).
    double Next(double lo, double hi) {
        if (++steps_ > kMaxSteps) throw Exception("internal error: slope selection");
        const std::uint64_t a = OrderedBits(lo), b = OrderedBits(hi);
        if (b <= a || b - a <= 1) return std::numeric_limits<double>::quiet_NaN();
        if (steps_ <= kArithmeticSteps) {
            double m;
            if (lo == -kInf && hi == kInf)
                m = 0;
            else if (lo == -kInf)
                m = hi - 2 * (std::fabs(hi) + 1);
            else if (hi == kInf)
                m = lo + 2 * (std::fabs(lo) + 1);
            else
                m = lo / 2 + hi / 2;
            if (!std::isnan(m)) {
                const std::uint64_t k = OrderedBits(m);
                if (k > a && k < b) return m + 0.0;
            }
        }
        return FromOrderedBits(a + (b - a) / 2);
    }

private:
    int steps_ = 0;
};

// Narrowing with approximate counts: a trial value whose count of slopes
// below it lies in [want, goal] (want = goal - slack), starting from the
// random sample of slopes and bisecting.
class Narrowing {
public:
    Narrowing(const PointSet& p, std::vector<double> sample) : counter_(p), sample_(std::move(sample)), pairs_(p.pairs) {}

    // A value with at most goal slopes below it (preferably at least
    // goal - slack).
    double Lower(std::uint64_t goal, std::uint64_t slack) {
        if (goal <= slack) return -kInf;
        return Find(goal - slack, goal);
    }
    // A value with at least goal slopes below it (preferably at most
    // goal + slack).
    double Upper(std::uint64_t goal, std::uint64_t slack) {
        if (goal + slack >= pairs_) return kInf;
        return Find(goal, goal + slack);
    }
    std::uint64_t Below(double t) { return counter_.Below(t); }
    std::uint64_t Ties(double t) { return counter_.Ties(t); }
    int Counts() const { return counter_.counts; }

private:
    double Find(std::uint64_t want, std::uint64_t goal) {
        // Invariant: count(lo) < want, count(hi) > goal.
        double lo = -kInf, hi = kInf;
        auto classify = [&](double t) {
            const std::uint64_t c = counter_.Below(t);
            if (c < want) {
                lo = std::max(lo, t);
                return -1;
            }
            if (c > goal) {
                hi = std::min(hi, t);
                return 1;
            }
            return 0;
        };
        if (!sample_.empty()) {
            const double s = static_cast<double>(sample_.size());
            const double centre = (static_cast<double>(want) + static_cast<double>(goal)) / 2 /
                                  static_cast<double>(pairs_) * s;
            const double spread = 2 * std::sqrt(s) + 1;
            auto at = [&](double pos) {
                pos = std::clamp(pos, 0.0, s - 1);
                return sample_[static_cast<std::size_t>(pos)];
            };
            const double first = at(centre - spread);
            int side = classify(first);
            if (side == 0) return first;
            if (side < 0) {
                const double second = at(centre + spread);
                if (second > lo) {
                    side = classify(second);
                    if (side == 0) return second;
                }
            }
        }
        Bisection bisection;
        for (;;) {
            const double m = bisection.Next(lo, hi);
            // Adjacent bounds: the slopes making the count jump equal lo, so
            // lo is the bound either way (the pass counts those equal to a
            // bound without collecting them).
            if (std::isnan(m)) return lo;
            if (classify(m) == 0) return m;
        }
    }

    InversionCounter counter_;
    std::vector<double> sample_;
    std::uint64_t pairs_;
};

// Ranks among the used slopes (1 to N) to ranks among all computed slopes of
// pairs with distinct X: the slopes of exactly -1 sit just above the K below
// -1.
std::uint64_t RankAmongAll(std::uint64_t rank, std::uint64_t below, std::uint64_t minusOne) {
    return rank > below ? rank + minusOne : rank;
}

// One or two ranks among all computed slopes whose value (or mean) is wanted.
struct Ranks {
    std::uint64_t first = 0, second = 0;  // 1-based; equal for a single rank
};

// The median of the used slopes shifted by K (below). A shifted rank beyond
// the last used slope is clamped to it.
Ranks MedianRanks(std::uint64_t used, std::uint64_t below, std::uint64_t minusOne) {
    Ranks r;
    if (used % 2 == 1) {
        r.first = r.second = std::min(used, (used + 1) / 2 + below);
    } else {
        r.first = std::min(used, used / 2 + below);
        r.second = std::min(used, used / 2 + below + 1);
    }
    r.first = RankAmongAll(r.first, below, minusOne);
    r.second = RankAmongAll(r.second, below, minusOne);
    return r;
}

// The ranks M1 + K and M2 + K of the confidence bounds among N used slopes,
// with C = z(1 - a/2) sqrt(n (n - 1) (2n + 5) / 18) for n points,
// M1 = round((N - C) / 2) (halves to even) and M2 = N - M1 + 1. False when
// the interval is unbounded (M1 < 1 or M2 + K > N).
bool BoundRanks(std::size_t points, double level, std::uint64_t used, std::uint64_t below, std::uint64_t minusOne,
                std::uint64_t& low, std::uint64_t& high) {
    if (used < 2) return false;
    const long double n = static_cast<long double>(points);
    const long double c = static_cast<long double>(fits::NormalQuantile(1 - (1 - level) / 2)) *
                          std::sqrt(n * (n - 1) * (2 * n + 5) / 18);
    const double m1 = RoundHalfEven(static_cast<double>((static_cast<long double>(used) - c) / 2));
    if (!(m1 >= 1)) return false;
    const auto M1 = static_cast<std::uint64_t>(m1);
    const std::uint64_t M2 = used - M1 + 1;
    if (M2 + below > used) return false;
    low = RankAmongAll(M1 + below, below, minusOne);
    high = RankAmongAll(M2 + below, below, minusOne);
    return true;
}

// The q-th smallest computed slope by bisection over the representable
// values, one streaming pass per step: slow, but exact for any data.
double BisectRank(const PointSet& p, double c, std::uint64_t q, int& passes) {
    double lo = -kInf, hi = kInf;
    Bisection bisection;
    for (;;) {
        const double m = bisection.Next(lo, hi);
        if (std::isnan(m)) throw Exception("internal error: slope selection");
        Interval at;
        at.lo = at.hi = m;
        StreamPass(p, c, &at, 1, 0);
        ++passes;
        if (q <= at.ltLo)
            hi = m;
        else if (q > at.ltLo + at.eqLo)
            lo = m;
        else
            return m + 0.0;  // -0 as +0
    }
}

double MedianOf(std::vector<double>& v) {
    const std::size_t n = v.size();
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (n % 2 == 1) return *mid;
    const double upper = *mid;
    const double lower = *std::max_element(v.begin(), mid);
    return (lower + upper) / 2;
}

// Median of y - b x.
double InterceptFor(std::span<const double> x, std::span<const double> y, double b, std::vector<double>& work) {
    work.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) work[i] = CheckFinite(y[i] - b * x[i]);
    return CheckFinite(MedianOf(work));
}

// Sample standard deviation from the centred sum of squares; exactly 0 when
// all values are equal.
double SampleSD(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    if (*mn == *mx) return 0;
    long double sum = 0;
    for (double a : v) sum += a;
    const long double mean = sum / static_cast<long double>(v.size());
    long double m2 = 0;
    for (double a : v) m2 += (a - mean) * (a - mean);
    return static_cast<double>(CheckFinite(std::sqrt(m2 / static_cast<long double>(v.size() - 1))));
}

// One order statistic (or the mean of two) the selection looks for, with the
// interval of slope values it narrows around it.
struct Target {
    Ranks ranks;
    bool wanted = false;  // false: nothing to find (an unbounded interval)
    bool done = false;
    double value = 0;
    std::uint64_t marginLo = 0, marginHi = 0;
};

}  // namespace

std::uint64_t CountBelow(std::span<const double> x, std::span<const double> y, double t) {
    if (x.size() != y.size()) throw Exception("internal error: fit arrays of different lengths");
    const PointSet p(x, y);
    InversionCounter counter(p);
    return counter.Below(t);
}

PassingBablokResult PassingBablok(std::span<const double> x, std::span<const double> y, const Options& options,
                                  Trace* trace) {
    if (x.size() != y.size()) throw Exception("internal error: fit arrays of different lengths");
    const double level = options.confidenceLevel;
    if (!(level > 0 && level < 1)) throw EInvalidOp(kConfidenceLevelMessage);
    Trace local;
    Trace& tr = trace ? *trace : local;
    tr = Trace{};
    const std::size_t n = x.size();
    PassingBablokResult result;
    result.Bounded = false;
    result.SlopeLow = result.InterceptLow = -kInf;
    result.SlopeHigh = result.InterceptHigh = kInf;
    if (n < 2) {
        result = {};
        return result;
    }
    for (std::size_t i = 1; i < n; ++i)
        if (!(x[i] >= x[i - 1])) throw Exception("internal error: points not in ascending X order");
    const PointSet p(x, y);
    const std::uint64_t pairs = p.pairs;
    const std::size_t capacity = options.bandCapacity ? options.bandCapacity : 16 * n + 4096;
    const std::uint64_t margin = options.margin ? options.margin : n / 4 + 16;
    const bool narrow = pairs > capacity || options.exactBisection;

    // Targets: the median, and the two confidence bounds when asked for.
    enum { kMedian = 0, kLow = 1, kHigh = 2 };
    const std::size_t targetCount = options.intervals ? 3 : 1;
    Target targets[kMaxIntervals];
    for (Target& t : targets) t.marginLo = t.marginHi = margin;
    std::uint64_t used = 0;
    // The targets' ranks for N used slopes, K below -1 and the -1 count.
    auto aim = [&](std::uint64_t usedSlopes, std::uint64_t below, std::uint64_t minusOne) {
        targets[kMedian].ranks = MedianRanks(usedSlopes, below, minusOne);
        targets[kMedian].wanted = usedSlopes >= 2;
        if (targetCount == 1) return;
        std::uint64_t low = 0, high = 0;
        const bool bounded = BoundRanks(n, level, usedSlopes, below, minusOne, low, high);
        targets[kLow].ranks = {low, low};
        targets[kHigh].ranks = {high, high};
        targets[kLow].wanted = targets[kHigh].wanted = bounded;
    };

    if (pairs > 0) {
        // Random pairs with distinct X: starting values for the narrowing and
        // the shift for the sums (near the middle of the slopes, so the sum
        // of squares about it loses little to cancellation).
        std::vector<double> sample;
        if (narrow) {
            const std::size_t wanted = std::max<std::size_t>(1024, 2 * n);
            std::mt19937_64 rng(0x9E3779B97F4A7C15ull);
            std::uniform_int_distribution<std::size_t> pick(0, n - 1);
            sample.reserve(wanted);
            for (std::size_t tries = 0; sample.size() < wanted && tries < 64 * wanted; ++tries) {
                const std::size_t i = pick(rng), j = pick(rng);
                if (x[i] != x[j]) sample.push_back(Slope(x[i], y[i], x[j], y[j]));
            }
            std::sort(sample.begin(), sample.end());
        }
        double shift = 0;
        {
            std::vector<double> usable;
            for (double s : sample)
                if (s != -1.0 && std::isfinite(s)) usable.push_back(s);
            if (usable.empty()) {
                // Small sets (or a sample of -1 slopes only): the first usable
                // slope. An actual slope as the shift makes equal slopes sum to
                // exactly 0 below.
                for (std::size_t i = 0; i < n && usable.empty(); ++i)
                    for (std::size_t j = p.groupEnd[i]; j < n; ++j) {
                        const double s = Slope(x[i], y[i], x[j], y[j]);
                        if (s != -1.0 && std::isfinite(s)) {
                            usable.push_back(s);
                            break;
                        }
                    }
            }
            if (!usable.empty()) shift = usable[usable.size() / 2];
        }

        Narrowing narrowing(p, std::move(sample));
        if (narrow && !options.exactBisection) {
            // Approximate ranks to aim at; the exact ones follow from the
            // first pass.
            const std::uint64_t below = narrowing.Below(-1.0);
            const std::uint64_t minusOne = narrowing.Ties(-1.0);
            aim(pairs - minusOne, below, minusOne);
        }
        // Narrowing: one interval per target; otherwise one interval holding
        // every slope serves all targets.
        Interval intervals[kMaxIntervals];
        const std::size_t intervalCount = narrow ? targetCount : 1;
        auto intervalOf = [&](std::size_t t) -> Interval& { return intervals[narrow ? t : 0]; };
        PassResult pass;
        // At most kNarrowAttempts intervals are tried; the attempt after them
        // bisects, which always ends the loop.
        constexpr int kNarrowAttempts = 6;
        for (int attempt = 0;; ++attempt) {
            if (attempt > kNarrowAttempts) throw Exception("internal error: slope selection");
            const bool bisect = options.exactBisection || attempt == kNarrowAttempts;
            for (std::size_t t = 0; t < intervalCount; ++t) {
                Interval& v = intervals[t];
                const Target& g = targets[t];
                if (!narrow || bisect) {
                    v.lo = -kInf;
                    v.hi = kInf;
                } else if (g.done || !g.wanted) {
                    v.lo = v.hi = std::numeric_limits<double>::quiet_NaN();  // counts nothing
                } else {
                    v.lo = narrowing.Lower(g.ranks.first > g.marginLo + 1 ? g.ranks.first - 1 - g.marginLo : 0,
                                           2 * g.marginLo);
                    v.hi = narrowing.Upper(g.ranks.second + g.marginHi, 2 * g.marginHi);
                }
            }
            pass = StreamPass(p, shift, intervals, bisect ? 1 : intervalCount, bisect ? 0 : capacity);
            ++tr.passes;
            if (!std::isfinite(pass.sumSquares)) throw EOverflow(kOverflowMessage);
            used = pairs - pass.minusOne;
            aim(used, pass.below, pass.minusOne);
            if (bisect) {
                tr.bisected = true;
                for (std::size_t t = 0; t < targetCount; ++t) {
                    Target& g = targets[t];
                    if (!g.wanted || g.done) continue;
                    const double a = BisectRank(p, shift, g.ranks.first, tr.passes);
                    g.value = g.ranks.second == g.ranks.first ? a : (a + BisectRank(p, shift, g.ranks.second, tr.passes)) / 2;
                    g.done = true;
                }
                break;
            }
            bool all = true;
            for (std::size_t t = 0; t < targetCount; ++t) {
                Target& g = targets[t];
                if (!g.wanted || g.done) continue;
                Interval& v = intervalOf(t);
                const std::uint64_t upTo = v.ltLo + v.eqLo + v.inside + (v.lo < v.hi ? v.eqHi : 0);
                const bool lowOk = v.ltLo < g.ranks.first;
                const bool highOk = g.ranks.second <= upTo;
                if (lowOk && highOk && !v.overflow) {
                    auto pick = [&](std::uint64_t q) {
                        std::uint64_t k = q - v.ltLo - 1;
                        if (k < v.eqLo) return v.lo;
                        k -= v.eqLo;
                        if (k < v.band.size()) {
                            const auto at = v.band.begin() + static_cast<std::ptrdiff_t>(k);
                            std::nth_element(v.band.begin(), at, v.band.end());
                            return *at;
                        }
                        return v.hi;
                    };
                    const double a = pick(g.ranks.first);
                    g.value = g.ranks.second == g.ranks.first ? a : (a + pick(g.ranks.second)) / 2;
                    g.done = true;
                    continue;
                }
                all = false;
                // Widen the side that missed; narrow both when the interval
                // held too many slopes.
                if (!lowOk) g.marginLo = std::min<std::uint64_t>(pairs, g.marginLo * 8 + 1);
                if (!highOk) g.marginHi = std::min<std::uint64_t>(pairs, g.marginHi * 8 + 1);
                if (lowOk && highOk) {
                    g.marginLo /= 8;
                    g.marginHi /= 8;
                }
            }
            if (all) break;
        }
        tr.counts = narrowing.Counts();
        for (std::size_t t = 0; t < intervalCount; ++t) tr.band += intervals[t].band.size();

        if (used >= 2) {
            result.Slope = CheckFinite(targets[kMedian].value) + 0.0;  // -0 as +0
            // The shift is one of the slopes, so equal slopes sum to exactly 0.
            if (pass.sumSquares != 0) {
                const long double nu = static_cast<long double>(used);
                const long double m2 = pass.sumSquares - pass.sum * pass.sum / nu;
                result.SlopeSD = static_cast<double>(CheckFinite(std::sqrt(std::max(m2, 0.0L) / (nu - 1))));
            }
        }
        if (targetCount > 1 && targets[kLow].wanted) {
            result.Bounded = true;
            result.SlopeLow = CheckFinite(targets[kLow].value) + 0.0;
            result.SlopeHigh = CheckFinite(targets[kHigh].value) + 0.0;
        }
    }

    std::vector<double> work;
    if (result.Bounded) {
        result.InterceptLow = InterceptFor(x, y, result.SlopeHigh, work);
        result.InterceptHigh = InterceptFor(x, y, result.SlopeLow, work);
    }
    result.Intercept = InterceptFor(x, y, result.Slope, work);
    for (std::size_t i = 0; i < n; ++i) work[i] = y[i] - result.Slope * x[i];
    result.InterceptSD = SampleSD(work);
    result.CusumPassed = fits::CusumLinear(x, y, result.Intercept, result.Slope);
    return result;
}

}  // namespace fits::slopes

namespace fits {

PassingBablokResult PassingBablok(std::span<const double> x, std::span<const double> y, double confidenceLevel) {
    slopes::Options options;
    options.confidenceLevel = confidenceLevel;
    return slopes::PassingBablok(x, y, options);
}

}  // namespace fits
