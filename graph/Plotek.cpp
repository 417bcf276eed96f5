// The graph's object model: construction, property setters, events and the
// series list. Painting is in PaintSequence.cpp, scaling in Scaling.cpp.
#include "Plotek.h"

#include <QResizeEvent>
#include <QScreen>
#include <QString>
#include <QTimerEvent>
#include <algorithm>

namespace {

// Setter bodies shared by the property objects.
template <class T>
bool Differs(const T& field, const T& v) {
    // Only operator== is needed of T. A NaN never equals itself, so assigning NaN counts as a
    // change every time, even over a stored NaN.
    return !(field == v);
}

}  // namespace

// ==========================================================================
// TAxis

TAxis::TAxis(TPlotek& graph, Kind kind) : graph_(graph) {
    // The member defaults suit the X axis and the first Y axis, which only get a title here. The
    // second Y axis starts hidden, placed at the maximum, and without gridlines.
    switch (kind) {
        case kX:
            title_ = QStringLiteral("X axis");
            break;
        case kY:
            title_ = QStringLiteral("Y axis");
            break;
        case kY2:
            title_ = QStringLiteral("Second Y axis");
            autoLabelDecimals_ = false;
            showAxis_ = false;
            reversed_ = true;
            offsetType_ = ao_Maximum;
            gridlines_ = false;
            break;
    }
    // With the default maximum of 1 the step is 0.2. The division count has to be stored before
    // BuildLogTicks, because the tick table is laid out from it.
    stepSize_ = 0.2 * max_;
    logCycleDivisions_ = 2;
    BuildLogTicks();
}

void TAxis::Repaint() { graph_.PaintIfPlotting(); }

// The comparisons are written negated so that a NaN limit fails them too: NaN < 1 is false, so the
// axis is invalid. Equal limits are invalid as well.
bool TAxis::Valid() const {
    if (!(min_ < max_)) return false;
    if (logScale_ && !(min_ > 0)) return false;
    if (showAsTime_ && !(min_ >= 1)) return false;
    return true;
}

void TAxis::SetTitle(const QString& v) {
    title_ = ShortString(v);
    Repaint();
}

void TAxis::SetLabelDecimals(std::int32_t v) {
    labelDecimals_ = v;
    Repaint();
}

void TAxis::SetLogCycleDivisions(std::uint16_t v) {
    logCycleDivisions_ = v;
    // The table is rebuilt before Repaint because a paint may run inside that call and would
    // otherwise use the ticks of the old division count.
    BuildLogTicks();
    Repaint();
}

void TAxis::SetLogScale(bool v) {
    logScale_ = v;
    Repaint();
}

void TAxis::SetMax(double v) {
    // Cleared before the comparison, so assigning the value the axis already has still switches
    // AutoSizing off, though without a repaint or OnRescale.
    autoSizing_ = false;
    if (!Differs(max_, v)) return;
    max_ = v;
    // A time axis without data takes the assigned limit as its data range, since no points supply
    // one.
    if (showAsTime_ && !graph_.HasDataOn(this)) oMax = max_;
    // Handlers hear of the new limit before the picture is redrawn. NotifyRescale stays silent
    // while the axes are invalid: going from 0..1 to 5..10 by setting Min first passes through
    // 5..1, which announces nothing, and only the following Max of 10 fires OnRescale.
    graph_.NotifyRescale();
    Repaint();
}

void TAxis::SetMin(double v) {
    autoSizing_ = false;
    if (!Differs(min_, v)) return;
    min_ = v;
    if (showAsTime_ && !graph_.HasDataOn(this)) oMin = min_;
    graph_.NotifyRescale();
    Repaint();
}

void TAxis::SetStepSize(double v) {
    // As with the limits, an explicit step ends AutoStepping even when the value is unchanged.
    autoStepping_ = false;
    if (!Differs(stepSize_, v)) return;
    stepSize_ = v;
    graph_.NotifyRescale();
    Repaint();
}

void TAxis::SetMinScaleLength(double v) {
    const double previous = minScaleLength_;
    minScaleLength_ = v;
    const double range = max_ - min_;
    // Repaints only where the limit can matter: the range is shorter than the new minimum, or
    // exactly as long as the old one. With a range of 1, going from 0 to 2 repaints, going from 0
    // to 0.5 does not, and going from 1 to 0.5 does because the range equals the old minimum.
    if (graph_.Plotting() && (range < v || range == previous)) graph_.RequestPaint();
}

void TAxis::SetShowAsTime(bool v) {
    if (showAsTime_ == v) return;
    showAsTime_ = v;
    // Seeds the data range from the current limits when there are no points to take it from.
    // Switching the option off leaves oMin and oMax as they are.
    if (v && !graph_.HasDataOn(this)) {
        oMin = min_;
        oMax = max_;
    }
    Repaint();
}

void TAxis::SetDateTimeFormat(const QString& v) {
    // Shortened before the comparison, so a format longer than the limit equals its own stored,
    // cut form and does not repaint again.
    const QString s = ShortString(v);
    if (s == dateTimeFormat_) return;
    dateTimeFormat_ = s;
    Repaint();
}

// These setters compare first, so assigning the current value costs no paint, unlike SetGridlines,
// SetLogScale and the title setter, which request one on every call.
#define AXIS_SETTER_IF_CHANGED(Name, Type, member) \
    void TAxis::Set##Name(Type v) {                \
        if (!Differs(member, v)) return;           \
        member = v;                                \
        Repaint();                                 \
    }
AXIS_SETTER_IF_CHANGED(DateTickType, Dateticks, dateTickType_)
AXIS_SETTER_IF_CHANGED(ShowAxis, bool, showAxis_)
AXIS_SETTER_IF_CHANGED(Reversed, bool, reversed_)
AXIS_SETTER_IF_CHANGED(OffsetType, TAxisOffsetType, offsetType_)
AXIS_SETTER_IF_CHANGED(Offset, double, offset_)
AXIS_SETTER_IF_CHANGED(AvoidLabelOverlap, bool, avoidLabelOverlap_)
#undef AXIS_SETTER_IF_CHANGED

void TAxis::SetGridlines(bool v) {
    gridlines_ = v;
    Repaint();
}

void TAxis::SetAutoSizing(bool v) {
    autoSizing_ = v;
    Repaint();
}

void TAxis::SetAutoStepping(bool v) {
    autoStepping_ = v;
    Repaint();
}

// ==========================================================================
// TDimensions

#define DIMENSION_SETTER(Name, Type, member) \
    void TDimensions::Set##Name(Type v) {    \
        member = v;                          \
        graph_.PaintIfPlotting();            \
    }
// There is no comparison here: each assignment requests a paint while Plotting is on, even with an
// unchanged value.
DIMENSION_SETTER(BottomMargin, std::uint16_t, bottomMargin_)
DIMENSION_SETTER(LeftMargin, std::uint16_t, leftMargin_)
DIMENSION_SETTER(RightMargin, std::uint16_t, rightMargin_)
DIMENSION_SETTER(TopMargin, std::uint16_t, topMargin_)
DIMENSION_SETTER(XAxisTitleOffset, std::int32_t, xAxisTitleOffset_)
DIMENSION_SETTER(XAxisLabelOffset, std::int32_t, xAxisLabelOffset_)
DIMENSION_SETTER(YAxisTitleOffset, std::int32_t, yAxisTitleOffset_)
DIMENSION_SETTER(YAxisLabelOffset, std::int32_t, yAxisLabelOffset_)
DIMENSION_SETTER(GraphTitleOffset, std::int32_t, graphTitleOffset_)
#undef DIMENSION_SETTER

void TDimensions::SetTickLength(std::uint16_t v) {
    tickLength_ = v;
    // Written to the field directly, because SetShowTicks would request a second paint. The link
    // is one way: a later non-zero length does not switch the ticks on again.
    if (v == 0) graph_.Appearance().showTicks_ = false;
    graph_.PaintIfPlotting();
}

void TDimensions::SetPrintXOffsetPct(std::uint16_t v) { printXOffsetPct_ = v > 100 ? 100 : v; }
void TDimensions::SetPrintYOffsetPct(std::uint16_t v) { printYOffsetPct_ = v > 100 ? 100 : v; }
void TDimensions::SetPrintScalePct(std::uint16_t v) {
    // Clamped to 20..100, so 10 is stored as 20 and 150 as 100.
    printScalePct_ = v < 20 ? std::uint16_t(20) : v > 100 ? std::uint16_t(100) : v;
}

// ==========================================================================
// TAppearance

TAppearance::TAppearance(TPlotek& graph)
    : graph_(graph), backgroundColor_(graph.Color()), titleFont_(graph.Font()), labelFont_(graph.Font()) {
    // The handlers are installed after both fonts have been copied from the graph's font, so
    // changing one of them repaints through this object. They capture this, which holds because
    // the class cannot be copied.
    titleFont_.OnChange = [this] { Repaint(); };
    labelFont_.OnChange = [this] { Repaint(); };
}

void TAppearance::Repaint() { graph_.PaintIfPlotting(); }

void TAppearance::AssignFont(TFont& target, const TFont& source) {
    // One repaint for the whole copy, not one per changed attribute.
    auto notify = std::move(target.OnChange);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly;
    // otherwise Assign might still call a handler.
    target.OnChange = nullptr;
    target.Assign(source);
    target.OnChange = std::move(notify);
    Repaint();
}

void TAppearance::SetTitleFont(const TFont& v) { AssignFont(titleFont_, v); }
void TAppearance::SetLabelFont(const TFont& v) { AssignFont(labelFont_, v); }

void TAppearance::SetErrorCaption(const QString& v) {
    errorCaption_ = ShortString(v);
    if (!graph_.AxesValid()) Repaint();
}

void TAppearance::SetGraphTitle(const QString& v) {
    graphTitle_ = ShortString(v);
    Repaint();
}

void TAppearance::SetMinSteps(std::uint16_t v) {
    // With the default MaxSteps of 50 the bound is 20, so 19 is kept and 20 is dropped. Order
    // matters when raising both: for 30 and 80, set MaxSteps first, since 30 is refused while the
    // maximum is still 50.
    if (v > 0 && double(v) < 0.4 * double(maxSteps_)) minSteps_ = v;
    Repaint();
}

void TAppearance::SetMaxSteps(std::uint16_t v) {
    // With the default MinSteps of 5 the bound is 12.5, so 13 to 90 are accepted.
    if (double(v) > 2.5 * double(minSteps_) && v <= 90) maxSteps_ = v;
    Repaint();
}

#define APPEARANCE_SETTER(Name, Type, member) \
    void TAppearance::Set##Name(Type v) {     \
        member = v;                           \
        Repaint();                            \
    }
APPEARANCE_SETTER(AxesColor, TColor, axesColor_)
APPEARANCE_SETTER(BackgroundColor, TColor, backgroundColor_)
APPEARANCE_SETTER(GridColor, TColor, gridColor_)
APPEARANCE_SETTER(GridStyle, TPenStyle, gridStyle_)
APPEARANCE_SETTER(ShowGraphLabels, bool, showGraphLabels_)
APPEARANCE_SETTER(PlotOffGraph, bool, plotOffGraph_)
APPEARANCE_SETTER(ShowTicks, bool, showTicks_)
#undef APPEARANCE_SETTER

#define APPEARANCE_SETTER_IF_CHANGED(Name, Type, member) \
    void TAppearance::Set##Name(Type v) {                \
        if (!Differs(member, v)) return;                 \
        member = v;                                      \
        Repaint();                                       \
    }
APPEARANCE_SETTER_IF_CHANGED(ShowMarks, bool, showMarks_)
APPEARANCE_SETTER_IF_CHANGED(CrossAtZero, bool, crossAtZero_)
APPEARANCE_SETTER_IF_CHANGED(CrossColor, TColor, crossColor_)
APPEARANCE_SETTER_IF_CHANGED(Crosslength, std::uint16_t, crosslength_)
#undef APPEARANCE_SETTER_IF_CHANGED

// ==========================================================================
// TLegend

TLegend::TLegend(TPlotek& graph)
    : graph_(graph), color_(graph.Appearance().BackgroundColor()), width_(graph.width() - 20), font_(graph.Font()) {
    // The constructor reads the graph's width, font and Appearance, so all three must be in place
    // before the legend is made.
    font_.OnChange = [this] { graph_.PaintIfPlotting(); };
}

template <class T>
void TLegend::Update(T& field, T v) {
    // All the plain legend setters pass through here, so an unchanged value never repaints.
    if (!Differs(field, v)) return;
    field = v;
    graph_.PaintIfPlotting();
}

void TLegend::Setvisible(bool v) { Update(visible_, v); }
void TLegend::Setcolor(TColor v) { Update(color_, v); }
void TLegend::SetborderStyle(TBorderStyle v) { Update(borderStyle_, v); }
void TLegend::SetLayout(TLegendStyle v) { Update(layout_, v); }
void TLegend::Settop(std::int32_t v) { Update(top_, v); }
void TLegend::Setleft(std::int32_t v) { Update(left_, v); }
void TLegend::Setwidth(std::int32_t v) { Update(width_, v); }
void TLegend::Setheight(std::int32_t v) { Update(height_, v); }
void TLegend::SetSymbolSpace(std::int32_t v) { Update(symbolSpace_, v); }
void TLegend::SetXMargin(std::int32_t v) { Update(xMargin_, v); }
void TLegend::SetYMargin(std::int32_t v) { Update(yMargin_, v); }

// ==========================================================================
// TSeries

TSeries::TSeries(TPlotek& graph, std::int32_t number) : graph_(graph), yAxis_(&graph.YAxis()), number_(number) {
    SetName("Series " + std::to_string(number));
    // SetAllowDuplicates on the graph only reaches series that already exist, so a new one has to
    // pick up the current setting itself.
    SetAllowDuplicates(graph.AllowDuplicates());
}

TSeries::~TSeries() { graph_.Unlink(this); }

void TSeries::Changed(std::uint8_t code) {
    // While held, only the fact that something changed is kept, not the code. Any number of
    // changes thus ends as a single kChangeHoldEnd when the hold is released.
    if (holdUpdates_) {
        changePending_ = true;
        return;
    }
    // Listeners are told first, so whatever they alter is already in place when the graph paints.
    // A destroyed series requests no paint.
    TDataSeries::Changed(code);
    if (code != kChangeDestroyed) graph_.PaintIfPlotting();
}

void TSeries::TooManyPoints() {
    if (graph_.OnTooManyPoints) graph_.OnTooManyPoints(&graph_, number_);
    TDataSeries::TooManyPoints();
}

void TSeries::SetYAxis(TAxis& axis) {
    if (yAxis_ == &axis) return;
    yAxis_ = &axis;
    // Announced through Changed rather than painted directly, so HoldUpdates holds this back too.
    Changed(kChangeAppearance);
}

void TSeries::SetVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    Changed(kChangeAppearance);
}

void TSeries::SetHoldUpdates(bool v) {
    // The flag is stored first: when a hold ends, the Changed call below would otherwise be held
    // back again.
    holdUpdates_ = v;
    if (v)
        changePending_ = false;
    else if (changePending_)
        Changed(kChangeHoldEnd);
}

// ==========================================================================
// TPlotek

TPlotek::TPlotek(QWidget* parent) : TPanel(parent), canvas_(std::make_unique<TCanvas>()) {
    drawCanvas_ = canvas_.get();
    // The size is set before the legend is created, which takes its width from it: 200 - 20 = 180.
    resize(200, 200);
    // The control's font: black Arial, 9 pixels high.
    font_.SetColor(clBlack);
    font_.SetHeight(-9);
    font_.SetName("Arial");
    font_.SetStyle(0);
    // Installed only after the attributes are set, so the five-line setup leads to one explicit
    // FontChanged instead of one for each attribute.
    font_.OnChange = [this] { FontChanged(); };
    FontChanged();
    parentFont_ = false;
    TPanel::SetBevelInner(bvNone);
    TPanel::SetBevelOuter(bvNone);
    borderStyle_ = bsSingle;
    // The qualified call goes past TPlotek::SetColor, which would also touch the stale flag and
    // schedule an update. It must precede the creation of TAppearance, whose background starts as
    // a copy of this colour.
    TPanel::SetColor(clWhite);

    // The order is a dependency: TAppearance copies the graph's colour and font, and TLegend reads
    // TAppearance.
    xAxis_ = std::make_unique<TAxis>(*this, TAxis::kX);
    yAxis_ = std::make_unique<TAxis>(*this, TAxis::kY);
    yAxis2_ = std::make_unique<TAxis>(*this, TAxis::kY2);
    dimensions_ = std::make_unique<TDimensions>(*this);
    appearance_ = std::make_unique<TAppearance>(*this);
    legend_ = std::make_unique<TLegend>(*this);
}

TPlotek::~TPlotek() {
    // Series still point at a Y axis after this, so code added to the TSeries destructor must not
    // use the axes, Appearance or Legend. Unlink needs only the list, and it advances seriesHead_,
    // which ends the loop below.
    xAxis_.reset();
    yAxis_.reset();
    yAxis2_.reset();
    dimensions_.reset();
    appearance_.reset();
    legend_.reset();
    // Each series unlinks itself as it goes.
    while (seriesHead_ != nullptr) delete seriesHead_;
}

void TPlotek::SetPlotting(bool v) {
    plotting_ = v;
    // Paints directly, whatever DeferredRepaint says, and also when switching off, which leaves
    // just the frame. As nothing is compared, assigning True again forces a repaint. OnRescale
    // follows the paint here, whereas the axis setters fire it before.
    Paint();
    if (v) NotifyRescale();
}

void TPlotek::SetAllowDuplicates(bool v) {
    allowDuplicates_ = v;
    for (TSeries* s = seriesHead_; s != nullptr; s = s->next_) s->SetAllowDuplicates(v);
    RequestPaint();
}

void TPlotek::SetDeferredRepaint(bool v) {
    deferredRepaint_ = v;
    // Stopped before painting, so the waiting paint is not run a second time by the timer.
    if (!v && deferredTimer_.isActive()) {
        deferredTimer_.stop();
        Paint();
    }
}

void TPlotek::DeferPaint() {
    if (deferredTimer_.isActive()) return;  // already stale
    // The next paint waits for the event loop, and until a frame of the
    // screen has passed since the last deferred paint.
    const QScreen* s = screen();
    // Without a screen, or with a reported rate of 1 Hz or less, 60 Hz is assumed.
    const double rate = s != nullptr && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    const qint64 frameMs = qint64(1000.0 / rate);
    // Before the first deferred paint a full frame counts as waited, so it runs with no delay. At
    // 60 Hz a frame is 16 ms: 5 ms after the last paint the timer gets 11 ms, and after 40 ms the
    // negative remainder is clamped to 0.
    const qint64 waited = sinceDeferredPaint_.isValid() ? sinceDeferredPaint_.elapsed() : frameMs;
    deferredTimer_.start(int(std::clamp<qint64>(frameMs - waited, 0, frameMs)), this);
}

void TPlotek::timerEvent(QTimerEvent* event) {
    if (event->timerId() != deferredTimer_.timerId()) {
        TPanel::timerEvent(event);
        return;
    }
    // QBasicTimer repeats, so it is stopped to fire once. Doing so before the paint lets a setter
    // called during that paint schedule the next one. The clock also restarts beforehand, so
    // painting time counts towards the frame.
    deferredTimer_.stop();
    sinceDeferredPaint_.start();
    // A paint error reaches the application's default handler, as from an
    // expose.
    if (plotting_) Paint();
}

TSeries& TPlotek::Series(std::int32_t n) {
    // Used twice, because the OnNewSeries handler may itself create the series by asking for it.
    auto find = [this, n]() -> TSeries* {
        for (TSeries* s = seriesHead_; s != nullptr; s = s->next_)
            if (s->number_ == n) return s;
        return nullptr;
    };
    if (TSeries* s = find()) return *s;
    // A handler that asks for the same number gets the series created at once
    // (it is not announced a second time, which would recurse without end);
    // the outer access then returns that series: one series per number.
    const bool announcing = std::find(announcing_.begin(), announcing_.end(), n) != announcing_.end();
    if (OnNewSeries && !announcing) {
        announcing_.push_back(n);
        // The number must leave the list on failure too, or later requests for it would create the
        // series without announcing it. Nested announcements finish in reverse order, so the last
        // entry is this call's own.
        try {
            OnNewSeries(this, n);
        } catch (...) {
            announcing_.pop_back();
            throw;
        }
        announcing_.pop_back();
        if (TSeries* s = find()) return *s;
    }
    auto* created = new TSeries(*this, n);  // owned by the list, deleted by the destructor
    TSeries* previous = nullptr;
    TSeries* current = seriesHead_;
    // Finds the neighbours that keep the list ascending: inserting 2 into 1, 3 stops with previous
    // at 1 and current at 3. With an empty list or a lowest number previous stays null, and the
    // new series becomes the head.
    while (current != nullptr && current->number_ < n) {
        previous = current;
        current = current->next_;
    }
    created->next_ = current;
    (previous != nullptr ? previous->next_ : seriesHead_) = created;
    return *created;
}

void TPlotek::Unlink(TSeries* series) {
    // Walks the links rather than the series, so removing the head needs no special case. A series
    // that is not in the list leaves the list unchanged.
    TSeries** link = &seriesHead_;
    while (*link != nullptr && *link != series) link = &(*link)->next_;
    if (*link != nullptr) *link = series->next_;
    series->next_ = nullptr;
}

bool TPlotek::HasDataOn(const TAxis* axis) const {
    for (const TSeries* s = seriesHead_; s != nullptr; s = s->next_) {
        if (s->Count() < 1) continue;
        // Every series shares the X axis, so any point counts for it, while a Y axis counts only
        // series assigned to it. Visibility is not consulted: hidden series count as data.
        if (axis == nullptr || axis == xAxis_.get() || axis == s->yAxis_) return true;
    }
    return false;
}

// The second Y axis is checked even when it is not shown, so bad limits on it make the whole graph
// inconsistent.
bool TPlotek::AxesValid() const { return xAxis_->Valid() && yAxis_->Valid() && yAxis2_->Valid(); }

void TPlotek::NotifyRescale() {
    if (plotting_ && AxesValid() && OnRescale) OnRescale(this);
}

// --- inherited toolkit properties: a later repaint through the platform ---

void TPlotek::SetColor(TColor v) {
    // An unchanged colour returns early and leaves ParentColor as it was; a real change ends it.
    if (v == Color()) return;
    TPanel::SetColor(v);
    parentColor_ = false;
    // update() only schedules a paint event; the flag tells that event to redraw the backing
    // image. This path does not depend on Plotting or DeferredRepaint.
    imageStale_ = true;
    update();
}

void TPlotek::SetCaption(const QString& v) {
    const QString s = ShortString(v);
    if (s == Caption()) return;
    TPanel::SetCaption(s);
    imageStale_ = true;
    update();
}

#define PANEL_PASS_THROUGH(Name, Type)   \
    void TPlotek::Set##Name(Type v) {    \
        if (v == Name()) return;         \
        TPanel::Set##Name(v);            \
        imageStale_ = true;              \
        update();                        \
    }
PANEL_PASS_THROUGH(BevelInner, TBevelCut)
PANEL_PASS_THROUGH(BevelOuter, TBevelCut)
PANEL_PASS_THROUGH(BevelWidth, int)
PANEL_PASS_THROUGH(BorderWidth, int)
#undef PANEL_PASS_THROUGH

void TPlotek::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    imageStale_ = true;
    update();
}

void TPlotek::FontChanged() {
    // Any direct font change ends ParentFont, which is why SetParentFont stores its flag after
    // calling this.
    parentFont_ = false;
    setFont(font_.ToQFont());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(font_.Color()));
    setPalette(p);
    imageStale_ = true;
    update();
}

void TPlotek::SetParentFont(bool v) {
    if (v && parentWidget() != nullptr) {
        const QFont f = parentWidget()->font();
        // The handler is set aside while the attributes are copied, so the graph reacts once,
        // through the explicit FontChanged, and not to each attribute.
        auto notify = std::move(font_.OnChange);
        font_.OnChange = nullptr;
        font_.SetName(f.family().toStdString());
        // Qt reports a pixel size of -1 for a font specified in points. Negative heights mean
        // pixels here, so 12 pixels becomes -12; otherwise the point size is used.
        if (f.pixelSize() > 0)
            font_.SetHeight(-f.pixelSize());
        else if (f.pointSizeF() > 0)
            font_.SetSize(int(f.pointSize()));
        TFontStyles style = 0;
        if (f.bold()) style |= fsBold;
        if (f.italic()) style |= fsItalic;
        if (f.underline()) style |= fsUnderline;
        if (f.strikeOut()) style |= fsStrikeOut;
        font_.SetStyle(style);
        font_.SetColor(FromQColor(parentWidget()->palette().color(QPalette::WindowText)));
        font_.OnChange = std::move(notify);
        FontChanged();
    }
    // Must come last, because FontChanged has just cleared the flag. Without a parent widget only
    // the flag is stored.
    parentFont_ = v;
}

void TPlotek::SetParentColor(bool v) {
    if (v && parentWidget() != nullptr) {
        // A panel parent supplies its own Color; any other widget supplies the Window colour of
        // its palette.
        if (auto* panel = qobject_cast<TPanel*>(parentWidget()))
            SetColor(panel->Color());
        else
            SetColor(FromQColor(parentWidget()->palette().color(QPalette::Window)));
    }
    // Stored after SetColor, which clears the flag when the colour really changes.
    parentColor_ = v;
}

void TPlotek::resizeEvent(QResizeEvent* event) {
    // The next paint event finds the image of the wrong size and repaints.
    TPanel::resizeEvent(event);
}
