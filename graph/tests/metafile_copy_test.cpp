// The graph copied to the clipboard as a metafile: its size, the end-of-paint
// handler, the draw canvas afterwards, a failing paint, and the picture as
// another program sees it (SVG).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include "Clipboard.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "PaintTestSupport.h"
#include "Plotek.h"
#include "testing/TestSupport.h"

#include <vector>

namespace {

// A 300 x 200 graph with one series of 100 points and a title.
std::unique_ptr<TPlotek> MakeCopyGraph() {
    auto g = std::make_unique<TPlotek>();
    g->resize(300, 200);
    g->SetBorderStyle(bsNone);
    TSeries& s = g->Series(1);
    s.SetHoldUpdates(true);
    for (int i = 0; i < 100; ++i) s.AddPoint(i / 99.0, 0.5 + 0.4 * std::sin(i / 9.0));
    s.SetHoldUpdates(false);
    g->Paint();
    return g;
}

QImage Replay(const TMetafile& m) {
    QImage image(m.Width(), m.Height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas c(&image);
    c.StretchDraw(TRect{0, 0, m.Width(), m.Height()}, m);
    return image;
}

// Share of the pixels of `color` in `a` that have a pixel of that colour
// (within `tolerance` per channel) within one pixel in `b`.
double Matched(const QImage& a, const QImage& b, TColor color, int tolerance) {
    const QColor want = ToQColor(color);
    auto near = [&](QColor c) {
        return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
               std::abs(c.blue() - want.blue()) <= tolerance;
    };
    int total = 0, found = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixelColor(x, y) != want) continue;
            ++total;
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx)
                    if (b.rect().contains(x + dx, y + dy) && near(b.pixelColor(x + dx, y + dy))) hit = true;
            found += hit;
        }
    return total == 0 ? 0 : double(found) / total;
}

}  // namespace

TEST(MetafileCopy, PictureHasTheControlsSizeAndItsDrawing) {
    auto g = MakeCopyGraph();
    g->CopyToClipboard();
    ASSERT_TRUE(ClipboardHasMetafile());
    const TMetafile m = GetMetafileFromClipboard();
    EXPECT_EQ(m.Width(), 300);
    EXPECT_EQ(m.Height(), 200);
    EXPECT_EQ(g->DrawCanvas(), &g->Canvas());

    // Replayed, the picture shows the same series as the screen.
    const QImage replay = Replay(m);
    const QImage& screen = g->Image();
    EXPECT_GT(CountPixels(screen, screen.rect(), ColorIs(clGreen)), 300);
    EXPECT_GT(Matched(screen, replay, clGreen, 0), 0.97);
    EXPECT_GT(Matched(replay, screen, clGreen, 0), 0.97);
}

TEST(MetafileCopy, PastedSvgShowsTheSamePicture) {
    auto g = MakeCopyGraph();
    g->CopyToClipboard();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat("image/svg+xml"));
    QSvgRenderer svg(mime->data("image/svg+xml"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 300, 200));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        svg.render(&p, QRectF(0, 0, 300, 200));
    }
    const QImage& screen = g->Image();
    // The renderer smooths edges: colours are compared with some tolerance.
    EXPECT_GT(Matched(screen, image, clGreen, 60), 0.95);
    EXPECT_GT(Matched(screen, image, clBlack, 130), 0.9);  // axes, ticks and labels
}

TEST(MetafileCopy, FailingEndOfPaintHandlerDoesNotStopTheCopy) {
    auto g = MakeCopyGraph();
    int calls = 0;
    TCanvas* seen = nullptr;
    g->OnPaintEnd = [&](void* sender, TCanvas* canvas) {
        EXPECT_EQ(sender, g.get());
        ++calls;
        seen = canvas;
        canvas->Brush().SetColor(clRed);
        canvas->FillRect(TRect{0, 0, 20, 20});  // drawn before the failure
        throw Exception("handler failed");
    };
    QGuiApplication::clipboard()->clear();
    EXPECT_NO_THROW(g->CopyToClipboard());
    EXPECT_EQ(calls, 1);
    EXPECT_NE(seen, &g->Canvas());
    EXPECT_EQ(g->DrawCanvas(), &g->Canvas());
    const QImage replay = Replay(GetMetafileFromClipboard());
    EXPECT_EQ(replay.pixelColor(5, 5), ToQColor(clRed));
}

TEST(MetafileCopy, FailingPaintLeavesTheClipboardAndRestoresTheCanvas) {
    auto g = MakeCopyGraph();
    g->CopyToClipboard();
    const QByteArray before = QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime);
    g->XAxis().StoreRange(1, 1);  // unchecked by the copy: the metrics raise
    try {
        g->CopyToClipboard();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "CalcXMetrics: XMin>=XMax");
    }
    EXPECT_EQ(g->DrawCanvas(), &g->Canvas());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime), before);

    // The graph paints on screen as before.
    g->XAxis().StoreRange(0, 1);
    const QImage earlier = g->Image().copy();
    g->Paint();
    EXPECT_EQ(g->Image(), earlier);
}

TEST(MetafileCopy, RunningOutOfMemoryIsAClearErrorThatChangesNothing) {
    if (!testsupport::InMemoryLimitedChild()) return testsupport::RunInChildWithMemory(48);
    QtUnwindLeaksIgnored unwinding;
    auto g = MakeCopyGraph();
    g->CopyToClipboard();
    const QByteArray before = QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime);
    // The owner's additions outgrow the memory (recorded strokes of 240 kB).
    std::vector<QPoint> stroke;
    for (int i = 0; i < 15000; ++i) stroke.emplace_back(i % 300, (i * 7) % 200);
    g->OnPaintEnd = [&stroke](void*, TCanvas* canvas) {
        for (int i = 0; i < 100000; ++i) canvas->Polyline(stroke);
    };
    testsupport::LimitMemory();
    try {
        g->CopyToClipboard();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not enough memory to copy the graph");
    }
    EXPECT_EQ(g->DrawCanvas(), &g->Canvas());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(PlotekMetafileMime), before);
    g->OnPaintEnd = nullptr;
    EXPECT_NO_THROW(g->CopyToClipboard());
}
