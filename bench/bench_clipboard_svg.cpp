// Reading a foreign SVG from the clipboard: drawings of N megabytes of small
// rectangles (N = 1 and 15 are read and rendered into a metafile; 80, above
// the 16 MB cap, is refused before it is parsed).
//
//   QT_QPA_PLATFORM=offscreen bench_clipboard_svg
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>

#include "BenchGraph.h"
#include "Clipboard.h"
#include "Exceptions.h"

namespace {

QByteArray Drawing(qsizetype megabytes) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\" viewBox=\"0 0 400 300\">";
    const QByteArray rect = "<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" fill=\"#ff0000\"/>";
    svg.reserve(megabytes * 1024 * 1024 + 64);
    while (svg.size() < megabytes * 1024 * 1024) svg += rect;
    return svg + "</svg>";
}

void BM_ForeignSvg(benchmark::State& state) {
    const QByteArray svg = Drawing(state.range(0));
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(MetafileFromForeignSvg(svg));
        } catch (const Exception&) {
            refused = true;
        }
    }
    state.SetLabel(refused ? "refused" : "read");
}

}  // namespace

BENCHMARK(BM_ForeignSvg)->Arg(1)->Arg(15)->Arg(80)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
