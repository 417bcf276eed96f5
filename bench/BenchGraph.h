// The benchmarks' big graph: the demo's first graph (390 x 306) with one
// series (1 unless told) holding N points, x = 0 .. N-1 and y a random walk
// from std::mt19937(12345). And the main of the Qt-based benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtGlobal>
#include <climits>
#include <memory>
#include <random>

#include "Plotek.h"

namespace bench {

// The benchmarks draw on the offscreen platform unless QT_QPA_PLATFORM
// names another one.
inline void OffscreenUnlessTold() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The main of a Google Benchmark executable that needs a Qt application.
inline int RunQtBenchmarks(int argc, char** argv) {
    OffscreenUnlessTold();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline std::unique_ptr<TPlotek> BigGraph(long points, int series = 1) {
    auto g = std::make_unique<TPlotek>();
    g->resize(390, 306);
    TSeries& s = g->Series(series);
    s.SetMaxPoints(INT_MAX);
    s.SetHoldUpdates(true);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double y = 0;
    for (long i = 0; i < points; ++i) s.AddPoint(double(i), y += u(rng));
    s.SetHoldUpdates(false);
    g->XAxis().SetAutoSizing(true);
    g->YAxis().SetAutoSizing(true);
    return g;
}

}  // namespace bench
