// Paints graphs whose settings and data come from the fuzz input: every
// integer setting mostly at its ends, axes with any range, kind, placement
// and step, series of extreme values with every mark, line, bound and fit,
// the legend, the drawing scale and the mouse zoom. Each graph is painted
// onto its backing image, recorded into a metafile that is replayed onto an
// image, and drawn as SVG (the vector path that cuts lines at the clip). Errors the graph raises (floating-point faults of absurd ranges,
// failing fits) are defined outcomes; the sanitizers catch everything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Exceptions.h"
#include "FuzzInput.h"
#include "FuzzQt.h"
#include "PaintEverywhere.h"
#include "Plotek.h"

namespace {

void SetAxis(Input& in, TAxis& axis) {
    axis.SetMin(in.Value());
    axis.SetMax(in.Value());
    const std::uint8_t flags = in.Byte();
    axis.SetLogScale(flags & 1);
    axis.SetReversed(flags & 2);
    axis.SetAutoSizing(flags & 4);
    axis.SetAutoStepping(flags & 8);
    axis.SetGridlines(flags & 16);
    axis.SetShowAxis(!(flags & 32));
    if (flags & 64) axis.SetShowAsTime(true);
    if (flags & 128) axis.SetDateTickType(Dateticks(in.Byte() % (dt_custom + 1)));
    axis.SetOffsetType(TAxisOffsetType(in.Byte() % 4));
    axis.SetOffset(in.Value());
    axis.SetStepSize(in.Value());
    axis.SetLogCycleDivisions(in.U16());
    axis.SetLabelDecimals(in.Int());
    axis.SetTitle(in.Bool() ? QStringLiteral("Title") : QString());
}

void SetFont(Input& in, TFont& font) {
    font.SetName("Arial");
    font.SetHeight(in.Int());
}

void AddSeries(Input& in, TPlotek& g, std::int32_t number) {
    TSeries& s = g.Series(number);
    if (in.Bool()) s.SetYAxis(g.YAxis_Second());
    const int points = in.Byte() % 48;
    for (int i = 0; i < points; ++i) s.AddPoint(in.Value(), in.Value());
    s.SetPointShape(TPointShape(in.Byte() % 5));
    s.SetPointSize(in.U16());
    s.SetLineStyle(TPenStyle(in.Byte() % 7));
    s.SetShowLines(in.Bool());
    s.SetShowPoints(in.Bool());
    s.SetBoundsType(TBoundsType(in.Byte() % 6));
    s.SetBound1(in.Value());
    s.SetBound2(in.Value());
    s.SetLegendStatus(TLegendStatus(in.Byte() % 5));
    s.SetRegressionType(TRegressionType(in.Byte() % 8));
    s.SetControlValue1(in.Int());
    s.SetControlValue2(in.Value());
    s.SetZeroValue(in.Bool() ? in.Value() : 0);
}

void Build(Input& in, TPlotek& g) {
    g.resize(1 + in.Byte() % 240, 1 + in.Byte() % 240);
    g.SetBorderStyle(TBorderStyle(in.Byte() % 2));
    g.SetBorderWidth(in.Int());
    g.SetBevelWidth(in.Int());
    g.SetDesigning(in.Bool());
    SetFont(in, g.Font());

    TDimensions& d = g.Dimensions();
    d.SetLeftMargin(in.U16());
    d.SetRightMargin(in.U16());
    d.SetTopMargin(in.U16());
    d.SetBottomMargin(in.U16());
    d.SetTickLength(in.U16());
    d.SetXAxisTitleOffset(in.Int());
    d.SetXAxisLabelOffset(in.Int());
    d.SetYAxisTitleOffset(in.Int());
    d.SetYAxisLabelOffset(in.Int());
    d.SetGraphTitleOffset(in.Int());

    TAppearance& a = g.Appearance();
    a.SetCrossAtZero(in.Bool());
    a.SetCrosslength(in.U16());
    a.SetMinSteps(in.U16());
    a.SetMaxSteps(in.U16());
    a.SetShowGraphLabels(in.Bool());
    a.SetShowTicks(in.Bool());
    a.SetPlotOffGraph(in.Bool());
    a.SetPrintLineStyle(in.Bool());
    a.SetGridStyle(TPenStyle(in.Byte() % 7));
    SetFont(in, a.TitleFont());
    SetFont(in, a.LabelFont());

    TLegend& l = g.Legend();
    l.Setvisible(in.Bool());
    l.SetborderStyle(TBorderStyle(in.Byte() % 2));
    l.SetLayout(TLegendStyle(in.Byte() % 2));
    l.Settop(in.Int());
    l.Setleft(in.Int());
    l.Setwidth(in.Int());
    l.Setheight(in.Int());
    l.SetSymbolSpace(in.Int());
    l.SetXMargin(in.Int());
    l.SetYMargin(in.Int());
    SetFont(in, l.font());

    SetAxis(in, g.XAxis());
    SetAxis(in, g.YAxis());
    SetAxis(in, g.YAxis_Second());
    const int series = in.Byte() % 4;
    for (int n = 1; n <= series; ++n) AddSeries(in, g, n);

    switch (in.Byte() % 4) {
        case 0: g.DrawScale = 0.5; break;
        case 1: g.DrawScale = 3; break;
        case 2: g.DrawScale = in.Value(); break;
        default: g.DrawScale = 1; break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQtOffscreen(argc, argv);
    // Fonts and the platform load once, before the first input.
    TPlotek warmUp;
    warmUp.resize(100, 100);
    warmUp.Paint();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    auto g = std::make_unique<TPlotek>();
    g->SetPlotting(false);
    try {
        Build(in, *g);
        g->SetPlotting(true);
        PaintEverywhere(*g);
        // A zoom band between two positions from the input, then a click.
        const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int();
        g->MouseDown(mbLeft, ssShift | ssLeft, x1, y1);
        g->MouseMove(ssShift | ssLeft, x2, y2);
        g->MouseUp(mbLeft, ssShift, x2, y2);
        PaintEverywhere(*g);
    } catch (const Exception&) {
        // A defined failure of the graph: what the error handler would show.
    }
    return 0;
}
