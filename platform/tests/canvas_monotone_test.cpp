// TCanvas::MonotonePolyline against Polyline: the same pixels for polylines
// whose X never decreases (and for any other), whatever the steps, the clip
// and the pen.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <random>
#include <vector>

#include "Canvas.h"

namespace {

constexpr int kW = 140, kH = 40;  // rows wider than two 64-pixel words
constexpr int kFar = 20000;  // as far as the series code hands points over

using Points = std::vector<QPoint>;

// Steps drawn from two distributions, starting left of the image.
Points Steps(std::mt19937& rng, int count, int dxLo, int dxHi, int dyLo, int dyHi, int x0 = -3) {
    std::uniform_int_distribution<int> dx(dxLo, dxHi), dy(dyLo, dyHi);
    Points pts{{x0, kH / 2}};
    for (int i = 0; i < count; ++i) pts.emplace_back(pts.back().x() + dx(rng), pts.back().y() + dy(rng));
    return pts;
}

// First, top, bottom and last per column: what the series' reduced lines look like.
Points Reduced(std::mt19937& rng, int spread, bool far) {
    std::uniform_int_distribution<int> y(kH / 2 - spread, kH / 2 + spread), farY(0, 9);
    Points pts;
    if (far) pts.emplace_back(-kFar, -kFar);
    for (int x = -2; x < kW + 2; ++x) {
        const int a = y(rng), b = y(rng), c = y(rng), d = y(rng);
        pts.insert(pts.end(), {{x, a}, {x, std::min({a, b, c, d})}, {x, std::max({a, b, c, d})}, {x, d}});
        if (far && farY(rng) == 0) pts.emplace_back(x, farY(rng) < 5 ? -kFar : kFar);
    }
    if (far) pts.emplace_back(kFar, kFar);
    return pts;
}

struct Shape {
    const char* name;
    std::function<Points(std::mt19937&)> make;
};

const Shape kShapes[] = {
    {"reduced columns", [](std::mt19937& r) { return Reduced(r, 12, false); }},
    {"reduced columns, far points", [](std::mt19937& r) { return Reduced(r, 25, true); }},
    {"steep", [](std::mt19937& r) { return Steps(r, 120, 0, 1, -30, 30); }},
    {"flat", [](std::mt19937& r) { return Steps(r, 150, 0, 2, -1, 1); }},
    {"small steps", [](std::mt19937& r) { return Steps(r, 300, 0, 1, -3, 3); }},
    {"|dy| of 0 to 2 only, one column on", [](std::mt19937& r) { return Steps(r, 100, 1, 1, -2, 2); }},
    {"wide jumps", [](std::mt19937& r) { return Steps(r, 40, 0, 5, -12, 12); }},
    {"repeats", [](std::mt19937& r) { return Steps(r, 300, 0, 1, 0, 1); }},
    {"far outside and back",
     [](std::mt19937&) {
         return Points{{-kFar, kH / 2}, {-1, -kFar}, {0, kFar}, {0, 5}, {1, kFar}, {2, -kFar}, {3, 7},
                       {4, 30},     {5, 3},      {5, 3},    {5, 39}, {6, -1}, {kW, kH}, {kFar, -kFar}};
     }},
    {"one point", [](std::mt19937&) { return Points{{10, 10}}; }},
    {"one point repeated", [](std::mt19937&) { return Points{{10, 10}, {10, 10}, {10, 10}}; }},
    {"one vertical segment", [](std::mt19937&) { return Points{{10, 3}, {10, 30}}; }},
    // Not monotone: drawn as Polyline draws it all the same.
    {"backwards too", [](std::mt19937& r) { return Steps(r, 150, -3, 3, -6, 6, kW / 2); }},
};

struct Target {
    const char* name;
    QImage::Format format;
    bool clip;
    TRect clipRect;
};

const Target kTargets[] = {
    {"RGB32", QImage::Format_RGB32, false, {}},
    {"ARGB32 premultiplied, clipped inside", QImage::Format_ARGB32_Premultiplied, true, TRect{7, 5, kW - 9, kH - 6}},
    {"ARGB32, clip beyond the image", QImage::Format_ARGB32, true, TRect{-10, 3, kW + 10, kH + 20}},
    {"clipped to one column", QImage::Format_RGB32, true, TRect{12, 0, 13, kH}},
    {"clipped to 128 columns", QImage::Format_RGB32, true, TRect{5, 3, 133, kH - 2}},
};

// The target's image painted by draw, in a navy pen.
QImage Painted(const Target& target, const std::function<void(TCanvas&)>& draw) {
    QImage image(kW, kH, target.format);
    image.fill(Qt::yellow);
    TCanvas canvas(&image);
    canvas.Pen().SetColor(clNavy);
    if (target.clip) canvas.SetClipRect(target.clipRect);
    draw(canvas);
    canvas.End();
    return image;
}

QImage Drawn(const Target& target, const Points& pts, bool monotone,
             const std::function<void(TCanvas&)>& setUp = nullptr) {
    return Painted(target, [&](TCanvas& canvas) {
        if (setUp) setUp(canvas);
        if (monotone)
            canvas.MonotonePolyline(pts);
        else
            canvas.Polyline(pts);
    });
}

}  // namespace

TEST(CanvasMonotone, SamePixelsAsPolyline) {
    std::mt19937 rng(2024);
    for (const Shape& shape : kShapes)
        for (int round = 0; round < 20; ++round) {
            const Points pts = shape.make(rng);
            for (const Target& target : kTargets) {
                const QImage full = Drawn(target, pts, false);
                EXPECT_TRUE(full == Drawn(target, pts, true)) << shape.name << ", round " << round << ", " << target.name;
            }
        }
}

// Every short segment after and before a vertical one, in both directions:
// the tie and short cases of the one-column-on rule one by one.
TEST(CanvasMonotone, EveryShortStep) {
    const Target& target = kTargets[0];
    for (int dx = 0; dx <= 3; ++dx)
        for (int dy = -7; dy <= 7; ++dy)
            for (int before = -3; before <= 3; ++before)
                for (int after = -3; after <= 3; ++after) {
                    const Points pts{{20, 20 - before}, {20, 20}, {20 + dx, 20 + dy}, {20 + dx, 20 + dy + after}};
                    EXPECT_TRUE(Drawn(target, pts, false) == Drawn(target, pts, true))
                        << "dx " << dx << ", dy " << dy << ", before " << before << ", after " << after;
                }
}

// Pens and devices the column runs do not take: drawn by Polyline.
TEST(CanvasMonotone, OtherPensAndDevicesDrawAsPolyline) {
    std::mt19937 rng(7);
    const Points pts = Reduced(rng, 15, false);
    const std::pair<const char*, std::function<void(TCanvas&)>> variants[] = {
        {"dashed", [](TCanvas& c) { c.Pen().SetStyle(psDot); }},
        {"wide", [](TCanvas& c) { c.Pen().SetWidth(3); }},
        {"antialiased", [](TCanvas& c) { c.SetAntialiased(true); }},
        {"half transparent", [](TCanvas& c) { c.Painter()->setOpacity(0.5); }},
        {"clear", [](TCanvas& c) { c.Pen().SetStyle(psClear); }},
    };
    for (const auto& [name, setUp] : variants) {
        const QImage full = Drawn(kTargets[0], pts, false, setUp);
        EXPECT_TRUE(full == Drawn(kTargets[0], pts, true, setUp)) << name;
    }
    // Another pixel format (no direct pixels) and a device pixel ratio of 2.
    for (const double ratio : {1.0, 2.0}) {
        QImage a(kW * int(ratio), kH * int(ratio), ratio == 1.0 ? QImage::Format_RGB16 : QImage::Format_RGB32);
        a.setDevicePixelRatio(ratio);
        a.fill(Qt::white);
        QImage b = a.copy();
        for (QImage* image : {&a, &b}) {
            TCanvas canvas(image);
            if (image == &a)
                canvas.Polyline(pts);
            else
                canvas.MonotonePolyline(pts);
        }
        EXPECT_TRUE(a == b) << "ratio " << ratio;
        QImage blank = a.copy();
        blank.fill(Qt::white);
        EXPECT_FALSE(a == blank) << "ratio " << ratio;
    }
}

// The runs a MonotonePolyline kept paint the same pixels again, in the pen
// of the time, and only on the rows and visible area they were made for.
TEST(CanvasMonotone, KeptRunsPaintTheSamePixelsAgain) {
    std::mt19937 rng(99);
    for (const Shape& shape : kShapes)
        for (const Target& target : kTargets) {
            const Points pts = shape.make(rng);
            TCanvas::TColumnRuns runs;
            Drawn(target, pts, true, [&](TCanvas& c) {
                c.MonotonePolyline(pts, &runs);  // drawn twice: the same pixels
            });
            ASSERT_TRUE(runs.valid || pts.size() < 2) << shape.name << ", " << target.name;
            if (!runs.valid) continue;
            auto repainted = [&](const std::function<void(TCanvas&)>& setUp, bool& painted) {
                return Painted(target, [&](TCanvas& canvas) {
                    canvas.Pen().SetColor(clMaroon);
                    if (setUp) setUp(canvas);
                    painted = canvas.RepaintColumnRuns(runs);
                });
            };
            // The second repaint regroups the pixels by rows, later ones use that.
            const QImage full = Drawn(target, pts, false, [](TCanvas& c) { c.Pen().SetColor(clMaroon); });
            bool painted = false;
            for (const char* which : {"first", "second", "third"}) {
                const QImage again = repainted(nullptr, painted);
                EXPECT_TRUE(painted);
                EXPECT_TRUE(again == full) << shape.name << ", " << target.name << ", " << which << " repaint";
            }
            // Another visible area, another pen: nothing painted.
            QImage untouched(kW, kH, target.format);
            untouched.fill(Qt::yellow);
            for (const auto& setUp : std::initializer_list<std::function<void(TCanvas&)>>{
                     [](TCanvas& c) { c.SetClipRect(TRect{1, 2, kW - 3, kH - 4}); },
                     [](TCanvas& c) { c.Pen().SetStyle(psDash); }, [](TCanvas& c) { c.Pen().SetWidth(2); }}) {
                EXPECT_TRUE(repainted(setUp, painted) == untouched) << shape.name << ", " << target.name;
                EXPECT_FALSE(painted);
            }
        }
    // A wider image with the same visible area takes the runs, repaint after
    // repaint, and so does the first width again; one whose visible area
    // differs does not. A record made where the runs do not apply is not
    // valid.
    const Target& clipped = kTargets[1];
    const Points pts = Reduced(rng, 10, false);
    TCanvas::TColumnRuns runs;
    Drawn(clipped, pts, true, [&](TCanvas& c) { c.MonotonePolyline(pts, &runs); });
    for (const int width : {kW + 5, kW + 5, kW + 5, kW, kW - 10}) {
        QImage a(width, kH, clipped.format), b(width, kH, clipped.format);
        a.fill(Qt::white);
        b.fill(Qt::white);
        TCanvas ca(&a), cb(&b);
        ca.SetClipRect(clipped.clipRect);
        cb.SetClipRect(clipped.clipRect);
        ca.Polyline(pts);
        EXPECT_EQ(cb.RepaintColumnRuns(runs), width >= kW) << width;
        ca.End();
        cb.End();
        if (width >= kW) {
            EXPECT_TRUE(a == b) << width;
        }
    }
    Drawn(kTargets[0], pts, true, [&](TCanvas& c) {
        c.Pen().SetStyle(psDot);
        c.MonotonePolyline(pts, &runs);
    });
    EXPECT_FALSE(runs.valid);
}
