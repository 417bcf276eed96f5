// A graph with every setting changed from its default, for the tests that
// need all of them: the saved settings round trip and the frame reuse.
#pragma once

#include <cmath>

#include "Plotek.h"

// Builds a graph state that differs from the defaults in two reproducible variants, so that a test
// can save, load and compare them. MakeFont returns a complete font by value, and ChangeEverything
// uses it for the control, the titles, the labels and the legend. The settings go in first, from
// the control through axes, layout and legend to the series, and the points follow. Points already
// in the series are not cleared here, so the data is only known when the graph starts empty.
inline TFont MakeFont(const char* name, int height, TColor color, TFontStyles style) {
    TFont f;
    f.SetName(name);
    f.SetHeight(height);
    f.SetColor(color);
    f.SetStyle(style);
    return f;
}

// Changes every setting of the graph from its default; variant 1 and 2 give
// different values, so that loading one over the other shows that the order
// of assignment does not depend on the state before. Plotting stays on.
inline void ChangeEverything(TPlotek& g, int variant) {
    // Meant to be 1 or 2. Sums such as 200 + k follow the number itself, while the k == 1 choices
    // treat any other value as variant 2.
    const int k = variant;
    // Off until the last statement, so the settings and all 91 points go in with plotting off.
    g.SetPlotting(false);
    g.SetDragAllowed(false);
    g.SetAllowDuplicates(true);
    g.SetFont(MakeFont("Liberation Serif", -12 - k, clMaroon, fsBold));
    // The variants differ by one step of blue, 201 against 202, so only an exact comparison tells
    // them apart.
    g.SetColor(RGB(250, 250, 200 + k));
    g.SetParentFont(true);  // without a parent: only stored
    g.SetParentColor(true);
    g.SetBorderStyle(bsNone);
    g.SetBevelInner(bvLowered);
    g.SetBevelOuter(k == 1 ? bvRaised : bvLowered);
    g.SetBevelWidth(1 + k);
    g.SetBorderWidth(k);
    g.SetCtl3D(false);
    g.SetParentCtl3D(false);
    g.SetWheelZoom(true);
    g.SetPanAllowed(k == 1);
    g.SetShowCursorReadout(true);
    g.SetUsePalette(k == 1);
    g.SetAntialiased(k == 1);
    g.SetDeferredRepaint(k == 1);

    TAxis& x = g.XAxis();
    x.SetTitle(k == 1 ? "Day" : "Date");
    x.SetLogCycleDivisions(k == 1 ? 5 : 7);
    x.SetShowAsTime(true);
    x.SetDateTimeFormat(k == 1 ? "dd/mm/yy" : "d mmm");
    x.SetDateTickType(k == 1 ? dt_monthly : dt_weekly);
    // The maximum goes first: from the default range 0 to 1, a minimum of 44900.25 would lie above
    // the maximum until the next call.
    x.SetMax(45000.5);
    x.SetMin(44900.25);
    x.SetStepSize(7);
    x.SetMinScaleLength(3 + k);
    x.SetReversed(k == 2);
    x.SetOffsetType(ao_percentage);
    x.SetOffset(10.0 * k);
    x.SetGridlines(false);
    x.SetLabelDecimals(2 + k);
    x.SetAutoLabelDecimals(false);
    x.SetAutoSizing(true);
    x.SetAutoStepping(true);
    x.SetAvoidLabelOverlap(true);

    TAxis& y = g.YAxis();
    y.SetTitle(k == 1 ? "Concentration (mmol/L)" : "Level");
    y.SetLogScale(true);
    y.SetLogCycleDivisions(9);
    // A logarithmic axis needs positive limits; 1 to 1000 spans three decades.
    y.SetMax(1000);
    y.SetMin(1);
    y.SetStepSize(0.5 * k);
    y.SetMinScaleLength(0.5);
    y.SetDateTimeFormat("hh:nn");
    y.SetDateTickType(dt_hourly);
    y.SetOffsetType(ao_absolute);
    // Gives 44951 or 44952, an X value inside the range 44900.25 to 45000.5 set above.
    y.SetOffset(44950 + k);
    y.SetLabelDecimals(k);

    TAxis& y2 = g.YAxis_Second();
    y2.SetTitle("Second");
    y2.SetLogCycleDivisions(1);
    y2.SetMax(50 + k);
    y2.SetMin(0);
    y2.SetStepSize(10);
    y2.SetMinScaleLength(2);
    y2.SetDateTickType(dt_daily);
    y2.SetShowAxis(true);
    y2.SetReversed(false);
    y2.SetOffsetType(ao_Minimum);
    y2.SetOffset(0.1);
    y2.SetGridlines(true);
    y2.SetLabelDecimals(0);
    y2.SetAutoLabelDecimals(true);

    TDimensions& d = g.Dimensions();
    d.SetBottomMargin(45 + k);
    d.SetLeftMargin(55);
    d.SetRightMargin(45);
    d.SetTopMargin(35 + k);
    d.SetTickLength(6);
    d.SetXAxisTitleOffset(5);
    d.SetXAxisLabelOffset(3 + k);
    d.SetYAxisTitleOffset(6);
    d.SetYAxisLabelOffset(3);
    d.SetGraphTitleOffset(9 + k);
    d.SetPrintXOffsetPct(10 + k);
    d.SetPrintYOffsetPct(30);
    d.SetPrintScalePct(80 - k);

    TAppearance& a = g.Appearance();
    a.SetAxesColor(clNavy);
    a.SetBackgroundColor(RGB(255, 255, 230 - k));
    a.SetPrintBkgndColor(true);
    a.SetErrorCaption("BAD AXES");
    a.SetGridColor(RGB(200, 220, 200));
    a.SetGridStyle(k == 1 ? psDash : psDashDot);
    a.SetShowGraphLabels(false);
    a.SetPlotOffGraph(true);
    a.SetShowMarks(true);
    a.SetShowTicks(false);
    a.SetGraphTitle(k == 1 ? "QC chart" : "Method comparison");
    a.SetMaxSteps(60 + k);
    // Gives 6 or 9, well below the maximum of 61 or 62.
    a.SetMinSteps(3 + 3 * k);
    a.SetTitleFont(MakeFont("Liberation Sans", -14, clMaroon, fsBold | fsUnderline));
    a.SetLabelFont(MakeFont("Liberation Sans", -10 - k, clNavy, fsItalic));
    a.SetCrossAtZero(true);
    a.SetCrossColor(clBlue);
    a.SetCrosslength(8 + k);
    a.SetPrintLineStyle(false);

    TLegend& l = g.Legend();
    l.Setvisible(true);
    l.Setcolor(RGB(240, 240, 255));
    l.SetborderStyle(bsSingle);
    l.SetLayout(lsDown);
    l.Settop(40 + k);
    l.Setleft(60);
    l.Setwidth(120 + k);
    l.Setheight(40);
    l.Setfont(MakeFont("Liberation Mono", -10, clGreen, fsStrikeOut));
    l.SetSymbolSpace(24);
    l.SetXMargin(6 + k);
    l.SetYMargin(4);
    l.SetShowStatistics(k == 1);

    TSeries& s1 = g.Series(1);
    s1.SetName(k == 1 ? "Glucose" : "Method A");
    s1.SetShowLines(false);
    s1.SetLineColor(clTeal);
    s1.SetPointColor(clPurple);
    s1.SetBoundsColor(clRed);
    s1.SetPointShape(pt_Diamond);
    s1.SetLineStyle(psDash);
    s1.SetBoundsLineStyle(psDot);
    s1.SetPointSize(6 + 2 * k);
    s1.SetBound1(5);
    s1.SetBound2(50.5);
    s1.SetBoundsType(bt_AsSet);
    s1.SetLegendStatus(lg_PointsAndLines);
    s1.SetRegressionType(rt_Linear);
    s1.SetRegressionColor(clOlive);
    s1.SetRegressionStyle(psSolid);
    s1.SetControlValue1(50);
    s1.SetControlValue2(0.1);
    s1.SetZeroValue(0.5);
    s1.SetMaxPoints(1000 + k);
    s1.SetShowConfidenceLines(true);
    s1.SetConfidenceLevel(k == 1 ? 0.99 : 0.9);
    // The two variants share no rule, so a flag left over from the one loaded before would show.
    s1.SetQcRules(k == 1 ? qc_1_2s | qc_2_2s : qc_10x);
    s1.SetQcTarget(20.5 + k, 1.25);

    TSeries& s2 = g.Series(2);
    s2.SetName("Lactate");
    s2.SetYAxis(g.YAxis_Second());
    s2.SetShowPoints(false);
    s2.SetPointShape(pt_WidePoint);
    s2.SetPointSize(3);
    s2.SetBoundsType(k == 1 ? bt_123SD : bt_2SD);
    s2.SetLegendStatus(lg_WithLine);
    s2.SetRegressionType(rt_Spline);
    s2.SetControlValue1(30);
    s2.SetControlValue2(0.25);
    s2.SetAutoZero(true);

    // A different series is hidden in each variant, so loading one over the other must also bring
    // back the series hidden before.
    TSeries& s3 = g.Series(k == 1 ? 7 : 8);
    s3.SetVisible(false);

    for (int i = 0; i < 30; ++i) {
        // Days run from 44900 to 44995.7. The first lies just below the X minimum of 44900.25, so
        // one point of each series falls outside the axis range.
        const double day = 44900 + i * 3.3;
        // Stays between 2 and 18, positive as the logarithmic Y axis requires; k shifts the phase,
        // so the data differs between variants too.
        s1.AddPoint(day, 10 + 8 * std::sin(i + k));
        // Stays between 10 and 40, inside the second axis's range of 0 to 51 or 52.
        s2.AddPoint(day, 25 + 15 * std::cos(i * 0.7));
        s3.AddPoint(day, i);
    }
    // Repeats the loop's expression for i = 29, so both X values round alike and are exactly
    // equal.
    s2.AddPoint(44900 + 29 * 3.3, 20);  // a duplicate X: AllowDuplicates is on
    g.SetPlotting(true);
}
