#include "DataSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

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
}

void TDataSeries::SetName(const std::string& v) { name_ = CutToCodePoints(v, kMaxNameLength); }

// ---------------------------------------------------------------------------
// Points

inline void TDataSeries::PointsChanged() {
    rangeIndex_.reset();
    qcStale_ = true;
    regressionDirty_ = true;
    xStats_.Valid = false;
    yStats_.Valid = false;
    compStats_.Valid = false;
}

void TDataSeries::AddPoint(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) throw EInvalidOp(kNonFiniteMessage);

    // Filling in X order (the usual case) takes the room after the last
    // point; x lies above every X, so only the top of the X bounds can move.
    if (!store_.empty() && x > store_.LastX() && lastId_ < std::numeric_limits<std::int32_t>::max() &&
        store_.TryAppend(lastId_ + 1, x, y)) {
        ++lastId_;
        ++count_;
        NoteChanged(x);
        if (autoZero_ && y < zeroValue_) {
            zeroValue_ = y;
            boundsStale_ = true;
        } else if (!boundsStale_) {
            const double d = y - zeroValue_;
            if (d < yMin_) yMin_ = d;
            if (d > yMax_) yMax_ = d;
            if (x > xMax_) xMax_ = x;
        }
    } else {
        // Noted first: a failed insertion may still have moved points.
        NoteChanged(x);
        StorePoint(x, y);
        count_ = static_cast<std::int32_t>(store_.size());
        UpdateBounds(x, y);
    }
    PointsChanged();
    if (count_ > maxPoints_) TooManyPoints();
    Changed(kChangePoints);
}

void TDataSeries::UpdateBounds(double x, double y) {
    if (count_ == 1) {
        xMin_ = xMax_ = x;
        if (autoZero_) zeroValue_ = y;
        yMin_ = yMax_ = y - zeroValue_;
        boundsStale_ = false;
    } else if (autoZero_ && y < zeroValue_) {
        zeroValue_ = y;
        boundsStale_ = true;
    } else if (!boundsStale_) {
        const double d = y - zeroValue_;
        if (d < yMin_) yMin_ = d;
        if (d > yMax_) yMax_ = d;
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
    if (store_.empty()) {
        record.Count = 0;
        record.Sum = 0;
        return;
    }
    std::vector<double> values;
    values.reserve(store_.size());
    if (xColumn) {
        for (const TDataPoint& p : store_) values.push_back(p.X);  // already ascending
    } else {
        for (const TDataPoint& p : store_) values.push_back(p.Y);
        std::sort(values.begin(), values.end());
    }
    CalcStats(values, record);
}

// ---------------------------------------------------------------------------
// Statistics of an X range

// The X and Y columns in X order, and per block of kBlock points the sums of
// d and d^2 with d = Y - ref, in extended precision: a range's count, mean
// and spread follow from the blocks it covers and the points at its ends,
// and ref (the middle point's Y) keeps d small for data far from 0.
struct TDataSeries::RangeIndex {
    static constexpr std::size_t kBlock = 1024;
    std::vector<double> x, y;
    double ref = 0;
    std::vector<long double> s1, s2;  // per block
};

void TDataSeries::RangeIndexDeleter::operator()(RangeIndex* index) const { delete index; }

const TDataSeries::RangeIndex& TDataSeries::CurrentRangeIndex() {
    if (rangeIndex_) return *rangeIndex_;
    auto index = std::unique_ptr<RangeIndex, RangeIndexDeleter>(new RangeIndex);
    RangeIndex& r = *index;
    r.x.reserve(store_.size());
    r.y.reserve(store_.size());
    for (const TDataPoint& p : store_) {
        r.x.push_back(p.X);
        r.y.push_back(p.Y);
    }
    r.ref = r.y.empty() ? 0 : r.y[r.y.size() / 2];
    for (std::size_t b = 0; b < r.y.size(); b += RangeIndex::kBlock) {
        long double a = 0, q = 0;
        for (std::size_t i = b; i < std::min(r.y.size(), b + RangeIndex::kBlock); ++i) {
            const long double d = static_cast<long double>(r.y[i]) - r.ref;
            a += d;
            q += d * d;
        }
        r.s1.push_back(a);
        r.s2.push_back(q);
    }
    rangeIndex_ = std::move(index);
    return *rangeIndex_;
}

namespace {

// The positions [first, last) of the points with xmin <= X <= xmax.
std::pair<std::size_t, std::size_t> RangeOf(const std::vector<double>& x, double xmin, double xmax) {
    const auto first = std::lower_bound(x.begin(), x.end(), xmin);
    const auto last = std::upper_bound(first, x.end(), xmax);
    return {static_cast<std::size_t>(first - x.begin()), static_cast<std::size_t>(last - x.begin())};
}

}  // namespace

TDataStats TDataSeries::StatsInRange(bool xColumn, double xmin, double xmax) {
    TDataStats record;
    record.Valid = true;
    if (std::isnan(xmin) || std::isnan(xmax)) throw EInvalidOp(kInvalidOpMessage);
    const RangeIndex& r = CurrentRangeIndex();
    const auto [first, last] = RangeOf(r.x, xmin, xmax);
    if (first >= last) return record;  // no points: Count 0 and Sum 0
    const auto& column = xColumn ? r.x : r.y;
    std::vector<double> values(column.begin() + static_cast<std::ptrdiff_t>(first),
                               column.begin() + static_cast<std::ptrdiff_t>(last));
    if (!xColumn) std::sort(values.begin(), values.end());
    CalcStats(values, record);
    return record;
}

TDataStats TDataSeries::GetYStatsInRange(double xmin, double xmax) { return StatsInRange(false, xmin, xmax); }
TDataStats TDataSeries::GetXStatsInRange(double xmin, double xmax) { return StatsInRange(true, xmin, xmax); }

TDataSeries::TRangeMoments TDataSeries::GetYMomentsInRange(double xmin, double xmax) {
    TRangeMoments m;
    if (std::isnan(xmin) || std::isnan(xmax)) throw EInvalidOp(kInvalidOpMessage);
    const RangeIndex& r = CurrentRangeIndex();
    const auto [first, last] = RangeOf(r.x, xmin, xmax);
    if (first >= last) return m;
    constexpr std::size_t B = RangeIndex::kBlock;
    long double s1 = 0, s2 = 0;
    auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const long double d = static_cast<long double>(r.y[i]) - r.ref;
            s1 += d;
            s2 += d * d;
        }
    };
    const std::size_t firstBlock = (first + B - 1) / B, lastBlock = last / B;
    if (firstBlock >= lastBlock) {
        add(first, last);
    } else {
        add(first, firstBlock * B);
        for (std::size_t b = firstBlock; b < lastBlock; ++b) {
            s1 += r.s1[b];
            s2 += r.s2[b];
        }
        add(lastBlock * B, last);
    }
    const std::size_t k = last - first;
    const long double n = static_cast<long double>(k);
    m.Count = static_cast<std::int32_t>(std::min<std::size_t>(k, std::numeric_limits<std::int32_t>::max()));
    m.Mean = static_cast<double>(r.ref + s1 / n);
    if (k >= 2) m.SD = static_cast<double>(std::sqrt(std::max(0.0L, s2 - s1 * s1 / n) / (n - 1)));
    return m;
}

namespace {

// The p = num / den quantile of ascending values by linear interpolation
// between neighbours at the 1-based position (n - 1) p + 1. Exact integer
// arithmetic finds the position.
double Quantile(std::span<const double> v, std::uint64_t num, std::uint64_t den) {
    const std::uint64_t h = (v.size() - 1) * num;
    const std::uint64_t lo = h / den;
    const std::uint64_t rem = h % den;
    if (rem == 0) return v[lo];
    return std::lerp(v[lo], v[lo + 1], static_cast<double>(rem) / static_cast<double>(den));
}

}  // namespace

void TDataSeries::CalcStats(std::span<const double> x, TDataStats& record) {
    const std::size_t n = x.size();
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
    for (double v : x) {
        const double t = sum + v;
        if (std::isfinite(t)) compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    if (std::isfinite(sum + compensation)) sum += compensation;
    record.Sum = sum;
    const double mean = sum / dn;
    record.Mean = mean;

    record.Median = (n % 2 == 1) ? x[n / 2] : std::midpoint(x[n / 2 - 1], x[n / 2]);
    record.LowerQuartile = Quantile(x, 1, 4);
    record.UpperQuartile = Quantile(x, 3, 4);
    record.LowerQuintile = Quantile(x, 1, 5);
    record.UpperQuintile = Quantile(x, 4, 5);

    // Mode: the value at which a run of equal values first became longer than
    // every earlier run.
    double mode = x[0];
    std::size_t best = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && x[j] == x[i]) ++j;
        if (j - i > best) {
            best = j - i;
            mode = x[i];
        }
        i = j;
    }
    record.Mode = mode;

    // Central sums about the rounded mean, then moved to the exact mean: the
    // deviations d = x - mean are exact (or nearly) even when the mean is
    // off by a rounding comparable to the spread (data far from 0), and with
    // c = sum(d) / n the central sums follow from the raw ones exactly:
    //   M2 = S2 - n c^2, M3 = S3 - 3 c S2 + 2 n c^3,
    //   M4 = S4 - 4 c S3 + 6 c^2 S2 - 3 n c^4.
    // Equal values have no spread at all.
    long double m2 = 0, m3 = 0, m4 = 0;
    if (x[0] != x[n - 1]) {
        long double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (double v : x) {
            const long double d = v - mean;
            const long double d2 = d * d;
            s1 += d;
            s2 += d2;
            s3 += d2 * d;
            s4 += d2 * d2;
        }
        const long double ln = n;
        const long double c = s1 / ln;
        m2 = std::max(0.0L, s2 - ln * c * c);
        m3 = s3 - 3 * c * s2 + 2 * ln * c * c * c;
        m4 = std::max(0.0L, s4 - 4 * c * s3 + 6 * c * c * s2 - 3 * ln * c * c * c * c);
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
        std::vector<double> y;
        std::vector<std::int32_t> ids;
        y.reserve(store_.size());
        ids.reserve(store_.size());
        for (const TDataPoint& p : store_) {
            y.push_back(p.Y);
            ids.push_back(p.Id);
        }
        qcViolations_ = qc::Evaluate(y, ids, mean, sd, qcRules_);
    }
    qcStale_ = false;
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
    std::vector<double> y;
    y.reserve(store_.size());
    for (const TDataPoint& p : store_) y.push_back(p.Y);
    std::vector<double> fitted(y.size());
    if (regressionType_ == rt_RunningAverage) {
        fits::RunningAverage(y, controlValue2_, fitted);
    } else {
        const std::size_t w = fits::MovingAverageWindow(controlValue2_);  // raises before anything changes
        fits::MovingAverage(y, w, fitted);
    }
    std::size_t i = 0;
    store_.WriteFitted([&](double, double) { return fitted[i++]; });
}
