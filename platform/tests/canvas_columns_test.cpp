// TCanvas::PolylineByColumns against Polyline: the same pixels for styled
// 1-pixel lines whatever the data, the brush, the clip and the device pixel
// ratio.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <random>
#include <vector>

#include "Canvas.h"

namespace {

// Logical size; Drawn multiplies it by the device pixel ratio.
constexpr int kW = 70, kH = 60;

// Points in X order, several per column, as a series' mapped points are.
struct Shape {
    const char* name;
    // Takes the shared generator; shapes with a fixed pattern ignore it.
    std::function<std::vector<QPoint>(std::mt19937&)> make;
};

// Adds perColumn points for each x from `from` up to but not including `to`, moving y by at most
// step each time. Neither coordinate is held inside the image, which is how the off-image cases
// arise; a step of 0 repeats y = 30 throughout.
std::vector<QPoint> Walk(std::mt19937& rng, int perColumn, int step, int from, int to) {
    std::uniform_int_distribution<int> d(-step, step);
    std::vector<QPoint> pts;
    int y = kH / 2;
    for (int x = from; x < to; ++x)
        for (int k = 0; k < perColumn; ++k) {
            y += d(rng);
            pts.emplace_back(x, y);
        }
    return pts;
}

const Shape kShapes[] = {
    {"random walk", [](std::mt19937& r) { return Walk(r, 40, 2, -3, kW + 3); }},
    {"walk beyond the edges", [](std::mt19937& r) { return Walk(r, 30, 9, -8, kW + 8); }},
    {"noise over the whole height",
     [](std::mt19937& r) {
         // Reaches 5 rows past the top and bottom, so strokes also start or end outside the image.
         std::uniform_int_distribution<int> y(-5, kH + 5);
         std::vector<QPoint> pts;
         for (int x = 0; x < kW; ++x)
             for (int k = 0; k < 25; ++k) pts.emplace_back(x, y(r));
         return pts;
     }},
    {"steep, two per column",
     [](std::mt19937& r) {
         std::uniform_int_distribution<int> y(0, kH);
         std::vector<QPoint> pts;
         // Only every third column has points, so the segments joining them cross columns that
         // have none.
         for (int x = 0; x < kW; x += 3) pts.insert(pts.end(), {{x, y(r)}, {x, y(r)}});
         return pts;
     }},
    {"flat with repeats", [](std::mt19937& r) { return Walk(r, 50, 0, 0, kW); }},
    {"long strokes, phase over many columns",
     [](std::mt19937&) {
         std::vector<QPoint> pts;
         // Each column gets a long stroke down and one back up, for x = 0 from row 3 to 56 and
         // then to 10. The row offsets vary with x, so the dash pattern meets each column at a
         // different phase.
         for (int x = 0; x < kW; ++x) pts.insert(pts.end(), {{x, 3 + x % 5}, {x, kH - 4 - x % 7}, {x, 10 + x % 3}});
         return pts;
     }},
    // Up and down by whole periods: the same rows stay dark in every stroke,
    // so a column never fills.
    {"back and forth by periods",
     [](std::mt19937&) {
         std::vector<QPoint> pts;
         for (int x = 5; x < 40; ++x)
             for (int k = 0; k < 20; ++k) pts.emplace_back(x, k % 2 ? 34 : 10);
         return pts;
     }},
    {"one column",
     [](std::mt19937& r) {
         std::uniform_int_distribution<int> y(0, kH);
         std::vector<QPoint> pts;
         for (int k = 0; k < 200; ++k) pts.emplace_back(20, y(r));
         return pts;
     }},
};

// Draws pts with one of the two methods on a fresh image. Yellow ground, navy pen and red back
// colour keep dashes, filled gaps and untouched pixels distinguishable, so a difference in any of
// them shows.
QImage Drawn(double ratio, TPenStyle style, bool solidBrush, bool clip, const std::vector<QPoint>& pts,
             bool byColumns) {
    // Adding 0.5 rounds to the nearest pixel: 70 at ratio 1.25 is 87.5 and gives 88.
    QImage image(QSize(int(kW * ratio + 0.5), int(kH * ratio + 0.5)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::yellow);
    TCanvas canvas(&image);
    canvas.Pen().SetStyle(style);
    canvas.Pen().SetColor(clNavy);
    canvas.SetBackColor(clRed);
    if (!solidBrush) canvas.Brush().SetStyle(bsClear);
    if (clip) canvas.SetClipRect(TRect{7, 5, kW - 9, kH - 6});
    if (byColumns)
        canvas.PolylineByColumns(pts);
    else
        canvas.Polyline(pts);
    // Drawing has to end before the image is returned, because the canvas itself is destroyed only
    // after the return value is made.
    canvas.End();
    return image;
}

}  // namespace

TEST(CanvasColumns, SamePixelsAsPolyline) {
    // The fixed seed repeats the same data on each run. One generator serves all shapes in turn,
    // so adding or reordering a random shape changes the data of those after it.
    std::mt19937 rng(99);
    for (const Shape& shape : kShapes) {
        // Made once per shape, so both methods receive identical points in all 64 combinations of
        // ratio, style, brush and clip.
        const std::vector<QPoint> pts = shape.make(rng);
        for (double ratio : {1.0, 1.25, 1.5, 2.0})
            for (TPenStyle style : {psDash, psDot, psDashDot, psDashDotDot})
                for (bool solidBrush : {true, false})
                    for (bool clip : {false, true}) {
                        const QImage full = Drawn(ratio, style, solidBrush, clip, pts, false);
                        const QImage columns = Drawn(ratio, style, solidBrush, clip, pts, true);
                        EXPECT_TRUE(full == columns) << shape.name << ", ratio " << ratio << ", style " << int(style)
                                                     << (solidBrush ? ", gaps filled" : ", clear gaps")
                                                     << (clip ? ", clipped" : "");
                    }
    }
}

TEST(CanvasColumns, OtherPensAndDevicesDrawAsPolyline) {
    // A solid pen, a wide pen and an antialiased canvas take the plain path.
    std::mt19937 rng(5);
    const std::vector<QPoint> pts = Walk(rng, 20, 3, 0, kW);
    // Variant 0 is a solid 1-pixel pen, 1 a dashed pen 3 wide, and 2 a dashed 1-pixel pen with
    // antialiasing.
    for (int variant = 0; variant < 3; ++variant) {
        QImage a(kW, kH, QImage::Format_RGB32), b(kW, kH, QImage::Format_RGB32);
        a.fill(Qt::white);
        b.fill(Qt::white);
        // Each canvas goes out of scope at the end of its pass, before the images are compared.
        for (QImage* image : {&a, &b}) {
            TCanvas canvas(image);
            canvas.Pen().SetStyle(variant == 0 ? psSolid : psDash);
            canvas.Pen().SetWidth(variant == 1 ? 3 : 1);
            canvas.SetAntialiased(variant == 2);
            if (image == &a)
                canvas.Polyline(pts);
            else
                canvas.PolylineByColumns(pts);
        }
        EXPECT_TRUE(a == b) << "variant " << variant;
        // Two empty images would also be equal, so this makes sure that something was drawn.
        QImage blank(kW, kH, QImage::Format_RGB32);
        blank.fill(Qt::white);
        EXPECT_FALSE(a == blank) << "variant " << variant;
    }
}
