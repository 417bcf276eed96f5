// Descriptive statistics: the calculation over ordered values and its caching
// in the series.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DataSeries.h"
#include "Exceptions.h"

namespace {

struct StatsCase {
    const char* name;
    std::vector<double> values;  // ascending
    double sum, mean, sd, skew, kurtosis, mode, median, lq, uq, lqi, uqi;
    const char* message;
};

class CalcStatsTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(CalcStatsTable, Values) {
    const StatsCase& c = GetParam();
    TDataStats r;
    TDataSeries::CalcStats(c.values, r);
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.Count, static_cast<int>(c.values.size()));
    EXPECT_DOUBLE_EQ(r.Sum, c.sum);
    EXPECT_DOUBLE_EQ(r.Mean, c.mean);
    EXPECT_NEAR(r.SD, c.sd, 1e-7);
    EXPECT_NEAR(r.Skew, c.skew, 1e-7);
    EXPECT_NEAR(r.Kurtosis, c.kurtosis, 1e-7);
    EXPECT_EQ(r.Mode, c.mode);
    EXPECT_DOUBLE_EQ(r.Median, c.median);
    EXPECT_DOUBLE_EQ(r.LowerQuartile, c.lq);
    EXPECT_DOUBLE_EQ(r.UpperQuartile, c.uq);
    EXPECT_DOUBLE_EQ(r.LowerQuintile, c.lqi);
    EXPECT_DOUBLE_EQ(r.UpperQuintile, c.uqi);
}

// Quantiles: inclusive linear interpolation at position (n - 1) p + 1.
INSTANTIATE_TEST_SUITE_P(
    Stats, CalcStatsTable,
    ::testing::Values(
        StatsCase{"OneToFour", {1, 2, 3, 4}, 10, 2.5, 1.2909944, 0, -2.0775, 1, 2.5, 1.75, 3.25, 1.6, 3.4, ""},
        StatsCase{"Eight", {2, 4, 4, 4, 5, 5, 7, 9}, 40, 5, 2.1380899, 0.5371325, -0.8706055, 4, 4.5, 4, 5.5, 4, 6.2,
                  ""},
        StatsCase{"ModeOfRepeats", {1, 2, 2}, 5, 5.0 / 3, std::sqrt(1.0 / 3), -0.3849002, -2.3333333, 2, 2, 1.5, 2,
                  1.4, 2, ""},
        StatsCase{"TwoEqual", {3, 3}, 6, 3, 0, 0, 0, 3, 3, 3, 3, 3, 3,
                  "No skew/kurtosis are available because there is no deviance in the data"},
        StatsCase{"Five", {10, 20, 30, 40, 50}, 150, 30, 15.8113883, 0, -1.912, 10, 30, 20, 40, 18, 42, ""},
        StatsCase{"EqualRunsFirstWins", {1, 1, 2, 2, 3}, 9, 1.8, 0.8366600, 0.2458756, -1.8179592, 1, 2, 1, 2, 1, 2.2,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Stats, TooFewValuesKeepsNumbers) {
    TDataStats r;
    r.Count = 7;
    r.Mean = 4;
    TDataSeries::CalcStats(std::vector<double>{5}, r);
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.Message, "No Statistics are available unless more than one point exists");
    EXPECT_EQ(r.Count, 7);
    EXPECT_EQ(r.Mean, 4);
    TDataSeries::CalcStats(std::vector<double>{1, 3}, r);
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Message, "");
}

// Repeated values whose sum does not divide back exactly: still no spread.
TEST(Stats, EqualValuesHaveExactlyZeroSpread) {
    for (double v : {0.1, 1e300, -7.3, 45000.01}) {
        TDataStats r;
        TDataSeries::CalcStats(std::vector<double>(7, v), r);
        EXPECT_EQ(r.SD, 0) << v;
        EXPECT_EQ(r.Skew, 0);
        EXPECT_EQ(r.Message, "No skew/kurtosis are available because there is no deviance in the data");
    }
}

// Day numbers of one day: the textbook S2 - Sum^2 / n loses every digit.
TEST(Stats, LargeOffsetKeepsPrecision) {
    std::vector<double> v;
    for (int i = 0; i < 100; ++i) v.push_back(45000.0 + i / 100.0);
    TDataStats r;
    TDataSeries::CalcStats(v, r);
    const double exact = std::sqrt(100.0 * 101.0 / 12.0) / 100.0;  // SD of 0..99 divided by 100
    EXPECT_NEAR(r.SD / exact, 1.0, 1e-9);
    EXPECT_NEAR(r.Skew, 0, 1e-6);
    EXPECT_NEAR(r.Kurtosis, -1.2360552, 1e-6);
}

// Exact moments of doubles that share one binade: each value is
// base + k ulp with an integer k, so the central sums are fractions of
// integer power sums (in 128 bits), rounded only when they are turned into
// the skew and kurtosis at the end.
__extension__ typedef __int128 Int128;

struct ExactMoments {
    long double mean, sd, skew, kurtosis;
};

ExactMoments ExactOf(const std::vector<double>& v, double base, double ulp) {
    Int128 s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (double a : v) {
        const long double q = (static_cast<long double>(a) - base) / ulp;
        const auto k = static_cast<Int128>(static_cast<long long>(q));
        EXPECT_EQ(static_cast<long double>(static_cast<long long>(k)), q) << "not on the grid: " << a;
        s1 += k;
        s2 += k * k;
        s3 += k * k * k;
        s4 += k * k * k * k;
    }
    const Int128 n = static_cast<Int128>(v.size());
    // n M2, n^2 M3 and n^3 M4 of the central sums, exactly.
    const Int128 nM2 = n * s2 - s1 * s1;
    const Int128 n2M3 = n * n * s3 - 3 * n * s1 * s2 + 2 * s1 * s1 * s1;
    const Int128 n3M4 = n * n * n * s4 - 4 * n * n * s1 * s3 + 6 * n * s1 * s1 * s2 - 3 * s1 * s1 * s1 * s1;
    const long double N = static_cast<long double>(v.size());
    const long double m2 = static_cast<long double>(nM2) / N;
    const long double m3 = static_cast<long double>(n2M3) / (N * N);
    const long double m4 = static_cast<long double>(n3M4) / (N * N * N);
    ExactMoments e;
    e.mean = base + static_cast<long double>(s1) / N * ulp;
    const long double sdk = std::sqrt(m2 / (N - 1));  // in units of ulp
    e.sd = sdk * ulp;
    e.skew = m3 / (N * sdk * sdk * sdk);
    e.kurtosis = m4 / (N * sdk * sdk * sdk * sdk) - 3;
    return e;
}

// Values 1e9 + N(0, 1e-3): the mean carries the rounding of a sum near 1e13,
// comparable to the spread; every moment is corrected for it.
TEST(Stats, OffsetDataMatchExactMoments) {
    const double base = 1e9, ulp = std::ldexp(1.0, -23);  // the spacing of doubles in [2^29, 2^30)
    struct Case {
        const char* name;
        std::size_t n;
        double sd, skewing;  // skewing: y + skewing y^2 / sd of normal y
    };
    for (const Case& c : {Case{"Normal", 10000, 1e-3, 0}, Case{"Skewed", 5000, 1e-3, 0.3},
                          Case{"Wide", 3000, 1e-1, 0.1}, Case{"Few", 7, 1e-3, 0}}) {
        std::mt19937 rng(2024);
        std::normal_distribution<double> noise(0, c.sd);
        std::vector<double> v;
        for (std::size_t i = 0; i < c.n; ++i) {
            const double y = noise(rng);
            v.push_back(base + (y + c.skewing * y * y / c.sd));
        }
        std::sort(v.begin(), v.end());
        const ExactMoments e = ExactOf(v, base, ulp);
        TDataStats r;
        TDataSeries::CalcStats(v, r);
        EXPECT_NEAR(r.SD / static_cast<double>(e.sd), 1, 1e-14) << c.name;
        // The mean within a unit in the last place (1.2e-7 here).
        EXPECT_LE(std::fabs(static_cast<long double>(r.Mean) - e.mean), ulp * 8) << c.name;
        EXPECT_NEAR(r.Skew, static_cast<double>(e.skew), 1e-12) << c.name;
        EXPECT_NEAR(r.Kurtosis, static_cast<double>(e.kurtosis), 1e-12) << c.name;
    }
}

TEST(Stats, HugeRangeMedianAndQuantilesDoNotOverflow) {
    TDataStats r;
    TDataSeries::CalcStats(std::vector<double>{-1.5e308, 1.5e308}, r);
    EXPECT_EQ(r.Median, 0);
    EXPECT_TRUE(std::isfinite(r.LowerQuartile));
    EXPECT_TRUE(std::isfinite(r.UpperQuintile));
}

TEST(SeriesStats, YValuesAreSortedAndCached) {
    TDataSeries s;
    s.AddPoint(1, 5);
    s.AddPoint(2, 3);
    s.AddPoint(3, 4);
    const TDataStats y = s.GetYStats();
    EXPECT_TRUE(y.Valid);
    EXPECT_EQ(y.Median, 4);
    EXPECT_EQ(y.Mode, 3);  // all runs of length 1: the smallest value wins
    EXPECT_EQ(y.LowerQuartile, 3.5);
    const TDataStats x = s.GetXStats();
    EXPECT_EQ(x.Sum, 6);
    EXPECT_EQ(x.Median, 2);
}

TEST(SeriesStats, EmptyAndSinglePoint) {
    TDataSeries s;
    TDataStats r = s.GetXStats();
    EXPECT_TRUE(r.Valid);
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Count, 0);
    EXPECT_EQ(r.Message, "");
    s.AddPoint(2, 2);
    r = s.GetYStats();
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.Count, 0);  // not set to 1
    s.AddPoint(3, 6);
    r = s.GetYStats();
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(r.Mean, 4);
}

TEST(SeriesStats, DeleteDuplicatesInvalidates) {
    TDataSeries s;
    s.SetAllowDuplicates(true);
    s.AddPoint(1, 1);
    s.AddPoint(1, 3);
    s.AddPoint(2, 5);
    EXPECT_EQ(s.GetYStats().Sum, 9);
    s.SetAllowDuplicates(false);
    EXPECT_EQ(s.GetYStats().Sum, 6);
    EXPECT_EQ(s.GetXStats().Sum, 3);
}

}  // namespace

namespace {

void ExpectSameRecord(const TDataStats& a, const TDataStats& b, const std::string& what) {
    EXPECT_EQ(a.Valid, b.Valid) << what;
    EXPECT_EQ(a.Message, b.Message) << what;
    EXPECT_EQ(a.Failed, b.Failed) << what;
    EXPECT_EQ(a.Count, b.Count) << what;
    for (auto [u, v] : {std::pair{a.Mean, b.Mean}, {a.Median, b.Median}, {a.Mode, b.Mode}, {a.Sum, b.Sum},
                        {a.SD, b.SD}, {a.Skew, b.Skew}, {a.Kurtosis, b.Kurtosis}, {a.LowerQuintile, b.LowerQuintile},
                        {a.UpperQuintile, b.UpperQuintile}, {a.LowerQuartile, b.LowerQuartile},
                        {a.UpperQuartile, b.UpperQuartile}})
        EXPECT_EQ(u, v) << what;
}

}  // namespace

// A range's record is the record of a series of just those points.
TEST(SeriesStats, RangeRecordsMatchASeriesOfThePointsInRange) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> y(0, 9);
    std::vector<std::pair<double, double>> pts;
    TDataSeries s;
    s.SetAllowDuplicates(true);
    for (int i = 0; i < 3000; ++i) {
        const double x = i / 3;  // three points per X
        pts.push_back({x, y(rng) + 1e9});
        s.AddPoint(pts.back().first, pts.back().second);
    }
    struct Range {
        const char* name;
        double lo, hi;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const Range& r : {Range{"All", -1e300, 1e300}, Range{"Infinite", -inf, inf}, Range{"None", 2000, 3000},
                           Range{"Inverted", 10, 5},
                           Range{"OneX", 7, 7}, Range{"Inclusive", 10, 20}, Range{"AcrossBlocks", 100.5, 900.25},
                           Range{"FromStart", -5, 0}}) {
        TDataSeries alone;
        alone.SetAllowDuplicates(true);
        for (auto [x, v] : pts)
            if (x >= r.lo && x <= r.hi) alone.AddPoint(x, v);
        ExpectSameRecord(s.GetYStatsInRange(r.lo, r.hi), alone.GetYStats(), std::string(r.name) + " Y");
        ExpectSameRecord(s.GetXStatsInRange(r.lo, r.hi), alone.GetXStats(), std::string(r.name) + " X");
        const TDataSeries::TRangeMoments m = s.GetYMomentsInRange(r.lo, r.hi);
        const TDataStats full = alone.GetYStats();
        EXPECT_EQ(m.Count, static_cast<int>(alone.Count())) << r.name;
        if (alone.Count() >= 2) {
            EXPECT_NEAR(m.Mean, full.Mean, 2e-7) << r.name;  // about one unit in the last place of 1e9
            EXPECT_NEAR(m.SD, full.SD, 1e-12 * full.SD) << r.name;
        }
    }
}

// Per-block sums keep the accuracy of the full statistics on data far from 0.
TEST(SeriesStats, RangeMomentsOfOffsetDataMatchExactMoments) {
    const double base = 1e9, ulp = std::ldexp(1.0, -23);
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0, 1e-3);
    TDataSeries s;
    std::vector<double> ys;
    for (int i = 0; i < 20000; ++i) {
        ys.push_back(base + noise(rng));
        s.AddPoint(i, ys.back());
    }
    for (auto [lo, hi] : {std::pair{0, 19999}, {123, 17777}, {5000, 5100}, {1024, 3071}}) {
        std::vector<double> v(ys.begin() + lo, ys.begin() + hi + 1);
        std::sort(v.begin(), v.end());
        const ExactMoments e = ExactOf(v, base, ulp);
        const TDataSeries::TRangeMoments m = s.GetYMomentsInRange(lo, hi);
        EXPECT_EQ(m.Count, hi - lo + 1);
        EXPECT_NEAR(m.Mean, static_cast<double>(e.mean), ulp);
        EXPECT_NEAR(m.SD / static_cast<double>(e.sd), 1, 1e-12) << lo << ".." << hi;
    }
    // A change of the points is seen by the next query.
    s.AddPoint(20000, base + 1);
    EXPECT_EQ(s.GetYMomentsInRange(19999, 20000).Count, 2);
    EXPECT_GT(s.GetYMomentsInRange(19999, 20000).SD, 0.5);
}

namespace {

// Bit for bit: -0 and +0 differ.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Fill {
    const char* name;
    std::size_t n;
    bool shuffled;         // added in random X order (the store's blocks not full)
    double (*x)(std::size_t i);
    double (*y)(std::mt19937& rng);
};

double Spread(std::mt19937& rng) { return std::uniform_real_distribution<double>(-1e3, 1e3)(rng); }
double FewValues(std::mt19937& rng) { return std::uniform_int_distribution<int>(0, 3)(rng) - 1.5; }
// Signed zeros among the ties, far-off values among the rest.
double Zeros(std::mt19937& rng) {
    const int k = std::uniform_int_distribution<int>(0, 5)(rng);
    return k == 0 ? -0.0 : k == 1 ? 0.0 : k == 2 ? -1e300 : k == 3 ? 5e-324 : std::ldexp(1.0 + k, 40);
}
double Offset(std::mt19937& rng) { return 1e9 + std::normal_distribution<double>(0, 1e-3)(rng); }

double Distinct(std::size_t i) { return static_cast<double>(i); }
double LongRuns(std::size_t i) { return static_cast<double>(i / 2500); }  // runs across the index blocks
double Pairs(std::size_t i) { return static_cast<double>(i / 2); }

class RangeOrderStats : public ::testing::TestWithParam<Fill> {};

// The order statistics of a range found by selection are the record's own
// fields, and the record (sorted by radix for long ranges) is that of a
// series of those points alone.
TEST_P(RangeOrderStats, MatchTheRecordOfThePointsAlone) {
    const Fill& f = GetParam();
    std::mt19937 rng(7);
    std::vector<std::pair<double, double>> pts;
    for (std::size_t i = 0; i < f.n; ++i) pts.push_back({f.x(i), f.y(rng)});
    std::vector<std::pair<double, double>> order = pts;
    if (f.shuffled) std::shuffle(order.begin(), order.end(), rng);
    TDataSeries s;
    s.SetAllowDuplicates(true);
    for (auto [x, y] : order) s.AddPoint(x, y);
    // With duplicates a shuffled fill puts equal X in arrival order: the
    // reference keeps the series' own order.
    pts.clear();
    for (const TDataPoint& p : s.Points()) pts.push_back({p.X, p.Y});

    const double top = pts.back().first;
    std::vector<std::pair<double, double>> ranges = {{-1, top + 1}, {top + 1, top + 2}, {5, 4}};
    std::uniform_real_distribution<double> at(-2, top + 2);
    for (int i = 0; i < 12; ++i) {
        const double a = std::round(at(rng)), b = std::round(at(rng));
        ranges.push_back({std::min(a, b), std::max(a, b)});
    }
    for (std::size_t k = 1; k <= 5; ++k)  // exactly k points from the 10th on
        ranges.push_back({pts[10].first, pts[std::min(pts.size() - 1, 10 + k - 1)].first});
    for (auto [lo, hi] : ranges) {
        const std::string what = std::string(f.name) + " [" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
        TDataSeries alone;
        alone.SetAllowDuplicates(true);
        std::vector<double> ys;
        for (auto [x, y] : pts)
            if (x >= lo && x <= hi) {
                alone.AddPoint(x, y);
                ys.push_back(y);
            }
        const TDataStats ry = s.GetYStatsInRange(lo, hi), rx = s.GetXStatsInRange(lo, hi);
        ExpectSameRecord(ry, alone.GetYStats(), what + " Y");
        ExpectSameRecord(rx, alone.GetXStats(), what + " X");
        // An independent sort of the same values gives the same record.
        std::sort(ys.begin(), ys.end());
        TDataStats sorted;
        sorted.Valid = true;
        if (!ys.empty()) TDataSeries::CalcStats(ys, sorted);
        ExpectSameRecord(ry, sorted, what + " std::sort");

        struct Column {
            const char* name;
            const TDataStats& record;
            double median, q1, q3;
            TDataSeries::TRangeQuantiles all;
        };
        for (const Column& c :
             {Column{"Y", ry, s.GetYMedianInRange(lo, hi), s.GetYQuantileInRange(lo, hi, 0.25),
                     s.GetYQuantileInRange(lo, hi, 0.75), s.GetYQuantilesInRange(lo, hi)},
              Column{"X", rx, s.GetXMedianInRange(lo, hi), s.GetXQuantileInRange(lo, hi, 0.25),
                     s.GetXQuantileInRange(lo, hi, 0.75), s.GetXQuantilesInRange(lo, hi)}}) {
            const std::string w = what + " " + c.name;
            EXPECT_EQ(c.all.Count, static_cast<int>(alone.Count())) << w;
            if (alone.Count() == 0) {
                for (double v : {c.median, c.q1, c.q3, c.all.Median, c.all.LowerQuintile, c.all.UpperQuartile})
                    EXPECT_TRUE(std::isnan(v)) << w;
                continue;
            }
            if (alone.Count() == 1) {
                const double v = c.name[0] == 'Y' ? ys[0] : lo;
                for (double q : {c.median, c.q1, c.q3, c.all.Median, c.all.LowerQuintile, c.all.UpperQuintile})
                    EXPECT_TRUE(SameBits(q, v)) << w;
                continue;
            }
            const TDataStats& r = c.record;
            for (auto [u, v] : {std::pair{c.median, r.Median}, {c.q1, r.LowerQuartile}, {c.q3, r.UpperQuartile},
                                {c.all.Median, r.Median}, {c.all.LowerQuartile, r.LowerQuartile},
                                {c.all.UpperQuartile, r.UpperQuartile}, {c.all.LowerQuintile, r.LowerQuintile},
                                {c.all.UpperQuintile, r.UpperQuintile}})
                EXPECT_TRUE(SameBits(u, v)) << w << ": " << u << " vs " << v;
        }
    }
    // A fit that rewrites the points' records leaves the range index right.
    s.SetRegressionType(rt_MovingAverage);
    s.ComputeFit();
    TDataSeries all;
    all.SetAllowDuplicates(true);
    for (auto [x, y] : pts)
        if (x >= 3 && x <= top - 3) all.AddPoint(x, y);
    ExpectSameRecord(s.GetYStatsInRange(3, top - 3), all.GetYStats(), std::string(f.name) + " after a fit");
    EXPECT_EQ(s.GetYMomentsInRange(3, top - 3).Count, all.Count());
}

INSTANTIATE_TEST_SUITE_P(
    SeriesStats, RangeOrderStats,
    ::testing::Values(Fill{"Spread", 6000, false, Distinct, Spread}, Fill{"Ties", 5000, false, Distinct, FewValues},
                      Fill{"SignedZeros", 4000, false, Distinct, Zeros},
                      Fill{"LongRunsOfOneX", 10000, false, LongRuns, Spread},
                      Fill{"ShuffledPairs", 5000, true, Pairs, Offset}, Fill{"Short", 40, true, Distinct, FewValues}),
    [](const auto& info) { return std::string(info.param.name); });

// The quantile position (n - 1) p is exact in p's binary value: 10 x 0.4
// rounds to 4 in doubles but lies just above it, so the value is a hair
// above the fifth smallest. The reference finds the position in long double,
// where 10 p is exact.
TEST(SeriesStats, RangeQuantileOfAnyProbability) {
    TDataSeries s;
    const std::vector<double> y = {9, -2, 7, 1, 11, -5, 5, 0, 8, 6, -1};
    for (std::size_t i = 0; i < y.size(); ++i) s.AddPoint(static_cast<double>(i), y[i]);
    std::vector<double> v = y;
    std::sort(v.begin(), v.end());
    std::vector<double> ps = {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.9, 1.0 / 3};
    for (int j = 0; j <= 64; ++j) ps.push_back(j / 64.0);
    for (double p : ps) {
        const long double h = 10.0L * p;
        const auto lo = static_cast<std::size_t>(std::floor(h));
        const auto t = static_cast<double>(h - static_cast<long double>(lo));
        const double want = t == 0 ? v[lo] : std::lerp(v[lo], v[lo + 1], t);
        EXPECT_TRUE(SameBits(s.GetYQuantileInRange(-1, 100, p), want)) << p;
        const double wantX = t == 0 ? static_cast<double>(lo) : std::lerp(static_cast<double>(lo), lo + 1.0, t);
        EXPECT_TRUE(SameBits(s.GetXQuantileInRange(-1, 100, p), wantX)) << p;
    }
    EXPECT_GT(s.GetYQuantileInRange(-1, 100, 0.4), 1);
    for (double p : {-0.01, 1.01, std::nan("")}) {
        try {
            s.GetYQuantileInRange(0, 10, p);
            ADD_FAILURE() << p;
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "The quantile probability must lie between 0 and 1");
        }
        EXPECT_THROW(s.GetXQuantileInRange(0, 10, p), EInvalidOp);
    }
    EXPECT_THROW(s.GetYMedianInRange(std::nan(""), 1), EInvalidOp);
}

}  // namespace
