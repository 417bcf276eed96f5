// The canvas on raster images with a device pixel ratio other than 1: lines
// re-rasterised in device pixels as bands as wide as the ratio, meeting the
// raster engine's fills; and antialiased drawing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "Canvas.h"

namespace {

// A white image of logical size w x h at the ratio.
QImage ImageAt(double ratio, int w = 40, int h = 40) {
    QImage image(QSize(int(w * ratio + 0.5), int(h * ratio + 0.5)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// Draws on a fresh image, with the canvas's own painter (the direct pixel
// path) or through an outer painter (the painter path).
QImage Drawn(double ratio, const std::function<void(TCanvas&)>& draw, bool outerPainter = false) {
    QImage image = ImageAt(ratio);
    if (outerPainter) {
        QPainter painter(&image);
        TCanvas canvas;
        canvas.Begin(&painter);
        draw(canvas);
        canvas.End();
    } else {
        TCanvas canvas(&image);
        draw(canvas);
        canvas.End();
    }
    return image;
}

int Painted(const QImage& image, int column) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += image.pixel(column, y) != 0xFFFFFFFFu;
    return n;
}

class CanvasAtRatio : public ::testing::TestWithParam<double> {};

// A horizontal or vertical line covers exactly the device pixels of the
// logical pixels it covers: the same as a fill of them, not shifted.
TEST_P(CanvasAtRatio, LinesCoverTheDevicePixelsOfTheirLogicalPixels) {
    const double r = GetParam();
    struct Case {
        const char* name;
        QPoint a, b;
        TRect fill;
    };
    for (const Case& c : {Case{"horizontal", {3, 7}, {21, 7}, {3, 7, 21, 8}},
                          Case{"vertical", {9, 30}, {9, 4}, {9, 5, 10, 31}},
                          Case{"leftwards", {25, 11}, {5, 11}, {6, 11, 26, 12}}}) {
        const QImage line = Drawn(r, [&](TCanvas& cv) {
            cv.MoveTo(c.a.x(), c.a.y());
            cv.LineTo(c.b.x(), c.b.y());
        });
        const QImage fill = Drawn(r, [&](TCanvas& cv) {
            cv.Brush().SetColor(clBlack);
            cv.FillRect(c.fill);
        });
        EXPECT_EQ(line, fill) << c.name << " at " << r;
    }
}

// Every drawing gives the same pixels through the direct pixel path and
// through the painter, whose fills are the raster engine's own.
TEST_P(CanvasAtRatio, DirectPixelsMatchThePainter) {
    const double r = GetParam();
    auto draw = [](TCanvas& cv) {
        const QPoint path[] = {{2, 3}, {30, 9}, {12, 35}, {13, 36}, {38, 1}, {38, 20}};
        cv.Polyline(path);
        cv.Pen().SetColor(clRed);
        cv.Brush().SetColor(clYellow);
        cv.Rectangle(5, 5, 17, 13);
        cv.Rectangle(20, 22, 21, 30);
        const QPoint diamond[] = {{25, 26}, {29, 30}, {25, 34}, {21, 30}};
        cv.Polygon(diamond);
        cv.Pen().SetStyle(psDash);
        cv.Pen().SetColor(clBlue);
        const QPoint dashed[] = {{1, 38}, {39, 28}};
        cv.Polyline(dashed);
        cv.SetClipRect(TRect{10, 10, 30, 30});
        cv.Pen().SetStyle(psSolid);
        const QPoint clipped[] = {{0, 12}, {39, 29}};
        cv.Polyline(clipped);
    };
    EXPECT_EQ(Drawn(r, draw), Drawn(r, draw, true)) << r;
}

// Lines are re-rasterised in device pixels: a diagonal line is a band as
// wide as the ratio in every device column it crosses, not the 1x staircase
// blown up.
TEST(CanvasAtRatio2, DiagonalLineIsABandAsWideAsTheRatio) {
    auto draw = [](TCanvas& cv) {
        const QPoint path[] = {{2, 4}, {35, 17}};
        cv.Polyline(path);
    };
    const QImage one = Drawn(1, draw);
    const QImage two = Drawn(2, draw);
    const QImage doubled = one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_NE(two, doubled);
    for (int x = 4; x < 70; ++x) EXPECT_EQ(Painted(two, x), 2) << x;
    EXPECT_EQ(Painted(two, 70), 0);  // the end point is not painted
}

// An inverting focus rectangle drawn twice restores every device pixel.
TEST_P(CanvasAtRatio, FocusRectDrawnTwiceRestoresThePicture) {
    const double r = GetParam();
    auto draw = [](TCanvas& cv) {
        cv.Brush().SetColor(clTeal);
        cv.FillRect(TRect{4, 4, 20, 16});
    };
    const QImage before = Drawn(r, draw);
    const QImage after = Drawn(r, [&](TCanvas& cv) {
        draw(cv);
        cv.DrawFocusRect(TRect{2, 3, 30, 25});
        cv.DrawFocusRect(TRect{2, 3, 30, 25});
    });
    EXPECT_EQ(before, after);
}

// Lines given in device pixels: the 1-pixel rule in device pixels, each
// pixel a square as wide as the ratio (rounded), cut at the clip; the picture
// does not depend on how the path is split or in what order its pieces come,
// and the painter path paints what the direct pixel path paints.
TEST_P(CanvasAtRatio, DevicePolylineIsTheOnePixelRuleWidened) {
    const double r = GetParam();
    const int w = std::max(1, int(std::lround(r)));
    const QImage across = Drawn(r, [](TCanvas& cv) {
        const QPoint path[] = {{10, 10}, {30, 10}};
        cv.DevicePolyline(path);
    });
    QImage box = ImageAt(r);
    {
        QPainter p(&box);
        p.resetTransform();
        p.scale(1 / r, 1 / r);  // device pixels
        p.fillRect(QRectF(10, 10, 20 - 1 + w, w), Qt::black);
    }
    EXPECT_EQ(across, box) << r;

    const QPoint path[] = {{3, 70}, {41, 12}, {42, 12}, {42, 40}, {60, 41}, {90, 2}, {5, 5}};
    auto clipped = [](TCanvas& cv) { cv.SetClipRect(TRect{8, 4, 33, 30}); };
    const QImage whole = Drawn(r, [&](TCanvas& cv) {
        clipped(cv);
        cv.DevicePolyline(path);
    });
    const QImage pieces = Drawn(r, [&](TCanvas& cv) {
        clipped(cv);
        for (std::size_t i = std::size(path) - 1; i-- > 0;) cv.DevicePolyline(std::span(path + i, 2));
    });
    EXPECT_EQ(whole, pieces) << r;
    EXPECT_EQ(whole, Drawn(r, [&](TCanvas& cv) {
                  clipped(cv);
                  cv.DevicePolyline(path);
              }, true)) << r;
    // Nothing outside the clip's device pixels.
    const int left = int(std::floor(8 * r + 0.5)), right = int(std::floor(33 * r + 0.5));
    for (int x : {left - 1, right}) EXPECT_EQ(Painted(whole, x), 0) << x << " at " << r;
    EXPECT_GT(Painted(whole, left), 0) << r;
}

INSTANTIATE_TEST_SUITE_P(Ratios, CanvasAtRatio, ::testing::Values(1.0, 1.25, 1.5, 2.0));

// Antialiased lines go through the pixel centres: a vertical 1-pixel line
// stays one crisp column, a diagonal one has partly covered pixels.
TEST(CanvasAntialiased, LinesThroughPixelCentresWithPartialCoverage) {
    auto line = [](QPoint a, QPoint b) {
        return Drawn(1, [=](TCanvas& cv) {
            cv.SetAntialiased(true);
            const QPoint path[] = {a, b};
            cv.Polyline(path);
        });
    };
    const QImage vertical = line({10, 5}, {10, 30});
    EXPECT_EQ(vertical.pixel(10, 15), 0xFF000000u);
    EXPECT_EQ(vertical.pixel(9, 15), 0xFFFFFFFFu);
    EXPECT_EQ(vertical.pixel(11, 15), 0xFFFFFFFFu);
    const QImage diagonal = line({2, 3}, {37, 20});
    int partial = 0;
    for (int y = 0; y < diagonal.height(); ++y)
        for (int x = 0; x < diagonal.width(); ++x) {
            const int g = qGray(diagonal.pixel(x, y));
            partial += g > 20 && g < 235;
        }
    EXPECT_GT(partial, 30);
    // Off, the same line has only black and white.
    const QImage aliased = Drawn(1, [](TCanvas& cv) {
        const QPoint path[] = {{2, 3}, {37, 20}};
        cv.Polyline(path);
    });
    for (int y = 0; y < aliased.height(); ++y)
        for (int x = 0; x < aliased.width(); ++x)
            ASSERT_TRUE(aliased.pixel(x, y) == 0xFF000000u || aliased.pixel(x, y) == 0xFFFFFFFFu);
}

}  // namespace
