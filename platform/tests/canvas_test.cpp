/*
 * Draws into small white images through TCanvas and compares the pixels that changed, their
 * colours or their bounding box with exact expectations. Some tests run the same drawing twice,
 * once with the canvas on its own image and once through a caller's QPainter, and require
 * identical pictures. The text tests share a fixture that opens the canvas and sets font and
 * colours first. Clipping and the integer extremes are also exercised on SVG output, and the
 * extremes on a recorded metafile that is then replayed. Where output is only complete once
 * painting has ended, the canvas is closed by End() or by leaving its scope before the result is
 * read.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "Metafile.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// The white background is what Painted() takes as untouched, so tests that use both have to draw
// in other colours.
QImage WhiteImage(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(Qt::white);
    return image;
}

// Collects every pixel that is not opaque white. pixel() converts to ARGB whatever the image's
// format, so one comparison serves them all. A set ignores drawing order, and it cannot tell a
// pixel painted twice from one painted once.
PixelSet Painted(const QImage& image) {
    PixelSet s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu) s.insert({x, y});
    return s;
}

// The match is exact, alpha included, so colours built with qRgb() match opaque pixels only.
std::vector<Pixel> PixelsOfColor(const QImage& image, QRgb color) {
    std::vector<Pixel> v;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color) v.push_back({x, y});
    return v;
}

// Unites one-pixel rectangles. The null rectangle it starts from adds nothing to the union, and it
// is also the result for an empty set. Expected values are QRect(x, y, width, height), whereas
// Rect() takes left, top, right, bottom.
QRect Bounds(const PixelSet& s) {
    QRect r;
    for (const Pixel& p : s) r |= QRect(p.first, p.second, 1, 1);
    return r;
}

// ------------------------------------------------------------------ lines

struct LineCase {
    const char* name;
    QPoint from, to;
    // The exact set of painted pixels; empty when the line must paint nothing.
    PixelSet expected;
};

TEST(CanvasLines, LineToPaintsNearestPixelsWithoutEndPoint) {
    // Lines are half-open: the start pixel is painted, the end pixel is not, so a line of zero
    // length paints nothing. The steep case has one pixel per row: x = 5 - 2y / 5 gives 5, 4.6,
    // 4.2, 3.8 and 3.4 for rows 0 to 4, which round to 5, 5, 4, 4 and 3.
    const LineCase cases[] = {
        {"horizontal", {2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"horizontal leftwards", {6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {"vertical upwards", {4, 8}, {4, 5}, {{4, 8}, {4, 7}, {4, 6}}},
        {"diagonal", {1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
        // y = x / 2: the halves at x = 1 and x = 3 go to the smaller row.
        {"shallow with ties", {0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"shallow with ties reversed", {4, 2}, {0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        // y = 2x / 7 rounds to the nearest row (0.57 -> 1 at x = 2).
        {"shallow", {0, 0}, {7, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}}},
        {"steep", {5, 0}, {3, 5}, {{5, 0}, {5, 1}, {4, 2}, {4, 3}, {3, 4}}},
        {"single step", {7, 7}, {8, 7}, {{7, 7}}},
        {"zero length", {7, 7}, {7, 7}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = WhiteImage(12, 12);
        TCanvas canvas(&image);
        canvas.MoveTo(c.from.x(), c.from.y());
        canvas.LineTo(c.to.x(), c.to.y());
        // The pen moves to the end point although that pixel stays unpainted; a following LineTo
        // starts there and paints it, so joined lines have neither gaps nor doubled pixels.
        EXPECT_EQ(canvas.PenPos(), c.to);
        canvas.End();
        EXPECT_EQ(Painted(image), c.expected);
    }
}

TEST(CanvasLines, WidthZeroIsOnePixelAndClearPenPaintsNothing) {
    QImage image = WhiteImage(10, 10);
    TCanvas canvas(&image);
    canvas.Pen().SetWidth(0);
    EXPECT_EQ(canvas.Pen().Width(), 1);
    canvas.MoveTo(0, 5);
    canvas.LineTo(10, 5);
    // The second line lies on another row, so anything a clear pen painted would show both in the
    // pixel count and in the bounds.
    canvas.Pen().SetStyle(psClear);
    canvas.MoveTo(0, 2);
    canvas.LineTo(10, 2);
    canvas.End();
    EXPECT_EQ(Painted(image).size(), 10u);
    EXPECT_EQ(Bounds(Painted(image)), QRect(0, 5, 10, 1));
}

TEST(CanvasLines, PolylinePaintsEveryCornerOnceAndLeavesOutTheLastPoint) {
    QImage image = WhiteImage(20, 20);
    TCanvas canvas(&image);
    // The pen is parked off the path so that a move by Polyline would be noticed.
    canvas.MoveTo(15, 15);
    const QPoint pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    canvas.Polyline(pts);
    EXPECT_EQ(canvas.PenPos(), QPoint(15, 15)) << "Polyline does not move the pen";
    canvas.End();
    const PixelSet painted = Painted(image);
    // Three sides of 10 pixels each: every side paints its first corner and leaves the last one to
    // the next side. Only (2, 12), where no side follows, stays white.
    EXPECT_EQ(painted.size(), 30u);
    EXPECT_TRUE(painted.count({2, 2}) && painted.count({12, 2}) && painted.count({12, 12}));
    EXPECT_FALSE(painted.count({2, 12}));
}

TEST(CanvasLines, FarAwayEndsAreCutToTheVisibleArea) {
    QImage image = WhiteImage(50, 30);
    TCanvas canvas(&image);
    canvas.SetClipRect(Rect(10, 0, 40, 30));
    // The two ends are 4,000,000,000 apart, more than a 32-bit int holds, so the line cannot be
    // cut using plain int differences. Columns 10 to 39 remain, 30 pixels.
    canvas.MoveTo(-2000000000, 20);
    canvas.LineTo(2000000000, 20);
    canvas.End();
    EXPECT_EQ(Bounds(Painted(image)), QRect(10, 20, 30, 1));
    EXPECT_EQ(Painted(image).size(), 30u);
}

TEST(CanvasLines, DottedLineFillsGapsWithBackColourOnlyWhileBrushIsSolid) {
    const QRgb back = qRgb(255, 255, 0);
    for (bool solid : {true, false}) {
        SCOPED_TRACE(solid ? "solid brush" : "clear brush");
        QImage image = WhiteImage(30, 5);
        TCanvas canvas(&image);
        canvas.Pen().SetStyle(psDot);
        canvas.SetBackColor(clYellow);
        canvas.Brush().SetStyle(solid ? bsSolid : bsClear);
        canvas.MoveTo(0, 2);
        canvas.LineTo(24, 2);
        canvas.End();
        const auto black = PixelsOfColor(image, qRgb(0, 0, 0));
        const auto gaps = PixelsOfColor(image, back);
        // The 24 pixels are four periods of 6, so 12 are dashes and 12 are gaps. With a clear
        // brush the gaps keep the white of the image.
        EXPECT_EQ(black.size(), 12u);  // 3 on, 3 off
        EXPECT_EQ(gaps.size(), solid ? 12u : 0u);
    }
}

TEST(CanvasLines, CallersPainterGivesTheSamePixelsAsTheCanvasOwnPainter) {
    // With a caller's painter the canvas cannot write pixels directly.
    const QPoint zigzag[] = {{1, 1}, {37, 9}, {5, 28}, {30, 29}, {30, 2}};
    // Both canvases run this same lambda, so a difference between the images can only come from
    // the way the pixels are written.
    auto draw = [&](TCanvas& canvas) {
        canvas.SetBackColor(clYellow);
        canvas.SetClipRect(Rect(2, 0, 35, 27));
        canvas.Polyline(zigzag);
        canvas.Pen().SetStyle(psDashDot);
        canvas.Pen().SetColor(clBlue);
        canvas.MoveTo(0, 15);
        canvas.LineTo(39, 20);
        canvas.Rectangle(4, 4, 20, 12);
        // Straight stretches up, down, left and right, each style's phase
        // running on across them and into the clipped-off part; where the
        // line crosses itself the later pixel wins, dash or gap.
        const QPoint straight[] = {{33, 1}, {33, 26}, {33, 3}, {8, 3}, {36, 3}, {36, 29}, {21, 29}, {21, 14}};
        for (TPenStyle style : {psSolid, psDash, psDot, psDashDot, psDashDotDot}) {
            canvas.Pen().SetStyle(style);
            canvas.Polyline(straight);
        }
    };
    QImage own = WhiteImage(40, 30), callers = WhiteImage(40, 30);
    {
        TCanvas canvas(&own);
        draw(canvas);
    }
    {
        // Declared before the canvas, so the painter outlives it. End() must leave a caller's
        // painter active, since the caller still owns it.
        QPainter painter(&callers);
        TCanvas canvas;
        canvas.Begin(&painter);
        draw(canvas);
        canvas.End();
        EXPECT_TRUE(painter.isActive());
    }
    EXPECT_EQ(own, callers);
    // Makes sure that gaps in the back colour are in the picture at all; otherwise the comparison
    // would not cover them.
    EXPECT_FALSE(PixelsOfColor(own, qRgb(255, 255, 0)).empty());
}

// ------------------------------------------------------------------ shapes

TEST(CanvasShapes, RectangleLeavesOutRightColumnAndBottomRow) {
    QImage image = WhiteImage(30, 30);
    TCanvas canvas(&image);
    canvas.Brush().SetColor(clRed);
    canvas.Rectangle(20, 15, 10, 10);  // corners in any order
    canvas.End();
    // The box from 10, 10 to 20, 15 covers columns 10 to 19 and rows 10 to 14.
    EXPECT_EQ(Bounds(Painted(image)), QRect(10, 10, 10, 5));
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(19, 14), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(15, 12), qRgb(255, 0, 0));
    // The one-pixel outline takes a column or row from each side of the 10 x 5 box, which leaves 8
    // x 3.
    EXPECT_EQ(PixelsOfColor(image, qRgb(255, 0, 0)).size(), 8u * 3u);
}

TEST(CanvasShapes, RectangleWithClearPenFillsTheWholeBoxAndClearBrushLeavesInside) {
    QImage image = WhiteImage(30, 30);
    TCanvas canvas(&image);
    canvas.Pen().SetStyle(psClear);
    canvas.Brush().SetColor(clBlue);
    canvas.Rectangle(2, 2, 6, 5);
    canvas.Pen().SetStyle(psSolid);
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(10, 10, 15, 15);
    canvas.End();
    // Without an outline the fill takes the whole box, (6 - 2) x (5 - 2) = 12 pixels.
    EXPECT_EQ(PixelsOfColor(image, qRgb(0, 0, 255)).size(), 12u);
    EXPECT_EQ(image.pixel(12, 12), qRgb(255, 255, 255));
    // The outline of a 5 x 5 box: 25 pixels less the 9 inside.
    EXPECT_EQ(PixelsOfColor(image, qRgb(0, 0, 0)).size(), 16u);
}

TEST(CanvasShapes, RectanglesWrittenDirectlyMatchThePainterPixelForPixel) {
    // The canvas's own painter on a 32-bit image writes rectangles straight
    // into the pixels; a caller's painter goes through QPainter. Random boxes
    // of every size (single rows and columns included), corners in any order,
    // reaching over the image's edges, with and without a clip, every pen and
    // brush combination.
    std::mt19937 rng(77);
    // Each call takes the next number from the shared generator, so adding, removing or reordering
    // calls changes all the shapes that follow.
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const TPenStyle pens[] = {psSolid, psClear, psInsideFrame, psDot};
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
        auto draw = [&](TCanvas& canvas, unsigned seed) {
            // Starting again from the seed gives the second canvas exactly the shapes, colours and
            // clips the first one had.
            rng.seed(seed);
            for (int i = 0; i < 400; ++i) {
                // The clip changes before the first shape and then after every 50, and is removed
                // in about one case of three.
                if (i % 50 == 0) {
                    if (coord(0, 2) == 0)
                        canvas.ClearClip();
                    else
                        canvas.SetClipRect(Rect(coord(-5, 20), coord(-5, 15), coord(10, 50), coord(8, 40)));
                }
                canvas.Pen().SetStyle(pens[coord(0, 3)]);
                canvas.Pen().SetColor(TColor(std::uint32_t(coord(0, 0xFFFFFF))));
                canvas.Brush().SetColor(TColor(std::uint32_t(coord(0, 0xFFFFFF))));
                // This has to follow SetColor, which makes a clear brush solid again. For the same
                // reason a clear brush lasts for one shape only.
                if (coord(0, 3) == 0) canvas.Brush().SetStyle(bsClear);
                const int x = coord(-8, 45), y = coord(-8, 35);
                // About three sizes in four lie between -3 and 3, so that empty, one-pixel and
                // two-pixel boxes, where outline and inside meet, come up often. Negative sizes
                // swap the corners.
                const int w = coord(0, 3) == 0 ? coord(-12, 12) : coord(-3, 3);
                const int h = coord(0, 3) == 0 ? coord(-12, 12) : coord(-3, 3);
                if (coord(0, 4) == 0)
                    canvas.FillRect(Rect(x, y, x + w, y + h));
                else
                    canvas.Rectangle(x, y, x + w, y + h);
            }
        };
        for (unsigned seed = 1; seed <= 5; ++seed) {
            QImage own = WhiteImage(40, 30, format), callers = WhiteImage(40, 30, format);
            {
                TCanvas canvas(&own);
                draw(canvas, seed);
            }
            {
                QPainter painter(&callers);
                TCanvas canvas;
                canvas.Begin(&painter);
                draw(canvas, seed);
                canvas.End();
            }
            // Counting the differing pixels gives one readable number for each seed and format.
            int differing = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x) differing += own.pixel(x, y) != callers.pixel(x, y);
            EXPECT_EQ(differing, 0) << "format " << int(format) << " seed " << seed;
            // More than a quarter of the 1200 pixels must be painted, so two nearly blank images
            // cannot pass as a match.
            EXPECT_GT(Painted(own).size(), 300u);
        }
    }
}

TEST(CanvasShapes, EllipseLeavesOutRightColumnAndBottomRow) {
    QImage image = WhiteImage(40, 30);
    TCanvas canvas(&image);
    canvas.Brush().SetColor(clRed);
    canvas.Ellipse(5, 4, 25, 16);
    canvas.End();
    // The ellipse touches all four sides of its box with the right column and bottom row left out:
    // 25 - 5 = 20 wide and 16 - 4 = 12 high.
    EXPECT_EQ(Bounds(Painted(image)), QRect(5, 4, 20, 12));
    EXPECT_EQ(image.pixel(15, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 4), qRgb(255, 255, 255)) << "corner outside the ellipse";
}

TEST(CanvasShapes, PolygonIsOutlinedAndFilledAndFillRectUsesTheBrushOnly) {
    QImage image = WhiteImage(30, 30);
    TCanvas canvas(&image);
    canvas.Brush().SetColor(clRed);
    const QPoint square[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    canvas.Polygon(square);
    // Covers columns 20 to 22 and rows 20 and 21 without an outline. Together with the polygon,
    // which starts at 2, 2, that makes the expected bounds 21 x 20.
    canvas.FillRect(Rect(20, 20, 23, 22));
    canvas.Brush().SetStyle(bsClear);
    // This box starts at column 0, left of everything else, so any pixel it painted would widen
    // the bounds.
    canvas.FillRect(Rect(0, 20, 5, 25));
    canvas.End();
    // Polygon vertices are painted: the outline covers 2..8 inclusive.
    EXPECT_EQ(Bounds(Painted(image) ), QRect(2, 2, 21, 20));
    EXPECT_EQ(image.pixel(8, 8), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
    // The inside of the polygon, columns and rows 3 to 7, gives 25, and the 3 x 2 filled box gives
    // 6.
    EXPECT_EQ(PixelsOfColor(image, qRgb(255, 0, 0)).size(), 25u + 6u);
}

TEST(CanvasShapes, SettingABrushColourMakesAClearBrushSolid) {
    TBrush brush;
    // The order matters to callers: to get a clear brush, set the colour first and the style after
    // it.
    brush.SetStyle(bsClear);
    brush.SetColor(clGreen);
    EXPECT_EQ(brush.Style(), bsSolid);
    EXPECT_EQ(brush.Color(), clGreen);
}

TEST(CanvasShapes, FocusRectDrawnTwiceRestoresEveryPixel) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE(int(format));
        QImage image(40, 30, format);
        // Nearly every pixel gets a colour of its own, so the restoring is tested on many values
        // and not just on one background.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
        const QImage original = image;
        TCanvas canvas(&image);
        canvas.DrawFocusRect(Rect(3, 4, 30, 20));
        // A deep copy taken while the canvas is still open, so the second rectangle cannot alter
        // it.
        const QImage once = image.copy();
        canvas.DrawFocusRect(Rect(3, 4, 30, 20));
        canvas.End();
        EXPECT_EQ(image, original);
        int changed = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (once.pixel(x, y) != original.pixel(x, y)) {
                    ++changed;
                    // The rectangle's right and bottom edges are exclusive, so its border lies in
                    // columns 3 and 29 and rows 4 and 19.
                    const bool onBorder = (x == 3 || x == 29 || y == 4 || y == 19) && x >= 3 && x < 30 && y >= 4 && y < 20;
                    EXPECT_TRUE(onBorder) << x << "," << y;
                    // Only the colour may be inverted; inverting alpha as well would leave
                    // transparent pixels in the premultiplied format.
                    EXPECT_EQ(qAlpha(once.pixel(x, y)), 255);
                }
        // Every other pixel of the 27 x 16 outline (82 pixels).
        EXPECT_EQ(changed, 41);
    }
}

// ------------------------------------------------------------------ text

class CanvasText : public ::testing::Test {
protected:
    // Opens the canvas on the fixture's image before each test. The yellow back colour lets a test
    // tell the opaque text cell from black glyphs and white background.
    void SetUp() override {
        canvas.Begin(&image);
        canvas.Font().SetName("Arial");
        canvas.Font().SetHeight(-9);
        canvas.Font().SetColor(clBlack);
        canvas.SetBackColor(clYellow);
    }
    // Declared before the canvas, so it is destroyed after it: a test that does not call End()
    // still leaves the canvas a live image.
    QImage image = WhiteImage(120, 80);
    TCanvas canvas;
};

// The exact sizes belong to the font name and height chosen in SetUp() and have to be revised
// together with them.
TEST_F(CanvasText, ExtentIsThatOfTheFont) {
    EXPECT_EQ(canvas.TextHeight("W"), 10);
    EXPECT_EQ(canvas.TextWidth("W"), 8);
    EXPECT_EQ(canvas.TextExtent("0.2"), QSize(13, 10));
}

TEST_F(CanvasText, TextOutIsOpaqueWithSolidBrushAndTransparentWithClearOne) {
    canvas.TextOut(10, 20, "Wg");
    const QSize ext = canvas.TextExtent("Wg");
    // TextOut moves the pen to the right by the width of the text and keeps it at the top of the
    // cell.
    EXPECT_EQ(canvas.PenPos(), QPoint(10 + ext.width(), 20));
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(10, 50, "Wg");
    canvas.End();
    const QRgb yellow = qRgb(255, 255, 0);
    PixelSet top, bottom;
    // Row 40 separates the two texts, which start at rows 20 and 50.
    for (const Pixel& p : Painted(image)) (p.second < 40 ? top : bottom).insert(p);
    // The whole cell is painted, top-left at (10, 20).
    EXPECT_EQ(Bounds(top), QRect(QPoint(10, 20), ext));
    EXPECT_EQ(image.pixel(10, 20), yellow);
    EXPECT_TRUE(PixelsOfColor(image.copy(0, 40, 120, 40), yellow).empty());
    ASSERT_FALSE(bottom.empty());
    EXPECT_TRUE(QRect(QPoint(10, 50), ext).contains(Bounds(bottom)));
    // A clear brush paints the glyphs alone, so this asks for real ink and not just a stray pixel.
    EXPECT_GT(bottom.size(), 10u);
}

TEST_F(CanvasText, RotatedTextReadsFromBottomToTop) {
    // "M" then "." : the heavy glyph comes first in reading order.
    canvas.Brush().SetStyle(bsClear);
    // The given point is the lower left corner of the turned text: it grows upwards from row 59
    // and to the right from column 30.
    canvas.TextOutRotated(30, 60, "M.");
    const int w = canvas.TextWidth("M."), h = canvas.TextHeight("M.");
    const int mWidth = canvas.TextWidth("M");
    canvas.End();
    const PixelSet ink = Painted(image);
    ASSERT_FALSE(ink.empty());
    // Occupies the columns x .. x + height and the rows y - width .. y.
    EXPECT_TRUE(QRect(30, 60 - w, h, w).contains(Bounds(ink))) << Bounds(ink).x() << "," << Bounds(ink).y();
    // Splits the ink by row: the lowest mWidth rows belong to the M, those above to the period.
    // The mean column of the period's pixels then shows which side the baseline is on; beyond the
    // middle of the cell means right, as a turn to the left requires.
    int mInk = 0, dotInk = 0, dotColumnSum = 0;
    for (const Pixel& p : ink) {
        if (p.second >= 60 - mWidth) {
            ++mInk;
        } else {
            ++dotInk;
            dotColumnSum += p.first;
        }
    }
    EXPECT_GT(mInk, 3 * dotInk) << "the first glyph sits at the bottom";
    ASSERT_GT(dotInk, 0);
    // The period sits on the baseline, which is on the right side.
    EXPECT_GT(double(dotColumnSum) / dotInk, 30 + h / 2.0);
}

// ------------------------------------------------------------------ clipping

TEST(CanvasClip, NewClipRectangleReplacesThePreviousOne) {
    QImage image = WhiteImage(40, 40);
    TCanvas canvas(&image);
    canvas.Brush().SetColor(clRed);
    canvas.SetClipRect(Rect(0, 0, 10, 10));
    // The two rectangles do not overlap. If the new clip were intersected with the old one, the
    // fill below would paint nothing.
    canvas.SetClipRect(Rect(20, 20, 30, 35));
    EXPECT_EQ(canvas.ClipRect(), Rect(20, 20, 30, 35));
    canvas.FillRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(Bounds(Painted(image)), QRect(20, 20, 10, 15));
    canvas.ClearClip();
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(Rect(0, 0, 2, 2));
    canvas.End();
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
}

// Setting the clip it has again leaves the painter alone, unless the painter
// was handed out since: then its state goes back to the base state as with
// any clip change.
TEST(CanvasClip, TheSameClipAgainKeepsItAndResetsAHandedOutPainter) {
    QImage image = WhiteImage(40, 40);
    TCanvas canvas(&image);
    canvas.Brush().SetColor(clRed);
    canvas.SetClipRect(Rect(5, 5, 15, 15));
    canvas.FillRect(Rect(0, 0, 40, 40));
    canvas.SetClipRect(Rect(5, 5, 15, 15));
    canvas.FillRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(Bounds(Painted(image)), QRect(5, 5, 10, 10));
    // Changes the painter behind the canvas's back. Setting an equal clip must then not be
    // skipped, or the half opacity would remain for later drawing.
    canvas.Painter()->setOpacity(0.5);
    canvas.SetClipRect(Rect(5, 5, 15, 15));
    EXPECT_EQ(canvas.Painter()->opacity(), 1.0);
    // Widens the real clip while the one the canvas was given stays the same. If the next
    // SetClipRect were skipped as unchanged, the blue fill would cover the whole image.
    canvas.Painter()->setClipRect(QRect(0, 0, 40, 40));
    canvas.SetClipRect(Rect(5, 5, 15, 15));
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(Rect(0, 0, 40, 40));
    canvas.End();
    EXPECT_EQ(Bounds(Painted(image)), QRect(5, 5, 10, 10));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
    // A new painting starts without a clip; the same rectangle then clips again.
    canvas.Begin(&image);
    canvas.SetClipRect(Rect(5, 5, 15, 15));
    canvas.FillRect(Rect(0, 0, 40, 40));
    canvas.End();
    EXPECT_EQ(Bounds(Painted(image)), QRect(5, 5, 10, 10));
}

TEST(CanvasClip, LinesOnSvgAreCutAtTheClipRectangle) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Canvas and generator live in an inner scope because QSvgGenerator writes its document
        // when painting ends, and the buffer is read after that.
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(200, 100));
        svg.setViewBox(QRect(0, 0, 200, 100));
        TCanvas canvas(&svg);
        canvas.SetClipRect(Rect(50, 20, 150, 80));
        canvas.MoveTo(-1000, 50);
        canvas.LineTo(1000, 50);
        // The first leg enters the clip at (50, 25) and runs to (100, 50), and the second leaves
        // it at (100, 80): three points. The last leg comes back in at about (119, 80) and ends at
        // (120, 60): two more.
        const QPoint zigzag[] = {{0, 0}, {100, 50}, {100, 500}, {120, 60}};
        canvas.Polyline(zigzag);
    }
    const QString text = QString::fromUtf8(buffer.data());
    // Picks out the coordinate list of each points attribute, pairs written as x,y with spaces
    // between them.
    static const QRegularExpression points(QStringLiteral("points=\"([^\"]*)\""));
    int numbers = 0;
    for (auto it = points.globalMatch(text); it.hasNext();) {
        const QStringList pairs = it.next().captured(1).split(' ', Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            const QStringList xy = pair.split(',');
            ASSERT_EQ(xy.size(), 2);
            // The clip spans 50 to 150 and 20 to 80. The limits let a point lie about one pixel
            // outside on the left and top but only a rounding error on the right and bottom.
            EXPECT_GE(xy[0].toDouble(), 48.9);
            EXPECT_LE(xy[0].toDouble(), 150.1);
            EXPECT_GE(xy[1].toDouble(), 18.9);
            EXPECT_LE(xy[1].toDouble(), 80.1);
            ++numbers;
        }
    }
    // The long line, and the zigzag in two runs (it leaves and re-enters).
    EXPECT_EQ(numbers, 2 + 3 + 2);
}

// ------------------------------------------------------------------ extremes

// Every primitive at the ends of the integers, on an image, a picture being
// recorded and SVG, with solid, dashed and wide pens: defined pictures (the
// sanitizer build checks the arithmetic), and on the image the boxes that
// span the whole integer range cover the whole image.
TEST(CanvasExtremes, PrimitivesAtTheIntegerLimits) {
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Runs every primitive for 3 styles, 3 widths and 5 boxes, among them a full-range box, the
    // same box with its corners swapped, and one-pixel boxes at either end of the range. The
    // full-range box is 2^32 - 1 wide, so its width does not fit an int.
    auto drawAll = [&](TCanvas& c) {
        for (TPenStyle style : {psSolid, psDash, psInsideFrame}) {
            for (int width : {1, 3, hi}) {
                c.Pen().SetStyle(style);
                c.Pen().SetWidth(width);
                c.Brush().SetColor(clRed);
                for (const TRect& r : {Rect(lo, lo, hi, hi), Rect(hi, hi, lo, lo), Rect(lo, 5, lo + 1, 6),
                                       Rect(hi - 1, hi - 1, hi, hi), Rect(-10, -10, hi, 10)}) {
                    c.Rectangle(r);
                    c.Ellipse(r);
                    c.FillRect(r);
                    c.DrawFocusRect(r);
                    c.TextOut(r.Left, r.Top, "Text");
                    c.TextOutRotated(r.Right, r.Bottom, "Text");
                    c.MoveTo(r.Left, r.Top);
                    c.LineTo(r.Right, r.Bottom);
                    const QPoint corners[] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}};
                    c.Polygon(corners);
                    c.Polyline(corners);
                    c.SetClipRect(r);
                    c.LineTo(0, 0);
                    // Without this the next box would be drawn under the clip of the one before.
                    c.ClearClip();
                }
            }
        }
        // The last width set was the largest int; later drawing on this canvas starts from an
        // ordinary pen again.
        c.Pen().SetWidth(1);
    };

    QImage image = WhiteImage(40, 30);
    {
        TCanvas canvas(&image);
        drawAll(canvas);
        // Without an outline the blue has to reach the image's edges, so all 1200 pixels can be
        // counted. The second box has only its left and right swapped.
        canvas.Pen().SetStyle(psClear);
        canvas.Brush().SetColor(clBlue);
        canvas.Rectangle(Rect(lo, lo, hi, hi));
        canvas.FillRect(Rect(hi, lo, lo, hi));
    }
    EXPECT_EQ(PixelsOfColor(image, qRgb(0, 0, 255)).size(), std::size_t(40 * 30));

    TMetafile metafile(40, 30);
    {
        // The recording canvas is closed at the end of this scope, before the metafile is
        // replayed.
        TMetafileCanvas recording(metafile);
        drawAll(recording);
    }
    QImage replayed = WhiteImage(40, 30);
    {
        TCanvas canvas(&replayed);
        canvas.StretchDraw(Rect(0, 0, 40, 30), metafile);
        canvas.StretchDraw(Rect(lo, lo, hi, hi), metafile);
        canvas.SetClipRect(Rect(5, 5, 20, 20));
        canvas.StretchDraw(Rect(hi, hi, lo, lo), metafile);
        // A clip turned inside out across the whole range shows nothing.
        const QImage before = replayed.copy();
        // Swapped corners are put in order for shapes but not for a clip: this one has to be
        // empty, not the whole plane.
        canvas.SetClipRect(Rect(hi, hi, lo, lo));
        canvas.StretchDraw(Rect(0, 0, 40, 30), metafile);
        EXPECT_EQ(replayed, before);
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(40, 30));
    TCanvas canvas(&svg);
    drawAll(canvas);
    // The buffer is read in the same scope here, so painting has to be ended explicitly. Only the
    // presence of output is checked, not its content.
    canvas.End();
    EXPECT_GT(buffer.size(), 0);
}

}  // namespace
