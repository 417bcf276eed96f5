// Point store: AddPoint in ascending, descending and random X order against
// std::vector::push_back and std::multimap::emplace of the same records, the
// memory per point, the lookup alone, and the whole-series passes (statistics, fits through
// ComputeFit, iteration) at a million points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "DataSeries.h"

namespace {

enum Order { kAscending, kDescending, kRandom };

// Keys 0 .. n - 1 in the given order; random is a permutation shuffled with
// std::mt19937(777).
std::vector<double> Keys(std::int64_t n, Order order) {
    std::vector<double> k(static_cast<std::size_t>(n));
    std::iota(k.begin(), k.end(), 0.0);
    if (order == kDescending) std::reverse(k.begin(), k.end());
    if (order == kRandom) std::shuffle(k.begin(), k.end(), std::mt19937(777));
    return k;
}

void AddPoints(benchmark::State& state, Order order) {
    const std::vector<double> keys = Keys(state.range(0), order);
    double bytesPerPoint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<TDataSeries>();
        s->SetMaxPoints(2000000000);
        state.ResumeTiming();
        for (double x : keys) s->AddPoint(x, 0.5 * x);
        // Reading the points settles whatever the store left for later.
        benchmark::DoNotOptimize(s->Points().begin()->Y);
        state.PauseTiming();
        bytesPerPoint = static_cast<double>(s->PointMemoryBytes()) / static_cast<double>(keys.size());
        s.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_point"] = bytesPerPoint;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddPoint_Ascending(benchmark::State& state) { AddPoints(state, kAscending); }
void BM_AddPoint_Descending(benchmark::State& state) { AddPoints(state, kDescending); }
void BM_AddPoint_Random(benchmark::State& state) { AddPoints(state, kRandom); }

void BM_VectorPushBack_Ascending(benchmark::State& state) {
    const std::vector<double> keys = Keys(state.range(0), kAscending);
    for (auto _ : state) {
        state.PauseTiming();
        auto v = std::make_unique<std::vector<TDataPoint>>();
        state.ResumeTiming();
        std::int32_t id = 0;
        for (double x : keys) v->push_back(TDataPoint{++id, x, 0.5 * x, 0.0});
        benchmark::DoNotOptimize(v->data());
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Multimap(benchmark::State& state, Order order) {
    const std::vector<double> keys = Keys(state.range(0), order);
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<std::multimap<double, double>>();
        state.ResumeTiming();
        for (double x : keys) m->emplace(x, 0.5 * x);
        benchmark::DoNotOptimize(m->size());
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Multimap_Descending(benchmark::State& state) { Multimap(state, kDescending); }
void BM_Multimap_Random(benchmark::State& state) { Multimap(state, kRandom); }

BENCHMARK(BM_AddPoint_Ascending)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBack_Ascending)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPoint_Descending)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap_Descending)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPoint_Random)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap_Random)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The search every AddPoint makes before it stores or overwrites a point, on
// a series filled in random order: n lookups of X values between the stored
// ones, in random order. Its cost at 1e6 against 1e5 is the floor under the
// same ratio for random-order insertion.
void BM_LowerBound_Random(benchmark::State& state) {
    const std::vector<double> keys = Keys(state.range(0), kRandom);
    auto s = std::make_unique<TDataSeries>();
    s->SetMaxPoints(2000000000);
    for (double x : keys) s->AddPoint(x, 0.5 * x);
    std::vector<double> queries = keys;
    std::shuffle(queries.begin(), queries.end(), std::mt19937(4242));
    for (double& q : queries) q += 0.5;
    for (auto _ : state) {
        double sum = 0;
        for (double x : queries) {
            const auto it = s->LowerBound(x);
            if (it != s->Points().end()) sum += it->Y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LowerBound_Random)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A series of n points with random Y, for the whole-series passes.
std::unique_ptr<TDataSeries> Filled(std::int64_t n) {
    auto s = std::make_unique<TDataSeries>();
    s->SetMaxPoints(2000000000);
    std::mt19937 g(12345);
    std::uniform_real_distribution<double> u(-1, 1);
    double y = 0;
    for (std::int64_t i = 0; i < n; ++i) s->AddPoint(static_cast<double>(i), y += u(g));
    return s;
}

void BM_Iterate(benchmark::State& state) {
    auto s = Filled(state.range(0));
    for (auto _ : state) {
        double sum = 0;
        for (const TDataPoint& p : s->Points()) sum += p.Y;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GetYStats(benchmark::State& state) {
    auto s = Filled(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        s->AddPoint(0, 0);  // invalidates the cached statistics (overwrites the first point)
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->GetYStats().SD);
    }
}

void ComputeFitOf(benchmark::State& state, TRegressionType type, double cv2) {
    auto s = Filled(state.range(0));
    s->SetRegressionType(type);
    s->SetControlValue2(cv2);
    for (auto _ : state) {
        state.PauseTiming();
        s->SetControlValue1(s->ControlValue1() == 100 ? 101 : 100);  // marks the fit dirty
        state.ResumeTiming();
        s->ComputeFit();
        benchmark::DoNotOptimize(s->Last().Fitted);
    }
}

void BM_ComputeFit_Linear(benchmark::State& state) { ComputeFitOf(state, rt_Linear, 0.05); }
void BM_ComputeFit_Quadratic(benchmark::State& state) { ComputeFitOf(state, rt_Quadratic, 0.05); }
void BM_ComputeFit_Spline(benchmark::State& state) { ComputeFitOf(state, rt_Spline, 0.05); }
void BM_ComputeFit_RunningAverage(benchmark::State& state) { ComputeFitOf(state, rt_RunningAverage, 0.3); }
void BM_ComputeFit_MovingAverage(benchmark::State& state) { ComputeFitOf(state, rt_MovingAverage, 0.01); }

void BM_GetXStats(benchmark::State& state) {
    auto s = Filled(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        s->AddPoint(0, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->GetXStats().SD);
    }
}

// The control rules over every point of normal noise (a few per cent
// flagged), evaluated again after a change of the settings (the mean and SD
// of Y are cached).
void BM_QcViolations(benchmark::State& state) {
    auto s = std::make_unique<TDataSeries>();
    s->SetMaxPoints(2000000000);
    std::mt19937 g(12345);
    std::normal_distribution<double> noise(0, 1);
    for (std::int64_t i = 0; i < state.range(0); ++i) s->AddPoint(static_cast<double>(i), noise(g));
    s->GetYStats();
    TQcRules rules = kAllQcRules;
    for (auto _ : state) {
        rules = rules == kAllQcRules ? kAllQcRules - qc_9x : kAllQcRules;
        s->SetQcRules(rules);
        benchmark::DoNotOptimize(s->QcViolations().size());
    }
}

// Order statistics of the Y values of k = arg points of a 1e6-point series,
// at a different place each time: the record (radix sorted), the median and
// the record's five order statistics by selection, and the median as found
// by copying and sorting the k values.
constexpr std::int64_t kRangeSeries = 1000000;

template <class F>
void RangeQuery(benchmark::State& state, F query) {
    static const std::unique_ptr<TDataSeries> s = Filled(kRangeSeries);
    s->GetYMomentsInRange(0, 1);  // the range index, built once per change
    const double width = static_cast<double>(state.range(0) - 1);
    const double room = static_cast<double>(kRangeSeries) - width;
    double lo = 0;
    for (auto _ : state) {
        lo = room < 1 ? 0 : std::fmod(lo + 7919, room);
        benchmark::DoNotOptimize(query(*s, lo, lo + width));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RangeRecord(benchmark::State& state) {
    RangeQuery(state, [](TDataSeries& s, double lo, double hi) { return s.GetYStatsInRange(lo, hi).Median; });
}
void BM_RangeMedian(benchmark::State& state) {
    RangeQuery(state, [](TDataSeries& s, double lo, double hi) { return s.GetYMedianInRange(lo, hi); });
}
void BM_RangeQuantiles(benchmark::State& state) {
    RangeQuery(state, [](TDataSeries& s, double lo, double hi) { return s.GetYQuantilesInRange(lo, hi).Median; });
}
void BM_RangeMedian_BySorting(benchmark::State& state) {
    RangeQuery(state, [](TDataSeries& s, double lo, double hi) {
        std::vector<double> v;
        for (auto it = s.LowerBound(lo); it != s.Points().end() && it.X() <= hi; ++it) v.push_back(it.Y());
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : std::midpoint(v[n / 2 - 1], v[n / 2]);
    });
}

BENCHMARK(BM_Iterate)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetXStats)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QcViolations)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeRecord)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeMedian)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeQuantiles)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeMedian_BySorting)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetYStats)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFit_Linear)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFit_Quadratic)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFit_Spline)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFit_RunningAverage)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFit_MovingAverage)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
