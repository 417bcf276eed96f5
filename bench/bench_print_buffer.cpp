// The print buffer's memory: what one page of a big graph costs, and the
// peak of printing many such pages to a PDF file.
//
// The picture is the demo's first graph (390 x 306) with one series of N
// points (x = 0 .. N-1, y a random walk from std::mt19937(12345)), recorded
// as the graph's copy records it. Every page gets a deep copy of it, so that
// no page shares another's data.
//
//   QT_QPA_PLATFORM=offscreen bench_print_buffer [--pages=1000] [--points=1000000]
//
// Figures (bytes are resident set, from /proc/self/status):
//   picture      the recorded picture's own size
//   per page     resident growth per page placed, over all pages
//   sheet        the composed sheet of one page (a copy of its pictures),
//                kept per printed page before, now once for the buffer
//   print peak   peak resident growth while printing every page to PDF (and
//                the process's whole resident peak meanwhile), with the time
//                per page and the file size per page
//   browsing     resident growth per page after showing every page in the
//                preview at page width in a 1600 x 1181 window
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPicture>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "BenchGraph.h"
#include "BenchMemory.h"
#include "Metafile.h"
#include "Plotek.h"
#include "Print_preview.h"
#include "Printer.h"

namespace {

std::unique_ptr<TMetafile> GraphPicture(long points) {
    auto g = bench::BigGraph(points);
    auto mf = std::make_unique<TMetafile>(g->width(), g->height());
    {
        TMetafileCanvas recording(*mf);
        TCanvas* own = g->SetDrawCanvas(&recording);
        g->PaintGraph();
        g->SetDrawCanvas(own);
        recording.End();
    }
    return mf;
}

// A copy with data of its own.
std::unique_ptr<TMetafile> DeepCopy(const TMetafile& mf) {
    QPicture data;
    data.setData(mf.Picture().data(), mf.Picture().size());
    auto copy = std::make_unique<TMetafile>(mf.Width(), mf.Height());
    copy->SetPicture(data);
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenUnlessTold();
    QApplication app(argc, argv);
    const long pages = bench::Arg(argc, argv, "pages", 1000);
    const long points = bench::Arg(argc, argv, "points", 1000000);

    TPrinter& printer = Printer();
    printer.SetPrinterIndex(int(printer.Printers().indexOf(TPrinter::PdfPrinterName())));
    printer.SetOrientation(poLandscape);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    printer.SetOutputFileName(pdf);

    const auto picture = GraphPicture(points);
    const qint64 pictureBytes = picture->Picture().size();

    TPrintout buffer;
    const long long rss0 = bench::StatusBytes("VmRSS");
    for (long p = 1; p <= pages; ++p) buffer.AddMetafile(std::int32_t(p), DeepCopy(*picture), 1.0, 3.0);
    const long long perPage = (bench::StatusBytes("VmRSS") - rss0) / pages;

    // Composing a page for its own sake (as the page setup sample does): one
    // sheet, dropped again before printing.
    const qint64 sheetBytes = buffer.PageMetafile(1)->Picture().size();
    buffer.Pages[0]->FMetaFile.reset();
    long composed = 0;

    // The status panel shows the progress: the preview window is there.
    TPrintPreview_form& form = buffer.Form();
    int statusPaints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter(&statusPaints);
    form.show();
    QApplication::processEvents();
    form.Panel2->installEventFilter(&counter);

    const long long before = bench::StatusBytes("VmRSS");
    bench::ResetPeak();
    QElapsedTimer t;
    t.start();
    buffer.PrintAll();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const long long processPeak = bench::StatusBytes("VmHWM");
    const long long peak = processPeak - before;
    composed = 0;
    for (const auto& page : buffer.Pages) composed += page->FMetaFile != nullptr;
    const qint64 fileBytes = QFileInfo(pdf).size();
    const int printStatusPaints = statusPaints;

    // Looking through every page in the preview at page width in a big
    // window: each page's views paint once; what stays per page is measured.
    form.resize(1600, 1181);
    form.WidthButtonClick();
    QApplication::processEvents();
    const long long browse0 = bench::StatusBytes("VmRSS");
    for (long p = 1; p <= pages; ++p) {
        buffer.ShowPage(std::int32_t(p));
        QApplication::processEvents();
    }
    const long long browsed = (bench::StatusBytes("VmRSS") - browse0) / pages;
    const QSize view = buffer.Pages[0]->FControls[0]->size();

    std::printf("points per graph        %ld\n", points);
    std::printf("pages                   %ld\n", pages);
    std::printf("picture                 %.3f MB\n", bench::Mb(pictureBytes));
    std::printf("per page (resident)     %.3f MB\n", bench::Mb(perPage));
    std::printf("sheet of one page       %.3f MB (pages holding a composed sheet after printing: %ld)\n", bench::Mb(sheetBytes), composed);
    std::printf("print peak (resident)   %.1f MB over %.1f MB before (process peak %.1f MB)\n", bench::Mb(peak),
                bench::Mb(before), bench::Mb(processPeak));
    std::printf("print time              %.2f ms per page\n", ms / double(pages));
    std::printf("PDF file                %.3f MB per page\n", bench::Mb(fileBytes) / double(pages));
    std::printf("status paints           %d (one per page expected: %ld)\n", printStatusPaints, pages);
    std::printf("browsing all pages      %.3f MB per page kept (a %d x %d view's picture: %.3f MB)\n", bench::Mb(browsed),
                view.width(), view.height(), bench::Mb(4LL * view.width() * view.height()));
    return 0;
}
