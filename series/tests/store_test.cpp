// The point store: placement of equal X values, ids, bounds, the zero
// settings, the point limit and the change announcements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "DataSeries.h"
#include "DeferralScope.h"
#include "Exceptions.h"
#include "PointStore.h"

// Allocations left before operator new fails; negative: never fails.
static long gAllocationsLeft = -1;

// Kept out of line: inlined into callers, GCC takes the free() for a
// mismatch with the new expression.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms (std::stable_sort's buffer, for one) pair with the
// deletes above, so they must come from the same heap.
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (gAllocationsLeft >= 0 && gAllocationsLeft-- == 0) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Pt {
    int id;
    double x, y;
    bool operator==(const Pt&) const = default;
};

std::vector<Pt> Snapshot(const TDataSeries& s) {
    std::vector<Pt> v;
    for (const TDataPoint& p : s.Points()) v.push_back(Pt{p.Id, p.X, p.Y});
    return v;
}

std::vector<double> Xs(const TDataSeries& s) {
    std::vector<double> v;
    for (const TDataPoint& p : s.Points()) v.push_back(p.X);
    return v;
}

std::vector<int> Ids(const TDataSeries& s) {
    std::vector<int> v;
    for (const TDataPoint& p : s.Points()) v.push_back(p.Id);
    return v;
}

// Records the order of the two virtual operations and the listener calls.
class Recorder : public TDataSeries {
public:
    std::vector<std::string> log;
    void Changed(std::uint8_t code) override {
        log.push_back("Changed(" + std::to_string(code) + ")");
        TDataSeries::Changed(code);
    }
    void TooManyPoints() override {
        log.push_back("TooManyPoints");
        TDataSeries::TooManyPoints();
    }
};

TEST(StoreDefaults, FreshSeries) {
    TDataSeries s;
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.LastId(), 0);
    EXPECT_EQ(s.MaxPoints(), 30000);
    EXPECT_EQ(s.Name(), "UnNamed Series");
    EXPECT_FALSE(s.BoundsStale());
    EXPECT_FALSE(s.AutoZero());
    EXPECT_FALSE(s.AllowDuplicates());
    EXPECT_EQ(s.ZeroValue(), 0);
    EXPECT_EQ(s.XTolerance(), 0);
    EXPECT_EQ(s.RegressionType(), rt_None);
    EXPECT_EQ(s.ControlValue1(), 100);
    EXPECT_EQ(s.ControlValue2(), 0.05);
    EXPECT_FALSE(s.RegressionDirty());
    EXPECT_TRUE(s.CurvePoints().empty());
    EXPECT_TRUE(s.Points().empty());
    EXPECT_EQ(s.Points().begin(), s.Points().end());
}

struct PlacementCase {
    const char* name;
    bool allowDuplicates;
    std::vector<std::pair<double, double>> adds;
    std::vector<Pt> expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OrderIdsAndOverwrites) {
    const PlacementCase& c = GetParam();
    TDataSeries s;
    s.SetAllowDuplicates(c.allowDuplicates);
    for (auto [x, y] : c.adds) s.AddPoint(x, y);
    EXPECT_EQ(Snapshot(s), c.expected);
    EXPECT_EQ(s.Count(), static_cast<int>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Store, Placement,
    ::testing::Values(
        PlacementCase{"OverwriteSameX", false, {{1, 5}, {1, 7}}, {{1, 1, 7}}},
        PlacementCase{"DuplicateBeforeEarlierEqual", true, {{1, 0}, {2, 0}, {3, 0}, {2, 1}},
                      {{1, 1, 0}, {4, 2, 1}, {2, 2, 0}, {3, 3, 0}}},
        PlacementCase{"DuplicateAfterLastEqual", true, {{1, 0}, {2, 0}, {3, 0}, {2, 1}, {3, 1}},
                      {{1, 1, 0}, {4, 2, 1}, {2, 2, 0}, {3, 3, 0}, {5, 3, 1}}},
        PlacementCase{"Descending", false, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}},
                      {{5, 1, 0}, {4, 2, 0}, {3, 3, 0}, {2, 4, 0}, {1, 5, 0}}},
        PlacementCase{"OverwriteInsideKeepsId", false, {{1, 0}, {2, 0}, {3, 0}, {2, 9}},
                      {{1, 1, 0}, {2, 2, 9}, {3, 3, 0}}},
        PlacementCase{"OverwriteFirst", false, {{1, 0}, {2, 0}, {1, 4}}, {{1, 1, 4}, {2, 2, 0}}},
        PlacementCase{"NegativeZeroEqualsZero", false, {{0.0, 1}, {1, 0}, {-0.0, 2}}, {{1, -0.0, 2}, {2, 1, 0}}},
        PlacementCase{"RunOfDuplicatesAtFront", true, {{2, 0}, {1, 1}, {1, 2}, {1, 3}},
                      {{4, 1, 3}, {3, 1, 2}, {2, 1, 1}, {1, 2, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreIds, OverwriteKeepsIdAndFitted) {
    TDataSeries s;
    s.AddPoint(1, 1);
    s.AddPoint(2, 2);
    s.SetRegressionType(rt_RunningAverage);
    s.SetControlValue2(0.5);
    s.ComputeFit();
    ASSERT_EQ(s.Last().Fitted, 1.5);
    s.AddPoint(2, 10);  // overwrite
    EXPECT_EQ(s.Last().Id, 2);
    EXPECT_EQ(s.Last().Fitted, 1.5);
    EXPECT_EQ(s.LastId(), 2);
    s.AddPoint(3, 0);
    EXPECT_EQ(s.Last().Fitted, 0);
    EXPECT_EQ(s.LastId(), 3);
}

TEST(StoreNonFinite, RejectedAndSeriesUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [x, y] : std::vector<std::pair<double, double>>{
             {nan, 1}, {1, nan}, {inf, 1}, {1, -inf}, {-inf, inf}, {3, nan}, {3, inf}, {3, -inf}}) {
        Recorder s;
        s.AddPoint(0, 0);
        s.AddPoint(2, 5);
        s.log.clear();
        try {
            s.AddPoint(x, y);
            FAIL() << "no error for " << x << ", " << y;
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "Point values must be finite numbers");
        }
        EXPECT_EQ(Snapshot(s), (std::vector<Pt>{{1, 0, 0}, {2, 2, 5}}));
        EXPECT_EQ(s.LastId(), 2);
        EXPECT_EQ(s.XMax(), 2);
        EXPECT_EQ(s.YMax(), 5);
        EXPECT_TRUE(s.log.empty());
    }
}

TEST(StoreBounds, WidenOnlyUntilRecalc) {
    TDataSeries s;
    s.AddPoint(1, 3);
    s.AddPoint(2, 10);
    s.AddPoint(3, -1);
    EXPECT_EQ(s.XMin(), 1);
    EXPECT_EQ(s.XMax(), 3);
    EXPECT_EQ(s.YMin(), -1);
    EXPECT_EQ(s.YMax(), 10);
    s.AddPoint(2, 4);  // overwrites the point that holds YMax
    EXPECT_EQ(s.YMax(), 10);
    EXPECT_FALSE(s.BoundsStale());
    s.RecalcBounds();
    EXPECT_EQ(s.YMax(), 4);
    EXPECT_EQ(s.YMin(), -1);
}

TEST(StoreBounds, OverwritingTheOnlyPointResetsBounds) {
    TDataSeries s;
    s.SetZeroValue(1);
    s.AddPoint(5, 10);
    EXPECT_FALSE(s.BoundsStale());
    s.AddPoint(5, 2);
    EXPECT_EQ(s.XMin(), 5);
    EXPECT_EQ(s.XMax(), 5);
    EXPECT_EQ(s.YMin(), 1);
    EXPECT_EQ(s.YMax(), 1);
}

TEST(StoreBounds, AutoZeroFollowsSmallestY) {
    TDataSeries s;
    s.SetAutoZero(true);
    s.AddPoint(0, 5);
    EXPECT_EQ(s.ZeroValue(), 5);
    EXPECT_FALSE(s.BoundsStale());
    s.AddPoint(1, 3);
    EXPECT_EQ(s.ZeroValue(), 3);
    EXPECT_TRUE(s.BoundsStale());
    s.AddPoint(2, 8);
    EXPECT_EQ(s.XMax(), 0);  // neither the lowered zero nor stale bounds widen X
    s.RecalcBounds();
    EXPECT_FALSE(s.BoundsStale());
    EXPECT_EQ(s.YMin(), 0);
    EXPECT_EQ(s.YMax(), 5);
    EXPECT_EQ(s.XMax(), 2);
    s.AddPoint(3, 4);  // above the zero: current bounds widen
    EXPECT_EQ(s.XMax(), 3);
    EXPECT_EQ(s.YMax(), 5);
    s.AddPoint(4, 1);  // below it: the zero follows and the bounds go stale
    EXPECT_EQ(s.ZeroValue(), 1);
    EXPECT_TRUE(s.BoundsStale());
    EXPECT_EQ(s.XMax(), 3);
    s.RecalcBounds();
    EXPECT_EQ(s.YMax(), 7);
    s.SetAutoZero(false);  // keeps the last zero value
    s.RecalcBounds();
    EXPECT_EQ(s.ZeroValue(), 1);
}

TEST(StoreBounds, RecalcOnEmptySeriesDoesNothing) {
    TDataSeries s;
    s.SetZeroValue(4);
    s.RecalcBounds();
    EXPECT_TRUE(s.BoundsStale());
    EXPECT_EQ(s.YMin(), 0);
}

TEST(StoreZero, SettersAnnounceOnlyChanges) {
    Recorder s;
    s.SetZeroValue(0);
    s.SetAutoZero(false);
    EXPECT_TRUE(s.log.empty());
    EXPECT_FALSE(s.BoundsStale());
    s.SetAutoZero(true);
    EXPECT_EQ(s.log, std::vector<std::string>{"Changed(2)"});
    EXPECT_TRUE(s.BoundsStale());
    s.log.clear();
    s.SetZeroValue(0);  // same value, but switches AutoZero off
    EXPECT_FALSE(s.AutoZero());
    EXPECT_EQ(s.log, std::vector<std::string>{"Changed(2)"});
    s.log.clear();
    s.SetZeroValue(2.5);
    EXPECT_EQ(s.ZeroValue(), 2.5);
    EXPECT_EQ(s.log, std::vector<std::string>{"Changed(2)"});
    EXPECT_THROW(s.SetZeroValue(std::nan("")), EInvalidOp);
    EXPECT_EQ(s.ZeroValue(), 2.5);
}

TEST(StoreDuplicates, DeleteKeepsFirstOfEachRun) {
    Recorder s;
    s.SetAllowDuplicates(true);
    for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 1}, {1, 2}, {1, 3}, {2, 4}}) s.AddPoint(x, y);
    EXPECT_EQ(Snapshot(s), (std::vector<Pt>{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 4}}));
    s.log.clear();
    s.DeleteDuplicates();
    EXPECT_EQ(Snapshot(s), (std::vector<Pt>{{1, 1, 1}, {4, 2, 4}}));
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.BoundsStale());
    EXPECT_TRUE(s.RegressionDirty());
    EXPECT_EQ(s.log, std::vector<std::string>{"Changed(1)"});
    // Nothing to remove, but the bounds are still stale: announced again.
    s.log.clear();
    s.DeleteDuplicates();
    EXPECT_EQ(s.log, std::vector<std::string>{"Changed(1)"});
    s.RecalcBounds();
    s.log.clear();
    s.DeleteDuplicates();
    EXPECT_TRUE(s.log.empty());
}

TEST(StoreDuplicates, SwitchingAllowDuplicates) {
    TDataSeries s;
    s.SetAllowDuplicates(true);
    s.AddPoint(1, 1);
    s.AddPoint(1, 2);
    s.SetAllowDuplicates(true);
    EXPECT_EQ(s.Count(), 2);
    s.SetAllowDuplicates(false);
    EXPECT_EQ(Snapshot(s), (std::vector<Pt>{{1, 1, 1}}));
    s.SetAllowDuplicates(true);  // turning it on changes nothing
    EXPECT_EQ(s.Count(), 1);
}

TEST(StoreLimit, TooManyPointsRunsBeforeChangedOnEveryAdditionAboveTheLimit) {
    Recorder s;
    int limitCalls = 0;
    s.OnPointLimit = [&](TDataSeries& sender) {
        EXPECT_EQ(&sender, &s);
        ++limitCalls;
    };
    for (int i = 0; i < 30000; ++i) s.AddPoint(i, 0);
    EXPECT_EQ(limitCalls, 0);
    s.log.clear();
    s.AddPoint(30000, 0);
    EXPECT_EQ(s.log, (std::vector<std::string>{"TooManyPoints", "Changed(1)"}));
    EXPECT_EQ(s.Count(), 30001);
    s.AddPoint(30000, 1);  // an overwrite above the limit reports again
    s.AddPoint(30001, 0);
    EXPECT_EQ(limitCalls, 3);
    s.SetMaxPoints(100000);
    s.AddPoint(30002, 0);
    EXPECT_EQ(limitCalls, 3);
}

TEST(StoreListeners, ReplaceAppendSkipAndDestroy) {
    std::vector<std::string> calls;
    int a = 0, b = 0;
    {
        TDataSeries s;
        s.SetListener(&a, [&](TDataSeries&, std::uint8_t c) { calls.push_back("a" + std::to_string(c)); });
        s.SetListener(&b, [&](TDataSeries&, std::uint8_t c) { calls.push_back("b" + std::to_string(c)); });
        s.AddPoint(1, 1);
        s.SetListener(&a, [&](TDataSeries&, std::uint8_t c) { calls.push_back("A" + std::to_string(c)); });
        s.SetAutoZero(true);
        s.SetListener(&b, nullptr);
        s.SetRegressionType(rt_Linear);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "A2", "b2", "A4", "A0"}));
}

TEST(StoreListeners, ListenerAddedAfterPointsHearsTheNextOnes) {
    std::vector<int> codes;  // outlives the series, which reports its destruction
    TDataSeries s;
    for (int i = 0; i < 5; ++i) s.AddPoint(i, i);
    int owner = 0;
    s.SetListener(&owner, [&](TDataSeries&, std::uint8_t c) { codes.push_back(c); });
    s.AddPoint(5, 5);
    s.AddPoint(6, 6);
    EXPECT_EQ(codes, (std::vector<int>{1, 1}));
}

TEST(StoreListeners, HandlerMayReplaceItselfAndAddOthers) {
    int owner = 0, other = 0, hits = 0;
    TDataSeries s;
    s.SetListener(&owner, [&](TDataSeries& series, std::uint8_t) {
        series.SetListener(&owner, [&](TDataSeries&, std::uint8_t) { hits += 10; });
        series.SetListener(&other, [&](TDataSeries&, std::uint8_t) { hits += 100; });
        ++hits;
    });
    s.AddPoint(1, 1);
    EXPECT_EQ(hits, 101);
    s.AddPoint(2, 1);
    EXPECT_EQ(hits, 211);
}

TEST(StoreName, CutTo255Characters) {
    TDataSeries s;
    s.SetName(std::string(300, 'a'));
    EXPECT_EQ(s.Name(), std::string(255, 'a'));
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
    s.SetName(umlauts);
    EXPECT_EQ(s.Name().size(), 510u);
    s.SetName("Series 1");
    EXPECT_EQ(s.Name(), "Series 1");
}

TEST(StoreChanges, PointsInvalidateStatisticsAndFit) {
    TDataSeries s;
    s.AddPoint(1, 1);
    s.AddPoint(2, 3);
    EXPECT_EQ(s.GetXStats().Sum, 3);
    EXPECT_TRUE(s.GetYStats().Valid);
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();
    EXPECT_FALSE(s.RegressionDirty());
    s.AddPoint(3, 5);
    EXPECT_TRUE(s.RegressionDirty());
    EXPECT_FALSE(s.CompStats().Valid);
    EXPECT_EQ(s.GetXStats().Sum, 6);
    EXPECT_EQ(s.GetYStats().Sum, 9);
    s.ComputeFit();
    s.SetZeroValue(1);  // zero settings leave the statistics and the fit alone
    EXPECT_FALSE(s.RegressionDirty());
}

// Every value computed from the points, taken once and again after points
// were added in X order, agrees with a series that held all of them from the
// start: no cache outlives the points it describes.
TEST(StoreChanges, ComputedValuesFollowPointsAddedInXOrder) {
    struct Query {
        const char* name;
        std::function<std::vector<double>(TDataSeries&)> take;
    };
    const std::vector<Query> queries = {
        {"stats", [](TDataSeries& s) { return std::vector<double>{s.GetXStats().Sum, s.GetYStats().Mean, s.GetYStats().SD}; }},
        {"moments", [](TDataSeries& s) {
             const auto m = s.GetYMomentsInRange(-1e9, 1e9);
             return std::vector<double>{double(m.Count), m.Mean, m.SD};
         }},
        {"control rules", [](TDataSeries& s) {
             std::vector<double> v;
             for (const TQcViolation& q : s.QcViolations()) v.push_back(q.Position);
             return v;
         }},
        {"fit", [](TDataSeries& s) {
             s.ComputeFit();
             return std::vector<double>{s.CompStats().Slope, s.CompStats().Intercept, s.Points().begin()->Fitted};
         }},
    };
    auto fill = [](TDataSeries& s, int from, int to) {
        for (int i = from; i < to; ++i) s.AddPoint(i, i % 7 == 0 ? 40.0 + i : std::sin(i));
    };
    auto prepare = [](TDataSeries& s) {
        s.SetQcRules(qc_1_2s | qc_10x);
        s.SetQcTarget(0, 1);
        s.SetRegressionType(rt_Linear);
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        TDataSeries grown, whole;
        prepare(grown);
        prepare(whole);
        fill(grown, 0, 30);
        const std::vector<double> before = q.take(grown);
        fill(grown, 30, 60);
        fill(whole, 0, 60);
        const std::vector<double> expected = q.take(whole);
        EXPECT_NE(before, expected);
        EXPECT_EQ(q.take(grown), expected);
    }
}

// The changed range covers what was added since it was last forgotten, also
// when a listener forgets it while it is told of each point.
TEST(StoreChanges, ChangedRangeStartsAgainAfterForget) {
    auto range = [](const TDataSeries& s) {
        const auto& r = s.ChangedRange();
        return std::vector<double>{double(r.any), double(r.all), r.lo, r.hi};
    };
    std::vector<std::vector<double>> seen;  // outlives the series
    TDataSeries s;
    for (double x : {1, 2, 3}) s.AddPoint(x, 0);
    EXPECT_EQ(range(s), (std::vector<double>{1, 0, 1, 3}));
    s.ForgetChangedRange();
    EXPECT_EQ(range(s), (std::vector<double>{0, 0, 0, 0}));
    for (double x : {4, 5}) s.AddPoint(x, 0);
    EXPECT_EQ(range(s), (std::vector<double>{1, 0, 4, 5}));
    s.AddPoint(0.5, 0);
    s.AddPoint(6, 0);
    EXPECT_EQ(range(s), (std::vector<double>{1, 0, 0.5, 6}));
    s.ForgetChangedRange();
    s.AddPoint(2.5, 0);
    s.AddPoint(4.5, 0);  // above the range but inside the points
    EXPECT_EQ(range(s), (std::vector<double>{1, 0, 2.5, 4.5}));
    s.AddPoint(7, 0);
    EXPECT_EQ(range(s), (std::vector<double>{1, 0, 2.5, 7}));
    EXPECT_EQ(Xs(s), (std::vector<double>{0.5, 1, 2, 2.5, 3, 4, 4.5, 5, 6, 7}));

    int owner = 0;
    s.SetListener(&owner, [&](TDataSeries& series, std::uint8_t code) {
        if (code == kChangeDestroyed) return;
        seen.push_back(range(series));
        series.ForgetChangedRange();
    });
    for (double x : {8, 9, 10}) s.AddPoint(x, 0);
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{1, 0, 2.5, 8}, {1, 0, 9, 9}, {1, 0, 10, 10}}));
}

// Large fills in several orders, with equal X values allowed: the store must
// agree with a multimap that places each key as the series does.
TEST(StoreBlocks, LargeFillsMatchReference) {
    struct Pattern {
        const char* name;
        std::function<double(int, std::mt19937&)> key;
    };
    const int n = 60000;
    const std::vector<Pattern> patterns = {
        {"ascending", [](int i, std::mt19937&) { return static_cast<double>(i); }},
        {"descending", [](int i, std::mt19937&) { return static_cast<double>(-i); }},
        {"random", [](int, std::mt19937& g) { return static_cast<double>(g() % 1000000); }},
        {"fewKeys", [](int, std::mt19937& g) { return static_cast<double>(g() % 7); }},
        {"sawtooth", [](int i, std::mt19937&) { return static_cast<double>(i % 997); }},
        {"zigzag", [](int i, std::mt19937&) { return i % 2 ? static_cast<double>(i) : static_cast<double>(-i); }},
    };
    for (const Pattern& pat : patterns) {
        SCOPED_TRACE(pat.name);
        std::mt19937 g(42);
        TDataSeries s;
        s.SetMaxPoints(n + 1);
        s.SetAllowDuplicates(true);
        std::multimap<double, int> ref;
        for (int i = 0; i < n; ++i) {
            const double x = pat.key(i, g);
            const bool atEnd = ref.empty() || !(std::prev(ref.end())->first > x);
            ref.emplace_hint(atEnd ? ref.end() : ref.lower_bound(x), x, i + 1);
            s.AddPoint(x, i);
        }
        ASSERT_EQ(s.Count(), n);
        auto it = ref.begin();
        bool same = true;
        for (const TDataPoint& p : s.Points()) {
            same = same && it != ref.end() && p.X == it->first && p.Id == it->second && p.Y == it->second - 1;
            ++it;
        }
        EXPECT_TRUE(same);
        EXPECT_TRUE(it == ref.end());
        // Advance moves across blocks as far as single steps do.
        std::vector<int> ids = Ids(s);
        for (std::size_t step : {std::size_t(1), std::size_t(63), std::size_t(300), std::size_t(4097)}) {
            auto a = s.Points().begin();
            std::size_t at = 0;
            bool agree = true;
            while (at + step < ids.size()) {
                a.Advance(step);
                at += step;
                agree = agree && a->Id == ids[at];
            }
            a.Advance(step);
            EXPECT_TRUE(agree && a == s.Points().end()) << step;
        }
        EXPECT_EQ(s.XMin(), ref.begin()->first);
        EXPECT_EQ(s.XMax(), std::prev(ref.end())->first);
        EXPECT_LE(static_cast<double>(s.PointMemoryBytes()) / n, 40.0);
        // Removing the duplicates leaves the first of each run.
        s.SetAllowDuplicates(false);
        std::vector<double> xs = Xs(s);
        EXPECT_TRUE(std::adjacent_find(xs.begin(), xs.end(), std::greater_equal<double>()) == xs.end());
        std::vector<int> firstIds;
        for (auto r = ref.begin(); r != ref.end(); r = ref.upper_bound(r->first)) firstIds.push_back(r->second);
        EXPECT_EQ(Ids(s), firstIds);
    }
}

// A store large enough to take its buffers from the shared chunks: random
// keys with repeats, then removing the repeats (buffers go back to the free
// lists) and filling again from them; the order, the ids and the memory
// figure must hold throughout.
TEST(StoreBlocks, LargeStoreReusesFreedBuffers) {
    const int n = 300000;
    std::mt19937 g(7);
    TDataSeries s;
    s.SetMaxPoints(2 * n + 1);
    s.SetAllowDuplicates(true);
    std::multimap<double, int> ref;
    int id = 0;
    auto add = [&](double x) {
        const bool atEnd = ref.empty() || !(std::prev(ref.end())->first > x);
        ref.emplace_hint(atEnd ? ref.end() : ref.lower_bound(x), x, ++id);
        s.AddPoint(x, id);
    };
    auto matches = [&] {
        auto it = ref.begin();
        for (const TDataPoint& p : s.Points()) {
            if (it == ref.end() || p.X != it->first || p.Id != it->second || p.Y != it->second) return false;
            ++it;
        }
        return it == ref.end();
    };
    for (int i = 0; i < n; ++i) add(static_cast<double>(g() % 150000));
    ASSERT_TRUE(matches());
    // 40 bytes a point, and up to a chunk (2 MiB) not yet used or freed.
    EXPECT_LE(s.PointMemoryBytes(), std::size_t{40} * n + (std::size_t{2} << 20));
    EXPECT_EQ(s.LowerBound(74999.5)->X, 75000);

    s.DeleteDuplicates();
    for (auto r = ref.begin(); r != ref.end();) r = std::next(r) != ref.end() && std::next(r)->first == r->first ? ref.erase(std::next(r)), r : std::next(r);
    ASSERT_EQ(static_cast<std::size_t>(s.Count()), ref.size());
    ASSERT_TRUE(matches());
    const std::size_t held = s.PointMemoryBytes();
    for (int i = 0; i < n / 4; ++i) add(static_cast<double>(g() % 300000) + 0.5);
    ASSERT_TRUE(matches());
    EXPECT_EQ(s.First().X, ref.begin()->first);
    EXPECT_EQ(s.Last().Id, std::prev(ref.end())->second);
    // The points added after the removal fit mostly into the freed buffers.
    EXPECT_LE(s.PointMemoryBytes(), held + held / 4);
}

// Running out of memory while a point is stored (a block growing or
// splitting, a fresh block, the index growing) must leave every stored point
// in place: each insertion is tried with its k-th allocation failing, for
// every k, until it succeeds.
TEST(StoreBlocks, FailedAllocationLosesNothing) {
    struct Pattern {
        const char* name;
        std::function<double(int, std::mt19937&)> key;
    };
    const std::vector<Pattern> patterns = {
        {"random", [](int, std::mt19937& g) { return static_cast<double>(g() % 5000); }},
        {"ascending", [](int i, std::mt19937&) { return static_cast<double>(i); }},
        {"descending", [](int i, std::mt19937&) { return static_cast<double>(-i); }},
    };
    for (const Pattern& pat : patterns) {
        SCOPED_TRACE(pat.name);
        std::mt19937 g(3);
        TPointStore store;
        std::vector<double> expected;  // X of the stored points, in order
        int failures = 0;
        for (int i = 0; i < 3000; ++i) {
            const double x = pat.key(i, g);
            const TDataPoint p{i + 1, x, 0, 0};
            for (long k = 0;; ++k) {
                bool failed = false;
                gAllocationsLeft = k;
                try {
                    if (store.empty() || !(store.back().X > x)) store.Append(p);
                    else store.InsertBefore(store.LowerBound(x), p);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                gAllocationsLeft = -1;
                std::vector<double> xs;
                for (const TDataPoint& q : store) xs.push_back(q.X);
                if (!failed) {
                    expected.insert(std::upper_bound(expected.begin(), expected.end(), x), x);
                    ASSERT_EQ(xs, expected) << "after storing point " << i;
                    break;
                }
                ++failures;
                ASSERT_EQ(store.size(), expected.size()) << "point " << i << ", allocation " << k;
                ASSERT_EQ(xs, expected) << "point " << i << ", allocation " << k;
            }
        }
        EXPECT_GT(failures, 10);  // the failures did reach the store's allocations
    }
}

// The same for deferred insertion: points wait in batches and runs, and
// running out of memory while they are sorted, merged or written into the
// blocks (on the store's own schedule or when the points are read) must
// neither lose nor double a point. Every allocation of every step is made to
// fail in turn; the points are compared after each step that reads them.
TEST(StoreBlocks, FailedAllocationLosesNothingWhenDeferred) {
    const DeferralScope deferral(64, 16);
    std::mt19937 g(11);
    TDataSeries s;
    s.SetMaxPoints(100000);
    std::vector<double> expected;
    int failures = 0;
    for (int i = 0; i < 2500; ++i) {
        // Distinct keys mostly, some repeats (overwrites), some new ends.
        const double x = i % 97 == 0 ? -i : static_cast<double>(g() % 20000);
        // Storing, every third point with failures: a failure inside the
        // store's own merging is kept to itself (and one that stops the
        // store from deferring leaves it storing directly).
        for (long k = i % 3 == 0 ? 0 : -1;; ++k) {
            bool failed = false;
            const std::int32_t before = s.Count();
            gAllocationsLeft = k;
            try {
                s.AddPoint(x, i);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            gAllocationsLeft = -1;
            if (s.Count() != before) {
                ASSERT_FALSE(failed);
                ASSERT_EQ(s.Count(), before + 1);
                expected.insert(std::lower_bound(expected.begin(), expected.end(), x), x);
            }
            if (!failed) break;
        }
        if (i % 41 != 0) continue;
        // Reading merges what waits; a failure there reaches the reader.
        for (long k = 0;; ++k) {
            bool failed = false;
            gAllocationsLeft = k;
            try {
                (void)s.Points().begin();
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            gAllocationsLeft = -1;
            ASSERT_EQ(static_cast<std::size_t>(s.Count()), expected.size());
            if (!failed) break;
            ++failures;
        }
        ASSERT_EQ(Xs(s), expected) << "after point " << i;
    }
    ASSERT_EQ(Xs(s), expected);
    EXPECT_GT(failures, 50);
}

TEST(StoreBlocks, LowerBoundFindsFirstNotBelow) {
    TDataSeries s;
    s.SetAllowDuplicates(true);
    for (int i = 0; i < 2000; ++i) s.AddPoint(i / 4, i);
    EXPECT_EQ(s.LowerBound(-1)->Id, 1);
    EXPECT_EQ(s.LowerBound(100)->Id, 401);
    EXPECT_EQ(s.LowerBound(99.5)->Id, 401);
    EXPECT_TRUE(s.LowerBound(500) == s.Points().end());
}

// The records hold only the fields in use and gain the fitted value and the
// Id when first needed: every point keeps its Id, X, Y and fitted value
// through each change of the records, across many blocks.
TEST(StoreRecords, FieldsSurviveEachChangeOfTheRecords) {
    TDataSeries s;
    s.SetMaxPoints(100000);
    s.SetAllowDuplicates(true);
    for (int i = 0; i < 3000; ++i) s.AddPoint(i / 2, i);  // in X order: Ids not stored
    EXPECT_EQ(s.LowerBound(700)->Id, 1401);
    s.SetRegressionType(rt_Linear);
    s.ComputeFit();  // the records gain the fitted value
    std::vector<TDataPoint> before(s.Points().begin(), s.Points().end());
    s.AddPoint(10.5, -1);  // inside: the Ids are stored now
    s.AddPoint(-5, -2);
    std::vector<TDataPoint> after(s.Points().begin(), s.Points().end());
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[0].Id, 3002);
    EXPECT_EQ(after[0].Fitted, 0);
    EXPECT_EQ(after[23].Id, 3001);
    EXPECT_EQ(after[23].X, 10.5);
    after.erase(after.begin() + 23);
    after.erase(after.begin());
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i].Id, before[i].Id) << i;
        ASSERT_EQ(after[i].X, before[i].X) << i;
        ASSERT_EQ(after[i].Y, before[i].Y) << i;
        ASSERT_EQ(after[i].Fitted, before[i].Fitted) << i;
    }
    // Points stored out of order (Ids stored), a fit without a fitted field
    // yet, then a point inside: it lands in its place and the others keep
    // their fitted values.
    TDataSeries r;
    r.SetMaxPoints(100000);
    std::mt19937 g(5);
    std::vector<double> keys;
    for (int i = 0; i < 2000; ++i) keys.push_back(2.0 * i);
    std::shuffle(keys.begin(), keys.end(), g);
    for (double x : keys) r.AddPoint(x, std::sin(x));
    r.SetRegressionType(rt_Quadratic);
    r.ComputeFit();
    std::vector<TDataPoint> fitted(r.Points().begin(), r.Points().end());
    r.AddPoint(1001, 7);
    std::vector<TDataPoint> grown(r.Points().begin(), r.Points().end());
    ASSERT_EQ(grown.size(), 2001u);
    EXPECT_EQ(grown[501].X, 1001);
    EXPECT_EQ(grown[501].Id, 2001);
    EXPECT_EQ(grown[501].Fitted, 0);
    grown.erase(grown.begin() + 501);
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        ASSERT_EQ(grown[i].Id, fitted[i].Id) << i;
        ASSERT_EQ(grown[i].X, fitted[i].X) << i;
        ASSERT_EQ(grown[i].Fitted, fitted[i].Fitted) << i;
    }
    // The first of each pair of equal X survives with its own Id.
    TDataSeries d;
    d.SetAllowDuplicates(true);
    for (int i = 0; i < 1000; ++i) d.AddPoint(i / 2, i);
    d.SetAllowDuplicates(false);
    ASSERT_EQ(d.Count(), 500);
    std::vector<int> odd;
    for (int i = 0; i < 500; ++i) odd.push_back(2 * i + 1);
    EXPECT_EQ(Ids(d), odd);
    EXPECT_EQ(d.Last().Id, 999);
    d.AddPoint(1000, 0);
    EXPECT_EQ(d.Last().Id, 1001);
}

// A point appended after the last one starts with Fitted 0 while the others
// keep their fitted values, whether a fit computes them when read (the
// coefficient fits) or has stored them; Ids that do not follow the positions
// are kept as given.
TEST(StoreRecords, AppendedPointsKeepTheirOwnFields) {
    for (const TRegressionType type : {rt_Linear, rt_MovingAverage}) {
        SCOPED_TRACE(static_cast<int>(type));
        TDataSeries s;
        for (int i = 0; i < 600; ++i) s.AddPoint(i, i % 7);  // the last block has room
        s.SetRegressionType(type);
        s.ComputeFit();
        const std::vector<TDataPoint> before(s.Points().begin(), s.Points().end());
        s.AddPoint(1000, 3);
        const std::vector<TDataPoint> after(s.Points().begin(), s.Points().end());
        ASSERT_EQ(after.size(), 601u);
        EXPECT_EQ(after.back().Id, 601);
        EXPECT_EQ(after.back().Fitted, 0);
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i].Fitted, before[i].Fitted) << i;
    }
    TPointStore store;
    const std::vector<std::int32_t> ids = {1, 2, 5, 6, 9};
    for (std::size_t i = 0; i < ids.size(); ++i) store.Append(TDataPoint{ids[i], double(i), 0, 0});
    std::vector<std::int32_t> read;
    for (const TDataPoint& p : store) read.push_back(p.Id);
    EXPECT_EQ(read, ids);
}

}  // namespace
