// Series drawing: appearance defaults and setter rules, mark geometry, bound
// lines, fitted curve, connecting line, clipping, the second Y axis, long
// series, and the raster fast paths (line reduction, skipped marks) against
// drawing every point.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <tuple>
#include <random>
#include <vector>

#include "Exceptions.h"
#include "Metafile.h"
#include "PaintTestSupport.h"
#include "Plotek.h"
#include "testing/TestSupport.h"

namespace {

// A 200 x 200 graph with no axes, gridlines or title: the plot is the
// columns 40 to 185 and the rows 30 to 160, X and Y from 0 to 1.
std::unique_ptr<TPlotek> MakeBareGraph() {
    auto g = MakePlainGraph();
    for (TAxis* a : {&g->XAxis(), &g->YAxis(), &g->YAxis_Second()}) {
        a->SetShowAxis(false);
        a->SetGridlines(false);
    }
    g->Appearance().SetGraphTitle("");
    return g;
}

// Value at pixel column x and row y of the bare graph.
double XAt(int x) { return (x - 40) / 145.0; }
double YAt(int y) { return 1 - (y - 30) / 130.0; }

// Restores the raster fast paths after a test switched them off.
struct FastRasterScope {
    explicit FastRasterScope(bool on) { TSeries::SetFastRaster(on); }
    ~FastRasterScope() { TSeries::SetFastRaster(true); }
};

// The graph's picture drawn with the fast paths on and off.
std::pair<QImage, QImage> FastAndFull(TPlotek& g) {
    FastRasterScope scope(true);
    g.Paint();
    QImage fast = g.Image().copy();
    TSeries::SetFastRaster(false);
    g.Paint();
    return {fast, g.Image().copy()};
}

// Number of pixels that differ, and the first of them.
struct Diff {
    int count = 0;
    QPoint first;
};
Diff Compare(const QImage& a, const QImage& b) {
    Diff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && d.count++ == 0) d.first = QPoint(x, y);
    return d;
}

std::vector<QPoint> PixelsOf(const QImage& image, TColor color) {
    std::vector<QPoint> out;
    const QRgb q = ToQColor(color).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == q) out.emplace_back(x, y);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Appearance settings

TEST(SeriesAppearance, DefaultsByNumber) {
    TPlotek g;
    struct Row {
        int number;
        TColor color;
        TPointShape shape;
        TPenStyle style;
        bool filled;
    };
    for (const Row& r : {Row{1, clGreen, pt_Square, psSolid, true}, Row{2, clBlue, pt_Circle, psDash, true},
                         Row{3, clRed, pt_Diamond, psDot, true}, Row{4, clGray, pt_Cross, psDashDot, true},
                         Row{5, clMaroon, pt_Square, psDashDotDot, false}, Row{6, clGreen, pt_Circle, psSolid, false},
                         Row{0, clGreen, pt_Circle, psSolid, true}}) {
        TSeries& s = g.Series(r.number);
        EXPECT_EQ(s.LineColor(), r.color) << r.number;
        EXPECT_EQ(s.PointColor(), r.color) << r.number;
        EXPECT_EQ(s.PointShape(), r.shape) << r.number;
        EXPECT_EQ(s.LineStyle(), r.style) << r.number;
        EXPECT_EQ(s.FillPoints(), r.filled) << r.number;
        EXPECT_TRUE(s.ShowLines() && s.ShowPoints());
        EXPECT_EQ(s.PointSize(), 4);
        EXPECT_EQ(s.BoundsColor(), clBlack);
        EXPECT_EQ(s.BoundsLineStyle(), psDashDot);
        EXPECT_EQ(s.BoundsType(), bt_None);
        EXPECT_EQ(s.LegendStatus(), lg_NotShown);
        EXPECT_EQ(s.RegressionColor(), clGray);
        EXPECT_EQ(s.RegressionStyle(), psDot);
        EXPECT_EQ(s.Bound1(), 0);
        EXPECT_EQ(s.Bound2(), 0);
    }
}

TEST(SeriesAppearance, PointSizeIsEvenAndAtLeastTwoUnlessWidePoint) {
    TPlotek g;
    TSeries& s = g.Series(2);  // circles
    for (auto [in, stored] : {std::pair{0, 2}, {1, 2}, {2, 2}, {3, 4}, {5, 6}, {65535, 65534}}) {
        s.SetPointSize(std::uint16_t(in));
        EXPECT_EQ(s.PointSize(), stored) << in;
    }
    s.SetPointShape(pt_WidePoint);
    for (int v : {0, 1, 3, 5}) {
        s.SetPointSize(std::uint16_t(v));
        EXPECT_EQ(s.PointSize(), v);
    }
    s.SetPointShape(pt_Square);  // from a wide point of size 5
    EXPECT_EQ(s.PointSize(), 6);
    s.SetPointShape(pt_WidePoint);
    s.SetPointSize(1);
    s.SetPointShape(pt_Cross);
    EXPECT_EQ(s.PointSize(), 2);
}

TEST(SeriesAppearance, SettersRepaintOnlyWhenTheSettingIsInUse) {
    auto g = MakeBareGraph();
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    TSeries& s = g->Series(1);
    s.AddPoint(0.2, 0.3);
    s.AddPoint(0.8, 0.7);
    s.SetShowPoints(false);
    s.SetLineColor(clBlue);
    paints = 0;

    s.SetBound1(0.25);
    s.SetBound2(0.75);
    s.SetRegressionColor(clRed);
    s.SetRegressionStyle(psSolid);
    EXPECT_EQ(paints, 0);
    s.SetLineColor(clBlue);  // unchanged
    EXPECT_EQ(paints, 0);

    s.SetBoundsType(bt_AsSet);
    EXPECT_EQ(paints, 1);
    s.SetBoundsLineStyle(psSolid);
    const QImage& image = g->Image();
    for (double v : {0.25, 0.75}) {
        const int y = g->YToPixel(v);
        EXPECT_EQ(image.pixel(g->XToPixel(0.5), y), ToQColor(clBlack).rgb()) << v;
    }
    paints = 0;
    s.SetBound1(0.5);
    EXPECT_EQ(paints, 1);
    s.SetRegressionType(rt_Linear);
    paints = 0;
    s.SetRegressionColor(clYellow);
    EXPECT_EQ(paints, 1);
    for (auto set : std::vector<std::function<void()>>{
             [&] { s.SetShowLines(false); }, [&] { s.SetShowPoints(true); }, [&] { s.SetPointColor(clRed); },
             [&] { s.SetBoundsColor(clRed); }, [&] { s.SetPointShape(pt_Circle); }, [&] { s.SetLineStyle(psDot); },
             [&] { s.SetPointSize(8); }, [&] { s.SetLegendStatus(lg_NameOnly); }}) {
        paints = 0;
        set();
        EXPECT_EQ(paints, 1);
    }
}

// ---------------------------------------------------------------------------
// Point marks

TEST(SeriesMarks, SquareAndCrossGeometry) {
    for (bool fast : {true, false}) {
        FastRasterScope scope(fast);
        auto g = MakeBareGraph();
        TSeries& s = g->Series(5);  // unfilled squares: outline and inside can be told apart
        s.AddPoint(XAt(100), YAt(50));
        s.SetShowLines(false);
        s.SetPointColor(clBlack);
        ASSERT_EQ(g->XToPixel(XAt(100)), 100);
        ASSERT_EQ(g->YToPixel(YAt(50)), 50);
        const QImage& image = g->Image();
        // The polygon (98, 48), (102, 48), (102, 52), (98, 52): outline in the
        // pen, inside in the graph's colour.
        EXPECT_EQ(InkBox(image, image.rect()), QRect(QPoint(98, 48), QPoint(102, 52))) << fast;
        EXPECT_EQ(CountPixels(image, image.rect(), IsInk), 16) << fast;
        EXPECT_EQ(image.pixelColor(100, 50), ToQColor(clWhite)) << fast;

        s.SetPointShape(pt_Cross);
        // (98, 50) to (102, 50) and (100, 48) to (100, 52), end points not painted.
        std::vector<QPoint> expected;
        for (int x = 98; x < 102; ++x) expected.emplace_back(x, 50);
        for (int y = 48; y < 52; ++y)
            if (y != 50) expected.emplace_back(100, y);
        std::sort(expected.begin(), expected.end(), [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
        EXPECT_EQ(PixelsOf(image, clBlack), expected) << fast;
    }
}

TEST(SeriesMarks, FilledAndUnfilledShapes) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.AddPoint(XAt(100), YAt(80));
    s.SetShowLines(false);
    s.SetPointSize(8);
    const QImage& image = g->Image();
    // Filled square of half size 4: the 9 x 9 block in the point colour.
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clGreen)), QRect(96, 76, 9, 9));
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clGreen)), 81);
    s.SetPointShape(pt_Diamond);
    EXPECT_EQ(image.pixelColor(100, 80), ToQColor(clGreen));
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clGreen)), QRect(96, 76, 9, 9));
    EXPECT_EQ(image.pixelColor(96, 76), ToQColor(clWhite));  // the diamond leaves the corners
    s.SetPointShape(pt_Circle);
    EXPECT_EQ(image.pixelColor(100, 80), ToQColor(clGreen));
    EXPECT_TRUE(BoxOf(image, image.rect(), ColorIs(clGreen)).intersects(QRect(96, 76, 8, 8)));

    // Series 6 is unfilled: the inside takes the graph's colour.
    TSeries& u = g->Series(6);
    u.AddPoint(XAt(150), YAt(80));
    u.SetShowLines(false);
    u.SetPointShape(pt_Square);
    g->SetColor(clYellow);
    g->Paint();
    EXPECT_EQ(image.pixelColor(150, 80), ToQColor(clYellow));
    EXPECT_EQ(image.pixelColor(148, 80), ToQColor(clGreen));
}

TEST(SeriesMarks, WidePointsRunToTheNextPointAndTheAxisEnd) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetPointShape(pt_WidePoint);
    s.SetPointSize(2);  // bars one pixel high
    s.AddPoint(XAt(60), YAt(100));
    s.AddPoint(XAt(90), YAt(120));
    const QImage& image = g->Image();
    const std::vector<QPoint> green = PixelsOf(image, clGreen);
    std::vector<QPoint> expected;
    for (int x = 60; x < 90; ++x) expected.emplace_back(x, 100);
    for (int x = 90; x < 185; ++x) expected.emplace_back(x, 120);  // to XAxis.Max
    EXPECT_EQ(green, expected);
    EXPECT_EQ(g->Canvas().Pen().Width(), 1);  // the wide pen is not left behind
}

TEST(SeriesMarks, OutsideTheRangesNoMarkButTheLineRunsToThemCut) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(5);
    s.SetLineStyle(psSolid);
    s.SetLineColor(clBlue);
    s.SetPointColor(clBlack);
    s.AddPoint(0.5, 0.5);   // inside
    s.AddPoint(0.7, 1.1);   // above the Y range
    s.AddPoint(1.3, 0.5);   // right of the X range
    s.AddPoint(-0.3, 0.2);  // left of the X range
    const QImage& image = g->Image();
    // Only the inside point has a mark.
    EXPECT_EQ(InkBox(image, image.rect()), QRect(QPoint(110, 93), QPoint(114, 97)));
    // The line reaches the plot's edges and stops there.
    const QRect line = BoxOf(image, image.rect(), ColorIs(clBlue));
    EXPECT_EQ(line.top(), 30);
    EXPECT_EQ(line.left(), 40);
    EXPECT_EQ(line.right(), 185);
    EXPECT_LE(line.bottom(), 160);

    // Off the plot: every mark is drawn and the line is cut at the control only.
    g->Appearance().SetPlotOffGraph(true);
    EXPECT_GT(CountPixels(image, QRect(0, 0, 200, 30), IsInk), 0);
    EXPECT_LT(BoxOf(image, image.rect(), ColorIs(clBlue)).top(), 30);
}

TEST(SeriesMarks, SinglePointDrawsItsMarkOnly) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(5);
    s.SetPointColor(clBlack);
    s.SetLineColor(clBlue);
    s.SetRegressionType(rt_Linear);
    s.SetRegressionColor(clRed);
    s.AddPoint(XAt(100), YAt(50));
    const QImage& image = g->Image();
    EXPECT_EQ(CountPixels(image, image.rect(), IsInk), 16);
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clBlue)), 0);
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clRed)), 0);
}

// ---------------------------------------------------------------------------
// Bound lines

TEST(SeriesBounds, SixLinesAtOneTwoThreeSDSpanningTheXExtent) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    s.SetBoundsLineStyle(psSolid);
    for (double y : {0.48, 0.5, 0.52, 0.5, 0.46, 0.54}) s.AddPoint(0.2 + 0.1 * s.Count(), y);
    s.SetBoundsType(bt_123SD);
    const TDataStats st = s.GetYStats();
    const QImage& image = g->Image();
    const int x1 = g->XToPixel(s.XMin()), x2 = g->XToPixel(s.XMax());
    std::vector<int> rows;
    for (int k : {1, 2, 3})
        for (int sign : {1, -1}) rows.push_back(g->YToPixel(st.Mean + sign * k * st.SD));
    std::vector<QPoint> expected;
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(std::unique(rows.begin(), rows.end()), rows.end());  // six distinct rows
    for (int y : rows)
        for (int x = x1; x < x2; ++x) expected.emplace_back(x, y);
    EXPECT_EQ(PixelsOf(image, clBlack), expected);
}

TEST(SeriesBounds, StatisticalLinesFollowTheZeroValueAsSetLinesDoNot) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    s.SetBoundsLineStyle(psSolid);
    for (double y : {0.6, 0.7, 0.8}) s.AddPoint(y - 0.4, y);
    s.SetZeroValue(0.3);
    const TDataStats st = s.GetYStats();
    const QImage& image = g->Image();
    const int xm = g->XToPixel(0.3);

    s.SetBoundsType(bt_1SD);
    for (double v : {st.Mean + st.SD, st.Mean - st.SD}) {
        EXPECT_EQ(image.pixel(xm, g->YToPixel(v - 0.3)), ToQColor(clBlack).rgb()) << v;
        EXPECT_NE(image.pixel(xm, g->YToPixel(v)), ToQColor(clBlack).rgb()) << v;
    }
    s.SetBound1(0.9);
    s.SetBound2(0.1);
    s.SetBoundsType(bt_AsSet);
    EXPECT_EQ(image.pixel(xm, g->YToPixel(0.9)), ToQColor(clBlack).rgb());
    EXPECT_EQ(image.pixel(xm, g->YToPixel(0.1)), ToQColor(clBlack).rgb());
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clBlack)), 2 * (g->XToPixel(0.4) - g->XToPixel(0.2)));
}

// ---------------------------------------------------------------------------
// Fitted curve

TEST(SeriesCurve, StaleFitIsComputedAndDrawnInItsPen) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    s.SetHoldUpdates(true);
    for (int i = 0; i <= 10; ++i) s.AddPoint(0.1 * i, 0.2 + 0.05 * i + (i % 2 ? 0.1 : -0.1));
    s.SetRegressionType(rt_Linear);
    s.SetRegressionStyle(psSolid);
    s.SetRegressionColor(clRed);
    s.SetHoldUpdates(false);
    EXPECT_FALSE(s.RegressionDirty());
    const QImage& image = g->Image();
    // The fitted line y = 0.2 + 0.5 x (the alternating offsets cancel nearly).
    const int y = g->YToPixel(s.Points().begin()->Fitted);
    EXPECT_NEAR(y, g->YToPixel(0.2), 3);
    EXPECT_EQ(image.pixel(g->XToPixel(0), y), ToQColor(clRed).rgb());
    EXPECT_GT(CountPixels(image, image.rect(), ColorIs(clRed)), 140);
}

TEST(SeriesCurve, FitErrorsAreRaisedOnceAndTheNextPaintDraws) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.AddPoint(0.1, 0.1);
    s.AddPoint(0.9, 0.9);
    EXPECT_THROW(s.SetRegressionType(TRegressionType(9)), Exception);
    EXPECT_NO_THROW(g->Paint());
    // The line and the marks are still drawn by the next paints.
    EXPECT_GT(CountPixels(g->Image(), g->Image().rect(), ColorIs(clGreen)), 100);
}

TEST(SeriesCurve, SplineUsesItsCurvePoints) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    for (int i = 0; i <= 8; ++i) s.AddPoint(0.1 + 0.1 * i, 0.5 + 0.3 * std::sin(i));
    s.SetRegressionStyle(psSolid);
    s.SetRegressionColor(clRed);
    s.SetRegressionType(rt_Spline);
    ASSERT_GT(s.CurvePoints().size(), 9u);
    const QImage& image = g->Image();
    for (const TDataPoint& p : s.CurvePoints()) {
        const int x = g->XToPixel(p.X), y = g->YToPixel(p.Fitted);
        if (&p == &s.CurvePoints().back()) break;  // a line's end point is not painted
        EXPECT_EQ(image.pixel(x, y), ToQColor(clRed).rgb()) << p.X;
    }
}

TEST(SeriesCurve, PassingBablokConfidenceLinesOnRequest) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    s.SetHoldUpdates(true);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.05);
    for (int i = 0; i <= 40; ++i) s.AddPoint(0.05 + 0.02 * i, 0.1 + 0.8 * (0.02 * i) + noise(rng));
    s.SetRegressionType(rt_PassingBablok);
    s.SetRegressionColor(clRed);
    s.SetHoldUpdates(false);
    const QImage off = g->Image().copy();
    EXPECT_FALSE(s.ShowConfidenceLines());
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    s.SetShowConfidenceLines(true);
    EXPECT_EQ(paints, 1);
    const QImage on = g->Image().copy();
    const TCompStats& cs = s.CompStats();
    ASSERT_LT(cs.SlopeLow, cs.SlopeHigh);
    // The fitted line is unchanged; each interval line runs in the regression
    // colour, dotted, through the first and the last point's X.
    for (const auto& [a, b] : {std::pair{cs.InterceptLow, cs.SlopeHigh}, std::pair{cs.InterceptHigh, cs.SlopeLow}}) {
        int red = 0, near = 0;
        for (int x = g->XToPixel(s.First().X); x < g->XToPixel(s.Last().X); ++x) {
            const int y = g->YToPixel(a + b * XAt(x));
            bool hit = false;
            for (int dy = -1; dy <= 1; ++dy) hit |= on.pixel(x, y + dy) == ToQColor(clRed).rgb();
            red += hit;
            ++near;
        }
        EXPECT_GT(red, near / 3) << "dotted line " << a << " + " << b << " x";
        EXPECT_LT(red, near) << "not solid";
    }
    EXPECT_GT(CountPixels(on, on.rect(), ColorIs(clRed)), CountPixels(off, off.rect(), ColorIs(clRed)));
    s.SetShowConfidenceLines(false);
    EXPECT_EQ(g->Image(), off);
    // Other fits draw no interval lines, and the setting repaints only for
    // Passing / Bablok.
    s.SetRegressionType(rt_Linear);
    const QImage linear = g->Image().copy();
    paints = 0;
    s.SetShowConfidenceLines(true);
    EXPECT_EQ(paints, 0);
    g->Paint();
    EXPECT_EQ(g->Image(), linear);
}

TEST(SeriesQc, ViolationsGetLargerRedOrYellowMarks) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowLines(false);
    s.SetHoldUpdates(true);
    // Target 0.5 +- 0.1: 0.75 is a warning (z 2.5), 0.9 a rejection (z 4).
    const double ys[] = {0.5, 0.55, 0.75, 0.45, 0.9, 0.5};
    for (int i = 0; i < 6; ++i) s.AddPoint(0.1 + 0.15 * i, ys[i]);
    s.SetPointShape(pt_Square);
    s.SetQcTarget(0.5, 0.1);
    s.SetHoldUpdates(false);
    const QImage plain = g->Image().copy();
    s.SetQcRules(qc_1_2s | qc_1_3s);
    const QImage& image = g->Image();
    auto centre = [&](int i) { return QPoint(g->XToPixel(0.1 + 0.15 * i), g->YToPixel(ys[i])); };
    EXPECT_EQ(image.pixel(centre(2)), ToQColor(clYellow).rgb());
    EXPECT_EQ(image.pixel(centre(4)), ToQColor(clRed).rgb());
    EXPECT_EQ(image.pixel(centre(0)), plain.pixel(centre(0)));
    // One size larger: the point size 4 mark spans 5 pixels, the flagged one 7.
    const QRect red = BoxOf(image, QRect(centre(4) - QPoint(8, 8), QSize(17, 17)), ColorIs(clRed));
    EXPECT_EQ(red.width(), 7);
    EXPECT_EQ(red.height(), 7);
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clYellow)), 49);
    s.SetQcRules(0);
    EXPECT_EQ(g->Image(), plain);
}

// ---------------------------------------------------------------------------
// Logarithmic axes, second axis, long series

TEST(SeriesDraw, LogAxisRefusesSeriesWithNonPositiveValues) {
    auto g = MakeBareGraph();
    g->XAxis().SetMin(0.1);
    g->XAxis().SetMax(10);
    g->XAxis().SetLogScale(true);
    std::vector<std::pair<void*, int>> calls;
    g->OnLogError = [&](void* sender, std::int32_t n) { calls.emplace_back(sender, n); };
    TSeries& s = g->Series(3);
    s.AddPoint(0, 0.5);
    s.AddPoint(1, 0.5);
    TSeries& ok = g->Series(1);
    ok.AddPoint(1, 0.3);
    calls.clear();
    TestMessages().clear();
    g->Paint();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, &s);
    EXPECT_EQ(calls[0].second, 3);
    EXPECT_EQ(CountPixels(g->Image(), g->Image().rect(), ColorIs(clRed)), 0);
    EXPECT_GT(CountPixels(g->Image(), g->Image().rect(), ColorIs(clGreen)), 0);  // the others still draw

    g->OnLogError = nullptr;
    EXPECT_NO_THROW(g->Paint());
    EXPECT_EQ(CountPixels(g->Image(), g->Image().rect(), ColorIs(clRed)), 0);
    EXPECT_TRUE(TestMessages().isEmpty());

    // A logarithmic Y axis refuses plotted values at or below zero.
    g->XAxis().SetLogScale(false);
    g->XAxis().SetMin(0);
    g->YAxis().SetMin(0.1);
    g->YAxis().SetLogScale(true);
    s.SetZeroValue(0.5);
    g->OnLogError = [&](void* sender, std::int32_t n) { calls.emplace_back(sender, n); };
    calls.clear();
    g->Paint();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(CountPixels(g->Image(), g->Image().rect(), ColorIs(clRed)), 0);
}

TEST(SeriesDraw, SecondYAxisCarriesLineMarksCurveAndBounds) {
    auto g = MakeBareGraph();
    g->YAxis_Second().SetMax(10);
    TSeries& s = g->Series(5);
    s.SetYAxis(g->YAxis_Second());
    s.SetPointColor(clBlack);
    s.SetLineColor(clBlue);
    s.SetLineStyle(psSolid);
    s.SetBoundsColor(clRed);
    s.SetBoundsLineStyle(psSolid);
    s.SetBound1(8);
    s.SetBound2(8);
    s.SetBoundsType(bt_AsSet);
    s.SetRegressionColor(clYellow);
    s.SetRegressionStyle(psSolid);
    s.SetRegressionType(rt_Linear);
    s.AddPoint(0.2, 5);
    s.AddPoint(0.5, 7);
    s.AddPoint(0.8, 5);
    const QImage& image = g->Image();
    ASSERT_EQ(g->Y2ToPixel(5), 95);
    // Marks at rows 95 and 69 of the second axis (0 to 10 over 130 rows).
    EXPECT_EQ(InkBox(image, image.rect()), QRect(QPoint(67, 67), QPoint(158, 97)));
    EXPECT_EQ(image.pixel(g->XToPixel(0.35), g->Y2ToPixel(6)), ToQColor(clBlue).rgb());
    const int yFit = g->Y2ToPixel(17.0 / 3);  // the flat fit through the mean
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clYellow)), QRect(QPoint(69, yFit), QPoint(155, yFit)));
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clRed)), QRect(QPoint(69, g->Y2ToPixel(8)), QPoint(155, g->Y2ToPixel(8))));
}

TEST(SeriesDraw, RunsOfFifteenThousandPointsShareTheirBoundary) {
    // 15000 points crowded into the left half, one more at the right end: the
    // segment to the last point crosses the right half alone.
    for (bool fast : {true, false}) {
        FastRasterScope scope(fast);
        auto g = MakeBareGraph();
        TSeries& s = g->Series(1);
        s.SetShowPoints(false);
        s.SetHoldUpdates(true);
        for (int i = 0; i < 15000; ++i) s.AddPoint(0.5 * i / 15000.0, 0.5);
        s.AddPoint(1.0, 0.5);
        s.SetHoldUpdates(false);
        const QImage& image = g->Image();
        for (int x = 115; x < 185; ++x) EXPECT_EQ(image.pixel(x, 95), ToQColor(clGreen).rgb()) << x << " " << fast;

        // The same on a recorded picture, replayed.
        TMetafile m(200, 200);
        {
            TMetafileCanvas rec(m);
            g->SetDrawCanvas(&rec);
            g->PaintGraph();
        }
        g->SetDrawCanvas(&g->Canvas());
        QImage replay(200, 200, QImage::Format_RGB32);
        replay.fill(Qt::white);
        {
            TCanvas c(&replay);
            c.StretchDraw(TRect{0, 0, 200, 200}, m);
        }
        for (int x = 115; x < 184; ++x) EXPECT_EQ(replay.pixel(x, 95), ToQColor(clGreen).rgb()) << x;
    }
}

// ---------------------------------------------------------------------------
// Raster fast paths: the picture is the one of drawing every point

namespace {

struct WalkCase {
    const char* name;
    int n;
    unsigned seed;
    double xFrom, xTo;  // the X extent of the data against the axis 0..1
    double step;        // random step of Y
    double spikeEvery;  // every so many points a spike of +-2 (0: none)
    int flatRun;        // points that repeat their Y (0: none)
};

void FillWalk(TSeries& s, const WalkCase& c) {
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> u(-1, 1);
    double y = 0.5;
    s.SetHoldUpdates(true);
    for (int i = 0; i < c.n; ++i) {
        const double x = c.xFrom + (c.xTo - c.xFrom) * i / std::max(1, c.n - 1);
        if (c.flatRun == 0 || i % (2 * c.flatRun) < c.flatRun) y += c.step * u(rng);
        double v = y;
        if (c.spikeEvery > 0 && i % int(c.spikeEvery) == 0) v += (i / int(c.spikeEvery)) % 2 ? 2 : -2;
        s.AddPoint(x, v);
    }
    s.SetHoldUpdates(false);
}

}  // namespace

TEST(SeriesFastRaster, ReducedLineIsPixelIdentical) {
    const WalkCase cases[] = {
        {"walk 1e4", 10000, 1, 0, 1, 0.01, 0, 0},
        {"walk 1e5", 100000, 2, 0, 1, 0.003, 0, 0},
        {"spikes", 20000, 3, 0, 1, 0.002, 97, 0},
        {"flat runs", 20000, 4, 0, 1, 0.02, 0, 300},
        {"beyond the plot", 30000, 5, -0.7, 1.6, 0.02, 0, 0},
        {"wild", 5000, 6, 0, 1, 0.5, 0, 0},
        {"few per column", 400, 7, 0, 1, 0.05, 0, 0},
        {"narrow", 3000, 8, 0.49, 0.51, 0.01, 0, 0},
        {"steep spikes rarely", 50000, 9, 0, 1, 0.0005, 4999, 0},
    };
    for (const WalkCase& c : cases) {
        for (bool offGraph : {false, true}) {
            auto g = MakeBareGraph();
            g->Appearance().SetPlotOffGraph(offGraph);
            TSeries& s = g->Series(1);
            s.SetShowPoints(false);
            FillWalk(s, c);
            const auto [fast, full] = FastAndFull(*g);
            const Diff d = Compare(fast, full);
            EXPECT_EQ(d.count, 0) << c.name << (offGraph ? " off graph" : "") << " first at " << d.first.x() << ","
                                  << d.first.y();
            EXPECT_GT(CountPixels(full, full.rect(), ColorIs(clGreen)), 100) << c.name;
        }
    }
}

TEST(SeriesFastRaster, ReducedLineIdenticalWithValuesAtAndPastTheFarLimit) {
    // Rows beyond 20000 pixels are clamped by the checked mapping: values
    // just inside, at and past that limit (either side), mixed into a walk,
    // in every column and among the many points of the series' last column.
    const double offsets[] = {19990, 19999.6, 20000, 20000.4, 20001, 20100, 1e8};
    for (unsigned seed : {1u, 2u, 3u}) {
        for (double farShare : {0.05, 0.5}) {
            auto g = MakeBareGraph();
            TSeries& s = g->Series(1);
            s.SetShowPoints(false);
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> u(0, 1);
            double y = 0.5;
            s.SetHoldUpdates(true);
            auto add = [&](double x) {
                y = std::clamp(y + 0.05 * (u(rng) - 0.5), 0.0, 1.0);
                double v = y;
                if (u(rng) < farShare) {
                    const double k = offsets[std::size_t(u(rng) * std::size(offsets))];
                    v = 1 + (u(rng) < 0.5 ? k : -k) / 130.0;  // k pixels above or below the top
                }
                s.AddPoint(x, v);
            };
            for (int i = 0; i < 3000; ++i) add(0.985 * i / 3000.0);
            for (int i = 0; i < 200; ++i) add(0.99 + i * 1e-6);  // the last column, inside the plot
            s.SetHoldUpdates(false);
            const auto [fast, full] = FastAndFull(*g);
            const Diff d = Compare(fast, full);
            EXPECT_EQ(d.count, 0) << "seed " << seed << ", share " << farShare << ", first at " << d.first.x() << ","
                                  << d.first.y();
            EXPECT_GT(CountPixels(full, full.rect(), ColorIs(clGreen)), 100);
        }
    }
}

TEST(SeriesFastRaster, ReducedLineIdenticalWithRunsOfEqualX) {
    // Long series whose X take few distinct values: the summarised runs grow
    // past their usual length to keep equal X together, so column boundaries
    // fall at every offset inside them.
    const struct {
        const char* name;
        int n;
        int distinct;  // distinct X values across the axis
    } cases[] = {{"133 per X", 20000, 150}, {"7 per X", 21000, 3000}, {"70 per X", 7000, 100}};
    for (const auto& c : cases) {
        auto g = MakeBareGraph();
        g->SetAllowDuplicates(true);
        TSeries& s = g->Series(1);
        s.SetShowPoints(false);
        std::mt19937 rng(77);
        std::uniform_real_distribution<double> u(-1, 1);
        double y = 0.5;
        s.SetHoldUpdates(true);
        for (int i = 0; i < c.n; ++i) {
            y += 0.01 * u(rng);
            s.AddPoint(double(i * c.distinct / c.n) / c.distinct, y);
        }
        s.SetHoldUpdates(false);
        const auto [fast, full] = FastAndFull(*g);
        const Diff d = Compare(fast, full);
        EXPECT_EQ(d.count, 0) << c.name << " first at " << d.first.x() << "," << d.first.y();
        EXPECT_GT(CountPixels(full, full.rect(), ColorIs(clGreen)), 100) << c.name;
    }
}

TEST(SeriesFastRaster, StyledLinesIdentical) {
    // Dashed and dotted lines drop repeated positions and join straight
    // stretches; the pattern restarts with each polyline run of 15000 points
    // just as before, and the fitted curve takes the same path.
    const WalkCase cases[] = {
        {"walk 1e5", 100000, 51, 0, 1, 0.003, 0, 0},
        {"flat runs", 40000, 52, 0, 1, 0.02, 0, 300},
        {"beyond the plot", 30000, 53, -0.7, 1.6, 0.02, 0, 0},
        {"few per column", 400, 54, 0, 1, 0.05, 0, 0},
        {"noise over the height", 20000, 55, 0, 1, 0.5, 0, 0},
        {"steep spikes", 30000, 56, 0, 1, 0.002, 97, 0},
    };
    for (TPenStyle style : {psDash, psDot, psDashDot, psDashDotDot}) {
        for (const WalkCase& c : cases) {
            for (bool offGraph : {false, true}) {
                auto g = MakeBareGraph();
                g->Appearance().SetPlotOffGraph(offGraph);
                TSeries& s = g->Series(1);
                s.SetShowPoints(false);
                s.SetLineStyle(style);
                FillWalk(s, c);
                if (style == psDot) s.SetRegressionType(rt_MovingAverage);
                const auto [fast, full] = FastAndFull(*g);
                const Diff d = Compare(fast, full);
                EXPECT_EQ(d.count, 0) << c.name << " style " << int(style) << (offGraph ? " off graph" : "")
                                      << " first at " << d.first.x() << "," << d.first.y();
            }
        }
    }
}

TEST(SeriesFastRaster, ReducedLineIdenticalOnRandomSmallCases) {
    // Many short series: few points per column, duplicates of X, columns at
    // the plot's edges, values beyond the range, second axis, zero value.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(0, 1);
    int failures = 0;
    for (int trial = 0; trial < 300 && failures < 3; ++trial) {
        auto g = MakeBareGraph();
        g->SetAllowDuplicates(trial % 3 == 0);
        TSeries& s = g->Series(1);
        s.SetShowPoints(false);
        if (trial % 5 == 0) s.SetYAxis(g->YAxis_Second());
        if (trial % 7 == 0) s.SetZeroValue(0.25);
        if (trial % 11 == 0) g->Appearance().SetPlotOffGraph(true);
        const int n = 1 + int(u(rng) * 60);
        const double x0 = -0.1 + 1.2 * u(rng), width = u(rng) < 0.3 ? 0.02 : 1.2 * u(rng);
        const double yScale = u(rng) < 0.5 ? 0.05 : 1.5;
        s.SetHoldUpdates(true);
        for (int i = 0; i < n; ++i) {
            // Snap some X to a few values so that columns hold many points.
            double x = x0 + width * u(rng);
            if (trial % 2) x = std::round(x * 300) / 300;
            s.AddPoint(x, 0.5 + yScale * (u(rng) - 0.5));
        }
        s.SetHoldUpdates(false);
        const auto [fast, full] = FastAndFull(*g);
        const Diff d = Compare(fast, full);
        if (d.count != 0) {
            ++failures;
            ADD_FAILURE() << "trial " << trial << ": " << d.count << " pixels, first at " << d.first.x() << ","
                          << d.first.y();
        }
    }
}

TEST(SeriesFastRaster, ReducedLineFollowsChangedPoints) {
    // The reduction keeps summaries of long series between paints: every
    // change of the points or the zero must show.
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowPoints(false);
    FillWalk(s, WalkCase{"walk", 20000, 41, 0, 1, 0.01, 0, 0});
    auto same = [&](const char* what) {
        const auto [fast, full] = FastAndFull(*g);
        EXPECT_EQ(Compare(fast, full).count, 0) << what;
        return fast;
    };
    const QImage before = same("first");
    s.AddPoint(0.5, 0.95);  // replaces the Y of the point at X = 0.5 (no duplicates)
    EXPECT_NE(Compare(same("spike"), before).count, 0);
    s.SetZeroValue(0.2);
    same("zero");
    s.SetHoldUpdates(true);
    s.AddPoint(0.25, 0.3);
    g->Paint();  // a paint while the change is held back
    EXPECT_EQ(g->Image().pixel(g->XToPixel(0.25), g->YToPixel(0.3 - 0.2)), ToQColor(clGreen).rgb());
    same("held");
    s.SetHoldUpdates(false);
    for (int i = 0; i < 5000; ++i) s.AddPoint(1 + i * 1e-4, 0.5);
    same("appended");
    s.DeleteDuplicates();
    same("after deleting duplicates");
}

TEST(SeriesFastRaster, ReducedLineFollowsTheAxesAndTheClip) {
    // The reduced line is kept between paints while its points stay the
    // same: every change of the mappings or the visible area must show.
    auto g = MakeBareGraph();
    TSeries& s = g->Series(1);
    s.SetShowPoints(false);
    FillWalk(s, WalkCase{"walk", 20000, 45, -0.2, 1.2, 0.01, 0, 0});
    auto other = MakeBareGraph();
    FillWalk(other->Series(1), WalkCase{"other", 8000, 46, 0, 3, 0.01, 0, 0});
    QImage previous = FastAndFull(*g).first;
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"Y range", [&] { g->YAxis().SetMax(1.4); }},
        {"X range", [&] { g->XAxis().SetMax(0.8); }},
        {"off graph", [&] { g->Appearance().SetPlotOffGraph(true); }},
        {"second Y axis", [&] { s.SetYAxis(g->YAxis_Second()); }},
        {"size", [&] { g->resize(g->width() + 37, g->height() - 20); }},
        {"X log", [&] { g->XAxis().SetMin(0.05), g->XAxis().SetLogScale(true); }},
        {"another graph painted", [&] { other->Paint(), g->XAxis().SetLogScale(false); }},
    };
    for (const auto& step : steps) {
        step.change();
        const auto [fast, full] = FastAndFull(*g);
        const Diff d = Compare(fast, full);
        EXPECT_EQ(d.count, 0) << step.name << " first at " << d.first.x() << "," << d.first.y();
        EXPECT_TRUE(fast.size() != previous.size() || Compare(fast, previous).count != 0) << step.name
                                                                                           << " changed nothing";
        previous = fast;
    }
}

TEST(SeriesFastRaster, LinesKeptBetweenPaintsFollowEveryChange) {
    // A dashed or solid line and a dotted moving average are kept between
    // paints while nothing they depend on changes: each paint after a change
    // must equal drawing every point, and so must the paint after that (the
    // kept lines painted again).
    for (const TPenStyle lineStyle : {psDash, psSolid}) {
        auto g = MakeBareGraph();
        TSeries& s = g->Series(1);
        s.SetShowPoints(false);
        s.SetLineStyle(lineStyle);
        FillWalk(s, WalkCase{"walk", 30000, 47, 0.01, 1.2, 0.01, 0, 300});
        s.SetRegressionType(rt_MovingAverage);
        s.SetRegressionStyle(psDot);
        s.SetRegressionColor(clRed);
        QImage previous = FastAndFull(*g).first;
        const struct {
            const char* name;
            std::function<void()> change;
        } steps[] = {
            {"nothing", [] {}},
            {"points", [&] { s.AddPoint(0.5, 0.95); }},
            {"points held back", [&] { s.SetHoldUpdates(true), s.AddPoint(0.3, 0.05), s.SetHoldUpdates(false); }},
            {"zero", [&] { s.SetZeroValue(0.1); }},
            {"Y range", [&] { g->YAxis().SetMax(1.4); }},
            {"X range", [&] { g->XAxis().SetMax(0.8); }},
            {"X log", [&] { g->XAxis().SetMin(0.05), g->XAxis().SetLogScale(true); }},
            {"X linear", [&] { g->XAxis().SetLogScale(false); }},
            {"off graph", [&] { g->Appearance().SetPlotOffGraph(true); }},
            {"on graph", [&] { g->Appearance().SetPlotOffGraph(false); }},
            {"second Y axis", [&] { s.SetYAxis(g->YAxis_Second()); }},
            {"size", [&] { g->resize(g->width() + 37, g->height() - 20); }},
            {"line colour", [&] { s.SetLineColor(clBlue); }},
            {"line style", [&] { s.SetLineStyle(psDashDotDot); }},
            {"curve style", [&] { s.SetRegressionStyle(psDashDot); }},
        };
        for (const auto& step : steps) {
            step.change();
            for (const char* paint : {"made", "kept"}) {
                const auto [fast, full] = FastAndFull(*g);
                const Diff d = Compare(fast, full);
                EXPECT_EQ(d.count, 0) << lineStyle << ", " << step.name << ", " << paint << ", first at "
                                      << d.first.x() << "," << d.first.y();
                EXPECT_GT(CountPixels(full, full.rect(), ColorIs(s.LineColor())), 100) << step.name;
                // A solid line covers most of the curve drawn before it.
                if (lineStyle != psSolid) {
                    EXPECT_GT(CountPixels(full, full.rect(), ColorIs(clRed)), 10) << step.name;
                }
                if (paint == std::string("made") && step.name != std::string("nothing")) {
                    EXPECT_TRUE(fast.size() != previous.size() || Compare(fast, previous).count != 0)
                        << step.name << " changed nothing";
                }
                previous = fast;
            }
        }
        // Painted at other device pixel ratios between paints at ratio 1.
        for (const double ratio : {1.5, 2.0, 1.0}) {
            const QImage kept = PaintAt(*g, ratio);
            EXPECT_TRUE(kept == PaintFullAt(*g, ratio)) << ratio;
            const auto [fast, full] = FastAndFull(*g);
            EXPECT_EQ(Compare(fast, full).count, 0) << "ratio 1 after " << ratio;
        }
    }
}

TEST(SeriesFastRaster, ReducedLineFollowsEditsAnywhere) {
    // The summaries are renewed only where the points changed: appends,
    // prepends, insertions and overwrites inside (one at a time and many in
    // one held-back bracket), with and without duplicates, must all show.
    for (bool duplicates : {false, true}) {
        auto g = MakeBareGraph();
        g->SetAllowDuplicates(duplicates);
        TSeries& s = g->Series(1);
        s.SetShowPoints(false);
        s.SetMaxPoints(1000000);
        FillWalk(s, WalkCase{"walk", 20000, 43, 0.1, 0.9, 0.01, 0, 0});
        std::mt19937 rng(44);
        std::uniform_real_distribution<double> u(0, 1);
        const std::vector<double> xs = [&] {
            std::vector<double> v;
            for (const TDataPoint& p : s.Points()) v.push_back(p.X);
            return v;
        }();
        for (int step = 0; step < 40; ++step) {
            const int kind = step % 5;
            const int count = step % 4 == 3 ? 300 : 1;
            s.SetHoldUpdates(count > 1);
            for (int k = 0; k < count; ++k) {
                const double y = u(rng) < 0.2 ? 0.02 + 0.96 * u(rng) : 0.4 + 0.2 * u(rng);
                switch (kind) {
                    case 0: s.AddPoint(s.Last().X + 1e-5 * (1 + u(rng)), y); break;  // append
                    case 1: s.AddPoint(s.First().X - 1e-5 * (1 + u(rng)), y); break;  // prepend
                    case 2: s.AddPoint(xs[std::size_t(u(rng) * double(xs.size()))], y); break;  // stored X
                    case 3: s.AddPoint(0.1 + 0.8 * u(rng), y); break;  // new X inside
                    default: s.AddPoint(s.Last().X, y); break;  // the last X again
                }
            }
            s.SetHoldUpdates(false);
            const auto [fast, full] = FastAndFull(*g);
            const Diff d = Compare(fast, full);
            EXPECT_EQ(d.count, 0) << (duplicates ? "duplicates, " : "") << "step " << step << " first at "
                                  << d.first.x() << "," << d.first.y();
        }
    }
}

TEST(SeriesFastRaster, ReducedLineIdenticalOnLogarithmicAxesAndCurves) {
    auto g = MakeBareGraph();
    g->XAxis().SetMin(1);
    g->XAxis().SetMax(1e5);
    g->XAxis().SetLogScale(true);
    g->YAxis().SetMin(0.01);
    g->YAxis().SetMax(100);
    g->YAxis().SetLogScale(true);
    TSeries& s = g->Series(1);
    s.SetShowPoints(false);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    double y = 1;
    s.SetHoldUpdates(true);
    for (int i = 1; i <= 60000; ++i) {
        y *= std::exp(0.02 * u(rng));
        s.AddPoint(i * 1.7, y);
    }
    s.SetRegressionType(rt_MovingAverage);
    s.SetRegressionStyle(psSolid);
    s.SetShowLines(false);
    s.SetHoldUpdates(false);
    const auto [fast, full] = FastAndFull(*g);
    EXPECT_EQ(Compare(fast, full).count, 0);
    EXPECT_GT(CountPixels(full, full.rect(), ColorIs(clGray)), 50);
}

TEST(SeriesFastRaster, MarksSkippedOnlyWhenPaintedOverExactly) {
    struct ShapeCase {
        int number;  // 1 filled squares, 5 unfilled squares, 2 circles, 3 diamonds, 4 crosses
        TPointShape shape;
    };
    for (const ShapeCase& sc : {ShapeCase{1, pt_Square}, ShapeCase{5, pt_Square}, ShapeCase{2, pt_Circle},
                                ShapeCase{3, pt_Diamond}, ShapeCase{4, pt_Cross}, ShapeCase{6, pt_Square}}) {
        for (const WalkCase& c : {WalkCase{"walk", 20000, 21, -0.1, 1.1, 0.01, 0, 0},
                                  WalkCase{"sparse", 300, 22, 0, 1, 0.05, 0, 0}}) {
            auto g = MakeBareGraph();
            TSeries& s = g->Series(sc.number);
            s.SetPointShape(sc.shape);
            s.SetPointSize(6);
            // A second series draws over and under, so that the order shows.
            TSeries& t = g->Series(sc.number == 1 ? 7 : 1);
            FillWalk(s, c);
            FillWalk(t, WalkCase{"other", 2000, 23, 0, 1, 0.03, 0, 0});
            const auto [fast, full] = FastAndFull(*g);
            const Diff d = Compare(fast, full);
            EXPECT_EQ(d.count, 0) << "series " << sc.number << " " << c.name << " first at " << d.first.x() << ","
                                  << d.first.y();
        }
    }
}

TEST(SeriesFastRaster, MarksIdenticalForEverySizeFillAxisAndPlacement) {
    // Dense columns (many marks per column, filled squares merged into boxes,
    // hollow squares painted over by later ones), spikes that leave gaps
    // between the rows of a column, marks beyond the plot, a logarithmic
    // second axis, a zero value, and half sizes of 0 and above the limit of
    // the coverage bookkeeping.
    struct MarkCase {
        const char* name;
        int number;  // 1 filled, 5 unfilled
        TPointShape shape;
        int size;
        WalkCase walk;
        bool offGraph = false;
        bool logSecond = false;
        double zero = 0;
        double drawScale = 1;
    };
    const WalkCase dense{"dense", 100000, 51, -0.05, 1.05, 0.002, 0, 0};
    const WalkCase spiky{"spiky", 30000, 52, 0, 1, 0.001, 7, 0};
    const WalkCase wild{"wild", 20000, 53, -0.2, 1.2, 0.3, 0, 0};
    const MarkCase cases[] = {
        {"filled dense", 1, pt_Square, 4, dense},
        {"hollow dense", 5, pt_Square, 4, dense},
        {"filled spiky", 1, pt_Square, 2, spiky},
        {"hollow spiky", 5, pt_Square, 6, spiky},
        {"filled wild off graph", 1, pt_Square, 4, wild, true},
        {"hollow wild off graph", 5, pt_Square, 10, wild, true},
        {"circles wild off graph", 2, pt_Circle, 6, wild, true},
        {"crosses spiky", 4, pt_Cross, 8, spiky},
        {"filled log second axis", 1, pt_Square, 4, spiky, false, true},
        {"hollow log second axis", 5, pt_Square, 4, spiky, false, true},
        {"filled log second axis off graph", 1, pt_Square, 6, spiky, true, true},
        {"hollow zero value", 5, pt_Square, 4, spiky, false, false, 0.3},
        {"filled half size 0", 1, pt_Square, 2, spiky, false, false, 0, 0.4},
        {"hollow half size 0", 5, pt_Square, 2, spiky, false, false, 0, 0.4},
        {"hollow huge", 5, pt_Square, 140, WalkCase{"sparse", 3000, 54, 0, 1, 0.05, 0, 0}},
    };
    for (const MarkCase& c : cases) {
        auto g = MakeBareGraph();
        g->Appearance().SetPlotOffGraph(c.offGraph);
        g->DrawScale = c.drawScale;
        TSeries& s = g->Series(c.number);
        s.SetShowLines(false);
        s.SetPointShape(c.shape);
        s.SetPointSize(std::uint16_t(c.size));
        s.SetZeroValue(c.zero);
        if (c.logSecond) {
            g->YAxis_Second().SetMin(0.05);
            g->YAxis_Second().SetMax(3);
            g->YAxis_Second().SetLogScale(true);
            s.SetYAxis(g->YAxis_Second());
        }
        if (c.logSecond) {
            // Positive values only on the logarithmic axis, with spikes.
            std::mt19937 rng(c.walk.seed);
            std::uniform_real_distribution<double> u(-1, 1);
            double y = 0.5;
            s.SetHoldUpdates(true);
            for (int i = 0; i < c.walk.n; ++i) {
                y = std::clamp(y + c.walk.step * u(rng), 0.2, 1.5);
                s.AddPoint(double(i) / c.walk.n, i % 7 ? y : 0.05 + 3 * (u(rng) + 1));
            }
            s.SetHoldUpdates(false);
        } else {
            FillWalk(s, c.walk);
        }
        // Another series underneath and on top, so that the order shows.
        TSeries& other = g->Series(c.number == 1 ? 7 : 1);
        other.SetShowLines(false);
        FillWalk(other, WalkCase{"other", 3000, 55, 0, 1, 0.03, 0, 0});
        g->Series(3).SetShowPoints(false);
        FillWalk(g->Series(3), WalkCase{"line over", 500, 56, 0, 1, 0.05, 0, 0});
        const auto [fast, full] = FastAndFull(*g);
        const Diff d = Compare(fast, full);
        EXPECT_EQ(d.count, 0) << c.name << " first at " << d.first.x() << "," << d.first.y();
        // A hollow square of half size 0 is a polygon of one point: no pixels.
        if (c.drawScale == 1) {
            EXPECT_GT(CountPixels(full, full.rect(), ColorIs(s.PointColor())), 50) << c.name;
        }
    }
}

TEST(SeriesFastRaster, MarksIdenticalOnRandomSmallCases) {
    // Few points per column, many at equal X, rows repeating, every fill,
    // size and shape, values beyond the range with and without PlotOffGraph.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> u(0, 1);
    const TPointShape shapes[] = {pt_Square, pt_Square, pt_Square, pt_Circle, pt_Diamond, pt_Cross};
    int failures = 0;
    for (int trial = 0; trial < 300 && failures < 3; ++trial) {
        auto g = MakeBareGraph();
        g->SetAllowDuplicates(trial % 3 == 0);
        g->Appearance().SetPlotOffGraph(trial % 4 == 0);
        TSeries& s = g->Series(trial % 2 ? 1 : 5);
        s.SetShowLines(trial % 5 == 0);
        s.SetPointShape(shapes[trial % 6]);
        s.SetPointSize(std::uint16_t(2 + 2 * (trial % 7)));
        if (trial % 9 == 0) s.SetYAxis(g->YAxis_Second());
        const int n = 1 + int(u(rng) * 200);
        const double yScale = u(rng) < 0.5 ? 0.1 : 1.5;
        s.SetHoldUpdates(true);
        for (int i = 0; i < n; ++i) {
            const double x = std::round((-0.1 + 1.2 * u(rng)) * 40) / 40;
            const double y = std::round((0.5 + yScale * (u(rng) - 0.5)) * 130) / 130;
            s.AddPoint(x, y);
        }
        s.SetHoldUpdates(false);
        const auto [fast, full] = FastAndFull(*g);
        const Diff d = Compare(fast, full);
        if (d.count != 0) {
            ++failures;
            ADD_FAILURE() << "trial " << trial << ": " << d.count << " pixels, first at " << d.first.x() << ","
                          << d.first.y();
        }
    }
}

namespace {

// The line geometry of a recorded picture, per pen colour: for each vertical
// and horizontal line the union of the segments on it, and every other
// segment (zero-length ones draw nothing with the canvas's flat caps).
struct LineGeometry {
    // (colour, 0 for vertical or 1 for horizontal, x or y) -> spans
    std::map<std::tuple<QRgb, int, double>, std::vector<std::pair<double, double>>> vertical;
    std::set<std::tuple<QRgb, double, double, double, double>> other;
    std::size_t segments = 0;
    std::size_t vertices = 0;  // of every line given, zero-length segments included

    void Add(QRgb pen, QPointF a, QPointF b) {
        if (a == b) return;
        ++segments;
        if (a.x() == b.x()) {
            vertical[{pen, 0, a.x()}].emplace_back(std::min(a.y(), b.y()), std::max(a.y(), b.y()));
            return;
        }
        if (a.y() == b.y()) {
            vertical[{pen, 1, a.y()}].emplace_back(std::min(a.x(), b.x()), std::max(a.x(), b.x()));
            return;
        }
        if (b.x() < a.x()) std::swap(a, b);
        other.emplace(pen, a.x(), a.y(), b.x(), b.y());
    }
    // Merges the vertical segments of each line into disjoint intervals.
    LineGeometry& Normalize() {
        for (auto& [line, spans] : vertical) {
            std::sort(spans.begin(), spans.end());
            std::vector<std::pair<double, double>> merged;
            for (const auto& sp : spans) {
                if (!merged.empty() && sp.first <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, sp.second);
                else
                    merged.push_back(sp);
            }
            spans = merged;
        }
        return *this;
    }
};

// An engine that collects the lines it is given.
class GeometryEngine : public RecordingEngine {
public:
    explicit GeometryEngine(LineGeometry& g) : g_(g) {}
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
        if (mode != PolylineMode || pen_.style() == Qt::NoPen) return;
        g_.vertices += std::size_t(n);
        for (int i = 0; i + 1 < n; ++i) g_.Add(pen_.color().rgb(), transform_.map(p[i]), transform_.map(p[i + 1]));
    }
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; ++i) g_.Add(pen_.color().rgb(), transform_.map(lines[i].p1()), transform_.map(lines[i].p2()));
    }
    using RecordingEngine::drawLines;

private:
    LineGeometry& g_;
};

// The line geometry of a metafile.
LineGeometry GeometryOf(const TMetafile& m) {
    RecordingDevice<LineGeometry, GeometryEngine> device(200);
    {
        QPainter p(&device);
        QPicture picture = m.Picture();
        picture.play(&p);
    }
    device.record.Normalize();
    return device.record;
}

// The graph recorded into a metafile, and that metafile's line geometry.
std::pair<TMetafile, LineGeometry> Recorded(TPlotek& g, int penWidth = 1) {
    TMetafile m(g.width(), g.height());
    {
        TMetafileCanvas rec(m);
        rec.Pen().SetWidth(penWidth);
        g.SetDrawCanvas(&rec);
        g.PaintGraph();
    }
    g.SetDrawCanvas(&g.Canvas());
    return {m, GeometryOf(m)};
}

}  // namespace

TEST(SeriesFastRaster, VectorTargetsGetTheSameGeometryReduced) {
    // Solid lines recorded into a metafile are reduced per pixel column, to
    // the same segments; the clip and the plot-off-graph setting, data
    // beyond the plot, a logarithmic second axis and dense columns included.
    const WalkCase cases[] = {
        {"walk 1e5", 100000, 31, 0, 1, 0.003, 0, 0},
        {"spikes", 20000, 32, 0, 1, 0.002, 97, 0},
        {"beyond the plot", 30000, 33, -0.7, 1.6, 0.02, 0, 0},
        {"few per column", 400, 34, 0, 1, 0.05, 0, 0},
    };
    int trial = 0;
    for (const WalkCase& c : cases) {
        for (bool offGraph : {false, true}) {
            auto g = MakeBareGraph();
            g->Appearance().SetPlotOffGraph(offGraph);
            TSeries& s = g->Series(1);
            s.SetShowPoints(false);
            if (++trial % 3 == 0) {
                g->YAxis_Second().SetMin(0.01);
                g->YAxis_Second().SetMax(10);
                g->YAxis_Second().SetLogScale(true);
                s.SetYAxis(g->YAxis_Second());
                s.SetZeroValue(-3);
            }
            FillWalk(s, c);
            s.SetRegressionType(rt_MovingAverage);
            s.SetRegressionStyle(psSolid);
            FastRasterScope scope(true);
            const auto [fastPicture, fast] = Recorded(*g);
            TSeries::SetFastRaster(false);
            const auto [fullPicture, full] = Recorded(*g);
            EXPECT_TRUE(fast.vertical == full.vertical) << c.name << (offGraph ? " off graph" : "");
            EXPECT_TRUE(fast.other == full.other) << c.name << (offGraph ? " off graph" : "");
            if (c.n >= 20000) {
                EXPECT_LT(fast.vertices * 3, full.vertices) << c.name;
            }
            EXPECT_GT(full.vertical.size() + full.other.size(), 100u) << c.name;
        }
    }
}

TEST(SeriesFastRaster, VectorLinesCutAtTheClipEndOnItsEdge) {
    // A vertical line leaving the clip is cut at the clip's edge (widened by
    // the pen's half width): exactly there, whatever its far end, so that the
    // reduced line (fewer, longer segments in a column) and the full one give
    // one geometry.
    TMetafile m(200, 200);
    {
        TMetafileCanvas rec(m);
        rec.SetClipRect(TRect{40, 30, 186, 161});
        for (int far = 1; far < 20000; far = far * 3 / 2 + 1) {
            for (const int y : {29 - far, 161 + far}) {
                const QPoint line[] = {{104, 88}, {104, y}};
                rec.Polyline(line);
            }
        }
    }
    const LineGeometry geometry = GeometryOf(m);
    ASSERT_EQ(geometry.vertical.size(), 1u);
    const std::vector<std::pair<double, double>> spans{{29, 161}};
    EXPECT_TRUE(geometry.vertical.begin()->second == spans) << std::setprecision(17)
                                                            << geometry.vertical.begin()->second.front().first;
}

TEST(SeriesFastRaster, VectorTargetsStyledLinesMergedWideLinesInFull) {
    auto g = MakeBareGraph();
    TSeries& s = g->Series(2);  // dashed
    s.SetShowPoints(false);
    FillWalk(s, WalkCase{"walk", 20000, 35, 0, 1, 0.01, 0, 300});
    // Dashed: repeated positions dropped and straight stretches joined, the
    // same segments.
    {
        FastRasterScope scope(true);
        const LineGeometry fast = Recorded(*g).second;
        TSeries::SetFastRaster(false);
        const LineGeometry full = Recorded(*g).second;
        EXPECT_TRUE(fast.vertical == full.vertical);
        EXPECT_TRUE(fast.other == full.other);
        EXPECT_LT(fast.vertices, full.vertices);
    }
    // A pen wider than one unit gets every point.
    s.SetLineStyle(psSolid);
    g->Appearance().SetPrintLineStyle(false);  // keeps the canvas's pen width
    FastRasterScope scope(true);
    const auto fast = Recorded(*g, 2).first.Picture().size();
    TSeries::SetFastRaster(false);
    const auto full = Recorded(*g, 2).first.Picture().size();
    EXPECT_EQ(fast, full);
    EXPECT_GT(fast, 20000u * 8);  // 8 bytes a position at least
}

TEST(SeriesFastRaster, ReducedLineKeptThroughAppendsOfEveryShape) {
    // The kept reduced line takes appended points in instead of being made
    // anew. After every append (into the last column, the next one, a far
    // one, at the last X again, a huge jump, beyond the right edge, left of
    // the visible columns) and every change in between (zero, X and Y axes,
    // held-back batches small and large, a removal), the line must be the one
    // of drawing every point: the same pixels on a raster canvas, plain and
    // antialiased, and the same geometry recorded into a metafile.
    enum Target { kRaster, kAntialiased, kMetafile };
    for (const Target target : {kRaster, kAntialiased, kMetafile}) {
        for (const bool duplicates : {false, true}) {
            const std::string where = std::string(target == kRaster        ? "raster"
                                                  : target == kAntialiased ? "antialiased"
                                                                           : "metafile") +
                                      (duplicates ? ", duplicates" : "");
            auto g = MakeBareGraph();
            g->SetAllowDuplicates(duplicates);
            g->SetAntialiased(target == kAntialiased);
            // Recordings alone draw the metafile's line: no raster repaint
            // in between makes the kept path anew (no event loop runs here).
            g->SetDeferredRepaint(target == kMetafile);
            TSeries& s = g->Series(1);
            s.SetShowPoints(false);
            s.SetMaxPoints(1000000);
            FillWalk(s, WalkCase{"walk", 6000, 61, 0, 0.4, 0.01, 0, 0});
            g->XAxis().SetMax(2);  // room for the appends
            int drawn = 0;
            auto check = [&](const std::string& what) {
                if (target == kMetafile) {
                    FastRasterScope scope(true);
                    const LineGeometry fast = Recorded(*g).second;
                    TSeries::SetFastRaster(false);
                    const LineGeometry full = Recorded(*g).second;
                    EXPECT_TRUE(fast.vertical == full.vertical && fast.other == full.other) << where << ": " << what;
                    drawn = int(full.vertical.size() + full.other.size());
                } else {
                    const auto [fast, full] = FastAndFull(*g);
                    const Diff d = Compare(fast, full);
                    EXPECT_EQ(d.count, 0) << where << ": " << what << ", first at " << d.first.x() << ","
                                          << d.first.y();
                    drawn = CountPixels(full, full.rect(), ColorIs(clGreen));
                }
            };
            check("filled");
            std::mt19937 rng(62);
            std::uniform_real_distribution<double> u(0, 1);
            const double column = 2.0 / 145;
            auto append = [&](double dx, double y) { s.AddPoint(s.Last().X + dx, y); };
            auto near = [&] { return s.Last().Y + 0.05 * (u(rng) - 0.5); };
            const struct {
                const char* name;
                std::function<void()> change;
            } steps[] = {
                {"same column", [&] { append(1e-5, near()); }},
                {"same column, far row", [&] { append(1e-5, u(rng)); }},
                {"next column", [&] { append(column, near()); }},
                {"a few in the next column", [&] { for (int k = 0; k < 3; ++k) append(column / 4, near()); }},
                {"far column", [&] { append(6 * column, near()); }},
                {"the last X again", [&] { append(0, near()); }},
                {"huge jump", [&] { append(1e-5, 1e300); }},
                {"back from it", [&] { append(column, 0.5); }},
                {"zero", [&] { s.SetZeroValue(0.01 * u(rng)); }},
                {"X axis", [&] { g->XAxis().SetMax(g->XAxis().Max() + 0.01); }},
                {"Y axis", [&] { g->YAxis().SetMax(g->YAxis().Max() + 0.013); }},
                {"held back", [&] {
                     s.SetHoldUpdates(true);
                     for (int k = 0; k < 40; ++k) append(column / 8, near());
                     s.SetHoldUpdates(false);
                 }},
                {"many held back", [&] {
                     s.SetHoldUpdates(true);
                     for (int k = 0; k < 800; ++k) append(1e-5, near());
                     s.SetHoldUpdates(false);
                 }},
                {"a removal", [&] {
                     g->SetAllowDuplicates(true);
                     append(0, near());
                     s.DeleteDuplicates();
                     g->SetAllowDuplicates(duplicates);
                 }},
            };
            for (int round = 0; round < 2; ++round) {
                for (const auto& step : steps) {
                    step.change();
                    check(step.name);
                    // Plain appends in between, of random shapes.
                    for (int k = 0; k < 3; ++k) {
                        const double dx = std::array{0.0, 1e-6, column / 3, column, 3 * column}[rng() % 5];
                        append(dx, near());
                        check(std::string("random after ") + step.name);
                    }
                }
            }
            EXPECT_GT(drawn, 100) << where;
            // Beyond the right edge: the line ends at the first point there.
            const double right = g->XAxis().Max();
            EXPECT_LT(s.Last().X, right) << where;
            append(right + 0.3 - s.Last().X, 0.4);
            check("beyond the right edge");
            append(0.1, 0.9);
            check("further beyond");
            // Every point left of the visible columns, then into them.
            g->XAxis().SetMin(right + 1);
            g->XAxis().SetMax(right + 2);
            check("all left");
            append(0.2, 0.3);
            check("still left");
            append(0.5, 0.6);
            check("into the visible columns");
            append(1e-6, 0.1);
            check("same column after the left ones");
            append(2 * column, 0.8);
            check("next after the left ones");
            EXPECT_GT(drawn, 0) << where;
        }
    }
}
