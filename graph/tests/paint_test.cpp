// The paint sequence: the plot rectangle and the value/pixel mappings, the
// metrics errors, the data range scan, the pictures for inconsistent axes
// with their captions, the base panel paint, and what a failing paint leaves
// behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "Exceptions.h"
#include "PaintTestSupport.h"
#include "Plotek.h"
#include "testing/TestSupport.h"

[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kInconsistent = "MAX/MIN VALUES INCONSISTENT";

void HideAllAxes(TPlotek& g) {
    for (TAxis* a : {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}) {
        a->SetShowAxis(false);
        a->SetGridlines(false);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Plot rectangle and mappings

TEST(PlotMetrics, PlotRectangleAndLinearMapping) {
    auto g = MakePlainGraph();
    EXPECT_DOUBLE_EQ(g->XAxis().PixelScale, 145);  // 200 - 40 - 15 pixels over the range 1
    EXPECT_DOUBLE_EQ(g->YAxis().PixelScale, 130);  // 200 - 30 - 40
    EXPECT_DOUBLE_EQ(g->YAxis_Second().PixelScale, 130);
    struct Case {
        double v;
        int x, y;
    };
    for (const Case& c : {Case{0, 40, 160}, Case{1, 185, 30}, Case{0.5, 112, 95}, Case{0.2, 69, 134},
                          Case{137.875, 20032, -17764}, Case{1e6, 20000, -20000}, Case{-1e6, -20000, 20000},
                          Case{DBL_MAX, 20000, -20000}, Case{-DBL_MAX, -20000, 20000},
                          Case{std::numeric_limits<double>::infinity(), 20000, -20000}}) {
        EXPECT_EQ(g->XToPixel(c.v), c.x) << c.v;
        EXPECT_EQ(g->YToPixel(c.v), c.y) << c.v;
        EXPECT_EQ(g->Y2ToPixel(c.v), c.y) << c.v;
    }
    EXPECT_THROW(g->XToPixel(std::nan("")), EInvalidOp);

    EXPECT_DOUBLE_EQ(g->PixelToX(112), 72.0 / 145);
    EXPECT_DOUBLE_EQ(g->PixelToY(95), 0.5);
    EXPECT_DOUBLE_EQ(g->PixelToY2(160), 0);
    EXPECT_DOUBLE_EQ(g->PixelToX(40 - 145), -1);

    // The plot background: columns 40 to 184 and rows 30 to 159 (right and
    // bottom edges exclusive).
    HideAllAxes(*g);
    g->Appearance().SetBackgroundColor(clYellow);
    const QImage& image = g->Image();
    const auto yellow = ColorIs(clYellow);
    const QRect box = BoxOf(image, image.rect(), yellow);
    EXPECT_EQ(box, QRect(QPoint(40, 30), QPoint(184, 159)));
}

TEST(PlotMetrics, HalvesRoundToTheEvenPixel) {
    auto g = MakePlainGraph();
    g->XAxis().SetMax(290);  // half a pixel per unit
    for (auto [v, x] : {std::pair{1.0, 40}, {3.0, 42}, {5.0, 42}, {7.0, 44}, {-1.0, 40}, {-3.0, 38}})
        EXPECT_EQ(g->XToPixel(v), x) << v;
}

TEST(PlotMetrics, LogarithmicMappingAndItsInverse) {
    auto g = MakePlainGraph();
    g->XAxis().StoreRange(1, 1000);
    g->XAxis().SetLogScale(true);
    EXPECT_DOUBLE_EQ(g->XAxis().PixelScale, 145 / std::log(1000.0));
    EXPECT_EQ(g->XToPixel(1), 40);
    EXPECT_EQ(g->XToPixel(1000), 185);
    EXPECT_EQ(g->XToPixel(10), 88);  // 40 + 145 / 3
    EXPECT_NEAR(g->PixelToX(185), 1000, 1e-9);
    EXPECT_NEAR(g->PixelToX(40), 1, 1e-12);
    EXPECT_THROW(g->XToPixel(0), EInvalidOp);
    EXPECT_THROW(g->XToPixel(-1), EInvalidOp);
}

TEST(PlotMetrics, MetricsNeedMinBelowMax) {
    TPlotek g;
    g.SetPlotting(false);
    struct Case {
        TAxis& axis;
        void (TPlotek::*calc)();
        const char* message;
    };
    for (const Case& c : {Case{g.XAxis(), &TPlotek::CalcXMetrics, "CalcXMetrics: XMin>=XMax"},
                          Case{g.YAxis(), &TPlotek::CalcYMetrics, "CalcYMetrics: YMin>=YMax"},
                          Case{g.YAxis_Second(), &TPlotek::CalcY2Metrics, "CalcY2Metrics: YMin>=YMax"}}) {
        for (auto [min, max] : {std::pair{1.0, 1.0}, {2.0, 1.0}}) {
            c.axis.StoreRange(min, max);
            try {
                (g.*c.calc)();
                ADD_FAILURE() << c.message;
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        c.axis.StoreRange(0, 1);
    }
    // A span beyond the double range is an overflow, not an infinite scale.
    g.XAxis().StoreRange(-DBL_MAX, DBL_MAX);
    EXPECT_THROW(g.CalcXMetrics(), EOverflow);
}

TEST(PlotMetrics, MarginsWithoutRoomStillDraw) {
    auto g = MakePlainGraph();
    g->Dimensions().SetLeftMargin(150);
    g->Dimensions().SetRightMargin(100);
    EXPECT_LT(g->XAxis().PixelScale, 0);
    EXPECT_NO_THROW(g->Paint());
}

TEST(PlotMetrics, ClipsCoverThePlotAndTheGraphInclusive) {
    auto g = MakePlainGraph();
    g->ClipToPlot();
    EXPECT_EQ(g->Canvas().ClipRect(), (TRect{40, 30, 186, 161}));
    g->ClipToGraph();
    EXPECT_EQ(g->Canvas().ClipRect(), (TRect{0, 0, 201, 201}));
    g->Canvas().ClearClip();
}

// Series drawn in turn keep the plot's clip between them while none has
// marks: marks still reach past the plot, and what follows the series (the
// legend, the end-of-paint handler) has the graph's clip.
TEST(PlotMetrics, SeriesBetweenOthersStillDrawMarksPastThePlot) {
    auto g = MakePlainGraph();
    for (TAxis* a : {&g->XAxis(), &g->YAxis()}) a->SetAutoSizing(false);
    for (int n = 1; n <= 4; ++n) {
        TSeries& s = g->Series(n);
        s.AddPoint(0, 0.25 * n);
        s.AddPoint(1, 0.25 * n);
        s.SetShowPoints(n == 2);
        s.SetLineColor(clNavy);
    }
    TSeries& marked = g->Series(2);
    marked.SetShowLines(false);
    marked.SetPointShape(pt_Square);
    marked.SetPointSize(20);
    marked.SetPointColor(clRed);
    TRect clipAtEnd{};
    g->OnPaintEnd = [&](void*, TCanvas* c) { clipAtEnd = c->ClipRect(); };
    g->Paint();
    const int y = g->YToPixel(0.5);
    EXPECT_GT(CountPixels(g->Image(), QRect(187, y - 2, 6, 5), ColorIs(clRed)), 20) << "the mark past the plot";
    EXPECT_EQ(clipAtEnd, (TRect{0, 0, 200, 200})) << "the graph's clip within the image";
    // The lines of the series after it are still cut at the plot.
    EXPECT_EQ(CountPixels(g->Image(), QRect(187, g->YToPixel(0.75), 10, 1), ColorIs(clNavy)), 0);
}

// ---------------------------------------------------------------------------
// Data range

TEST(DataBounds, VisibleSeriesWithPointsSetTheirAxesRanges) {
    TPlotek g;
    g.XAxis().oMin = g.XAxis().oMax = 99;
    g.YAxis().oMin = g.YAxis().oMax = 99;
    g.YAxis_Second().oMin = 7;
    g.YAxis_Second().oMax = 8;
    g.Series(3).AddPoint(-100, -100);
    g.Series(3).SetVisible(false);
    g.Series(1).AddPoint(1, 2);
    g.Series(1).AddPoint(3, 4);
    g.Series(2);  // no points
    g.Series(4).AddPoint(2, 5);
    g.Series(4).AddPoint(2.5, 1.5);
    g.ScanDataBounds();
    EXPECT_EQ(g.XAxis().oMin, 1);
    EXPECT_EQ(g.XAxis().oMax, 3);
    EXPECT_EQ(g.YAxis().oMin, 1.5);
    EXPECT_EQ(g.YAxis().oMax, 5);
    EXPECT_EQ(g.YAxis_Second().oMin, 7) << "no series on the second axis: its range stays";
    EXPECT_EQ(g.YAxis_Second().oMax, 8);

    g.Series(4).SetYAxis(g.YAxis_Second());
    g.ScanDataBounds();
    EXPECT_EQ(g.YAxis().oMin, 2);
    EXPECT_EQ(g.YAxis().oMax, 4);
    EXPECT_EQ(g.YAxis_Second().oMin, 1.5);
    EXPECT_EQ(g.YAxis_Second().oMax, 5);
}

TEST(DataBounds, ExtremeDataEndInAPictureOrAClearError) {
    // Data from 1e-300 to 1e300 on automatically sized axes: a valid picture.
    {
        TPlotek g;
        TestMessages().clear();
        g.Series(1).AddPoint(1e-300, 1e-300);
        g.Series(1).AddPoint(1e300, 1e300);
        g.XAxis().SetAutoSizing(true);
        EXPECT_NO_THROW(g.YAxis().SetAutoSizing(true));
        EXPECT_TRUE(g.AxesValid());
        EXPECT_EQ(g.Caption(), "");
        g.YAxis().SetLogScale(true);
        EXPECT_NO_THROW(g.XAxis().SetLogScale(true));
        EXPECT_TRUE(g.AxesValid());
        EXPECT_GT(g.XAxis().Min(), 0);
        EXPECT_LE(g.XAxis().Min(), 1e-300);
        EXPECT_TRUE(TestMessages().isEmpty());
    }
    // A single point at 1e308: a picture; at 1.6e308 its automatic range,
    // 1.2 times the value, overflows.
    {
        TPlotek g;
        g.Series(1).AddPoint(1e308, 1e308);
        g.XAxis().SetAutoSizing(true);
        EXPECT_NO_THROW(g.YAxis().SetAutoSizing(true));
        EXPECT_TRUE(g.AxesValid());
    }
    {
        TPlotek g;
        g.Series(1).AddPoint(1.6e308, 1);
        EXPECT_THROW(g.XAxis().SetAutoSizing(true), EOverflow);
        EXPECT_FALSE(g.Canvas().Active());
    }
    // Y data from 0 to the smallest double, sized and stepped automatically:
    // the step is that double, and the pixels per unit overflow, a clear
    // error. (A kept step of 0.2 gives a picture.)
    {
        TPlotek g;
        g.Series(1).AddPoint(0, 0);
        g.Series(1).AddPoint(1, 4.9e-324);
        g.YAxis().SetMinScaleLength(0);
        g.YAxis().SetAutoSizing(true);
        EXPECT_EQ(g.YAxis().StepSize(), 0.2);
        EXPECT_THROW(g.YAxis().SetAutoStepping(true), EOverflow);
        EXPECT_EQ(g.YAxis().StepSize(), 4.9e-324);
        EXPECT_LT(g.YAxis().Min(), 0);
    }
    // A date range of a few units in the last place with a custom step: a
    // step that no longer moves the tick ends the walk.
    {
        TPlotek g;
        g.SetPlotting(false);
        g.XAxis().StoreRange(40000, 40000 + 4 * 40000 * DBL_EPSILON);
        g.XAxis().SetShowAsTime(true);
        g.XAxis().SetDateTickType(dt_custom);
        EXPECT_NO_THROW(g.Paint());
        EXPECT_EQ(g.XAxis().DateTickType(), dt_custom);
    }
}

// ---------------------------------------------------------------------------
// Inconsistent axes

TEST(InconsistentAxes, XAxisInvalidShowsTheYAxisOnASubstituteRange) {
    auto g = MakePlainGraph();
    g->Appearance().SetBackgroundColor(clYellow);
    int ends = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++ends; };
    g->XAxis().SetMin(1);  // Min = Max = 1
    EXPECT_EQ(g->Caption(), "X-AXIS: " + kInconsistent);
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(g->ErrorPainting);
    EXPECT_EQ(g->XAxis().Min(), 1);
    EXPECT_EQ(g->XAxis().Max(), 1);
    EXPECT_FALSE(g->XAxis().AutoSizing());
    const QImage& image = g->Image();
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clYellow)), 0) << "no background";
    EXPECT_EQ(CountPixels(image, QRect(41, 31, 144, 129), ColorIs(clSilver)), 0) << "no gridlines";
    EXPECT_EQ(CountPixels(image, QRect(40, 31, 1, 129), ColorIs(clBlack)), 129) << "Y axis line";
    EXPECT_FALSE(InkBox(image, QRect(0, 0, 200, 30)).isEmpty()) << "graph title";

    // With ao_Maximum the Y axis lies on the right edge: X of the substitute 10.
    g->YAxis().SetOffsetType(ao_Maximum);
    EXPECT_EQ(CountPixels(g->Image(), QRect(185, 31, 1, 129), ColorIs(clBlack)), 129);
}

TEST(InconsistentAxes, YAxisInvalidShowsTheXAxisOnASubstituteRange) {
    auto g = MakePlainGraph();
    g->YAxis().SetLogScale(true);  // Min 0 on a logarithmic axis
    EXPECT_EQ(g->Caption(), "Y-AXES: " + kInconsistent);
    EXPECT_EQ(g->YAxis().Min(), 0);
    EXPECT_EQ(g->YAxis().Max(), 1);
    const QImage& image = g->Image();
    EXPECT_EQ(CountPixels(image, QRect(40, 160, 145, 1), ColorIs(clBlack)), 145) << "X axis on the bottom edge";
    EXPECT_EQ(CountPixels(image, QRect(40, 30, 1, 129), ColorIs(clBlack)), 0) << "no Y axis";

    // The second Y axis alone invalidates the graph, shown or not.
    g->YAxis().SetLogScale(false);
    EXPECT_EQ(g->Caption(), "");
    g->YAxis_Second().SetMax(0);
    EXPECT_EQ(g->Caption(), "Y-AXES: " + kInconsistent);
}

TEST(InconsistentAxes, BothInvalidShowsOnlyTheGraphTitleAndTheCaptionNextTime) {
    auto g = MakePlainGraph();
    g->Appearance().SetErrorCaption("AXES?");
    g->XAxis().SetMax(-1);
    g->YAxis().SetMax(-1);
    EXPECT_EQ(g->Caption(), "BOTH AXES: AXES?");
    // The caption shows from the next paint on, centred by the panel paint.
    g->Paint();
    const QImage& image = g->Image();
    EXPECT_FALSE(InkBox(image, QRect(0, 0, 200, 30)).isEmpty()) << "graph title";
    const QRect caption = InkBox(image, QRect(0, 30, 200, 170));
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_NEAR((caption.left() + caption.right()) / 2.0, 100, 2);
    EXPECT_NEAR((caption.top() + caption.bottom()) / 2.0, 100, 3);

    // Consistent again: the caption goes, and the next paint no longer shows it.
    g->XAxis().SetMax(1);
    g->YAxis().SetMax(1);
    EXPECT_EQ(g->Caption(), "");
    g->Paint();
    HideAllAxes(*g);
    EXPECT_TRUE(InkBox(g->Image(), QRect(0, 30, 200, 170)).isEmpty());
}

TEST(InconsistentAxes, ShownAsPartOfTheRealPaintThroughThePlatform) {
    auto g = MakePlainGraph();
    g->XAxis().StoreRange(2, 1);
    g->YAxis().StoreRange(2, 1);
    g->SetCaption("old");  // the picture is out of date
    // The first paint sets the caption and asks for another one, which shows it.
    (void)g->grab();
    EXPECT_EQ(g->Caption(), "BOTH AXES: " + kInconsistent);
    EXPECT_FALSE(InkBox(g->grab().toImage(), QRect(0, 90, 200, 20)).isEmpty());
}

// ---------------------------------------------------------------------------
// Base panel paint

TEST(PanelPaint, CaptionCentredWithTheHeightOfW) {
    TPlotek g;
    g.SetName("Graph1");
    g.SetDesigning(true);
    g.SetPlotting(false);
    HideAllAxes(g);
    g.Appearance().SetShowGraphLabels(false);
    g.Paint();
    ASSERT_EQ(g.Caption(), "Graph1");
    g.Canvas().Font().Assign(g.Font());
    const int w = g.Canvas().TextWidth("Graph1");
    const int h = g.Canvas().TextHeight("W");
    // Inside the 1-pixel border: columns 1 to 198, rows 1 to 198.
    const int left = 1 + (198 - w) / 2;
    const int top = (1 + 199 - h) / 2;
    const QRect ink = InkBox(g.Image(), QRect(1, 1, 198, 198));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), left);
    EXPECT_LE(ink.right(), left + w - 1);
    EXPECT_GE(ink.top(), top);
    EXPECT_LE(ink.bottom(), top + h - 1);
    EXPECT_EQ(g.Image().pixelColor(100, 1), ToQColor(clWhite)) << "caption on a clear brush, fill inside the border";
    EXPECT_EQ(g.Image().pixelColor(100, 0), ToQColor(clBlack));
}

// ---------------------------------------------------------------------------
// Pen width and failing paints

TEST(PaintGraphOrder, WidePensAreHalvedForTheSeries) {
    auto g = MakePlainGraph();
    TPen& pen = g->DrawCanvas()->Pen();
    for (auto [before, after] : {std::pair{5, 3}, {3, 2}, {2, 2}, {1, 1}}) {
        pen.SetWidth(before);
        g->Paint();
        EXPECT_EQ(pen.Width(), after) << before;
    }
}

TEST(FailingPaint, ErrorReachesTheCallerAndLeavesTheStateSane) {
    auto g = MakePlainGraph();
    g->YAxis().StoreRange(1, 10);
    g->YAxis().SetLogScale(true);
    g->XAxis().SetOffset(0);
    // The X axis placed at Y = 0 on a logarithmic Y axis cannot be mapped.
    EXPECT_THROW(g->XAxis().SetOffsetType(ao_absolute), EInvalidOp);
    EXPECT_FALSE(g->ErrorPainting);
    EXPECT_FALSE(g->Canvas().Active());
    EXPECT_EQ(g->XAxis().StepSize(), 0.2);
    // The same failure inside the inconsistent-axes picture restores the substitute range.
    g->YAxis_Second().StoreRange(5, 5);
    g->XAxis().SetShowAsTime(true);
    g->XAxis().StoreRange(40000, 40400);
    g->XAxis().oMin = 40000;
    g->XAxis().oMax = 40400;
    try {
        g->XAxis().SetOffsetType(ao_Minimum);
        ADD_FAILURE() << "the date steps run the metrics of the inconsistent axis";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "CalcY2Metrics: YMin>=YMax");
    }
    EXPECT_FALSE(g->ErrorPainting);
    EXPECT_EQ(g->YAxis().Min(), 1);
    EXPECT_EQ(g->YAxis().Max(), 10);
    EXPECT_FALSE(g->Canvas().Active());
    // Repaired, the graph paints again.
    g->YAxis_Second().StoreRange(0, 1);
    EXPECT_NO_THROW(g->Paint());
}

TEST(FailingPaint, InAPaintEventTheErrorIsReportedOnceAndNotOnEveryExpose) {
    auto g = MakePlainGraph();
    g->YAxis().StoreRange(1, 10);
    g->YAxis().StoreStepSize(1);
    g->YAxis().SetLogScale(true);
    g->XAxis().SetOffset(-1);
    EXPECT_THROW(g->XAxis().SetOffsetType(ao_absolute), EInvalidOp);
    TestMessages().clear();
    g->resize(210, 200);  // the image is out of date: the next expose paints
    (void)g->grab();
    ASSERT_EQ(TestMessages(), QStringList{"Invalid floating point operation"});
    (void)g->grab();
    (void)g->grab();
    EXPECT_EQ(TestMessages().size(), 1);
    EXPECT_EQ(g->Image().size(), QSize(210, 200));
    TestMessages().clear();
}

// ---------------------------------------------------------------------------
// Deferred repaint

namespace {

// Runs the event loop for ms milliseconds.
void RunEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(DeferredRepaint, OffByDefaultEveryChangePaintsAtOnce) {
    auto g = MakePlainGraph();
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    EXPECT_FALSE(g->DeferredRepaint());
    g->Series(1).AddPoint(0.5, 0.5);
    g->XAxis().SetTitle("x");
    EXPECT_EQ(paints, 2);
    EXPECT_FALSE(g->PaintPending());
}

TEST(DeferredRepaint, ChangesPaintOnceWhenTheEventLoopRuns) {
    auto g = MakePlainGraph();
    HideAllAxes(*g);
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    g->SetDeferredRepaint(true);
    TSeries& s = g->Series(1);
    s.SetShowPoints(false);
    for (int i = 0; i <= 100; ++i) s.AddPoint(i / 100.0, 0.5);
    g->Appearance().SetGraphTitle("");
    s.SetLineColor(clRed);
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(g->PaintPending());
    RunEvents(60);
    EXPECT_EQ(paints, 1);
    EXPECT_FALSE(g->PaintPending());
    // The picture shows every change.
    EXPECT_EQ(g->Image().pixel(g->XToPixel(0.5), g->YToPixel(0.5)), ToQColor(clRed).rgb());

    // Paint called directly paints at once.
    g->Paint();
    EXPECT_EQ(paints, 2);

    // Switching the setting off paints a stale picture at once.
    s.AddPoint(2, 0.7);
    EXPECT_EQ(paints, 2);
    g->SetDeferredRepaint(false);
    EXPECT_EQ(paints, 3);
    EXPECT_FALSE(g->PaintPending());
}

TEST(DeferredRepaint, NoMoreOftenThanTheScreenRefreshes) {
    auto g = MakePlainGraph();
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    g->SetDeferredRepaint(true);
    TSeries& s = g->Series(1);
    // A change on every turn of the event loop for 200 ms.
    QElapsedTimer t;
    t.start();
    int changes = 0;
    while (t.elapsed() < 200) {
        s.AddPoint(changes++, 0.5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    RunEvents(40);
    const double rate = g->screen() ? g->screen()->refreshRate() : 60.0;
    EXPECT_GE(paints, 2);
    EXPECT_LE(paints, int(0.24 * rate) + 2);  // 240 ms at the refresh rate
    EXPECT_GT(changes, paints * 5);
    EXPECT_FALSE(g->PaintPending());
}
