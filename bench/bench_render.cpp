// Repaint of a demo-sized graph (390 x 306) with one series of N points:
// lines only at N = 1e4, 1e5, 1e6 and lines with square marks at 1e4, 1e5
// (filled as series 1 draws them, and hollow as series 5 does), each with the
// raster fast paths on and off, plus the near-limit (the
// control's repaint without the series, plus a per-column reduction of
// plain arrays drawn on the same canvas) and two raw QPainter baselines for
// comparing machines. Data: x = 0 .. N-1, y the cumulative sum of
// uniform(-1, 1) steps from std::mt19937(12345).
//
//   QT_QPA_PLATFORM=offscreen bench_render --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "BenchGraph.h"
#include "Canvas.h"
#include "Clipboard.h"
#include "Metafile.h"
#include "Plotek.h"

namespace {

constexpr int kWidth = 390, kHeight = 306;

struct Walk {
    std::vector<double> x, y;
};

const Walk& WalkOf(std::size_t n) {
    static std::vector<std::pair<std::size_t, std::unique_ptr<Walk>>> cache;
    for (auto& [size, w] : cache)
        if (size == n) return *w;
    auto w = std::make_unique<Walk>();
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s += u(rng);
        w->x.push_back(double(i));
        w->y.push_back(s);
    }
    cache.emplace_back(n, std::move(w));
    return *cache.back().second;
}

// The graph with its axes sized to the data once, then kept.
std::unique_ptr<TPlotek> MakeGraph(std::size_t n, bool marks, int number = 1) {
    auto g = std::make_unique<TPlotek>();
    g->resize(kWidth, kHeight);
    const Walk& w = WalkOf(n);
    TSeries& s = g->Series(number);
    s.SetLineStyle(psSolid);
    s.SetMaxPoints(INT_MAX);
    s.SetHoldUpdates(true);
    for (std::size_t i = 0; i < n; ++i) s.AddPoint(w.x[i], w.y[i]);
    s.SetShowPoints(marks);
    s.SetHoldUpdates(false);
    for (TAxis* a : {&g->XAxis(), &g->YAxis()}) a->SetAutoSizing(true);
    g->Paint();
    for (TAxis* a : {&g->XAxis(), &g->YAxis()}) a->SetAutoSizing(false);
    g->Paint();
    return g;
}

void Repaint(benchmark::State& state, bool marks, bool fast, int number = 1) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, marks, number);
    TSeries::SetFastRaster(fast);
    for (auto _ : state) {
        g->Paint();
        benchmark::DoNotOptimize(g->Image().constBits());
    }
    TSeries::SetFastRaster(true);
    state.counters["points"] = double(n);
}

void BM_RepaintLines(benchmark::State& state) { Repaint(state, false, true); }
void BM_RepaintLinesFull(benchmark::State& state) { Repaint(state, false, false); }
void BM_RepaintSquares(benchmark::State& state) { Repaint(state, true, true); }
void BM_RepaintSquaresFull(benchmark::State& state) { Repaint(state, true, false); }
// Series 5: unfilled squares, a one-pixel outline around the graph's colour.
void BM_RepaintHollowSquares(benchmark::State& state) { Repaint(state, true, true, 5); }
void BM_RepaintHollowSquaresFull(benchmark::State& state) { Repaint(state, true, false, 5); }

// Lines only in a dashed or dotted pen.
void RepaintStyled(benchmark::State& state, TPenStyle style) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    g->Series(1).SetLineStyle(style);
    for (auto _ : state) g->Paint();
}
void BM_RepaintDashed(benchmark::State& state) { RepaintStyled(state, psDash); }
void BM_RepaintDotted(benchmark::State& state) { RepaintStyled(state, psDot); }

// The same with the series' zero moved before every paint (two values in
// turns, the frame unchanged), so that no kept line is painted again: the
// work of a first paint after a change, against the peer's repaint, which
// keeps nothing.
void RepaintStyledFresh(benchmark::State& state, TPenStyle style) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    TSeries& s = g->Series(1);
    s.SetLineStyle(style);
    int ends = 0;
    g->OnPaintEnd = [&ends](void*, TCanvas*) { ++ends; };
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        s.SetZeroValue(flip ? 1e-9 : 0);  // repaints
    }
    if (ends != int(state.iterations())) state.SkipWithError("not one paint a change");
}
void BM_RepaintDashedFresh(benchmark::State& state) { RepaintStyledFresh(state, psDash); }
void BM_RepaintDottedFresh(benchmark::State& state) { RepaintStyledFresh(state, psDot); }

// The canvas alone: a dashed polyline through the walk's points mapped to
// the 390 x 306 image (about 256 per column), drawn whole (arg 1 = 0) or by
// columns (1).
void BM_CanvasDashedPolyline(benchmark::State& state) {
    const Walk& w = WalkOf(std::size_t(state.range(0)));
    const auto [lo, hi] = std::minmax_element(w.y.begin(), w.y.end());
    std::vector<QPoint> pts;
    const double n = double(w.x.size());
    for (std::size_t i = 0; i < w.x.size(); ++i)
        pts.emplace_back(int(w.x[i] * (kWidth - 1) / n), int((*hi - w.y[i]) * (kHeight - 1) / (*hi - *lo)));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    canvas.Pen().SetStyle(psDash);
    canvas.Brush().SetStyle(bsClear);
    for (auto _ : state) {
        for (std::size_t i = 0; i + 1 < pts.size(); i += 14999) {
            const std::span<const QPoint> run(pts.data() + i, std::min<std::size_t>(15000, pts.size() - i));
            if (state.range(1))
                canvas.PolylineByColumns(run);
            else
                canvas.Polyline(run);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The moving average of the series (100 points, the default) in its default
// dotted style, without the series' own line; the fit is computed once.
void BM_RepaintMovingAverageDotted(benchmark::State& state) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetRegressionType(rt_MovingAverage);
    for (auto _ : state) g->Paint();
}

// The X axis zoomed to the middle tenth of the series.
void BM_RepaintZoomX10(benchmark::State& state) {
    const double n = double(state.range(0));
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    g->XAxis().SetMin(0.45 * n);
    g->XAxis().SetMax(0.55 * n);
    for (auto _ : state) g->Paint();
}

// The walk dealt out to four series of a quarter each (point i to series
// i mod 4), so that each spans the whole X axis.
void BM_RepaintFourSeries(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(16, false);
    const Walk& w = WalkOf(n);
    for (int k = 0; k < 4; ++k) {
        TSeries& s = g->Series(k + 1);
        s.SetLineStyle(psSolid);
        s.SetShowPoints(false);
        s.SetMaxPoints(INT_MAX);
        s.SetHoldUpdates(true);
        for (std::size_t i = std::size_t(k); i < n; i += 4) s.AddPoint(w.x[i], w.y[i]);
        s.SetHoldUpdates(false);
    }
    for (TAxis* a : {&g->XAxis(), &g->YAxis()}) a->SetAutoSizing(true);
    g->Paint();
    for (TAxis* a : {&g->XAxis(), &g->YAxis()}) a->SetAutoSizing(false);
    for (auto _ : state) g->Paint();
}

// Per pixel column first, min, max and last of plain arrays, column
// boundaries by binary search: the reduction at its cheapest.
void ReduceArrays(const TPlotek& g, const Walk& w, std::vector<QPoint>& out) {
    out.clear();
    const std::size_t n = w.x.size();
    const double scale = g.XAxis().PixelScale, min = g.XAxis().Min();
    const int left = g.Dimensions().LeftMargin();
    std::size_t lo = 0;
    auto put = [&](std::size_t i, int c) { out.emplace_back(c, g.YToPixel(w.y[i])); };
    while (lo < n) {
        const int c = g.XToPixel(w.x[lo]);
        const double bound = min + (c + 0.5 - left) / scale;
        std::size_t hi = std::size_t(std::lower_bound(w.x.begin() + std::ptrdiff_t(lo), w.x.end(), bound) - w.x.begin());
        while (hi < n && g.XToPixel(w.x[hi]) <= c) ++hi;
        while (hi > lo + 1 && g.XToPixel(w.x[hi - 1]) > c) --hi;
        std::size_t mn = lo, mx = lo;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            if (w.y[i] < w.y[mn]) mn = i;
            if (w.y[i] > w.y[mx]) mx = i;
        }
        put(lo, c);
        put(mx, c);
        put(mn, c);
        put(hi - 1, c);
        lo = hi;
    }
}

// The near-limit: the control's own repaint with the series hidden, plus the
// cheapest reduction of the same data drawn as polyline runs on the canvas.
void BM_NearLimit(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    g->Series(1).SetVisible(false);
    const Walk& w = WalkOf(n);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<QPoint> path;
    for (auto _ : state) {
        g->Paint();
        TCanvas canvas(&image);
        g->SetDrawCanvas(&canvas);
        g->ClipToPlot();
        g->SetDrawCanvas(&g->Canvas());
        ReduceArrays(*g, w, path);
        for (std::size_t i = 0; i + 1 < path.size(); i += 14999)
            canvas.Polyline(std::span<const QPoint>(path.data() + i, std::min<std::size_t>(15000, path.size() - i)));
        canvas.End();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["reduced"] = double(path.size());
}

// The canvas alone on the reduced path of the walk (first, top, bottom, last
// per column, as the series hands it over): a solid 1-pixel polyline drawn
// with Polyline (arg 1 = 0) or MonotonePolyline (1), on an image the size of
// the graph. The picture is the same.
void BM_CanvasSolidReduced(benchmark::State& state) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    std::vector<QPoint> path;
    ReduceArrays(*g, WalkOf(std::size_t(state.range(0))), path);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    for (auto _ : state) {
        if (state.range(1))
            canvas.MonotonePolyline(path);
        else
            canvas.Polyline(path);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = double(path.size());
}

// Live data: one point appended beyond the last X and the synchronous
// repaint that AddPoint runs while Plotting, with the axes fixed (X up to
// 1.1 N so that the new points are visible).
// The live appends go right one X unit at a time and up and down by 0.25
// in turns of 8 (k is the append's number from 0): they stay inside the
// graph for the 5000 appends a run makes (the X axis has room for 0.1 n).
// The peer benchmark appends the same points.
double LiveStep(double k) { return (std::int64_t(k) / 8) % 2 ? -0.25 : 0.25; }
constexpr int kLiveAppends = 5000;

void BM_LiveAppend(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    g->XAxis().SetMax(1.1 * double(n));
    TSeries& s = g->Series(1);
    const Walk& w = WalkOf(n);
    double x = double(n), y = w.y.back();
    for (auto _ : state) {
        s.AddPoint(x, y);
        y += LiveStep(x - double(n));
        x += 1;
        benchmark::DoNotOptimize(g->Image().constBits());
    }
}

// 1e6 AddPoint calls into an empty series with Plotting on, the event loop
// run between batches of 1000: range(0) 1 with DeferredRepaint on, 0 with
// the calls bracketed by HoldUpdates (one repaint at the end); the axes are
// fixed to the data.
void BM_LiveFill(benchmark::State& state) {
    const bool deferred = state.range(0) != 0;
    const std::size_t n = 1000000;
    const Walk& w = WalkOf(n);
    const auto [ymin, ymax] = std::minmax_element(w.y.begin(), w.y.end());
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<TPlotek>();
        g->resize(kWidth, kHeight);
        g->XAxis().SetAutoSizing(false);
        g->XAxis().SetMin(0);
        g->XAxis().SetMax(double(n));
        g->YAxis().SetAutoSizing(false);
        g->YAxis().SetMin(std::floor(*ymin));
        g->YAxis().SetMax(std::ceil(*ymax));
        g->OnPaintEnd = [&paints](void*, TCanvas*) { ++paints; };
        g->SetDeferredRepaint(deferred);
        TSeries& s = g->Series(1);
        s.SetLineStyle(psSolid);
        s.SetMaxPoints(INT_MAX);
        s.SetShowPoints(false);
        QCoreApplication::processEvents();
        paints = 0;
        state.ResumeTiming();
        if (!deferred) s.SetHoldUpdates(true);
        for (std::size_t i = 0; i < n; i += 1000) {
            for (std::size_t k = i; k < i + 1000; ++k) s.AddPoint(w.x[k], w.y[k]);
            QCoreApplication::processEvents();
        }
        if (!deferred) s.SetHoldUpdates(false);
        while (g->PaintPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["paints"] = paints;
}

// The repaint with no change, on the graph that BM_LiveAppend uses.
void BM_LiveNoChange(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    g->XAxis().SetMax(1.1 * double(n));
    for (auto _ : state) {
        g->Paint();
        benchmark::DoNotOptimize(g->Image().constBits());
    }
}

// BM_LiveAppend and BM_LiveNoChange in turns on one graph: each iteration
// appends a point (its repaint timed as append_ms) and repaints once more
// with no change (nochange_ms), so both see the same picture and the same
// load; ratio is their quotient.
void BM_LiveAppendInTurns(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    g->XAxis().SetMax(1.1 * double(n));
    TSeries& s = g->Series(1);
    double x = double(n), y = WalkOf(n).y.back();
    std::chrono::steady_clock::duration append{}, same{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.AddPoint(x, y);
        const auto t1 = std::chrono::steady_clock::now();
        g->Paint();
        append += t1 - t0;
        same += std::chrono::steady_clock::now() - t1;
        y += LiveStep(x - double(n));
        x += 1;
    }
    const double k = 1e3 / double(state.iterations());
    state.counters["append_ms"] = std::chrono::duration<double>(append).count() * k;
    state.counters["nochange_ms"] = std::chrono::duration<double>(same).count() * k;
    state.counters["ratio"] = double(append.count()) / double(same.count());
}

// Resident memory of the process in bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0;
}

// The highest resident memory above the level at its start, sampled every
// millisecond while it lives.
class PeakMemory {
public:
    PeakMemory() : base_(ResidentBytes()), peak_(base_) {
        sampler_ = std::thread([this] {
            while (!stop_) {
                peak_ = std::max(peak_.load(), ResidentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakMemory() { Stop(); }
    double Extra() {
        Stop();
        return std::max(peak_.load(), ResidentBytes()) - base_;
    }

private:
    void Stop() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
    }
    double base_;
    std::atomic<double> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

// The recorded graph turned into the SVG the clipboard carries, alone.
void BM_MetafileToSvg(benchmark::State& state) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    TMetafile metafile(g->width(), g->height());
    {
        TMetafileCanvas recording(metafile);
        g->SetDrawCanvas(&recording);
        g->PaintGraph();
    }
    g->SetDrawCanvas(&g->Canvas());
    qsizetype bytes = 0;
    for (auto _ : state) bytes = MetafileToSvg(metafile).size();
    state.counters["svg_bytes"] = double(bytes);
}

// CopyToClipboard of the graph (the picture in the private, SVG and image
// formats), with the size of the SVG and the extra memory of the last copy.
// With range(1) set, the series holds a change back (HoldUpdates), so the
// copy finds no summary of the points and walks all of them.
void BM_CopyToClipboard(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    if (state.range(1)) {
        g->Series(1).SetHoldUpdates(true);
        g->Series(1).AddPoint(double(n) / 2 + 0.5, 0);
    }
    double extra = 0;
    for (auto _ : state) {
        PeakMemory peak;
        g->CopyToClipboard();
        extra = peak.Extra();
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    state.counters["svg_bytes"] = mime ? double(mime->data("image/svg+xml").size()) : 0;
    state.counters["extra_MB"] = extra / 1e6;
}

// The copy followed by a reader taking the PNG, the one format encoded only
// when it is read.
void BM_CopyToClipboardThenReadPng(benchmark::State& state) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    qsizetype bytes = 0;
    for (auto _ : state) {
        g->CopyToClipboard();
        bytes = QGuiApplication::clipboard()->mimeData()->data("image/png").size();
    }
    state.counters["png_bytes"] = double(bytes);
}

// The graph printed to a PDF file as the print buffer prints it: recorded
// into a metafile of the control's size, stretched onto the page at its
// physical size, the file closed.
void BM_PrintToPdf(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    auto g = MakeGraph(n, false);
    QTemporaryDir dir;
    const QString file = dir.filePath("graph.pdf");
    // The printer lives on, as the print buffer's does; each document is a
    // new job on it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    for (auto _ : state) {
        TMetafile metafile(g->width(), g->height());
        {
            TMetafileCanvas recording(metafile);
            g->SetDrawCanvas(&recording);
            g->PaintGraph();
        }
        g->SetDrawCanvas(&g->Canvas());
        TCanvas canvas(&printer);
        canvas.SetPrinterCanvas(true);
        const int dpi = printer.resolution();
        canvas.StretchDraw(TRect{dpi, dpi, dpi + g->width() * dpi / 96, dpi + g->height() * dpi / 96}, metafile);
        canvas.End();
    }
    state.counters["pdf_bytes"] = double(QFileInfo(file).size());
}

// The control's repaint with the series hidden: the frame alone, reused
// from the paint before.
void BM_FrameOnly(benchmark::State& state) {
    auto g = MakeGraph(std::size_t(state.range(0)), false);
    g->Series(1).SetVisible(false);
    for (auto _ : state) g->Paint();
}

// The same two cases with the frame drawn afresh on every paint, as before
// it was reused: the frame's own cost, and what reusing it saves.
void BM_FrameOnlyFresh(benchmark::State& state) {
    TPlotek::SetFrameReuse(false);
    BM_FrameOnly(state);
    TPlotek::SetFrameReuse(true);
}
void BM_RepaintLinesFreshFrame(benchmark::State& state) {
    TPlotek::SetFrameReuse(false);
    Repaint(state, false, true);
    TPlotek::SetFrameReuse(true);
}

// Raw QPainter baselines as in the anchor harness (image 390 x 306, clip to
// the image, antialiasing off): every point, and per-column first, min, max,
// last. Their ratio to the anchor's figures scales those to this machine.
struct RawPlot {
    QImage img{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    const Walk& w;
    double xmin, ymin, ax, ay;
    std::vector<QPointF> pts, dec;
    explicit RawPlot(const Walk& walk) : w(walk) {
        const auto [a, b] = std::minmax_element(w.x.begin(), w.x.end());
        const auto [c, d] = std::minmax_element(w.y.begin(), w.y.end());
        xmin = *a;
        ymin = *c;
        ax = (kWidth - 1) / (*b - *a);
        ay = (kHeight - 1) / (*d - *c);
        pts.resize(w.x.size());
    }
    QPointF Map(std::size_t i) const { return QPointF((w.x[i] - xmin) * ax, (kHeight - 1) - (w.y[i] - ymin) * ay); }
    static void Runs(QPainter& p, const std::vector<QPointF>& q) {
        for (std::size_t i = 0; i + 1 < q.size(); i += 14999)
            p.drawPolyline(q.data() + i, int(std::min<std::size_t>(15000, q.size() - i)));
    }
    void Full() {
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipRect(img.rect());
        p.setPen(QPen(Qt::blue, 1));
        for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = Map(i);
        Runs(p, pts);
    }
    void M4() {
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipRect(img.rect());
        p.setPen(QPen(Qt::blue, 1));
        dec.clear();
        const std::size_t n = w.x.size();
        std::size_t lo = 0;
        for (int col = 0; lo < n; ++col) {
            const double bound = xmin + double(col + 1) / ax;
            std::size_t hi = std::size_t(std::lower_bound(w.x.begin() + std::ptrdiff_t(lo), w.x.end(), bound) - w.x.begin());
            while (hi < n && long((w.x[hi] - xmin) * ax) <= col) ++hi;
            while (hi > lo && long((w.x[hi - 1] - xmin) * ax) > col) --hi;
            if (hi == lo) continue;
            std::size_t mn = lo, mx = lo;
            for (std::size_t i = lo + 1; i < hi; ++i) {
                if (w.y[i] < w.y[mn]) mn = i;
                if (w.y[i] > w.y[mx]) mx = i;
            }
            const std::size_t f = lo, l = hi - 1, a = std::min(mn, mx), b = std::max(mn, mx);
            dec.push_back(Map(f));
            if (a != f && a != l) dec.push_back(Map(a));
            if (b != f && b != l && b != a) dec.push_back(Map(b));
            if (l != f) dec.push_back(Map(l));
            lo = hi;
        }
        Runs(p, dec);
    }
};

// PaintGraph into an image of the graph's size at a device pixel ratio
// (range(0) / 100), as Paint draws on a screen of that ratio, aliased or
// antialiased; the ratio-1 aliased case is what the others compare with.
// The pixel count grows with the square of the ratio.
void RepaintAtRatio(benchmark::State& state, bool antialiased, bool marks = false) {
    auto g = MakeGraph(std::size_t(state.range(1)), marks);
    g->SetAntialiased(antialiased);
    const double r = double(state.range(0)) / 100.0;
    QImage image(QSize(int(kWidth * r + 0.5), int(kHeight * r + 0.5)), QImage::Format_RGB32);
    image.setDevicePixelRatio(r);
    TCanvas canvas;
    for (auto _ : state) {
        image.fill(Qt::white);
        canvas.Begin(&image);
        TCanvas* before = g->SetDrawCanvas(&canvas);
        g->PaintGraph();
        g->SetDrawCanvas(before);
        canvas.End();
        benchmark::DoNotOptimize(image.constBits());
    }
}
void BM_RepaintAtRatio(benchmark::State& state) { RepaintAtRatio(state, false); }
void BM_RepaintAntialiasedAtRatio(benchmark::State& state) { RepaintAtRatio(state, true); }
// Lines with square marks (series 1), as the demo draws.
void BM_RepaintSquaresAtRatio(benchmark::State& state) { RepaintAtRatio(state, false, true); }
void BM_RepaintAntialiasedSquaresAtRatio(benchmark::State& state) { RepaintAtRatio(state, true, true); }

void BM_RawFullClip(benchmark::State& state) {
    RawPlot raw(WalkOf(std::size_t(state.range(0))));
    for (auto _ : state) raw.Full();
}
void BM_RawM4Clip(benchmark::State& state) {
    RawPlot raw(WalkOf(std::size_t(state.range(0))));
    for (auto _ : state) raw.M4();
}

}  // namespace

BENCHMARK(BM_RepaintLines)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintLinesFull)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintSquares)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintSquaresFull)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintHollowSquares)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintHollowSquaresFull)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintDashed)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintDotted)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintDashedFresh)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintDottedFresh)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasDashedPolyline)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintMovingAverageDotted)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintZoomX10)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintFourSeries)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasSolidReduced)->Args({250000, 0})->Args({250000, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearLimit)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(kLiveAppends);
BENCHMARK(BM_LiveFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LiveNoChange)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveAppendInTurns)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(kLiveAppends);
BENCHMARK(BM_CopyToClipboard)->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToClipboard)->Args({10000000, 0})->Args({10000000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyToClipboardThenReadPng)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetafileToSvg)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintToPdf)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOnly)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOnlyFresh)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintLinesFreshFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintAtRatio)
    ->Args({100, 1000000})->Args({150, 1000000})->Args({200, 1000000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAntialiasedAtRatio)
    ->Args({100, 1000000})->Args({200, 1000000})->Args({100, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintSquaresAtRatio)->Args({100, 100000})->Args({200, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAntialiasedSquaresAtRatio)->Args({100, 100000})->Args({200, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFullClip)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawM4Clip)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
