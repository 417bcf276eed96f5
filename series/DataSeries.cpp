#include "DataSeries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <typeinfo>

#include "Exceptions.h"
#include "Fits.h"
#include "Numeric.h"

namespace {

// Setters act only on a new value; two NaNs count as the same value.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

constexpr std::size_t kMaxNameLength = 255;

// Cuts UTF-8 text to at most max code points.
std::string CutToCodePoints(const std::string& s, std::size_t max) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            if (points == max) return s.substr(0, i);
            ++points;
        }
    }
    return s;
}

}  // namespace

TDataSeries::TDataSeries() = default;

TDataSeries::~TDataSeries() {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (!listeners_[i].handler) continue;
        TChangeHandler h = listeners_[i].handler;
        try {
            h(*this, kChangeDestroyed);
        } catch (...) {
            // A destructor cannot pass an error on; the series goes either way.
        }
    }
}

void TDataSeries::Changed(std::uint8_t code) {
    // Indexed walk with a copied handler: a handler may register listeners or
    // replace its own record while it runs.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (!listeners_[i].handler) continue;
        TChangeHandler h = listeners_[i].handler;
        h(*this, code);
    }
}

void TDataSeries::TooManyPoints() {
    if (OnPointLimit) OnPointLimit(*this);
}

void TDataSeries::SetListener(const void* owner, TChangeHandler handler) {
    for (Listener& l : listeners_) {
        if (l.owner == owner) {
            l.handler = std::move(handler);
            return;
        }
    }
    listeners_.push_back(Listener{owner, std::move(handler)});
    announce_ = true;
}

void TDataSeries::SetName(const std::string& v) { name_ = CutToCodePoints(v, kMaxNameLength); }

// ---------------------------------------------------------------------------
// Points

void TDataSeries::AddPointSlow(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) throw EInvalidOp(kNonFiniteMessage);
    // Noted first: a failed insertion may still have moved points.
    NoteChanged(x);
    inlineOpen_ = false;
    StorePoint(x, y);
    count_ = static_cast<std::int32_t>(store_.size());
    UpdateBounds(x, y);
    PointsChanged();
    // A point above the last one next takes the inline path when the
    // changed range ends at the last X, so that only its end moves.
    inlineOpen_ = lastId_ < kMaxId && changed_.hi == store_.LastX();
    // With no listener, the base Changed does nothing: the inline path
    // skips the call unless a derived class may have replaced it.
    if (announce_ && listeners_.empty()) announce_ = typeid(*this) != typeid(TDataSeries);
    if (count_ > maxPoints_) TooManyPoints();
    Changed(kChangePoints);
}

void TDataSeries::UpdateBounds(double x, double y) {
    if (count_ == 1) {
        xMin_ = xMax_ = x;
        if (autoZero_) zeroValue_ = y;
        yMin_ = yMax_ = y - zeroValue_;
        boundsStale_ = false;
    } else if (WidenYBounds(y)) {
        if (x < xMin_) xMin_ = x;
        if (x > xMax_) xMax_ = x;
    }
}

void TDataSeries::StorePoint(double x, double y) {
    auto newPoint = [this, x, y]() {
        if (lastId_ == std::numeric_limits<std::int32_t>::max()) throw EOverflow(kOverflowMessage);
        return TDataPoint{++lastId_, x, y, 0.0};
    };
    if (store_.empty()) {
        store_.Append(newPoint());
    } else if (!(store_.LastX() > x)) {
        if (allowDuplicates_ || x > store_.LastX()) {
            store_.Append(newPoint());
        } else {
            store_.OverwriteLast(x, y);
        }
    } else if (x < store_.FirstX()) {
        store_.Prepend(newPoint());
    } else {
        // A large store answers most X inside its range without merging the
        // points that wait to be stored (see TPointStore).
        const TPointStore::Probe probe = store_.ProbeX(x);
        if (probe.defer) {
            store_.Defer(newPoint());
        } else if (probe.existing != nullptr && !allowDuplicates_) {
            probe.existing->X = x;
            probe.existing->Y = y;
        } else if (probe.stored && !allowDuplicates_) {
            store_.Overwrite(probe.position, x, y);
        } else {
            // The first point whose X is at least x; it exists because the last X is above x.
            const TPointStore::Position pos = store_.LowerBound(x);
            if (allowDuplicates_ || store_.XAt(pos) != x) {
                store_.InsertBefore(pos, newPoint());
            } else {
                store_.Overwrite(pos, x, y);
            }
        }
    }
}

void TDataSeries::DeleteDuplicates() {
    if (store_.DeleteDuplicates() > 0) {
        changed_.any = changed_.all = true;
        count_ = static_cast<std::int32_t>(store_.size());
        boundsStale_ = true;
        PointsChanged();
    }
    if (boundsStale_) Changed(kChangePoints);
}

void TDataSeries::RecalcBounds() {
    if (store_.empty()) return;
    const TDataPoint& first = store_.front();
    double xmin = first.X, xmax = first.X, ymin = first.Y, ymax = first.Y;
    for (const TDataPoint& p : store_) {
        if (p.X < xmin) xmin = p.X;
        if (p.X > xmax) xmax = p.X;
        if (p.Y < ymin) ymin = p.Y;
        if (p.Y > ymax) ymax = p.Y;
    }
    // The smallest Y is the automatic zero.
    if (autoZero_) zeroValue_ = ymin;
    xMin_ = xmin;
    xMax_ = xmax;
    yMin_ = ymin - zeroValue_;
    yMax_ = ymax - zeroValue_;
    boundsStale_ = false;
}

void TDataSeries::SetAutoZero(bool v) {
    if (v == autoZero_) return;
    autoZero_ = v;
    boundsStale_ = true;
    Changed(kChangeZero);
}

void TDataSeries::SetZeroValue(double v) {
    // A NaN or infinite zero would make every relative Y bound meaningless.
    if (!std::isfinite(v)) throw EInvalidOp(kInvalidOpMessage);
    if (!autoZero_ && v == zeroValue_) return;
    zeroValue_ = v;
    autoZero_ = false;
    boundsStale_ = true;
    Changed(kChangeZero);
}

void TDataSeries::SetAllowDuplicates(bool v) {
    if (v == allowDuplicates_) return;
    allowDuplicates_ = v;
    if (!v) DeleteDuplicates();
}

// ---------------------------------------------------------------------------
// Statistics

namespace {

// Order keys: the bits of a double mapped so that unsigned order is the
// numeric order, with -0 just before +0. Sorting and selection both follow
// this one total order, so equal values come out bit for bit the same
// whichever way the order statistics are found.
std::uint64_t OrderKey(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

double FromOrderKey(std::uint64_t k) {
    return std::bit_cast<double>((k >> 63) != 0 ? k & ~(std::uint64_t{1} << 63) : ~k);
}

// Sorts n order keys ascending: a least-significant-digit radix sort (six
// passes of 11 bits, O(n)) for long lists, skipping the digits that all keys
// share, and std::sort for short ones, where the counting costs more. The
// buffer may be replaced by the one the last pass wrote.
void SortKeys(std::unique_ptr<std::uint64_t[]>& keys, std::size_t n) {
    constexpr std::size_t kRadixFrom = 2048;
    if (n < kRadixFrom) {
        std::sort(keys.get(), keys.get() + n);
        return;
    }
    constexpr int kBits = 11, kPasses = 6;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::array<std::array<std::uint32_t, kBuckets>, kPasses> counts{};
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < kPasses; ++p) ++counts[p][(keys[i] >> (p * kBits)) & (kBuckets - 1)];
    std::unique_ptr<std::uint64_t[]> scratch;
    for (int p = 0; p < kPasses; ++p) {
        auto& c = counts[p];
        if (c[(keys[0] >> (p * kBits)) & (kBuckets - 1)] == n) continue;  // one digit for all
        std::uint32_t sum = 0;
        for (std::uint32_t& v : c) {
            const std::uint32_t t = v;
            v = sum;
            sum += t;
        }
        if (!scratch) scratch = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = keys[i];
            scratch[c[(k >> (p * kBits)) & (kBuckets - 1)]++] = k;
        }
        keys.swap(scratch);
    }
}

// The order keys of the Y values of count points from it on.
std::unique_ptr<std::uint64_t[]> YKeys(TPointStore::const_iterator it, std::size_t count) {
    auto keys = std::make_unique_for_overwrite<std::uint64_t[]>(count);
    for (std::size_t i = 0; i < count; ++i, ++it) keys[i] = OrderKey(it.Y());
    return keys;
}

// The Y values of count points from it on, ascending.
std::vector<double> SortedY(TPointStore::const_iterator it, std::size_t count) {
    std::unique_ptr<std::uint64_t[]> keys = YKeys(it, count);
    SortKeys(keys, count);
    std::vector<double> values(count);
    std::transform(keys.get(), keys.get() + count, values.begin(), FromOrderKey);
    return values;
}

// An ascending column read in place: count X values of the store from it on.
struct StoreXColumn {
    TPointStore::const_iterator first;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    double operator[](std::size_t i) const {
        TPointStore::const_iterator it = first;
        it.Advance(i);
        return it.X();
    }
    template <class F>
    void Each(F f) const {
        TPointStore::const_iterator it = first;
        for (std::size_t i = 0; i < count; ++i, ++it) f(it.X());
    }
};

struct SpanColumn {
    std::span<const double> v;
    std::size_t size() const { return v.size(); }
    double operator[](std::size_t i) const { return v[i]; }
    template <class F>
    void Each(F f) const {
        for (double x : v) f(x);
    }
};

// The p = num / den quantile of n ascending values (at(i) the i-th, 0-based)
// by linear interpolation between neighbours at the 1-based position
// (n - 1) p + 1. Exact integer arithmetic finds the position.
// The neighbours are read in rank order (a selection finds the upper one
// cheaply right after the lower).
template <class At>
double QuantileOf(std::size_t n, At& at, std::uint64_t num, std::uint64_t den) {
    const std::uint64_t h = (n - 1) * num;
    const std::uint64_t lo = h / den;
    const std::uint64_t rem = h % den;
    if (rem == 0) return at(lo);
    const double a = at(lo);
    const double b = at(lo + 1);
    return std::lerp(a, b, static_cast<double>(rem) / static_cast<double>(den));
}

template <class At>
double MedianOf(std::size_t n, At& at) {
    if (n % 2 == 1) return at(n / 2);
    const double a = at(n / 2 - 1);
    const double b = at(n / 2);
    return std::midpoint(a, b);
}

// The fractions of the record's quantiles.
struct QuantileFraction {
    std::uint64_t num, den;
};
constexpr QuantileFraction kLowerQuartile{1, 4}, kUpperQuartile{3, 4}, kLowerQuintile{1, 5}, kUpperQuintile{4, 5};

// The descriptive statistics of an ascending column c (size(), c[i], Each).
template <class C>
void CalcStatsOf(const C& c, TDataStats& record) {
    const std::size_t n = c.size();
    if (n < 2) {
        record.Message = kTooFewStatsMessage;
        record.Failed = true;
        return;
    }
    record.Message.clear();
    record.Failed = false;
    record.Count = static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    const double dn = static_cast<double>(n);

    // Compensated (Neumaier) summation: a plain sum of many values far from
    // 0 (1e4 values near 1e9) rounds by more than their spread.
    double sum = 0, compensation = 0;
    c.Each([&](double v) {
        const double t = sum + v;
        if (std::isfinite(t)) compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    });
    if (std::isfinite(sum + compensation)) sum += compensation;
    record.Sum = sum;
    const double mean = sum / dn;
    record.Mean = mean;

    const auto at = [&c](std::size_t i) { return c[i]; };
    record.Median = MedianOf(n, at);
    record.LowerQuartile = QuantileOf(n, at, kLowerQuartile.num, kLowerQuartile.den);
    record.UpperQuartile = QuantileOf(n, at, kUpperQuartile.num, kUpperQuartile.den);
    record.LowerQuintile = QuantileOf(n, at, kLowerQuintile.num, kLowerQuintile.den);
    record.UpperQuintile = QuantileOf(n, at, kUpperQuintile.num, kUpperQuintile.den);

    // Mode: the value at which a run of equal values first became longer than
    // every earlier run.
    const double first = c[0], last = c[n - 1];
    double mode = first, runValue = first;
    std::size_t best = 0, run = 0;
    c.Each([&](double v) {
        if (run > 0 && v == runValue) {
            ++run;
        } else {
            run = 1;
            runValue = v;
        }
        if (run > best) {
            best = run;
            mode = runValue;
        }
    });
    record.Mode = mode;

    // Central sums about the rounded mean, then moved to the exact mean: the
    // deviations d = x - mean are exact (or nearly) even when the mean is
    // off by a rounding comparable to the spread (data far from 0), and with
    // c = sum(d) / n the central sums follow from the raw ones exactly:
    //   M2 = S2 - n c^2, M3 = S3 - 3 c S2 + 2 n c^3,
    //   M4 = S4 - 4 c S3 + 6 c^2 S2 - 3 n c^4.
    // Equal values have no spread at all.
    long double m2 = 0, m3 = 0, m4 = 0;
    if (first != last) {
        long double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        c.Each([&](double v) {
            const long double d = v - mean;
            const long double d2 = d * d;
            s1 += d;
            s2 += d2;
            s3 += d2 * d;
            s4 += d2 * d2;
        });
        const long double ln = n;
        const long double k = s1 / ln;
        m2 = std::max(0.0L, s2 - ln * k * k);
        m3 = s3 - 3 * k * s2 + 2 * ln * k * k * k;
        m4 = std::max(0.0L, s4 - 4 * k * s3 + 6 * k * k * s2 - 3 * ln * k * k * k * k);
    }
    const long double sd = std::sqrt(m2 / (dn - 1));
    record.SD = static_cast<double>(sd);
    if (m2 == 0) {
        record.Message = kNoDevianceMessage;
        record.Skew = 0;
        record.Kurtosis = 0;
    } else {
        record.Skew = static_cast<double>(m3 / (dn * sd * sd * sd));
        record.Kurtosis = static_cast<double>(m4 / (dn * sd * sd * sd * sd) - 3);
    }
}

}  // namespace

void TDataSeries::CalcStats(std::span<const double> x, TDataStats& record) { CalcStatsOf(SpanColumn{x}, record); }

TDataStats TDataSeries::GetXStats() {
    if (!xStats_.Valid) ComputeStats(true, xStats_);
    return xStats_;
}

TDataStats TDataSeries::GetYStats() {
    if (!yStats_.Valid) ComputeStats(false, yStats_);
    return yStats_;
}

void TDataSeries::ComputeStats(bool xColumn, TDataStats& record) {
    record.Valid = true;
    derivedStale_ = false;
    if (store_.empty()) {
        record.Count = 0;
        record.Sum = 0;
        return;
    }
    // The X values are read in place (already ascending); the Y values are
    // copied once to be sorted.
    if (xColumn) {
        CalcStatsOf(StoreXColumn{store_.begin(), store_.size()}, record);
    } else {
        CalcStats(SortedY(store_.begin(), store_.size()), record);
    }
}

// ---------------------------------------------------------------------------
// Statistics of an X range

// Per block of kBlock points (in X order) the X of its first point, how many
// points before it share that X (so that an iterator finds the block's start
// through LowerBoundIterator), and the sums of d and d^2 with d = Y - ref,
// in extended precision: a range's count, mean and spread follow from the
// blocks it covers and the points at its ends, and ref (the middle point's
// Y) keeps d small for data far from 0. The points themselves are read from
// the store.
struct TDataSeries::RangeIndex {
    static constexpr std::size_t kBlock = 1024;
    std::size_t size = 0;
    double ref = 0;
    std::vector<double> firstX;
    std::vector<std::uint32_t> sameXBefore;
    std::vector<long double> s1, s2;
};

void TDataSeries::RangeIndexDeleter::operator()(RangeIndex* index) const { delete index; }

const TDataSeries::RangeIndex& TDataSeries::CurrentRangeIndex() {
    if (rangeIndex_) return *rangeIndex_;
    auto index = std::unique_ptr<RangeIndex, RangeIndexDeleter>(new RangeIndex);
    RangeIndex& r = *index;
    constexpr std::size_t B = RangeIndex::kBlock;
    r.size = store_.size();
    if (r.size > 0) {
        TPointStore::const_iterator middle = store_.begin();
        middle.Advance(r.size / 2);
        r.ref = middle.Y();
    }
    const std::size_t blocks = (r.size + B - 1) / B;
    r.firstX.reserve(blocks);
    r.sameXBefore.reserve(blocks);
    r.s1.reserve(blocks);
    r.s2.reserve(blocks);
    std::size_t i = 0;
    std::uint32_t sameX = 0;  // points before this one with its X
    double previous = 0;
    long double a = 0, q = 0;
    store_.EachXY([&](double x, double y) {
        sameX = (i > 0 && x == previous) ? sameX + 1 : 0;
        previous = x;
        if (i % B == 0) {
            r.firstX.push_back(x);
            r.sameXBefore.push_back(sameX);
        }
        const long double d = static_cast<long double>(y) - r.ref;
        a += d;
        q += d * d;
        if (++i % B == 0 || i == r.size) {
            r.s1.push_back(a);
            r.s2.push_back(q);
            a = q = 0;
        }
        return true;
    });
    rangeIndex_ = std::move(index);
    derivedStale_ = false;
    return *rangeIndex_;
}

namespace {

// The iterator at the first point of block b of the range index.
template <class Index>
TPointStore::const_iterator BlockStart(const TPointStore& store, const Index& r, std::size_t b) {
    TPointStore::const_iterator it = store.LowerBoundIterator(r.firstX[b]);
    it.Advance(r.sameXBefore[b]);
    return it;
}

struct Located {
    std::size_t position = 0;
    TPointStore::const_iterator it;
};

// The first point whose X fails before(X), for a before that holds for a
// prefix of the points: found among the blocks' first X, then by a binary
// search inside one block.
template <class Index, class Before>
Located FirstNotBefore(const TPointStore& store, const Index& r, Before before) {
    const auto b = std::partition_point(r.firstX.begin(), r.firstX.end(), before) - r.firstX.begin();
    if (b == 0) return {0, store.begin()};
    const std::size_t block = static_cast<std::size_t>(b) - 1;
    const TPointStore::const_iterator start = BlockStart(store, r, block);
    // The block's first point holds before; the next block's first fails it.
    std::size_t lo = 1, hi = std::min(Index::kBlock, r.size - block * Index::kBlock);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        TPointStore::const_iterator it = start;
        it.Advance(mid);
        if (before(it.X())) lo = mid + 1;
        else hi = mid;
    }
    Located at{block * Index::kBlock + lo, start};
    at.it.Advance(lo);
    return at;
}

}  // namespace

TDataSeries::TRangeSpan TDataSeries::FindRange(double xmin, double xmax) {
    if (std::isnan(xmin) || std::isnan(xmax)) throw EInvalidOp(kInvalidOpMessage);
    const RangeIndex& r = CurrentRangeIndex();
    const Located first = FirstNotBefore(store_, r, [xmin](double x) { return x < xmin; });
    const Located last = FirstNotBefore(store_, r, [xmax](double x) { return x <= xmax; });
    TRangeSpan span;
    span.first = first.it;
    span.position = first.position;
    span.count = last.position > first.position ? last.position - first.position : 0;
    return span;
}

TDataStats TDataSeries::StatsInRange(bool xColumn, double xmin, double xmax) {
    TDataStats record;
    record.Valid = true;
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return record;  // no points: Count 0 and Sum 0
    if (xColumn) {
        CalcStatsOf(StoreXColumn{range.first, range.count}, record);
    } else {
        CalcStats(SortedY(range.first, range.count), record);
    }
    return record;
}

TDataStats TDataSeries::GetYStatsInRange(double xmin, double xmax) { return StatsInRange(false, xmin, xmax); }
TDataStats TDataSeries::GetXStatsInRange(double xmin, double xmax) { return StatsInRange(true, xmin, xmax); }

TDataSeries::TRangeMoments TDataSeries::GetYMomentsInRange(double xmin, double xmax) {
    TRangeMoments m;
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return m;
    const RangeIndex& r = *rangeIndex_;
    constexpr std::size_t B = RangeIndex::kBlock;
    long double s1 = 0, s2 = 0;
    auto add = [&](TPointStore::const_iterator it, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++it) {
            const long double d = static_cast<long double>(it.Y()) - r.ref;
            s1 += d;
            s2 += d * d;
        }
    };
    const std::size_t first = range.position, last = first + range.count;
    const std::size_t firstBlock = (first + B - 1) / B, lastBlock = last / B;
    if (firstBlock >= lastBlock) {
        add(range.first, range.count);
    } else {
        add(range.first, firstBlock * B - first);
        for (std::size_t b = firstBlock; b < lastBlock; ++b) {
            s1 += r.s1[b];
            s2 += r.s2[b];
        }
        if (last > lastBlock * B) add(BlockStart(store_, r, lastBlock), last - lastBlock * B);
    }
    const std::size_t k = range.count;
    const long double n = static_cast<long double>(k);
    m.Count = static_cast<std::int32_t>(std::min<std::size_t>(k, std::numeric_limits<std::int32_t>::max()));
    m.Mean = static_cast<double>(r.ref + s1 / n);
    if (k >= 2) m.SD = static_cast<double>(std::sqrt(std::max(0.0L, s2 - s1 * s1 / n) / (n - 1)));
    return m;
}

// ---------------------------------------------------------------------------
// Order statistics of an X range

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Order statistics of the Y values of a range by selection: the keys are
// copied once (O(k)) and partly ordered around the ranks asked for. Every key
// below base_ is at most every key from base_ on, and the key at base_ - 1
// holds its rank; asked in ascending order (as the record's fields are), a
// few ranks cost O(k) in all, and each is the value a full sort puts there.
class YSelection {
public:
    YSelection(TPointStore::const_iterator it, std::size_t count) : keys_(YKeys(it, count)), n_(count) {}
    std::size_t size() const { return n_; }
    double operator()(std::size_t rank) {
        const auto at = [this](std::size_t i) { return keys_.get() + i; };
        if (rank + 1 == base_) {
            // in place already
        } else if (rank == base_) {
            // The next rank up: the smallest of the keys above.
            std::iter_swap(at(rank), std::min_element(at(rank), at(n_)));
        } else if (rank > base_) {
            std::nth_element(at(base_), at(rank), at(n_));
        } else {
            std::nth_element(at(0), at(rank), at(base_));
        }
        base_ = rank + 1;
        return FromOrderKey(keys_[rank]);
    }

private:
    std::unique_ptr<std::uint64_t[]> keys_;
    std::size_t n_ = 0;
    std::size_t base_ = 0;
};

// A column whose ranks are its positions (X, already ascending).
struct XRanks {
    StoreXColumn c;
    std::size_t size() const { return c.size(); }
    double operator()(std::size_t rank) const { return c[rank]; }
};

// The quantile at p (0 <= p <= 1) by the record's rule, with the position
// (n - 1) p found exactly: the product and its rounding error (fma) give
// its integer part and the fraction rounded once, as the record's exact
// integer arithmetic does for its fractions.
template <class Ranks>
double QuantileAt(Ranks& at, double p) {
    const std::size_t n = at.size();
    const double m = static_cast<double>(n - 1);
    const double hi = m * p;
    const double err = std::fma(m, p, -hi);
    double lo = std::floor(hi);
    if (lo == hi && err < 0) lo -= 1;
    const double t = (hi - lo) + err;
    const auto rank = static_cast<std::size_t>(lo);
    if (t == 0) return at(rank);
    const double a = at(rank);
    const double b = at(rank + 1);
    return std::lerp(a, b, t);
}

void CheckProbability(double p) {
    if (!(p >= 0 && p <= 1)) throw EInvalidOp(kQuantileProbabilityMessage);
}

template <class Ranks>
TDataSeries::TRangeQuantiles QuantilesOf(Ranks& at) {
    TDataSeries::TRangeQuantiles q;
    const std::size_t n = at.size();
    q.Count = static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    if (n == 0) {
        q.Median = q.LowerQuartile = q.UpperQuartile = q.LowerQuintile = q.UpperQuintile = kNoValue;
        return q;
    }
    if (n == 1) {
        q.Median = q.LowerQuartile = q.UpperQuartile = q.LowerQuintile = q.UpperQuintile = at(0);
        return q;
    }
    // In ascending order of their ranks, as the selection wants them.
    q.LowerQuintile = QuantileOf(n, at, kLowerQuintile.num, kLowerQuintile.den);
    q.LowerQuartile = QuantileOf(n, at, kLowerQuartile.num, kLowerQuartile.den);
    q.Median = MedianOf(n, at);
    q.UpperQuartile = QuantileOf(n, at, kUpperQuartile.num, kUpperQuartile.den);
    q.UpperQuintile = QuantileOf(n, at, kUpperQuintile.num, kUpperQuintile.den);
    return q;
}

}  // namespace

double TDataSeries::GetYMedianInRange(double xmin, double xmax) {
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return kNoValue;
    YSelection at(range.first, range.count);
    return MedianOf(range.count, at);
}

double TDataSeries::GetXMedianInRange(double xmin, double xmax) {
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return kNoValue;
    XRanks at{StoreXColumn{range.first, range.count}};
    return MedianOf(range.count, at);
}

double TDataSeries::GetYQuantileInRange(double xmin, double xmax, double p) {
    CheckProbability(p);
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return kNoValue;
    YSelection at(range.first, range.count);
    return QuantileAt(at, p);
}

double TDataSeries::GetXQuantileInRange(double xmin, double xmax, double p) {
    CheckProbability(p);
    const TRangeSpan range = FindRange(xmin, xmax);
    if (range.count == 0) return kNoValue;
    XRanks at{StoreXColumn{range.first, range.count}};
    return QuantileAt(at, p);
}

TDataSeries::TRangeQuantiles TDataSeries::GetYQuantilesInRange(double xmin, double xmax) {
    const TRangeSpan range = FindRange(xmin, xmax);
    YSelection at(range.first, range.count);
    return QuantilesOf(at);
}

TDataSeries::TRangeQuantiles TDataSeries::GetXQuantilesInRange(double xmin, double xmax) {
    const TRangeSpan range = FindRange(xmin, xmax);
    XRanks at{StoreXColumn{range.first, range.count}};
    return QuantilesOf(at);
}

// ---------------------------------------------------------------------------
// Control rules

void TDataSeries::SetQcRules(TQcRules mask) {
    mask &= kAllQcRules;
    if (mask == qcRules_) return;
    qcRules_ = mask;
    qcStale_ = true;
    Changed(kChangeAppearance);
}

void TDataSeries::SetQcTarget(double mean, double sd) {
    if (!std::isfinite(mean) || !std::isfinite(sd) || sd < 0) throw EInvalidOp(kQcTargetMessage);
    if (mean == qcMean_ && sd == qcSD_) return;
    qcMean_ = mean;
    qcSD_ = sd;
    qcStale_ = true;
    Changed(kChangeAppearance);
}

const std::vector<TQcViolation>& TDataSeries::QcViolations() {
    if (!qcStale_) return qcViolations_;
    qcViolations_.clear();
    if (qcRules_ != 0 && !store_.empty()) {
        double mean = qcMean_, sd = qcSD_;
        if (sd == 0) {
            const TDataStats s = GetYStats();
            mean = s.Mean;
            sd = s.Failed ? 0 : s.SD;
        }
        qcViolations_ = qc::Evaluate(store_, mean, sd, qcRules_);
    }
    qcStale_ = false;
    derivedStale_ = false;
    return qcViolations_;
}

// ---------------------------------------------------------------------------
// Fit settings and computation

void TDataSeries::SetRegressionType(TRegressionType v) {
    if (v == regressionType_) return;
    regressionType_ = v;
    regressionDirty_ = true;
    Changed(kChangeFit);
}

void TDataSeries::SetControlValue1(std::int32_t v) {
    if (v == controlValue1_) return;
    controlValue1_ = v;
    regressionDirty_ = true;
    Changed(kChangeFit);
}

void TDataSeries::SetControlValue2(double v) {
    if (SameValue(v, controlValue2_)) return;
    controlValue2_ = v;
    regressionDirty_ = true;
    Changed(kChangeFit);
}

void TDataSeries::SetConfidenceLevel(double v) {
    if (!(v > 0 && v < 1)) throw EInvalidOp(fits::kConfidenceLevelMessage);
    if (v == confidenceLevel_) return;
    confidenceLevel_ = v;
    regressionDirty_ = true;
    Changed(kChangeFit);
}

void TDataSeries::ClearIntervals() {
    compStats_.SlopeLow = compStats_.SlopeHigh = 0;
    compStats_.InterceptLow = compStats_.InterceptHigh = 0;
    compStats_.CusumPassed = false;
    compStats_.Message.clear();
}

void TDataSeries::ComputeFit() {
    if (!regressionDirty_) return;
    regressionDirty_ = false;
    derivedStale_ = false;
    ++fitRevision_;
    // Only Passing / Bablok has intervals; any other computation clears them.
    if (regressionType_ != rt_PassingBablok) ClearIntervals();
    switch (regressionType_) {
        case rt_None:
            throw Exception(kRegressionNoneMessage);
        case rt_Linear:
        case rt_PassingBablok:
        case rt_Quadratic:
            FitCoefficients();
            return;
        case rt_Spline:
        case rt_DWLS:
            FitCurve();
            return;
        case rt_RunningAverage:
        case rt_MovingAverage:
            FitAverages();
            return;
    }
    throw Exception(kUnknownRegressionMessage);
}

namespace {

struct Columns {
    std::vector<double> x, y;
};

Columns CopyColumns(const TPointStore& store) {
    Columns c;
    c.x.reserve(store.size());
    c.y.reserve(store.size());
    for (const TDataPoint& p : store) {
        c.x.push_back(p.X);
        c.y.push_back(p.Y);
    }
    return c;
}

}  // namespace

void TDataSeries::FillFromCoefficients() {
    const double a = compStats_.Intercept, b = compStats_.Slope, c = compStats_.QuadCoef;
    store_.SetFittedCurve(a, b, c);
}

bool TDataSeries::NoXSpread() {
    if (store_.size() < 2) return true;
    const double lo = store_.FirstX(), hi = store_.LastX();
    if (lo == hi) return true;  // the points are in X order: one X for all
    // Distinct X have a positive SD unless the sums of the statistics
    // overflow; values that large ask the statistics themselves.
    const double reach = std::max(std::fabs(lo), std::fabs(hi));
    if (reach < 1e300 / static_cast<double>(store_.size())) return false;
    return GetXStats().SD == 0;
}

void TDataSeries::FitCoefficients() {
    // No spread in X: the fit is 0 everywhere.
    if (NoXSpread()) {
        compStats_.Slope = compStats_.Intercept = compStats_.QuadCoef = 0;
        ClearIntervals();
        FillFromCoefficients();
        return;
    }
    if (regressionType_ == rt_PassingBablok) {
        const Columns c = CopyColumns(store_);
        const fits::PassingBablokResult r = fits::PassingBablok(c.x, c.y, confidenceLevel_);
        compStats_.Slope = r.Slope;
        compStats_.SlopeSD = r.SlopeSD;
        compStats_.Intercept = r.Intercept;
        compStats_.InterceptSD = r.InterceptSD;
        compStats_.QuadCoef = 0;
        compStats_.SlopeLow = r.SlopeLow;
        compStats_.SlopeHigh = r.SlopeHigh;
        compStats_.InterceptLow = r.InterceptLow;
        compStats_.InterceptHigh = r.InterceptHigh;
        compStats_.CusumPassed = r.CusumPassed;
        compStats_.Message = r.Bounded ? "" : kUnboundedIntervalMessage;
    } else {
        const fits::Coefficients k = regressionType_ == rt_Linear ? fits::LinearLeastSquares(store_)
                                                                  : fits::QuadraticLeastSquares(store_);
        compStats_.Slope = k.Slope;
        compStats_.Intercept = k.Intercept;
        compStats_.QuadCoef = k.QuadCoef;
    }
    FillFromCoefficients();
}

void TDataSeries::FitCurve() {
    curvePoints_.clear();
    curvePoints_.shrink_to_fit();
    const int n = controlValue1_;
    if (n > fits::kMaxCurveIntervals) throw Exception(kTooManyCurvePointsMessage);
    if (n < 1 || store_.size() < 2) return;
    if (regressionType_ == rt_Spline && allowDuplicates_) return;
    // The X extent of the points themselves: equal to XMin and XMax whenever
    // the bounds are up to date.
    const double xmin = store_.front().X, xmax = store_.back().X;
    if (regressionType_ == rt_DWLS && !(xmin < xmax)) return;

    const std::vector<double> grid = fits::CurveGrid(xmin, xmax, n);
    std::vector<double> values(grid.size());
    if (regressionType_ == rt_Spline) {
        // Read in place: the points are not copied.
        const std::unique_ptr<double[]> buf = std::make_unique_for_overwrite<double[]>(store_.size());
        const std::span<double> s(buf.get(), store_.size());
        fits::SplineSecondDerivatives(store_, controlValue2_, s);
        std::size_t i = 0;
        store_.WriteFitted([&](double, double) { return s[i++]; });
        fits::SplineEvaluate(store_, s, grid, values);
    } else {
        const Columns c = CopyColumns(store_);
        fits::DWLSEvaluate(c.x, c.y, xmin, xmax, controlValue2_, grid, values);
    }
    curvePoints_.reserve(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) curvePoints_.push_back(TDataPoint{0, grid[i], 0.0, values[i]});
}

void TDataSeries::FitAverages() {
    if (store_.empty()) return;
    // Read in place; the fitted values are kept aside until all are known,
    // so that an error leaves the points as they were.
    const std::unique_ptr<double[]> buf = std::make_unique_for_overwrite<double[]>(store_.size());
    const std::span<double> fitted(buf.get(), store_.size());
    if (regressionType_ == rt_RunningAverage) {
        fits::RunningAverage(store_, controlValue2_, fitted);
    } else {
        const std::size_t w = fits::MovingAverageWindow(controlValue2_);  // raises before anything changes
        fits::MovingAverage(store_, w, fitted);
    }
    std::size_t i = 0;
    store_.WriteFitted([&](double, double) { return fitted[i++]; });
}
