// The legend: box, layout across and down, entries and their samples by
// status, the pen width rule of PrintLineStyle, the border style and the
// entries shown in design state.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <functional>
#include <string>

#include "PaintTestSupport.h"
#include "Plotek.h"

namespace {

// A bare 200 x 200 graph (no axes, gridlines or title) with a visible yellow
// legend at its initial place and size.
std::unique_ptr<TPlotek> MakeLegendGraph() {
    auto g = MakePlainGraph();
    for (TAxis* a : {&g->XAxis(), &g->YAxis(), &g->YAxis_Second()}) {
        a->SetShowAxis(false);
        a->SetGridlines(false);
    }
    g->Appearance().SetGraphTitle("");
    g->Legend().Setcolor(clYellow);
    g->Legend().font().SetName("Arial");
    g->Legend().font().SetHeight(-9);
    g->Legend().font().SetColor(clBlack);
    g->Legend().Setvisible(true);
    return g;
}

int RowHeight(TPlotek& g) {
    g.Canvas().Font().Assign(g.Legend().font());
    return g.Canvas().TextHeight("T");
}

const QRect kBox(QPoint(10, 10), QPoint(189, 29));

// Text ink: black smoothed into the yellow box, told apart from the coloured samples.
bool IsText(QColor c) { return c.red() < 160 && c.blue() < 160 && std::abs(c.red() - c.green()) < 30; }

}  // namespace

TEST(Legend, InitialGeometryAcross) {
    auto g = MakeLegendGraph();
    g->Series(1).SetLegendStatus(lg_PointsAndLines);
    g->Series(2).SetLegendStatus(lg_PointsAndLines);
    const QImage& image = g->Image();
    const int ym = 15 + RowHeight(*g) / 2;

    // First entry: the line sample from column 20 up to 40 (end not painted)
    // and the square of half size 2 around column 30.
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clGreen)), QRect(QPoint(20, ym - 2), QPoint(39, ym + 2)));
    for (int x = 20; x < 40; ++x) EXPECT_EQ(image.pixelColor(x, ym), ToQColor(clGreen)) << x;
    // Its name starts at column 42, in the top row 15 or below.
    const QRect name1 = BoxOf(image, QRect(20, 10, 80, 20), IsText);
    EXPECT_GE(name1.left(), 42);
    EXPECT_LE(name1.left(), 44);
    EXPECT_GE(name1.top(), 15);
    // The second entry 80 pixels to the right, on the same row.
    const QRect blue = BoxOf(image, image.rect(), ColorIs(clBlue));
    EXPECT_EQ(blue.left(), 100);
    EXPECT_EQ(image.pixelColor(100, ym), ToQColor(clBlue));
    EXPECT_EQ(blue.top(), ym - 2);  // the circle of half size 2
    const QRect name2 = BoxOf(image, QRect(100, 10, 89, 20), IsText);
    EXPECT_GE(name2.left(), 122);
    EXPECT_LE(name2.left(), 124);
    // The box is filled, unclipped, and outlined only with a single border.
    EXPECT_EQ(image.pixelColor(10, 10), ToQColor(clYellow));
    EXPECT_EQ(image.pixelColor(189, 29), ToQColor(clYellow));
    EXPECT_NE(image.pixelColor(190, 30), ToQColor(clYellow));
}

TEST(Legend, BorderStyleSingleDrawsAOnePixelBlackOutline) {
    auto g = MakeLegendGraph();
    g->Series(1).SetLegendStatus(lg_NameOnly);
    g->Series(1).SetLineStyle(psDot);  // what the series leaves on the pen does not matter
    g->Canvas().Pen().SetWidth(3);
    g->Legend().SetborderStyle(bsSingle);
    const QImage& image = g->Image();
    const auto black = ColorIs(clBlack);
    for (int x = 10; x < 190; ++x) {
        EXPECT_TRUE(black(image.pixelColor(x, 10))) << x;
        EXPECT_TRUE(black(image.pixelColor(x, 29))) << x;
    }
    for (int y = 10; y < 30; ++y) {
        EXPECT_TRUE(black(image.pixelColor(10, y))) << y;
        EXPECT_TRUE(black(image.pixelColor(189, y))) << y;
    }
    EXPECT_EQ(image.pixelColor(11, 11), ToQColor(clYellow));
    EXPECT_EQ(image.pixelColor(188, 28), ToQColor(clYellow));

    g->Legend().SetborderStyle(bsNone);
    EXPECT_EQ(image.pixelColor(10, 10), ToQColor(clYellow));
    EXPECT_EQ(image.pixelColor(100, 29), ToQColor(clYellow));
}

TEST(Legend, DownLayoutSharesTheHeightAndEntriesOverlap) {
    auto g = MakeLegendGraph();
    g->Legend().SetLayout(lsDown);
    g->Series(1).SetLegendStatus(lg_WithLine);
    g->Series(2).SetLegendStatus(lg_WithLine);
    g->Series(2).SetLineStyle(psSolid);
    const QImage& image = g->Image();
    const int ym = 15 + RowHeight(*g) / 2;
    // Step (20 - 2 x 5) div 2 = 5 rows, at the same columns.
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clGreen)), QRect(QPoint(20, ym), QPoint(39, ym)));
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clBlue)), QRect(QPoint(20, ym + 5), QPoint(39, ym + 5)));
    // The box keeps its height.
    EXPECT_EQ(BoxOf(image, image.rect(), ColorIs(clYellow)).bottom(), 29);
}

TEST(Legend, StatusesChooseTheSamples) {
    struct Case {
        const char* name;
        TLegendStatus status;
        bool showLines, showPoints;
        TPointShape shape;
        int number;
        bool line, mark;
    };
    const Case cases[] = {
        {"name only", lg_NameOnly, true, true, pt_Square, 1, false, false},
        {"with point", lg_WithPoint, true, true, pt_Square, 1, false, true},
        {"with line", lg_WithLine, true, true, pt_Square, 1, true, false},
        {"with line, lines off", lg_WithLine, false, true, pt_Square, 1, false, false},
        {"with point, wide point", lg_WithPoint, true, true, pt_WidePoint, 1, false, false},
        {"both", lg_PointsAndLines, true, true, pt_Diamond, 1, true, true},
        {"both, points off", lg_PointsAndLines, true, false, pt_Diamond, 1, true, false},
        {"unfilled series, filled sample", lg_WithPoint, true, true, pt_Square, 5, false, true},
    };
    for (const Case& c : cases) {
        auto g = MakeLegendGraph();
        TSeries& s = g->Series(c.number);
        s.SetLineStyle(psSolid);
        s.SetShowLines(c.showLines);
        s.SetShowPoints(c.showPoints);
        s.SetPointShape(c.shape);
        s.SetLegendStatus(c.status);
        const QImage& image = g->Image();
        const int ym = 15 + RowHeight(*g) / 2;
        const auto color = ColorIs(s.PointColor());
        EXPECT_EQ(color(image.pixelColor(21, ym)), c.line) << c.name;
        EXPECT_EQ(color(image.pixelColor(30, ym)), c.line || c.mark) << c.name;  // the mark's centre
        EXPECT_EQ(color(image.pixelColor(30, ym - 2)), c.mark) << c.name;
        EXPECT_GT(CountPixels(image, QRect(42, 10, 140, 20), IsText), 0) << c.name;
    }
}

TEST(Legend, HiddenSeriesAreListedAndNoEntriesDrawNoBox) {
    auto g = MakeLegendGraph();
    const QImage& image = g->Image();
    g->Series(1).SetLegendStatus(lg_NotShown);
    g->Paint();
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clYellow)), 0);

    g->Series(1).SetVisible(false);
    g->Series(1).SetLegendStatus(lg_NameOnly);
    EXPECT_GT(CountPixels(image, image.rect(), ColorIs(clYellow)), 0);
    EXPECT_GT(CountPixels(image, QRect(42, 10, 140, 20), IsText), 0);

    g->Legend().Setvisible(false);
    EXPECT_EQ(CountPixels(image, image.rect(), ColorIs(clYellow)), 0);
}

TEST(Legend, PrintLineStyleDrawsSamplesWithOnePixel) {
    auto g = MakeLegendGraph();
    TSeries& s = g->Series(1);
    s.SetLegendStatus(lg_WithLine);
    const QImage& image = g->Image();
    for (bool printStyle : {true, false}) {
        g->Appearance().SetPrintLineStyle(printStyle);
        g->Canvas().Pen().SetWidth(5);  // the series drawing halves it to 3
        g->Paint();
        const QRect line = BoxOf(image, image.rect(), ColorIs(clGreen));
        EXPECT_EQ(line.height(), printStyle ? 1 : 3) << printStyle;
        // The legend leaves the pen width it found.
        EXPECT_EQ(g->Canvas().Pen().Width(), 3) << printStyle;
        EXPECT_EQ(g->Canvas().Font(), g->Legend().font());
    }
}

TEST(Legend, DesignStateShowsThreeTestEntries) {
    auto g = MakeLegendGraph();
    g->SetDesigning(true);
    g->Paint();
    const QImage& image = g->Image();
    const int ym = 15 + RowHeight(*g) / 2;
    // Steps of (180 - 20) div 3 = 53: green solid lines and red diamonds of
    // half size 4 at columns 20, 73 and 126.
    for (int x0 : {20, 73, 126}) {
        EXPECT_EQ(image.pixelColor(x0, ym), ToQColor(clGreen)) << x0;
        EXPECT_EQ(BoxOf(image, QRect(x0, 10, 21, 20), ColorIs(clRed)), QRect(QPoint(x0 + 6, ym - 4), QPoint(x0 + 14, ym + 4)))
            << x0;
        EXPECT_GT(CountPixels(image, QRect(x0 + 22, 10, 31, 20), IsText), 0) << x0;
    }
    EXPECT_EQ(g->FirstSeries(), nullptr);
}

namespace {

// The picture of a legend graph with one name-only entry and no lines or
// marks, after setup has added the points and settings.
QImage EntryPicture(const std::string& name, const std::function<void(TPlotek&, TSeries&)>& setup) {
    auto g = MakeLegendGraph();
    g->SetPlotting(false);
    TSeries& s = g->Series(1);
    s.SetName(name);
    s.SetLegendStatus(lg_NameOnly);
    s.SetShowLines(false);
    s.SetShowPoints(false);
    setup(*g, s);
    g->SetPlotting(true);
    g->Paint();
    return g->Image().copy();
}

}  // namespace

// The statistics of the visible points join each entry's name: the picture
// is that of an entry named with the expected text.
TEST(Legend, StatisticsOfTheVisiblePointsFollowTheZoom) {
    auto picture = [](const std::string& name, bool statistics, double xmax) {
        return EntryPicture(name, [&](TPlotek& g, TSeries& s) {
            s.AddPoint(0, 1);
            s.AddPoint(0.5, 2);
            s.AddPoint(1, 3);
            g.Legend().SetShowStatistics(statistics);
            g.XAxis().SetMax(xmax);
        });
    };
    EXPECT_FALSE(MakeLegendGraph()->Legend().ShowStatistics());
    EXPECT_EQ(picture("S", true, 1), picture("S (n 3, mean 2, SD 1, CV% 50)", false, 1));
    EXPECT_EQ(picture("S", true, 0.6), picture("S (n 2, mean 1.5, SD 0.7071, CV% 47.14)", false, 0.6));
    EXPECT_EQ(picture("S", true, 0.2), picture("S (n 1, mean 1)", false, 0.2));
    EXPECT_NE(picture("S", true, 1), picture("S", false, 1));
}

TEST(Legend, ControlRulesShowTheNumberOfFlaggedPoints) {
    auto picture = [](const std::string& name, TQcRules rules) {
        return EntryPicture(name, [&](TPlotek&, TSeries& s) {
            for (double y : {0.5, 0.9, 0.95, 0.5, 0.1}) s.AddPoint(y, y);
            s.SetQcTarget(0.5, 0.1);
            s.SetQcRules(rules);
        });
    };
    // 0.9, 0.95 and 0.1 beyond 2 SD; 0.95 also completes 2-2s.
    EXPECT_EQ(picture("S", qc_1_2s | qc_2_2s), picture("S (QC 3)", 0));
}
