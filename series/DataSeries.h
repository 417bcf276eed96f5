// TDataSeries: the points of one data series in ascending X order, with their
// bounds, a zero value the Y bounds are measured from, a soft point limit,
// change announcements with a reason code, cached descriptive statistics and
// one fitted curve.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "PointStore.h"
#include "QcRules.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// Descriptive statistics of one column of values.
struct TDataStats {
    bool Valid = false;     // describes the current points
    std::string Message;    // empty, or why values are missing
    bool Failed = false;    // fewer than two values were given
    std::int32_t Count = 0;
    double Mean = 0;
    double Median = 0;
    double Mode = 0;
    double Sum = 0;
    double SD = 0;          // sample standard deviation
    double Skew = 0;
    double Kurtosis = 0;    // excess kurtosis
    double LowerQuintile = 0;
    double UpperQuintile = 0;
    double LowerQuartile = 0;
    double UpperQuartile = 0;
};

// Results of the series' fitted curve.
struct TCompStats {
    bool Valid = false;   // cleared whenever the points change; nothing sets it (RegressionDirty
                          // and FitRevision tell whether the fit is current)
    std::string Message;
    double Slope = 0;
    double Intercept = 0;
    double QuadCoef = 0;
    double SlopeSD = 0;      // Passing / Bablok only
    double InterceptSD = 0;  // Passing / Bablok only
    // Passing / Bablok only (0 and false after other fits): the confidence
    // intervals of the slope and the intercept at the series'
    // ConfidenceLevel (-inf / +inf when too few slopes bound them; Message
    // says so), and whether the CUSUM test finds the data linear (5 % level).
    double SlopeLow = 0;
    double SlopeHigh = 0;
    double InterceptLow = 0;
    double InterceptHigh = 0;
    bool CusumPassed = false;
};

// Kind of fitted curve. Any byte value can be stored; values above
// rt_MovingAverage fail when the fit is computed.
enum TRegressionType : std::uint8_t {
    rt_None = 0,
    rt_Linear = 1,
    rt_PassingBablok = 2,
    rt_Quadratic = 3,
    rt_Spline = 4,
    rt_DWLS = 5,
    rt_RunningAverage = 6,
    rt_MovingAverage = 7,
};

// Reason codes passed to Changed.
inline constexpr std::uint8_t kChangeDestroyed = 0;   // sent to listeners only
inline constexpr std::uint8_t kChangePoints = 1;      // AddPoint, DeleteDuplicates
inline constexpr std::uint8_t kChangeZero = 2;        // AutoZero, ZeroValue
inline constexpr std::uint8_t kChangeHoldEnd = 3;     // a held-back bracket ended with changes
inline constexpr std::uint8_t kChangeFit = 4;         // fitted-curve settings
inline constexpr std::uint8_t kChangeAppearance = 5;  // settings of a derived series object

inline constexpr const char* kDefaultSeriesName = "UnNamed Series";
inline constexpr const char* kNonFiniteMessage = "Point values must be finite numbers";
inline constexpr const char* kTooFewStatsMessage = "No Statistics are available unless more than one point exists";
inline constexpr const char* kNoDevianceMessage = "No skew/kurtosis are available because there is no deviance in the data";
inline constexpr const char* kRegressionNoneMessage = "internal error: regression";
inline constexpr const char* kUnknownRegressionMessage = "Unknown regression type";
inline constexpr const char* kTooManyCurvePointsMessage = "Too many curve points (at most 100000)";
inline constexpr const char* kQuantileProbabilityMessage = "The quantile probability must lie between 0 and 1";
inline constexpr const char* kQcTargetMessage = "The control target needs a finite mean and a finite SD of at least 0";
inline constexpr const char* kUnboundedIntervalMessage =
    "The confidence interval is unbounded: too few points for the confidence level";

class TDataSeries {
public:
    using TChangeHandler = std::function<void(TDataSeries& series, std::uint8_t code)>;
    using TPointLimitEvent = std::function<void(TDataSeries& series)>;
    using TPointRange = TPointStore::Range;

    TDataSeries();
    // Calls every assigned listener with code 0, then releases the points and
    // the curve. The listeners see the series while it is being destroyed.
    virtual ~TDataSeries();
    TDataSeries(const TDataSeries&) = delete;
    TDataSeries& operator=(const TDataSeries&) = delete;

    // --- virtual operations, in slot order ---
    // Calls every listener whose handler is assigned, in registration order.
    virtual void Changed(std::uint8_t code);
    // Exceeding MaxPoints: calls OnPointLimit if assigned.
    virtual void TooManyPoints();

    // The series' own handler for exceeding the point limit.
    TPointLimitEvent OnPointLimit;

    // --- points ---
    // Stores a point in X order. A point whose X equals a stored X overwrites
    // that point's X and Y (keeping its Id and Fitted) unless AllowDuplicates
    // is set; then a new point goes after every point with that X when x is at
    // least the last X, and before the first of them otherwise. Raises EInvalidOp
    // "Point values must be finite numbers" for a NaN or infinite value,
    // leaving the series unchanged.
    void AddPoint(double x, double y) {
        // Filling in X order (the usual case) is inline: while inlineOpen_
        // the changed range ends at the last X (see AddPointSlow), so a
        // finite x above it goes after the last point and moves only the top
        // of the X bounds and the end of the range.
        if (inlineOpen_ && x > changed_.hi && x <= kMaxFinite && std::fabs(y) <= kMaxFinite) {
            store_.Append(lastId_ + 1, x, y);
            ++lastId_;
            ++count_;
            changed_.hi = x;
            if (WidenYBounds(y)) xMax_ = x;  // x lies above every X
            if (!derivedStale_) PointsChanged();
            if (lastId_ == kMaxId) inlineOpen_ = false;
            if (count_ > maxPoints_) TooManyPoints();
            if (announce_) Changed(kChangePoints);
            return;
        }
        AddPointSlow(x, y);
    }
    // Removes every point whose X equals that of the point before it.
    void DeleteDuplicates();
    // Recomputes the bounds (and an automatic zero) from all points.
    void RecalcBounds();

    // The points in ascending X order.
    TPointRange Points() const { return TPointRange(store_); }
    // First and last point in X order; the series must have points.
    TDataPoint First() const { return store_.front(); }
    TDataPoint Last() const { return store_.back(); }
    // The first point whose X is not below x (end when none).
    TPointStore::const_iterator LowerBound(double x) const { return store_.LowerBoundIterator(x); }
    // Bytes held by the point storage.
    std::size_t PointMemoryBytes() const { return store_.MemoryBytes(); }

    // The X range of the points added or overwritten since the last
    // ForgetChangedRange, so that one cache kept over the points (the line
    // summary of a graph's series) can renew only what changed; after a
    // removal every point counts as changed.
    struct TChangedRange {
        bool any = false;  // some point changed
        bool all = false;  // every point counts as changed
        double lo = 0, hi = 0;
    };
    const TChangedRange& ChangedRange() const { return changed_; }
    void ForgetChangedRange() {
        changed_ = TChangedRange{};
        inlineOpen_ = false;  // the next point starts the range again
    }

    std::int32_t Count() const { return count_; }
    std::int32_t LastId() const { return lastId_; }
    double XMin() const { return xMin_; }
    double XMax() const { return xMax_; }
    // Y bounds measured from ZeroValue.
    double YMin() const { return yMin_; }
    double YMax() const { return yMax_; }
    double XTolerance() const { return 0.0; }
    bool BoundsStale() const { return boundsStale_; }

    double ZeroValue() const { return zeroValue_; }
    void SetZeroValue(double v);
    bool AutoZero() const { return autoZero_; }
    void SetAutoZero(bool v);
    bool AllowDuplicates() const { return allowDuplicates_; }
    void SetAllowDuplicates(bool v);
    // Soft limit: exceeding it calls TooManyPoints, nothing is refused.
    std::int32_t MaxPoints() const { return maxPoints_; }
    void SetMaxPoints(std::int32_t v) { maxPoints_ = v; }

    // Display name, at most 255 characters (UTF-8 code points); longer text is cut.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& v);

    // Registers a change listener for owner, or replaces the handler of the
    // owner's existing record (an empty handler leaves a record that is skipped).
    void SetListener(const void* owner, TChangeHandler handler);

    // --- statistics ---
    // Copies of the X and Y statistics, computed first when out of date.
    TDataStats GetXStats();
    TDataStats GetYStats();
    const TCompStats& CompStats() const { return compStats_; }
    // The statistics of the points with xmin <= X <= xmax: the record that
    // GetYStats (GetXStats) gives for a series of those points alone.
    // Computed on every call, O(k) for the k points of the range (the Y
    // values are radix sorted, the X values read in place) after finding the
    // range in O(log n + 1024). A NaN bound raises EInvalidOp.
    TDataStats GetYStatsInRange(double xmin, double xmax);
    TDataStats GetXStatsInRange(double xmin, double xmax);
    // The order statistics of the same points without sorting them (O(k) by
    // selection for Y, O(log n + k / 256) for X), each equal bit for bit to
    // the field of GetYStatsInRange's (GetXStatsInRange's) record for two
    // points or more. One point gives its value, none NaN.
    double GetYMedianInRange(double xmin, double xmax);
    double GetXMedianInRange(double xmin, double xmax);
    // The p quantile by the record's rule: linear interpolation between the
    // ascending values at the 1-based position (n - 1) p + 1, the position
    // taken exactly from p's binary value; so p = 0.25 and 0.75 give the
    // record's quartiles (its quintiles are the exact fifths: see
    // GetYQuantilesInRange). p outside [0, 1] or NaN raises EInvalidOp
    // kQuantileProbabilityMessage.
    double GetYQuantileInRange(double xmin, double xmax, double p);
    double GetXQuantileInRange(double xmin, double xmax, double p);
    // The record's median, quartiles and quintiles of a range in one O(k)
    // selection.
    struct TRangeQuantiles {
        std::int32_t Count = 0;
        double Median = 0;
        double LowerQuintile = 0;
        double UpperQuintile = 0;
        double LowerQuartile = 0;
        double UpperQuartile = 0;
    };
    TRangeQuantiles GetYQuantilesInRange(double xmin, double xmax);
    TRangeQuantiles GetXQuantilesInRange(double xmin, double xmax);
    // Count, mean and sample SD of the Y values of the points with
    // xmin <= X <= xmax, as in GetYStatsInRange (to rounding), from sums per
    // block of points kept until the points change: O(n / 1024 + 4096) per
    // call after an O(n) build. SD is 0 for fewer than two points.
    struct TRangeMoments {
        std::int32_t Count = 0;
        double Mean = 0;
        double SD = 0;
    };
    TRangeMoments GetYMomentsInRange(double xmin, double xmax);
    // Descriptive statistics of values given in ascending order.
    static void CalcStats(std::span<const double> values, TDataStats& record);

    // --- control rules ---
    // The rules evaluated over the points in X order (a set of TQcRule
    // flags, none by default), against the mean and SD of the target, or of
    // the series' own Y statistics while the target's SD is 0. A change
    // announces Changed(5).
    TQcRules QcRules() const { return qcRules_; }
    void SetQcRules(TQcRules mask);
    double QcTargetMean() const { return qcMean_; }
    double QcTargetSD() const { return qcSD_; }
    // Raises EInvalidOp kQcTargetMessage for a mean that is not finite or an
    // SD that is negative or not finite, changing nothing.
    void SetQcTarget(double mean, double sd);
    // Every violation, by position and then rule; evaluated again after the
    // points or the settings changed (O(n)). None without spread.
    const std::vector<TQcViolation>& QcViolations();

    // --- fitted curve ---
    TRegressionType RegressionType() const { return regressionType_; }
    void SetRegressionType(TRegressionType v);
    std::int32_t ControlValue1() const { return controlValue1_; }
    void SetControlValue1(std::int32_t v);
    double ControlValue2() const { return controlValue2_; }
    void SetControlValue2(double v);
    // Evaluated curve of rt_Spline and rt_DWLS (X and Fitted set).
    const std::vector<TDataPoint>& CurvePoints() const { return curvePoints_; }
    // The level of the Passing / Bablok confidence intervals, default 0.95.
    // Outside (0, 1) (or NaN) raises EInvalidOp "The confidence level must
    // lie between 0 and 1" and changes nothing; a new level marks the fit
    // dirty and announces Changed(4).
    double ConfidenceLevel() const { return confidenceLevel_; }
    void SetConfidenceLevel(double v);
    // The fit must be recomputed before it is drawn.
    bool RegressionDirty() const { return regressionDirty_; }
    // Counts the computations of the fit: the points' Fitted values change
    // only in one, so a cache of them stays valid while this stays the same.
    std::uint64_t FitRevision() const { return fitRevision_; }
    // Recomputes the fit when it is dirty. The dirty flag is cleared first, so
    // an error is raised once; the previous results are kept until a
    // computation replaces them.
    void ComputeFit();

private:
    struct Listener {
        const void* owner;
        TChangeHandler handler;
    };

    static constexpr double kMaxFinite = std::numeric_limits<double>::max();
    static constexpr std::int32_t kMaxId = std::numeric_limits<std::int32_t>::max();
    void AddPointSlow(double x, double y);
    // Marks every value computed from the points out of date.
    void PointsChanged() {
        derivedStale_ = true;
        rangeIndex_.reset();
        qcStale_ = true;
        regressionDirty_ = true;
        xStats_.Valid = false;
        yStats_.Valid = false;
        compStats_.Valid = false;
    }
    // Stores a point anywhere but in the room after the last one, or
    // overwrites the point with its X.
    void StorePoint(double x, double y);
    // Widens the bounds (or moves an automatic zero) for a point just stored.
    void UpdateBounds(double x, double y);
    // Moves an automatic zero down to y (the bounds go stale) or widens the
    // Y bounds by y; true when the bounds are still current.
    bool WidenYBounds(double y) {
        // While the bounds are current an automatic zero is the smallest Y
        // and yMin_ is 0, so a y below the zero is a d below yMin_: the
        // usual point needs one test before it widens the top.
        const double d = y - zeroValue_;
        if (!boundsStale_ && d >= yMin_) {
            if (d > yMax_) yMax_ = d;
            return true;
        }
        if (autoZero_ && y < zeroValue_) {
            zeroValue_ = y;
            boundsStale_ = true;
            return false;
        }
        if (boundsStale_) return false;
        yMin_ = d;
        return true;
    }
    void NoteChanged(double x) {
        if (!changed_.any) {
            changed_.any = true;
            changed_.lo = changed_.hi = x;
        } else if (x < changed_.lo) {
            changed_.lo = x;
        } else if (x > changed_.hi) {
            changed_.hi = x;
        }
    }
    struct RangeIndex;
    const RangeIndex& CurrentRangeIndex();
    // The points with xmin <= X <= xmax: the first of them, its position in
    // X order and their number.
    struct TRangeSpan {
        TPointStore::const_iterator first;
        std::size_t position = 0;
        std::size_t count = 0;
    };
    TRangeSpan FindRange(double xmin, double xmax);
    TDataStats StatsInRange(bool xColumn, double xmin, double xmax);
    void ComputeStats(bool xColumn, TDataStats& record);
    void FillFromCoefficients();
    void ClearIntervals();
    // Whether GetXStats().SD is 0, mostly without computing the statistics.
    bool NoXSpread();
    void FitCoefficients();
    void FitCurve();
    void FitAverages();

    TPointStore store_;
    std::vector<Listener> listeners_;
    std::int32_t maxPoints_ = 30000;
    std::int32_t lastId_ = 0;
    std::int32_t count_ = 0;
    double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
    double zeroValue_ = 0;
    bool boundsStale_ = false;
    bool autoZero_ = false;
    bool allowDuplicates_ = false;
    TChangedRange changed_;
    // AddPoint's inline path is open: the changed range ends at the last X
    // and Ids are left.
    bool inlineOpen_ = false;
    // Changed(kChangePoints) does something: listeners, or an override.
    bool announce_ = true;
    // Every value computed from the points is marked out of date (the
    // statistics, the range sums, the control rules, the fit); whatever
    // computes one of them clears this.
    bool derivedStale_ = false;

    TDataStats xStats_;
    TDataStats yStats_;
    // Sums of Y per block of points, for range queries; rebuilt after the
    // points change.
    struct RangeIndexDeleter {
        void operator()(RangeIndex* index) const;
    };
    std::unique_ptr<RangeIndex, RangeIndexDeleter> rangeIndex_;
    TCompStats compStats_;

    TRegressionType regressionType_ = rt_None;
    std::int32_t controlValue1_ = 100;
    double controlValue2_ = 0.05;
    double confidenceLevel_ = 0.95;
    TQcRules qcRules_ = 0;
    double qcMean_ = 0, qcSD_ = 0;
    std::vector<TQcViolation> qcViolations_;
    bool qcStale_ = true;
    std::vector<TDataPoint> curvePoints_;
    bool regressionDirty_ = false;
    std::uint64_t fitRevision_ = 0;

    std::string name_ = kDefaultSeriesName;
};

PLOTEK_PUBLIC_END
