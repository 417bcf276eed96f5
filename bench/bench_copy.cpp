// Copying a big graph to the clipboard: time and resident memory.
//
// The graph is bench::BigGraph (BenchGraph.h), painted once on screen as a
// user would see it before copying; then recorded (TPlotek::RecordMetafile)
// and copied (TPlotek::CopyToClipboard: the private picture, SVG and PNG).
//
//   QT_QPA_PLATFORM=offscreen bench_copy [--points=10000000] [--marks=1]
//       [--series=1] [--painted=1]
//
// --series picks the series and with it the marks (1 filled squares, 2
// circles, 3 diamonds, 4 crosses, 5 hollow squares); --painted=0 copies a
// graph that was never painted.
//
// Figures: time, the peak resident growth over the resident set before the
// step (/proc/self/status VmHWM after a reset), and sizes.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <cstdio>

#include "BenchGraph.h"
#include "BenchMemory.h"
#include "Clipboard.h"
#include "Metafile.h"
#include "Plotek.h"

namespace {

struct Step {
    double ms;
    long long peak;  // bytes over the resident set before the step
};

template <class F>
Step Measure(F&& f) {
    const long long before = bench::StatusBytes("VmRSS");
    bench::ResetPeak();
    QElapsedTimer t;
    t.start();
    f();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return {ms, bench::StatusBytes("VmHWM") - before};
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenUnlessTold();
    QApplication app(argc, argv);
    const long points = bench::Arg(argc, argv, "points", 10000000);
    const bool marks = bench::Arg(argc, argv, "marks", 1) != 0;
    const int series = int(bench::Arg(argc, argv, "series", 1));
    const bool painted = bench::Arg(argc, argv, "painted", 1) != 0;

    const long long rss0 = bench::StatusBytes("VmRSS");
    auto g = bench::BigGraph(points, series);
    g->Series(series).SetShowPoints(marks);
    const long long data = bench::StatusBytes("VmRSS") - rss0;
    const Step cold = Measure([&] {
        if (!painted) g->CopyToClipboard();
    });
    const Step paint = Measure([&] { g->Paint(); });

    qint64 pictureBytes = 0;
    const Step record = Measure([&] { pictureBytes = g->RecordMetafile().Picture().size(); });
    const TMetafile metafile = g->RecordMetafile();
    qint64 svgBytes = 0;
    const Step svg = Measure([&] { svgBytes = MetafileToSvg(metafile).size(); });
    const Step copy = Measure([&] { g->CopyToClipboard(); });
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const qint64 pngBytes = mime ? mime->data(QStringLiteral("image/png")).size() : 0;

    std::printf("points                  %ld (series %d, marks %s)\n", points, series, marks ? "shown" : "hidden");
    std::printf("graph data (resident)   %.1f MB\n", bench::Mb(data));
    if (!painted)
        std::printf("copy before any paint   %.1f ms, peak +%.1f MB\n", cold.ms, bench::Mb(cold.peak));
    std::printf("paint on screen         %.1f ms, peak +%.1f MB\n", paint.ms, bench::Mb(paint.peak));
    std::printf("record picture          %.1f ms, peak +%.1f MB, picture %.3f MB\n", record.ms,
                bench::Mb(record.peak), bench::Mb(pictureBytes));
    std::printf("SVG of the picture      %.1f ms, peak +%.1f MB, SVG %.3f MB\n", svg.ms, bench::Mb(svg.peak),
                bench::Mb(svgBytes));
    std::printf("CopyToClipboard         %.1f ms, peak +%.1f MB (PNG %.3f MB)\n", copy.ms, bench::Mb(copy.peak),
                bench::Mb(pngBytes));
    return 0;
}
