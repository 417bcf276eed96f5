// The graph's object model: initial values, the repaint rule of every setter
// (counted by OnPaintEnd calls), clamped and ignored values, the automatic
// modes switched off by explicit values, the series list and its events, and
// the painting model.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Plotek.h"
#include "testing/TestSupport.h"

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the global
// namespace, where QString is declared, and not move into the anonymous namespace below. With it a
// failed string comparison shows readable quoted text instead of a list of characters.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A graph whose paints and rescale notices are counted.
struct CountedGraph {
    // The handlers are installed after the graph is built, so nothing done in its constructor is
    // counted. They capture this, so a CountedGraph has to stay where it was created: after a move
    // the handlers would still count in the old object.
    CountedGraph() : graph(std::make_unique<TPlotek>()) {
        graph->OnPaintEnd = [this](void* sender, TCanvas* canvas) {
            // Every notice also checks who sent it, so each test that uses this helper checks the
            // event arguments as well as the number of calls.
            EXPECT_EQ(sender, graph.get());
            EXPECT_EQ(canvas, graph->DrawCanvas());
            ++paints;
        };
        graph->OnRescale = [this](void* sender) {
            EXPECT_EQ(sender, graph.get());
            ++rescales;
        };
    }
    TPlotek& operator*() { return *graph; }
    TPlotek* operator->() { return graph.get(); }
    // Reading the count also resets it to 0, so each expectation covers only the steps since the
    // previous read. A bare call with its result unused throws away the paints of the set-up
    // steps.
    int Paints() { return std::exchange(paints, 0); }
    // This counter is separate from the paints: reading one leaves the other as it was, so a test
    // that checks both has to drain both.
    int Rescales() { return std::exchange(rescales, 0); }

    std::unique_ptr<TPlotek> graph;
    int paints = 0;
    int rescales = 0;
};

// Builds a font to compare with or to assign. A negative height follows the convention visible in
// FontAndParentFont, where a 14-pixel font reads back as -14. Attributes not set here keep the
// defaults of TFont.
TFont ArialFont(TColor color, int height) {
    TFont f;
    f.SetName("Arial");
    f.SetHeight(height);
    f.SetColor(color);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Initial values

TEST(GraphModel, ConstructionValues) {
    TPlotek g;
    EXPECT_EQ(g.width(), 200);
    EXPECT_EQ(g.height(), 200);
    // Painting is on from the start, so a test that needs the model left alone by paints has to
    // call SetPlotting(false) first.
    EXPECT_TRUE(g.Plotting());
    EXPECT_TRUE(g.DragAllowed());
    EXPECT_FALSE(g.AllowDuplicates());
    EXPECT_EQ(g.Color(), clWhite);
    EXPECT_EQ(g.BevelInner(), bvNone);
    EXPECT_EQ(g.BevelOuter(), bvNone);
    EXPECT_EQ(g.BorderStyle(), bsSingle);
    EXPECT_FALSE(g.ParentFont());
    EXPECT_FALSE(g.Designing());
    EXPECT_EQ(g.Font(), ArialFont(clBlack, -9));
    EXPECT_EQ(g.FirstSeries(), nullptr);
    EXPECT_EQ(g.DrawCanvas(), &g.Canvas());
    EXPECT_TRUE(g.AxesValid());
    // One check covers all six events: the expression is true as soon as one of them has a
    // handler, so a failure does not tell which.
    EXPECT_FALSE(g.OnLogError || g.OnNewSeries || g.OnTooManyPoints || g.OnRescale || g.OnScaleError || g.OnPaintEnd);
}

// The columns of Row hold what differs between the axes, and the literals in the loop are the
// values that all three share. A default that changes for just one axis needs a new column.
TEST(GraphModel, AxisConstructionValues) {
    TPlotek g;
    struct Row {
        const char* name;
        // The rows refer to the live axes inside g and hold no copies, so g has to be declared
        // before the table and outlive it.
        const TAxis& axis;
        QString title;
        bool autoLabelDecimals, showAxis, reversed, gridlines;
        TAxisOffsetType offsetType;
    };
    const Row rows[] = {
        {"X", g.XAxis(), "X axis", true, true, false, true, ao_Minimum},
        {"Y", g.YAxis(), "Y axis", true, true, false, true, ao_Minimum},
        {"Y2", g.YAxis_Second(), "Second Y axis", false, false, true, false, ao_Maximum},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TAxis& a = r.axis;
        EXPECT_EQ(a.Title(), r.title);
        EXPECT_EQ(a.LabelDecimals(), 1);
        EXPECT_EQ(a.AutoLabelDecimals(), r.autoLabelDecimals);
        EXPECT_EQ(a.LogCycleDivisions(), 2);
        EXPECT_FALSE(a.LogScale());
        EXPECT_EQ(a.Min(), 0.0);
        EXPECT_EQ(a.Max(), 1.0);
        EXPECT_EQ(a.StepSize(), 0.2);
        EXPECT_EQ(a.MinScaleLength(), 0.0);
        EXPECT_FALSE(a.ShowAsTime());
        EXPECT_EQ(a.DateTimeFormat(), "dd-mmm");
        EXPECT_EQ(a.DateTickType(), dt_minute);
        EXPECT_EQ(a.ShowAxis(), r.showAxis);
        EXPECT_EQ(a.Reversed(), r.reversed);
        EXPECT_EQ(a.OffsetType(), r.offsetType);
        EXPECT_EQ(a.Offset(), 0.0);
        EXPECT_EQ(a.Gridlines(), r.gridlines);
        EXPECT_FALSE(a.AutoSizing());
        EXPECT_FALSE(a.AutoStepping());
        EXPECT_EQ(a.oMin, 0.0);
        EXPECT_EQ(a.oMax, 0.0);
        // Only four of the eleven elements are listed and the language sets the other seven to 0,
        // so the comparison also requires the unused end of LogTicks to be zero.
        const std::array<double, 11> table{1, 2, 5, 10};
        EXPECT_EQ(a.LogTicks, table);
        EXPECT_EQ(&a.Graph(), &g);
    }
}

TEST(GraphModel, PropertyObjectConstructionValues) {
    TPlotek g;
    const TDimensions& d = g.Dimensions();
    EXPECT_EQ(d.BottomMargin(), 40);
    EXPECT_EQ(d.LeftMargin(), 40);
    EXPECT_EQ(d.RightMargin(), 15);
    EXPECT_EQ(d.TopMargin(), 30);
    EXPECT_EQ(d.TickLength(), 4);
    EXPECT_EQ(d.XAxisTitleOffset(), 4);
    EXPECT_EQ(d.XAxisLabelOffset(), 2);
    EXPECT_EQ(d.YAxisTitleOffset(), 4);
    EXPECT_EQ(d.YAxisLabelOffset(), 2);
    EXPECT_EQ(d.GraphTitleOffset(), 7);
    EXPECT_EQ(d.PrintXOffsetPct(), 5);
    EXPECT_EQ(d.PrintYOffsetPct(), 20);
    EXPECT_EQ(d.PrintScalePct(), 90);

    const TAppearance& a = g.Appearance();
    EXPECT_EQ(a.AxesColor(), clBlack);
    EXPECT_EQ(a.BackgroundColor(), clWhite);
    EXPECT_FALSE(a.PrintBkgndColor());
    EXPECT_EQ(a.ErrorCaption(), "MAX/MIN VALUES INCONSISTENT");
    EXPECT_EQ(a.GridColor(), RGB(192, 192, 192));
    EXPECT_EQ(a.GridStyle(), psDot);
    EXPECT_TRUE(a.ShowGraphLabels());
    EXPECT_FALSE(a.PlotOffGraph());
    EXPECT_FALSE(a.ShowMarks());
    EXPECT_TRUE(a.ShowTicks());
    EXPECT_EQ(a.GraphTitle(), "Plotek 2.30");
    EXPECT_EQ(a.MinSteps(), 5);
    EXPECT_EQ(a.MaxSteps(), 50);
    // Both fonts are compared with the graph's own font, whose literal value is pinned in
    // ConstructionValues, so a change of the default font has to be made in one place only.
    EXPECT_EQ(a.TitleFont(), g.Font());
    EXPECT_EQ(a.LabelFont(), g.Font());
    EXPECT_FALSE(a.CrossAtZero());
    EXPECT_EQ(a.CrossColor(), clRed);
    EXPECT_EQ(a.Crosslength(), 4);
    EXPECT_TRUE(a.PrintLineStyle());
    EXPECT_TRUE(a.DesignCaption.isEmpty());

    const TLegend& l = g.Legend();
    EXPECT_FALSE(l.visible());
    EXPECT_EQ(l.color(), clWhite);
    EXPECT_EQ(l.borderStyle(), bsNone);
    EXPECT_EQ(l.Layout(), lsAcross);
    EXPECT_EQ(l.top(), 10);
    EXPECT_EQ(l.left(), 10);
    EXPECT_EQ(l.width(), 180);
    EXPECT_EQ(l.height(), 20);
    EXPECT_EQ(l.font(), g.Font());
    EXPECT_EQ(l.SymbolSpace(), 20);
    EXPECT_EQ(l.XMargin(), 10);
    EXPECT_EQ(l.YMargin(), 5);
}

// ---------------------------------------------------------------------------
// Repaint rule of every setter

namespace {

// The rule decides the paint counts expected when a setter is called twice with the same new
// value: Always gives 1 and 1, IfChanged gives 1 and 0, Never gives 0 and 0.
enum class Rule {
    Always,     // stores and repaints, even when the value is unchanged
    IfChanged,  // does nothing for an unchanged value
    Never,      // a plain field
};

// One setter with everything needed to test it on a new graph. The same setNew runs twice in a
// row, so it must assign a fixed value; one that toggled would break the "same value again" check.
struct SetterRow {
    const char* name;
    Rule rule;
    // The value must also differ from whatever prepare leaves behind, otherwise an IfChanged row
    // would see no paint on the first call.
    std::function<void(TPlotek&)> setNew;    // a value different from the initial one
    std::function<bool(TPlotek&)> stored;    // the new value reads back
    // Optional set-up for a setter whose new value needs another starting state. It runs before
    // the counting starts, and the test skips it when it is empty, so most rows can leave it out.
    std::function<void(TPlotek&)> prepare = nullptr;
};

// The table behind EverySetterFollowsItsRepaintRule, grouped by the object that owns the setter.
// To cover another setter, add a row. Its new value must leave all axes consistent, because a
// paint with inconsistent axes does not reach OnPaintEnd and would be counted as no paint at all.
std::vector<SetterRow> SetterRows() {
    using R = Rule;
    // The prepare steps of LogScale and ShowAsTime move the range off Min 0, which is invalid on a
    // log or date axis. For ShowAsTime the order Max 3, then Min 2 goes through 0..3 to 2..3; with
    // Min first the range would be 2..1 for a moment. LogScale passes through 1..1 before it
    // reaches 1..10, which does no harm as the test discards those paints.
    std::vector<SetterRow> rows = {
        // TAxis (X axis; every value keeps the axes consistent)
        {"Title", R::Always, [](TPlotek& g) { g.XAxis().SetTitle("Time"); },
         [](TPlotek& g) { return g.XAxis().Title() == "Time"; }},
        // With AutoLabelDecimals on, every paint derives the decimals from the step.
        {"LabelDecimals", R::Always, [](TPlotek& g) { g.XAxis().SetLabelDecimals(3); },
         [](TPlotek& g) { return g.XAxis().LabelDecimals() == 3; },
         [](TPlotek& g) { g.XAxis().SetAutoLabelDecimals(false); }},
        {"AutoLabelDecimals", R::Never, [](TPlotek& g) { g.XAxis().SetAutoLabelDecimals(false); },
         [](TPlotek& g) { return !g.XAxis().AutoLabelDecimals(); }},
        {"LogCycleDivisions", R::Always, [](TPlotek& g) { g.XAxis().SetLogCycleDivisions(5); },
         [](TPlotek& g) { return g.XAxis().LogCycleDivisions() == 5; }},
        {"LogScale", R::Always, [](TPlotek& g) { g.XAxis().SetLogScale(true); },
         [](TPlotek& g) { return g.XAxis().LogScale(); }, [](TPlotek& g) { g.XAxis().SetMin(1), g.XAxis().SetMax(10); }},
        {"Max", R::IfChanged, [](TPlotek& g) { g.XAxis().SetMax(2); }, [](TPlotek& g) { return g.XAxis().Max() == 2; }},
        {"Min", R::IfChanged, [](TPlotek& g) { g.XAxis().SetMin(-1); }, [](TPlotek& g) { return g.XAxis().Min() == -1; }},
        {"StepSize", R::IfChanged, [](TPlotek& g) { g.XAxis().SetStepSize(0.5); },
         [](TPlotek& g) { return g.XAxis().StepSize() == 0.5; }},
        {"ShowAsTime", R::IfChanged, [](TPlotek& g) { g.XAxis().SetShowAsTime(true); },
         [](TPlotek& g) { return g.XAxis().ShowAsTime(); }, [](TPlotek& g) { g.XAxis().SetMax(3), g.XAxis().SetMin(2); }},
        {"DateTimeFormat", R::IfChanged, [](TPlotek& g) { g.XAxis().SetDateTimeFormat("hh:nn"); },
         [](TPlotek& g) { return g.XAxis().DateTimeFormat() == "hh:nn"; }},
        {"DateTickType", R::IfChanged, [](TPlotek& g) { g.XAxis().SetDateTickType(dt_monthly); },
         [](TPlotek& g) { return g.XAxis().DateTickType() == dt_monthly; }},
        {"ShowAxis", R::IfChanged, [](TPlotek& g) { g.XAxis().SetShowAxis(false); },
         [](TPlotek& g) { return !g.XAxis().ShowAxis(); }},
        {"Reversed", R::IfChanged, [](TPlotek& g) { g.XAxis().SetReversed(true); },
         [](TPlotek& g) { return g.XAxis().Reversed(); }},
        {"OffsetType", R::IfChanged, [](TPlotek& g) { g.XAxis().SetOffsetType(ao_percentage); },
         [](TPlotek& g) { return g.XAxis().OffsetType() == ao_percentage; }},
        {"Offset", R::IfChanged, [](TPlotek& g) { g.XAxis().SetOffset(50); },
         [](TPlotek& g) { return g.XAxis().Offset() == 50; }},
        {"Gridlines", R::Always, [](TPlotek& g) { g.XAxis().SetGridlines(false); },
         [](TPlotek& g) { return !g.XAxis().Gridlines(); }},
        {"AutoSizing", R::Always, [](TPlotek& g) { g.XAxis().SetAutoSizing(true); },
         [](TPlotek& g) { return g.XAxis().AutoSizing(); }},
        {"AutoStepping", R::Always, [](TPlotek& g) { g.XAxis().SetAutoStepping(true); },
         [](TPlotek& g) { return g.XAxis().AutoStepping(); }},
        // TDimensions
        {"BottomMargin", R::Always, [](TPlotek& g) { g.Dimensions().SetBottomMargin(11); },
         [](TPlotek& g) { return g.Dimensions().BottomMargin() == 11; }},
        {"LeftMargin", R::Always, [](TPlotek& g) { g.Dimensions().SetLeftMargin(12); },
         [](TPlotek& g) { return g.Dimensions().LeftMargin() == 12; }},
        {"RightMargin", R::Always, [](TPlotek& g) { g.Dimensions().SetRightMargin(13); },
         [](TPlotek& g) { return g.Dimensions().RightMargin() == 13; }},
        {"TopMargin", R::Always, [](TPlotek& g) { g.Dimensions().SetTopMargin(14); },
         [](TPlotek& g) { return g.Dimensions().TopMargin() == 14; }},
        {"TickLength", R::Always, [](TPlotek& g) { g.Dimensions().SetTickLength(6); },
         [](TPlotek& g) { return g.Dimensions().TickLength() == 6; }},
        {"XAxisTitleOffset", R::Always, [](TPlotek& g) { g.Dimensions().SetXAxisTitleOffset(-3); },
         [](TPlotek& g) { return g.Dimensions().XAxisTitleOffset() == -3; }},
        {"XAxisLabelOffset", R::Always, [](TPlotek& g) { g.Dimensions().SetXAxisLabelOffset(5); },
         [](TPlotek& g) { return g.Dimensions().XAxisLabelOffset() == 5; }},
        {"YAxisTitleOffset", R::Always, [](TPlotek& g) { g.Dimensions().SetYAxisTitleOffset(6); },
         [](TPlotek& g) { return g.Dimensions().YAxisTitleOffset() == 6; }},
        {"YAxisLabelOffset", R::Always, [](TPlotek& g) { g.Dimensions().SetYAxisLabelOffset(7); },
         [](TPlotek& g) { return g.Dimensions().YAxisLabelOffset() == 7; }},
        {"GraphTitleOffset", R::Always, [](TPlotek& g) { g.Dimensions().SetGraphTitleOffset(8); },
         [](TPlotek& g) { return g.Dimensions().GraphTitleOffset() == 8; }},
        {"PrintXOffsetPct", R::Never, [](TPlotek& g) { g.Dimensions().SetPrintXOffsetPct(50); },
         [](TPlotek& g) { return g.Dimensions().PrintXOffsetPct() == 50; }},
        {"PrintYOffsetPct", R::Never, [](TPlotek& g) { g.Dimensions().SetPrintYOffsetPct(50); },
         [](TPlotek& g) { return g.Dimensions().PrintYOffsetPct() == 50; }},
        {"PrintScalePct", R::Never, [](TPlotek& g) { g.Dimensions().SetPrintScalePct(50); },
         [](TPlotek& g) { return g.Dimensions().PrintScalePct() == 50; }},
        // TAppearance
        {"AxesColor", R::Always, [](TPlotek& g) { g.Appearance().SetAxesColor(clBlue); },
         [](TPlotek& g) { return g.Appearance().AxesColor() == clBlue; }},
        {"BackgroundColor", R::Always, [](TPlotek& g) { g.Appearance().SetBackgroundColor(clYellow); },
         [](TPlotek& g) { return g.Appearance().BackgroundColor() == clYellow; }},
        {"PrintBkgndColor", R::Never, [](TPlotek& g) { g.Appearance().SetPrintBkgndColor(true); },
         [](TPlotek& g) { return g.Appearance().PrintBkgndColor(); }},
        // The error caption shows only with inconsistent axes.
        {"ErrorCaption", R::Never, [](TPlotek& g) { g.Appearance().SetErrorCaption("Oops"); },
         [](TPlotek& g) { return g.Appearance().ErrorCaption() == "Oops"; }},
        {"GridColor", R::Always, [](TPlotek& g) { g.Appearance().SetGridColor(clRed); },
         [](TPlotek& g) { return g.Appearance().GridColor() == clRed; }},
        {"GridStyle", R::Always, [](TPlotek& g) { g.Appearance().SetGridStyle(psDash); },
         [](TPlotek& g) { return g.Appearance().GridStyle() == psDash; }},
        {"ShowGraphLabels", R::Always, [](TPlotek& g) { g.Appearance().SetShowGraphLabels(false); },
         [](TPlotek& g) { return !g.Appearance().ShowGraphLabels(); }},
        {"PlotOffGraph", R::Always, [](TPlotek& g) { g.Appearance().SetPlotOffGraph(true); },
         [](TPlotek& g) { return g.Appearance().PlotOffGraph(); }},
        {"ShowMarks", R::IfChanged, [](TPlotek& g) { g.Appearance().SetShowMarks(true); },
         [](TPlotek& g) { return g.Appearance().ShowMarks(); }},
        {"ShowTicks", R::Always, [](TPlotek& g) { g.Appearance().SetShowTicks(false); },
         [](TPlotek& g) { return !g.Appearance().ShowTicks(); }},
        {"GraphTitle", R::Always, [](TPlotek& g) { g.Appearance().SetGraphTitle("Dummy Graph"); },
         [](TPlotek& g) { return g.Appearance().GraphTitle() == "Dummy Graph"; }},
        {"MinSteps", R::Always, [](TPlotek& g) { g.Appearance().SetMinSteps(10); },
         [](TPlotek& g) { return g.Appearance().MinSteps() == 10; }},
        {"MaxSteps", R::Always, [](TPlotek& g) { g.Appearance().SetMaxSteps(60); },
         [](TPlotek& g) { return g.Appearance().MaxSteps() == 60; }},
        {"TitleFont", R::Always, [](TPlotek& g) { g.Appearance().SetTitleFont(ArialFont(clNavy, -12)); },
         [](TPlotek& g) { return g.Appearance().TitleFont() == ArialFont(clNavy, -12); }},
        {"LabelFont", R::Always, [](TPlotek& g) { g.Appearance().SetLabelFont(ArialFont(clOlive, -12)); },
         [](TPlotek& g) { return g.Appearance().LabelFont() == ArialFont(clOlive, -12); }},
        {"CrossAtZero", R::IfChanged, [](TPlotek& g) { g.Appearance().SetCrossAtZero(true); },
         [](TPlotek& g) { return g.Appearance().CrossAtZero(); }},
        {"CrossColor", R::IfChanged, [](TPlotek& g) { g.Appearance().SetCrossColor(clBlue); },
         [](TPlotek& g) { return g.Appearance().CrossColor() == clBlue; }},
        {"Crosslength", R::IfChanged, [](TPlotek& g) { g.Appearance().SetCrosslength(9); },
         [](TPlotek& g) { return g.Appearance().Crosslength() == 9; }},
        {"PrintLineStyle", R::Never, [](TPlotek& g) { g.Appearance().SetPrintLineStyle(false); },
         [](TPlotek& g) { return !g.Appearance().PrintLineStyle(); }},
        // TLegend
        {"visible", R::IfChanged, [](TPlotek& g) { g.Legend().Setvisible(true); },
         [](TPlotek& g) { return g.Legend().visible(); }},
        {"color", R::IfChanged, [](TPlotek& g) { g.Legend().Setcolor(clAqua); },
         [](TPlotek& g) { return g.Legend().color() == clAqua; }},
        {"borderStyle", R::IfChanged, [](TPlotek& g) { g.Legend().SetborderStyle(bsSingle); },
         [](TPlotek& g) { return g.Legend().borderStyle() == bsSingle; }},
        {"Layout", R::IfChanged, [](TPlotek& g) { g.Legend().SetLayout(lsDown); },
         [](TPlotek& g) { return g.Legend().Layout() == lsDown; }},
        {"top", R::IfChanged, [](TPlotek& g) { g.Legend().Settop(50); }, [](TPlotek& g) { return g.Legend().top() == 50; }},
        {"left", R::IfChanged, [](TPlotek& g) { g.Legend().Setleft(50); },
         [](TPlotek& g) { return g.Legend().left() == 50; }},
        {"width", R::IfChanged, [](TPlotek& g) { g.Legend().Setwidth(99); },
         [](TPlotek& g) { return g.Legend().width() == 99; }},
        {"height", R::IfChanged, [](TPlotek& g) { g.Legend().Setheight(33); },
         [](TPlotek& g) { return g.Legend().height() == 33; }},
        // The legend font repaints through its own change notice, so only a change counts.
        {"font", R::IfChanged, [](TPlotek& g) { g.Legend().Setfont(ArialFont(clRed, -9)); },
         [](TPlotek& g) { return g.Legend().font() == ArialFont(clRed, -9); }},
        {"SymbolSpace", R::IfChanged, [](TPlotek& g) { g.Legend().SetSymbolSpace(30); },
         [](TPlotek& g) { return g.Legend().SymbolSpace() == 30; }},
        {"XMargin", R::IfChanged, [](TPlotek& g) { g.Legend().SetXMargin(3); },
         [](TPlotek& g) { return g.Legend().XMargin() == 3; }},
        {"YMargin", R::IfChanged, [](TPlotek& g) { g.Legend().SetYMargin(3); },
         [](TPlotek& g) { return g.Legend().YMargin() == 3; }},
        // TPlotek
        {"DragAllowed", R::Never, [](TPlotek& g) { g.SetDragAllowed(false); }, [](TPlotek& g) { return !g.DragAllowed(); }},
    };
    return rows;
}

}  // namespace

// Each row is tested on two new graphs, one with Plotting on and one with it off, so no setting
// carries over from one row to the next. The trace names the row in a failure message.
TEST(GraphModel, EverySetterFollowsItsRepaintRule) {
    for (const SetterRow& row : SetterRows()) {
        SCOPED_TRACE(row.name);
        {
            CountedGraph g;
            if (row.prepare) row.prepare(*g);
            // Drops the paints caused by prepare, so that only those of setNew are counted.
            g.Paints();
            row.setNew(*g);
            EXPECT_TRUE(row.stored(*g));
            EXPECT_EQ(g.Paints(), row.rule == Rule::Never ? 0 : 1) << "new value";
            // The graph already holds this value now, and this second call is what separates
            // Always from IfChanged.
            row.setNew(*g);
            EXPECT_EQ(g.Paints(), row.rule == Rule::Always ? 1 : 0) << "same value again";
        }
        {
            // With Plotting off nothing repaints.
            CountedGraph g;
            if (row.prepare) row.prepare(*g);
            g->SetPlotting(false);
            // SetPlotting(false) paints once itself, and that paint must not be charged to the
            // setter.
            g.Paints();
            row.setNew(*g);
            // Plotting holds back the repaint only; the value has to be stored all the same.
            EXPECT_TRUE(row.stored(*g));
            EXPECT_EQ(g.Paints(), 0);
        }
    }
}

// The fonts are changed in place through the references the getters return, with no call to
// SetTitleFont, SetLabelFont or Setfont. Each of the three changes has to reach the graph through
// the font itself, which makes three paints.
TEST(GraphModel, OwnedFontAttributesRepaint) {
    CountedGraph g;
    g->Appearance().TitleFont().SetColor(clNavy);
    g->Appearance().LabelFont().SetHeight(-12);
    g->Legend().font().SetName("Times New Roman");
    EXPECT_EQ(g.Paints(), 3);
    g->SetPlotting(false);
    g.Paints();
    // The colour differs from the navy set above, so this is a real change, and only Plotting
    // keeps it from painting.
    g->Appearance().TitleFont().SetColor(clRed);
    EXPECT_EQ(g.Paints(), 0);
}

TEST(GraphModel, ErrorCaptionRepaintsOnlyWhileAxesAreInconsistent) {
    // PaintWidth is written by every paint: it tells whether one ran (with
    // inconsistent axes a paint shows the error text and calls no OnPaintEnd).
    TPlotek g;
    g.Paint();
    // Zero serves as a marker: the control is 200 wide, so any paint would overwrite it with 200.
    g.PaintWidth = 0;
    g.Appearance().SetErrorCaption("Axes out of order");
    EXPECT_EQ(g.PaintWidth, 0);
    // Min equal to Max makes this axis inconsistent. The second Y axis is not shown by default,
    // yet it counts for AxesValid.
    g.YAxis_Second().StoreRange(1, 1);
    ASSERT_FALSE(g.AxesValid());
    g.Appearance().SetErrorCaption("Still out of order");
    EXPECT_EQ(g.PaintWidth, 200);
    EXPECT_EQ(g.Appearance().ErrorCaption(), "Still out of order");
}

// Follows both switches through on, off and repeated values, and shows that a rescale notice comes
// only from switching Plotting on while the axes are valid.
TEST(GraphModel, PlottingAndAllowDuplicatesAlwaysPaint) {
    CountedGraph g;
    g->SetPlotting(false);
    EXPECT_EQ(g.Paints(), 1);  // switching off redraws the frame without series
    EXPECT_EQ(g.Rescales(), 0);
    g->SetAllowDuplicates(true);
    EXPECT_EQ(g.Paints(), 1);  // whatever Plotting says
    g->SetPlotting(true);
    EXPECT_EQ(g.Paints(), 1);
    EXPECT_EQ(g.Rescales(), 1);
    // Invalid axes: no rescale notice.
    g->YAxis().StoreRange(1, 1);
    // Plotting is already on, so this repeats the same value. Only the rescale count is checked,
    // because a paint with inconsistent axes calls no OnPaintEnd and so could not be seen in
    // Paints().
    g->SetPlotting(true);
    EXPECT_EQ(g.Rescales(), 0);
}

// ---------------------------------------------------------------------------
// Clamped and ignored values

TEST(GraphModel, StepLimitsIgnoreValuesOutsideTheirBounds) {
    // Each row sets one limit and states both afterwards, so a setter that adjusted the other
    // limit would fail. The edge rows fit a ratio of 2.5 between the limits: 20 * 2.5 = 50 is
    // refused against MaxSteps 50 and 19 * 2.5 = 47.5 is taken, while 5 * 2.5 = 12.5 lies between
    // the refused 12 and the accepted 13.
    struct Row {
        const char* name;
        int minSteps, maxSteps;  // starting values
        bool setMin;
        int value;
        int expectMin, expectMax;
    };
    const Row rows[] = {
        {"MinSteps 20 with MaxSteps 50 ignored", 5, 50, true, 20, 5, 50},
        {"MinSteps 19 with MaxSteps 50 taken", 5, 50, true, 19, 19, 50},
        {"MinSteps 0 ignored", 5, 50, true, 0, 5, 50},
        {"MaxSteps 12 with MinSteps 5 ignored", 5, 50, false, 12, 5, 50},
        {"MaxSteps 13 with MinSteps 5 taken", 5, 50, false, 13, 5, 13},
        {"MaxSteps 90 taken", 5, 50, false, 90, 5, 90},
        {"MaxSteps 91 ignored", 5, 50, false, 91, 5, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CountedGraph g;
        // The starting values go through the same bounds check as the value under test. A new row
        // must therefore use a starting pair that is accepted in this order, MaxSteps first, or it
        // starts from other limits than it states.
        g->Appearance().SetMaxSteps(std::uint16_t(r.maxSteps));
        g->Appearance().SetMinSteps(std::uint16_t(r.minSteps));
        g.Paints();
        if (r.setMin)
            g->Appearance().SetMinSteps(std::uint16_t(r.value));
        else
            g->Appearance().SetMaxSteps(std::uint16_t(r.value));
        EXPECT_EQ(g->Appearance().MinSteps(), r.expectMin);
        EXPECT_EQ(g->Appearance().MaxSteps(), r.expectMax);
        EXPECT_EQ(g.Paints(), 1);  // repaints whether taken or not
    }
}

// Unlike the step limits, a percentage out of range is not ignored but moved to the nearest bound:
// a scale of 5 becomes 20 and 150 becomes 100. The offsets have the same upper bound of 100, but 0
// is a valid offset.
TEST(GraphModel, PrintPercentagesAreClamped) {
    TPlotek g;
    TDimensions& d = g.Dimensions();
    d.SetPrintScalePct(5);
    EXPECT_EQ(d.PrintScalePct(), 20);
    d.SetPrintScalePct(150);
    EXPECT_EQ(d.PrintScalePct(), 100);
    d.SetPrintScalePct(20);
    EXPECT_EQ(d.PrintScalePct(), 20);
    d.SetPrintXOffsetPct(250);
    EXPECT_EQ(d.PrintXOffsetPct(), 100);
    d.SetPrintYOffsetPct(101);
    EXPECT_EQ(d.PrintYOffsetPct(), 100);
    d.SetPrintYOffsetPct(0);
    EXPECT_EQ(d.PrintYOffsetPct(), 0);
}

// The stored value is one of 0, 1, 2, 5, 7 and 9. Most other requests go down to the next of
// these, such as 3 to 2, 6 to 5 and 8 to 7, but 4 goes up to 5. Everything tested above 9 becomes
// 9, up to the largest 16-bit value.
TEST(GraphModel, LogCycleDivisionsAreNormalised) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 5}, {6, 5}, {7, 7}, {8, 7}, {9, 9}, {12, 9}, {65535, 9}};
    TPlotek g;
    for (auto [requested, stored] : cases) {
        g.XAxis().SetLogCycleDivisions(std::uint16_t(requested));
        EXPECT_EQ(g.XAxis().LogCycleDivisions(), stored) << requested;
    }
}

TEST(GraphModel, TickLengthZeroSwitchesTicksOffForGood) {
    CountedGraph g;
    g->Dimensions().SetTickLength(0);
    EXPECT_FALSE(g->Appearance().ShowTicks());
    EXPECT_EQ(g.Paints(), 1);  // one repaint, none of its own for ShowTicks
    // A length other than zero leaves the ShowTicks flag as it is, so the ticks do not come back
    // with it.
    g->Dimensions().SetTickLength(5);
    EXPECT_FALSE(g->Appearance().ShowTicks());
}

// Four text properties share the limit. Only the length is checked: 300 characters go in and 255
// remain, without an error.
TEST(GraphModel, ShortStringsAreCutTo255Characters) {
    TPlotek g;
    const QString longText(300, QChar('x'));
    g.XAxis().SetTitle(longText);
    g.XAxis().SetDateTimeFormat(longText);
    g.Appearance().SetGraphTitle(longText);
    g.Appearance().SetErrorCaption(longText);
    EXPECT_EQ(g.XAxis().Title().size(), 255);
    EXPECT_EQ(g.XAxis().DateTimeFormat().size(), 255);
    EXPECT_EQ(g.Appearance().GraphTitle().size(), 255);
    EXPECT_EQ(g.Appearance().ErrorCaption().size(), 255);
}

// ---------------------------------------------------------------------------
// Automatic sizing and stepping switched off by explicit values

TEST(GraphModel, ExplicitRangeOrStepSwitchesAutomaticModesOff) {
    CountedGraph g;
    TAxis& x = g->XAxis();
    x.SetAutoSizing(true);
    x.SetAutoStepping(true);
    // The two calls that switch the modes on repaint as well, so both counters are emptied before
    // the first check.
    g.Paints();
    g.Rescales();

    // The current value: the mode goes off, nothing else happens.
    x.SetMax(x.Max());
    EXPECT_FALSE(x.AutoSizing());
    EXPECT_EQ(g.Paints(), 0);
    EXPECT_EQ(g.Rescales(), 0);

    x.SetAutoSizing(true);
    g.Paints();
    // Gives the range -5..1, which is valid, so there is one paint and one notice. The mode had to
    // be switched on again above because SetMax had already cleared it.
    x.SetMin(-5);
    EXPECT_FALSE(x.AutoSizing());
    // Setting a range ends only the automatic range; the automatic step ends only through
    // SetStepSize.
    EXPECT_TRUE(x.AutoStepping());
    EXPECT_EQ(g.Paints(), 1);
    EXPECT_EQ(g.Rescales(), 1);

    // The step is read back instead of written as a number, so the call passes an unchanged value
    // whatever step the automatic mode has left.
    x.SetStepSize(x.StepSize());
    EXPECT_FALSE(x.AutoStepping());
    // Neither count can be negative, so a sum of 0 proves that both are 0.
    EXPECT_EQ(g.Paints() + g.Rescales(), 0);
    x.SetAutoStepping(true);
    g.Paints();
    x.SetStepSize(2);
    EXPECT_FALSE(x.AutoStepping());
    EXPECT_EQ(g.Paints(), 1);
    EXPECT_EQ(g.Rescales(), 1);

    // A new range that leaves the axes inconsistent repaints (the error
    // picture, without OnPaintEnd) and sends no rescale notice.
    g->PaintWidth = 0;
    // Max -10 lies below the Min of -5 set earlier. The setter stores such a range instead of
    // refusing it, and the axes become invalid.
    x.SetMax(-10);
    EXPECT_EQ(g->PaintWidth, 200);
    EXPECT_EQ(g.Rescales(), 0);
}

// The steps together pin the condition for a repaint: the range is below the new value, or it
// equals the previous value. The order matters, because the previous value of each step is the one
// set by the step before: 0, then 0.5, 2 and 1.
TEST(GraphModel, MinScaleLengthRepaintsWhenItMatters) {
    CountedGraph g;
    TAxis& x = g->XAxis();  // range 1
    x.SetMinScaleLength(0.5);  // below the range, range differs from the previous 0
    EXPECT_EQ(g.Paints(), 0);
    x.SetMinScaleLength(2);  // above the range
    EXPECT_EQ(g.Paints(), 1);
    x.SetMinScaleLength(1);  // not below the range, range differs from 2
    EXPECT_EQ(g.Paints(), 0);
    x.SetMinScaleLength(0.25);  // the range equals the previous value 1
    EXPECT_EQ(g.Paints(), 1);
    g->SetPlotting(false);
    g.Paints();
    // A length of 5 is above the range and would repaint, but Plotting is off; the value is still
    // stored.
    x.SetMinScaleLength(5);
    EXPECT_EQ(g.Paints(), 0);
    EXPECT_EQ(x.MinScaleLength(), 5);
}

TEST(GraphModel, DateAxisWithoutDataCopiesItsRangeToTheDataRange) {
    TPlotek g;
    g.SetPlotting(false);  // a paint would rescan the data range
    TAxis& y = g.YAxis();
    // Max goes first so that the range passes through 0..45000 and is never upside down.
    y.SetMax(45000);
    y.SetMin(44990);
    // The axis is not a date axis yet, so setting its range has left the data range alone.
    EXPECT_EQ(y.oMin, 0);
    // Switching the date mode on copies both ends of the range at once. From then on SetMax and
    // SetMin copy the end they set, for as long as the axis has no points.
    y.SetShowAsTime(true);
    EXPECT_EQ(y.oMin, 44990);
    EXPECT_EQ(y.oMax, 45000);
    y.SetMax(45010);
    EXPECT_EQ(y.oMax, 45010);
    y.SetMin(44980);
    EXPECT_EQ(y.oMin, 44980);

    // With points on the axis the data range is left to the paint.
    g.Series(1).AddPoint(1, 2);
    y.SetMax(46000);
    // Still the 45010 from before the point was added: the 46000 has gone to the axis but not to
    // its data range.
    EXPECT_EQ(y.oMax, 45010);
    // A series on the other Y axis does not count for this one.
    g.Series(1).SetYAxis(g.YAxis_Second());
    y.SetMax(47000);
    // With its only series moved away the axis counts as empty again, so SetMax copies as it did
    // at first.
    EXPECT_EQ(y.oMax, 47000);
}

// One axis at a time is made invalid and then repaired, so each failed check can be put down to a
// single cause. Painting is off because only the model matters here.
TEST(GraphModel, AxesValidChecksAllThreeAxes) {
    TPlotek g;
    g.SetPlotting(false);
    EXPECT_TRUE(g.AxesValid());
    g.YAxis_Second().SetMax(0);  // Min = Max on an axis that is not shown
    EXPECT_FALSE(g.AxesValid());
    // Repairs the second Y axis first; otherwise the next check would be false whatever the log
    // scale does.
    g.YAxis_Second().SetMax(1);
    g.XAxis().SetLogScale(true);  // Min 0 on a log axis
    EXPECT_FALSE(g.AxesValid());
    g.XAxis().SetMin(0.5);
    EXPECT_TRUE(g.AxesValid());
    g.YAxis().SetShowAsTime(true);  // Min 0 on a date axis
    EXPECT_FALSE(g.AxesValid());
    // Max is raised before Min, because Min 1 against the initial Max of 1 would leave an empty
    // range for a moment.
    g.YAxis().SetMax(5);
    g.YAxis().SetMin(1);
    EXPECT_TRUE(g.AxesValid());
}

// ---------------------------------------------------------------------------
// Series list and events

TEST(GraphSeries, CreatedOnDemandInAscendingOrder) {
    TPlotek g;
    std::vector<int> fired;
    g.OnNewSeries = [&](void* sender, std::int32_t n) {
        EXPECT_EQ(sender, &g);
        fired.push_back(n);
    };
    // The numbers are requested in the order 7, 3, 5, 0, -1, 9, so series are inserted at the
    // front, in the middle and at the end of the list.
    TSeries& s7 = g.Series(7);
    g.Series(3);
    g.Series(5);
    // Asking again returns the same object, and the reference stays valid while other series are
    // added around it. Callers may therefore keep it for as long as the series exists.
    EXPECT_EQ(&g.Series(7), &s7);
    g.Series(5);
    g.Series(0);
    g.Series(-1);
    g.Series(9);
    // The event fires once per new number, in the order of creation and not of the list. The
    // repeated requests for 7 and 5 do not appear, and 0 and -1 are ordinary numbers.
    EXPECT_EQ(fired, (std::vector<int>{7, 3, 5, 0, -1, 9}));
    std::vector<int> order;
    for (TSeries* s = g.FirstSeries(); s != nullptr; s = s->Next()) order.push_back(s->Number());
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 3, 5, 7, 9}));

    EXPECT_EQ(s7.Name(), "Series 7");
    EXPECT_EQ(g.Series(-1).Name(), "Series -1");
    EXPECT_EQ(&s7.Graph(), &g);
    EXPECT_EQ(&s7.YAxis(), &g.YAxis());
    EXPECT_TRUE(s7.Visible());
    EXPECT_FALSE(s7.HoldUpdates());
    EXPECT_FALSE(s7.AllowDuplicates());
}

// The nested call can create the series while the outer one still waits for the handler to return.
// The outer call then has to hand out that same series instead of making a second one.
TEST(GraphSeries, NewSeriesHandlerAskingForTheSameNumberMakesOnlyOne) {
    TPlotek g;
    int calls = 0;
    TSeries* inner = nullptr;
    g.OnNewSeries = [&](void*, std::int32_t n) {
        ++calls;
        if (n == 4) inner = &g.Series(4);  // re-enters with the same number
    };
    TSeries& outer = g.Series(4);
    EXPECT_EQ(&outer, inner);
    EXPECT_EQ(calls, 1);  // the nested access is not announced again
    // The list is counted as well, since equal addresses alone would not show a second entry with
    // the same number.
    int count = 0;
    for (TSeries* s = g.FirstSeries(); s != nullptr; s = s->Next()) ++count;
    EXPECT_EQ(count, 1);
}

// The handler can veto a series: its exception reaches the caller of Series() and the list stays
// empty. Errors from OnPaintEnd are treated differently, see PaintEndErrorsAreSwallowed.
TEST(GraphSeries, NewSeriesHandlerErrorCreatesNothing) {
    TPlotek g;
    g.OnNewSeries = [](void*, std::int32_t) { throw Exception("refused"); };
    EXPECT_THROW(g.Series(1), Exception);
    EXPECT_EQ(g.FirstSeries(), nullptr);
}

TEST(GraphSeries, DestroyingASeriesUnlinksItWithoutRepaint) {
    CountedGraph g;
    g->Series(1);
    TSeries* middle = &g->Series(2);
    g->Series(3);
    g.Paints();
    // A series may be deleted directly and takes itself out of the graph's list. Pointers and
    // references to it are dead afterwards, while its neighbours stay linked.
    delete middle;
    EXPECT_EQ(g.Paints(), 0);
    std::vector<int> order;
    for (TSeries* s = g->FirstSeries(); s != nullptr; s = s->Next()) order.push_back(s->Number());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    // Deleting the head is a case of its own, because FirstSeries has to move on to series 3.
    delete g->FirstSeries();
    EXPECT_EQ(g->FirstSeries()->Number(), 3);
    g->Series(2);  // a new series under the freed number
    EXPECT_EQ(g->FirstSeries()->Number(), 2);
}

TEST(GraphSeries, EveryPointRepaintsOutsideAHoldUpdatesBracket) {
    CountedGraph g;
    TSeries& s = g->Series(1);
    g.Paints();
    for (int i = 1; i <= 3; ++i) s.AddPoint(i, i);
    EXPECT_EQ(g.Paints(), 3);
}

TEST(GraphSeries, HoldUpdatesGivesOneRepaintForABulkLoad) {
    std::vector<int> codes;  // outlives the graph: the listener hears code 0 at destruction
    CountedGraph g;
    TSeries& s = g->Series(1);
    // The listener records each code the series announces, so the test can tell one announcement
    // for the whole load from one for every point.
    s.SetListener(&codes, [&](TDataSeries&, std::uint8_t code) { codes.push_back(code); });
    g.Paints();

    // An empty bracket: closing it must not announce a change that never happened.
    s.SetHoldUpdates(true);
    s.SetHoldUpdates(false);
    EXPECT_EQ(g.Paints(), 0);  // nothing changed, nothing announced
    EXPECT_TRUE(codes.empty());

    s.SetHoldUpdates(true);
    // The x values are all different, so the later count of 100 does not depend on how duplicates
    // are handled.
    for (int x = 1; x <= 100; ++x) s.AddPoint(x, x % 7);
    EXPECT_EQ(g.Paints(), 0);
    EXPECT_TRUE(s.ChangePending());
    s.SetHoldUpdates(false);
    EXPECT_EQ(g.Paints(), 1);
    // The whole load reaches the listener as a single code 3, sent when the bracket closes.
    EXPECT_EQ(codes, (std::vector<int>{3}));
    EXPECT_EQ(s.Count(), 100);
    EXPECT_TRUE(s.ChangePending());  // kept until the next bracket starts
    s.SetHoldUpdates(true);
    EXPECT_FALSE(s.ChangePending());
}

TEST(GraphSeries, VisibleAndYAxisAnnounceOnlyChanges) {
    std::vector<int> codes;  // outlives the graph: the listener hears code 0 at destruction
    CountedGraph g;
    TSeries& s = g->Series(1);
    s.SetListener(&codes, [&](TDataSeries&, std::uint8_t code) { codes.push_back(code); });
    g.Paints();
    // A new series is already visible and on the first Y axis, so these two calls change nothing.
    s.SetVisible(true);
    s.SetYAxis(g->YAxis());
    EXPECT_EQ(g.Paints(), 0);
    s.SetVisible(false);
    s.SetYAxis(g->YAxis_Second());
    EXPECT_EQ(g.Paints(), 2);
    // Both changes announce code 5. As the list is checked only at the end, it also proves that
    // the two calls without a change sent nothing.
    EXPECT_EQ(codes, (std::vector<int>{5, 5}));
    EXPECT_EQ(&s.YAxis(), &g->YAxis_Second());
}

// Changes to the data, the series, an axis and the appearance are all made while Plotting is off.
// They are not queued one by one: switching it on again gives a single paint and a single rescale
// notice.
TEST(GraphSeries, PlottingOffHoldsEveryRepaintUntilSwitchedOn) {
    CountedGraph g;
    TSeries& s = g->Series(1);
    g->SetPlotting(false);
    g.Paints();
    g.Rescales();
    s.AddPoint(1, 1);
    s.SetVisible(false);
    g->XAxis().SetMax(5);
    g->Appearance().SetGraphTitle("T");
    EXPECT_EQ(g.Paints(), 0);
    EXPECT_EQ(g.Rescales(), 0);  // OnRescale needs Plotting
    g->SetPlotting(true);
    EXPECT_EQ(g.Paints(), 1);
    EXPECT_EQ(g.Rescales(), 1);
}

TEST(GraphSeries, AllowDuplicatesReachesEverySeries) {
    CountedGraph g;
    TSeries& a = g->Series(1);
    g->SetAllowDuplicates(true);
    // Created after the switch, so this series checks the setting passed on to new series, while
    // the first one checks the setting passed to existing series.
    TSeries& b = g->Series(2);
    EXPECT_TRUE(a.AllowDuplicates());
    EXPECT_TRUE(b.AllowDuplicates());  // new series take the graph's setting
    a.AddPoint(1, 1);
    a.AddPoint(1, 2);
    // Both points at x = 1 must be stored first, or the removal below would have nothing to show.
    ASSERT_EQ(a.Count(), 2);
    g.Paints();
    // Switching off removes the duplicates (a change with a repaint of its own).
    g->SetAllowDuplicates(false);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_FALSE(b.AllowDuplicates());
    // One paint comes from series 1 losing its duplicate and one from SetAllowDuplicates itself.
    // Series 2 is empty and adds none.
    EXPECT_EQ(g.Paints(), 2);
}

// Both handlers write to one shared list, which makes their order visible. Four points against a
// limit of two give two rounds, each with the graph's event before the series' own.
TEST(GraphSeries, TooManyPointsFiresTheGraphEventThenTheSeriesOwn) {
    TPlotek g;
    g.SetPlotting(false);
    TSeries& s = g.Series(6);
    s.SetMaxPoints(2);
    std::vector<std::string> calls;
    g.OnTooManyPoints = [&](void* sender, std::int32_t n) {
        EXPECT_EQ(sender, &g);
        calls.push_back("graph " + std::to_string(n));
    };
    s.OnPointLimit = [&](TDataSeries& series) {
        EXPECT_EQ(&series, &s);
        calls.push_back("series");
    };
    for (int x = 1; x <= 4; ++x) s.AddPoint(x, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"graph 6", "series", "graph 6", "series"}));
}

// Passing nullptr asks about any axis at all. The X axis counts for every series, whereas a Y axis
// counts only for the series assigned to it, so moving the series swaps the answers for the two Y
// axes.
TEST(GraphSeries, HasDataOnLooksAtPointsAndAxes) {
    TPlotek g;
    g.SetPlotting(false);
    TSeries& s = g.Series(1);
    EXPECT_FALSE(g.HasDataOn(nullptr));
    EXPECT_FALSE(g.HasDataOn(&g.XAxis()));
    s.AddPoint(1, 1);
    s.SetVisible(false);  // visibility does not matter
    EXPECT_TRUE(g.HasDataOn(nullptr));
    EXPECT_TRUE(g.HasDataOn(&g.XAxis()));
    EXPECT_TRUE(g.HasDataOn(&g.YAxis()));
    EXPECT_FALSE(g.HasDataOn(&g.YAxis_Second()));
    s.SetYAxis(g.YAxis_Second());
    EXPECT_FALSE(g.HasDataOn(&g.YAxis()));
    EXPECT_TRUE(g.HasDataOn(&g.YAxis_Second()));
}

// ---------------------------------------------------------------------------
// Painting model

TEST(GraphPainting, PaintDrawsTheBackingImageAtTheControlSize) {
    CountedGraph g;
    g->resize(120, 90);
    g->SetColor(clYellow);
    g->SetBorderStyle(bsNone);
    // Drops whatever the resize and the property changes may have painted, so the next count
    // belongs to the explicit Paint alone.
    g.Paints();
    g->Paint();
    EXPECT_EQ(g.Paints(), 1);
    // The margin corners show the control's colour.
    const QImage& image = g->Image();
    // The size is asserted before any pixel is read, because the positions below make sense only
    // in an image of 120 by 90.
    ASSERT_EQ(image.size(), QSize(120, 90));
    EXPECT_EQ(image.pixelColor(2, 2), ToQColor(clYellow));
    EXPECT_EQ(image.pixelColor(0, 0), ToQColor(clYellow));
    EXPECT_EQ(g->PaintWidth, 120);
    EXPECT_EQ(g->PaintHeight, 90);

    g->SetBorderStyle(bsSingle);
    g->Paint();
    EXPECT_EQ(g->Image().pixelColor(0, 0), ToQColor(clBlack));
    // The last pixel is at width - 1 and height - 1, here (119, 89). Together with (1, 1), which
    // is still yellow, this shows a frame one pixel wide that lies inside the image.
    EXPECT_EQ(g->Image().pixelColor(119, 89), ToQColor(clBlack));
    EXPECT_EQ(g->Image().pixelColor(1, 1), ToQColor(clYellow));
}

TEST(GraphPainting, ShowingTheControlPaintsOnlyWhenTheImageIsOutOfDate) {
    CountedGraph g;
    // Brings the image up to date, so the first grab has nothing to redraw. grab() renders the
    // widget into a pixmap without a window on the screen.
    g->Paint();
    g.Paints();
    (void)g->grab();  // the image is current: only copied
    EXPECT_EQ(g.Paints(), 0);
    g->resize(150, 100);
    const QImage shot = g->grab().toImage();
    EXPECT_EQ(g.Paints(), 1);
    EXPECT_EQ(g->Image().size(), QSize(150, 100));
    // The pixel (3, 3) lies inside the one-pixel border and still in the margin, so it shows the
    // colour of the control.
    EXPECT_EQ(shot.pixelColor(3, 3), ToQColor(clWhite));
    // A toolkit property repaints later through the platform, not at once.
    g->SetColor(clLime);
    EXPECT_EQ(g.Paints(), 0);
    EXPECT_EQ(g->grab().toImage().pixelColor(3, 3), ToQColor(clLime));
    EXPECT_EQ(g.Paints(), 1);
}

// The thrown type is a standard one and not the program's own Exception, so the graph has to stop
// more than its own errors. Both the direct Paint and the paint started by a setter are covered.
TEST(GraphPainting, PaintEndErrorsAreSwallowed) {
    TPlotek g;
    int calls = 0;
    g.OnPaintEnd = [&](void*, TCanvas*) {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    EXPECT_NO_THROW(g.Paint());
    EXPECT_NO_THROW(g.Appearance().SetGraphTitle("x"));
    // The handler stays installed after it has failed, so the second paint calls it again.
    EXPECT_EQ(calls, 2);
}

TEST(GraphPainting, PaintEndHandlerMayChangePropertiesAndDrawOnTheCanvas) {
    TPlotek g;
    g.SetBorderStyle(bsNone);
    int depth = 0;
    g.OnPaintEnd = [&](void*, TCanvas* canvas) {
        ASSERT_NE(canvas, nullptr);
        ASSERT_TRUE(canvas->Active());
        // Only the first call changes the title. Without this guard each nested paint would start
        // another one, without end.
        if (depth++ == 0) g.Appearance().SetGraphTitle("re-entered");  // a nested paint
        canvas->Brush().SetColor(clRed);
        // The outer call goes on drawing here after the nested paint has finished, with the same
        // canvas pointer. The square covers x and y from 0 to 9, so (5, 5) is red and (15, 5)
        // keeps the background.
        canvas->FillRect(TRect{0, 0, 10, 10});
    };
    g.Paint();
    EXPECT_EQ(depth, 2);
    // The canvas is active only while a paint runs, so code that wants to draw on it has to do so
    // inside the handler.
    EXPECT_FALSE(g.Canvas().Active());
    EXPECT_EQ(g.Image().pixelColor(5, 5), ToQColor(clRed));
    EXPECT_EQ(g.Image().pixelColor(15, 5), ToQColor(clWhite));
}

TEST(GraphPainting, FirstPaintCapturesTheNameForTheDesignState) {
    TPlotek g;
    g.SetName("Plotek1");
    EXPECT_TRUE(g.FirstPaint);
    // Set before the first paint, because that paint is the one that captures the name.
    g.SetDesigning(true);
    g.Paint();
    EXPECT_FALSE(g.FirstPaint);
    EXPECT_EQ(g.Appearance().DesignCaption, "Plotek1");
    EXPECT_EQ(g.Caption(), "Plotek1");
    g.SetDesigning(false);
    g.Paint();
    // The caption follows the design state: the paint after it is switched off clears the text,
    // although the name has not changed.
    EXPECT_EQ(g.Caption(), "");
}

TEST(GraphPainting, FontAndParentFont) {
    QWidget parent;
    QFont pf("Liberation Serif");
    pf.setPixelSize(14);
    pf.setBold(true);
    parent.setFont(pf);
    // The parent widget owns the graph and deletes it when it goes out of scope, as Qt does with
    // every child, so there is no delete here.
    auto* g = new TPlotek(&parent);
    EXPECT_FALSE(g->ParentFont());
    g->SetParentFont(true);
    EXPECT_TRUE(g->ParentFont());
    // Name, height and style all come from the parent's font; the 14 pixels set there read back as
    // a height of -14.
    EXPECT_EQ(g->Font().Name(), "Liberation Serif");
    EXPECT_EQ(g->Font().Height(), -14);
    EXPECT_EQ(g->Font().Style(), fsBold);
    g->Font().SetColor(clRed);  // an own font value ends the inheritance
    EXPECT_FALSE(g->ParentFont());
    // A QFont carries no colour, so the font colour has to be passed to the widget through its
    // palette.
    EXPECT_EQ(g->palette().color(QPalette::WindowText), ToQColor(clRed));
}
