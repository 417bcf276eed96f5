// The QCustomPlot (Qt 6 build) side of the performance cases that
// bench_render and bench_series_store measure for this graph control, with
// the protocol of the anchor harness: 390 x 306, QPen(Qt::blue, 1), the
// random walk of std::mt19937(12345), axes scaled to the data once,
// replot(rpImmediateRefresh) then QWidget::render into an image. Each case
// prints: case, N, median ms, min ms, max ms, samples, extra.
//   sh bench/peer/run.sh   (builds this and runs it beside our benchmarks)
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <qcustomplot.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Logical size shared by the widget, the images and the SVG and PDF exports, so that every case
// draws the same picture area.
constexpr int W = 390, H = 306;

// Parallel arrays: x[i] and y[i] make one point, so both must grow together. Code that fills a
// Walk keeps x ascending, because MakePlot hands it over as already sorted.
struct Walk {
    QVector<double> x, y;
};

// The seed is fixed, so every case with the same n draws identical data, and a shorter walk is the
// beginning of a longer one. X is the index, 0 to n - 1, and Y the running sum of steps between -1
// and 1.
Walk MakeWalk(std::size_t n) {
    Walk w;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s += u(rng);
        w.x.push_back(double(i));
        w.y.push_back(s);
    }
    return w;
}

// The steady clock never goes backwards, so differences between two calls are valid durations; a
// single value means nothing by itself.
double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Takes the samples by value because it sorts them, and needs at least one. An even count averages
// the middle two: with 50 samples m is 25, and the median is the mean of t[24] and t[25].
void Report(const char* name, std::size_t n, std::vector<double> t, const std::string& extra = "") {
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    const double median = t.size() % 2 ? t[m] : 0.5 * (t[m - 1] + t[m]);
    std::printf("%s\t%zu\t%.4f\t%.4f\t%.4f\t%zu\t%s\n", name, n, median, t.front(), t.back(), t.size(), extra.c_str());
    std::fflush(stdout);
}

// Median of reps timed calls of f after two warm-ups.
std::vector<double> Time(int reps, const std::function<void()>& f) {
    // These calls are real ones, so an f that changes state runs reps + 2 times.
    f();
    f();
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const double t0 = NowMs();
        f();
        t.push_back(NowMs() - t0);
    }
    return t;
}

std::unique_ptr<QCustomPlot> MakePlot(const std::vector<const Walk*>& walks, Qt::PenStyle style = Qt::SolidLine) {
    auto p = std::make_unique<QCustomPlot>();
    p->resize(W, H);
    for (const Walk* w : walks) {
        QCPGraph* g = p->addGraph();
        // The last argument promises keys in ascending order, which spares QCustomPlot a sort.
        g->setData(w->x, w->y, true);
        g->setPen(QPen(QBrush(Qt::blue), 1, style));
    }
    // Runs after all graphs are added so that the ranges cover every series. Nothing rescales
    // later, so points added by a case leave the axes alone.
    p->rescaleAxes();
    return p;
}

// The immediate refresh draws within the call instead of queueing a repaint, so the timing
// includes it. The render into the image is timed as well.
void Repaint(QCustomPlot& p, QImage& img) {
    p.replot(QCustomPlot::rpImmediateRefresh);
    p.render(&img);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int reps = argc > 1 ? std::atoi(argv[1]) : 50;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);

    for (std::size_t n : {std::size_t(10000), std::size_t(100000), std::size_t(1000000)}) {
        const Walk w = MakeWalk(n);
        auto p = MakePlot({&w});
        Report("solid", n, Time(reps, [&] { Repaint(*p, img); }));
    }
    for (std::size_t n : {std::size_t(100000), std::size_t(1000000)}) {
        const Walk w = MakeWalk(n);
        auto p = MakePlot({&w});
        p->xAxis->setRange(0, 1.1 * double(n));
        double x = double(n), y = w.y.back();
        QCPGraph* g = p->graph(0);
        // Up and down by 0.25 in turns of 8, as the graph control's benchmark.
        Report("live_append", n, Time(reps, [&] {
                   g->addData(x, y);
                   y += (std::int64_t(x - double(n)) / 8) % 2 ? -0.25 : 0.25;
                   x += 1;
                   Repaint(*p, img);
               }));
        Report("live_nochange", n, Time(reps, [&] { Repaint(*p, img); }));
    }
    {
        const std::size_t n = 100000;
        const Walk w = MakeWalk(n);
        for (auto [name, style] : {std::pair{"dash", Qt::DashLine}, std::pair{"dot", Qt::DotLine}}) {
            auto p = MakePlot({&w}, style);
            Report(name, n, Time(reps, [&] { Repaint(*p, img); }));
        }
    }
    {
        // The moving average of 100 points (the curve's own points, as the
        // graph control draws them), dotted.
        const std::size_t n = 1000000;
        const Walk w = MakeWalk(n);
        Walk avg;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += w.y[qsizetype(i)];
            if (i >= 100) sum -= w.y[qsizetype(i - 100)];
            avg.x.push_back(w.x[qsizetype(i)]);
            avg.y.push_back(sum / double(std::min<std::size_t>(i + 1, 100)));
        }
        auto p = MakePlot({&avg}, Qt::DotLine);
        Report("moving_average_dotted", n, Time(reps, [&] { Repaint(*p, img); }));
    }
    {
        // 1e6 points on a screen of device pixel ratio 2 (buffers and image
        // at twice the size), antialiased as QCustomPlot draws by default,
        // and with antialiasing off.
        const std::size_t n = 1000000;
        const Walk w = MakeWalk(n);
        QImage img2(2 * W, 2 * H, QImage::Format_ARGB32_Premultiplied);
        img2.setDevicePixelRatio(2);
        for (bool aa : {true, false}) {
            auto p = MakePlot({&w});
            p->setBufferDevicePixelRatio(2);
            p->graph(0)->setAntialiased(aa);
            Report(aa ? "solid_ratio2" : "solid_ratio2_noaa", n, Time(reps, [&] { Repaint(*p, img2); }));
        }
        auto p = MakePlot({&w});
        p->graph(0)->setAntialiased(false);
        Report("solid_noaa", n, Time(reps, [&] { Repaint(*p, img); }));
    }
    {
        const std::size_t n = 1000000;
        const Walk w = MakeWalk(n);
        auto p = MakePlot({&w});
        p->xAxis->setRange(0.45 * double(n), 0.55 * double(n));
        Report("zoom_x_10pct", n, Time(reps, [&] { Repaint(*p, img); }));
        // Four series of a quarter each (point i to series i mod 4).
        std::vector<Walk> parts(4);
        for (std::size_t i = 0; i < n; ++i) {
            parts[i % 4].x.push_back(w.x[qsizetype(i)]);
            parts[i % 4].y.push_back(w.y[qsizetype(i)]);
        }
        auto four = MakePlot({&parts[0], &parts[1], &parts[2], &parts[3]});
        Report("four_series", n, Time(reps, [&] { Repaint(*four, img); }));
    }
    {
        const std::size_t n = 1000000;
        const Walk w = MakeWalk(n);
        auto p = MakePlot({&w});
        p->replot();
        qsizetype bytes = 0;
        const std::vector<double> svg = Time(reps, [&] {
                   QBuffer buffer;
                   buffer.open(QIODevice::WriteOnly);
                   {
                       QSvgGenerator gen;
                       gen.setOutputDevice(&buffer);
                       gen.setSize(QSize(W, H));
                       gen.setViewBox(QRect(0, 0, W, H));
                       QCPPainter painter(&gen);
                       p->toPainter(&painter, W, H);
                   }
                   bytes = buffer.data().size();
               });
        Report("copy_svg", n, svg, "svg_bytes=" + std::to_string(bytes));
        QTemporaryDir dir;
        const QString file = dir.filePath("graph.pdf");
        const std::vector<double> pdf = Time(std::max(5, reps / 5), [&] { p->savePdf(file, W, H); });
        Report("print_pdf", n, pdf, "pdf_bytes=" + std::to_string(QFileInfo(file).size()));
    }
    {
        const std::size_t n = 1000000;
        std::vector<double> t;
        for (int r = 0; r < 5; ++r) {
            auto p = std::make_unique<QCustomPlot>();
            QCPGraph* g = p->addGraph();
            const double t0 = NowMs();
            for (std::size_t i = 0; i < n; ++i) g->addData(double(i), 0.5 * double(i));
            t.push_back(NowMs() - t0);
        }
        Report("adddata_ascending", n, t, "bytes_per_point=" + std::to_string(sizeof(QCPGraphData)));
    }
    return 0;
}
