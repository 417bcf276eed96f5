// Fit kernels at the sizes the fitted curves are meant to handle.
//   bench_fits --benchmark_filter=PassingBablok   (run alone under
//   /usr/bin/time -v for the peak memory of the slope selection)
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "DataSeries.h"
#include "Fits.h"
#include "SlopeSelection.h"

namespace {

struct Data {
    std::vector<double> x, y;
};

// x = 0.01 i, y = 2 x + 1 + N(0, 1): noisy method-comparison data.
Data NoisyLine(std::size_t n) {
    Data d;
    std::mt19937 rng(4242);
    std::normal_distribution<double> noise(0, 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 0.01 * static_cast<double>(i);
        d.x.push_back(x);
        d.y.push_back(2 * x + 1 + noise(rng));
    }
    return d;
}

// x = 0 .. n - 1, y a random walk of uniform(-1, 1) steps.
Data RandomWalk(std::size_t n) {
    Data d;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> step(-1, 1);
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        y += step(rng);
        d.x.push_back(static_cast<double>(i));
        d.y.push_back(y);
    }
    return d;
}

// Arg 0: n; arg 1: 1 with the confidence bounds of the slope, 0 for the
// estimate alone (the fit as it was before the bounds).
void BM_PassingBablok(benchmark::State& state) {
    const Data d = NoisyLine(static_cast<std::size_t>(state.range(0)));
    fits::slopes::Options options;
    options.intervals = state.range(1) != 0;
    fits::slopes::Trace trace;
    for (auto _ : state) {
        auto r = fits::slopes::PassingBablok(d.x, d.y, options, &trace);
        benchmark::DoNotOptimize(r);
    }
    state.counters["passes"] = trace.passes;
    state.counters["counts"] = trace.counts;
    state.counters["band"] = static_cast<double>(trace.band);
}
BENCHMARK(BM_PassingBablok)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The inversion count alone (one trial value of the narrowing).
void BM_SlopeCountBelow(benchmark::State& state) {
    const Data d = NoisyLine(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fits::slopes::CountBelow(d.x, d.y, 2.0));
}
BENCHMARK(BM_SlopeCountBelow)->Arg(30000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kMillion = 1000000;

void BM_Linear(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    for (auto _ : state) benchmark::DoNotOptimize(fits::LinearLeastSquares(d.x, d.y));
}
BENCHMARK(BM_Linear)->Unit(benchmark::kMillisecond);

void BM_Quadratic(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    for (auto _ : state) benchmark::DoNotOptimize(fits::QuadraticLeastSquares(d.x, d.y));
}
BENCHMARK(BM_Quadratic)->Unit(benchmark::kMillisecond);

// Second derivatives and the curve of 101 values, as a spline fit does.
void BM_Spline(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    std::vector<double> s(d.x.size());
    for (auto _ : state) {
        fits::SplineSecondDerivatives(d.x, d.y, 0.05, s);
        const std::vector<double> grid = fits::CurveGrid(d.x.front(), d.x.back(), 100);
        std::vector<double> values(grid.size());
        fits::SplineEvaluate(d.x, d.y, s, grid, values);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_Spline)->Unit(benchmark::kMillisecond);

void BM_RunningAverage(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    std::vector<double> fitted(d.y.size());
    for (auto _ : state) {
        fits::RunningAverage(d.y, 0.05, fitted);
        benchmark::DoNotOptimize(fitted.data());
    }
}
BENCHMARK(BM_RunningAverage)->Unit(benchmark::kMillisecond);

void BM_MovingAverage(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    std::vector<double> fitted(d.y.size());
    for (auto _ : state) {
        fits::MovingAverage(d.y, fits::MovingAverageWindow(0.05), fitted);
        benchmark::DoNotOptimize(fitted.data());
    }
}
BENCHMARK(BM_MovingAverage)->Unit(benchmark::kMillisecond);

// DWLS over n points at N + 1 grid values: args n, N. The time per point and
// grid value (s_per_weight) stays flat when the cost is linear in n x N.
void BM_DWLS(benchmark::State& state) {
    const Data d = RandomWalk(static_cast<std::size_t>(state.range(0)));
    const std::vector<double> grid = fits::CurveGrid(d.x.front(), d.x.back(), static_cast<int>(state.range(1)));
    std::vector<double> values(grid.size());
    for (auto _ : state) {
        fits::DWLSEvaluate(d.x, d.y, d.x.front(), d.x.back(), 0.05, grid, values);
        benchmark::DoNotOptimize(values.data());
    }
    const double weights = static_cast<double>(d.x.size()) * static_cast<double>(grid.size());
    state.counters["s_per_weight"] =
        benchmark::Counter(weights, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DWLS)
    ->Args({100000, 100})
    ->Args({25000, 100})
    ->Args({100000, 25})
    ->Args({400000, 100})
    ->Unit(benchmark::kMillisecond);

// Count, mean and SD of the Y values in an X range of a 1e6-point series
// (arg: the range's share of the points in percent), as the legend's
// statistics of the visible points ask at every paint.
void BM_RangeMoments(benchmark::State& state) {
    const Data d = RandomWalk(kMillion);
    TDataSeries s;
    for (std::size_t i = 0; i < d.x.size(); ++i) s.AddPoint(d.x[i], d.y[i] + 1e9);
    const double width = static_cast<double>(kMillion) * static_cast<double>(state.range(0)) / 100;
    s.GetYMomentsInRange(0, 1);  // the per-block sums, built once per change
    double lo = 0;
    for (auto _ : state) {
        lo = std::fmod(lo + 7919.5, static_cast<double>(kMillion) - width + 1);
        benchmark::DoNotOptimize(s.GetYMomentsInRange(lo, lo + width));
    }
}
BENCHMARK(BM_RangeMoments)->Arg(1)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
