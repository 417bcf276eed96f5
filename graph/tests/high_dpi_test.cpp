// The graph on a screen with a device pixel ratio of 2. The ratio is fixed
// when the application starts, so the parent test runs this program again
// with QT_SCALE_FACTOR=2 for the HighDpiAtRatio2 cases, which fail when the
// ratio they find is not 2 and are skipped in an ordinary run. The drawing
// at other ratios (the reductions against full drawing, antialiasing) is
// checked in this process on images with their ratio set.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <QProcess>
#include <random>
#include <tuple>
#include <vector>

#include "PaintTestSupport.h"

namespace {

bool IsChild() { return qEnvironmentVariableIsSet("PLOTEK_HIGH_DPI_CHILD"); }

TEST(HighDpi, CasesPassAtRatio2) {
    if (IsChild()) GTEST_SKIP();
    const ChildRun run = RunAtRatio2("PLOTEK_HIGH_DPI_CHILD", "HighDpiAtRatio2.*");
    const std::string out = run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 4 tests")) << out;
}

// The graph painted at ratio 1 and pixel-doubled.
QImage Doubled1x(TPlotek& graph) {
    return PaintAt(graph, 1.0).scaled(2 * graph.width(), 2 * graph.height(), Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation);
}

class HighDpiAtRatio2 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsChild()) GTEST_SKIP() << "runs in the child of HighDpi.CasesPassAtRatio2";
        graph_ = MakePlainGraph();
        ASSERT_EQ(graph_->devicePixelRatioF(), 2.0);
    }
    std::unique_ptr<TPlotek> graph_;
};

// The image has the screen's pixels; a 1-pixel line (the X axis line on
// logical row 160) is 2 device pixels wide.
TEST_F(HighDpiAtRatio2, ImageHasDevicePixelsAndLinesAsWideAsTheRatio) {
    const QImage& image = graph_->Image();
    EXPECT_EQ(image.size(), QSize(400, 400));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    for (int x : {100, 160, 220, 280, 340})  // between the ticks
        EXPECT_EQ(CountPixels(image, QRect(x, 314, 1, 12), ColorIs(clBlack)), 2) << x;
}

// The picture is not a pixel-doubled 1x picture: the text is drawn at the
// screen's resolution. The lines and fills are where doubling puts them.
TEST_F(HighDpiAtRatio2, DiffersFromTheUpscaledPictureInTheText) {
    const QImage doubled = Doubled1x(*graph_);
    const QImage& image = graph_->Image();
    // The labels below the X axis: 1x text doubled has only whole 2 x 2
    // blocks; text drawn at the screen's resolution does not.
    const QRect labels(60, 330, 320, 26);
    int differing = 0, brokenBlocks = 0;
    for (int y = labels.top(); y <= labels.bottom(); y += 2)
        for (int x = labels.left(); x <= labels.right(); x += 2) {
            const QRgb a = image.pixel(x, y);
            if (a != doubled.pixel(x, y)) ++differing;
            if (a != image.pixel(x + 1, y) || a != image.pixel(x, y + 1)) ++brokenBlocks;
        }
    EXPECT_GT(differing, 50);
    EXPECT_GT(brokenBlocks, 50);
}

// The lines are drawn in device pixels too: in the plot, where there is no
// text, the picture is not the 1x picture doubled either.
TEST_F(HighDpiAtRatio2, PlotLinesAreNotPixelDoubled) {
    TSeries& s = graph_->Series(1);
    for (int i = 0; i <= 20; ++i) s.AddPoint(i / 20.0, (i * 7 % 11) / 11.0);
    const QImage doubled = Doubled1x(*graph_);
    const QImage& image = graph_->Image();
    const QRect plot(82, 62, 286, 256);
    int differing = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) differing += image.pixel(x, y) != doubled.pixel(x, y);
    EXPECT_GT(differing, 200);
}

// The raster line reduction draws the same picture as full drawing at ratio 2.
TEST_F(HighDpiAtRatio2, LineReductionIsIdenticalToFullDrawing) {
    TSeries& s = graph_->Series(1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> y(0, 1);
    s.SetHoldUpdates(true);
    for (int i = 0; i < 20000; ++i) s.AddPoint(i / 20000.0, y(random));
    s.SetHoldUpdates(false);
    s.SetShowPoints(false);
    const QImage reduced = graph_->Image().copy();
    TSeries::SetFastRaster(false);
    graph_->Paint();
    TSeries::SetFastRaster(true);
    EXPECT_EQ(graph_->Image(), reduced);
}

void AddWalk(TSeries& s, int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-1, 1);
    double y = 0;
    s.SetHoldUpdates(true);
    for (int i = 0; i < n; ++i) s.AddPoint(i, y += step(random));
    s.SetHoldUpdates(false);
}

// The largest difference of a colour channel between two images.
int MaxChannelDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

class HighDpiRatio : public ::testing::TestWithParam<double> {};

// The per-column reductions of lines and marks (solid lines, squares,
// circles, a dashed line over a summarised series) give the picture of full
// drawing at whole and fractional ratios.
TEST_P(HighDpiRatio, ReductionsAreIdenticalToFullDrawing) {
    auto graph = MakePlainGraph();
    TSeries& random = graph->Series(1);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> y(0, 1);
    random.SetHoldUpdates(true);
    for (int i = 0; i < 20000; ++i) random.AddPoint(i * 5.0, y(gen) * 200 - 100);
    random.SetHoldUpdates(false);
    AddWalk(graph->Series(2), 100000, 5);
    graph->XAxis().SetAutoSizing(true);
    graph->YAxis().SetAutoSizing(true);
    graph->Paint();
    const double r = GetParam();
    const QImage reduced = PaintAt(*graph, r);
    EXPECT_EQ(reduced.devicePixelRatio(), r);
    EXPECT_TRUE(reduced == PaintFullAt(*graph, r)) << r;
}

INSTANTIATE_TEST_SUITE_P(Ratios, HighDpiRatio, ::testing::Values(1.25, 1.5, 2.0));

// Solid lines are placed in device pixels: a noisy line, whose columns are
// vertical strokes between the extremes of their points, gets a stroke per
// device pixel column, so a logical column holds about `ratio` different
// device columns (one before, when the points had logical positions).
TEST_P(HighDpiRatio, SolidLinesFollowTheDataInDevicePixelColumns) {
    auto graph = MakePlainGraph();
    TSeries& s = graph->Series(1);
    std::mt19937 gen(21);
    std::normal_distribution<double> noise(0.5, 0.12);
    s.SetHoldUpdates(true);
    for (int i = 0; i < 4000; ++i) s.AddPoint(i / 4000.0, std::clamp(noise(gen), 0.0, 1.0));
    s.SetHoldUpdates(false);
    s.SetShowPoints(false);
    const double r = GetParam();
    const QImage image = PaintAt(*graph, r);
    // The device columns of the logical plot columns 45 to 180.
    const int first = int(std::floor(45 * r + 0.5)), end = int(std::floor(181 * r + 0.5));
    const int top = int(std::floor(31 * r + 0.5)), bottom = int(std::floor(160 * r + 0.5));
    const QRgb green = ToQColor(clGreen).rgb();
    auto lit = [&](int x) {
        std::vector<bool> rows;
        for (int y = top; y < bottom; ++y) rows.push_back(image.pixel(x, y) == green);
        return rows;
    };
    int distinct = 0;
    for (int x = first; x < end; ++x) distinct += x == first || lit(x) != lit(x - 1);
    EXPECT_GT(distinct, 0.75 * r * 136) << r;
    EXPECT_TRUE(image == PaintFullAt(*graph, r)) << r;
}

// Lines in device pixels against full drawing where the reduction has its
// edge cases: points beyond the plot on both sides (with and without the
// plot clip), a logarithmic second axis with a zero value, a fitted curve,
// few points per column, a single point per series.
struct DeviceCase {
    const char* name;
    int n;
    double xFrom, xTo, yFrom, yTo;
    bool offGraph, logSecond, fit;
};

class DeviceLineCases : public ::testing::TestWithParam<std::tuple<DeviceCase, double>> {};

// A graph with the case's series.
std::unique_ptr<TPlotek> DeviceCaseGraph(const DeviceCase& c) {
    auto graph = MakePlainGraph();
    graph->Appearance().SetPlotOffGraph(c.offGraph);
    TSeries& s = graph->Series(1);
    s.SetShowPoints(false);
    if (c.logSecond) {
        graph->YAxis_Second().SetMin(0.01);
        graph->YAxis_Second().SetMax(10);
        graph->YAxis_Second().SetLogScale(true);
        s.SetYAxis(graph->YAxis_Second());
        s.SetZeroValue(-0.5);
    }
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> y(c.yFrom, c.yTo);
    s.SetHoldUpdates(true);
    for (int i = 0; i < c.n; ++i) s.AddPoint(c.xFrom + (c.xTo - c.xFrom) * i / std::max(1, c.n - 1), y(gen));
    s.SetHoldUpdates(false);
    if (c.fit) {
        s.SetRegressionType(rt_MovingAverage);
        s.SetRegressionStyle(psSolid);
        s.SetRegressionColor(clRed);
    }
    return graph;
}

TEST_P(DeviceLineCases, ReducedIsFullDrawing) {
    const auto& [c, r] = GetParam();
    auto graph = DeviceCaseGraph(c);
    const QImage reduced = PaintAt(*graph, r);
    EXPECT_TRUE(reduced == PaintFullAt(*graph, r)) << c.name << " at " << r;
}

// The same cases antialiased, at ratio 1 too.
TEST_P(DeviceLineCases, AntialiasedReducedKeepsThePicture) {
    const auto& [c, r] = GetParam();
    auto graph = DeviceCaseGraph(c);
    graph->SetAntialiased(true);
    for (double ratio : {1.0, r})
        EXPECT_LE(MaxChannelDifference(PaintAt(*graph, ratio), PaintFullAt(*graph, ratio)), 2) << c.name << " at " << ratio;
}

const DeviceCase kDeviceCases[] = {
    {"beyond the plot", 30000, -0.7, 1.6, -0.5, 1.5, false, false, false},
    {"beyond the plot, off graph", 30000, -0.7, 1.6, -0.5, 1.5, true, false, false},
    {"log second axis", 20000, 0, 1, 0.05, 6, false, true, false},
    {"fitted curve", 20000, 0, 1, 0.2, 0.8, false, false, true},
    {"few per column", 300, 0, 1, 0, 1, false, false, false},
    {"one point", 1, 0.5, 0.5, 0.5, 0.5, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Ratios, DeviceLineCases,
                         ::testing::Combine(::testing::ValuesIn(kDeviceCases), ::testing::Values(1.25, 1.5, 2.0)));

// Antialiased is off by default and repaints when set: the sloping lines
// and the marks get partly covered pixels.
TEST(AntialiasedSetting, OffByDefaultAndRepaintsWhenSet) {
    auto graph = MakePlainGraph();
    EXPECT_FALSE(graph->Antialiased());
    TSeries& s = graph->Series(1);
    for (int i = 0; i <= 20; ++i) s.AddPoint(i / 20.0, (i * 7 % 11) / 11.0);
    const QRect plot(41, 31, 144, 129);
    auto partial = [&] {
        return CountPixels(graph->Image(), plot, [](QColor c) {
            return c != Qt::white && c != ToQColor(clGreen) && c != ToQColor(clSilver) && c != Qt::black;
        });
    };
    EXPECT_EQ(partial(), 0);
    graph->SetAntialiased(true);
    EXPECT_TRUE(graph->Antialiased());
    EXPECT_GT(partial(), 100);
    graph->SetAntialiased(false);
    EXPECT_EQ(partial(), 0);
}

// At 1e6 points the per-column reduction keeps the antialiased picture of
// drawing every point, within a few levels of a colour channel.
class Antialiased : public ::testing::TestWithParam<double> {};

TEST_P(Antialiased, ReductionKeepsThePictureOfFullDrawing) {
    auto graph = MakePlainGraph();
    TSeries& s = graph->Series(1);
    AddWalk(s, 1000000, 3);
    s.SetShowPoints(false);
    graph->XAxis().SetAutoSizing(true);
    graph->YAxis().SetAutoSizing(true);
    graph->SetAntialiased(true);
    const double r = GetParam();
    const QImage reduced = PaintAt(*graph, r);
    const QImage full = PaintFullAt(*graph, r);
    const int most = MaxChannelDifference(reduced, full);
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += full.pixel(x, y) != reduced.pixel(x, y);
    std::printf("ratio %g: largest channel difference %d, %d of %lld pixels differ\n", r, most, differing,
                static_cast<long long>(full.width()) * full.height());
    EXPECT_LE(most, 2) << r;
}

INSTANTIATE_TEST_SUITE_P(Ratios, Antialiased, ::testing::Values(1.0, 2.0));

}  // namespace
