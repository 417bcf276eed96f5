// Axis and frame drawing: tick label texts, gridlines, ticks, labels and
// titles at their pixels for a known axis, reversed and placed axes, the
// rotated Y title, the cross at the origin, and the date-step loop.
#include <gtest/gtest.h>

#include <QLocale>
#include <ostream>
#include <string>

#include "DateFormat.h"
#include "DateTime.h"
#include "Exceptions.h"
#include "PaintTestSupport.h"
#include "Plotek.h"

// Paints graphs into an image and compares pixels and label texts with values worked out by hand.
// Most cases rest on one geometry: on the 200 x 200 graph the plot spans columns 40 to 185 and
// rows 30 to 160, so a fifth of the range is 29 columns or 26 rows. A case sets up the axes first
// and then reads the image, searching small rectangles chosen to hold one element and keep its
// neighbours out. PrintTo lets a failed comparison show a QString as quoted text.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Column of each tick of the default X axis 0 to 1 in steps of 0.2.
constexpr int kTickColumns[] = {40, 69, 98, 127, 156, 185};

// Hides the Y axis and its gridlines so that the X axis stands alone.
void HideYAxis(TPlotek& g) {
    // Gridlines are a separate switch: a hidden axis still draws them, so both have to go off.
    g.YAxis().SetShowAxis(false);
    g.YAxis().SetGridlines(false);
}

// Measures on the control's own canvas and leaves the font assigned there, so a caller that goes
// on to read the picture paints again after measuring.
int TextWidthIn(TPlotek& g, const TFont& font, const QString& text) {
    g.Canvas().Font().Assign(font);
    return g.Canvas().TextWidth(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Label text

struct LabelCase {
    const char* name;
    // The range is part of the input, not only the value: 0.0005 gives "5.0E-4" on 0 to 0.1 but
    // "0.0" on 0 to 10.
    double min, max;
    // Counts for fixed notation only; 12345 with 0 decimals still gives "1.2E+4".
    int decimals;
    double value;
    const char* text;
};

class TickLabelText : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TickLabelText, Formats) {
    const LabelCase& c = GetParam();
    TPlotek g;
    g.SetPlotting(false);
    g.XAxis().StoreRange(c.min, c.max);
    g.XAxis().StoreLabelDecimals(c.decimals);
    EXPECT_EQ(FormatTickLabel(g.XAxis(), c.value), QString(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Values, TickLabelText,
    ::testing::Values(
        LabelCase{"OneDecimal", 0, 1, 1, 0.2, "0.2"}, LabelCase{"WholeValueKeepsItsDecimals", 0, 1, 1, 1, "1.0"},
        LabelCase{"ZeroDecimals", 0, 10, 0, 3.7, "4"},
        LabelCase{"FiveSignificantDigitsThenPadded", 0, 2000, 3, 1234.5678, "1234.600"},
        LabelCase{"HalfGoesAwayFromZero", 0, 1, 1, 0.25, "0.3"},
        LabelCase{"RoundingCarriesIntoTheIntegerPart", 0, 20, 4, 9.99995, "10.0000"},
        LabelCase{"NegativeFixed", -1, 1, 1, -0.4, "-0.4"},
        LabelCase{"ResidueOfZeroIsFixed", -1, 1, 1, -1 + 0.2 + 0.2 + 0.2 + 0.2 + 0.2, "0.0"},
        LabelCase{"NegativeResidueHasNoSign", -1, 1, 1, -5.5e-17, "0.0"},
        LabelCase{"LargeIsScientific", 0, 20000, 0, 12345, "1.2E+4"},
        LabelCase{"NegativeLargeIsScientific", -20000, 0, 0, -12345, "-1.2E+4"},
        LabelCase{"SmallIsScientific", 0, 0.1, 4, 0.0005, "5.0E-4"},
        LabelCase{"JustBelow9999IsFixed", 0, 10000, 1, 9998.9, "9998.9"},
        LabelCase{"At9999IsScientific", 0, 10000, 1, 9999, "1.0E+4"},
        LabelCase{"At0000999IsScientific", 0, 0.01, 6, 0.000999, "1.0E-3"},
        LabelCase{"At0001IsFixed", 0, 0.01, 3, 0.001, "0.001"},
        LabelCase{"SmallButZeroWithinTheRangeIsFixed", 0, 10, 1, 0.0005, "0.0"},
        LabelCase{"ScientificMantissaCarries", 0, 2e5, 0, 99999, "1.0E+5"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(TickLabelTextMore, LocaleDecimalSeparatorAndLengthLimit) {
    TPlotek g;
    g.SetPlotting(false);
    // A default-constructed QLocale holds the current default, which is kept here to be put back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    g.XAxis().StoreLabelDecimals(1);
    const QString fixed = FormatTickLabel(g.XAxis(), 0.2);
    g.XAxis().StoreRange(0, 20000);
    const QString scientific = FormatTickLabel(g.XAxis(), 12345);
    // On this range 1234.5 stays in fixed notation, where German grouping would give "1.234,50";
    // the label must leave the grouping point out.
    g.XAxis().StoreRange(0, 10000);
    g.XAxis().StoreLabelDecimals(2);
    const QString noGrouping = FormatTickLabel(g.XAxis(), 1234.5);
    // The default locale belongs to the whole process, so later tests would see German separators
    // without this. No assertion that could end the test early stands before it.
    QLocale::setDefault(saved);
    EXPECT_EQ(fixed, "0,2");
    EXPECT_EQ(scientific, "1,2E+4");
    EXPECT_EQ(noGrouping, "1234,50");

    // The text is cut at 255 characters however many decimals are stored, and a negative count
    // acts like 0.
    g.XAxis().StoreLabelDecimals(1000);
    EXPECT_EQ(FormatTickLabel(g.XAxis(), 1).size(), 255);
    g.XAxis().StoreLabelDecimals(-3);
    EXPECT_EQ(FormatTickLabel(g.XAxis(), 2), "2");
}

TEST(TickLabelTextMore, DatesUseTheAxisPattern) {
    TPlotek g;
    g.SetPlotting(false);
    g.XAxis().SetShowAsTime(true);
    g.XAxis().SetDateTimeFormat("dd/mm/yyyy hh:nn");
    const QString text = FormatTickLabel(g.XAxis(), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
    // The separators come from the same functions the date formatting goes with, so the expected
    // text doesn't depend on the machine's settings.
    const QString date = QString("05") + DateSeparator() + "03" + DateSeparator() + "2024";
    EXPECT_EQ(text, date + " 14" + TimeSeparator() + "07");
}

// ---------------------------------------------------------------------------
// A known X axis: 0 to 1 in steps of 0.2 on the default 200 x 200 graph

TEST(XAxisDrawing, GridlinesSkipTheFirstTick) {
    auto g = MakePlainGraph();
    HideYAxis(*g);
    const QImage& image = g->Image();
    const auto silver = ColorIs(clSilver);
    // Rows 31 to 159 leave out the plot's top row and the axis line on row 160.
    EXPECT_EQ(CountPixels(image, QRect(40, 31, 1, 129), silver), 0) << "no gridline over the Y axis line";
    // More than 30 of the 129 rows are enough, so a gridline with gaps in its pattern passes too.
    for (int x : {69, 98, 127, 156, 185}) EXPECT_GT(CountPixels(image, QRect(x, 31, 1, 129), silver), 30) << x;
    EXPECT_EQ(CountPixels(image, QRect(41, 31, 27, 129), silver), 0);
    EXPECT_EQ(CountPixels(image, QRect(40, 23, 160, 7), silver), 0) << "gridlines end at the plot's top";
}

TEST(XAxisDrawing, TicksLabelsAndTitleSitBelowTheAxisLine) {
    auto g = MakePlainGraph();
    HideYAxis(*g);
    const QImage& image = g->Image();
    const QColor black = ToQColor(clBlack);
    // The axis line on row 160 from column 40 up to the right edge (exclusive).
    EXPECT_EQ(CountPixels(image, QRect(40, 160, 145, 1), ColorIs(clBlack)), 145);
    for (int x : kTickColumns) {
        EXPECT_EQ(image.pixelColor(x, 163), black) << x;  // 4 pixels down, end point left out
        EXPECT_NE(image.pixelColor(x, 164), black) << x;
    }
    // Column 50 lies between two ticks, which shows that the black on row 163 comes from ticks and
    // not from a thicker line.
    EXPECT_NE(image.pixelColor(50, 163), black);

    // Every tick has its label centred below it, from row 160 + 4 + 2 on.
    for (int x : kTickColumns) {
        // The box starts on row 164, right below the tick, so a label placed too high is caught by
        // the check for row 166. It is 25 columns wide and ticks are 29 apart, so no neighbour's
        // box overlaps it.
        const QRect ink = InkBox(image, QRect(x - 12, 164, 25, 13));
        ASSERT_FALSE(ink.isEmpty()) << x;
        EXPECT_GE(ink.top(), 166) << x;
        EXPECT_LE(ink.bottom(), 176) << x;
        // The tolerance is there because the ink of a digit need not be centred in its cell.
        EXPECT_NEAR((ink.left() + ink.right()) / 2.0, x, 1.5) << x;
    }
    // The title centred on the plot (column 112), one label height further down.
    const QRect title = InkBox(image, QRect(0, 177, 200, 23));
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GE(title.top(), 178);
    EXPECT_LE(title.bottom(), 188);
    EXPECT_NEAR((title.left() + title.right()) / 2.0, 112, 2);
    EXPECT_EQ(g->XAxis().StepSize(), 0.2);
}

TEST(XAxisDrawing, ReversedPutsTicksLabelsAndTitleAboveTheLine) {
    auto g = MakePlainGraph();
    HideYAxis(*g);
    g->XAxis().SetReversed(true);
    const QImage& image = g->Image();
    const QColor black = ToQColor(clBlack);
    for (int x : kTickColumns) {
        // A tick covers 4 pixels counted from the line itself: rows 160, 159, 158 and 157, with
        // the end point 156 left out.
        EXPECT_EQ(image.pixelColor(x, 157), black) << x;  // up into the plot
        EXPECT_NE(image.pixelColor(x, 156), black) << x;
        EXPECT_NE(image.pixelColor(x, 163), black) << x;
        // The label's bottom on row 160 - 4 - 2, the text above it.
        const QRect ink = InkBox(image, QRect(x - 12, 140, 25, 16));
        ASSERT_FALSE(ink.isEmpty()) << x;
        EXPECT_GE(ink.top(), 144) << x;
        EXPECT_LE(ink.bottom(), 153) << x;
    }
    EXPECT_TRUE(InkBox(image, QRect(0, 161, 200, 39)).isEmpty()) << "nothing below the axis line";
    const QRect title = InkBox(image, QRect(60, 125, 100, 18));
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GE(title.top(), 132);
    EXPECT_LE(title.bottom(), 141);
    // The values still increase to the right.
    EXPECT_LT(g->XToPixel(0.2), g->XToPixel(0.8));
}

TEST(XAxisDrawing, PlacementFollowsTheOffsetType) {
    struct Case {
        TAxisOffsetType type;
        double offset;
        int row;
    };
    // Rows count down from the maximum on 30 to the minimum on 160. 50 percent is 160 - 65 = 95;
    // the value 0.25 is 160 - 32.5 = 127.5, drawn on 128.
    for (const Case& c : {Case{ao_Minimum, 0, 160}, Case{ao_Maximum, 0, 30}, Case{ao_percentage, 50, 95},
                          Case{ao_absolute, 0.25, 128}}) {
        auto g = MakePlainGraph();
        HideYAxis(*g);
        // Gridlines and texts go off because the ink of the whole image is counted below.
        g->XAxis().SetGridlines(false);
        g->Appearance().SetShowGraphLabels(false);
        g->XAxis().SetOffset(c.offset);
        g->XAxis().SetOffsetType(c.type);
        const QImage& image = g->Image();
        EXPECT_EQ(CountPixels(image, QRect(40, c.row, 145, 1), ColorIs(clBlack)), 145) << c.type;
        // The line has 145 pixels and each of the 6 ticks has 4, the first of them on the line's
        // row. Five ticks share that pixel with the line; the sixth, on column 185, stands just
        // past the line's end and shares none. That makes 145 + 24 - 5 = 164.
        EXPECT_EQ(CountPixels(image, QRect(0, 0, 200, 200), IsInk), 145 + 6 * 4 - 5) << c.type;
    }
}

TEST(XAxisDrawing, HiddenAxisKeepsItsGridlinesOnly) {
    auto g = MakePlainGraph();
    HideYAxis(*g);
    g->XAxis().SetShowAxis(false);
    const QImage& image = g->Image();
    EXPECT_GT(CountPixels(image, QRect(69, 31, 1, 129), ColorIs(clSilver)), 30);
    // Only the graph title is ink.
    EXPECT_TRUE(InkBox(image, QRect(0, 25, 200, 175)).isEmpty());
}

TEST(XAxisDrawing, NoGraphLabelsMeansNoLabelsNoTitles) {
    auto g = MakePlainGraph();
    g->Appearance().SetShowGraphLabels(false);
    const QImage& image = g->Image();
    EXPECT_TRUE(InkBox(image, QRect(0, 0, 200, 30)).isEmpty()) << "graph title";
    // The strips start clear of the ticks, which are still drawn: X ticks reach down to row 163, Y
    // ticks left to column 37.
    EXPECT_TRUE(InkBox(image, QRect(0, 165, 200, 35)).isEmpty()) << "X labels and title";
    EXPECT_TRUE(InkBox(image, QRect(0, 0, 35, 200)).isEmpty()) << "Y labels and title";
}

TEST(XAxisDrawing, MissingOrUselessStepIsReplacedForTheDrawingOnly) {
    // No step, a negative one, and one that would put a million ticks on the range 0 to 1.
    for (double step : {0.0, -0.2, 1e-6}) {
        auto g = MakePlainGraph();
        HideYAxis(*g);
        g->XAxis().SetStepSize(step);
        // With automatic stepping off, ticks on the usual columns can only come from the step
        // substituted while drawing.
        ASSERT_FALSE(g->XAxis().AutoStepping());
        EXPECT_EQ(g->XAxis().StepSize(), step);
        const QImage& image = g->Image();
        for (int x : kTickColumns) EXPECT_EQ(image.pixelColor(x, 163), ToQColor(clBlack)) << step << " " << x;
    }
}

TEST(XAxisDrawing, GraphTitleSitsAboveThePlot) {
    auto g = MakePlainGraph();
    const QRect title = InkBox(g->Image(), QRect(45, 0, 155, 25));
    ASSERT_FALSE(title.isEmpty());
    // Bottom edge of the text cell 7 pixels above the plot (row 23), centred on it.
    EXPECT_GE(title.top(), 13);
    EXPECT_LE(title.bottom(), 22);
    EXPECT_NEAR((title.left() + title.right()) / 2.0, 112, 2);
}

// ---------------------------------------------------------------------------
// Y axes

TEST(YAxisDrawing, TicksAndLabelsLeftOfTheAxisLine) {
    auto g = MakePlainGraph();
    // The X axis's "0.0" is centred on column 40 from row 166 down and could reach into the search
    // box of the Y label on row 160.
    g->XAxis().SetShowAxis(false);
    g->XAxis().SetGridlines(false);
    const QImage& image = g->Image();
    const QColor black = ToQColor(clBlack);
    // The line runs from row 160 up to row 31; the end point on row 30 is left out.
    EXPECT_EQ(CountPixels(image, QRect(40, 31, 1, 130), ColorIs(clBlack)), 130);
    for (int row : {160, 134, 108, 82, 56, 30}) {
        EXPECT_EQ(image.pixelColor(37, row), black) << row;
        EXPECT_NE(image.pixelColor(36, row), black) << row;
        // Right-aligned at column 40 - 4 - 2, centred on the tick's row.
        const QRect ink = InkBox(image, QRect(19, row - 7, 17, 15));
        ASSERT_FALSE(ink.isEmpty()) << row;
        EXPECT_LE(ink.right(), 33) << row;
        // The text cell ends before column 34, and up to two empty columns at the right of the
        // last digit are accepted.
        EXPECT_GE(ink.right(), 31) << row;
        EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, row, 2) << row;
    }
}

TEST(YAxisDrawing, TitleIsRotatedBesideTheLabelsAndClampedToColumnZero) {
    auto g = MakePlainGraph();
    const TFont& font = g->Appearance().TitleFont();
    const int w = TextWidthIn(*g, font, "1.0");
    const int titleWidth = TextWidthIn(*g, font, "Y axis");
    g->Paint();
    // Column 40 - 4 - 4 - w - 10: the title's top edge is on the left.
    const int tx = 40 - 4 - 4 - w - 10;
    // Rotated text starts at its lower end and runs upwards, so half the title's width below the
    // middle row 95 centres it, and its ink lies between ty - titleWidth and ty.
    const int ty = 95 + titleWidth / 2;
    // The box ends at column 31 - w, short of the tick labels, whose cells start near column 34 -
    // w.
    QRect ink = InkBox(g->Image(), QRect(0, 30, tx + 10, 131));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), tx);
    EXPECT_GT(ink.height(), 2 * ink.width()) << "reads from bottom to top";
    EXPECT_LE(ink.bottom(), ty);
    EXPECT_GE(ink.top(), ty - titleWidth);

    // With 30 in place of 4 the title's column would be 40 - 4 - 30 - w - 10 = -4 - w, left of the
    // image, so it is held at column 0.
    g->Dimensions().SetYAxisTitleOffset(30);
    ink = InkBox(g->Image(), QRect(0, 30, 20, 131));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.left(), 2);
    EXPECT_LE(ink.right(), 9);

    // A title longer than the plot is high still centres on the plot's middle row.
    g->Dimensions().SetYAxisTitleOffset(4);
    const QString longTitle = "A very long title for the Y axis of this graph";
    g->YAxis().SetTitle(longTitle);
    const int longWidth = TextWidthIn(*g, font, longTitle);
    // The case means nothing unless the title is longer than the plot's 130 rows.
    ASSERT_GT(longWidth, 130);
    g->Paint();
    // The search covers the full image height because the title runs past the plot at both ends.
    ink = InkBox(g->Image(), QRect(0, 0, tx + 10, 200));
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 95, 3);
}

TEST(YAxisDrawing, SecondAxisOnTheRightWithTicksAndLabelsOutside) {
    auto g = MakePlainGraph();
    g->YAxis_Second().StoreRange(0, 100);
    g->YAxis_Second().SetShowAxis(true);
    const QImage& image = g->Image();
    const QColor black = ToQColor(clBlack);
    EXPECT_EQ(CountPixels(image, QRect(185, 31, 1, 130), ColorIs(clBlack)), 130);
    // The automatic step 20 gives ticks on the rows of 0, 20, ... 100.
    for (int row : {160, 134, 108, 82, 56, 30}) {
        EXPECT_EQ(image.pixelColor(188, row), black) << row;
        EXPECT_NE(image.pixelColor(189, row), black) << row;
        // The box begins on the column after the tick's last pixel and ends at the image's right
        // edge; the label itself is due from 185 + 4 + 2 = 191.
        const QRect ink = InkBox(image, QRect(189, row - 7, 11, 15));
        ASSERT_FALSE(ink.isEmpty()) << row;
        EXPECT_GE(ink.left(), 191) << row;
    }
    // The axis drew with step 20, yet its own step is unchanged: the automatic step isn't written
    // back.
    EXPECT_EQ(g->YAxis_Second().StepSize(), 0.2);
}

// ---------------------------------------------------------------------------
// Cross at the origin

TEST(CrossAtZero, ArmsOf2LPlus1PixelsAroundTheOrigin) {
    auto g = MakePlainGraph();
    for (TAxis* axis : {&g->XAxis(), &g->YAxis()}) {
        axis->SetShowAxis(false);
        axis->SetGridlines(false);
        // A range symmetric about 0 puts the origin in the middle of the plot, away from all the
        // edges.
        axis->StoreRange(-1, 1);
    }
    // Length 0 still leaves one red pixel. The 10 comes last because the gridline check after the
    // loop relies on it.
    for (int length : {4, 0, 10}) {
        g->Appearance().SetCrosslength(std::uint16_t(length));
        g->Appearance().SetCrossAtZero(true);
        g->Paint();
        const QImage& image = g->Image();
        const int x0 = g->XToPixel(0), y0 = g->YToPixel(0);
        ASSERT_EQ(x0, 112);  // 40 + 72.5, the half to the even neighbour
        ASSERT_EQ(y0, 95);
        const auto red = ColorIs(clRed);
        EXPECT_EQ(BoxOf(image, QRect(0, 0, 200, 200), red), QRect(x0 - length, y0 - length, 2 * length + 1, 2 * length + 1))
            << length;
        // The box alone would also fit a broken cross; the counts along the column and the row
        // show that both arms have no gaps.
        EXPECT_EQ(CountPixels(image, QRect(x0, 0, 1, 200), red), 2 * length + 1) << length;
        EXPECT_EQ(CountPixels(image, QRect(0, y0, 200, 1), red), 2 * length + 1) << length;
    }
    // Solid whatever style the last line of the frame left on the pen.
    g->XAxis().SetGridlines(true);
    g->XAxis().SetShowAxis(false);
    // The gridline of 0 falls on column 112 as well, so the cross must cover it there: 2 * 10 + 1
    // = 21 pixels with the length left by the loop.
    EXPECT_EQ(CountPixels(g->Image(), QRect(112, 0, 1, 200), ColorIs(clRed)), 21);
    // The range has to become positive before the switch, since -1 has no logarithm.
    g->XAxis().StoreRange(0.1, 10);
    g->XAxis().SetLogScale(true);
    EXPECT_EQ(CountPixels(g->Image(), QRect(0, 0, 200, 200), ColorIs(clRed)), 0) << "no cross on a log axis";
}

// ---------------------------------------------------------------------------
// Dates

TEST(DateAxisDrawing, TooManyStepsAdvanceTheTickTypeAndKeepIt) {
    TPlotek g;
    g.SetBorderStyle(bsNone);
    g.XAxis().SetMin(EncodeDate(2020, 1, 1));
    // 2020 is a leap year, so the range is 365 days, or about 52 weeks, which is just over the
    // limit of 50 steps; 12 months are well below it.
    g.XAxis().SetMax(EncodeDate(2020, 12, 31));
    g.XAxis().SetShowAsTime(true);  // no data: the range becomes the data range
    g.Paint();
    // 365 days are too many steps for minutes ... weeks; months fit (50 at most).
    EXPECT_EQ(g.XAxis().DateTickType(), dt_monthly);
    EXPECT_EQ(g.XAxis().Min(), EncodeDate(2020, 1, 1));
    // The maximum moves from 31 December to the next month boundary, while the minimum already
    // lies on one.
    EXPECT_EQ(g.XAxis().Max(), EncodeDate(2021, 1, 1));
    EXPECT_EQ(g.XAxis().StepSize(), 0.2) << "the drawing step is not kept";
    // The first label is the first month, as the pattern says.
    EXPECT_EQ(FormatTickLabel(g.XAxis(), EncodeDate(2020, 1, 1)), QString("01-") + QLocale().monthName(1, QLocale::ShortFormat));
    EXPECT_FALSE(InkBox(g.Image(), QRect(30, 166, 20, 11)).isEmpty());
}

// ---------------------------------------------------------------------------
// Text on another canvas

TEST(FrameText, PositionsComeFromTheControlsOwnCanvas) {
    auto g = MakePlainGraph();
    HideYAxis(*g);
    // A drawing surface of twice the screen's resolution draws text twice as
    // large; where the text goes is still measured on the control's canvas.
    QImage fine(200, 200, QImage::Format_RGB32);
    fine.setDotsPerMeterX(7559);  // 192 dots per inch
    fine.setDotsPerMeterY(7559);
    fine.fill(Qt::white);
    {
        TCanvas canvas(&fine);
        // The graph holds only a pointer to the canvas, so the previous one must be set again
        // before the block ends and destroys this one.
        TCanvas* previous = g->SetDrawCanvas(&canvas);
        g->PaintGraph();
        g->SetDrawCanvas(previous);
    }
    // Half of this normal-size width gives the label's left edge; the larger text starts at the
    // same column and spreads further right and down.
    const int w = TextWidthIn(*g, g->Appearance().LabelFont(), "0.0");
    // The box stops at column 39, just before the first tick's column, as only the left edge of
    // the text matters here.
    const QRect ink = InkBox(fine, QRect(15, 166, 25, 30));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 40 - w / 2);
    EXPECT_LE(ink.left(), 40 - w / 2 + 2);
    // Text of ordinary size fits in the 11 rows from 166 to 176, so a height above 12 needs the
    // larger text.
    EXPECT_GT(InkBox(fine, QRect(20, 166, 40, 30)).height(), 12) << "the text itself is larger";
}
