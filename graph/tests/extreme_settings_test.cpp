// Extreme settings and data: every integer setting of the graph painted at
// the ends of its range (and at -1, 0, 1) onto the backing image, into a
// recorded metafile and as SVG, and graphs of extreme data. Run under the
// sanitizer build these catch overflowing pixel arithmetic; everywhere they
// check that the picture is defined: nothing raises, and a setting pushed to
// its limit draws what the same setting does far off screen (wrapped
// arithmetic would bring things back into view).
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "Exceptions.h"
#include "PaintEverywhere.h"
#include "PaintTestSupport.h"
#include "Plotek.h"

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kU16Max = 0xFFFF;

// A 200 x 200 graph that draws everything an integer setting can move:
// three axes with titles, a cross at the origin, two series (one on the
// second Y axis) with lines, marks, bounds and a fit, and a bordered legend.
// mirrored: every axis reversed and placed at the other end, the legend
// laid out downwards, the graph in the design state (test entries).
std::unique_ptr<TPlotek> MakeBusyGraph(bool withData = true, bool mirrored = false) {
    auto g = MakePlainGraph();
    g->SetPlotting(false);
    for (TAxis* a : {&g->XAxis(), &g->YAxis(), &g->YAxis_Second()}) {
        a->SetMin(-1);
        a->SetMax(1);
        a->SetTitle("Title");
    }
    g->Appearance().SetCrossAtZero(true);
    TSeries& s1 = g->Series(1);
    TSeries& s2 = g->Series(2);
    s2.SetYAxis(g->YAxis_Second());
    for (int i = -5; i <= 5 && withData; ++i) {
        s1.AddPoint(i * 0.2, i * i * 0.04);
        s2.AddPoint(i * 0.2, -i * 0.2);
    }
    s1.SetLegendStatus(lg_PointsAndLines);
    s2.SetLegendStatus(lg_WithPoint);
    s1.SetBoundsType(bt_1SD);
    s1.SetRegressionType(rt_Linear);
    g->Legend().SetborderStyle(bsSingle);
    g->Legend().Setvisible(true);
    if (mirrored) {
        for (TAxis* a : {&g->XAxis(), &g->YAxis(), &g->YAxis_Second()}) {
            a->SetReversed(true);
            a->SetOffsetType(ao_Maximum);
        }
        g->Legend().SetLayout(lsDown);
        g->SetDesigning(true);
    }
    g->SetPlotting(true);
    return g;
}

struct IntSetting {
    const char* name;
    void (*set)(TPlotek&, std::int64_t);
    std::int64_t lowest, highest;
    // Values as far off as the extremes in picture terms: the picture at
    // lowest (highest) equals the one at -far (+far); 0 when the setting
    // moves things in a way that has no such equivalent.
    std::int64_t far;
};

std::int32_t I32(std::int64_t v) { return std::int32_t(v); }
std::uint16_t U16(std::int64_t v) { return std::uint16_t(v); }

#define INT_SETTING(name, expr, lo, hi, far) \
    IntSetting { name, [](TPlotek& g, std::int64_t v) { expr; }, lo, hi, far }

const IntSetting kIntSettings[] = {
    INT_SETTING("LeftMargin", g.Dimensions().SetLeftMargin(U16(v)), 0, kU16Max, 0),
    INT_SETTING("RightMargin", g.Dimensions().SetRightMargin(U16(v)), 0, kU16Max, 0),
    INT_SETTING("TopMargin", g.Dimensions().SetTopMargin(U16(v)), 0, kU16Max, 0),
    INT_SETTING("BottomMargin", g.Dimensions().SetBottomMargin(U16(v)), 0, kU16Max, 0),
    INT_SETTING("TickLength", g.Dimensions().SetTickLength(U16(v)), 0, kU16Max, 0),
    INT_SETTING("XAxisTitleOffset", g.Dimensions().SetXAxisTitleOffset(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("XAxisLabelOffset", g.Dimensions().SetXAxisLabelOffset(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("YAxisTitleOffset", g.Dimensions().SetYAxisTitleOffset(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("YAxisLabelOffset", g.Dimensions().SetYAxisLabelOffset(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("GraphTitleOffset", g.Dimensions().SetGraphTitleOffset(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("Crosslength", g.Appearance().SetCrosslength(U16(v)), 0, kU16Max, 60000),
    INT_SETTING("MinSteps", g.Appearance().SetMinSteps(U16(v)), 0, kU16Max, 0),
    INT_SETTING("MaxSteps", g.Appearance().SetMaxSteps(U16(v)), 0, kU16Max, 0),
    INT_SETTING("TitleFontHeight", g.Appearance().TitleFont().SetHeight(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("LabelFontHeight", g.Appearance().LabelFont().SetHeight(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("GraphFontHeight", g.Font().SetHeight(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("XLabelDecimals", g.XAxis().SetLabelDecimals(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("YLogCycleDivisions", (g.YAxis().SetLogScale(true), g.YAxis().SetMin(0.01),
                                       g.YAxis().SetLogCycleDivisions(U16(v))),
                0, kU16Max, 0),
    INT_SETTING("Legend.top", g.Legend().Settop(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("Legend.left", g.Legend().Setleft(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("Legend.width", g.Legend().Setwidth(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("Legend.height", g.Legend().Setheight(I32(v)), kIntMin, kIntMax, 1000000),
    INT_SETTING("Legend.SymbolSpace", g.Legend().SetSymbolSpace(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("Legend.XMargin", g.Legend().SetXMargin(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("Legend.YMargin", g.Legend().SetYMargin(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("Legend.FontHeight", g.Legend().font().SetHeight(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("Legend.Down.YMargin", (g.Legend().SetLayout(lsDown), g.Legend().SetYMargin(I32(v))), kIntMin,
                kIntMax, 0),
    INT_SETTING("Series.PointSize", g.Series(1).SetPointSize(U16(v)), 0, kU16Max, 0),
    INT_SETTING("Series.WidePointSize", (g.Series(1).SetPointShape(pt_WidePoint), g.Series(1).SetPointSize(U16(v))),
                0, kU16Max, 0),
    INT_SETTING("Series.CrossSize", (g.Series(1).SetPointShape(pt_Cross), g.Series(1).SetPointSize(U16(v))), 0,
                kU16Max, 0),
    INT_SETTING("Series.CircleSize", (g.Series(2).SetPointShape(pt_Circle), g.Series(2).SetPointSize(U16(v))), 0,
                kU16Max, 0),
    INT_SETTING("Series.RunningAverageWindow",
                (g.Series(1).SetRegressionType(rt_RunningAverage), g.Series(1).SetControlValue1(I32(v))), kIntMin,
                kIntMax, 0),
    INT_SETTING("BorderWidth", g.SetBorderWidth(I32(v)), kIntMin, kIntMax, 0),
    INT_SETTING("BevelWidth", g.SetBevelWidth(I32(v)), kIntMin, kIntMax, 0),
};

#undef INT_SETTING

[[maybe_unused]] void PrintTo(const IntSetting& c, std::ostream* os) { *os << c.name; }

class ExtremeIntSetting : public ::testing::TestWithParam<IntSetting> {};

TEST_P(ExtremeIntSetting, PaintsADefinedPicture) {
    const IntSetting& c = GetParam();
    for (std::int64_t v : {c.lowest, c.lowest + 1, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                           c.highest - 1, c.highest}) {
        if (v < c.lowest || v > c.highest) continue;
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(testing::Message() << v << (mirrored ? " mirrored" : ""));
            auto g = MakeBusyGraph(true, mirrored);
            EXPECT_NO_THROW({
                c.set(*g, v);
                PaintEverywhere(*g);
            });
        }
    }
}

TEST_P(ExtremeIntSetting, LimitsDrawWhatFarOffValuesDraw) {
    const IntSetting& c = GetParam();
    if (c.far == 0) GTEST_SKIP() << "no far-off equivalent";
    for (const auto& [extreme, far] : {std::pair{c.lowest, c.lowest < 0 ? -c.far : c.lowest},
                                       std::pair{c.highest, c.far}}) {
        SCOPED_TRACE(extreme);
        auto atLimit = MakeBusyGraph();
        auto farOff = MakeBusyGraph();
        c.set(*atLimit, extreme);
        c.set(*farOff, far);
        atLimit->Paint();
        farOff->Paint();
        EXPECT_TRUE(atLimit->Image() == farOff->Image());
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ExtremeIntSetting, ::testing::ValuesIn(kIntSettings),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// The legend at a drawing scale that maps its settings beyond the integers
// draws what one far off within them draws.
TEST(ExtremeSettings, LegendAtAHugeDrawScaleStaysOffScreen) {
    auto g = MakeBusyGraph();
    g->DrawScale = 1e6;
    g->Legend().Setleft(2000);  // 2e9 pixels
    const QImage farOff = g->Image();
    g->Legend().Setleft(1 << 30);
    EXPECT_NO_THROW(PaintEverywhere(*g));
    EXPECT_TRUE(g->Image() == farOff);
}

// Mouse positions anywhere: a zoom band from one end of the integers to the
// other, corner drags and clicks far outside the control.
TEST(ExtremeSettings, MouseAtTheIntegerLimits) {
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    for (const auto& [x1, y1, x2, y2] : {std::array{lo, lo, hi, hi}, std::array{hi, hi, lo, lo},
                                         std::array{hi, lo, lo, hi}, std::array{0, 0, lo, hi}}) {
        auto g = MakeBusyGraph();
        try {
            g->MouseDown(mbLeft, ssShift | ssLeft, x1, y1);
            g->MouseMove(ssShift | ssLeft, x2, y2);
            g->MouseUp(mbLeft, ssShift, x2, y2);
        } catch (const Exception& e) {  // a band whose values overflow the axes
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        g->MouseDown(mbLeft, 0, x1, y1);
        g->MouseUp(mbLeft, 0, x1, y1);
        EXPECT_NO_THROW(g->Paint());
    }
}

// A logarithmic date axis whose range is laid out linearly walks date ticks
// of its tick type. Over a wide range the drawing moves on to coarser types
// until the range holds at most MaxSteps ticks, whichever type is set, also
// when the fallback stays from an earlier sizing under a range of many
// decades. Counted on the SVG output: one text per label.
TEST(ExtremeSettings, LogDateAxisInLinearFallbackDrawsAtMostMaxStepsTicks) {
    struct Range {
        double lo, hi;
    };
    constexpr int kMaxSteps = 90;
    // Month ticks lie 28 to 31 days apart against a step of 30; the other
    // axis, the titles and the graph title add a few texts more.
    constexpr int kMostTexts = kMaxSteps * 12 / 10 + 3 + 16;
    for (bool onX : {true, false}) {
        for (int type = dt_minute; type <= dt_custom; ++type) {
            for (const Range& r : {Range{100000, 390000}, Range{40000, 40000.5}, Range{40000, 150000}}) {
                for (bool stale : {false, true}) {
                    SCOPED_TRACE(testing::Message() << (onX ? "X " : "Y ") << type << " " << r.lo << " .. " << r.hi
                                                    << (stale ? " stale fallback" : ""));
                    auto g = MakePlainGraph();
                    g->SetPlotting(false);
                    g->Appearance().SetMaxSteps(kMaxSteps);
                    TAxis& axis = onX ? g->XAxis() : g->YAxis();
                    axis.SetLogScale(true);
                    axis.SetShowAsTime(true);
                    axis.SetDateTickType(Dateticks(type));
                    axis.SetAutoSizing(true);
                    g->Series(1).AddPoint(onX ? r.lo : 0.25, onX ? 0.25 : r.lo);
                    g->Series(1).AddPoint(onX ? r.hi : 0.75, onX ? 0.75 : r.hi);
                    g->SetPlotting(true);
                    ASSERT_TRUE(axis.LinearFallback);
                    if (stale) {
                        axis.SetMin(1);
                        axis.SetMax(1e6);  // six decades, years 1900 to 4637
                        axis.SetDateTickType(Dateticks(type));
                    }
                    EveryCanvasPicture picture;
                    ASSERT_NO_THROW(picture = PaintEverywhere(*g));
                    EXPECT_LE(picture.svg.count("<text"), kMostTexts);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Extreme data and ranges

struct DataCase {
    const char* name;
    void (*setup)(TPlotek&);
};

void Points(TPlotek& g, std::initializer_list<std::pair<double, double>> points) {
    for (const auto& [x, y] : points) g.Series(1).AddPoint(x, y);
}

void AutoAll(TPlotek& g) {
    for (TAxis* a : {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}) a->SetAutoSizing(true);
}

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kDenorm = std::numeric_limits<double>::denorm_min();

const DataCase kDataCases[] = {
    {"HugeValuesAutoSized", [](TPlotek& g) {
         AutoAll(g);
         Points(g, {{-1e308, -1e308}, {0, 0}, {1e308, 1e308}});
     }},
    {"LargestDoubles", [](TPlotek& g) {
         AutoAll(g);
         Points(g, {{-kMax, kMax}, {kMax, -kMax}});
     }},
    {"DenormalRange", [](TPlotek& g) {
         g.XAxis().SetMin(0);
         g.XAxis().SetMax(4 * kDenorm);
         g.YAxis().SetMin(0);
         g.YAxis().SetMax(kDenorm);
         Points(g, {{0, 0}, {kDenorm, kDenorm}, {3 * kDenorm, 0}});
     }},
    {"DenormalsAutoSized", [](TPlotek& g) {
         AutoAll(g);
         Points(g, {{kDenorm, -kDenorm}, {2 * kDenorm, kDenorm}});
     }},
    {"HugeRangeTinyData", [](TPlotek& g) {
         g.XAxis().SetMin(-1e300);
         g.XAxis().SetMax(1e300);
         g.YAxis().SetMin(-1e300);
         g.YAxis().SetMax(1e300);
         Points(g, {{-1e-300, 1e-300}, {1e-300, -1e-300}});
     }},
    {"TinyRangeHugeData", [](TPlotek& g) {
         g.XAxis().SetMin(0);
         g.XAxis().SetMax(1e-300);
         Points(g, {{-1e300, 1e300}, {1e300, -1e300}, {0, 0.5}});
     }},
    {"LogAxesWideRange", [](TPlotek& g) {
         g.XAxis().SetLogScale(true);
         g.YAxis().SetLogScale(true);
         g.XAxis().SetMin(1e-300);
         g.XAxis().SetMax(1e300);
         g.YAxis().SetMin(kDenorm);
         g.YAxis().SetMax(kMax);
         Points(g, {{1e-300, kDenorm}, {1, 1}, {1e300, kMax}});
     }},
    {"LogAxesAutoSized", [](TPlotek& g) {
         AutoAll(g);
         g.XAxis().SetLogScale(true);
         g.YAxis().SetLogScale(true);
         Points(g, {{kDenorm, kDenorm}, {kMax, kMax}});
     }},
    {"AbsoluteAxisOffsets", [](TPlotek& g) {
         for (TAxis* a : {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}) {
             a->SetOffsetType(ao_absolute);
             a->SetOffset(-2147483648.0);
         }
         Points(g, {{0, 0}, {1, 1}});
     }},
    {"PercentAxisOffsets", [](TPlotek& g) {
         for (TAxis* a : {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}) {
             a->SetOffsetType(ao_percentage);
             a->SetOffset(kMax);
         }
         Points(g, {{0, 0}, {1, 1}});
     }},
    {"BoundsAndFitOfHugeData", [](TPlotek& g) {
         g.Series(1).SetBoundsType(bt_123SD);
         g.Series(1).SetRegressionType(rt_Quadratic);
         Points(g, {{0, -1e300}, {0.5, 1e300}, {1, -1e300}});
     }},
    {"DateAxisOverAMillenium", [](TPlotek& g) {
         g.XAxis().SetShowAsTime(true);
         g.XAxis().SetMin(1);
         g.XAxis().SetMax(2958465);  // 31 December 9999
         Points(g, {{1, 0}, {2958465, 1}});
     }},
};

[[maybe_unused]] void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class ExtremeData : public ::testing::TestWithParam<DataCase> {};

// Some of these ranges are errors the graph reports (a floating-point
// exception out of the paint); none may paint with undefined behaviour.
TEST_P(ExtremeData, PaintsOrRaisesAClearError) {
    for (TPointShape shape : {pt_Square, pt_Circle, pt_Diamond, pt_Cross, pt_WidePoint}) {
        SCOPED_TRACE(int(shape));
        auto g = MakeBusyGraph(false);
        g->SetPlotting(false);
        try {
            GetParam().setup(*g);
            g->Series(1).SetPointShape(shape);
            g->SetPlotting(true);
            PaintEverywhere(*g);
        } catch (const Exception& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, ExtremeData, ::testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
