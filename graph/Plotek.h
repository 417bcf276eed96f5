// The x-y graph control TPlotek with its property objects (three TAxis,
// TDimensions, TAppearance, TLegend) and its series object TSeries.
//
// Every published setting is a getter Name() and a setter SetName(v). A setter
// that "repaints" runs the graph's Paint at once when Plotting is True: the
// picture is drawn synchronously into the control's backing image, and Qt is
// only asked to show it. The scaling routines of TAxis (Scaling.cpp) compute
// ranges and tick sequences and never draw.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "DataSeries.h"
#include "Graphics.h"
#include "Panel.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QPainter;
class TPlotek;
class TSeries;

// Step of the ticks of a date/time axis; the order matters (the axis drawing
// advances the type while the range holds too many steps).
enum Dateticks : std::uint8_t {
    dt_minute,
    dt_5minute,
    dt_halfhourly,
    dt_hourly,
    dt_daily,
    dt_weekly,
    dt_monthly,
    dt_2monthly,
    dt_quarterly,
    dt_annually,
    dt_decade,
    dt_century,
    dt_custom
};

// Where an axis line is placed on the other axis.
enum TAxisOffsetType : std::uint8_t { ao_Minimum, ao_Maximum, ao_percentage, ao_absolute };
enum TLegendStyle : std::uint8_t { lsAcross, lsDown };
enum TBorderStyle : std::uint8_t { bsNone, bsSingle };

// Shape of a series' point marks.
enum TPointShape : std::uint8_t { pt_Square, pt_Circle, pt_Diamond, pt_Cross, pt_WidePoint };
// Which bound lines a series draws: at Bound1 and Bound2, or at 1, 2, 3 (or
// all three) standard deviations from the mean of Y.
enum TBoundsType : std::uint8_t { bt_None, bt_AsSet, bt_1SD, bt_2SD, bt_3SD, bt_123SD };
// How the legend shows a series.
enum TLegendStatus : std::uint8_t { lg_NotShown, lg_NameOnly, lg_WithPoint, lg_WithLine, lg_PointsAndLines };

// Events. The sender is the graph, except for OnLogError whose sender is the
// series (a TSeries*).
using TSeriesEvent = std::function<void(void* sender, std::int32_t index)>;
using TPaintEvent = std::function<void(void* sender, TCanvas* canvas)>;
using TNotifyEvent = std::function<void(void* sender)>;

// Mouse events: the button pressed or released, the keys and buttons held
// (a set of TShiftStateFlag bits) and the pointer position in the control's
// client coordinates.
enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag : std::uint8_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64  // the press of a double click
};
using TShiftState = std::uint8_t;
using TMouseEvent = std::function<void(void* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(void* sender, TShiftState shift, int x, int y)>;

// Titles, captions, formats and names hold at most this many characters.
inline constexpr int kMaxShortString = 255;
inline QString ShortString(const QString& s) { return s.left(kMaxShortString); }

inline constexpr const char* kGetStepMessage = "GetStep entered with bad range";
inline constexpr const char* kSetMinMaxImpossibleMessage = "Impossible: oMin > oMax in SetMinMax!";
inline constexpr const char* kSetMinMaxFailedMessage = "SetMinMax failed";

// A walk over the ticks of one axis: a private copy of the logarithmic tick
// table, so walking scales and advances the copy and never the axis.
struct TTickCursor {
    std::array<double, 11> LogTicks{};
    std::uint16_t N = 0;  // LogCycleDivisions
    std::uint16_t TickIndex = 0;
    bool LinearFallback = false;
};

struct TTick {
    double Value = 0;
    bool Labelled = true;
};

// --------------------------------------------------------------------------
// One axis: range, step, kind (linear, logarithmic, date/time), placement and
// the scaling state the paint sequence and the axis drawing use.
class TAxis {
public:
    enum Kind : std::uint8_t { kX, kY, kY2 };
    TAxis(TPlotek& graph, Kind kind);
    TAxis(const TAxis&) = delete;
    TAxis& operator=(const TAxis&) = delete;

    TPlotek& Graph() const { return graph_; }

    // --- published properties ---
    const QString& Title() const { return title_; }
    void SetTitle(const QString& v);
    std::int32_t LabelDecimals() const { return labelDecimals_; }
    void SetLabelDecimals(std::int32_t v);
    bool AutoLabelDecimals() const { return autoLabelDecimals_; }
    void SetAutoLabelDecimals(bool v) { autoLabelDecimals_ = v; }
    std::uint16_t LogCycleDivisions() const { return logCycleDivisions_; }
    void SetLogCycleDivisions(std::uint16_t v);
    bool LogScale() const { return logScale_; }
    void SetLogScale(bool v);
    double Max() const { return max_; }
    void SetMax(double v);
    double Min() const { return min_; }
    void SetMin(double v);
    double StepSize() const { return stepSize_; }
    void SetStepSize(double v);
    double MinScaleLength() const { return minScaleLength_; }
    void SetMinScaleLength(double v);
    bool ShowAsTime() const { return showAsTime_; }
    void SetShowAsTime(bool v);
    const QString& DateTimeFormat() const { return dateTimeFormat_; }
    void SetDateTimeFormat(const QString& v);
    Dateticks DateTickType() const { return dateTickType_; }
    void SetDateTickType(Dateticks v);
    bool ShowAxis() const { return showAxis_; }
    void SetShowAxis(bool v);
    bool Reversed() const { return reversed_; }
    void SetReversed(bool v);
    TAxisOffsetType OffsetType() const { return offsetType_; }
    void SetOffsetType(TAxisOffsetType v);
    double Offset() const { return offset_; }
    void SetOffset(double v);
    bool Gridlines() const { return gridlines_; }
    void SetGridlines(bool v);
    bool AutoSizing() const { return autoSizing_; }
    void SetAutoSizing(bool v);
    bool AutoStepping() const { return autoStepping_; }
    void SetAutoStepping(bool v);
    // Off by default. On: a tick label that would overlap the label drawn
    // before it on this axis (X labels keep a space's width apart), or reach
    // beyond the control's picture, is left out, never cut; its tick and
    // gridline stay.
    bool AvoidLabelOverlap() const { return avoidLabelOverlap_; }
    void SetAvoidLabelOverlap(bool v);

    // Min < Max, and Min > 0 when logarithmic, Min >= 1 when shown as time.
    bool Valid() const;

    // --- direct writes for the paint sequence and the axis drawing ---
    // They store without repainting, without OnRescale and without touching
    // AutoSizing/AutoStepping (substitute ranges, the drawing step, the
    // date-step loop).
    void StoreRange(double min, double max) {
        min_ = min;
        max_ = max;
    }
    void StoreStepSize(double v) { stepSize_ = v; }
    void StoreDateTickType(Dateticks v) { dateTickType_ = v; }
    void StoreLabelDecimals(std::int32_t v) { labelDecimals_ = v; }

    // --- scaling state (Scaling.cpp) ---
    double oMin = 0;  // the range of the data plotted on this axis
    double oMax = 0;
    double PixelScale = 0;  // pixels per unit (per unit of ln on a log axis)
    // Mantissas of one decade: 1 at index 0, 10 at index N + 1.
    std::array<double, 11> LogTicks{};
    std::uint16_t TickIndex = 0;
    bool LinearFallback = false;  // the last log sizing laid the range out linearly

    // --- scaling and ticks (Scaling.cpp) ---
    // True when the range now differs from the data range (the caller then
    // runs NotifyRescale).
    bool AutoSize();
    double GetStep() const;
    void SetMinMax();
    void SetLogMinMax();
    void SetTimeMinMax();
    bool NoDataRange();
    void BuildLogTicks();
    void AutoLogDivisions();
    double DateStep() const;
    // A cursor over this axis's tick table, for one walk.
    TTickCursor TickCursor() const;
    double FirstTick(TTickCursor& cursor);
    TTick NextTick(TTickCursor& cursor, double t);
    void AutoDecimals();

private:
    void Repaint();
    void SetLogDecimals(double v, std::uint16_t n);
    double FirstDateTick() const;
    double NextDateTick(double t) const;

    TPlotek& graph_;
    QString title_;
    std::int32_t labelDecimals_ = 1;
    bool autoLabelDecimals_ = true;
    std::uint16_t logCycleDivisions_ = 2;
    bool logScale_ = false;
    double max_ = 1.0;
    double min_ = 0.0;
    double stepSize_ = 0.2;
    double minScaleLength_ = 0.0;
    bool showAsTime_ = false;
    QString dateTimeFormat_ = QStringLiteral("dd-mmm");
    Dateticks dateTickType_ = dt_minute;
    bool showAxis_ = true;
    bool reversed_ = false;
    TAxisOffsetType offsetType_ = ao_Minimum;
    double offset_ = 0.0;
    bool gridlines_ = true;
    bool autoSizing_ = false;
    bool autoStepping_ = false;
    bool avoidLabelOverlap_ = false;
};

// --------------------------------------------------------------------------
// Margins, tick and title offsets (pixels) and print percentages.
class TDimensions {
public:
    explicit TDimensions(TPlotek& graph) : graph_(graph) {}
    TDimensions(const TDimensions&) = delete;
    TDimensions& operator=(const TDimensions&) = delete;
    TPlotek& Graph() const { return graph_; }

    std::uint16_t BottomMargin() const { return bottomMargin_; }
    void SetBottomMargin(std::uint16_t v);
    std::uint16_t LeftMargin() const { return leftMargin_; }
    void SetLeftMargin(std::uint16_t v);
    std::uint16_t RightMargin() const { return rightMargin_; }
    void SetRightMargin(std::uint16_t v);
    std::uint16_t TopMargin() const { return topMargin_; }
    void SetTopMargin(std::uint16_t v);
    // 0 also switches Appearance.ShowTicks off.
    std::uint16_t TickLength() const { return tickLength_; }
    void SetTickLength(std::uint16_t v);
    std::int32_t XAxisTitleOffset() const { return xAxisTitleOffset_; }
    void SetXAxisTitleOffset(std::int32_t v);
    std::int32_t XAxisLabelOffset() const { return xAxisLabelOffset_; }
    void SetXAxisLabelOffset(std::int32_t v);
    std::int32_t YAxisTitleOffset() const { return yAxisTitleOffset_; }
    void SetYAxisTitleOffset(std::int32_t v);
    std::int32_t YAxisLabelOffset() const { return yAxisLabelOffset_; }
    void SetYAxisLabelOffset(std::int32_t v);
    std::int32_t GraphTitleOffset() const { return graphTitleOffset_; }
    void SetGraphTitleOffset(std::int32_t v);
    // Stored for the designer, clamped, no repaint.
    std::uint16_t PrintXOffsetPct() const { return printXOffsetPct_; }
    void SetPrintXOffsetPct(std::uint16_t v);
    std::uint16_t PrintYOffsetPct() const { return printYOffsetPct_; }
    void SetPrintYOffsetPct(std::uint16_t v);
    std::uint16_t PrintScalePct() const { return printScalePct_; }
    void SetPrintScalePct(std::uint16_t v);

private:
    TPlotek& graph_;
    std::uint16_t bottomMargin_ = 40;
    std::uint16_t leftMargin_ = 40;
    std::uint16_t rightMargin_ = 15;
    std::uint16_t topMargin_ = 30;
    std::uint16_t tickLength_ = 4;
    std::int32_t xAxisTitleOffset_ = 4;
    std::int32_t xAxisLabelOffset_ = 2;
    std::int32_t yAxisTitleOffset_ = 4;
    std::int32_t yAxisLabelOffset_ = 2;
    std::int32_t graphTitleOffset_ = 7;
    std::uint16_t printXOffsetPct_ = 5;
    std::uint16_t printYOffsetPct_ = 20;
    std::uint16_t printScalePct_ = 90;
};

// --------------------------------------------------------------------------
// Colours, fonts, titles, tick and step limits.
class TAppearance {
public:
    explicit TAppearance(TPlotek& graph);
    TAppearance(const TAppearance&) = delete;
    TAppearance& operator=(const TAppearance&) = delete;
    TPlotek& Graph() const { return graph_; }

    TColor AxesColor() const { return axesColor_; }
    void SetAxesColor(TColor v);
    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor v);
    bool PrintBkgndColor() const { return printBkgndColor_; }
    void SetPrintBkgndColor(bool v) { printBkgndColor_ = v; }
    // Repaints only while the axes are inconsistent (the caption shows only then).
    const QString& ErrorCaption() const { return errorCaption_; }
    void SetErrorCaption(const QString& v);
    TColor GridColor() const { return gridColor_; }
    void SetGridColor(TColor v);
    TPenStyle GridStyle() const { return gridStyle_; }
    void SetGridStyle(TPenStyle v);
    bool ShowGraphLabels() const { return showGraphLabels_; }
    void SetShowGraphLabels(bool v);
    bool PlotOffGraph() const { return plotOffGraph_; }
    void SetPlotOffGraph(bool v);
    bool ShowMarks() const { return showMarks_; }
    void SetShowMarks(bool v);
    bool ShowTicks() const { return showTicks_; }
    void SetShowTicks(bool v);
    const QString& GraphTitle() const { return graphTitle_; }
    void SetGraphTitle(const QString& v);
    // Kept so that 2.5 x MinSteps < MaxSteps <= 90 and MinSteps >= 1: a value
    // outside is dropped silently; both repaint either way.
    std::uint16_t MinSteps() const { return minSteps_; }
    void SetMinSteps(std::uint16_t v);
    std::uint16_t MaxSteps() const { return maxSteps_; }
    void SetMaxSteps(std::uint16_t v);
    // The setters copy the given font's attributes and repaint once.
    TFont& TitleFont() { return titleFont_; }
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& v);
    TFont& LabelFont() { return labelFont_; }
    const TFont& LabelFont() const { return labelFont_; }
    void SetLabelFont(const TFont& v);
    bool CrossAtZero() const { return crossAtZero_; }
    void SetCrossAtZero(bool v);
    TColor CrossColor() const { return crossColor_; }
    void SetCrossColor(TColor v);
    std::uint16_t Crosslength() const { return crosslength_; }
    void SetCrosslength(std::uint16_t v);
    bool PrintLineStyle() const { return printLineStyle_; }
    void SetPrintLineStyle(bool v) { printLineStyle_ = v; }

    // The control's name as captured by the first paint (unpublished).
    QString DesignCaption;

private:
    friend class TDimensions;  // TickLength 0 switches ShowTicks off silently
    friend class TPlotek;      // palette colours during a paint (Palette.cpp)
    void Repaint();
    void AssignFont(TFont& target, const TFont& source);

    TPlotek& graph_;
    TColor axesColor_ = clBlack;
    TColor backgroundColor_ = clWhite;
    bool printBkgndColor_ = false;
    QString errorCaption_ = QStringLiteral("MAX/MIN VALUES INCONSISTENT");
    TColor gridColor_ = clSilver;
    TPenStyle gridStyle_ = psDot;
    bool showGraphLabels_ = true;
    bool plotOffGraph_ = false;
    bool showMarks_ = false;
    bool showTicks_ = true;
    QString graphTitle_ = QStringLiteral("Plotek 2.30");
    std::uint16_t minSteps_ = 5;
    std::uint16_t maxSteps_ = 50;
    TFont titleFont_;
    TFont labelFont_;
    bool crossAtZero_ = false;
    TColor crossColor_ = clRed;
    std::uint16_t crosslength_ = 4;
    bool printLineStyle_ = true;
};

// --------------------------------------------------------------------------
// The legend box; its drawing lives with the legend code.
class TLegend {
public:
    explicit TLegend(TPlotek& graph);
    TLegend(const TLegend&) = delete;
    TLegend& operator=(const TLegend&) = delete;
    TPlotek& Graph() const { return graph_; }

    bool visible() const { return visible_; }
    void Setvisible(bool v);
    TColor color() const { return color_; }
    void Setcolor(TColor v);
    TBorderStyle borderStyle() const { return borderStyle_; }
    void SetborderStyle(TBorderStyle v);
    TLegendStyle Layout() const { return layout_; }
    void SetLayout(TLegendStyle v);
    std::int32_t top() const { return top_; }
    void Settop(std::int32_t v);
    std::int32_t left() const { return left_; }
    void Setleft(std::int32_t v);
    std::int32_t width() const { return width_; }
    void Setwidth(std::int32_t v);
    std::int32_t height() const { return height_; }
    void Setheight(std::int32_t v);
    // Copies the attributes; the font's own change notice repaints.
    TFont& font() { return font_; }
    const TFont& font() const { return font_; }
    void Setfont(const TFont& v) { font_.Assign(v); }
    std::int32_t SymbolSpace() const { return symbolSpace_; }
    void SetSymbolSpace(std::int32_t v);
    std::int32_t XMargin() const { return xMargin_; }
    void SetXMargin(std::int32_t v);
    std::int32_t YMargin() const { return yMargin_; }
    void SetYMargin(std::int32_t v);
    // Adds "n, mean, SD, CV%" of the Y values of each series' points inside
    // the X axis range to its entry, recomputed at every paint (so every
    // zoom). Off by default.
    bool ShowStatistics() const { return showStatistics_; }
    void SetShowStatistics(bool v);

private:
    friend class TPlotek;  // palette colours during a paint (Palette.cpp)
    template <class T>
    void Update(T& field, T v);

    TPlotek& graph_;
    bool visible_ = false;
    TColor color_ = clWhite;
    TBorderStyle borderStyle_ = bsNone;
    TLegendStyle layout_ = lsAcross;
    std::int32_t top_ = 10;
    std::int32_t left_ = 10;
    std::int32_t width_ = 180;
    std::int32_t height_ = 20;
    TFont font_;
    std::int32_t symbolSpace_ = 20;
    std::int32_t xMargin_ = 10;
    std::int32_t yMargin_ = 5;
    bool showStatistics_ = false;
};

// --------------------------------------------------------------------------
// A series of a graph: the point store plus the graph's own fields. Created
// by TPlotek::Series(n) and owned by the graph; deleting it earlier unlinks it.
class TSeries : public TDataSeries {
public:
    TSeries(TPlotek& graph, std::int32_t number);
    // Unlinks the series from its graph's list; announces nothing, no repaint.
    ~TSeries() override;

    // Held back while HoldUpdates is True; otherwise the listeners, then a
    // repaint of the graph for a non-zero code while the graph is Plotting.
    void Changed(std::uint8_t code) override;
    // Fires the graph's OnTooManyPoints, then the inherited handler.
    void TooManyPoints() override;

    TPlotek& Graph() const { return graph_; }
    std::int32_t Number() const { return number_; }
    TSeries* Next() const { return next_; }

    // The graph's YAxis or its YAxis_Second.
    TAxis& YAxis() const { return *yAxis_; }
    void SetYAxis(TAxis& axis);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool HoldUpdates() const { return holdUpdates_; }
    void SetHoldUpdates(bool v);
    bool ChangePending() const { return changePending_; }

    // Draws the series on the graph's DrawCanvas (series drawing code).
    void Draw();

    // --- appearance (SeriesDrawing.cpp) ---
    // Each setter stores a new value and announces it (code 5), with the
    // exceptions noted.
    bool ShowLines() const { return showLines_; }
    void SetShowLines(bool v);
    bool ShowPoints() const { return showPoints_; }
    void SetShowPoints(bool v);
    // Marks are filled with PointColor, otherwise with the graph's Color. Set
    // at creation from the number.
    bool FillPoints() const { return fillPoints_; }
    TColor LineColor() const { return lineColor_; }
    void SetLineColor(TColor v);
    TColor PointColor() const { return pointColor_; }
    void SetPointColor(TColor v);
    TColor BoundsColor() const { return boundsColor_; }
    void SetBoundsColor(TColor v);
    // Any shape but pt_WidePoint makes PointSize at least 2 and even.
    TPointShape PointShape() const { return pointShape_; }
    void SetPointShape(TPointShape v);
    TPenStyle LineStyle() const { return lineStyle_; }
    void SetLineStyle(TPenStyle v);
    TPenStyle BoundsLineStyle() const { return boundsLineStyle_; }
    void SetBoundsLineStyle(TPenStyle v);
    // Stored as at least 2 and even, unless the shape is pt_WidePoint.
    std::uint16_t PointSize() const { return pointSize_; }
    void SetPointSize(std::uint16_t v);
    // Explicit bound values (plotted units); they repaint only while
    // BoundsType is bt_AsSet.
    double Bound1() const { return bound1_; }
    void SetBound1(double v);
    double Bound2() const { return bound2_; }
    void SetBound2(double v);
    TBoundsType BoundsType() const { return boundsType_; }
    void SetBoundsType(TBoundsType v);
    TLegendStatus LegendStatus() const { return legendStatus_; }
    void SetLegendStatus(TLegendStatus v);
    // The fitted curve's pen; they repaint only while a fit is chosen.
    TColor RegressionColor() const { return regressionColor_; }
    void SetRegressionColor(TColor v);
    TPenStyle RegressionStyle() const { return regressionStyle_; }
    void SetRegressionStyle(TPenStyle v);
    // Passing / Bablok only: also draws the lines of the confidence interval,
    // y = InterceptLow + SlopeHigh x and y = InterceptHigh + SlopeLow x, in
    // RegressionColor, dotted (none while the interval is unbounded). Off by
    // default; repaints only while Passing / Bablok is chosen.
    bool ShowConfidenceLines() const { return showConfidenceLines_; }
    void SetShowConfidenceLines(bool v);

    // Defaults that depend on the series number.
    static TColor DefaultColor(std::int32_t number);
    static TPointShape DefaultPointShape(std::int32_t number);
    static TPenStyle DefaultLineStyle(std::int32_t number);
    static bool DefaultFillPoints(std::int32_t number) { return number <= 4; }

    // Solid one-pixel lines on raster canvases are drawn reduced to the
    // points that change the picture, and marks that a later mark covers
    // exactly are skipped; the picture is the same. On by default; the switch
    // exists so that tests and benchmarks can compare with full drawing.
    static void SetFastRaster(bool on);
    static bool FastRaster();

private:
    friend class TPlotek;  // list links
    void DrawBoundLines();
    void DrawFittedCurve();
    void DrawConnectingLine();
    void DrawPointMarks();
    void DrawWidePoints();
    int MapY(double v) const;

    TPlotek& graph_;
    TSeries* next_ = nullptr;
    TAxis* yAxis_;
    bool visible_ = true;
    bool holdUpdates_ = false;
    bool changePending_ = false;
    std::int32_t number_;
    // Appearance; the defaults by number read number_, set above.
    bool showLines_ = true;
    bool showPoints_ = true;
    bool fillPoints_ = DefaultFillPoints(number_);
    TColor lineColor_ = DefaultColor(number_);
    TColor pointColor_ = DefaultColor(number_);
    TColor boundsColor_ = clBlack;
    TPointShape pointShape_ = DefaultPointShape(number_);
    TPenStyle lineStyle_ = DefaultLineStyle(number_);
    TPenStyle boundsLineStyle_ = psDashDot;
    std::uint16_t pointSize_ = 4;
    double bound1_ = 0;
    double bound2_ = 0;
    TBoundsType boundsType_ = bt_None;
    TLegendStatus legendStatus_ = lg_NotShown;
    TColor regressionColor_ = clGray;
    TPenStyle regressionStyle_ = psDot;
    bool showConfidenceLines_ = false;

    // Minimum and maximum Y of runs of consecutive points, so that the raster
    // line reduction of a long series need not visit every point on every
    // paint; rebuilt after the points change (SeriesDrawing.cpp).
    struct LineSummary;
    struct LineSummaryDeleter {
        void operator()(LineSummary* summary) const;
    };
    std::unique_ptr<LineSummary, LineSummaryDeleter> lineSummary_;
    const LineSummary* CurrentLineSummary();
    // The same summaries of the points' Fitted values (the fitted curve).
    const LineSummary* CurrentFittedSummary();
};

// The text of a tick label of the axis at value v (FrameDrawing.cpp).
QString FormatTickLabel(const TAxis& axis, double v);
// The same rules with `decimals` digits after the separator in place of the
// axis's LabelDecimals.
QString FormatAxisValue(const TAxis& axis, double v, int decimals);

// --------------------------------------------------------------------------
// The graph control.
class TPlotek : public TPanel {
    Q_OBJECT
    // Qt properties over the main published settings of the graph, its title
    // and its axes, for Qt Designer's property editor and .ui files (uic calls
    // the set... functions). Each maps to the getter and setter named in its
    // comment group; an axis's AutoSizing and AutoStepping come after its
    // range and step, because assigning Min, Max or StepSize switches them off.
    // Graph: Plotting, AllowDuplicates, DragAllowed.
    // Title: Appearance().GraphTitle, TitleFont, Dimensions().GraphTitleOffset.
    // Appearance().BackgroundColor, AxesColor, GridColor, ShowTicks,
    // ShowGraphLabels; Legend().visible. Axes: XAxis(), YAxis(), YAxis_Second().
    // Interaction and display: WheelZoom, PanAllowed, ShowCursorReadout,
    // UsePalette, Antialiased, DeferredRepaint.
    Q_PROPERTY(bool plotting READ plotting WRITE setPlotting)
    Q_PROPERTY(bool allowDuplicates READ allowDuplicates WRITE setAllowDuplicates)
    Q_PROPERTY(bool dragAllowed READ dragAllowed WRITE setDragAllowed)
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText)
    Q_PROPERTY(QFont titleFont READ titleFont WRITE setTitleFont)
    Q_PROPERTY(int titleOffset READ titleOffset WRITE setTitleOffset)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor axesColor READ axesColor WRITE setAxesColor)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(bool showTicks READ showTicks WRITE setShowTicks)
    Q_PROPERTY(bool showGraphLabels READ showGraphLabels WRITE setShowGraphLabels)
    Q_PROPERTY(bool legendVisible READ legendVisible WRITE setLegendVisible)
    Q_PROPERTY(bool wheelZoom READ wheelZoom WRITE setWheelZoom)
    Q_PROPERTY(bool panAllowed READ panAllowed WRITE setPanAllowed)
    Q_PROPERTY(bool showCursorReadout READ showCursorReadout WRITE setShowCursorReadout)
    Q_PROPERTY(bool usePalette READ usePalette WRITE setUsePalette)
    Q_PROPERTY(bool antialiased READ antialiased WRITE setAntialiased)
    Q_PROPERTY(bool deferredRepaint READ deferredRepaint WRITE setDeferredRepaint)
    // The design state, read-only: on for graphs made inside Qt Designer.
    Q_PROPERTY(bool designing READ Designing DESIGNABLE false STORED false)
    Q_PROPERTY(QString xAxisTitle READ xAxisTitle WRITE setXAxisTitle)
    Q_PROPERTY(double xAxisMin READ xAxisMin WRITE setXAxisMin)
    Q_PROPERTY(double xAxisMax READ xAxisMax WRITE setXAxisMax)
    Q_PROPERTY(double xAxisStepSize READ xAxisStepSize WRITE setXAxisStepSize)
    Q_PROPERTY(int xAxisLabelDecimals READ xAxisLabelDecimals WRITE setXAxisLabelDecimals)
    Q_PROPERTY(bool xAxisLogScale READ xAxisLogScale WRITE setXAxisLogScale)
    Q_PROPERTY(bool xAxisShowAxis READ xAxisShowAxis WRITE setXAxisShowAxis)
    Q_PROPERTY(bool xAxisGridlines READ xAxisGridlines WRITE setXAxisGridlines)
    Q_PROPERTY(bool xAxisReversed READ xAxisReversed WRITE setXAxisReversed)
    Q_PROPERTY(bool xAxisAutoSizing READ xAxisAutoSizing WRITE setXAxisAutoSizing)
    Q_PROPERTY(bool xAxisAutoStepping READ xAxisAutoStepping WRITE setXAxisAutoStepping)
    Q_PROPERTY(QString yAxisTitle READ yAxisTitle WRITE setYAxisTitle)
    Q_PROPERTY(double yAxisMin READ yAxisMin WRITE setYAxisMin)
    Q_PROPERTY(double yAxisMax READ yAxisMax WRITE setYAxisMax)
    Q_PROPERTY(double yAxisStepSize READ yAxisStepSize WRITE setYAxisStepSize)
    Q_PROPERTY(int yAxisLabelDecimals READ yAxisLabelDecimals WRITE setYAxisLabelDecimals)
    Q_PROPERTY(bool yAxisLogScale READ yAxisLogScale WRITE setYAxisLogScale)
    Q_PROPERTY(bool yAxisShowAxis READ yAxisShowAxis WRITE setYAxisShowAxis)
    Q_PROPERTY(bool yAxisGridlines READ yAxisGridlines WRITE setYAxisGridlines)
    Q_PROPERTY(bool yAxisReversed READ yAxisReversed WRITE setYAxisReversed)
    Q_PROPERTY(bool yAxisAutoSizing READ yAxisAutoSizing WRITE setYAxisAutoSizing)
    Q_PROPERTY(bool yAxisAutoStepping READ yAxisAutoStepping WRITE setYAxisAutoStepping)
    Q_PROPERTY(QString y2AxisTitle READ y2AxisTitle WRITE setY2AxisTitle)
    Q_PROPERTY(double y2AxisMin READ y2AxisMin WRITE setY2AxisMin)
    Q_PROPERTY(double y2AxisMax READ y2AxisMax WRITE setY2AxisMax)
    Q_PROPERTY(double y2AxisStepSize READ y2AxisStepSize WRITE setY2AxisStepSize)
    Q_PROPERTY(int y2AxisLabelDecimals READ y2AxisLabelDecimals WRITE setY2AxisLabelDecimals)
    Q_PROPERTY(bool y2AxisLogScale READ y2AxisLogScale WRITE setY2AxisLogScale)
    Q_PROPERTY(bool y2AxisShowAxis READ y2AxisShowAxis WRITE setY2AxisShowAxis)
    Q_PROPERTY(bool y2AxisGridlines READ y2AxisGridlines WRITE setY2AxisGridlines)
    Q_PROPERTY(bool y2AxisReversed READ y2AxisReversed WRITE setY2AxisReversed)
    Q_PROPERTY(bool y2AxisAutoSizing READ y2AxisAutoSizing WRITE setY2AxisAutoSizing)
    Q_PROPERTY(bool y2AxisAutoStepping READ y2AxisAutoStepping WRITE setY2AxisAutoStepping)

public:
    bool plotting() const;
    void setPlotting(bool v);
    bool allowDuplicates() const;
    void setAllowDuplicates(bool v);
    bool dragAllowed() const;
    void setDragAllowed(bool v);
    QString titleText() const;
    void setTitleText(const QString& v);
    QFont titleFont() const;
    void setTitleFont(const QFont& v);
    int titleOffset() const;
    void setTitleOffset(int v);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& v);
    QColor axesColor() const;
    void setAxesColor(const QColor& v);
    QColor gridColor() const;
    void setGridColor(const QColor& v);
    bool showTicks() const;
    void setShowTicks(bool v);
    bool showGraphLabels() const;
    void setShowGraphLabels(bool v);
    bool legendVisible() const;
    void setLegendVisible(bool v);
    bool wheelZoom() const;
    void setWheelZoom(bool v);
    bool panAllowed() const;
    void setPanAllowed(bool v);
    bool showCursorReadout() const;
    void setShowCursorReadout(bool v);
    bool usePalette() const;
    void setUsePalette(bool v);
    bool antialiased() const;
    void setAntialiased(bool v);
    bool deferredRepaint() const;
    void setDeferredRepaint(bool v);
    QString xAxisTitle() const;
    void setXAxisTitle(const QString& v);
    double xAxisMin() const;
    void setXAxisMin(double v);
    double xAxisMax() const;
    void setXAxisMax(double v);
    double xAxisStepSize() const;
    void setXAxisStepSize(double v);
    int xAxisLabelDecimals() const;
    void setXAxisLabelDecimals(int v);
    bool xAxisLogScale() const;
    void setXAxisLogScale(bool v);
    bool xAxisShowAxis() const;
    void setXAxisShowAxis(bool v);
    bool xAxisGridlines() const;
    void setXAxisGridlines(bool v);
    bool xAxisReversed() const;
    void setXAxisReversed(bool v);
    bool xAxisAutoSizing() const;
    void setXAxisAutoSizing(bool v);
    bool xAxisAutoStepping() const;
    void setXAxisAutoStepping(bool v);
    QString yAxisTitle() const;
    void setYAxisTitle(const QString& v);
    double yAxisMin() const;
    void setYAxisMin(double v);
    double yAxisMax() const;
    void setYAxisMax(double v);
    double yAxisStepSize() const;
    void setYAxisStepSize(double v);
    int yAxisLabelDecimals() const;
    void setYAxisLabelDecimals(int v);
    bool yAxisLogScale() const;
    void setYAxisLogScale(bool v);
    bool yAxisShowAxis() const;
    void setYAxisShowAxis(bool v);
    bool yAxisGridlines() const;
    void setYAxisGridlines(bool v);
    bool yAxisReversed() const;
    void setYAxisReversed(bool v);
    bool yAxisAutoSizing() const;
    void setYAxisAutoSizing(bool v);
    bool yAxisAutoStepping() const;
    void setYAxisAutoStepping(bool v);
    QString y2AxisTitle() const;
    void setY2AxisTitle(const QString& v);
    double y2AxisMin() const;
    void setY2AxisMin(double v);
    double y2AxisMax() const;
    void setY2AxisMax(double v);
    double y2AxisStepSize() const;
    void setY2AxisStepSize(double v);
    int y2AxisLabelDecimals() const;
    void setY2AxisLabelDecimals(int v);
    bool y2AxisLogScale() const;
    void setY2AxisLogScale(bool v);
    bool y2AxisShowAxis() const;
    void setY2AxisShowAxis(bool v);
    bool y2AxisGridlines() const;
    void setY2AxisGridlines(bool v);
    bool y2AxisReversed() const;
    void setY2AxisReversed(bool v);
    bool y2AxisAutoSizing() const;
    void setY2AxisAutoSizing(bool v);
    bool y2AxisAutoStepping() const;
    void setY2AxisAutoStepping(bool v);
public:
    explicit TPlotek(QWidget* parent = nullptr);
    ~TPlotek() override;

    // --- own published properties ---
    // Off: setters do not redraw, and a paint draws the frame only.
    bool Plotting() const { return plotting_; }
    void SetPlotting(bool v);
    bool DragAllowed() const { return dragAllowed_; }
    void SetDragAllowed(bool v) { dragAllowed_ = v; }
    // Passed to every series; always repaints.
    bool AllowDuplicates() const { return allowDuplicates_; }
    void SetAllowDuplicates(bool v);
    TAxis& XAxis() { return *xAxis_; }
    const TAxis& XAxis() const { return *xAxis_; }
    TAxis& YAxis() { return *yAxis_; }
    const TAxis& YAxis() const { return *yAxis_; }
    TAxis& YAxis_Second() { return *yAxis2_; }
    const TAxis& YAxis_Second() const { return *yAxis2_; }
    TDimensions& Dimensions() { return *dimensions_; }
    const TDimensions& Dimensions() const { return *dimensions_; }
    TAppearance& Appearance() { return *appearance_; }
    const TAppearance& Appearance() const { return *appearance_; }
    TLegend& Legend() { return *legend_; }
    const TLegend& Legend() const { return *legend_; }

    TSeriesEvent OnLogError;
    TSeriesEvent OnNewSeries;       // before Series(n) creates series n
    TSeriesEvent OnTooManyPoints;
    TNotifyEvent OnRescale;
    TNotifyEvent OnScaleError;      // published, never fired
    TPaintEvent OnPaintEnd;         // errors raised by the handler are discarded

    // --- inherited toolkit properties ---
    // Changing them asks the platform for a later repaint (as a panel does).
    void SetColor(TColor v);
    void SetCaption(const QString& v);
    void SetBevelInner(TBevelCut v);
    void SetBevelOuter(TBevelCut v);
    void SetBevelWidth(int v);
    void SetBorderWidth(int v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& v) { font_.Assign(v); }
    // True: the font follows the parent widget's font. Setting Font switches it off.
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool v) { ctl3D_ = v; }
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool v) { parentCtl3D_ = v; }
    TAlign Align() const { return GetAlign(this); }
    void SetAlign(TAlign v) { ::SetAlign(this, v); }
    QString Name() const { return objectName(); }
    void SetName(const QString& v) { setObjectName(ShortString(v)); }
    // The component design state; false in a running program.
    bool Designing() const { return designing_; }
    void SetDesigning(bool v) { designing_ = v; }

    // --- series ---
    // The series with number n, created (after OnNewSeries) when there is none.
    TSeries& Series(std::int32_t n);
    // The series in ascending number order; null when there are none.
    TSeries* FirstSeries() const { return seriesHead_; }
    // True when some series holds a point and axis is null, the X axis, or
    // that series' YAxis.
    bool HasDataOn(const TAxis* axis) const;

    bool AxesValid() const;
    // OnRescale, when Plotting, the axes are valid and a handler is assigned.
    void NotifyRescale();

    // --- painting ---
    // Draws the whole picture into the backing image now, then asks Qt to show it.
    void Paint();
    // Paint, when Plotting is True: what every repainting setter runs.
    void PaintIfPlotting() {
        if (plotting_) RequestPaint();
    }
    // Paint now, or with DeferredRepaint on, once the event loop next runs.
    void RequestPaint() {
        if (deferredRepaint_)
            DeferPaint();
        else
            Paint();
    }
    // Off (the default): every repainting setter, and every change a series
    // announces, paints at once. On: they only mark the picture stale, and it
    // is painted once per turn of the event loop at most, and no more often
    // than the screen refreshes; Paint called directly still paints at once.
    // Switching it off paints a stale picture at once.
    bool DeferredRepaint() const { return deferredRepaint_; }
    void SetDeferredRepaint(bool v);
    // A deferred paint is waiting.
    bool PaintPending() const { return deferredTimer_.isActive(); }
    // The picture after the base panel paint; the metafile copy runs it alone.
    void PaintGraph();
    // On the screen the frame (panel base, background, axes, titles, cross)
    // is drawn once and reused while only the data change; the picture is
    // the same. On by default; the switch exists so that tests and
    // benchmarks can compare with drawing the frame on every paint.
    static void SetFrameReuse(bool on);
    static bool FrameReuse();
    // The canvas currently drawn on: the control's own canvas, except while
    // the graph is recorded into a metafile. Returns the previous one.
    TCanvas* DrawCanvas() const { return drawCanvas_; }
    TCanvas* SetDrawCanvas(TCanvas* canvas) { return std::exchange(drawCanvas_, canvas); }
    // The control's own canvas: draws into the backing image during Paint;
    // text is always measured on it.
    TCanvas& Canvas() { return *canvas_; }
    // The backing image: the control's picture as last painted.
    const QImage& Image() const { return image_; }

    // --- plot metrics, value/pixel mappings, clips, data range (Metrics.cpp) ---
    // Pixels per axis unit from the plot size; raise for Min >= Max.
    void CalcXMetrics();
    void CalcYMetrics();
    void CalcY2Metrics();
    void CalcMetrics();
    int XToPixel(double x) const;
    int YToPixel(double y) const;
    int Y2ToPixel(double y) const;
    // The same mappings in the device pixels of a raster target at a device
    // pixel ratio: the offset times the ratio, rounded as above, from the
    // first device pixel of the margin. The same as the logical mappings at
    // ratio 1.
    int XToDevicePixel(double x, double ratio) const;
    int YToDevicePixel(double y, double ratio) const;
    int Y2ToDevicePixel(double y, double ratio) const;
    double PixelToX(int px) const;
    double PixelToY(int py) const;
    double PixelToY2(int py) const;
    // MoveTo then LineTo on DrawCanvas (end point not painted).
    void DrawLine(int x1, int y1, int x2, int y2);
    void ClipToPlot();
    void ClipToGraph();
    // oMin/oMax of the three axes from the visible series.
    void ScanDataBounds();

    // --- frame and axes (FrameDrawing.cpp) ---
    void DrawFrame();
    void DrawBackground();
    void DrawXAxis();
    void DrawYAxis();
    void DrawY2Axis();
    void DrawGraphTitle();
    void DrawCrossAtZero();

    // --- legend (Legend.cpp) ---
    void DrawLegend();
    // One entry with its top-left corner at (x, y): the name, and the line
    // and point samples its status asks for; r is the mark's half size.
    void DrawLegendEntry(const QString& name, TLegendStatus status, TColor lineColor, TPenStyle lineStyle,
                         bool linesShown, TColor pointColor, TPointShape shape, bool pointsShown, int r, int x,
                         int y);
    // Sample width and row height of the legend being drawn.
    int LegendSymbolWidth = 0;
    int LegendRowHeight = 0;

    // A point mark of the shape around (x, y) with half size h on DrawCanvas
    // in its current pen and brush (SeriesDrawing.cpp). pt_WidePoint draws
    // nothing here (its bars run between points).
    void DrawPointMark(TPointShape shape, int x, int y, int h);

    // --- mouse (Mouse.cpp) ---
    // A left press with Ctrl opens the Graph Designer; with Shift it starts a
    // rubber-band zoom that the next release of any button ends (a band at
    // most 4 pixels wide or high restores the axes from before the first
    // zoom); without modifiers, while DragAllowed, a press in the bottom-right
    // margin corner resizes the control and one in the top-left corner moves
    // it, live, until the left button is let go. The mouse events below fire
    // after the graph's own handling; for a corner drag OnMouseDown fires
    // when the drag ends, and the drag's moves and release fire nothing.
    TNotifyEvent OnClick;  // left press and release inside the control, before the release's own handling
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // Opens the Graph Designer for a graph: creates the window without an
    // owner, gives it the graph and whether the graph is in the design state,
    // shows it modally and destroys it when it closes, also when showing it
    // fails. The designer library installs it; without one, OpenDesigner does
    // nothing.
    using TDesignerHook = std::function<void(TPlotek& graph, bool designing)>;
    static void SetDesignerHook(TDesignerHook hook);
    static const TDesignerHook& DesignerHook();
    void OpenDesigner();
    // Begins a zoom at the pixel (x, y): saves the axes unless already zoomed.
    void StartZoom(int x, int y);

    // The toolkit's mouse handlers, fed by Qt's mouse events; each ends with
    // the inherited handling that fires the matching event.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();

    // --- navigation beyond the rubber band (Navigation.cpp) ---
    // Both off by default. WheelZoom: the wheel zooms all axes about the
    // pointer (Ctrl + wheel the X axis only, Shift + wheel the Y axes only).
    // PanAllowed: dragging with the middle button moves the ranges (Ctrl: X
    // only, Shift: Y only). Either one lets the graph take the keyboard focus
    // on a click or a wheel turn.
    bool WheelZoom() const;
    void SetWheelZoom(bool v);
    bool PanAllowed() const;
    void SetPanAllowed(bool v);
    // The zoom history: every rubber-band zoom, group of wheel steps, pan and
    // ZoomHome is one entry. ZoomBack and ZoomForward step through it (also
    // Alt+Left and Alt+Right while the graph has the focus); ZoomHome (the
    // Home key, and the Shift-click of the rubber-band zoom) restores the
    // axes from before the first zoom. Each does nothing where there is
    // nowhere to go.
    void ZoomBack();
    void ZoomForward();
    void ZoomHome();
    bool CanZoomBack() const;
    bool CanZoomForward() const;

    // --- cursor readout (CursorReadout.cpp) ---
    // Off by default. On: while the pointer is over the plot, a thin
    // crosshair follows it with a small box showing its X and Y values in
    // the axes' label formats (one decimal more; dates on a date axis) and the
    // nearest point within 8 pixels of any visible series (name, X, Y, with
    // up to four more decimals where the value needs them). It is
    // drawn over the backing image when the control is shown, so moving the
    // pointer repaints neither the graph nor the image, and pictures and
    // copies of the graph do not contain it.
    bool ShowCursorReadout() const;
    void SetShowCursorReadout(bool v);
    // The lines of the box as shown now; empty while no readout shows.
    QString CursorReadoutText() const;

    // --- palette (Palette.cpp) ---
    // Off by default. On: the colours still at their defaults follow the
    // application's palette (QGuiApplication::palette()) on the screen: the
    // control's Color (white: Window), BackgroundColor and the legend's color
    // (white: Base), AxesColor and the colours of the control's font,
    // TitleFont and LabelFont (black: WindowText), GridColor (silver: a mix of
    // Base and WindowText) and the legend font (black: Text). So a dark
    // palette gives a dark graph; a colour set to anything else stays, and
    // the stored values never change. Pictures for the clipboard and print
    // keep the stored colours. Repaints when it changes and when the
    // application's palette changes.
    bool UsePalette() const { return usePalette_; }
    void SetUsePalette(bool v);

    // --- antialiasing (PaintSequence.cpp) ---
    // Off by default. On: series lines, fitted curves and point marks are
    // drawn antialiased on raster targets (the screen, images); frame, axes,
    // grid and text stay as they are, and metafiles and print are not
    // affected. Repaints when it changes.
    bool Antialiased() const { return antialiased_; }
    void SetAntialiased(bool v);

    // --- metafile (MetafileCopy.cpp) ---
    // Records PaintGraph into a metafile of the control's size and puts it on
    // the clipboard, replacing its contents.
    void CopyToClipboard();
    // The picture CopyToClipboard puts on the clipboard: PaintGraph and the
    // end-of-paint handler's additions, recorded into a metafile of the
    // control's size.
    TMetafile RecordMetafile();

    // --- export to files (Export.cpp) ---
    // Writes the clipboard copy's picture to a PNG, SVG or PDF file. format is
    // "png", "svg" or "pdf" in any case; empty takes it from the path's
    // extension. The output is size pixels at dpi pixels per inch (size/dpi
    // inches: the page of a PDF, the nominal size of an SVG); an empty size is
    // the control's on-screen size at dpi. Raises Exception for an unknown
    // format, a bad size or resolution, or a file that cannot be written; the
    // file is written to a temporary beside it and renamed, so a failed save
    // leaves any existing file untouched and no partial file behind.
    void SaveToFile(const QString& path, const QString& format = QString(), QSize size = QSize(), double dpi = 96);

    // --- saved settings (Settings.cpp) ---
    // Every published setting of the graph, its axes, dimensions, appearance
    // (titles and fonts) and legend, and of each series (appearance, fit and
    // zero settings), as a JSON document with a format version; withPoints
    // adds each series' points (renumbered from 1 when loaded). Doubles
    // round-trip bit for bit (any NaN as NaN). The size, position and name of
    // the control are not settings.
    static constexpr int kSettingsVersion = 1;
    QByteArray SaveSettingsToBytes(bool withPoints = false) const;
    // Written to a temporary beside the file and renamed: a failed save leaves
    // any existing file as it was. Raises Exception for a path that cannot be
    // written.
    void SaveSettings(const QString& path, bool withPoints = false) const;
    // Applies saved settings. A setting the data leaves out takes its default.
    // Without points, the data's series are created where missing (after
    // OnNewSeries) and take their settings, and other series stay as they
    // are; with points, the graph's series are replaced by the data's (so
    // references to the old ones become invalid). Ends with one paint. Data
    // that is not a settings document, is of a newer format, incomplete,
    // holds an unknown setting, a value of the wrong type or one its setter
    // would not keep raises Exception naming the setting, and the graph is
    // left unchanged: the new state is built and checked aside first. An
    // error of the final paint reaches the caller as from any setter.
    void LoadSettingsFromBytes(const QByteArray& data);
    void LoadSettings(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TSeries;
    void DeferPaint();
    void Unlink(TSeries* series);
    void FontChanged();
    // The panel's own paint: border, bevels, background and caption.
    void PaintPanelBase();
    // The picture shown while some axis is inconsistent.
    void PaintInconsistentAxes(bool xValid, bool yValid);
    // The load of saved settings; source names the file in messages.
    void LoadSettingsFrom(const QByteArray& data, const QString& source);

    bool plotting_ = true;
    bool deferredRepaint_ = false;
    QBasicTimer deferredTimer_;
    QElapsedTimer sinceDeferredPaint_;
    bool dragAllowed_ = true;
    bool allowDuplicates_ = false;
    std::unique_ptr<TAxis> xAxis_;
    std::unique_ptr<TAxis> yAxis_;
    std::unique_ptr<TAxis> yAxis2_;
    std::unique_ptr<TDimensions> dimensions_;
    std::unique_ptr<TAppearance> appearance_;
    std::unique_ptr<TLegend> legend_;
    TSeries* seriesHead_ = nullptr;
    bool plotClipLeft_ = false;  // set by a series that leaves the plot's clip for the next one
    std::vector<std::int32_t> announcing_;  // numbers whose OnNewSeries is running

    TFont font_;
    TBorderStyle borderStyle_ = bsSingle;
    bool parentFont_ = false;
    bool parentColor_ = false;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    bool designing_ = false;
    // Before mouse_: its construction already delivers a change event.
    bool usePalette_ = false;
    bool antialiased_ = false;

    // Painting state.
    QImage image_;
    bool imageStale_ = true;  // a toolkit property changed: repaint on the next paintEvent
    std::unique_ptr<TCanvas> canvas_;
    TCanvas* drawCanvas_ = nullptr;
    int paintDepth_ = 0;  // a setter called from an event handler re-enters Paint
    // The frame of the last on-screen paint, with what it was drawn from
    // (FrameCache.cpp).
    struct FrameCache;
    struct FrameCacheDeleter {
        void operator()(FrameCache* cache) const;
    };
    std::unique_ptr<FrameCache, FrameCacheDeleter> frameCache_;
    // This paint's panel base is on the image and nothing has drawn since.
    bool frameBaseFresh_ = false;
    QString frameBaseCaption_;  // the caption that panel base drew
    // DrawFrame and the cross at the origin, from the frame cache where it holds.
    void PaintFrame();
    void DrawFrameAndCross();

public:
    // Drawing state of the paint sequence.
    bool FirstPaint = true;
    bool ErrorPainting = false;
    double DrawScale = 1.0;
    std::uint16_t PaintWidth = 0;
    std::uint16_t PaintHeight = 0;

    // Interaction state of the mouse zoom.
    struct TSavedAxes {
        bool XAutoSizing = false;
        bool YAutoSizing = false;
        bool Y2AutoSizing = false;
        double XMin = 0, XMax = 0;
        double YMin = 0, YMax = 0;
        double Y2Min = 0, Y2Max = 0;
    };
    TRect ZoomRect;  // the band as last drawn, normalised
    QPoint ZoomStart;
    bool Zooming = false;
    bool Zoomed = false;  // SavedAxes holds the axes from before the first zoom
    TSavedAxes SavedAxes;

private:
    // Pointer state of the mouse handling (Mouse.cpp): a corner drag in
    // progress, the screen cursor the graph has set, a pending click.
    struct MouseState {
        explicit MouseState(TPlotek& graph);  // also asks for moves without a button held
        ~MouseState();                        // gives back a screen cursor still set
        MouseState(const MouseState&) = delete;
        MouseState& operator=(const MouseState&) = delete;
        enum DragKind : std::uint8_t { kNoDrag, kMoveDrag, kResizeDrag };
        DragKind drag = kNoDrag;
        QPoint dragOrigin;      // global pointer position of the press
        QRect dragGeometry;     // the control's bounds at the press
        TMouseButton pressButton = mbLeft;
        TShiftState pressShift = 0;
        QPoint pressPos;
        bool clickPending = false;  // a left press that a release inside completes to a click
        bool cursorSet = false;
    };
    void SetScreenCursor(Qt::CursorShape shape);
    void RestoreScreenCursor();
    void InvertZoomRect();
    void EndZoom(int x, int y);
    void EndCornerDrag(TMouseButton button, TShiftState shift, QPoint release);
    MouseState mouse_{*this};

    // Wheel zoom, pan and zoom history (Navigation.cpp), made on first use.
    struct Navigation;
    struct NavigationDeleter {
        void operator()(Navigation* nav) const;
    };
    std::unique_ptr<Navigation, NavigationDeleter> nav_;
    Navigation& Nav();
    // The AutoSizing, Min and Max of the three axes now.
    TSavedAxes AxesNow() const;
    // SavedAxes := AxesNow() unless Zoomed; then Zoomed := True.
    void SaveAxesBeforeFirstZoom();
    // Runs change (axis setters) with Plotting off, then switches Plotting on:
    // a repaint without series, then a full one and OnRescale. Plotting comes
    // back on also when change fails.
    void ChangeAxesBetweenRepaints(const std::function<void()>& change);
    // The same with one full repaint only, for the steps of a wheel zoom or
    // a pan and for the history.
    void ChangeAxesWithOneRepaint(const std::function<void()>& change);
    // Runs change, then turns Plotting on (one repaint); a failure turns it
    // on without painting and leaves the picture to the next paint.
    void ChangeAxesThenPlot(const std::function<void()>& change);
    // The history's view of the axes before and after a zoom of any kind.
    void NoteViewBeforeZoom();
    void NoteViewAfterZoom();
    void ShowHistoryEntry();
    // The middle-button pan; each returns whether it took the event.
    bool StartPan(TShiftState shift, int x, int y);
    bool MovePan(TShiftState shift, int x, int y);
    bool EndPan(int x, int y);

    // The crosshair and readout over the backing image (CursorReadout.cpp).
    struct Readout;
    struct ReadoutDeleter {
        void operator()(Readout* readout) const;
    };
    std::unique_ptr<Readout, ReadoutDeleter> readout_;
    // The pointer is at (x, y), or has left the control (inside false).
    void MoveCursorReadout(bool inside, int x, int y);
    void PaintCursorReadout(QPainter& painter);

    // While the holder lives, the colours at their defaults hold the
    // palette's colours (Palette.cpp); releasing it puts the stored ones
    // back. Null while UsePalette is off.
    class PaletteScope;
    std::shared_ptr<void> PaletteColours();
};

PLOTEK_PUBLIC_END
